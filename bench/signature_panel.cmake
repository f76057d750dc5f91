# The signature panel's Verify All load, LoadSignatures(document, true, true),
# on a file with 10 signed revisions (each also filling a field), parsing
# included, against `pdfsig` verifying the same file, run from the benchmark
# (aim: within 2x).
if(TARGET app_signature)
  vl_bench(signature_panel ${CMAKE_CURRENT_SOURCE_DIR}/signature_panel_bench.cpp DEPS app_signature)
endif()
