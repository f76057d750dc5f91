// The normal appearances of the three kinds, compared byte for byte with
// forms worked by hand ("Rect" [100 500 200 540], w = 1, red border and
// text, no text so the text runs are empty), their variants, and a saved
// file as qpdf and pdftoppm read it.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "engine/pdf/pdf_object.h"
#include "reader/modules/FreeText/ft_model.h"
#include "reader/modules/FreeText/tests/ft_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The comparisons are by byte, so the number format matters: here the nonzero component has six
// decimals and the zeros have none.
const char kRedStroke[] = "1.000000 0 0 RG\n";
const char kRedFill[] = "1.000000 0 0 rg\n";

// Worked makes an annotation with known colours and border. Tests change it further before
// generating, because the setters do not redraw the appearance.
class FreeTextAppearanceTest : public FreeTextTest {
 protected:
  CRF_Annot* Worked(const char* intent = nullptr, vl_float_rect rect = vl_float_rect(100, 200, 500, 540)) {
    CRF_Annot* annot = Make(rect, intent);
    // The typewriter has no border, so its "DA" carries no stroke colour and its border width is
    // left unset below.
    SetString(annot, "DA", intent && std::string(intent) == "FreeTextTypewriter" ? "/Helv 12 Tf 1 0 0 rg"
                                                                                 : "1 0 0 RG /Helv 12 Tf 1 0 0 rg");
    if (!intent || std::string(intent) != "FreeTextTypewriter") FT_SetBorderWidth(annot, 1);
    return annot;
  }
  // The text part as it looks without contents: a clip to the given rectangle, then a text object
  // that holds just the fill colour. The rectangle is passed as text, in the exact number format
  // expected.
  static std::string TextSection(const char* rect) {
    return std::string("q\n/Tx BMC\n") + rect + " re\nW\nn\nBT\n" + kRedFill + "ET\nEMC\nQ\n";
  }
};

TEST_F(FreeTextAppearanceTest, TextBoxWorkedForm) {
  CRF_Annot* annot = Worked();
  FT_GenerateAppearance(annot, false);
  pdf_object_stream* normal = Normal(annot);
  ASSERT_NE(normal, nullptr);
  // The form's origin is the inner top left corner of the border. With w = 1 the 100 by 40 box
  // therefore runs from -1 to 99 across and from -39 to 1 upwards.
  EXPECT_EQ(Numbers(normal->dict, "BBox"), "-1 -39 99 1");
  EXPECT_EQ(Numbers(normal->dict, "Matrix"), "1 0 0 1 0 0");
  // The stroke is centred on its path, so the rectangle is inset by w / 2: 99 by 39 from (-0.5,
  // -38.5). The text clip is inset by the full w on each side, which leaves 98 by 38.
  EXPECT_EQ(Content(annot), std::string("q\n") + kRedStroke + "1 w\n-0.500000 -38.500000 99.000000 39.000000 re S\nQ\n" +
                                TextSection("0 -38.000000 98.000000 38.000000"));
  // Opaque: no state and no opacity line.
  EXPECT_EQ(pdf_object_dictionary::get_dict(normal->dict, "Resources") &&
                pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(normal->dict, "Resources"), "ExtGState"),
            false);
}

TEST_F(FreeTextAppearanceTest, TypewriterWorkedForm) {
  CRF_Annot* annot = Worked("FreeTextTypewriter");
  FT_GenerateAppearance(annot, false);
  ASSERT_NE(Normal(annot), nullptr);
  // Without a border the origin is the top left corner of "Rect" itself, and the clip is the whole
  // box.
  EXPECT_EQ(Numbers(Normal(annot)->dict, "BBox"), "0 -40 100 0");
  EXPECT_EQ(Content(annot), TextSection("0 -40.000000 100.000000 40.000000"));
}

