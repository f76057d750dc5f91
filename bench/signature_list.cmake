# Building the signature list of a form with 200 signature fields (50 signed)
# at open, against enumerating the same fields and widgets of the engine
# form alone (aim: within 1.5x).
if(TARGET module_Signature)
  vl_bench(signature_list ${CMAKE_CURRENT_SOURCE_DIR}/signature_list_bench.cpp DEPS module_Signature)
endif()
if(TARGET bench_signature_list)
  target_sources(bench_signature_list PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
