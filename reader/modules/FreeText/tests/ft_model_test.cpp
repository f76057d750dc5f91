// The free-text model: creation on a page, the dictionary accessors, font
// names and resources, rectangle limits and the callout geometry. Expected
// values are worked by hand from the annotation rules.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/font/pdf_font.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/base/vl_memory.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_default_appearance.h"
#include "reader/modules/FreeText/ft_model.h"
#include "reader/modules/FreeText/tests/ft_test_support.h"

namespace {

// Device y of a page y on the unrotated letter page at zoom 1.
int DeviceY(float pageY) { return static_cast<int>(792 - pageY); }

// Gives std::string::npos when the text is absent, so callers can use the result both as a
// presence test and as an offset for comparing order.
size_t Find(const std::string& text, const char* what) { return text.find(what); }

// The length is passed explicitly, so the result does not depend on a terminating zero, and the
// copy outlives the local byte string.
std::string DAOf(CRF_Annot* annot) {
  const vl_bytestring da = pdf_object_dictionary::get_string(annot->GetAnnotDict(), "DA");
  return std::string(da.c_str(), static_cast<size_t>(da.get_length()));
}

TEST_F(FreeTextTest, TextBoxAtAPointTakesTheFontHeight) {
  // The form font has to exist before creation, since the expected height below is worked from the
  // metrics of this font.
  AddFormFont("Helv");
  FT_CreateParams params;  // Helvetica 11 of the form: ascent 718, descent -207
  // The empty rectangle makes this a click rather than a drag, so the box is built around the
  // point. DeviceY(500) is 292, because device y runs down from the top of a page 792 high.
  CRF_Annot* annot = FT_CreateAnnot(pageView.get(), 100, DeviceY(500), FT_INTENT_TEXTBOX, params, vl_rect());
  ASSERT_NE(annot, nullptr);
  // h = (718 + 207) x 11 x 0.001 x 0.5 = 5.0875.
  ExpectRect(FT_GetTextRect(annot), 98, 201, 494.9125f, 505.0875f);
  // The annotation rectangle is the text rectangle grown by the border width of 1 on each side: 98
  // - 1 = 97, 201 + 1 = 202, and likewise for the heights. Rectangles here are given as left,
  // right, bottom, top.
  ExpectRect(Rect(annot), 97, 202, 493.9125f, 506.0875f);
  EXPECT_EQ(FT_GetIntent(annot), FT_INTENT_TEXTBOX);
  EXPECT_TRUE(document->IsModified());
  EXPECT_NE(Normal(annot), nullptr);
}

TEST_F(FreeTextTest, NewTextBoxDAHoldsItsOperatorsInOrder) {
  CRF_Annot* annot =
      FT_CreateAnnot(pageView.get(), 100, DeviceY(500), FT_INTENT_TEXTBOX, FT_CreateParams(), vl_rect());
  ASSERT_NE(annot, nullptr);
  const std::string da = DAOf(annot);
  size_t last = 0;
  // The leading space ties each match to an operator that follows an operand, and the case
  // matters: RG sets the stroke colour and rg the fill colour.
  for (const char* op : {" RG", " Tf", " rg", " Tc", " Tz", " Tl"}) {
    const size_t at = Find(da, op);
    ASSERT_NE(at, std::string::npos) << op << " in " << da;
    // Offsets may not go backwards from one operator to the next. The first comparison is against
    // 0, so it passes wherever RG stands.
    EXPECT_GE(at, last) << op << " in " << da;
    last = at;
  }
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  EXPECT_TRUE(pdf_object_dictionary::key_exist(dict, "CA"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "Contents"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "C"));  // no fill by default
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object_dictionary::get_dict(dict, "BS"), "W"), 1);
  // Annotation flag value 4 is the Print bit, without which a viewer leaves the annotation out
  // when the page is printed.
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "F"), 4);
}

TEST_F(FreeTextTest, TypewriterHasNoBorderColourFillOrLineEnding) {
  CRF_Annot* annot =
      FT_CreateAnnot(pageView.get(), 100, DeviceY(500), FT_INTENT_TYPEWRITER, FT_CreateParams(), vl_rect());
  ASSERT_NE(annot, nullptr);
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "IT"), vl_bytestring::construct("FreeTextTypewriter"));
  // Only the stroke operator is ruled out. The search is case-sensitive, so an rg for the text
  // colour would not trip it.
  EXPECT_EQ(Find(DAOf(annot), " RG"), std::string::npos) << DAOf(annot);
  for (const char* key : {"C", "BS", "LE", "Contents"}) EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, key)) << key;
  EXPECT_TRUE(pdf_object_dictionary::key_exist(dict, "CA"));
}

