# Counted strings: copy, assignment, concatenation and formatting against std::string.
vl_bench(base_strings ${CMAKE_CURRENT_SOURCE_DIR}/base_strings_bench.cpp DEPS engine_base)
