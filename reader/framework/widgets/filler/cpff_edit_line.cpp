/*
 * Carries out edit commands on an edit window, prepares the event data its scripts see and keeps
 * the input-method handlers of focused edit lines. The Can functions test styles and selection
 * without changing anything, and the commands themselves mostly just forward to the window. A
 * keystroke passes through GetActionData before a script and through ApplyKeystroke after it.
 * CPFF_EditInputs owns the handlers, while the input method holds a plain pointer to one between
 * Enter and Leave.
 */
#include "reader/framework/widgets/filler/cpff_edit_line.h"

#include <algorithm>

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_action.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/widgets/filler/cpff_edit_input.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"

namespace pff_edit {

namespace {
// Compares the two ends for inequality, so their order doesn't matter. The pointer must not be
// null; the callers test it first.
bool HasSelection(CPDW_Edit* edit) {
  int32_t begin = 0, end = 0;
  edit->GetSel(begin, end);
  return begin != end;
}
}  // namespace

bool CanSelectAll(CPDW_Edit* edit) { return edit && !edit->IsTextFullySelected(); }
bool CanDelete(CPDW_Edit* edit) { return edit && !edit->IsReadOnly() && HasSelection(edit); }
bool CanCopy(CPDW_Edit* edit) {
  return edit && !edit->HasFlag(pdw_edit_style::password | pdw_edit_style::nocopy) && HasSelection(edit);
}
bool CanCut(CPDW_Edit* edit) { return CanCopy(edit) && !edit->IsReadOnly(); }
bool CanPaste(CPDW_Edit* edit) { return edit && edit->CanPaste(); }
void SelectAll(CPDW_Edit* edit) {
  if (edit) edit->SelectAll();
}
void DeleteSelection(CPDW_Edit* edit) {
  if (edit && !edit->IsReadOnly()) edit->DeleteSelection();
}
void Copy(CPDW_Edit* edit) {
  if (edit) edit->CopyText();
}
void Cut(CPDW_Edit* edit) {
  if (edit) edit->CutText();
}
void Paste(CPDW_Edit* edit) {
  if (edit) edit->PasteText();
}
void Deselect(CPDW_Edit* edit) {
  if (edit) edit->SetSel(-1, -1);
}

// Both the C++ type and the class name have to match: a class derived from CPDW_Edit that reports
// another name gives null.
CPDW_Edit* AsEditLine(CPDW_Wnd* window) {
  auto* edit = dynamic_cast<CPDW_Edit*>(window);
  return edit && edit->GetClassName() == vl_bytestring("PDW Edit Class") ? edit : nullptr;
}

vl_rect DeviceRect(CPDW_Edit* edit) {
  if (!edit) return vl_rect();
  vl_float_rect r = edit->GetWindowRect();
  edit->GetWindowMatrix().transform_rect(r);
  // The matrix may flip the y axis, so the smaller value is taken as the device top.
  const float top = std::min(r.bottom, r.top);
  const float bottom = std::max(r.bottom, r.top);
  return vl_rect(static_cast<int32_t>(r.left + 0.5f), static_cast<int32_t>(top + 0.5f),
                 static_cast<int32_t>(r.right + 0.5f), static_cast<int32_t>(bottom + 0.5f));
}

// Writes just the members its trigger needs and leaves the others as the caller set them; a
// keystroke or validate trigger without an edit line changes nothing.
void GetActionData(CPDW_Edit* edit, int trigger, const vl_widestring& fieldValue, CRF_FieldEventData& data) {
  constexpr int kFocus = pdf_aaction::get_focus, kBlur = pdf_aaction::lose_focus, kKeystroke = pdf_aaction::key_stroke,
                kValidate = pdf_aaction::validate;
  if (trigger == kFocus || trigger == kBlur) {
    data.value = fieldValue;
  } else if (trigger == kKeystroke && edit) {
    data.fieldFull = edit->IsTextFull();
    data.value = edit->GetText();
    if (data.fieldFull) {
      data.change = vl_widestring();
      data.changeEx = vl_widestring();
    }
  } else if (trigger == kValidate && edit) {
    data.value = edit->GetText();
  }
}

void ApplyKeystroke(CPDW_Edit* edit, const CRF_FieldEventData& data) {
  if (!edit) return;
  edit->SetFocus();
  edit->SetSel(data.selStart, data.selEnd);
  IPDW_Filler_Notify* notify = edit->GetFillerNotify();
  // With the notify detached, the deletion and insertion don't call back into the filler. It has
  // to be put back on every way out of here.
  edit->SetFillerNotify(nullptr);
  edit->DeleteSelection();
  edit->InsertText(data.change);
  edit->SetFillerNotify(notify);
}

// Pointers to the old window dangle after this call. The state is saved before the window is
// destroyed; with restore, the result is whatever window RestoreEditState left, possibly null.
CPDW_Wnd* RecreateWindow(CPFF_FormField* filler, CRF_PageView* pageView, bool restore) {
  if (!filler) return nullptr;
  if (restore) filler->SaveEditState(pageView);
  filler->DestroyWindowOf(pageView);
  CPDW_Wnd* window = nullptr;
  if (restore) {
    filler->RestoreEditState(pageView);
    window = filler->GetWindow(pageView, false);
  } else {
    window = filler->GetWindow(pageView, true);
  }
  CRF_Widget* widget = filler->GetWidget();
  if (CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr) {
    if (pdf_formfield* field = widget->GetFormField()) form->UpdateFieldViews(field);
  }
  return window;
}

}  // namespace pff_edit

CPFF_EditInputs::CPFF_EditInputs() = default;
CPFF_EditInputs::~CPFF_EditInputs() = default;

void CPFF_EditInputs::Enter(CPDW_Edit* edit, CRF_DocView* view) {
  if (!edit) return;
  // The handler lives on the heap, so the pointer given to the input method stays good when the
  // vector grows.
  inputs.push_back(std::make_unique<CPFF_EditInput>(edit));
  if (IRF_InputMethod* inputMethod = view ? view->GetInputMethod() : nullptr) {
    inputMethod->SetInputHandler(inputs.back().get());
    inputMethod->EnterInputStatusAt(pff_edit::DeviceRect(edit));
  }
}

void CPFF_EditInputs::Leave(CPDW_Edit* edit, CRF_DocView* view, bool exitInput) {
  // Input status ends before the handlers are deleted, since the input method may still be using
  // one of them.
  if (exitInput) {
    if (IRF_InputMethod* inputMethod = view ? view->GetInputMethod() : nullptr) inputMethod->ExitInputStatus();
  }
  // Goes from back to front: erase returns the position after the removed handler and the next
  // decrement steps to the one before it, so duplicates for one window go too.
  for (auto it = inputs.end(); it != inputs.begin();) {
    --it;
    if ((*it)->GetEdit() == edit) it = inputs.erase(it);
  }
}

void CPFF_EditInputs::Clear() { inputs.clear(); }
