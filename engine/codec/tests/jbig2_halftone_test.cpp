// Pattern dictionaries and halftone regions.
#include <gtest/gtest.h>

#include "engine/base/vl_memory.h"
#include "engine/codec/tests/jbig2_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace jbig2_test;

namespace {

// Checks pattern dictionaries and halftone regions against a plain pixel model. A list of patterns
// is encoded as a dictionary segment and a grid of gray values as bit planes; both are put into a
// page stream and parsed, and the page is compared with the same grid drawn by simple loops. The
// encoding and drawing helpers each compute the cell positions, so their formulas must stay alike.
// Other cases break one property of a stream and expect a particular error code.
class jbig2_halftone_test : public vl_engine_test {};

// Pattern dictionary data: the collective bitmap with A1 = (-HDPW, 0).
bytes pattern_dict_data(const std::vector<bitmap>& patterns, int hdtemplate = 0) {
  // The list must not be empty, and each pattern must have the size of the first. The dictionary
  // stores the highest index, not the count, so four patterns are written as 3.
  const int pw = patterns[0].w, ph = patterns[0].h;
  bytes d{static_cast<uint8_t>(hdtemplate << 1), static_cast<uint8_t>(pw), static_cast<uint8_t>(ph)};
  put32(d, static_cast<uint32_t>(patterns.size() - 1));
  // The patterns stand side by side in one bitmap: pattern g starts at column g * pw, which is
  // where the decoder cuts it out again.
  bitmap collective(pw * static_cast<int>(patterns.size()), ph);
  for (size_t g = 0; g < patterns.size(); ++g)
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) collective.set(static_cast<int>(g) * pw + x, y, patterns[g].get(x, y));
  const int8_t at[8] = {static_cast<int8_t>(-pw), 0, -3, -1, 2, -2, -2, -2};
  arith_writer w;
  generic_encoder g;
  g.encode(w, collective, hdtemplate, at, false);
  append(d, w.finish());
  return d;
}

// Positions and vectors are in 1/256 pixel, so hrx 512 moves 2 pixels to the right for each
// column. gray is stored row by row; the value of row mg, column ng is at mg * hgw + ng.
struct grid {
  uint32_t hgw, hgh;
  int32_t hgx, hgy;
  uint16_t hrx, hry;
  std::vector<uint32_t> gray;  // hgw * hgh values
};

// Halftone region data, arithmetic, template 0; skipped cells are not coded.
bytes halftone_data(uint32_t hbw, uint32_t hbh, uint8_t flags, const grid& g, int hbpp, int pw, int ph,
                    uint8_t op = 0) {
  bytes d = region_info(hbw, hbh, 0, 0, op);
  d.push_back(flags);
  put32(d, g.hgw);
  put32(d, g.hgh);
  put32(d, static_cast<uint32_t>(g.hgx));
  put32(d, static_cast<uint32_t>(g.hgy));
  put16(d, g.hrx);
  put16(d, g.hry);
  // Bit 3 of the flags turns skipping on.
  const bool skip_on = (flags & 8) != 0;
  bitmap skip(static_cast<int>(g.hgw), static_cast<int>(g.hgh));
  for (uint32_t mg = 0; mg < g.hgh; ++mg)
    for (uint32_t ng = 0; ng < g.hgw; ++ng) {
      // The 64-bit sum keeps large grids from wrapping, and the shift drops the fraction. With hgx
      // -512 and hrx 512, column 0 lies at -2 and, being 2 pixels wide, ends at 0: it is outside
      // the region and skipped. Column 1 lies at 0 and is coded.
      const int64_t x = (int64_t{g.hgx} + mg * int64_t{g.hry} + ng * int64_t{g.hrx}) >> 8;
      const int64_t y = (int64_t{g.hgy} + mg * int64_t{g.hrx} - ng * int64_t{g.hry}) >> 8;
      if (skip_on && (x + pw <= 0 || x >= hbw || y + ph <= 0 || y >= hbh)) skip.set(static_cast<int>(ng), static_cast<int>(mg), 1);
    }
  arith_writer w;
  // One encoder and one writer serve all planes, so the context statistics carry over from plane
  // to plane, as the decoder expects.
  generic_encoder enc;
  // Planes run from the highest bit down, and each lower plane holds its bit XORed with the bit
  // above. With two planes, value 2 gives 1 then 0 ^ 1 = 1, and value 3 gives 1 then 1 ^ 1 = 0.
  for (int j = hbpp - 1; j >= 0; --j) {
    bitmap plane(static_cast<int>(g.hgw), static_cast<int>(g.hgh));
    for (uint32_t i = 0; i < g.hgw * g.hgh; ++i) {
      const uint32_t v = g.gray[i];
      const int bit = static_cast<int>((v >> j) & 1) ^ (j + 1 < hbpp ? static_cast<int>((v >> (j + 1)) & 1) : 0);
      // Skipped cells stay 0 in the plane, because they still count as neighbours in the contexts
      // of coded cells.
      if (!skip.px[i]) plane.px[i] = static_cast<uint8_t>(bit);
    }
    for (int y = 0; y < plane.h; ++y)
      for (int x = 0; x < plane.w; ++x)
        if (!skip.get(x, y)) w.bit(&enc.cx[generic_context(plane, x, y, 0, nominal_at(0))], plane.get(x, y));
  }
  append(d, w.finish());
  return d;
}

