# The page canvas painting three letter pages of text and shapes in an
# 809 x 700 canvas: a paint of a dirty viewer (Render, ContinueRender to the
# end, annotation drawing, blit; aim: within 1.2x of the engine's
# progressive renderer alone drawing the same visible pages into a bitmap of
# the same size), a repaint of a clean viewer (aim: below 10 % of a dirty
# paint) and a one-line scroll that reuses the cached image (aim: below 60 %
# of a dirty paint).
if(TARGET app_viewer)
  vl_bench(canvas_paint ${CMAKE_CURRENT_SOURCE_DIR}/canvas_paint_bench.cpp DEPS app_viewer)
  target_sources(bench_canvas_paint PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
