// The edit engine of the widget windows: a variable-text layout (pdf_vt)
// driven through its settings, text and layout runs, with the fonts of an
// edit font map, and the writer of its text as content operators.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_vt_fontmap.h"
#include "engine/widgets/pdw_color.h"

class CVLE_FontMap;
class CVLE_Edit;

// Key codes (Qt's) and modifier bits of the edit engine's key handlers.
namespace vle_key {
inline constexpr int32_t escape = 0x01000000;
inline constexpr int32_t backspace = 0x01000003;
inline constexpr int32_t return_key = 0x01000004;
inline constexpr int32_t enter = 0x01000005;
inline constexpr int32_t del = 0x01000007;
inline constexpr int32_t home = 0x01000010;
inline constexpr int32_t end = 0x01000011;
inline constexpr int32_t left = 0x01000012;
inline constexpr int32_t up = 0x01000013;
inline constexpr int32_t right = 0x01000014;
inline constexpr int32_t down = 0x01000015;
inline constexpr uint32_t shift = 0x1;
inline constexpr uint32_t control = 0x2;
}  // namespace vle_key

// What the edit engine reports to its window; slots in declaration order.
class IVLE_Notify {
 public:
  // After every change and move: whether the caret shows, and its top and
  // bottom points (PDF space).
  virtual void OnSetCaret(bool visible, const vl_float_point& top, const vl_float_point& bottom) = 0;
  // After every change of the text: the new content rectangle.
  virtual void OnContentChange(const vl_float_rect& content) = 0;
  // One undo step was recorded (the window adds its own undo item). The
  // description is the text the step typed or removed; a password edit
  // describes it in its password character only.
  virtual void OnAddUndo(CVLE_Edit* edit, const vl_widestring& description) = 0;
  virtual ~IVLE_Notify() = default;
};

// The edit engine's metric provider over its font map: widths, ascent and
// descent as the widget generator's provider gives them; the font of a
// character is the map's first font that shows it (a fallback font is added
// when none does), -1 when no font can.
class CVLE_Provider : public pdf_vt_provider {
 public:
  explicit CVLE_Provider(CVLE_FontMap* map);
  int32_t get_word_font_index(char32_t ch, int32_t charset, int32_t preferred_font_index) override;

 private:
  CVLE_FontMap* map_;
};

class CVLE_Edit : public CVLE_EditStreams {
 public:
  // Over a layout, which the edit owns when owns_layout is set.
  explicit CVLE_Edit(pdf_vt* layout, bool owns_layout = false);
  CVLE_Edit(const CVLE_Edit&) = delete;
  CVLE_Edit& operator=(const CVLE_Edit&) = delete;

  // Every setter's last argument asks for a layout run at once; it is
  // honoured while refresh is enabled and the layout is initialized.
  virtual void SetFontMap(CVLE_FontMap* map);
  virtual pdf_vt* GetVariableText();
  // Initializes the layout and lays it out.
  virtual void Initialize();
  virtual void SetLayoutRect(const vl_float_rect& rect, bool relayout);
  // 0 left, 1 centre, 2 right.
  virtual void SetHorizontalAlignment(int32_t alignment, bool relayout);
  // 0 top; 1 middle (half the free height above); 2 bottom.
  virtual void SetVerticalAlignment(int32_t alignment, bool relayout);
  virtual void SetPasswordChar(char16_t ch, bool relayout);
  virtual void SetCharLimit(int32_t limit, bool relayout);
  virtual void SetCombCells(int32_t cells, bool relayout);
  virtual void SetMultiLine(bool multiline, bool relayout);
  virtual void SetAutoWrap(bool wrap, bool relayout);
  virtual void SetAutoFontSize(bool automatic, bool relayout);
  virtual void SetFontSize(float size, bool relayout);
  // The rectangle the laid-out text covers (PDF space), vertical alignment
  // applied.
  virtual vl_float_rect GetContentRect() const;
  // Replaces the whole text (NUL-terminated; null is empty) and lays it out
  // once the layout is initialized.
  virtual void SetText(const char16_t* text, bool relayout);
  virtual void SetRefreshEnabled(bool enabled, bool relayout);
  // A fixed-size text overflows the layout rectangle, the character limit
  // is reached or all comb cells are filled.
  virtual bool IsFull() const;

