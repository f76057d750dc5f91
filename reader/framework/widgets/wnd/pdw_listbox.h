// List windows: the list engine (items, selection, caret item, top item,
// rows laid out with the edit engine), the list-box window with its scroll
// bar, and the combo box (edit line, drop button and pop-up list).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"

class CVLE_FontMap;

// The list model. Row heights come from the edit engine at the font size.
class CVLE_List {
 public:
  CVLE_List();
  ~CVLE_List();
  void SetFontMap(CVLE_FontMap* map);
  void SetFontSize(float size);
  // Left and right of the rows (the layout width).
  void SetRowSpan(float left, float right);
  void SetMultipleSel(bool multiple) { multiple_ = multiple; }
  bool IsMultipleSel() const { return multiple_; }

  void AddString(const vl_widestring& text);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  vl_widestring GetText(int32_t index) const;
  bool IsValid(int32_t index) const { return index >= 0 && index < GetCount(); }
  // Single selection: the item becomes the only one; multiple: it is
  // added. False for an index out of range (nothing changes).
  bool Select(int32_t index);
  bool Toggle(int32_t index);
  void ClearSelection();
  bool IsItemSelected(int32_t index) const;
  // The first selected item, -1 when none.
  int32_t GetCurSel() const;
  int32_t GetCaret() const { return caret_; }
  bool SetCaret(int32_t index);
  int32_t GetTopIndex() const { return top_; }
  bool SetTopIndex(int32_t index);
  float GetRowHeight(int32_t index) const;
  float GetTotalHeight() const;
  // How many rows from the top item fit height (at least one).
  int32_t RowsInHeight(float height, int32_t from) const;
  // The row at a vertical distance below the top of the first shown row.
  int32_t RowAt(float distance_from_top) const;
  // The rows from the top item down to a baseline above bottom (Part of
  // the appearance the list-box builder writes).
  void GetRowsStream(std::string& out, const vl_float_rect& client, const CPDW_Color& text_color) const;

 private:
  struct item {
    vl_widestring text;
    bool selected = false;
    float height = 0;
  };
  void Measure(item& i) const;

  std::vector<item> items_;
  std::unique_ptr<CVLE_Edit> edit_;  // lays out one row at a time
  CVLE_FontMap* font_map_ = nullptr;
  float font_size_ = 12.0f;
  float left_ = 0, right_ = 0;
  bool multiple_ = false;
  int32_t caret_ = -1;
  int32_t top_ = 0;
};

// Messages of the list to its combo box.
namespace pdw_notify {
inline constexpr uint32_t list_chosen = 2;  // value: the item index
// A key moved the selection of the open list: the combo box shows the
// item and keeps the list open.
inline constexpr uint32_t list_moved = 3;  // value: the item index
}  // namespace pdw_notify

// A list box window: style 0x1 multiple selection; flag 0x8000000 adds a
// vertical scroll bar.
class CPDW_ListBox : public CPDW_Wnd {
 public:
  static constexpr uint32_t style_multiple = 0x1;
  static constexpr int32_t key_page_up = 0x01000016;
  static constexpr int32_t key_page_down = 0x01000017;

  CPDW_ListBox();
  ~CPDW_ListBox() override;
  vl_bytestring GetClassName() const override;
  void OnCreated() override;
  void CreateChildWnd(const PDW_CreateParam& param) override;
  void Move(const vl_float_rect& rect, bool reset, bool refresh) override;
  bool OnKeyDown(int32_t key, uint32_t flags) override;
  bool OnChar(int32_t ch, uint32_t flags) override;
  bool OnLButtonDown(const vl_float_point& point, uint32_t flags) override;
  bool OnLButtonUp(const vl_float_point& point, uint32_t flags) override;
  bool OnMouseWheel(int32_t delta, const vl_float_point& point, uint32_t flags) override;
  void GetThisAppearanceStream(std::string& out) const override;
  void OnChildNotify(CPDW_Wnd* child, uint32_t message, float value) override;
  vl_widestring GetText() const override;

