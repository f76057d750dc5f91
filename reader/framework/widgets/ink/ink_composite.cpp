// Placing one dab: sub-pixel mask positioning through a weight table,
// coverage accumulation and recomposition of the touched target rows from
// the backup.
#include <cassert>
#include <cmath>

#include "reader/framework/widgets/ink/ink_stroke.h"

namespace {

using WeightTable = std::array<std::array<uint8_t, 4>, 10000>;

// Bilinear weights for a dab shifted right by fx and down by fy hundredths of a pixel, indexed fx
// + 100 * fy. Entry 0 belongs to the mask sample up and left of the pixel, 1 to the one above, 2
// to the one on the left, 3 to the pixel's own. Truncation keeps the sum at or below 255: fx 25,
// fy 50 gives 31, 95, 31, 95, together 252.
constexpr WeightTable MakeWeightTable() {
  WeightTable table{};
  for (int32_t fy = 0; fy < 100; ++fy)
    for (int32_t fx = 0; fx < 100; ++fx) {
      auto& entry = table[static_cast<size_t>(fx + 100 * fy)];
      entry[0] = static_cast<uint8_t>(fx * fy * 255 / 10000);
      entry[1] = static_cast<uint8_t>((100 - fx) * fy * 255 / 10000);
      entry[2] = static_cast<uint8_t>(fx * (100 - fy) * 255 / 10000);
      entry[3] = static_cast<uint8_t>((100 - fx) * (100 - fy) * 255 / 10000);
    }
  return table;
}

const WeightTable kWeights = MakeWeightTable();

// Mask sample, 0 outside the mask.
inline int32_t MaskAt(const vl_dib* mask, int32_t row, int32_t col) {
  // Reading 0 beyond the edges lets the accumulation ask for row or column -1 and for the one past
  // the last, as a shifted dab does at its borders.
  if (row < 0 || col < 0 || row >= mask->height || col >= mask->width) return 0;
  return mask->buffer[static_cast<size_t>(row) * static_cast<size_t>(mask->pitch) + static_cast<size_t>(col)];
}

}  // namespace

const WeightTable& CRF_InkWeightTable() { return kWeights; }

int32_t CRF_InkBlendNormal(int32_t, int32_t source) { return source; }

// Coverage is kept inverted: 255 means no ink yet, 0 full ink. A dab scales what is left, so
// overlaps approach 0 without wrapping: a full mask sample at opacity 0.5 takes 255 to 128, and a
// second one takes that to 64.
void CRF_InkAccumulateCoverage(vl_dib* coverage, const vl_rect& box, int32_t col0, int32_t row0,
                               const std::array<uint8_t, 4>& weights, const vl_dib* mask, float opacity) {
  const int32_t w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3];
  for (int32_t v = 0; v < box.height(); ++v) {
    uint8_t* out = coverage->get_scanline(box.top + v) + box.left;
    const int32_t r = row0 + v;
    for (int32_t u = 0; u < box.width(); ++u) {
      const int32_t c = col0 + u;
      int32_t level = w0 * MaskAt(mask, r - 1, c - 1) + w1 * MaskAt(mask, r - 1, c) + w2 * MaskAt(mask, r, c - 1) +
                      w3 * MaskAt(mask, r, c);
      if (level > 65025) level = 65025;
      const float kept = (255.0f - static_cast<float>(level) * opacity / 255.0f) * static_cast<float>(out[u]) / 255.0f + 0.5f;
      out[u] = kept <= 0.0f ? 0 : (kept >= 255.0f ? 255 : static_cast<uint8_t>(kept));
    }
  }
}

