# A free-text box of 2,000 characters: its whole appearance generation
# against the edit engine alone laying out the same text at the same width
# and writing its text operators (aim: within 1.5x).
if(TARGET module_FreeText)
  vl_bench(freetext_appearance ${CMAKE_CURRENT_SOURCE_DIR}/freetext_appearance_bench.cpp
           DEPS module_FreeText reader_framework)
endif()
