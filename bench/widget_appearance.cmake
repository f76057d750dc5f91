# Generating the appearances of a 1,000-field form (with the form object and
# on the "NeedAppearances" path), and drawing a page's annotations again,
# which parses no appearance stream a second time.
vl_bench(widget_appearance ${CMAKE_CURRENT_SOURCE_DIR}/widget_appearance_bench.cpp DEPS engine_form)
# widget_appearance_pdflib.js times pdf-lib's updateFieldAppearances on the
# same form shape, for comparison by hand.
# The reader's pass through CRF_Widget over a 1,000-field form against the
# engine generator on the same fields (within 1.5x) and, end to end, against
# "qpdf --generate-appearances" (faster).
if(TARGET reader_framework)
  vl_bench(widget_appearance_reader ${CMAKE_CURRENT_SOURCE_DIR}/widget_appearance_reader_bench.cpp
           DEPS reader_framework reader_framework_app reader_framework_autosave)
  target_sources(bench_widget_appearance_reader PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
