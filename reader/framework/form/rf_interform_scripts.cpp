// Field and widget scripts by trigger (data specification or the document's
// own actions), the embedded-script getters and setters, and choice options
// taken from the data specification's code lists.
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_script_pass.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"

namespace {

// What the engine's sharing tests need of the form. A widget counts with its
// own "AA" only: the field's inherited one is not a second user of it.
class RF_ActionForm final : public pdf_action_form {
 public:
  // The form may be null: the field tree is then null too, while the per-field calls below work
  // from the field alone.
  explicit RF_ActionForm(pdf_interform* form) : form(form) {}
  pdf_field_tree* get_field_tree() override { return form ? &form->get_field_tree() : nullptr; }
  pdf_object_dictionary* get_field_dict(pdf_formfield* field) override { return field->get_field_dict(); }
  pdf_object_dictionary* get_field_additional_action(pdf_formfield* field) override {
    return field->get_additional_action();
  }
  int32_t count_controls(pdf_formfield* field) override { return field->count_controls(); }
  pdf_object_dictionary* get_control_dict(pdf_formfield* field, int32_t index) override {
    pdf_formcontrol* control = field->get_control(index);
    return control ? control->get_widget() : nullptr;
  }
  pdf_object_dictionary* get_control_additional_action(pdf_formfield* field, int32_t index) override {
    // The "AA" is read straight from the widget dictionary, because the control's own getter is
    // not limited to what the widget itself holds. A missing control counts as having no
    // dictionary.
    pdf_formcontrol* control = field->get_control(index);
    return control ? pdf_object_dictionary::get_dict(control->get_widget(), vl_bytestring_view("AA")) : nullptr;
  }

 private:
  pdf_interform* form;
};

vl_widestring ScriptOf(pdf_object_dictionary* additional, int32_t trigger) {
  return pdf_aaction(additional).get_action(trigger).get_javascript();
}

// Only these four triggers have a column in a record. SpecScript turns other triggers away before
// it dereferences the result, so a trigger added here must be added to its two tests as well.
const vl_widestring* SpecScriptOf(const CRF_DataSpecScript& record, int32_t trigger) {
  switch (trigger) {
    case pdf_aaction::button_up: return &record.buttonUpScript;
    case pdf_aaction::lose_focus: return &record.blurScript;
    case pdf_aaction::validate: return &record.validScript;
    case pdf_aaction::calculate: return &record.calcScript;
    default: return nullptr;
  }
}

// The data specification's script for the trigger; empty when switched off,
// absent, forbidden or empty.
vl_widestring SpecScript(CRF_InterForm& form, pdf_formfield* field, int32_t trigger, CRF_Reader* reader) {
  // The cheap switches come first, so that no lookup by field name is made when specification
  // scripts are off or no specification is loaded.
  if (!reader || !reader->enableSystemJS || !reader->dataSpec) return {};
  const bool fieldTrigger = trigger == pdf_aaction::validate || trigger == pdf_aaction::calculate;
  const bool widgetTrigger = trigger == pdf_aaction::button_up || trigger == pdf_aaction::lose_focus;
  if (!fieldTrigger && !widgetTrigger) return {};
  // The record is found by field even for the widget triggers, so all widgets of one field share
  // the same button or blur script.
  const CRF_DataSpecScript* record = form.FindLogicScript(*reader->dataSpec, field);
  if (!record || record->forbidden) return {};
  return *SpecScriptOf(*record, trigger);
}

// Steps shared by the field and widget setters for a non-empty script:
// copy a shared "AA", write into the action or a new one, and report the
// dictionary to store as the owner's own "AA" (null when it stays).
pdf_object_dictionary* WriteScript(pdf_interform* form, pdf_document* holder, pdf_object_dictionary* additional,
                                   const pdf_object_dictionary* sharingOwner, const pdf_object_dictionary* useOwner,
                                   int32_t trigger, const vl_widestring& script) {
  // The adapter lives on the stack and is captured by reference in the two tests below, so neither
  // lambda may outlive this call.
  RF_ActionForm actionForm(form);
  // Within a pass over many fields the form's users are counted once.
  CRF_ScriptPass* pass = CRF_ScriptPass::Active(form);
  auto additionalShared = [&](pdf_object_dictionary* dict) {
    return pass ? pass->IsAdditionalUsedElsewhere(dict, sharingOwner)
                : pdf_aaction(dict).is_used_elsewhere(&actionForm, sharingOwner);
  };
  auto actionShared = [&](const pdf_action& candidate) {
    return pass ? pass->IsActionUsedElsewhere(candidate.get_dict(), useOwner)
                : candidate.is_used_elsewhere(&actionForm, useOwner);
  };
  // True when the owner has no "AA" yet or gets a copy in the next step. In both cases the
  // dictionary is not attached to the owner, and the caller must store the returned pointer or the
  // script is lost.
  bool replaceOwn = additional == nullptr;
  if (additional && additionalShared(additional)) {
    // Another owner uses this dictionary too, so writing into it would change that owner's
    // scripts. The copy keeps the owner's other triggers while the one asked for is replaced.
    additional = pdf_object::get_dict(pdf_object::clone(additional, false));
    if (!additional) return nullptr;
    replaceOwn = true;
  }
  pdf_aaction actions(additional);
  pdf_action action = actions.get_action(trigger);
  // The action is tested apart from its "AA", since two dictionaries can refer to one action. A
  // missing or shared action is replaced by a new one under this trigger; one with a single user
  // is edited in place and stays where it is.
  if (action.is_null() || actionShared(action)) {
    action = pdf_action::create_javascript(holder);
    // The order matters: the new action gets its script before it is attached, so a failed write
    // leaves the trigger's entry as it was.
    if (action.is_null() || !action.set_javascript_w(holder, script) || !actions.set_action(holder, trigger, action))
      return replaceOwn ? actions.get_dict() : nullptr;
  } else {
    action.set_javascript_w(holder, script);
  }
  return replaceOwn ? actions.get_dict() : nullptr;
}

}  // namespace

