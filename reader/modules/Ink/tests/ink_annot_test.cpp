// Ink annotations on a page of a form built here: the vector appearance's
// content against strings computed by hand, the rectangle after each writer,
// the picture appearance, hit testing, the grips and their drawing, and the
// saved file as qpdf, poppler and pdf-lib read it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <cmath>
#include <string>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/Ink/ia_module.h"
#include "reader/modules/Ink/tests/ink_test_support.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_pdflib_run.h"

namespace {

// Exercises the ink annotation and its handler on a one-form document, from the path operators of
// a single stroke up to a saved file read by other programs. The table tests run the same body
// over rows of input and expected output, while the rest build annotations through a shared
// fixture and then look at the dictionary entries and the appearance stream. Most expected numbers
// follow from the stroke points, the width "W" and a margin that differs between adding strokes
// and regenerating the drawing. Page coordinates run upwards on a page 792 high and device
// coordinates downwards, so tests that use the mouse convert between the two.
struct PathRow {
  const char* label;
  CIA_Stroke stroke;
  const char* path;
};

// Needs no document: the path writer works on a bare stroke and a string, so the plain
// parameterised base is enough.
class InkPathTest : public ::testing::TestWithParam<PathRow> {};

TEST_P(InkPathTest, CurveFittingWritesTheHandComputedOperators) {
  std::string out;
  // The path is appended to an empty string, so the comparison covers the whole output, including
  // the closing "S" and its line break.
  CIA_AppendStrokePath(out, GetParam().stroke);
  EXPECT_EQ(out, GetParam().path);
}

// A straight piece becomes a cubic whose control points lie at one and two thirds. In TwoPoints,
// (1, 1) to (4, 7) moves by (3, 6), which gives (2, 3), (3, 5) and the end (4, 7). GentleTurn has
// three points for one curve, so it uses "v", where the current point doubles as the first control
// point. The labels become part of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Strokes, InkPathTest,
    ::testing::Values(
        // Three segments of equal signs: one cubic through the points.
        PathRow{"StraightRun", {{0, 0}, {10, 0}, {20, 0}, {30, 0}},
                "0.000 0.000 m\n10.000 0.000 20.000 0.000 30.000 0.000 c\nS\n"},
        // Angles 0 and pi/2: a straight piece as a cubic at thirds, then the last one.
        PathRow{"SharpTurn", {{0, 0}, {10, 0}, {10, 10}},
                "0.000 0.000 m\n3.333 0.000 6.667 0.000 10.000 0.000 c\n"
                "10.000 3.333 10.000 6.667 10.000 10.000 c\nS\n"},
        PathRow{"GentleTurn", {{0, 0}, {10, 1}, {20, 2}}, "0.000 0.000 m\n10.000 1.000 20.000 2.000 v\nS\n"},
        PathRow{"Dot", {{5, 7}}, "5.000 7.000 m\n5.000 7.000 l\nS\n"},
        PathRow{"TwoPoints", {{1, 1}, {4, 7}}, "1.000 1.000 m\n2.000 3.000 3.000 5.000 4.000 7.000 c\nS\n"},
        // Signs change between the second and third segment: two straight
        // pieces, then the last point.
        PathRow{"ZigZag", {{0, 0}, {3, 3}, {6, 0}, {9, 3}},
                "0.000 0.000 m\n1.000 1.000 2.000 2.000 3.000 3.000 c\n4.000 2.000 5.000 1.000 6.000 0.000 c\n"
                "7.000 1.000 8.000 2.000 9.000 3.000 c\nS\n"},
        // Only the first segment differs: a straight piece, then a cubic through
  // the next three points (the first of them the current point), then the
  // last point.
        PathRow{"TurnThenRun", {{0, 3}, {3, 0}, {6, 3}, {9, 6}, {12, 9}},
                "0.000 3.000 m\n1.000 2.000 2.000 1.000 3.000 0.000 c\n3.000 0.000 6.000 3.000 9.000 6.000 c\n"
                "10.000 7.000 11.000 8.000 12.000 9.000 c\nS\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// Opens a form document and hands its first page's annotation list to the tests. Each test gets a
// fresh document, so counts of annotations start from zero for the ink tests that check them.
class InkAnnotTest : public FillerTest {
 protected:
  // The base must be set up first, because Open and the members read here rely on it. A failed
  // ASSERT in SetUp keeps the test body from running, so the bodies use pageView without checking
  // it.
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    Open(form);
    ASSERT_NE(pageView, nullptr);
    list = document->GetPageAnnotList(0);
  }

  // An ink annotation of the strokes with width W, as a tool would make it
  // but without a picture.
  CIA_Annot* Make(const CIA_StrokeList& strokes, int width = 1) {
    // The annotation starts with an empty rectangle; "Rect" gets its real value from SetInkList
    // below.
    CRF_Annot* made = list->CreateAnnot("Ink", vl_float_rect());
    auto* ink = dynamic_cast<CIA_Annot*>(made);
    // EXPECT and an explicit return are used because ASSERT cannot stand in a function that
    // returns a value. Callers therefore check the result for null themselves.
    EXPECT_NE(ink, nullptr);
    if (!ink) return nullptr;
    // The width goes in before the strokes, because the margin put around the points is taken from
    // it: W 3 gives 1.5 on each side.
    ink->SetBorderWidth(width);
    ink->SetInkList(strokes);
    return ink;
  }

  // The numbers come in the order of the file: left, bottom, right, top. The vl_float_rect
  // constructor takes left, right, bottom, top instead, so the two lists cannot be compared by
  // position.
  std::vector<float> Rect(CRF_Annot* annot) {
    return ArrayNumbers(pdf_object_dictionary::get_array(annot->GetAnnotDict(), "Rect"));
  }

  // Null when no handler is registered under "Ink" or when it has another type, so tests assert on
  // the result before use.
  CIA_AnnotHandler* Handler() {
    return dynamic_cast<CIA_AnnotHandler*>(document->annotHandlers.value(QByteArray("Ink"), nullptr));
  }

  // Device point of a page point at zoom 1.
  static int DY(float y) { return static_cast<int>(792 - y); }

  // Borrowed from the document and set again for each test; the fixture does not delete it.
  CRF_PageAnnotList* list = nullptr;
};

TEST_F(InkAnnotTest, VectorContentWidthOpacityAndColour) {
  CIA_Annot* ink = Make({{{100, 100}, {110, 100}, {120, 100}, {130, 100}}});
  ASSERT_NE(ink, nullptr);
  // The low byte of this colour is red, as the expected "1.000 0.000 0.000 RG" shows. In the
  // bitmaps' ARGB values the low byte is blue.
  ink->SetColor(0x0000FF);
  ink->ResetAppearance();
  std::string content = StreamText(NormalAppearance(ink));
  // The whole content is compared, so the order counts too: colour, width, caps, joins and miter
  // limit must be set before the path they apply to.
  EXPECT_EQ(content,
            "1.000 0.000 0.000 RG\n1 w\n1 J\n1 j\n2.000 M\n100.000 100.000 m\n"
            "110.000 100.000 120.000 100.000 130.000 100.000 c\nS\n");
  // "CA" 1: no state selected and no state resource.
  EXPECT_EQ(pdf_object_dictionary::get_dict(NormalAppearance(ink)->dict, "Resources"), nullptr);

  // W 0: "0 w" and a miter limit of 1, the margin still from w1 = 1.
  ink->SetBorderWidth(0);
  // An opacity written out as 1 must behave like full opacity: the check for " gs" below fails if
  // a state is selected for it.
  pdf_object_dictionary::set_at_number(ink->GetAnnotDict(), "CA", 1.0f);
  ink->ResetAppearance();
  content = StreamText(NormalAppearance(ink));
  EXPECT_NE(content.find("\n0 w\n1 J\n1 j\n1.000 M\n"), std::string::npos) << content;
  EXPECT_EQ(content.find(" gs\n"), std::string::npos);
  // The points span 100 to 130 and lie at y 100. Regenerating adds (1 + 3) / 2 = 2 on each side,
  // which gives 98 to 132 and 98 to 102.
  EXPECT_EQ(Rect(ink), (std::vector<float>{98, 98, 132, 102}));

  // "CA" 0.5: "GS0" selected and its state written.
  pdf_object_dictionary::set_at_number(ink->GetAnnotDict(), "CA", 0.5f);
  ink->ResetAppearance();
  // The stream is looked up again after the reset instead of being kept from before, since a reset
  // may put another object under "N".
  pdf_object_stream* stream = NormalAppearance(ink);
  content = StreamText(stream);
  EXPECT_NE(content.find("1.000 M\n/GS0 gs\n100.000 100.000 m\n"), std::string::npos) << content;
  // The operand of "gs" is a key in the "ExtGState" resources, so the name in the content and the
  // key here must agree or a viewer cannot find the opacity.
  pdf_object_dictionary* state = pdf_object_dictionary::get_dict(
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(stream->dict, "Resources"), "ExtGState"), "GS0");
  ASSERT_NE(state, nullptr);
  // "ca" applies to filling and "CA" to stroking. Strokes are drawn with the second, and both must
  // carry the annotation's value.
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(state, "ca"), 0.5f);
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(state, "CA"), 0.5f);
  // The form maps "Rect" to its origin.
  EXPECT_EQ(ArrayNumbers(pdf_object_dictionary::get_array(stream->dict, "BBox")), Rect(ink));
  // The translation by -98 in both axes takes the lower left corner of the box, (98, 98), to (0,
  // 0).
  EXPECT_EQ(ArrayNumbers(pdf_object_dictionary::get_array(stream->dict, "Matrix")),
            (std::vector<float>{1, 0, 0, 1, -98, -98}));
}

