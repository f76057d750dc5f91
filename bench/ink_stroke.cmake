# Handwriting ink: cost per pen sample (Prepare + AddPoint + Flush) of a
# 1,000-sample scribble on a 500 x 100 pad, beside the floor of one target
# copy per sample; and the dab-cache hit path, which must not allocate.
if(TARGET reader_widgets_ink)
  vl_bench(ink_stroke ${CMAKE_CURRENT_SOURCE_DIR}/ink_stroke_bench.cpp DEPS reader_widgets_ink)
endif()
