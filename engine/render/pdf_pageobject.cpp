/*
 * Gives the page objects (text, path, image, shading, form) their cloning, transforming and
 * bounding box code. A transform appends the new matrix after the object's own and then refreshes
 * the box, while a clone is filled in three steps: the kind's own data, the shared state, then the
 * box. Text is the involved case: one flat list mixes character codes with kerning markers, and a
 * parallel array holds kerning amounts in the marker slots and pen positions in the character
 * slots. Segments therefore have to be set, with the font already in the text state, before
 * positions are calculated. Fonts are reached through a table of function pointers, many of which
 * are tested for null and replaced by a plain fallback.
 */
#include "engine/render/pdf_pageobject.h"

#include <cstring>
#include <new>

#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_font_seam.h"

namespace {

// M x m: M applied first, then m.
vl_matrix concat_after(const vl_matrix& M, const vl_matrix& m) {
  vl_matrix r = M;
  r.concat(m);
  return r;
}

// The two tests are independent, not else-if, so a first value can replace both limits when they
// are seeded inverted, as calc_char_positions does.
void grow_box(float& min_v, float& max_v, float v) {
  if (v < min_v) min_v = v;
  if (v > max_v) max_v = v;
}

// Box of the four corners of (x0..x1, y0..y1) mapped by the matrix.
vl_float_rect map_corners(const vl_matrix& m, float x0, float y0, float x1, float y1) {
  // All four corners are needed because a rotation or skew can make any of them the extreme. A
  // quarter turn (x, y) -> (-y, x) of the box 0..2 by 0..1 gives x from -1 to 0 and y from 0 to 2.
  const float xs[4] = {x0, x1, x1, x0};
  const float ys[4] = {y0, y0, y1, y1};
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int i = 0; i < 4; ++i) {
    float x = xs[i], y = ys[i];
    m.transform_point(x, y);
    if (i == 0) {
      min_x = max_x = x;
      min_y = max_y = y;
    } else {
      grow_box(min_x, max_x, x);
      grow_box(min_y, max_y, y);
    }
  }
  return {min_x, max_x, min_y, max_y};
}

}  // namespace

void pdf_pageobject_destroy(pdf_pageobject* object) {
  if (object) object->destroy(1);
}

void pdf_pageobject::copy_data(const pdf_pageobject*) {}

// An unknown kind or a failed allocation gives null. The result is a new object that the caller
// has to destroy.
pdf_pageobject* pdf_pageobject::clone() const {
  pdf_pageobject* copy = nullptr;
  switch (kind) {
    case pdf_pageobject_kind_text: copy = vl_new<pdf_pageobject_text>(); break;
    case pdf_pageobject_kind_path: copy = vl_new<pdf_pageobject_path>(); break;
    case pdf_pageobject_kind_image: copy = vl_new<pdf_pageobject_image>(); break;
    case pdf_pageobject_kind_shading: copy = vl_new<pdf_pageobject_shading>(); break;
    case pdf_pageobject_kind_form: copy = vl_new<pdf_pageobject_form>(); break;
    default: return nullptr;
  }
  if (!copy) return nullptr;
  // copy_data returns nothing, so an allocation that fails inside it is not seen here: the clone
  // then comes back with empty text or without its image.
  copy->copy_data(this);
  copy->copy_from(*this);
  // The copy_data overrides leave the box alone, so it is taken over as it stands instead of being
  // measured again.
  copy->box_left = box_left;
  copy->box_bottom = box_bottom;
  copy->box_right = box_right;
  copy->box_top = box_top;
  return copy;
}

// ---- text ------------------------------------------------------------------

