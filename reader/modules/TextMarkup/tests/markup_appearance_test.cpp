// The appearance streams of the text-markup annotations, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>

#include "engine/pdf/pdf_document.h"
#include "reader/modules/TextMarkup/tests/markup_fixture.h"

namespace {

// Makes an annotation on a new one-page document, writes its dictionary entries by hand, calls
// ResetAppearance and reads back the stream under "AP"/"N". The entries go in before the reset,
// because the stream is generated from them. Two row tables compare the content of quadrilateral
// marks and of carets with fixed text. Single tests look at the squiggly wave, the highlight's
// group and graphics state, the reuse of the stream object and the reading of "RD".
class AppearanceTest : public MarkupTest {
 protected:
  // The base set-up comes first because OpenPages uses the reader at once. A fatal assertion
  // leaves just OpenPages, but googletest then skips the test body, so the tests need not check
  // the document again.
  void SetUp() override {
    MarkupTest::SetUp();
    OpenPages(1);
  }
  // The rectangle's arguments run left, right, bottom, top, so it is the bounding box of UPRIGHT
  // whatever `quads` holds. Returns null when no annotation was made; callers assert that before
  // using it.
  CCA_Annot* Markup(const char* subtype, std::initializer_list<float> quads, std::initializer_list<float> color) {
    CCA_Annot* annot = Make(subtype, vl_float_rect(100, 200, 200, 212));
    if (!annot) return nullptr;
    SetNumbers(annot->GetAnnotDict(), "QuadPoints", quads);
    SetNumbers(annot->GetAnnotDict(), "C", color);
    annot->ResetAppearance();
    return annot;
  }
};

// One upright quadrilateral x 100..200, descent 200, ascent 212, in the
// "QuadPoints" order upper-left, upper-right, lower-left, lower-right.
#define UPRIGHT 100, 212, 200, 212, 100, 200, 200, 200

// `quads` is flat, eight numbers per quadrilateral. `label` becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct ContentRow {
  const char* label;
  const char* subtype;
  std::vector<float> quads;
  std::vector<float> color;
  const char* content;
};

// WithParamInterface adds the row without a second ::testing::Test base, which the fixture already
// has.
class ContentTest : public AppearanceTest, public ::testing::WithParamInterface<ContentRow> {};

TEST_P(ContentTest, ContentIsByteForByte) {
  const ContentRow& row = GetParam();
  CCA_Annot* annot = Make(row.subtype, vl_float_rect(100, 200, 200, 212));
  ASSERT_NE(annot, nullptr);
  // Filled in a loop because SetNumbers takes an initializer_list, which a vector cannot turn
  // into.
  pdf_object_array* quads = pdf_new_array();
  for (float v : row.quads) pdf_object_array::add_number(quads, v);
  pdf_object_dictionary::set_at(annot->GetAnnotDict(), "QuadPoints", quads);
  // An empty colour writes no "C" at all, which is what the NoColourIsBlack row is about.
  if (!row.color.empty()) {
    pdf_object_array* color = pdf_new_array();
    for (float v : row.color) pdf_object_array::add_number(color, v);
    pdf_object_dictionary::set_at(annot->GetAnnotDict(), "C", color);
  }
  annot->ResetAppearance();
  EXPECT_EQ(Content(annot), row.content);
}

