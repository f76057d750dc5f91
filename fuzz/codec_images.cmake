# PNG pull decoding, JPEG 2000 decoding with packing, and the zip parser with
# entry reads, each on hostile data.
vl_fuzz_target(png ${CMAKE_CURRENT_SOURCE_DIR}/codec_png_fuzz.cpp DEPS engine_codec)
vl_fuzz_target(jpx ${CMAKE_CURRENT_SOURCE_DIR}/codec_jpx_fuzz.cpp DEPS engine_codec)
vl_fuzz_target(zip ${CMAKE_CURRENT_SOURCE_DIR}/codec_zip_fuzz.cpp DEPS engine_codec)
