/*
 * Turns one text run of a PDF page into a row of touching entries with text, boxes, carets and hit
 * tests, and judges how the following run relates to it. Prepare has to succeed first: it measures
 * every item, finds the visible stretch, builds the entries and then joins their text with a table
 * of offsets. Three index spaces are in play: items of the page object, entries, which leave out
 * plain kerning, and UTF-16 text offsets, where a ligature takes several. Entry positions are kept
 * in the run's text space, and the combined matrix takes them to page space only when a box, quad
 * or caret is asked for.
 */
#include "reader/framework/text/pdf_text_object.h"

#include <cmath>
#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/font/pdf_font.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_pageobject.h"

namespace {

// This code marks an item that adjusts spacing instead of drawing a glyph, so it must not be
// looked up in the font.
constexpr uint32_t kerning = pdf_pageobject_text::kerning_code;

inline float min_of(float a, float b) { return a < b ? a : b; }
inline float max_of(float a, float b) { return a > b ? a : b; }

float vector_length(float x, float y) { return std::sqrt(x * x + y * y); }

// The inverse, or the identity when the matrix cannot be inverted.
vl_matrix safe_inverse(const vl_matrix& m) {
  if (m.a * m.d - m.b * m.c == 0) return vl_matrix();
  return m.get_inverse();
}

// Maps all four corners and takes their extremes, since a rotated or mirrored matrix can make any
// corner the leftmost or lowest. A quarter turn takes 0..10 by 0..2 to x -2..0 and y 0..10. The
// result is ordered even when the input edges are not.
vl_float_rect bounds_of(const vl_matrix& m, float left, float right, float bottom, float top) {
  float xs[4] = {left, right, right, left};
  float ys[4] = {bottom, bottom, top, top};
  vl_float_rect r;
  for (int i = 0; i < 4; ++i) {
    m.transform_point(xs[i], ys[i]);
    if (i == 0) {
      r = vl_float_rect(xs[0], xs[0], ys[0], ys[0]);
      continue;
    }
    r.left = min_of(r.left, xs[i]);
    r.right = max_of(r.right, xs[i]);
    r.bottom = min_of(r.bottom, ys[i]);
    r.top = max_of(r.top, ys[i]);
  }
  return r;
}

}  // namespace

// The ligatures whose text is given as their letters. A constant table
// rather than a map per run: runs are made by the thousand per document.
const char16_t* CRF_LigatureExpansion(char16_t u) {
  // Null means that the unit is no listed ligature, and the caller then keeps the font's own text.
  switch (u) {
    case 0xFB00:
      return u"ff";
    case 0xFB01:
      return u"fi";
    case 0xFB02:
      return u"fl";
    case 0xFB03:
      return u"ffi";
    case 0xFB04:
      return u"ffl";
    case 0xFB05:
      return u"St";
    case 0xFB06:
      return u"st";
    default:
      return nullptr;
  }
}

// Gives a glyph's advance in thousandths of the font size. A zero from the font counts as unknown
// and starts a chain of fallbacks, each tried only when the one before gave zero: the code written
// to bytes and read back, the glyph box's width, then the face's own width. Kerning items get 0,
// so callers can pass any item's code.
int32_t CRF_GetFontCharWidth(pdf_font* font, uint32_t code) {
  if (!font || code == kerning) return 0;
  int32_t width = font->get_char_width(code);
  if (width != 0) return width;
  vl_bytestring bytes;
  font->append_char(bytes, code);
  if (bytes.get_length() > 0) {
    int32_t position = 0;
    uint32_t again =
        font->get_next_char(reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.get_length(), position);
    width = font->get_char_width(again);
    if (width != 0) return width;
  }
  vl_rect box;
  font->get_char_bbox(code, box);
  if (box.right != box.left) return box.right - box.left;
  return font->get_char_face_width(code);
}

// The combined matrix is set here and again in Prepare; the extents, entries and text exist only
// after Prepare.
CRF_TextObject::CRF_TextObject(pdf_pageobject_text* text_object, pdf_page* page, float a, float b, float c,
                               float d, float e, float f, int32_t in_form)
    : page_(page), text_object_(text_object), matrix_{a, b, c, d, e, f}, in_form_(in_form) {
  combined_ = GetCombinedMatrix();
}

