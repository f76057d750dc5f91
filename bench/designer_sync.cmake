# The designer's conversion of 2,000 text fields to the data specification,
# against the same run without the appearance-font step (aim: within 2x; the
# font is found or added once per run, not once per field).
if(TARGET app_designer)
  vl_bench(designer_sync ${CMAKE_CURRENT_SOURCE_DIR}/designer_sync_bench.cpp DEPS app_designer)
  target_sources(bench_designer_sync PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
