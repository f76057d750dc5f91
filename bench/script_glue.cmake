# Member glue and the global object's interceptors against bare V8 in the
# same isolate.
if(TARGET module_JavaScript)
  vl_bench(script_glue ${CMAKE_CURRENT_SOURCE_DIR}/script_glue_bench.cpp DEPS module_JavaScript)
  target_compile_options(bench_script_glue PRIVATE -fno-sanitize=vptr)
  vl_bench(script_global ${CMAKE_CURRENT_SOURCE_DIR}/script_glue_bench.cpp DEPS module_JavaScript)
  target_compile_options(bench_script_global PRIVATE -fno-sanitize=vptr)
  target_compile_definitions(bench_script_global PRIVATE VL_BENCH_GLOBAL=1)
endif()