// One width with the two margins it leads to, where w1 is the width with 0 counted as 1. For W 3,
// adding strokes leaves 3 / 2 = 1.5 around the points and regenerating leaves (3 + 3) / 2 = 3.
struct RectRow {
  const char* label;
  int width;
  float addMargin;    // w1 / 2
  float regenMargin;  // (w1 + 3) / 2
};

// The parameter comes in through WithParamInterface, because InkAnnotTest already derives from the
// test base and TestWithParam would bring in a second one.
class InkRectTest : public InkAnnotTest, public ::testing::WithParamInterface<RectRow> {};

// Follows "Rect" through three writers in turn: setting or adding strokes, regenerating, and
// adding through a second object. Each one must compute it anew from the points and its own
// margin, not from the rectangle it finds.
TEST_P(InkRectTest, RectFollowsTheLastWriter) {
  const RectRow& row = GetParam();
  CIA_Annot* ink = Make({{{50, 60}, {80, 90}}}, row.width);
  ASSERT_NE(ink, nullptr);
  const float a = row.addMargin;
  EXPECT_EQ(Rect(ink), (std::vector<float>{50 - a, 60 - a, 80 + a, 90 + a}));
  // A stroke of one point at (200, 30) pushes the right edge out and the bottom edge down; left
  // and top stay with the first stroke.
  ink->AddStroke({{200, 30}});
  EXPECT_EQ(Rect(ink), (std::vector<float>{50 - a, 30 - a, 200 + a, 90 + a}));
  // The ink bounds are those of the bare points, without a margin, so they do not depend on the
  // row's width.
  const vl_float_rect bounds = ink->GetInkBounds();
  EXPECT_EQ(std::vector<float>({bounds.left, bounds.bottom, bounds.right, bounds.top}),
            (std::vector<float>{50, 30, 200, 90}));
  ink->ResetAppearance();
  const float m = row.regenMargin;
  EXPECT_EQ(Rect(ink), (std::vector<float>{50 - m, 30 - m, 200 + m, 90 + m}));
  // A stroke added to an annotation read from the file widens its points' box.
  pdf_object_dictionary* dict = ink->GetAnnotDict();
  // A second object over the same PDF annotation stands for one read from a file: it has seen none
  // of the earlier calls and must take the existing points from the dictionary. Both objects share
  // that dictionary, so the result is read from it directly.
  CIA_Annot loaded(ink->GetPDFAnnot(), list);
  loaded.AddStroke({{10, 300}});
  // The wider margin left by the regeneration must not survive. With W 1 the rectangle was 48, 28,
  // 202, 92 before the call and becomes 9.5, 29.5, 200.5, 300.5, not a union with the old one.
  EXPECT_EQ(ArrayNumbers(pdf_object_dictionary::get_array(dict, "Rect")),
            (std::vector<float>{10 - a, 30 - a, 200 + a, 300 + a}));
}

