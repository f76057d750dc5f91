// The process's preference store over "config.xml": a tree of elements
// addressed by dotted keys that begin with "app." ("app.form.common.font" is
// the text of font inside common inside form inside the root). Keys outside
// "app." read as absent and are ignored by the setters. Owned by the
// application object; GUI thread only (no lock). Needs the engine context.
//
// Secret keys (RF_IsSecretPreferenceKey) are protected by the store itself:
// SetString (and so every setter) stores the protected text and GetString
// returns the plain one. A value in clear, stored by an earlier version or
// written into the element directly, still reads as it is and is protected
// by the next Save; the file never holds a secret in clear.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class vl_xml_element;

class CRF_Preferences {
 public:
  // A store bound to path (local code page) holding root (owned, may be null).
  CRF_Preferences(vl_xml_element* root, const vl_bytestring& path);
  // Saves without notifying, then frees the tree.
  ~CRF_Preferences();
  CRF_Preferences(const CRF_Preferences&) = delete;
  CRF_Preferences& operator=(const CRF_Preferences&) = delete;

  // The element of the key, made (with its missing ancestors, each appended
  // after its parent's children) when create is true; null otherwise.
  vl_xml_element* GetNode(vl_bytestring_view key, bool create);
  vl_xml_element* GetNodeByKey(const vl_bytestring& key, bool create) { return GetNode(key.view(), create); }

  // Readers never create nodes. A missing node gives the default; an
  // element without text gives "" (GetString) or 0 (GetFloat). A secret
  // that cannot be unprotected (key missing, not the user's own) gives "".
  vl_widestring GetString(vl_bytestring_view key, vl_widestring_view defaultValue);
  float GetFloat(vl_bytestring_view key, float defaultValue);
  // True exactly when the text is "true" ignoring case; false when absent.
  bool GetBool(vl_bytestring_view key);
  // 0x00BBGGRR; the default when absent.
  uint32_t GetColor(vl_bytestring_view key, uint32_t defaultValue);

  // Setters make missing nodes and replace the element's content; a key not
  // under "app." changes nothing. Nothing is saved: the caller saves. A
  // secret that cannot be protected is not stored (the element is emptied).
  void SetString(vl_bytestring_view key, vl_widestring_view value);
  void SetFloat(vl_bytestring_view key, float value);
  // Stored as "#rrggbb" (lower case).
  void SetColor(vl_bytestring_view key, uint32_t color);

  // Writes the tree (no declaration, CR LF after end tags) atomically over
  // the file: a failed write leaves the earlier file. Secrets found in clear
  // are protected first; one that cannot be is left out of the file. False
  // with no tree or when the write fails. With notify, every reader of the application, in
  // list order, tells its application-event handlers, in their order.
  bool Save(bool notify);

  vl_xml_element* GetRoot() const { return root; }
  const vl_bytestring& GetPath() const { return path; }

 private:
  // The element of a secret key the node is, so a key spelled another way
  // ("...password.") is no way around the protection.
  bool IsSecretNode(const vl_xml_element* node);
  void ProtectClearSecrets();

  vl_xml_element* root = nullptr;
  vl_bytestring path;
};

// A new store of the file at path (local code page), or null when it cannot
// be read or holds no root element. The file is not modified.
[[nodiscard]] CRF_Preferences* RF_LoadPreferences(const vl_bytestring& path);

// The time-stamp server password ("app.signature.timestamp.password"), the
// one secret key of the store.
inline constexpr char RF_TIMESTAMP_PASSWORD_KEY[] = "app.signature.timestamp.password";
bool RF_IsSecretPreferenceKey(vl_bytestring_view key);
// The same as GetString/SetString of the key.
void RF_SetTimestampPassword(CRF_Preferences* preferences, const QString& password);
QString RF_GetTimestampPassword(CRF_Preferences* preferences);

// The sixteen Chinese font-size names (translated) with their points.
void RF_GetChineseFontSizeNames(QStringList& names, QList<float>& points);
// The points of a size name: its translated name, its source name ("Wuhao")
// or its Chinese name ("五号"). Nothing matching: points := 10.5 and false,
// so a stored size never gets lost with a change of interface language.
bool RF_ChineseFontSizeToPoints(const QString& name, float& points);

// "#rrggbb" to 0x00BBGGRR: after "#" every character shifts in a hex digit
// (others count as 0) up to white space or the end; the last six count.
uint32_t RF_ParseColorText(vl_bytestring_view text);
