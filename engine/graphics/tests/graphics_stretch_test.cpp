// The image stretcher, the bitmap storer and the image transformer.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics/tests/graphics_test_support.h"
#include "engine/graphics/vl_image_stretcher.h"
#include "engine/graphics/vl_image_transformer.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using namespace gfx_test;

class stretch_test : public vl_engine_test {};

// Records the order of delivered rows.
class recording_sink final : public vli_scanline_compositor {
 public:
  std::vector<int32_t> lines;
  std::vector<std::vector<uint8_t>> rows;
  int32_t width = 0, format = 0;
  bool set_info(int32_t w, int32_t, int32_t f, const uint32_t*) override {
    width = w;
    format = f;
    return true;
  }
  void compose_scanline(int32_t line, const uint8_t* row, const uint8_t*) override {
    lines.push_back(line);
    rows.emplace_back(row, row + width * ((format & 0xFF) / 8));
  }
};

TEST_F(stretch_test, kernel_table_follows_the_cubic_formula) {
  const int32_t* k = vl_bicubic_kernel();
  EXPECT_EQ(k[0], 256);
  EXPECT_EQ(k[64], 228);
  EXPECT_EQ(k[128], 160);
  EXPECT_EQ(k[256], 0);
  EXPECT_LT(k[320], 0);
  EXPECT_LT(k[384], 0);
  for (int x = 512; x < 768; ++x) EXPECT_EQ(k[x], 0) << x;
  for (int f = 0; f <= 256; f += 17) {
    int32_t w[4];
    vl_bicubic_taps(f, w);
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 256) << f;
  }
}

TEST_F(stretch_test, bilinear_and_box_samples) {
  dib_ptr row = make_gray({{0, 255}});
  dib_ptr up(row->stretch_to(4, 1, VL_STRETCH_BILINEAR));
  ASSERT_TRUE(up);
  EXPECT_EQ(row_bytes(*up, 0, 4), (std::vector<uint8_t>{0, 0, 127, 255}));
  dib_ptr four = make_gray({{0, 255, 255, 0}});
  dib_ptr down(four->stretch_to(2, 1, 0));
  ASSERT_TRUE(down);
  EXPECT_EQ(row_bytes(*down, 0, 2), (std::vector<uint8_t>{127, 127}));
  vl_resample_weights w;
  ASSERT_TRUE(w.calc(2, 0, 2, 4, 0, 4, 0));
  EXPECT_EQ(w.entry(0)[0], 0);
  EXPECT_EQ(w.entry(0)[1], 1);  // the zero-weight third tap is dropped
  EXPECT_EQ(w.entry(0)[2], 32768);
  EXPECT_EQ(w.entry(1)[0], 2);
}

TEST_F(stretch_test, large_enlargement_of_one_bit_stays_nearest) {
  dib_ptr mono = make_dib(4, 4, VL_DIB_1BPP_RGB);
  mono->get_scanline(1)[0] = 0x60;  // pixels 1 and 2 of row 1
  dib_ptr big(mono->stretch_to(40, 40, 0));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->get_format(), VL_DIB_8BPP_RGB);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint8_t want = (y / 10 == 1 && (x / 10 == 1 || x / 10 == 2)) ? 255 : 0;
      ASSERT_EQ(big->get_scanline(y)[x], want) << x << "," << y;
    }
  vl_dib_storer storer;
  vl_image_stretcher s;
  s.start(&storer, mono.get(), 40, 40, vl_rect(0, 0, 40, 40), 0);
  ASSERT_TRUE(s.engine());
  EXPECT_EQ(s.engine()->flags(), 0);
  vl_image_stretcher small;
  vl_dib_storer storer2;
  small.start(&storer2, mono.get(), 8, 8, vl_rect(0, 0, 8, 8), 0);
  EXPECT_EQ(small.engine()->flags(), VL_STRETCH_BILINEAR);  // under 8x the area
}

