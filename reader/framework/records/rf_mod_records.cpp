#include "reader/framework/records/rf_mod_records.h"

#include <json/json.h>
#include <libxml/tree.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_field_state.h"
#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/records/rf_records_log.h"

namespace {

struct xml_doc_deleter {
  void operator()(vl_xml2_doc* d) const { vl_delete(d); }
};
struct xml_node_deleter {
  void operator()(vl_xml2_node* n) const { vl_delete(n); }
};
using xml_doc_ptr = std::unique_ptr<vl_xml2_doc, xml_doc_deleter>;
using xml_node_ptr = std::unique_ptr<vl_xml2_node, xml_node_deleter>;

// ---- one record as XML attributes ---------------------------------------------------------

enum class kind { wide, bytes, integer };
struct field {
  const char* attribute;
  kind type;
  vl_widestring CRF_ModifyRecord::*wide = nullptr;
  vl_bytestring CRF_ModifyRecord::*bytes = nullptr;
  int32_t CRF_ModifyRecord::*integer = nullptr;
  bool only_when_set = false;
};

constexpr field w_(const char* a, vl_widestring CRF_ModifyRecord::*m, bool optional = false) {
  return {a, kind::wide, m, nullptr, nullptr, optional};
}
constexpr field b_(const char* a, vl_bytestring CRF_ModifyRecord::*m) { return {a, kind::bytes, nullptr, m, nullptr}; }
constexpr field i_(const char* a, int32_t CRF_ModifyRecord::*m, bool optional = false) {
  return {a, kind::integer, nullptr, nullptr, m, optional};
}

// The stored attribute order; readers accept any order.
constexpr field kFields[] = {
    w_("id", &CRF_ModifyRecord::id),
    w_("user_id", &CRF_ModifyRecord::user_id),
    w_("user_name", &CRF_ModifyRecord::user_name),
    i_("auto_fill", &CRF_ModifyRecord::auto_fill),
    w_("name", &CRF_ModifyRecord::name),
    w_("old_val", &CRF_ModifyRecord::old_value),
    i_("old_na", &CRF_ModifyRecord::old_na),
    i_("old_void", &CRF_ModifyRecord::old_void),
    i_("old_hw", &CRF_ModifyRecord::old_hw),
    w_("new_val", &CRF_ModifyRecord::new_value),
    i_("new_na", &CRF_ModifyRecord::new_na),
    i_("new_void", &CRF_ModifyRecord::new_void),
    i_("new_hw", &CRF_ModifyRecord::new_hw),
    w_("reason", &CRF_ModifyRecord::reason),
    i_("review", &CRF_ModifyRecord::review),
    i_("signed", &CRF_ModifyRecord::signed_flag),
    w_("sign_field", &CRF_ModifyRecord::sign_field),
    w_("signer", &CRF_ModifyRecord::signer),
    b_("sign_date", &CRF_ModifyRecord::sign_date),
    w_("lock_fields", &CRF_ModifyRecord::lock_fields),
    b_("serial_number", &CRF_ModifyRecord::serial_number),
    b_("signature", &CRF_ModifyRecord::signature),
    b_("create_date", &CRF_ModifyRecord::create_date),
    b_("modify_date", &CRF_ModifyRecord::modify_date),
    w_("app_name", &CRF_ModifyRecord::app_name),
    w_("app_version", &CRF_ModifyRecord::app_version),
    w_("machine_name", &CRF_ModifyRecord::machine_name),
    w_("system_version", &CRF_ModifyRecord::system_version),
    i_("file_action", &CRF_ModifyRecord::file_action, true),
    w_("version", &CRF_ModifyRecord::version, true),
};

constexpr const char* kAutoSave = "auto_save";

const field* find_field(std::string_view name) {
  // Looked up once per stored attribute: a long trail has millions.
  static const std::unordered_map<std::string_view, const field*> by_name = [] {
    std::unordered_map<std::string_view, const field*> map;
    for (const field& f : kFields) map.emplace(f.attribute, &f);
    return map;
  }();
  const auto found = by_name.find(name);
  return found == by_name.end() ? nullptr : found->second;
}

vl_widestring wide_of_bytes(const vl_bytestring& bytes) {
  return bytes.is_empty() ? vl_widestring() : vl_widestring::from_utf8(bytes.c_str(), bytes.get_length());
}
vl_bytestring bytes_of_wide(const vl_widestring& text) {
  return text.is_empty() ? vl_bytestring() : text.to_utf8();
}

// Extra pairs become attributes only under plain XML names that are not
// ours, so a host's odd key can never break the stored document.
bool usable_extra_name(const std::string& name) {
  if (name.empty() || find_field(name) || name == kAutoSave) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  return name.size() < 3 || (name[0] | 0x20) != 'x' || (name[1] | 0x20) != 'm' || (name[2] | 0x20) != 'l';
}

void write_attributes(vl_xml2_node* node, const CRF_ModifyRecord& r, bool with_extras) {
  for (const field& f : kFields) {
    switch (f.type) {
      case kind::wide:
        if (f.only_when_set && (r.*f.wide).is_empty()) break;
        node->set_attribute_w(f.attribute, r.*f.wide);
        break;
      case kind::bytes:
        node->set_attribute_w(f.attribute, wide_of_bytes(r.*f.bytes));
        break;
      case kind::integer:
        if (f.only_when_set && r.*f.integer == 0) break;
        node->set_attribute_int(f.attribute, r.*f.integer);
        break;
    }
  }
  if (!with_extras) return;
  for (const auto& [name, value] : r.extras)
    if (usable_extra_name(name)) node->set_attribute_w(name.c_str(), value);
}

// Wide attributes are stored escaped once by the engine and once more by
// libxml2; parsing undoes libxml2's, this undoes the engine's: exactly one
// level, left to right.
vl_widestring unescape_once(const vl_widestring& text) {
  std::u16string_view s = text.view().to_std();
  if (s.find(u'&') == std::u16string_view::npos) return text;
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == u'&') {
      if (s.compare(i, 6, u"&quot;") == 0) {
        out += u'"';
        i += 6;
        continue;
      }
      if (s.compare(i, 5, u"&amp;") == 0) {
        out += u'&';
        i += 5;
        continue;
      }
      if (s.compare(i, 4, u"&lt;") == 0) {
        out += u'<';
        i += 4;
        continue;
      }
    }
    out += s[i++];
  }
  return vl_widestring(vl_widestring_view(out));
}

// One stored attribute into the record; `value` gives its text, asked for
// only when the attribute is kept.
template <typename Value>
void read_attribute(std::string_view key, const Value& value, CRF_ModifyRecord& r, bool with_extras) {
  const field* f = find_field(key);
  if (!f) {
    if (with_extras && usable_extra_name(std::string(key))) r.extras[std::string(key)] = unescape_once(value());
    return;
  }
  const vl_widestring raw = value();
  switch (f->type) {
    case kind::wide:
      r.*f->wide = unescape_once(raw);
      break;
    case kind::bytes:
      r.*f->bytes = bytes_of_wide(unescape_once(raw));
      break;
    case kind::integer:
      r.*f->integer = raw.to_int();
      break;
  }
}

