#include "reader/framework/app/rf_preferences.h"

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/pdf/vl_xml_element.h"
#include "engine/pdf/vl_xml_parser.h"

namespace {

constexpr vl_bytestring_view kRootTag("app");

vl_widestring ElementText(const vl_xml_element* element) {
  vl_widestring text;
  element->get_content(text);
  return text;
}

}  // namespace

CRF_Preferences::CRF_Preferences(vl_xml_element* rootElement, const vl_bytestring& filePath)
    : root(rootElement), path(filePath) {}

CRF_Preferences::~CRF_Preferences() { vl_xml_element::release(root); }

vl_xml_element* CRF_Preferences::GetNode(vl_bytestring_view key, bool create) {
  if (key.is_empty()) return nullptr;
  if (!root && !create) return nullptr;
  const std::string_view text = key.to_std();
  if (text.size() < 4 || text.substr(0, 4) != "app.") return nullptr;
  if (!root) {
    root = vl_xml_element::create(vl_bytestring_view(), kRootTag);
    if (!root) return nullptr;
  }
  vl_xml_element* current = root;
  size_t start = 4;
  while (start < text.size()) {
    size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const vl_bytestring_view segment(text.data() + start, static_cast<int32_t>(end - start));
    vl_xml_element* child = nullptr;
    for (int32_t i = 0; i < current->get_child_count(); ++i) {
      vl_xml_element* candidate = current->get_child_element(i);
      if (candidate && candidate->tag.view() == segment) {
        child = candidate;
        break;
      }
    }
    if (!child) {
      if (!create) return nullptr;
      child = vl_xml_element::create(vl_bytestring_view(), segment);
      if (!child) return nullptr;
      if (!current->add_child_element(child)) {
        vl_xml_element::release(child);
        return nullptr;
      }
    }
    current = child;
    start = end + 1;  // a key ending in "." stops at the element reached
  }
  return current;
}

vl_widestring CRF_Preferences::GetString(vl_bytestring_view key, vl_widestring_view defaultValue) {
  const vl_xml_element* node = GetNode(key, false);
  if (!node) return vl_widestring(defaultValue);
  return ElementText(node);
}

float CRF_Preferences::GetFloat(vl_bytestring_view key, float defaultValue) {
  const vl_xml_element* node = GetNode(key, false);
  if (!node) return defaultValue;
  const vl_bytestring local = ElementText(node).to_local();
  return vl_atof(local.view());
}

bool CRF_Preferences::GetBool(vl_bytestring_view key) {
  const vl_xml_element* node = GetNode(key, false);
  if (!node) return false;
  const vl_widestring text = ElementText(node);
  static constexpr char16_t kTrue[] = u"true";
  if (text.get_length() != 4) return false;
  for (int32_t i = 0; i < 4; ++i) {
    char16_t unit = text.at(i);
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    if (unit != kTrue[i]) return false;
  }
  return true;
}

uint32_t CRF_Preferences::GetColor(vl_bytestring_view key, uint32_t defaultValue) {
  const vl_xml_element* node = GetNode(key, false);
  if (!node) return defaultValue;
  const vl_bytestring local = ElementText(node).to_local();
  return RF_ParseColorText(local.view());
}

CRF_Preferences* RF_LoadPreferences(const vl_bytestring& path) {
  vl_file_streamreader* file = vl_file_streamreader_create(path.c_str());
  if (!file) return nullptr;
  vl_xml_element* root = nullptr;
  {
    vl_xml_parser parser;
    vl_xml_datastream_acc* blocks = vl_new<vl_xml_datastream_acc>(file);
    if (blocks && parser.init(blocks)) root = parser.parse_element(nullptr, false);
  }
  file->destroy(vl_destroy_free);
  if (!root) return nullptr;
  return new CRF_Preferences(root, path);
}

uint32_t RF_ParseColorText(vl_bytestring_view text) {
  const std::string_view bytes = text.to_std();
  size_t i = 0;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (i < bytes.size() && is_space(bytes[i])) ++i;
  if (i >= bytes.size() || bytes[i] != '#') return 0;
  uint32_t value = 0;
  for (++i; i < bytes.size() && !is_space(bytes[i]); ++i) {
    const char c = bytes[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    value = (value << 4) + digit;
  }
  const uint32_t red = (value >> 16) & 0xFF;
  const uint32_t green = (value >> 8) & 0xFF;
  const uint32_t blue = value & 0xFF;
  return red + green * 256 + blue * 65536;
}
