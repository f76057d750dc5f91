// The small windows of the widget layer: label, caret, vertical scroll bar
// with its click-scroll mode, push button, check box and radio button.
#pragma once

#include <cstdint>
#include <memory>

#include "reader/framework/widgets/wnd/pdw_wnd.h"

class CVLE_Edit;

// Messages a child sends its parent through OnChildNotify.
namespace pdw_notify {
inline constexpr uint32_t scroll_position = 1;  // value: the new position
}  // namespace pdw_notify

// A line of text laid out with the edit engine in the font map's first font.
class CPDW_Label : public CPDW_Wnd {
 public:
  CPDW_Label();
  ~CPDW_Label() override;
  vl_bytestring GetClassName() const override;
  void SetText(const vl_widestring& text) override;
  vl_widestring GetText() const override;
  void GetThisAppearanceStream(std::string& out) const override;
  void OnCreated() override;

 private:
  std::unique_ptr<CVLE_Edit> edit_;
  vl_widestring text_;
};

// The blinking caret of an edit window: a device fill between its top and
// bottom points, toggled every 500 ms through the system handler's timer.
class CPDW_Caret : public CPDW_Wnd {
 public:
  static constexpr int32_t blink_ms = 500;
  vl_bytestring GetClassName() const override;
  // Shows the caret at the points (window space of the parent) or hides it.
  void SetCaret(bool visible, const vl_float_point& top, const vl_float_point& bottom);
  bool IsFlashOn() const { return flash_; }
  bool IsCaretShown() const { return shown_; }
  vl_float_rect GetCaretRect() const;
  void TimerProc() override;
  void DrawDeviceOverlay(vl_render_device* device, const vl_matrix& device_matrix) override;
  void GetThisAppearanceStream(std::string&) const override {}
  void OnDestroy() override;

 private:
  bool shown_ = false;
  bool flash_ = false;
  vl_float_point top_;
  vl_float_point bottom_;
};

// A vertical scroll bar: a track with a thumb. Positions run from the range
// minimum (content top) to its maximum; the page is the visible extent.
class CPDW_ScrollBar : public CPDW_Wnd {
 public:
  static constexpr float default_width = 12.0f;
  // A visible bar along the right side of the owner's client rectangle,
  // made the owner's child.
  static CPDW_ScrollBar* CreateFor(CPDW_Wnd* owner);
  // The client rectangle of owner without the bar (unchanged without the
  // vertical scroll bar flag).
  static vl_float_rect ClientWithoutBar(const CPDW_Wnd* owner);
  vl_bytestring GetClassName() const override;
  void SetScrollRange(float min, float max);
  void SetPageSize(float page);
  // Clamped to the range; the parent is told of a change.
  void SetScrollPos(float pos);
  float GetScrollPos() const { return pos_; }
  float GetScrollMin() const { return min_; }
  float GetScrollMax() const { return max_; }
  float GetPageSize() const { return page_; }
  // Click-scroll mode: on after a press on the bar, switched off by the
  // text filler when the field is clicked for plain editing.
  void SetClickScroll(bool on) { click_scroll_ = on; }
  bool IsClickScroll() const { return click_scroll_; }
  // The thumb in window space.
  vl_float_rect GetThumbRect() const;
  bool OnLButtonDown(const vl_float_point& point, uint32_t flags) override;
  bool OnLButtonUp(const vl_float_point& point, uint32_t flags) override;
  bool OnMouseMove(const vl_float_point& point, uint32_t flags) override;
  void GetThisAppearanceStream(std::string& out) const override;

 private:
  float PosFromThumbTop(float thumb_top) const;
  float min_ = 0, max_ = 0, page_ = 0, pos_ = 0;
  bool click_scroll_ = false;
  bool dragging_ = false;
  float drag_offset_ = 0;  // from the pointer to the thumb's top
};

// A button that looks pressed while the left button is held on it.
class CPDW_PushButton : public CPDW_Wnd {
 public:
  vl_bytestring GetClassName() const override;
  bool IsPressed() const { return pressed_; }
  void SetText(const vl_widestring& caption) override { caption_ = caption; }
  vl_widestring GetText() const override { return caption_; }
  bool OnLButtonDown(const vl_float_point& point, uint32_t flags) override;
  bool OnLButtonUp(const vl_float_point& point, uint32_t flags) override;
  void GetThisAppearanceStream(std::string& out) const override;

 protected:
  bool pressed_ = false;
  vl_widestring caption_;
};

// A button with a checked flag and a mark style (CPDW_CoreUtils marks).
class CPDW_CheckedButton : public CPDW_Wnd {
 public:
  void SetCheck(bool checked);
  bool IsChecked() const { return checked_; }
  void SetMarkStyle(int32_t style) { mark_style_ = style; }
  bool OnLButtonUp(const vl_float_point& point, uint32_t flags) override;

 protected:
  explicit CPDW_CheckedButton(int32_t mark_style) : mark_style_(mark_style) {}
  bool checked_ = false;
  int32_t mark_style_;
};

// A check box: the character Space toggles the checked flag.
class CPDW_CheckBox : public CPDW_CheckedButton {
 public:
  CPDW_CheckBox() : CPDW_CheckedButton(CPDW_CoreUtils::mark_check) {}
  vl_bytestring GetClassName() const override;
  bool OnChar(int32_t ch, uint32_t flags) override;
  void GetThisAppearanceStream(std::string& out) const override;
};

// A radio button keeping a checked flag its filler reads and writes.
class CPDW_RadioButton : public CPDW_CheckedButton {
 public:
  CPDW_RadioButton() : CPDW_CheckedButton(CPDW_CoreUtils::mark_circle) {}
  vl_bytestring GetClassName() const override;
  bool OnChar(int32_t ch, uint32_t flags) override;
  void GetThisAppearanceStream(std::string& out) const override;
};
