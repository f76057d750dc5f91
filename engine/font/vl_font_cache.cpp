/*
 * Keeps rendered glyph bitmaps and outlines so that a repeated request need not go back to
 * FreeType. The process-wide cache hands out one face cache per face, or per external handle for
 * fonts without one; the face cache looks up style and glyph and renders on a miss. What it
 * returns stays its own property and must not be used after the face is forgotten. A face cache's
 * lock is taken before the face's own lock, and new code has to keep that order.
 */
#include "engine/font/vl_font_cache.h"

#include FT_OUTLINE_H

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/font/vl_font.h"
#include "engine/base/vl_path_data.h"

namespace {

constexpr int32_t k_max_glyph_pixels = 2048;

// Small integers as map keys: the pointer maps bucket by (key >> 4).
void* int_key(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value) << 4); }

// stretch[a - 1][v]: coverage v stretched by the average a of a glyph's non-zero coverage.
struct stretch_table {
  uint8_t row[255][256];
  stretch_table() {
    // With average 100, coverage 50 becomes 50 * 255 / 100 = 127, and everything from 100 up
    // becomes 255. Zero stays zero, so the background is not raised.
    for (int a = 1; a <= 255; ++a)
      for (int v = 0; v < 256; ++v) row[a - 1][v] = static_cast<uint8_t>(v < a ? v * 255 / a : 255);
  }
};
const stretch_table& stretch() {
  static const stretch_table table;  // built once, thread-safe
  return table;
}

// Brightens a glyph in place relative to its own average. Zero bytes are left out of that average,
// or empty margins would pull it down.
void stretch_coverage(FT_Bitmap& bitmap) {
  uint64_t sum = 0;
  uint64_t nonzero = 0;
  for (uint32_t y = 0; y < bitmap.rows; ++y) {
    const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    for (uint32_t x = 0; x < bitmap.width; ++x)
      if (row[x]) {
        sum += row[x];
        ++nonzero;
      }
  }
  if (!nonzero) return;
  auto average = static_cast<int>(sum / nonzero);
  if (average < 1) average = 1;
  const uint8_t* map = stretch().row[average - 1];
  for (uint32_t y = 0; y < bitmap.rows; ++y) {
    uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    for (uint32_t x = 0; x < bitmap.width; ++x) row[x] = map[row[x]];
  }
}

void delete_bitmap_table(void* table) {
  auto* glyphs = static_cast<vl_map_ptr_to_ptr*>(table);
  vl_map_position position = glyphs->get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    glyphs->get_next_assoc(position, key, value);
    vl_delete(static_cast<vl_glyph_bitmap*>(value));
  }
  vl_delete(glyphs);
}

void delete_face_caches(vl_map_ptr_to_ptr& map) {
  vl_map_position position = map.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    map.get_next_assoc(position, key, value);
    vl_delete(static_cast<vl_face_cache*>(value));
  }
  map.remove_all();
}

}  // namespace

// The length is in bytes, so 9 values give 36. Arguments are read as int32_t, so callers must
// convert floats first; values past the 32nd are ignored.
void vl_cache_key_build(vl_cache_key& key, int32_t count, ...) {
  if (count < 0) count = 0;
  if (count > 32) count = 32;
  va_list args;
  va_start(args, count);
  for (int32_t i = 0; i < count; ++i) key.words[i] = va_arg(args, int32_t);
  va_end(args);
  key.length = count * 4;
}

// ---- face cache ---------------------------------------------------------------

vl_face_cache::~vl_face_cache() {
  vl_map_position position = bitmap_maps_.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    bitmap_maps_.get_next_assoc(position, key, value);
    delete_bitmap_table(value);
  }
  bitmap_maps_.remove_all();
  position = path_map_.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    path_map_.get_next_assoc(position, key, value);
    vl_delete(static_cast<vl_path_data*>(value));
  }
  path_map_.remove_all();
}

