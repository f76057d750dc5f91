// Small hostile JBIG2 page data (under 1 KB each) whose declared sizes ask
// for a gigabyte or more. The same bytes are seeds of the jbig2 fuzz corpus.
#pragma once

#include "engine/codec/tests/jbig2_test_support.h"

namespace jbig2_limits {

using jbig2_test::bytes;

// Coded bytes that decode to nothing in particular.
inline bytes noise(size_t n) {
  bytes out;
  uint32_t x = 0x2545F491u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<uint8_t>(x));
  }
  return out;
}

// A 256 x 256 page and one immediate generic region of w x h (arithmetic
// template 0 or MMR) over a few coded bytes.
inline bytes region_on_small_page(uint32_t w, uint32_t h, bool mmr) {
  using namespace jbig2_test;
  bytes data = segment(0, 48, page_info(256, 256));
  bytes region = region_info(w, h, 0, 0);
  region.push_back(mmr ? 1 : 0);
  if (!mmr) append(region, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  append(region, noise(24));
  append(data, segment(1, 38, region));
  return data;
}

// 65536 x 131072 pixels: wider than the page (1 GiB as one bitmap).
inline bytes wide_region() { return region_on_small_page(65536, 131072, false); }
// 256 x 33554432 pixels: far taller than the page (1 GiB).
inline bytes tall_region() { return region_on_small_page(256, 33554432, false); }
// The same height coded with MMR: every row used to be decoded and inverted.
inline bytes tall_mmr_region() { return region_on_small_page(256, 33554432, true); }

// An arithmetic symbol dictionary of 65535 symbols whose first height class
// and first width ask for 65535 x 65535 pixels a symbol.
inline bytes huge_symbols() {
  using namespace jbig2_test;
  bytes dict;
  put16(dict, 0);  // arithmetic, template 0, no refinement
  append(dict, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  put32(dict, 65535);  // exported
  put32(dict, 65535);  // new
  arith_writer w;
  int_encoder iadh, iadw;
  iadh.encode(w, 65535);
  iadw.encode(w, 65535);
  iadw.encode(w, 0);
  append(dict, w.finish());
  append(dict, noise(16));
  bytes data = segment(0, 48, page_info(256, 256));
  append(data, segment(1, 0, dict));
  return data;
}

// Many 16384 x 16384 symbols in one height class over a few bytes: the coder
// runs dry inside the first and each later one used to come out blank.
inline bytes starved_symbols() {
  using namespace jbig2_test;
  bytes dict;
  put16(dict, 0);
  append(dict, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  put32(dict, 65535);
  put32(dict, 65535);
  arith_writer w;
  int_encoder iadh, iadw;
  iadh.encode(w, 16384);
  iadw.encode(w, 16384);
  for (int i = 0; i < 4; ++i) iadw.encode(w, 0);
  append(dict, w.finish());
  bytes data = segment(0, 48, page_info(256, 256));
  append(data, segment(1, 0, dict));
  return data;
}

}  // namespace jbig2_limits
