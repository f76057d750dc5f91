/*
 * Hands out strokes and brushes from two owning maps, creating each on its first request and
 * returning the same object afterwards. The strokes are all built on the renderer's one canvas, so
 * they share its target, backup and coverage. Emptying the maps leaves pointers given out earlier
 * dangling, so callers must ask again after a Reset, which also drops the dab cache.
 */
#include "reader/framework/widgets/ink/ink_renderer.h"

#include "engine/base/vl_memory.h"

namespace {

const void* KindKey(int32_t kind) { return reinterpret_cast<const void*>(static_cast<intptr_t>(kind)); }

}  // namespace

CRF_InkRenderer::~CRF_InkRenderer() { DeleteAll(); }

CRF_InkStroke* CRF_InkRenderer::GetStroke(int32_t kind) {
  if (kind != kInkStrokePen && kind != kInkStrokeEraser) return nullptr;
  void* held = nullptr;
  if (strokes_.lookup(KindKey(kind), held)) return static_cast<CRF_InkStroke*>(held);
  CRF_InkStroke* stroke = vl_new<CRF_InkStroke>(kind, &canvas_);
  if (!stroke) return nullptr;
  if (!strokes_.set_at(KindKey(kind), stroke)) {
    vl_delete(stroke);
    return nullptr;
  }
  return stroke;
}

CRF_InkBrush* CRF_InkRenderer::GetBrush(int32_t size, float spacing, float hardness) {
  // The probe yields the key before a brush is allocated and is copied to the heap only on a miss.
  CRF_InkBrush probe;
  probe.size = size;
  probe.spacing = spacing;
  probe.hardness = hardness;
  const vl_bytestring key = probe.GetKey();
  if (key.get_length() == 0) return nullptr;
  if (void* held = brushes_.get_value(key)) return static_cast<CRF_InkBrush*>(held);
  CRF_InkBrush* brush = vl_new<CRF_InkBrush>(probe);
  if (!brush) return nullptr;
  if (!brushes_.set_at(key, brush)) {
    vl_delete(brush);
    return nullptr;
  }
  return brush;
}

void CRF_InkRenderer::DeleteAll() {
  // Strokes go before brushes because a stroke may still point at a brush held here.
  vl_map_position position = strokes_.get_start_position();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    strokes_.get_next_assoc(position, key, value);
    vl_delete(static_cast<CRF_InkStroke*>(value));
  }
  strokes_.remove_all();
  position = brushes_.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    brushes_.get_next_assoc(position, key, value);
    vl_delete(static_cast<CRF_InkBrush*>(value));
  }
  brushes_.remove_all();
  canvas_.ReleaseOwned();
}

void CRF_InkRenderer::Reset() {
  DeleteAll();
  CRF_InkDabCache::Release();
}