// Worked for the height 12: the underline lies at 200 + 12 / 8 = 201.5, the strike-out at (200 +
// 212) / 2 = 206, and the width is 12 / 20 = 0.6. A highlight's path visits the corners as first,
// second, fourth, third, since the stored order would cross itself, and one "f" fills both boxes.
// Grey 0.5 comes out as 127 / 255 = 0.498039, so colours pass through whole bytes.
INSTANTIATE_TEST_SUITE_P(
    Subtypes, ContentTest,
    ::testing::Values(
        ContentRow{"Underline", "Underline", {UPRIGHT}, {1, 0, 0},
                   "/TEGS gs 1.000000 0.000000 0.000000 RG\n0.600 w 100.000 201.500 m 200.000 201.500 l S\n"},
        ContentRow{"StrikeOut", "StrikeOut", {UPRIGHT}, {1, 0, 0},
                   "/TEGS gs 1.000000 0.000000 0.000000 RG\n0.600 w 100.000 206.000 m 200.000 206.000 l S\n"},
        ContentRow{"HighlightTwoQuads", "Highlight", {UPRIGHT, 100, 192, 150, 192, 100, 180, 150, 180}, {1, 1, 0},
                   "/TEGS gs 1.000000 1.000000 0.000000 rg \n"
                   "100.000 212.000 m 200.000 212.000 l 200.000 200.000 l 100.000 200.000 l "
                   "100.000 192.000 m 150.000 192.000 l 150.000 180.000 l 100.000 180.000 l f\n"},
        // Start and end coincide: nothing for the quadrilateral, not even "S".
        ContentRow{"SquigglyPoint", "Squiggly", {100, 212, 100, 212, 100, 200, 100, 200}, {1, 0, 0},
                   "/TEGS gs 1.000000 0.000000 0.000000 RG\n"},
        // No height: a zero step; the wave would never end.
        ContentRow{"SquigglyFlat", "Squiggly", {100, 200, 200, 200, 100, 200, 200, 200}, {1, 0, 0},
                   "/TEGS gs 1.000000 0.000000 0.000000 RG\n"},
        ContentRow{"CmykBlack", "Underline", {UPRIGHT}, {0, 0, 0, 1},
                   "/TEGS gs 0.000000 0.000000 0.000000 RG\n0.600 w 100.000 201.500 m 200.000 201.500 l S\n"},
        ContentRow{"CmykCyan", "StrikeOut", {UPRIGHT}, {1, 0, 0, 0},
                   "/TEGS gs 0.000000 1.000000 1.000000 RG\n0.600 w 100.000 206.000 m 200.000 206.000 l S\n"},
        ContentRow{"GreyHalf", "StrikeOut", {UPRIGHT}, {0.5f},
                   "/TEGS gs 0.498039 0.498039 0.498039 RG\n0.600 w 100.000 206.000 m 200.000 206.000 l S\n"},
        ContentRow{"TwoComponentsAreBlack", "Underline", {UPRIGHT}, {1, 1},
                   "/TEGS gs 0.000000 0.000000 0.000000 RG\n0.600 w 100.000 201.500 m 200.000 201.500 l S\n"},
        ContentRow{"NoColourIsBlack", "Underline", {UPRIGHT}, {},
                   "/TEGS gs 0.000000 0.000000 0.000000 RG\n0.600 w 100.000 201.500 m 200.000 201.500 l S\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AppearanceTest, SquigglyWavesStayWithinTheirAmplitude) {
  CCA_Annot* annot = Markup("Squiggly", {UPRIGHT}, {1, 0, 0});
  ASSERT_NE(annot, nullptr);
  const std::string content = Content(annot);
  // Amplitude 0.6 around the underline's y 201.5; the last vertex at most
  // 2 w (1.2) beyond the end x 200.
  ASSERT_EQ(content.rfind("S\n"), content.size() - 2) << content;
  // Skips the first line, whose numbers belong to the state and colour operators and not to the
  // path.
  std::istringstream words(content.substr(content.find('\n') + 1));
  std::vector<std::string> tokens{std::istream_iterator<std::string>(words), {}};
  int vertices = 0;
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    // Slides over triples and takes those that end in "m" or "l". Other triples can hold an
    // operator where a number is expected, and std::stod would throw on it.
    if (tokens[i + 2] != "l" && tokens[i + 2] != "m") continue;
    const double x = std::stod(tokens[i]), y = std::stod(tokens[i + 1]);
    EXPECT_LE(x, 201.2 + 1e-3);
    EXPECT_GE(x, 100 - 1e-3);
    // The wave has vertices at its crests and troughs alone: y is 202.1 or 200.9, with none on the
    // centre line.
    EXPECT_NEAR(std::fabs(y - 201.5), 0.6, 1e-3) << x << " " << y;
    ++vertices;
  }
  // A period of 4 w = 2.4 over 100 units: about 2 * 100 / 2.4 vertices.
  EXPECT_GT(vertices, 80);
  EXPECT_LT(vertices, 90);
}

TEST_F(AppearanceTest, HighlightMultipliesInATransparencyGroup) {
  CCA_Annot* annot = Markup("Highlight", {UPRIGHT}, {1, 1, 0});
  ASSERT_NE(annot, nullptr);
  pdf_object_dictionary* dict = Normal(annot)->dict;
  pdf_object_dictionary* group = pdf_object_dictionary::get_dict(dict, "Group");
  EXPECT_EQ(Name(group, "S"), "Transparency");
  EXPECT_EQ(Name(group, "Type"), "Group");
  pdf_object_dictionary* gs = pdf_object_dictionary::get_dict(
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(dict, "Resources"), "ExtGState"), "TEGS");
  // "Multiply" darkens what lies below instead of covering it, so text stays readable under the
  // colour.
  EXPECT_EQ(Name(gs, "BM"), "Multiply");
  EXPECT_EQ(Name(gs, "Type"), "ExtGState");
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(gs, "CA"), 1);
  EXPECT_EQ(Name(dict, "Subtype"), "Form");
  EXPECT_EQ(Numbers(dict, "BBox"), (std::vector<float>{100, 200, 200, 212}));
  // The matrix moves the box's lower-left corner (100, 200) to the origin.
  EXPECT_EQ(Numbers(dict, "Matrix"), (std::vector<float>{1, 0, 0, 1, -100, -200}));
  pdf_object_array* procSet = pdf_object_dictionary::get_array(pdf_object_dictionary::get_dict(dict, "Resources"), "ProcSet");
  ASSERT_EQ(pdf_object_array::get_count(procSet), 1);
  EXPECT_EQ(std::string(pdf_object_array::get_string(procSet, 0).c_str()), "PDF");
}

