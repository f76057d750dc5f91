# Script runtime creation and one script run against libnode's V8 alone
# (bench/script_runtime_node.js is the node peer, run by hand under
# `node --jitless`).
if(TARGET module_JavaScript)
  vl_bench(script_runtime ${CMAKE_CURRENT_SOURCE_DIR}/script_runtime_bench.cpp DEPS module_JavaScript)
  target_compile_options(bench_script_runtime PRIVATE -fno-sanitize=vptr)
endif()