TEST_F(FreeTextTest, NegativePageRotationIsStoredAsAQuarterTurnsAngle) {
  // The page entry must be in place before creation, because the annotation takes its angle from
  // the page at that moment. A turn of -90 is the same as -90 + 360 = 270.
  pdf_object_dictionary::set_at_integer(document->GetPDFDocument()->get_page(0), "Rotate", -90);
  CRF_Annot* annot =
      FT_CreateAnnot(pageView.get(), 100, DeviceY(500), FT_INTENT_TEXTBOX, FT_CreateParams(), vl_rect());
  ASSERT_NE(annot, nullptr);
  EXPECT_EQ(FT_GetRotate(annot), 270);
}

TEST_F(FreeTextTest, NewCalloutEndsInAnOpenArrowAtItsStartOnly) {
  // For a callout the point is the start of the line and the rectangle is the text box. In device
  // space the page top 540 becomes 252 and the bottom 500 becomes 292, so the smaller number comes
  // first.
  CRF_Annot* annot = FT_CreateAnnot(pageView.get(), 50, DeviceY(520), FT_INTENT_CALLOUT, FT_CreateParams(),
                                    vl_rect(100, DeviceY(540), 200, DeviceY(500)));
  ASSERT_NE(annot, nullptr);
  pdf_object_array* le = pdf_object_dictionary::get_array(annot->GetAnnotDict(), "LE");
  // Fatal on purpose: the two reads after it index the array.
  ASSERT_EQ(pdf_object_array::get_count(le), 2);
  EXPECT_EQ(pdf_object_array::get_string(le, 0), vl_bytestring::construct("OpenArrow"));
  EXPECT_EQ(pdf_object_array::get_string(le, 1), vl_bytestring::construct("None"));
  // Box (100, 200, 500, 540), start (50, 520), knee 2w + 10 = 12 from the box.
  EXPECT_EQ(Numbers(annot->GetAnnotDict(), "CL"), "50 520 88 520 100 520");
  // The right, bottom and top edges are the box grown by the border width of 1. The left edge
  // comes from the line instead: start x 50 - 1 = 49.
  ExpectRect(Rect(annot), 49, 201, 499, 541);
  // The margins lead from the outer rectangle back to the text box: 100 - 49 = 51 on the left,
  // where the line runs, and the border width of 1 on the other sides.
  ExpectRect(FT_GetRD(annot), 51, 1, 1, 1);
}

TEST_F(FreeTextTest, HostileRectGivesAWellFormedStream) {
  // 1e30 is a finite float, but its square is not, so a squared length or an area worked out in
  // float overflows to infinity and can then turn into NaN.
  CRF_Annot* annot = Make(vl_float_rect(0, 1e30f, 0, 1e30f));
  SetString(annot, "DA", "1 0 0 RG /Helv 12 Tf 1 0 0 rg");
  pdf_object_dictionary* be = pdf_new_dictionary();
  // Style C asks for a cloudy border, which brings the arc calculations into the generated stream
  // as well as the plain rectangle ones.
  pdf_object_dictionary::set_at_name(be, "S", vl_bytestring::construct("C"));
  pdf_object_dictionary::set_at(annot->GetAnnotDict(), "BE", be);
  FT_GenerateAppearance(annot, false);
  // PDF has no spelling for NaN or infinity. If one were printed as a number, the stream would
  // hold a word that a reader takes for an unknown operator.
  EXPECT_EQ(Content(annot).find("nan"), std::string::npos);
  EXPECT_EQ(Content(annot).find("inf"), std::string::npos);
}

TEST_F(FreeTextTest, DraggedTextBoxIgnoresTheFontHeight) {
  // The drag rectangle decides the result and the point (0, 0) has no influence on it. The box is
  // 100 to 200 by 500 to 540, grown by 1 on each side.
  CRF_Annot* annot = FT_CreateAnnot(pageView.get(), 0, 0, FT_INTENT_TEXTBOX, FT_CreateParams(),
                                    vl_rect(100, DeviceY(540), 200, DeviceY(500)));
  ASSERT_NE(annot, nullptr);
  ExpectRect(Rect(annot), 99, 201, 499, 541);
}

// ---------------------------------------------------------------- accessors

