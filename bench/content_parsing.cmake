# Whole-page content parsing: a text-heavy page (5,000 "Tj" in one cached
# font) and a page of 1,000 small inline images, each against the lexer's own
# pass over the same bytes; progressive parsing with a pause that never
# pauses against parsing without one; a page of 500 and of 5,000 image
# objects (ten times the images within twelve times the time).
vl_bench(content_parsing ${CMAKE_CURRENT_SOURCE_DIR}/content_parsing_bench.cpp DEPS engine_render)
