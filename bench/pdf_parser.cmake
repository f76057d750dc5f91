# Opening PDF files: parse and load everything (against qpdf --check), the
# repair scan (against mutool clean), and a page lookup in a large tree.
vl_bench(pdf_parser ${CMAKE_CURRENT_SOURCE_DIR}/pdf_parser_bench.cpp DEPS engine_pdf)
