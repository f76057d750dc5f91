# One synchronisation run uploading 500 small record forms to the loopback
# server and downloading the project data, against the same requests made
# one after another by a bare QNetworkAccessManager without store work.
if(TARGET app_offline)
  vl_bench(offline_sync ${CMAKE_CURRENT_SOURCE_DIR}/offline_sync_bench.cpp DEPS app_offline)
  target_sources(bench_offline_sync PRIVATE
    ${CMAKE_SOURCE_DIR}/reader/framework/network/tests/test_http_server.cpp)
endif()
