#include "reader/framework/records/rf_record_context_json.h"

#include <json/json.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/pdf_datetime.h"
#include "reader/framework/records/rf_records_log.h"

namespace {

struct KnownMember {
  const char* key;
  vl_widestring CRF_ModifyRecordContext::*member;
};

// The members the host text may carry, and the reader's own keys.
constexpr KnownMember kContextMembers[] = {
    {"server", &CRF_ModifyRecordContext::server},
    {"user_id", &CRF_ModifyRecordContext::user_id},
    {"user_name", &CRF_ModifyRecordContext::user_name},
    {"machine_name", &CRF_ModifyRecordContext::machine_name},
    {"system_version", &CRF_ModifyRecordContext::system_version},
    {"app_name", &CRF_ModifyRecordContext::app_name},
    {"app_version", &CRF_ModifyRecordContext::app_version},
    {"reason", &CRF_ModifyRecordContext::reason},
    {"modified_time", &CRF_ModifyRecordContext::modified_time},
    {"na_time", &CRF_ModifyRecordContext::na_time},
    {"void_time", &CRF_ModifyRecordContext::void_time},
    {"hw_time", &CRF_ModifyRecordContext::hw_time},
    {"checked_time", &CRF_ModifyRecordContext::checked_time},
};

constexpr const char* kTimeKeys[] = {"modified_time", "na_time", "void_time", "hw_time", "checked_time"};

const KnownMember* find_member(std::string_view key) {
  for (const KnownMember& m : kContextMembers)
    if (key == m.key) return &m;
  return nullptr;
}

vl_widestring wide_of(const std::string& utf8) {
  if (utf8.empty()) return {};
  return vl_widestring::from_utf8(utf8.data(), static_cast<int32_t>(utf8.size()));
}

std::string utf8_of(vl_widestring_view text) {
  if (text.is_empty()) return {};
  vl_bytestring bytes = vl_widestring::utf8_encode(text.data(), text.get_length());
  return std::string(bytes.c_str(), static_cast<size_t>(bytes.get_length()));
}

// Deepest bracket nesting outside strings; stops counting past the limit so
// a hostile text costs one linear scan.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > deepest) deepest = depth;
      if (deepest > kRecordContextJsonMaxDepth) return deepest;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// Parses the host text into an object; a reason text when it is refused.
const char* parse_host_object(std::string_view text, Json::Value& root) {
  if (text.size() > kRecordContextJsonMaxBytes) return "text larger than 1 MiB";
  if (nesting_depth(text) > kRecordContextJsonMaxDepth) return "nesting deeper than 64";
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["failIfExtra"] = true;
  builder["stackLimit"] = kRecordContextJsonMaxDepth + 1;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return "not JSON";
  } catch (const std::exception&) {
    return "not JSON";
  }
  if (!root.isObject()) return "not a JSON object";
  for (const std::string& name : root.getMemberNames()) {
    const Json::Value& v = root[name];
    if (v.isObject() || v.isArray()) return "a member holds an object or array";
  }
  return nullptr;
}

// A JSON string as the compact UTF-8 writer of the reader's JSON library
// writes it: quote, backslash, \b \f \n \r \t by name, other bytes below
// 0x20 as \u00xx in lower-case hex, every other byte unchanged.
void append_quoted(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
}

}  // namespace

void RF_ParseRecordContextJson(IRF_ModifyRecordAppProvider* provider, const char* json_utf8,
                               CRF_ModifyRecordContext& out) {
  RF_InitRecordContext(provider, nullptr, out);
  if (!json_utf8 || !*json_utf8) return;
  // strnlen: never walk further than one byte past the limit.
  const size_t length = strnlen(json_utf8, kRecordContextJsonMaxBytes + 1);
  Json::Value root;
  if (const char* refused = parse_host_object(std::string_view(json_utf8, length), root)) {
    RF_RecordsLog(std::string("Record context JSON ignored: ") + refused);
    return;
  }
  for (const std::string& name : root.getMemberNames()) {
    const Json::Value& v = root[name];
    vl_widestring text = wide_of(v.isNull() ? std::string() : v.asString());
    if (const KnownMember* m = find_member(name))
      out.*(m->member) = text;
    else
      out.extras[name] = text;
  }
}

void RF_RecordContextToJson(vl_widestring& out, const CRF_ModifyRecordContext& context,
                            const CRF_ModifyRecord* record) {
  // Name to UTF-8 text; the map's byte order of names is the writer's order.
  std::map<std::string, std::string> members;
  members["server"] = utf8_of(context.server);
  members["user_id"] = utf8_of(context.user_id);
  members["user_name"] = utf8_of(context.user_name);
  members["machine_name"] = utf8_of(context.machine_name);
  members["system_version"] = utf8_of(context.system_version);
  members["app_name"] = utf8_of(context.app_name);
  members["app_version"] = utf8_of(context.app_version);
  vl_bytestring date;
  if (record && !record->modify_date.is_empty()) {
    date = record->modify_date;
  } else {
    pdf_datetime now;
    now.set_now();
    date = now.to_readable_string();
  }
  members["modify_date"] = std::string(date.c_str(), static_cast<size_t>(date.get_length()));
  members["reason"] = utf8_of(record && !record->reason.is_empty() ? record->reason : context.reason);
  for (const char* key : kTimeKeys) {
    const vl_widestring& value = context.*(find_member(key)->member);
    if (!value.is_empty()) members[key] = utf8_of(value);
  }
  for (const auto& [name, value] : context.extras) {
    // Known keys belong to the reader, even when it left a time unwritten.
    if (find_member(name) || name == "modify_date") continue;
    members[name] = utf8_of(value);
  }
  // Written by hand, once per recorded change: a general JSON writer built
  // its whole value tree and stream for each record.
  std::string text;
  text.reserve(512);
  text += '{';
  bool first = true;
  for (const auto& [name, value] : members) {
    if (!first) text += ',';
    first = false;
    append_quoted(text, name);
    text += ':';
    append_quoted(text, value);
  }
  text += '}';
  out = vl_widestring::from_utf8(text.data(), static_cast<int32_t>(text.size()));
}