namespace {

// Without a font or a counting function each byte is one character, which matches the fallback in
// font_next_char.
int32_t font_count_char(pdf_font* font, const vl_bytestring& s) {
  const pdf_font_ops& ops = pdf_get_font_ops();
  if (font && ops.count_char) return ops.count_char(font, s.bytes(), s.get_length());
  return s.get_length();
}

uint32_t font_next_char(pdf_font* font, const vl_bytestring& s, int32_t& offset) {
  const pdf_font_ops& ops = pdf_get_font_ops();
  if (font && ops.get_next_char) {
    int32_t before = offset;
    uint32_t code = ops.get_next_char(font, s.bytes(), s.get_length(), offset);
    if (offset <= before) offset = before + 1;  // never loop on a font that does not advance
    return code;
  }
  // Reading past the end yields code 0 and still advances, so a count larger than the string
  // cannot stall the caller.
  if (offset >= s.get_length()) {
    ++offset;
    return 0;
  }
  return s.bytes()[offset++];
}

}  // namespace

pdf_pageobject_text::~pdf_pageobject_text() { free_items(); }

void pdf_pageobject_text::free_items() {
  // Texts of zero or one item keep their code in single_code and have no array. This test relies
  // on item_count being raised to 2 or more only once both arrays exist.
  if (item_count >= 2) vl_free(items);
  vl_free(positions);
  items = nullptr;
  positions = nullptr;
  single_code = 0;
  item_count = 0;
}

bool pdf_pageobject_text::set_segments(const vl_bytestring* strings, const float* kernings, int32_t count) {
  // From here on the old text is gone, so a false return leaves the object empty, not unchanged. A
  // kerning amount belongs to the gap after its string: "AB" and "C" with -120 give the items A,
  // B, marker, C and the positions 0, -120, 0.
  free_items();
  if (count <= 0 || !strings) return true;
  pdf_font* font = text_state ? text_state->font : nullptr;
  // Counts of the first strings are kept for the filling pass below, so the
  // font counts each string once (almost every call shows one string).
  constexpr int32_t kept_counts = 16;
  int32_t counts[kept_counts];
  // Starts with one marker for each gap between strings. The sum is 64 bits wide so that many long
  // strings cannot overflow it before the limit is tested.
  int64_t total = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t chars = font_count_char(font, strings[i]);
    if (i < kept_counts) counts[i] = chars;
    total += chars;
  }
  // The limit keeps the count within int32_t and the byte size of items within 32 bits: 0x3FFFFFFF
  // x 4 = 0xFFFFFFFC.
  if (total > 0x3FFFFFFF) return false;
  if (total < 2) {
    int32_t offset = 0;
    if (total == 1) {
      // The one item may be in any of the strings when the others are empty.
      for (int32_t i = 0; i < count; ++i) {
        if (strings[i].get_length() > 0) {
          single_code = font_next_char(font, strings[i], offset);
          break;
        }
      }
    }
    item_count = static_cast<int32_t>(total);
    return true;
  }
  const auto n = static_cast<int32_t>(total);
  items = static_cast<uint32_t*>(vl_alloc_array(static_cast<size_t>(n), sizeof(uint32_t)));
  // One slot fewer than items: slot i - 1 belongs to item i, and item 0 needs none because it sits
  // at the origin.
  positions = static_cast<float*>(vl_alloc_array(static_cast<size_t>(n - 1), sizeof(float)));
  if (!items || !positions) {
    vl_free(items);
    vl_free(positions);
    items = nullptr;
    positions = nullptr;
    return false;
  }
  std::memset(positions, 0, sizeof(float) * static_cast<size_t>(n - 1));
  const pdf_font_ops& ops = pdf_get_font_ops();
  const auto next_char = font ? ops.get_next_char : nullptr;
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Strings after the sixteenth are counted a second time. Should the counts differ, the k < n
    // tests stop writes past the array and the closing loop fills what is left with 0.
    const int32_t chars = i < kept_counts ? counts[i] : font_count_char(font, strings[i]);
    int32_t offset = 0;
    const vl_bytestring& s = strings[i];
    if (next_char) {
      const uint8_t* bytes = s.bytes();
      const int32_t length = s.get_length();
      uint32_t* out = items;  // a local: the font call cannot change it
      for (int32_t c = 0; c < chars && k < n; ++c) {
        const int32_t before = offset;
        out[k++] = next_char(font, bytes, length, offset);
        if (offset <= before) offset = before + 1;  // never loop on a font that does not advance
      }
    } else {
      for (int32_t c = 0; c < chars && k < n; ++c) items[k++] = font_next_char(font, s, offset);
    }
    if (i + 1 < count && k < n) {
      // A marker that lands at item 0, after an empty first string, has no slot, so its amount is
      // not kept; calc_char_positions likewise skips the kerning there.
      if (k > 0) positions[k - 1] = kernings ? kernings[i] : 0;
      items[k++] = kerning_code;
    }
  }
  while (k < n) items[k++] = 0;
  // Set last, because free_items reads it to decide whether items is an array to free.
  item_count = n;
  return true;
}