// The attributes of a start tag handed over by the parser.
void read_attributes(const vl_xml2_attribute_view* attributes, int32_t count, CRF_ModifyRecord& r,
                     bool with_extras) {
  for (int32_t i = 0; i < count; ++i) {
    const vl_xml2_attribute_view& a = attributes[i];
    read_attribute(
        a.name, [&a] { return a.length > 0 ? vl_widestring::from_utf8(a.value, a.length) : vl_widestring(); }, r,
        with_extras);
  }
}

// Compared in place: a long trail asks this of every element, and a copy
// of each name would cost an allocation.
bool is_element_named(const xmlNode* element, const char* name) {
  return element && element->type == XML_ELEMENT_NODE && element->name &&
         std::strcmp(reinterpret_cast<const char*>(element->name), name) == 0;
}
bool is_named(const vl_xml2_node* node, const char* name) {
  return node && is_element_named(node->handle(), name);
}

// ---- XML documents ---------------------------------------------------------------------------

vl_bytestring serialise(xmlDocPtr doc) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &text, &size, "UTF-8");
  vl_bytestring out;
  if (text && size > 0) out = vl_bytestring_view(reinterpret_cast<const char*>(text), size);
  if (text) xmlFree(text);
  return out;
}

xml_doc_ptr parse_bytes(const uint8_t* data, size_t size, const vl_xml2_parse_limits& limits,
                        vl_xml2_parse_stop& stopped) {
  stopped = vl_xml2_parse_stop::none;
  // Callers bound the size by the records limits; the reader takes 32 bits.
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
  vl_memory_streamreader reader(data, static_cast<int32_t>(size), false);
  return xml_doc_ptr(vl_xml2_parse_stream(&reader, limits, &stopped));
}

vl_bytestring serialise(const vl_xml2_doc* doc) { return serialise(doc->handle()); }

// A document with a "mod_records" root, or null.
xml_doc_ptr new_records_doc(vl_xml2_node*& root) {
  xml_doc_ptr doc(vl_xml2_create_doc());
  if (!doc) return nullptr;
  xml_node_ptr made(vl_xml2_create_node("mod_records"));
  if (!made) return nullptr;
  root = made.get();
  doc->set_root(made.release());
  return doc;
}

const pdf_object* stored_value(pdf_document* document) {
  pdf_object_dictionary* info = pdf_field_states::get_info(document, false);
  return info ? pdf_object_dictionary::get_element_value(info, "ModRecords") : nullptr;
}

// A record's version fills its missing user name and modification date.
void inherit_from_version(const CRF_ModifyRecord* version, CRF_ModifyRecord& r) {
  if (!version) return;
  if (r.user_name.is_empty()) r.user_name = version->user_name;
  if (r.modify_date.is_empty()) r.modify_date = version->modify_date;
}

int32_t count_records(const vl_xml2_node* version) {
  int32_t records = 0;
  for (const xmlNode* child = version->handle()->children; child; child = child->next)
    if (is_element_named(child, "record")) ++records;
  return records;
}

// What the user and the log are told when reading stops at a limit.
std::string limit_message(RF_ModRecordsResult result, const RF_ModRecordsLimits& limits) {
  const std::string past = "Audit records not read past ";
  switch (result) {
    case RF_ModRecordsResult::ok:
      break;
    case RF_ModRecordsResult::too_large:
      return past + std::to_string(limits.max_decoded_bytes) +
             " decoded bytes: the stored streams are larger than the limit allows";
    case RF_ModRecordsResult::too_many_versions:
      return past + std::to_string(limits.max_versions) +
             " versions: the stored trail is longer than the limit allows";
    case RF_ModRecordsResult::too_many_records:
      return past + std::to_string(limits.max_records) +
             " records: the stored trail holds more than the limit allows";
    case RF_ModRecordsResult::too_many_attributes:
      return past + std::to_string(limits.max_attributes) +
             " attributes of one element: the stored trail holds an element with more than the limit allows";
    case RF_ModRecordsResult::record_too_large:
      return past + std::to_string(limits.max_record_bytes) +
             " bytes of one record: the stored trail holds a record larger than the limit allows";
    case RF_ModRecordsResult::too_many_elements:
      return past + std::to_string(limits.max_elements) +
             " elements: the stored trail holds more elements than the limit allows";
    case RF_ModRecordsResult::too_many_attributes_in_all:
      return past + std::to_string(limits.max_total_attributes) +
             " attributes in all: the stored trail holds more attributes than the limit allows";
    case RF_ModRecordsResult::unsupported_encoding:
      break;
  }
  return {};
}

// `encoding` names what a stream in another encoding than UTF-8 or UTF-16
// declares or starts with.
RF_ModRecordsStatus limit_status(RF_ModRecordsResult result, const RF_ModRecordsLimits& limits,
                                 const vl_bytestring& encoding = {}) {
  RF_ModRecordsStatus status;
  status.result = result;
  if (result == RF_ModRecordsResult::unsupported_encoding)
    status.message = "Audit records not read: the stored trail is in the encoding " +
                     std::string(encoding.c_str(), size_t(encoding.get_length())) +
                     ", and only UTF-8 and UTF-16 are read";
  else
    status.message = limit_message(result, limits);
  if (!status.message.empty()) RF_RecordsLog(status.message);
  return status;
}

// What the trail's streams read so far hold: the bounds on the whole trail
// take what is left.
struct trail_totals {
  int64_t records = 0;
  int64_t versions = 0;
  int64_t elements = 0;
  int64_t attributes = 0;
};

// What the scan of one text found: its record and version tags, its
// elements and attributes (the text is UTF-8, so the scan sees the tags
// the parser sees).
struct text_scan {
  RF_ModRecordsResult result = RF_ModRecordsResult::ok;
  int64_t records = 0;
  int64_t versions = 0;
  int64_t elements = 0;
  int64_t attributes = 0;
};

// The one bound check of every stored text before it is parsed: the
// attributes of each element, the bytes of each record, and the records,
// elements and attributes against what is left of their bounds, elements
// known by local name as the parser knows them; the scan stops at the
// first bound passed. Tags in comments or CDATA do not count.
text_scan scan_text(const uint8_t* data, size_t size, const RF_ModRecordsLimits& limits,
                    const trail_totals& before) {
  vl_xml2_scan_bounds bounds;
  bounds.max_attributes = limits.max_attributes;
  bounds.bounded_name = "record";
  bounds.max_element_bytes = limits.max_record_bytes;
  bounds.counted_names[0] = "record";
  bounds.counted_names[1] = "version";
  bounds.max_counted[0] = std::max<int64_t>(int64_t(limits.max_records) - before.records, 0);
  bounds.max_elements = std::max<int64_t>(limits.max_elements - before.elements, 0);
  bounds.max_total_attributes = std::max<int64_t>(limits.max_total_attributes - before.attributes, 0);
  vl_xml2_scan_counts counts;
  text_scan scan;
  switch (vl_xml2_scan_markup(data, size, bounds, counts)) {
    case vl_xml2_scan_result::ok:
      break;
    case vl_xml2_scan_result::too_many_attributes:
      scan.result = RF_ModRecordsResult::too_many_attributes;
      return scan;
    case vl_xml2_scan_result::element_too_large:
      scan.result = RF_ModRecordsResult::record_too_large;
      return scan;
    case vl_xml2_scan_result::too_many_counted:
      scan.result = RF_ModRecordsResult::too_many_records;
      return scan;
    case vl_xml2_scan_result::too_many_elements:
      scan.result = RF_ModRecordsResult::too_many_elements;
      return scan;
    case vl_xml2_scan_result::too_many_attributes_in_all:
      scan.result = RF_ModRecordsResult::too_many_attributes_in_all;
      return scan;
  }
  scan.records = counts.counted[0];
  scan.versions = counts.counted[1];
  scan.elements = counts.elements;
  scan.attributes = counts.attributes;
  return scan;
}

