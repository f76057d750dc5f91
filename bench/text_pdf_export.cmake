# The text-PDF export (RF_WriteTextPdf: every object written, every stream
# decoded) of a 200-page text document, against
# `qpdf --qdf --object-streams=disable` on the same file, which decodes
# every stream and writes every object too. Aim: within 1.5x of qpdf (the
# "ratio" counter; qpdf's time includes its process start).
if(TARGET reader_framework)
  vl_bench(text_pdf_export ${CMAKE_CURRENT_SOURCE_DIR}/text_pdf_export_bench.cpp DEPS reader_framework)
endif()
