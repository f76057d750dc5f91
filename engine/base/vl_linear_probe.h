// The step shared by the linear-probing tables when they remove a key by
// backward shift (no tombstones): after a hole opens at `hole`, the member
// at `next` further along the probe run may move into it only when its home
// cell lies cyclically outside (hole, next]; otherwise a lookup starting at
// its home would stop at the hole before reaching it.
#pragma once

#include <cstdint>

inline bool vl_probe_fills_hole(uint32_t hole, uint32_t next, uint32_t home) {
  return hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
}
