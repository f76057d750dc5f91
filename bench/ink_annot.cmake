# The ink tool's overlay drawing of a full-HD viewport against a bare
# QPainter::drawImage of the same 32-bit image, and the vector appearance
# of one 10,000-point stroke against formatting its numbers alone.
if(TARGET module_Ink)
  vl_bench(ink_annot ${CMAKE_CURRENT_SOURCE_DIR}/ink_annot_bench.cpp DEPS module_Ink)
  # No reader modules: the app tests' empty module table.
  target_sources(bench_ink_annot PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
