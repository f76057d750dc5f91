// Round ink brushes and the 8-bit dab masks they are stamped from.
//
// A dab mask is a square 0x108 vl_dib of odd side whose value is the ink
// coverage of each pixel (255 full, 0 none). Diameters up to 2 use fixed
// masks held as constant data; larger ones are raised-cosine discs whose
// fractional diameters blend two neighbouring odd sides, so the ink grows
// smoothly with pressure.
//
// Masks live in one process-wide cache keyed by the text "%f,%f" of the
// diameter and the hardness. Everything here runs on the GUI thread only, so
// the cache has no lock. A mask handed out stays valid only until the next
// addition to the cache (which may empty it) or the next reset: never hold
// one across another GetDab / GetSource call.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_string_maps.h"
#include "engine/graphics/vl_dib.h"

// The round brush of a stroke: nominal diameter in pixels, dab spacing as a
// fraction of the current width and hardness (0..1; the radius inside which
// a dab is fully opaque).
struct CRF_InkBrush {
  int32_t size = 0;
  float spacing = 0.25f;
  float hardness = 1.0f;

  // "%f,%f" of the size (as a float) and the hardness.
  vl_bytestring GetKey() const;
  // The mask at the brush's full size, from the cache or generated and
  // added; null when it cannot be generated.
  const vl_dib* GetSource() const;
  // The mask for one dab of `dab_size` pixels (quantised to 1, 2 or tenths of
  // a pixel); null when it cannot be generated. A cache hit allocates nothing.
  const vl_dib* GetDab(float dab_size) const;
};

// Fills `mask` (a vl_dib without buffer) with the round mask of diameter
// `diameter` and hardness `hardness`. Diameters 1 and 2 refer to constant
// data (the bitmap does not own it). False when the diameter is 0 (or not a
// positive finite number), the hardness is negative, or the bitmap cannot be
// made.
bool RF_MakeRoundDabMask(vl_dib* mask, float diameter, float hardness);

// The process-wide mask cache. Created on first use with an empty map;
// deleted by CRF_InkRenderer::Reset and created again by the next request.
class CRF_InkDabCache {
 public:
  static constexpr int32_t kBudgetBytes = 10 * 1024 * 1024;

  // The cache, created when absent; null only when it cannot be allocated.
  static CRF_InkDabCache* Instance();
  // Deletes the cache with all its masks (a later Instance makes a new one).
  static void Release();
  // The cache if it exists, without creating it (for inspection).
  static CRF_InkDabCache* Peek();

  CRF_InkDabCache() = default;
  ~CRF_InkDabCache();
  CRF_InkDabCache(const CRF_InkDabCache&) = delete;
  CRF_InkDabCache& operator=(const CRF_InkDabCache&) = delete;

  // The cached mask under `key`, or null.
  const vl_dib* Lookup(vl_bytestring_view key) const;
  // Takes ownership of `mask` and stores it under a copy of `key` (the
  // callers only add keys the cache does not hold). When the byte count
  // would pass the budget, every cached mask is deleted first and the count
  // restarts at this mask's bytes. False (mask deleted) when out of memory.
  bool Add(vl_bytestring_view key, vl_dib* mask);

  // Sum of pitch x height of the cached masks.
  int64_t byte_count() const { return bytes_; }
  int32_t entry_count() const { return masks_.get_count(); }
  // Changes with every addition and purge; lets debug builds check that no
  // mask is held across a call that may delete it.
  uint32_t generation() const { return generation_; }

 private:
  void DeleteAll();

  int64_t bytes_ = 0;
  uint32_t generation_ = 0;
  vl_map_bytestring_to_ptr masks_;
};
