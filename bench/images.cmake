# Image XObject rows against the bare Flate row decoder, and progressive JPEG
# loading at 1/8 against libjpeg's own scaled decode.
vl_bench(images ${CMAKE_CURRENT_SOURCE_DIR}/images_bench.cpp DEPS engine_pdf engine_codec)
