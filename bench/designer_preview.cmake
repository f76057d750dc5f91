# The designer's preview of templates of 500, 2,000 and 4,000 fields (the
# in-memory copy and its sample values) against making the copy and writing
# the preview's log lines and records (aims: linear, within 2x). The reader's
# signature module takes part, as in the program: it is what makes the
# preview ask for signature and handwriting locks.
if(TARGET app_designer AND TARGET module_Signature)
  vl_bench(designer_preview ${CMAKE_CURRENT_SOURCE_DIR}/designer_preview_bench.cpp DEPS app_designer module_Signature reader_framework_widgets_filler)
endif()
