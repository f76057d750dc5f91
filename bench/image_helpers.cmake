# Client image helpers: document straightening of a 4000 x 3000 JPEG against
# OpenCV's own full-size read, warp and write of the same photo; and image
# byte decoding against the progressive decoder's plain decode.
if(TARGET reader_app_imaging)
  vl_bench(image_helpers ${CMAKE_CURRENT_SOURCE_DIR}/image_helpers_bench.cpp DEPS reader_app_imaging)
endif()
