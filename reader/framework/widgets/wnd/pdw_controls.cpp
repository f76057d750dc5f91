#include "reader/framework/widgets/wnd/pdw_controls.h"

#include <algorithm>
#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/edit/pdw_utils.h"
#include "reader/framework/edit/vle_edit.h"

namespace {
vl_bytestring name(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// Pressed background: each component minus a quarter, floored at 0.
CPDW_Color pressed_background(const CPDW_Color& c) {
  if (c.is_transparent()) return CPDW_Color(CPDW_Color::kind_rgb, 0.75f, 0.75f, 0.75f);
  auto down = [](float v) { return std::max(v - 0.25f, 0.0f); };
  return CPDW_Color(c.kind, down(c.c1), down(c.c2), down(c.c3), down(c.c4));
}
}  // namespace

// ---- label

CPDW_Label::CPDW_Label() = default;
CPDW_Label::~CPDW_Label() = default;

vl_bytestring CPDW_Label::GetClassName() const { return name("CPDW_Label"); }

void CPDW_Label::OnCreated() {
  if (!GetFontMap()) return;
  pdf_vt* layout = vl_new<pdf_vt>();
  if (!layout) return;
  edit_ = std::make_unique<CVLE_Edit>(layout, true);
  edit_->SetFontMap(GetFontMap());
  edit_->SetLayoutRect(GetClientRect(), false);
  edit_->SetVerticalAlignment(1, false);
  edit_->SetFontSize(param_.font_size > 0 ? param_.font_size : 0, false);
  edit_->SetAutoFontSize(param_.font_size <= 0, false);
  edit_->Initialize();
  const std::u16string text = PDW_ToU16(text_);
  edit_->SetText(text.c_str(), true);
}

void CPDW_Label::SetText(const vl_widestring& text) {
  text_ = text;
  if (edit_) {
    const std::u16string t = PDW_ToU16(text);
    edit_->SetText(t.c_str(), true);
  }
  InvalidateRect(nullptr);
}

vl_widestring CPDW_Label::GetText() const { return text_; }

void CPDW_Label::GetThisAppearanceStream(std::string& out) const {
  CPDW_Wnd::GetThisAppearanceStream(out);
  if (!edit_) return;
  const vl_bytestring text = CVLE_Edit::GetEditAppearanceStream(edit_.get(), vl_float_point(), nullptr, true, 0);
  if (text.get_length() == 0) return;
  out += "BT\n";
  PDW_AppendBytes(
      out, CPDW_CoreUtils::GetColorStream(
               param_.text_color.is_transparent() ? CPDW_Color(CPDW_Color::kind_gray, 0) : param_.text_color,
               true));
  PDW_AppendBytes(out, text);
  out += "ET\n";
}

// ---- caret

vl_bytestring CPDW_Caret::GetClassName() const { return name("CPDW_Caret"); }

vl_float_rect CPDW_Caret::GetCaretRect() const {
  vl_float_rect r(top_.x - 0.5f, top_.x + 0.5f, bottom_.y, top_.y);
  r.normalize();
  return r;
}

void CPDW_Caret::SetCaret(bool visible, const vl_float_point& top, const vl_float_point& bottom) {
  if (!IsValid()) return;
  if (shown_) {
    const vl_float_rect old = GetCaretRect();
    InvalidateRect(&old);
  }
  if (!visible) {
    shown_ = flash_ = false;
    EndTimer();
    return;
  }
  top_ = top;
  bottom_ = bottom;
  shown_ = flash_ = true;
  // A move restarts the blink so the caret shows at once.
  BeginTimer(blink_ms);
  const vl_float_rect r = GetCaretRect();
  InvalidateRect(&r);
}

void CPDW_Caret::TimerProc() {
  if (!shown_) return;
  flash_ = !flash_;
  const vl_float_rect r = GetCaretRect();
  InvalidateRect(&r);
}

void CPDW_Caret::OnDestroy() {
  shown_ = flash_ = false;
  EndTimer();
}

void CPDW_Caret::DrawDeviceOverlay(vl_render_device* device, const vl_matrix& m) {
  if (!shown_ || !flash_ || !device) return;
  float x1 = top_.x, y1 = top_.y, x2 = bottom_.x, y2 = bottom_.y;
  m.transform_point(x1, y1);
  m.transform_point(x2, y2);
  vl_rect r;
  r.left = static_cast<int32_t>(std::floor(std::min(x1, x2)));
  r.right = std::max(static_cast<int32_t>(std::ceil(std::max(x1, x2))), r.left + 1);
  r.top = static_cast<int32_t>(std::floor(std::min(y1, y2)));
  r.bottom = static_cast<int32_t>(std::ceil(std::max(y1, y2)));
  device->fill_rect(r, 0xFF000000);
}

// ---- scroll bar

vl_bytestring CPDW_ScrollBar::GetClassName() const { return name("CPDW_ScrollBar"); }

CPDW_ScrollBar* CPDW_ScrollBar::CreateFor(CPDW_Wnd* owner) {
  const vl_float_rect client = owner->GetClientRect();
  auto* bar = new CPDW_ScrollBar();
  bar->Create(owner->ChildParam(
      vl_float_rect(std::max(client.left, client.right - default_width), client.right, client.bottom, client.top),
      pdw_flag::visible));
  owner->AddChild(bar);
  return bar;
}

vl_float_rect CPDW_ScrollBar::ClientWithoutBar(const CPDW_Wnd* owner) {
  vl_float_rect r = owner->GetClientRect();
  if (owner->HasFlag(pdw_flag::vscroll)) r.right = std::max(r.left, r.right - default_width);
  return r;
}

void CPDW_ScrollBar::SetScrollRange(float min, float max) {
  min_ = min;
  max_ = std::max(min, max);
  SetScrollPos(pos_);
  InvalidateRect(nullptr);
}

void CPDW_ScrollBar::SetPageSize(float page) {
  page_ = std::max(page, 0.0f);
  InvalidateRect(nullptr);
}

void CPDW_ScrollBar::SetScrollPos(float pos) {
  if (!std::isfinite(pos)) return;
  const float clamped = std::clamp(pos, min_, max_);
  if (clamped == pos_) return;
  pos_ = clamped;
  InvalidateRect(nullptr);
  if (CPDW_Wnd* parent = GetParentWindow()) parent->OnChildNotify(this, pdw_notify::scroll_position, pos_);
}

vl_float_rect CPDW_ScrollBar::GetThumbRect() const {
  const vl_float_rect r = GetWindowRect();
  const float track = r.top - r.bottom;
  const float total = (max_ - min_) + page_;
  float thumb = total > 0 ? track * page_ / total : track;
  thumb = std::clamp(thumb, std::min(6.0f, track), track);
  const float travel = track - thumb;
  const float offset = max_ > min_ ? (pos_ - min_) / (max_ - min_) * travel : 0;
  return vl_float_rect(r.left, r.right, r.top - offset - thumb, r.top - offset);
}

float CPDW_ScrollBar::PosFromThumbTop(float thumb_top) const {
  const vl_float_rect r = GetWindowRect();
  const vl_float_rect thumb = GetThumbRect();
  const float travel = (r.top - r.bottom) - (thumb.top - thumb.bottom);
  if (travel <= 0 || max_ <= min_) return min_;
  return min_ + (r.top - thumb_top) / travel * (max_ - min_);
}

bool CPDW_ScrollBar::OnLButtonDown(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnLButtonDown(point, flags)) return true;
  click_scroll_ = true;
  const vl_float_rect thumb = GetThumbRect();
  if (point.y >= thumb.bottom && point.y <= thumb.top) {
    dragging_ = true;
    drag_offset_ = thumb.top - point.y;
    SetCapture();
  } else if (point.y > thumb.top) {
    SetScrollPos(pos_ - page_);
  } else {
    SetScrollPos(pos_ + page_);
  }
  return true;
}

