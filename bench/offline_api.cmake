# The offline program's server API client against bare Qt on loopback: 1,000
# project form fetches of a 100 KB reply, each call against one GET with
# readAll and one JSON parse.
if(TARGET app_offline)
  vl_bench(offline_api ${CMAKE_CURRENT_SOURCE_DIR}/offline_api_bench.cpp DEPS app_offline)
  target_sources(bench_offline_api PRIVATE
    ${CMAKE_SOURCE_DIR}/reader/framework/network/tests/test_http_server.cpp)
endif()
