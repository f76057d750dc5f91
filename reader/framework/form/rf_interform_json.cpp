// Field descriptions, field states and export records as JSON texts for the
// web page and the reader's windows. Nothing here changes the document.
#include <map>
#include <set>
#include <string>
#include <unordered_set>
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
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_signature_status.h"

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

// The member sets of the texts.
constexpr uint64_t kDescription = rf_ext | rf_name | rf_cn_name | rf_alt_name | rf_ds_name | rf_controls | rf_type |
                                  rf_control_type | rf_rtf | rf_hw | rf_HW | rf_sign_date | rf_value_params |
                                  rf_value | rf_display_value | rf_visible | rf_code_name | rf_codes | rf_terms |
                                  rf_term_category | rf_embeded_codes | rf_ds_data;
constexpr uint64_t kListed = kDescription | rf_calculate;
constexpr uint64_t kListedExtra = kListed & ~rf_embeded_codes;
constexpr uint64_t kStateField = rf_HW | rf_allow_empty | rf_alt_name | rf_calculate | rf_cn_name | rf_control_type |
                                 rf_controls | rf_ds_name | rf_externalLocked | rf_frozen | rf_hw | rf_is_na |
                                 rf_locked | rf_masked | rf_na | rf_queried | rf_read_only | rf_rtf | rf_sign_date |
                                 rf_sign_user | rf_type | rf_user_checked | rf_value | rf_value_params | rf_visible |
                                 rf_void;
constexpr uint64_t kStateExtra = (kStateField & ~(rf_na | rf_void)) | rf_ext;
constexpr uint64_t kExportField = rf_HW | rf_allow_empty | rf_alt_name | rf_calculate | rf_cn_name | rf_display_value |
                                  rf_ds_name | rf_ext | rf_hw | rf_is_na | rf_locked | rf_na | rf_name | rf_read_only |
                                  rf_required | rf_rtf | rf_sign_date | rf_type | rf_user_checked | rf_value |
                                  rf_value_params | rf_visible | rf_void;
constexpr uint64_t kExportExtra = kExportField & ~(rf_na | rf_void | rf_user_checked);

}  // namespace

