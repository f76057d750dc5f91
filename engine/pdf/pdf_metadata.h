// The two metadata stores of a document kept in step: the trailer's Info
// dictionary and the XMP packet of the catalog's "Metadata" stream.
//
// Reads ask by Info key and get the Info value, or the XMP value when Info
// lacks the key. Writes set the Info value at once and, for the keys XMP
// knows, the XMP property in the parsed packet; the packet reaches the
// document when the object is destroyed (only when it changed): a new
// stream replaces the old one under the old number and carries the modified
// mark, so an incremental save writes it.
//
// The application's own keys "CompleteStatus" and "CompleteDate" live only
// in Info (update_complete_status).
//
// Lifetime: construct, load_from_document, read and write, destroy; the
// document must outlive the object. One thread at a time.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_compact_string_map.h"
#include "engine/base/vl_widestring.h"

class pdf_document;
class pdf_interform_status;
class vl_xml_element;
struct pdf_object_dictionary;

// The parsed packet and what belongs to it.
struct pdf_metadata_model {
  pdf_document* document = nullptr;
  vl_xml_element* root = nullptr;  // owned; null without packet
  vl_xml_element* rdf = nullptr;   // the root itself or its "RDF" child; null when absent
  vl_compact_string_map* key_map = nullptr;  // Info key -> XMP property (static texts), owned
  int32_t modified = 0;                      // set by every XMP change, never cleared
};

class pdf_metadata {
 public:
  pdf_metadata();
  // Writes the packet back when it changed, then frees the model.
  ~pdf_metadata();
  pdf_metadata(const pdf_metadata&) = delete;
  pdf_metadata& operator=(const pdf_metadata&) = delete;

  // Takes the document's Info dictionary and parses its XMP packet (a
  // packet that does not parse counts as none).
  void load_from_document(pdf_document* document);

  // Length of the value found (0 for an empty one), -1 when neither store
  // has a value for the key. In XMP a mapped key reads its property; any
  // other key reads the custom property of that local name, in any
  // namespace, as element or Description attribute.
  int32_t get_string(vl_bytestring_view key, vl_widestring& text) const;
  // Length of the XMP property's text, -1 when the property or its shape
  // (rdf:Alt / rdf:Seq with rdf:li) is absent.
  int32_t get_xmp_value(vl_bytestring_view property, vl_widestring& text) const;

  // Sets the Info value and, for a mapped key, the XMP property (the texts
  // may differ: dates go as PDF text to Info and as ISO 8601 to XMP).
  void set_string(vl_bytestring_view key, vl_widestring_view info_text, vl_widestring_view xmp_text);
  // Sets the Info value only; nothing without an Info dictionary.
  void set_info_text(vl_bytestring_view key, vl_widestring_view text);
  // Sets an XMP property, building the packet skeleton, or the RDF and
  // Description elements a loaded packet lacks, on the way.
  void set_xmp_value(vl_bytestring_view property, vl_widestring_view text);

  // Complete form: "CompleteStatus" 1 and "CompleteDate" the date, unless
  // the status already is exactly "1" (the first date is kept). Incomplete:
  // 0 and an empty date. Returns 1 when the keys were written, 0 when
  // nothing changed (no form, no document, no Info, or already complete).
  int32_t update_complete_status(pdf_interform_status* form, vl_widestring_view date);

  pdf_object_dictionary* info = nullptr;
  pdf_metadata_model* model = nullptr;  // null only when memory failed

 private:
  void write_packet();
  void release_tree();
};