bool pdf_pageobject_text::is_vertical() const {
  const pdf_font_ops& ops = pdf_get_font_ops();
  pdf_font* font = text_state ? text_state->font : nullptr;
  // Needs both a CID font and vertical writing; if either function is absent the text is laid out
  // horizontally.
  return font && ops.is_cid_font && ops.is_cid_font(font) && ops.is_vert_writing && ops.is_vert_writing(font);
}

uint16_t pdf_pageobject_text::cid_of(uint32_t code) const {
  const pdf_font_ops& ops = pdf_get_font_ops();
  pdf_font* font = text_state ? text_state->font : nullptr;
  if (font && ops.cid_from_char_code) return ops.cid_from_char_code(font, code);
  return static_cast<uint16_t>(code & 0xFFFF);
}

void pdf_pageobject_text::calc_char_positions(float horz_scale, float* advance_x, float* advance_y, int32_t level) {
  // This cache lives for one call, so metrics are reused within this text but not between texts.
  // Callers measuring many texts can pass their own.
  pdf_text_metrics_cache cache;
  calc_char_positions(horz_scale, advance_x, advance_y, level, cache);
}

void pdf_pageobject_text::calc_char_positions(float horz_scale, float* advance_x, float* advance_y, int32_t level,
                                              pdf_text_metrics_cache& cache) {
  // Moves a pen along the items, storing each character's start in its slot and growing the box.
  // Marker slots are read but never overwritten, so the calculation can be repeated with the same
  // result. Positions are in text space, before the text matrix and origin.
  const pdf_font_ops& ops = pdf_get_font_ops();
  const pdf_textstate_data* ts = text_state.get();
  pdf_font* font = ts ? ts->font : nullptr;
  const float size = ts ? ts->font_size : 1.0f;
  const float char_space = ts ? ts->char_space : 0;
  const float word_space = ts ? ts->word_space : 0;
  const bool cid = font && ops.is_cid_font && ops.is_cid_font(font);
  const bool vertical = is_vertical();
  float min_x = 10000, max_x = -10000, min_y = 10000, max_y = -10000;
  float pen = 0;
  // Whether a space gets the word spacing; asked of the font once.
  int32_t space_is_single = -1;
  auto space_gets_word_space = [&] {
    // Outside CID fonts code 32 always takes the word spacing; in a CID font it does so only if
    // the font reports that code as one byte long. -1 means not asked yet.
    if (!cid) return true;
    if (space_is_single < 0) space_is_single = ops.get_char_size && ops.get_char_size(font, 32) == 1 ? 1 : 0;
    return space_is_single == 1;
  };
  if (!vertical) {
    // A font's metrics for a code do not change: single-byte codes are asked
    // of the font once and kept already scaled (the same arithmetic, so the
    // same values).
    using char_metrics = pdf_text_metrics_cache::entry;
    auto measure = [&](uint32_t code, char_metrics& m) {
      vl_rect bb;
      if (font && ops.get_char_bbox) ops.get_char_bbox(font, code, bb, level);
      // Horizontal edges are scaled at once because the pen is added to them; top and bottom stay
      // in thousandths and are scaled after the loop. At size 12 a width of 500 advances 6.
      m.left = static_cast<float>(bb.left) * size / 1000;
      m.right = static_cast<float>(bb.right) * size / 1000;
      m.top = static_cast<float>(bb.top);
      m.bottom = static_cast<float>(bb.bottom);
      const int32_t width = font && ops.get_char_width ? ops.get_char_width(font, code, level) : 0;
      m.advance = static_cast<float>(width) * size / 1000;
    };
    // Entries are stored already multiplied by the size, so they hold for one font, size and
    // level; the cache has to be selected before its arrays are used.
    cache.select(font, size, level);
    uint64_t* known = cache.known;
    char_metrics* entries = cache.entries;
    for (int32_t i = 0; i < item_count; ++i) {
      const uint32_t code = item_code(i);
      if (code == kerning_code) {
        // Kerning is in thousandths of the font size and is subtracted: at size 10 an amount of
        // -120 moves the pen forward by 1.2.
        if (i > 0) pen -= size * positions[i - 1] / 1000;
        continue;
      }
      if (i > 0) positions[i - 1] = pen;
      char_metrics other;
      const char_metrics* m = &other;
      if (code < 256) {
        // One bit per code in 64-bit words: code 200 is bit 8 of word 3.
        const uint64_t bit = uint64_t{1} << (code & 63);
        if (!(known[code >> 6] & bit)) {
          measure(code, entries[code]);
          known[code >> 6] |= bit;
        }
        m = &entries[code];
      } else {
        measure(code, other);
      }
      grow_box(min_x, max_x, m->left + pen);
      grow_box(min_x, max_x, m->right + pen);
      grow_box(min_y, max_y, m->top);
      grow_box(min_y, max_y, m->bottom);
      pen += m->advance;
      if (code == 32 && space_gets_word_space()) pen += word_space;
      pen += char_space;
    }
  } else {
    for (int32_t i = 0; i < item_count; ++i) {
      uint32_t code = item_code(i);
      if (code == kerning_code) {
        if (i > 0) pen -= size * positions[i - 1] / 1000;
        continue;
      }
      if (i > 0) positions[i - 1] = pen;
      vl_rect bb;
      if (font && ops.get_char_bbox) ops.get_char_bbox(font, code, bb, level);
      uint16_t c = cid_of(code);
      int16_t vx = 0, vy = 0;
      if (ops.get_vert_origin) ops.get_vert_origin(font, c, vx, vy);
      // Here the pen runs along y, so the roles swap: x stays in thousandths until after the loop,
      // while y is scaled now because the pen is added to it. Subtracting the vertical origin
      // makes the glyph box relative to the pen.
      grow_box(min_x, max_x, static_cast<float>(bb.left - vx));
      grow_box(min_x, max_x, static_cast<float>(bb.right - vx));
      grow_box(min_y, max_y, static_cast<float>(bb.top - vy) * size / 1000 + pen);
      grow_box(min_y, max_y, static_cast<float>(bb.bottom - vy) * size / 1000 + pen);
      int16_t vw = ops.get_vert_width ? ops.get_vert_width(font, c) : 0;
      pen += static_cast<float>(vw) * size / 1000;
      if (code == 32 && space_gets_word_space()) pen += word_space;
      pen += char_space;
    }
  }
  if (!vertical) {
    // horz_scale affects the reported advance alone; the stored positions and the box do not
    // include it.
    if (advance_x) *advance_x = pen * horz_scale;
    if (advance_y) *advance_y = 0;
    min_y = min_y * size / 1000;
    max_y = max_y * size / 1000;
  } else {
    if (advance_x) *advance_x = 0;
    if (advance_y) *advance_y = pen;
    min_x = min_x * size / 1000;
    max_x = max_x * size / 1000;
  }
  // The text state stores its matrix in the order a, c, b, d, so elements 1 and 2 change places
  // when the vl_matrix is built. transform uses the same order.
  const float m11 = ts ? ts->matrix[0] : 1, m12 = ts ? ts->matrix[1] : 0;
  const float m21 = ts ? ts->matrix[2] : 0, m22 = ts ? ts->matrix[3] : 1;
  vl_matrix m(m11, m21, m12, m22, origin_x, origin_y);
  vl_float_rect r = map_corners(m, min_x, min_y, max_x, max_y);
  const int32_t mode = ts ? ts->render_mode : 0;
  // These are the render modes that stroke the outline, so half the line width is added on each
  // side, after the matrix has been applied. Without a graphics state a width of 1 is assumed.
  if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
    float half = graph_state ? graph_state->line_width / 2 : 0.5f;
    r.left -= half;
    r.right += half;
    r.bottom -= half;
    r.top += half;
  }
  set_box(r);
}

