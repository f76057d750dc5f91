// The review drawing of signature widgets and the colour and callout
// operations of annotations: "DA" colours, the inner box, the review marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/edit/tests/widgets_test_support.h"

namespace {

using widgettest::b;

class review_test : public widgettest::engine_fonts_test {
 protected:
  void SetUp() override {
    engine_fonts_test::SetUp();
    // A skip or fatal failure in the base SetUp does not end this override, so it must return
    // itself before building a form on a fixture that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    make_form();
  }
  // A widget with the rectangle, "DA", border width and optional entries.
  pdf_object_dictionary* widget(vl_float_rect rect, const char* da, int border) {
    pdf_object_dictionary* d = m->node(nullptr, "Sig", true);
    (void)pdf_object_dictionary::set_at_rect(d, "Rect", rect);
    if (da) (void)pdf_object_dictionary::set_at_string(d, "DA", b(da));
    pdf_object_array* a = pdf_new_array();
    // The third number of "Border" is the line width; the two corner radii before it stay 0.
    for (int v : {0, 0, border}) (void)pdf_object_array::add_number(a, float(v));
    (void)pdf_object_dictionary::set_at(d, "Border", a);
    return d;
  }
  static void numbers(pdf_object_dictionary* d, const char* key, std::initializer_list<float> values) {
    pdf_object_array* a = pdf_new_array();
    for (float v : values) (void)pdf_object_array::add_number(a, v);
    (void)pdf_object_dictionary::set_at(d, key, a);
  }
  // The annotation is built on the address of engine, so engine is declared first: it is
  // constructed before annot and destroyed after it.
  struct annot_holder {
    explicit annot_holder(pdf_object_dictionary* d) : engine(d, nullptr), annot(&engine, nullptr) {}
    pdf_annot engine;
    CRF_Annot annot;
  };
};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search goes on one character after each hit, so overlapping matches count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(review_test, da_text_color_operators_in_search_order) {
  // The colour is packed as 0x00BBGGRR. For "0.5 0 0 0.2 k" red is 255 * 0.3 = 76.5, cut to 0x4C,
  // while green and blue are 255 * 0.8 = 204 = 0xCC.
  struct da_case {
    const char* da;
    uint32_t color;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"/Helv 12 Tf", 0},
      {"0 0 1 rg", 0xFF0000},   // blue in the third byte
      {"1 0 0 rg", 0x0000FF},
      {"0 0 0 1 k", 0x000000},
      {"0 0 0 0 k", 0xFFFFFF},
      {"0.5 0 0 0.2 k", 0xCCCC4C},  // 255 * (1 - 0.7) truncated
      {"/Helv 0 Tf 1 0 0 rg 0.5 g", 0x7F7F7F},  // "g" wins over an earlier "rg"
      {"0 0 0 0 k 0 1 0 rg", 0x00FF00},        // "rg" wins over an earlier "k"
      {"1 0 0 RG 0 g", 0x000000},              // stroke operators are not text colour
  };
  for (const da_case& c : cases) {
    annot_holder h(widget({0, 100, 0, 50}, c.da, 1));
    EXPECT_EQ(h.annot.GetDATextColor(), c.color) << (c.da ? c.da : "(none)");
  }
}

