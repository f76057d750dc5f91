# Rendering 50 generated A4 pages (40 Beziers and one 1200 x 900 JPEG each)
# at 150 dpi, for comparison by hand with `mutool draw -r 150` and
# `pdftoppm -r 150` on the file the benchmark writes; and one page drawn
# with a cold page image cache against drawing it again with a warm one.
find_package(JPEG)
if(JPEG_FOUND)
  vl_bench(render_images ${CMAKE_CURRENT_SOURCE_DIR}/render_images_bench.cpp DEPS engine_render JPEG::JPEG)
endif()