CRF_TextObject::~CRF_TextObject() = default;

pdf_font* CRF_TextObject::Font() const {
  return text_object_ && text_object_->text_state ? text_object_->text_state->font : nullptr;
}

// Without a text state the size is 1, which keeps later scaling from collapsing to zero.
float CRF_TextObject::FontSize() const {
  return text_object_ && text_object_->text_state ? text_object_->text_state->font_size : 1.0f;
}

// Gives the width of a word space in thousandths of the font size, the yardstick for the gap tests
// below. It is worked out once and kept; a negative space_width_ means not yet known, and Prepare
// sets it back to that.
float CRF_TextObject::SpaceWidth() const {
  if (space_width_ >= 0) return space_width_;
  pdf_font* font = Font();
  float space = 0;
  if (font && font->get_type() == PDF_FONT_CID) {
    // A composite font's code 32 is any glyph (Identity-H: CID 32); its
    // space is the code whose text is U+0020, when it has one.
    const int32_t code = font->char_code_from_unicode(0x20);
    const vl_widestring text =
        code > 0 ? font->unicode_from_char_code(static_cast<uint32_t>(code)) : vl_widestring();
    if (text.get_length() == 1 && text.at(0) == u' ')
      space = std::fabs(static_cast<float>(font->get_char_width(static_cast<uint32_t>(code))));
  } else if (font) {
    space = std::fabs(static_cast<float>(CRF_GetFontCharWidth(font, 32)));
  }
  // Written as a negated test so that a NaN width also takes the fallback.
  if (!(space > 0)) {
    // No space glyph: half the mean advance of this run's glyphs, at most a
    // quarter em, stands for one (a word space is near half a letter).
    float sum = 0;
    int32_t count = 0;
    for (int32_t i = 0; text_object_ && i < text_object_->item_count; ++i) {
      const uint32_t code = text_object_->item_code(i);
      if (code == kerning) continue;
      const float width = std::fabs(static_cast<float>(CRF_GetFontCharWidth(font, code)));
      if (!(width > 0)) continue;
      sum += width;
      ++count;
    }
    // Widths of 400 and 400 give 200; widths of 500 and 600 would give 275 and are held to 250. A
    // run without any measurable glyph gets 250 too.
    space = count > 0 ? std::fmin(250.0f, sum / static_cast<float>(count) / 2) : 250.0f;
  }
  space_width_ = space;
  return space;
}

// Maps the run's text space to the space its object is placed in, with the object's origin as the
// translation. Without a text state only that translation is left.
vl_matrix CRF_TextObject::GetTextMatrix() const {
  const pdf_textstate_data* ts = text_object_ ? text_object_->text_state.get() : nullptr;
  const float ox = text_object_ ? text_object_->origin_x : 0;
  const float oy = text_object_ ? text_object_->origin_y : 0;
  if (!ts) return vl_matrix(1, 0, 0, 1, ox, oy);
  // The text state keeps a, c, b, d.
  return vl_matrix(ts->matrix[0], ts->matrix[2], ts->matrix[1], ts->matrix[3], ox, oy);
}

vl_matrix CRF_TextObject::GetCombinedMatrix() const {
  vl_matrix m = GetTextMatrix();
  m.concat(vl_matrix(matrix_[0], matrix_[1], matrix_[2], matrix_[3], matrix_[4], matrix_[5]));
  return m;
}

vl_float_rect CRF_TextObject::MapRect(float left, float right, float bottom, float top) const {
  return bounds_of(combined_, left, right, bottom, top);
}

