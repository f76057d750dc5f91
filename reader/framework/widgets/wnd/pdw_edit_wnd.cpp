// The edit window's members (declared with the edit helpers in
// reader/framework/widgets/pdw_edit.h).
#include <algorithm>
#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"

namespace {
// Pastes without a character limit stop here (a clipboard can hold far
// more than any field should take in one keystroke).
constexpr int32_t paste_cap = 1 << 20;

bool is_ctrl(uint32_t flags) { return (flags & pdw_mod::control) != 0; }

// Appends a PDF clipping rectangle: re builds it from the left and bottom edges plus width and
// height, W makes it the clip, and n ends the path without painting it. The clip stays in force
// until the enclosing Q, so the caller must have written q before it.
void append_clip(std::string& out, const vl_float_rect& r) {
  char buf[160];
  std::snprintf(buf, sizeof(buf), "%f %f %f %f re\nW\nn\n", double(r.left), double(r.bottom),
                double(r.right - r.left), double(r.top - r.bottom));
  out += buf;
}
}  // namespace

CPDW_Edit::CPDW_Edit() = default;

// Destroy runs here and not in a base destructor, because once this body has ended virtual calls
// no longer reach the overrides of this class.
CPDW_Edit::~CPDW_Edit() {
  if (IsValid()) Destroy();
}

vl_bytestring CPDW_Edit::GetClassName() const { return vl_bytestring(vl_bytestring_view("PDW Edit Class")); }

vl_float_rect CPDW_Edit::EditRect() const { return CPDW_ScrollBar::ClientWithoutBar(this); }

// caret_ and scroll_bar_ are weak references, so GetCaret and GetVScrollBar can return null and
// their callers test for it. Without the vscroll flag scroll_bar_ stays empty.
void CPDW_Edit::CreateChildWnd(const PDW_CreateParam& param) {
  auto* caret = new CPDW_Caret();
  caret->Create(ChildParam(param.rect, pdw_flag::visible));
  AddChild(caret);
  caret_ = caret->GetWeakRef();
  if (param.flags & pdw_flag::vscroll) scroll_bar_ = CPDW_ScrollBar::CreateFor(this)->GetWeakRef();
}

CPDW_ScrollBar* CPDW_Edit::GetVScrollBar() const { return static_cast<CPDW_ScrollBar*>(scroll_bar_.Get()); }
CPDW_Caret* CPDW_Edit::GetCaret() const { return static_cast<CPDW_Caret*>(caret_.Get()); }

// Pushes the window flags into the engine. When flags conflict, center wins over right. The left
// and top flags are not tested: they are the value 0 that remains when the other flags are absent.
void CPDW_Edit::ApplyStyles() {
  if (!edit_) return;
  const uint32_t f = param_.flags;
  edit_->SetLayoutRect(EditRect(), false);
  edit_->SetMultiLine((f & pdw_edit_style::multiline) != 0, false);
  edit_->SetAutoWrap((f & pdw_edit_style::wordwrap) != 0, false);
  edit_->SetPasswordChar((f & pdw_edit_style::password) ? u'*' : 0, false);
  edit_->SetHorizontalAlignment((f & pdw_edit_style::center) ? 1 : (f & pdw_edit_style::right) ? 2 : 0, false);
  edit_->SetVerticalAlignment((f & pdw_edit_style::middle) ? 1 : 0, false);
  // A size of zero or less means automatic sizing just as the flag does, and the engine is then
  // given 0 as its size.
  const bool automatic = (f & pdw_flag::auto_font_size) || font_size_ <= 0;
  edit_->SetAutoFontSize(automatic, false);
  edit_->SetFontSize(automatic ? 0 : font_size_, false);
}

// The font map and the styles go in before Initialize, and the notify pointer is set after it, so
// engine reports during the setup do not come back to a half-built window. If the layout cannot be
// allocated, edit_ stays null and the window acts as an empty one; hence the null tests at the
// entry points.
void CPDW_Edit::OnCreated() {
  font_size_ = param_.font_size;
  pdf_vt* layout = vl_new<pdf_vt>();
  if (!layout) return;
  edit_ = std::make_unique<CVLE_Edit>(layout, true);
  edit_->SetFontMap(GetFontMap());
  ApplyStyles();
  edit_->Initialize();
  edit_->SetCaretVisible(false);
  edit_->SetNotify(this);
  UpdateScrollBar();
}

