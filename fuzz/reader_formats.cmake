# The reader's own formats on hostile input: the audit records, the field
# texts and form-data XML, the signature list and the data specification.
# They need the reader libraries, so they exist only where the reader is
# built (dev, asan, and the fuzz-reader preset for libFuzzer runs).
if(TARGET reader_framework_records AND TARGET reader_framework)
  vl_fuzz_target(reader_mod_records ${CMAKE_CURRENT_SOURCE_DIR}/reader_mod_records_fuzz.cpp
                 DEPS reader_framework_records)
  vl_fuzz_target(reader_field_exports ${CMAKE_CURRENT_SOURCE_DIR}/reader_field_exports_fuzz.cpp
                 DEPS reader_framework)
  vl_fuzz_target(reader_signature_list ${CMAKE_CURRENT_SOURCE_DIR}/reader_signature_list_fuzz.cpp
                 DEPS reader_framework)
endif()
# The data specification (Qt, QByteArray) is part of the document model library too.
if(TARGET reader_framework)
  vl_fuzz_target(reader_data_spec ${CMAKE_CURRENT_SOURCE_DIR}/reader_data_spec_fuzz.cpp
                 DEPS reader_framework)
endif()
# Form-data imports: the server's form-data XML into an open form (the
# whole reader with its application object), and FDF files to their text.
# Both reach the reader core, so they bring its empty module table.
if(TARGET reader_framework)
  foreach(target reader_form_data_import reader_fdf_text)
    vl_fuzz_target(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}_fuzz.cpp DEPS reader_framework)
    target_sources(fuzz_${target} PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
  endforeach()
endif()
