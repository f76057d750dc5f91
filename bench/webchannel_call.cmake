# One get_PluginMode call of "app" from a WebSocket client over the socket
# channel, request to reply, against a plain WebSocket text echo on loopback
# (aim: within 2x of the echo).
if(TARGET app_browser)
  vl_bench(webchannel_call ${CMAKE_CURRENT_SOURCE_DIR}/webchannel_call_bench.cpp DEPS app_browser)
  target_sources(bench_webchannel_call PRIVATE ${CMAKE_SOURCE_DIR}/app/browser/tests/browser_module_table.cpp)
endif()
