// The stroke renderer a client owns: its strokes (one per kind), its brushes
// and the canvas they share. See ink_stroke.h for the per-sample protocol.
//
// GUI thread only. Reset also deletes the process-wide dab cache (shared by
// every renderer): nothing runs concurrently, so the cache needs no lock.
#pragma once

#include <cstdint>

#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_string_maps.h"
#include "reader/framework/widgets/ink/ink_stroke.h"

class CRF_InkRenderer {
 public:
  CRF_InkRenderer() = default;
  // Frees the strokes, brushes and canvas bitmaps (not the dab cache).
  ~CRF_InkRenderer();
  CRF_InkRenderer(const CRF_InkRenderer&) = delete;
  CRF_InkRenderer& operator=(const CRF_InkRenderer&) = delete;

  // The stroke of `kind` (2 pen, 3 eraser), created with the canvas when
  // absent; null for another kind or when out of memory.
  CRF_InkStroke* GetStroke(int32_t kind);
  // The brush under the key of size and hardness (spacing is not part of the
  // key: a held brush is returned as it is); null when out of memory.
  CRF_InkBrush* GetBrush(int32_t size, float spacing, float hardness);
  // Deletes every brush and stroke and the process-wide dab cache, releases
  // the canvas's owned bitmaps and clip and empties both maps.
  void Reset();

  CRF_InkCanvas& canvas() { return canvas_; }

 private:
  void DeleteAll();

  vl_map_ptr_to_ptr strokes_;
  vl_map_bytestring_to_ptr brushes_;
  CRF_InkCanvas canvas_;
};