// Sets the writing direction and the run's extent across the line. Font box values are
// thousandths, so a top of 750 at size 12 becomes 9. ComputeItemExtents reads vertical_, top_ and
// bottom_, so this has to run first.
void CRF_TextObject::ComputeMetrics() {
  pdf_font* font = Font();
  const float size = FontSize();
  vertical_ = font && font->get_type() == PDF_FONT_CID && font->is_vertical() ? 1 : 0;
  const vl_rect box = font ? font->get_font_box() : vl_rect();
  top_ = static_cast<float>(box.top) * size / 1000;
  bottom_ = static_cast<float>(box.bottom) * size / 1000;
  // Fonts with a box that barely rises above the baseline still get a usable
  // height for selection.
  if (size >= 0) {
    if (std::fabs(top_) < std::fabs(bottom_) / 10 && top_ != 0) bottom_ = -top_ / 4;
  } else {
    if (std::fabs(bottom_) < std::fabs(top_) / 10 && top_ != 0) top_ = -bottom_ / 4;
  }
  // Only vertical runs use the column edges. A set vertical_ also proves text_object_ is not null,
  // since the font was reached through it.
  column_left_ = column_right_ = 0;
  if (vertical_ && text_object_->item_count > 0) {
    pdf_text_char_info info;
    text_object_->get_char_info(0, info);
    column_left_ = info.x;
    column_right_ = info.x + static_cast<float>(CRF_GetFontCharWidth(font, info.code)) * size / 1000;
  }
}

// Fills two arrays, parallel to the object's items, with where each item starts and ends along the
// writing direction. Horizontal glyphs span their advance; vertical ones run from top_ down to
// bottom_, so their end lies below their start and readers must order the pair themselves.
bool CRF_TextObject::ComputeItemExtents() {
  const int32_t n = text_object_->item_count;
  if (!item_starts_.set_size(n) || !item_ends_.set_size(n)) return false;
  auto* starts = reinterpret_cast<float*>(item_starts_.data);
  auto* ends = reinterpret_cast<float*>(item_ends_.data);
  pdf_font* font = Font();
  const float size = FontSize();
  for (int32_t i = 0; i < n; ++i) {
    pdf_text_char_info info;
    text_object_->get_char_info(i, info);
    if (info.code == kerning) {
      // A kerning item has no position of its own and continues from the previous item's end. In
      // horizontal text an adjustment of -250 puts its end 0.25 after its start.
      starts[i] = i > 0 ? ends[i - 1] : 0;
      // The adjustment is in thousandths; it pushes horizontal text back and
      // vertical text down the column.
      ends[i] = vertical_ ? starts[i] + info.x / 1000 : starts[i] - info.x / 1000;
    } else if (vertical_) {
      starts[i] = info.y + top_;
      ends[i] = starts[i] + (bottom_ - top_);
    } else {
      starts[i] = info.x;
      ends[i] = info.x + static_cast<float>(CRF_GetFontCharWidth(font, info.code)) * size / 1000;
    }
  }
  return true;
}

// Tests one item's page-space box against the page's box. The comparison is strict, so an item
// that only touches the edge, or has no width, does not show. Without a page there is nothing to
// clip against and every item counts as visible.
bool CRF_TextObject::IsItemVisible(int32_t item) const {
  const float s = *static_cast<const float*>(item_starts_.get_at(item));
  const float e = *static_cast<const float*>(item_ends_.get_at(item));
  vl_float_rect r = vertical_ ? MapRect(column_left_, column_right_, min_of(s, e), max_of(s, e))
                              : MapRect(min_of(s, e), max_of(s, e), bottom_, top_);
  if (!page_) return true;
  vl_float_rect visible = page_->box;
  r.intersect(visible);
  return r.left < r.right && r.bottom < r.top;
}

