/*
 * Keeps the application's settings as an XML tree in memory and addresses each by a dotted key
 * that starts with "app.". Loading parses the file into a tree that CRF_Preferences then owns;
 * getters and setters find their element through GetNode. Setters change only the tree, and the
 * file changes when Save runs, at the latest in the destructor. Secret values are protected on the
 * way in and unprotected on the way out, so callers of GetString and SetString handle plain text.
 * Colour text parsing and a table of Chinese font sizes complete the code.
 */
#include "reader/framework/app/rf_preferences.h"

#include <QCoreApplication>
#include <QFile>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_secret.h"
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

// Keys whose text is stored protected. An entry added here is picked up by SetString, GetString,
// Save and RF_IsSecretPreferenceKey alike, since they all go through this list.
constexpr const char* kSecretKeys[] = {RF_TIMESTAMP_PASSWORD_KEY};

QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), text.get_length());
}

// Empty text leaves the element in place without content, so a later GetString finds the node and
// returns "" instead of the caller's default.
void SetElementText(vl_xml_element* node, const QString& text) {
  node->remove_children();
  if (!text.isEmpty())
    node->add_child_content(vl_widestring_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

}  // namespace

CRF_Preferences::CRF_Preferences(vl_xml_element* rootElement, const vl_bytestring& filePath)
    : root(rootElement), path(filePath) {}

// Saves before releasing, because Save serialises the tree. The result is dropped and no reader is
// notified, so a caller that must know whether the write succeeded has to call Save itself first.
CRF_Preferences::~CRF_Preferences() {
  Save(false);
  vl_xml_element::release(root);
}

bool RF_IsSecretPreferenceKey(vl_bytestring_view key) {
  for (const char* secret : kSecretKeys)
    if (key == vl_bytestring_view(secret)) return true;
  return false;
}

// Compares the node reached, not the key's text, because several spellings reach one element: a
// key with a trailing "." ends at the same node as the key without it.
bool CRF_Preferences::IsSecretNode(const vl_xml_element* node) {
  if (!node) return false;
  for (const char* secret : kSecretKeys)
    if (GetNode(secret, false) == node) return true;
  return false;
}

// Runs at each Save, so a clear value that came in with a loaded file is converted before the tree
// is written. Text already in protected form is skipped, as protecting it twice would make
// GetString return the inner protected form.
void CRF_Preferences::ProtectClearSecrets() {
  for (const char* secret : kSecretKeys) {
    vl_xml_element* node = GetNode(secret, false);
    if (!node) continue;
    const QString stored = ToQString(ElementText(node));
    if (stored.isEmpty() || RF_IsProtectedForm(stored)) continue;
    // Emptied when it cannot be protected: better lost than in clear.
    SetElementText(node, RF_ProtectText(stored));
  }
}

// Creates the missing elements of the path. A key without the "app." prefix yields no node, and
// the value is dropped silently.
void CRF_Preferences::SetString(vl_bytestring_view key, vl_widestring_view value) {
  vl_xml_element* node = GetNode(key, true);
  if (!node) return;
  if (IsSecretNode(node)) {
    SetElementText(node, RF_ProtectText(ToQString(vl_widestring(value))));
    return;
  }
  node->remove_children();
  node->add_child_content(value);
}

void CRF_Preferences::SetFloat(vl_bytestring_view key, float value) {
  const vl_bytestring text = vl_bytestring::format_float(value);
  SetString(key, vl_widestring::from_local_bytestring(text));
}

void CRF_Preferences::SetColor(vl_bytestring_view key, uint32_t color) {
  char text[8];
  // The low byte is red and is written first: 0x0000FF becomes "#ff0000". Seven characters and the
  // terminator fill the eight bytes exactly.
  std::snprintf(text, sizeof(text), "#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  SetString(key, vl_widestring::from_ascii(text));
}

bool CRF_Preferences::Save(bool notify) {
  if (!root) return false;
  ProtectClearSecrets();
  vl_binary_buf buffer;
  if (!vl_xml_element::write_to(buffer, root, nullptr)) return false;
  const QByteArray bytes(reinterpret_cast<const char*>(buffer.data), static_cast<int>(buffer.size));
  // Written aside and renamed over: a crash never leaves a truncated store.
  if (!RF_WriteFileAtomically(QString::fromLocal8Bit(path.c_str(), path.get_length()), bytes)) return false;
  if (notify) {
    const CRF_App* app = RF_GetApp();
    // Iterates over a copy of the list, so a reader added or removed by a notification does not
    // disturb the loop. Without an application or notifier the save still counts as successful.
    if (IRF_ReaderNotifier* readers = RF_GetReaderNotifier(); app && readers)
      for (CRF_Reader* reader : QList<CRF_Reader*>(app->readerList))
        if (reader) readers->PreferencesChanged(reader, this);
  }
  return true;
}

// Walks from the root one key segment at a time and returns the element of the last one. The
// root's own tag is not compared with "app", and the key "app." alone returns the root. The tree
// keeps ownership of the result. With create set, elements added before a failure stay in the
// tree.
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
    // For "app.a.b" the first pass takes "a" (4 to 5) and moves start to 6; the second takes "b"
    // (6 to 7) and moves start to 8, past the size of 7, which ends the loop.
    size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const vl_bytestring_view segment(text.data() + start, static_cast<int32_t>(end - start));
    vl_xml_element* child = nullptr;
    for (int32_t i = 0; i < current->get_child_count(); ++i) {
      vl_xml_element* candidate = current->get_child_element(i);
      // The first child with the tag wins, so later siblings of the same name are never reached by
      // a key.
      if (candidate && candidate->tag.view() == segment) {
        child = candidate;
        break;
      }
    }
    if (!child) {
      if (!create) return nullptr;
      child = vl_xml_element::create(vl_bytestring_view(), segment);
      if (!child) return nullptr;
      // A child that could not be added has no owner yet and is released here.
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

// The default stands in only for a missing element; an empty one gives "".
vl_widestring CRF_Preferences::GetString(vl_bytestring_view key, vl_widestring_view defaultValue) {
  const vl_xml_element* node = GetNode(key, false);
  if (!node) return vl_widestring(defaultValue);
  if (!IsSecretNode(node)) return ElementText(node);
  const QString stored = ToQString(ElementText(node));
  // A value in clear from an earlier version is read as it is.
  const QString plain = RF_IsProtectedForm(stored) ? RF_UnprotectText(stored) : stored;
  return vl_widestring(vl_widestring_view(reinterpret_cast<const char16_t*>(plain.utf16()), plain.size()));
}

float CRF_Preferences::GetFloat(vl_bytestring_view key, float defaultValue) {
  const vl_xml_element* node = GetNode(key, false);
  if (!node) return defaultValue;
  const vl_bytestring local = ElementText(node).to_local();
  return vl_atof(local.view());
}

// Accepts exactly the four letters "true" in any ASCII case. "1", "yes" or "true" with a space
// around it count as false, as does a missing element.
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

// The default covers only a missing element: text that does not start with "#" after white space
// gives 0.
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
    // The parser reads through blocks built on the file, so this scope ends its life before the
    // file is destroyed. The parsed root outlives both and passes to the new object.
    vl_xml_parser parser;
    vl_xml_datastream_acc* blocks = vl_new<vl_xml_datastream_acc>(file);
    if (blocks && parser.init(blocks)) root = parser.parse_element(nullptr, false);
  }
  file->destroy(vl_destroy_free);
  if (!root) return nullptr;
  return new CRF_Preferences(root, path);
}

void RF_SetTimestampPassword(CRF_Preferences* preferences, const QString& password) {
  if (!preferences) return;
  preferences->SetString(RF_TIMESTAMP_PASSWORD_KEY,
                         vl_widestring_view(reinterpret_cast<const char16_t*>(password.utf16()), password.size()));
}

QString RF_GetTimestampPassword(CRF_Preferences* preferences) {
  if (!preferences) return QString();
  return ToQString(preferences->GetString(RF_TIMESTAMP_PASSWORD_KEY, vl_widestring_view()));
}

namespace {

struct FontSize {
  const char* source;
  const char* chinese;  // UTF-8
  float points;
};

// The source names are marked for translation under the context "CRF_Preferences", which the
// translate calls below must repeat to find them.
constexpr FontSize kFontSizes[] = {
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Chuhao"), "\u521d\u53f7", 42.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Xiaochu"), "\u5c0f\u521d", 36.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Yihao"), "\u4e00\u53f7", 26.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Xiaoyi"), "\u5c0f\u4e00", 24.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Erhao"), "\u4e8c\u53f7", 22.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Xiaoer"), "\u5c0f\u4e8c", 18.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Sanhao"), "\u4e09\u53f7", 16.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Xiaosan"), "\u5c0f\u4e09", 15.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Sihao"), "\u56db\u53f7", 14.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Xiaosi"), "\u5c0f\u56db", 12.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Wuhao"), "\u4e94\u53f7", 10.5f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Xiaowu"), "\u5c0f\u4e94", 9.0f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Liuhao"), "\u516d\u53f7", 7.5f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Xiaoliu"), "\u5c0f\u516d", 6.5f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Qihao"), "\u4e03\u53f7", 5.5f},
    {QT_TRANSLATE_NOOP("CRF_Preferences", "Bahao"), "\u516b\u53f7", 5.0f},
};

}  // namespace

