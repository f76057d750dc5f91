/*
 * Describes form fields, and extra entries held in plain dictionaries, as JSON members chosen by a
 * bit mask. Describe and DescribeExtra are templates over a sink: RF_ValueMembers fills a
 * Json::Value tree, while RF_JsonMembers keeps finished tokens in one text buffer. WriteStyled
 * later puts those tokens out sorted and indented, and the RF_StyledJson overloads wrap many such
 * objects in an array or an object. Both sinks must offer the same Set, SetPairs and SetEmptyList
 * calls, and the hand-written escaping and layout follow those of the JSON library.
 */
#include "reader/framework/form/export/rf_field_json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/export/rf_export_text.h"

namespace {

using rf_export::Bytes;
using rf_export::Utf8;
using Key = Json::StaticString;

// A text member; an empty text refers to a static string (no allocation for
// the many members that are empty).
Json::Value Str(const std::string& text) { return text.empty() ? Json::Value(Key("")) : Json::Value(text); }

// One {"code", "title"} object per index of the two parallel lists.
Json::Value CodeArray(const pdf_text_list& codes, const pdf_text_list& titles) {
  Json::Value list(Json::arrayValue);
  for (int32_t i = 0; i < codes.get_size(); ++i) {
    Json::Value item(Json::objectValue);
    item[Key("code")] = Str(Utf8(codes.get_at(i)));
    // The codes decide the length. A title list that is too short gives empty titles instead of
    // dropping codes.
    item[Key("title")] = Str(i < titles.get_size() ? Utf8(titles.get_at(i)) : std::string());
    list.append(std::move(item));
  }
  return list;
}

// The "AA" dictionary may be inherited from a parent field. A "C" entry counts only if it is a
// dictionary or a stream, the types an action can have here.
bool HasCalculation(pdf_formfield* field) {
  pdf_object_dictionary* actions =
      pdf_object::get_dict(pdf_formfield::get_inheritable_attr(field->get_field_dict(), "AA", 0));
  const pdf_object* calculate = actions ? pdf_object_dictionary::get_element_value(actions, "C") : nullptr;
  return calculate && (calculate->type == pdf_type_dictionary || calculate->type == pdf_type_stream);
}

// Sets the member when it is wanted; the value is made only then.
template <typename Sink, typename Make>
void Put(Sink& out, uint64_t members, uint64_t member, const char* key, Make&& make) {
  if (members & member) out.Set(key, make());
}

// Adapts the getters that fill an out parameter, so that they can be used as an expression inside
// Put.
std::string Text(pdf_formfield* field, void (pdf_formfield::*get)(vl_widestring&) const) {
  vl_widestring text;
  (field->*get)(text);
  return Utf8(text);
}

template <typename Sink>
void Describe(pdf_formfield* field, const RF_FieldValue& value,
              vl_widestring (*displayValue)(pdf_formfield*, const vl_widestring&), uint64_t members, Sink& out) {
  // A null field leaves the sink as it was, without even the "ext" member.
  if (!field) return;
  Put(out, members, rf_ext, "ext", [] { return false; });
  Put(out, members, rf_name, "name", [&] { return Utf8(field->get_full_name()); });
  // Both members carry the same text, so it is fetched once, and not at all when neither is
  // wanted.
  if (members & (rf_cn_name | rf_alt_name)) {
    const std::string alternate = Utf8(field->get_alternate_name());
    Put(out, members, rf_cn_name, "cn_name", [&] { return alternate; });
    Put(out, members, rf_alt_name, "alt_name", [&] { return alternate; });
  }
  Put(out, members, rf_ds_name, "ds_name", [&] { return Text(field, &pdf_formfield::get_ds_name); });
  Put(out, members, rf_controls, "controls", [&] { return field->count_controls(); });
  Put(out, members, rf_type, "type", [&] { return Bytes(value.kind); });
  Put(out, members, rf_control_type, "control_type", [&] { return field->get_field_type(); });
  Put(out, members, rf_rtf, "rtf", [&] { return field->get_kind() == pdf_formfield::kind_rich_text; });
  Put(out, members, rf_hw, "hw", [&] { return value.handwriting != 0; });
  Put(out, members, rf_HW, "HW", [&] { return field->is_handwriting_field(); });
  // The signature value ("V" as a dictionary): signing time and signer.
  if (members & (rf_sign_date | rf_sign_user)) {
    const pdf_sigfield signature(field->get_field_dict());
    Put(out, members, rf_sign_date, "sign_date", [&] { return Utf8(signature.get_signing_time()); });
    Put(out, members, rf_sign_user, "sign_user", [&] { return Utf8(signature.get_signer_name()); });
  }
  Put(out, members, rf_value_params, "value_params", [&] { return Text(field, &pdf_formfield::get_value_params); });
  Put(out, members, rf_value, "value", [&] { return Utf8(value.value); });
  Put(out, members, rf_display_value, "display_value", [&] {
    // Without a formatting callback the raw value is also the display value.
    return Utf8(displayValue ? displayValue(field, value.value) : value.value);
  });
  Put(out, members, rf_visible, "visible", [&] { return field->has_visible_control(); });
  Put(out, members, rf_code_name, "code_name", [&] { return Text(field, &pdf_formfield::get_code_name); });
  // Two lists are filled by one call, which does not fit the single value of Put, so the mask is
  // tested here.
  if (members & rf_codes) {
    pdf_text_list codes, titles;
    field->get_code_list(codes, titles);
    out.SetPairs("codes", codes, titles);
  }
  Put(out, members, rf_terms, "terms", [&] { return Text(field, &pdf_formfield::get_terms); });
  Put(out, members, rf_term_category, "term_category", [&] { return Text(field, &pdf_formfield::get_term_category); });
  if (members & rf_embeded_codes) {
    pdf_text_list exports, labels;
    field->get_options(exports, labels);
    out.SetPairs("embeded_codes", exports, labels);
  }
  Put(out, members, rf_ds_data, "ds_data", [&] { return Text(field, &pdf_formfield::get_ds_data); });
  Put(out, members, rf_calculate, "calculate", [&] { return HasCalculation(field); });
}

// Writes the same keys in the same order as Describe, with constants where an extra entry has no
// counterpart, such as controls or a signature. A member added to one function must be added to
// the other, or the two kinds of object will differ in shape.
template <typename Sink>
void DescribeExtra(pdf_object_dictionary* entry, const RF_FieldValue& value, uint64_t members, Sink& out) {
  const pdf_extra_field extra(entry);
  const std::string empty;
  Put(out, members, rf_ext, "ext", [] { return true; });
  Put(out, members, rf_name, "name", [&] { return Utf8(extra.get_name()); });
  if (members & (rf_cn_name | rf_alt_name)) {
    const std::string alternate = Utf8(extra.get_alt_name());
    Put(out, members, rf_cn_name, "cn_name", [&] { return alternate; });
    Put(out, members, rf_alt_name, "alt_name", [&] { return alternate; });
  }
  Put(out, members, rf_ds_name, "ds_name", [&] { return Utf8(extra.get_ds_name()); });
  Put(out, members, rf_controls, "controls", [] { return int32_t(0); });
  Put(out, members, rf_type, "type", [&] { return Bytes(value.kind); });
  Put(out, members, rf_control_type, "control_type", [] { return int32_t(0); });
  Put(out, members, rf_rtf, "rtf", [] { return false; });
  Put(out, members, rf_hw, "hw", [&] { return value.handwriting != 0; });
  Put(out, members, rf_HW, "HW", [] { return false; });
  Put(out, members, rf_sign_date, "sign_date", [&] { return empty; });
  Put(out, members, rf_sign_user, "sign_user", [&] { return empty; });
  Put(out, members, rf_value_params, "value_params", [&] { return empty; });
  Put(out, members, rf_value, "value", [&] { return Utf8(value.value); });
  Put(out, members, rf_display_value, "display_value", [&] { return Utf8(value.value); });
  Put(out, members, rf_visible, "visible", [] { return false; });
  Put(out, members, rf_code_name, "code_name", [&] { return Utf8(extra.get_code_name()); });
  if (members & rf_codes) {
    pdf_text_list codes, titles;
    extra.get_code_list(codes, titles);
    out.SetPairs("codes", codes, titles);
  }
  Put(out, members, rf_terms, "terms", [&] { return empty; });
  Put(out, members, rf_term_category, "term_category", [&] { return empty; });
  // The key stays present as an empty list, as an extra entry has no options of its own.
  if (members & rf_embeded_codes) out.SetEmptyList("embeded_codes");
  Put(out, members, rf_ds_data, "ds_data", [&] { return Utf8(extra.get_ds()); });
  Put(out, members, rf_calculate, "calculate", [] { return false; });
}

// A line feed and the indent of a nesting depth (3 spaces a level).
void NewLine(std::string& out, int depth) {
  static const char kLine[] = "\n                                                ";
  const size_t length = 1 + size_t(depth) * 3;
  // sizeof counts the terminating NUL, so a length below it stays within the line feed and spaces.
  // Depth 2 copies 7 bytes: the line feed and 6 spaces.
  if (length < sizeof kLine) {
    out.append(kLine, length);
  } else {
    out += '\n';
    out.append(size_t(depth) * 3, ' ');
  }
}

// The library decodes UTF-8 leniently: it takes the lead byte's length
// without checking continuation bytes, and gives U+FFFD for a cut-off,
// overlong or surrogate sequence.
uint32_t DecodeUtf8(const unsigned char*& at, const unsigned char* end) {
  constexpr uint32_t kReplacement = 0xFFFD;
  const uint32_t lead = *at;
  // On return the pointer stands on the last byte used, not behind it, because the caller's loop
  // advances once more. For a cut-off sequence it stays on the lead byte, so the remaining bytes
  // are read on their own.
  if (lead < 0x80) return lead;
  if (lead < 0xE0) {
    if (end - at < 2) return kReplacement;
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9. A stray continuation byte such as 0x85 also takes this
    // branch and is read as a lead.
    const uint32_t code = ((lead & 0x1F) << 6) | (at[1] & 0x3Fu);
    at += 1;
    return code < 0x80 ? kReplacement : code;
  }
  if (lead < 0xF0) {
    if (end - at < 3) return kReplacement;
    const uint32_t code = ((lead & 0x0F) << 12) | ((at[1] & 0x3Fu) << 6) | (at[2] & 0x3Fu);
    at += 2;
    if (code >= 0xD800 && code <= 0xDFFF) return kReplacement;
    return code < 0x800 ? kReplacement : code;
  }
  if (lead < 0xF8) {
    if (end - at < 4) return kReplacement;
    // F0 9F 98 80 gives 0x1F000 + 0x600 = 0x1F600.
    const uint32_t code = ((lead & 0x07) << 18) | ((at[1] & 0x3Fu) << 12) | ((at[2] & 0x3Fu) << 6) | (at[3] & 0x3Fu);
    at += 3;
    return code < 0x10000 ? kReplacement : code;
  }
  return kReplacement;
}

void AppendEscape(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789abcdef";
  const char text[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                        kHex[unit & 0xF]};
  out.append(text, 6);
}

}  // namespace

