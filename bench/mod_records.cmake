# Writing one stored version of 10,000 records against building and
# serialising the same tree with libxml2 alone plus zlib; and the whole run
# (open, limits check, view, export, auto-save restore, one-record save,
# close) over the largest trail the reading limits take.
vl_bench(mod_records ${CMAKE_CURRENT_SOURCE_DIR}/mod_records_bench.cpp DEPS reader_framework_records ZLIB::ZLIB)
