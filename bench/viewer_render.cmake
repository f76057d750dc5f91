# The page viewer at 96 dpi on a text-heavy and an image-heavy A4 page: a
# full progressive pass (Render, then ContinueRender until done; aim: within
# 1.1x of the engine drawing the page in one go), a 10-px scroll after a
# complete pass (aim: at most 0.1x of a full pass), and the one-go render.
# The files are written to $TMPDIR for `pdftoppm -r 96` timed by hand
# (process start excluded).
find_package(JPEG)
if(JPEG_FOUND AND TARGET reader_framework)
  vl_bench(viewer_render ${CMAKE_CURRENT_SOURCE_DIR}/viewer_render_bench.cpp DEPS reader_framework JPEG::JPEG)
endif()
