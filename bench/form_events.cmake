# The calculation walk over 1,000 fields with a script world that returns at
# once, against reading every field's formatted value alone (within 3x), at
# three sizes to show it linear.
if(TARGET reader_framework)
  vl_bench(form_events ${CMAKE_CURRENT_SOURCE_DIR}/form_events_bench.cpp
           DEPS reader_framework reader_framework_app reader_framework_autosave)
  target_sources(bench_form_events PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
