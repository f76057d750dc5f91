# The progressive renderer's pause overhead: one parsed A4 page of many
# paths and forms drawn at 150 dpi without a pause object, with a pause
# object that never pauses (the viewers' 100 ms budget check) and by the
# one-shot render, for comparison.
vl_bench(render_core ${CMAKE_CURRENT_SOURCE_DIR}/render_core_bench.cpp DEPS engine_render)