// `sy` writes a "Sy" entry, and `withRD` writes the margins 1, 2, 3, 4 in place of zeros. The last
// four fields are what the generated stream must hold.
struct CaretRow {
  const char* label;
  bool sy;
  bool withRD;
  float ca;  // < 0: absent
  const char* content;
  std::vector<float> bbox;
  std::vector<float> matrix;
  float cegsOpacity;  // < 0: no "CEGS"
  float tegsOpacity;
};

class CaretContentTest : public AppearanceTest, public ::testing::WithParamInterface<CaretRow> {};

TEST_P(CaretContentTest, CaretBoxMatrixAndStates) {
  const CaretRow& row = GetParam();
  // W 20, H 30.
  CCA_Annot* annot = Make("Caret", vl_float_rect(100, 120, 100, 130));
  ASSERT_NE(annot, nullptr);
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  SetNumbers(dict, "C", {1, 0, 0});
  if (row.withRD) SetNumbers(dict, "RD", {1, 2, 3, 4});
  else SetNumbers(dict, "RD", {0, 0, 0, 0});
  if (row.sy) pdf_object_dictionary::set_at_name(dict, "Sy", vl_bytestring::construct("P"));
  if (row.ca >= 0) pdf_object_dictionary::set_at_number(dict, "CA", row.ca);
  annot->ResetAppearance();
  EXPECT_EQ(Content(annot), row.content);
  pdf_object_dictionary* stream = Normal(annot)->dict;
  // With the margins 1, 2, 3, 4 the box 0, 0, 20, 30 becomes -1, -2, 20 - 3 = 17, 30 - 4 = 26.
  EXPECT_EQ(Numbers(stream, "BBox"), row.bbox);
  EXPECT_EQ(Numbers(stream, "Matrix"), row.matrix);
  pdf_object_dictionary* states =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(stream, "Resources"), "ExtGState");
  pdf_object_dictionary* cegs = pdf_object_dictionary::get_dict(states, "CEGS");
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(pdf_object_dictionary::get_dict(states, "TEGS"), "CA"),
                  row.tegsOpacity);
  // The symbol row draws no caret, so its resources must not hold the caret's state either.
  if (row.cegsOpacity < 0) {
    EXPECT_EQ(cegs, nullptr);
    return;
  }
  ASSERT_NE(cegs, nullptr);
  EXPECT_EQ(Name(cegs, "BM"), "Normal");
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(cegs, "CA"), row.cegsOpacity);
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(cegs, "ca"), row.cegsOpacity);
  EXPECT_EQ(Name(cegs, "AIS"), "false");
  EXPECT_EQ(Name(cegs, "Type"), "ExtGState");
}

