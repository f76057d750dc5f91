// The interactive form's lookups, radio-button repairs and engine
// notifications (the events they run are in rf_interform_events.cpp).
#include <QList>

#include <string>
#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_widget_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {

// Under "AP", "N" holds the normal and "D" the pressed-down appearance. For a radio button each is
// a dictionary with one entry per state, "Off" plus a name for the selected state.
pdf_object_dictionary* AppearanceEntry(pdf_object_dictionary* widget, const char* key) {
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget, "AP");
  return pdf_object_dictionary::get_dict(ap, key);
}

bool IsOff(vl_bytestring_view key) { return key == vl_bytestring_view("Off"); }

// Every radio-button field of the form, in field-tree order.
template <typename Visit>
void ForEachRadioField(pdf_interform* form, Visit visit) {
  const int32_t count = form ? form->count_fields() : 0;
  for (int32_t f = 0; f < count; ++f) {
    pdf_formfield* field = form->get_field(f);
    if (field && field->get_field_type() == pdf_formfield::type_radio_button) visit(field);
  }
}

}  // namespace

// Appends to the list without clearing it, so GetWidgetsByName can gather several fields into one
// list. A control for which GetWidget returns nothing is left out, so the list can be shorter than
// the control count.
void CRF_InterForm::GetFieldWidgets(pdf_formfield* field, QList<CRF_Widget*>& list) {
  if (!field) return;
  for (int32_t i = 0; i < field->count_controls(); ++i)
    if (CRF_Widget* widget = GetWidget(field->get_control(i))) list.append(widget);
}

// An empty name asks for the widgets of the whole form. Any other name must exist in the field
// tree, and each field counted under it contributes its widgets.
void CRF_InterForm::GetWidgetsByName(const vl_widestring& name, QList<CRF_Widget*>& list) {
  pdf_interform* engine_form = GetPDFInterForm();
  if (!engine_form) return;
  if (name.is_empty()) {
    // One walk for the whole form; by index each field would walk again.
    pdf_field_list fields;
    if (!engine_form->collect_fields(fields)) return;
    for (pdf_formfield* field : fields) GetFieldWidgets(field, list);
    return;
  }
  if (!engine_form->get_field_tree().find_node(name)) return;
  const int32_t count = engine_form->count_fields(name);
  for (int32_t i = 0; i < count; ++i) GetFieldWidgets(engine_form->get_field(i, name), list);
}

// Unlike the widget lookups above, this empties the caller's list first, so it stays empty when
// there is no engine form or the fields can't be collected.
void CRF_InterForm::GetAllFieldNames(QList<vl_widestring>& names) {
  names.clear();
  pdf_interform* engine_form = GetPDFInterForm();
  pdf_field_list fields;
  if (!engine_form || !engine_form->collect_fields(fields)) return;
  for (pdf_formfield* field : fields)
    if (field) names.append(field->get_full_name());
}

// The engine may put a different control object in place of the renamed one and reports it through
// the reference. The widget map is keyed by control pointer, so the entry has to move to the new
// key, or later lookups would miss the widget.
bool CRF_InterForm::RenameControl(pdf_formcontrol*& control, vl_widestring& name) {
  if (!form || !control) return false;
  pdf_formcontrol* before = control;
  // The widget is looked up before the rename, while the old pointer is still the valid key.
  // Afterwards the old pointer serves as a map key only and is not dereferenced.
  CRF_Widget* cached = widgets.value(before, nullptr);
  const bool renamed = form->rename_control(control, name);
  if (renamed && control != before) {
    widgets.remove(before);
    if (cached) widgets.insert(control, cached);
  }
  return renamed;
}

// Reads the widget map directly, so controls without a widget object are passed over. The document
// to repaint comes from the widget's page list, and a widget without a list or an annotation
// handler triggers nothing.
void CRF_InterForm::UpdateFieldViews(pdf_formfield* field) {
  if (!field) return;
  for (int32_t i = 0; i < field->count_controls(); ++i) {
    CRF_Widget* widget = widgets.value(field->get_control(i), nullptr);
    CRF_PageAnnotList* list = widget ? widget->GetPageAnnotList() : nullptr;
    if (list && widget->GetAnnotHandler() && list->GetDocument()) list->GetDocument()->UpdateAllPageViews();
  }
}

void CRF_InterForm::ResetFieldAppearances(pdf_formfield* field) {
  if (!field || !document) return;
  for (int32_t i = 0; i < field->count_controls(); ++i) {
    pdf_formcontrol* control = field->get_control(i);
    if (!control) continue;
    if (CRF_Widget* widget = widgets.value(control, nullptr)) {
      vl_widestring text;
      bool formatted = false;
      // A null text tells the widget that OnFormat produced nothing. An empty text that was
      // produced is still passed on, so the two cases stay apart.
      const bool produced = OnFormat(field, text, formatted);
      // Buttons whose own streams show the new state keep them.
      widget->RefreshValueAppearance(produced ? &text : nullptr, true);
      continue;
    }
    // Pages never loaded have no widget object: the engine builds the
    // appearance from the control's own data.
    (void)pdf_generate_widget_appearance(control->get_widget(), document->GetPDFDocument(), form);
  }
}