bool CPDW_ScrollBar::OnMouseMove(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (!dragging_) return CPDW_Wnd::OnMouseMove(point, flags);
  SetScrollPos(PosFromThumbTop(point.y + drag_offset_));
  return true;
}

bool CPDW_ScrollBar::OnLButtonUp(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (!dragging_) return CPDW_Wnd::OnLButtonUp(point, flags) || WndHitTest(point);
  dragging_ = false;
  ReleaseCapture();
  return true;
}

void CPDW_ScrollBar::GetThisAppearanceStream(std::string& out) const {
  const vl_float_rect r = GetWindowRect();
  PDW_AppendBytes(out, CPDW_CoreUtils::GetRectFillStream(r, CPDW_Color(CPDW_Color::kind_gray, 0.9f)));
  const vl_float_rect thumb = GetThumbRect();
  PDW_AppendBytes(out, CPDW_CoreUtils::GetRectFillStream(thumb, CPDW_Color(CPDW_Color::kind_gray, 0.6f)));
  PDW_AppendBytes(out, CPDW_CoreUtils::GetBorderStream(thumb, 2, CPDW_Color(CPDW_Color::kind_gray, 0.4f),
                                                       CPDW_Color(CPDW_Color::kind_gray, 1.0f),
                                                       CPDW_Color(CPDW_Color::kind_gray, 0.3f),
                                                       pdf_border_beveled, CPDW_Dash()));
}

// ---- push button