TEST_F(stretch_test, one_bit_palette_gives_a_ramp) {
  dib_ptr mono = make_dib(2, 1, VL_DIB_1BPP_RGB);
  mono->build_palette();
  mono->palette[0] = 0xFFFF0000u;
  mono->palette[1] = 0xFF0000FFu;
  mono->get_scanline(0)[0] = 0x40;
  dib_ptr out(mono->stretch_to(4, 2, 0));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->get_format(), VL_DIB_8BPP_RGB);
  ASSERT_TRUE(out->palette);
  EXPECT_EQ(out->palette[0], 0xFFFF0000u);
  EXPECT_EQ(out->palette[255], 0xFF0000FFu);
  EXPECT_EQ(out->palette[128], 0xFF000000u | (255 - 255 * 128 / 255) << 16 | (255 * 128 / 255));
}

TEST_F(stretch_test, progressive_threshold_and_pauses_do_not_change_output) {
  for (auto [w, h, want] : {std::tuple{1000, 1000, true}, {999, 1000, false}}) {
    dib_ptr src = make_dib(w, h, VL_DIB_8BPP_MASK);
    vl_dib_storer storer;
    vl_image_stretcher s;
    EXPECT_EQ(s.start(&storer, src.get(), 100, 100, vl_rect(0, 0, 100, 100), 0), want) << w;
    vl_image_stretcher q;
    vl_dib_storer storer2;
    EXPECT_EQ(q.start(&storer2, src.get(), 100, 100, vl_rect(0, 0, 100, 100), VL_STRETCH_QUICK), want) << w;
  }
  dib_ptr src = make_dib(1000, 1000, VL_DIB_ARGB);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; x += 7) src->set_pixel(x, y, 0x80000000u | static_cast<uint32_t>(x * 7919 + y * 104729));
  for (int32_t flags : {0, VL_STRETCH_BILINEAR, VL_STRETCH_BICUBIC}) {
    dib_ptr straight(src->stretch_to(333, 1234, flags));
    ASSERT_TRUE(straight);
    vl_dib_storer storer;
    vl_image_stretcher s;
    always_pause pause;
    ASSERT_TRUE(s.start(&storer, src.get(), 333, 1234, vl_rect(0, 0, 333, 1234), flags));
    int calls = 0;
    while (s.continue_stretch(&pause)) ++calls;
    EXPECT_GT(calls, 50);
    ASSERT_TRUE(storer.get_bitmap());
    EXPECT_EQ(all_bytes(*storer.get_bitmap()), all_bytes(*straight)) << flags;
  }
}

