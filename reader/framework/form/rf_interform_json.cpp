// Field descriptions, field states and export records as JSON texts for the
// web page and the reader's windows. Nothing here changes the document.
#include <set>
#include <string>
#include <vector>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_field_tree.h"
#include "reader/framework/form/export/rf_export_text.h"
#include "reader/framework/form/export/rf_field_json.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_document.h"
#include "reader/framework/rf_reader.h"

namespace {

QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

QString FromWide(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const ushort*>(text.c_str()), text.get_length());
}

bool Listable(pdf_formfield* field) {
  return field && field->get_kind() != pdf_formfield::kind_unknown &&
         field->get_kind() != pdf_formfield::kind_push_button;
}

#define RF_DESCRIPTION_KEYS                                                                                      \
  "ext", "name", "cn_name", "alt_name", "ds_name", "controls", "type", "control_type", "rtf", "hw", "HW",       \
      "sign_date", "value_params", "value", "display_value", "visible", "code_name", "codes", "terms",         \
      "term_category", "embeded_codes", "ds_data"

Json::Value FieldJson(const Json::Value& all) { return RF_SelectMembers(all, {RF_DESCRIPTION_KEYS}); }
Json::Value ListedFieldJson(const Json::Value& all) { return RF_SelectMembers(all, {RF_DESCRIPTION_KEYS, "calculate"}); }
Json::Value ListedExtraJson(const Json::Value& all) {
  return RF_SelectMembers(all, {"ext", "name", "cn_name", "alt_name", "ds_name", "controls", "type", "control_type",
                                "rtf", "hw", "HW", "sign_date", "value_params", "value", "display_value", "visible",
                                "code_name", "codes", "terms", "term_category", "ds_data", "calculate"});
}

}  // namespace

namespace {

// The reader's marks and the form's states of one full name.
struct StateContext {
  CRF_InterForm* form;
  CRF_Document* document;
  CRF_Reader* reader;
  bool Queried(const vl_widestring& name) const { return document && document->HasFieldQueryState(name); }
  bool Frozen(const vl_widestring& name) const { return reader && reader->IsFrozenField(name); }
  bool ExternalLocked(const vl_widestring& name) const { return reader && reader->IsExternalLockedField(name); }
  bool MaskedName(const vl_widestring& name) const {
    return reader && !name.is_empty() && !reader->maskedFields.isEmpty() && reader->maskedFields.contains(FromWide(name));
  }
};

RF_FieldValue FormattedValue(CRF_InterForm* form, pdf_formfield* field) {
  RF_FieldValue value;
  value.value = form->FormatFieldValue(field, value.kind, value.handwriting);
  return value;
}

RF_FieldValue FormattedExtraValue(CRF_InterForm* form, const vl_widestring& name) {
  RF_FieldValue value;
  value.value = form->GetFormattedValueByName(name, value.kind, value.handwriting);
  return value;
}

// Every member a field's state or export record can take.
Json::Value FieldMembers(const StateContext& context, pdf_formfield* field) {
  const RF_FieldValue value = FormattedValue(context.form, field);
  Json::Value all = RF_DescribeField(field, value, RF_CodeToTitle(field, value.value));
  const vl_widestring name = field->get_full_name();
  const uint32_t flags = field->get_field_flags();
  all["read_only"] = (flags & 0x1) != 0;
  all["required"] = (flags & 0x2) != 0;
  all["allow_empty"] = field->is_allow_empty();
  all["is_na"] = field->is_na();
  all["na"] = field->is_na();
  all["void"] = field->is_void();
  all["user_checked"] = field->is_checked();
  all["locked"] = context.form->IsFieldSignatureLocked(name) != 0;
  all["queried"] = context.Queried(name);
  all["frozen"] = context.Frozen(name);
  all["externalLocked"] = context.ExternalLocked(name);
  all["masked"] = context.reader && context.reader->IsMaskedField(field);
  return all;
}

// Those of an extra field; "allow_empty" differs between the two texts.
Json::Value ExtraMembers(const StateContext& context, pdf_object_dictionary* entry, bool forExport) {
  const vl_widestring name = pdf_extra_field(entry).get_name();
  Json::Value all = RF_DescribeExtraField(entry, FormattedExtraValue(context.form, name));
  all["read_only"] = false;
  all["required"] = false;
  all["allow_empty"] = forExport;
  all["is_na"] = false;
  all["user_checked"] = false;
  all["locked"] = false;
  all["queried"] = context.Queried(name);
  all["frozen"] = context.Frozen(name);
  all["externalLocked"] = context.ExternalLocked(name);
  all["masked"] = context.MaskedName(name);
  return all;
}

// The fields of the document's widgets in reading order, each once (a
// name counts as seen also when its field is not listed).
std::vector<pdf_formfield*> FieldsInReadingOrder(pdf_document* document, pdf_interform* form) {
  std::vector<pdf_formfield*> out;
  if (!document || !form) return out;
  std::vector<WidgetOrderEntry> order;
  CollectWidgetOrder(document, form, order);
  std::set<std::u16string> seen;
  for (const WidgetOrderEntry& entry : order) {
    pdf_formfield* field = entry.control ? entry.control->get_field() : nullptr;
    if (!field) continue;
    if (!seen.insert(rf_export::Key(field->get_full_name())).second) continue;
    if (Listable(field)) out.push_back(field);
  }
  return out;
}

// The "ExtraFields" entries that have a name, in array order.
std::vector<pdf_object_dictionary*> NamedExtraFields(pdf_interform* form) {
  std::vector<pdf_object_dictionary*> out;
  for (int32_t i = 0; form && i < form->count_extra_fields(); ++i) {
    pdf_object_dictionary* entry = form->get_extra_field(i);
    if (entry && !pdf_extra_field(entry).get_name().is_empty()) out.push_back(entry);
  }
  return out;
}

}  // namespace

