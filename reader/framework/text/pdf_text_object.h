// One text run of the page text model: the characters of one text page
// object that lie on the page, each with its extent along the baseline,
// together with the run's Unicode text and its placement in page space.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"

class pdf_page;
class pdf_pageobject_text;
struct pdf_font;

// A caret position: a zero-width box in page space before or after one char.
struct CRF_TextCaret {
  vl_float_rect box;
  pdf_pageobject_text* text_object = nullptr;
  int32_t char_index = -1;  // entry index in a run, page char in the page model
  int32_t leading = 0;      // 1 before the char, 0 after it
};

// Four page-space points (x0, y0, x1, y1, ...).
struct CRF_TextQuad {
  float points[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// Width of a code in 1/1000 text space, with the fall-backs for fonts that
// report no advance.
int32_t CRF_GetFontCharWidth(pdf_font* font, uint32_t code);

// The letters a ligature stands for (U+FB00-FB06), or null for any other char.
const char16_t* CRF_LigatureExpansion(char16_t u);

class CRF_TextObject {
 public:
  struct Entry {
    float start;
    float end;
    int32_t item;
  };

  CRF_TextObject(pdf_pageobject_text* text_object, pdf_page* page, float a, float b, float c, float d,
                 float e, float f, int32_t in_form);
  virtual ~CRF_TextObject();
  CRF_TextObject(const CRF_TextObject&) = delete;
  CRF_TextObject& operator=(const CRF_TextObject&) = delete;

  virtual int32_t GetCharIndexAtTextIndex(int32_t text_index) const;
  virtual bool NeedsSpaceBefore(const CRF_TextObject* next) const;
  // 0 same line, 1 same line with a gap that needs a space, 2 new line.
  virtual int32_t GetRelation(const CRF_TextObject* next) const;
  virtual bool GetCaret(int32_t entry, int32_t before, CRF_TextCaret& caret) const;
  virtual bool HitTest(float x, float y, CRF_TextCaret& caret) const;
  virtual int32_t GetTextLength() const;
  virtual vl_widestring GetText(int32_t first, int32_t count) const;
  virtual vl_widestring GetTextAt(int32_t index) const;
  virtual vl_widestring GetAllText() const;
  virtual vl_float_rect GetBoundsNextTo(const CRF_TextObject* next) const;
  virtual vl_float_rect GetTextRangeBounds(int32_t first, int32_t count) const;
  virtual vl_float_rect GetTextCharBounds(int32_t index) const;
  virtual vl_float_rect GetBounds() const;
  virtual CRF_TextQuad GetTextRangeQuad(int32_t first, int32_t count) const;
  virtual CRF_TextQuad GetTextCharQuad(int32_t index) const;
  virtual CRF_TextQuad GetQuad() const;
  virtual int32_t CountChars() const;
  virtual vl_widestring GetCharsText(int32_t first, int32_t count) const;
  virtual vl_widestring GetAllCharsText() const;
  virtual vl_float_rect GetCharRangeBounds(int32_t first, int32_t count) const;
  virtual CRF_TextQuad GetCharRangeQuad(int32_t first, int32_t count) const;
  virtual CRF_TextQuad GetAllCharsQuad() const;

  // Metrics, visible items, entries and text; true when there is an entry.
  [[nodiscard]] bool Prepare();

  // Whether a following run of the same line stands a word gap after this
  // one: its first character starts more than a third of this font's space
  // (`SpaceWidth`) past this run's last character, as a text extractor
  // decides. Horizontal runs only.
  bool IsWordGapBefore(const CRF_TextObject* next) const;

  // Text units carried by the first k entries.
  int32_t GetTextUnitsBefore(int32_t k) const;
  pdf_pageobject_text* GetTextObject() const { return text_object_; }
  int32_t IsInForm() const { return in_form_; }
  int32_t IsVertical() const { return vertical_; }
  float GetTop() const { return top_; }
  float GetBottom() const { return bottom_; }
  const Entry* GetEntry(int32_t i) const { return static_cast<const Entry*>(entries_.get_at(i)); }

 private:
  void ComputeMetrics();
  bool ComputeItemExtents();
  bool IsItemVisible(int32_t item) const;
  bool IsKerningSpace(int32_t item) const;
  bool BuildEntries();
  vl_widestring GetItemText(int32_t item) const;
  vl_matrix GetTextMatrix() const;
  vl_matrix GetCombinedMatrix() const;
  vl_float_rect MapRect(float left, float right, float bottom, float top) const;
  vl_float_rect GetCharRangeRect(int32_t first, int32_t count) const;
  bool ClipRange(int32_t& first, int32_t& count) const;
  float FontSize() const;
  pdf_font* Font() const;
  // The font's space advance in 1/1000 em: code 32's in a simple font, the
  // glyph of U+0020's in a composite one; without such a glyph, half the
  // mean advance of this run's glyphs, a quarter em at most.
  float SpaceWidth() const;

  pdf_page* page_;
  pdf_pageobject_text* text_object_;
  vl_widestring text_;
  int32_t text_computed_ = 0;
  int32_t text_length_ = -1;
  vl_basic_array entries_{static_cast<int32_t>(sizeof(Entry))};
  vl_basic_array unit_offsets_{static_cast<int32_t>(sizeof(int32_t))};  // entry count + 1 text offsets
  vl_basic_array item_starts_{static_cast<int32_t>(sizeof(float))};
  vl_basic_array item_ends_{static_cast<int32_t>(sizeof(float))};
  int32_t has_entries_ = 0;
  mutable float space_width_ = -1;  // SpaceWidth, once known
  int32_t first_visible_ = -1;
  int32_t last_visible_ = -1;
  float matrix_[6];
  float bottom_ = 0;
  float top_ = 0;
  float column_left_ = 0;
  float column_right_ = 0;
  int32_t vertical_ = 0;
  int32_t in_form_;
  vl_matrix combined_;  // text matrix then run matrix, set by Prepare
};
