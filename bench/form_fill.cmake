# Filling a 109-field, 333-widget form (three widgets a field, as kids of
# one field dictionary or as repeated top-level dictionaries of one name, the
# way quiz and worksheet forms repeat answer boxes) and saving it
# incrementally.
vl_bench(form_fill ${CMAKE_CURRENT_SOURCE_DIR}/form_fill_bench.cpp DEPS engine_form)
