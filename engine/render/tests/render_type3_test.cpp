// Type 3 fonts in the renderer: glyph procedures drawn as nested content
// in the text colour or their own, one-image glyphs turned into cached
// bitmap glyphs with shared snapped rows, the translucent fallback, glyph
// procedures that show their own font, "d0"/"d1" metrics, and pages
// compared with outside renderers.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/font/pdf_font_type3.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/render/pdf_type3_cache.h"
#include "engine/render/tests/text_render_support.h"

namespace {

using namespace textrender;

enum : uint32_t { white = 0xFFFFFF, red = 0xFF0000, green = 0x00FF00 };

std::string rows(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}
// An 8 x 8 stencil mask (sample 0 paints) drawn over the glyph box
// `height` units high.
std::string image_glyph(int height, const std::string& bits) {
  return "1000 0 0 0 800 " + std::to_string(height) + " d1 q 800 0 0 " + std::to_string(height) +
         " 0 0 cm BI /IM true /W 8 /H 8 /BPC 1 ID " + bits + " EI Q";
}
const std::string solid = std::string(8, '\0');
const std::string top_half = rows({0, 0, 0, 0, 255, 255, 255, 255});

// Font 5 with procedures for A (square, no colour), B (solid bitmap, 765
// units high), C (green square after d0), D (solid bitmap, 785 high), E
// (top-half bitmap), F (a square and its own font's F again), G (d0 width
// only).
std::string type3_page(const std::string& content, int w = 100, int h = 100) {
  const std::vector<stream_obj> procs = {
      {"", "1000 0 0 0 750 750 d1 0 0 750 750 re f"},
      {"", image_glyph(765, solid)},
      {"", "1000 0 d0 0 1 0 rg 0 0 750 750 re f"},
      {"", image_glyph(785, solid)},
      {"", image_glyph(800, top_half)},
      {"", "1000 0 0 0 1000 1000 d1 0 0 300 300 re f BT /T3 1000 Tf 0.5 0 0 0.5 300 300 Tm (FFFF) Tj ET"},
      {"", "500 0 d0"},
  };
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 6 0 R /b 7 0 R /c 8 0 R /d 9 0 R /e 10 0 R /f 11 0 R /g 12 0 R >> "
      "/Encoding << /Type /Encoding /Differences [65 /a /b /c /d /e /f /g] >> "
      "/FirstChar 65 /LastChar 71 /Widths [1000 1000 1000 1000 1000 1000 0] "
      "/Resources << /Font << /T3 5 0 R >> >> >>";
  return build_pdf(w, h, "/Font << /T3 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >>", content, {font},
                   procs);
}

struct colour_case {
  const char* text;
  uint32_t inside;
};

TEST_F(text_render_test, glyph_procedures_draw_in_the_text_colour_unless_they_set_their_own) {
  // 40-point glyphs at (10, 40): the square covers x 10..40, y 40..70.
  const colour_case cases[] = {{"A", red}, {"C", green}, {"B", red}};
  for (const colour_case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = render_page(type3_page(std::string("1 0 0 rg BT /T3 40 Tf 10 40 Td (") + c.text + ") Tj ET"),
                         100, 100);
    EXPECT_EQ(rgb_at(t->bitmap, 20, 45), c.inside);
    EXPECT_EQ(rgb_at(t->bitmap, 50, 45), white);
    EXPECT_EQ(rgb_at(t->bitmap, 20, 25), white);
  }
}

const pdf_pageobject_text* first_text(const pdf_page& page) {
  for (auto* n = page.objects.head; n; n = n->next) {
    auto* object = static_cast<const pdf_pageobject*>(n->data);
    if (object->kind == pdf_pageobject_kind_text) return static_cast<const pdf_pageobject_text*>(object);
  }
  return nullptr;
}

TEST_F(text_render_test, one_image_glyphs_become_cached_bitmap_glyphs_on_first_use) {
  open(type3_page("1 0 0 rg BT /T3 20 Tf 10 50 Td (BBBBB) Tj 0 -30 Td (E) Tj ET"));
  const pdf_pageobject_text* text = first_text(*page);
  ASSERT_NE(text, nullptr);
  auto* font = static_cast<pdf_type3_font*>(text->text_state->font);
  pdf_type3_char* b = font->load_char('B', 0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->form, nullptr);
  EXPECT_EQ(b->form->get_object_count(), 1);
  EXPECT_EQ(pdf_type3_bitmap_of(b), nullptr);

  auto t = make_target(100, 100);
  pdf_render_status status;
  render(*t, status);
  // The procedure is gone, the bitmap drawn five times from one render.
  EXPECT_EQ(b->form ? b->form->get_object_count() : 0, 0);
  ASSERT_NE(pdf_type3_bitmap_of(b), nullptr);
  pdf_doc_render_data* data = file.doc()->get_render_data();
  ASSERT_NE(data, nullptr);
  pdf_type3_glyph_cache* cache = data->get_type3_cache(font);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->renders, 2);  // B and E
  EXPECT_EQ(cache->hits, 4);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rgb_at(t->bitmap, 10 + 20 * i + 8, 45), red) << i;
  EXPECT_EQ(rgb_at(t->bitmap, 10 + 16 + 1, 45), white);
  // E paints its top half only: glyph y 8..16 above the baseline at 20.
  EXPECT_EQ(rgb_at(t->bitmap, 15, 100 - 20 - 12), red);
  EXPECT_EQ(rgb_at(t->bitmap, 15, 100 - 20 - 4), white);

  pdf_render_status again;
  render(*t, again);
  EXPECT_EQ(cache->renders, 2);
  EXPECT_EQ(cache->hits, 10);
}

