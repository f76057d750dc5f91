/*
 * Fills in PDF choice fields through pop-up editing windows: a combo box with an edit line, and a
 * list box. CreateWindow copies the field's options and current value into a window. The window
 * then holds the pending state until IsValueChanged compares it with the field and SaveValue
 * writes it back. A save updates the field first, then refreshes its views, marks the form
 * modified and hands an undo item to the document. Both fillers share the Escape and Return
 * handling, the lazily made font map and the null-tolerant field accessors of the common base.
 * Windows must be destroyed while the derived filler is still alive.
 */
#include "reader/framework/widgets/filler/cpff_choice.h"

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_action.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/widgets/filler/cpff_edit_input.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/cpff_undo.h"
#include "reader/framework/widgets/filler/pff_field_values.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_listbox.h"

namespace {

// The three kFf values are bits of the PDF field flags entry (Ff) for choice fields, tested
// against FieldFlags().
constexpr uint32_t kFfEdit = 0x40000;
constexpr uint32_t kFfMultiSelect = 0x200000;
constexpr uint32_t kFfCommitOnSelChange = 0x4000000;
constexpr int kTriggerFocus = pdf_aaction::get_focus;
constexpr int kTriggerBlur = pdf_aaction::lose_focus;
constexpr int kTriggerKeystroke = pdf_aaction::key_stroke;
constexpr int kTriggerValidate = pdf_aaction::validate;

// A widget without an interactive form counts as unlocked, so a caller that goes on to use the
// form has to check it separately, as CPFF_ComboBox::SaveValue does.
bool Locked(CRF_Widget* widget, pdf_formfield* field) {
  CRF_InterForm* form = widget->GetInterForm();
  return form && form->IsFieldSignatureLocked(field->get_full_name()) != 0;
}

// The list box's new selection in one change: one record and one
// "FieldStates" entry for the whole commit. False for a locked field.
bool ApplySelection(CRF_Widget* widget, pdf_formfield* field, const QList<int>& selection) {
  if (Locked(widget, field)) return false;
  vl_widestring oldValue;
  field->get_current_value(oldValue);
  // The old value and these three states are read before the selection is touched, because the
  // modification record below needs the state on both sides of the change.
  const int na = field->is_na(), isVoid = field->is_void(), hw = field->is_value_handwritten();
  (void)field->clear_selection(false);
  // Only the last item passes true as the final argument, which keeps the commit to one entry. For
  // the selection {1, 4} the calls are clear(false), set 1 with false, set 4 with true.
  for (int i = 0; i < selection.size(); ++i)
    (void)field->set_item_selection(selection[i], true, i + 1 == selection.size());
  // With an empty selection the loop makes no call, so nothing has passed true yet; this second
  // clear does it.
  if (selection.isEmpty()) (void)field->clear_selection(true);
  vl_widestring newValue;
  field->get_current_value(newValue);
  const vl_widestring name = field->get_full_name();
  // Without a document no record is written, but the selection is already applied and the function
  // still returns true.
  if (CRF_Document* document = widget->GetDocument()) {
    pdf_datetime now;
    now.set_now();
    document->AddModifyRecord(nullptr, now, 1, 0, &name, &oldValue, na, isVoid, hw, &newValue, field->is_na(),
                              field->is_void(), field->is_value_handwritten(), vl_widestring());
  }
  return true;
}

// Gives null when the widget, its document or the document's view is missing.
CRF_DocView* ViewOf(CRF_Widget* widget) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  return document ? document->GetDocView() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- shared

CPFF_ChoiceField::~CPFF_ChoiceField() = default;

// Made on the first call that finds an engine form. Until then it returns null and the next call
// tries again. The map belongs to the filler, which hands windows a bare pointer to it.
CRF_FontMap* CPFF_ChoiceField::FontMap() {
  if (!fontMap && widget) {
    CRF_InterForm* form = widget->GetInterForm();
    pdf_interform* engineForm = form ? form->GetEngineForm() : nullptr;
    if (engineForm) {
      fontMap = std::make_unique<CRF_FontMap>(engineForm, widget->GetAnnotDict(), "N");
      fontMap->Initialize(u" ");
    }
  }
  return fontMap.get();
}

// Zero when the widget, form or field is gone, so loops over the options simply do nothing.
int CPFF_ChoiceField::OptionCount() const {
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return form && field ? form->GetOptionCount(field) : 0;
}

vl_widestring CPFF_ChoiceField::OptionText(int index) const {
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return form && field ? form->GetCodeListItem(field, index) : vl_widestring();
}

// Callers treat -1 as "no option matches" and test for it before using the index with OptionText.
int CPFF_ChoiceField::CurrentOption() const {
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return form && field ? form->GetSelectedIndex(field) : -1;
}

vl_widestring CPFF_ChoiceField::FieldValue() const {
  vl_widestring value;
  if (pdf_formfield* field = widget ? widget->GetFormField() : nullptr) field->get_current_value(value);
  return value;
}

// Without a field this is 0, so the filler then acts as not editable, single selection and without
// commit on selection change.
uint32_t CPFF_ChoiceField::FieldFlags() const {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return field ? field->get_field_flags() : 0;
}

// The widget argument is ignored in favour of the filler's own widget, and the page view is the
// current one. Returns true when the key was consumed.
bool CPFF_ChoiceField::OnChar(CRF_Widget*, uint32_t ch, uint32_t modifiers) {
  CRF_PageView* pageView = GetCurPageView();
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  if (ch == pff_key::escape) {
    EndEdit(pageView, true);
    if (document) document->SetFocusAnnot(nullptr);
    return true;
  }
  if (ch == pff_key::ret || ch == pff_key::enter) {
    // The flag is flipped first, so the test below sees the new state: a Return outside editing
    // opens, focuses and feeds the window, while one during editing falls through to the commit.
    SetEditing(!IsEditing());
    InvalidateView(pageView);
    if (IsEditing()) {
      CPDW_Wnd* window = GetWindow(pageView, true);
      if (!window) return false;
      window->SetFocus();
      return window->OnChar(static_cast<int32_t>(ch), modifiers);
    }
    if (!CommitData(pageView, modifiers)) return false;
    EndEdit(pageView, true);
    // The target is read before the focus is dropped, and the jump comes last, so that dropping
    // the focus cannot undo the move to the next field.
    const vl_widestring target = widget ? widget->GetTabTarget() : vl_widestring();
    if (document) {
      document->SetFocusAnnot(nullptr);
      if (!target.is_empty()) document->GotoField(target);
    }
    return true;
  }
  // Other characters count only during editing, and they never create a window.
  if (!IsEditing()) return false;
  CPDW_Wnd* window = GetWindow(pageView, false);
  return window && window->OnChar(static_cast<int32_t>(ch), modifiers);
}

CPDW_Wnd* CPFF_ChoiceField::RecreateWindow(CRF_PageView* pageView, bool restore) {
  return pff_edit::RecreateWindow(this, pageView, restore);
}

// ---------------------------------------------------------------- combo box

CPFF_ComboBox::CPFF_ComboBox(CRF_Reader* reader, CRF_Widget* widget) : CPFF_ChoiceField(reader, widget) {}

// Destroying the windows here, not in a base destructor, matters because OnKillFocus uses the
// inputs member and is only overridden while this object is still a CPFF_ComboBox.
CPFF_ComboBox::~CPFF_ComboBox() {
  // The windows go first: their focus reports still reach this filler.
  DestroyAllWindows();
  inputs.Clear();
}

// Null both when there is no window and when the window is of another type. With create false it
// only looks up an existing window.
CPDW_ComboBox* CPFF_ComboBox::GetCombo(CRF_PageView* pageView, bool create) {
  return dynamic_cast<CPDW_ComboBox*>(GetWindow(pageView, create));
}

// Never creates a window, so the edit commands below pass null to the pff_edit helpers when
// nothing is open.
CPDW_Edit* CPFF_ComboBox::CurrentEditLine() {
  CPDW_ComboBox* combo = GetCombo(GetCurPageView(), false);
  return combo ? combo->GetEdit() : nullptr;
}

bool CPFF_ComboBox::IsEditable() const { return (FieldFlags() & kFfEdit) != 0; }

bool CPFF_ComboBox::CanSelectAll(CRF_Document*) { return pff_edit::CanSelectAll(CurrentEditLine()); }
bool CPFF_ComboBox::CanDelete(CRF_Document*) { return pff_edit::CanDelete(CurrentEditLine()); }
bool CPFF_ComboBox::CanCopy(CRF_Document*) { return pff_edit::CanCopy(CurrentEditLine()); }
bool CPFF_ComboBox::CanCut(CRF_Document*) { return pff_edit::CanCut(CurrentEditLine()); }
bool CPFF_ComboBox::CanPaste(CRF_Document*) { return pff_edit::CanPaste(CurrentEditLine()); }
void CPFF_ComboBox::SelectAll(CRF_Document*) { pff_edit::SelectAll(CurrentEditLine()); }
void CPFF_ComboBox::DeleteSelection(CRF_Document*) { pff_edit::DeleteSelection(CurrentEditLine()); }
void CPFF_ComboBox::Copy(CRF_Document*) { pff_edit::Copy(CurrentEditLine()); }
void CPFF_ComboBox::Cut(CRF_Document*) { pff_edit::Cut(CurrentEditLine()); }
void CPFF_ComboBox::Paste(CRF_Document*) { pff_edit::Paste(CurrentEditLine()); }
void CPFF_ComboBox::Deselect(CRF_Document*) { pff_edit::Deselect(CurrentEditLine()); }

// The base fills the parameters first; the editable style is then added to its flags. Naming this
// filler as focus handler is what brings OnSetFocus and OnKillFocus here.
void CPFF_ComboBox::GetCreateParams(PDW_CreateParam& param) {
  CPFF_FormField::GetCreateParams(param);
  if (IsEditable()) param.flags |= CPDW_ComboBox::style_editable;
  param.font_map = FontMap();
  param.focus_handler = this;
}

// The window is owned by the unique_ptr until release(), so an invalid one is destroyed on the
// early return. On success the caller receives the raw pointer.
CPDW_Wnd* CPFF_ComboBox::CreateWindow(const PDW_CreateParam& param, CRF_PageView*) {
  auto combo = std::make_unique<CPDW_ComboBox>();
  combo->Create(param);
  if (!combo->IsValid()) return nullptr;
  combo->SetFillerNotify(GetFormFiller());
  if (CPDW_Edit* edit = combo->GetEdit()) edit->SetFillerNotify(GetFormFiller());
  if (CPDW_ListBox* list = combo->GetList()) list->SetFillerNotify(GetFormFiller());
  const int current = CurrentOption();
  // A value that is none of the options is shown as it stands. With options "A" and "B" and the
  // value "C", current is -1 and the edit line gets "C".
  const vl_widestring text = current < 0 ? FieldValue() : OptionText(current);
  for (int i = 0; i < OptionCount(); ++i) combo->AddString(OptionText(i));
  combo->SetSelect(current);
  // Set after SetSelect, so this text is what remains in the edit line whatever the selection put
  // there.
  if (CPDW_Edit* edit = combo->GetEdit()) edit->SetText(text);
  return combo.release();
}

void CPFF_ComboBox::GetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) {
  CPDW_ComboBox* combo = GetCombo(pageView, false);
  pff_edit::GetActionData(combo ? combo->GetEdit() : nullptr, trigger, FieldValue(), data);
}

