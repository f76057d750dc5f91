// The "datasets" packet of a form's XFA description, parsed into XML.
#pragma once

class vl_xml_element;
struct pdf_object_array;
struct pdf_object_stream;

class pdf_xfa_datasets {
 public:
  pdf_xfa_datasets() = default;
  ~pdf_xfa_datasets();
  pdf_xfa_datasets(const pdf_xfa_datasets&) = delete;
  pdf_xfa_datasets& operator=(const pdf_xfa_datasets&) = delete;

  // True when a datasets stream was found (its XML may still not parse:
  // the root is then null).
  bool load(const pdf_object_array* xfa);
  vl_xml_element* get_root() const { return root_; }
  pdf_object_stream* get_stream() const { return stream_; }

 private:
  vl_xml_element* root_ = nullptr;
  pdf_object_stream* stream_ = nullptr;
};