void RF_AppendQuotedJson(std::string& out, const char* text, size_t length) {
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = at + length;
  // Room for the text and its two quotes. Escapes need more, and the string then grows by itself.
  out.reserve(out.size() + length + 2);
  out += '"';
  for (; at != end; ++at) {
    // A run that needs no escape goes in as it stands.
    const unsigned char* plain = at;
    while (plain != end && *plain >= 0x20 && *plain < 0x80 && *plain != '"' && *plain != '\\') ++plain;
    if (plain != at) {
      out.append(reinterpret_cast<const char*>(at), size_t(plain - at));
      at = plain;
      if (at == end) break;
    }
    const unsigned char c = *at;
    // The continue statements apply to the for loop and so step to the next byte; only the default
    // case goes on below.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x80) {
      out += char(c);
      continue;
    }
    const uint32_t code = DecodeUtf8(at, end);
    if (code < 0x20 || (code >= 0x80 && code < 0x10000)) {
      AppendEscape(out, code);
    } else if (code < 0x80) {
      out += char(code);
    } else {
      // JSON escapes hold 16 bits, so codes from 0x10000 up need a surrogate pair. For 0x1F600 the
      // rest is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      const uint32_t rest = code - 0x10000;
      AppendEscape(out, 0xD800 + ((rest >> 10) & 0x3FF));
      AppendEscape(out, 0xDC00 + (rest & 0x3FF));
    }
  }
  out += '"';
}