TEST_F(stretch_test, mirroring_and_quick_rows_bottom_up) {
  dib_ptr row = make_gray({{10, 20, 30}, {40, 50, 60}});
  dib_ptr mirrored(row->stretch_to(-3, 2, 0));
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(row_bytes(*mirrored, 0, 3), (std::vector<uint8_t>{30, 20, 10}));
  dib_ptr quick(row->stretch_to(-3, -2, VL_STRETCH_QUICK));
  ASSERT_TRUE(quick);
  EXPECT_EQ(row_bytes(*quick, 0, 3), (std::vector<uint8_t>{60, 50, 40}));
  recording_sink sink;
  vl_image_stretcher s;
  EXPECT_FALSE(s.start(&sink, row.get(), 3, -2, vl_rect(0, 0, 3, 2), VL_STRETCH_QUICK));
  EXPECT_EQ(sink.lines, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(sink.rows[0], (std::vector<uint8_t>{10, 20, 30}));
  // Same size is a clone; a clip keeps part of the result.
  dib_ptr same(row->stretch_to(3, 2, 0));
  EXPECT_EQ(all_bytes(*same), all_bytes(*row));
  const vl_rect clip(1, 1, 3, 2);
  dib_ptr part(row->stretch_to(-3, 2, 0, &clip));
  ASSERT_TRUE(part);
  EXPECT_EQ(row_bytes(*part, 0, 2), (std::vector<uint8_t>{50, 40}));
  const vl_rect nothing(5, 5, 6, 6);
  EXPECT_EQ(row->stretch_to(3, 3, 0, &nothing), nullptr);
}

TEST_F(stretch_test, uniform_images_stay_exact) {
  // Rounded box weights once summed past 65536 * 256 / 255 and wrapped
  // white to black; they now add up to 65536 exactly.
  for (int32_t format : {VL_DIB_ARGB, VL_DIB_RGB, VL_DIB_8BPP_MASK, VL_DIB_RGBA, VL_DIB_CMYK}) {
    dib_ptr src = make_dib(37, 23, format);
    const uint32_t color = (format & 0x400) ? 0xFFFEFDFCu : 0xFFFFFFFFu;
    src->clear(color);
    for (auto [w, h] : {std::pair{11, 5}, {3, 2}, {100, 71}, {37 * 9, 23 * 9}, {-50, 30}, {7, 200}}) {
      for (int32_t flags : {0, VL_STRETCH_QUICK, VL_STRETCH_BILINEAR, VL_STRETCH_BICUBIC}) {
        dib_ptr out(src->stretch_to(w, h, flags));
        ASSERT_TRUE(out) << std::hex << format << " " << w << "x" << h << " " << flags;
        for (int y = 0; y < out->height; ++y)
          for (int x = 0; x < out->width; ++x)
            ASSERT_EQ(out->get_pixel(x, y), src->get_pixel(0, 0))
                << std::hex << format << std::dec << " " << w << "x" << h << " flags " << flags << " at " << x << ","
                << y;
        if (out->alpha_mask) {
          for (int y = 0; y < out->height; ++y) ASSERT_EQ(out->alpha_mask->get_scanline(y)[out->width - 1], 255);
        }
      }
    }
  }
}

TEST_F(stretch_test, alpha_weighted_sums_and_storer_masks) {
  // A transparent pixel's colour does not bleed into its neighbour.
  dib_ptr argb = make_dib(2, 1, VL_DIB_ARGB);
  argb->set_pixel(0, 0, 0xFFFF0000u);
  argb->set_pixel(1, 0, 0x000000FFu);
  dib_ptr up(argb->stretch_to(4, 1, VL_STRETCH_BILINEAR));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->get_pixel(2, 0) & 0x00FFFFFF, 0x00FF0000u);
  EXPECT_EQ(up->get_pixel(2, 0) >> 24, 127u);
  // 0x218: the storer keeps colour rows and alpha rows.
  dib_ptr rgba = make_dib(4, 2, VL_DIB_RGBA);
  rgba->clear(0xFF336699u);
  std::memset(rgba->alpha_mask->get_scanline(1), 0x40, 4);
  for (int32_t flags : {0, VL_STRETCH_QUICK}) {
    dib_ptr out(rgba->stretch_to(2, 4, flags));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->get_format(), VL_DIB_RGBA);
    EXPECT_EQ(out->get_pixel(1, 0), 0xFF336699u) << flags;
    EXPECT_EQ(out->alpha_mask->get_scanline(0)[1], 0xFF) << flags;
    // Alpha-weighted sums truncate: a translucent level may lose one step.
    EXPECT_NEAR(out->alpha_mask->get_scanline(3)[1], 0x40, 1) << flags;
  }
}