// The names are tried from the most exact to the loosest: the field's full name, its data set name
// after qualifying, then the bare data set name. The first match ends the search even if its
// script is empty or forbidden, and the caller has to check for that.
const CRF_DataSpecScript* CRF_InterForm::FindLogicScript(const CRF_DataSpec& spec, pdf_formfield* field) {
  if (!field || spec.scripts.empty()) return nullptr;
  if (const CRF_DataSpecScript* script = spec.FindScript(field->get_full_name())) return script;
  vl_widestring dsName;
  field->get_ds_name(dsName);
  if (dsName.is_empty()) return nullptr;
  if (const CRF_DataSpecScript* script = spec.FindScript(QualifyDataSetName(dsName))) return script;
  return spec.FindScript(dsName);
}

// The specification's script wins over the document's own. For example, a calculate script found
// in both places gives the specification's; if that one is empty or forbidden, the embedded one is
// used, provided enableEmbeddedJS is on. Without a reader there is no switch to ask, and the
// embedded script is returned.
vl_widestring CRF_InterForm::GetFieldScript(pdf_formfield* field, int32_t trigger) {
  if (!field) return {};
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (trigger == pdf_aaction::validate || trigger == pdf_aaction::calculate) {
    vl_widestring script = SpecScript(*this, field, trigger, reader);
    if (!script.is_empty()) return script;
  }
  if (reader && !reader->enableEmbeddedJS) return {};
  return ScriptOf(field->get_additional_action(), trigger);
}

// Same precedence as GetFieldScript, but for the two widget triggers. Any other trigger goes
// directly to the embedded scripts.
vl_widestring CRF_InterForm::GetControlScript(pdf_formcontrol* control, int32_t trigger) {
  if (!control || !control->get_field()) return {};
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (trigger == pdf_aaction::button_up || trigger == pdf_aaction::lose_focus) {
    vl_widestring script = SpecScript(*this, control->get_field(), trigger, reader);
    if (!script.is_empty()) return script;
  }
  if (reader && !reader->enableEmbeddedJS) return {};
  pdf_object_dictionary* additional = control->get_additional_action();
  const vl_bytestring_view key = pdf_aaction::get_trigger_key(trigger);
  // The test is for the entry, not for its text: an entry that is present decides the result, even
  // when its script is empty. Only without one does a button release fall back to the widget's
  // activation action.
  if (additional && !key.is_empty() && pdf_object_dictionary::get_element_value(additional, key))
    return ScriptOf(additional, trigger);
  if (trigger == pdf_aaction::button_up) return pdf_action(control->get_action()).get_javascript();
  return {};
}

