# Font programs and font tables from outside: faces made from the input with
# their outlines and bitmaps, "name" tables and collection headers.
vl_fuzz_target(font_program ${CMAKE_CURRENT_SOURCE_DIR}/font_program_fuzz.cpp DEPS engine_font)
