# A 1 MB XMP packet: the engine's own reader against libxml2's
# xmlReadMemory on the same bytes, and writing the tree back.
vl_bench(xml ${CMAKE_CURRENT_SOURCE_DIR}/xml_bench.cpp DEPS engine_pdf)
