# The standard and public-key security handlers on hostile Encrypt
# dictionaries, passwords and recipient envelopes.
vl_fuzz_target(pdf_security ${CMAKE_CURRENT_SOURCE_DIR}/pdf_security_fuzz.cpp DEPS engine_pdf OpenSSL::Crypto)
