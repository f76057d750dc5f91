# The form-data XML of a 2,000-field, 50-page form end to end (open, export)
# against qpdf's AcroForm JSON of the same file; the widget reading order of
# 2,000 and 20,000 widgets.
if(TARGET reader_framework)
  vl_bench(formdata_xml ${CMAKE_CURRENT_SOURCE_DIR}/formdata_xml_bench.cpp DEPS reader_framework)
endif()
