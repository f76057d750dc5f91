# The MD5 an upload carries ("new_md5") of a 20 MiB document, read through
# the document's file access (one read of the file in large blocks, or in
# place when held in memory), against OpenSSL's EVP_Digest over the same
# bytes in memory. Aim: within 1.1x.
if(TARGET app_viewer)
  vl_bench(document_md5 ${CMAKE_CURRENT_SOURCE_DIR}/document_md5_bench.cpp DEPS app_viewer OpenSSL::Crypto)
  target_sources(bench_document_md5 PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
