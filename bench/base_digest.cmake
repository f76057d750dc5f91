# MD5 and base64 of the engine against OpenSSL's MD5 and EVP_EncodeBlock.
vl_bench(base_digest ${CMAKE_CURRENT_SOURCE_DIR}/base_digest_bench.cpp DEPS engine_base OpenSSL::Crypto)
