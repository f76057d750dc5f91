# Verifying one SHA-256 signature over a 10 MB file, streamed from the file,
# against `openssl cms -verify` over the same extracted ranges (aim: within
# 1.5x; peak memory below the file size plus 32 MB). And verifying the
# signature of a 2,000-page form made of object streams, signed once and
# filled once, end to end (the signed revisions listed, the value checked,
# the signed revision compared with the current document) against `openssl
# cms -verify` over its ranges in the same run (aim: within 1.5x). And Verify
# All on a 2,415-page manual signed once by our signing (the range, the
# signature, the signed revision against the open document) against
# `openssl cms -verify` over its ranges in the same run (aim: within 1.5x);
# and the same through the signature panel's Verify All with the revision
# comparison, in a reader (aim: within 1.5x of the same peer); and the same
# as the user waits for it: a click on Verify All of the panel shown in a
# window until the verdict is painted (aim: within 1.5x of the same peer).
if(TARGET module_Signature AND TARGET app_signature)
  # The panel's Verify All runs in a reader with the program's modules; the
  # click on it is a real mouse event.
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  vl_bench(verify_large ${CMAKE_CURRENT_SOURCE_DIR}/verify_large_bench.cpp DEPS module_Signature app_signature
           reader_framework_app reader_module_table app_viewer Qt5::Test)
endif()
