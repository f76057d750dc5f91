/*
 * Runs FreeType on the engine's allocator and gives each face made here a lock of its own. The
 * lock is a heap object kept in the face's generic data, with a finalizer that FreeType calls when
 * it destroys the face, so the lock lives as long as its face. Faces are made and released under
 * the engine lock.
 */
#include "engine/font/vl_freetype.h"

#include FT_MODULE_H

#include <climits>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"

namespace {

void* ft_alloc(FT_Memory, long size) { return size > 0 ? vl_alloc(static_cast<size_t>(size)) : nullptr; }
void ft_free(FT_Memory, void* block) { vl_free(block); }
void* ft_realloc(FT_Memory, long, long new_size, void* block) {
  // A request for zero bytes becomes one byte, so null from here means failed memory and not an
  // emptied block.
  return vl_realloc(block, static_cast<size_t>(new_size > 0 ? new_size : 1));
}

struct face_lock {
  vl_critical_section lock;
};

void finalize_face(void* object) {
  auto* face = static_cast<FT_Face>(object);
  vl_delete(static_cast<face_lock*>(face->generic.data));
  face->generic.data = nullptr;
}

}  // namespace

vl_critical_section& vl_engine_lock() { return g_vl_context->lock; }

FT_Library vl_ft_create_library() {
  // The record holds only the three entry points, so every library shares it.
  static FT_MemoryRec_ memory = {nullptr, ft_alloc, ft_free, ft_realloc};
  FT_Library library = nullptr;
  if (FT_New_Library(&memory, &library) != 0) return nullptr;
  FT_Add_Default_Modules(library);
  return library;
}

void vl_ft_destroy_library(FT_Library library) {
  if (library) FT_Done_Library(library);
}

FT_Face vl_ft_new_memory_face(FT_Library library, const uint8_t* data, size_t size, int32_t index) {
  if (!library || !data || size == 0 || size > static_cast<size_t>(LONG_MAX) || index < 0) return nullptr;
  // Allocated before the face, so running out of memory here leaves no face to undo.
  auto* guard = vl_new<face_lock>();
  if (!guard) return nullptr;
  FT_Face face = nullptr;
  {
    vl_lock_guard engine(vl_engine_lock());
    if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), index, &face) != 0) face = nullptr;
  }
  if (!face) {
    vl_delete(guard);
    return nullptr;
  }
  face->generic.data = guard;
  face->generic.finalizer = finalize_face;
  return face;
}

void vl_ft_done_face(FT_Face face) {
  if (!face) return;
  vl_lock_guard engine(vl_engine_lock());
  FT_Done_Face(face);
}

// The face must come from vl_ft_new_memory_face; one opened directly with FT_New_Face has no lock
// in its generic data.
vl_critical_section& vl_ft_face_lock(FT_Face face) { return static_cast<face_lock*>(face->generic.data)->lock; }

void vl_ft_set_64_ppem(FT_Face face) {
  if (face->size && face->size->metrics.x_ppem == 64 && face->size->metrics.y_ppem == 64) return;
  FT_Set_Pixel_Sizes(face, 0, 64);
}
