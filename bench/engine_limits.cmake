# Work proportional to the input on hostile shapes: a dictionary of many
# keys against a small one (per key), and a Flate bomb against the same
# output inflated into a buffer of the right size (per byte).
vl_bench(engine_limits ${CMAKE_CURRENT_SOURCE_DIR}/engine_limits_bench.cpp DEPS engine_pdf ZLIB::ZLIB)