// A StaticString key is stored as a pointer and not copied, so the key must outlive the value. The
// string literals passed by the describing functions do.
void RF_ValueMembers::Set(const char* key, const std::string& utf8) { out[Key(key)] = Str(utf8); }

void RF_ValueMembers::SetPairs(const char* key, const pdf_text_list& codes, const pdf_text_list& titles) {
  out[Key(key)] = CodeArray(codes, titles);
}

void RF_JsonMembers::Add(const char* key, Range token) {
  // A described object has a few dozen members of short texts.
  if (members_.empty()) {
    members_.reserve(40);
    text_.reserve(512);
  }
  // Only the key's pointer is kept, and WriteStyled reads it later, so the key must stay valid
  // until then.
  members_.push_back({key, token, 0, 0, false});
}

// An estimate for reserving memory, not a limit. Every line is counted at the deepest indent: at
// depth 1 a line takes 1 + 3 * 4 = 13 bytes, so a member adds 37 on top of its text and a list
// token 38.
size_t RF_JsonMembers::StyledSize(int depth) const {
  const size_t line = 1 + 3 * size_t(depth + 3);
  size_t size = text_.size() + 2 * line;
  size += members_.size() * (line + 24);
  return size + pairs_.size() * (2 * line + 12);
}

// Returns offsets instead of pointers, because text_ may move when a later token makes it grow.
RF_JsonMembers::Range RF_JsonMembers::Append(const char* text, size_t length) {
  const auto begin = uint32_t(text_.size());
  text_.append(text, length);
  return {begin, uint32_t(text_.size())};
}