TEST_F(FreeTextAppearanceTest, CalloutWorkedForm) {
  CRF_Annot* annot = Worked("FreeTextCallout", vl_float_rect(49, 201, 499, 541));
  annot->SetOpenArrowStart();
  // "Rect" less "RD" is the box (100, 200, 500, 540).
  FT_SetRD(annot, vl_float_rect(51, 1, 1, 1));
  // The tip, knee and end are in page space. The form's origin is (101, 539), the inner corner of
  // the box, so they appear as (-51, -19), (-13, -19) and (-1, -19).
  FT_SetCalloutLine(annot, {50, 520}, {88, 520}, {100, 520});
  FT_GenerateAppearance(annot, false);
  ExpectRect(Rect(annot), 49, 201, 499, 541);
  // The file order is left, bottom, right, top, unlike the constructor's; here both read the same
  // as the last three are equal.
  EXPECT_EQ(Numbers(annot->GetAnnotDict(), "RD"), "51 1 1 1");
  ASSERT_NE(Normal(annot), nullptr);
  // "Rect" less the origin (101, 539): 49 - 101 = -52, 499 - 539 = -40, 201 - 101 = 100 and 541 -
  // 539 = 2.
  EXPECT_EQ(Numbers(Normal(annot)->dict, "BBox"), "-52 -40 100 2");
  // The arrow strokes are 6w long at 30 degrees to the line: 6 cos 30 = 5.196 gives x = -45.804,
  // and 6 sin 30 = 3 gives y = -16 and -22. The ending is written with three decimals, the line
  // with six.
  EXPECT_EQ(Content(annot), std::string("q\n") + kRedStroke + "1 w\n" +
                                "-45.804 -16.000 m\n-51.000 -19.000 l\n-45.804 -22.000 l\n" + "S\n" +
                                "-51.000000 -19.000000 m\n-13.000000 -19.000000 l\n-1.000000 -19.000000 l S\nQ\n" +
                                "q\n" + kRedStroke + "1 w\n-0.500000 -38.500000 99.000000 39.000000 re S\nQ\n" +
                                TextSection("0 -38.000000 98.000000 38.000000"));
}

TEST_F(FreeTextAppearanceTest, CalloutWithoutLineEndingStrokesOnlyTheLine) {
  CRF_Annot* annot = Worked("FreeTextCallout", vl_float_rect(49, 201, 499, 541));
  pdf_object_dictionary::set_at_name(annot->GetAnnotDict(), "LE", vl_bytestring::construct("None"));
  FT_SetRD(annot, vl_float_rect(51, 1, 1, 1));
  FT_SetCalloutLine(annot, {50, 520}, {88, 520}, {100, 520});
  FT_GenerateAppearance(annot, false);
  // Searching backwards from position 0 tests for a prefix. The stroke operator of the line ending
  // is still written when its path is empty, so "S" comes straight after the width.
  EXPECT_EQ(Content(annot).rfind(std::string("q\n") + kRedStroke + "1 w\nS\n-51.000000 -19.000000 m\n", 0), 0u)
      << Content(annot);
}

TEST_F(FreeTextAppearanceTest, OpacityLineAndStateOnlyWhenTranslucent) {
  // The cast gives all three list elements one type; a bare nullptr would stop the compiler from
  // deducing it.
  for (const char* intent : {static_cast<const char*>(nullptr), "FreeTextTypewriter", "FreeTextCallout"}) {
    CRF_Annot* annot = Worked(intent);
    pdf_object_dictionary::set_at_number(annot->GetAnnotDict(), "CA", 0.5f);
    FT_GenerateAppearance(annot, false);
    const std::string content = Content(annot);
    EXPECT_EQ(content.rfind("/GSO gs\n", 0), 0u) << (intent ? intent : "text box") << ": " << content;
    pdf_object_dictionary* gso = pdf_object_dictionary::get_dict(
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(Normal(annot)->dict, "Resources"), "ExtGState"),
        "GSO");
    ASSERT_NE(gso, nullptr);
    // "CA" covers strokes and "ca" fills, so border and text both need the annotation's opacity.
    EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(gso, "CA"), 0.5f);
    EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(gso, "ca"), 0.5f);
    pdf_object* ais = pdf_object_dictionary::get_element_value(gso, "AIS");
    ASSERT_NE(ais, nullptr);
    // The type is checked before the cast below, which would misread any other kind of object.
    EXPECT_EQ(ais->type, pdf_type_boolean);
    EXPECT_EQ(static_cast<pdf_object_boolean*>(ais)->value, 0);
  }
}

