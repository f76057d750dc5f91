# Text rendering at 150 dpi: a page of 5,000 glyphs of one Type 3 bitmap
# font (glyph bitmaps rendered against cache hits as counters), and 50
# generated A4 pages (70 text lines, 40 Beziers and one 1200 x 900 JPEG
# each) for comparison by hand with `mutool draw -r 150` on the file the
# benchmark writes.
find_package(JPEG)
if(JPEG_FOUND)
  vl_bench(render_text ${CMAKE_CURRENT_SOURCE_DIR}/render_text_bench.cpp DEPS engine_render JPEG::JPEG)
endif()
