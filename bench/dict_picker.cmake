# The dictionary picker: building the tree of a 20,000-entry dictionary
# against libxml2 parsing the same file alone, and filtering a 5,000-entry
# level against a bare prefix loop over the same initials.
if(TARGET reader_framework_widgets_pickers)
  find_package(LibXml2 REQUIRED)
  vl_bench(dict_picker ${CMAKE_CURRENT_SOURCE_DIR}/dict_picker_bench.cpp
           DEPS reader_framework_widgets_pickers LibXml2::LibXml2)
  # No reader modules: the app tests' empty module table.
  target_sources(bench_dict_picker PRIVATE ${CMAKE_SOURCE_DIR}/reader/framework/app/tests/fake_module_table.cpp)
endif()