TEST_F(FreeTextAppearanceTest, BoxTooSmallForItsBorderIsFilledWithoutText) {
  CRF_Annot* annot = Worked(nullptr, vl_float_rect(100, 200, 500, 503));
  // The box is 3 high and the two border edges take 2 * 2 = 4, so no inner area is left for text.
  FT_SetBorderWidth(annot, 2);
  annot->SetContents(vl_widestring::from_utf8("hidden"));
  FT_GenerateAppearance(annot, false);
  // BBox is 3 high: not higher than 2w, so one rectangle in the border colour.
  const std::string content = Content(annot);
  EXPECT_EQ(content.find("q\n" + std::string(kRedFill)), 0u) << content;
  EXPECT_NE(content.find(" re f\nQ\n"), std::string::npos) << content;
  EXPECT_EQ(content.find("BT"), std::string::npos) << content;
}

TEST_F(FreeTextAppearanceTest, DashedBorderAndCloudyBorder) {
  CRF_Annot* annot = Worked();
  // This dictionary exists because Worked has already set a border width.
  pdf_object_dictionary* bs = pdf_object_dictionary::get_dict(annot->GetAnnotDict(), "BS");
  pdf_object_dictionary::set_at_name(bs, "S", vl_bytestring::construct("D"));
  SetNumbers(bs, "D", {3});
  FT_GenerateAppearance(annot, false);
  // A dash array with the single number 3 is written out as a pair, with the gap equal to the
  // dash.
  EXPECT_NE(Content(annot).find("1 w\n[3 3] 0 d\n-0.500000"), std::string::npos) << Content(annot);

  // "BS" still asks for dashes at this point, so the second half also shows that a cloudy border
  // takes precedence over a dashed one.
  pdf_object_dictionary* be = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(be, "S", vl_bytestring::construct("C"));
  pdf_object_dictionary::set_at_integer(be, "I", 1);
  pdf_object_dictionary::set_at(annot->GetAnnotDict(), "BE", be);
  FT_GenerateAppearance(annot, false);
  const std::string cloudy = Content(annot);
  EXPECT_EQ(cloudy.find(" d\n"), std::string::npos) << cloudy;
  EXPECT_NE(cloudy.find(" c\n"), std::string::npos) << cloudy;  // arcs
  // Nothing set "RD" in this test; generating the cloudy border added it.
  EXPECT_TRUE(FT_HasRD(annot));
}

TEST_F(FreeTextAppearanceTest, BorderWidthZeroDrawsNoStroke) {
  CRF_Annot* annot = Worked();
  FT_SetBorderWidth(annot, 0);
  FT_GenerateAppearance(annot, false);
  const std::string content = Content(annot);
  EXPECT_EQ(content.find(" w\n"), std::string::npos) << content;
  EXPECT_EQ(content.find(" re S"), std::string::npos) << content;
  // No inner margin: the text is clipped to the whole box.
  EXPECT_EQ(content, TextSection("0 -40.000000 100.000000 40.000000"));
}

// One case: the annotation's own "Rotate" with the matrix, bounding box and content it must give.
// The rectangle is in the order left, right, bottom, top.
struct RotationRow {
  const char* label;
  const char* intent;
  int rotate;
  vl_float_rect rect;
  const char* matrix;
  const char* bbox;
  std::string content;
};

class FreeTextRotationTest : public FreeTextAppearanceTest, public ::testing::WithParamInterface<RotationRow> {};

