# Field property reads through the member glue against a bare V8 accessor.
if(TARGET module_JavaScript)
  vl_bench(script_field_access ${CMAKE_CURRENT_SOURCE_DIR}/script_field_access_bench.cpp DEPS module_JavaScript)
  target_compile_options(bench_script_field_access PRIVATE -fno-sanitize=vptr)
endif()
