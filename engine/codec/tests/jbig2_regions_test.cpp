// Generic and refinement regions: fast and general forms, typical
// prediction, MMR, and the reference a refinement segment uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/codec/tests/jbig2_test_support.h"
#include "engine/codec/vl_jbig2.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

using namespace jbig2_test;

namespace {

class jbig2_regions_test : public vl_engine_test {};

// A bitmap with repeated rows so TPGDON has work to do.
bitmap with_repeats(int w, int h, std::mt19937& rng) {
  bitmap b = bitmap::random(w, h, rng, 35);
  for (int y = 1; y < h; y += 3)
    for (int x = 0; x < w; ++x) b.set(x, y, b.get(x, y - 1));
  return b;
}

using generic_form = vl_jbig2_image* (vl_jbig2_generic_region_proc::*)(vl_jbig2_arith_decoder*, vl_jbig2_arith_context*);

bitmap run_generic(const bytes& data, vl_jbig2_generic_region_proc proc, generic_form form) {
  vl_jbig2_stream s(data.data(), static_cast<uint32_t>(data.size()));
  vl_jbig2_arith_context* cx = vl_jbig2_alloc_contexts(65536);
  vl_jbig2_arith_decoder d(&s);
  vl_jbig2_image* image = form ? (proc.*form)(&d, cx) : proc.decode_arith(&d, cx);
  bitmap out = image ? from_image(image) : bitmap();
  vl_delete(image);
  vl_jbig2_free_contexts(cx);
  return out;
}

const generic_form fast[4] = {&vl_jbig2_generic_region_proc::decode_template0_fast,
                              &vl_jbig2_generic_region_proc::decode_template1_fast,
                              &vl_jbig2_generic_region_proc::decode_template2_fast,
                              &vl_jbig2_generic_region_proc::decode_template3_fast};
const generic_form general[4] = {&vl_jbig2_generic_region_proc::decode_template0,
                                 &vl_jbig2_generic_region_proc::decode_template1,
                                 &vl_jbig2_generic_region_proc::decode_template2,
                                 &vl_jbig2_generic_region_proc::decode_template3};

}  // namespace

TEST_F(jbig2_regions_test, fast_and_general_forms_agree_for_every_template) {
  std::mt19937 rng(1);
  for (int t = 0; t < 4; ++t) {
    for (int w : {1, 7, 8, 9, 31, 32, 33, 77}) {
      for (bool tpgdon : {false, true}) {
        const bitmap b = with_repeats(w, 13, rng);
        arith_writer aw;
        generic_encoder g;
        g.encode(aw, b, t, nominal_at(t), tpgdon);
        const bytes data = aw.finish();
        vl_jbig2_generic_region_proc proc;
        proc.GBW = b.w;
        proc.GBH = b.h;
        proc.GBTEMPLATE = static_cast<uint8_t>(t);
        proc.TPGDON = tpgdon;
        proc.set_nominal_at();
        EXPECT_TRUE(run_generic(data, proc, fast[t]) == b) << "fast t" << t << " w" << w << " tp" << tpgdon;
        EXPECT_TRUE(run_generic(data, proc, general[t]) == b) << "general t" << t << " w" << w;
        EXPECT_TRUE(run_generic(data, proc, nullptr) == b);
      }
    }
  }
}

TEST_F(jbig2_regions_test, non_nominal_at_pixels_and_skip_use_the_general_form) {
  std::mt19937 rng(2);
  const bitmap b = with_repeats(40, 12, rng);
  const int8_t at[8] = {3, -1, -3, -1, 2, -2, -1, -2};  // A4 moved to (-1, -2)
  arith_writer aw;
  generic_encoder g;
  g.encode(aw, b, 0, at, true);
  const bytes data = aw.finish();
  vl_jbig2_generic_region_proc proc;
  proc.GBW = b.w;
  proc.GBH = b.h;
  proc.TPGDON = 1;
  std::memcpy(proc.GBAT, at, 8);
  EXPECT_FALSE(proc.at_nominal());
  EXPECT_TRUE(run_generic(data, proc, nullptr) == b);
  // The fast form would read (-2, -2): a different bitmap, so the choice matters.
  EXPECT_FALSE(run_generic(data, proc, &vl_jbig2_generic_region_proc::decode_template0_fast) == b);
}