struct DARow {
  // Becomes the suffix of the test name, so it must be unique within the suite and hold nothing
  // but letters, digits and underscores.
  const char* label;
  // A null pointer leaves the annotation without a DA entry, which is a different case from an
  // empty string.
  const char* da;
  // Colours are packed with red in the low byte: pure red is 255 and pure blue is 0xFF0000.
  uint32_t text;
  uint32_t border;
  // A percentage, where 100 is the unscaled width.
  int scale;
  float spacing;
  float leading;
  float size;
};

// FreeTextTest is already a gtest fixture, so the parameter comes in through WithParamInterface.
// Deriving from TestWithParam as well would bring in a second Test base.
class FreeTextDATest : public FreeTextTest, public ::testing::WithParamInterface<DARow> {};

TEST_P(FreeTextDATest, ReadsTheDefaultAppearance) {
  const DARow row = GetParam();
  CRF_Annot* annot = Make(vl_float_rect(100, 200, 500, 540));
  ASSERT_NE(annot, nullptr);
  if (row.da) SetString(annot, "DA", row.da);
  EXPECT_EQ(FT_GetTextColor(annot), row.text);
  EXPECT_EQ(FT_GetBorderColor(annot), row.border);
  EXPECT_EQ(FT_GetHorzScale(annot), row.scale);
  EXPECT_FLOAT_EQ(FT_GetCharSpacing(annot), row.spacing);
  EXPECT_FLOAT_EQ(FT_GetLeading(annot), row.leading);
  EXPECT_FLOAT_EQ(FT_GetFontSize(annot), row.size);
}

// Without operators the colours fall back to red, the scale to 100 and the size to 0. Half gray is
// 0.5 x 255 = 127.5, cut to 127 or 0x7F in each channel. In the CMYK row, 1 0 0 0 is cyan, so red
// is 0 and green and blue are 255, giving 0xFFFF00; 0 1 0 0 is magenta, giving 0xFF00FF.
INSTANTIATE_TEST_SUITE_P(
    Rows, FreeTextDATest,
    ::testing::Values(DARow{"Full", "0 0 1 rg 1 0 0 RG /Helv 12 Tf 50 Tz", 0xFF0000, 255, 50, 0, 0, 12},
                      DARow{"OnlyFont", "/Helv 9 Tf", 255, 255, 100, 0, 0, 9},
                      DARow{"Missing", nullptr, 255, 255, 100, 0, 0, 0},
                      // The gray form wins over RGB whatever the order.
                      DARow{"GrayWins", "0 0 1 rg 0.5 g 2 Tc 3 Tl /F 8 Tf", 0x7F7F7F, 255, 100, 2, 3, 8},
                      DARow{"Cmyk", "0 1 0 0 K 1 0 0 0 k /F 7 Tf", 0xFFFF00, 0xFF00FF, 100, 0, 0, 7}),
    [](const auto& info) { return std::string(info.param.label); });

struct FillRow {
  const char* label;
  // How many entries of c go into the array. The count selects the colour space, so it cannot be
  // inferred from the fixed size of four.
  int count;
  float c[4];
  bool present;
  uint32_t color;
};

class FreeTextFillTest : public FreeTextTest, public ::testing::WithParamInterface<FillRow> {};

TEST_P(FreeTextFillTest, ReadsTheBackground) {
  const FillRow& row = GetParam();
  CRF_Annot* annot = Make(vl_float_rect(100, 200, 500, 540));
  ASSERT_NE(annot, nullptr);
  pdf_object_array* c = pdf_new_array();
  for (int i = 0; i < row.count; ++i) pdf_object_array::add_number(c, row.c[i]);
  pdf_object_dictionary::set_at(annot->GetAnnotDict(), "C", c);
  // A marker value. When the reader reports no fill, the caller's variable must still hold it
  // afterwards, so a failed read may not write a default.
  uint32_t color = 0x123456;
  EXPECT_EQ(FT_GetFillColor(annot, color), row.present);
  EXPECT_EQ(color, row.present ? row.color : 0x123456u);
}