// Appends without clearing. A name and its size share an index only if both lists have equal
// length on entry.
void RF_GetChineseFontSizeNames(QStringList& names, QList<float>& points) {
  for (const FontSize& size : kFontSizes) {
    names.append(QCoreApplication::translate("CRF_Preferences", size.source));
    points.append(size.points);
  }
}

// Matches the current translation, the untranslated source name or the Chinese name, so a name
// stored under another interface language can still be found. On failure points is set as well, so
// callers that need to tell must check the result.
bool RF_ChineseFontSizeToPoints(const QString& name, float& points) {
  for (const FontSize& size : kFontSizes) {
    if (name == QCoreApplication::translate("CRF_Preferences", size.source) ||
        name == QLatin1String(size.source) || name == QString::fromUtf8(size.chinese)) {
      points = size.points;
      return true;
    }
  }
  points = 10.5f;  // the size of "五号"
  return false;
}

// Reads "#rrggbb" into a value with red in the low byte, the reverse of SetColor: "#ff8000" gives
// 255 + 128 * 256 + 0 = 33023. Reading stops at white space or the end.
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
    // A character that is no hex digit counts as 0 but still shifts. Only the last six digits
    // matter in the result: "#11223344" reads as "#223344", and the short "#abc" as "#000abc".
    value = (value << 4) + digit;
  }
  const uint32_t red = (value >> 16) & 0xFF;
  const uint32_t green = (value >> 8) & 0xFF;
  const uint32_t blue = value & 0xFF;
  return red + green * 256 + blue * 65536;
}