TEST_F(stretch_test, destination_formats_per_source) {
  struct row {
    int32_t format;
    bool palette;
    int32_t want;
  };
  const row rows[] = {
      {VL_DIB_8BPP_RGB, true, VL_DIB_RGB},     {VL_DIB_8BPP_RGBA, true, VL_DIB_RGBA},
      {VL_DIB_8BPP_CMYK, true, VL_DIB_CMYK},   {VL_DIB_8BPP_CMYKA, true, VL_DIB_CMYKA},
      {VL_DIB_8BPP_RGBA, false, VL_DIB_8BPP_RGBA}, {VL_DIB_1BPP_MASK, false, VL_DIB_8BPP_MASK},
      {VL_DIB_1BPP_CMYK, false, VL_DIB_8BPP_CMYK},
  };
  for (const row& r : rows) {
    dib_ptr src = make_dib(6, 4, r.format);
    if (r.palette) {
      src->build_palette();
      src->palette[3] = (r.format & 0x400) ? 0x01020304u : 0xFF102030u;
    }
    std::memset(src->buffer, (r.format & 0xFF) == 1 ? 0xFF : 3, static_cast<size_t>(src->pitch) * 4);
    if (src->alpha_mask) std::memset(src->alpha_mask->buffer, 0x80, static_cast<size_t>(src->alpha_mask->pitch) * 4);
    for (int32_t flags : {0, VL_STRETCH_QUICK, VL_STRETCH_BICUBIC}) {
      dib_ptr out(src->stretch_to(9, 2, flags));
      ASSERT_TRUE(out) << std::hex << r.format;
      EXPECT_EQ(out->get_format(), r.want) << std::hex << r.format << " " << flags;
      // Alpha-weighted sums pass through 8-bit premultiplied rows: small
      // values under partial alpha may lose one step.
      const int slack = src->alpha_mask ? 1 : 0;
      if (r.palette) {
        const uint32_t got = out->get_pixel(8, 1), want = src->palette[3];
        for (int shift = 0; shift < 24; shift += 8)
          EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), slack)
              << std::hex << r.format << " " << flags;
      } else if ((r.format & 0xFF) == 8) {
        EXPECT_NEAR(out->get_scanline(1)[8], 3, slack) << std::hex << r.format;  // gray divided back by its alpha
      } else {
        EXPECT_EQ(out->get_scanline(1)[8], 0xFF) << std::hex << r.format;
      }
      if (out->alpha_mask && src->alpha_mask) {
        EXPECT_NEAR(out->alpha_mask->get_scanline(1)[8], 0x80, 1);
      }
    }
  }
}

TEST_F(stretch_test, lost_rows_read_as_zero) {
  dib_ptr inner = make_dib(20, 20, VL_DIB_RGB);
  inner->clear(0xFFFFFFFFu);
  lossy_source src(inner.get(), {0, 5, 19});
  for (int32_t flags : {0, VL_STRETCH_BICUBIC, VL_STRETCH_QUICK}) {
    dib_ptr out(src.stretch_to(7, 40, flags));
    ASSERT_TRUE(out) << flags;
    EXPECT_EQ(out->get_pixel(3, 20), 0xFFFFFFFFu) << flags;
  }
}

// --- transformer -----------------------------------------------------------

dib_ptr run_transform(vl_image_transformer& t, const vl_dib& src, const vl_matrix& m, int32_t flags,
                      const vl_rect* clip = nullptr) {
  if (!t.start(&src, m, flags, clip)) return nullptr;
  while (t.continue_transform(nullptr)) {
  }
  return dib_ptr(t.detach_result());
}

