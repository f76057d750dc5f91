# The client's logger: one line of the main log, as the designer's form events
# write them by the thousand (a preview of 2,000 fields writes some 16,000).
if(TARGET reader_framework_app)
  vl_bench(logger ${CMAKE_CURRENT_SOURCE_DIR}/logger_bench.cpp DEPS reader_framework_app)
endif()
