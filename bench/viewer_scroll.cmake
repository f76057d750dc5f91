# The page viewer scrolled through every page of a generated 2,000-page
# document (text in three fonts and vector art on each page): time per page
# against the engine parsing and drawing the same page in one go, and the
# peak resident memory after the first 50 pages and after all of them
# (counters rss_first_50_mb and rss_all_mb; aim: at most 1.2x apart, and a
# page within 1.2x of the engine's); the first paint of the document against
# the engine's render of its first page.
if(TARGET reader_framework)
  vl_bench(viewer_scroll ${CMAKE_CURRENT_SOURCE_DIR}/viewer_scroll_bench.cpp DEPS reader_framework)
endif()
