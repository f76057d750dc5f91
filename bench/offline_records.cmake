# The change cycle of the offline record index (one upload marked on a
# 5,000-entry index) against one jsoncpp parse and one FastWriter write of
# the same index through the same atomic file write.
if(TARGET app_offline)
  vl_bench(offline_records ${CMAKE_CURRENT_SOURCE_DIR}/offline_records_bench.cpp DEPS app_offline)
endif()
