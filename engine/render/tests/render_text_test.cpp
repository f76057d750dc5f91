// Text objects in the renderer: render modes with fill, stroke and text
// clips, fonts without outlines, stroke widths under a scaled CTM, glyph
// placement, strings drawn in a font, pattern-filled text, and whole pages
// compared with outside renderers.
#include <cmath>
#include <string>
#include <vector>

#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_cid.h"
#include "engine/font/vl_font.h"
#include "engine/render/pdf_text_renderer.h"
#include "engine/render/tests/text_render_support.h"

namespace {

using namespace textrender;

const char* const helvetica_bold = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>";

std::string font_page(const std::string& content, int w = 100, int h = 100) {
  return build_pdf(w, h, "/Font << /F1 5 0 R >>", content, {helvetica_bold});
}

enum : uint32_t { white = 0xFFFFFF, red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00 };

struct mode_case {
  int mode;
  uint32_t stem;     // inside the stem of the "I"
  uint32_t outside;  // just left of the stem, inside the stroke's outer half
};

// "I" at 80 points: its stem spans x 15.1..27.2 and y 10..67.5 on a
// 100-point page. Clipping modes then paint the page green, which must land
// in the glyph only.
TEST_F(text_render_test, render_modes_fill_stroke_and_clip) {
  const mode_case cases[] = {
      {0, red, white},   {1, white, blue}, {2, red, blue},   {3, white, white},
      {4, green, white}, {5, green, blue}, {6, green, blue}, {7, green, white},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string content =
        "q 1 0 0 rg 0 0 1 RG 4 w BT /F1 80 Tf " + std::to_string(c.mode) + " Tr 10 10 Td (I) Tj ET";
    if (c.mode >= 4) content += " 0 1 0 rg 0 0 100 100 re f";
    content += " Q";
    auto t = render_page(font_page(content), 100, 100);
    EXPECT_EQ(rgb_at(t->bitmap, 21, 60), c.stem);
    EXPECT_EQ(rgb_at(t->bitmap, 14, 60), c.outside);
    EXPECT_EQ(rgb_at(t->bitmap, 60, 60), white);
  }
}

TEST_F(text_render_test, a_text_clip_without_device_support_goes_through_the_clip_mask) {
  const std::string content = "BT /F1 80 Tf 7 Tr 10 10 Td (I) Tj ET 0 1 0 rg 0 0 100 100 re f";
  auto t = render_page(font_page(content), 100, 100, 1, VL_RC_TEXT_CLIP);
  EXPECT_EQ(rgb_at(t->bitmap, 21, 60), green);
  EXPECT_EQ(rgb_at(t->bitmap, 60, 60), white);
  EXPECT_EQ(rgb_at(t->bitmap, 5, 60), white);
}

TEST_F(text_render_test, stroking_a_font_without_outlines_fills_instead) {
  open(font_page("BT /F1 2 Tf 1 Tr 0 0 1 RG 1 0 0 rg 10 50 Td (IIIII) Tj ET"));
  const auto* text = static_cast<const pdf_pageobject_text*>(page->objects.head->data);
  ASSERT_EQ(text->kind, pdf_pageobject_kind_text);
  vl_font& face = text->text_state->font->get_face();
  for (bool outlines : {true, false}) {
    SCOPED_TRACE(outlines);
    FT_Face kept_face = face.face;
    vl_subst_font* kept_subst = face.subst;
    if (!outlines) {
      face.face = nullptr;
      face.subst = nullptr;
    }
    auto t = make_target(100, 100, 1);
    pdf_render_status status;
    render(*t, status);
    face.face = kept_face;
    face.subst = kept_subst;
    if (outlines) {
      EXPECT_GT(t->driver->paths, 0);
    } else {
      // Drawn as a glyph run in the fill colour: small glyphs without a
      // face come out as grey squares.
      EXPECT_EQ(t->driver->paths, 0);
      EXPECT_GT(t->driver->bitmaps, 0);
      EXPECT_GT(ink_in(t->bitmap, 0, 0, 100, 100, 16), 0);
    }
  }
}

// Horizontal run of ink starting at the first inked column of row y.
int first_ink_run(const vl_dib& b, int y) {
  int x = 0;
  while (x < b.width && ink_in(b, x, y, x + 1, y + 1) == 0) ++x;
  int run = 0;
  while (x + run < b.width && ink_in(b, x + run, y, x + run + 1, y + 1) > 0) ++run;
  return run;
}
// Vertical run of ink from the first inked row of column x.
int first_ink_column_run(const vl_dib& b, int x) {
  int y = 0;
  while (y < b.height && ink_in(b, x, y, x + 1, y + 1) == 0) ++y;
  int run = 0;
  while (y + run < b.height && ink_in(b, x, y + run, x + 1, y + run + 1) > 0) ++run;
  return run;
}

TEST_F(text_render_test, stroke_widths_follow_the_user_space_of_a_scaled_ctm) {
  // The 2-unit stroke is 6 pixels wide across the stem's vertical edge and
  // 2 pixels high across its top edge when the CTM scales x by 3.
  auto t = render_page(font_page("q 3 0 0 1 0 0 cm BT /F1 80 Tf 1 Tr 2 w 5 10 Td (I) Tj ET Q", 300, 100), 300,
                       100);
  EXPECT_NEAR(first_ink_run(t->bitmap, 60), 6, 1.5);
  EXPECT_NEAR(first_ink_column_run(t->bitmap, 60), 2, 1.5);
}

TEST_F(text_render_test, char_positions_skip_gaps_and_carry_widths) {
  pdf_font* font = pdf_font::create_standard_font("Helvetica");
  ASSERT_NE(font, nullptr);
  const uint32_t codes[] = {'A', pdf_text_renderer::gap_code, 'B', 'i'};
  const float offsets[] = {6.67f, 6.0f, 12.67f};
  int32_t placed = 0;
  vl_block_holder<vl_glyph_placement> p(
      pdf_text_renderer::get_char_positions(codes, 4, offsets, font, 10, placed));
  ASSERT_TRUE(p);
  ASSERT_EQ(placed, 3);
  const float x[] = {0, 6.0f, 12.67f};
  const int32_t widths[] = {667, 667, 222};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(p.get()[i].origin_x, x[i]);
    EXPECT_EQ(p.get()[i].origin_y, 0);
    EXPECT_EQ(p.get()[i].char_width, widths[i]);
    EXPECT_NE(p.get()[i].glyph_index, 0u);
    EXPECT_EQ(p.get()[i].adjust, 0u);
  }
  EXPECT_NE(p.get()[0].glyph_index, p.get()[1].glyph_index);
  const uint32_t only_gap = pdf_text_renderer::gap_code;
  EXPECT_EQ(pdf_text_renderer::get_char_positions(&only_gap, 1, nullptr, font, 10, placed), nullptr);
  EXPECT_EQ(placed, 0);
}