// Tokens are stored with their quotes and escapes already in place, and WriteStyled adds none
// around them.
RF_JsonMembers::Range RF_JsonMembers::AppendQuoted(const std::string& utf8) {
  const auto begin = uint32_t(text_.size());
  RF_AppendQuotedJson(text_, utf8.data(), utf8.size());
  return {begin, uint32_t(text_.size())};
}

// Text has to arrive as std::string. A plain char pointer would convert to bool and choose this
// overload.
void RF_JsonMembers::Set(const char* key, bool value) {
  Add(key, value ? Append("true", 4) : Append("false", 5));
}

void RF_JsonMembers::Set(const char* key, int32_t value) {
  // The longest value, -2147483648, takes 11 characters and the NUL.
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%d", int(value));
  Add(key, Append(digits, size_t(length)));
}

void RF_JsonMembers::Set(const char* key, const std::string& utf8) { Add(key, AppendQuoted(utf8)); }

void RF_JsonMembers::SetPairs(const char* key, const pdf_text_list& codes, const pdf_text_list& titles) {
  const int32_t count = codes.get_size();
  Add(key, {0, 0});
  // The start index is taken before the tokens are pushed. If pairs_ already holds 4 tokens, a
  // list of 3 codes gets start 4 and count 3 and fills 4 to 9. A negative size counts as zero,
  // matching the loop, which then does not run.
  members_.back() = {key, {0, 0}, uint32_t(pairs_.size()), uint32_t(std::max(count, int32_t(0))), true};
  for (int32_t i = 0; i < count; ++i) {
    pairs_.push_back(AppendQuoted(Utf8(codes.get_at(i))));
    pairs_.push_back(AppendQuoted(i < titles.get_size() ? Utf8(titles.get_at(i)) : std::string()));
  }
}

void RF_JsonMembers::SetEmptyList(const char* key) {
  Add(key, {0, 0});
  // With list set and a pair count of 0, WriteStyled prints "[]".
  members_.back().list = true;
}

// The cache carries the sorted order from one object to the next, so a run of objects with the
// same keys is sorted once.
void RF_JsonMembers::WriteStyled(std::string& out, int depth, KeyOrder& cache) const {
  if (members_.empty()) {
    out += "{}";
    return;
  }
  // Keys in byte order; of a key set twice the later value holds.
  bool same = cache.keys.size() == members_.size();
  // Pointers are compared, not texts. Equal keys at different addresses only cost another sort,
  // whereas equal pointers in the same sequence guarantee that the old order still fits.
  for (size_t i = 0; same && i < members_.size(); ++i) same = cache.keys[i] == members_[i].key;
  if (!same) {
    cache.keys.clear();
    cache.order.clear();
    for (uint32_t i = 0; i < members_.size(); ++i) {
      cache.keys.push_back(members_[i].key);
      cache.order.push_back(i);
    }
    // Stability keeps equal keys in the order they were set, which the duplicate test below needs
    // to find the latest one last.
    std::stable_sort(cache.order.begin(), cache.order.end(),
                     [&](uint32_t a, uint32_t b) { return std::strcmp(cache.keys[a], cache.keys[b]) < 0; });
  }
  const std::vector<uint32_t>& order = cache.order;
  out += '{';
  for (size_t i = 0; i < order.size(); ++i) {
    const Member& member = members_[order[i]];
    // If a key was set as member 0 and again as member 1, member 0 is skipped here. A skipped
    // member always has a successor, so the comma logic at the end of the loop is not disturbed.
    if (i + 1 < order.size() && std::strcmp(member.key, members_[order[i + 1]].key) == 0) continue;
    NewLine(out, depth + 1);
    RF_AppendQuotedJson(out, member.key, std::strlen(member.key));
    out.append(" : ", 3);
    if (!member.list) {
      Put(out, member.token);
    } else if (member.pairs == 0) {
      out.append("[]", 2);
    } else {
      out += '[';
      for (uint32_t p = 0; p < member.pairs; ++p) {
        // Codes and titles alternate: with start 4, pair 1 has its code at 6 and its title at 7.
        const size_t entry = size_t(member.firstEntry) + 2 * size_t(p);
        NewLine(out, depth + 2);
        out += '{';
        NewLine(out, depth + 3);
        out.append("\"code\" : ", 9);
        Put(out, pairs_.at(entry));
        out += ',';
        NewLine(out, depth + 3);
        out.append("\"title\" : ", 10);
        Put(out, pairs_.at(entry + 1));
        NewLine(out, depth + 2);
        out += '}';
        if (p + 1 < member.pairs) out += ',';
      }
      NewLine(out, depth + 1);
      out += ']';
    }
    // The last place in the order is never skipped, so no comma is left before the closing brace.
    if (i + 1 < order.size()) out += ',';
  }
  NewLine(out, depth);
  out += '}';
}

