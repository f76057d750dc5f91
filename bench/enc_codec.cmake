# The protected-file codec against OpenSSL's DES-CBC alone on the same buffer.
if(TARGET reader_framework_app)
  vl_bench(enc_codec ${CMAKE_CURRENT_SOURCE_DIR}/enc_codec_bench.cpp DEPS reader_framework_app OpenSSL::Crypto)
endif()