std::vector<bitmap> four_patterns() {
  std::vector<bitmap> p(4, bitmap(2, 2));
  // Pattern g has its first g pixels set in row order, so the four differ in their pixel count and
  // a wrong index shows in the picture.
  for (int g = 0; g < 4; ++g)
    for (int i = 0; i < g; ++i) p[static_cast<size_t>(g)].px[static_cast<size_t>(i)] = 1;
  return p;
}

bitmap render(int w, int h, const grid& g, const std::vector<bitmap>& pats, int op, int def = 0) {
  bitmap out(w, h);
  for (auto& px : out.px) px = static_cast<uint8_t>(def);
  for (uint32_t mg = 0; mg < g.hgh; ++mg)
    for (uint32_t ng = 0; ng < g.hgw; ++ng) {
      const int x = static_cast<int>((int64_t{g.hgx} + mg * int64_t{g.hry} + ng * int64_t{g.hrx}) >> 8);
      const int y = static_cast<int>((int64_t{g.hgy} + mg * int64_t{g.hrx} - ng * int64_t{g.hry}) >> 8);
      uint32_t v = g.gray[mg * g.hgw + ng];
      // Values past the end take the last pattern, the rule the decoder is tested for.
      if (v >= pats.size()) v = static_cast<uint32_t>(pats.size() - 1);
      const bitmap& p = pats[v];
      // Cells are drawn row by row in grid order. Where patterns overlap under replace, the later
      // cell wins, so changing this order changes the result.
      for (int yy = 0; yy < p.h; ++yy)
        for (int xx = 0; xx < p.w; ++xx) {
          if (x + xx < 0 || y + yy < 0 || x + xx >= w || y + yy >= h) continue;
          const int d = out.get(x + xx, y + yy), s = p.get(xx, yy);
          out.set(x + xx, y + yy, op == 0 ? (d | s) : op == 2 ? (d ^ s) : s);
        }
    }
  return out;
}

bytes page_with_halftone(const std::vector<bitmap>& pats, const bytes& halftone, uint32_t w, uint32_t h,
                         std::vector<uint32_t> refs = {1}) {
  bytes data = segment(0, 48, page_info(w, h));
  append(data, segment(1, 16, pattern_dict_data(pats)));
  // An intermediate region: it is stored but not drawn on the page. It gives tests a segment to
  // refer to that is not a pattern dictionary.
  append(data, segment(2, 36, generic_region_data(bitmap(2, 2), 0, nominal_at(0), false)));
  append(data, segment(3, 22, halftone, refs));
  return data;
}

}  // namespace