QString CRF_InterForm::GetFieldJson(pdf_formfield* field) {
  if (!field) return QString();
  const RF_FieldValue value = FormattedValue(this, field);
  return ToQString(RF_StyledJson(FieldJson(RF_DescribeField(field, value, RF_CodeToTitle(field, value.value)))));
}

QString CRF_InterForm::GetFieldInfoJson(const vl_widestring& name) {
  pdf_interform* engine = GetEngineForm();
  if (!engine) return QString();
  pdf_formfield* field = nullptr;
  if (name.is_empty()) {
    field = engine->get_field(0);
  } else if (engine->get_field_tree().find_node(name)) {
    field = engine->get_field(0, name);
  }
  if (field) return GetFieldJson(field);
  pdf_object_dictionary* entry = name.is_empty() ? nullptr : engine->find_extra_field(name);
  if (!entry) return QString();
  const Json::Value all = RF_DescribeExtraField(entry, FormattedExtraValue(this, name));
  return ToQString(RF_StyledJson(ListedFieldJson(all)));
}

QString CRF_InterForm::GetFieldsJson() {
  Json::Value list(Json::arrayValue);
  pdf_interform* engine = GetEngineForm();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  for (pdf_formfield* field : FieldsInReadingOrder(pdf, engine)) {
    const RF_FieldValue value = FormattedValue(this, field);
    list.append(ListedFieldJson(RF_DescribeField(field, value, RF_CodeToTitle(field, value.value))));
  }
  for (pdf_object_dictionary* entry : NamedExtraFields(engine)) {
    const vl_widestring name = pdf_extra_field(entry).get_name();
    list.append(ListedExtraJson(RF_DescribeExtraField(entry, FormattedExtraValue(this, name))));
  }
  return ToQString(RF_StyledJson(list));
}

QString CRF_InterForm::GetFieldStates() {
  Json::Value states(Json::objectValue);
  pdf_interform* engine = GetEngineForm();
  const StateContext context{this, document, document ? document->GetReader() : nullptr};
  const int32_t count = engine ? engine->count_fields() : 0;
  for (int32_t i = 0; i < count; ++i) {
    pdf_formfield* field = engine->get_field(i);
    if (!Listable(field)) continue;
    states[rf_export::Utf8(field->get_full_name())] = RF_SelectMembers(
        FieldMembers(context, field),
        {"HW", "allow_empty", "alt_name", "calculate", "cn_name", "control_type", "controls", "ds_name",
         "externalLocked", "frozen", "hw", "is_na", "locked", "masked", "na", "queried", "read_only", "rtf",
         "sign_date", "sign_user", "type", "user_checked", "value", "value_params", "visible", "void"});
  }
  // An extra field of a field's name replaces that field's state.
  for (pdf_object_dictionary* entry : NamedExtraFields(engine)) {
    states[rf_export::Utf8(pdf_extra_field(entry).get_name())] = RF_SelectMembers(
        ExtraMembers(context, entry, false),
        {"HW", "allow_empty", "alt_name", "calculate", "cn_name", "control_type", "controls", "ds_name", "ext",
         "externalLocked", "frozen", "hw", "is_na", "locked", "masked", "queried", "read_only", "rtf", "sign_date",
         "sign_user", "type", "user_checked", "value", "value_params", "visible"});
  }
  return ToQString(RF_StyledJson(states));
}

QString CRF_InterForm::GetExportFieldsJson() {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return QString();
  pdf_interform* engine = GetEngineForm();
  const StateContext context{this, document, document->GetReader()};
  Json::Value list(Json::arrayValue);
  for (pdf_formfield* field : FieldsInReadingOrder(pdf, engine)) {
    list.append(RF_SelectMembers(FieldMembers(context, field),
                                 {"HW", "allow_empty", "alt_name", "calculate", "cn_name", "display_value", "ds_name",
                                  "ext", "hw", "is_na", "locked", "na", "name", "read_only", "required", "rtf",
                                  "sign_date", "type", "user_checked", "value", "value_params", "visible", "void"}));
  }
  for (pdf_object_dictionary* entry : NamedExtraFields(engine)) {
    list.append(RF_SelectMembers(ExtraMembers(context, entry, true),
                                 {"HW", "allow_empty", "alt_name", "calculate", "cn_name", "display_value", "ds_name",
                                  "ext", "hw", "is_na", "locked", "name", "read_only", "required", "rtf", "sign_date",
                                  "type", "value", "value_params", "visible"}));
  }
  return ToQString(RF_FastJson(list));
}