// The elements and attributes of a text count against the trail's bounds
// as its scan found them; its records and versions as they are read.
void add_scan(trail_totals& totals, const text_scan& scan) {
  totals.elements += scan.elements;
  totals.attributes += scan.attributes;
}

// One stored text as the parser gets it: UTF-8 as it stands, UTF-16 turned
// into UTF-8 (the parser is then told to take the bytes as UTF-8); any
// other encoding is refused before the parser sees a byte.
class utf8_text {
 public:
  // ok with no bytes: nothing to read (empty, or marked UTF-16 without being so).
  RF_ModRecordsResult take(const uint8_t* data, size_t size) {
    bytes_ = nullptr;
    size_ = 0;
    if (!data || size == 0) return RF_ModRecordsResult::ok;
    const vl_xml2_encoding found = vl_xml2_detect_encoding(data, size, &encoding_);
    switch (found) {
      case vl_xml2_encoding::utf8:
        bytes_ = data;
        size_ = size;
        break;
      case vl_xml2_encoding::utf16_le:
      case vl_xml2_encoding::utf16_be:
        converted_.clear();
        // Broken UTF-16 is not XML to the parser either.
        if (vl_xml2_utf16_to_utf8(data, size, found == vl_xml2_encoding::utf16_be, converted_)) {
          bytes_ = converted_.data;
          size_ = converted_.size;
        }
        break;
      case vl_xml2_encoding::other:
        return RF_ModRecordsResult::unsupported_encoding;
      case vl_xml2_encoding::not_xml:
        break;
    }
    return RF_ModRecordsResult::ok;
  }
  const uint8_t* bytes() const { return size_ ? bytes_ : nullptr; }
  size_t size() const { return size_; }
  const vl_bytestring& encoding() const { return encoding_; }

 private:
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  vl_binary_buf converted_;
  vl_bytestring encoding_;
};

// The parser's own bounds: the attributes of each element and the records
// its tree would hold (by local name, as the scan counts them).
vl_xml2_parse_limits parse_bounds(const RF_ModRecordsLimits& limits, int64_t records_left) {
  vl_xml2_parse_limits bounds;
  bounds.max_attributes = limits.max_attributes;
  bounds.counted_name = "record";
  bounds.max_counted = records_left;
  // The encoding was checked (and UTF-16 made UTF-8) before.
  bounds.text_is_utf8 = true;
  return bounds;
}

RF_ModRecordsResult stop_result(vl_xml2_parse_stop stopped) {
  switch (stopped) {
    case vl_xml2_parse_stop::none:
      break;
    case vl_xml2_parse_stop::too_many_attributes:
      return RF_ModRecordsResult::too_many_attributes;
    case vl_xml2_parse_stop::too_many_elements:
      return RF_ModRecordsResult::too_many_records;
  }
  return RF_ModRecordsResult::ok;
}

// The tree of a text that passed the scan.
xml_doc_ptr parse_scanned(const uint8_t* data, size_t size, const RF_ModRecordsLimits& limits,
                          int64_t records_left, RF_ModRecordsResult& result, bool read_only = true) {
  vl_xml2_parse_limits bounds = parse_bounds(limits, records_left);
  // A stored trail is only read: its short texts stay inside their nodes
  // and only the root's children (the versions) get wrappers, which saves a
  // long trail most of its allocations.
  bounds.read_only = read_only;
  bounds.wrap_depth = read_only ? 1 : -1;
  vl_xml2_parse_stop stopped;
  xml_doc_ptr doc = parse_bytes(data, size, bounds, stopped);
  result = stop_result(stopped);
  return doc;
}

// ---- record JSON (the auto-save's record file) ---------------------------------------------

int32_t json_int(const Json::Value& v) {
  if (v.isInt()) return v.asInt();
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isString()) return vl_widestring::from_utf8(v.asCString()).to_int();
  if (v.isNumeric() && v.isConvertibleTo(Json::intValue)) return v.asInt();
  return 0;
}

std::string json_text(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isNull() || v.isObject() || v.isArray()) return {};
  return v.asString();
}

bool read_records_json(const char* data, size_t size, std::vector<CRF_ModifyRecord>& out) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["failIfExtra"] = true;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(data, data + size, &root, &errors)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!root.isArray()) return false;
  for (const Json::Value& item : root) {
    if (!item.isObject()) return false;
    CRF_ModifyRecord r;
    for (const std::string& name : item.getMemberNames()) {
      const Json::Value& v = item[name];
      if (const field* f = find_field(name)) {
        switch (f->type) {
          case kind::wide: {
            const std::string t = json_text(v);
            r.*f->wide = vl_widestring::from_utf8(t.data(), static_cast<int32_t>(t.size()));
            break;
          }
          case kind::bytes: {
            const std::string t = json_text(v);
            r.*f->bytes = vl_bytestring_view(t);
            break;
          }
          case kind::integer:
            r.*f->integer = json_int(v);
            break;
        }
      }
    }
    // The void flags are not exported; the change kind tells them.
    const std::string type = json_text(item["modify_type"]);
    r.old_void = type == "7" ? 1 : 0;
    r.new_void = type == "6" ? 1 : 0;
    out.push_back(std::move(r));
  }
  return true;
}

// Decodes one stream within what is left of a document's decoded-size
// budget and lowers the budget by its size; false when it does not fit.
bool decode_within(const pdf_object_stream* stream, uint64_t& budget, pdf_stream_acc& data) {
  // One byte past the budget tells a stream that fits exactly from one
  // that does not (0 would mean no limit at all).
  data.set_output_limit(budget + 1);
  data.load_all_data(stream);
  if (data.is_truncated() || data.get_size() > budget) return false;
  budget -= data.get_size();
  return true;
}

// One stored text made ready for the parser: decoded within what is left
// of the decoded-size budget (lowered by its size), its encoding checked
// and its markup scanned against what is left of the trail's bounds.
struct checked_text {
  pdf_stream_acc data;
  utf8_text text;
  text_scan scan;
  const uint8_t* bytes() const { return text.bytes(); }
  size_t size() const { return text.size(); }
};

// ok with no bytes: nothing to read (empty, or not XML by its encoding);
// otherwise the bound passed or the encoding refused (status_of says it).
RF_ModRecordsResult check_bytes(const uint8_t* data, size_t size, const RF_ModRecordsLimits& limits,
                                const trail_totals& before, checked_text& out) {
  if (const RF_ModRecordsResult encoding = out.text.take(data, size); encoding != RF_ModRecordsResult::ok)
    return encoding;
  if (!out.bytes()) return RF_ModRecordsResult::ok;
  out.scan = scan_text(out.bytes(), out.size(), limits, before);
  return out.scan.result;
}