// Reads what the document holds, past the specification and the reader's script switches, so the
// result may differ from the script GetFieldScript would give.
vl_widestring RF_GetFieldEmbeddedScript(pdf_formfield* field, int32_t trigger) {
  return field ? ScriptOf(field->get_additional_action(), trigger) : vl_widestring();
}

vl_widestring RF_GetControlEmbeddedScript(pdf_formfield* field, int32_t trigger) {
  // The first control stands for the whole field, which fits SetFieldWidgetsScript giving every
  // widget the same script.
  pdf_formcontrol* control = field && field->count_controls() > 0 ? field->get_control(0) : nullptr;
  if (!control) return {};
  // The activation action comes before "AA" here, in the same order in which
  // SetControlEmbeddedScript chooses where to write a button release script.
  if (trigger == pdf_aaction::button_up && control->get_action())
    return pdf_action(control->get_action()).get_javascript();
  return ScriptOf(control->get_additional_action(), trigger);
}

void CRF_InterForm::SetFieldEmbeddedScript(pdf_formfield* field, int32_t trigger, const vl_widestring& script) {
  if (!field) return;
  pdf_object_dictionary* additional = field->get_additional_action();
  // The pass keeps counts of who uses which dictionary. Each change below is reported with the
  // "AA" before and after it, or later sharing tests in the same pass would work from old counts.
  CRF_ScriptPass* pass = CRF_ScriptPass::Active(form);
  if (script.is_empty()) {
    if (additional) pdf_aaction(additional).remove_action(trigger);
    if (pass) pass->Changed(field->get_field_dict(), additional, additional);
    return;
  }
  pdf_document* holder = document ? document->GetPDFDocument() : nullptr;
  if (pdf_object_dictionary* own =
          WriteScript(form, holder, additional, field->get_field_dict(), field->get_field_dict(), trigger, script))
    field->set_additional_action(own);
  // The "AA" is read again because WriteScript may have led to a new one being stored, while the
  // variable still points to the old one.
  if (pass) pass->Changed(field->get_field_dict(), additional, field->get_additional_action());
  // A calculate script runs by the form's calculation order, so the field must be listed there.
  // The lookup, negative when absent, prevents a second entry. Clearing a script returns earlier
  // and leaves the order as it is.
  if (trigger == pdf_aaction::calculate && form && form->find_field_in_calc_order(field) < 0)
    form->add_to_calc_order(field);
}

void CRF_InterForm::SetControlEmbeddedScript(pdf_formcontrol* control, int32_t trigger, const vl_widestring& script) {
  if (!control || !control->get_widget()) return;
  pdf_object_dictionary* widget = control->get_widget();
  pdf_document* holder = document ? document->GetPDFDocument() : nullptr;
  if (trigger == pdf_aaction::button_up) {
    // A widget with its own activation action keeps its button release script there. The write
    // ends the call, for an empty script too, so "AA" is neither read nor changed.
    pdf_action activation(pdf_object_dictionary::get_dict(widget, vl_bytestring_view("A")));
    if (!activation.is_null()) {
      activation.set_javascript_w(holder, script);
      return;
    }
  }
  // Taken from the widget's dictionary alone. When it has none, WriteScript receives null and
  // builds a new dictionary, which is then stored on this widget and not on the field.
  pdf_object_dictionary* additional = pdf_object_dictionary::get_dict(widget, vl_bytestring_view("AA"));
  CRF_ScriptPass* pass = CRF_ScriptPass::Active(form);
  if (script.is_empty()) {
    if (additional) pdf_aaction(additional).remove_action(trigger);
    if (pass) pass->Changed(widget, additional, additional);
    return;
  }
  // Two owners are passed on: the widget for the question of who else uses the "AA", and the field
  // for who else uses the action. It is null for a control without a field.
  const pdf_object_dictionary* fieldDict = control->get_field() ? control->get_field()->get_field_dict() : nullptr;
  if (pdf_object_dictionary* own = WriteScript(form, holder, additional, widget, fieldDict, trigger, script))
    control->set_additional_action(own);
  if (pass) pass->Changed(widget, additional, pdf_object_dictionary::get_dict(widget, vl_bytestring_view("AA")));
}

