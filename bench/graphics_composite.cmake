# Bitmap compositing against pixman (Debian libpixman-1-dev): ARGB over ARGB
# with Normal and Multiply, solid rectangle fills (and std::fill for the
# opaque case), and a solid colour through an 8-bit mask onto 24-bit RGB.
# Without pixman only our side is built.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VL_PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
if(VL_PIXMAN_FOUND)
  vl_bench(graphics_composite ${CMAKE_CURRENT_SOURCE_DIR}/graphics_composite_bench.cpp DEPS engine_graphics
           PkgConfig::VL_PIXMAN)
  target_compile_definitions(bench_graphics_composite PRIVATE VL_BENCH_WITH_PIXMAN=1)
else()
  vl_bench(graphics_composite ${CMAKE_CURRENT_SOURCE_DIR}/graphics_composite_bench.cpp DEPS engine_graphics)
endif()
