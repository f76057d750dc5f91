# Glyph bitmaps and outlines through the glyph cache and vl_font against
# FreeType's own load, render and decompose calls on the same glyph.
vl_bench(font ${CMAKE_CURRENT_SOURCE_DIR}/font_bench.cpp DEPS engine_font)
