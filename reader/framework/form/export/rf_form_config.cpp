/*
 * Loads, indexes, edits and stores the XML form configuration kept as an embedded file of a PDF
 * document. Load finds the file and passes its bytes to Parse, which builds the XML document and
 * has Index map element names to nodes. The lookups then work on those two maps, whose node
 * pointers belong to the owned XML document, so Merge and AddField change tree and maps together.
 * Serialize turns the tree back into bytes for both Write and SaveToDocument. ParseDictionaryJson
 * stands apart and fills a caller's map from JSON text.
 */
#include "reader/framework/form/export/rf_form_config.h"

#include <json/json.h>
#include <libxml/tree.h>

#include <cstring>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/vl_xml2.h"

#include "reader/framework/form/export/rf_export_text.h"

namespace {

using rf_export::Key;

vl_widestring Name(const vl_xml2_node* node) {
  vl_widestring name;
  node->get_attribute_w("name", name);
  return name;
}

// Accepts a null node, so the loops in Index can pass on what get_child returns without a check of
// their own.
bool IsNamed(const vl_xml2_node* node, const char* name) {
  return node && node->get_name() == vl_bytestring(vl_bytestring_view(name));
}

// The file specification of the configuration among the embedded files.
pdf_object_dictionary* FindConfigFile(pdf_document* document) {
  if (!document) return nullptr;
  pdf_embedded_files files(document);
  vl_array<pdf_object*> values;
  files.get_values(values);
  // The match is on the whole file name, and the first entry that fits is returned. Load and
  // SaveToDocument both search here, so they agree on which file is the configuration.
  const vl_widestring wanted = vl_widestring::from_utf8(CRF_FormConfig::kFileName);
  for (int32_t i = 0; i < values.get_size(); ++i) {
    pdf_object* direct = pdf_object::get_direct(values[i]);
    // A specification may be stored by reference, hence the resolving step before the type test.
    // Entries that are neither dictionary nor stream are passed over and the search goes on.
    if (!direct || (direct->type != pdf_type_dictionary && direct->type != pdf_type_stream)) continue;
    pdf_object_dictionary* spec = pdf_object::get_dict(direct);
    if (spec && pdf_filespec::get_file_name_of(spec) == wanted) return spec;
  }
  return nullptr;
}

}  // namespace

// The nodes in both maps belong to this document, so every pointer handed out by FindDict,
// FindField or AddField ends with the configuration.
CRF_FormConfig::~CRF_FormConfig() {
  if (xml) vl_delete(xml);
}

CRF_FormConfig* CRF_FormConfig::Load(pdf_document* document) {
  pdf_object_dictionary* spec = FindConfigFile(document);
  if (!spec) return nullptr;
  pdf_object_stream* stream = pdf_filespec::find_embedded_stream(spec);
  if (!stream) return nullptr;
  // Declared before the reader, which is given its buffer, so the data is still there until
  // parsing is done and the reader is gone.
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  if (!acc.get_data()) return nullptr;
  vl_memory_streamreader reader(acc.get_data(), int32_t(acc.get_size()), false);
  return Parse(&reader);
}

CRF_FormConfig* CRF_FormConfig::Parse(vli_stream_reader* reader) {
  if (!reader) return nullptr;
  vl_xml2_doc* document = vl_xml2_parse_stream(reader);
  if (!document) return nullptr;
  auto* config = new CRF_FormConfig();
  // Index stores the document before it looks for a root, so even on failure the configuration is
  // its owner and deleting the configuration is enough. Deleting the document here as well would
  // free it twice.
  if (!config->Index(document)) {
    delete config;  // frees the document it took over
    return nullptr;
  }
  return config;
}

CRF_FormConfig* CRF_FormConfig::CreateEmpty() {
  vl_xml2_doc* document = vl_xml2_create_doc();
  if (!document) return nullptr;
  vl_xml2_node* root = vl_xml2_create_node("config");
  if (!root) {
    // No configuration owns the document yet at this point, so it has to be freed by hand.
    vl_delete(document);
    return nullptr;
  }
  document->set_root(root);
  auto* config = new CRF_FormConfig();
  config->Index(document);
  return config;
}

