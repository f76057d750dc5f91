// The form configuration a template carries as the embedded file
// "__tabula_config__.xml": named option lists ("dict") and per-field
// settings ("fields"/"field"), indexed by name (the later of two nodes of
// one name wins). Also the parser of dictionary JSON option lists.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/vl_widestring.h"

class pdf_document;
class vl_xml2_doc;
class vl_xml2_node;
class vli_stream_reader;
class vli_stream_writer;

class CRF_FormConfig {
 public:
  CRF_FormConfig() = default;
  ~CRF_FormConfig();
  CRF_FormConfig(const CRF_FormConfig&) = delete;
  CRF_FormConfig& operator=(const CRF_FormConfig&) = delete;

  // A new configuration from the document's embedded file; null when there
  // is none or it does not parse. The caller owns it.
  static CRF_FormConfig* Load(pdf_document* document);
  // A new configuration from XML text (no entity expansion, no DTD or
  // network loading); null when it does not parse or has no root.
  static CRF_FormConfig* Parse(vli_stream_reader* reader);
  // An empty configuration: a "config" root and nothing else.
  static CRF_FormConfig* CreateEmpty();

  // Takes the document over and indexes it; false without root (the
  // document is then still owned and freed by this configuration).
  bool Index(vl_xml2_doc* document);
  // Replaces or adds the other's option lists and field entries (deep copies).
  bool Merge(const CRF_FormConfig& other);
  // Indented UTF-8 with declaration; the writer's result, 0 when nothing was written.
  int32_t Write(vli_stream_writer* writer) const;
  // The XML bytes Write would give; empty when it cannot be serialised.
  std::string Serialize() const;
  // Stores the XML as the embedded file (replacing the existing one's data)
  // and clears the modified mark.
  bool SaveToDocument(pdf_document* document);

  vl_xml2_doc* GetXmlDocument() const { return xml; }
  vl_xml2_node* FindDict(const vl_widestring& name) const;
  // The option lists' names, in name order.
  std::vector<vl_widestring> GetDictNames() const;
  vl_xml2_node* FindField(const vl_widestring& name) const;
  // The field's entry; a new "field" element named so (under "fields",
  // made when missing) when there is none. Null without root or name.
  vl_xml2_node* AddField(const vl_widestring& name);
  // A field entry's attribute; empty without entry or attribute.
  vl_widestring GetFieldAttribute(const vl_widestring& fieldName, const char* attribute) const;
  bool IsModified() const;

  static constexpr const char* kFileName = "__tabula_config__.xml";

 private:
  vl_xml2_node* FieldsNode(bool create);

  vl_xml2_doc* xml = nullptr;  // owned
  std::map<std::u16string, vl_xml2_node*> dicts;
  std::map<std::u16string, vl_xml2_node*> fields;
};

// Option lists from dictionary JSON: an array of {"name", "item"} objects;
// each item is appended to its name's list. False for text that does not
// parse or is no array (the map is then unchanged). length -1: NUL-ended.
bool ParseDictionaryJson(std::map<std::u16string, std::vector<std::u16string>>& map, const char* text,
                         int32_t length);
