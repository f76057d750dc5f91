// Undo items of field edits: typing steps of an edit window and committed
// values written back with their field state and record.
#include "reader/framework/widgets/filler/cpff_undo.h"

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/pff_field_values.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/edit/vle_edit.h"

// ---------------------------------------------------------------- typing steps

CPFF_EditUndoItem::CPFF_EditUndoItem(CPDW_Edit* window, const vl_widestring& text)
    : edit(window), description(text) {}

// The handle stores a plain window. The cast down holds because the constructor accepts nothing
// but a CPDW_Edit, and a null from a cleared handle stays null through it.
CPDW_Edit* CPFF_EditUndoItem::GetEdit() const { return static_cast<CPDW_Edit*>(edit.Get()); }

// The window's own engine takes the step back (the window's Undo would go
// through the document's stack again). The window may be gone: its weak
// handle is empty then and nothing runs.
void CPFF_EditUndoItem::Undo() {
  CPDW_Edit* window = GetEdit();
  // Read-only is asked when the step is undone, not when it was recorded, so a window that has
  // become read-only since then keeps its text.
  CVLE_Edit* engine = window && !window->IsReadOnly() ? window->GetEdit() : nullptr;
  // The item holds no text of its own: which step is taken back is decided by the engine's
  // history. CanUndo covers an engine whose history is already used up.
  if (engine && engine->CanUndo()) engine->Undo();
}

void CPFF_EditUndoItem::Redo() {
  CPDW_Edit* window = GetEdit();
  CVLE_Edit* engine = window && !window->IsReadOnly() ? window->GetEdit() : nullptr;
  if (engine && engine->CanRedo()) engine->Redo();
}

vl_widestring CPFF_EditUndoItem::GetDescription() {
  return description.is_empty() ? vl_widestring::from_ascii("Input") : description;
}

// A typing step matches when its edit is the given window or lies anywhere below it, so passing an
// outer window also drops the steps of an edit nested in it.
void PFF_DropEditUndoItems(CRF_Document* document, CPDW_Wnd* window) {
  if (!document || !window) return;
  document->ReleaseItemsIf([window](IRF_UndoItem* item) {
    // Value items fail this cast and stay on the stacks, since they don't depend on a window.
    auto* typing = dynamic_cast<CPFF_EditUndoItem*>(item);
    if (!typing) return false;
    // Items of windows already gone stay: one of them may be about to run.
    for (CPDW_Wnd* w = typing->GetEdit(); w; w = w->GetParentWindow())
      if (w == window) return true;
    return false;
  });
}

// ---------------------------------------------------------------- committed values

CPFF_UndoItem::CPFF_UndoItem(CRF_Reader* owner, CRF_PageAnnotList* list, pdf_object_dictionary* dict)
    : reader(owner), page(list), widgetDict(dict) {}

// The match is by dictionary pointer, not by name or position. The result is null when no
// annotation on the page has that dictionary, or when the one that has it is not a widget; Undo
// and Redo then change nothing.
CRF_Widget* CPFF_UndoItem::FindWidget() const {
  if (!page || !widgetDict) return nullptr;
  for (CRF_Annot* annot : page->GetAnnots())
    if (annot && annot->GetAnnotDict() == widgetDict) return dynamic_cast<CRF_Widget*>(annot);
  return nullptr;
}

// A shortened name has 1 + 3 + 9 = 13 characters: "Applicant.Name" (14) becomes "A...cant.Name".
// The end is kept because the last parts of a full name tell sibling fields apart.
vl_widestring CPFF_UndoItem::ShortName(const vl_widestring& fullName) {
  const int32_t length = fullName.get_length();
  if (length <= 10) return fullName;
  vl_widestring text = fullName.left(1);
  text += vl_widestring::from_ascii("...");
  text += fullName.right(9);
  return text;
}

vl_widestring CPFF_UndoItem::GetDescription() {
  CRF_Widget* widget = FindWidget();
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return field ? ShortName(field->get_full_name()) : vl_widestring();
}

void CPFF_UndoItem::Undo() {
  CRF_Widget* widget = FindWidget();
  if (!widget) return;
  // The value goes back before the windows are destroyed; a window rebuilt earlier would still be
  // filled from the value being undone.
  Apply(widget, true);
  PFF_SetFormModified(widget);
  // Windows are rebuilt from the restored value.
  if (CPFF_FormFiller* filler = PFF_GetFormFiller(reader))
    if (CPFF_FormField* fieldFiller = filler->GetFieldFiller(widget, false)) fieldFiller->DestroyAllWindows();
}