// Decides whether a kerning item is wide enough to read as a word space. Neighbouring kerning
// items are judged as one group and only the last of them can answer yes, so a group yields at
// most one space.
bool CRF_TextObject::IsKerningSpace(int32_t item) const {
  // Kerning at or outside the visible ends separates nothing. This check also guarantees that item
  // + 1 exists for the lookup below.
  if (item <= first_visible_ || item >= last_visible_) return false;
  if (text_object_->item_code(item) != kerning) return false;
  pdf_text_char_info info;
  text_object_->get_char_info(item, info);
  if (vertical_ ? info.x <= 0 : info.x >= 0) return false;
  if (text_object_->item_code(item + 1) == kerning) return false;
  int32_t first = item;
  while (first > 0 && text_object_->item_code(first - 1) == kerning) --first;
  const float start = *static_cast<const float*>(item_starts_.get_at(first));
  const float end = *static_cast<const float*>(item_ends_.get_at(item));
  // The threshold is a third of a space and leaves out the font size, just as the kerning extents
  // do. With a space of 250 it is about 0.083: a lone -60 gives 0.06 and is dropped, while two in
  // a row give 0.12 and count.
  return std::fabs(end - start) >= SpaceWidth() / 1000 / 3;
}

// Turns the items from the first to the last visible one into entries. Glyphs between those two
// are taken without another visibility test, and kerning that is no space gets no entry, its width
// going to the entry before it.
bool CRF_TextObject::BuildEntries() {
  entries_.remove_all();
  for (int32_t i = first_visible_; i >= 0 && i <= last_visible_; ++i) {
    const float start = *static_cast<const float*>(item_starts_.get_at(i));
    const float end = *static_cast<const float*>(item_ends_.get_at(i));
    auto* last = static_cast<Entry*>(entries_.get_at(entries_.get_size() - 1));
    if (text_object_->item_code(i) != kerning) {
      // Entries touch: each one covers the gap after its character.
      if (last) last->end = start;
      // An entry remembers its item, because entry and item indexes drift apart once kerning is
      // dropped.
      Entry entry{start, end, i};
      if (!entries_.add(&entry)) return false;
    } else if (IsKerningSpace(i)) {
      Entry entry{last ? last->end : 0, end, i};
      if (!entries_.add(&entry)) return false;
    }
  }
  has_entries_ = entries_.get_size() > 0 ? 1 : 0;
  return true;
}

// Gives the text of one item and leaves none without a unit, so each entry owns at least one text
// offset. Only the first unit is checked for a ligature, and its letters then replace the whole
// text.
vl_widestring CRF_TextObject::GetItemText(int32_t item) const {
  const uint32_t code = text_object_->item_code(item);
  if (code == kerning) return vl_widestring(vl_widestring_view(u" "));
  pdf_font* font = Font();
  vl_widestring text = font ? font->unicode_from_char_code(code) : vl_widestring();
  if (!text.is_empty()) {
    if (const char16_t* expansion = CRF_LigatureExpansion(text.at(0)))
      text = vl_widestring(vl_widestring_view(expansion));
  }
  if (text.is_empty() || text.at(0) == 0) {
    // With no usable mapping the code's low 16 bits stand in as the character, so 0x10041 reads as
    // "A"; code 0 becomes a space.
    const char16_t unit = code == 0 ? u' ' : static_cast<char16_t>(code & 0xFFFF);
    text = vl_widestring(vl_widestring_view(&unit, 1));
  }
  return text;
}

