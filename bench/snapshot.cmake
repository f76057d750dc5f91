# The snapshot tool's copy of a whole page at 200 % (render, masked-field
# cover, conversion, clipboard) against the progressive renderer alone on
# the same page, matrix and bitmap (aim: within 1.2x).
if(TARGET module_Snapshot)
  vl_bench(snapshot ${CMAKE_CURRENT_SOURCE_DIR}/snapshot_bench.cpp DEPS module_Snapshot reader_framework)
endif()