// The rotation goes into "Matrix" alone. At 90 degrees a "Rect" 40 wide and 100 high gives a form
// 100 wide and 40 high, with the same bounding box and content as the upright text box.
TEST_P(FreeTextRotationTest, RotatedFrameKeepsTheUnrotatedContent) {
  const RotationRow& row = GetParam();
  CRF_Annot* annot = Worked(row.intent, row.rect);
  pdf_object_dictionary::set_at_integer(annot->GetAnnotDict(), "Rotate", row.rotate);
  FT_GenerateAppearance(annot, false);
  ASSERT_NE(Normal(annot), nullptr);
  EXPECT_EQ(Numbers(Normal(annot)->dict, "Matrix"), row.matrix);
  EXPECT_EQ(Numbers(Normal(annot)->dict, "BBox"), row.bbox);
  EXPECT_EQ(Content(annot), row.content);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FreeTextRotationTest,
    ::testing::Values(
        RotationRow{"TextBox90", nullptr, 90, {100, 140, 500, 600}, "0 1 -1 0 0 0", "-1 -39 99 1",
                    std::string("q\n") + kRedStroke + "1 w\n-0.500000 -38.500000 99.000000 39.000000 re S\nQ\n" +
                        "q\n/Tx BMC\n0 -38.000000 98.000000 38.000000 re\nW\nn\nBT\n" + kRedFill + "ET\nEMC\nQ\n"},
        RotationRow{"Typewriter180", "FreeTextTypewriter", 180, {100, 200, 500, 540}, "-1 0 0 -1 0 0", "0 -40 100 0",
                    std::string("q\n/Tx BMC\n0 -40.000000 100.000000 40.000000 re\nW\nn\nBT\n") + kRedFill +
                        "ET\nEMC\nQ\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FreeTextAppearanceTest, SavedTextBoxPassesQpdfAndRendersInsideItsRect) {
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("pdftoppm");
  CRF_Annot* annot = Worked(nullptr, vl_float_rect(100, 200, 500, 560));
  // Blue for this annotation alone; the other two stay red so that the pixel count below can tell
  // them apart.
  SetString(annot, "DA", "0 0 1 RG /Helv 24 Tf 0 0 1 rg");
  annot->SetContents(vl_widestring::from_utf8("MMMM"));
  FT_GenerateAppearance(annot, false);
  // The other kinds in red, a cloudy callout among them, in the same file.
  CRF_Annot* typewriter = Worked("FreeTextTypewriter", vl_float_rect(300, 400, 100, 140));
  typewriter->SetContents(vl_widestring::from_utf8("typed"));
  FT_GenerateAppearance(typewriter, true);
  // Less the margins set below, the box is x 400..450 and y 600..640, well away from the blue text
  // box.
  CRF_Annot* callout = Worked("FreeTextCallout", vl_float_rect(349, 451, 599, 641));
  callout->SetOpenArrowStart();
  FT_SetRD(callout, vl_float_rect(51, 1, 1, 1));
  FT_SetCalloutLine(callout, {300, 620}, {338, 620}, {350, 620});
  pdf_object_dictionary* be = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(be, "S", vl_bytestring::construct("C"));
  pdf_object_dictionary::set_at(callout->GetAnnotDict(), "BE", be);
  callout->SetContents(vl_widestring::from_utf8("see here"));
  FT_GenerateAppearance(callout, true);
  const QString saved = Path(QStringLiteral("saved.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  // Starts as a failure, so a run that sets no exit code does not pass the check.
  int exitCode = -1;
  // At 72 dots per inch one pixel is one page unit, and -singlefile keeps the page number out of
  // the output name, hence page.png. Device y counts down from the top of a 792 high page: 792 -
  // 560 = 232 and 792 - 500 = 292.
  RunTool(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), saved,
           Path(QStringLiteral("page"))},
          exitCode);
  ASSERT_EQ(exitCode, 0);
  QImage image(Path(QStringLiteral("page.png")));
  ASSERT_FALSE(image.isNull());
  // Blue ink inside "Rect" (device x 100..200, y 232..292), none outside it.
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // White fails on its red part and red ink on its blue part. Pale edge pixels, such as an
      // even mix of blue and white with red near 128, are skipped too.
      if (!(c.blue() > 150 && c.red() < 120)) continue;
      (x >= 100 && x < 200 && y >= 232 && y < 292 ? inside : outside)++;
    }
  // A low bar against the 100 * 60 = 6000 pixels of the box, so the exact glyph shapes do not
  // matter.
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

}  // namespace