TEST_F(text_render_test, glyph_edges_closer_than_a_pixel_share_one_snapped_row) {
  // B reaches 15.3 pixels above the baseline, D 15.7: both get row 15.
  auto t = render_page(type3_page("1 0 0 rg BT /T3 20 Tf 10 50 Td (BD) Tj ET"), 100, 100);
  auto* font = first_text(*page)->text_state->font;
  pdf_type3_glyph_cache* cache = file.doc()->get_render_data()->get_type3_cache(font);
  const vl_matrix at_20pt(0.02f, 0, 0, -0.02f, 0, 0);
  const pdf_type3_glyph* b = cache->load_glyph('B', at_20pt);
  const pdf_type3_glyph* d = cache->load_glyph('D', at_20pt);
  ASSERT_TRUE(b && b->bitmap && d && d->bitmap);
  EXPECT_EQ(cache->renders, 2);
  EXPECT_EQ(b->top, 15);
  EXPECT_EQ(d->top, 15);
  EXPECT_EQ(b->bitmap->height, 15);
  EXPECT_EQ(d->bitmap->height, 15);
  EXPECT_EQ(b->bitmap->width, 16);
  EXPECT_EQ(rgb_at(t->bitmap, 38, 100 - 50 - 15), red);
  EXPECT_EQ(rgb_at(t->bitmap, 38, 100 - 50 - 16), white);
}

struct snap_case {
  std::vector<float> list;
  float value;
  int32_t expected;
  size_t count_after;
};

TEST(type3_glyph_cache, snap_row_takes_a_close_edge_or_adds_the_rounded_value) {
  const std::vector<float> full(16, 100.0f);
  const snap_case cases[] = {
      {{}, 10.3f, 10, 1},       {{10}, 10.7f, 10, 1},     {{10}, 11.9f, 12, 2}, {{10, 12}, 11.3f, 12, 2},
      {{10, 11}, 10.5f, 10, 2}, {{10, 12}, 11.0f, 11, 3}, {{10}, -0.5f, -1, 2}, {full, 3.2f, 3, 16},
  };
  for (const snap_case& c : cases) {
    SCOPED_TRACE(c.value);
    float list[16] = {};
    int32_t count = static_cast<int32_t>(c.list.size());
    for (int32_t i = 0; i < count; ++i) list[i] = c.list[static_cast<size_t>(i)];
    EXPECT_EQ(pdf_type3_glyph_cache::snap_row(list, count, c.value), c.expected);
    EXPECT_EQ(static_cast<size_t>(count), c.count_after);
  }
}

