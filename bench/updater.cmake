# Verifying and installing a 200 MB tree of 2,000 files with the updater
# against `cp -a` of the same tree followed by `sha256sum` of it.
if(TARGET app_updater)
  vl_bench(updater ${CMAKE_CURRENT_SOURCE_DIR}/updater_bench.cpp DEPS app_updater)
endif()
