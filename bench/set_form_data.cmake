# The host's form data into a form of 1,000 text fields through the reader
# window: 100 and 1,000 members per call, each member changing its field
# (value, appearance, record, FieldStates entry). Aim: the time per member
# at 1,000 within 1.5x of that at 100 (no field lookup or FieldStates
# rewrite grows with the number of members).
if(TARGET app_viewer)
  vl_bench(set_form_data ${CMAKE_CURRENT_SOURCE_DIR}/set_form_data_bench.cpp DEPS app_viewer)
  target_sources(bench_set_form_data PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
