# The engine's own XML reader and writer, and the libxml2 object model, on
# hostile bytes.
vl_fuzz_target(xml_engine ${CMAKE_CURRENT_SOURCE_DIR}/xml_engine_fuzz.cpp DEPS engine_pdf)
vl_fuzz_target(xml_dom ${CMAKE_CURRENT_SOURCE_DIR}/xml_dom_fuzz.cpp DEPS engine_pdf)