RF_ModRecordsResult check_stream(const pdf_object_stream* stream, const RF_ModRecordsLimits& limits,
                                 uint64_t& budget, const trail_totals& before, checked_text& out) {
  if (!decode_within(stream, budget, out.data)) return RF_ModRecordsResult::too_large;
  return check_bytes(out.data.get_data(), out.data.get_size(), limits, before, out);
}

RF_ModRecordsStatus status_of(RF_ModRecordsResult result, const RF_ModRecordsLimits& limits,
                              const checked_text& text) {
  return limit_status(result, limits, text.text.encoding());
}

// Checks and parses one stream within what is left of the budget and of the
// trail's bounds (the totals take its counts). Null with `status` naming
// the bound past one; null with ok when the stream is empty or not XML.
xml_doc_ptr parse_within(const pdf_object_stream* stream, const RF_ModRecordsLimits& limits, uint64_t& budget,
                         trail_totals& totals, RF_ModRecordsStatus& status, bool read_only = true) {
  status = {};
  checked_text text;
  if (const RF_ModRecordsResult checked = check_stream(stream, limits, budget, totals, text);
      checked != RF_ModRecordsResult::ok) {
    status = status_of(checked, limits, text);
    return nullptr;
  }
  if (!text.bytes()) return nullptr;
  const int64_t records_left = int64_t(limits.max_records) - totals.records;
  add_scan(totals, text.scan);
  RF_ModRecordsResult result;
  xml_doc_ptr doc = parse_scanned(text.bytes(), text.size(), limits, records_left, result, read_only);
  if (result != RF_ModRecordsResult::ok) status = limit_status(result, limits);
  return doc;
}

// Where a start tag handed over by the parser stands in a stored trail: a
// "version" child of a "mod_records" root, a "record" child of such a
// version (by the names the tree holds), or anywhere else.
class trail_position {
 public:
  enum class tag { other, version, record };
  tag enter(int32_t depth, const char* name) {
    if (depth == 0) {
      records_root_ = std::strcmp(name, "mod_records") == 0;
      return tag::other;
    }
    if (!records_root_) return tag::other;
    if (depth == 1) {
      in_version_ = std::strcmp(name, "version") == 0;
      return in_version_ ? tag::version : tag::other;
    }
    return depth == 2 && in_version_ && std::strcmp(name, "record") == 0 ? tag::record : tag::other;
  }
  void leave(int32_t depth) {
    if (depth == 1) in_version_ = false;
  }
  bool records_root() const { return records_root_; }

 private:
  bool records_root_ = false;
  bool in_version_ = false;
};

// The last "version" of a stored text's "mod_records" root as the parser
// reads it: whether it is auto-saved (its first attribute named auto_save
// is "1", as the tree's look-up finds it) and, when asked, its records.
class last_version_sink final : public vli_xml2_element_sink {
 public:
  explicit last_version_sink(bool with_records) : with_records_(with_records) {}

  void start_element(int32_t depth, const char* name, const vl_xml2_attribute_view* attributes,
                     int32_t count) override {
    const trail_position::tag tag = position_.enter(depth, name);
    const bool defaulted = std::exchange(defaulted_, false);
    if (tag == trail_position::tag::version) {
      records_.clear();
      auto_saved_ = defaulted && default_ == "1";
      for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(attributes[i].name, kAutoSave) != 0) continue;
        auto_saved_ = std::string_view(attributes[i].value, size_t(attributes[i].length)) == "1";
        break;
      }
      if (auto_saved_ && with_records_) {
        version_ = CRF_ModifyRecord();
        read_attributes(attributes, count, version_, true);
      }
      return;
    }
    if (tag != trail_position::tag::record || !auto_saved_ || !with_records_) return;
    CRF_ModifyRecord r;
    read_attributes(attributes, count, r, false);
    inherit_from_version(&version_, r);
    records_.push_back(std::move(r));
  }
  void end_element(int32_t depth) override { position_.leave(depth); }
  // A text with a document type is read the same way: its values joined
  // with its entities, and a version that gives no auto_save takes the
  // default the document type declares for it, as the tree's look-up does.
  bool reads_document_type() const override { return true; }
  const char* looked_up_attribute() const override { return kAutoSave; }
  void declared_default(int32_t depth, const char* value) override {
    if (depth == 1) default_ = value ? value : "";
    defaulted_ = depth == 1;
  }

  // Whether the root is "mod_records" and its last version auto-saved.
  bool ends_auto_saved() const { return position_.records_root() && auto_saved_; }
  std::vector<CRF_ModifyRecord>& records() { return records_; }

 private:
  bool with_records_;
  trail_position position_;
  bool defaulted_ = false;  // the element begun takes a declared auto_save
  std::string default_;
  bool auto_saved_ = false;  // of the last version begun
  CRF_ModifyRecord version_;
  std::vector<CRF_ModifyRecord> records_;
};

// Whether one stream ends with an auto-saved version, with its records
// when asked, as the tree read of the stream would answer (the same
// decoding within the budget, the same bounds, a stream that never names
// the auto-save mark not parsed) without building the tree, a text with a
// document type too. False with `result` naming a limit past one (and
// `encoding` the encoding refused).
bool ends_auto_saved(const pdf_object_stream* stream, const RF_ModRecordsLimits& limits, uint64_t& budget,
                     RF_ModRecordsResult& result, vl_bytestring& encoding,
                     std::vector<CRF_ModifyRecord>* records) {
  result = RF_ModRecordsResult::ok;
  checked_text text;
  if (!decode_within(stream, budget, text.data)) {
    result = RF_ModRecordsResult::too_large;
    return false;
  }
  result = text.text.take(text.data.get_data(), text.data.get_size());
  if (result != RF_ModRecordsResult::ok) {
    encoding = text.text.encoding();
    return false;
  }
  if (!text.bytes()) return false;
  const uint8_t* bytes = text.bytes();
  const size_t size = text.size();
  if (std::string_view(reinterpret_cast<const char*>(bytes), size).find(kAutoSave) == std::string_view::npos)
    return false;
  result = scan_text(bytes, size, limits, trail_totals{}).result;
  if (result != RF_ModRecordsResult::ok) return false;
  if (size > static_cast<size_t>(INT32_MAX)) return false;
  vl_memory_streamreader reader(bytes, static_cast<int32_t>(size), false);
  last_version_sink sink(records != nullptr);
  vl_xml2_parse_stop stopped;
  switch (vl_xml2_parse_elements(&reader, parse_bounds(limits, limits.max_records), sink, &stopped)) {
    case vl_xml2_element_parse::read:
      break;
    case vl_xml2_element_parse::not_xml:
    case vl_xml2_element_parse::no_memory:
    case vl_xml2_element_parse::document_type:  // not given: the sink reads one
    case vl_xml2_element_parse::not_canonical:  // not given: the sink writes no copy
      return false;
    case vl_xml2_element_parse::past_bound:
      result = stop_result(stopped);
      return false;
  }
  if (!sink.ends_auto_saved()) return false;
  if (records) *records = std::move(sink.records());
  return true;
}

