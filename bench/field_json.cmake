# GetFieldsJson and GetFieldStates of a 2,000-field form against jsoncpp
# serialising the finished values alone (within 1.5x).
if(TARGET reader_framework)
  vl_bench(field_json ${CMAKE_CURRENT_SOURCE_DIR}/field_json_bench.cpp
           DEPS reader_framework reader_framework_app reader_framework_autosave)
  target_sources(bench_field_json PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
