# Loading the field tree of a 5,000-field form against resolving the same
# objects through the document's indirect objects alone.
vl_bench(form_fields ${CMAKE_CURRENT_SOURCE_DIR}/form_fields_bench.cpp DEPS engine_form)
