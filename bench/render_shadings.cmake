# Shading rasterisers on an A4 page at 150 dpi: a Coons mesh of 100 patches,
# an axial and a radial shading. The program can write the same shadings as
# PDF files for timing `mutool draw -r 150` by hand (see the source).
vl_bench(render_shadings ${CMAKE_CURRENT_SOURCE_DIR}/render_shadings_bench.cpp DEPS engine_render)
