# Generating the content of a holder of 100,000 path objects against
# formatting the same numbers alone with snprintf("%f"); ExtGState naming
# with 4,096 objects of alternating alphas over a short listed dictionary.
vl_bench(content_generator ${CMAKE_CURRENT_SOURCE_DIR}/content_generator_bench.cpp DEPS engine_render)