void CPDW_Edit::OnDestroy() {
  text_stream_valid_ = false;
  // Unhooked before the engine is freed, so that no report can arrive while edit_ is being torn
  // down. Calls that come later find edit_ null.
  if (edit_) edit_->SetNotify(nullptr);
  edit_.reset();
}

void CPDW_Edit::Move(const vl_float_rect& rect, bool reset, bool refresh) {
  text_stream_valid_ = false;
  // The base class must take the new rectangle first: EditRect is derived from it, and both the
  // layout and the scroll bar's page size come from EditRect.
  CPDW_Wnd::Move(rect, reset, refresh);
  if (!edit_) return;
  edit_->SetLayoutRect(EditRect(), true);
  UpdateScrollBar();
}

vl_widestring CPDW_Edit::GetText() const { return edit_ ? edit_->GetText() : vl_widestring(); }

// Replaces the whole text even in a read-only window, since IsReadOnly is not asked here; the
// combo box relies on this to show a chosen row in its read-only edit. The selection is dropped
// because its positions belong to the previous text.
void CPDW_Edit::SetText(const vl_widestring& text) {
  text_stream_valid_ = false;
  if (!edit_) return;
  const std::u16string t = PDW_ToU16(text);
  edit_->SetText(t.c_str(), true);
  edit_->SetSel(-1, -1);
  if (edit_notify_) edit_notify_->OnContentChanged(this, edit_->GetContentRect());
  InvalidateRect(nullptr);
}

void CPDW_Edit::SetCharArray(int32_t cells) {
  text_stream_valid_ = false;
  if (!edit_) return;
  edit_->SetCombCells(cells, true);
  if (cells > 0) {
    AddFlag(pdw_edit_style::comb);
    // An automatically sized comb gets one fixed size worked out from the cell count and the edit
    // rectangle. Automatic sizing is turned off in the engine alone: font_size_ and the window's
    // flag keep their values.
    if (HasFlag(pdw_flag::auto_font_size) || font_size_ <= 0) {
      pdf_font* font = GetFontMap() ? GetFontMap()->get_font(0) : nullptr;
      const float size = GetCombAutoFontSize(font, EditRect(), cells);
      if (size > 0) {
        edit_->SetAutoFontSize(false, false);
        edit_->SetFontSize(size, true);
      }
    }
  }
}

void CPDW_Edit::SetLimitChar(int32_t limit) {
  text_stream_valid_ = false;
  // Zero means no limit, as DoPaste reads it, and a negative limit is turned into zero.
  if (edit_) edit_->SetCharLimit(std::max(limit, 0), true);
}

void CPDW_Edit::SetFontSize(float size) {
  text_stream_valid_ = false;
  font_size_ = size;
  if (!edit_) return;
  const bool automatic = HasFlag(pdw_flag::auto_font_size) || size <= 0;
  edit_->SetAutoFontSize(automatic, false);
  edit_->SetFontSize(automatic ? 0 : size, true);
}

void CPDW_Edit::SetAutoFontSize(bool automatic) {
  // The flag has to change first, because SetFontSize reads it to decide between automatic sizing
  // and font_size_.
  if (automatic) AddFlag(pdw_flag::auto_font_size);
  else RemoveFlag(pdw_flag::auto_font_size);
  SetFontSize(font_size_);
}

void CPDW_Edit::SetReadOnly(bool read_only) {
  if (read_only) AddFlag(pdw_flag::readonly);
  else RemoveFlag(pdw_flag::readonly);
}

// ---- the keystroke protocol

bool CPDW_Edit::BeforeKeyStroke(const std::u16string& change, int32_t sel_begin, int32_t sel_end, uint32_t flags,
                                bool key_down, bool& exit) {
  // Both exit and rc start at values that let the change through, and the filler may alter them by
  // reference. Without a filler the change is accepted. A false result has two meanings: with exit
  // false the change was refused and the window lives on, with exit true the caller must return
  // without touching a member.
  exit = false;
  if (!filler_notify_) return true;
  bool rc = true;
  filler_notify_->OnBeforeKeyStroke(true, GetAttachedData(), flags, PDW_FromU16(change), vl_widestring(),
                                    sel_begin, sel_end, key_down, rc, exit);
  // After exit this window may be gone: the caller returns at once.
  return rc && !exit;
}