INSTANTIATE_TEST_SUITE_P(Widths, InkRectTest,
                         ::testing::Values(RectRow{"One", 1, 0.5f, 2}, RectRow{"Three", 3, 1.5f, 3},
                                           RectRow{"ZeroCountsAsOne", 0, 0.5f, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

// Feeds the reader a list that mixes valid points with things that are none. Bad entries must be
// dropped without failing the call and without leaving empty strokes in the result.
TEST_F(InkAnnotTest, ReadingInkListSkipsWhatIsNotAPoint) {
  CIA_Annot* ink = Make({{{1, 2}}});
  ASSERT_NE(ink, nullptr);
  pdf_object_dictionary* dict = ink->GetAnnotDict();
  // [[1 2 3 4.5 (x) 7 8] [] 5 [9 10 11]]
  pdf_object_array* outer = pdf_new_array();
  // Gives the points (1, 2) and (3, 4.5). The string takes the place of an x, and the numbers
  // after it must not be paired up as a third point (7, 8).
  pdf_object_array* first = pdf_new_array();
  for (float v : {1.0f, 2.0f, 3.0f, 4.5f}) pdf_object_array::add_number(first, v);
  pdf_object_array::add_string(first, vl_bytestring::construct("x"));
  for (float v : {7.0f, 8.0f}) pdf_object_array::add_number(first, v);
  pdf_object_array::add_object(outer, first);
  pdf_object_array::add_object(outer, pdf_new_array());
  // Neither the empty array before this nor the bare number may yield a stroke, so four entries in
  // the file become two strokes.
  pdf_object_array::add_integer(outer, 5);
  pdf_object_array* last = pdf_new_array();
  // An odd count: 9 and 10 make a point, and 11 has no partner and is dropped.
  for (float v : {9.0f, 10.0f, 11.0f}) pdf_object_array::add_number(last, v);
  pdf_object_array::add_object(outer, last);
  pdf_object_dictionary::set_at(dict, "InkList", outer);
  CIA_StrokeList strokes;
  ASSERT_TRUE(ink->GetInkList(strokes));
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0].size(), 2u);
  EXPECT_FLOAT_EQ(strokes[0][1].y, 4.5f);
  // Index 1 is the fourth entry of the file, because skipped entries leave no gap.
  ASSERT_EQ(strokes[1].size(), 1u);
  EXPECT_FLOAT_EQ(strokes[1][0].x, 9);
  // With a number in place of the array there is nothing to read at all, which is reported as
  // false, unlike a list that merely holds bad entries.
  pdf_object_dictionary::set_at_integer(dict, "InkList", 3);
  EXPECT_FALSE(ink->GetInkList(strokes));
  // No list: no vector appearance, no stroke hit, no fit.
  ink->ResetAppearance();
  // Make writes no appearance, so a null here shows that the reset did not create one from the
  // missing list.
  EXPECT_EQ(NormalAppearance(ink), nullptr);
  // (1, 2) was a point of the stroke the annotation was made with, so a hit here would mean that
  // old points are still in use.
  EXPECT_FALSE(ink->HitStrokes(1, 2));
}

// Scaling divides by the old width, which is zero here. The points must still come out as finite
// numbers, or the list would hold values that no PDF number can express.
TEST_F(InkAnnotTest, FitToRectOfAZeroWidthRectKeepsNumbersFinite) {
  CIA_Annot* ink = Make({{{100, 100}, {100, 150}}});
  ASSERT_NE(ink, nullptr);
  // A "Rect" without width, as a file may hold it.
  pdf_object_dictionary::set_at_rect(ink->GetAnnotDict(), "Rect", vl_float_rect(100, 100, 100, 150));
  // All nine grips are tried, since they differ in the axes they scale and the edge they scale
  // from.
  for (int grip = 1; grip <= 9; ++grip) {
    SCOPED_TRACE(grip);
    // The arguments after the grip are the new left, right, bottom and top.
    ink->FitToRect(grip, 120, 140, 90, 190);
    CIA_StrokeList strokes;
    ASSERT_TRUE(ink->GetInkList(strokes));
    for (const CIA_Stroke& stroke : strokes)
      for (const vl_float_point& p : stroke) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // FitToRect changes the points, so each round starts from the same ones again. SetInkList
    // writes "Rect" with a margin, so the rectangle without width must be put back after it; in
    // the other order the next grip would see a width of 1.
    ink->SetInkList({{{100, 100}, {100, 150}}});
    pdf_object_dictionary::set_at_rect(ink->GetAnnotDict(), "Rect", vl_float_rect(100, 100, 100, 150));
  }
  // Grip 3 on that rectangle: x moves to the new left, y scales from the bottom.
  ink->FitToRect(3, 120, 140, 90, 190);
  CIA_StrokeList strokes;
  ASSERT_TRUE(ink->GetInkList(strokes));
  // Both points had x 100, the old left edge, and land on the new left edge 120. The height grows
  // from 50 to 100, so y 100 goes to 90 and y 150 to 90 + 50 * 2 = 190.
  EXPECT_FLOAT_EQ(strokes[0][0].x, 120);
  EXPECT_FLOAT_EQ(strokes[0][0].y, 90);
  EXPECT_FLOAT_EQ(strokes[0][1].y, 190);
}

// Checks a pure move and then a scaling on the same annotation. The second step starts from the
// result of the first, so "Rect" must have been updated along with the points.
TEST_F(InkAnnotTest, FitToRectMovesAndScalesFromTheOppositeEdge) {
  // "Rect" [99.5 99.5 200.5 200.5] around the points.
  CIA_Annot* ink = Make({{{100, 100}, {200, 200}}});
  ASSERT_NE(ink, nullptr);
  // Grip 1 moves by the new left and top: +10, -20.
  ink->FitToRect(1, 109.5f, 210.5f, 79.5f, 180.5f);
  CIA_StrokeList strokes;
  ASSERT_TRUE(ink->GetInkList(strokes));
  // The left edge went from 99.5 to 109.5 and the top from 200.5 to 180.5, so (100, 100) becomes
  // (110, 80).
  EXPECT_FLOAT_EQ(strokes[0][0].x, 110);
  EXPECT_FLOAT_EQ(strokes[0][0].y, 80);
  // Grip 6 (bottom-right): scaled from the top-left corner, by 50.5 / 101
  // in both axes.
  ink->FitToRect(6, 109.5f, 160, 130, 180.5f);
  ASSERT_TRUE(ink->GetInkList(strokes));
  // The move left the points at (110, 80) and (210, 180). The first x lies 0.5 from the left edge
  // and ends at 109.5 + 0.25 = 109.75. Its y lies 100.5 below the top and ends at 180.5 - 50.25 =
  // 130.25.
  EXPECT_NEAR(strokes[0][0].x, 109.75f, 1e-3);
  EXPECT_NEAR(strokes[0][0].y, 130.25f, 1e-3);
  EXPECT_NEAR(strokes[0][1].x, 159.75f, 1e-3);
  EXPECT_NEAR(strokes[0][1].y, 180.25f, 1e-3);
}

// Covers the resolution worked out from a picture and its box, and the form matrix that goes with
// each value of "Rotate".
TEST_F(InkAnnotTest, PictureAppearanceResolutionAndRotation) {
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(40, 30, VL_DIB_ARGB));
  bitmap.clear(0xFF000000);
  float dpiX = 0, dpiY = 0;
  CIA_GetPictureResolution(&bitmap, vl_float_rect(100, 120, 200, 260), dpiX, dpiY);
  // The box is 20 points wide and 60 high, so 40 pixels across make 144 per inch and 30 pixels
  // down make 36. The two axes are independent.
  EXPECT_FLOAT_EQ(dpiX, 40 * 72 / 20.0f);
  EXPECT_FLOAT_EQ(dpiY, 30 * 72 / 60.0f);
  // For 90 the form box has its sides swapped to 60 x 20 and the matrix sends (x, y) to (20 - y,
  // x). The corner (60, 20) then lands on (0, 60), so the turned form fills the upright 20 x 60
  // box. The row for -90 must equal the one for 270.
  struct Row {
    int rotate;
    std::vector<float> matrix;
    std::vector<float> bbox;
  } rows[] = {{0, {1, 0, 0, 1, 0, 0}, {0, 0, 20, 60}},
              {90, {0, 1, -1, 0, 20, 0}, {0, 0, 60, 20}},
              {180, {-1, 0, 0, -1, 20, 60}, {0, 0, 20, 60}},
              {270, {0, -1, 1, 0, 0, 60}, {0, 0, 60, 20}},
              {-90, {0, -1, 1, 0, 0, 60}, {0, 0, 60, 20}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rotate);
    CIA_Annot* ink = Make({{{105, 210}, {115, 250}}});
    ASSERT_NE(ink, nullptr);
    // "Rotate" has to be in the dictionary before the picture is set, because the form's matrix
    // and box are chosen from it at that moment.
    pdf_object_dictionary::set_at_integer(ink->GetAnnotDict(), "Rotate", row.rotate);
    ink->SetPictureAppearance(&bitmap, vl_float_rect(100, 120, 200, 260));
    // "Rect" becomes the picture's box as given. It is not derived from the strokes, which lie
    // well inside it.
    EXPECT_EQ(Rect(ink), (std::vector<float>{100, 200, 120, 260}));
    pdf_object_stream* stream = NormalAppearance(ink);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ArrayNumbers(pdf_object_dictionary::get_array(stream->dict, "Matrix")), row.matrix);
    EXPECT_EQ(ArrayNumbers(pdf_object_dictionary::get_array(stream->dict, "BBox")), row.bbox);
    EXPECT_EQ(pdf_object_dictionary::get_integer(stream->dict, "FormType"), 1);
    // The form paints its picture by name, which is also how other tests tell a picture appearance
    // from a vector one.
    EXPECT_NE(StreamText(stream).find("/Im0 Do"), std::string::npos);
  }
}

