# The content interpreter over hostile content: operators, path run, clips,
# ExtGState and the "q" stack.
vl_fuzz_target(content_interpreter ${CMAKE_CURRENT_SOURCE_DIR}/content_interpreter_fuzz.cpp DEPS engine_render)
