// The process-wide glyph cache: one vl_face_cache per face, holding glyph
// bitmaps rendered at exact device transforms (per transform and style) and
// glyph outlines (per style). Entries live as long as their face.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_string_maps.h"
#include "engine/font/vl_freetype.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_glyph_run.h"

class vl_font;
class vl_path_data;

// Render modes of the glyph bitmaps.
enum : int32_t {
  VL_GLYPH_GREY = 0,
  VL_GLYPH_MONO = 2,
  VL_GLYPH_LCD = 3,
};

// vl_glyph_bitmap (the rendered glyph) and vl_glyph_record (a glyph placed
// on the device) are the graphics layer's, which draws them.

// Binary cache keys: up to 32 integers compared as bytes.
struct vl_cache_key {
  int32_t words[32];
  int32_t length = 0;  // in bytes
};
void vl_cache_key_build(vl_cache_key& key, int32_t count, ...);

class vl_face_cache {
 public:
  explicit vl_face_cache(FT_Face face) : face_(face) {}
  // Frees every bitmap, every path and the maps.
  ~vl_face_cache();
  vl_face_cache(const vl_face_cache&) = delete;
  vl_face_cache& operator=(const vl_face_cache&) = delete;

  // The bitmap of a glyph at a glyph matrix (one em to device pixels), or
  // null (glyph -1, nothing to render, too large). Owned by the cache.
  const vl_glyph_bitmap* load_glyph_bitmap(const vl_font* font, uint32_t glyph, const vl_matrix& matrix,
                                           int32_t wanted_width, int32_t render_mode);
  // The outline in em units, or null (no face, glyph -1, no outline). Owned by the cache.
  const vl_path_data* load_glyph_path(const vl_font* font, uint32_t glyph, int32_t wanted_width);

  FT_Face face() const { return face_; }

 private:
  vl_glyph_bitmap* render_glyph(const vl_font* font, uint32_t glyph, const vl_matrix& matrix,
                                int32_t wanted_width, int32_t render_mode);
  vl_critical_section lock_;
  FT_Face face_;
  vl_map_bytestring_to_ptr bitmap_maps_;  // style key -> vl_map_ptr_to_ptr (glyph -> vl_glyph_bitmap)
  vl_map_ptr_to_ptr path_map_;            // path key -> vl_path_data (null stored too)
};

class vl_font_cache {
 public:
  vl_font_cache() = default;
  ~vl_font_cache();
  vl_font_cache(const vl_font_cache&) = delete;
  vl_font_cache& operator=(const vl_font_cache&) = delete;

  // The face cache of a font, made on first use; null when out of memory.
  vl_face_cache* get_face_cache(const vl_font* font);
  // Drops the face cache of a face that is going away, so that a later face
  // at the same address never finds the old glyphs.
  void forget_face(FT_Face face);
  int32_t face_cache_count();

 private:
  vl_critical_section lock_;
  vl_map_ptr_to_ptr face_map_;      // FT_Face -> vl_face_cache
  vl_map_ptr_to_ptr external_map_;  // external handle -> vl_face_cache
};

// The glyph cache of the engine context, made on first use; null when the
// engine is not started or memory runs out.
vl_font_cache* vl_get_font_cache();
// Engine hook: deletes the glyph cache.
void vl_font_cache_destroy(vl_font_cache* cache);
// Forgets a face in the engine's glyph cache, if there is one.
void vl_font_cache_forget_face(FT_Face face);

// A glyph of a font without face: a grey square for tiny sizes, otherwise
// the external glyph provider's (none is installed: null). Caller owns it.
vl_glyph_bitmap* vl_render_glyph_external(const vl_font* font, uint32_t glyph, const vl_matrix& matrix,
                                          int32_t wanted_width, int32_t render_mode);
