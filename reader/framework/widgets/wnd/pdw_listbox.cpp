/*
 * Lays out, draws and drives a scrollable list of text rows, alone or as the drop-down of a combo
 * box. The list engine measures rows with one shared edit engine and keeps their heights, the
 * selection, the caret and the top row, while the list box turns keys and clicks into choices and
 * keeps the scroll bar in step. A user's choice runs through UserSelect: a standalone list asks
 * the filler first and tells it afterwards, a pop-up list reports to its parent. The combo box
 * answers by copying the row into its edit window and telling the filler.
 */
#include "reader/framework/widgets/wnd/pdw_listbox.h"

#include <algorithm>
#include <cmath>

#include "engine/base/vl_memory.h"
#include "reader/framework/edit/vle_fontmap.h"

namespace {
// Selected rows: RGB (0, 51, 113) of 255 with white text.
const CPDW_Color selected_fill(CPDW_Color::kind_rgb, 0.0f, 0.2f, 0.44313726f);

void append_rect(std::string& out, float x, float y, float w, float h, const char* op) {
  char buf[160];
  std::snprintf(buf, sizeof(buf), "%f %f %f %f %s", double(x), double(y), double(w), double(h), op);
  out += buf;
}
}  // namespace

// ---- list engine

CVLE_List::CVLE_List() = default;
CVLE_List::~CVLE_List() = default;

// Builds a fresh edit engine from the current span and size, then measures the rows again. With a
// null map there is no engine: rows added then get height 0 and GetRowsStream draws nothing.
void CVLE_List::SetFontMap(CVLE_FontMap* map) {
  font_map_ = map;
  edit_.reset();
  if (!map) return;
  pdf_vt* layout = vl_new<pdf_vt>();
  if (!layout) return;
  edit_ = std::make_unique<CVLE_Edit>(layout, true);
  edit_->SetFontMap(map);
  edit_->SetLayoutRect(vl_float_rect(left_, right_, 0, 0), false);
  edit_->SetFontSize(font_size_, false);
  edit_->Initialize();
  for (item& i : items_) Measure(i);
}

// A size within 0.0001 of zero becomes 12. Row heights follow from the size, so the items are
// measured again.
void CVLE_List::SetFontSize(float size) {
  // Lists never size their text automatically.
  font_size_ = std::fabs(size) < 0.0001f ? 12.0f : size;
  if (edit_) edit_->SetFontSize(font_size_, true);
  for (item& i : items_) Measure(i);
}

void CVLE_List::SetRowSpan(float left, float right) {
  left_ = left;
  // Kept at or beyond left_, so the layout does not get a negative width.
  right_ = std::max(left, right);
  if (edit_) edit_->SetLayoutRect(vl_float_rect(left_, right_, 0, 0), true);
}

// Loads the row's text into the shared engine and takes the height of its content. This overwrites
// what the engine held, so its text must not be relied on between calls; GetRowsStream loads each
// row it draws for the same reason.
void CVLE_List::Measure(item& i) const {
  i.height = 0;
  if (!edit_) return;
  const std::u16string text = PDW_ToU16(i.text);
  edit_->SetText(text.c_str(), true);
  const vl_float_rect content = edit_->GetContentRect();
  i.height = content.top - content.bottom;
  // An empty row keeps the line height of its font.
  if (!(i.height > 0)) {
    edit_->SetText(u" ", true);
    const vl_float_rect line = edit_->GetContentRect();
    i.height = std::max(line.top - line.bottom, 0.0f);
  }
}

void CVLE_List::AddString(const vl_widestring& text) {
  item i;
  i.text = text;
  Measure(i);
  items_.push_back(std::move(i));
}

vl_widestring CVLE_List::GetText(int32_t index) const {
  return IsValid(index) ? items_[size_t(index)].text : vl_widestring();
}

