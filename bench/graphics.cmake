# Bitmap clear, format conversion, palette quantisation and stretching,
# against std::fill, a plain byte-expansion loop and OpenCV's cv::resize.
# OpenCV (Debian libopencv-core-dev, libopencv-imgproc-dev) ships no CMake
# package in its light form: found by hand, and optional.
find_path(VL_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(VL_OPENCV_CORE opencv_core)
find_library(VL_OPENCV_IMGPROC opencv_imgproc)
vl_bench(graphics ${CMAKE_CURRENT_SOURCE_DIR}/graphics_bench.cpp DEPS engine_graphics)
if(VL_OPENCV_INCLUDE_DIR AND VL_OPENCV_CORE AND VL_OPENCV_IMGPROC)
  target_include_directories(bench_graphics SYSTEM PRIVATE ${VL_OPENCV_INCLUDE_DIR})
  target_link_libraries(bench_graphics PRIVATE ${VL_OPENCV_CORE} ${VL_OPENCV_IMGPROC})
  target_compile_definitions(bench_graphics PRIVATE VL_BENCH_WITH_OPENCV=1)
endif()