// Gives an ordered range in either case: with no selection and the caret at 5 it returns 5 and 5,
// and a selection dragged backwards from 7 to 3 comes out as 3 and 7. There is no null test here,
// so callers must know that edit_ exists.
void CPDW_Edit::ChangeRange(int32_t& begin, int32_t& end) const {
  edit_->GetSel(begin, end);
  if (begin < 0 || begin == end) begin = end = edit_->GetCaret();
  if (begin > end) std::swap(begin, end);
}

// Works out the range the filler is shown, then lets the engine delete by its own selection or
// caret. With the caret at 5 and nothing selected, Backspace offers 4 to 5 and Delete offers 5 to
// 6. The result is true on each path, since the key is used up even when nothing is removed.
bool CPDW_Edit::DoDelete(bool backward, uint32_t flags, bool key_down) {
  int32_t begin = 0, end = 0;
  ChangeRange(begin, end);
  if (begin == end) {
    if (backward) {
      // There is nothing before the caret, so the filler is not asked about an empty change. The
      // test against the text's end does the same for Delete.
      if (begin == 0) return true;
      begin = begin - 1;
    } else {
      if (end >= edit_->GetTotalChars()) return true;
      end = end + 1;
    }
  }
  bool exit = false;
  if (!BeforeKeyStroke(std::u16string(), begin, end, flags, key_down, exit)) return true;
  if (backward) edit_->Backspace();
  else edit_->Delete();
  if (edit_notify_) {
    if (backward) edit_notify_->OnBackspace(this);
    else edit_notify_->OnDelete(this);
  }
  return true;
}

bool CPDW_Edit::OnKeyDown(int32_t key, uint32_t flags) {
  if (!IsVisible() || !edit_) return false;
  // Delete changes the text, so it is kept from the engine's own key handling and sent through
  // DoDelete, where the filler can refuse it.
  if (key == vle_key::del) {
    if (IsReadOnly()) return true;
    return DoDelete(false, flags, true);
  }
  const bool handled = edit_->OnKeyDown(key, flags);
  if (handled && edit_notify_) edit_notify_->OnSelectionChanged(this);
  return handled;
}

bool CPDW_Edit::OnChar(int32_t ch, uint32_t flags) {
  if (!IsVisible() || !edit_) return false;
  // Control shortcuts come before the read-only test because selecting and copying must still work
  // in a read-only window; the editing ones check for themselves. An unknown letter returns false
  // and is left to the caller.
  if (is_ctrl(flags)) {
    switch (ch) {
      case 'A': case 'a': SelectAll(); return true;
      case 'C': case 'c': CopyText(); return true;
      case 'X': case 'x': CutText(); return true;
      case 'V': case 'v': return DoPaste(flags);
      case 'Z': case 'z': Undo(); return true;
      case 'Y': case 'y': Redo(); return true;
      default: return false;
    }
  }
  if (ch == vle_key::escape) return false;
  const bool line_break = ch == vle_key::return_key || ch == vle_key::enter;
  // In a single-line window the line break is not consumed, so the caller can give it a meaning of
  // its own.
  if (line_break && !HasFlag(pdw_edit_style::multiline)) return false;
  if (IsReadOnly()) return true;
  if (ch == vle_key::backspace) {
    pending_high_ = 0;
    return DoDelete(true, flags, false);
  }
  // A character beyond the basic plane comes whole (one code) or as its two
  // halves in two calls; a lone half never goes in.
  if (ch >= 0xD800 && ch <= 0xDBFF) {
    // Nothing is inserted yet. A second high half replaces the first, and a Backspace drops it.
    pending_high_ = char16_t(ch);
    return true;
  }
  if (ch >= 0xDC00 && ch <= 0xDFFF) {
    if (!pending_high_) return false;
    // For the halves 0xD83D and 0xDE00 the first gives 0x3D shifted to 0xF400 and the second gives
    // 0x200, so the code is 0x10000 + 0xF400 + 0x200 = 0x1F600.
    ch = 0x10000 + ((int32_t(pending_high_) - 0xD800) << 10) + (ch - 0xDC00);
  }
  pending_high_ = 0;
  // Codes below 0x20 are control characters and are refused unless they are the line break; codes
  // above 0x10FFFF lie outside Unicode.
  if (!line_break && (ch < 0x20 || ch > 0x10FFFF)) return false;
  int32_t begin = 0, end = 0;
  ChangeRange(begin, end);
  std::u16string change;
  if (line_break) {
    change = u"\n";
  } else if (ch > 0xFFFF) {
    // The filler gets UTF-16, so the code is split again: 0x1F600 less 0x10000 is 0xF600, whose
    // upper bits give 0x3D and so 0xD83D, and whose lower ten bits give 0x200 and so 0xDE00.
    change = {char16_t(0xD800 + ((ch - 0x10000) >> 10)), char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF))};
  } else {
    change = std::u16string(1, char16_t(ch));
  }
  bool exit = false;
  if (!BeforeKeyStroke(change, begin, end, flags, false, exit)) return true;
  const bool typed = edit_->OnChar(ch, flags);
  if (typed && edit_notify_) {
    if (line_break) edit_notify_->OnInsertReturn(this);
    else edit_notify_->OnInsertWord(this, change.front());
  }
  return true;
}

