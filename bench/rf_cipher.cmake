# The shared codec and cipher functions against OpenSSL's own primitives.
vl_bench(rf_cipher ${CMAKE_CURRENT_SOURCE_DIR}/rf_cipher_bench.cpp DEPS engine_base OpenSSL::Crypto)