TEST_F(text_render_test, vertical_composite_text_is_placed_by_the_vertical_origins) {
  // Identity-V with W2 for CID 2 (origin 300, 700) and the defaults (half
  // the width 1000, DW2 880) for the others.
  open(build_pdf(
      100, 100, "/Font << /F0 5 0 R >>", "BT /F0 10 Tf 50 90 Td <00010002> Tj ET",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Vert /Encoding /Identity-V /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Vert /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W2 [2 [-1000 300 700]] >>"}));
  pdf_font* font = static_cast<const pdf_pageobject_text*>(page->objects.head->data)->text_state->font;
  ASSERT_EQ(font->get_type(), PDF_FONT_CID);
  const uint32_t codes[] = {1, 2};
  const float offsets[] = {-10};
  int32_t placed = 0;
  vl_block_holder<vl_glyph_placement> p(
      pdf_text_renderer::get_char_positions(codes, 2, offsets, font, 10, placed));
  ASSERT_EQ(placed, 2);
  EXPECT_FLOAT_EQ(p.get()[0].origin_x, -5);
  EXPECT_FLOAT_EQ(p.get()[0].origin_y, -8.8f);
  EXPECT_FLOAT_EQ(p.get()[1].origin_x, -3);
  EXPECT_FLOAT_EQ(p.get()[1].origin_y, -17);
  EXPECT_EQ(p.get()[0].char_width, 0);  // composite fonts hand no widths
}

TEST_F(text_render_test, strings_draw_at_their_position_filled_or_stroked) {
  pdf_font* font = pdf_font::create_standard_font("Helvetica-Bold");
  ASSERT_NE(font, nullptr);
  for (bool stroked : {false, true}) {
    SCOPED_TRACE(stroked);
    auto t = make_target(200, 100, 1);
    pdf_graphic_state_data line;
    line.line_width = 1;
    const vl_matrix flip(1, 0, 0, -1, 0, 0);
    pdf_text_renderer::draw_text_string(&t->device, 20, 60, font, 40, "HH", &flip, 0xFF000000,
                                        stroked ? 0xFF0000FF : 0, &line, nullptr);
    // Two "H" glyphs of about 29 pixels advance each, cap height 29 above y 60.
    EXPECT_GT(ink_in(t->bitmap, 20, 30, 80, 61), 100);
    EXPECT_EQ(ink_in(t->bitmap, 0, 0, 200, 28), 0);
    EXPECT_EQ(ink_in(t->bitmap, 90, 0, 200, 100), 0);
    EXPECT_EQ(t->driver->paths > 0, stroked);
  }
}

TEST_F(text_render_test, pattern_coloured_text_paints_the_pattern_inside_the_glyphs) {
  // A tiling pattern of solid red cells fills the "I" (mode 0) or strokes
  // its outline (mode 1).
  const std::vector<stream_obj> pattern = {
      {"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
       "/Resources << >>",
       "1 0 0 rg 0 0 10 10 re f"}};
  const std::string resources = "/Font << /F1 5 0 R >> /Pattern << /P1 6 0 R >>";
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(mode);
    const std::string content = std::string("/Pattern cs /P1 scn /Pattern CS /P1 SCN 4 w BT /F1 80 Tf ") +
                                mode + " Tr 10 10 Td (I) Tj ET";
    auto t = render_page(build_pdf(100, 100, resources, content, {helvetica_bold}, pattern), 100, 100);
    EXPECT_EQ(rgb_at(t->bitmap, 21, 60), mode[0] == '0' ? red : white);
    EXPECT_EQ(rgb_at(t->bitmap, 14, 60), mode[0] == '0' ? white : red);
    EXPECT_EQ(rgb_at(t->bitmap, 60, 60), white);
  }
}

TEST_F(text_render_test, text_in_every_render_mode_agrees_with_outside_renderers) {
  std::string content = "0.1 0.2 0.7 rg 0.8 0.1 0.1 RG 0.8 w ";
  const char* fonts[] = {"/F1", "/F2", "/F3"};
  for (int mode = 0; mode < 8; ++mode) {
    const int y = 262 - mode * 32;
    content += "q BT " + std::string(fonts[mode % 3]) + " 13 Tf " + std::to_string(mode) + " Tr 6 " +
               std::to_string(y) + " Td (Mode " + std::to_string(mode) + " Quiz) Tj ET";
    if (mode >= 4) content += " 0.2 0.6 0.2 rg 0 " + std::to_string(y - 4) + " 150 20 re f";
    content += " Q ";
  }
  content +=
      "BT /F2 24 Tf 2 Tr 1.5 w 0.5 0 -0.2 1 220 180 Tm (Slant) Tj 0 0.5 -0.5 0 360 40 Tm 30 Tf (Up) Tj ET";
  // The outside renderers differ from each other by about 2.4 per channel
  // on a page this full of small text when it is a third of this size.
  const std::string bytes = build_pdf(432, 288, "/Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >>", content,
                                      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>"});
  for (int dpi : {72, 150}) {
    SCOPED_TRACE(dpi);
    const int w = 432 * dpi / 72, h = 288 * dpi / 72;
    auto t = render_page(bytes, w, h);
    ASSERT_GT(ink_in(t->bitmap, 0, 0, w, h), 500);
    expect_agrees_with_oracles(bytes, t->bitmap, dpi);
  }
}

}  // namespace
