// Symbol dictionaries and text regions, built by test-side encoders.
#include <gtest/gtest.h>

#include "engine/base/vl_memory.h"
#include "engine/codec/tests/jbig2_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace jbig2_test;

namespace {

class jbig2_text_test : public vl_counted_engine_test {};

// One height class: the symbols in it (all of that height; width 0 allowed).
struct height_class {
  int height;
  std::vector<bitmap> symbols;
};

struct dict_options {
  uint32_t exported = 0;                 // SDNUMEXSYMS
  std::vector<int64_t> export_runs;      // IAEX runs (default: 0 then all)
  bool drop_last_oob = false;            // the last class ends with a value, not OOB
  uint16_t extra_flags = 0;
  uint32_t imported = 0;                 // SDNUMINSYMS, for the run default
};

// Arithmetic symbol dictionary data (template 0, nominal AT, no refinement).
bytes symbol_dict_data(const std::vector<height_class>& classes, const dict_options& o) {
  uint32_t count = 0;
  for (const auto& c : classes) count += static_cast<uint32_t>(c.symbols.size());
  bytes d;
  put16(d, o.extra_flags);
  append(d, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  put32(d, o.exported);
  put32(d, count);
  arith_writer w;
  int_encoder iadh, iadw, iaex;
  generic_encoder g;
  int prev_h = 0;
  for (size_t ci = 0; ci < classes.size(); ++ci) {
    const auto& c = classes[ci];
    iadh.encode(w, c.height - prev_h);
    prev_h = c.height;
    int prev_w = 0;
    for (const bitmap& s : c.symbols) {
      iadw.encode(w, s.w - prev_w);
      prev_w = s.w;
      if (s.w > 0 && s.h > 0) g.encode(w, s, 0, nominal_at(0), false);
    }
    if (o.drop_last_oob && ci + 1 == classes.size()) iadw.encode(w, 1);
    else iadw.encode(w, 0, true);
  }
  std::vector<int64_t> runs = o.export_runs;
  if (runs.empty()) runs = {0, int64_t{o.imported} + count};
  for (int64_t r : runs) iaex.encode(w, r);
  append(d, w.finish());
  return d;
}

struct instance {
  int64_t s_delta;  // FS for the first of a strip, IDS for the others
  uint32_t id;
};

struct text_options {
  uint16_t flags = 0;  // text region flags (SBHUFF 0)
  int64_t strip_t = 0;
  int code_length = 0;
};

// Arithmetic text region data: one strip, no refinement.
bytes text_region_data(uint32_t w, uint32_t h, const std::vector<instance>& instances, const text_options& o,
                       uint32_t declared = UINT32_MAX) {
  bytes d = region_info(w, h, 0, 0);
  put16(d, o.flags);
  put32(d, declared == UINT32_MAX ? static_cast<uint32_t>(instances.size()) : declared);
  arith_writer aw;
  int_encoder iadt, iafs, iads;
  iaid_encoder iaid(o.code_length);
  iadt.encode(aw, 0);
  if (!instances.empty()) {
    iadt.encode(aw, o.strip_t);
    for (size_t i = 0; i < instances.size(); ++i) {
      if (i == 0) iafs.encode(aw, instances[i].s_delta);
      else iads.encode(aw, instances[i].s_delta);
      iaid.encode(aw, instances[i].id);
    }
    iads.encode(aw, 0, true);
  }
  append(d, aw.finish());
  return d;
}

bitmap glyph(int w, int h, int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  bitmap b = bitmap::random(w, h, rng, 50);
  b.set(0, 0, 1);
  return b;
}

vl_jbig2_symbol_dict* dict_of(parsed& p, int index) { return p.ctx.segments[index]->symbol_dict(); }

}  // namespace

TEST_F(jbig2_text_test, arithmetic_dictionary_decodes_its_symbols) {
  const std::vector<height_class> classes = {{3, {glyph(4, 3, 1), glyph(9, 3, 2)}}, {7, {glyph(2, 7, 3)}}};
  dict_options o;
  o.exported = 3;
  parsed p(segment(0, 0, symbol_dict_data(classes, o)));
  ASSERT_EQ(p.rc, VL_JBIG2_OK);
  vl_jbig2_symbol_dict* dict = dict_of(p, 0);
  ASSERT_NE(dict, nullptr);
  ASSERT_EQ(dict->exported_count, 3u);
  EXPECT_TRUE(from_image(dict->symbols[0]) == classes[0].symbols[0]);
  EXPECT_TRUE(from_image(dict->symbols[1]) == classes[0].symbols[1]);
  EXPECT_TRUE(from_image(dict->symbols[2]) == classes[1].symbols[0]);
}

TEST_F(jbig2_text_test, dictionary_edge_cases) {
  const std::vector<height_class> classes = {{3, {glyph(4, 3, 1), glyph(9, 3, 2)}}, {5, {glyph(3, 5, 3)}}};
  {
    dict_options o;
    o.exported = 3;
    o.drop_last_oob = true;
    parsed p(segment(0, 0, symbol_dict_data(classes, o)));
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
  }
  {
    // Width 0: null symbols, exported as null entries.
    const std::vector<height_class> zero = {{4, {bitmap(0, 4), glyph(3, 4, 5)}}};
    dict_options o;
    o.exported = 2;
    parsed p(segment(0, 0, symbol_dict_data(zero, o)));
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    ASSERT_EQ(dict_of(p, 0)->exported_count, 2u);
    EXPECT_EQ(dict_of(p, 0)->symbols[0], nullptr);
    EXPECT_TRUE(from_image(dict_of(p, 0)->symbols[1]) == zero[0].symbols[1]);
  }
  struct export_case {
    uint32_t declared;
    std::vector<int64_t> runs;
    std::vector<int> expect;  // indexes of the new symbols exported, in order
    int32_t rc;
  };
  const export_case cases[] = {
      {3, {0, 3}, {0, 1, 2}, VL_JBIG2_OK},
      {1, {0, 3}, {0}, VL_JBIG2_OK},          // fewer than flagged: the first ones
      {9, {1, 2}, {1, 2}, VL_JBIG2_OK},       // more than flagged: the flagged count
      {3, {1, 1, 1}, {1}, VL_JBIG2_OK},
      {3, {0, 4}, {}, VL_JBIG2_ERR_FAILED},   // a run past the end
      {3, {-1, 4}, {}, VL_JBIG2_ERR_FAILED},  // a negative run
  };
  for (const export_case& c : cases) {
    dict_options o;
    o.exported = c.declared;
    o.export_runs = c.runs;
    parsed p(segment(0, 0, symbol_dict_data(classes, o)));
    ASSERT_EQ(p.rc, c.rc);
    if (c.rc != VL_JBIG2_OK) continue;
    vl_jbig2_symbol_dict* dict = dict_of(p, 0);
    ASSERT_EQ(dict->exported_count, c.expect.size());
    const bitmap* all[3] = {&classes[0].symbols[0], &classes[0].symbols[1], &classes[1].symbols[0]};
    for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_TRUE(from_image(dict->symbols[i]) == *all[c.expect[i]]);
  }
  {
    // Too many symbols for the limit.
    bytes d;
    put16(d, 0);
    append(d, bytes(8, 0));
    put32(d, 70000);
    put32(d, 1);
    parsed p(segment(0, 0, d));
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_LIMIT);
  }
}