// Checks the dictionary that CreateOnPage writes in one call. The width is passed as a fraction to
// show how it is stored.
TEST_F(InkAnnotTest, CreationByTheToolWritesItsEntries) {
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(10, 10, VL_DIB_ARGB));
  bitmap.clear(0xFF000000);
  reader->userName = W("Dr Who");
  CIA_Annot* ink = CIA_Annot::CreateOnPage(list, {{{10, 10}, {20, 20}}}, 1.7f, 0, 1.0f,
                                           vl_float_rect(5, 25, 5, 25), &bitmap);
  ASSERT_NE(ink, nullptr);
  pdf_object_dictionary* dict = ink->GetAnnotDict();
  // Flag value 4 is the print bit, so the drawing also appears on paper.
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "F"), 4);
  // The width of 1.7 is cut to 1, not rounded to 2.
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object_dictionary::get_dict(dict, "BS"), "W"), 1);
  EXPECT_EQ(ArrayNumbers(pdf_object_dictionary::get_array(dict, "C")), (std::vector<float>{0, 0, 0}));
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(dict, "CA"), 1);
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "Subj"), vl_bytestring::construct("Pencil"));
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "T"), vl_bytestring::construct("Dr Who"));
  // Both dates must hold the same string, so that a new annotation does not look as if it had been
  // changed since.
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "M"), pdf_object_dictionary::get_string(dict, "CreationDate"));
  // The box passed in decides the rectangle; the points alone, at 10 to 20, would give a smaller
  // one.
  EXPECT_EQ(Rect(ink), (std::vector<float>{5, 5, 25, 25}));
  EXPECT_EQ(ArrayNumbers(pdf_as_array(pdf_object_array::get_element_value(pdf_object_dictionary::get_array(dict, "InkList"), 0))),
            (std::vector<float>{10, 10, 20, 20}));
}