TEST_F(stretch_test, transformer_axis_aligned_and_quarter_turn) {
  dib_ptr src = make_dib(10, 5, VL_DIB_ARGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) src->set_pixel(x, y, 0xFF000000u | static_cast<uint32_t>(x << 8 | y));
  vl_image_transformer axis;
  dib_ptr a = run_transform(axis, *src, vl_matrix(100, 0, 0, -50, 10, 20), 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(axis.method(), 2);
  EXPECT_EQ(axis.result_left(), 10);
  EXPECT_EQ(axis.result_top(), -30);
  EXPECT_EQ(a->width, 100);
  EXPECT_EQ(a->height, 50);
  EXPECT_EQ(a->get_pixel(0, 0), src->get_pixel(0, 0));  // not mirrored
  EXPECT_EQ(a->get_pixel(99, 49), src->get_pixel(9, 4));

  vl_image_transformer turn;
  dib_ptr q = run_transform(turn, *src, vl_matrix(0, 100, 100, 0, 0, 0), VL_STRETCH_QUICK);
  ASSERT_TRUE(q);
  EXPECT_EQ(turn.method(), 1);
  EXPECT_EQ(q->width, 100);
  EXPECT_EQ(q->height, 100);
  // Image (s, t) goes to (100 t, 100 s): the image's top-left (s 0, t 1)
  // lands at the top right, its bottom-right (s 1, t 0) at the bottom left.
  EXPECT_EQ(q->get_pixel(99, 0), src->get_pixel(0, 0));
  EXPECT_EQ(q->get_pixel(0, 99), src->get_pixel(9, 4));
  EXPECT_EQ(vl_swap_clip_rect(vl_rect(1, 2, 3, 4), 10, 20, true, false), vl_rect(2, 7, 4, 9));
  EXPECT_EQ(vl_swap_clip_rect(vl_rect(1, 2, 3, 4), 10, 20, false, true), vl_rect(16, 1, 18, 3));
}

TEST_F(stretch_test, transformer_general_method) {
  dib_ptr src = make_dib(20, 20, VL_DIB_RGB);
  src->clear(0xFF204080u);
  for (int32_t flags : {0, VL_STRETCH_QUICK, VL_STRETCH_BILINEAR, VL_STRETCH_BICUBIC}) {
    vl_image_transformer t;
    dib_ptr r = run_transform(t, *src, vl_matrix(70.7f, 70.7f, -70.7f, 70.7f, 0, 0), flags);
    ASSERT_TRUE(r) << flags;
    EXPECT_EQ(t.method(), 3);
    EXPECT_EQ(r->get_format(), VL_DIB_ARGB);
    EXPECT_EQ(r->width, 142);
    EXPECT_EQ(r->height, 142);
    EXPECT_EQ(t.stored_rect(), vl_rect(0, 0, 100, 100));
    EXPECT_EQ(r->get_pixel(0, 0), 0u);  // corners outside the image stay transparent
    EXPECT_EQ(r->get_pixel(141, 141), 0u);
    EXPECT_EQ(r->get_pixel(5, 5), 0u);
    EXPECT_EQ(r->get_pixel(136, 136), 0u);
    EXPECT_EQ(r->get_pixel(5, 71), 0xFF204080u) << flags;  // the left corner
    EXPECT_EQ(r->get_pixel(71, 71), 0xFF204080u) << flags;
  }
  // An 8-bit gray source keeps its gray levels with alpha 255.
  dib_ptr gray = make_gray({{90, 90, 90}, {90, 90, 90}, {90, 90, 90}});
  vl_image_transformer g;
  dib_ptr gr = run_transform(g, *gray, vl_matrix(30, 20, -20, 30, 5, 5), 0);
  ASSERT_TRUE(gr);
  EXPECT_EQ(gr->get_pixel(gr->width / 2, gr->height / 2), 0xFF5A5A5Au);
}

TEST_F(stretch_test, rotated_uniform_image_stays_exact) {
  const float c = std::cos(30 * 3.14159265f / 180), s = std::sin(30 * 3.14159265f / 180);
  for (int32_t format : {VL_DIB_ARGB, VL_DIB_RGB, VL_DIB_8BPP_MASK, VL_DIB_CMYK}) {
    dib_ptr src = make_dib(40, 30, format);
    const uint32_t color = (format & 0x400) ? 0x10203040u : 0xFFFFFFFFu;
    src->clear(color);
    for (int32_t flags : {0, VL_STRETCH_QUICK, VL_STRETCH_BILINEAR, VL_STRETCH_BICUBIC}) {
      vl_image_transformer t;
      const vl_matrix m(80 * c, 80 * s, -60 * s, 60 * c, 100, 50);
      dib_ptr r = run_transform(t, *src, m, flags);
      ASSERT_TRUE(r);
      ASSERT_EQ(t.method(), 3);
      // Interior: device points whose image coordinates are well inside.
      const vl_matrix inv = m.get_inverse();
      int checked = 0;
      for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x) {
          float px = static_cast<float>(x + t.result_left()) + 0.5f, py = static_cast<float>(y + t.result_top()) + 0.5f;
          inv.transform_point(px, py);
          if (px < 0.1f || px > 0.9f || py < 0.1f || py > 0.9f) continue;
          ++checked;
          const uint32_t want = format == VL_DIB_8BPP_MASK ? 0xFF000000u : (format & 0x400) ? color : 0xFFFFFFFFu;
          ASSERT_EQ(r->get_pixel(x, y), want) << std::hex << format << " flags " << flags << " at " << x << "," << y;
          if (r->alpha_mask) {
            ASSERT_EQ(r->alpha_mask->get_scanline(y)[x], 255);
          }
        }
      EXPECT_GT(checked, 1000);
    }
  }
}