TEST_F(jbig2_text_test, imported_symbols_are_exported_as_separate_copies) {
  const std::vector<height_class> classes = {{3, {glyph(4, 3, 1), glyph(6, 3, 2)}}};
  dict_options a;
  a.exported = 2;
  bytes data = segment(0, 0, symbol_dict_data(classes, a));
  dict_options b;
  b.exported = 2;
  b.imported = 2;
  append(data, segment(1, 0, symbol_dict_data({}, b), {0}));
  {
    parsed p(data);
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    vl_jbig2_symbol_dict* first = dict_of(p, 0);
    vl_jbig2_symbol_dict* second = dict_of(p, 1);
    ASSERT_EQ(second->exported_count, 2u);
    EXPECT_NE(second->symbols[0], first->symbols[0]);
    EXPECT_NE(second->symbols[0]->buffer, first->symbols[0]->buffer);
    // Dropping the importing dictionary leaves the imported symbols intact.
    p.ctx.segments[1]->clear_result();
    EXPECT_TRUE(from_image(first->symbols[1]) == classes[0].symbols[1]);
  }
  {
    parsed p(data);
    vl_jbig2_symbol_dict* second = dict_of(p, 1);
    p.ctx.segments[0]->clear_result();
    EXPECT_TRUE(from_image(second->symbols[0]) == classes[0].symbols[0]);
  }
  // A reference to a missing segment fails.
  bytes missing = segment(3, 0, symbol_dict_data({}, b), {2});
  parsed p(missing);
  EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
}

