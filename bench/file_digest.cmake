# The MD5 of a 64 MiB file through CFS_GetFileDigest against OpenSSL's
# EVP_Digest with MD5 over the same bytes already in memory.
if(TARGET reader_framework_app)
  vl_bench(file_digest ${CMAKE_CURRENT_SOURCE_DIR}/file_digest_bench.cpp
           DEPS reader_framework_app OpenSSL::Crypto)
endif()