TEST_F(stretch_test, transformer_result_formats) {
  struct row {
    int32_t format;
    int32_t want;
  };
  const row rows[] = {{VL_DIB_RGBA, VL_DIB_RGBA},      {VL_DIB_8BPP_RGBA, VL_DIB_RGBA}, {VL_DIB_CMYK, VL_DIB_CMYKA},
                      {VL_DIB_8BPP_CMYK, VL_DIB_CMYKA}, {VL_DIB_1BPP_MASK, VL_DIB_8BPP_MASK},
                      {VL_DIB_1BPP_RGB, VL_DIB_ARGB}};
  for (const row& r : rows) {
    dib_ptr src = make_dib(8, 8, r.format);
    // 0x408 bytes are gray levels: 0 is full black ink.
    std::memset(src->buffer, r.format == VL_DIB_8BPP_CMYK ? 0x00 : 0xFF, static_cast<size_t>(src->pitch) * 8);
    vl_image_transformer t;
    dib_ptr out = run_transform(t, *src, vl_matrix(20, 10, -10, 20, 0, 0), 0);
    ASSERT_TRUE(out) << std::hex << r.format;
    EXPECT_EQ(out->get_format(), r.want) << std::hex << r.format;
    const int cx = out->width / 2, cy = out->height / 2;
    EXPECT_NE(out->get_pixel(cx, cy), 0u) << std::hex << r.format;
    if (out->alpha_mask) {
      EXPECT_EQ(out->alpha_mask->get_scanline(cy)[cx], 255) << std::hex << r.format;
      // Corners outside the image stay transparent, CMYK results included.
      EXPECT_EQ(out->alpha_mask->get_scanline(0)[0], 0) << std::hex << r.format;
    }
  }
}

TEST_F(stretch_test, transformer_refuses_nothing_to_draw) {
  dib_ptr src = make_dib(4, 4, VL_DIB_RGB);
  vl_image_transformer t1;
  const vl_rect far(1000, 1000, 1010, 1010);
  EXPECT_FALSE(t1.start(src.get(), vl_matrix(100, 0, 0, -50, 10, 20), 0, &far));
  const float inf = std::numeric_limits<float>::infinity();
  const vl_matrix bad[] = {{inf, 0, 0, 1, 0, 0},        {1, std::nanf(""), 0, 1, 0, 0}, {1e30f, 0, 0, 1e30f, 0, 0},
                           {1, 0, 0, 1, -1e20f, 0},      {0, 0, 0, 0, 0, 0}};
  for (const vl_matrix& m : bad) {
    vl_image_transformer t;
    EXPECT_FALSE(t.start(src.get(), m, 0, nullptr)) << m.a << " " << m.e;
  }
}

class stretch_memory_test : public vl_counted_engine_test {};

TEST_F(stretch_memory_test, failures_give_null_and_leak_nothing) {
  dib_ptr src = make_dib(30, 20, VL_DIB_RGBA);
  src->clear(0xFF808080u);
  const long baseline = memory->live_blocks;
  for (int32_t flags : {0, VL_STRETCH_QUICK, VL_STRETCH_BICUBIC}) {
    bool done = false;
    for (long fail = 0; fail < 20 && !done; ++fail) {
      memory->fail_after = memory->allocations + fail;
      vl_dib* out = src->stretch_to(50, 7, flags);
      memory->fail_after = -1;
      done = out != nullptr;
      vl_delete(out);
      EXPECT_EQ(memory->live_blocks, baseline) << flags << " " << fail;
    }
    EXPECT_TRUE(done) << flags;
  }
  bool done = false;
  for (long fail = 0; fail < 30 && !done; ++fail) {
    memory->fail_after = memory->allocations + fail;
    {
      vl_image_transformer t;
      if (t.start(src.get(), vl_matrix(40, 20, -20, 40, 3, 3), 0, nullptr)) {
        while (t.continue_transform(nullptr)) {
        }
      }
      vl_dib* r = t.detach_result();
      memory->fail_after = -1;
      // Either a complete, rotated result or none at all.
      if (r) {
        EXPECT_EQ(r->get_format(), VL_DIB_RGBA);
        EXPECT_EQ(r->width, 60);
        done = true;
      }
      vl_delete(r);
    }
    EXPECT_EQ(memory->live_blocks, baseline) << fail;
  }
  EXPECT_TRUE(done);
}

}  // namespace
