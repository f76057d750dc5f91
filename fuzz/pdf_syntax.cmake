# PDF object syntax through pdf_syntax_parser::get_object (and the strict and
# type-only readers), and the stream filter chain.
vl_fuzz_target(pdf_syntax_get_object ${CMAKE_CURRENT_SOURCE_DIR}/pdf_syntax_get_object_fuzz.cpp DEPS engine_pdf)
vl_fuzz_target(pdf_filter_chain ${CMAKE_CURRENT_SOURCE_DIR}/pdf_filter_chain_fuzz.cpp DEPS engine_pdf)
