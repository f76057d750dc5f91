# CCITT fax rows, and Flate / LZW with predictors (whole stream and rows).
vl_fuzz_target(codec_fax ${CMAKE_CURRENT_SOURCE_DIR}/codec_fax_fuzz.cpp DEPS engine_codec)
vl_fuzz_target(codec_flate_lzw ${CMAKE_CURRENT_SOURCE_DIR}/codec_flate_lzw_fuzz.cpp DEPS engine_codec)
