/*
 * Connects the graphics layer's text drawing to fonts and face caches through a table of function
 * pointers. The registration function at the end fills the table; get_face_cache then yields the
 * cache that the two load functions take along with the font. The loading and metrics adapters
 * check for a null font or cache and answer with null, false or 0.
 */
#include "engine/font/vl_glyph_source.h"

#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_font_cache.h"
#include "engine/graphics/vl_font_seam.h"

namespace {

vl_face_cache* get_face_cache(vl_font_cache* cache, vl_font* font) {
  if (!font) return nullptr;
  // A caller without a cache of its own gets the shared one, which may itself be null.
  if (!cache) cache = vl_get_font_cache();
  return cache ? cache->get_face_cache(font) : nullptr;
}

const vl_glyph_bitmap* load_glyph_bitmap(vl_face_cache* faces, vl_font* font, uint32_t glyph,
                                         const vl_matrix& matrix, int32_t char_width, int32_t aa_mode) {
  if (!faces || !font) return nullptr;
  return faces->load_glyph_bitmap(font, glyph, matrix, char_width, aa_mode);
}

const vl_path_data* load_glyph_path(vl_face_cache* faces, vl_font* font, uint32_t glyph, int32_t char_width) {
  if (!faces || !font) return nullptr;
  return faces->load_glyph_path(font, glyph, char_width);
}

bool has_face(const vl_font* font) { return font && font->face; }

bool substitute_flags(const vl_font* font, uint32_t& flags) {
  // flags stays untouched when the font has no substitution record.
  if (!font || !font->subst) return false;
  flags = font->subst->flags;
  return true;
}

bool face_metrics(const vl_font* font, int32_t& units_per_em, int32_t& ascender, int32_t& descender) {
  if (!font || !font->face) return false;
  // All three values are read under the face's lock, so no other thread holding that lock can be
  // working on the face meanwhile.
  vl_lock_guard guard(vl_ft_face_lock(font->face));
  units_per_em = font->face->units_per_EM;
  ascender = font->face->ascender;
  descender = font->face->descender;
  return true;
}

// No external metrics provider is installed on this platform.
bool provider_metrics(const vl_font*, int32_t&, int32_t&) { return false; }

int32_t get_glyph_width(vl_font* font, uint32_t glyph) { return font ? font->get_glyph_width(glyph) : 0; }

vl_unicode_encoding* create_unicode_encoding(vl_font* font) { return vl_new<vl_unicode_encoding>(font); }
void destroy_unicode_encoding(vl_unicode_encoding* encoding) { vl_delete(encoding); }
uint32_t char_code_from_unicode(vl_unicode_encoding* encoding, char16_t unit) {
  return encoding ? encoding->char_code_from_unicode(unit) : 0;
}
uint32_t glyph_from_char_code(vl_unicode_encoding* encoding, uint32_t code) {
  // A missing encoding gives 0xFFFFFFFF and not 0, because 0 is a real glyph index, the one drawn
  // for missing characters.
  return encoding ? encoding->glyph_from_char_code(code) : static_cast<uint32_t>(-1);
}

}  // namespace

// Has to run before the hooks are used; running it again stores the same pointers.
void vl_font_register_glyph_source() {
  vl_font_seam_hooks& hooks = vl_get_font_seam_hooks();
  hooks.get_face_cache = get_face_cache;
  hooks.load_glyph_bitmap = load_glyph_bitmap;
  hooks.load_glyph_path = load_glyph_path;
  hooks.has_face = has_face;
  hooks.substitute_flags = substitute_flags;
  hooks.face_metrics = face_metrics;
  hooks.provider_metrics = provider_metrics;
  hooks.get_glyph_width = get_glyph_width;
  hooks.create_unicode_encoding = create_unicode_encoding;
  hooks.destroy_unicode_encoding = destroy_unicode_encoding;
  hooks.char_code_from_unicode = char_code_from_unicode;
  hooks.glyph_from_char_code = glyph_from_char_code;
}
