# The chain check against a bare X509_verify_cert on the same store and chain.
if(TARGET reader_framework_security)
  vl_bench(cert_chain ${CMAKE_CURRENT_SOURCE_DIR}/cert_chain_bench.cpp DEPS reader_framework_security)
endif()