// The tool's turn of the page as the picture was painted becomes "Rotate"
// (kept within 0 to 359), so the picture stands on the page as drawn; an
// unturned page gets none.
TEST_F(InkAnnotTest, CreationKeepsTheTurnThePictureWasPaintedAt) {
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(10, 30, VL_DIB_ARGB));
  bitmap.clear(0xFF000000);
  // "written" and "stored" are kept apart because a missing entry and a stored 0 both read as 0.
  // The angle wraps into one turn: -90 becomes 270 and 450 becomes 90, while 360 becomes 0 and is
  // then left out.
  struct Row {
    int rotate;
    bool written;
    int stored;
    std::vector<float> matrix;
  } rows[] = {{0, false, 0, {1, 0, 0, 1, 0, 0}},        {90, true, 90, {0, 1, -1, 0, 30, 0}},
              {180, true, 180, {-1, 0, 0, -1, 30, 10}}, {270, true, 270, {0, -1, 1, 0, 0, 10}},
              {-90, true, 270, {0, -1, 1, 0, 0, 10}},   {450, true, 90, {0, 1, -1, 0, 30, 0}},
              {360, false, 0, {1, 0, 0, 1, 0, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rotate);
    // A picture 10 wide and 30 tall on the screen over a page box 30 wide
    // and 10 tall: the page turned a quarter.
    CIA_Annot* ink = CIA_Annot::CreateOnPage(list, {{{10, 10}, {30, 12}}}, 1, 0, 1.0f,
                                             vl_float_rect(5, 35, 5, 15), &bitmap, false, row.rotate);
    ASSERT_NE(ink, nullptr);
    pdf_object_dictionary* dict = ink->GetAnnotDict();
    // Checks that the key itself is there or not, which get_integer on the next line cannot tell.
    EXPECT_EQ(pdf_object_dictionary::get_element(dict, "Rotate") != nullptr, row.written);
    EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "Rotate"), row.stored);
    pdf_object_stream* stream = NormalAppearance(ink);
    ASSERT_NE(stream, nullptr);
    // For 90 the matrix sends (x, y) to (30 - y, x). The form is 10 x 30 like the picture, and its
    // corner (10, 30) lands on (0, 10), so it covers the page box of 30 x 10.
    EXPECT_EQ(ArrayNumbers(pdf_object_dictionary::get_array(stream->dict, "Matrix")), row.matrix);
    // The turn affects the form and not the place on the page, so the rectangle is the same in
    // each row.
    EXPECT_EQ(Rect(ink), (std::vector<float>{5, 5, 35, 15}));
  }
}

// Hit testing has two stages: near the strokes for an unselected annotation, and anywhere in the
// view box for a selected one. Both the annotation's own test and the handler's are checked.
TEST_F(InkAnnotTest, HitOnTheStrokesAndAnywhereInsideOnceSelected) {
  // W 4: within 2 of the line from (100, 400) to (300, 400).
  CIA_Annot* ink = Make({{{100, 400}, {300, 400}}}, 4);
  CIA_AnnotHandler* handler = Handler();
  ASSERT_TRUE(ink && handler);
  struct Row {
    float x, y;
    bool onStroke;
  } rows[] = {{200, 400, true}, {200, 401.9f, true}, {200, 398.1f, true}, {99, 400, true},
              {200, 402.1f, false}, {200, 397.5f, false}};
  // Half of W 4 is 2, so 401.9 hits and 402.1 misses. The point at x 99 lies before the start of
  // the line but within 2 of its end point, so it hits too.
  for (const Row& row : rows) EXPECT_EQ(ink->HitStrokes(row.x, row.y), row.onStroke) << row.x << "," << row.y;
  // A dot is hit within half the width in both axes.
  ink->AddStroke({{150, 380}});
  // Both offsets are 1.9, although the straight distance is about 2.7. A dot is therefore tested
  // as a square, not as a circle.
  EXPECT_TRUE(ink->HitStrokes(151.9f, 381.9f));
  EXPECT_FALSE(ink->HitStrokes(152.5f, 380));
  // The handler: device points; inside the view box but off the strokes
  // misses until the annotation is selected.
  EXPECT_TRUE(handler->HitTest(pageView.get(), ink, 200, DY(400)));
  // Page y 390 is 10 below the line but above the dot at 380, so it lies inside the rectangle and
  // away from both strokes.
  EXPECT_FALSE(handler->HitTest(pageView.get(), ink, 250, DY(390)));
  document->SelectAnnot(ink);
  ASSERT_TRUE(ink->selected);
  EXPECT_TRUE(handler->HitTest(pageView.get(), ink, 250, DY(390)));
  // The view box: "Rect" in device pixels grown by 7.
  vl_rect box;
  handler->GetViewBBox(box, pageView.get(), ink);
  // The dot widened the rectangle: the points span 100 to 300 and 380 to 400, and the margin of 2
  // makes it 98 to 302 and 378 to 402.
  vl_rect device = pageView->PageToDeviceRect(vl_float_rect(98, 302, 378, 402));
  EXPECT_EQ(box.left, device.left - 7);
  EXPECT_EQ(box.bottom, device.bottom + 7);
  // The right edge of the view box does not belong to it, so the last pixel that hits is one to
  // its left.
  EXPECT_FALSE(handler->HitTest(pageView.get(), ink, box.right, DY(400)));
  EXPECT_TRUE(handler->HitTest(pageView.get(), ink, box.right - 1, DY(400)));
}