TEST_F(jbig2_halftone_test, pattern_dictionary_cuts_equal_patterns) {
  const std::vector<bitmap> pats = four_patterns();
  parsed p(segment(0, 16, pattern_dict_data(pats)));
  ASSERT_EQ(p.rc, VL_JBIG2_OK);
  vl_jbig2_pattern_dict* dict = p.ctx.segments[0]->pattern_dict();
  ASSERT_NE(dict, nullptr);
  ASSERT_EQ(dict->count, 4u);
  for (int g = 0; g < 4; ++g) EXPECT_TRUE(from_image(dict->patterns[g]) == pats[static_cast<size_t>(g)]);
  // GRAYMAX 0: one pattern.
  parsed one(segment(0, 16, pattern_dict_data({pats[3]})));
  ASSERT_EQ(one.rc, VL_JBIG2_OK);
  EXPECT_EQ(one.ctx.segments[0]->pattern_dict()->count, 1u);
  // GRAYMAX 65536: over the limit.
  bytes big{0, 2, 2};
  // No bitmap data follows, so the limit error shows that the count is refused before any
  // decoding.
  put32(big, 65536);
  parsed over(segment(0, 16, big));
  EXPECT_EQ(over.rc, VL_JBIG2_ERR_LIMIT);
}

TEST_F(jbig2_halftone_test, halftone_regions_place_patterns_by_gray_value) {
  const std::vector<bitmap> pats = four_patterns();
  struct halftone_case {
    const char* name;
    uint8_t flags;
    grid g;
    uint32_t w, h;
  };
  // A step of 256 is one pixel, less than the pattern width of 2, so the last two cases overlap
  // and depend on the operator. In the rotated grid, row 0, column 2 lies at x = (256 + 512) >> 8
  // = 3 and y = (512 - 512) >> 8 = 0.
  const halftone_case cases[] = {
      {"plain grid", 0, {3, 2, 0, 0, 512, 0, {0, 1, 2, 3, 2, 1}}, 6, 4},
      {"skipped left column", 8, {4, 2, -512, 0, 512, 0, {3, 1, 2, 3, 0, 2, 1, 3}}, 6, 4},
      {"rotated grid", 0, {3, 3, 256, 512, 256, 256, {1, 2, 3, 0, 1, 2, 3, 0, 1}}, 8, 8},
      {"replace overlapping", 4 << 4, {4, 1, 0, 0, 256, 0, {3, 0, 3, 1}}, 6, 2},
      {"xor", 2 << 4, {3, 1, 0, 0, 256, 0, {3, 2, 1}}, 5, 2},
  };
  for (const halftone_case& c : cases) {
    // Four patterns need two bit planes.
    const bytes ht = halftone_data(c.w, c.h, c.flags, c.g, 2, 2, 2);
    parsed p(page_with_halftone(pats, ht, c.w, c.h));
    ASSERT_EQ(p.rc, VL_JBIG2_OK) << c.name;
    EXPECT_TRUE(from_image(p.ctx.page_image) == render(static_cast<int>(c.w), static_cast<int>(c.h), c.g, pats, (c.flags >> 4) & 7))
        << c.name;
  }
  vl_jbig2_halftone_region_proc proc;
  // The arguments are row, then column: column 1 gives (-512 + 256) >> 8 = -1.
  proc.HGX = -512;
  proc.HRX = 256;
  EXPECT_EQ(proc.cell_x(0, 0), -2);
  EXPECT_EQ(proc.cell_x(0, 1), -1);
  EXPECT_EQ(proc.cell_y(0, 1), 0);
  proc.HGX = INT32_MAX;
  proc.HRX = 0xFFFF;
  EXPECT_GT(proc.cell_x(0, 0xFFFFFFFF), int64_t{INT32_MAX});  // no 32-bit wrap
}