void CPFF_ComboBox::SetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) {
  CPDW_ComboBox* combo = GetCombo(pageView, false);
  // Only the keystroke trigger writes back into the edit line; the other triggers leave the window
  // as it is.
  if (trigger == kTriggerKeystroke && combo) pff_edit::ApplyKeystroke(combo->GetEdit(), data);
}

void CPFF_ComboBox::SaveEditState(CRF_PageView* pageView) {
  CPDW_ComboBox* combo = GetCombo(pageView, false);
  if (!combo) return;
  savedIndex = combo->GetSelect();
  if (CPDW_Edit* edit = combo->GetEdit()) {
    edit->GetSel(savedSelStart, savedSelEnd);
    savedText = edit->GetText();
  }
}

// A saved index of 0 or more restores by selection alone. The saved text and its selection range
// are used only when no list item was selected.
void CPFF_ComboBox::RestoreEditState(CRF_PageView* pageView) {
  CPDW_ComboBox* combo = GetCombo(pageView, true);
  if (!combo) return;
  if (savedIndex >= 0) {
    combo->SetSelect(savedIndex);
    return;
  }
  if (CPDW_Edit* edit = combo->GetEdit()) {
    edit->SetText(savedText);
    edit->SetSel(savedSelStart, savedSelEnd);
  }
}