// Gives radio buttons that lack a selected appearance one borrowed from another button of the same
// field. With two buttons whose "N" dictionaries are {Off, 1} and {Off}, the stream of "1" becomes
// the donor and the second button gets it under "On". A field with no donor stays as it is.
void CRF_InterForm::CompleteRadioAppearanceStates() {
  bool changed = false;
  ForEachRadioField(form, [&](pdf_formfield* field) {
    // Dictionaries to repair are collected first and filled after the control loop, because the
    // donor stream may sit on a later button than the one that needs it.
    std::vector<pdf_object_dictionary*> repairs;
    pdf_object* onStream = nullptr;
    for (int32_t c = 0; c < field->count_controls(); ++c) {
      pdf_formcontrol* control = field->get_control(c);
      pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
      pdf_object_dictionary* normal = AppearanceEntry(widget, "N");
      pdf_object_dictionary* down = AppearanceEntry(widget, "D");
      // One entry or none counts as incomplete. A "D" dictionary can need repair but is not
      // searched for a donor; only "N" dictionaries are.
      if (down && pdf_object_dictionary::get_count(down) <= 1) repairs.push_back(down);
      if (!normal) continue;
      if (pdf_object_dictionary::get_count(normal) > 1) {
        // The search stops at the first stream under a key other than "Off", so the earliest
        // suitable button supplies the donor for the whole field.
        for (int32_t pos = pdf_object_dictionary::get_start_position(normal); pos && !onStream;) {
          vl_bytestring_view key;
          pdf_object* value = nullptr;
          pdf_object_dictionary::get_next(normal, pos, key, value);
          pdf_object* direct = pdf_object::get_direct(value);
          if (!IsOff(key) && direct && direct->type == pdf_type_stream) onStream = direct;
        }
      } else {
        repairs.push_back(normal);
      }
    }
    if (repairs.empty() || !onStream) return;
    for (pdf_object_dictionary* dict : repairs) {
      // A numbered stream is an indirect object and can be shared by reference. A stream without a
      // number can't be referred to that way, so each repaired dictionary receives its own clone.
      if (onStream->objnum)
        (void)pdf_object_dictionary::set_at_reference(dict, "On", document->GetPDFDocument(), onStream->objnum);
      else if (pdf_object* copy = pdf_object::clone(onStream, false))
        (void)pdf_object_dictionary::set_at(dict, "On", copy);
      pdf_object::set_modified(dict);
    }
    changed = true;
  });
  // The flag covers all fields, so the document is marked changed once at most and stays unmarked
  // when nothing needed repair.
  if (changed && document) document->SetChanged(1, 1);
}

// Leaves at most one selected state in each "N" and "D" dictionary, treated separately. The first
// key other than "Off" in dictionary order stays: with 1, Off, 2 the entry 2 is removed, and "Off"
// is kept wherever it stands.
void CRF_InterForm::RemoveExtraRadioOnStates() {
  bool changed = false;
  ForEachRadioField(form, [&](pdf_formfield* field) {
    for (int32_t c = 0; c < field->count_controls(); ++c) {
      pdf_formcontrol* control = field->get_control(c);
      pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
      for (const char* state : {"N", "D"}) {
        pdf_object_dictionary* dict = AppearanceEntry(widget, state);
        if (!dict) continue;
        // Key names are copied out before anything is removed, so the walk doesn't run over a
        // dictionary that is changing and the names outlast their entries.
        std::vector<std::string> onKeys;
        for (int32_t pos = pdf_object_dictionary::get_start_position(dict); pos;) {
          vl_bytestring_view key;
          pdf_object* value = nullptr;
          pdf_object_dictionary::get_next(dict, pos, key, value);
          if (!IsOff(key)) onKeys.emplace_back(reinterpret_cast<const char*>(key.data()), size_t(key.get_length()));
        }
        for (size_t k = 1; k < onKeys.size(); ++k) {
          (void)pdf_object_dictionary::remove_at(dict, vl_bytestring_view(onKeys[k].c_str(), int32_t(onKeys[k].size())));
          changed = true;
        }
        if (onKeys.size() > 1) pdf_object::set_modified(dict);
      }
    }
  });
  if (changed && document) document->SetChanged(1, 1);
}

void CRF_InterForm::ClearFieldQueries() {
  if (!document) return;
  document->fieldQueries.clear();
  document->fieldQueryStates.clear();
}

// ---- notifications -------------------------------------------------------------------

