#include "engine/font/vl_font_manager.h"

#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_font.h"

#include <cstdio>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/font/vl_font_cache.h"
#include "engine/font/vl_font_mapper.h"
#include "engine/font/vl_glyph_source.h"
#include "engine/font/vl_systemfont.h"

namespace {

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

vl_font_globals* create_font_globals() {
  auto* globals = static_cast<vl_font_globals*>(vl_alloc(sizeof(vl_font_globals)));
  if (!globals) return nullptr;
  ::new (globals) vl_font_globals();
  globals->manager = vl_new<vl_font_manager>();
  if (!globals->manager || !globals->manager->init()) {
    vl_delete(globals->manager);
    globals->~vl_font_globals();
    vl_free(globals);
    return nullptr;
  }
  return globals;
}

// The context frees the block itself.
void release_font_globals(vl_font_globals* globals) {
  vl_delete(globals->manager);
  globals->manager = nullptr;
  globals->~vl_font_globals();
}

}  // namespace

void vl_font_register_hooks() {
  vl_engine_hooks& hooks = vl_get_engine_hooks();
  hooks.create_font_globals = create_font_globals;
  hooks.release_font_globals = release_font_globals;
  hooks.destroy_font_cache = vl_font_cache_destroy;
  // The page module's CMap caches and standard-font slots belong to this layer too.
  pdf_font_register_page_module_hooks();
  // The font classes behind the document's font loader and the font adder.
  pdf_font_register_services();
  vl_font_register_glyph_source();
}

vl_font_manager* vl_get_font_manager() {
  return g_vl_context && g_vl_context->font_globals ? g_vl_context->font_globals->manager : nullptr;
}

int32_t vl_ttc_face_index(const uint8_t* data, uint32_t size, uint32_t offset) {
  if (!data || size < 12) return 0;
  uint32_t count = be32(data + 8);
  uint32_t room = (size - 12) / 4;
  if (count > room) count = room;
  for (uint32_t i = 0; i < count; ++i)
    if (be32(data + 12 + i * 4) == offset) return static_cast<int32_t>(i);
  return 0;
}

vl_bytestring vl_font_manager::face_key(vl_bytestring_view family, int32_t weight, bool italic) {
  vl_bytestring key(family);
  char tail[24];
  std::snprintf(tail, sizeof tail, ",%d,%c", static_cast<int>(weight), italic ? 'I' : 'N');
  key += vl_bytestring_view(tail);
  return key;
}

bool vl_font_manager::init() {
  default_mapper = vl_new<vl_font_mapper>(this);
  if (!default_mapper) return false;
  // The accessor over the installed fonts; the mapper owns it.
  vli_systemfont_accessor* accessor = vl_new<vl_win32_fontinfo>();
  if (accessor) default_mapper->set_system_font_info(accessor);
  return true;
}

vl_font_manager::~vl_font_manager() {
  vl_delete(default_mapper);
  default_mapper = nullptr;
  vl_map_position position = face_cache.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    face_cache.get_next_assoc(position, key, value);
    destroy_entry(static_cast<vl_cached_face*>(value));
  }
  face_cache.remove_all();
  vl_ft_destroy_library(library);
  library = nullptr;
}

FT_Library vl_font_manager::get_library() {
  vl_lock_guard guard(lock);
  if (!library) library = vl_ft_create_library();
  return library;
}

void vl_font_manager::destroy_entry(vl_cached_face* entry) {
  if (!entry) return;
  if (entry->face) {
    vl_font_cache_forget_face(entry->face);
    vl_ft_done_face(entry->face);
  }
  for (FT_Face member : entry->members) {
    if (!member) continue;
    vl_font_cache_forget_face(member);
    vl_ft_done_face(member);
  }
  vl_free(entry->data);
  vl_delete(entry);
}

FT_Face vl_font_manager::find_cached_face(vl_bytestring_view family, int32_t weight, bool italic,
                                          const uint8_t*& data) {
  vl_lock_guard guard(lock);
  vl_bytestring key = face_key(family, weight, italic);
  auto* entry = static_cast<vl_cached_face*>(face_cache.get_value(key));
  if (!entry || entry->kind != vl_cached_face::single || !entry->face) return nullptr;
  ++entry->refs;
  data = entry->data;
  return entry->face;
}