// Rebuilds everything derived from the text object and returns false when the run has nothing to
// show or memory runs out. The steps depend on each other: the matrix and metrics feed the
// extents, the extents decide visibility, and the visible range bounds the entries whose text is
// joined last.
bool CRF_TextObject::Prepare() {
  has_entries_ = 0;
  space_width_ = -1;
  text_computed_ = 0;
  text_length_ = -1;
  entries_.remove_all();
  unit_offsets_.remove_all();
  first_visible_ = last_visible_ = -1;
  if (!text_object_ || text_object_->item_count <= 0) return false;
  combined_ = GetCombinedMatrix();
  ComputeMetrics();
  if (!ComputeItemExtents()) return false;
  const int32_t n = text_object_->item_count;
  // A run lying wholly inside the visible box needs no test per item; an
  // item there shows unless its own box is empty.
  bool inside = false;
  if (page_) {
    const auto* starts = reinterpret_cast<const float*>(item_starts_.data);
    const auto* ends = reinterpret_cast<const float*>(item_ends_.data);
    // The extremes are gathered over all items because kerning can move backwards and vertical
    // items end below their start.
    float lo = starts[0], hi = starts[0];
    for (int32_t i = 0; i < n; ++i) {
      lo = min_of(lo, min_of(starts[i], ends[i]));
      hi = max_of(hi, max_of(starts[i], ends[i]));
    }
    const vl_float_rect all =
        vertical_ ? MapRect(column_left_, column_right_, lo, hi) : MapRect(lo, hi, bottom_, top_);
    vl_float_rect visible = page_->box;
    visible.normalize();
    inside = all.left > visible.left && all.right < visible.right && all.bottom > visible.bottom &&
             all.top < visible.top && all.left < all.right && all.bottom < all.top;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Kerning cannot open or close the visible range, so adjustments at either end of the run fall
    // away.
    if (text_object_->item_code(i) == kerning) continue;
    if (inside) {
      const float s = *static_cast<const float*>(item_starts_.get_at(i));
      const float e = *static_cast<const float*>(item_ends_.get_at(i));
      // Matches the strict comparison in IsItemVisible, which rejects an item without extent.
      if (s == e) continue;
    } else if (!IsItemVisible(i)) {
      continue;
    }
    if (first_visible_ < 0) first_visible_ = i;
    last_visible_ = i;
  }
  if (first_visible_ < 0) return false;
  if (!BuildEntries() || !has_entries_) {
    entries_.remove_all();
    has_entries_ = 0;
    return false;
  }
  const int32_t count = entries_.get_size();
  // One slot more than there are entries: entry k owns the units from offsets[k] up to offsets[k +
  // 1], and the last slot holds the total. For "a", an ffi ligature and "b" the table is 0, 1, 4,
  // 5.
  if (!unit_offsets_.set_size(count + 1)) return false;
  auto* offsets = reinterpret_cast<int32_t*>(unit_offsets_.data);
  // Most entries carry one unit: write those straight into the text and
  // keep the longer ones aside until the final length is known.
  vl_widestring text;
  int32_t capacity = count + 8;
  char16_t* buffer = text.get_buffer(capacity);
  if (!buffer) return false;
  int32_t length = 0;
  offsets[0] = 0;
  // Repeated codes, such as a double letter, reuse the last text instead of asking the font again.
  // The kerning code serves as "nothing cached yet", which is why the test below does not accept a
  // cached kerning item.
  uint32_t cached_code = kerning;
  vl_widestring cached_text;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t item = GetEntry(i)->item;
    const uint32_t code = text_object_->item_code(item);
    if (code != cached_code || code == kerning) {
      cached_text = GetItemText(item);
      cached_code = code;
    }
    const int32_t units = cached_text.get_length();
    // The units written so far are committed before a larger buffer is requested, and the pointer
    // must be fetched anew. Growing to twice the need keeps this rare in runs full of ligatures.
    if (length + units > capacity) {
      (void)text.release_buffer(length);
      capacity = (length + units) * 2;
      buffer = text.get_buffer(capacity);
      if (!buffer) return false;
    }
    for (int32_t u = 0; u < units; ++u) buffer[length++] = cached_text.c_str()[u];
    offsets[i + 1] = length;
  }
  if (!text.release_buffer(length)) return false;
  text_ = text;
  text_length_ = text_.get_length();
  text_computed_ = 1;
  return true;
}

// Gives the text offset at which entry k begins. A k equal to the entry count, or above it, gives
// the full length, so callers can pass the end of a range.
int32_t CRF_TextObject::GetTextUnitsBefore(int32_t k) const {
  if (k <= 0 || !has_entries_) return 0;
  if (k > entries_.get_size()) k = entries_.get_size();
  return *static_cast<const int32_t*>(unit_offsets_.get_at(k));
}

// Finds the entry that owns a text offset: with offsets 0, 1, 4, 5, index 3 lies in entry 1. An
// index outside the text also gives 0, the same as the first entry, so callers have to check the
// range first.
int32_t CRF_TextObject::GetCharIndexAtTextIndex(int32_t text_index) const {
  if (text_index < 0 || !has_entries_) return 0;
  // Offsets never decrease: binary search for the entry covering the unit.
  int32_t lo = 0, hi = entries_.get_size() - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t begin = GetTextUnitsBefore(mid), end = GetTextUnitsBefore(mid + 1);
    if (text_index < begin) {
      hi = mid - 1;
    } else if (text_index >= end) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return 0;
}