bool CPFF_ComboBox::IsValueChanged(CRF_PageView* pageView) {
  CPDW_ComboBox* combo = GetCombo(pageView, false);
  if (!combo) return false;
  const int selected = combo->GetSelect();
  const vl_widestring text = combo->GetEdit() ? combo->GetEdit()->GetText() : vl_widestring();
  // An editable combo box has changed if another option is picked or if the text differs from the
  // field value, so typing over an unchanged option is noticed too. Otherwise the index alone
  // decides.
  if (IsEditable()) {
    if (selected >= 0 && selected != CurrentOption()) return true;
    return text.compare(FieldValue()) != 0;
  }
  return selected != CurrentOption();
}

void CPFF_ComboBox::SaveValue(CRF_PageView* pageView) {
  CPDW_ComboBox* combo = GetCombo(pageView, false);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!combo || !field) return;
  const vl_widestring text = combo->GetEdit() ? combo->GetEdit()->GetText() : vl_widestring();
  const int selected = combo->GetSelect();
  // Decides between saving text and saving an option. With option 1 "Red" selected and "Reddish"
  // in the edit line, the text is saved; with "Red" in it, option 1 is. A combo box that is not
  // editable always saves by index.
  const bool typed = IsEditable() && (selected < 0 || text.compare(OptionText(selected)) != 0);
  CRF_Document* document = widget->GetDocument();
  CPFF_UndoItem* item = nullptr;
  if (typed) {
    const vl_widestring oldValue = FieldValue();
    // A refused value leaves before the undo item, the view refresh and the modified mark.
    if (!widget->CommitValue(text)) return;
    item = new CPFF_UndoItem_ComboBox(reader, widget->GetPageAnnotList(), widget->GetAnnotDict(), true, oldValue,
                                      text, -1, -1);
  } else {
    const int oldIndex = CurrentOption();
    // The form is tested as well because Locked() reports false without one and the selection
    // below dereferences it.
    if (Locked(widget, field) || !widget->GetInterForm()) return;
    if (selected < 0)
      widget->CommitClearSelection();
    else
      widget->GetInterForm()->SelectFieldOption(field, selected);
    item = new CPFF_UndoItem_ComboBox(reader, widget->GetPageAnnotList(), widget->GetAnnotDict(), false,
                                      vl_widestring(), vl_widestring(), oldIndex, selected);
  }
  if (CRF_InterForm* form = widget->GetInterForm()) form->UpdateFieldViews(field);
  PFF_SetFormModified(widget);
  // The item goes to the document's undo list; with no document nobody takes it, so it is released
  // here.
  if (document)
    document->AddUndoItem(item);
  else
    item->Release();
}

