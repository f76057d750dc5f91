/*
 * Picks the stream that follows the "datasets" name in an XFA array and parses it into an XML tree
 * that the object owns and frees.
 */
#include "engine/form/pdf_interform_xfa.h"

#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/vl_xml_element.h"
#include "engine/pdf/vl_xml_parser.h"

pdf_xfa_datasets::~pdf_xfa_datasets() { vl_xml_element::release(root_); }

bool pdf_xfa_datasets::load(const pdf_object_array* xfa) {
  pdf_object_stream* found = nullptr;
  const int32_t count = pdf_object_array::get_count(xfa);
  // Names and streams alternate, so an odd last element is skipped: with count 5, i takes 0 and 2.
  // A later "datasets" pair replaces an earlier one.
  for (int32_t i = 0; i + 1 < count; i += 2) {
    vl_widestring name = pdf_object::get_unicode_text(pdf_object_array::get_element_value(xfa, i));
    if (!name.equal(u"datasets")) continue;
    found = pdf_as_stream(pdf_object_array::get_element_value(xfa, i + 1));
  }
  stream_ = found;
  if (!found) return false;
  pdf_stream_acc data;
  data.load_all_data(found);
  vl_xml_element* parsed = data.get_data() && data.get_size() > 0
                               ? vl_xml_parse_buffer(data.get_data(), static_cast<int32_t>(data.get_size()))
                               : nullptr;
  // Each successful load frees the earlier tree, so pointers taken from get_root() before it
  // become invalid.
  vl_xml_element::release(root_);
  root_ = parsed;
  return true;
}
