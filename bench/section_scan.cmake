# The section scan over a 5 MiB incremental section after a signed revision
# (reported, no baseline).
if(TARGET module_Signature)
  vl_bench(section_scan ${CMAKE_CURRENT_SOURCE_DIR}/section_scan_bench.cpp DEPS module_Signature)
endif()
