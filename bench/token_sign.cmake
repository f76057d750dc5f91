# One C_Sign through the module record against a bare dlopen of the module.
if(TARGET reader_framework_security)
  vl_bench(token_sign ${CMAKE_CURRENT_SOURCE_DIR}/token_sign_bench.cpp DEPS reader_framework_security)
endif()
