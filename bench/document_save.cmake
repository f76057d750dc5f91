# Saving: an incremental save of a signed document against the engine
# writer's same update plus one synced copy; compaction and a full save
# against qpdf's rewrite; a 2,000-page object-stream form saved through the
# document against qpdf on the same file (time and size ratios); the
# content-font scan at two sizes.
if(TARGET reader_framework)
  vl_bench(document_save ${CMAKE_CURRENT_SOURCE_DIR}/document_save_bench.cpp
           DEPS reader_framework reader_framework_app reader_framework_autosave)
  target_sources(bench_document_save PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