bool CRF_FormConfig::Index(vl_xml2_doc* document) {
  // Passing the document already held rebuilds the maps without freeing it. Without this test,
  // re-indexing would delete the tree it is about to read.
  if (document != xml) {
    if (xml) vl_delete(xml);
    xml = document;
  }
  // Cleared before the root check, so a document without a root leaves empty maps and not pointers
  // into the previous tree.
  dicts.clear();
  fields.clear();
  vl_xml2_node* root = xml ? xml->get_root() : nullptr;
  if (!root) return false;
  // Option lists are taken from the direct children of the root. Elements with other names,
  // "fields" among them, are skipped.
  for (int32_t i = 0; i < root->get_child_count(); ++i) {
    vl_xml2_node* node = root->get_child(i);
    if (!IsNamed(node, "dict")) continue;
    const vl_widestring name = Name(node);
    // Nameless entries stay in the tree but cannot be looked up. Assignment, unlike insert, lets a
    // later node of the same name replace the earlier one in the map.
    if (name.get_length()) dicts[Key(name)] = node;
  }
  vl_xml2_node* list = root->find_first_child("fields");
  // A configuration without field settings is valid and still counts as indexed.
  if (!list) return true;
  for (int32_t i = 0; i < list->get_child_count(); ++i) {
    vl_xml2_node* node = list->get_child(i);
    if (!IsNamed(node, "field")) continue;
    const vl_widestring name = Name(node);
    if (name.get_length()) fields[Key(name)] = node;
  }
  return true;
}

// Finds the list element that holds the field entries. With create set it adds one at the end of
// the root when missing, so null then means there is no root or no node could be made.
vl_xml2_node* CRF_FormConfig::FieldsNode(bool create) {
  vl_xml2_node* root = xml ? xml->get_root() : nullptr;
  if (!root) return nullptr;
  vl_xml2_node* list = root->find_first_child("fields");
  if (!list && create) {
    list = vl_xml2_create_node("fields");
    if (list) root->append_child(list);
  }
  return list;
}

// Works entry by entry: dicts go under the root, field entries under "fields". If ours has A and B
// and the other has B and C, the result is A, the other's B, and C. When a copy cannot be made it
// returns false, and the entries merged up to then stay.
bool CRF_FormConfig::Merge(const CRF_FormConfig& other) {
  // Copies each indexed node of `from` under `parent`, replacing ours of the
  // same name.
  auto take = [](const std::map<std::u16string, vl_xml2_node*>& from, std::map<std::u16string, vl_xml2_node*>& into,
                 vl_xml2_node* parent) {
    for (const auto& [name, node] : from) {
      // The copy keeps the other configuration's tree intact, since each tree is owned and freed
      // by its own configuration.
      vl_xml2_node* copy = node->clone();
      if (!copy) return false;
      auto it = into.find(name);
      if (it != into.end()) parent->remove_child(it->second);
      // Appending at the end also keeps a later Index consistent, because the last node of a name
      // wins there.
      parent->append_child(copy);
      // The map must move to the copy in the same step, as its old pointer names a node just taken
      // out of the tree.
      into[name] = copy;
    }
    return true;
  };
  vl_xml2_node* root = xml ? xml->get_root() : nullptr;
  if (!root || !take(other.dicts, dicts, root)) return false;
  vl_xml2_node* list = FieldsNode(true);
  return list && take(other.fields, fields, list);
}

std::string CRF_FormConfig::Serialize() const {
  if (!xml || !xml->handle()) return std::string();
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(xml->handle(), &buffer, &size, "UTF-8", 1);
  if (!buffer) return std::string();
  // The size is clamped because a negative int turned into size_t would ask for a huge string.
  std::string out(reinterpret_cast<const char*>(buffer), size_t(size > 0 ? size : 0));
  // The buffer was allocated by libxml2 and has to go back through its own xmlFree.
  xmlFree(buffer);
  return out;
}

int32_t CRF_FormConfig::Write(vli_stream_writer* writer) const {
  if (!writer) return 0;
  const std::string bytes = Serialize();
  if (bytes.empty()) return 0;
  return writer->write(bytes.data(), int32_t(bytes.size())) ? 1 : 0;
}

