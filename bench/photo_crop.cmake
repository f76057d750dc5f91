# Cropping a 12-megapixel photo to a selection against what the crop must
# do anyway: load the JPEG, copy the rectangle and save it as JPEG.
if(TARGET app_browser_capture)
  vl_bench(photo_crop ${CMAKE_CURRENT_SOURCE_DIR}/photo_crop_bench.cpp DEPS app_browser_capture)
endif()
