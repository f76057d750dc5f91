# Our decoders against the bare libraries they wrap or stand beside:
# whole-buffer Flate vs zlib's inflate, JPEG rows vs a plain libjpeg loop,
# Group 4 rows vs libtiff's CCITT decoder (libtiff is for this benchmark only).
find_package(TIFF)
if(TIFF_FOUND)
  vl_bench(codec ${CMAKE_CURRENT_SOURCE_DIR}/codec_bench.cpp DEPS engine_codec TIFF::TIFF)
  target_compile_definitions(bench_codec PRIVATE VL_BENCH_HAVE_TIFF=1)
else()
  vl_bench(codec ${CMAKE_CURRENT_SOURCE_DIR}/codec_bench.cpp DEPS engine_codec)
endif()
