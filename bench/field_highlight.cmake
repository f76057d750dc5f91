# Drawing a page of 50 text widgets through the form filler, all of them
# with data-check rules run by real scripts, against the same page without
# rules (aim: within 3x; a check's result is kept per widget until its value
# or substituted script changes).
if(TARGET reader_framework_widgets_filler AND TARGET module_JavaScript)
  vl_bench(field_highlight ${CMAKE_CURRENT_SOURCE_DIR}/field_highlight_bench.cpp
           DEPS reader_framework_widgets_filler module_JavaScript reader_framework)
endif()
