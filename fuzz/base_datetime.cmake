# PDF date strings: the date parser and the conversions after it.
vl_fuzz_target(base_datetime ${CMAKE_CURRENT_SOURCE_DIR}/base_datetime_fuzz.cpp DEPS engine_base)