// ---- pointer

vl_float_point CPDW_Edit::ToEdit(const vl_float_point& p) const { return p; }

bool CPDW_Edit::OnLButtonDown(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnLButtonDown(point, flags)) return true;
  if (!edit_) return false;
  SetFocus();
  // Set together with the capture and cleared together with it in OnLButtonUp. While it is true,
  // moves go to the engine without a hit test, so a selection can be dragged past the window's
  // edge.
  mouse_down_ = true;
  SetCapture();
  edit_->OnMouseDown(ToEdit(point), (flags & pdw_mod::shift) != 0);
  return true;
}

bool CPDW_Edit::OnMouseMove(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (!mouse_down_) return CPDW_Wnd::OnMouseMove(point, flags) || WndHitTest(point);
  if (edit_) edit_->OnMouseMove(ToEdit(point));
  return true;
}

bool CPDW_Edit::OnLButtonUp(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (!mouse_down_) return CPDW_Wnd::OnLButtonUp(point, flags) || WndHitTest(point);
  mouse_down_ = false;
  ReleaseCapture();
  if (edit_notify_) edit_notify_->OnSelectionChanged(this);
  return true;
}

bool CPDW_Edit::OnLButtonDblClk(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnLButtonDblClk(point, flags)) return true;
  if (edit_) edit_->OnDoubleClick(ToEdit(point));
  return true;
}

bool CPDW_Edit::OnRButtonDown(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnRButtonDown(point, flags)) return true;
  SetFocus();
  return true;
}

bool CPDW_Edit::OnMouseWheel(int32_t delta, const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnMouseWheel(delta, point, flags)) return true;
  CPDW_ScrollBar* bar = GetVScrollBar();
  if (!bar) return false;
  // A positive delta lowers the scroll position. A delta of 120 moves a quarter of a page: with a
  // page of 80 the position changes by 20.
  bar->SetScrollPos(bar->GetScrollPos() - float(delta) / 120.0f * bar->GetPageSize() / 4);
  return true;
}

bool CPDW_Edit::OnRButtonUp(const vl_float_point& point, uint32_t flags) {
  if (!IsVisible()) return false;
  if (CPDW_Wnd::OnRButtonUp(point, flags)) return true;
  IRF_SystemHandler* sh = GetSystemHandler();
  IPDW_Provider* provider = GetProvider();
  if (!sh || !provider || !edit_) return true;
  RF_PopupMenu* menu = sh->CreatePopupMenu();
  if (!menu) return true;
  const bool has_text = edit_->GetTotalChars() > 0;
  struct item {
    int32_t id;
    bool enabled;
  };
  // Undo and redo ask the provider, the same source that Undo and Redo turn to. Entries with id 0
  // stand between the groups: they get no text and are skipped when items are enabled or run.
  const item items[] = {{pdw_menu::undo, !IsReadOnly() && provider->CanUndo(this)},
                        {pdw_menu::redo, !IsReadOnly() && provider->CanRedo(this)},
                        {0, true},
                        {pdw_menu::cut, CanCut()},
                        {pdw_menu::copy, CanCopy()},
                        {pdw_menu::paste, CanPaste()},
                        {pdw_menu::del, CanDelete()},
                        {pdw_menu::clear, !IsReadOnly() && has_text},
                        {0, true},
                        {pdw_menu::select_all, has_text}};
  for (const item& i : items) {
    sh->AppendMenuItem(menu, i.id, i.id ? provider->GetPopupMenuText(i.id) : vl_widestring());
    if (i.id) sh->EnableMenuItem(menu, i.id, i.enabled);
  }
  vl_float_point device = point;
  GetWindowMatrix().transform_point(device.x, device.y);
  int x = int(std::lround(device.x)), y = int(std::lround(device.y));
  sh->ClientToScreen(param_.host_widget, x, y);
  // The menu runs its own event loop, in which the window may be destroyed
  // (a focus change ends the edit): it is checked before it is touched again.
  const CPDW_WndRef self = GetWeakRef();
  const int32_t chosen = sh->TrackPopupMenu(menu, x, y, param_.host_widget);
  sh->DestroyMenu(menu);
  if (!self) return true;
  // The enabled states were taken before the menu opened, and the window may have changed since,
  // so the commands test their own conditions again. A result that matches no item runs nothing.
  for (const item& i : items)
    if (i.id && i.id == chosen && i.enabled) (void)RunMenuCommand(chosen);
  return true;
}