void pdf_pageobject_text::transform(const vl_matrix& m) {
  pdf_textstate_data* ts = text_state.get_modify();
  if (ts) {
    // All four old values are read first, since each product needs values that the assignments
    // below overwrite.
    float a = ts->matrix[0], c = ts->matrix[1], b = ts->matrix[2], d = ts->matrix[3];
    ts->matrix[0] = a * m.a + b * m.c;  // a'
    ts->matrix[2] = a * m.b + b * m.d;  // b'
    ts->matrix[1] = c * m.a + d * m.c;  // c'
    ts->matrix[3] = c * m.b + d * m.d;  // d'
  }
  float x = origin_x, y = origin_y;
  // The text matrix has no translation, so e and f act on the origin. Doubling with e = 10 takes
  // the origin (5, 5) to (20, 10).
  origin_x = m.a * x + m.c * y + m.e;
  origin_y = m.b * x + m.d * y + m.f;
  // Called for the box; the positions are in text space and do not depend on the matrix.
  calc_char_positions(1.0f, nullptr, nullptr, 0);
}

void pdf_pageobject_text::copy_data(const pdf_pageobject* source) {
  // The kind test is what makes the static_cast below valid.
  if (!source || source->kind != kind) return;
  const auto* src = static_cast<const pdf_pageobject_text*>(source);
  free_items();
  origin_x = src->origin_x;
  origin_y = src->origin_y;
  if (src->item_count < 2) {
    single_code = src->single_code;
    item_count = src->item_count;
    return;
  }
  const auto n = static_cast<size_t>(src->item_count);
  items = static_cast<uint32_t*>(vl_alloc_array(n, sizeof(uint32_t)));
  positions = static_cast<float*>(vl_alloc_array(n - 1, sizeof(float)));
  if (!items || !positions) {
    vl_free(items);
    vl_free(positions);
    items = nullptr;
    positions = nullptr;
    return;  // an empty text rather than a half copy
  }
  std::memcpy(items, src->items, n * sizeof(uint32_t));
  std::memcpy(positions, src->positions, (n - 1) * sizeof(float));
  item_count = src->item_count;
}

