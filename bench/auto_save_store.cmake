# One auto-save row through the store against a bare prepared INSERT in a
# transaction through the SQLite C API, on the same file system.
if(TARGET reader_framework_autosave)
  find_package(SQLite3 REQUIRED)
  vl_bench(auto_save_store ${CMAKE_CURRENT_SOURCE_DIR}/auto_save_store_bench.cpp
           DEPS reader_framework_autosave reader_framework_app reader_framework SQLite::SQLite3)
endif()
