# Walking a long outline: 10,000 and 100,000 top-level items against as many
# items each nested in the one before (the siblings within twice the nested,
# ten times the items within twelve times the time).
vl_bench(bookmarks ${CMAKE_CURRENT_SOURCE_DIR}/bookmarks_bench.cpp DEPS engine_pdf)
