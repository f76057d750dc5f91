# Saving: an incremental update of a 50 MB file with one changed object
# (against copying the file), full saves of a 2000-page file without and with
# object streams (against qpdf on the same file, when qpdf is installed).
vl_bench(pdf_writer ${CMAKE_CURRENT_SOURCE_DIR}/pdf_writer_bench.cpp DEPS engine_pdf)