void pdf_pageobject_text::get_char_info(int32_t index, pdf_text_char_info& info) const {
  info = pdf_text_char_info();
  if (index < 0 || index >= item_count) return;
  info.code = item_code(index);
  // For a kerning marker this value is the kerning amount, not a position, and it is returned as
  // such by the early exit below.
  info.x = index > 0 ? positions[index - 1] : 0;
  info.y = 0;
  if (info.code == kerning_code) return;
  if (is_vertical()) {
    const pdf_font_ops& ops = pdf_get_font_ops();
    // text_state needs no null test here, as is_vertical returns true only when it holds a font.
    const float size = text_state->font_size;
    int16_t vx = 0, vy = 0;
    if (ops.get_vert_origin) ops.get_vert_origin(text_state->font, cid_of(info.code), vx, vy);
    // The stored position is a distance along y in vertical text. With size 10, origin (500, 880)
    // and a stored -10, the character is placed at x = -5 and y = -10 - 8.8 = -18.8.
    float offset = info.x;
    info.x = -static_cast<float>(vx) * size / 1000;
    info.y = offset - static_cast<float>(vy) * size / 1000;
  }
}

int32_t pdf_pageobject_text::count_chars() const {
  // Below two items there is no array to scan, and a single item counts as a character.
  if (item_count < 2) return item_count;
  int32_t n = 0;
  for (int32_t i = 0; i < item_count; ++i)
    if (items[i] != kerning_code) ++n;
  return n;
}

