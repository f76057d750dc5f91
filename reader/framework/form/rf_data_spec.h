// The study's data specification held by each reader (made with the reader,
// emptied by CRF_Reader::Reset, deleted with it): field specifications, code
// lists, per-field logic scripts, the document initialise and logic-control
// scripts and the logic-verify list, loaded from the server's JSON.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/vl_widestring.h"

namespace Json {
class Value;
}

struct CRF_DataSpecField {
  vl_widestring name;
  vl_widestring tableName;
  vl_widestring fieldName;
  vl_widestring type;
  vl_widestring format;
  vl_widestring length;
  vl_widestring code;
  std::vector<vl_widestring> codes;   // parallel to titles
  std::vector<vl_widestring> titles;
  vl_widestring defaultValue;
  vl_widestring displayName;
  vl_widestring minimum;
  vl_widestring maximum;
  int32_t includeMin = 0;
  int32_t includeMax = 0;
  vl_widestring description;
  int32_t allowEmpty = 0;
  int32_t disablePastDate = 0;
  int32_t disableFutureDate = 0;
  QByteArray sourceJson;  // the object re-serialised indented, UTF-8
};

struct CRF_DataSpecScript {
  vl_widestring name;
  vl_widestring dsName;
  vl_widestring calcScript;
  vl_widestring checkScript;
  vl_widestring checkDesc;
  vl_widestring validScript;
  vl_widestring buttonUpScript;
  vl_widestring blurScript;
  vl_widestring changeScript;
  int32_t forbidden = 0;
};

class CRF_DataSpec {
 public:
  using Key = std::u16string;
  static Key KeyOf(const vl_widestring& text) { return Key(text.c_str(), static_cast<size_t>(text.get_length())); }

  // True when the text parsed as a JSON object; anything else (empty text,
  // a parse error, nesting past the reader's limit, an array) is false and
  // leaves the specification as it was.
  bool LoadJson(const QByteArray& utf8);

  void LoadDataCheckList(const Json::Value& list);
  void LoadTableList(const Json::Value& list);
  void LoadLogicScripts(const Json::Value& list);
  void LoadLogicVerifyList(const Json::Value& list);
  void LoadExtFields(const Json::Value& object);

  CRF_DataSpecField* GetOrCreateField(const vl_widestring* tableName, const vl_widestring& name);
  bool HasTable(const vl_widestring& tableName) const;
  void AddTable(const vl_widestring& tableName, const vl_widestring& displayName);
  CRF_DataSpecScript* NewScript(const vl_widestring& name);

  // Lookups; null when absent.
  CRF_DataSpecField* FindField(const vl_widestring& name) const;
  CRF_DataSpecScript* FindScript(const vl_widestring& name) const;
  // The entry names listed under the table, in their order; empty for a
  // table the specification does not hold.
  std::vector<vl_widestring> GetTableFieldNames(const vl_widestring& tableName) const;
  // Switches a logic script's "forbidden" flag; false when no record has
  // that name.
  bool SetScriptForbidden(const vl_widestring& name, bool forbidden);

  // Inline: the reader, below this layer, empties and deletes it.
  void ClearFields() {
    extFields.clear();
    tableNames.clear();
    tableTitles.clear();
    tableFields.clear();
    fields.clear();
  }
  void ClearScripts() { scripts.clear(); }
  // Empties the specification.
  void Clear() {
    ClearFields();
    ClearScripts();
    optionLists.clear();
    initializeScript.release();
    logicalControlScript.release();
    logicalVerifyList.clear();
  }

  std::recursive_mutex mutex;
  std::unordered_map<Key, std::unique_ptr<CRF_DataSpecField>> fields;
  std::vector<vl_widestring> tableNames;
  std::map<Key, vl_widestring> tableTitles;
  std::map<Key, std::vector<vl_widestring>> tableFields;
  std::unordered_map<Key, std::unique_ptr<CRF_DataSpecScript>> scripts;
  vl_widestring initializeScript;
  vl_widestring logicalControlScript;
  QList<QVariantMap> logicalVerifyList;  // {"dvp_no", "script"} in order
  // The trial's shared option lists (value pickers) by name; a form's own
  // configuration lists come first.
  std::map<Key, std::vector<Key>> optionLists;
  std::unordered_map<Key, CRF_DataSpecField*> extFields;  // records live in fields
};