bool CVLE_List::Select(int32_t index) {
  if (!IsValid(index)) return false;
  // A single-choice list drops the old choice first, a multiple-choice one adds to it. An invalid
  // index has returned before this, so it cannot clear the selection.
  if (!multiple_) ClearSelection();
  items_[size_t(index)].selected = true;
  caret_ = index;
  return true;
}

bool CVLE_List::Toggle(int32_t index) {
  if (!IsValid(index)) return false;
  // In a single-choice list a toggle is a plain selection, so toggling the chosen row does not
  // leave the list without a choice.
  if (!multiple_) return Select(index);
  items_[size_t(index)].selected = !items_[size_t(index)].selected;
  caret_ = index;
  return true;
}

void CVLE_List::ClearSelection() {
  for (item& i : items_) i.selected = false;
}

bool CVLE_List::IsItemSelected(int32_t index) const { return IsValid(index) && items_[size_t(index)].selected; }

int32_t CVLE_List::GetCurSel() const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (items_[size_t(i)].selected) return i;
  return -1;
}

bool CVLE_List::SetCaret(int32_t index) {
  if (!IsValid(index)) return false;
  caret_ = index;
  return true;
}

bool CVLE_List::SetTopIndex(int32_t index) {
  if (!IsValid(index)) return false;
  top_ = index;
  return true;
}

float CVLE_List::GetRowHeight(int32_t index) const { return IsValid(index) ? items_[size_t(index)].height : 0; }

float CVLE_List::GetTotalHeight() const {
  float total = 0;
  for (const item& i : items_) total += i.height;
  return total;
}

// Counts the whole rows that fit, starting at from: with rows of 10 and a height of 25 the sum
// passes 25 at the third row, so the result is 2. The 0.001 absorbs rounding when rows fill the
// height exactly. At least 1 is returned, even for a row taller than the view, so that paging
// moves on.
int32_t CVLE_List::RowsInHeight(float height, int32_t from) const {
  int32_t rows = 0;
  float used = 0;
  for (int32_t i = std::max(from, 0); i < GetCount(); ++i) {
    used += items_[size_t(i)].height;
    if (used > height + 0.001f) break;
    ++rows;
  }
  return std::max(rows, 1);
}

// The distance is measured down from the upper edge of the top row. A shared edge belongs to the
// lower row: with rows of 12, a distance of 11.9 gives top_ and 12 gives top_ + 1. Above the rows
// or past the last one the result is -1.
int32_t CVLE_List::RowAt(float distance) const {
  if (distance < 0) return -1;
  float y = 0;
  for (int32_t i = top_; i < GetCount(); ++i) {
    y += items_[size_t(i)].height;
    if (distance < y) return i;
  }
  return -1;
}

// Draws from the top row down, with y as the upper edge of the current row. The engine lays out
// each text from height 0, and the offset y moves it into place. Rows are gathered in a string of
// their own first, so that nothing at all is written when there are none.
void CVLE_List::GetRowsStream(std::string& out, const vl_float_rect& client, const CPDW_Color& text_color) const {
  if (!edit_) return;
  float y = client.top;
  std::string rows;
  for (int32_t i = top_; i < GetCount(); ++i) {
    const item& it = items_[size_t(i)];
    // Rows below the client rectangle would be clipped: stop there.
    if (y < client.bottom) break;
    const std::u16string text = PDW_ToU16(it.text);
    edit_->SetText(text.c_str(), true);
    const vl_bytestring stream = CVLE_Edit::GetEditAppearanceStream(edit_.get(), vl_float_point{0, y}, nullptr, true, 0);
    if (it.selected) {
      // The fill is written before the text so that the text lies on top of it, and inside its own
      // q and Q so that its colour ends with it.
      rows += "q\n";
      PDW_AppendBytes(rows, CPDW_CoreUtils::GetColorStream(selected_fill, true));
      append_rect(rows, client.left, y - it.height, client.right - client.left, it.height, "re f\n");
      rows += "Q\nBT\n";
      PDW_AppendBytes(rows, CPDW_CoreUtils::GetColorStream(CPDW_Color(CPDW_Color::kind_gray, 1.0f), true));
    } else {
      rows += "BT\n";
      PDW_AppendBytes(rows, CPDW_CoreUtils::GetColorStream(text_color, true));
    }
    PDW_AppendBytes(rows, stream);
    rows += "ET\n";
    y -= it.height;
  }
  if (rows.empty()) return;
  out += "/Tx BMC\nq\n";
  append_rect(out, client.left, client.bottom, client.right - client.left, client.top - client.bottom, "re\nW\nn\n");
  out += rows;
  out += "Q\nEMC\n";
}