// One number is gray, three are RGB and four are CMYK, where full black ink gives 0. Two numbers
// match no colour space and count as no fill.
INSTANTIATE_TEST_SUITE_P(Rows, FreeTextFillTest,
                         ::testing::Values(FillRow{"Gray", 1, {0.5f}, true, 0x7F7F7F},
                                           FillRow{"CmykBlack", 4, {0, 0, 0, 1}, true, 0},
                                           FillRow{"Rgb", 3, {1, 0, 0}, true, 0x0000FF},
                                           FillRow{"TwoNumbers", 2, {1, 0}, false, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FreeTextTest, MarginsAreStoredInRectangleOrder) {
  CRF_Annot* annot = Make(vl_float_rect(100, 200, 500, 540));
  SetNumbers(annot, "RD", {2, 3, 4, 5});
  // The array is read as left, bottom, right, top, while ExpectRect takes left, right, bottom,
  // top, so 2 3 4 5 shows up as 2, 4, 3, 5.
  ExpectRect(FT_GetRD(annot), 2, 4, 3, 5);
  // Margins shrink the rectangle inwards: 100 + 2, 200 - 4, 500 + 3 and 540 - 5.
  ExpectRect(FT_GetRectInsideRD(annot), 102, 196, 503, 535);
  SetNumbers(annot, "RD", {2, 3, 4});
  // An array of the wrong length is rejected as a whole; the three numbers present are not used in
  // part.
  ExpectRect(FT_GetRD(annot), 0, 0, 0, 0);
}

TEST_F(FreeTextTest, IntentNamesAreComparedExactly) {
  // A name that differs only in case is treated as unknown, and an unknown intent falls back to
  // the text box.
  EXPECT_EQ(FT_GetIntent(Make(vl_float_rect(0, 10, 0, 10), "freetexttypewriter")), FT_INTENT_TEXTBOX);
  EXPECT_EQ(FT_GetIntent(Make(vl_float_rect(0, 10, 0, 10), "FreeTextTypewriter")), FT_INTENT_TYPEWRITER);
  EXPECT_EQ(FT_GetIntent(Make(vl_float_rect(0, 10, 0, 10), "FreeTextCallout")), FT_INTENT_CALLOUT);
}

TEST_F(FreeTextTest, FontSizeFallsBackToTheAppearanceStream) {
  CRF_Annot* annot = Make(vl_float_rect(100, 200, 500, 540));
  // There is a colour but no Tf operator here, so DA gives no size and the lookup has to go on to
  // the appearance stream.
  SetString(annot, "DA", "1 0 0 rg");
  pdf_document* pdf = document->GetPDFDocument();
  pdf_object_dictionary* font = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(font, "Type", vl_bytestring::construct("Font"));
  pdf_object_dictionary::set_at_name(font, "Subtype", vl_bytestring::construct("Type1"));
  pdf_object_dictionary::set_at_name(font, "BaseFont", vl_bytestring::construct("Helvetica"));
  // The font becomes an indirect object because the resource dictionary below refers to it by
  // number.
  const uint32_t fontNumber = pdf->add_indirect_object(font);
  pdf_object_dictionary* fonts = pdf_new_dictionary();
  pdf_object_dictionary::set_at_reference(fonts, "FX", pdf, fontNumber);
  pdf_object_dictionary* resources = pdf_new_dictionary();
  pdf_object_dictionary::set_at(resources, "Font", fonts);
  pdf_object_dictionary* streamDict = pdf_new_dictionary();
  pdf_object_dictionary::set_at(streamDict, "Resources", resources);
  // "/FX" followed by a size and another operator, then as a font selection.
  const std::string content = "/FX 2 Td BT /FX 13.5 Tf (a) Tj ET";
  // The buffer holds exactly the content, without a terminating zero; the length is handed to the
  // stream separately.
  auto* bytes = static_cast<uint8_t*>(vl_alloc(content.size()));
  std::memcpy(bytes, content.data(), content.size());
  pdf_object_stream* stream = pdf_new_stream(bytes, static_cast<int32_t>(content.size()), streamDict);
  const uint32_t streamNumber = pdf->add_indirect_object(stream);
  pdf_object_dictionary* ap = pdf_new_dictionary();
  pdf_object_dictionary::set_at_reference(ap, "N", pdf, streamNumber);
  pdf_object_dictionary::set_at(annot->GetAnnotDict(), "AP", ap);
  // The name FX occurs twice in the stream. Taking the number after its first occurrence would
  // give 2, an operand of Td; the size must come from the occurrence that ends in Tf.
  EXPECT_FLOAT_EQ(FT_GetFontSize(annot), 13.5f);
}

// ---------------------------------------------------------------- fonts

struct FontNameRow {
  const char* label;
  const char* name;
  int bold;
  int italic;
  const char* expected;
};

// Deriving a name needs only the parameters, so this suite does without the document and page of
// FreeTextTest.
class FreeTextFontNameTest : public ::testing::TestWithParam<FontNameRow> {};

TEST_P(FreeTextFontNameTest, DerivesTheFaceName) {
  const FontNameRow& row = GetParam();
  FT_CreateParams params;
  params.fontName = vl_bytestring::construct(row.name);
  params.bold = row.bold;
  params.italic = row.italic;
  EXPECT_EQ(FT_MakeFontName(params), vl_bytestring::construct(row.expected));
}

// Times has its own endings: -Roman when plain, which is dropped before -Italic or -BoldItalic is
// added. Other names get -Bold, -Oblique or -BoldOblique, and "Times New Roman" counts as one of
// those, since the special case needs the exact family rather than a prefix.
INSTANTIATE_TEST_SUITE_P(
    Rows, FreeTextFontNameTest,
    ::testing::Values(FontNameRow{"TimesNewRomanBoldItalic", "Times New Roman", 1, 1, "Times New Roman-BoldOblique"},
                      FontNameRow{"TimesBoldItalic", "Times", 1, 1, "Times-BoldItalic"},
                      FontNameRow{"TimesPlain", "Times", 0, 0, "Times-Roman"},
                      FontNameRow{"TimesItalic", "Times-Roman", 0, 1, "Times-Italic"},
                      FontNameRow{"HelveticaItalic", "Helvetica", 0, 1, "Helvetica-Oblique"},
                      FontNameRow{"CourierBold", "Courier", 1, 0, "Courier-Bold"},
                      FontNameRow{"CourierNewStays", "Courier New", 1, 0, "Courier New-Bold"},
                      FontNameRow{"SymbolItalic", "Symbol", 0, 1, "Symbol-Oblique"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FreeTextTest, SystemFontEntersTheFormAndTheAppearanceUnderASpaceFreeName) {
  FT_CreateParams params;
  params.fontName = vl_bytestring::construct("DejaVu Sans");  // fonts-dejavu-core
  CRF_Annot* annot = FT_CreateAnnot(pageView.get(), 100, DeviceY(500), FT_INTENT_TEXTBOX, params, vl_rect());
  ASSERT_NE(annot, nullptr);
  vl_bytestring key;
  float size = 0;
  // Reads the resource key back out of the generated DA, so the checks below follow the name
  // actually written rather than a fixed one.
  CRF_DefaultAppearance(pdf_object_dictionary::get_string(annot->GetAnnotDict(), "DA")).GetFont(key, size);
  ASSERT_FALSE(key.is_empty());
  // White space ends a name in PDF syntax. A key with a raw space would be cut at that space and
  // would no longer match its resource entry.
  EXPECT_EQ(std::string(key.c_str()).find(' '), std::string::npos) << key.c_str();
  pdf_object_dictionary* acroform =
      pdf_object_dictionary::get_dict(document->GetPDFDocument()->get_root(), "AcroForm");
  pdf_object_dictionary* drFonts = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
  // The same key must resolve in two places: in the form's default resources, which DA refers to,
  // and in the resources of the appearance stream, which its own Tf uses.
  EXPECT_NE(pdf_object_dictionary::get_dict(drFonts, key.view()), nullptr) << key.c_str();
  pdf_object_dictionary* apFonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(Normal(annot)->dict, "Resources"), "Font");
  EXPECT_NE(pdf_object_dictionary::get_dict(apFonts, key.view()), nullptr) << key.c_str();
}

TEST_F(FreeTextTest, SharedAppearanceStreamIsReplacedForTheRegeneratedAnnotation) {
  CRF_Annot* first = Make(vl_float_rect(100, 200, 500, 540));
  CRF_Annot* second = Make(vl_float_rect(100, 200, 400, 440));
  SetString(first, "DA", "/Helv 10 Tf 0 g");
  SetString(second, "DA", "/Helv 10 Tf 0 g");
  // Only the first annotation is generated here. Its stream is then attached to the second one by
  // hand to set up the sharing.
  FT_GenerateAppearance(first, false);
  pdf_object_dictionary* firstAP = pdf_object_dictionary::get_dict(first->GetAnnotDict(), "AP");
  const uint32_t shared = Normal(first)->objnum;
  // Object number 0 means a direct object, which no reference can point to, so the sharing below
  // would be impossible.
  ASSERT_NE(shared, 0u);
  // Kept as a copy, to be compared once the second annotation has been regenerated.
  const std::string before = Content(first);
  pdf_object_dictionary* secondAP = pdf_new_dictionary();
  pdf_object_dictionary::set_at_reference(secondAP, "N", document->GetPDFDocument(), shared);
  pdf_object_dictionary::set_at(second->GetAnnotDict(), "AP", secondAP);
  ASSERT_NE(firstAP, nullptr);
  // Writing into the existing stream would change the first annotation too, so regeneration has to
  // attach a new object to the second one.
  FT_GenerateAppearance(second, false);
  EXPECT_NE(Normal(second)->objnum, shared);
  EXPECT_EQ(Normal(first)->objnum, shared);
  EXPECT_EQ(Content(first), before);
  pdf_object_dictionary* fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(Normal(second)->dict, "Resources"), "Font");
  // The replacement stream needs a font resource of its own; without it the Helv selected in its
  // content would not resolve.
  EXPECT_NE(pdf_object_dictionary::get_dict(fonts, "Helv"), nullptr);
}

TEST_F(FreeTextTest, ChineseTextLaysOutWithAnInstalledCJKFace) {
  FT_CreateParams params;
  params.fontName = vl_widestring::from_utf8("\xE5\xAE\x8B\xE4\xBD\x93").to_utf8();  // the default face, absent here
  CRF_Annot* annot = FT_CreateAnnot(pageView.get(), 100, DeviceY(500), FT_INTENT_TEXTBOX, params, vl_rect());
  ASSERT_NE(annot, nullptr);
  // Creation stores no contents, so the text is set afterwards and the appearance is generated
  // again to lay it out.
  annot->SetContents(vl_widestring::from_utf8("\xE4\xB8\xAD\xE6\x96\x87"));
  FT_GenerateAppearance(annot, false);
  pdf_object_dictionary* fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(Normal(annot)->dict, "Resources"), "Font");
  ASSERT_NE(fonts, nullptr);
  bool cjk = false;
  int32_t position = pdf_object_dictionary::get_start_position(fonts);
  // get_next moves the position forward through its reference argument, and a position of 0 ends
  // the walk.
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(fonts, position, key, value);
    // Font entries may be references, so each value is resolved before it is read as a dictionary.
    pdf_object_dictionary* font = pdf_as_dictionary(pdf_object::get_direct(value));
    std::string base = pdf_object_dictionary::get_string(font, "BaseFont").c_str();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Which face is picked depends on the machine, so parts of several family names are accepted.
    // One match among the fonts is enough, and others may stand beside it.
    if (base.find("wenquanyi") != std::string::npos || base.find("wqy") != std::string::npos ||
        base.find("hei") != std::string::npos)
      cjk = true;
  }
  EXPECT_TRUE(cjk);
  EXPECT_NE(Content(annot).find(" Tf"), std::string::npos);
}

