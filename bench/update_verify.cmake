# Checking a 200 MB update set (SHA-256 and MD5 of every file, as the update
# download does) against `openssl dgst -sha256` plus `openssl dgst -md5` over
# the same files.
if(TARGET app_browser_update)
  vl_bench(update_verify ${CMAKE_CURRENT_SOURCE_DIR}/update_verify_bench.cpp DEPS app_browser_update)
endif()