// ---- list box

CPDW_ListBox::CPDW_ListBox() = default;
CPDW_ListBox::~CPDW_ListBox() {
  if (IsValid()) Destroy();
}

vl_bytestring CPDW_ListBox::GetClassName() const { return vl_bytestring(vl_bytestring_view("CPDW_ListBox")); }

vl_float_rect CPDW_ListBox::RowsRect() const { return CPDW_ScrollBar::ClientWithoutBar(this); }

void CPDW_ListBox::CreateChildWnd(const PDW_CreateParam& param) {
  if (param.flags & pdw_flag::vscroll) scroll_bar_ = CPDW_ScrollBar::CreateFor(this)->GetWeakRef();
}

// The span and the size are set before SetFontMap, because that call builds the layout engine from
// them. Automatic font size becomes a fixed 12 here.
void CPDW_ListBox::OnCreated() {
  list_.SetMultipleSel(HasFlag(style_multiple));
  const vl_float_rect rows = RowsRect();
  list_.SetRowSpan(rows.left, rows.right);
  list_.SetFontSize(HasFlag(pdw_flag::auto_font_size) ? 12.0f : param_.font_size);
  list_.SetFontMap(GetFontMap());
  UpdateScrollBar();
}

void CPDW_ListBox::Move(const vl_float_rect& rect, bool reset, bool refresh) {
  CPDW_Wnd::Move(rect, reset, refresh);
  const vl_float_rect rows = RowsRect();
  list_.SetRowSpan(rows.left, rows.right);
  if (CPDW_ScrollBar* bar = GetVScrollBar()) {
    const vl_float_rect client = GetClientRect();
    // The bar takes the strip between the rows and the client's right edge, over the full client
    // height.
    bar->Move(vl_float_rect(rows.right, client.right, client.bottom, client.top), false, false);
  }
  UpdateScrollBar();
}

void CPDW_ListBox::AddString(const vl_widestring& text) {
  list_.AddString(text);
  UpdateScrollBar();
  InvalidateRect(nullptr);
}

void CPDW_ListBox::Select(int32_t index) {
  if (!list_.Select(index)) return;
  ScrollToCaret();
  InvalidateRect(nullptr);
}

void CPDW_ListBox::SetCaret(int32_t index) {
  if (!list_.SetCaret(index)) return;
  ScrollToCaret();
  InvalidateRect(nullptr);
}

void CPDW_ListBox::SetTopVisibleIndex(int32_t index) {
  if (!list_.SetTopIndex(index)) return;
  UpdateScrollBar();
  InvalidateRect(nullptr);
}

// In a multiple-choice list the caret row stands for the current one, whether or not it is
// selected; otherwise it is the selected row, or -1.
int32_t CPDW_ListBox::GetCurSel() const { return list_.IsMultipleSel() ? list_.GetCaret() : list_.GetCurSel(); }

vl_widestring CPDW_ListBox::GetText() const { return list_.GetText(GetCurSel()); }

// Moves the top row no further than needed to show the caret. With the caret at 7, the top at 2
// and room for 3 rows, top steps through 3 and 4 to 5, where rows 5 to 7 are visible. Going row by
// row allows for rows of different heights.
void CPDW_ListBox::ScrollToCaret() {
  const int32_t caret = list_.GetCaret();
  if (caret < 0) return;
  const vl_float_rect rows = RowsRect();
  const float height = rows.top - rows.bottom;
  int32_t top = list_.GetTopIndex();
  if (caret < top) top = caret;
  while (top < caret && caret >= top + list_.RowsInHeight(height, top)) ++top;
  list_.SetTopIndex(top);
  UpdateScrollBar();
}

