# One screen of thumbnails (12 letter pages at zoom 0.18 in a two-column
# view tall enough for all of them): a dirty paint of the thumbnail view
# (render through the panel layout, frames, shadows, mark, blit) against the
# engine's progressive renderer alone drawing the same pages at the same
# pixel sizes into a bitmap of the view's size. Aim: within 1.2x.
if(TARGET app_viewer)
  vl_bench(thumbnails ${CMAKE_CURRENT_SOURCE_DIR}/thumbnails_bench.cpp DEPS app_viewer)
  target_sources(bench_thumbnails PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
