# The page viewer scrolled through every page of a generated 2,000-page
# document (text in three fonts and vector art on each page): time per page
# against the engine parsing and drawing the same page in one go, and the
# peak resident memory after the first 50 pages and after all of them
# (counters rss_first_50_mb and rss_all_mb; aim: at most 1.2x apart, and a
# page within 1.2x of the engine's); the first paint of the document against
# the engine's render of its first page. Also one wheel notch and the
# repaint after it on the sample trial form in the reader's canvas (median
# of nine runs; aim: 16 ms, a frame).
if(TARGET app_viewer)
  vl_bench(viewer_scroll ${CMAKE_CURRENT_SOURCE_DIR}/viewer_scroll_bench.cpp DEPS app_viewer)
  target_sources(bench_viewer_scroll PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
  target_compile_definitions(bench_viewer_scroll PRIVATE
    VL_SAMPLE_FORM="${CMAKE_SOURCE_DIR}/app/standalone/sample/sample_trial_form.pdf")
endif()
