# Widget drawing and the edit engine: 100,000 beveled borders against
# formatting the same numbers alone; the edit engine's text operators against
# the engine's writer over the same laid-out text; a second widget's font map
# with the same DA font (the counter "same_font" is 1: the document's font is
# reused, not parsed again); one typed character in a 5,000-character text of
# 50 sections against one in a 100-character text.
if(TARGET reader_framework_edit)
  vl_bench(widgets ${CMAKE_CURRENT_SOURCE_DIR}/widgets_bench.cpp DEPS reader_framework_edit)
endif()