  // ---- typing, caret, selection and undo. Positions are character
  // indexes (a section break counts as one); a surrogate pair is never
  // split.
  virtual void SetNotify(IVLE_Notify* notify);
  // The window's wish to show the caret (false: reported hidden).
  virtual void SetCaretVisible(bool visible);
  // Each changes the layout and the caret positions; refresh tells the
  // window (0 from the free-text editor).
  virtual void SetCharSpace(float space, bool refresh);
  virtual void SetHorzScale(int32_t percent, bool refresh);
  virtual void SetLineLeading(float leading, bool refresh);
  // The text, section breaks as CR LF.
  virtual vl_widestring GetText() const;
  virtual int32_t GetTotalChars() const;
  // (-1, -1) removes the selection; ends are clamped to the text.
  virtual void SetSel(int32_t begin, int32_t end);
  virtual void GetSel(int32_t& begin, int32_t& end) const;
  virtual void SelectAll();
  virtual void SelectNone();
  virtual bool IsSelected() const;
  virtual bool IsTextFullySelected() const;
  virtual vl_widestring GetSelText() const;
  virtual int32_t GetCaret() const;
  virtual void SetCaret(int32_t index);
  // Top and bottom of the caret (PDF space, scroll applied).
  virtual void GetCaretPoints(vl_float_point& top, vl_float_point& bottom) const;
  // One rectangle per line the selection covers (PDF space).
  virtual std::vector<vl_float_rect> GetSelectionRects() const;
  // Types one character over the selection; false when nothing went in.
  virtual bool InsertWord(char16_t ch);
  // A line break (multi-line only).
  virtual bool InsertReturn();
  // Pasted text over the selection within the limits: CR and LF dropped in
  // single-line text, CR LF one break in multi-line text, at most the
  // character limit or 1 Mi characters. Gives the characters that went in.
  virtual int32_t InsertText(std::u16string_view text);
  virtual bool Backspace();
  virtual bool Delete();
  // Deletes the selection.
  virtual bool Clear();
  virtual void OnLeft(bool shift, bool control);
  virtual void OnRight(bool shift, bool control);
  virtual void OnUp(bool shift);
  virtual void OnDown(bool shift);
  virtual void OnHome(bool shift, bool control);
  virtual void OnEnd(bool shift, bool control);
  // Navigation keys and Delete (vle_key codes and modifier bits).
  virtual bool OnKeyDown(int32_t key, uint32_t flags);
  // Characters, Backspace, Return and Enter.
  virtual bool OnChar(int32_t ch, uint32_t flags);
  // Points in PDF space.
  virtual void OnMouseDown(const vl_float_point& point, bool shift);
  virtual void OnMouseMove(const vl_float_point& point);
  virtual void OnDoubleClick(const vl_float_point& point);
  virtual bool CanUndo() const;
  virtual bool CanRedo() const;
  virtual bool Undo();
  virtual bool Redo();
  // The content offset that keeps the caret inside the plate.
  virtual vl_float_point GetScrollPos() const;
  // Scrolls a multi-line text to a vertical offset (a window's scroll bar),
  // clamped to what the text needs; the caret keeps its place in the text.
  virtual void SetScrollPosY(float y);
  virtual ~CVLE_Edit();

  // An edit with the same settings, font map and text over layout, a copy
  // of this edit's layout that the new edit owns (made here when null).
  // Null when out of memory.
  std::unique_ptr<CVLE_Edit> Clone(pdf_vt* layout = nullptr) const;

