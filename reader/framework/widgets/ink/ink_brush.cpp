#include "reader/framework/widgets/ink/ink_brush.h"

#include <cmath>
#include <cstdio>

#include "engine/base/vl_memory.h"

namespace {

// Fixed masks, rows padded to 4 bytes as a 0x108 bitmap expects. Bitmaps
// refer to this data without owning it; it is never written (the const
// storage makes a stray write fault instead of corrupting every later dab).
alignas(4) const uint8_t kMask1[4] = {255, 0, 0, 0};
alignas(4) const uint8_t kMask3[3 * 4] = {
    11, 54, 11, 0,  //
    54, 254, 54, 0,  //
    11, 54, 11, 0,
};
constexpr uint8_t kMask5[5][5] = {
    {0, 2, 5, 2, 0}, {2, 35, 95, 35, 2}, {5, 95, 254, 95, 5}, {2, 35, 95, 35, 2}, {0, 2, 5, 2, 0},
};
constexpr uint8_t kMask3Rows[3][3] = {{11, 54, 11}, {54, 254, 54}, {11, 54, 11}};

constexpr float kPi = 3.14159265358979323846f;

// Raised cosine from full coverage at r_in to none at the outer radius.
float DiscValue(float t, float outer, float inner) {
  if (t > outer) return 0.0f;
  if (t - inner < 0.0001f) return 255.0f;
  return std::trunc((std::cos(kPi * (t - inner) / (outer - inner)) + 1.0f) * 0.5f * 255.0f);
}

uint8_t ToByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(value);
}

// The cache's one instance; GUI thread only.
CRF_InkDabCache* g_dab_cache = nullptr;

// A cached mask under the "%f,%f" key of diameter and hardness, generated and
// added on a miss. The lookup key is printed on the stack, so a hit
// allocates nothing; the map copies it on insertion.
const vl_dib* CachedMask(float diameter, float hardness) {
  CRF_InkDabCache* cache = CRF_InkDabCache::Instance();
  if (!cache) return nullptr;
  char key[128];
  const int length = std::snprintf(key, sizeof key, "%f,%f", static_cast<double>(diameter),
                                   static_cast<double>(hardness));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof key) return nullptr;
  const vl_bytestring_view view(key, length);
  if (const vl_dib* held = cache->Lookup(view)) return held;
  vl_dib* mask = vl_new<vl_dib>();
  if (!mask) return nullptr;
  if (!RF_MakeRoundDabMask(mask, diameter, hardness)) {
    vl_delete(mask);
    return nullptr;
  }
  if (!cache->Add(view, mask)) return nullptr;
  return mask;
}

}  // namespace

