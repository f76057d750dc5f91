# Font dictionaries with embedded programs against FreeType's own face
# creation, and CID widths over a large sorted "W" array.
vl_bench(pdf_fonts ${CMAKE_CURRENT_SOURCE_DIR}/pdf_fonts_bench.cpp DEPS engine_font engine_pdf)
