// The edit engine of the widget windows: a variable-text layout (pdf_vt)
// driven through its settings, text and layout runs, with the fonts of an
// edit font map, and the writer of its text as content operators.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/vl_geometry.h"
#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_vt_fontmap.h"
#include "engine/widgets/pdw_color.h"

class CVLE_FontMap;

// The edit engine's metric provider over its font map: widths, ascent and
// descent as the widget generator's provider gives them; the font of a
// character is the map's first font that shows it (a fallback font is added
// when none does), -1 when no font can.
class CVLE_Provider : public pdf_vt_provider {
 public:
  explicit CVLE_Provider(CVLE_FontMap* map);
  int32_t get_word_font_index(char16_t ch, int32_t charset, int32_t preferred_font_index) override;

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
  virtual ~CVLE_Edit();

  // An edit with the same settings, font map and text over layout, a copy
  // of this edit's layout that the new edit owns (made here when null).
  // Null when out of memory.
  std::unique_ptr<CVLE_Edit> Clone(pdf_vt* layout = nullptr) const;

  CVLE_FontMap* GetFontMap() const { return font_map_; }
  int32_t GetVerticalAlignment() const { return vertical_alignment_; }
  // The vertical offset the alignment gives the laid-out text.
  float GetVerticalOffset() const;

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
