/*
 * Wraps a pdf_vt layout as an edit: settings are written into the layout's fields, a relayout
 * arranges the text, and the result is read back as a rectangle, a fullness test or an appearance
 * stream. The layout gets its font answers from a provider that the edit creates over a font map
 * it does not own. Vertical alignment and scrolling never reach the layout; they are added as an
 * offset when coordinates are given out. Text can be arranged only after Initialize() has
 * succeeded, so settings are usually made first, as RF_MeasureEditText() does.
 */
#include "reader/framework/edit/vle_edit.h"

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_vt_writers.h"
#include "reader/framework/edit/vle_fontmap.h"

CVLE_Provider::CVLE_Provider(CVLE_FontMap* map) : pdf_vt_provider(map), map_(map) {}

// Without a map the answer is -1, the same as when no font is found.
int32_t CVLE_Provider::get_word_font_index(char32_t ch, int32_t charset, int32_t preferred_font_index) {
  return map_ ? map_->GetWordFontIndex(ch, charset, preferred_font_index) : -1;
}

CVLE_Edit::CVLE_Edit(pdf_vt* layout, bool owns_layout) : vt_(layout), owns_layout_(owns_layout) {}

CVLE_Edit::~CVLE_Edit() {
  // A layout the edit does not own lives on, so it must not keep a pointer to the provider deleted
  // next. A provider that someone else has installed since is left in place.
  if (vt_ && vt_->provider == provider_) vt_->provider = nullptr;
  vl_delete(provider_);
  if (owns_layout_) vl_delete(vt_);
}

void CVLE_Edit::SetFontMap(CVLE_FontMap* map) {
  font_map_ = map;
  CVLE_Provider* provider = map ? vl_new<CVLE_Provider>(map) : nullptr;
  // The layout is switched to the new provider before the old one is deleted, so it never points
  // at a deleted one. A null map leaves it without a provider.
  if (vt_) vt_->provider = provider;
  vl_delete(provider_);
  provider_ = provider;
}

pdf_vt* CVLE_Edit::GetVariableText() { return vt_; }

void CVLE_Edit::Initialize() {
  if (!vt_) return;
  // A layout that is already initialized is only arranged again; if initialize() fails, nothing is
  // arranged.
  if (!vt_->initialized && !vt_->initialize()) return;
  Relayout();
}

void CVLE_Edit::Relayout() {
  if (vt_ && vt_->initialized) (void)vt_->rearrange_all();
}

void CVLE_Edit::SetLayoutRect(const vl_float_rect& rect, bool relayout) {
  if (vt_) Apply(vt_->plate, rect, relayout);
}

void CVLE_Edit::SetHorizontalAlignment(int32_t alignment, bool relayout) {
  if (vt_) Apply(vt_->alignment, alignment, relayout);
}

void CVLE_Edit::SetVerticalAlignment(int32_t alignment, bool relayout) {
  // Needs no layout: the value is kept in the edit and takes effect through GetVerticalOffset().
  Apply(vertical_alignment_, alignment, relayout);
}

void CVLE_Edit::SetPasswordChar(char16_t ch, bool relayout) {
  if (vt_) Apply(vt_->substitute_char, ch, relayout);
}

void CVLE_Edit::SetCharLimit(int32_t limit, bool relayout) {
  if (vt_) Apply(vt_->char_limit, limit, relayout);
}

void CVLE_Edit::SetCombCells(int32_t cells, bool relayout) {
  if (vt_) Apply(vt_->char_array, cells, relayout);
}

void CVLE_Edit::SetMultiLine(bool multiline, bool relayout) {
  if (vt_) Apply(vt_->multiline, multiline, relayout);
}

void CVLE_Edit::SetAutoWrap(bool wrap, bool relayout) {
  if (vt_) Apply(vt_->auto_return, wrap, relayout);
}

void CVLE_Edit::SetAutoFontSize(bool automatic, bool relayout) {
  if (vt_) Apply(vt_->auto_font_size, automatic, relayout);
}

void CVLE_Edit::SetFontSize(float size, bool relayout) {
  if (vt_) Apply(vt_->font_size, size, relayout);
}

float CVLE_Edit::GetVerticalOffset() const {
  if (!vt_) return 0;
  const vl_float_rect content = vt_->get_content_rect();
  // Negative when the text is lower than the plate, which moves it down, as y grows upwards. With
  // content 12 high in a plate of 20 this is -8: centred text moves by -4, bottom-aligned text by
  // -8, and top-aligned text stays.
  const float free_height = (content.top - content.bottom) - (vt_->plate.top - vt_->plate.bottom);
  switch (vertical_alignment_) {
    case 1:
      return free_height * 0.5f;
    case 2:
      return free_height;
    default:
      return 0;
  }
}

