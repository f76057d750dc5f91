# The text quadrilaterals of a widget whose appearance holds 200 characters
# (RF_GetWidgetTextQuads) against the page text model's quadrilaterals of
# the same form alone (CRF_TextPage over the parsed form, aim: within 1.3x).
if(TARGET module_Signature)
  vl_bench(review_quads ${CMAKE_CURRENT_SOURCE_DIR}/review_quads_bench.cpp DEPS module_Signature)
endif()
