// The process's preference store over "config.xml": a tree of elements
// addressed by dotted keys that begin with "app." ("app.form.common.font" is
// the text of font inside common inside form inside the root). Keys outside
// "app." read as absent and are ignored by the setters. Owned by the
// application object; GUI thread only (no lock). Needs the engine context.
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
  // element without text gives "" (GetString) or 0 (GetFloat).
  vl_widestring GetString(vl_bytestring_view key, vl_widestring_view defaultValue);
  float GetFloat(vl_bytestring_view key, float defaultValue);
  // True exactly when the text is "true" ignoring case; false when absent.
  bool GetBool(vl_bytestring_view key);
  // 0x00BBGGRR; the default when absent.
  uint32_t GetColor(vl_bytestring_view key, uint32_t defaultValue);

  vl_xml_element* GetRoot() const { return root; }
  const vl_bytestring& GetPath() const { return path; }

 private:
  vl_xml_element* root = nullptr;
  vl_bytestring path;
};

// A new store of the file at path (local code page), or null when it cannot
// be read or holds no root element. The file is not modified.
[[nodiscard]] CRF_Preferences* RF_LoadPreferences(const vl_bytestring& path);

// "#rrggbb" to 0x00BBGGRR: after "#" every character shifts in a hex digit
// (others count as 0) up to white space or the end; the last six count.
uint32_t RF_ParseColorText(vl_bytestring_view text);
