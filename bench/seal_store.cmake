# Loading the seal store: 50 local seal pairs and one SoftHSM2 token.
if(TARGET reader_framework_security)
  vl_bench(seal_store ${CMAKE_CURRENT_SOURCE_DIR}/seal_store_bench.cpp DEPS reader_framework_security)
endif()