void CPFF_UndoItem::Redo() {
  CRF_Widget* widget = FindWidget();
  if (!widget) return;
  Apply(widget, false);
  PFF_SetFormModified(widget);
}

CPFF_UndoItem_TextField::CPFF_UndoItem_TextField(CRF_Reader* owner, CRF_PageAnnotList* list,
                                                 pdf_object_dictionary* dict, const vl_widestring& before,
                                                 const vl_widestring& after)
    : CPFF_UndoItem(owner, list, dict), oldValue(before), newValue(after) {}

void CPFF_UndoItem_TextField::Apply(CRF_Widget* widget, bool undo) {
  PFF_CommitValue(widget, undo ? oldValue : newValue);
}

CPFF_UndoItem_ComboBox::CPFF_UndoItem_ComboBox(CRF_Reader* owner, CRF_PageAnnotList* list,
                                               pdf_object_dictionary* dict, bool typedText,
                                               const vl_widestring& beforeText, const vl_widestring& afterText,
                                               int beforeIndex, int afterIndex)
    : CPFF_UndoItem(owner, list, dict),
      typed(typedText),
      oldText(beforeText),
      newText(afterText),
      oldIndex(beforeIndex),
      newIndex(afterIndex) {}

void CPFF_UndoItem_ComboBox::Apply(CRF_Widget* widget, bool undo) {
  // The mode is fixed when the item is recorded and serves both directions. With typed false,
  // oldIndex -1 and newIndex 2, undo clears the selection and redo selects option 2.
  if (typed)
    PFF_CommitValue(widget, undo ? oldText : newText);
  else
    PFF_SelectOption(widget, undo ? oldIndex : newIndex, true);
}

CPFF_UndoItem_ListBox::CPFF_UndoItem_ListBox(CRF_Reader* owner, CRF_PageAnnotList* list, pdf_object_dictionary* dict,
                                             const QList<int>& before, const QList<int>& after, int beforeTop,
                                             int afterTop)
    : CPFF_UndoItem(owner, list, dict), oldSelection(before), newSelection(after), oldTop(beforeTop), newTop(afterTop) {}

void CPFF_UndoItem_ListBox::Apply(CRF_Widget* widget, bool undo) {
  pdf_formfield* field = widget->GetFormField();
  if (!field) return;
  // Set before the selection, because the PFF_SelectOption calls below refresh the field's views
  // and these should already find the restored scroll position.
  field->set_top_index(undo ? oldTop : newTop);
  const QList<int>& selection = undo ? oldSelection : newSelection;
  // With no index to select, the loop below would commit nothing. Index -1 takes the committed
  // clear instead, which also refreshes the views.
  if (selection.isEmpty()) {
    PFF_SelectOption(widget, -1, true);
    return;
  }
  (void)field->clear_selection(false);
  for (int index : selection) PFF_SelectOption(widget, index, true);
}

CPFF_UndoItem_CheckRadio::CPFF_UndoItem_CheckRadio(CRF_Reader* owner, CRF_PageAnnotList* list,
                                                   pdf_object_dictionary* dict, bool before,
                                                   pdf_object_dictionary* previous, bool after)
    : CPFF_UndoItem(owner, list, dict), oldChecked(before), previousChecked(previous), newChecked(after) {}

// Redo needs just the final state of this control, while undo has to know what the whole field
// looked like. Example: radio button A is on and B is clicked. The item belongs to B with
// oldChecked false, previousChecked A's dictionary and newChecked true; redo checks B, undo finds
// A and checks it.
void CPFF_UndoItem_CheckRadio::Apply(CRF_Widget* widget, bool undo) {
  if (!undo) {
    PFF_SetCheck(widget, newChecked);
    return;
  }
  if (oldChecked) {
    PFF_SetCheck(widget, true);
    return;
  }
  pdf_formfield* field = widget->GetFormField();
  if (!field) return;
  if (previousChecked) {
    for (int32_t i = 0; i < field->count_controls(); ++i) {
      pdf_formcontrol* control = field->get_control(i);
      // The earlier control is recognised by its widget dictionary, so the order of the controls
      // in the field doesn't matter.
      if (control && control->get_widget() == previousChecked) {
        PFF_CheckControl(widget, control, true);
        return;
      }
    }
    // The recorded control is no longer in the field. Falling through would uncheck the whole
    // field, a state it did not have before.
    return;
  }
  // Nothing was checked before, so each control of the field that is on now goes off, not just
  // this widget's own.
  for (int32_t i = 0; i < field->count_controls(); ++i) {
    pdf_formcontrol* control = field->get_control(i);
    if (control && control->is_checked()) PFF_CheckControl(widget, control, false);
  }
}
