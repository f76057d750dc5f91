# A highlight made by the tool over 2,000 characters of one page (drag,
# quadrilaterals, dictionary and appearance) against the text page's
# quadrilaterals of the same range plus snprintf("%.3f") of their points
# (aim: within 2x).
if(TARGET module_TextMarkup)
  vl_bench(text_markup ${CMAKE_CURRENT_SOURCE_DIR}/text_markup_bench.cpp DEPS module_TextMarkup reader_framework)
endif()
