# Background upload of auto-saved copies against curl -F on loopback: 20
# copies of 5 MiB each.
if(TARGET reader_framework_serverdata)
  vl_bench(auto_save_upload ${CMAKE_CURRENT_SOURCE_DIR}/auto_save_upload_bench.cpp
           DEPS reader_framework_serverdata)
  target_sources(bench_auto_save_upload PRIVATE
    ${CMAKE_SOURCE_DIR}/reader/framework/network/tests/test_http_server.cpp
    ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
