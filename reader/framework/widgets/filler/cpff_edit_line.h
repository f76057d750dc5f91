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
class CRF_DocView;
class CRF_Widget;
class IPDW_Edit_Notify;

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
