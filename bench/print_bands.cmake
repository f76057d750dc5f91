# Printing one Letter page of text and shapes at 600 dpi in 256-row bands
# (aim: within 2x of one whole-page render of the same page at 600 dpi by
# the engine's progressive renderer): each band's bitmap is the device clip,
# so the renderer skips what lies wholly outside the band.
if(TARGET app_viewer)
  vl_bench(print_bands ${CMAKE_CURRENT_SOURCE_DIR}/print_bands_bench.cpp DEPS app_viewer)
  target_sources(bench_print_bands PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