namespace {

// Page data: a dictionary of the given glyphs and an immediate text region.
bytes text_page(const std::vector<bitmap>& glyphs, const bytes& region, uint32_t w, uint32_t h) {
  std::vector<height_class> classes;
  for (const bitmap& g : glyphs) classes.push_back({g.h, {g}});
  dict_options o;
  o.exported = static_cast<uint32_t>(glyphs.size());
  bytes data = segment(0, 48, page_info(w, h));
  append(data, segment(1, 0, symbol_dict_data(classes, o)));
  append(data, segment(2, 6, region, {1}));
  return data;
}

bitmap place(bitmap page, const bitmap& g, int x, int y) {
  for (int yy = 0; yy < g.h; ++yy)
    for (int xx = 0; xx < g.w; ++xx)
      if (g.get(xx, yy) && x + xx >= 0 && y + yy >= 0 && x + xx < page.w && y + yy < page.h) page.set(x + xx, y + yy, 1);
  return page;
}

}  // namespace

TEST_F(jbig2_text_test, arithmetic_text_region_places_instances_by_corner_and_offset) {
  const std::vector<bitmap> glyphs = {glyph(5, 4, 7), glyph(3, 4, 8)};
  struct place_case {
    int refcorner;
    int dsoffset_field;
    int64_t ids;
    int second_x;
  };
  const place_case cases[] = {
      {1, 0, 1, 15},   // TOPLEFT: covers 10..14, CURS 14, next at 15
      {3, 0, 1, 15},   // TOPRIGHT: the same columns and the same CURS
      {1, 31, 2, 15},  // SBDSOFFSET field 31 is -1
      {1, 15, 2, 31},  // and 15 is 15
  };
  for (const place_case& c : cases) {
    text_options o;
    o.flags = static_cast<uint16_t>((c.refcorner << 4) | (c.dsoffset_field << 10));
    o.strip_t = c.refcorner == 1 || c.refcorner == 3 ? 2 : 5;  // top or bottom reference row
    o.code_length = 1;
    const bytes region = text_region_data(40, 8, {{10, 0}, {c.ids, 1}}, o);
    parsed p(text_page(glyphs, region, 40, 8));
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    const int top = 2;
    bitmap expect = place(place(bitmap(40, 8), glyphs[0], 10, top), glyphs[1], c.second_x, top);
    EXPECT_TRUE(from_image(p.ctx.page_image) == expect) << "corner " << c.refcorner << " field " << c.dsoffset_field;
  }
}

TEST_F(jbig2_text_test, text_region_edge_cases) {
  const std::vector<bitmap> glyphs = {glyph(5, 4, 7), glyph(3, 4, 8)};
  {
    // No instances: SBREG is SBDEFPIXEL everywhere; composed with REPLACE it covers the page.
    text_options o;
    o.flags = static_cast<uint16_t>(1 << 9);
    bytes region = text_region_data(12, 3, {}, o);
    region[16] = 4;  // REPLACE
    parsed p(text_page(glyphs, region, 12, 3));
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    bitmap all(12, 3);
    for (auto& px : all.px) px = 1;
    EXPECT_TRUE(from_image(p.ctx.page_image) == all);
  }
  {
    // A symbol ID at or beyond SBNUMSYMS fails the region.
    text_options o;
    o.code_length = 1;
    o.flags = 1 << 4;
    const std::vector<bitmap> one = {glyphs[0]};
    const bytes bad = text_region_data(20, 6, {{2, 0}, {1, 1}}, o);
    parsed p(text_page(one, bad, 20, 6));
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
  }
  {
    // More instances than declared in a strip: refused instead of running on.
    text_options o;
    o.code_length = 1;
    o.flags = 1 << 4;
    const bytes region = text_region_data(20, 6, {{2, 0}, {1, 1}, {1, 0}}, o, 2);
    parsed p(text_page(glyphs, region, 20, 6));
    EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
  }
}