// Sets exit only after the commit succeeded and editing has ended; on the other paths the caller's
// value is untouched.
void CPFF_ComboBox::CommitOnSelChange(bool& exit) {
  if (!(FieldFlags() & kFfCommitOnSelChange) || !IsEditing()) return;
  CRF_PageView* pageView = GetCurPageView();
  if (!CommitData(pageView, 0)) return;
  EndEdit(pageView, true);
  exit = true;
}

bool CPFF_ComboBox::IsTextFull(CRF_PageView* pageView) {
  CPDW_ComboBox* combo = GetCombo(pageView, false);
  return combo && combo->GetEdit() && combo->GetEdit()->IsTextFull();
}

// The combo box's other child windows also report focus; AsEditLine gives null for anything but an
// edit line, and those are ignored.
void CPFF_ComboBox::OnSetFocus(CPDW_Wnd* window) {
  CPDW_Edit* edit = pff_edit::AsEditLine(window);
  if (!edit) return;
  inputs.Enter(edit, ViewOf(widget));
  edit->SetEditNotify(this);
}

void CPFF_ComboBox::OnKillFocus(CPDW_Wnd* window) {
  CPDW_Edit* edit = pff_edit::AsEditLine(window);
  if (!edit) return;
  inputs.Leave(edit, ViewOf(widget), true);
  // Ends the undo reports that OnSetFocus switched on, so OnAddUndo is called for this edit line
  // only while it has the focus.
  edit->SetEditNotify(nullptr);
}

