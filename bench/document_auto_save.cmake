# One auto-save of a 5 MiB server document against its dependency work:
# the engine writer into memory, the protected-file encryption and one
# synced file write.
if(TARGET reader_framework)
  vl_bench(document_auto_save ${CMAKE_CURRENT_SOURCE_DIR}/document_auto_save_bench.cpp
           DEPS reader_framework reader_framework_app reader_framework_autosave)
endif()
if(TARGET bench_document_auto_save)
  # The reader library wants a module table; the auto-save needs none.
  target_sources(bench_document_auto_save PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
