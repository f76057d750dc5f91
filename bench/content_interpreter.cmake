# Interpreting a 10 MB path-heavy content stream against the lexer's own
# tokenising pass over the same bytes; state-record sharing of 100,000 paths.
vl_bench(content_interpreter ${CMAKE_CURRENT_SOURCE_DIR}/content_interpreter_bench.cpp DEPS engine_render)
