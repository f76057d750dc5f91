# JBIG2: decoding a full-page generic region and a text-region page, and
# encoding a 300-dpi page. Set VL_JBIG2_BENCH_DUMP to a folder to write the
# same data as .jb2 files for timing jbig2dec on it.
vl_bench(jbig2 ${CMAKE_CURRENT_SOURCE_DIR}/jbig2_bench.cpp DEPS engine_codec)