TEST_F(jbig2_regions_test, empty_regions_consume_nothing_and_tpgdon_first_row_is_white) {
  std::mt19937 rng(3);
  bitmap b = with_repeats(21, 6, rng);
  for (int x = 0; x < b.w; ++x) b.set(x, 0, 0);  // LTP becomes 1 on the first row
  arith_writer aw;
  generic_encoder g;
  g.encode(aw, b, 0, nominal_at(0), true);
  const bytes data = aw.finish();
  vl_jbig2_stream s(data.data(), static_cast<uint32_t>(data.size()));
  vl_jbig2_arith_context* cx = vl_jbig2_alloc_contexts(65536);
  vl_jbig2_arith_decoder d(&s);
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
    vl_jbig2_generic_region_proc empty;
    empty.GBW = w;
    empty.GBH = h;
    empty.set_nominal_at();
    vl_jbig2_image* image = empty.decode_arith(&d, cx);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->buffer, nullptr);
    vl_delete(image);
  }
  vl_jbig2_generic_region_proc proc;
  proc.GBW = b.w;
  proc.GBH = b.h;
  proc.TPGDON = 1;
  proc.set_nominal_at();
  vl_jbig2_image* image = proc.decode_arith(&d, cx);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(from_image(image) == b);
  for (int i = 0; i < image->stride; ++i) EXPECT_EQ(image->buffer[i], 0);
  vl_delete(image);
  vl_jbig2_free_contexts(cx);
}

TEST_F(jbig2_regions_test, mmr_row_decodes_against_white_and_comes_out_inverted) {
  struct mmr_case {
    const char* bits;
    const char* row;
  };
  const mmr_case cases[] = {
      {"1", "00000000"},                   // V0 to the end: all white
      {"001 1000 11 1", "00011000"},       // horizontal: 3 white, 2 black, then V0
      {"001 00110101 000101", "11111111"},  // horizontal: 0 white, 8 black
  };
  for (const mmr_case& c : cases) {
    bit_writer w;
    for (const char* p = c.bits; *p; ++p)
      if (*p != ' ') w.put(*p == '1', 1);
    vl_jbig2_stream s(w.out.data(), static_cast<uint32_t>(w.out.size()));
    vl_jbig2_generic_region_proc proc;
    proc.MMR = 1;
    proc.GBW = 8;
    proc.GBH = 1;
    vl_jbig2_image* image = proc.decode_mmr(&s);
    ASSERT_NE(image, nullptr);
    std::string row;
    for (int x = 0; x < 8; ++x) row += image->get_pixel(x, 0) ? '1' : '0';
    EXPECT_EQ(row, c.row) << c.bits;
    for (int i = 1; i < image->stride; ++i) EXPECT_EQ(image->buffer[i], 0);
    vl_delete(image);
  }
}

TEST_F(jbig2_regions_test, refinement_fast_and_general_forms_agree) {
  using form = vl_jbig2_image* (vl_jbig2_refinement_proc::*)(vl_jbig2_arith_decoder*, vl_jbig2_arith_context*);
  std::mt19937 rng(4);
  for (int t = 0; t < 2; ++t) {
    for (int w : {1, 8, 13, 40}) {
      for (int dy : {0, 1, -2}) {
        for (bool tpgron : {false, true}) {
          const bitmap ref = bitmap::random(w, 9, rng, 40);
          bitmap target = ref;
          for (int i = 0; i < 6; ++i) target.set(static_cast<int>(rng() % w), static_cast<int>(rng() % 9), 1);
          const int8_t grat[4] = {-1, -1, -1, -1};
          arith_writer aw;
          refinement_encoder e;
          e.encode(aw, target, ref, t, grat, 0, dy, tpgron);
          const bytes data = aw.finish();
          vl_jbig2_image* reference = vl_jbig2_image::create(ref.w, ref.h, true);
          for (int y = 0; y < ref.h; ++y)
            for (int x = 0; x < ref.w; ++x) reference->set_pixel(x, y, ref.get(x, y));
          // Junk past the reference's width must read as white.
          if (ref.w % 8) reference->row(0)[(ref.w - 1) / 8] |= static_cast<uint8_t>(0xFF >> (ref.w % 8));
          const form forms[2] = {t ? &vl_jbig2_refinement_proc::decode_template1_fast : &vl_jbig2_refinement_proc::decode_template0_fast,
                                 t ? &vl_jbig2_refinement_proc::decode_template1 : &vl_jbig2_refinement_proc::decode_template0};
          for (form f : forms) {
            vl_jbig2_refinement_proc proc;
            proc.GRW = target.w;
            proc.GRH = target.h;
            proc.GRTEMPLATE = t;
            proc.GRREFERENCE = reference;
            proc.GRREFERENCEDY = dy;
            proc.TPGRON = tpgron;
            std::memcpy(proc.GRAT, grat, 4);
            vl_jbig2_stream s(data.data(), static_cast<uint32_t>(data.size()));
            vl_jbig2_arith_context* cx = vl_jbig2_alloc_contexts(8192);
            vl_jbig2_arith_decoder d(&s);
            vl_jbig2_image* image = (proc.*f)(&d, cx);
            ASSERT_NE(image, nullptr);
            EXPECT_TRUE(from_image(image) == target) << "t" << t << " w" << w << " dy" << dy << " tp" << tpgron;
            vl_delete(image);
            vl_jbig2_free_contexts(cx);
          }
          vl_delete(reference);
        }
      }
    }
  }
}