void CPFF_ComboBox::OnAddUndo(CPDW_Edit* edit, const vl_widestring&) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  if (document && edit) document->AddUndoItem(new CPFF_EditUndoItem(edit));
}

// ---------------------------------------------------------------- list box

CPFF_ListBox::CPFF_ListBox(CRF_Reader* reader, CRF_Widget* widget) : CPFF_ChoiceField(reader, widget) {}

CPFF_ListBox::~CPFF_ListBox() { DestroyAllWindows(); }

CPDW_ListBox* CPFF_ListBox::GetList(CRF_PageView* pageView, bool create) {
  return dynamic_cast<CPDW_ListBox*>(GetWindow(pageView, create));
}

bool CPFF_ListBox::IsMultiSelect() const { return (FieldFlags() & kFfMultiSelect) != 0; }

// Counting upward gives the indexes in ascending order, so first() is the lowest selected option.
QList<int> CPFF_ListBox::FieldSelection() const {
  QList<int> selection;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field) return selection;
  for (int i = 0; i < OptionCount(); ++i)
    if (field->is_item_selected(i)) selection << i;
  return selection;
}

void CPFF_ListBox::GetCreateParams(PDW_CreateParam& param) {
  CPFF_FormField::GetCreateParams(param);
  if (IsMultiSelect()) param.flags |= CPDW_ListBox::style_multiple;
  param.flags |= pdw_flag::vscroll;
  // Automatic font size is replaced by a fixed 12 for the list window.
  if (param.flags & pdw_flag::auto_font_size) param.font_size = 12.0f;
  param.font_map = FontMap();
}

CPDW_Wnd* CPFF_ListBox::CreateWindow(const PDW_CreateParam& param, CRF_PageView*) {
  auto list = std::make_unique<CPDW_ListBox>();
  list->Create(param);
  if (!list->IsValid()) return nullptr;
  list->SetFillerNotify(GetFormFiller());
  for (int i = 0; i < OptionCount(); ++i) list->AddString(OptionText(i));
  const QList<int> selected = FieldSelection();
  if (list->HasFlag(CPDW_ListBox::style_multiple)) {
    // This set is the baseline that IsValueChanged later compares a multiple selection with, so it
    // has to hold exactly what is selected here. The caret goes to the lowest selected item, since
    // the set is empty only on the first pass.
    initialSelection.clear();
    for (int index : selected) {
      if (initialSelection.isEmpty()) list->SetCaret(index);
      list->Select(index);
      initialSelection.insert(index);
    }
  } else if (!selected.isEmpty()) {
    // A single-selection list shows just the first option, even if the field has several selected.
    list->Select(selected.first());
  }
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  // The scroll position is set last so that it wins over any scrolling done while selecting.
  list->SetTopVisibleIndex(form && field ? form->GetTopIndex(field) : 0);
  return list.release();
}