bool CPDW_Edit::RunMenuCommand(int32_t id) {
  switch (id) {
    case pdw_menu::undo: return Undo();
    case pdw_menu::redo: return Redo();
    case pdw_menu::cut: CutText(); return true;
    case pdw_menu::copy: CopyText(); return true;
    case pdw_menu::paste: PasteText(); return true;
    case pdw_menu::del: DeleteSelection(); return true;
    // Selecting everything first makes DeleteSelection offer the filler one change that covers the
    // whole text. If the filler refuses, the text stays and remains selected.
    case pdw_menu::clear: SelectAll(); DeleteSelection(); return true;
    case pdw_menu::select_all: SelectAll(); return true;
    default: return false;
  }
}

// ---- focus

void CPDW_Edit::SetFocus() {
  CPDW_Wnd::SetFocus();
  if (edit_ && IsFocused()) edit_->SetCaretVisible(true);
}

void CPDW_Edit::KillFocus() {
  // Read before the base call takes the focus away; afterwards the answer would no longer tell
  // whether the caret has to be hidden.
  const bool had = IsFocused();
  CPDW_Wnd::KillFocus();
  if (had && edit_) edit_->SetCaretVisible(false);
}

// ---- selection and text operations

void CPDW_Edit::SetSel(int32_t begin, int32_t end) {
  if (!edit_) return;
  edit_->SetSel(begin, end);
  InvalidateRect(nullptr);
}

// Reports -1 and -1 when nothing is selected, also when the engine gives two equal positions;
// otherwise begin is below end.
void CPDW_Edit::GetSel(int32_t& begin, int32_t& end) const {
  begin = end = -1;
  if (!edit_) return;
  edit_->GetSel(begin, end);
  if (begin == end) begin = end = -1;
  else if (begin > end) std::swap(begin, end);
}

void CPDW_Edit::SelectAll() { SetSel(0, -1); }

void CPDW_Edit::Deselect() { SetSel(-1, -1); }

void CPDW_Edit::DeleteSelection() {
  if (!edit_ || IsReadOnly() || !edit_->IsSelected()) return;
  int32_t begin = 0, end = 0;
  ChangeRange(begin, end);
  bool exit = false;
  if (!BeforeKeyStroke(std::u16string(), begin, end, 0, false, exit)) return;
  edit_->Clear();
  if (edit_notify_) edit_notify_->OnClear(this);
}

void CPDW_Edit::InsertText(const vl_widestring& text) {
  if (!edit_ || IsReadOnly()) return;
  int32_t begin = 0, end = 0;
  ChangeRange(begin, end);
  std::u16string change = PDW_ToU16(text);
  bool exit = false;
  if (!BeforeKeyStroke(change, begin, end, 0, false, exit)) return;
  edit_->InsertText(change);
}

bool CPDW_Edit::IsTextFull() const { return edit_ && edit_->IsFull(); }

bool CPDW_Edit::IsTextFullySelected() const { return edit_ && edit_->IsTextFullySelected(); }

bool CPDW_Edit::CanCopy() const {
  // Password and no-copy text never leaves the window.
  return edit_ && !HasFlag(pdw_edit_style::password | pdw_edit_style::nocopy) && edit_->IsSelected();
}

bool CPDW_Edit::CanCut() const { return CanCopy() && !IsReadOnly(); }

