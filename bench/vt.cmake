# Variable-text layout: relaying one paragraph of a 5,000-character
# multi-line field after a keystroke, against relaying the whole field.
vl_bench(vt ${CMAKE_CURRENT_SOURCE_DIR}/vt_bench.cpp DEPS engine_form)
