// The input-method handler of one edit window of a form field: composed
// text from an input method or an on-screen keyboard goes into the window
// character by character, and the caret's device point places the
// candidate window. The owning filler creates one when the window gains
// focus and deletes it when the window loses focus; the input method only
// borrows it.
#pragma once

#include <cstdint>

#include "reader/framework/rf_handlers.h"

class CPDW_Edit;

class CPFF_EditInput : public IRF_InputMethodHandler {
 public:
  explicit CPFF_EditInput(CPDW_Edit* edit) : edit_(edit) {}
  ~CPFF_EditInput() override = default;

  // The flag (low byte of the first argument) and the value go into the
  // window's input-method state.
  void SetCompositionState(int32_t flag, int32_t value) override;
  // Code units in order to the window's character handler, stopping at the
  // first one the window refuses.
  void InsertText(const char16_t* text, int32_t length, uint32_t modifiers) override;
  // The caret's top point through the window matrix, each coordinate the
  // integer part of value + 0.5; (0, 0) without a window.
  void GetCaretPoint(int32_t& x, int32_t& y) override;

  CPDW_Edit* GetEdit() const { return edit_; }

 private:
  CPDW_Edit* edit_;  // not owned
};
