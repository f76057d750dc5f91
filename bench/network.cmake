# Network layer against bare Qt and curl on loopback: a 50 MiB fetch into
# memory, a stalled wait's CPU time, a 100 MiB download to file and a 100 MiB
# multipart upload.
if(TARGET reader_framework_network)
  vl_bench(network ${CMAKE_CURRENT_SOURCE_DIR}/network_bench.cpp DEPS reader_framework_network reader_framework)
  target_sources(bench_network PRIVATE
    ${CMAKE_SOURCE_DIR}/reader/framework/network/tests/test_http_server.cpp
    ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
