# Drawing 50 signed signature widgets of one page through the signature
# widget handler (appearance, signed-field fill, status icon) against
# drawing their appearance streams alone (aim: within 1.5x).
if(TARGET module_Signature)
  vl_bench(signature_widget_draw ${CMAKE_CURRENT_SOURCE_DIR}/signature_widget_draw_bench.cpp DEPS module_Signature)
endif()
if(TARGET bench_signature_widget_draw)
  target_sources(bench_signature_widget_draw PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
