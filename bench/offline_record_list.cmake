# The rows of the offline record list for one visit (500 visit items, 2,000
# local trial-record entries, the server's trial records) against jsoncpp
# parsing the same three files alone; the same at 500 and 5,000 rows; and
# the main window's record list of 500 and 5,000 record forms.
if(TARGET app_offline_window)
  vl_bench(offline_record_list ${CMAKE_CURRENT_SOURCE_DIR}/offline_record_list_bench.cpp DEPS app_offline_window)
  # The window's reader with no modules: the app tests' empty module table.
  target_sources(bench_offline_record_list PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