bool CPDW_Edit::CanDelete() const { return edit_ && !IsReadOnly() && edit_->IsSelected(); }

bool CPDW_Edit::CanPaste() const {
  if (!edit_ || IsReadOnly()) return false;
  IRF_SystemHandler* sh = GetSystemHandler();
  return sh && sh->GetClipboardText(param_.host_widget).get_length() > 0;
}

void CPDW_Edit::CopyText() {
  if (!CanCopy()) return;
  if (IRF_SystemHandler* sh = GetSystemHandler()) sh->SetClipboardText(param_.host_widget, edit_->GetSelText());
}

void CPDW_Edit::CutText() {
  if (!CanCut()) return;
  // Copying must come first, because DeleteSelection removes the selected text. The clipboard
  // keeps the copy even if the filler then refuses the deletion.
  CopyText();
  DeleteSelection();
}

void CPDW_Edit::PasteText() { (void)DoPaste(0); }

bool CPDW_Edit::DoPaste(uint32_t flags) {
  if (!CanPaste()) return true;
  std::u16string text = PDW_ToU16(GetSystemHandler()->GetClipboardText(param_.host_widget));
  // Only what the field can take is offered to the keystroke script.
  int32_t begin = 0, end = 0;
  ChangeRange(begin, end);
  // The rest of the field's room (the character limit or the comb cells),
  // else the general cap.
  int32_t room = paste_cap;
  if (const pdf_vt* vt = edit_->GetVariableText()) {
    const int32_t limit = vt->char_array > 0 ? vt->char_array : vt->char_limit;
    // The selection about to be replaced frees its own room: with a limit of 10, 8 characters in
    // the field and 3 of them selected, 10 - (8 - 3) leaves room for 5. Comb cells take precedence
    // over the character limit when both are set.
    if (limit > 0) room = std::max(0, limit - (edit_->GetTotalChars() - (end - begin)));
  }
  if (text.size() > size_t(room)) {
    size_t keep = size_t(room);
    // Never split a surrogate pair.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] < 0xDC00) --keep;
    text.resize(keep);
  }
  // A full field with nothing selected ends here: the filler is not asked about a change that
  // inserts nothing.
  if (text.empty()) return true;
  bool exit = false;
  if (!BeforeKeyStroke(text, begin, end, flags, false, exit)) return true;
  edit_->InsertText(text);
  return true;
}

bool CPDW_Edit::CanUndo() const {
  return edit_ && !IsReadOnly() && HasFlag(pdw_edit_style::undo) && edit_->CanUndo();
}

bool CPDW_Edit::CanRedo() const {
  return edit_ && !IsReadOnly() && HasFlag(pdw_edit_style::undo) && edit_->CanRedo();
}

// When there is a provider its answer is final; the undo style and the engine's own history count
// just for windows without one.
bool CPDW_Edit::Undo() {
  if (IsReadOnly()) return false;
  // Through the owner's undo stack when there is one.
  if (IPDW_Provider* provider = GetProvider()) {
    if (!provider->CanUndo(this)) return false;
    provider->Undo(this);
    return true;
  }
  return CanUndo() && edit_->Undo();
}

bool CPDW_Edit::Redo() {
  if (IsReadOnly()) return false;
  if (IPDW_Provider* provider = GetProvider()) {
    if (!provider->CanRedo(this)) return false;
    provider->Redo(this);
    return true;
  }
  return CanRedo() && edit_->Redo();
}

void CPDW_Edit::GetCaretPoints(vl_float_point& top, vl_float_point& bottom) const {
  top = bottom = vl_float_point();
  if (edit_) edit_->GetCaretPoints(top, bottom);
}

// ---- engine reports

void CPDW_Edit::OnSetCaret(bool visible, const vl_float_point& top, const vl_float_point& bottom) {
  text_stream_valid_ = false;  // a caret move may scroll the text
  // A caret scrolled out of the text area is not shown.
  const vl_float_rect area = EditRect();
  // An overlap is enough: a caret partly cut off by the upper or lower edge still counts as
  // inside. The owner is told the engine's own visible value, without this test or the focus.
  const bool inside = top.y > area.bottom && bottom.y < area.top;
  if (CPDW_Caret* caret = GetCaret()) caret->SetCaret(visible && IsFocused() && inside, top, bottom);
  if (edit_notify_) edit_notify_->OnCaretChange(this, visible, top, bottom);
  UpdateScrollBar();
}