// Grip 1 is the inside and moves the whole, 2 to 9 run clockwise from the top left corner, and 0
// means no grip. The odd ones from 3 sit on the middles of the edges.
TEST_F(InkAnnotTest, GripsAndTrackingRectangle) {
  const vl_rect d(100, 200, 300, 400);
  struct Row {
    int x, y, grip;
  } rows[] = {{94, 194, 2}, {105, 205, 2}, {106, 206, 1}, {200, 195, 3}, {300, 200, 4}, {305, 300, 5},
              {300, 405, 6}, {200, 400, 7}, {95, 400, 8}, {100, 300, 9}, {250, 250, 1}, {90, 300, 0},
              {306, 300, 0}};
  // A grip reaches 6 pixels before its centre and 5 after it: 94 and 105 take the corner at 100,
  // while 106 already counts as the inside. On the right edge at 300, x 305 is the last that hits.
  for (const Row& row : rows) EXPECT_EQ(CIA_HitGrip(d, row.x, row.y), row.grip) << row.x << "," << row.y;
  // Grip 2 dragged past the right edge stops one pixel left of it.
  const vl_rect past = CIA_TrackRect(d, 2, 100, 200, 500, 600);
  // The corner would follow the pointer to (500, 600). It is held at one pixel short of the
  // opposite edges, so the rectangle keeps a size of at least 1 x 1 and does not turn over.
  EXPECT_EQ(past.left, 299);
  EXPECT_EQ(past.top, 399);
  EXPECT_EQ(past.right, 300);
  EXPECT_EQ(past.bottom, 400);
  const vl_rect moved = CIA_TrackRect(d, 1, 150, 250, 160, 230);
  // The pointer went by (10, -20) and all four edges move by that, so the size stays 200 x 200.
  EXPECT_EQ(moved.left, 110);
  EXPECT_EQ(moved.top, 180);
  EXPECT_EQ(moved.right, 310);
  EXPECT_EQ(moved.bottom, 380);
  const vl_rect right = CIA_TrackRect(d, 5, 300, 300, 350, 10);
  // An edge grip uses one axis: the right edge takes the 50 pixels across, and the 290 pixels
  // upwards change nothing.
  EXPECT_EQ(right.right, 350);
  EXPECT_EQ(right.top, 200);
}

// Walks through a whole resize with the mouse: select, take a corner, drag, release. The release
// is what changes the points and rebuilds the appearance.
TEST_F(InkAnnotTest, DraggingAGripResizesThePointsAndRegenerates) {
  CIA_Annot* ink = Make({{{100, 400}, {200, 400}, {200, 300}}});
  CIA_AnnotHandler* handler = Handler();
  ASSERT_TRUE(ink && handler);
  // Picture first: the move replaces it by the vector drawing.
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(4, 4, VL_DIB_ARGB));
  bitmap.clear(0xFF000000);
  ink->SetPictureAppearance(&bitmap, vl_float_rect(99.5f, 200.5f, 299.5f, 400.5f));
  const vl_rect d = pageView->PageToDeviceRect(vl_float_rect(99.5f, 200.5f, 299.5f, 400.5f));
  // Press selects; the second press on the selected annotation takes the grip.
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), ink, 0, 150, DY(350)));
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), ink, 0, 150, DY(350)));
  // The first press and release change the selection and leave the annotation in place, which is
  // why a second press is needed before a grip is held.
  EXPECT_EQ(document->GetCurrentAnnot(), ink);
  EXPECT_TRUE(handler->OnLButtonDown(pageView.get(), ink, 0, d.left, d.top));
  EXPECT_EQ(handler->GetGrip(), 2);
  system->cursors.clear();
  // Past the right and bottom edges.
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), ink, 0, 400, 700));
  // The same limit as in the direct test of the tracking rectangle, here reached through the
  // handler.
  EXPECT_EQ(handler->GetTrackingRect().left, d.right - 1);
  EXPECT_EQ(handler->GetTrackingRect().top, d.bottom - 1);
  // The tracking rectangle is worked out from the press point each time, so having gone past the
  // edges before leaves no trace.
  EXPECT_TRUE(handler->OnMouseMove(pageView.get(), ink, 0, d.left + 50, d.top + 20));
  EXPECT_TRUE(handler->OnLButtonUp(pageView.get(), ink, 0, d.left + 50, d.top + 20));
  EXPECT_EQ(handler->GetGrip(), 0);
  EXPECT_TRUE(document->IsModified());
  // The new box from the top-left at (left + 50, top + 20) to the old bottom-right.
  const std::string content = StreamText(NormalAppearance(ink));
  // No picture is named any more: a bitmap cannot follow changed points, so the vector drawing
  // takes its place.
  EXPECT_EQ(content.find("/Im0"), std::string::npos);
  EXPECT_NE(content.find(" m\n"), std::string::npos) << content;
  const vl_float_rect bounds = ink->GetInkBounds();
  // The device rectangle's edges are whole pixels.
  EXPECT_NEAR(bounds.right, 200, 1);
  EXPECT_NEAR(bounds.bottom, 300, 1);
  // The left edge moved by about 50 and the top by about 20, so the points start near x 150 and
  // end near y 380. The limits are loose because device edges are rounded to pixels.
  EXPECT_GT(bounds.left, 140);
  EXPECT_LT(bounds.top, 385);
}

