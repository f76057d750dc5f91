# The render device and its anti-aliased driver against AGG's own pixel
# format and solid renderer on the same paths, rectangle fills against
# composite_rect, the image painter against pixman's affine bilinear
# transform (Debian libpixman-1-dev) and against stretch_dibits, and a run of
# cached gray glyphs. Without pixman that comparison is left out.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VL_DEVICE_PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
if(VL_DEVICE_PIXMAN_FOUND)
  vl_bench(graphics_device ${CMAKE_CURRENT_SOURCE_DIR}/graphics_device_bench.cpp DEPS engine_graphics
           PkgConfig::VL_DEVICE_PIXMAN)
  target_compile_definitions(bench_graphics_device PRIVATE VL_BENCH_WITH_PIXMAN=1)
else()
  vl_bench(graphics_device ${CMAKE_CURRENT_SOURCE_DIR}/graphics_device_bench.cpp DEPS engine_graphics)
endif()