void CPDW_ListBox::UpdateScrollBar() {
  CPDW_ScrollBar* bar = GetVScrollBar();
  if (!bar) return;
  const vl_float_rect rows = RowsRect();
  const int32_t count = list_.GetCount();
  // Positions count rows: the top item's index.
  int32_t last_top = count;
  float height = 0;
  while (last_top > 0 && height + list_.GetRowHeight(last_top - 1) <= rows.top - rows.bottom + 0.001f)
    height += list_.GetRowHeight(--last_top);
  const float max_top = float(std::max(0, std::min(last_top, count - 1)));
  bar->SetPageSize(float(std::max(1, count - int32_t(max_top))));
  bar->SetScrollRange(0, max_top);
  bar->SetScrollPos(float(list_.GetTopIndex()));
}

void CPDW_ListBox::OnChildNotify(CPDW_Wnd*, uint32_t message, float value) {
  if (message != pdw_notify::scroll_position) return;
  // The bar reports a float, rounded here to the nearest row, so 2.6 becomes 3. A report that
  // matches the present top row causes no repaint.
  const int32_t top = int32_t(std::lround(value));
  if (top != list_.GetTopIndex() && list_.SetTopIndex(top)) InvalidateRect(nullptr);
}

// Carries out a choice made by the user. False means the filler set exit and the window must not
// be touched again; an invalid index or a refused choice returns true with nothing changed.
bool CPDW_ListBox::UserSelect(int32_t index, bool toggle, uint32_t flags, bool key_down) {
  if (!list_.IsValid(index)) return true;
  // A pop-up list leaves the filler to the combo box, which reports the choice itself, so the
  // filler does not hear of it twice.
  if (IPDW_Filler_Notify* notify = popup_ ? nullptr : filler_notify_) {
    bool rc = true, exit = false;
    const int32_t cur = GetCurSel();
    notify->OnBeforeKeyStroke(false, GetAttachedData(), flags, list_.GetText(index), vl_widestring(), cur, cur,
                              key_down, rc, exit);
    if (exit) return false;
    if (!rc) return true;
  }
  if (toggle) list_.Toggle(index);
  else list_.Select(index);
  ScrollToCaret();
  InvalidateRect(nullptr);
  if (popup_) {
    // A key sends list_moved, which leaves the drop-down open; a click sends list_chosen, which
    // makes the combo box close it.
    if (CPDW_Wnd* parent = GetParentWindow())
      parent->OnChildNotify(this, key_down ? pdw_notify::list_moved : pdw_notify::list_chosen, float(index));
    return true;
  }
  if (filler_notify_) {
    bool exit = false;
    filler_notify_->OnListSelectionChanged(false, GetAttachedData(), exit);
    if (exit) return false;
  }
  return true;
}

bool CPDW_ListBox::OnKeyDown(int32_t key, uint32_t flags) {
  if (!IsVisible()) return false;
  const int32_t count = list_.GetCount();
  if (count == 0) return false;
  const int32_t caret = std::max(list_.GetCaret(), 0);
  const vl_float_rect rows = RowsRect();
  const int32_t page = list_.RowsInHeight(rows.top - rows.bottom, list_.GetTopIndex());
  int32_t target = caret;
  switch (key) {
    case vle_key::up: target = caret - 1; break;
    // With no caret yet, caret was raised to 0 above, and adding 1 would skip the first row.
    case vle_key::down: target = list_.GetCaret() < 0 ? 0 : caret + 1; break;
    case vle_key::home: target = 0; break;
    case vle_key::end: target = count - 1; break;
    case key_page_up: target = caret - page; break;
    case key_page_down: target = caret + page; break;
    default: return false;
  }
  // Steps past either end stop at the first or last row: a page of 4 down from row 8 of 10 gives
  // 12, cut to 9.
  target = std::clamp(target, 0, count - 1);
  if (list_.IsMultipleSel()) {
    // Moves the caret item; Space chooses.
    SetCaret(target);
    return true;
  }
  // The row is already chosen, so neither the filler nor the parent is told again.
  if (target == list_.GetCurSel()) return true;
  (void)UserSelect(target, false, flags, true);
  return true;
}

