// Rectangle, border, circle, mark and drop-button writers of widget faces.
// Expected bytes are written out by hand from the operator tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/widgets/pdw_color.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Copies by length, not up to the first zero byte, so the comparison covers the whole stream.
std::string s(const vl_bytestring& b) { return std::string(b.c_str(), size_t(b.get_length())); }

// A default-constructed colour is transparent. The tests use it wherever a paint should be left
// out.
const CPDW_Color none;
const CPDW_Color black(CPDW_Color::kind_gray, 0);
const CPDW_Color white(CPDW_Color::kind_gray, 1);
const CPDW_Color gray(CPDW_Color::kind_gray, 0.5f);
const CPDW_Color blue(CPDW_Color::kind_rgb, 0, 0, 1);

// The extent of every coordinate pair of the path operators (m, l, c, re
// corners) in a stream.
struct extent {
  // The limits start inverted, so the first point added sets all four. A stream without paths
  // keeps right below left, and its width comes out negative.
  double left = 1e300, right = -1e300, bottom = 1e300, top = -1e300;
  int paths = 0;
  double width() const { return right - left; }
  double height() const { return top - bottom; }
};

// Splits the stream at white space and collects numbers until an operator arrives, which then uses
// them up. Curve control points count like end points, so the result bounds the control points and
// not the curve itself. For circles built from quarter arcs that start on the axes the two agree.
extent path_extent(const std::string& stream) {
  extent e;
  std::istringstream in(stream);
  std::vector<double> numbers;
  std::string token;
  auto add = [&](double x, double y) {
    e.left = std::min(e.left, x);
    e.right = std::max(e.right, x);
    e.bottom = std::min(e.bottom, y);
    e.top = std::max(e.top, y);
  };
  while (in >> token) {
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    // Only a token that is a number to its last character is an operand. The dash array pieces
    // "[3" and "3]" fail this and are treated as unknown operators, which just clear the list.
    if (end && *end == 0) {
      numbers.push_back(v);
      continue;
    }
    if (token == "m" || token == "l" || token == "c") {
      // Takes the numbers in pairs: one point for m and l, three for c. The i + 1 bound drops an
      // odd number left at the end.
      for (size_t i = 0; i + 1 < numbers.size(); i += 2) add(numbers[i], numbers[i + 1]);
      ++e.paths;
    } else if (token == "re" && numbers.size() == 4) {
      // The operands are x, y, width and height, so two opposite corners are enough: "2 2 16 6 re"
      // adds (2, 2) and (18, 8).
      add(numbers[0], numbers[1]);
      add(numbers[0] + numbers[2], numbers[1] + numbers[3]);
      ++e.paths;
    }
    // Every operator clears the list, path or not. Otherwise the operands of "0 0 1.000000 rg"
    // would be read as coordinates of the next m.
    numbers.clear();
  }
  return e;
}

class pdw_drawing_test : public vl_engine_test {};

TEST_F(pdw_drawing_test, color_operators_and_division) {
  EXPECT_EQ(s(CPDW_CoreUtils::GetColorStream(gray, true)), "0.500000 g\n");
  EXPECT_EQ(s(CPDW_CoreUtils::GetColorStream(CPDW_Color(CPDW_Color::kind_rgb, 1, 0, 0), false)), "1.000000 0 0 RG\n");
  EXPECT_EQ(s(CPDW_CoreUtils::GetColorStream(none, true)), "");
  // One component that is not finite empties the whole operator; the valid components are not
  // written on their own.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(s(CPDW_CoreUtils::GetColorStream(CPDW_Color(CPDW_Color::kind_rgb, 1, nan, 0), true)), "");

  // Each component is divided, so a divisor of 0.5 lifts gray 0.5 to 1.0. Zero, NaN and infinity
  // leave the colour as it was, and a transparent colour stays transparent.
  struct row {
    CPDW_Color color;
    float divisor;
    CPDW_Color expected;
  } rows[] = {
      {CPDW_Color(CPDW_Color::kind_rgb, 0.8f, 0.4f, 0.2f), 2, CPDW_Color(CPDW_Color::kind_rgb, 0.4f, 0.2f, 0.1f)},
      {CPDW_Color(CPDW_Color::kind_cmyk, 0.2f, 0.4f, 0.6f, 0.8f), 4,
       CPDW_Color(CPDW_Color::kind_cmyk, 0.05f, 0.1f, 0.15f, 0.2f)},
      {gray, 0.5f, CPDW_Color(CPDW_Color::kind_gray, 1.0f)},
      {none, 2, none},
      {gray, 0, gray},
      {gray, nan, gray},
      {gray, std::numeric_limits<float>::infinity(), gray},
  };
  // All four components are compared, whatever the kind, so a stray change to one that the kind
  // does not use also fails.
  for (const row& r : rows) {
    const CPDW_Color got = CPDW_CoreUtils::DivideColor(r.color, r.divisor);
    EXPECT_EQ(got.kind, r.expected.kind);
    EXPECT_FLOAT_EQ(got.c1, r.expected.c1);
    EXPECT_FLOAT_EQ(got.c2, r.expected.c2);
    EXPECT_FLOAT_EQ(got.c3, r.expected.c3);
    EXPECT_FLOAT_EQ(got.c4, r.expected.c4);
  }
}