// Measures from this run's last entry to the next run's origin, in this run's text space, and asks
// for a space above a third of a space width. With a width of 250 at size 12 the space is 3 units,
// so the gap has to exceed 1. Only the text matrices take part, so both origins must be in the
// same space.
bool CRF_TextObject::NeedsSpaceBefore(const CRF_TextObject* next) const {
  if (!next || !has_entries_ || !next->text_object_) return false;
  float x = next->text_object_->origin_x, y = next->text_object_->origin_y;
  safe_inverse(GetTextMatrix()).transform_point(x, y);
  const float gap = x - GetEntry(entries_.get_size() - 1)->end;
  const float space = SpaceWidth() * std::fabs(FontSize()) / 1000;
  return gap > 0 && gap > space / 3;
}

// Like NeedsSpaceBefore, but it measures to the next run's first visible entry rather than its
// origin and goes through both combined matrices. It handles horizontal runs only.
bool CRF_TextObject::IsWordGapBefore(const CRF_TextObject* next) const {
  if (!next || !has_entries_ || !next->has_entries_ || vertical_ || next->vertical_) return false;
  // The next run's first character start, through page space into this
  // run's text space (the run matrices may differ: form XObjects).
  float x = next->GetEntry(0)->start, y = 0;
  next->combined_.transform_point(x, y);
  safe_inverse(combined_).transform_point(x, y);
  const float gap = x - GetEntry(entries_.get_size() - 1)->end;
  return gap > SpaceWidth() * std::fabs(FontSize()) / 1000 / 3;
}

// Classifies the next run: 2 when its origin lies off this run's line, 1 when it is on the line
// but too far from this run's end, and 0 when it follows on. A missing run or one without entries
// also gives 0.
int32_t CRF_TextObject::GetRelation(const CRF_TextObject* next) const {
  if (!next || !has_entries_ || !next->has_entries_) return 0;
  const Entry* first = GetEntry(0);
  const Entry* next_last = next->GetEntry(next->entries_.get_size() - 1);
  const float f_len = std::fabs(first->end - first->start);
  const vl_matrix next_m = next->GetTextMatrix();
  const vl_matrix inv = safe_inverse(GetTextMatrix());
  const float s = (vector_length(next_m.a, next_m.c) + vector_length(next_m.b, next_m.d)) / 2;
  const float r = (vector_length(inv.a, inv.c) + vector_length(inv.b, inv.d)) / 2;
  // The next run's last entry is measured in its own text space. Its average scale s, and this
  // run's inverse scale r, bring the length into this run's units so that both can be compared.
  const float l_len = std::fabs(next_last->end - next_last->start) * s * r;
  const float m = std::fmax(f_len, l_len);
  float x = next->text_object_->origin_x, y = next->text_object_->origin_y;
  inv.transform_point(x, y);
  // In vertical text, leaving the line means moving sideways out of the column.
  if (vertical_) y = x;
  // A glyph raised or lowered within its line (a logo's dropped letter, an
  // index) stays on it: the line's band is a quarter of the font's height
  // around the baseline, or a quarter glyph for a font without a box.
  const float band = std::fmax(m * 0.25f, std::fabs(top_ - bottom_) / 4);
  // With a top of 9 and a bottom of -3 the font's share of the band is 3, so a shift of 2 stays on
  // the line.
  if (std::fabs(y) > band) return 2;
  const float k = m <= 400 ? m * 0.5f : (m >= 700 ? m / 5 : m * 0.25f);
  const float size = f_len <= l_len ? next->FontSize() : FontSize();
  const float h = std::fabs(size) * k / 1000;
  // The last glyph's real end: text space units can be whole ems (a font
  // set at size 1 and scaled by the text matrix), so no rounding.
  const float g = GetEntry(entries_.get_size() - 1)->end;
  // The next run may start up to one first-entry length plus h away from this run's end, on either
  // side. With g at 60, a length of 6 and a tiny h, an x of 65 gives 0 and an x of 70 gives 1.
  if (x - g - f_len > h || g - x - f_len > h) return 1;
  return 0;
}

