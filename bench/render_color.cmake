# Colour-space rows and function evaluation: ICC rows against Little CMS's
# own cmsDoTransform, the 52-level cache against the per-pixel transform,
# DeviceCMYK rows against a plain table lookup, sampled and calculator calls.
pkg_check_modules(LCMS2_BENCH IMPORTED_TARGET lcms2)
if(LCMS2_BENCH_FOUND)
  vl_bench(render_color ${CMAKE_CURRENT_SOURCE_DIR}/render_color_bench.cpp DEPS engine_render PkgConfig::LCMS2_BENCH)
endif()
