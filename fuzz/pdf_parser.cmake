# The file parser on hostile bytes: open, every page, every object, every
# stream, and the raw-byte queries.
vl_fuzz_target(pdf_parser ${CMAKE_CURRENT_SOURCE_DIR}/pdf_parser_fuzz.cpp DEPS engine_pdf)
