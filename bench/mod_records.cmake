# Writing one stored version of 10,000 records against building and
# serialising the same tree with libxml2 alone plus zlib; the whole run
# (open, limits check, view, export, auto-save restore, one-record save,
# close) over the largest trail the reading limits take; and each reading
# step over hostile trails past the bounds on the whole trail and over
# controls just under them.
vl_bench(mod_records ${CMAKE_CURRENT_SOURCE_DIR}/mod_records_bench.cpp DEPS reader_framework_records ZLIB::ZLIB)
