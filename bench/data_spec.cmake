# Loading a 5,000-item data specification against jsoncpp parsing the same
# text alone; the load should stay within 1.5x of the bare parse.
# jsoncpp comes with the form library.
if(TARGET reader_framework)
  vl_bench(data_spec ${CMAKE_CURRENT_SOURCE_DIR}/data_spec_bench.cpp DEPS reader_framework)
endif()
