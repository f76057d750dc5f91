# Painting the sign dialog's appearance preview (a grab of the preview widget
# at 1600 x 900 with an empty appearance) against the device, its two fills
# and the bitmap drawn onto an image alone (aim: within 1.5x).
if(TARGET app_signature)
  vl_bench(sign_preview ${CMAKE_CURRENT_SOURCE_DIR}/sign_preview_bench.cpp DEPS app_signature)
endif()
if(TARGET bench_sign_preview)
  target_sources(bench_sign_preview PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
