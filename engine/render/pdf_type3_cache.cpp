/*
 * Keeps the rendered bitmaps of a Type 3 font's glyphs, one table per matrix and in it one entry
 * per character code. load_glyph picks the table with table_of and calls render_glyph on a miss.
 * That function stretches upright bitmaps to whole rows chosen by snap_row and sends the rest
 * through the image transformer. The cache owns its tables and they own their glyphs, so a pointer
 * from load_glyph is good for as long as the cache lives.
 */
#include "engine/render/pdf_type3_cache.h"

#include <cmath>
#include <cstdlib>

#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/graphics/vl_image_transformer.h"

namespace {

// Char codes as pointer-map keys (the maps bucket by key >> 4).
void* code_key(uint32_t code) { return reinterpret_cast<void*>(static_cast<uintptr_t>(code) << 4); }

int32_t round_away(double v) {
  const double r = v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
  // Not-a-number becomes 0, and the limits below keep the cast to int32_t defined.
  if (!(r == r)) return 0;
  if (r > 1073741824.0) return 1073741824;
  if (r < -1073741824.0) return -1073741824;
  return static_cast<int32_t>(r);
}

int32_t key_part(float v) { return round_away(static_cast<double>(v) * 10000.0); }

// Glyph bitmaps are kept as 8-bit masks so that a run composites them with
// plain copies.
vl_dib* as_byte_mask(vl_dib* bitmap) {
  // Takes over the bitmap: the caller gets it back converted, or null after it has been deleted.
  if (!bitmap || bitmap->get_format() == VL_DIB_8BPP_MASK) return bitmap;
  if (!bitmap->convert_format(VL_DIB_8BPP_MASK)) {
    vl_delete(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace

pdf_type3_char_bitmap* pdf_type3_bitmap_of(const pdf_type3_char* glyph) {
  return glyph ? dynamic_cast<pdf_type3_char_bitmap*>(glyph->rendered) : nullptr;
}

pdf_type3_glyph_table::pdf_type3_glyph_table() { (void)glyphs.init_hash_table(253); }

pdf_type3_glyph_table::~pdf_type3_glyph_table() {
  vl_map_position position = glyphs.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    glyphs.get_next_assoc(position, key, value);
    vl_delete(static_cast<pdf_type3_glyph*>(value));
  }
}

pdf_type3_glyph_cache::pdf_type3_glyph_cache(pdf_font* owner) : font(owner) {}

pdf_type3_glyph_cache::~pdf_type3_glyph_cache() {
  while (tables) {
    pdf_type3_glyph_table* next = tables->next;
    vl_delete(tables);
    tables = next;
  }
}

pdf_type3_glyph_table* pdf_type3_glyph_cache::table_of(const vl_matrix& matrix) {
  // Four decimals count, so 12 and 12.00001 share the key 120000. The translation is left out,
  // which lets one bitmap serve a glyph wherever it stands.
  const int32_t key[4] = {key_part(matrix.a), key_part(matrix.b), key_part(matrix.c), key_part(matrix.d)};
  for (pdf_type3_glyph_table* t = tables; t; t = t->next)
    if (t->key[0] == key[0] && t->key[1] == key[1] && t->key[2] == key[2] && t->key[3] == key[3]) return t;
  auto* table = vl_new<pdf_type3_glyph_table>();
  if (!table) return nullptr;
  for (int32_t i = 0; i < 4; ++i) table->key[i] = key[i];
  table->next = tables;
  tables = table;
  return table;
}

const pdf_type3_glyph* pdf_type3_glyph_cache::load_glyph(uint32_t code, const vl_matrix& matrix) {
  pdf_type3_glyph_table* table = table_of(matrix);
  if (!table) return nullptr;
  void* found = nullptr;
  if (table->glyphs.lookup(code_key(code), found)) {
    ++hits;
    // This may be null, the mark of an earlier failed render.
    return static_cast<pdf_type3_glyph*>(found);
  }
  pdf_type3_glyph* glyph = render_glyph(table, code, matrix);
  ++renders;
  // A failed render is remembered as none, so it is not tried again.
  if (!table->glyphs.set_at(code_key(code), glyph)) {
    vl_delete(glyph);
    return nullptr;
  }
  return glyph;
}

pdf_type3_glyph* pdf_type3_glyph_cache::render_glyph(pdf_type3_glyph_table* table, uint32_t code,
                                                     const vl_matrix& matrix) {
  if (!font || font->get_type() != PDF_FONT_TYPE3) return nullptr;
  pdf_type3_char* record = static_cast<pdf_type3_font*>(font)->load_char(code, 0);
  const pdf_type3_char_bitmap* char_bitmap = pdf_type3_bitmap_of(record);
  if (!char_bitmap || !char_bitmap->bitmap) return nullptr;
  const vl_dib* bitmap = char_bitmap->bitmap;
  vl_matrix im = char_bitmap->bitmap_matrix;
  // The translation is zeroed so that left and top come out relative to the glyph's origin.
  im.concat(vl_matrix(matrix.a, matrix.b, matrix.c, matrix.d, 0, 0));

  vl_dib* result = nullptr;
  int32_t left = 0, top = 0;
  // Taken when skew is under a hundredth of the scale (for a = 50, b below 0.5) and ink reaches
  // the first and last rows. Blank rows at an edge would make the bitmap's edge differ from the
  // glyph's, and snapping it would align nothing visible.
  if (std::fabs(im.a) / 100 > std::fabs(im.b) && std::fabs(im.d) / 100 > std::fabs(im.c) &&
      find_ink_row(bitmap, true) == 0 && find_ink_row(bitmap, false) == bitmap->height - 1) {
    const float lo_edge = std::fmin(im.f, im.f + im.d);
    const float hi_edge = std::fmax(im.f, im.f + im.d);
    const int32_t lo = snap_row(table->top_edges, table->top_count, lo_edge);
    const int32_t hi = snap_row(table->bottom_edges, table->bottom_count, hi_edge);
    const int32_t width = round_away(im.a);
    int32_t height = hi - lo;
    // The sign carries the orientation. With f = -0.2 and d = 9.9 and no rows snapped yet, the
    // edges -0.2 and 9.7 become 0 and 10, and the height passed is -10.
    if (im.d > 0) height = -height;
    if (width != 0 && height != 0 && std::abs(width) <= 16384 && std::abs(height) <= 16384) {
      result = as_byte_mask(bitmap->stretch_to(width, height));
      if (result) {
        left = im.a < 0 ? round_away(static_cast<double>(im.e) + im.a) : round_away(im.e);
        top = -lo;
      }
    }
  }
  // Also reached when the stretch was skipped for a zero or oversized result, or failed.
  if (!result) {
    vl_image_transformer transformer;
    if (!transformer.start(bitmap, im, 0, nullptr)) return nullptr;
    while (transformer.continue_transform(nullptr)) {
    }
    result = as_byte_mask(transformer.detach_result());
    if (!result) return nullptr;
    left = transformer.result_left();
    top = -transformer.result_top();
  }
  auto* glyph = vl_new<pdf_type3_glyph>();
  if (!glyph) {
    vl_delete(result);
    return nullptr;
  }
  glyph->bitmap = result;
  glyph->left = left;
  glyph->top = top;
  return glyph;
}

// Gives nearly equal edges the same row, so that glyphs of one line do not jitter by a pixel. If
// 9.7 came first and was recorded as 10, a later 10.6 is 0.6 away, within 0.8, and yields 10
// instead of 11. The outcome thus depends on the order of rendering. Once the list is full, new
// edges are rounded but not recorded.
int32_t pdf_type3_glyph_cache::snap_row(float* list, int32_t& count, float value) {
  int32_t best = -1;
  float best_distance = 0.8f;
  for (int32_t i = 0; i < count; ++i) {
    const float distance = std::fabs(list[i] - value);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  if (best >= 0) return round_away(list[best]);
  const int32_t rounded = round_away(value);
  if (count < pdf_type3_glyph_table::max_snapped) list[count++] = static_cast<float>(rounded);
  return rounded;
}

int32_t pdf_type3_glyph_cache::find_ink_row(const vl_dib_source* bitmap, bool from_top) {
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return -1;
  const int32_t height = bitmap->height;
  for (int32_t n = 0; n < height; ++n) {
    const int32_t row = from_top ? n : height - 1 - n;
    const uint8_t* line = bitmap->get_scanline(row);
    if (!line) continue;
    bool ink = false;
    if (bitmap->bpp == 1) {
      const int32_t whole = bitmap->width / 8;
      for (int32_t i = 0; i < whole && !ink; ++i) ink = line[i] != 0;
      const int32_t rest = bitmap->width % 8;
      // Checks just the used high bits of the last byte: a width of 10 leaves 2 bits, mask 0xC0,
      // so padding is not taken for ink.
      if (!ink && rest) ink = (line[whole] & static_cast<uint8_t>(0xFF << (8 - rest))) != 0;
    } else {
      const int64_t bytes = static_cast<int64_t>(bitmap->width) * bitmap->bpp / 8;
      // Faint values do not count as ink: 64 is passed over, 65 is enough.
      for (int64_t i = 0; i < bytes && !ink; ++i) ink = line[i] > 64;
    }
    if (ink) return row;
  }
  return -1;
}