// The style key picks a table, and the glyph index picks an entry in it. Weight, slant and
// direction join the key for substitutes because fonts can share a face and differ in these.
const vl_glyph_bitmap* vl_face_cache::load_glyph_bitmap(const vl_font* font, uint32_t glyph, const vl_matrix& m,
                                                        int32_t wanted_width, int32_t render_mode) {
  if (!font || glyph == static_cast<uint32_t>(-1)) return nullptr;
  vl_cache_key key;
  const vl_subst_font* subst = font->subst;
  auto fixed = [](float v) { return static_cast<int32_t>(v * 10000); };
  if (subst)
    vl_cache_key_build(key, 9, fixed(m.a), fixed(m.b), fixed(m.c), fixed(m.d), wanted_width, render_mode,
                       subst->weight, subst->italic_angle, font->vertical);
  else
    vl_cache_key_build(key, 6, fixed(m.a), fixed(m.b), fixed(m.c), fixed(m.d), wanted_width, render_mode);
  vl_bytestring_view style(reinterpret_cast<const char*>(key.words), key.length);

  // Held through the rendering as well, so two threads cannot both make and insert the same glyph.
  vl_lock_guard guard(lock_);
  void** table_slot = bitmap_maps_.get_or_insert(style);
  if (!table_slot) return nullptr;
  // A new slot is null until its table exists. On failure the key is removed, because the
  // destructor expects a table behind each key.
  if (!*table_slot) {
    auto* table = vl_new<vl_map_ptr_to_ptr>();
    if (!table || !table->init_hash_table(253)) {
      vl_delete(table);
      bitmap_maps_.remove_key(style);
      return nullptr;
    }
    *table_slot = table;
  }
  auto* glyphs = static_cast<vl_map_ptr_to_ptr*>(*table_slot);
  void* found = nullptr;
  if (glyphs->lookup(int_key(glyph), found)) return static_cast<vl_glyph_bitmap*>(found);
  vl_glyph_bitmap* made = face_ ? render_glyph(font, glyph, m, wanted_width, render_mode)
                                : vl_render_glyph_external(font, glyph, m, wanted_width, render_mode);
  // A failure is not stored, so the glyph is tried again on the next request.
  if (!made) return nullptr;
  if (!glyphs->set_at(int_key(glyph), made)) {
    vl_delete(made);
    return nullptr;
  }
  return made;
}

const vl_path_data* vl_face_cache::load_glyph_path(const vl_font* font, uint32_t glyph, int32_t wanted_width) {
  if (!font || !face_ || glyph == static_cast<uint32_t>(-1)) return nullptr;
  uint32_t key = glyph;
  if (const vl_subst_font* subst = font->subst) {
    // Packs direction, width / 16, angle / 2 and weight / 16 above the low 15 bits. With the
    // others 0, weight 700 gives style 43, so glyph 5 gets key 5 + 43 * 32768 = 1409029.
    uint32_t style = ((static_cast<uint32_t>(font->vertical) * 64 + static_cast<uint32_t>(wanted_width / 16)) * 16 +
                      static_cast<uint32_t>(subst->italic_angle / 2)) *
                         64 +
                     static_cast<uint32_t>(subst->weight / 16);
    key = glyph + style * 0x8000u;
  }
  vl_lock_guard guard(lock_);
  void* found = nullptr;
  if (path_map_.lookup(int_key(key), found)) return static_cast<vl_path_data*>(found);
  vl_path_data* path = font->get_glyph_path(glyph, wanted_width);
  // A null path is handed to the map too, unlike a bitmap that failed.
  if (!path_map_.set_at(int_key(key), path)) {
    // Not cached: the caller still gets nothing rather than a path it would leak.
    vl_delete(path);
    return nullptr;
  }
  return path;
}

