// The edit window: a field's text edited in place with the edit engine,
// its caret and scroll bar, the keystroke protocol with the form filler,
// the clipboard and the context menu.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/vl_geometry.h"
#include "reader/framework/edit/pdw_comb_font_size.h"
#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

struct pdf_font;
class CPDW_Caret;
class CPDW_ScrollBar;
class CPDW_Edit;

// What an edit window tells its owner; slots in declaration order.
class IPDW_Edit_Notify {
 public:
  virtual void OnCaretChange(CPDW_Edit*, bool, const vl_float_point&, const vl_float_point&) {}  // 0
  virtual void OnContentChanged(CPDW_Edit*, const vl_float_rect&) {}                             // 1
  // One undo step of the engine (the owner adds its undo item).
  virtual void OnAddUndo(CPDW_Edit*, const vl_widestring&) {}                                    // 2
  virtual void OnSelectionChanged(CPDW_Edit*) {}                                                 // 3
  virtual void OnScrollChanged(CPDW_Edit*, float) {}                                             // 4
  virtual void OnInsertWord(CPDW_Edit*, char16_t) {}                                             // 5
  virtual void OnInsertReturn(CPDW_Edit*) {}                                                     // 6
  virtual void OnBackspace(CPDW_Edit*) {}                                                        // 7
  virtual void OnDelete(CPDW_Edit*) {}                                                           // 8
  virtual void OnClear(CPDW_Edit*) {}                                                            // 9
  virtual ~IPDW_Edit_Notify() = default;
};

// Edit window styles (the low bits of the flags).
namespace pdw_edit_style {
inline constexpr uint32_t multiline = 0x1;
inline constexpr uint32_t password = 0x2;
inline constexpr uint32_t left = 0x4;
inline constexpr uint32_t right = 0x8;
inline constexpr uint32_t center = 0x10;
inline constexpr uint32_t top = 0x20;
inline constexpr uint32_t middle = 0x80;
inline constexpr uint32_t comb = 0x100;
inline constexpr uint32_t autoscroll = 0x200;
inline constexpr uint32_t wordwrap = 0x400;
inline constexpr uint32_t undo = 0x800;
inline constexpr uint32_t richtext = 0x1000;
// Spell checking where the field allows it: the suite has no spell checker,
// so the style is accepted and has no effect.
inline constexpr uint32_t spellcheck = 0x2000;
inline constexpr uint32_t nocopy = 0x8000;
}  // namespace pdw_edit_style

// Context-menu item ids.
namespace pdw_menu {
inline constexpr int32_t undo = 32751, redo = 32752, cut = 32753, copy = 32754, paste = 32755,
                         del = 32756, clear = 32757, select_all = 32758;
}  // namespace pdw_menu

class CPDW_Edit : public CPDW_Wnd, public IVLE_Notify {
 public:
  CPDW_Edit();
  ~CPDW_Edit() override;

  // "PDW Edit Class".
  vl_bytestring GetClassName() const override;
  void OnCreated() override;
  void OnDestroy() override;
  void CreateChildWnd(const PDW_CreateParam& param) override;
  void Move(const vl_float_rect& rect, bool reset, bool refresh) override;
  bool OnKeyDown(int32_t key, uint32_t flags) override;
  bool OnChar(int32_t ch, uint32_t flags) override;
  bool OnLButtonDblClk(const vl_float_point& point, uint32_t flags) override;
  bool OnLButtonDown(const vl_float_point& point, uint32_t flags) override;
  bool OnLButtonUp(const vl_float_point& point, uint32_t flags) override;
  bool OnRButtonDown(const vl_float_point& point, uint32_t flags) override;
  // The context menu.
  bool OnRButtonUp(const vl_float_point& point, uint32_t flags) override;
  bool OnMouseMove(const vl_float_point& point, uint32_t flags) override;
  bool OnMouseWheel(int32_t delta, const vl_float_point& point, uint32_t flags) override;
  void SetFocus() override;
  void KillFocus() override;
  vl_widestring GetText() const override;
  // Sets the text without the keystroke protocol (the filler's own value).
  void SetText(const vl_widestring& text) override;
  void GetThisAppearanceStream(std::string& out) const override;
  void DrawDeviceOverlay(vl_render_device* device, const vl_matrix& device_matrix) override;
  void OnChildNotify(CPDW_Wnd* child, uint32_t message, float value) override;

