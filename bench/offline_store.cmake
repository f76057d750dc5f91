# The offline store's readers over a 10,000-entry record index against a bare
# jsoncpp parse of the same bytes, and the file MD5 of its side files against
# OpenSSL's MD5 over the same bytes in memory. jsoncpp comes with app_offline.
if(TARGET app_offline)
  vl_bench(offline_store ${CMAKE_CURRENT_SOURCE_DIR}/offline_store_bench.cpp
           DEPS app_offline reader_framework_app OpenSSL::Crypto)
endif()