// ---------------------------------------------------------------- rectangle limits

TEST_F(FreeTextTest, SetRectGrowsATooLowBoxFromTheStoredCorner) {
  // The three calls below form a chain: each compares its argument with the rectangle stored by
  // the call before, so they cannot be reordered or run alone.
  CRF_Annot* annot = Make(vl_float_rect(100, 200, 500, 540));
  FT_SetBorderWidth(annot, 1);
  // 5 high, bottom-left matching: top = bottom + 2w + 10 = 512.
  FT_SetRect(annot, vl_float_rect(100, 180, 500, 505));
  ExpectRect(Rect(annot), 100, 180, 500, 512);
  // Top-right matching the stored one: the bottom moves down instead.
  FT_SetRect(annot, vl_float_rect(120, 180, 508, 512));
  // The request is 508 to 512, only 4 high. With its top-right corner (180, 512) equal to the
  // stored one, the top is held and the bottom becomes 512 - 12 = 500.
  ExpectRect(Rect(annot), 120, 180, 500, 512);
  // Neither corner matches: the bottom-left stays; the width is kept.
  FT_SetRect(annot, vl_float_rect(10, 90, 20, 22));
  // The request is 2 high, so the top becomes 20 + 12 = 32.
  ExpectRect(Rect(annot), 10, 90, 20, 32);
}