bool CRF_FormConfig::SaveToDocument(pdf_document* document) {
  if (!document) return false;
  // Serialising comes first, so a configuration that yields no bytes leaves the document
  // untouched.
  const std::string bytes = Serialize();
  if (bytes.empty()) return false;
  vl_memory_streamreader reader(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), false);
  const vl_widestring name = vl_widestring::from_utf8(kFileName);
  if (pdf_object_dictionary* existing = FindConfigFile(document)) {
    // An existing specification keeps its place among the embedded files and is only given new
    // data, so saving twice does not add a second entry.
    pdf_filespec spec(existing, nullptr, document);
    if (!spec.embed_stream(name, &reader)) return false;
  } else {
    const uint32_t number = pdf_filespec::create_embedded_file(document);
    if (!number) return false;
    pdf_object_dictionary* dict = pdf_as_dictionary(document->get_indirect_object(number));
    if (!dict) return false;
    pdf_filespec spec(dict, nullptr, document);
    if (!spec.embed_stream(name, &reader)) return false;
    pdf_embedded_files files(document);
    // A new specification must be registered here, or FindConfigFile would not come across it on
    // the next load or save.
    if (!files.add_file(dict)) return false;
  }
  // Reached only after the data is stored, so a failed save still reports IsModified. The pointer
  // is not null here, because Serialize returns nothing without a document.
  xml->set_modified(0);
  return true;
}

vl_xml2_node* CRF_FormConfig::FindDict(const vl_widestring& name) const {
  auto it = dicts.find(Key(name));
  return it == dicts.end() ? nullptr : it->second;
}

std::vector<vl_widestring> CRF_FormConfig::GetDictNames() const {
  std::vector<vl_widestring> names;
  // The map orders its keys by UTF-16 code unit, not by language rules: "B" comes before "a".
  for (const auto& entry : dicts)
    names.push_back(vl_widestring::construct(entry.first.data(), int32_t(entry.first.size())));
  return names;
}

vl_xml2_node* CRF_FormConfig::FindField(const vl_widestring& name) const {
  auto it = fields.find(Key(name));
  return it == fields.end() ? nullptr : it->second;
}

vl_xml2_node* CRF_FormConfig::AddField(const vl_widestring& name) {
  if (name.is_empty()) return nullptr;
  // Asking for a name that exists returns its entry, so callers can use this as find-or-create
  // without making duplicates.
  if (vl_xml2_node* node = FindField(name)) return node;
  vl_xml2_node* list = FieldsNode(true);
  if (!list) return nullptr;
  vl_xml2_node* node = vl_xml2_create_node("field");
  if (!node) return nullptr;
  node->set_attribute_w("name", name.view());
  list->append_child(node);
  // Keeps the index in step with the tree, so FindField sees the new entry without another Index
  // run.
  fields[Key(name)] = node;
  return node;
}

vl_widestring CRF_FormConfig::GetFieldAttribute(const vl_widestring& fieldName, const char* attribute) const {
  vl_widestring value;
  if (vl_xml2_node* node = FindField(fieldName)) node->get_attribute_w(attribute, value);
  return value;
}

bool CRF_FormConfig::IsModified() const { return xml && xml->is_modified(); }

// For example, [{"name":"unit","item":"kg"},{"name":"unit","item":5}] gives "unit" the list "kg",
// "5". Items keep their array order and add to what the map already holds for that name.
bool ParseDictionaryJson(std::map<std::u16string, std::vector<std::u16string>>& map, const char* text,
                         int32_t length) {
  if (!text) return false;
  const size_t size = length < 0 ? std::strlen(text) : size_t(length);
  if (size == 0) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // The whole text is parsed before the map is touched, which is what keeps the map unchanged on a
  // false return.
  if (!reader->parse(text, text + size, &root, &errors) || !root.isArray()) return false;
  for (const Json::Value& entry : root) {
    // Looking up a member by name on something that is not an object is an error in the JSON
    // library, so this test must come before the two lookups.
    if (!entry.isObject()) continue;
    const Json::Value& item = entry["item"];
    const Json::Value& name = entry["name"];
    auto scalar = [](const Json::Value& v) { return v.isString() || v.isNumeric() || v.isBool(); };
    // A missing member reads as null and fails this test, as do arrays and objects, which asString
    // cannot convert. Numbers and booleans pass and are stored as their text.
    if (!scalar(item) || !scalar(name)) continue;
    const std::string itemText = item.asString(), nameText = name.asString();
    if (itemText.empty() || nameText.empty()) continue;
    const vl_widestring wideItem = vl_widestring::from_utf8(itemText.c_str(), int32_t(itemText.size()));
    const vl_widestring wideName = vl_widestring::from_utf8(nameText.c_str(), int32_t(nameText.size()));
    map[Key(wideName)].push_back(Key(wideItem));
  }
  return true;
}
