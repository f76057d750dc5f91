// What the text and combo-box fillers share about their edit lines: the
// reader's edit commands on one edit window, and the input-method handlers
// that live while an edit line has focus.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"

class CPDW_Edit;
class CPDW_Wnd;
class CPFF_EditInput;
class CPFF_FormField;
class CRF_DocView;
class CRF_PageView;
class CRF_Widget;
class IPDW_Edit_Notify;
struct CRF_FieldEventData;

// The edit commands on an edit window (null: false or nothing). Read-only
// is the window style 0x01000000, no-copy either of 0x8002.
namespace pff_edit {
bool CanSelectAll(CPDW_Edit* edit);
bool CanDelete(CPDW_Edit* edit);
bool CanCopy(CPDW_Edit* edit);
bool CanCut(CPDW_Edit* edit);
bool CanPaste(CPDW_Edit* edit);
void SelectAll(CPDW_Edit* edit);
void DeleteSelection(CPDW_Edit* edit);
void Copy(CPDW_Edit* edit);
void Cut(CPDW_Edit* edit);
void Paste(CPDW_Edit* edit);
void Deselect(CPDW_Edit* edit);
// The window of a focus report when it is an edit window ("PDW Edit Class").
CPDW_Edit* AsEditLine(CPDW_Wnd* window);
// The window rectangle through the window matrix, each corner + 0.5 and
// truncated (device pixels, top above bottom).
vl_rect DeviceRect(CPDW_Edit* edit);
// The event data of the focus and blur (the field value), keystroke and
// validate actions (the edit line's text, and for a full line no change).
void GetActionData(CPDW_Edit* edit, int trigger, const vl_widestring& fieldValue, CRF_FieldEventData& data);
// A keystroke a script let through, applied by the filler itself: the
// selection of the event replaced by its change, with no second round
// through the keystroke protocol.
void ApplyKeystroke(CPDW_Edit* edit, const CRF_FieldEventData& data);
// The window of the page view made anew after an appearance change, its
// edit state carried over with restore; the field's widgets are refreshed.
CPDW_Wnd* RecreateWindow(CPFF_FormField* filler, CRF_PageView* pageView, bool restore);
}  // namespace pff_edit

// The input-method handlers of one filler's edit lines.
class CPFF_EditInputs {
 public:
  CPFF_EditInputs();
  ~CPFF_EditInputs();
  CPFF_EditInputs(const CPFF_EditInputs&) = delete;
  CPFF_EditInputs& operator=(const CPFF_EditInputs&) = delete;

  // An edit line got focus: its handler is offered to the view's input
  // method, which enters input status at the line's device rectangle.
  void Enter(CPDW_Edit* edit, CRF_DocView* view);
  // An edit line lost focus: the input method leaves input status (when
  // exitInput) and the line's handlers go.
  void Leave(CPDW_Edit* edit, CRF_DocView* view, bool exitInput);
  const std::vector<std::unique_ptr<CPFF_EditInput>>& List() const { return inputs; }
  void Clear();

 private:
  std::vector<std::unique_ptr<CPFF_EditInput>> inputs;
};
