# PNG pull decoding, JPEG 2000 decoding and zip entry inflation, each against
# the bare library call it wraps (libpng, OpenJPEG, zlib).
vl_bench(codec_images ${CMAKE_CURRENT_SOURCE_DIR}/codec_images_bench.cpp DEPS engine_codec)