void pdf_pageobject_text::get_char(int32_t n, uint32_t& code, float& kerning) const {
  code = 0;
  kerning = 0;
  int32_t seen = 0;
  for (int32_t i = 0; i < item_count; ++i) {
    uint32_t c = item_code(i);
    if (c == kerning_code) continue;
    // n counts characters, skipping markers. An n out of range leaves code and kerning at 0.
    if (seen++ == n) {
      code = c;
      // Slot i belongs to item i + 1, the marker directly after this character. For A, B, marker,
      // C, asking for character 1 gives B with the marker's amount.
      if (i + 1 < item_count && item_code(i + 1) == kerning_code) kerning = positions[i];
      return;
    }
  }
}

int32_t pdf_pageobject_text::count_words() const {
  const int32_t chars = count_chars();
  if (chars == 0) return 0;
  const pdf_font_ops& ops = pdf_get_font_ops();
  pdf_font* font = text_state ? text_state->font : nullptr;
  bool in_word = false;
  int32_t words = 0;
  for (int32_t i = 0; i < chars; ++i) {
    uint32_t code = 0;
    float kerning = 0;
    // Each call scans from the first item again, so the work grows with the square of the text
    // length.
    get_char(i, code, kerning);
    vl_widestring text;
    if (font && ops.unicode_from_char_code) text = ops.unicode_from_char_code(font, code);
    // A character without a Unicode value counts as part of a word: it joins the current one or
    // starts a new one.
    if (text.get_length() == 0) {
      if (!in_word) {
        in_word = true;
        ++words;
      }
      continue;
    }
    char16_t first = text.c_str()[0];
    if (first == 32) {
      in_word = false;
    } else if (first > 0x28FF) {
      in_word = false;
      ++words;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words;
}

// ---- path ------------------------------------------------------------------

void pdf_pageobject_path::calc_box() {
  // Without a path the previous box stays in place.
  if (!path) return;
  const float width = graph_state ? graph_state->line_width : 1.0f;
  vl_float_rect r;
  // A real line width is included before the matrix is applied, so it scales with the path.
  if (stroke && width != 0)
    r = path->get_bounding_box_with_width(width / 2);
  else
    r = path->get_bounding_box();
  matrix.transform_rect(r);
  // A mirroring matrix can swap the edges; they have to be in order before the padding below moves
  // them outwards.
  r.normalize();
  // Zero width is padded after the matrix, so the half unit on each side stays the same at any
  // scale.
  if (stroke && width == 0) {
    r.left -= 0.5f;
    r.right += 0.5f;
    r.bottom -= 0.5f;
    r.top += 0.5f;
  }
  set_box(r);
}

void pdf_pageobject_path::transform(const vl_matrix& m) {
  // The object's own matrix acts first and the new one second; swapping them would move the path's
  // translation out of the scaling or rotation.
  matrix = concat_after(matrix, m);
  calc_box();
}

void pdf_pageobject_path::copy_data(const pdf_pageobject* source) {
  if (!source || source->kind != kind) return;
  const auto* src = static_cast<const pdf_pageobject_path*>(source);
  path.assign(src->path);
  fill_mode = src->fill_mode;
  stroke = src->stroke;
  matrix = src->matrix;
}

// ---- image -----------------------------------------------------------------

pdf_pageobject_image::~pdf_pageobject_image() {
  if (image) image->release();
}

// An image fills the unit square of its own space. A matrix scaling by 200 and 100 and moving by
// (50, 60) gives a box of 50..250 by 60..160.
void pdf_pageobject_image::update_box() { set_box(map_corners(matrix, 0, 0, 1, 1)); }

void pdf_pageobject_image::transform(const vl_matrix& m) {
  matrix = concat_after(matrix, m);
  update_box();
}

void pdf_pageobject_image::copy_data(const pdf_pageobject* source) {
  if (!source || source->kind != kind) return;
  const auto* src = static_cast<const pdf_pageobject_image*>(source);
  if (image) image->release();
  image = nullptr;
  matrix = src->matrix;
  pdf_image* from = src->image;
  if (!from) return;
  // A non-zero object number marks a stream that is an object of the document, so the record is
  // shared and not duplicated.
  if (from->stream && from->stream->objnum != 0) {
    image = from;  // the document's cache owns it
    return;
  }
  pdf_image* copy = vl_new<pdf_image>(from->document);
  if (!copy) return;
  if (from->stream) {
    auto* stream = pdf_as_stream(pdf_object::clone(from->stream, false));
    // If the stream cannot be cloned, the half-built record is dropped and this object keeps the
    // matrix but no image.
    if (!stream) {
      vl_delete(copy);
      return;
    }
    copy->load_image_info(stream, from->is_inline != 0);
    // The inline dictionary may be the stream's own dictionary. The copy repeats that relation
    // with its own stream, so it does not point into the source's data.
    if (from->inline_dict == from->stream->dict)
      copy->inline_dict = stream->dict;
    else if (from->inline_dict)
      copy->inline_dict = pdf_as_dictionary(pdf_object::clone(from->inline_dict, false));
  }
  copy->is_inline = 1;  // a private record: release frees it with its stream
  image = copy;
}

// ---- shading ---------------------------------------------------------------

void pdf_pageobject_shading::transform(const vl_matrix& m) {
  // With a clip path the box follows the transformed clip, so the clip has to be transformed
  // before its box is read.
  if (clip_path) {
    clip_path.transform(m);
    matrix = concat_after(matrix, m);
    set_box(clip_path.get_clip_box());
    return;
  }
  matrix = concat_after(matrix, m);
  // Without a clip the current box is itself the input, so rotations add up: a unit square turned
  // twice by 45 degrees ends with a box 2 wide.
  set_box(map_corners(m, box_left, box_bottom, box_right, box_top));
}

void pdf_pageobject_shading::copy_data(const pdf_pageobject* source) {
  if (!source || source->kind != kind) return;
  const auto* src = static_cast<const pdf_pageobject_shading*>(source);
  // The clip path and box are not taken over here; clone copies the box itself after this call.
  shading = src->shading;
  matrix = src->matrix;
}

// ---- form ------------------------------------------------------------------

pdf_pageobject_form::pdf_pageobject_form() : pdf_pageobject(pdf_pageobject_kind_form) {}

pdf_pageobject_form::~pdf_pageobject_form() {
  // The form belongs to this object, and its objects are released before the form is deleted.
  if (form) {
    form->release_objects();
    vl_delete(form);
    form = nullptr;
  }
}

void pdf_pageobject_form::transform(const vl_matrix& m) {
  matrix = concat_after(matrix, m);
  if (!form) return;
  // The box is derived afresh from the form's content and the accumulated matrix, so repeated
  // rotations do not inflate it. Without a form the matrix is still updated but the box stays.
  vl_float_rect r = form->calc_bounding_box();
  matrix.transform_rect(r);
  r.normalize();
  set_box(r);
}

void pdf_pageobject_form::copy_data(const pdf_pageobject* source) {
  if (!source || source->kind != kind) return;
  const auto* src = static_cast<const pdf_pageobject_form*>(source);
  if (form) {
    form->release_objects();
    vl_delete(form);
    form = nullptr;
  }
  // Each object deletes its form in the destructor, so the form is cloned; copying the pointer
  // would have it deleted twice.
  if (src->form) form = src->form->clone();
  matrix = src->matrix;
}
