# Typing into a text field through the form filler: a key to the field drawn
# again (median, aim: under 1 ms in a Release build), and the first Chinese
# key, which loads the fallback face (aim: under 50 ms).
if(TARGET reader_framework_widgets_filler AND TARGET module_JavaScript)
  vl_bench(typing_latency ${CMAKE_CURRENT_SOURCE_DIR}/typing_latency_bench.cpp
           DEPS reader_framework_widgets_filler module_JavaScript reader_framework)
endif()