  // ---- text operations; each change goes through the keystroke protocol
  void SetSel(int32_t begin, int32_t end);
  void GetSel(int32_t& begin, int32_t& end) const;
  void SelectAll();
  void Deselect();
  void DeleteSelection();
  // Inserts text over the selection.
  void InsertText(const vl_widestring& text);
  bool IsTextFull() const;
  bool IsTextFullySelected() const;
  bool CanCopy() const;
  bool CanCut() const;
  bool CanPaste() const;
  bool CanDelete() const;
  void CopyText();
  void CutText();
  void PasteText();
  bool CanUndo() const;
  bool CanRedo() const;
  bool Undo();
  bool Redo();
  void GetCaretPoints(vl_float_point& top, vl_float_point& bottom) const;

  // ---- settings the fillers make
  void SetCharArray(int32_t cells);
  void SetLimitChar(int32_t limit);
  void SetFontSize(float size);
  float GetFontSize() const { return font_size_; }
  void SetAutoFontSize(bool automatic);
  void SetReadOnly(bool read_only);
  void SetFillerNotify(IPDW_Filler_Notify* notify) { filler_notify_ = notify; }
  IPDW_Filler_Notify* GetFillerNotify() const { return filler_notify_; }
  void SetEditNotify(IPDW_Edit_Notify* notify) { edit_notify_ = notify; }
  IPDW_Edit_Notify* GetEditNotify() const { return edit_notify_; }
  // Input-method state (a flag and a value) kept for the input handler.
  void SetImeState(bool flag, int32_t value) {
    ime_flag_ = flag;
    ime_value_ = value;
  }
  bool GetImeFlag() const { return ime_flag_; }
  int32_t GetImeValue() const { return ime_value_; }
  CVLE_Edit* GetEdit() const { return edit_.get(); }
  CPDW_ScrollBar* GetVScrollBar() const;
  CPDW_Caret* GetCaret() const;
  bool IsPassword() const { return HasFlag(pdw_edit_style::password); }

  // IVLE_Notify
  void OnSetCaret(bool visible, const vl_float_point& top, const vl_float_point& bottom) override;
  void OnContentChange(const vl_float_rect& content) override;
  void OnAddUndo(CVLE_Edit* edit, const vl_widestring& description) override;

  // The comb text size (see PDW_GetCombAutoFontSize).
  static float GetCombAutoFontSize(pdf_font* font, const vl_float_rect& rect, int32_t cells) {
    return PDW_GetCombAutoFontSize(font, rect, cells);
  }

 private:
  // Offers the change to the filler: true when the window applies it
  // itself; exit set when the window must return without touching itself.
  bool BeforeKeyStroke(const std::u16string& change, int32_t sel_begin, int32_t sel_end, uint32_t flags,
                       bool key_down, bool& exit);
  // The selection the change replaces (the caret when none).
  void ChangeRange(int32_t& begin, int32_t& end) const;
  vl_float_rect EditRect() const;
  void ApplyStyles();
  void UpdateScrollBar();
  vl_float_point ToEdit(const vl_float_point& window_point) const;
  bool RunMenuCommand(int32_t id);
  bool DoDelete(bool backward, uint32_t flags, bool key_down);
  bool DoPaste(uint32_t flags);

  std::unique_ptr<CVLE_Edit> edit_;
  CPDW_WndRef caret_;
  CPDW_WndRef scroll_bar_;
  IPDW_Filler_Notify* filler_notify_ = nullptr;
  IPDW_Edit_Notify* edit_notify_ = nullptr;
  float font_size_ = 9.0f;
  bool ime_flag_ = false;
  int32_t ime_value_ = 0;
  bool mouse_down_ = false;
  // The first half of a surrogate pair typed as two characters, waiting for
  // its second half.
  char16_t pending_high_ = 0;
  // The engine's text operators, kept between paints until the text, the
  // layout or the scroll position changes.
  mutable vl_bytestring text_stream_;
  mutable bool text_stream_valid_ = false;
};