// Draws into a white bitmap and reads single pixels back, first unselected, then selected, then
// during a drag.
TEST_F(InkAnnotTest, SelectionFrameAndGripsAreRedTheTrackingRectangleBlue) {
  CIA_Annot* ink = Make({{{100, 500}, {300, 500}, {300, 300}}});
  CIA_AnnotHandler* handler = Handler();
  ASSERT_TRUE(ink && handler);
  // Regenerating first widens the margin to 2, which the rectangle of 98 to 302 and 298 to 502
  // below depends on.
  ink->ResetAppearance();
  const vl_matrix matrix = pageView->GetPageMatrix();
  vl_dib target;
  auto draw = [&] {
    // The bitmap is created on the first call and reused later. A failed ASSERT in a lambda leaves
    // the lambda but not the test.
    ASSERT_TRUE(target.buffer || target.create(612, 792, VL_DIB_ARGB));
    // Clearing to white before each drawing keeps the frame of an earlier one from being counted
    // again.
    target.clear(0xFFFFFFFF);
    vl_render_device device;
    ASSERT_TRUE(device.attach(&target, 0, 0, nullptr, false));
    handler->OnDraw(pageView.get(), ink, &device, &matrix);
  };
  // Thin strokes on whole pixels are anti-aliased over two: reddish enough.
  auto red = [](uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r > 200 && r - g > 60 && r - b > 60;
  };
  auto blue = [](uint32_t argb) { return (argb & 0xFF) > 180 && ((argb >> 16) & 0xFF) < 100; };
  const vl_rect d = pageView->PageToDeviceRect(vl_float_rect(98, 302, 298, 502));
  draw();
  // Not selected: no frame.
  EXPECT_FALSE(red(target.get_pixel(d.left - 1, (d.top + d.bottom) / 2 + 20)));
  document->SelectAnnot(ink);
  draw();
  // The frame one pixel outside the rectangle, away from the grips.
  EXPECT_TRUE(red(target.get_pixel(d.left - 1, d.top + 40)) || red(target.get_pixel(d.left - 2, d.top + 40)));
  // The line may fall on either of two neighbouring rows, so one of them being red is enough.
  EXPECT_TRUE(red(target.get_pixel(d.left + 40, d.bottom)) || red(target.get_pixel(d.left + 40, d.bottom + 1)));
  // Three pixels inside the edge must stay free of red, which shows that the frame lies around the
  // rectangle and does not fill it.
  EXPECT_FALSE(red(target.get_pixel(d.left + 3, d.top + 40)));
  // A grip: white inside, red on its rim.
  EXPECT_EQ(target.get_pixel(d.right, d.top) & 0xFFFFFF, 0xFFFFFFu);
  bool rim = false;
  // The rim is looked for over four pixels left of the corner, since smoothing may move it by a
  // pixel.
  for (int x = d.right - 7; x <= d.right - 4; ++x) rim = rim || red(target.get_pixel(x, d.top));
  EXPECT_TRUE(rim);
  // Dragging grip 1: the tracking rectangle in blue, 2 pixels wide.
  ASSERT_TRUE(handler->OnLButtonDown(pageView.get(), ink, 0, d.left + 50, d.top + 50));
  // A press 50 pixels inside both edges is clear of the grips and so takes the whole annotation.
  ASSERT_EQ(handler->GetGrip(), 1);
  ASSERT_TRUE(handler->OnMouseMove(pageView.get(), ink, 0, d.left + 80, d.top + 70));
  draw();
  const vl_rect t = handler->GetTrackingRect();
  // The pointer went from 50 to 80 pixels across, so the tracking rectangle lies 30 to the right
  // while "Rect" is still unchanged.
  EXPECT_EQ(t.left, d.left + 30);
  const int midY = (t.top + t.bottom) / 2 + 17;
  int bluePixels = 0;
  for (int x = t.left - 3; x <= t.left + 3; ++x) bluePixels += blue(target.get_pixel(x, midY)) ? 1 : 0;
  // Seven pixels across the left edge are examined and exactly two may be blue, which fixes the
  // line's width.
  EXPECT_EQ(bluePixels, 2);
  // The alpha bits are set by the OR, so the comparison concerns the colour alone.
  EXPECT_EQ(target.get_pixel(t.left, midY) | 0xFF000000u, 0xFF0000FFu);
}

// Chooses the first action of the next pop-up menu and notes its text.
void WhenMenuShows(QString* seen) {
  // The timer has no parent and deletes itself after it has found a menu. A pop-up menu runs its
  // own event loop and blocks the caller, so the answer has to come from a timer started
  // beforehand.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, seen] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible()) menu = candidate;
    // No menu is visible yet, so the timer keeps running and looks again 5 ms later.
    if (!menu) return;
    // Stopped before the key is sent, because handling the key can run further events and the
    // timer must not answer twice.
    poll->stop();
    poll->deleteLater();
    *seen = menu->actions().first()->text();
    menu->setActiveAction(menu->actions().first());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return triggers the active action. The event is delivered before sendEvent returns, so it
    // may live on the stack.
    QApplication::sendEvent(menu, &press);
  });
  poll->start();
}

class DeletedRecorder : public IRF_AnnotEventHandler {
 public:
  // Only the subtype is kept, in the order of the calls, so both the number of reports and their
  // content can be compared.
  void OnAnnotDeleted(CRF_PageView*, const vl_bytestring& subtype, int) override {
    subtypes << QString::fromLatin1(subtype.c_str());
  }
  QStringList subtypes;
};

