# Full save of a generated 2,000-page file made of object streams and a
# cross-reference stream (compressed contents), against `qpdf in out` on the
# same file in one run: time and size ratios as counters.
vl_bench(save_object_streams ${CMAKE_CURRENT_SOURCE_DIR}/save_object_streams_bench.cpp DEPS engine_pdf)