vl_float_rect CVLE_Edit::GetContentRect() const {
  if (!vt_) return vl_float_rect();
  vl_float_rect rect = vt_->get_content_rect();
  // The same shift as in GetEditAppearanceStream(), so the rectangle matches where the text is
  // drawn.
  const float dy = GetVerticalOffset() + scroll_.y;
  rect.left += scroll_.x;
  rect.right += scroll_.x;
  rect.bottom += dy;
  rect.top += dy;
  return rect;
}

void CVLE_Edit::SetText(const char16_t* text, bool relayout) {
  if (!vt_) return;
  vt_->set_text(text);
  // A new text is always laid out: what is read next must describe it.
  if (vt_->initialized) Relayout();
  // A new text starts without selection or history, the caret at its end.
  steps_.clear();
  done_ = 0;
  anchor_ = -1;
  scroll_ = vl_float_point();
  caret_ = GetTotalChars();
  caret_place_ = vt_->index_to_place(caret_);
}

void CVLE_Edit::SetRefreshEnabled(bool enabled, bool relayout) { Apply(refresh_enabled_, enabled, relayout); }

bool CVLE_Edit::IsFull() const {
  if (!vt_) return false;
  const int32_t chars = vt_->get_total_chars();
  // A limit of 0 or less means none. With a limit of 5, the fifth character already makes the edit
  // full.
  if (vt_->char_limit > 0 && chars >= vt_->char_limit) return true;
  if (vt_->char_array > 0 && chars >= vt_->char_array) return true;
  // With automatic font size the content's measurements do not count; only the two character
  // limits above can make the edit full.
  if (vt_->auto_font_size) return false;
  const vl_float_rect content = vt_->get_content_rect();
  return pdf_vt_float_greater(content.right - content.left, vt_->plate_width()) ||
         pdf_vt_float_greater(content.top - content.bottom, vt_->plate_height());
}

// The copy takes over a layout passed in and deletes it later; with null it clones this edit's
// own. The font map is shared, but SetFontMap() creates a separate provider, so either edit can go
// first. Caret, scroll position and history are not copied.
std::unique_ptr<CVLE_Edit> CVLE_Edit::Clone(pdf_vt* layout) const {
  if (!layout) layout = vt_ ? vt_->clone() : nullptr;
  if (!layout) return nullptr;
  std::unique_ptr<CVLE_Edit> copy(new CVLE_Edit(layout, true));
  copy->vertical_alignment_ = vertical_alignment_;
  copy->refresh_enabled_ = refresh_enabled_;
  copy->SetFontMap(font_map_);
  copy->Relayout();
  return copy;
}

vl_bytestring CVLE_Edit::GetFontSelectStream(pdfi_vt_fontmapper* map, int32_t font_index, float size) {
  return pdf_vt_font_select_stream(map, font_index, size);
}

vl_bytestring CVLE_Edit::GetEditAppearanceStream(CVLE_Edit* edit, const vl_float_point& origin,
                                                 const pdf_vt_range* range, bool continuous, char16_t substitute) {
  if (!edit || !edit->vt_ || !edit->vt_->initialized) return vl_bytestring();
  const vl_float_point offset{origin.x + edit->scroll_.x, origin.y + edit->GetVerticalOffset() + edit->scroll_.y};
  return pdf_generate_vt_text_stream(edit->font_map_, edit->vt_->get_iterator(), offset, continuous, substitute,
                                     range);
}

vl_float_rect RF_MeasureEditText(CVLE_FontMap* map, float font_size, const char16_t* text, const vl_float_rect& rect) {
  pdf_vt* layout = vl_new<pdf_vt>();
  if (!layout) return vl_float_rect();
  // The local edit owns the layout and frees it on return; the map is only borrowed.
  CVLE_Edit edit(layout, true);
  edit.SetFontMap(map);
  // The settings pass false because Initialize() arranges the layout once they are all in place.
  edit.SetLayoutRect(rect, false);
  edit.SetMultiLine(true, false);
  edit.SetAutoWrap(true, false);
  edit.SetFontSize(font_size, false);
  edit.Initialize();
  edit.SetText(text, true);
  return edit.GetContentRect();
}