// Checks a range of entries and trims it in place. A negative or too large count means "to the
// end": with 5 entries, first 3 and count -1 give count 2. Comparing with n - first avoids the
// overflow that first + count could cause.
bool CRF_TextObject::ClipRange(int32_t& first, int32_t& count) const {
  const int32_t n = entries_.get_size();
  if (!has_entries_ || first < 0 || first >= n || count == 0) return false;
  if (count < 0 || count > n - first) count = n - first;
  return true;
}

// Gives the box in text space and checks nothing, so the range must have passed ClipRange or be
// known to fit. A vertical run goes downwards, so its last entry's end is the bottom edge.
vl_float_rect CRF_TextObject::GetCharRangeRect(int32_t first, int32_t count) const {
  const Entry* a = GetEntry(first);
  const Entry* b = GetEntry(first + count - 1);
  if (vertical_) return vl_float_rect(column_left_, column_right_, b->end, a->start);
  return vl_float_rect(a->start, b->end, bottom_, top_);
}

vl_float_rect CRF_TextObject::GetCharRangeBounds(int32_t first, int32_t count) const {
  if (!ClipRange(first, count)) return vl_float_rect();
  const vl_float_rect r = GetCharRangeRect(first, count);
  return MapRect(r.left, r.right, r.bottom, r.top);
}

vl_float_rect CRF_TextObject::GetBounds() const { return GetCharRangeBounds(0, -1); }

// The neighbour is ignored, so the result equals GetBounds.
vl_float_rect CRF_TextObject::GetBoundsNextTo(const CRF_TextObject*) const { return GetBounds(); }

// Takes text offsets and widens them to whole entries: one letter of an ffi ligature gives the box
// of the entire glyph.
vl_float_rect CRF_TextObject::GetTextRangeBounds(int32_t first, int32_t count) const {
  const int32_t length = GetTextLength();
  if (!has_entries_ || first < 0 || first >= length || count == 0) return vl_float_rect();
  if (count < 0 || count > length - first) count = length - first;
  const int32_t a = GetCharIndexAtTextIndex(first);
  const int32_t b = GetCharIndexAtTextIndex(first + count - 1);
  return GetCharRangeBounds(a, b - a + 1);
}

vl_float_rect CRF_TextObject::GetTextCharBounds(int32_t index) const { return GetTextRangeBounds(index, 1); }

// No caller defines what quadrilaterals of text offsets should be.
CRF_TextQuad CRF_TextObject::GetTextRangeQuad(int32_t, int32_t) const { return CRF_TextQuad(); }
CRF_TextQuad CRF_TextObject::GetTextCharQuad(int32_t) const { return CRF_TextQuad(); }
CRF_TextQuad CRF_TextObject::GetQuad() const { return CRF_TextQuad(); }

// Keeps the four mapped corners, so rotated text gets a slanted outline where GetCharRangeBounds
// gives an upright box. Points are x, y pairs running around the box, starting at the start of the
// baseline side for horizontal text and at the lower right for vertical.
CRF_TextQuad CRF_TextObject::GetCharRangeQuad(int32_t first, int32_t count) const {
  CRF_TextQuad quad;
  if (!ClipRange(first, count)) return quad;
  const Entry* a = GetEntry(first);
  const Entry* b = GetEntry(first + count - 1);
  float xs[4], ys[4];
  if (vertical_) {
    const float x[4] = {column_right_, column_right_, column_left_, column_left_};
    const float y[4] = {b->end, a->start, a->start, b->end};
    for (int i = 0; i < 4; ++i) xs[i] = x[i], ys[i] = y[i];
  } else {
    const float x[4] = {a->start, b->end, b->end, a->start};
    const float y[4] = {bottom_, bottom_, top_, top_};
    for (int i = 0; i < 4; ++i) xs[i] = x[i], ys[i] = y[i];
  }
  const vl_matrix m = GetCombinedMatrix();
  for (int i = 0; i < 4; ++i) {
    m.transform_point(xs[i], ys[i]);
    quad.points[2 * i] = xs[i];
    quad.points[2 * i + 1] = ys[i];
  }
  return quad;
}

