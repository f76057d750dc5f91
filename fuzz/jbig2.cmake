# JBIG2 decoding (generic, refinement, text, halftone segments), with and without globals.
vl_fuzz_target(jbig2 ${CMAKE_CURRENT_SOURCE_DIR}/jbig2_fuzz.cpp DEPS engine_codec)
