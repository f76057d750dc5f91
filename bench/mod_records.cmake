# Writing one stored version of 10,000 records against building and
# serialising the same tree with libxml2 alone plus zlib.
vl_bench(mod_records ${CMAKE_CURRENT_SOURCE_DIR}/mod_records_bench.cpp DEPS reader_framework_records ZLIB::ZLIB)
