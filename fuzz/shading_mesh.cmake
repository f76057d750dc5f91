# Mesh and patch shadings over hostile streams: the reader's width and range
# checks, truncated vertices and patches, flags, boxes and subdivision.
vl_fuzz_target(shading_mesh ${CMAKE_CURRENT_SOURCE_DIR}/shading_mesh_fuzz.cpp DEPS engine_render)