// Renders with matrix and style applied, then copies the pixels out of the face's glyph slot. The
// next load overwrites that slot, so the face lock is held until the copy is done.
vl_glyph_bitmap* vl_face_cache::render_glyph(const vl_font* font, uint32_t glyph, const vl_matrix& m,
                                             int32_t wanted_width, int32_t render_mode) {
  FT_Face face = face_;
  const vl_subst_font* subst = font->subst;
  vl_lock_guard face_guard(vl_ft_face_lock(face));
  vl_ft_set_64_ppem(face);
  FT_Matrix ft;
  // The face is set to 64 pixels per em, so the matrix is divided by 64: a scale of 12 gives 12 /
  // 64 * 65536 = 12288.
  ft.xx = static_cast<FT_Fixed>(m.a / 64 * 65536);
  ft.xy = static_cast<FT_Fixed>(m.c / 64 * 65536);
  ft.yx = static_cast<FT_Fixed>(m.b / 64 * 65536);
  ft.yy = static_cast<FT_Fixed>(m.d / 64 * 65536);
  if (subst && subst->italic_angle) {
    // The slant is folded into the scaled matrix: at scale 12, an angle of -12 adds 21 * 12288 /
    // 100 = 2580 to xy.
    FT_Fixed shear = vl_italic_shear(subst->italic_angle);
    if (font->vertical)
      ft.yx -= shear * ft.yy / 100;
    else
      ft.xy += shear * ft.xx / 100;
  }
  if (subst && (subst->flags & VL_SUBST_MULTIPLE_MASTER)) font->adjust_multiple_master(glyph, wanted_width, subst->weight);
  FT_Set_Transform(face, &ft, nullptr);
  FT_Int32 flags = FT_LOAD_NO_BITMAP;
  if (!FT_IS_SFNT(face) && !FT_IS_TRICKY(face)) flags |= FT_LOAD_NO_HINTING;
  FT_Error error = FT_Load_Glyph(face, glyph, flags);
  FT_Set_Transform(face, nullptr, nullptr);
  if (error != 0) return nullptr;
  FT_GlyphSlot slot = face->glyph;
  if (subst && !(subst->flags & VL_SUBST_MULTIPLE_MASTER) && subst->weight > 400 &&
      slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // The outline already has its final size, so the strength follows the matrix: upright at scale
    // 12, weight 700 gives 12288 * 26 / 36655 = 8, an eighth of a pixel in 26.6 units.
    int64_t t = subst->charset == 128 ? 2 * vl_shiftjis_bold_row(subst->weight) : vl_bitmap_bold_row(subst->weight);
    auto strength = static_cast<FT_Pos>((std::llabs(ft.xx) + std::llabs(ft.xy)) * t / 36655);
    FT_Outline_Embolden(&slot->outline, strength);
  }
  FT_Render_Mode mode = render_mode == VL_GLYPH_MONO  ? FT_RENDER_MODE_MONO
                        : render_mode == VL_GLYPH_LCD ? FT_RENDER_MODE_LCD
                                                      : FT_RENDER_MODE_NORMAL;
  if (FT_Render_Glyph(slot, mode) != 0) return nullptr;
  FT_Bitmap& source = slot->bitmap;
  uint32_t pixel_width = source.pixel_mode == FT_PIXEL_MODE_LCD ? source.width / 3 : source.width;
  if (pixel_width > k_max_glyph_pixels || source.rows > k_max_glyph_pixels) return nullptr;
  if (source.width == 0 || source.rows == 0 || !source.buffer) return nullptr;
  const bool lcd = render_mode == VL_GLYPH_LCD;
  const bool mono_source = source.pixel_mode == FT_PIXEL_MODE_MONO;
  // A monochrome source in LCD mode writes three bytes per pixel, so its
  // target is three times as wide.
  int32_t width = static_cast<int32_t>(source.width);
  // The six extra bytes make room for the spreading below, where source byte x reaches target
  // bytes x + 2 to x + 4.
  if (lcd) width = mono_source ? width * 3 : width + 6;
  auto height = static_cast<int32_t>(source.rows);

  auto* result = vl_new<vl_glyph_bitmap>();
  if (!result) return nullptr;
  if (!result->bitmap.create(width, height, render_mode == VL_GLYPH_MONO ? VL_DIB_1BPP_MASK : VL_DIB_8BPP_MASK)) {
    vl_delete(result);
    return nullptr;
  }
  vl_dib& target = result->bitmap;
  // The LCD branch adds to the target bytes, so they must start at zero.
  std::memset(target.buffer, 0, static_cast<size_t>(target.pitch) * static_cast<size_t>(height));
  result->left = slot->bitmap_left;
  result->top = slot->bitmap_top;
  if (lcd && !mono_source) stretch_coverage(source);
  const int32_t source_pitch = std::abs(source.pitch);
  for (int32_t y = 0; y < height; ++y) {
    // With a negative pitch the rows run upwards in memory, so reading starts at the last one to
    // give the target its top row first.
    const uint8_t* in = source.pitch >= 0 ? source.buffer + static_cast<ptrdiff_t>(y) * source.pitch
                                          : source.buffer + static_cast<ptrdiff_t>(height - 1 - y) * source_pitch;
    uint8_t* out = target.buffer + static_cast<ptrdiff_t>(y) * target.pitch;
    if (mono_source && render_mode != VL_GLYPH_MONO) {
      const int32_t repeat = lcd ? 3 : 1;
      for (uint32_t x = 0; x < source.width; ++x) {
        uint8_t value = (in[x / 8] & (0x80 >> (x % 8))) ? 0xFF : 0;
        for (int32_t r = 0; r < repeat; ++r) out[x * repeat + r] = value;
      }
    } else if (lcd) {
      for (uint32_t x = 0; x < source.width; ++x) {
        // Each byte is shared among three neighbours. A third of 255 is 85, so the three shares
        // that meet in one target byte add up to at most 255.
        int value = in[x] / 3;
        for (uint32_t k = 2; k <= 4; ++k) out[x + k] = static_cast<uint8_t>(out[x + k] + value);
      }
    } else {
      std::memcpy(out, in, static_cast<size_t>(source_pitch < target.pitch ? source_pitch : target.pitch));
    }
  }
  // The spreading centres source byte x on target byte x + 3, one whole pixel to the right, and
  // moving the origin left makes up for it.
  if (lcd && !mono_source) result->left -= 1;
  return result;
}

