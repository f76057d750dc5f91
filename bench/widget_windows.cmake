# Widget windows against the page renderer alone: drawing a text field's
# window tree against rendering its appearance stream (aim: within 1.3x);
# a focused multi-line edit of 2,000 characters with caret and selection
# against its appearance stream (aim: within 1.5x); the default signature
# appearance with a 2000 x 2000 seal drawn onto a device against rendering
# the form XObject it writes (aim: within 1.3x; the seal's image object is
# made once, not per paint).
if(TARGET reader_framework_widgets_wnd)
  vl_bench(widget_windows ${CMAKE_CURRENT_SOURCE_DIR}/widget_windows_bench.cpp DEPS reader_framework_widgets_wnd)
endif()