FT_Face vl_font_manager::load_memory_face(const uint8_t* data, uint32_t size, int32_t index) {
  FT_Library lib = get_library();
  FT_Face face = vl_ft_new_memory_face(lib, data, size, index);
  if (!face) return nullptr;
  vl_lock_guard face_guard(vl_ft_face_lock(face));
  vl_ft_set_64_ppem(face);
  return face;
}

FT_Face vl_font_manager::add_cached_face(vl_bytestring_view family, int32_t weight, bool italic, uint8_t* data,
                                         uint32_t size) {
  vl_lock_guard guard(lock);
  vl_bytestring key = face_key(family, weight, italic);
  auto* entry = vl_new<vl_cached_face>();
  FT_Face face = entry ? load_memory_face(data, size, 0) : nullptr;
  void** slot = face ? face_cache.get_or_insert(key) : nullptr;
  if (!slot) {
    vl_ft_done_face(face);
    vl_delete(entry);
    vl_free(data);
    return nullptr;
  }
  // A racing miss of the same key may have cached it meanwhile: keep that one.
  if (*slot) {
    vl_ft_done_face(face);
    vl_delete(entry);
    vl_free(data);
    auto* existing = static_cast<vl_cached_face*>(*slot);
    if (existing->kind != vl_cached_face::single || !existing->face) return nullptr;
    ++existing->refs;
    return existing->face;
  }
  entry->kind = vl_cached_face::single;
  entry->weight = weight;
  entry->italic = italic ? 1 : 0;
  entry->face = face;
  entry->data = data;
  entry->size = size;
  entry->refs = 1;
  *slot = entry;
  return face;
}

FT_Face vl_font_manager::find_cached_collection(vl_bytestring_view key, uint32_t member_offset, bool& found) {
  vl_lock_guard guard(lock);
  auto* entry = static_cast<vl_cached_face*>(face_cache.get_value(key));
  found = entry && entry->kind == vl_cached_face::collection;
  if (!found) return nullptr;
  int32_t index = vl_ttc_face_index(entry->data, entry->size, member_offset);
  if (index >= vl_cached_face::max_members) return nullptr;
  if (!entry->members[index]) entry->members[index] = load_memory_face(entry->data, entry->size, index);
  if (!entry->members[index]) return nullptr;
  ++entry->refs;
  return entry->members[index];
}

FT_Face vl_font_manager::add_cached_collection(vl_bytestring_view key, uint8_t* data, uint32_t size,
                                               uint32_t member_offset) {
  vl_lock_guard guard(lock);
  int32_t index = vl_ttc_face_index(data, size, member_offset);
  auto* entry = index < vl_cached_face::max_members ? vl_new<vl_cached_face>() : nullptr;
  FT_Face face = entry ? load_memory_face(data, size, index) : nullptr;
  void** slot = face ? face_cache.get_or_insert(key) : nullptr;
  if (!slot || *slot) {
    vl_ft_done_face(face);
    vl_delete(entry);
    vl_free(data);
    if (slot && *slot) {
      bool found = false;
      return find_cached_collection(key, member_offset, found);
    }
    return nullptr;
  }
  entry->kind = vl_cached_face::collection;
  entry->members[index] = face;
  entry->data = data;
  entry->size = size;
  entry->refs = 1;
  *slot = entry;
  return face;
}

bool vl_font_manager::release_face(FT_Face face) {
  if (!face) return false;
  vl_lock_guard guard(lock);
  vl_map_position position = face_cache.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    face_cache.get_next_assoc(position, key, value);
    auto* entry = static_cast<vl_cached_face*>(value);
    bool holds = entry->face == face;
    for (FT_Face member : entry->members) holds = holds || member == face;
    if (!holds) continue;
    if (--entry->refs <= 0) {
      face_cache.remove_key(key);
      destroy_entry(entry);
    }
    return true;
  }
  return false;
}