TEST_F(InkAnnotTest, RightClickOutsideDeselectsInsideDeletesAndReportsInk) {
  CIA_Annot* first = Make({{{100, 500}, {200, 500}}});
  CIA_Annot* second = Make({{{100, 300}, {200, 300}}});
  CIA_AnnotHandler* handler = Handler();
  ASSERT_TRUE(first && second && handler);
  document->SelectAnnot(first);
  // Outside the rectangle and its grips: the selection goes, no menu.
  EXPECT_TRUE(handler->OnRButtonDown(pageView.get(), first, 0, 400, DY(400)));
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);
  EXPECT_EQ(list->CountAnnots(), 2);
  auto* recorder = new DeletedRecorder;  // the reader deletes it
  // Added after the first right click, so the list holds just what the second one reports.
  reader->annotEventHandlers.append(recorder);
  QString seen;
  // Must come before the click, since the call to OnRButtonDown does not return until the menu has
  // been answered. "seen" has to stay alive until then.
  WhenMenuShows(&seen);
  EXPECT_TRUE(handler->OnRButtonDown(pageView.get(), second, 0, 150, DY(300)));
  EXPECT_EQ(seen, QStringLiteral("Delete"));
  // One entry means that the deletion was reported once, not once per annotation on the page.
  EXPECT_EQ(recorder->subtypes, QStringList{QStringLiteral("Ink")});
  ASSERT_EQ(list->CountAnnots(), 1);
  // The pointer is compared as well as the count, so deleting the wrong one of the two would be
  // noticed.
  EXPECT_EQ(list->GetAnnot(0), first);
  EXPECT_TRUE(document->IsModified());
}

TEST_F(InkAnnotTest, SavedInkPassesCheckRendersAndReadsBackInPdfLib) {
  CIA_Annot* vector = Make({{{100, 400}, {200, 400}, {300, 400}, {400, 400}}}, 3);
  ASSERT_NE(vector, nullptr);
  // Make leaves the annotation without an appearance, and the rendering below needs one to show
  // the line.
  vector->ResetAppearance();
  // A picture: a black bar 100 x 6 pixels drawn over (100..300, 200..212).
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(100, 6, VL_DIB_ARGB));
  bitmap.clear(0xFF000000);
  CIA_Annot* picture =
      CIA_Annot::CreateOnPage(list, {{{100, 206}, {300, 206}}}, 1, 0, 1, vl_float_rect(100, 300, 200, 212), &bitmap);
  ASSERT_NE(picture, nullptr);
  const QString path = Path(QStringLiteral("ink.pdf"));
  VL_REQUIRE_TOOL("qpdf");
  ASSERT_EQ(SaveIncrementallyAndCheck(document, path), 0);
  VL_REQUIRE_TOOL("pdftoppm");
  int code = -1;
  const QString prefix = Path(QStringLiteral("ink-render"));
  // At 72 dots per inch one pixel is one point, so page y becomes image row 792 - y. With
  // "-singlefile" the name is the prefix plus ".png", without a page number.
  RunTool(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), path,
           prefix},
          code);
  ASSERT_EQ(code, 0);
  QImage image(prefix + QStringLiteral(".png"));
  ASSERT_FALSE(image.isNull());
  auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
  for (int x : {120, 250, 380}) EXPECT_TRUE(dark(x, 792 - 400)) << x;
  // Ten points above a line of width 3 must be white, so the check above cannot pass on a page
  // that is dark all over.
  EXPECT_FALSE(dark(250, 792 - 410));
  // Row 206 is the middle of the bar from 200 to 212. The three columns show that 100 pixels were
  // stretched over its full 200 points.
  for (int x : {110, 200, 290}) EXPECT_TRUE(dark(x, 792 - 206)) << x;
  EXPECT_FALSE(dark(200, 792 - 230));

  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_ORACLE(!VL_PdfLibNodePath().isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  // Prints one line per ink annotation of the first page, with the numbers of a stroke separated
  // by spaces and strokes separated by "|". Other annotations of the form are passed over. An
  // error ends the process with code 1.
  const QString script = QStringLiteral(
      "const { PDFDocument, PDFName, PDFDict, PDFArray } = require('pdf-lib'); const fs = require('fs');"
      "PDFDocument.load(fs.readFileSync(process.argv[1])).then(d => { const annots = d.getPage(0).node.Annots();"
      "for (let i = 0; i < annots.size(); ++i) { const a = annots.lookup(i, PDFDict);"
      "if (a.get(PDFName.of('Subtype')).decodeText() !== 'Ink') continue;"
      "console.log(a.lookup(PDFName.of('InkList'), PDFArray).asArray().map(s => s.asArray().map(n => "
      "n.asNumber()).join(' ')).join('|')); } }).catch(e => { console.log('ERROR ' + e); process.exit(1); });");
  const VL_PdfLibRun run = VL_RunPdfLib(script, {path});
  ASSERT_TRUE(run.ended) << run.err.toStdString();
  // The points must come back as they were given, in the order in which the annotations were made.
  EXPECT_EQ(run.out, QByteArray("100 400 200 400 300 400 400 400\n100 206 300 206"));
}

TEST_F(InkAnnotTest, TheModuleRegistersToolAndHandlerAndLeavesCleanly) {
  IRF_Module* module = reader->modules.value(QByteArray(IA_MODULE_NAME), nullptr);
  ASSERT_NE(dynamic_cast<CIA_Module*>(module), nullptr);
  EXPECT_TRUE(reader->appEventHandlers.contains(dynamic_cast<CIA_Module*>(module)));
  EXPECT_NE(dynamic_cast<CIA_ToolHandler*>(document->toolHandlers.value(QByteArray("tool_ink"), nullptr)), nullptr);
  EXPECT_NE(Handler(), nullptr);
  // The pointer is fetched before the release and afterwards serves as a value to search for; it
  // is not dereferenced again.
  IRF_AppEventHandler* listed = dynamic_cast<CIA_Module*>(module);
  // The module leaves the reader's table before it is released, so the table does not keep a
  // pointer to it for the clean-up at the end of the test.
  reader->modules.remove(QByteArray(IA_MODULE_NAME));
  module->Release();
  // Releasing must take back what the module registered: a factory left behind would point to code
  // of a module that is gone.
  EXPECT_FALSE(reader->toolFactories.contains(QByteArray("tool_ink")));
  EXPECT_FALSE(reader->annotHandlerFactories.contains(QByteArray("Ink")));
  EXPECT_FALSE(reader->appEventHandlers.contains(listed));
}

}  // namespace
