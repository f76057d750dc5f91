/*
 * Feeds composed text into an edit window one character at a time and turns that window's caret
 * into a device point; without a window it does nothing.
 */
#include "reader/framework/widgets/filler/cpff_edit_input.h"

#include <string_view>

#include "reader/framework/widgets/wnd/pdw_edit.h"

void CPFF_EditInput::SetCompositionState(int32_t flag, int32_t value) {
  if (edit_) edit_->SetImeState((flag & 0xFF) != 0, value);
}

void CPFF_EditInput::InsertText(const char16_t* text, int32_t length, uint32_t modifiers) {
  if (!edit_ || !text) return;
  // A negative length means the text ends at its first zero unit.
  const std::u16string_view units = length < 0 ? std::u16string_view(text) : std::u16string_view(text, length);
  for (size_t i = 0; i < units.size(); ++i) {
    // An unpaired surrogate goes through as it stands; the pair D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    int32_t ch = units[i];
    // A surrogate pair is one character.
    if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      ch = 0x10000 + ((ch - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (!edit_->OnChar(ch, modifiers)) break;
  }
}

void CPFF_EditInput::GetCaretPoint(int32_t& x, int32_t& y) {
  x = y = 0;
  if (!edit_) return;
  vl_float_point top;
  vl_float_point bottom;
  edit_->GetCaretPoints(top, bottom);
  float px = top.x;
  float py = top.y;
  edit_->GetWindowMatrix().transform_point(px, py);
  x = static_cast<int32_t>(px + 0.5f);
  y = static_cast<int32_t>(py + 0.5f);
}
