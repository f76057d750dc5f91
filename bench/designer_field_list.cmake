# The designer's field list loading a 50-page template of 2,000 widgets,
# against walking the same pages' widget annotations and the engine form
# alone (aim: within 1.5x).
if(TARGET app_designer)
  vl_bench(designer_field_list ${CMAKE_CURRENT_SOURCE_DIR}/designer_field_list_bench.cpp DEPS app_designer)
  target_sources(bench_designer_field_list PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