// The elements of the "ModRecords" entry that stay when a new version is
// written: trailing auto-saved streams go, everything before stays as is.
// Past the decoded-size limit the remaining streams stay too.
std::vector<const pdf_object*> kept_elements(const pdf_object* stored, const pdf_object* value) {
  std::vector<const pdf_object*> elements;
  if (const pdf_object_array* array = pdf_as_array(const_cast<pdf_object*>(value))) {
    for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i)
      elements.push_back(pdf_object_array::get_element(array, i));
  } else if (value && value->type == pdf_type_stream) {
    elements.push_back(stored);  // the reference (or the stream) as stored
  }
  // A stream named again and again at the end is parsed once.
  std::unordered_set<const pdf_object_stream*> auto_saved;
  const RF_ModRecordsLimits limits = RF_GetModRecordsLimits();
  uint64_t budget = limits.max_decoded_bytes;
  while (!elements.empty()) {
    const pdf_object_stream* s = pdf_as_stream(pdf_object::get_direct(elements.back()));
    if (!s) break;
    if (!auto_saved.count(s)) {
      // A stream that never names the auto-save mark cannot end with an
      // auto-saved version: it is not parsed. One past a limit is kept as
      // it is, as any stream that cannot be read.
      RF_ModRecordsResult result;
      vl_bytestring encoding;
      if (!ends_auto_saved(s, limits, budget, result, encoding, nullptr)) break;
      auto_saved.insert(s);
    }
    elements.pop_back();
  }
  return elements;
}

// The records of one stored text as the parser reads its start tags: the
// versions of a "mod_records" root and their own "record" children, as the
// tree read takes them, without the tree.
class stored_records_sink final : public vli_xml2_element_sink {
 public:
  struct version_span {
    size_t first = 0;     // in records
    int64_t records = 0;  // its "record" children
  };

  // The records of versions past the first `versions_kept` are counted,
  // not kept; `expected` is the scan's count of record tags, which bounds
  // what is kept (the buffer then never grows by copying).
  // A records file may also be one "version" element as its root.
  stored_records_sink(size_t versions_kept, int64_t expected, bool version_root = false)
      : versions_kept_(versions_kept), version_root_(version_root) {
    if (expected > 0) records_.reserve(static_cast<size_t>(expected));
  }

  void start_element(int32_t depth, const char* name, const vl_xml2_attribute_view* attributes,
                     int32_t count) override {
    trail_position::tag tag = position_.enter(depth, name);
    if (version_root_ && depth == 0) {
      root_is_version_ = std::strcmp(name, "version") == 0;
      if (root_is_version_) tag = trail_position::tag::version;
    } else if (root_is_version_) {
      tag = depth == 1 && std::strcmp(name, "record") == 0 ? trail_position::tag::record : trail_position::tag::other;
    }
    if (tag == trail_position::tag::version) {
      versions_.push_back({records_.size(), 0});
      keep_ = versions_.size() <= versions_kept_;
      version_ = CRF_ModifyRecord();
      if (keep_) read_attributes(attributes, count, version_, true);
      return;
    }
    if (tag != trail_position::tag::record) return;
    ++versions_.back().records;
    if (!keep_) return;
    CRF_ModifyRecord r;
    read_attributes(attributes, count, r, false);
    inherit_from_version(&version_, r);
    records_.push_back(std::move(r));
  }
  void end_element(int32_t depth) override { position_.leave(depth); }
  // Its records are read from the attribute lists the tree would hold,
  // which a document type only shapes through its entities.
  bool reads_document_type() const override { return true; }

  bool records_root() const { return position_.records_root(); }
  bool root_is_version() const { return root_is_version_; }
  const std::vector<version_span>& versions() const { return versions_; }
  std::vector<CRF_ModifyRecord>& records() { return records_; }

 private:
  size_t versions_kept_;
  bool version_root_;
  bool root_is_version_ = false;
  trail_position position_;
  bool keep_ = false;
  CRF_ModifyRecord version_;
  std::vector<version_span> versions_;
  std::vector<CRF_ModifyRecord> records_;
};

// The records of one checked text read as its tags are parsed, appended
// (when a list is given) after the `versions` and `records` read before;
// past `max_versions` versions it stops. A text with a document type is
// read the same way: no tree is built for any text.
// `version_root` takes a text whose root is one "version" (a records file).
// `recognised` (when given) says whether the text is XML with a root of
// records.
RF_ModRecordsResult read_checked_text(const checked_text& text, const RF_ModRecordsLimits& limits,
                                      bool version_root, size_t& versions, int64_t& records,
                                      CRF_ModifyRecordList* list, bool* recognised = nullptr) {
  if (recognised) *recognised = false;
  const size_t max_versions = static_cast<size_t>(limits.max_versions);
  const int64_t records_left = int64_t(limits.max_records) - records;
  if (text.size() > static_cast<size_t>(INT32_MAX)) return RF_ModRecordsResult::ok;  // not parsed, as by parse_bytes
  vl_memory_streamreader reader(text.bytes(), static_cast<int32_t>(text.size()), false);
  stored_records_sink sink(list ? max_versions - versions : 0, list ? text.scan.records : 0, version_root);
  vl_xml2_parse_stop stopped;
  const vl_xml2_element_parse parsed =
      vl_xml2_parse_elements(&reader, parse_bounds(limits, records_left), sink, &stopped);
  if (parsed == vl_xml2_element_parse::past_bound) return stop_result(stopped);
  if (parsed == vl_xml2_element_parse::not_xml || parsed == vl_xml2_element_parse::no_memory)
    return RF_ModRecordsResult::ok;
  if (parsed != vl_xml2_element_parse::read) return RF_ModRecordsResult::ok;
  if (!sink.records_root() && !sink.root_is_version()) return RF_ModRecordsResult::ok;
  if (recognised) *recognised = true;
  std::vector<CRF_ModifyRecord>& read = sink.records();
  for (const stored_records_sink::version_span& v : sink.versions()) {
    if (versions >= max_versions) return RF_ModRecordsResult::too_many_versions;
    ++versions;
    records += v.records;
    if (list)
      for (size_t i = v.first; i < v.first + static_cast<size_t>(v.records); ++i) list->AddCopy(std::move(read[i]));
  }
  return RF_ModRecordsResult::ok;
}

// What RF_StoredModRecords::Read and reading each of its versions give,
// in the same order and with the same stops, without the trees: a long
// trail's tree costs several times its records. Without a list the
// records are only counted (the check's exact answer).
RF_ModRecordsStatus read_stored_records(const pdf_object* value, const RF_ModRecordsLimits& limits,
                                        CRF_ModifyRecordList* list) {
  std::unordered_set<const pdf_object_stream*> seen;
  uint64_t budget = limits.max_decoded_bytes;
  trail_totals totals;
  size_t versions = 0;
  for (const pdf_object_stream* stream : RF_CollectModRecordsStreams(value)) {
    if (!seen.insert(stream).second) continue;
    checked_text text;
    if (const RF_ModRecordsResult checked = check_stream(stream, limits, budget, totals, text);
        checked != RF_ModRecordsResult::ok)
      return status_of(checked, limits, text);
    if (!text.bytes()) continue;
    add_scan(totals, text.scan);
    const RF_ModRecordsResult read = read_checked_text(text, limits, false, versions, totals.records, list);
    if (read != RF_ModRecordsResult::ok) return limit_status(read, limits);
  }
  return {};
}

}  // namespace