int32_t CRF_InterForm::before_value_change(pdf_formfield* field, vl_widestring& value) {
  const int32_t type = field ? field->get_field_type() : 0;
  if (type != pdf_formfield::type_combo_box && type != pdf_formfield::type_text) return 0;
  bool committed = false;
  // The remembered commit is good for one use. If "12" was committed, a change to "12" skips the
  // commit event and a change to "13" runs it, and both clear the memory, so the next change is
  // checked afresh.
  if (field == keystrokeCommittedField) {
    committed = value == keystrokeCommittedValue;
    keystrokeCommittedField = nullptr;
    keystrokeCommittedValue = vl_widestring();
  }
  // The same one-use rule for validation. The comparison is made before OnKeyStrokeCommit receives
  // the value by reference, so it concerns the value as it arrived.
  bool validated = false;
  if (field == validatedField) {
    validated = value == validatedValue;
    validatedField = nullptr;
    validatedValue = vl_widestring();
  }
  if (!committed && !OnKeyStrokeCommit(field, value)) return -1;
  if (validated) return 1;
  return OnValidate(field, value) ? 1 : -1;
}

// List boxes have no remembered checks, so both events run for every selection change. The results
// mean the same as for text values.
int32_t CRF_InterForm::before_selection_change(pdf_formfield* field, vl_widestring& value) {
  if (!field || field->get_field_type() != pdf_formfield::type_list_box) return 0;
  if (!OnKeyStrokeCommit(field, value)) return -1;
  return OnValidate(field, value) ? 1 : -1;
}

namespace {
// The steps after any committed change, in their fixed order.
int32_t AfterChange(CRF_InterForm* form, pdf_formfield* field) {
  // Old query marks go first, then the appearances are rebuilt. Calculation follows logical
  // control and comes before logical verification, so verification sees calculated results. The
  // views are refreshed last, when the events have finished.
  ++form->afterChangeRuns;
  form->ClearFieldQueries();
  form->ResetFieldAppearances(field);
  form->OnValueChange(field);
  form->OnLogicalControl(field);
  form->OnCalculate(field);
  form->OnLogicalVerify(field);
  form->UpdateFieldViews(field);
  return 1;
}
}  // namespace

// Accepts the same field types as before_value_change. List boxes, check boxes and radio buttons
// reach AfterChange through their own notifications below.
int32_t CRF_InterForm::after_value_change(pdf_formfield* field) {
  const int32_t type = field ? field->get_field_type() : 0;
  if (type != pdf_formfield::type_combo_box && type != pdf_formfield::type_text) return 0;
  // Before anything shows or records the change.
  if (field->get_kind() == pdf_formfield::kind_rich_text) {
    // The font size is taken from the widget of the first control; 0 is passed when the field has
    // no control or that control has no widget.
    CRF_Widget* widget = field->count_controls() > 0 ? GetWidget(field->get_control(0)) : nullptr;
    (void)RF_KeepRichValueInStep(field, widget ? widget->GetFontSize() : 0);
  }
  return AfterChange(this, field);
}

int32_t CRF_InterForm::after_selection_change(pdf_formfield* field) {
  if (!field || field->get_field_type() != pdf_formfield::type_list_box) return 0;
  return AfterChange(this, field);
}

int32_t CRF_InterForm::after_checked_status_change(pdf_formfield* field, const vl_bytestring&) {
  const int32_t type = field ? field->get_field_type() : 0;
  if (type != pdf_formfield::type_check_box && type != pdf_formfield::type_radio_button) return 0;
  return AfterChange(this, field);
}

// Raises eventCounter for the duration of the reset. after_form_reset lowers it again, so the two
// calls must come in pairs.
int32_t CRF_InterForm::before_form_reset(pdf_interform*) {
  ++eventCounter;
  if (formNotify) formNotify->OnBeforeFormReset(this);
  return 1;
}

int32_t CRF_InterForm::after_form_reset(pdf_interform*) {
  // The counter is lowered before the events below, so they run outside the bracket opened by
  // before_form_reset. They take no field because the reset may have touched many, and the
  // listener is told last, once calculated values are in place.
  --eventCounter;
  ClearFieldQueries();
  OnInitialize();
  OnLogicalControl(nullptr);
  OnCalculate(nullptr);
  OnLogicalVerify(nullptr);
  if (formNotify) formNotify->OnAfterFormReset(this);
  return 1;
}

int32_t CRF_InterForm::before_form_import_data(pdf_interform*) {
  ++eventCounter;
  return 0;
}

// Closes the bracket opened by before_form_import_data. The events match those after a reset
// except that OnInitialize is not run and formNotify is not called.
int32_t CRF_InterForm::after_form_import_data(pdf_interform*) {
  --eventCounter;
  ClearFieldQueries();
  OnLogicalControl(nullptr);
  OnCalculate(nullptr);
  OnLogicalVerify(nullptr);
  return 1;
}
