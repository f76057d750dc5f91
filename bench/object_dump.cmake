# The object view's "All objects" dump of a generated 5,000-object file
# without large streams, against `mutool show <file> grep` on the same file
# (aim: within 2x; object_dump_ratio.py runs both and reports the ratio).
if(TARGET module_ObjectView)
  vl_bench(object_dump ${CMAKE_CURRENT_SOURCE_DIR}/object_dump_bench.cpp DEPS module_ObjectView engine_pdf)
endif()