  void AddString(const vl_widestring& text);
  // The filler's own selection: no keystroke, no report.
  void Select(int32_t index);
  void SetCaret(int32_t index);
  int32_t GetCaret() const { return list_.GetCaret(); }
  void SetTopVisibleIndex(int32_t index);
  int32_t GetTopVisibleIndex() const { return list_.GetTopIndex(); }
  int32_t GetCount() const { return list_.GetCount(); }
  bool IsItemSelected(int32_t index) const { return list_.IsItemSelected(index); }
  // The current item: the caret item of a multiple list, else the selected one.
  int32_t GetCurSel() const;
  vl_widestring GetItemText(int32_t index) const { return list_.GetText(index); }
  float GetItemHeight(int32_t index) const { return list_.GetRowHeight(index); }
  float GetContentHeight() const { return list_.GetTotalHeight(); }
  void SetFillerNotify(IPDW_Filler_Notify* notify) { filler_notify_ = notify; }
  IPDW_Filler_Notify* GetFillerNotify() const { return filler_notify_; }
  // A combo box's pop-up: choices go to the combo box, which reports them.
  void SetPopup(bool popup) { popup_ = popup; }
  CPDW_ScrollBar* GetVScrollBar() const { return static_cast<CPDW_ScrollBar*>(scroll_bar_.Get()); }

 private:
  vl_float_rect RowsRect() const;
  // A change the user made: offered to the filler, applied, reported.
  // False when the window must return at once (exit).
  bool UserSelect(int32_t index, bool toggle, uint32_t flags, bool key_down);
  void ScrollToCaret();
  void UpdateScrollBar();

  CVLE_List list_;
  CPDW_WndRef scroll_bar_;
  IPDW_Filler_Notify* filler_notify_ = nullptr;
  bool popup_ = false;
};

// The combo box's drop button.
class CPDW_ComboButton : public CPDW_PushButton {
 public:
  vl_bytestring GetClassName() const override;
  void GetThisAppearanceStream(std::string& out) const override;
};

// A combo box: style 0x1 makes the edit line editable.
class CPDW_ComboBox : public CPDW_Wnd {
 public:
  static constexpr uint32_t style_editable = 0x1;
  static constexpr float button_width = 13.0f;
  // The pop-up list's bounds.
  static constexpr float popup_max_height = 140.0f;

  CPDW_ComboBox();
  ~CPDW_ComboBox() override;
  vl_bytestring GetClassName() const override;
  void CreateChildWnd(const PDW_CreateParam& param) override;
  bool OnKeyDown(int32_t key, uint32_t flags) override;
  bool OnChar(int32_t ch, uint32_t flags) override;
  bool OnLButtonDown(const vl_float_point& point, uint32_t flags) override;
  bool OnLButtonUp(const vl_float_point& point, uint32_t flags) override;
  void SetFocus() override;
  void KillFocus() override;
  void OnChildNotify(CPDW_Wnd* child, uint32_t message, float value) override;
  vl_widestring GetText() const override;
  void SetText(const vl_widestring& text) override;

  void AddString(const vl_widestring& text);
  int32_t GetSelect() const { return selected_; }
  // Selects by index and shows the item's text; out of range changes nothing.
  void SetSelect(int32_t index);
  void SetFillerNotify(IPDW_Filler_Notify* notify);
  bool IsPopup() const;
  // Opens the list where the filler says there is room, or closes it.
  void SetPopup(bool open);
  int32_t GetPopupSide() const { return popup_side_; }
  CPDW_Edit* GetEdit() const { return static_cast<CPDW_Edit*>(edit_.Get()); }
  CPDW_ListBox* GetList() const { return static_cast<CPDW_ListBox*>(list_.Get()); }
  CPDW_ComboButton* GetButton() const { return static_cast<CPDW_ComboButton*>(button_.Get()); }

 private:
  CPDW_WndRef edit_;
  CPDW_WndRef button_;
  CPDW_WndRef list_;
  IPDW_Filler_Notify* filler_notify_ = nullptr;
  int32_t selected_ = -1;
  int32_t popup_side_ = 0;
};