void CPDW_Edit::OnContentChange(const vl_float_rect& content) {
  text_stream_valid_ = false;
  UpdateScrollBar();
  InvalidateRect(nullptr);
  if (edit_notify_) edit_notify_->OnContentChanged(this, content);
}

void CPDW_Edit::OnAddUndo(CVLE_Edit*, const vl_widestring& description) {
  if (!HasFlag(pdw_edit_style::undo) || !edit_notify_) return;
  // A password's steps carry no text at all.
  edit_notify_->OnAddUndo(this, IsPassword() ? vl_widestring() : description);
}

// The range runs from 0 to the height that does not fit. A text area of 50 with content of 120
// gives 0 to 70; content of 30 is raised to the page height, so the range is 0 to 0 and there is
// nothing to scroll.
void CPDW_Edit::UpdateScrollBar() {
  CPDW_ScrollBar* bar = GetVScrollBar();
  if (!bar || !edit_) return;
  const vl_float_rect plate = EditRect();
  const vl_float_rect content = edit_->GetContentRect();
  const float page = plate.top - plate.bottom;
  const float extent = std::max(content.top - content.bottom, page);
  bar->SetPageSize(page);
  bar->SetScrollRange(0, std::max(0.0f, extent - page));
  bar->SetScrollPos(edit_->GetScrollPos().y);
}

void CPDW_Edit::OnChildNotify(CPDW_Wnd* child, uint32_t message, float value) {
  if (message != pdw_notify::scroll_position || child != GetVScrollBar() || !edit_) return;
  // The bar was moved (click or drag): the text follows it.
  edit_->SetScrollPosY(value);
  text_stream_valid_ = false;
  InvalidateRect(nullptr);
  if (edit_notify_) edit_notify_->OnScrollChanged(this, value);
}

// ---- drawing

void CPDW_Edit::GetThisAppearanceStream(std::string& out) const {
  CPDW_Wnd::GetThisAppearanceStream(out);
  if (!edit_) return;
  // A repaint that leaves the text alone reuses the stored operators. A method that changes the
  // text, the layout or the scroll position must clear text_stream_valid_, or the old text keeps
  // being drawn.
  if (!text_stream_valid_) {
    text_stream_ = CVLE_Edit::GetEditAppearanceStream(edit_.get(), vl_float_point(), nullptr,
                                                      !HasFlag(pdw_edit_style::comb), IsPassword() ? u'*' : 0);
    text_stream_valid_ = true;
  }
  const vl_bytestring& text = text_stream_;
  if (text.get_length() == 0) return;
  const vl_float_rect client = EditRect();
  const vl_float_rect content = edit_->GetContentRect();
  out += "/Tx BMC\nq\n";
  // Text that fits goes without a clip unless the window has a scroll bar. The q above and the Q
  // at the end keep the clip and the colour from reaching later drawing.
  if (content.right - content.left > client.right - client.left ||
      content.top - content.bottom > client.top - client.bottom || HasFlag(pdw_flag::vscroll))
    append_clip(out, client);
  out += "BT\n";
  const CPDW_Color color =
      param_.text_color.is_transparent() ? CPDW_Color(CPDW_Color::kind_gray, 0) : param_.text_color;
  PDW_AppendBytes(out, CPDW_CoreUtils::GetColorStream(color, true));
  PDW_AppendBytes(out, text);
  out += "ET\nQ\nEMC\n";
}

void CPDW_Edit::DrawDeviceOverlay(vl_render_device* device, const vl_matrix& m) {
  if (!edit_ || !device || !IsFocused()) return;
  // The selection as a translucent fill over the text.
  for (vl_float_rect r : edit_->GetSelectionRects()) {
    // The rectangle is rounded outwards, so 10.4 to 20.1 becomes 10 to 21 and partly covered
    // pixels are filled too. The matrix may turn the vertical axis over, hence the min and max of
    // bottom and top.
    m.transform_rect(r);
    vl_rect px;
    px.left = int32_t(std::floor(r.left));
    px.right = int32_t(std::ceil(r.right));
    px.top = int32_t(std::floor(std::min(r.bottom, r.top)));
    px.bottom = int32_t(std::ceil(std::max(r.bottom, r.top)));
    device->fill_rect(px, 0x80003371);
  }
}
