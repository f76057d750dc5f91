# Engine containers: compact-map and hash-map lookups against the standard library.
vl_bench(base_containers ${CMAKE_CURRENT_SOURCE_DIR}/base_containers_bench.cpp DEPS engine_base)
