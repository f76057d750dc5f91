// Typical prediction (TPGDON) of generic regions for every template, on
// bitmaps large enough that every pixel context occurs, so that the
// context each template's "same as the row above" bit is coded in must be
// the one the standard names: sharing it with pixel contexts changes the
// coded bits. jbig2dec checks the test encoder's contexts independently.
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

class jbig2_typical_prediction_test : public vl_engine_test {};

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

using generic_form = vl_jbig2_image* (vl_jbig2_generic_region_proc::*)(vl_jbig2_arith_decoder*,
                                                                      vl_jbig2_arith_context*);

bitmap decode_with(const bytes& data, const bitmap& shape, int t, generic_form form) {
  vl_jbig2_generic_region_proc proc;
  proc.GBW = static_cast<uint32_t>(shape.w);
  proc.GBH = static_cast<uint32_t>(shape.h);
  proc.GBTEMPLATE = static_cast<uint8_t>(t);
  proc.TPGDON = 1;
  proc.set_nominal_at();
  vl_jbig2_stream s(data.data(), static_cast<uint32_t>(data.size()));
  vl_jbig2_arith_context* cx = vl_jbig2_alloc_contexts(65536);
  vl_jbig2_arith_decoder d(&s);
  vl_jbig2_image* image = form ? (proc.*form)(&d, cx) : proc.decode_arith(&d, cx);
  bitmap out = image ? from_image(image) : bitmap();
  vl_delete(image);
  vl_jbig2_free_contexts(cx);
  return out;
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

TEST_F(jbig2_typical_prediction_test, every_template_decodes_predicted_rows_exactly) {
  const generic_form fast[4] = {&vl_jbig2_generic_region_proc::decode_template0_fast,
                                &vl_jbig2_generic_region_proc::decode_template1_fast,
                                &vl_jbig2_generic_region_proc::decode_template2_fast,
                                &vl_jbig2_generic_region_proc::decode_template3_fast};
  const generic_form general[4] = {&vl_jbig2_generic_region_proc::decode_template0,
                                   &vl_jbig2_generic_region_proc::decode_template1,
                                   &vl_jbig2_generic_region_proc::decode_template2,
                                   &vl_jbig2_generic_region_proc::decode_template3};
  std::mt19937 rng(36);
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "template " << t);
    // Template 0 has 65536 contexts, the others 8192 or 1024.
    const bitmap b = predicted_rows(t == 0 ? 700 : 300, t == 0 ? 600 : 300, rng);
    const bytes data = coded(b, t);
    EXPECT_EQ(differing(decode_with(data, b, t, fast[t]), b), 0) << "fast form";
    EXPECT_EQ(differing(decode_with(data, b, t, general[t]), b), 0) << "general form";
    EXPECT_EQ(differing(decode_with(data, b, t, nullptr), b), 0) << "chosen form";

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
TEST_F(jbig2_typical_prediction_test, jbig2dec_reads_the_coded_pages_to_the_source) {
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
