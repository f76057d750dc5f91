// Whether a field takes typed input, handwriting or a picked value during
// data capture.
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"

namespace {

pdf_formfield* FieldOf(CRF_Widget* widget) { return widget ? widget->GetFormField() : nullptr; }

bool IsReaderReadOnly(const CRF_Reader* reader) {
  return !reader || (!reader->unlockPending && !reader->editFormPermission && !reader->editAnnotPermission &&
                     !reader->editSignPermission && !reader->markPermission);
}

bool ListHas(const pdf_text_list& list, const vl_widestring& name) {
  for (int32_t i = 0; i < list.get_size(); ++i)
    if (list.get_at(i) == name) return true;
  return false;
}

// The exclusions shared by typing and handwriting; true when one applies.
bool IsExcluded(CRF_Widget* widget, pdf_formfield* field) {
  if (!field) return true;
  CRF_Reader* reader = widget->GetReader();
  if (IsReaderReadOnly(reader)) return true;
  if (field->is_na() || field->is_void()) return true;
  const int type = field->get_field_type();
  if (type == pdf_formfield::type_push_button || type == pdf_formfield::type_signature) return true;
  if (type == pdf_formfield::type_text &&
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(field->get_field_dict(), "PMD")))
    return true;
  if (reader->IsMaskedField(field)) return true;
  const vl_widestring name = field->get_full_name();
  return reader->IsFrozenField(name) || reader->IsExternalLockedField(name);
}

bool StartsWithFormatCall(const vl_widestring& script) {
  static const char* const kCalls[] = {"AFNumber_Format", "AFPercent_Format", "AFDate_Format", "AFTime_Format",
                                       "AFSpecial_Format"};
  for (const char* call : kCalls) {
    const vl_widestring prefix = vl_widestring::from_utf8(call);
    if (script.get_length() >= prefix.get_length() && script.left(prefix.get_length()) == prefix) return true;
  }
  return false;
}

}  // namespace

bool CRF_Widget::IsFillable(CRF_Widget* widget) {
  pdf_formfield* field = FieldOf(widget);
  return field && !field->is_read_only() && !IsExcluded(widget, field);
}

bool CRF_Widget::CanTakeHandwriting(CRF_Widget* widget) {
  pdf_formfield* field = FieldOf(widget);
  if (IsExcluded(widget, field)) return false;
  if (!field->is_read_only()) return true;
  // A field that locked itself when its writing was signed, and was not
  // read-only before, may be written again.
  if (!field->has_handwriting_value()) return false;
  const vl_widestring name = field->get_full_name();
  pdf_sigfield own(field->get_field_dict());
  pdf_text_list locked;
  own.get_lock_fields(widget->GetInterForm() ? widget->GetInterForm()->GetPDFInterForm() : nullptr, locked);
  if (!ListHas(locked, name)) return false;
  pdf_text_list previous;
  own.get_prev_readonly(previous);
  return !ListHas(previous, name);
}

bool CRF_Widget::HasValuePicker(CRF_Widget* widget) {
  pdf_formfield* field = FieldOf(widget);
  if (!field || field->get_field_type() != pdf_formfield::type_text) return false;
  // A code list in the field's private dictionary gives a pick list.
  pdf_text_list codes;
  pdf_text_list titles;
  pdf_private_dict::get_code_list(field->get_private_dict(), codes, titles);
  if (codes.get_size() > 0) return true;
  CRF_InterForm* form = widget->GetInterForm();
  if (CRF_FormConfig* config = form ? form->GetFormConfig() : nullptr) {
    const vl_widestring options = config->GetFieldAttribute(field->get_full_name(), "options");
    if (!options.is_empty() && config->FindDict(options)) return true;
  }
  if (field->is_handwriting_field()) return true;
  pdf_object_dictionary* format = pdf_object_dictionary::get_dict(field->get_additional_action(), "F");
  return StartsWithFormatCall(pdf_object_dictionary::get_unicode_text(format, "JS"));
}
