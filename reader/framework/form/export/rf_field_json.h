// Field descriptions for the web page and the reader's windows: every member
// a field or an extra field can carry, built once per described field, and
// the member sets each text takes of them. Keys come out sorted (the JSON
// library keeps object members in byte order).
#pragma once

#include <json/json.h>

#include <initializer_list>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class pdf_formfield;
struct pdf_object_dictionary;

// The value text, value kind and handwriting flag of the form's formatting.
struct RF_FieldValue {
  vl_widestring value;
  vl_bytestring kind;
  int handwriting = 0;
};

// Every description member of a field: identity, value, display value,
// visibility, codes, the "Opt" pairs as "embeded_codes" and "calculate".
Json::Value RF_DescribeField(pdf_formfield* field, const RF_FieldValue& value, const vl_widestring& displayValue);
// The same members of an "ExtraFields" entry ("embeded_codes" empty,
// "calculate" false).
Json::Value RF_DescribeExtraField(pdf_object_dictionary* entry, const RF_FieldValue& value);

// The named members of an object, copied.
Json::Value RF_SelectMembers(const Json::Value& all, std::initializer_list<const char*> keys);

// The library's styled text (3-space indent) and its compact one-line text,
// both ending in a line feed.
std::string RF_StyledJson(const Json::Value& value);
std::string RF_FastJson(const Json::Value& value);