using type3_ink_rows = vl_engine_test;

TEST_F(type3_ink_rows, only_the_pixels_of_the_width_count) {
  struct ink_case {
    int32_t width;
    int32_t format;
    std::vector<int> row_bytes;  // first byte of each of 3 rows
    int32_t top, bottom;
  };
  const ink_case cases[] = {
      {10, VL_DIB_1BPP_MASK, {0, 0x40, 0}, 1, 1},
      // Bits past the width of a partial byte are not ink.
      {10, VL_DIB_1BPP_MASK, {0, 0, 0}, -1, -1},
      {4, VL_DIB_8BPP_MASK, {64, 65, 200}, 1, 2},
      {4, VL_DIB_8BPP_MASK, {0, 0, 0}, -1, -1},
  };
  for (const ink_case& c : cases) {
    SCOPED_TRACE(c.width);
    vl_dib bitmap;
    ASSERT_TRUE(bitmap.create(c.width, 3, c.format));
    for (int y = 0; y < 3; ++y) {
      uint8_t* line = bitmap.get_scanline(y);
      std::memset(line, 0, static_cast<size_t>(bitmap.pitch));
      line[0] = static_cast<uint8_t>(c.row_bytes[static_cast<size_t>(y)]);
      if (c.format == VL_DIB_1BPP_MASK) line[1] = 0x3F;  // beyond bit 10
    }
    EXPECT_EQ(pdf_type3_glyph_cache::find_ink_row(&bitmap, true), c.top);
    EXPECT_EQ(pdf_type3_glyph_cache::find_ink_row(&bitmap, false), c.bottom);
  }
}

TEST_F(text_render_test, translucent_type3_text_asks_for_the_buffer_on_devices_that_are_not_displays) {
  open(type3_page("1 0 0 rg /Half gs BT /T3 40 Tf 10 40 Td (AB) Tj ET"));
  const pdf_pageobject_text* text = first_text(*page);
  ASSERT_NE(text, nullptr);
  for (int32_t device_class : {2, 1}) {
    SCOPED_TRACE(device_class);
    auto t = make_target(100, 100, device_class);
    pdf_render_status status;
    ASSERT_TRUE(status.init(0, nullptr, &t->device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false,
                            false, nullptr, 0));
    vl_matrix m;
    page->get_display_matrix(m, 0, 0, 100, 100, 0);
    EXPECT_EQ(status.process_type3_text(text, m), device_class == 1);
    // Half-transparent red over white on the display.
    EXPECT_EQ(rgb_at(t->bitmap, 20, 45), device_class == 1 ? 0xFF7F7Fu : white);
    EXPECT_EQ(rgb_at(t->bitmap, 58, 45), device_class == 1 ? 0xFF7F7Fu : white);
  }
}

TEST_F(text_render_test, a_huge_translucent_glyph_draws_through_a_layer_cut_to_the_device) {
  // The glyph's box is 100,000 points wide; only the page's part is drawn.
  const auto start = std::chrono::steady_clock::now();
  auto t = render_page(type3_page("1 0 0 rg /Half gs BT /T3 100000 Tf -50000 -50000 Td (A) Tj ET"), 100, 100);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(rgb_at(t->bitmap, 50, 50), 0xFF7F7Fu);
  EXPECT_EQ(rgb_at(t->bitmap, 0, 99), 0xFF7F7Fu);
}

TEST_F(text_render_test, bitmap_glyphs_on_printers_draw_through_image_jobs) {
  auto t = render_page(type3_page("1 0 0 rg BT /T3 20 Tf 10 50 Td (BB) Tj ET"), 100, 100, 2);
  EXPECT_EQ(t->driver->images, 2);
  EXPECT_EQ(rgb_at(t->bitmap, 18, 45), red);
  EXPECT_EQ(rgb_at(t->bitmap, 38, 45), red);
}

