# The page text model over a generated 500-page text document, against
# pdftotext -raw on the same document.
vl_bench(text_page ${CMAKE_CURRENT_SOURCE_DIR}/text_page_bench.cpp DEPS reader_framework)