namespace {

// The reader's marks and the form's states of one full name.
struct StateContext {
  CRF_InterForm* form;
  CRF_Document* document;
  CRF_Reader* reader;
  // The document has a signature list, so a signature may lock a field.
  bool signatures = false;
  // With a list: the names handwriting values lock, collected once per text.
  std::unordered_set<std::u16string> handwritingLocks = {};
  bool Queried(const vl_widestring& name) const { return document && document->HasFieldQueryState(name); }
  bool Frozen(const vl_widestring& name) const { return reader && reader->IsFrozenField(name); }
  bool ExternalLocked(const vl_widestring& name) const { return reader && reader->IsExternalLockedField(name); }
  bool MaskedName(const vl_widestring& name) const {
    return reader && !name.is_empty() && !reader->maskedFields.isEmpty() && reader->maskedFields.contains(FromWide(name));
  }
};

// Asks the signature module for the document's list once per text: without
// a list no signature locks a field, and asking again for every field would
// make the module try to build it again for every field.
bool HasSignatureList(CRF_Document* document, CRF_Reader* reader) {
  IRF_SignatureStatus* status = document ? RF_GetSignatureStatus(reader) : nullptr;
  if (!status) return false;
  if (status->GetSignatureList(document)) return true;
  if (status->GetCurrentDocument() == document) return false;
  status->BuildSignatureList(document);
  return status->GetSignatureList(document) != nullptr;
}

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

// A field's description members of the set and its state members, into a
// value tree (RF_ValueMembers) or straight into text (RF_JsonMembers).
template <typename Sink>
void FieldMembers(const StateContext& context, pdf_formfield* field, uint64_t members, Sink& out) {
  RF_DescribeField(field, FormattedValue(context.form, field), &RF_CodeToTitle, members, out);
  if (!(members & (rf_read_only | rf_required | rf_allow_empty | rf_is_na | rf_locked))) return;
  const vl_widestring name = field->get_full_name();
  const uint32_t flags = field->get_field_flags();
  const bool na = field->is_na();
  if (members & rf_read_only) out.Set("read_only", (flags & 0x1) != 0);
  if (members & rf_required) out.Set("required", (flags & 0x2) != 0);
  if (members & rf_allow_empty) out.Set("allow_empty", field->is_allow_empty());
  if (members & rf_is_na) out.Set("is_na", na);
  if (members & rf_na) out.Set("na", na);
  if (members & rf_void) out.Set("void", field->is_void());
  if (members & rf_user_checked) out.Set("user_checked", field->is_checked());
  if (members & rf_locked)
    out.Set("locked", context.signatures && context.form->IsFieldSignatureLocked(name, context.handwritingLocks) != 0);
  if (members & rf_queried) out.Set("queried", context.Queried(name));
  if (members & rf_frozen) out.Set("frozen", context.Frozen(name));
  if (members & rf_externalLocked) out.Set("externalLocked", context.ExternalLocked(name));
  if (members & rf_masked) out.Set("masked", context.reader && context.reader->IsMaskedField(field));
}

// An extra field's; "allow_empty" differs between the state and export texts.
template <typename Sink>
void ExtraMembers(const StateContext& context, pdf_object_dictionary* entry, uint64_t members, bool forExport,
                  Sink& out) {
  const vl_widestring name = pdf_extra_field(entry).get_name();
  RF_DescribeExtraField(entry, FormattedExtraValue(context.form, name), members, out);
  if (members & rf_read_only) out.Set("read_only", false);
  if (members & rf_required) out.Set("required", false);
  if (members & rf_allow_empty) out.Set("allow_empty", forExport);
  if (members & rf_is_na) out.Set("is_na", false);
  if (members & rf_user_checked) out.Set("user_checked", false);
  if (members & rf_locked) out.Set("locked", false);
  if (members & rf_queried) out.Set("queried", context.Queried(name));
  if (members & rf_frozen) out.Set("frozen", context.Frozen(name));
  if (members & rf_externalLocked) out.Set("externalLocked", context.ExternalLocked(name));
  if (members & rf_masked) out.Set("masked", context.MaskedName(name));
}

Json::Value FieldObject(const StateContext& context, pdf_formfield* field, uint64_t members) {
  Json::Value out(Json::objectValue);
  RF_ValueMembers sink{out};
  FieldMembers(context, field, members, sink);
  return out;
}

Json::Value ExtraObject(const StateContext& context, pdf_object_dictionary* entry, uint64_t members, bool forExport) {
  Json::Value out(Json::objectValue);
  RF_ValueMembers sink{out};
  ExtraMembers(context, entry, members, forExport, sink);
  return out;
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
  const StateContext context{this, document, nullptr};
  return ToQString(RF_StyledJson(FieldObject(context, field, kDescription)));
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
  const StateContext context{this, document, nullptr};
  return ToQString(RF_StyledJson(ExtraObject(context, entry, kListed, false)));
}

// The two long texts are written directly: building the value tree first
// and serialising it took several times as long as the serialising alone.
QString CRF_InterForm::GetFieldsJson() {
  pdf_interform* engine = GetEngineForm();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  const StateContext context{this, document, nullptr};
  const std::vector<pdf_formfield*> fields = FieldsInReadingOrder(pdf, engine);
  const std::vector<pdf_object_dictionary*> extras = NamedExtraFields(engine);
  std::vector<RF_JsonMembers> list(fields.size() + extras.size());
  size_t at = 0;
  for (pdf_formfield* field : fields) FieldMembers(context, field, kListed, list[at++]);
  for (pdf_object_dictionary* entry : extras) ExtraMembers(context, entry, kListedExtra, false, list[at++]);
  return ToQString(RF_StyledJson(list));
}

QString CRF_InterForm::GetFieldStates() {
  std::map<std::string, RF_JsonMembers> states;
  pdf_interform* engine = GetEngineForm();
  StateContext context{this, document, document ? document->GetReader() : nullptr};
  context.signatures = HasSignatureList(document, context.reader);
  if (context.signatures) context.handwritingLocks = HandwritingLockedNames();
  // The fields in the order of their running indexes, taken in one walk; a
  // later entry of a name replaces the earlier one.
  pdf_field_list fields;
  if (engine) (void)engine->collect_fields(fields);
  for (int32_t i = 0; i < fields.get_size(); ++i) {
    pdf_formfield* field = fields[i];
    if (!Listable(field)) continue;
    RF_JsonMembers& entry = states[rf_export::Utf8(field->get_full_name())];
    entry = RF_JsonMembers();
    FieldMembers(context, field, kStateField, entry);
  }
  // An extra field of a field's name replaces that field's state.
  for (pdf_object_dictionary* extra : NamedExtraFields(engine)) {
    RF_JsonMembers& entry = states[rf_export::Utf8(pdf_extra_field(extra).get_name())];
    entry = RF_JsonMembers();
    ExtraMembers(context, extra, kStateExtra, false, entry);
  }
  return ToQString(RF_StyledJson(states));
}

QString CRF_InterForm::GetExportFieldsJson() {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return QString();
  pdf_interform* engine = GetEngineForm();
  StateContext context{this, document, document->GetReader()};
  context.signatures = HasSignatureList(document, context.reader);
  if (context.signatures) context.handwritingLocks = HandwritingLockedNames();
  Json::Value list(Json::arrayValue);
  for (pdf_formfield* field : FieldsInReadingOrder(pdf, engine)) list.append(FieldObject(context, field, kExportField));
  for (pdf_object_dictionary* entry : NamedExtraFields(engine))
    list.append(ExtraObject(context, entry, kExportExtra, true));
  return ToQString(RF_FastJson(list));
}
