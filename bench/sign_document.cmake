# Signing a 10 MB document: the patch of the written file (digest of the
# ranges, PKCS#7, hex write in place) against `openssl cms -sign -binary
# -md sha256 -outform DER` on the same ranges with the same RSA-2048 key, in
# the same run (aim: within 1.5x); and the whole operation (save with the
# patch) against its parts (the plain save, a SHA-256 of the file, one
# RSA-2048 signature). A 2,000-page form made of object streams, signed once
# and filled once: its second signature end to end against a plain
# incremental save of it plus `openssl cms -sign` over it (aim: within 2x);
# the first signature of the same form unsigned, which rewrites it in full,
# against the copy save that rewrites it the same way; both signings also as
# the module applies them (with the reopen of the signed file), and that
# reopen alone.
if(TARGET module_Signature)
  vl_bench(sign_document ${CMAKE_CURRENT_SOURCE_DIR}/sign_document_bench.cpp DEPS module_Signature)
endif()
