# An A4 page filled by an axial and by a radial shading at 150 dpi (the
# file is also written to $TMPDIR for `mutool draw -r 150` by hand), and a
# page of small tiling cells replicated from one cell bitmap.
vl_bench(render_patterns ${CMAKE_CURRENT_SOURCE_DIR}/render_patterns_bench.cpp DEPS engine_render)