TEST_F(pdw_drawing_test, rect_fill) {
  // The rectangle's arguments run left, right, bottom, top: 1, 11, 2, 7 becomes origin 1 2, width
  // 10 and height 5.
  EXPECT_EQ(s(CPDW_CoreUtils::GetRectFillStream(vl_float_rect(1, 11, 2, 7), blue)),
            "q\n0 0 1.000000 rg\n1.000000 2.000000 10.000000 5.000000 re f\nQ\n");
  // Without a colour there is no output at all, not even an empty q/Q pair.
  EXPECT_EQ(s(CPDW_CoreUtils::GetRectFillStream(vl_float_rect(1, 11, 2, 7), none)), "");
}

TEST_F(pdw_drawing_test, border_styles) {
  const vl_float_rect r(0, 20, 0, 10);
  const CPDW_Dash dash{3, 3, 0};
  // With width 2 the bands are half of it, 1 unit. The first polygon is the left and top band
  // between 1 and 2, the second the right and bottom band in gray, and the last two rectangles are
  // the outer frame from 0 to 1 in the border colour. f* fills only the ring between those
  // rectangles.
  const std::string bevel_bands =
      "1.000000 1.000000 m\n1.000000 9.000000 l\n19.000000 9.000000 l\n18.000000 8.000000 l\n"
      "2.000000 8.000000 l\n2.000000 2.000000 l f\n0.500000 g\n19.000000 9.000000 m\n19.000000 1.000000 l\n"
      "1.000000 1.000000 l\n2.000000 2.000000 l\n18.000000 2.000000 l\n18.000000 8.000000 l f\n0 g\n"
      "0 0 20.000000 10.000000 re\n1.000000 1.000000 18.000000 8.000000 re f*\n";
  // Stroked styles run half the width inside the edge: the underline at y = 1 with width 2 covers
  // 0 to 2. A null text marks the styles that share the bevel bytes built above.
  struct row {
    int32_t style;
    const char* text;
  } rows[] = {
      {pdf_border_solid, "q\n0 g\n0 0 20.000000 10.000000 re\n2.000000 2.000000 16.000000 6.000000 re\nf*\nQ\n"},
      {pdf_border_dashed,
       "q\n0 G\n2.000000 w [3 3] 0 d\n1.000000 1.000000 m\n1.000000 9.000000 l\n19.000000 9.000000 l\n"
       "19.000000 1.000000 l\n1.000000 1.000000 l S\nQ\n"},
      {pdf_border_beveled, nullptr},
      {pdf_border_inset, nullptr},
      {pdf_border_underline, "q\n0 G\n2.000000 w\n0 1.000000 m\n20.000000 1.000000 l S\nQ\n"},
  };
  for (const row& x : rows) {
    // The white of the left and top band comes before the shared bands, as the first operator
    // after q.
    const std::string expected = x.text ? x.text : "q\n1.000000 g\n" + bevel_bands + "Q\n";
    EXPECT_EQ(s(CPDW_CoreUtils::GetBorderStream(r, 2, black, white, gray, x.style, dash)), expected) << x.style;
    // The operators alone are the same bytes without q/Q.
    EXPECT_EQ("q\n" + s(CPDW_CoreUtils::GetBorderOperators(r, 2, black, white, gray, x.style, dash)) + "Q\n",
              expected)
        << x.style;
  }
  // Unknown styles draw solid.
  EXPECT_EQ(s(CPDW_CoreUtils::GetBorderStream(r, 2, black, white, gray, 9, dash)), rows[0].text);
  // NaN needs its own case: it compares false with everything, so a test for width <= 0 alone
  // would let it through.
  for (float width : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(s(CPDW_CoreUtils::GetBorderStream(r, width, black, white, gray, pdf_border_solid, dash)), "");
  EXPECT_EQ(s(CPDW_CoreUtils::GetBorderStream(r, 2, none, white, gray, pdf_border_solid, dash)), "");
  // A bevel paints with three colours, so all three are transparent here, while the solid border
  // above needs only its border colour missing.
  EXPECT_EQ(s(CPDW_CoreUtils::GetBorderStream(r, 2, none, none, none, pdf_border_beveled, dash)), "");
}

TEST_F(pdw_drawing_test, circle_fill_is_the_inscribed_circle) {
  // Centre (10, 5), radius 5: four arcs from (15, 5), control points
  // 5 x 0.5522847 = 2.761424 from the ends.
  const std::string circle = s(CPDW_CoreUtils::GetCircleFillStream(vl_float_rect(0, 20, 0, 10), black));
  // The 26 characters cover q, the colour and the move to (15, 5), the rightmost point of the
  // circle.
  EXPECT_EQ(circle.substr(0, 26), "q\n0 g\n15.000000 5.000000 m");
  // First arc, from (15, 5) up to (10, 10): the control points are (15, 5 + 2.761424) and (10 +
  // 2.761424, 10).
  EXPECT_NE(circle.find("15.000000 7.761424 12.761424 10.000000 10.000000 10.000000 c\n"), std::string::npos);
  EXPECT_NE(circle.find("7.238576 10.000000 5.000000 7.761424 5.000000 5.000000 c\n"), std::string::npos);
  EXPECT_EQ(circle.substr(circle.size() - 4), "f\nQ\n");
  const extent e = path_extent(circle);
  EXPECT_NEAR(e.left, 5, 1e-5);
  EXPECT_NEAR(e.right, 15, 1e-5);
  EXPECT_NEAR(e.bottom, 0, 1e-5);
  EXPECT_NEAR(e.top, 10, 1e-5);
  EXPECT_EQ(s(CPDW_CoreUtils::GetCircleFillStream(vl_float_rect(0, 20, 0, 10), none)), "");
  // A rectangle of zero width has no circle inside it and gives no text.
  EXPECT_EQ(s(CPDW_CoreUtils::GetCircleFillStream(vl_float_rect(0, 0, 0, 10), black)), "");
}

TEST_F(pdw_drawing_test, circle_border_styles) {
  const vl_float_rect r(0, 40, 0, 20);  // circle centre (20, 10), radius 10
  const CPDW_Dash dash{3, 3, 0};
  // A full circle counts as 5 path operators, one m and four c. Solid has two circles, 10; the
  // bevel has two half rings of 6 plus two circles, 22. The dashed circle has radius 10 - 1 = 9
  // and so spans 11 to 29.
  struct row {
    int32_t style;
    const char* paint;  // the painting operator that must close the drawing
    int paths;          // path operators
    double left;        // extent of the path
    double right;
  } rows[] = {
      {pdf_border_solid, "f*\nQ\n", 10, 10, 30},
      // Stroked half the width inside.
      {pdf_border_dashed, "S\nQ\n", 5, 11, 29},
      // Two half rings (m, 2 arcs, l, 2 arcs) and the frame's two circles.
      {pdf_border_beveled, "f*\nQ\n", 22, 10, 30},
      {pdf_border_inset, "f*\nQ\n", 22, 10, 30},
      {pdf_border_underline, "l S\nQ\n", 2, 10, 30},
  };
  for (const row& x : rows) {
    const std::string text = s(CPDW_CoreUtils::GetCircleBorderStream(r, 2, black, white, gray, x.style, dash));
    // Stops the test on a short text, because the suffix offset below would wrap around on an
    // empty one and make substr throw.
    ASSERT_GE(text.size(), 8u) << x.style;
    EXPECT_EQ(text.substr(0, 2), "q\n") << x.style;
    EXPECT_EQ(text.substr(text.size() - std::string(x.paint).size()), x.paint) << x.style;
    const extent e = path_extent(text);
    EXPECT_EQ(e.paths, x.paths) << x.style;
    EXPECT_NEAR(e.left, x.left, 1e-4) << x.style;
    EXPECT_NEAR(e.right, x.right, 1e-4) << x.style;
  }
  const std::string dashed = s(CPDW_CoreUtils::GetCircleBorderStream(r, 2, black, white, gray, pdf_border_dashed, dash));
  EXPECT_NE(dashed.find("0 G\n2.000000 w [3 3] 0 d\n29.000000 10.000000 m\n"), std::string::npos);
  EXPECT_EQ(s(CPDW_CoreUtils::GetCircleBorderStream(r, 0, black, white, gray, pdf_border_solid, dash)), "");
  EXPECT_EQ(s(CPDW_CoreUtils::GetCircleBorderStream(r, 2, none, none, none, pdf_border_beveled, dash)), "");
}

TEST_F(pdw_drawing_test, marks_are_centred_and_sized_by_style) {
  // Wide, flat rectangle: the mark square has side 12, centre (20, 6).
  const vl_float_rect r(5, 35, 0, 12);
  // The sides are fractions of the 12-unit square: 8 is two thirds and 6 is half. The circle is
  // the only mark whose size differs between the two buttons.
  struct row {
    int32_t style;
    double check_box;  // side of the mark in the check box
    double radio;      // and in the radio button
    double aspect;     // height / width of the drawn shape
  } rows[] = {
      {CPDW_CoreUtils::mark_check, 12, 12, 1},
      {CPDW_CoreUtils::mark_circle, 8, 6, 1},
      {CPDW_CoreUtils::mark_cross, 12, 12, 1},
      {CPDW_CoreUtils::mark_diamond, 8, 8, 1},
      {CPDW_CoreUtils::mark_square, 8, 8, 1},
      // A regular star one point up: (1 + cos 36) / (2 cos 18).
      {CPDW_CoreUtils::mark_star, 8, 8, 0.9510565},
  };
  for (const row& x : rows) {
    for (bool radio : {false, true}) {
      const std::string text = s(radio ? CPDW_CoreUtils::GetRadioButtonMarkStream(r, x.style, blue)
                                       : CPDW_CoreUtils::GetCheckBoxMarkStream(r, x.style, blue));
      const double side = radio ? x.radio : x.check_box;
      EXPECT_EQ(text.substr(0, 17), "q\n0 0 1.000000 rg") << x.style;
      EXPECT_EQ(text.substr(text.size() - 2), "Q\n");
      const extent e = path_extent(text);
      EXPECT_NEAR(e.width(), side, 1e-4) << x.style << " radio " << radio;
      EXPECT_NEAR(e.height(), side * x.aspect, 1e-4) << x.style << " radio " << radio;
      EXPECT_NEAR((e.left + e.right) / 2, 20, 1e-4) << x.style;
      // The middle of the drawn extent is tested, not the shape's own centre. The star reaches
      // further up than down, so its centre must lie about 0.4 below y = 6.
      EXPECT_NEAR((e.bottom + e.top) / 2, 6, 1e-4) << x.style;
    }
  }
  // A transparent colour writes no colour operator but still draws.
  const std::string plain = s(CPDW_CoreUtils::GetCheckBoxMarkStream(r, CPDW_CoreUtils::mark_cross, none));
  EXPECT_EQ(plain.substr(0, 2), "q\n");
  EXPECT_EQ(plain.find(" rg"), std::string::npos);
  EXPECT_EQ(plain.find(" g\n"), std::string::npos);
  EXPECT_EQ(path_extent(plain).width(), 12);
  // Unknown styles draw the check.
  EXPECT_EQ(s(CPDW_CoreUtils::GetCheckBoxMarkStream(r, 17, blue)),
            s(CPDW_CoreUtils::GetCheckBoxMarkStream(r, CPDW_CoreUtils::mark_check, blue)));
  EXPECT_EQ(s(CPDW_CoreUtils::GetRadioButtonMarkStream(r, -1, blue)),
            s(CPDW_CoreUtils::GetRadioButtonMarkStream(r, CPDW_CoreUtils::mark_check, blue)));
  // A rectangle of zero height leaves a mark square of side 0, and nothing is drawn.
  EXPECT_EQ(s(CPDW_CoreUtils::GetCheckBoxMarkStream(vl_float_rect(0, 10, 5, 5), 0, blue)), "");
}

TEST_F(pdw_drawing_test, drop_button_face_border_and_arrow) {
  const vl_float_rect wide(0, 13, 0, 20);
  const std::string face = "q\n0.862745 0.862745 0.862745 rg\n0 0 13.000000 20.000000 re f\nQ\n";
  const std::string frame = s(CPDW_CoreUtils::GetBorderStream(wide, 2, black, white, gray, pdf_border_beveled,
                                                              CPDW_Dash{3, 0, 0}));
  // The arrow hangs on the button's centre (6.5, 10): 3 units to each side, base 1.5 above and tip
  // 1.5 below. The blank before "0 g" is part of the expected bytes.
  const std::string arrow =
      "q\n 0 g\n3.500000 11.500000 m\n9.500000 11.500000 l\n6.500000 8.500000 l\n3.500000 11.500000 l f\nQ\n";
  // The order matters because later drawings paint over earlier ones: face, then frame, then
  // arrow. Each has its own q/Q, so no colour carries over.
  EXPECT_EQ(s(CPDW_CoreUtils::GetDropButtonStream(wide)), face + frame + arrow);
  // Six wide or less: no arrow.
  const vl_float_rect narrow(0, 6, 0, 20);
  const std::string narrow_text = s(CPDW_CoreUtils::GetDropButtonStream(narrow));
  EXPECT_FALSE(narrow_text.empty());
  // The leading blank tells the arrow apart: the frame also writes "0 g", but at the start of a
  // line.
  EXPECT_EQ(narrow_text.find(" 0 g\n"), std::string::npos);
  EXPECT_EQ(s(CPDW_CoreUtils::GetDropButtonStream(vl_float_rect(5, 5, 0, 20))), "");
}

TEST_F(pdw_drawing_test, non_finite_or_huge_numbers_give_nothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const CPDW_Dash dash;
  // 1e30 is finite, so a test for NaN and infinity alone would not stop it; the coordinate limit
  // has to.
  for (const vl_float_rect& r : {vl_float_rect(0, nan, 0, 10), vl_float_rect(0, 1e30f, 0, 1e30f),
                                 vl_float_rect(-inf, 10, 0, 10), vl_float_rect(-1e30f, 0, 0, 10)}) {
    EXPECT_EQ(s(CPDW_CoreUtils::GetRectFillStream(r, blue)), "");
    for (int32_t style = 0; style <= 4; ++style) {
      EXPECT_EQ(s(CPDW_CoreUtils::GetBorderStream(r, 1, black, white, gray, style, dash)), "") << style;
      EXPECT_EQ(s(CPDW_CoreUtils::GetCircleBorderStream(r, 1, black, white, gray, style, dash)), "") << style;
    }
    EXPECT_EQ(s(CPDW_CoreUtils::GetCircleFillStream(r, blue)), "");
    for (int32_t style = 0; style <= 5; ++style) {
      EXPECT_EQ(s(CPDW_CoreUtils::GetCheckBoxMarkStream(r, style, blue)), "") << style;
      // A mark with a transparent colour is normally still drawn, so the empty result here comes
      // from the coordinates alone.
      EXPECT_EQ(s(CPDW_CoreUtils::GetRadioButtonMarkStream(r, style, none)), "") << style;
    }
    EXPECT_EQ(s(CPDW_CoreUtils::GetDropButtonStream(r)), "");
  }
  // The rectangle is valid here; the border width alone is out of range and must empty the text
  // too.
  EXPECT_EQ(s(CPDW_CoreUtils::GetBorderStream(vl_float_rect(0, 10, 0, 10), 1e30f, black, white, gray, 0, dash)), "");
}

}  // namespace
