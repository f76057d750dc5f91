// The process-wide font manager: the FreeType library, the font mapper and
// the cache of substitute faces shared by every vl_font of the process.
// Lock order: the manager's lock, then the engine lock, then a face's lock.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_string_maps.h"
#include "engine/font/vl_freetype.h"

class vl_font_mapper;
class vli_fontmapper;

struct vl_cached_face {
  enum : int32_t { single = 1, collection = 2 };
  static constexpr int32_t max_members = 16;

  int32_t kind = single;
  int32_t italic = 0;           // single
  int32_t weight = 0;           // single
  FT_Face face = nullptr;       // single
  FT_Face members[max_members] = {};  // collection, by member index
  uint8_t* data = nullptr;      // owned; the bytes the faces read
  uint32_t size = 0;
  int32_t refs = 0;
};

class vl_font_manager {
 public:
  vl_font_manager() = default;
  // Deletes the mapper, releases every cached face and its data, then the library.
  ~vl_font_manager();
  vl_font_manager(const vl_font_manager&) = delete;
  vl_font_manager& operator=(const vl_font_manager&) = delete;

  // Makes the default mapper (and its system font accessor); false on failure.
  [[nodiscard]] bool init();

  // The FreeType library, made on first need; null when it cannot be made.
  FT_Library get_library();

  // The cached face of family, weight and style, or null; a hit adds a
  // reference and gives the face's bytes in `data`.
  FT_Face find_cached_face(vl_bytestring_view family, int32_t weight, bool italic, const uint8_t*& data);
  // Makes a face from `data` (taken over in every case: freed when FreeType
  // refuses it) and caches it with one reference; null when refused.
  FT_Face add_cached_face(vl_bytestring_view family, int32_t weight, bool italic, uint8_t* data, uint32_t size);
  // Collections, keyed by "size:checksum". `found` tells whether the key was
  // cached; a face given back holds a new reference. The member is the one
  // whose table directory starts at `member_offset`.
  FT_Face find_cached_collection(vl_bytestring_view key, uint32_t member_offset, bool& found);
  FT_Face add_cached_collection(vl_bytestring_view key, uint8_t* data, uint32_t size, uint32_t member_offset);
  // A face from memory set to 64 pixels per em, or null.
  FT_Face load_memory_face(const uint8_t* data, uint32_t size, int32_t index);
  // Drops one reference of the cache entry holding `face`; at zero the
  // entry's faces and data are released. False when no entry holds it.
  bool release_face(FT_Face face);

  int32_t cached_entry_count() const { return face_cache.get_count(); }
  // The face-cache key of a family: "family,weight,I" or "family,weight,N".
  static vl_bytestring face_key(vl_bytestring_view family, int32_t weight, bool italic);

  vl_critical_section lock;
  vl_font_mapper* default_mapper = nullptr;  // owned
  vli_fontmapper* external_mapper = nullptr;  // not owned
  vl_map_bytestring_to_ptr face_cache;  // key -> vl_cached_face*
  FT_Library library = nullptr;

 private:
  void destroy_entry(vl_cached_face* entry);
};

// The font manager of the engine context; null before the font layer started.
vl_font_manager* vl_get_font_manager();

// Index of the collection member whose table directory starts at `offset`;
// 0 when none does or the header is short.
int32_t vl_ttc_face_index(const uint8_t* data, uint32_t size, uint32_t offset);

// What the engine context holds for the font layer.
struct vl_font_globals {
  vl_font_manager* manager = nullptr;  // owned
};

// Fills the engine hooks of the font layer; call before vl_global_context_init.
void vl_font_register_hooks();
