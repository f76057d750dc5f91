# The persistent script globals blob: any bytes must load without reading
# past the buffer.
vl_fuzz_target(script_globals ${CMAKE_CURRENT_SOURCE_DIR}/script_globals_fuzz.cpp DEPS engine_base)
target_sources(fuzz_script_globals PRIVATE ${CMAKE_SOURCE_DIR}/reader/modules/JavaScript/js_globals.cpp)
target_include_directories(fuzz_script_globals PRIVATE ${CMAKE_SOURCE_DIR})
