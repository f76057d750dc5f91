# Content-stream lexing (elements, objects, inline images, path skipping),
# and CMap / ToUnicode streams with code splitting and lookups.
vl_fuzz_target(content_lexer ${CMAKE_CURRENT_SOURCE_DIR}/content_lexer_fuzz.cpp DEPS engine_render)
vl_fuzz_target(font_cmap_stream ${CMAKE_CURRENT_SOURCE_DIR}/font_cmap_stream_fuzz.cpp DEPS engine_font)