// The loop needs no null test for a control, as SetControlEmbeddedScript returns at once for one
// without a widget.
void CRF_InterForm::SetFieldWidgetsScript(pdf_formfield* field, int32_t trigger, const vl_widestring& script) {
  if (!field) return;
  // A control with neither "A" nor "AA" has nothing to clear; the later
  // controls are still visited so none keeps a stale script.
  for (int32_t i = 0; i < field->count_controls(); ++i) SetControlEmbeddedScript(field->get_control(i), trigger, script);
}

// ---- choice options -------------------------------------------------------------------------------

const CRF_DataSpecField* CRF_InterForm::GetSpecCodes(pdf_formfield* field) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!field || !reader || !reader->dataSpec) return nullptr;
  vl_widestring dsName;
  field->get_ds_name(dsName);
  if (dsName.is_empty()) return nullptr;
  const CRF_DataSpecField* spec = reader->dataSpec->FindField(dsName);
  // An entry without codes counts as no entry. Callers can therefore take a non-null result to
  // mean that the specification's list replaces the field's own options. The entry belongs to the
  // specification and must not be freed.
  return spec && !spec->codes.empty() ? spec : nullptr;
}

void CRF_InterForm::GetCodeLists(pdf_formfield* field, pdf_text_list& codes, pdf_text_list& titles) {
  if (!field) return;
  if (const CRF_DataSpecField* spec = GetSpecCodes(field)) {
    // Both lists are emptied first, so nothing the caller had in them remains. They are filled
    // separately and are of equal length only if the specification's are.
    codes.remove_all();
    titles.remove_all();
    for (const vl_widestring& code : spec->codes) codes.add(code);
    for (const vl_widestring& title : spec->titles) titles.add(title);
    return;
  }
  field->get_code_list(codes, titles);
}

int CRF_InterForm::GetOptionCount(pdf_formfield* field) {
  if (!field) return 0;
  // The codes set the count, not the titles, so every index below it has a code.
  if (const CRF_DataSpecField* spec = GetSpecCodes(field)) return static_cast<int>(spec->codes.size());
  return field->count_options();
}

namespace {
vl_widestring At(const std::vector<vl_widestring>& list, int index) {
  // The sign is tested before the cast, since -1 would become a huge size_t. With three entries,
  // index 2 gives the last one and index 3 an empty text.
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : vl_widestring();
}
}  // namespace

vl_widestring CRF_InterForm::GetCodeListItem(pdf_formfield* field, int index) {
  if (!field) return {};
  // With fewer titles than codes, a valid index can give an empty title here while GetCodeListCode
  // still returns its code.
  if (const CRF_DataSpecField* spec = GetSpecCodes(field)) return At(spec->titles, index);
  return field->get_option_text(index, 1);
}

vl_widestring CRF_InterForm::GetCodeListCode(pdf_formfield* field, int index) {
  if (!field) return {};
  if (const CRF_DataSpecField* spec = GetSpecCodes(field)) return At(spec->codes, index);
  return field->get_option_text(index, 0);
}

int CRF_InterForm::GetTopIndex(pdf_formfield* field) {
  if (!field) return -1;
  // A specification list is shown from its start: the field's stored top index counts its own
  // options, not these.
  if (GetSpecCodes(field)) return 0;
  return field->get_top_index();
}

int CRF_InterForm::GetSelectedIndex(pdf_formfield* field) {
  if (!field) return -1;
  const CRF_DataSpecField* spec = GetSpecCodes(field);
  if (!spec) return field->get_selected_index(0);
  pdf_text_list values;
  field->get_selected_values(values);
  if (values.get_size() == 0) return -1;
  // Only the first selected value counts. With codes A, B, C and "C" selected the result is 2; a
  // value not among the codes gives -1, and of duplicate codes the lowest index wins.
  const vl_widestring first = values.get_at(0);
  for (size_t i = 0; i < spec->codes.size(); ++i)
    if (spec->codes[i].view() == first.view()) return static_cast<int>(i);
  return -1;
}