bool CPDW_ListBox::OnChar(int32_t ch, uint32_t flags) {
  if (!IsVisible()) return false;
  if (ch != u' ' || !list_.IsMultipleSel() || list_.GetCaret() < 0) return false;
  (void)UserSelect(list_.GetCaret(), true, flags, false);
  return true;
}

bool CPDW_ListBox::OnLButtonDown(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnLButtonDown(point, flags)) return true;
  SetFocus();
  const vl_float_rect rows = RowsRect();
  if (point.x < rows.left || point.x > rows.right) return true;
  const int32_t index = list_.RowAt(rows.top - point.y);
  if (index < 0) return true;
  // A click on the row already chosen does nothing in a standalone list, but in a pop-up it must
  // go on, because that click is what closes the drop-down.
  if (!list_.IsMultipleSel() && index == list_.GetCurSel() && !popup_) return true;
  (void)UserSelect(index, list_.IsMultipleSel(), flags, false);
  return true;
}

bool CPDW_ListBox::OnLButtonUp(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  return CPDW_Wnd::OnLButtonUp(point, flags) || WndHitTest(point);
}

bool CPDW_ListBox::OnMouseWheel(int32_t delta, const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  const int32_t steps = delta / 120;
  // A positive delta moves towards the first row: 240 with the top row at 5 gives 3. The upper
  // bound is kept at 0 or more because std::clamp needs it not to be below the lower one.
  const int32_t top = std::clamp(list_.GetTopIndex() - steps, 0, std::max(0, list_.GetCount() - 1));
  SetTopVisibleIndex(top);
  return true;
}

void CPDW_ListBox::GetThisAppearanceStream(std::string& out) const {
  CPDW_Wnd::GetThisAppearanceStream(out);
  const CPDW_Color text =
      param_.text_color.is_transparent() ? CPDW_Color(CPDW_Color::kind_gray, 0) : param_.text_color;
  list_.GetRowsStream(out, RowsRect(), text);
}

// ---- combo box

vl_bytestring CPDW_ComboButton::GetClassName() const { return vl_bytestring(vl_bytestring_view("CPDW_ComboButton")); }

void CPDW_ComboButton::GetThisAppearanceStream(std::string& out) const {
  PDW_AppendBytes(out, CPDW_CoreUtils::GetDropButtonStream(GetWindowRect()));
}

CPDW_ComboBox::CPDW_ComboBox() = default;
CPDW_ComboBox::~CPDW_ComboBox() {
  if (IsValid()) Destroy();
}

vl_bytestring CPDW_ComboBox::GetClassName() const { return vl_bytestring(vl_bytestring_view("CPDW_ComboBox")); }

