// Treats the input as a font program (outlines, advances and bitmaps of its
// first glyphs through vl_font and the glyph cache), as a "name" table and
// as a collection header.
#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_font_cache.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_systemfont.h"

namespace {

bool start_engine() {
  vl_set_default_font_folders("/nonexistent");
  vl_font_register_hooks();
  return vl_global_context_init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start_engine();
  if (!started || size > (1u << 20)) return 0;
  auto size32 = static_cast<uint32_t>(size);
  for (uint32_t id : {1u, 4u, 6u}) {
    vl_bytestring name = vl_truetype_name_record(data, size32, id);
    (void)name;
  }
  (void)vl_ttc_face_index(data, size32, size32 / 2);

  // FreeType reads the bytes while the face lives: keep a copy of our own.
  auto* copy = static_cast<uint8_t*>(vl_alloc(size ? size : 1));
  if (!copy) return 0;
  if (size) std::memcpy(copy, data, size);
  {
    vl_font font;
    if (font.load_embedded(copy, size32)) {
      font.subst = vl_new<vl_subst_font>();
      if (font.subst) {
        font.subst->weight = size % 2 ? 700 : 0;
        font.subst->italic_angle = size % 3 ? -12 : 0;
      }
      vl_face_cache* cache = vl_get_font_cache()->get_face_cache(&font);
      const vl_matrix m(16, 0, 0, 16, 0, 0);
      long glyphs = font.face->num_glyphs < 8 ? font.face->num_glyphs : 8;
      for (long g = 0; g < glyphs; ++g) {
        (void)font.get_glyph_width(static_cast<uint32_t>(g));
        vl_path_data* path = font.get_glyph_path(static_cast<uint32_t>(g), 0);
        vl_delete(path);
        if (cache) {
          (void)cache->load_glyph_bitmap(&font, static_cast<uint32_t>(g), m, 0, static_cast<int32_t>(g % 4));
          (void)cache->load_glyph_path(&font, static_cast<uint32_t>(g), 0);
        }
      }
    }
  }
  vl_free(copy);
  return 0;
}
