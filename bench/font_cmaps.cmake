# Content lexing of a generated 50 MiB page stream (peer figure:
# `pdftotext -raw` on a one-page file with the same content), CMap stream
# loading against splitting the same bytes into words alone, and ToUnicode
# lookups.
vl_bench(content_lexer ${CMAKE_CURRENT_SOURCE_DIR}/content_lexer_bench.cpp DEPS engine_render)
vl_bench(font_cmaps ${CMAKE_CURRENT_SOURCE_DIR}/font_cmaps_bench.cpp DEPS engine_font)