// For W 20 and H 30 the points stand at 1/8, 1/2 and 7/8 of the width and at 1/4 and 0.825 of the
// height. The rows without a symbol share this text because opacity lives in "CEGS" and margins in
// "BBox".
constexpr const char* kCaretDrawing =
    "/CEGS gs \n 1.000 0.000 0.000 RG 1.5000 w\n2.5000 7.5000 m\n10.0000 24.7500 l\n17.5000 7.5000 l\n S ";

INSTANTIATE_TEST_SUITE_P(
    Carets, CaretContentTest,
    ::testing::Values(
        // Without "CA" the caret shows at opacity 1, as "TEGS" does.
        CaretRow{"NoOpacity", false, false, -1, kCaretDrawing, {0, 0, 20, 30}, {1, 0, 0, 1, 0, 0}, 1, 1},
        CaretRow{"HalfOpacity", false, false, 0.5f, kCaretDrawing, {0, 0, 20, 30}, {1, 0, 0, 1, 0, 0}, 0.5f, 0.5f},
        CaretRow{"Margins", false, true, -1, kCaretDrawing, {-1, -2, 17, 26}, {1, 0, 0, 1, 0, 0}, 1, 1},
        CaretRow{"Symbol", true, false, -1, "/TEGS gs 1.000000 0.000000 0.000000 RG\n", {100, 100, 120, 130},
                 {1, 0, 0, 1, -100, -100}, -1, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AppearanceTest, RegeneratingKeepsTheStreamObjectAndItsOtherEntries) {
  CCA_Annot* annot = Markup("Underline", {UPRIGHT}, {1, 0, 0});
  ASSERT_NE(annot, nullptr);
  pdf_object_stream* before = Normal(annot);
  ASSERT_NE(before, nullptr);
  const uint32_t objnum = before->objnum;
  EXPECT_NE(objnum, 0u);
  // An entry the generator does not write itself; it must survive the second reset.
  pdf_object_dictionary::set_at_name(before->dict, "Name", vl_bytestring::construct("Kept"));
  SetNumbers(annot->GetAnnotDict(), "C", {0, 0, 1});
  annot->ResetAppearance();
  pdf_object_stream* after = Normal(annot);
  // The same pointer, not merely an equal stream: the reset rewrites the object in place, so
  // references to its number stay valid.
  ASSERT_EQ(after, before);
  EXPECT_EQ(after->objnum, objnum);
  EXPECT_EQ(Name(after->dict, "Name"), "Kept");
  // 39 characters of state and colour line with its line break, then the first digit of the line
  // width.
  EXPECT_EQ(Content(annot).substr(0, 40), "/TEGS gs 0.000000 0.000000 1.000000 RG\n0");
}

// "RD" counts as a whole: four numbers are read in the order left, bottom, right, top, and
// anything else gives four zeros.
TEST_F(AppearanceTest, RectDifferencesReadFourNumbersOrNothing) {
  CCA_Annot* annot = Make("Caret", vl_float_rect(100, 120, 100, 130));
  ASSERT_NE(annot, nullptr);
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  struct {
    std::vector<float> rd;
    float left, bottom, right, top;
  } const rows[] = {{{1, 2, 3, 4}, 1, 2, 3, 4}, {{1, 2, 3}, 0, 0, 0, 0}, {{}, 0, 0, 0, 0}};
  for (const auto& row : rows) {
    pdf_object_array* array = pdf_new_array();
    for (float v : row.rd) pdf_object_array::add_number(array, v);
    pdf_object_dictionary::set_at(dict, "RD", array);
    const vl_float_rect rd = annot->GetRectDifferences();
    EXPECT_EQ(rd.left, row.left);
    EXPECT_EQ(rd.bottom, row.bottom);
    EXPECT_EQ(rd.right, row.right);
    EXPECT_EQ(rd.top, row.top);
  }
  // A name among the numbers.
  pdf_object_array* array = pdf_new_array();
  pdf_object_array::add_number(array, 1);
  pdf_object_array::add_name(array, vl_bytestring::construct("X"));
  pdf_object_array::add_number(array, 3);
  pdf_object_array::add_number(array, 4);
  pdf_object_dictionary::set_at(dict, "RD", array);
  // The third element is a proper 3, yet the result is 0, because one element that is not a number
  // voids the array.
  EXPECT_EQ(annot->GetRectDifferences().right, 0);
}

}  // namespace
