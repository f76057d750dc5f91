// The on-screen keyboard adapter of a page view: text editors enter and leave
// input through it, and it shows or hides the input method unless the
// reader takes voice input.
#pragma once

#include "reader/framework/rf_handlers.h"

class QWidget;
class CRF_DocView;
class CRF_Reader;

class CRF_InputMethod : public IRF_InputMethod {
 public:
  // The widget taking input, the document view it belongs to and that view's
  // reader (none may be null for the keyboard to be used).
  CRF_InputMethod(QWidget* widget, CRF_DocView* view, CRF_Reader* viewReader)
      : widget(widget), view(view), reader(viewReader) {}

  void EnterInputStatus() override;
  void ExitInputStatus() override;
  // The editor's device rectangle becomes the input item's rectangle, then
  // input status is entered.
  void EnterInputStatusAt(const vl_rect& deviceRect) override;
  // The caret point the candidate window follows (widget pixels).
  void SetCaretPosition(int32_t x, int32_t y) override;
  int32_t caretX = 0;
  int32_t caretY = 0;

 private:
  bool Applies() const;

  QWidget* widget = nullptr;
  CRF_DocView* view = nullptr;
  CRF_Reader* reader = nullptr;
};