// Focus and blur report the field's stored option, while validate reports the window's pending
// one. A multiple selection has no single value and reports an empty string. In the remaining
// cases data.value keeps what the caller put there.
void CPFF_ListBox::GetActionData(CRF_PageView* pageView, int trigger, CRF_FieldEventData& data) {
  if (trigger == kTriggerFocus || trigger == kTriggerBlur) {
    if (IsMultiSelect()) {
      data.value = vl_widestring();
    } else if (CurrentOption() >= 0) {
      data.value = OptionText(CurrentOption());
    }
  } else if (trigger == kTriggerValidate) {
    if (IsMultiSelect()) {
      data.value = vl_widestring();
    } else if (CPDW_ListBox* list = GetList(pageView, false)) {
      if (list->GetCurSel() >= 0) data.value = OptionText(list->GetCurSel());
    }
  }
}

void CPFF_ListBox::SaveEditState(CRF_PageView* pageView) {
  CPDW_ListBox* list = GetList(pageView, false);
  if (!list) return;
  savedSelection.clear();
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->IsItemSelected(i)) savedSelection << i;
}

void CPFF_ListBox::RestoreEditState(CRF_PageView* pageView) {
  CPDW_ListBox* list = GetList(pageView, true);
  if (!list) return;
  for (int index : savedSelection) list->Select(index);
}

bool CPFF_ListBox::IsValueChanged(CRF_PageView* pageView) {
  CPDW_ListBox* list = GetList(pageView, false);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!list || !field) return false;
  // Checks set equality in one pass. With the baseline {1, 3}, selecting {1, 4} returns true at
  // item 4; selecting {1} passes the loop but its count of 1 differs from 2.
  if (IsMultiSelect()) {
    int count = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
      if (!list->IsItemSelected(i)) continue;
      ++count;
      if (!initialSelection.contains(i)) return true;
    }
    return count != initialSelection.size();
  }
  const int fieldSelected = field->count_selected_items();
  if (fieldSelected == 1) return list->GetCurSel() != CurrentOption();
  // Nothing selected in the field and no current item in the list is no
  // change (it would otherwise record an empty change at every commit).
  if (fieldSelected == 0 && list->GetCurSel() < 0) return false;
  // Reached when the field has nothing selected but the list has a current item, or when the field
  // has several options selected in a single-selection list.
  return true;
}

void CPFF_ListBox::SaveValue(CRF_PageView* pageView) {
  CPDW_ListBox* list = GetList(pageView, false);
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!list || !field) return;
  // The old selection and scroll position are read before the field changes, as the undo item
  // needs them.
  const QList<int> oldSelection = FieldSelection();
  const int oldTop = field->get_top_index();
  const int newTop = list->GetTopVisibleIndex();
  QList<int> newSelection;
  if (IsMultiSelect()) {
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->IsItemSelected(i)) newSelection << i;
  } else if (list->GetCurSel() >= 0) {
    // No current item clears the selection; -1 is never selected.
    newSelection << list->GetCurSel();
  }
  // For a locked field nothing further happens: the scroll position, views, modified mark and undo
  // list stay untouched.
  if (!ApplySelection(widget, field, newSelection)) return;
  field->set_top_index(newTop);
  if (CRF_InterForm* form = widget->GetInterForm()) form->UpdateFieldViews(field);
  PFF_SetFormModified(widget);
  if (CRF_Document* document = widget->GetDocument())
    document->AddUndoItem(new CPFF_UndoItem_ListBox(reader, widget->GetPageAnnotList(), widget->GetAnnotDict(),
                                                    oldSelection, newSelection, oldTop, newTop));
}

// Unlike the combo box, the list box goes on editing after the commit and leaves the exit flag
// alone, so further items can be picked.
void CPFF_ListBox::CommitOnSelChange(bool&) {
  if (!(FieldFlags() & kFfCommitOnSelChange) || !IsEditing()) return;
  CommitData(GetCurPageView(), 0);
}