namespace {

// Huffman text region with one refined instance of symbol 0 (B.6 FS, B.8 DS,
// B.11 DT, B.14 for the RD values except RDW from B.15, B.1 RSIZE).
bytes huffman_refined_region(const bitmap& target, const bitmap& reference, int64_t rdw, int64_t rdx, int rsize_adjust,
                             int* dx_used) {
  bytes d = region_info(static_cast<uint32_t>(target.w + 4), static_cast<uint32_t>(target.h + 2), 0, 0);
  // SBHUFF, SBREFINE, REFCORNER TOPLEFT, SBRTEMPLATE 1.
  put16(d, static_cast<uint16_t>(1 | 2 | (1 << 4) | (1 << 15)));
  // SBHUFFRDW = B.15 (1), the others B.14 / defaults.
  put16(d, static_cast<uint16_t>(1 << 6));
  put32(d, 1);
  bit_writer w;
  // Symbol ID table for 1 symbol: run codes 6 bits each, symbol 0 has length 1.
  for (int i = 0; i < 35; ++i) w.put(6, 4);
  w.put(1, 6);
  w.align();
  auto* b6 = vl_jbig2_standard_table(6);
  auto* b8 = vl_jbig2_standard_table(8);
  auto* b11 = vl_jbig2_standard_table(11);
  auto* b14 = vl_jbig2_standard_table(14);
  auto* b15 = vl_jbig2_standard_table(15);
  auto* b1 = vl_jbig2_standard_table(1);
  EXPECT_TRUE(huff_put(w, *b11, 1));  // initial DT: STRIPT = -1
  EXPECT_TRUE(huff_put(w, *b11, 2));  // strip DT: STRIPT = 1
  EXPECT_TRUE(huff_put(w, *b6, 1));   // FS
  w.put(0, 1);                        // symbol 0, code "0"
  w.put(1, 1);                        // RI
  EXPECT_TRUE(huff_put(w, *b15, rdw));
  EXPECT_TRUE(huff_put(w, *b14, 0));  // RDH
  EXPECT_TRUE(huff_put(w, *b14, rdx));
  EXPECT_TRUE(huff_put(w, *b14, 0));  // RDY
  *dx_used = static_cast<int>((rdw >= 0 ? rdw / 2 : -((-rdw + 1) / 2)) + rdx);
  arith_writer aw;
  refinement_encoder e;
  const int8_t grat[4] = {};
  e.encode(aw, target, reference, 1, grat, *dx_used, 0);
  const bytes refinement = aw.finish();
  EXPECT_TRUE(huff_put(w, *b1, static_cast<int64_t>(refinement.size()) + rsize_adjust));
  w.align();
  append(w.out, refinement);
  w.bit = 0;
  EXPECT_TRUE(huff_put(w, *b8, 0, true));  // end of strip
  for (auto* t : {b6, b8, b11, b14, b15, b1}) vl_delete(t);
  append(d, w.out);
  return d;
}

}  // namespace

TEST_F(jbig2_text_test, huffman_refinement_uses_floor_half_width_and_checks_its_size) {
  const bitmap reference = glyph(9, 4, 11);
  bitmap target(6, 4);  // RDW -3
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) target.set(x, y, reference.get(x + 1, y) ^ (x == y));
  for (int adjust : {0, -1, 1}) {
    int dx = 0;
    const bytes region = huffman_refined_region(target, reference, -3, 1, adjust, &dx);
    EXPECT_EQ(dx, -1);  // floor(-3 / 2) + 1
    std::vector<height_class> classes = {{4, {reference}}};
    dict_options o;
    o.exported = 1;
    bytes data = segment(0, 48, page_info(10, 6));
    append(data, segment(1, 0, symbol_dict_data(classes, o)));
    append(data, segment(2, 6, region, {1}));
    parsed p(data);
    if (adjust != 0) {
      EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED) << adjust;
      continue;
    }
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    // TOPLEFT at S = 1, T = 1.
    EXPECT_TRUE(from_image(p.ctx.page_image) == place(bitmap(10, 6), target, 1, 1));
  }
}

