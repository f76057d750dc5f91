// The document's form data as one canonical XML text ("form"): signatures,
// one "field" element per exported field in reading order, the extra fields,
// and the annotation and query/reply JSON texts. Other exports reuse the
// widget reading order and the number-format argument parser.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class pdf_document;
class pdf_formcontrol;
class pdf_interform;
struct pdf_object;
struct pdf_object_dictionary;
struct _xmlNode;

// One widget annotation of the document, in device units of its page.
struct WidgetOrderEntry {
  pdf_formcontrol* control = nullptr;  // null: the widget belongs to no field
  int32_t page = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t order = -1;
};

// Filled by the signature list, read by the field elements: full name of a
// reviewed field -> the value dictionary of its latest review signature; the
// full names locked by signatures.
using ReviewSignatureMap = std::vector<std::pair<std::u16string, pdf_object_dictionary*>>;
using LockedFieldSet = std::set<std::u16string>;

// Rows top to bottom, then left to right, with a tolerance of 10 units.
int CompareWidgetOrder(const WidgetOrderEntry& a, const WidgetOrderEntry& b);
// Appends one entry per widget of every page and sorts the list (stable:
// entries reported equal keep their page order).
void CollectWidgetOrder(pdf_document* document, pdf_interform* form, std::vector<WidgetOrderEntry>& list);

// Reads the arguments of an "AFNumber_Format(...)" call; every output is
// in/out and keeps its value when its token is missing.
void ParseNumberFormatArgs(const vl_widestring& script, int32_t& decimals, int32_t& separatorStyle,
                           int32_t& negativeStyle, int32_t& currencyStyle, vl_widestring& currencyText,
                           bool& currencyPrepend);

// Base64 of the embedded file of a file specification; name and description
// are set only when the object is a dictionary.
vl_bytestring GetEmbeddedFileBase64(pdf_object* object, vl_widestring& fileName, vl_widestring& description);

bool BuildFieldElements(pdf_document* document, pdf_interform* form, _xmlNode* parent,
                        const ReviewSignatureMap& reviews, const LockedFieldSet& locked);

// The canonical XML (UTF-8); empty without document.
vl_bytestring BuildFormDataXml(pdf_document* document, const vl_widestring& fileName);
