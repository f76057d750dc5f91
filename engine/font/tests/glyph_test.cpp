// Glyph outlines, synthetic styles, the glyph-bitmap cache and its threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/font/vl_builtin_fonts.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_font_cache.h"
#include "engine/base/vl_path_data.h"
#include "font_test_support.h"
#include "tests/support/vl_engine_fixture.h"

#include FT_OUTLINE_H

namespace {

// ---- outline sink -------------------------------------------------------------

class outline_sink : public vl_engine_test {};

// Result of one run: the points written and how many the sink says it kept. If reserving room
// fails, count stays 0.
struct sink_run {
  vl_path_data path;
  int32_t count = 0;
};

// Feeds the same outline twice, first into a sink without a path that just counts, then into one
// that writes into the space reserved from that count. The feed must therefore give the same calls
// both times. finish() has to come before count(), because the last figure is settled there.
template <typename Feed>
void run_sink(sink_run& run, Feed feed) {
  vl_outline_sink counter;
  feed(counter);
  counter.finish();
  // Reserves at least one point, so an outline that vanishes completely does not ask for zero.
  ASSERT_TRUE(run.path.reserve(counter.count() > 0 ? counter.count() : 1));
  // Input is in 1/4096 of an em, so this scale turns 4096 into 1.0.
  vl_outline_sink sink(&run.path, counter.count(), 1.0f / 4096);
  feed(sink);
  sink.finish();
  run.count = sink.count();
}

// A conic becomes a cubic by moving each end two thirds of the way to the control point. From
// (0,0) over (3,3) to (6,0) this gives the control points (2,2) and (4,2). A figure is closed by
// the next move_to or by finish().
TEST_F(outline_sink, conic_segments_become_cubics_and_figures_close) {
  sink_run run;
  run_sink(run, [](vl_outline_sink& s) {
    s.move_to(0, 0);
    s.conic_to(3 * 4096, 3 * 4096, 6 * 4096, 0);
    s.line_to(0, 0);
    s.move_to(4096, 4096);
    s.line_to(2 * 4096, 4096);
  });
  ASSERT_EQ(run.count, 7);
  const vl_path_point* p = run.path.points;
  // The third column holds the flags: 6 starts a figure, 4 is a curve point, 2 a line point, and 1
  // is added on the last point of a figure. One curve takes three points, so the first figure has
  // five and the second two.
  const float expect[7][3] = {{0, 0, 6}, {2, 2, 4}, {4, 2, 4}, {6, 0, 4}, {0, 0, 2 | 1}, {1, 1, 6}, {2, 1, 2 | 1}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_FLOAT_EQ(p[i].x, expect[i][0]) << i;
    EXPECT_FLOAT_EQ(p[i].y, expect[i][1]) << i;
    EXPECT_EQ(p[i].flags, static_cast<int32_t>(expect[i][2])) << i;
  }
}

// A figure whose points all coincide with its start is removed, move included, so that it leaves
// no stray point in the path. Removal must not disturb the figures after it: in the third row two
// points are dropped and the three of the real figure remain.
TEST_F(outline_sink, degenerate_figures_vanish) {
  struct row {
    const char* what;
    void (*feed)(vl_outline_sink&);
    int32_t count;
  };
  const row rows[] = {
      {"move and one point in place", [](vl_outline_sink& s) { s.move_to(5, 5); s.line_to(5, 5); }, 0},
      {"move and a curve in place", [](vl_outline_sink& s) { s.move_to(1, 1); s.cubic_to(1, 1, 1, 1, 1, 1); }, 0},
      {"degenerate figure before a real one",
       [](vl_outline_sink& s) {
         s.move_to(5, 5);
         s.line_to(5, 5);
         s.move_to(0, 0);
         s.line_to(9, 0);
         s.line_to(9, 9);
       },
       3},
      {"move and a point elsewhere", [](vl_outline_sink& s) { s.move_to(5, 5); s.line_to(6, 5); }, 2},
  };
  for (const row& r : rows) {
    sink_run run;
    run_sink(run, r.feed);
    EXPECT_EQ(run.count, r.count) << r.what;
    // Rows that expect nothing have no last point, and r.count - 1 would be -1.
    if (r.count) {
      EXPECT_EQ(run.path.points[r.count - 1].flags & 1, 1) << r.what;
    }
  }
}

// The shear is 100 times the tangent of the slant, rounded: 12 degrees gives 21.26 and so 21. From
// 30 degrees on it stays at 58, although 45 degrees would give 100.
TEST(synthetic_style_tables, shear_factors_and_clamped_bold_rows) {
  EXPECT_EQ(vl_italic_shear(0), 0);
  EXPECT_EQ(vl_italic_shear(-12), 21);
  EXPECT_EQ(vl_italic_shear(-1), 2);
  EXPECT_EQ(vl_italic_shear(-29), 55);
  EXPECT_EQ(vl_italic_shear(-30), 58);
  EXPECT_EQ(vl_italic_shear(-45), 58);
  for (int a = 1; a < 30; ++a)
    EXPECT_EQ(vl_italic_shear(-a), static_cast<int32_t>(std::lround(100 * std::tan(a * M_PI / 180)))) << a;
  const int32_t outline[11] = {0, 3, 6, 7, 8, 9, 11, 12, 14, 15, 16};
  const int32_t sjis[11] = {0, 0, 1, 2, 3, 4, 5, 7, 8, 10, 11};
  const int32_t bitmap[11] = {0, 4, 7, 8, 9, 10, 12, 13, 15, 17, 18};
  // A row covers ten units of weight and starts at 400, so r = 10 checks weight 500, where the
  // values listed here end.
  for (int r = 0; r <= 10; ++r) {
    EXPECT_EQ(vl_outline_bold_row(400 + r * 10), outline[r]);
    EXPECT_EQ(vl_shiftjis_bold_row(400 + r * 10), sjis[r]);
    EXPECT_EQ(vl_bitmap_bold_row(400 + r * 10), bitmap[r]);
  }
  // Continued monotonically, and heavy weights stay on the last row.
  for (int w = 500; w <= 1400; w += 10) {
    EXPECT_GE(vl_outline_bold_row(w), vl_outline_bold_row(w - 10));
    EXPECT_GE(vl_shiftjis_bold_row(w), vl_shiftjis_bold_row(w - 10));
    EXPECT_GE(vl_bitmap_bold_row(w), vl_bitmap_bold_row(w - 10));
  }
  // Weight 1390 is row (1390 - 400) / 10 = 99, the last one. Anything heavier, up to INT32_MAX,
  // has to stay on it and not index past the table.
  EXPECT_EQ(vl_outline_bold_row(1390), 46);
  EXPECT_EQ(vl_shiftjis_bold_row(1390), 60);
  EXPECT_EQ(vl_outline_bold_row(100000), 46);
  EXPECT_EQ(vl_shiftjis_bold_row(INT32_MAX), 60);
  EXPECT_EQ(vl_bitmap_bold_row(100000), vl_bitmap_bold_row(1390));
}

// ---- fonts with a face ----------------------------------------------------------

class glyph_test : public font_test {
 protected:
  // Replaces the base list, so the folder of these tests holds no bold or italic file.
  std::vector<std::string> fonts() const override { return {"DejaVuSans.ttf", "LiberationSans-Regular.ttf"}; }
  void SetUp() override {
    font_test::SetUp();
    // One buffer feeds every embedded font of a test; it is a member, so it is still there when
    // TearDown deletes those fonts.
    bytes = font_test_support::read_bytes(path_of("DejaVuSans.ttf"));
    font = make_font(0, 0, 0, false);
    ASSERT_NE(font, nullptr);
    // The "l" is a plain upright stem, good for measuring shear and boldness; the "o" has curves
    // and two figures.
    glyph_l = FT_Get_Char_Index(font->face, 'l');
    glyph_o = FT_Get_Char_Index(font->face, 'o');
  }
  void TearDown() override {
    // The fonts go first, because deleting them needs the engine that the base TearDown shuts
    // down.
    for (vl_font* f : made) vl_delete(f);
    font_test::TearDown();
  }
  // An embedded DejaVu Sans with a substitution record of the given style.
  vl_font* make_font(int32_t weight, int32_t angle, int32_t charset, bool vertical, bool with_record = true) {
    auto* f = vl_new<vl_font>();
    // A font that cannot be loaded is deleted at once and does not enter the list, so TearDown
    // does not meet it again.
    if (!f->load_embedded(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
      vl_delete(f);
      return nullptr;
    }
    // The record is what asks for synthetic style; an embedded font loaded without one is drawn as
    // it is.
    if (with_record) {
      f->subst = vl_new<vl_subst_font>();
      f->subst->weight = weight;
      f->subst->italic_angle = angle;
      f->subst->charset = charset;
    }
    f->vertical = vertical ? 1 : 0;
    // The fixture owns the font from here on; tests must not delete what make_font returns.
    made.push_back(f);
    return f;
  }
  // Starts inside out, so the first point replaces all four limits. With no points it stays that
  // way and right - left is negative.
  struct box {
    float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
  };
  // Takes in the control points of curves as well, so for round glyphs the box can be larger than
  // the drawn shape.
  static box bounds(const vl_path_data* p) {
    box b;
    for (int i = 0; i < p->point_count; ++i) {
      b.left = std::min(b.left, p->points[i].x);
      b.right = std::max(b.right, p->points[i].x);
      b.bottom = std::min(b.bottom, p->points[i].y);
      b.top = std::max(b.top, p->points[i].y);
    }
    return b;
  }
  std::vector<uint8_t> bytes;
  std::vector<vl_font*> made;
  vl_font* font = nullptr;
  uint32_t glyph_l = 0;
  uint32_t glyph_o = 0;
};

TEST_F(glyph_test, advances_come_in_thousandths_of_an_em) {
  // Without scaling the metrics come in the font's own design units, the base for the conversion
  // below.
  FT_Load_Glyph(font->face, glyph_o, FT_LOAD_NO_SCALE);
  // Integer division cuts the fraction off: in an em of 2048 units an advance of 1024 gives 500,
  // and one of 1025 also gives 500.
  int32_t expected = static_cast<int32_t>(font->face->glyph->metrics.horiAdvance * 1000 / font->face->units_per_EM);
  EXPECT_EQ(font->get_glyph_width(glyph_o), expected);
  EXPECT_GT(expected, 500);
  // An index beyond the font's glyphs measures 0 and is not an error.
  EXPECT_EQ(font->get_glyph_width(0xFFFFFF), 0);
}

TEST_F(glyph_test, outline_is_in_em_units_with_cubic_segments) {
  vl_path_data* path = font->get_glyph_path(glyph_o, 0);
  ASSERT_NE(path, nullptr);
  box b = bounds(path);
  // DejaVu's "o" spans about half an em and has two closed figures.
  EXPECT_GT(b.right - b.left, 0.4f);
  EXPECT_LT(b.right - b.left, 0.7f);
  EXPECT_GT(b.top, 0.5f);
  EXPECT_LT(b.top, 0.6f);
  int figures = 0;
  int curves = 0;
  for (int i = 0; i < path->point_count; ++i) {
    if ((path->points[i].flags & VL_PT_KIND) == VL_PT_MOVETO) {
      ++figures;
      // Where a new figure begins, the point just before it must carry the close bit; the last
      // figure has no successor and is checked after the loop.
      if (i > 0) {
        EXPECT_EQ(path->points[i - 1].flags & VL_PT_CLOSE, 1);
      }
    }
    if ((path->points[i].flags & VL_PT_KIND) == VL_PT_BEZIERTO) ++curves;
  }
  EXPECT_EQ(figures, 2);
  // Each cubic stores two control points and an end point, so curve points come in threes.
  EXPECT_EQ(curves % 3, 0);
  EXPECT_GT(curves, 0);
  EXPECT_EQ(path->points[path->point_count - 1].flags & VL_PT_CLOSE, 1);
  // get_glyph_path builds a new path for each call and leaves it to the caller to delete.
  vl_delete(path);
  // The space glyph has no outline.
  EXPECT_EQ(font->get_glyph_path(FT_Get_Char_Index(font->face, ' '), 0), nullptr);
}

TEST_F(glyph_test, synthetic_italic_shears_by_the_table_factor) {
  struct row {
    int32_t angle;
    bool vertical;
    float factor;
  };
  // The factors are the shear table's values divided by 100: 21 for -12 degrees and the upper
  // limit 58 for -45.
  const row rows[] = {{-12, false, 0.21f}, {-45, false, 0.58f}, {-12, true, 0.21f}};
  vl_path_data* upright = font->get_glyph_path(glyph_l, 0);
  ASSERT_NE(upright, nullptr);
  for (const row& r : rows) {
    vl_font* slanted = make_font(0, r.angle, 0, r.vertical);
    vl_path_data* path = slanted->get_glyph_path(glyph_l, 0);
    ASSERT_NE(path, nullptr);
    // Shearing moves points but adds and removes none, which is what allows the comparison point
    // by point below.
    ASSERT_EQ(path->point_count, upright->point_count);
    for (int i = 0; i < path->point_count; ++i) {
      const vl_path_point& u = upright->points[i];
      const vl_path_point& s = path->points[i];
      if (r.vertical) {
        EXPECT_NEAR(s.x, u.x, 1.0 / 4096);
        // In vertical writing the slant goes into y and grows with x, downwards. In horizontal
        // writing x moves by the factor times y: a point at height 0.5 shifts by 0.105 for the
        // factor 0.21. The sheared axis is allowed one more unit of rounding than the other.
        EXPECT_NEAR(s.y, u.y - r.factor * u.x, 2.0 / 4096) << i;
      } else {
        EXPECT_NEAR(s.x, u.x + r.factor * u.y, 2.0 / 4096) << i;
        EXPECT_NEAR(s.y, u.y, 1.0 / 4096);
      }
    }
    vl_delete(path);
  }
  vl_delete(upright);
}

TEST_F(glyph_test, synthetic_bold_widens_outlines_by_the_table_strength) {
  vl_path_data* plain = font->get_glyph_path(glyph_l, 0);
  ASSERT_NE(plain, nullptr);
  float plain_width = bounds(plain).right - bounds(plain).left;
  struct row {
    int32_t weight;
    int32_t charset;
    // At 64 pixels per em and 64 units per pixel an em has 4096 units, so dividing a strength by
    // 4096 gives the widening in ems.
    float strength;  // 26.6 units at 64 pixels per em
  };
  // Weight 700 is row 30 with the value 23; doubled, that is 46 units or about 0.011 em. Charset
  // 128 reads the other table and scales it in integer arithmetic, with the fraction dropped
  // before the cast. Weight 2000 uses the last row, 46, and so widens by 92 units.
  const row rows[] = {
      {400, 0, 0},
      {700, 0, 2.0f * vl_outline_bold_row(700)},
      {700, 128, static_cast<float>(vl_shiftjis_bold_row(700) * (1 << 17) / 36655)},
      {2000, 0, 2.0f * 46},  // clamped to the last row
  };
  EXPECT_EQ(vl_outline_bold_row(700), 23);  // row 30
  for (const row& r : rows) {
    vl_font* bold = make_font(r.weight, 0, r.charset, false);
    vl_path_data* path = bold->get_glyph_path(glyph_l, 0);
    ASSERT_NE(path, nullptr);
    float width = bounds(path).right - bounds(path).left;
    // Compares the growth over the unstyled glyph, so the stem's own width plays no part; the
    // tolerance leaves room for rounding at both edges.
    EXPECT_NEAR(width - plain_width, r.strength / 4096, 1.5 / 4096) << r.weight << " " << r.charset;
    vl_delete(path);
  }
  vl_delete(plain);
}

// A cached glyph is found by its index, the matrix, and the render mode. Pointer comparison is the
// proof: the same request must return the same object, and a change in size or mode a different
// one.
TEST_F(glyph_test, bitmaps_are_cached_per_transform) {
  vl_face_cache* cache = vl_get_font_cache()->get_face_cache(font);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(vl_get_font_cache()->get_face_cache(font), cache);
  const vl_matrix small(20, 0, 0, 20, 0, 0);
  const vl_matrix large(40, 0, 0, 40, 0, 0);
  const vl_glyph_bitmap* a = cache->load_glyph_bitmap(font, glyph_o, small, 0, VL_GLYPH_GREY);
  const vl_glyph_bitmap* b = cache->load_glyph_bitmap(font, glyph_o, large, 0, VL_GLYPH_GREY);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_GT(b->bitmap.width, a->bitmap.width);
  EXPECT_EQ(cache->load_glyph_bitmap(font, glyph_o, small, 0, VL_GLYPH_GREY), a);
  EXPECT_EQ(a->bitmap.get_format(), 264);
  // The index -1 stands for "no glyph" and is refused for bitmaps and outlines alike.
  EXPECT_EQ(cache->load_glyph_bitmap(font, static_cast<uint32_t>(-1), small, 0, VL_GLYPH_GREY), nullptr);
  // Another render mode is another style.
  const vl_glyph_bitmap* mono = cache->load_glyph_bitmap(font, glyph_o, small, 0, VL_GLYPH_MONO);
  ASSERT_NE(mono, nullptr);
  EXPECT_NE(mono, a);
  EXPECT_EQ(mono->bitmap.get_format(), 257);
  // Too large to render.
  const vl_matrix huge(5000, 0, 0, 5000, 0, 0);
  // The size limit yields null and not a clipped bitmap, so callers need another way to draw very
  // large text.
  EXPECT_EQ(cache->load_glyph_bitmap(font, glyph_o, huge, 0, VL_GLYPH_GREY), nullptr);
  // Outlines are cached too, per style.
  const vl_path_data* path = cache->load_glyph_path(font, glyph_o, 0);
  ASSERT_NE(path, nullptr);
  // This path belongs to the cache and must not be deleted, unlike the one from the font's
  // get_glyph_path.
  EXPECT_EQ(cache->load_glyph_path(font, glyph_o, 0), path);
  EXPECT_EQ(cache->load_glyph_path(font, static_cast<uint32_t>(-1), 0), nullptr);
}

TEST_F(glyph_test, grey_bitmap_matches_freetype_and_lcd_adds_room) {
  const vl_matrix m(24, 0, 0, 24, 0, 0);
  // A library and face of the test's own, so that the pixel size and transform set here do not
  // touch the face the engine uses.
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, 64);
  // The face is set to 64 pixels and the matrix scales down from there: 24 * 65536 / 64 = 24576,
  // which is 0.375 in 16.16, and 64 * 0.375 = 24 pixels.
  FT_Matrix ft = {24 * 65536 / 64, 0, 0, 24 * 65536 / 64};
  FT_Set_Transform(face, &ft, nullptr);
  auto render = [&](FT_Render_Mode mode, int& width, int& rows, int& left, int& top, std::vector<uint8_t>& pixels) {
    // Embedded bitmaps are ruled out, so both sides render from the outline. A failing ASSERT
    // leaves just this lambda, not the test.
    ASSERT_EQ(FT_Load_Glyph(face, glyph_o, FT_LOAD_NO_BITMAP), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, mode), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    width = static_cast<int>(bm.width);
    rows = static_cast<int>(bm.rows);
    left = face->glyph->bitmap_left;
    top = face->glyph->bitmap_top;
    pixels.clear();
    // Copies width bytes per row and steps by pitch, which leaves out any padding, so that the
    // expected rows lie w bytes apart.
    for (int y = 0; y < rows; ++y) pixels.insert(pixels.end(), bm.buffer + y * bm.pitch, bm.buffer + y * bm.pitch + width);
  };
  vl_face_cache* cache = vl_get_font_cache()->get_face_cache(font);
  int w, h, left, top;
  std::vector<uint8_t> expected;
  render(FT_RENDER_MODE_NORMAL, w, h, left, top, expected);
  const vl_glyph_bitmap* grey = cache->load_glyph_bitmap(font, glyph_o, m, 0, VL_GLYPH_GREY);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->bitmap.width, w);
  EXPECT_EQ(grey->bitmap.height, h);
  EXPECT_EQ(grey->left, left);
  EXPECT_EQ(grey->top, top);
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(std::memcmp(grey->bitmap.get_scanline(y), expected.data() + y * w, static_cast<size_t>(w)), 0) << y;

