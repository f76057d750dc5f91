# The pending record list against a bare hash map of the same field names.
vl_bench(records ${CMAKE_CURRENT_SOURCE_DIR}/records_bench.cpp DEPS reader_framework_records)