TEST_F(jbig2_halftone_test, halftone_edge_cases) {
  const std::vector<bitmap> pats = four_patterns();
  {
    // A gray value past the pattern count takes the last pattern.
    const std::vector<bitmap> three(pats.begin(), pats.begin() + 3);
    // Three patterns still need two planes, so the value 3 can be coded although the last index is
    // 2.
    const grid g{2, 1, 0, 0, 512, 0, {3, 1}};
    bytes data = segment(0, 48, page_info(4, 2));
    append(data, segment(1, 16, pattern_dict_data(three)));
    append(data, segment(2, 22, halftone_data(4, 2, 0, g, 2, 2, 2), {1}));
    parsed p(data);
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    EXPECT_TRUE(from_image(p.ctx.page_image) == render(4, 2, g, three, 0));
  }
  {
    // HGW 0: the region is HDEFPIXEL; one pattern gives HBPP 1.
    const grid g{0, 3, 0, 0, 512, 0, {}};
    bytes data = segment(0, 48, page_info(4, 2));
    append(data, segment(1, 16, pattern_dict_data({pats[1]})));
    // Flag 0x80 sets the default pixel to 1. With no columns no pattern is drawn, so the whole
    // region keeps that value.
    append(data, segment(2, 22, halftone_data(4, 2, 0x80, g, 1, 2, 2), {1}));
    parsed p(data);
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    bitmap all(4, 2);
    for (auto& px : all.px) px = 1;
    EXPECT_TRUE(from_image(p.ctx.page_image) == all);
    const grid g1{2, 1, 0, 0, 512, 0, {0, 0}};
    bytes data1 = segment(0, 48, page_info(4, 2));
    append(data1, segment(1, 16, pattern_dict_data({pats[1]})));
    append(data1, segment(2, 22, halftone_data(4, 2, 0, g1, 1, 2, 2), {1}));
    parsed p1(data1);
    ASSERT_EQ(p1.rc, VL_JBIG2_OK);
    EXPECT_TRUE(from_image(p1.ctx.page_image) == render(4, 2, g1, {pats[1]}, 0));
  }
  const grid g{2, 1, 0, 0, 512, 0, {1, 2}};
  // The halftone data is valid, so the failures below come from the references alone: two
  // segments, one of the wrong type, or none.
  const bytes ht = halftone_data(4, 2, 0, g, 2, 2, 2);
  {
    parsed two(page_with_halftone(pats, ht, 4, 2, {1, 2}));
    EXPECT_EQ(two.rc, VL_JBIG2_ERR_FAILED);
    parsed generic(page_with_halftone(pats, ht, 4, 2, {2}));
    EXPECT_EQ(generic.rc, VL_JBIG2_ERR_FAILED);
    parsed none(page_with_halftone(pats, ht, 4, 2, {}));
    EXPECT_EQ(none.rc, VL_JBIG2_ERR_FAILED);
  }
  {
    // Reserved combination operators fail the segment.
    bytes reserved = halftone_data(4, 2, 5 << 4, g, 2, 2, 2);
    parsed p(page_with_halftone(pats, reserved, 4, 2));
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
    bytes region_op = halftone_data(4, 2, 0, g, 2, 2, 2, 6);
    parsed q(page_with_halftone(pats, region_op, 4, 2));
    EXPECT_EQ(q.rc, VL_JBIG2_ERR_FAILED);
  }
  {
    // A grid too large for the gray values is refused.
    const grid huge{0x10000, 0x10000, 0, 0, 256, 0, {}};
    bytes d = region_info(4, 2, 0, 0);
    d.push_back(0);
    put32(d, huge.hgw);
    put32(d, huge.hgh);
    put32(d, 0);
    put32(d, 0);
    put16(d, 256);
    put16(d, 0);
    parsed p(page_with_halftone(pats, d, 4, 2));
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
  }
}