// ---------------------------------------------------------------- callout geometry

struct ElbowRow {
  const char* label;
  vl_float_point start;
  vl_float_point knee;
  vl_float_point end;
};

class FreeTextElbowTest : public ::testing::TestWithParam<ElbowRow> {};

TEST_P(FreeTextElbowTest, JoinsTheStartToTheFacingSide) {
  const ElbowRow& row = GetParam();
  vl_float_point knee, end;
  // The knee and the end are output arguments. The 12 is the distance from the box to the knee.
  FT_ComputeCalloutElbow(row.start, vl_float_rect(100, 200, 500, 540), 12, knee, end);
  EXPECT_FLOAT_EQ(knee.x, row.knee.x);
  EXPECT_FLOAT_EQ(knee.y, row.knee.y);
  EXPECT_FLOAT_EQ(end.x, row.end.x);
  EXPECT_FLOAT_EQ(end.y, row.end.y);
}

// The line ends at the middle of a side, x 150 or y 520 for this box, and the knee lies 12 outside
// it: 100 - 12 = 88 on the left, 500 - 12 = 488 below, 200 + 12 = 212 on the right. A start both
// above and to the right joins the right side, and a start at the centre of the box goes to the
// right as well.
INSTANTIATE_TEST_SUITE_P(Rows, FreeTextElbowTest,
                         ::testing::Values(ElbowRow{"Left", {50, 520}, {88, 520}, {100, 520}},
                                           ElbowRow{"Below", {150, 480}, {150, 488}, {150, 500}},
                                           ElbowRow{"InsideOnTheMiddle", {150, 520}, {212, 520}, {200, 520}},
                                           ElbowRow{"AboveRightSideFirst", {250, 600}, {212, 520}, {200, 520}}),
                         [](const auto& info) { return std::string(info.param.label); });

