// Loading the data specification JSON: the current layout ("data_check_list")
// and the older one ("data_spec_table_list"). Malformed entries are skipped.
#include "reader/framework/form/rf_data_spec.h"

#include <json/json.h>

#include <exception>
#include <memory>

namespace {

// Texts come only from JSON strings; any other type reads as empty.
vl_widestring Text(const Json::Value& object, const char* key) {
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  if (!value || !value->isString()) return vl_widestring();
  const char* begin = nullptr;
  const char* end = nullptr;
  value->getString(&begin, &end);
  return vl_widestring::from_utf8(begin, static_cast<int32_t>(end - begin));
}

// Flags come only from JSON numbers, non-zero meaning true (true reads false).
int32_t Flag(const Json::Value& object, const char* key) {
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  if (!value || !value->isNumeric() || value->isBool()) return 0;
  return value->asDouble() != 0.0 ? 1 : 0;
}

const Json::Value& Member(const Json::Value& object, const char* key) {
  static const Json::Value null;
  if (!object.isObject()) return null;
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  return value ? *value : null;
}

QByteArray Indented(const Json::Value& object) {
  Json::StreamWriterBuilder builder;
  const std::string text = Json::writeString(builder, object);
  return QByteArray(text.data(), static_cast<int>(text.size()));
}

void AppendCodes(CRF_DataSpecField& field, const Json::Value& object) {
  const Json::Value& list = Member(object, "code_list");
  if (!list.isArray()) return;
  for (const Json::Value& item : list) {
    if (!item.isObject()) continue;
    vl_widestring code = Text(item, "item_code");
    if (code.is_empty()) continue;  // its title goes with it
    field.codes.push_back(std::move(code));
    field.titles.push_back(Text(item, "item_title"));
  }
}

// The keys shared by every loader.
void ReadCommon(CRF_DataSpecField& field, const Json::Value& object) {
  field.name = Text(object, "name");
  field.displayName = Text(object, "cn_name");
  field.type = Text(object, "type");
  field.format = Text(object, "format");
  field.minimum = Text(object, "min");
  field.maximum = Text(object, "max");
  field.includeMin = Flag(object, "include_min");
  field.includeMax = Flag(object, "include_max");
  field.description = Text(object, "desc");
  field.allowEmpty = Flag(object, "allow_empty");
  field.disablePastDate = Flag(object, "disable_past_date");
  field.disableFutureDate = Flag(object, "disable_future_date");
}

// The keys of the older-layout tables and of "ext_fields" beyond the shared ones.
void ReadFull(CRF_DataSpecField& field, const Json::Value& object) {
  ReadCommon(field, object);
  field.fieldName = Text(object, "field_name");
  field.length = Text(object, "length");
  field.code = Text(object, "code");
  field.defaultValue = Text(object, "default");
  field.sourceJson = Indented(object);
}

}  // namespace

bool CRF_DataSpec::LoadJson(const QByteArray& utf8) {
  if (utf8.isEmpty()) return false;
  Json::Value root;
  Json::CharReaderBuilder builder;  // default nesting limit
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (!reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &root, &errors)) return false;
  } catch (const std::exception&) {
    return false;  // the reader throws past its nesting limit
  }
  if (!root.isObject()) return false;

  if (root.isMember("data_check_list")) {
    LoadDataCheckList(Member(root, "data_check_list"));
    LoadLogicScripts(Member(root, "logical_script_list"));
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      initializeScript.release();
      const Json::Value& init = Member(root, "initialize_script");
      if (init.isObject()) initializeScript = Text(init, "script");
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      logicalControlScript.release();
      const Json::Value& control = Member(root, "logical_control");
      if (control.isObject()) logicalControlScript = Text(control, "script");
    }
    LoadLogicVerifyList(Member(root, "logical_verify_list"));
  } else {
    LoadTableList(Member(root, "data_spec_table_list"));
    LoadLogicScripts(Member(root, "logical_script_list"));
  }
  if (root.isMember("ext_fields")) LoadExtFields(Member(root, "ext_fields"));
  return true;
}

void CRF_DataSpec::LoadDataCheckList(const Json::Value& list) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (!list.isArray()) return;
  for (const Json::Value& object : list) {
    if (!object.isObject()) continue;
    const vl_widestring name = Text(object, "name");
    if (name.is_empty()) continue;
    CRF_DataSpecField* field = GetOrCreateField(nullptr, name);
    ReadCommon(*field, object);
    field->codes.clear();
    field->titles.clear();
    AppendCodes(*field, object);
  }
}

