# The designer's preview of a template of 2,000 fields (the in-memory copy
# and its sample values) against making the copy alone (aim: within 2x).
if(TARGET app_designer)
  vl_bench(designer_preview ${CMAKE_CURRENT_SOURCE_DIR}/designer_preview_bench.cpp DEPS app_designer)
  target_sources(bench_designer_preview PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