CRF_TextQuad CRF_TextObject::GetAllCharsQuad() const { return GetCharRangeQuad(0, -1); }

int32_t CRF_TextObject::CountChars() const { return entries_.get_size(); }

int32_t CRF_TextObject::GetTextLength() const { return text_computed_ ? text_length_ : 0; }

// Counts in entries, unlike GetText, which counts in text offsets. With offsets 0, 1, 4, 5, entry
// 1 gives "ffi" here, while GetText(1, 1) gives a single "f".
vl_widestring CRF_TextObject::GetCharsText(int32_t first, int32_t count) const {
  if (!ClipRange(first, count)) return vl_widestring();
  if (first == 0 && count == entries_.get_size()) return text_;
  const int32_t begin = GetTextUnitsBefore(first);
  return text_.mid(begin, GetTextUnitsBefore(first + count) - begin);
}

vl_widestring CRF_TextObject::GetAllCharsText() const { return text_; }

vl_widestring CRF_TextObject::GetText(int32_t first, int32_t count) const {
  const int32_t length = GetTextLength();
  if (first < 0 || first >= length || count == 0) return vl_widestring();
  if (count < 0 || count > length - first) count = length - first;
  if (first == 0 && count == length) return text_;
  return text_.mid(first, count);
}

vl_widestring CRF_TextObject::GetTextAt(int32_t index) const { return GetText(index, 1); }

vl_widestring CRF_TextObject::GetAllText() const { return text_; }

// Places a caret without thickness at one edge of an entry. Entries touch, so after one and before
// the next are the same spot, and only char_index and leading tell them apart. char_index is an
// entry index, not an item index.
bool CRF_TextObject::GetCaret(int32_t entry, int32_t before, CRF_TextCaret& caret) const {
  if (!has_entries_ || entry < 0 || entry >= entries_.get_size()) return false;
  const Entry* e = GetEntry(entry);
  const float at = before ? e->start : e->end;
  caret.box = vertical_ ? MapRect(column_left_, column_right_, at, at) : MapRect(at, at, bottom_, top_);
  caret.text_object = text_object_;
  caret.char_index = entry;
  caret.leading = before ? 1 : 0;
  return true;
}

// Takes a point in page space back into text space and puts the caret at the nearer edge of the
// entry it falls in. A point outside the run's box gives false and leaves the caret untouched.
bool CRF_TextObject::HitTest(float x, float y, CRF_TextCaret& caret) const {
  if (!has_entries_) return false;
  safe_inverse(GetCombinedMatrix()).transform_point(x, y);
  vl_float_rect all = GetCharRangeRect(0, entries_.get_size());
  // Vertical runs and negative font sizes can give edges in reverse order, which would make the
  // comparisons below reject every point.
  all.normalize();
  if (x < all.left || x > all.right || y < all.bottom || y > all.top) return false;
  const float along = vertical_ ? y : x;
  const float across = vertical_ ? x : y;
  const float lo_across = vertical_ ? min_of(column_left_, column_right_) : min_of(bottom_, top_);
  const float hi_across = vertical_ ? max_of(column_left_, column_right_) : max_of(bottom_, top_);
  if (across < lo_across || across > hi_across) return false;
  for (int32_t i = 0; i < entries_.get_size(); ++i) {
    const Entry* e = GetEntry(i);
    // On an edge shared by two entries the earlier one wins, which puts the caret after it.
    if (along < min_of(e->start, e->end) || along > max_of(e->start, e->end)) continue;
    // The middle counts as before: in an entry from 10 to 16, 13 gives the leading edge and 14 the
    // trailing one.
    const bool before = std::fabs(along - e->start) <= std::fabs(e->end - e->start) / 2;
    return GetCaret(i, before ? 1 : 0, caret);
  }
  return false;
}