vl_bytestring CPDW_PushButton::GetClassName() const { return name("CPDW_PushButton"); }

bool CPDW_PushButton::OnLButtonDown(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnLButtonDown(point, flags)) return true;
  pressed_ = true;
  SetCapture();
  InvalidateRect(nullptr);
  return true;
}

bool CPDW_PushButton::OnLButtonUp(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (!pressed_) return CPDW_Wnd::OnLButtonUp(point, flags);
  pressed_ = false;
  ReleaseCapture();
  InvalidateRect(nullptr);
  return true;
}

void CPDW_PushButton::GetThisAppearanceStream(std::string& out) const {
  if (!pressed_) {
    CPDW_Wnd::GetThisAppearanceStream(out);
  } else {
    // The pressed columns: darker face, bevel colours swapped.
    const CPDW_Color face = pressed_background(param_.background_color);
    if (HasFlag(pdw_flag::background))
      PDW_AppendBytes(out, CPDW_CoreUtils::GetRectFillStream(param_.rect, face));
    if (HasFlag(pdw_flag::border)) {
      CPDW_Color left_top, right_bottom;
      if (param_.border_style == pdf_border_beveled) {
        left_top = param_.background_color.is_transparent() ? CPDW_Color(CPDW_Color::kind_rgb, 0.5f, 0.5f, 0.5f)
                                                            : CPDW_CoreUtils::DivideColor(param_.background_color, 2);
        right_bottom = CPDW_Color(CPDW_Color::kind_gray, 1.0f);
      } else if (param_.border_style == pdf_border_inset) {
        left_top = CPDW_Color(CPDW_Color::kind_gray, 0.0f);
        right_bottom = CPDW_Color(CPDW_Color::kind_gray, 1.0f);
      }
      PDW_AppendBytes(
          out, CPDW_CoreUtils::GetBorderStream(param_.rect, GetBorderWidth(), param_.border_color, left_top,
                                               right_bottom, param_.border_style, param_.dash));
    }
  }
  if (caption_.get_length() > 0 && GetFontMap())
    PDW_AppendBytes(out, CPDW_Utils::GetPushButtonStream(
                             GetClientRect(), GetFontMap(), nullptr, nullptr, caption_,
                             param_.text_color.is_transparent() ? CPDW_Color(CPDW_Color::kind_gray, 0)
                                                                : param_.text_color,
                             param_.font_size, CPDW_Utils::layout_caption));
}

// ---- check box and radio button

void CPDW_CheckedButton::SetCheck(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  InvalidateRect(nullptr);
}

bool CPDW_CheckedButton::OnLButtonUp(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnLButtonUp(point, flags)) return true;
  return WndHitTest(point);
}

vl_bytestring CPDW_CheckBox::GetClassName() const { return name("CPDW_CheckBox"); }

bool CPDW_CheckBox::OnChar(int32_t ch, uint32_t flags) {
  if (!IsVisible()) return false;
  if (ch != u' ') return CPDW_Wnd::OnChar(ch, flags);
  if (!IsReadOnly()) SetCheck(!checked_);
  return true;
}

void CPDW_CheckBox::GetThisAppearanceStream(std::string& out) const {
  CPDW_Wnd::GetThisAppearanceStream(out);
  if (checked_)
    PDW_AppendBytes(out,
                    CPDW_CoreUtils::GetCheckBoxMarkStream(GetClientRect(), mark_style_, param_.text_color));
}

vl_bytestring CPDW_RadioButton::GetClassName() const { return name("CPDW_RadioButton"); }

bool CPDW_RadioButton::OnChar(int32_t ch, uint32_t flags) {
  if (!IsVisible()) return false;
  // A radio button is checked, never unchecked, by its own keys: its group
  // (the filler) clears the others.
  if (ch != u' ') return CPDW_Wnd::OnChar(ch, flags);
  if (!IsReadOnly()) SetCheck(true);
  return true;
}

void CPDW_RadioButton::GetThisAppearanceStream(std::string& out) const {
  if (HasFlag(pdw_flag::background))
    PDW_AppendBytes(out, CPDW_CoreUtils::GetCircleFillStream(param_.rect, param_.background_color));
  if (HasFlag(pdw_flag::border)) {
    CPDW_Color left_top, right_bottom;
    BorderColors(left_top, right_bottom);
    PDW_AppendBytes(
        out, CPDW_CoreUtils::GetCircleBorderStream(param_.rect, GetBorderWidth(), param_.border_color,
                                                   left_top, right_bottom, param_.border_style, param_.dash));
  }
  if (checked_)
    PDW_AppendBytes(
        out, CPDW_CoreUtils::GetRadioButtonMarkStream(GetClientRect(), mark_style_, param_.text_color));
}