struct ArcRow {
  const char* label;
  vl_float_rect rect;
  int intensity;
  int arcs;
};

class FreeTextArcTest : public ::testing::TestWithParam<ArcRow> {};

TEST_P(FreeTextArcTest, CountsTheCloudArcs) {
  EXPECT_EQ(FT_GetCloudArcCount(GetParam().rect, GetParam().intensity), GetParam().arcs);
}

// Finite in a float, yet multiplied by 1e10f it passes the largest float, about 3.4e38, and
// becomes the infinity used in the last row.
constexpr float kHuge = 1e30f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The count stays bounded for every kind of input here: a huge finite box stops at 4096, while NaN
// and infinite sides give 2, the same as the 4 by 4 box. NaN compares false with any limit, so a
// clamp made of plain comparisons may let it through.
INSTANTIATE_TEST_SUITE_P(Rows, FreeTextArcTest,
                         ::testing::Values(ArcRow{"Intensity0", {0, 60, 0, 30}, 0, 15},
                                           ArcRow{"Intensity1", {0, 60, 0, 30}, 1, 22},
                                           ArcRow{"Small", {0, 4, 0, 4}, 0, 2},
                                           ArcRow{"HugeIsCapped", {0, kHuge, 0, kHuge}, 0, 4096},
                                           ArcRow{"NotANumber", {0, kNaN, 0, 10}, 1, 2},
                                           ArcRow{"Infinite", {-kHuge * 1e10f, kHuge * 1e10f, 0, 1}, 0, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

struct FitRow {
  const char* label;
  vl_float_rect rect;
  // When set, the parts outside the box are cut off; otherwise the rectangle is first moved inside
  // at its full size if it fits.
  bool clipOnly;
  vl_float_rect expected;
};

class FreeTextFitTest : public ::testing::TestWithParam<FitRow> {};

TEST_P(FreeTextFitTest, FitsIntoThePageBox) {
  const FitRow& row = GetParam();
  const vl_float_rect r = FT_FitRectInBox(row.rect, row.clipOnly, vl_float_rect(0, 612, 0, 792));
  ExpectRect(r, row.expected.left, row.expected.right, row.expected.bottom, row.expected.top);
}

// MovedLeft sticks out by 700 - 612 = 88, so both sides shift to 512 and 612 and the width of 100
// is kept. The wide row is 710 across and cannot fit, so it is clamped, and its top is then cut to
// 792 rather than moved down. Reversed edges are put in order before fitting.
INSTANTIATE_TEST_SUITE_P(
    Rows, FreeTextFitTest,
    ::testing::Values(FitRow{"MovedLeft", {600, 700, 10, 30}, false, {512, 612, 10, 30}},
                      FitRow{"MovedUp", {10, 20, -5, 15}, false, {10, 20, 0, 20}},
                      FitRow{"WiderIsClampedOnBothSides", {-10, 700, 780, 800}, false, {0, 612, 780, 792}},
                      FitRow{"ClipOnlyCuts", {600, 700, 10, 30}, true, {600, 612, 10, 30}},
                      FitRow{"Reversed", {700, 600, 30, 10}, false, {512, 612, 10, 30}}),
    [](const auto& info) { return std::string(info.param.label); });

class FreeTextCalloutTest : public FreeTextTest {
 protected:
  // The worked callout: box (100, 200, 500, 540), start (50, 520), knee length 12.
  CRF_Annot* Callout() {
    CRF_Annot* annot = Make(vl_float_rect(49, 201, 499, 541), "FreeTextCallout");
    FT_SetBorderWidth(annot, 1);
    SetString(annot, "DA", "1 0 0 RG /Helv 12 Tf 1 0 0 rg");
    annot->SetOpenArrowStart();
    // These margins turn the rectangle above into the text box: 49 + 51 = 100, 201 - 1 = 200, 499
    // + 1 = 500 and 541 - 1 = 540. Rectangle, margins and line have to agree, so change them
    // together.
    FT_SetRD(annot, vl_float_rect(51, 1, 1, 1));
    // The points are start, knee and end. Knee and end are 100 - 88 = 12 apart, the knee length
    // the tests below expect.
    FT_SetCalloutLine(annot, {50, 520}, {88, 520}, {100, 520});
    return annot;
  }
};

TEST_F(FreeTextCalloutTest, OuterRectHoldsBoxKneeAndArrow) {
  CRF_Annot* annot = Callout();
  // Arrow at (50, 520): legs to x 55.196, y 517..523, grown by w = 1.
  ExpectRect(FT_GetOuterRect(annot, vl_float_rect(100, 200, 500, 540), false), 49, 201, 499, 541);
  EXPECT_FLOAT_EQ(FT_GetKneeLength(annot), 12);
  // A "None" ending still widens to the start point plus w.
  pdf_object_dictionary::set_at_name(annot->GetAnnotDict(), "LE", vl_bytestring::construct("None"));
  ExpectRect(FT_GetOuterRect(annot, vl_float_rect(100, 200, 500, 540), false), 49, 201, 499, 541);
}

TEST_F(FreeTextCalloutTest, TranslationMovesTheLineAndKeepsTheMargins) {
  CRF_Annot* annot = Callout();
  // The matrix adds 10 to x and -20 to y, and the new rectangle is the old one moved by the same
  // amounts, so the margins come out unchanged.
  FT_TransformCallout(annot, vl_matrix(1, 0, 0, 1, 10, -20), vl_float_rect(49, 201, 499, 541),
                      vl_float_rect(59, 211, 479, 521));
  EXPECT_EQ(Numbers(annot->GetAnnotDict(), "CL"), "60 500 98 500 110 500");
  ExpectRect(FT_GetRD(annot), 51, 1, 1, 1);
}

TEST_F(FreeTextCalloutTest, ScalingMapsTheMargins) {
  CRF_Annot* annot = Callout();
  // Twice as wide about x = 49: the box (100, 200) becomes (151, 351).
  const vl_float_rect oldRect(49, 201, 499, 541), newRect(49, 353, 499, 541);
  // The matrix maps x to 2x - 49 and leaves y alone: 49 stays, 100 becomes 151, 200 becomes 351
  // and the right edge 201 becomes 353.
  FT_TransformCallout(annot, vl_matrix(2, 0, 0, 1, -49, 0), oldRect, newRect);
  // The margins are taken between the new rectangle and the mapped box, so they scale with x: 102
  // on the left and 2 on the right, with 1 still at the bottom and top.
  ExpectRect(FT_GetRD(annot), 151 - 49, 353 - 351, 1, 1);
  EXPECT_EQ(Numbers(annot->GetAnnotDict(), "CL"), "51 520 127 520 151 520");
}

TEST_F(FreeTextCalloutTest, StartInsideItsOwnBoxMovesTheBoxLeftOfIt) {
  CRF_Annot* annot = Callout();
  FT_SetCalloutLine(annot, {300, 300}, {200, 300}, {200, 300});  // knee length 0
  const vl_float_rect rect(250, 352, 249, 351), rd(1, 1, 1, 1);  // box (251, 351, 250, 350)
  // The result tells whether anything was changed. It is fatal here because the checks below read
  // the geometry this call stores.
  ASSERT_TRUE(FT_KeepCalloutInPage(annot, rect, rd));
  // x0 = 300 - 0 - 100 = 200: the box goes left of and above the start.
  const vl_float_rect box = FT_GetRectInsideRD(annot);
  // The box keeps its size of 100 by 100; its right edge and its bottom edge now both meet the
  // start point at 300.
  ExpectRect(box, 200, 300, 300, 400, 0.01f);
  // Only the first seven characters, the start point, are compared: it must stay where it was,
  // while the knee and the end follow the box.
  EXPECT_EQ(Numbers(annot->GetAnnotDict(), "CL").substr(0, 7), "300 300");
  // In place already: nothing to do.
  vl_float_rect now;
  annot->GetRect(now);
  // Feeding the stored rectangle and margins back in must report no change, so repeated calls
  // settle instead of moving the box again.
  EXPECT_FALSE(FT_KeepCalloutInPage(annot, now, FT_GetRD(annot)));
}

}  // namespace
