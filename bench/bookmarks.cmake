# Walking a long outline: 100,000 top-level items against 100,000 items
# each nested in the one before (the siblings within twice the nested).
vl_bench(bookmarks ${CMAKE_CURRENT_SOURCE_DIR}/bookmarks_bench.cpp DEPS engine_pdf)
