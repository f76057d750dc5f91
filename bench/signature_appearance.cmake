# Building a signature widget's appearance (preview, window, form XObject,
# content, DA) with seal image, name, date and reason, against drawing the
# same window content into a plain form XObject with the content generator
# alone, the window made per drawing in both (aim: within 1.5x).
if(TARGET module_Signature)
  vl_bench(signature_appearance ${CMAKE_CURRENT_SOURCE_DIR}/signature_appearance_bench.cpp DEPS module_Signature)
  # The appearance asks the reader's annotation for its page: the reader
  # layer comes along, with the tests' empty module table.
  target_sources(bench_signature_appearance PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