  CVLE_FontMap* GetFontMap() const { return font_map_; }
  int32_t GetVerticalAlignment() const { return vertical_alignment_; }
  // The vertical offset the alignment gives the laid-out text.
  float GetVerticalOffset() const;

  // The font-select operator of a map's font: "/" resource name, size and
  // " Tf\n"; empty without map, name or a size above 0.
  using CVLE_EditStreams::GetFontSelectStream;
  static vl_bytestring GetFontSelectStream(pdfi_vt_fontmapper* map, int32_t font_index, float size);

  // The text operators of the edit's text (for use between "BT" and "ET"):
  // offset by origin and by the vertical alignment; only the characters of
  // range when one is given; continuous (one string per run of one font on
  // a line) or one "Td" and "Tj" per character; substitute (not 0) shown
  // for every character.
  static vl_bytestring GetEditAppearanceStream(CVLE_Edit* edit, const vl_float_point& origin,
                                               const pdf_vt_range* range, bool continuous, char16_t substitute);

 protected:
  bool CanRelayout(bool relayout) const { return relayout && refresh_enabled_ && vt_ && vt_->initialized; }
  void Relayout();
  // Sets a layout setting and lays out when asked and allowed.
  template <typename T, typename V>
  void Apply(T& setting, V value, bool relayout) {
    setting = value;
    if (CanRelayout(relayout)) Relayout();
  }

 private:
  struct undo_step {
    int32_t at = 0;
    std::u16string removed;
    std::u16string inserted;
    int32_t sel_begin = -1, sel_end = -1, caret = 0;  // before the step
  };
  // Replaces [begin, end) by text within the limits; the characters that
  // went in, -1 when nothing changed.
  int32_t Replace(int32_t begin, int32_t end, std::u16string_view text, bool record);
  // Section and word of an index (word == count: the section's break).
  bool Locate(int32_t index, int32_t& section, int32_t& word) const;
  char16_t CharAt(int32_t index) const;  // '\n' for a break, 0 outside
  std::u16string TextRange(int32_t begin, int32_t end) const;
  bool InsidePair(int32_t index) const;
  int32_t StepLeft(int32_t index) const;
  int32_t StepRight(int32_t index) const;
  int32_t WordLeft(int32_t index) const;
  int32_t WordRight(int32_t index) const;
  int32_t CharClass(char16_t ch) const;
  int32_t IndexAtPoint(const vl_float_point& point) const;
  // Moves the caret; with extend the selection grows from its anchor.
  void MoveTo(int32_t index, bool extend, const pdf_vt_place* place = nullptr);
  void MoveToLine(const pdf_vt_place& target, bool extend);
  void CaretPoint(float& x, float& y, float& ascent, float& descent) const;
  void ScrollToCaret();
  void ReportCaret();
  void ReportChange();
  void RelayoutSections(int32_t first, int32_t last);
  int32_t Remaining() const;
  void AfterLayoutChange(bool refresh);

  IVLE_Notify* notify_ = nullptr;
  bool caret_visible_ = true;
  pdf_vt_place caret_place_;
  int32_t caret_ = 0;
  int32_t anchor_ = -1;  // the other end of the selection, -1 without one
  vl_float_point scroll_;
  std::vector<undo_step> steps_;
  size_t done_ = 0;  // steps_[0, done_) can be undone, the rest redone

 protected:
  pdf_vt* vt_;
  bool owns_layout_;
  CVLE_FontMap* font_map_ = nullptr;
  CVLE_Provider* provider_ = nullptr;  // engine memory, owned
  int32_t vertical_alignment_ = 0;
  bool refresh_enabled_ = true;
};

// The rectangle a text needs at size in the map's fonts, wrapped at the
// rectangle's width (a temporary multi-line edit set up the same way).
vl_float_rect RF_MeasureEditText(CVLE_FontMap* map, float font_size, const char16_t* text, const vl_float_rect& rect);
