// Field descriptions for the web page and the reader's windows: every member
// a field or an extra field can carry, built once per described field, and
// the member sets each text takes of them. Keys come out sorted (the JSON
// library keeps object members in byte order).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class pdf_formfield;
class pdf_text_list;
struct pdf_object_dictionary;

// The members a text takes, one bit each.
enum RF_FieldMember : uint64_t {
  rf_ext = 1ull << 0, rf_name = 1ull << 1, rf_cn_name = 1ull << 2, rf_alt_name = 1ull << 3,
  rf_ds_name = 1ull << 4, rf_controls = 1ull << 5, rf_type = 1ull << 6, rf_control_type = 1ull << 7,
  rf_rtf = 1ull << 8, rf_hw = 1ull << 9, rf_HW = 1ull << 10, rf_sign_date = 1ull << 11, rf_sign_user = 1ull << 12,
  rf_value_params = 1ull << 13, rf_value = 1ull << 14, rf_display_value = 1ull << 15, rf_visible = 1ull << 16,
  rf_code_name = 1ull << 17, rf_codes = 1ull << 18, rf_terms = 1ull << 19, rf_term_category = 1ull << 20,
  rf_embeded_codes = 1ull << 21, rf_ds_data = 1ull << 22, rf_calculate = 1ull << 23, rf_read_only = 1ull << 24,
  rf_required = 1ull << 25, rf_allow_empty = 1ull << 26, rf_is_na = 1ull << 27, rf_na = 1ull << 28,
  rf_void = 1ull << 29, rf_user_checked = 1ull << 30, rf_locked = 1ull << 31, rf_queried = 1ull << 32,
  rf_frozen = 1ull << 33, rf_externalLocked = 1ull << 34, rf_masked = 1ull << 35,
};

// The value text, value kind and handwriting flag of the form's formatting.
struct RF_FieldValue {
  vl_widestring value;
  vl_bytestring kind;
  int handwriting = 0;
};

// The description members of `members` of a field (identity, value, display
// value, visibility, codes, the "Opt" pairs as "embeded_codes", "calculate",
// the signer), set into out; the display value is asked for only when wanted.
void RF_DescribeField(pdf_formfield* field, const RF_FieldValue& value,
                      vl_widestring (*displayValue)(pdf_formfield*, const vl_widestring&), uint64_t members,
                      Json::Value& out);
// The same members of an "ExtraFields" entry ("embeded_codes" empty,
// "calculate" false).
void RF_DescribeExtraField(pdf_object_dictionary* entry, const RF_FieldValue& value, uint64_t members,
                           Json::Value& out);

// One described object's members as JSON text, for the long texts that are
// written without building a value tree first: each member keeps its
// rendered value, and the writers below put the keys in byte order and lay
// the text out exactly as the library's styled writer does.
class RF_JsonMembers {
 public:
  void Set(const char* key, bool value);
  void Set(const char* key, int32_t value);
  void Set(const char* key, const std::string& utf8);
  // {"code", "title"} objects, one per index of the two parallel lists.
  void SetPairs(const char* key, const pdf_text_list& codes, const pdf_text_list& titles);
  void SetEmptyList(const char* key);
  bool empty() const { return members_.empty(); }
  // At least the length of the styled text at the depth.
  size_t StyledSize(int depth) const;

  // Appends the object at nesting depth `depth` (3 spaces a level), its
  // opening brace where the cursor stands.
  // The key order of the last object written: the objects of one text
  // mostly share their member set, so the order is reused while the keys
  // are the same.
  struct KeyOrder {
    std::vector<const char*> keys;
    std::vector<uint32_t> order;
  };
  void WriteStyled(std::string& out, int depth, KeyOrder& cache) const;

 private:
  // Rendered values live in one buffer: a member names its range there
  // and, for a list, its run of pairs.
  struct Range {
    uint32_t begin, end;
  };
  struct Member {
    const char* key;
    Range token;  // a scalar's text
    // A list's run in pairs_: the index of its first code entry (each pair
    // takes two entries, code then title) and its number of pairs.
    uint32_t firstEntry, pairs;
    bool list;
  };
  Range Append(const char* text, size_t length);
  Range AppendQuoted(const std::string& utf8);
  void Add(const char* key, Range token);
  void Put(std::string& out, Range range) const { out.append(text_, range.begin, range.end - range.begin); }
  std::string text_;
  std::vector<Member> members_;
  std::vector<Range> pairs_;  // code and title of each pair
};

// The library's styled text of an array of the objects and of an object
// keyed by the names (byte order, as the map keeps them).
std::string RF_StyledJson(const std::vector<RF_JsonMembers>& list);
std::string RF_StyledJson(const std::map<std::string, RF_JsonMembers>& object);
// The library's quoted form of a UTF-8 text: escapes for quote, backslash
// and control characters, \u escapes (surrogate pairs beyond the basic
// plane) for every non-ASCII character.
void RF_AppendQuotedJson(std::string& out, const char* text, size_t length);

// The same members set into a value tree, for the callers that keep one.
struct RF_ValueMembers {
  Json::Value& out;
  void Set(const char* key, bool value) { out[Json::StaticString(key)] = value; }
  void Set(const char* key, int32_t value) { out[Json::StaticString(key)] = value; }
  void Set(const char* key, const std::string& utf8);
  void SetPairs(const char* key, const pdf_text_list& codes, const pdf_text_list& titles);
  void SetEmptyList(const char* key) { out[Json::StaticString(key)] = Json::Value(Json::arrayValue); }
};

void RF_DescribeField(pdf_formfield* field, const RF_FieldValue& value,
                      vl_widestring (*displayValue)(pdf_formfield*, const vl_widestring&), uint64_t members,
                      RF_JsonMembers& out);
void RF_DescribeExtraField(pdf_object_dictionary* entry, const RF_FieldValue& value, uint64_t members,
                           RF_JsonMembers& out);
inline void RF_DescribeField(pdf_formfield* field, const RF_FieldValue& value,
                             vl_widestring (*displayValue)(pdf_formfield*, const vl_widestring&), uint64_t members,
                             RF_ValueMembers& out) {
  RF_DescribeField(field, value, displayValue, members, out.out);
}
inline void RF_DescribeExtraField(pdf_object_dictionary* entry, const RF_FieldValue& value, uint64_t members,
                                  RF_ValueMembers& out) {
  RF_DescribeExtraField(entry, value, members, out.out);
}

// The library's styled text (3-space indent) and its compact one-line text,
// both ending in a line feed.
std::string RF_StyledJson(const Json::Value& value);
std::string RF_FastJson(const Json::Value& value);