// ---- public operations ---------------------------------------------------------------------

namespace {

std::atomic<uint64_t> g_max_decoded_bytes{kModRecordsMaxDecodedBytes};
std::atomic<int32_t> g_max_versions{kModRecordsMaxVersions};
std::atomic<int32_t> g_max_records{kModRecordsMaxRecords};
std::atomic<int32_t> g_max_attributes{kModRecordsMaxAttributes};
std::atomic<int64_t> g_max_record_bytes{kModRecordsMaxRecordBytes};
std::atomic<int64_t> g_max_elements{kModRecordsMaxElements};
std::atomic<int64_t> g_max_total_attributes{kModRecordsMaxTotalAttributes};

}  // namespace

void RF_SetModRecordsLimits(const RF_ModRecordsLimits& limits) {
  g_max_decoded_bytes.store(limits.max_decoded_bytes);
  g_max_versions.store(limits.max_versions < 0 ? 0 : limits.max_versions);
  g_max_records.store(limits.max_records < 0 ? 0 : limits.max_records);
  // 0 would mean no bound to the scan and the parser.
  g_max_attributes.store(limits.max_attributes < 1 ? 1 : limits.max_attributes);
  g_max_record_bytes.store(limits.max_record_bytes < 1 ? 1 : limits.max_record_bytes);
  g_max_elements.store(limits.max_elements < 0 ? 0 : limits.max_elements);
  g_max_total_attributes.store(limits.max_total_attributes < 0 ? 0 : limits.max_total_attributes);
}

RF_ModRecordsLimits RF_GetModRecordsLimits() {
  RF_ModRecordsLimits limits;
  limits.max_decoded_bytes = g_max_decoded_bytes.load();
  limits.max_versions = g_max_versions.load();
  limits.max_records = g_max_records.load();
  limits.max_attributes = g_max_attributes.load();
  limits.max_record_bytes = g_max_record_bytes.load();
  limits.max_elements = g_max_elements.load();
  limits.max_total_attributes = g_max_total_attributes.load();
  return limits;
}

void RF_StoredModRecords::doc_deleter::operator()(vl_xml2_doc* doc) const { vl_delete(doc); }

RF_StoredModRecords::RF_StoredModRecords() = default;
RF_StoredModRecords::~RF_StoredModRecords() = default;

RF_ModRecordsStatus RF_StoredModRecords::Read(const pdf_object* value) { return Read(value, RF_GetModRecordsLimits()); }

RF_ModRecordsStatus RF_StoredModRecords::Read(const pdf_object* value, const RF_ModRecordsLimits& limits) {
  docs_.clear();
  versions_.clear();
  std::unordered_set<const pdf_object_stream*> seen;
  uint64_t budget = limits.max_decoded_bytes;
  trail_totals totals;
  for (const pdf_object_stream* stream : RF_CollectModRecordsStreams(value)) {
    if (!seen.insert(stream).second) continue;
    // The stream's records count against what is left, in its text before
    // its tree is built and in the tree itself.
    RF_ModRecordsStatus status;
    xml_doc_ptr doc = parse_within(stream, limits, budget, totals, status);
    if (!status.ok()) return status;
    if (!doc || !is_named(doc->get_root(), "mod_records")) continue;
    const vl_xml2_node* root = doc->get_root();
    docs_.emplace_back(doc.release());
    const int32_t count = root->get_child_count();
    for (int32_t i = 0; i < count; ++i) {
      const vl_xml2_node* child = root->get_child(i);
      if (!is_named(child, "version")) continue;
      if (versions_.size() >= static_cast<size_t>(limits.max_versions))
        return limit_status(RF_ModRecordsResult::too_many_versions, limits);
      totals.records += count_records(child);
      versions_.push_back(child);
    }
  }
  return {};
}

RF_ModRecordsStatus RF_CheckModRecords(pdf_document* document) {
  const pdf_object* value = stored_value(document);
  const RF_ModRecordsLimits limits = RF_GetModRecordsLimits();
  std::unordered_set<const pdf_object_stream*> seen;
  uint64_t budget = limits.max_decoded_bytes;
  // The scans' counts of records and versions are an upper bound of what a
  // read takes (they count tags wherever they stand), so scans within the
  // bounds mean a read within them; otherwise the records are counted as
  // the read counts them. A bound passed in the first stream is passed by
  // the read too.
  trail_totals totals;
  int64_t versions = 0;
  bool first = true;
  for (const pdf_object_stream* stream : RF_CollectModRecordsStreams(value)) {
    if (!seen.insert(stream).second) continue;
    checked_text text;
    const RF_ModRecordsResult checked = check_stream(stream, limits, budget, totals, text);
    if (checked != RF_ModRecordsResult::ok) {
      if (first) return status_of(checked, limits, text);
      return read_stored_records(value, limits, nullptr);
    }
    first = false;
    if (!text.bytes()) continue;
    add_scan(totals, text.scan);
    totals.records += text.scan.records;
    versions += text.scan.versions;
    if (versions > limits.max_versions) return read_stored_records(value, limits, nullptr);
  }
  return {};
}

RF_ModRecordsUndo::~RF_ModRecordsUndo() {
  if (previous_) pdf_object::destroy(previous_);
}

std::vector<const pdf_object_stream*> RF_CollectModRecordsStreams(const pdf_object* value) {
  std::vector<const pdf_object_stream*> streams;
  const pdf_object* direct = pdf_object::get_direct(value);
  if (const pdf_object_array* array = pdf_as_array(const_cast<pdf_object*>(direct))) {
    for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i)
      if (const pdf_object_stream* s = pdf_as_stream(pdf_object_array::get_element_value(array, i)))
        streams.push_back(s);
  } else if (const pdf_object_stream* s = pdf_as_stream(const_cast<pdf_object*>(direct))) {
    streams.push_back(s);
  }
  return streams;
}

vl_xml2_doc* RF_ParseModRecordsStream(const pdf_object_stream* stream) {
  if (!stream) return nullptr;
  const RF_ModRecordsLimits limits = RF_GetModRecordsLimits();
  uint64_t budget = limits.max_decoded_bytes;
  trail_totals totals;
  RF_ModRecordsStatus status;
  // The caller may change the tree: it is built whole.
  return parse_within(stream, limits, budget, totals, status, false).release();
}

