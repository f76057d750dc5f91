# Text in 20 fonts whose programs are not embedded (standard names, aliases,
# names only the installed-font mapper or the descriptor's flags resolve;
# Type 1, TrueType and CID) against the same page with the installed faces
# embedded, drawn again after the first render; and the first render alone.
find_package(JPEG)
if(JPEG_FOUND)
  vl_bench(font_substitution ${CMAKE_CURRENT_SOURCE_DIR}/font_substitution_bench.cpp DEPS engine_render JPEG::JPEG)
endif()