TEST_F(jbig2_regions_test, refinement_segments_and_their_reference) {
  std::mt19937 rng(5);
  const bitmap base = bitmap::random(16, 8, rng, 40);
  // Immediate refinement without references: refines the page, pixel (x, y) on page (x, y).
  {
    bitmap target(8, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) target.set(x, y, base.get(x, y) ^ ((x + y) % 5 == 0));
    const int8_t grat[4] = {-1, -1, -1, -1};
    arith_writer aw;
    refinement_encoder e;
    e.encode(aw, target, base, 0, grat, 0, 0);
    bytes region = region_info(8, 4, 4, 2, 4);  // REPLACE at (4, 2)
    region.push_back(0);                          // template 0, no TPGRON
    append(region, bytes{0xFF, 0xFF, 0xFF, 0xFF});
    append(region, aw.finish());
    bytes data = segment(0, 48, page_info(16, 8));
    append(data, segment(1, 38, generic_region_data(base, 0, nominal_at(0), false)));
    append(data, segment(2, 42, region));
    parsed p(data);
    EXPECT_EQ(p.rc, VL_JBIG2_OK);
    bitmap expect = base;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) expect.set(x + 4, y + 2, target.get(x, y));
    EXPECT_TRUE(from_image(p.ctx.page_image) == expect);
  }
  // The first referred-to segment decides: a symbol dictionary there fails even
  // when an intermediate region follows.
  {
    bytes dict;
    put16(dict, 0);
    append(dict, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
    put32(dict, 0);
    put32(dict, 0);
    append(dict, bytes{0xFF, 0xAC});
    bytes refine = region_info(16, 8, 0, 0);
    refine.push_back(1);  // template 1
    append(refine, bytes{0, 0, 0xFF, 0xAC});
    bytes data = segment(0, 48, page_info(16, 8));
    append(data, segment(1, 0, dict));
    append(data, segment(2, 36, generic_region_data(base, 0, nominal_at(0), false)));
    for (auto refs : {std::vector<uint32_t>{1, 2}, std::vector<uint32_t>{2, 1}}) {
      bytes all = data;
      append(all, segment(3, 42, refine, refs));
      parsed p(all);
      EXPECT_EQ(p.rc, refs[0] == 1 ? VL_JBIG2_ERR_FAILED : VL_JBIG2_OK);
    }
  }
}

