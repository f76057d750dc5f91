# Stream loading and decoding through pdf_stream_acc against bare zlib, the
# same file encrypted with AES-128, our SHA-256 and AES-CBC against OpenSSL's
# EVP, and object lookups in a holder of 100,000 objects.
vl_bench(pdf_objects ${CMAKE_CURRENT_SOURCE_DIR}/pdf_objects_bench.cpp DEPS engine_pdf ZLIB::ZLIB OpenSSL::Crypto)