TEST_F(jbig2_text_test, refinement_aggregate_dictionary) {
  const bitmap base = glyph(7, 5, 21);
  bitmap refined = base;
  refined.set(3, 2, 1 - refined.get(3, 2));
  // Dictionary 1 imports `base` and makes one symbol by refining it (REFAGGNINST 1).
  auto refagg_dict = [&](int64_t ninst) {
    bytes d;
    put16(d, static_cast<uint16_t>(2 | (1 << 12)));  // SDREFAGG, refinement template 1
    append(d, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
    put32(d, 1);
    put32(d, 1);
    arith_writer w;
    int_encoder iadh, iadw, iaex, iaai, iardx, iardy;
    iaid_encoder iaid(1);
    refinement_encoder r;
    iadh.encode(w, refined.h);
    iadw.encode(w, refined.w);
    iaai.encode(w, ninst);
    iaid.encode(w, 0);
    iardx.encode(w, 0);
    iardy.encode(w, 0);
    const int8_t grat[4] = {};
    r.encode(w, refined, base, 1, grat, 0, 0);
    iadw.encode(w, 0, true);
    iaex.encode(w, 1);  // skip the imported one
    iaex.encode(w, 1);
    append(d, w.finish());
    return d;
  };
  std::vector<height_class> classes = {{5, {base}}};
  dict_options o;
  o.exported = 1;
  for (int64_t ninst : {1, 0, -2}) {
    bytes data = segment(0, 0, symbol_dict_data(classes, o));
    append(data, segment(1, 0, refagg_dict(ninst), {0}));
    parsed p(data);
    if (ninst != 1) {
      EXPECT_EQ(p.rc, VL_JBIG2_ERR_FAILED);
      continue;
    }
    ASSERT_EQ(p.rc, VL_JBIG2_OK);
    vl_jbig2_symbol_dict* dict = dict_of(p, 1);
    ASSERT_EQ(dict->exported_count, 1u);
    EXPECT_TRUE(from_image(dict->symbols[0]) == refined);
  }
}

TEST_F(jbig2_text_test, huffman_dictionary_with_uncompressed_collective_bitmap) {
  const bitmap a = glyph(5, 3, 31), b = glyph(4, 3, 32);
  bytes d;
  put16(d, 1);  // SDHUFF; DH B.4, DW B.2, BMSIZE B.1
  put32(d, 2);
  put32(d, 2);
  auto* b4 = vl_jbig2_standard_table(4);
  auto* b2 = vl_jbig2_standard_table(2);
  auto* b1 = vl_jbig2_standard_table(1);
  // B.2 has no negative deltas: widths 4, then 5.
  bit_writer w;
  EXPECT_TRUE(huff_put(w, *b4, 3));  // HCHEIGHT 3
  EXPECT_TRUE(huff_put(w, *b2, 4));
  EXPECT_TRUE(huff_put(w, *b2, 1));
  EXPECT_TRUE(huff_put(w, *b2, 0, true));
  EXPECT_TRUE(huff_put(w, *b1, 0));  // BMSIZE 0: stored rows
  w.align();
  // Collective bitmap 9 x 3: b then a.
  for (int y = 0; y < 3; ++y) {
    uint32_t row = 0;
    for (int x = 0; x < 4; ++x) row = (row << 1) | static_cast<uint32_t>(b.get(x, y));
    for (int x = 0; x < 5; ++x) row = (row << 1) | static_cast<uint32_t>(a.get(x, y));
    w.put(row << 7, 16);
  }
  EXPECT_TRUE(huff_put(w, *b1, 0));
  EXPECT_TRUE(huff_put(w, *b1, 2));
  for (auto* t : {b4, b2, b1}) vl_delete(t);
  append(d, w.out);
  parsed p(segment(0, 0, d));
  ASSERT_EQ(p.rc, VL_JBIG2_OK);
  vl_jbig2_symbol_dict* dict = dict_of(p, 0);
  ASSERT_EQ(dict->exported_count, 2u);
  EXPECT_TRUE(from_image(dict->symbols[0]) == b);
  EXPECT_TRUE(from_image(dict->symbols[1]) == a);
  // Cut short inside the stored rows: fails.
  bytes cut = d;
  cut.resize(cut.size() - 5);
  parsed q(segment(0, 0, cut));
  EXPECT_EQ(q.rc, VL_JBIG2_ERR_FAILED);
}