// Pen colour is mixed with the backup, not with the target's present pixels, so recomposing a row
// after another dab gives the result of the whole stroke instead of stacking alpha.
void CRF_InkCompositeRowArgb(const CRF_InkCompositeState& state, uint8_t* target, const uint8_t* backup,
                             const uint8_t* coverage, int32_t count) {
  if (state.eraser) {
    // The eraser clears the dab's whole pixel box, whatever the coverage.
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* px = target + 4 * i;
      px[0] = state.blue;
      px[1] = state.green;
      px[2] = state.red;
      px[3] = state.alpha;
    }
    return;
  }
  const int32_t colour[3] = {state.blue, state.green, state.red};
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* px = target + 4 * i;
    const uint8_t* back = backup + 4 * i;
    const int32_t a = (255 - coverage[i]) * state.alpha / 255;
    const int32_t kb = back[3];
    // With kb and a both 0, ao would be 0 and the division by it would fail; from kb 1 up, ao is
    // at least kb.
    if (kb == 0) {
      px[0] = state.blue;
      px[1] = state.green;
      px[2] = state.red;
      px[3] = static_cast<uint8_t>(a);
      continue;
    }
    const int32_t ao = kb + a - kb * a / 255;
    // Share of the ink in the result, at most 255 because ao is never less than a. For kb 100 and
    // a 100, ao is 161 and t is 158.
    const int32_t t = a * 255 / ao;
    for (int32_t ch = 0; ch < 3; ++ch) {
      const int32_t source = state.blend(back[ch], colour[ch]);
      px[ch] = static_cast<uint8_t>((t * source + back[ch] * (255 - t)) / 255);
    }
    px[3] = static_cast<uint8_t>(ao);
  }
}

void CRF_InkStroke::CompositeDab(const CRF_InkDab& dab) {
  if (!canvas_ || !brush_ || !state_.composite_row) return;
  const vl_rect* clip = canvas_->clip();
  if (!clip || clip->is_empty() || dab.opacity == 0.0f || !(dab.opacity > 0.0f)) return;
  vl_dib* target = canvas_->target_;
  vl_dib* coverage = canvas_->coverage_.get();
  const vl_dib* backup = canvas_->backup_.get();
  if (!target || !coverage || !backup) return;

  const vl_dib* mask = brush_->GetDab(dab.size);
  if (!mask) return;
#ifndef NDEBUG
  // The mask is only valid until the cache's next addition.
  const uint32_t generation = CRF_InkDabCache::Peek()->generation();
#endif
  const float w = static_cast<float>(mask->width);
  const float h = static_cast<float>(mask->height);
  // dab.x and dab.y are the centre. A 7-pixel mask at x 10.5 starts at exactly 7 and spans 7
  // columns; at 10.75 it starts at 7.25, so the box runs from 7 to 15, one column wider.
  const float left = dab.x - w * 0.5f;
  const float top = dab.y - h * 0.5f;
  const float floor_left = std::floor(left);
  const float floor_top = std::floor(top);
  // Far-off dabs (coordinates beyond the integer range) lie outside any clip.
  const float limit = 1.0e9f;
  if (!(std::fabs(floor_left) < limit && std::fabs(floor_top) < limit)) return;
  vl_rect box(static_cast<int32_t>(floor_left), static_cast<int32_t>(floor_top),
              static_cast<int32_t>(std::ceil(left + w)), static_cast<int32_t>(std::ceil(top + h)));
  const int32_t unclipped_left = box.left;
  const int32_t unclipped_top = box.top;
  box.intersect(*clip);
  if (box.is_empty()) return;
  // Clipping must not slide the mask: a box whose left edge is cut from -3 to 0 starts reading at
  // column 3.
  const int32_t col0 = box.left - unclipped_left;
  const int32_t row0 = box.top - unclipped_top;
  int32_t fx = static_cast<int32_t>((left - floor_left) * 100.0f);
  int32_t fy = static_cast<int32_t>((top - floor_top) * 100.0f);
  // A tiny negative left has floor -1 and a difference that rounds to 1.0; fx would then be 100
  // and select an entry of the next fy.
  fx = fx < 0 ? 0 : (fx > 99 ? 99 : fx);
  fy = fy < 0 ? 0 : (fy > 99 ? 99 : fy);

  // Coverage has to be updated before the rows are recomposed, since composite_row reads it.
  CRF_InkAccumulateCoverage(coverage, box, col0, row0, kWeights[static_cast<size_t>(fx + 100 * fy)], mask,
                            std::fmin(dab.opacity, 1.0f));
  for (int32_t row = box.top; row < box.bottom; ++row) {
    const size_t offset = static_cast<size_t>(box.left) * 4;
    state_.composite_row(state_, target->get_scanline(row) + offset, backup->get_scanline(row) + offset,
                         coverage->get_scanline(row) + box.left, box.width());
  }
  assert(CRF_InkDabCache::Peek()->generation() == generation);
  if (vlgi_notify* listener = canvas_->listener()) listener->Invalidate(box);
}
