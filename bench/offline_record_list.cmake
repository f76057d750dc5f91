# The rows of the offline record list for one visit (500 visit items, 2,000
# local trial-record entries, the server's trial records) against jsoncpp
# parsing the same three files alone.
if(TARGET app_offline)
  vl_bench(offline_record_list ${CMAKE_CURRENT_SOURCE_DIR}/offline_record_list_bench.cpp DEPS app_offline)
endif()