int32_t RF_WriteModRecords(IRF_ModifyRecordAppProvider* reader, pdf_document* document, int32_t auto_save,
                           const CRF_ModifyRecord* version, const CRF_ModifyRecordList* list,
                           int32_t enable_file_audit_except_sign, RF_ModRecordsUndo* undo) {
  if (!document || !version || !list) return -1;
  // Without the file-audit setting only signing versions are kept; one
  // unsigned record refuses the whole version.
  if (!enable_file_audit_except_sign) {
    if (version->sign_field.is_empty()) return -1;
    for (int32_t i = 0; i < list->GetCount(); ++i)
      if (list->GetAt(i)->sign_field.is_empty()) return -1;
  }

  // Everything that can fail without touching the document comes first.
  vl_xml2_node* root = nullptr;
  xml_doc_ptr xml = new_records_doc(root);
  if (!xml) return -1;
  xml_node_ptr made(vl_xml2_create_node("version"));
  if (!made) return -1;
  vl_xml2_node* version_node = made.get();
  root->append_child(made.release());
  write_attributes(version_node, *version, true);
  if (auto_save) version_node->set_attribute(kAutoSave, "1");
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    xml_node_ptr record(vl_xml2_create_node("record"));
    if (!record) return -1;
    write_attributes(record.get(), *list->GetAt(i), false);
    version_node->append_child(record.release());
  }
  const vl_bytestring text = serialise(xml.get());
  if (text.is_empty()) return -1;
  uint8_t* packed = nullptr;
  uint32_t packed_size = 0;
  if (!pdf_deflate_all(reinterpret_cast<const uint8_t*>(text.c_str()), static_cast<uint32_t>(text.get_length()),
                       &packed, &packed_size))
    return -1;
  pdf_object_dictionary* stream_dict = pdf_new_dictionary();
  if (!stream_dict) {
    vl_free(packed);
    return -1;
  }
  (void)pdf_object_dictionary::set_at_name(stream_dict, "Filter", vl_bytestring(vl_bytestring_view("FlateDecode")));
  (void)pdf_object_dictionary::set_at_integer(stream_dict, "Length", static_cast<int32_t>(packed_size));
  pdf_object_stream* stream = pdf_new_stream(packed, static_cast<int32_t>(packed_size), stream_dict);
  if (!stream) {
    vl_free(packed);
    pdf_object::destroy(stream_dict);
    return -1;
  }

  // The information dictionary is made when missing: a signed document's
  // version must not vanish while the save reports success.
  pdf_object_dictionary* info = pdf_field_states::get_info(document, true);
  pdf_object_array* array = info ? pdf_new_array() : nullptr;
  if (!array) {
    pdf_object::destroy(stream);
    return -1;
  }
  const pdf_object* stored = pdf_object_dictionary::get_element(info, "ModRecords");
  for (const pdf_object* element : kept_elements(stored, pdf_object::get_direct(stored))) {
    pdf_object* copy = pdf_object::clone(element, false);
    if (!copy || !pdf_object_array::add_object(array, copy)) {
      if (copy) pdf_object::destroy(copy);
      pdf_object::destroy(array);
      pdf_object::destroy(stream);
      return -1;
    }
  }
  pdf_object* previous = stored ? pdf_object::clone(stored, false) : nullptr;
  if (stored && !previous) {
    pdf_object::destroy(array);
    pdf_object::destroy(stream);
    return -1;
  }
  const uint32_t objnum = document->add_indirect_object(stream);
  if (!objnum) {
    if (previous) pdf_object::destroy(previous);
    pdf_object::destroy(array);
    pdf_object::destroy(stream);
    return -1;
  }
  if (!pdf_object_array::add_reference(array, document, objnum)) pdf_object::destroy(std::exchange(array, nullptr));
  // set_at releases the array itself when it fails.
  if (!array || !pdf_object_dictionary::set_at(info, "ModRecords", array)) {
    if (previous) pdf_object::destroy(previous);
    (void)document->release_last_added_object(objnum);
    return -1;
  }
  if (undo) {
    if (undo->previous_) pdf_object::destroy(undo->previous_);
    undo->info_ = info;
    undo->previous_ = previous;
    undo->stream_objnum_ = objnum;
  } else if (previous) {
    pdf_object::destroy(previous);
  }
  return 0;
}

bool RF_RevertModRecords(pdf_document* document, RF_ModRecordsUndo& undo) {
  if (!document || !undo.info_ || !undo.stream_objnum_) return false;
  pdf_object* previous = undo.previous_;
  undo.previous_ = nullptr;
  // A null value removes the entry, as before the write.
  (void)pdf_object_dictionary::set_at(undo.info_, "ModRecords", previous);
  const bool freed = document->release_last_added_object(undo.stream_objnum_);
  undo.info_ = nullptr;
  undo.stream_objnum_ = 0;
  return freed;
}

void RF_LoadModRecords(pdf_document* document, CRF_ModifyRecordList& list, RF_ModRecordsStatus* status) {
  if (status) *status = {};
  std::vector<const pdf_object_stream*> streams = RF_CollectModRecordsStreams(stored_value(document));
  if (streams.empty()) return;
  const RF_ModRecordsLimits limits = RF_GetModRecordsLimits();
  uint64_t budget = limits.max_decoded_bytes;
  RF_ModRecordsResult result;
  vl_bytestring encoding;
  std::vector<CRF_ModifyRecord> records;
  const bool auto_saved = ends_auto_saved(streams.back(), limits, budget, result, encoding, &records);
  if (result != RF_ModRecordsResult::ok) {
    RF_ModRecordsStatus stopped = limit_status(result, limits, encoding);
    if (status) *status = std::move(stopped);
    return;
  }
  if (!auto_saved) return;
  for (CRF_ModifyRecord& r : records) list.AddCopy(std::move(r));
}

std::unique_ptr<CRF_ModifyRecordList> RF_ReadModRecords(pdf_document* document,
                                                        const CRF_ModifyRecordList* pending,
                                                        int32_t enable_strong_audit, RF_ModRecordsStatus* status) {
  auto list = std::make_unique<CRF_ModifyRecordList>(enable_strong_audit);
  RF_ModRecordsStatus read = read_stored_records(stored_value(document), RF_GetModRecordsLimits(), list.get());
  if (pending)
    for (int32_t i = 0; i < pending->GetCount(); ++i) list->AddCopy(*pending->GetAt(i));
  if (status) *status = std::move(read);
  return list;
}

namespace {

// The versions of one stored text written out as they are parsed: the
// "version" children of a "mod_records" root, each copied whole into the
// buffer (as a copy of it in a new document is written), without a tree.
// With a mask the copies are canonical, and the records of a version whose
// name the mask takes have their values masked.
class version_copy_sink final : public vli_xml2_element_sink {
 public:
  explicit version_copy_sink(const std::function<bool(vl_bytestring_view)>* masked = nullptr) : masked_(masked) {}

  void start_element(int32_t depth, const char* name, const vl_xml2_attribute_view*, int32_t) override {
    tag_ = position_.enter(depth, name);
    if (tag_ == trail_position::tag::record) ++records_;
  }
  void end_element(int32_t depth) override { position_.leave(depth); }
  vl_binary_buf* copy_output() override { return &copies_; }
  bool copy_element(int32_t) override {
    if (tag_ != trail_position::tag::version) return false;
    ++versions_;
    return true;
  }
  bool canonical_copies() const override { return masked_ != nullptr; }
  // A record is masked by its name as the copy's look-up finds it: the
  // first attribute of that local name.
  int32_t copy_changes(int32_t, const vl_xml2_attribute_view* copied, int32_t count,
                       const vl_xml2_attribute_view** changes) override {
    if (!masked_ || tag_ != trail_position::tag::record) return 0;
    std::string_view name;
    for (int32_t i = 0; i < count; ++i) {
      if (std::strcmp(copied[i].name, "name") != 0) continue;
      name = std::string_view(copied[i].value, size_t(copied[i].length));
      break;
    }
    if (!(*masked_)(vl_bytestring_view(name.data(), int32_t(name.size())))) return 0;
    static constexpr vl_xml2_attribute_view masked_values[] = {{"old_val", "******", 6},
                                                               {"new_val", "******", 6}};
    *changes = masked_values;
    return 2;
  }