  render(FT_RENDER_MODE_LCD, w, h, left, top, expected);
  const vl_glyph_bitmap* lcd = cache->load_glyph_bitmap(font, glyph_o, m, 0, VL_GLYPH_LCD);
  ASSERT_NE(lcd, nullptr);
  // LCD widths count subpixels, three to a pixel. Six more columns are two pixels of room for
  // coverage that spreads sideways, and left, counted in whole pixels, moves back by one to match.
  EXPECT_EQ(lcd->bitmap.width, w + 6);
  EXPECT_EQ(lcd->left, left - 1);
  EXPECT_EQ(lcd->bitmap.get_format(), 264);
  // The first two columns only receive spread coverage, nothing is lost at the right.
  const uint8_t* row0 = lcd->bitmap.get_scanline(h / 2);
  EXPECT_EQ(row0[0], 0);
  EXPECT_EQ(row0[1], 0);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST_F(glyph_test, synthetic_bold_bitmap_has_wider_stems) {
  vl_font* bold = make_font(700, 0, 0, false);
  vl_font* light = make_font(0, 0, 0, false);
  const vl_matrix m(32, 0, 0, 32, 0, 0);
  // Adds up all grey values as a measure of ink. A glyph that could not be rendered counts as 0,
  // which would then fail the comparison with the bold one.
  auto coverage = [&](vl_font* f) {
    const vl_glyph_bitmap* g = vl_get_font_cache()->get_face_cache(f)->load_glyph_bitmap(f, glyph_l, m, 0, VL_GLYPH_GREY);
    long sum = 0;
    for (int y = 0; g && y < g->bitmap.height; ++y)
      for (int x = 0; x < g->bitmap.width; ++x) sum += g->bitmap.get_scanline(y)[x];
    return sum;
  };
  long heavy = coverage(bold);
  long plain = coverage(light);
  // Asks for at least a tenth more ink, so that small differences in antialiasing cannot pass for
  // boldness.
  EXPECT_GT(heavy, plain + plain / 10);
  // weight 400 is not emboldened.
  EXPECT_EQ(coverage(make_font(400, 0, 0, false)), plain);
}

TEST_F(glyph_test, glyph_box_is_the_union_of_placed_bitmaps) {
  vl_face_cache* cache = vl_get_font_cache()->get_face_cache(font);
  const vl_matrix m(20, 0, 0, 20, 0, 0);
  const vl_glyph_bitmap* o = cache->load_glyph_bitmap(font, glyph_o, m, 0, VL_GLYPH_GREY);
  const vl_glyph_bitmap* l = cache->load_glyph_bitmap(font, glyph_l, m, 0, VL_GLYPH_GREY);
  ASSERT_TRUE(o && l);
  // Each record holds a glyph and its origin. The middle one has no glyph and lies far off at
  // (500, 500), so it would stretch the box visibly if it were counted.
  vl_glyph_record records[3] = {{o, 10, 50}, {nullptr, 500, 500}, {l, 30, 50}};
  vl_rect box = vl_get_glyphs_bbox(records, 3, VL_GLYPH_GREY);
  EXPECT_EQ(box.left, 10 + o->left);
  EXPECT_EQ(box.right, 30 + l->left + l->bitmap.width);
  // Page y grows downwards while a glyph's top is measured upwards from the origin, so the upper
  // edge is 50 - top, and the larger top gives the smaller y.
  EXPECT_EQ(box.top, 50 - std::max(o->top, l->top));
  EXPECT_EQ(box.bottom, std::max(50 - o->top + o->bitmap.height, 50 - l->top + l->bitmap.height));
  vl_rect lcd = vl_get_glyphs_bbox(records, 1, VL_GLYPH_LCD);
  // In LCD mode the bitmap width is taken as subpixels and divided by 3. The grey glyph is passed
  // here just for its width.
  EXPECT_EQ(lcd.right - lcd.left, o->bitmap.width / 3);
  vl_rect none = vl_get_glyphs_bbox(records, 0, VL_GLYPH_GREY);
  // The four edges are combined with a bitwise or, which is 0 exactly when each of them is 0.
  EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
  // A list with nothing but an empty record gives the same zero box as an empty list.
  vl_rect skipped = vl_get_glyphs_bbox(records + 1, 1, VL_GLYPH_GREY);
  EXPECT_EQ(skipped.left | skipped.top | skipped.right | skipped.bottom, 0);
}

TEST_F(glyph_test, font_without_face_gives_grey_squares_for_tiny_text) {
  // No installed face and no standard programs: a font without a face.
  vl_set_builtin_font_folder("/nonexistent/urw-base35");
  vl_font faceless;
  ASSERT_TRUE(faceless.load_substitute("NoSuchFace", false, 0, 0, 0, 0, false));
  vl_set_builtin_font_folder(nullptr);
  ASSERT_EQ(faceless.face, nullptr);
  // Even a font without a face gets a glyph cache, since the grey squares need a place to be kept.
  vl_face_cache* cache = vl_get_font_cache()->get_face_cache(&faceless);
  ASSERT_NE(cache, nullptr);
  const vl_matrix tiny(1.5f, 0, 0, 1.5f, 0, 0);
  const vl_glyph_bitmap* g = cache->load_glyph_bitmap(&faceless, 36, tiny, 0, VL_GLYPH_GREY);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->bitmap.width, 2);
  EXPECT_EQ(g->bitmap.height, 2);
  EXPECT_EQ(g->top, 2);
  EXPECT_EQ(g->left, 0);
  EXPECT_EQ(g->bitmap.get_format(), 264);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(g->bitmap.get_scanline(y)[x], 0x80);
  // With no face the index is treated like a character code: 32 and 160 are the blank and the
  // no-break space, which must not leave a grey mark.
  EXPECT_EQ(cache->load_glyph_bitmap(&faceless, 32, tiny, 0, VL_GLYPH_GREY), nullptr);
  EXPECT_EQ(cache->load_glyph_bitmap(&faceless, 160, tiny, 0, VL_GLYPH_GREY), nullptr);
  const vl_matrix normal(12, 0, 0, 12, 0, 0);
  // The squares are for tiny sizes; at 12 there is nothing to draw from, and the result is null.
  EXPECT_EQ(cache->load_glyph_bitmap(&faceless, 36, normal, 0, VL_GLYPH_GREY), nullptr);  // no provider
  EXPECT_EQ(cache->load_glyph_path(&faceless, 36, 0), nullptr);
}