bool RF_MakeRoundDabMask(vl_dib* mask, float diameter, float hardness) {
  if (!mask || mask->buffer) return false;
  // A NaN or infinite diameter would size the bitmap from garbage.
  if (!(hardness >= 0.0f) || !(diameter > 0.0f) || !std::isfinite(diameter)) return false;
  if (diameter <= 2.0f) {
    const int32_t side = static_cast<int32_t>(std::pow(2.0f, diameter) - 1.0f);
    if (side < 1) return false;
    // Only 1 and 2 are ever asked for; other diameters up to 2 take the
    // nearer fixed mask by the side the formula gives.
    uint8_t* data = const_cast<uint8_t*>(side < 3 ? kMask1 : kMask3);
    return side < 3 ? mask->create(1, 1, VL_DIB_8BPP_MASK, data, 4) : mask->create(3, 3, VL_DIB_8BPP_MASK, data, 4);
  }
  if (diameter > 65536.0f) return false;  // far beyond any pen; keeps the side in range
  const int32_t n = static_cast<int32_t>(std::ceil(diameter));
  const int32_t side = (n % 2 == 1) ? n + 2 : n + 3;
  if (!mask->create(side, side, VL_DIB_8BPP_MASK)) return false;
  mask->clear(0);
  // Tenths of a pixel by which the diameter lies below side - 2, the diameter
  // a mask of this side stands for.
  const float e = std::trunc((static_cast<float>(side) - 2.0f - diameter) * 10.0f);
  if (side == 5) {
    for (int32_t i = 0; i < 5; ++i) {
      uint8_t* row = mask->get_scanline(i);
      for (int32_t j = 0; j < 5; ++j) {
        const float t5 = kMask5[i][j];
        const bool inner = i >= 1 && i <= 3 && j >= 1 && j <= 3;
        const float t3 = inner ? kMask3Rows[i - 1][j - 1] : 0.0f;
        row[j] = ToByte(t5 - (t5 - t3) / 10.0f * e);
      }
    }
    return true;
  }
  const int32_t centre = (side - 1) / 2;
  const float outer = static_cast<float>(centre);
  const float inner = outer * hardness - 2.0f;
  const float smaller_outer = outer - 1.0f;
  const float smaller_inner = smaller_outer * hardness - 2.0f;
  for (int32_t i = 0; i < side; ++i) {
    uint8_t* row = mask->get_scanline(i);
    const float di = static_cast<float>(i - centre);
    for (int32_t j = 0; j < side; ++j) {
      const float dj = static_cast<float>(j - centre);
      const float t = std::sqrt(di * di + dj * dj);
      const float v = DiscValue(t, outer, inner);
      const bool ring = i == 0 || j == 0 || i == side - 1 || j == side - 1;
      if (ring) {
        row[j] = ToByte(v / 20.0f * e);
        continue;
      }
      const float smaller = side == 7 ? static_cast<float>(kMask5[i - 1][j - 1]) : DiscValue(t, smaller_outer, smaller_inner);
      row[j] = ToByte(v - (v - smaller) / 20.0f * e);
    }
  }
  return true;
}

vl_bytestring CRF_InkBrush::GetKey() const {
  vl_bytestring key;
  if (!key.format("%f,%f", static_cast<double>(static_cast<float>(size)), static_cast<double>(hardness)))
    return vl_bytestring();
  return key;
}

const vl_dib* CRF_InkBrush::GetSource() const { return CachedMask(static_cast<float>(size), hardness); }

const vl_dib* CRF_InkBrush::GetDab(float dab_size) const {
  float diameter;
  if (size < 2)
    diameter = 1.0f;
  else if (dab_size <= 2.0f)
    diameter = 2.0f;
  else
    diameter = std::trunc(dab_size * 10.0f) / 10.0f;
  return CachedMask(diameter, hardness);
}

CRF_InkDabCache* CRF_InkDabCache::Instance() {
  if (!g_dab_cache) g_dab_cache = vl_new<CRF_InkDabCache>();
  return g_dab_cache;
}

void CRF_InkDabCache::Release() {
  vl_delete(g_dab_cache);
  g_dab_cache = nullptr;
}

CRF_InkDabCache* CRF_InkDabCache::Peek() { return g_dab_cache; }

CRF_InkDabCache::~CRF_InkDabCache() { DeleteAll(); }

void CRF_InkDabCache::DeleteAll() {
  vl_map_position position = masks_.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    masks_.get_next_assoc(position, key, value);
    vl_delete(static_cast<vl_dib*>(value));
  }
  masks_.remove_all();
  bytes_ = 0;
  ++generation_;
}

const vl_dib* CRF_InkDabCache::Lookup(vl_bytestring_view key) const {
  return static_cast<const vl_dib*>(masks_.get_value(key));
}

bool CRF_InkDabCache::Add(vl_bytestring_view key, vl_dib* mask) {
  const int64_t mask_bytes = static_cast<int64_t>(mask->pitch) * mask->height;
  ++generation_;
  if (bytes_ + mask_bytes > kBudgetBytes) {
    DeleteAll();
    // The new mask stays cached, so the count starts at its size (counting
    // 0 here would let the cache grow past its budget).
    bytes_ = mask_bytes;
  } else {
    bytes_ += mask_bytes;
  }
  if (!masks_.set_at(key, mask)) {
    bytes_ -= mask_bytes;
    vl_delete(mask);
    return false;
  }
  return true;
}
