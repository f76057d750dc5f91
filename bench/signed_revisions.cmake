# Listing the signed revisions of a file with 10 signed incremental sections
# against parsing the whole file 10 times with the engine parser (aim:
# within 1.5x).
if(TARGET module_Signature)
  vl_bench(signed_revisions ${CMAKE_CURRENT_SOURCE_DIR}/signed_revisions_bench.cpp DEPS module_Signature)
endif()