TEST_F(glyph_test, threads_render_and_measure_shared_faces) {
  // Two substitutes sharing one cached face plus an embedded face, used from
  // several threads at once for bitmaps, outlines and advances.
  auto* one = vl_new<vl_font>();
  // Arial and Helvetica lead to one cached face, so two separate font objects contend for the same
  // FreeType face and the same glyph cache.
  auto* two = vl_new<vl_font>();
  ASSERT_TRUE(one->load_substitute("Arial", true, 0, 0, 0, 0, false));
  ASSERT_TRUE(two->load_substitute("Helvetica", true, 0, 0, 0, 0, false));
  made.push_back(one);
  made.push_back(two);
  ASSERT_NE(one->face, nullptr);
  ASSERT_EQ(one->face, two->face);
  vl_font* fonts[3] = {one, two, font};
  // The threads just count what goes wrong; the total is checked after they have all ended.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 150; ++round) {
        // Spreads the threads over fonts, glyphs, and sizes so that they meet on some and differ
        // on others. For t = 1 and round = 2 this is font 0, glyph 3 + 9 = 12 and size 8 + 3 * 3 =
        // 17.
        vl_font* f = fonts[(t + round) % 3];
        uint32_t glyph = 3 + static_cast<uint32_t>((t * 7 + round) % 60);
        float size = 8.0f + static_cast<float>((round + t) % 5) * 3;
        vl_matrix m(size, 0, 0, size, 0, 0);
        vl_face_cache* cache = vl_get_font_cache()->get_face_cache(f);
        if (!cache) {
          ++failures;
          continue;
        }
        (void)cache->load_glyph_bitmap(f, glyph, m, 0, round % 2 ? VL_GLYPH_LCD : VL_GLYPH_GREY);
        (void)cache->load_glyph_path(f, glyph, 0);
        // Zero is allowed here, as a glyph may have no advance; a negative width would be an
        // error.
        if (f->get_glyph_width(glyph) < 0) ++failures;
        vl_path_data* path = f->get_glyph_path(glyph, 0);
        vl_delete(path);
      }
    });
  }
  // Meanwhile fonts of the same family come and go through the manager.
  threads.emplace_back([&] {
    for (int round = 0; round < 60; ++round) {
      auto* extra = vl_new<vl_font>();
      // Odd rounds take one more reference on the shared Arial face, while even rounds load a bold
      // face and drop it again, so entries are added to and removed from the manager's cache while
      // the other threads draw.
      if (!extra->load_substitute(round % 2 ? "Arial" : "Arial,Bold", true, 0, 0, 0, 0, false) || !extra->face ||
          extra->get_glyph_width(5) <= 0)
        ++failures;
      vl_delete(extra);
    }
  });
  // The lambdas hold references to locals of this test, so every thread must end before those are
  // read or go out of scope.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // The entry left is the face held by the two substitutes; the embedded font is not counted among
  // the manager's entries.
  EXPECT_EQ(manager()->cached_entry_count(), 1);  // the bold face left again
}

}  // namespace