TEST_F(text_render_test, a_glyph_that_shows_its_own_font_is_drawn_once_and_finishes) {
  const auto start = std::chrono::steady_clock::now();
  auto t = render_page(type3_page("1 0 0 rg BT /T3 60 Tf 10 10 Td (FFFFFFFF) Tj ET", 500, 100), 500, 100);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The outer square (18 points) is drawn; the nested F's of the same font are refused.
  EXPECT_EQ(rgb_at(t->bitmap, 15, 100 - 15), red);
  EXPECT_EQ(rgb_at(t->bitmap, 32, 100 - 32), white);
}

TEST_F(text_render_test, d0_and_d1_give_the_width_and_box_of_a_glyph) {
  open(type3_page("BT /T3 10 Tf (AG) Tj ET"));
  pdf_font* font = first_text(*page)->text_state->font;
  EXPECT_EQ(font->get_char_width('A'), 1000);
  EXPECT_EQ(font->get_char_width('G'), 500);
  vl_rect box;
  font->get_char_bbox('A', box);
  EXPECT_EQ(box, vl_rect(0, 750, 750, 0));
  auto* g = static_cast<pdf_type3_font*>(font)->load_char('G', 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->colored, 1);
  EXPECT_EQ(g->form, nullptr);  // nothing to draw
  EXPECT_EQ(static_cast<pdf_type3_font*>(font)->load_char('A', 0)->colored, 0);
}

TEST_F(text_render_test, type3_text_agrees_with_outside_renderers) {
  const std::string content =
      "0.7 0.1 0.2 rg BT /T3 24 Tf 20 230 Td (ACABDA) Tj 0 -40 Td (BBBBBBBB) Tj "
      "0.1 0.3 0.8 rg 0 -40 Td /T3 12 Tf (ABABABABABAB) Tj ET "
      "BT /T3 30 Tf 0.866 0.5 -0.5 0.866 200 60 Tm (AAB) Tj ET";
  const std::string bytes = type3_page(content, 288, 288);
  for (int dpi : {72, 150}) {
    SCOPED_TRACE(dpi);
    const int size = 288 * dpi / 72;
    auto t = render_page(bytes, size, size);
    ASSERT_GT(ink_in(t->bitmap, 0, 0, size, size), 500);
    expect_agrees_with_oracles(bytes, t->bitmap, dpi);
  }
}

}  // namespace

namespace {

// A FontMatrix twice as wide as high ([0.002 0 0 0.001 0 0]): glyph A is a
// square 500 x 1000 glyph units, one text-space unit each way, and advances
// by its width 500 through the x scale, one unit. At 20 points "AAB" from
// x 10 draws squares over x 10..30 and 30..50; B (no "Widths" entry, d0
// width 250) advances half a unit, so the A after it starts at x 60.
TEST_F(text_render_test, glyph_advances_follow_the_x_scale_of_a_non_uniform_font_matrix) {
  const std::vector<stream_obj> procs = {
      {"", "500 0 0 0 500 1000 d1 0 0 500 1000 re f"},
      {"", "250 0 d0"},
  };
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 1000] /FontMatrix [0.002 0 0 0.001 0 0] "
      "/CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /a /b] >> "
      "/FirstChar 65 /LastChar 65 /Widths [500] >>";
  auto t = render_page(
      build_pdf(100, 100, "/Font << /T3 5 0 R >>", "1 0 0 rg BT /T3 20 Tf 10 40 Td (AABA) Tj ET", {font}, procs),
      100, 100);
  // Rows of the baseline band: y 40..60 in page space, 40..60 from the top.
  for (int x : {12, 28, 32, 48, 62, 78}) EXPECT_EQ(rgb_at(t->bitmap, x, 50), red) << x;
  for (int x : {8, 52, 58, 82}) EXPECT_EQ(rgb_at(t->bitmap, x, 50), white) << x;
  // One unit high: from the baseline 20 points up.
  EXPECT_EQ(rgb_at(t->bitmap, 20, 100 - 40 - 18), red);
  EXPECT_EQ(rgb_at(t->bitmap, 20, 100 - 40 - 22), white);
}

}  // namespace
