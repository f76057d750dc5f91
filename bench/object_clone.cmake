# Deep object copies: a chain of objects that each refer to the next one
# twice against the same chain referring once (per object).
vl_bench(object_clone ${CMAKE_CURRENT_SOURCE_DIR}/object_clone_bench.cpp DEPS engine_pdf)
