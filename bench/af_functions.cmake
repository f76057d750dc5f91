# The number format function called from a script against a native function
# bound through the same glue that only writes "%.2f", and one sum over 200
# fields.
if(TARGET module_JavaScript)
  vl_bench(af_functions ${CMAKE_CURRENT_SOURCE_DIR}/af_functions_bench.cpp DEPS module_JavaScript)
  target_compile_options(bench_af_functions PRIVATE -fno-sanitize=vptr)
endif()
