# Generating the appearances of a 1,000-field form (with the form object and
# on the "NeedAppearances" path), and drawing a page's annotations again,
# which parses no appearance stream a second time.
vl_bench(widget_appearance ${CMAKE_CURRENT_SOURCE_DIR}/widget_appearance_bench.cpp DEPS engine_form)
# widget_appearance_pdflib.js times pdf-lib's updateFieldAppearances on the
# same form shape, for comparison by hand.