void CRF_DataSpec::LoadTableList(const Json::Value& list) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  ClearFields();
  if (!list.isArray()) return;
  for (const Json::Value& table : list) {
    if (!table.isObject()) continue;
    const vl_widestring tableName = Text(table, "name");
    if (tableName.is_empty()) continue;
    if (!HasTable(tableName)) AddTable(tableName, Text(table, "cn_name"));
    const Json::Value& specs = Member(table, "data_specs");
    if (!specs.isArray()) continue;
    for (const Json::Value& object : specs) {
      if (!object.isObject()) continue;
      const vl_widestring name = Text(object, "name");
      if (name.is_empty()) continue;
      CRF_DataSpecField* field = GetOrCreateField(&tableName, name);
      ReadFull(*field, object);
      field->tableName = tableName;
      AppendCodes(*field, object);
    }
  }
}

void CRF_DataSpec::LoadExtFields(const Json::Value& object) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  extFields.clear();
  if (!object.isObject()) return;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string member = it.name();
    const Json::Value& value = *it;
    if (member.empty() || !value.isObject()) continue;
    const vl_widestring name = Text(value, "name");
    if (name.is_empty()) continue;
    CRF_DataSpecField* field = GetOrCreateField(nullptr, name);
    ReadFull(*field, value);
    field->tableName = Text(value, "table_name");
    const vl_widestring memberName = vl_widestring::from_utf8(member.data(), static_cast<int32_t>(member.size()));
    extFields[KeyOf(memberName)] = field;
    AppendCodes(*field, value);
  }
}

void CRF_DataSpec::LoadLogicScripts(const Json::Value& list) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  ClearScripts();
  if (!list.isArray()) return;
  for (const Json::Value& object : list) {
    if (!object.isObject()) continue;
    const vl_widestring name = Text(object, "name");
    if (name.is_empty()) continue;
    CRF_DataSpecScript* script = NewScript(name);
    script->name = name;
    script->dsName = Text(object, "ds_name");
    script->calcScript = Text(object, "calc_script");
    script->checkScript = Text(object, "check_script");
    script->checkDesc = Text(object, "check_desc");
    script->validScript = Text(object, "valid_script");
    script->buttonUpScript = Text(object, "button_up_script");
    script->blurScript = Text(object, "blur_script");
    script->changeScript = Text(object, "change_script");
    script->forbidden = Flag(object, "forbidden");
  }
}

void CRF_DataSpec::LoadLogicVerifyList(const Json::Value& list) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  logicalVerifyList.clear();
  if (!list.isArray()) return;
  for (const Json::Value& object : list) {
    if (!object.isObject()) continue;
    const vl_widestring script = Text(object, "script");
    if (script.is_empty()) continue;
    const vl_widestring dvpNo = Text(object, "dvp_no");
    QVariantMap entry;
    entry.insert(QStringLiteral("dvp_no"),
                 QString::fromUtf16(reinterpret_cast<const char16_t*>(dvpNo.c_str()), dvpNo.get_length()));
    entry.insert(QStringLiteral("script"),
                 QString::fromUtf16(reinterpret_cast<const char16_t*>(script.c_str()), script.get_length()));
    logicalVerifyList.append(entry);
  }
}

CRF_DataSpecField* CRF_DataSpec::GetOrCreateField(const vl_widestring* tableName, const vl_widestring& name) {
  std::unique_ptr<CRF_DataSpecField>& slot = fields[KeyOf(name)];
  if (slot) return slot.get();
  slot = std::make_unique<CRF_DataSpecField>();
  if (tableName) tableFields[KeyOf(*tableName)].push_back(name);
  return slot.get();
}

bool CRF_DataSpec::HasTable(const vl_widestring& tableName) const {
  return tableTitles.find(KeyOf(tableName)) != tableTitles.end();
}

void CRF_DataSpec::AddTable(const vl_widestring& tableName, const vl_widestring& displayName) {
  tableTitles[KeyOf(tableName)] = displayName;
  tableNames.push_back(tableName);
}

CRF_DataSpecScript* CRF_DataSpec::NewScript(const vl_widestring& name) {
  std::unique_ptr<CRF_DataSpecScript>& slot = scripts[KeyOf(name)];
  slot = std::make_unique<CRF_DataSpecScript>();
  return slot.get();
}

CRF_DataSpecField* CRF_DataSpec::FindField(const vl_widestring& name) const {
  auto it = fields.find(KeyOf(name));
  return it == fields.end() ? nullptr : it->second.get();
}

CRF_DataSpecScript* CRF_DataSpec::FindScript(const vl_widestring& name) const {
  auto it = scripts.find(KeyOf(name));
  return it == scripts.end() ? nullptr : it->second.get();
}

bool CRF_DataSpec::SetScriptForbidden(const vl_widestring& name, bool forbidden) {
  CRF_DataSpecScript* script = FindScript(name);
  if (!script) return false;
  script->forbidden = forbidden ? 1 : 0;
  return true;
}

std::vector<vl_widestring> CRF_DataSpec::GetTableFieldNames(const vl_widestring& tableName) const {
  auto it = tableFields.find(KeyOf(tableName));
  return it == tableFields.end() ? std::vector<vl_widestring>() : it->second;
}
