// The widget's private field settings: the "Tabula" dictionary of its
// field's own dictionary, and the field keys "PMD" and "Lock".
#include <cstring>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_widget.h"

namespace {

// Name-like values are byte strings compared exactly.
bool HasValue(const pdf_object_dictionary* dict, const char* key, const char* value) {
  const pdf_object* object = pdf_object_dictionary::get_element_value(dict, key);
  if (!object || object->type != pdf_type_string) return false;
  return pdf_object::get_string(object) == vl_bytestring_view(value, static_cast<int32_t>(std::strlen(value)));
}

void SetByteString(pdf_object_dictionary* dict, const char* key, const char* value) {
  if (dict)
    (void)pdf_object_dictionary::set_at_string(dict, key,
                                               vl_bytestring::construct(value, static_cast<int32_t>(std::strlen(value))));
}

constexpr const char* kAspects[] = {"Fit", "Actual", "Scale", "Height", "Width"};

}  // namespace

pdf_formfield* CRF_Widget::GetField() {
  pdf_formcontrol* control = GetFormControl();
  return control ? control->get_field() : nullptr;
}

bool CRF_Widget::IsPictureField() {
  pdf_formfield* field = GetField();
  return field && field->get_kind() == pdf_formfield::kind_file_select &&
         HasValue(field->get_private_dict(), "FI", "Picture");
}

bool CRF_Widget::IsDataField() {
  pdf_formfield* field = GetField();
  return field && field->get_kind() == pdf_formfield::kind_file_select &&
         HasValue(field->get_private_dict(), "FI", "Data");
}

void CRF_Widget::SetFileSelectKind(int kind) {
  pdf_formfield* field = GetField();
  if (!field) return;
  if (kind == 1 || kind == 2) {
    SetByteString(field->get_or_create_private_dict(), "FI", kind == 1 ? "Picture" : "Data");
    return;
  }
  pdf_object_dictionary* own = field->get_private_dict();
  if (own && pdf_object_dictionary::key_exist(own, "FI")) (void)pdf_object_dictionary::remove_at(own, "FI");
}

int CRF_Widget::GetImageAspect() {
  pdf_formfield* field = GetField();
  if (!field) return 0;
  const pdf_object_dictionary* own = field->get_private_dict();
  for (int aspect = 1; aspect <= 4; ++aspect)
    if (HasValue(own, "ASPECT", kAspects[aspect])) return aspect;
  return 0;
}

void CRF_Widget::SetImageAspect(int aspect) {
  pdf_formfield* field = GetField();
  if (!field) return;
  SetByteString(field->get_or_create_private_dict(), "ASPECT", kAspects[aspect >= 1 && aspect <= 4 ? aspect : 0]);
}

vl_widestring CRF_Widget::GetFNS() {
  pdf_formfield* field = GetField();
  return field ? pdf_private_dict::get_text(field->get_private_dict(), "FNS") : vl_widestring();
}

void CRF_Widget::SetFNS(const vl_widestring& text) {
  pdf_formfield* field = GetField();
  pdf_object_dictionary* own = field ? field->get_or_create_private_dict() : nullptr;
  if (own) (void)pdf_object_dictionary::set_at(own, "FNS", pdf_object_string::create_from_unicode(text.view()));
}

vl_widestring CRF_Widget::GetTabTarget() {
  pdf_formfield* field = GetField();
  return field ? pdf_private_dict::get_text(field->get_private_dict(), "TAB") : vl_widestring();
}

void CRF_Widget::SetTabTarget(const vl_widestring& text) {
  pdf_formfield* field = GetField();
  // Removing needs no dictionary: create one only for a value.
  if (field) pdf_private_dict::set_text(text.is_empty() ? field->get_private_dict() : field->get_or_create_private_dict(), "TAB", text);
}

vl_widestring CRF_Widget::GetDSName() {
  pdf_formfield* field = GetField();
  return field ? pdf_private_dict::get_ds_name(field->get_private_dict()) : vl_widestring();
}

void CRF_Widget::SetDSName(const vl_widestring& text) {
  pdf_formfield* field = GetField();
  if (field)
    pdf_private_dict::set_ds_name(text.is_empty() ? field->get_private_dict() : field->get_or_create_private_dict(), text);
}

void CRF_Widget::SetDS(const vl_widestring& text) {
  pdf_formfield* field = GetField();
  if (field)
    pdf_private_dict::set_ds_data(text.is_empty() ? field->get_private_dict() : field->get_or_create_private_dict(), text);
}

void CRF_Widget::SetCodeName(const vl_widestring& text) {
  pdf_formfield* field = GetField();
  if (field)
    pdf_private_dict::set_text(text.is_empty() ? field->get_private_dict() : field->get_or_create_private_dict(),
                               "CodeName", text);
}

void CRF_Widget::SetCodeList(const pdf_text_list& codes, const pdf_text_list& titles) {
  if (pdf_formfield* field = GetField()) field->set_code_list(codes, titles);
}

void CRF_Widget::SetHandwritingField(bool handwriting) {
  pdf_formfield* field = GetField();
  if (!field) return;
  // Turning it off needs no private dictionary of its own.
  if (handwriting || field->get_private_dict()) field->set_handwriting_field(handwriting);
  pdf_object_dictionary* dict = field->get_field_dict();
  if (!handwriting && dict && pdf_object_dictionary::key_exist(dict, "Lock"))
    (void)pdf_object_dictionary::remove_at(dict, "Lock");
}

bool CRF_Widget::HasPMD() {
  pdf_formfield* field = GetField();
  return field && pdf_object_dictionary::key_exist(field->get_field_dict(), "PMD");
}

bool CRF_Widget::IsParamsField() {
  pdf_formfield* field = GetField();
  return field && field->get_full_name().equals_ascii("_tabula_params_");
}