void CPDW_ComboBox::CreateChildWnd(const PDW_CreateParam& param) {
  const vl_float_rect client = GetClientRect();
  // In a client narrower than the button the split is held at the left edge: the edit gets no
  // width and the button takes what there is.
  const float split = std::max(client.left, client.right - button_width);
  auto* edit = new CPDW_Edit();
  PDW_CreateParam ep = ChildParam(vl_float_rect(client.left, split, client.bottom, client.top),
                                  pdw_flag::visible | pdw_edit_style::middle | pdw_edit_style::autoscroll |
                                      pdw_edit_style::undo | (param.flags & pdw_flag::auto_font_size));
  // Typing is allowed when the box is editable and not read-only itself. Chosen rows still appear
  // in a read-only edit, since SetText does not ask for the flag.
  if (!(param.flags & style_editable) || (param.flags & pdw_flag::readonly)) ep.flags |= pdw_flag::readonly;
  edit->Create(ep);
  AddChild(edit);
  edit_ = edit->GetWeakRef();

  auto* button = new CPDW_ComboButton();
  button->Create(ChildParam(vl_float_rect(split, client.right, client.bottom, client.top), pdw_flag::visible));
  AddChild(button);
  button_ = button->GetWeakRef();

  // The list is made hidden and placed when it opens.
  auto* list = new CPDW_ListBox();
  PDW_CreateParam lp = ChildParam(vl_float_rect(param.rect.left, param.rect.right, 0, 0),
                                  pdw_flag::border | pdw_flag::background | pdw_flag::vscroll |
                                      (param.flags & pdw_flag::auto_font_size));
  // A strip one unit high under the box, just to give the list a valid rectangle; SetPopup works
  // out the real place. The visible flag is left out above, so the list starts closed.
  lp.rect = vl_float_rect(param.rect.left, param.rect.right, param.rect.bottom - 1, param.rect.bottom);
  lp.background_color = CPDW_Color(CPDW_Color::kind_gray, 1.0f);
  lp.border_color = CPDW_Color(CPDW_Color::kind_gray, 0.0f);
  list->Create(lp);
  list->SetPopup(true);
  AddChild(list);
  list_ = list->GetWeakRef();
}

// The children receive the pointer if they exist by now, so this has to be called after the box is
// created.
void CPDW_ComboBox::SetFillerNotify(IPDW_Filler_Notify* notify) {
  filler_notify_ = notify;
  if (CPDW_Edit* edit = GetEdit()) edit->SetFillerNotify(notify);
  if (CPDW_ListBox* list = GetList()) list->SetFillerNotify(notify);
}

void CPDW_ComboBox::AddString(const vl_widestring& text) {
  if (CPDW_ListBox* list = GetList()) list->AddString(text);
}

// Sets the choice from code: the edit takes the row's text without the keystroke protocol, and the
// filler is not told. For a choice by the user OnChildNotify adds that report.
void CPDW_ComboBox::SetSelect(int32_t index) {
  CPDW_ListBox* list = GetList();
  if (!list || index < 0 || index >= list->GetCount()) return;
  list->Select(index);
  selected_ = index;
  if (CPDW_Edit* edit = GetEdit()) edit->SetText(list->GetItemText(index));
  InvalidateRect(nullptr);
}

vl_widestring CPDW_ComboBox::GetText() const {
  CPDW_Edit* edit = GetEdit();
  return edit ? edit->GetText() : vl_widestring();
}

void CPDW_ComboBox::SetText(const vl_widestring& text) {
  if (CPDW_Edit* edit = GetEdit()) edit->SetText(text);
}

bool CPDW_ComboBox::IsPopup() const {
  CPDW_ListBox* list = GetList();
  return list && list->IsVisible();
}

void CPDW_ComboBox::SetPopup(bool open) {
  CPDW_ListBox* list = GetList();
  if (!list || open == IsPopup()) return;
  if (!open) {
    list->ReleaseCapture();
    // The list lies outside the box, so the area it covered has to be repainted on its own.
    const vl_float_rect area = list->GetWindowRect();
    InvalidateRect(&area);
    list->SetVisible(false);
    return;
  }
  if (list->GetCount() == 0) return;
  const float border = list->GetBorderWidth() * 2;
  const float min_height = list->GetItemHeight(0) + border;
  const float max_height = list->GetContentHeight() + border;
  // Without a filler the list opens below the box, as high as its content but at most
  // popup_max_height. The filler may change both values, and a height of zero or less cancels the
  // opening.
  int32_t side = 0;
  float height = std::min(max_height, popup_max_height);
  if (filler_notify_) filler_notify_->QueryWherePopup(GetAttachedData(), min_height, max_height, side, height);
  if (!(height > 0)) return;
  // A side of 1 places the list above the box; other values count as below. Heights grow upwards,
  // so below means from r.bottom - height to r.bottom.
  popup_side_ = side == 1 ? 1 : 0;
  const vl_float_rect r = GetWindowRect();
  const vl_float_rect place = popup_side_ == 0 ? vl_float_rect(r.left, r.right, r.bottom - height, r.bottom)
                                               : vl_float_rect(r.left, r.right, r.top, r.top + height);
  // The move comes before SetCaret, because scrolling to the caret counts the rows that fit in the
  // new rectangle.
  list->Move(place, false, false);
  if (selected_ >= 0) list->SetCaret(selected_);
  list->SetVisible(true);
}