// A region far larger than its data stops once the coder has been starved
// for a long while; the rest of it stays 0 and the parse goes on.
TEST_F(jbig2_regions_test, starved_huge_regions_stop_early) {
  for (uint8_t flags : {uint8_t{0x00}, uint8_t{0x08}, uint8_t{0x06}}) {
    bytes region = region_info(20000, 20000, 0, 0);
    region.push_back(flags);
    if ((flags & 6) == 0) append(region, bytes{3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
    else append(region, bytes{2, 0xFF});
    append(region, bytes{0x12, 0x34});
    bytes data = segment(0, 48, page_info(64, 64));
    append(data, segment(1, 38, region));
    append(data, segment(2, 38, generic_region_data(bitmap(8, 8), 0, nominal_at(0), false)));
    parsed p(data);
    EXPECT_EQ(p.rc, VL_JBIG2_OK);
    EXPECT_EQ(p.ctx.segment_count, 3);
  }
}

// The guard never cuts a real region short: a large, almost white region
// whose last pixel is black (millions of skewed decisions on few bytes).
TEST_F(jbig2_regions_test, long_white_regions_decode_to_their_last_pixel) {
  bitmap b(2000, 2000);
  b.set(1999, 1999, 1);
  b.set(0, 1000, 1);
  arith_writer aw;
  generic_encoder g;
  g.encode(aw, b, 0, nominal_at(0), false);
  const bytes data = aw.finish();
  EXPECT_LT(data.size(), 200u);
  vl_jbig2_generic_region_proc proc;
  proc.GBW = b.w;
  proc.GBH = b.h;
  proc.set_nominal_at();
  const bitmap got = run_generic(data, proc, nullptr);
  EXPECT_EQ(got.get(1999, 1999), 1);
  EXPECT_EQ(got.get(0, 1000), 1);
  EXPECT_TRUE(got == b);
}

// Typical prediction (TPGDON) for every template on bitmaps large enough
// that every pixel context occurs: the context each template's "same as the
// row above" bit is coded in must be the one the standard names, as
// sharing it with pixel contexts changes the coded bits. jbig2dec checks
// the test encoder's contexts independently.
namespace {

// Half the pixels black at random; runs of rows copied from the row above
// (the first row too, which typical prediction compares with white).
bitmap predicted_rows(int w, int h, std::mt19937& rng) {
  bitmap b = bitmap::random(w, h, rng, 50);
  for (int x = 0; x < w; ++x) b.set(x, 0, 0);
  std::uniform_int_distribution<int> d(0, 2);
  for (int y = 1; y < h; ++y)
    if (d(rng) == 0)
      for (int x = 0; x < w; ++x) b.set(x, y, b.get(x, y - 1));
  return b;
}

vl_jbig2_generic_region_proc predicted_proc(const bitmap& b, int t) {
  vl_jbig2_generic_region_proc proc;
  proc.GBW = static_cast<uint32_t>(b.w);
  proc.GBH = static_cast<uint32_t>(b.h);
  proc.GBTEMPLATE = static_cast<uint8_t>(t);
  proc.TPGDON = 1;
  proc.set_nominal_at();
  return proc;
}

bytes coded(const bitmap& b, int t) {
  arith_writer w;
  generic_encoder g;
  g.encode(w, b, t, nominal_at(t), true);
  return w.finish();
}

// A page of one immediate generic region, then end of page.
bytes page_segments(const bitmap& b, int t) {
  bytes out = segment(0, 48, page_info(static_cast<uint32_t>(b.w), static_cast<uint32_t>(b.h)));
  append(out, segment(1, 38, generic_region_data(b, t, nominal_at(t), true)));
  append(out, segment(2, 49, {}));
  return out;
}

int differing(const bitmap& a, const bitmap& b) {
  if (a.w != b.w || a.h != b.h) return -1;
  int n = 0;
  for (size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
  return n;
}

}  // namespace

TEST_F(jbig2_regions_test, every_template_decodes_predicted_rows_exactly) {
  std::mt19937 rng(36);
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "template " << t);
    // Template 0 has 65536 contexts, the others 8192 or 1024.
    const bitmap b = predicted_rows(t == 0 ? 700 : 300, t == 0 ? 600 : 300, rng);
    const bytes data = coded(b, t);
    EXPECT_EQ(differing(run_generic(data, predicted_proc(b, t), fast[t]), b), 0) << "fast form";
    EXPECT_EQ(differing(run_generic(data, predicted_proc(b, t), general[t]), b), 0) << "general form";
    EXPECT_EQ(differing(run_generic(data, predicted_proc(b, t), nullptr), b), 0) << "chosen form";

    // The whole path of a page: segments in, rows out (0 = black there).
    const bytes page = page_segments(b, t);
    const int pitch = (b.w + 31) / 32 * 4;
    bytes buf(static_cast<size_t>(pitch) * b.h, 0);
    ASSERT_EQ(vl_jbig2_decode(b.w, b.h, page.data(), static_cast<uint32_t>(page.size()), nullptr, 0, buf.data(),
                              pitch),
              1);
    EXPECT_EQ(differing(from_decoded(buf, b.w, b.h, pitch), b), 0) << "page";
  }
}

// jbig2dec reads the test encoder's pages to the same pixels, so the
// contexts above are the standard's and not merely the decoder's own.
TEST_F(jbig2_regions_test, jbig2dec_reads_the_coded_pages_to_the_source) {
  VL_REQUIRE_TOOL("jbig2dec");
  std::mt19937 rng(37);
  const std::string dir = ::testing::TempDir();
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "template " << t);
    const bitmap b = predicted_rows(t == 0 ? 400 : 200, t == 0 ? 300 : 200, rng);
    bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
    append(file, page_segments(b, t));
    const std::string stem = dir + "vl_tpgd_" + std::to_string(::getpid()) + "_" + std::to_string(t);
    {
      std::ofstream out(stem + ".jb2", std::ios::binary);
      out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    ASSERT_EQ(std::system(("jbig2dec -q -t pbm -o '" + stem + ".pbm' '" + stem + ".jb2' >/dev/null 2>&1").c_str()), 0);
    std::ifstream in(stem + ".pbm", std::ios::binary);
    const std::string pbm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove((stem + ".jb2").c_str());
    std::remove((stem + ".pbm").c_str());
    // "P4\n<w> <h>\n" then packed rows, 1 = black.
    const std::string head = "P4\n" + std::to_string(b.w) + " " + std::to_string(b.h) + "\n";
    ASSERT_EQ(pbm.compare(0, head.size(), head), 0) << pbm.substr(0, 20);
    const size_t row = static_cast<size_t>(b.w + 7) / 8;
    ASSERT_EQ(pbm.size(), head.size() + row * b.h);
    bitmap got(b.w, b.h);
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x)
        got.set(x, y, (static_cast<uint8_t>(pbm[head.size() + y * row + x / 8]) >> (7 - (x & 7))) & 1);
    EXPECT_EQ(differing(got, b), 0);
  }
}
