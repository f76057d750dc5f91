# Embedding a 64 MiB file as an attachment against reading it and taking
# the engine's MD5 of its bytes alone.
vl_bench(attachments ${CMAKE_CURRENT_SOURCE_DIR}/attachments_bench.cpp DEPS engine_pdf)