void CPDW_ComboBox::OnChildNotify(CPDW_Wnd* child, uint32_t message, float value) {
  if ((message != pdw_notify::list_chosen && message != pdw_notify::list_moved) || child != GetList()) return;
  // The row index travels as a float, which holds whole numbers exactly up to 16777216.
  const int32_t index = int32_t(value);
  // A click chooses and closes; the arrow keys walk the open list, the box
  // showing each item they reach (Return or leaving the field commits it).
  if (message == pdw_notify::list_chosen) SetPopup(false);
  SetSelect(index);
  // The filler is told last, when the edit and selected_ already hold the new row.
  if (filler_notify_) {
    bool exit = false;
    filler_notify_->OnListSelectionChanged(false, GetAttachedData(), exit);
  }
}

bool CPDW_ComboBox::OnLButtonDown(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  CPDW_ComboButton* button = GetButton();
  CPDW_ListBox* list = GetList();
  // The button is tested before the rule for presses outside the list; otherwise a press on it
  // with the list open would be taken as such a press and not as a toggle.
  if (button && button->WndHitTest(MapPointTo(button, point)) && !IsCaptureMouse()) {
    SetPopup(!IsPopup());
    return true;
  }
  if (IsPopup() && list && !list->WndHitTest(MapPointTo(list, point))) {
    // A press outside the open list closes it.
    SetPopup(false);
    // Outside both the list and the box the press has done its work by closing the list. Inside
    // the box it goes on to the children, for example to place the caret in the edit.
    if (!WndHitTest(point)) return true;
  }
  return CPDW_Wnd::OnLButtonDown(point, flags);
}

bool CPDW_ComboBox::OnLButtonUp(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  return CPDW_Wnd::OnLButtonUp(point, flags) || WndHitTest(point);
}

bool CPDW_ComboBox::OnKeyDown(int32_t key, uint32_t flags) {
  if (!IsVisible()) return false;
  CPDW_ListBox* list = GetList();
  // While the list is open it gets the keys, and the rows it reaches come back through
  // OnChildNotify.
  if (list && IsPopup()) return list->OnKeyDown(key, flags);
  if (list && (key == vle_key::up || key == vle_key::down)) {
    const int32_t count = list->GetCount();
    if (count == 0) return true;
    // With the list closed the arrows step through the rows directly. If selected_ is -1, Up gives
    // -2 and Down gives 0, and both end at row 0. At either end next equals selected_ and nothing
    // is reported.
    const int32_t next = std::clamp(selected_ + (key == vle_key::up ? -1 : 1), 0, count - 1);
    if (next != selected_) OnChildNotify(list, pdw_notify::list_chosen, float(next));
    return true;
  }
  CPDW_Edit* edit = GetEdit();
  return edit ? edit->OnKeyDown(key, flags) : false;
}

bool CPDW_ComboBox::OnChar(int32_t ch, uint32_t flags) {
  if (!IsVisible()) return false;
  CPDW_Edit* edit = GetEdit();
  return edit ? edit->OnChar(ch, flags) : false;
}

// The focus goes to the edit child, where the caret and the typed characters belong.
void CPDW_ComboBox::SetFocus() {
  if (CPDW_Edit* edit = GetEdit()) edit->SetFocus();
}

void CPDW_ComboBox::KillFocus() {
  // Closed first, so that the drop-down does not stay open once the field has lost the focus.
  SetPopup(false);
  if (CPDW_Edit* edit = GetEdit()) edit->KillFocus();
}