// ---- glyphs without face --------------------------------------------------------

vl_glyph_bitmap* vl_render_glyph_external(const vl_font*, uint32_t glyph, const vl_matrix& m, int32_t, int32_t) {
  if (glyph == 32 || glyph == 160) return nullptr;
  // The length of (c, d) gives the height whatever the rotation. A height of 1.5 rounds up to a 2
  // by 2 box of half coverage.
  double size = std::sqrt(static_cast<double>(m.c) * m.c + static_cast<double>(m.d) * m.d);
  auto pixels = static_cast<int32_t>(std::ceil(size));
  if (pixels <= 2) {
    if (pixels <= 0) return nullptr;
    auto* result = vl_new<vl_glyph_bitmap>();
    if (!result) return nullptr;
    if (!result->bitmap.create(pixels, pixels, VL_DIB_8BPP_MASK)) {
      vl_delete(result);
      return nullptr;
    }
    std::memset(result->bitmap.buffer, 0x80, static_cast<size_t>(result->bitmap.pitch) * static_cast<size_t>(pixels));
    result->left = 0;
    result->top = pixels;
    return result;
  }
  return nullptr;  // larger glyphs need the external glyph provider, which no host installs
}

// ---- the process-wide cache ---------------------------------------------------------

vl_font_cache::~vl_font_cache() {
  delete_face_caches(face_map_);
  delete_face_caches(external_map_);
}

vl_face_cache* vl_font_cache::get_face_cache(const vl_font* font) {
  if (!font) return nullptr;
  vl_lock_guard guard(lock_);
  // Fonts with the same face share one cache. Those without a face are grouped by external handle,
  // or 0 without a substitution record, in a separate map so that a handle is not taken for a face
  // address.
  vl_map_ptr_to_ptr& map = font->face ? face_map_ : external_map_;
  void* key = font->face ? static_cast<void*>(font->face)
                         : int_key(font->subst ? font->subst->external_handle : 0);
  void** slot = map.get_value_slot(key);
  if (!slot) return nullptr;
  if (!*slot) {
    *slot = vl_new<vl_face_cache>(font->face);
    if (!*slot) {
      map.remove_key(key);
      return nullptr;
    }
  }
  return static_cast<vl_face_cache*>(*slot);
}

// Frees the face's bitmaps and paths, so pointers handed out earlier end here. A face that was
// never cached is simply ignored.
void vl_font_cache::forget_face(FT_Face face) {
  vl_lock_guard guard(lock_);
  void* value = nullptr;
  if (!face_map_.lookup(face, value)) return;
  face_map_.remove_key(face);
  vl_delete(static_cast<vl_face_cache*>(value));
}

int32_t vl_font_cache::face_cache_count() {
  vl_lock_guard guard(lock_);
  return face_map_.get_count() + external_map_.get_count();
}

vl_font_cache* vl_get_font_cache() {
  if (!g_vl_context) return nullptr;
  vl_lock_guard guard(g_vl_context->lock);
  // Made on first use under the context's lock, so two threads cannot each make one. If allocation
  // fails, the next call tries again.
  if (!g_vl_context->font_cache) g_vl_context->font_cache = vl_new<vl_font_cache>();
  return g_vl_context->font_cache;
}

void vl_font_cache_destroy(vl_font_cache* cache) { vl_delete(cache); }

void vl_font_cache_forget_face(FT_Face face) {
  if (!g_vl_context || !face) return;
  vl_font_cache* cache;
  {
    // Covers only the read of the pointer and is released before the cache takes its own lock.
    vl_lock_guard guard(g_vl_context->lock);
    cache = g_vl_context->font_cache;
  }
  if (cache) cache->forget_face(face);
}