  bool records_root() const { return position_.records_root(); }
  int64_t versions() const { return versions_; }
  int64_t records() const { return records_; }
  const vl_binary_buf& copies() const { return copies_; }

 private:
  const std::function<bool(vl_bytestring_view)>* masked_;
  trail_position position_;
  trail_position::tag tag_ = trail_position::tag::other;
  int64_t versions_ = 0;
  int64_t records_ = 0;
  vl_binary_buf copies_;
};

enum class copy_end { done, stopped, failed };

// The versions of every stream of the value copied after `out`, as the
// read takes them (each distinct stream decoded within the budget, checked,
// scanned and parsed within what is left of the bounds; broken and foreign
// streams add nothing), without a tree: stopped at a limit (the status
// says which), failed when memory fails or a copy cannot be written.
copy_end copy_stored_versions(const pdf_object* value, const RF_ModRecordsLimits& limits,
                              const std::function<bool(vl_bytestring_view)>* masked, vl_binary_buf& out,
                              int64_t& versions, RF_ModRecordsStatus& status) {
  std::unordered_set<const pdf_object_stream*> seen;
  uint64_t budget = limits.max_decoded_bytes;
  trail_totals totals;
  versions = 0;
  for (const pdf_object_stream* stream : RF_CollectModRecordsStreams(value)) {
    if (!seen.insert(stream).second) continue;
    checked_text text;
    if (const RF_ModRecordsResult checked = check_stream(stream, limits, budget, totals, text);
        checked != RF_ModRecordsResult::ok) {
      status = status_of(checked, limits, text);
      return copy_end::stopped;
    }
    if (!text.bytes()) continue;
    add_scan(totals, text.scan);
    if (text.size() > static_cast<size_t>(INT32_MAX)) continue;  // not parsed, as by parse_bytes
    const int64_t records_left = int64_t(limits.max_records) - totals.records;
    vl_memory_streamreader reader(text.bytes(), static_cast<int32_t>(text.size()), false);
    version_copy_sink sink(masked);
    vl_xml2_parse_stop stopped;
    const vl_xml2_element_parse parsed =
        vl_xml2_parse_elements(&reader, parse_bounds(limits, records_left), sink, &stopped);
    if (parsed == vl_xml2_element_parse::past_bound) {
      status = limit_status(stop_result(stopped), limits);
      return copy_end::stopped;
    }
    if (parsed == vl_xml2_element_parse::no_memory || parsed == vl_xml2_element_parse::not_canonical)
      return copy_end::failed;
    if (parsed != vl_xml2_element_parse::read || !sink.records_root()) continue;
    versions += sink.versions();
    if (versions > limits.max_versions) {
      status = limit_status(RF_ModRecordsResult::too_many_versions, limits);
      return copy_end::stopped;
    }
    totals.records += sink.records();
    if (!out.append_bytes(sink.copies().data, sink.copies().size)) return copy_end::failed;
  }
  return copy_end::done;
}

// The whole text: `head`, the copies, `tail`; empty when stopped or failed,
// and, unless `empty_root` is given, when there is no version.
vl_bytestring copied_versions_text(const pdf_object* value, const std::function<bool(vl_bytestring_view)>* masked,
                                   std::string_view head, std::string_view tail, bool empty_root,
                                   RF_ModRecordsStatus* status) {
  if (status) *status = {};
  vl_binary_buf out;
  if (!out.append_bytes(head.data(), uint32_t(head.size()))) return {};
  int64_t versions = 0;
  RF_ModRecordsStatus stopped;
  switch (copy_stored_versions(value, RF_GetModRecordsLimits(), masked, out, versions, stopped)) {
    case copy_end::done:
      break;
    case copy_end::stopped:
      if (status) *status = std::move(stopped);
      return {};
    case copy_end::failed:
      return {};
  }
  if (versions == 0 && !empty_root) return {};
  if (!out.append_bytes(tail.data(), uint32_t(tail.size()))) return {};
  return vl_bytestring(vl_bytestring_view(reinterpret_cast<const char*>(out.data), int32_t(out.size)));
}

}  // namespace

vl_bytestring RF_ExportModRecordsXml(pdf_document* document, RF_ModRecordsStatus* status) {
  // The text of a new document holding copies of the versions, written as
  // each stream is parsed: a long trail's tree, and a copy of it, would
  // cost many times the text.
  return copied_versions_text(stored_value(document), nullptr,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mod_records>", "</mod_records>\n", false,
                              status);
}

vl_bytestring RF_ExportCanonicalModRecords(const pdf_object* value,
                                           const std::function<bool(vl_bytestring_view name)>& masked,
                                           RF_ModRecordsStatus* status) {
  // The canonical form of a new document whose root holds copies of the
  // versions: no declaration, an empty root written whole.
  return copied_versions_text(value, &masked, "<mod_records>", "</mod_records>", true, status);
}

bool CRF_ModifyRecordList::LoadXml(const char* data, size_t size) {
  if (!data || size == 0) return false;
  const RF_ModRecordsLimits limits = RF_GetModRecordsLimits();
  if (size > limits.max_decoded_bytes) {
    RF_RecordsLog("Record file ignored: larger than the limit of " + std::to_string(limits.max_decoded_bytes) +
                  " bytes");
    return false;
  }
  size_t first = 0;
  while (first < size && (data[first] == ' ' || data[first] == '\t' || data[first] == '\r' || data[first] == '\n'))
    ++first;
  if (first == size) return false;
  if (data[first] == '[') {
    std::vector<CRF_ModifyRecord> records;
    if (!read_records_json(data + first, size - first, records)) return false;
    if (records.size() > size_t(limits.max_records)) {
      (void)limit_status(RF_ModRecordsResult::too_many_records, limits);
      return false;
    }
    for (CRF_ModifyRecord& r : records) AddCopy(std::move(r));
    return true;
  }
  // Read as its tags are parsed, into a list of its own first: a file past
  // a bound adds nothing.
  checked_text text;
  if (const RF_ModRecordsResult checked =
          check_bytes(reinterpret_cast<const uint8_t*>(data), size, limits, trail_totals{}, text);
      checked != RF_ModRecordsResult::ok) {
    (void)status_of(checked, limits, text);
    return false;
  }
  if (!text.bytes()) return false;
  CRF_ModifyRecordList read(0);
  size_t versions = 0;
  int64_t records = 0;
  bool recognised = false;
  if (const RF_ModRecordsResult result = read_checked_text(text, limits, true, versions, records, &read, &recognised);
      result != RF_ModRecordsResult::ok) {
    (void)limit_status(result, limits);
    return false;
  }
  if (!recognised) return false;
  for (int32_t i = 0; i < read.GetCount(); ++i) AddCopy(std::move(*read.GetAt(i)));
  return true;
}