TEST_F(review_test, da_colour_setters_and_border_and_callout_points) {
  pdf_object_dictionary* d = widget({0, 100, 0, 50}, "/Helv 0 Tf 0.5 g 1 0 0 RG", 1);
  annot_holder h(d);
  h.annot.SetDAFillColor(0x0000FF);
  h.annot.SetDAStrokeColor(0xFF0000);
  // Fill and stroke are set to different colours, so a setter that wrote the other's operator
  // would show here or in the stroke check.
  EXPECT_EQ(h.annot.GetDATextColor(), 0x0000FFu);
  uint32_t stroke = 0;
  ASSERT_TRUE(h.annot.GetDAStrokeColor(stroke));
  EXPECT_EQ(stroke, 0xFF0000u);
  const std::string da = formtest::bytes(pdf_object_dictionary::get_string(d, "DA"));
  EXPECT_NE(da.find("/Helv 0 Tf"), std::string::npos) << da;
  // A "g" wins over "rg" when the colour is read, so a "0.5 g" left in the string would hide the
  // new fill colour. The pattern with its leading space does not match " rg".
  EXPECT_EQ(count(da, " g"), 0) << da;

  uint32_t border = 0;
  // The widget has no "C" entry yet, so there is no border colour to report.
  EXPECT_FALSE(h.annot.GetBorderColor(border));
  h.annot.SetBorderColor(0x00FF80);
  ASSERT_TRUE(h.annot.GetBorderColor(border));
  EXPECT_EQ(border, 0x00FF80u);
  // Four numbers are read as CMYK: black 0.25 gives 255 * 0.75 = 191.25, cut to 0xBF in each
  // channel.
  numbers(d, "C", {0, 0, 0, 0.25f});
  ASSERT_TRUE(h.annot.GetBorderColor(border));
  EXPECT_EQ(border, 0xBFBFBFu);

  vl_float_point p;
  EXPECT_FALSE(h.annot.GetCalloutStart(p));
  numbers(d, "CL", {1, 2, 3, 4});
  // Four numbers hold only a start and an end, so the end is the second pair. With six, the second
  // pair becomes the knee and the third the end.
  EXPECT_FALSE(h.annot.HasCalloutKnee());
  ASSERT_TRUE(h.annot.GetCalloutEnd(p));
  EXPECT_EQ(p.x, 3);
  numbers(d, "CL", {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(h.annot.GetCalloutKnee(p));
  EXPECT_EQ(p.y, 4);
  ASSERT_TRUE(h.annot.GetCalloutEnd(p));
  EXPECT_EQ(p.y, 6);

  // The knee of a callout to the box [10 30] x [10 20] at distance 5.
  struct knee_case {
    vl_float_point from, knee, attach;
  } knees[] = {{{0, 15}, {5, 15}, {10, 15}},    {{40, 0}, {35, 15}, {30, 15}}, {{20, 0}, {20, 5}, {20, 10}},
               {{20, 30}, {20, 25}, {20, 20}}, {{12, 15}, {5, 15}, {10, 15}}, {{28, 15}, {35, 15}, {30, 15}}};
  // The line meets the middle of one edge and the knee lies 5 outside it. From (40, 0), right of
  // the box and below it, the right edge is taken: attach (30, 15), knee (35, 15). A start inside
  // the box, such as (12, 15), still gets its knee outside, at (5, 15).
  for (const knee_case& k : knees) {
    vl_float_point knee, attach;
    RF_GetCalloutKnee(k.from, vl_float_rect(10, 30, 10, 20), 5, knee, attach);
    EXPECT_EQ(knee.x, k.knee.x) << k.from.x << "," << k.from.y;
    EXPECT_EQ(knee.y, k.knee.y) << k.from.x << "," << k.from.y;
    EXPECT_EQ(attach.x, k.attach.x);
    EXPECT_EQ(attach.y, k.attach.y);
  }
}

TEST_F(review_test, inner_rect_less_rd_and_border_collapses_to_the_middle) {
  // Rectangles are listed left, right, bottom, top, but "RD" runs left, bottom, right, top. The
  // first case is therefore 10 + 1 + 2 = 13, 110 - 3 - 2 = 105, 20 + 2 + 2 = 24 and 70 - 4 - 2 =
  // 64. In the third, 0 + 3 passes 4 - 3, so both sides become 2.
  struct inner_case {
    vl_float_rect rect;
    bool rd;
    int border;
    vl_float_rect inner;
  } cases[] = {
      {{10, 110, 20, 70}, true, 2, {13, 105, 24, 64}},  // RD [1 2 3 4]
      {{10, 110, 20, 70}, false, 0, {10, 110, 20, 70}},
      {{0, 4, 0, 40}, false, 3, {2, 2, 3, 37}},   // too narrow: the middle
      {{0, 40, 0, 4}, false, 3, {3, 37, 2, 2}},
  };
  for (const inner_case& c : cases) {
    pdf_object_dictionary* d = widget(c.rect, nullptr, c.border);
    if (c.rd) numbers(d, "RD", {1, 2, 3, 4});
    annot_holder h(d);
    vl_float_rect r;
    h.annot.GetInnerRect(r);
    EXPECT_EQ(r, c.inner) << r.left << " " << r.right << " " << r.bottom << " " << r.top;
  }
}

TEST_F(review_test, review_content_marks_callout_arrow_and_box_in_form_space) {
  pdf_object_dictionary* d = widget({100, 200, 100, 150}, "0 0 1 RG /Helv 0 Tf 0 g", 2);
  numbers(d, "CL", {50, 60, 80, 125, 100, 125});
  // Eight numbers make a quadrilateral; the three left over must add no line. The mark runs at
  // half height, y 135, which is 35 once the widget's corner (100, 100) is taken off.
  numbers(d, "QuadPoints", {110, 140, 150, 140, 110, 130, 150, 130, 1, 2, 3});
  annot_holder h(d);
  vl_bytestring out;
  h.annot.BuildReviewContent(out);
  const std::string c = formtest::bytes(out);
  // One group each for the mark, the callout with its arrow, and the box. Equal counts of q and Q
  // show that the graphics state is balanced.
  EXPECT_EQ(count(c, "q\n"), 3) << c;
  EXPECT_EQ(count(c, "Q\n"), 3) << c;
  EXPECT_EQ(c.rfind("q\n0 0 1 RG\n2 w\n10 35 m\n50 35 l S\nQ\n", 0), 0u) << c;  // one full quadrilateral
  EXPECT_NE(c.find("S\n-50 -40 m\n-20 25 l\n0 25 l S\nQ\n"), std::string::npos) << c;
  // The box is inset by half the line width of 2, so the stroke stays inside the 100 x 50 widget.
  EXPECT_NE(c.find("q\n0 0 1 RG\n2 w\n1 1 98 48 re S\nQ\n"), std::string::npos) << c;

  // The arrow head: legs of 6w = 12 at 30 degrees of the shaft to the knee.
  const size_t group2 = c.find("Q\nq\n") + 2;
  float x1, y1, tx, ty, x2, y2;
  ASSERT_EQ(std::sscanf(c.c_str() + group2, "q\n0 0 1 RG\n2 w\n%f %f m\n%f %f l\n%f %f l\nS\n", &x1, &y1, &tx, &ty, &x2,
                        &y2),
            6)
      << c.substr(group2);
  EXPECT_FLOAT_EQ(tx, -50);
  EXPECT_FLOAT_EQ(ty, -40);
  // The shaft runs from the tip (-50, -40) to the knee (-20, 25).
  const float sx = 30, sy = 65, sl = std::sqrt(sx * sx + sy * sy);
  for (auto [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
    const float lx = x - tx, ly = y - ty, ll = std::sqrt(lx * lx + ly * ly);
    EXPECT_NEAR(ll, 12, 1e-3);
    // The dot product over both lengths is the cosine of the angle, so it holds for a leg on
    // either side of the shaft.
    EXPECT_NEAR((lx * sx + ly * sy) / (ll * sl), std::cos(3.14159265 / 6), 1e-4);
  }

  // Without "QuadPoints" no marking group; a tiny box is filled.
  pdf_object_dictionary* tiny = widget({0, 2, 0, 2}, "1 0 0 RG", 1);
  numbers(tiny, "CL", {-10, -10, 0, 0});
  annot_holder t(tiny);
  t.annot.BuildReviewContent(out);
  const std::string f = formtest::bytes(out);
  // The buffer still held the three groups of the first widget; a count of 2 shows that the call
  // replaces the content and does not append to it.
  EXPECT_EQ(count(f, "q\n"), 2) << f;
  // The fill takes the stroke colour of "DA", so "RG" there becomes "rg" here.
  EXPECT_NE(f.find("q\n1 0 0 rg\n0 0 2 2 re f\nQ\n"), std::string::npos) << f;
}

}  // namespace
