# Verifying one SHA-256 signature over a 10 MB file, streamed from the file,
# against `openssl cms -verify` over the same extracted ranges (aim: within
# 1.5x; peak memory below the file size plus 32 MB).
if(TARGET module_Signature)
  vl_bench(verify_large ${CMAKE_CURRENT_SOURCE_DIR}/verify_large_bench.cpp DEPS module_Signature)
endif()
