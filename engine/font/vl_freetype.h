// The engine's FreeType plumbing: a library whose memory is engine memory,
// and faces that carry their own lock. Every FreeType call that works on a
// face (metrics, outlines and rendering alike) holds that face's lock, so two
// threads never work on one face at once; making and releasing faces on the
// shared library holds the engine lock (the engine context's lock).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>

#include "engine/base/vl_lock.h"

// A FreeType library with an FT_Memory over vl_alloc/vl_realloc/vl_free and
// the default modules; null on failure. Released by vl_ft_destroy_library.
FT_Library vl_ft_create_library();
void vl_ft_destroy_library(FT_Library library);

// A face over `size` bytes at `data` (which must outlive the face), member
// `index` of a collection; null when FreeType refuses the bytes. Takes the
// engine lock. The face owns a lock (vl_ft_face_lock).
FT_Face vl_ft_new_memory_face(FT_Library library, const uint8_t* data, size_t size, int32_t index);
// Releases a face made above (null accepted), under the engine lock.
void vl_ft_done_face(FT_Face face);

// The lock of a face made by vl_ft_new_memory_face.
vl_critical_section& vl_ft_face_lock(FT_Face face);

// Sets the face to 64 pixels per em unless it is already; resetting the
// size would make TrueType faces run their size program again. The face's
// lock must be held.
void vl_ft_set_64_ppem(FT_Face face);

// The engine lock: the engine context's lock.
vl_critical_section& vl_engine_lock();