std::string RF_StyledJson(const std::vector<RF_JsonMembers>& list) {
  if (list.empty()) return "[]\n";
  // 4 bytes are the opening bracket and the closing "\n]\n". The 6 for each object cover its line
  // feed, indent and comma.
  size_t size = 4;
  for (const RF_JsonMembers& members : list) size += 6 + members.StyledSize(1);
  std::string out;
  out.reserve(size);
  out += '[';
  // One cache serves the whole array, whose objects usually share a mask and so their keys.
  RF_JsonMembers::KeyOrder cache;
  for (size_t i = 0; i < list.size(); ++i) {
    NewLine(out, 1);
    list[i].WriteStyled(out, 1, cache);
    if (i + 1 < list.size()) out += ',';
  }
  out += "\n]\n";
  return out;
}

std::string RF_StyledJson(const std::map<std::string, RF_JsonMembers>& object) {
  if (object.empty()) return "{}\n";
  size_t size = 4;
  for (const auto& [name, members] : object) size += 12 + 6 * name.size() + members.StyledSize(1);
  std::string out;
  out.reserve(size);
  out += '{';
  // Map iterators give no index, so a countdown tells when the last entry is reached. The map
  // itself already supplies the names in byte order.
  size_t left = object.size();
  RF_JsonMembers::KeyOrder cache;
  for (const auto& [name, members] : object) {
    NewLine(out, 1);
    // The library writes a key as a C string: up to its first NUL.
    RF_AppendQuotedJson(out, name.c_str(), std::strlen(name.c_str()));
    out += " : ";
    members.WriteStyled(out, 1, cache);
    if (--left) out += ',';
  }
  out += "\n}\n";
  return out;
}

void RF_DescribeField(pdf_formfield* field, const RF_FieldValue& value,
                      vl_widestring (*displayValue)(pdf_formfield*, const vl_widestring&), uint64_t members,
                      Json::Value& out) {
  // The sink writes through to the caller's value, so members already there under other keys are
  // kept.
  RF_ValueMembers sink{out};
  Describe(field, value, displayValue, members, sink);
}

void RF_DescribeField(pdf_formfield* field, const RF_FieldValue& value,
                      vl_widestring (*displayValue)(pdf_formfield*, const vl_widestring&), uint64_t members,
                      RF_JsonMembers& out) {
  // RF_JsonMembers is a sink itself and needs no wrapper. Calling this again on the same object
  // appends members, and the later of two equal keys wins when written.
  Describe(field, value, displayValue, members, out);
}

void RF_DescribeExtraField(pdf_object_dictionary* entry, const RF_FieldValue& value, uint64_t members,
                           Json::Value& out) {
  // The entry is wrapped without a null test here, unlike the field in Describe.
  RF_ValueMembers sink{out};
  DescribeExtra(entry, value, members, sink);
}

void RF_DescribeExtraField(pdf_object_dictionary* entry, const RF_FieldValue& value, uint64_t members,
                           RF_JsonMembers& out) {
  DescribeExtra(entry, value, members, out);
}

std::string RF_StyledJson(const Json::Value& value) {
  Json::StyledWriter writer;
  return writer.write(value);
}

// The compact counterpart of RF_StyledJson, without indentation or line breaks between members.
std::string RF_FastJson(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}
