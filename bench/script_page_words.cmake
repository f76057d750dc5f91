# The Document object's page words over a 2,000-word page, against one page
# parse of the engine and pdftotext -raw on the same page.
if(TARGET module_JavaScript)
  vl_bench(script_page_words ${CMAKE_CURRENT_SOURCE_DIR}/script_page_words_bench.cpp DEPS module_JavaScript)
  target_compile_options(bench_script_page_words PRIVATE -fno-sanitize=vptr)
endif()
