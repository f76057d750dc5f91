// Text field, combo box and list box appearances, byte for byte where the
// content is fixed, over fields of a small form built here.
#include <gtest/gtest.h>

#include "engine/form/pdf_formfield.h"
#include "engine/widgets/pdw_color.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/appearance/tests/widget_appearance_support.h"

namespace {

// Each test gets its own instance, so SetUp reopens the same form for it and no field change
// carries over. Build regenerates a named field's normal appearance and returns the stream as text
// to compare.
class TextAppearanceTest : public WidgetTestBase {
 protected:
  void SetUp() override {
    WidgetTestBase::SetUp();
    TestForm form;
    // The rectangle makes a box of 100 by 20. With a border width of 1 the client area runs from 1
    // to 99 and from 1 to 19, numbers that recur in the expected streams.
    const std::string box = "/Rect [100 100 200 120] /MK << /BG [1] /BC [0] >> /BS << /W 1 /S /S >> ";
    form.AddField(0, "blue", "/FT /Tx /DA (/Helv 12 Tf 0 0 1 rg) /V (abc) " + box);
    form.AddField(0, "empty", "/FT /Tx /DA (/Helv 12 Tf 0 0 1 rg) " + box);
    form.AddField(0, "long", "/FT /Tx /DA (/Helv 12 Tf) /V (a text far too long for this small box) " + box);
    form.AddField(0, "nocolor", "/FT /Tx /DA (/Helv 12 Tf) /V (abc) " + box);
    // 16777216 is 1 << 24, the PDF Comb flag. It takes its number of cells from MaxLen, so 5 cells
    // give 4 dividers.
    form.AddField(0, "comb", "/FT /Tx /Ff 16777216 /MaxLen 5 /DA (/Helv 12 Tf) /V (12) " + box);
    form.AddField(0, "combdash", "/FT /Tx /Ff 16777216 /MaxLen 5 /DA (/Helv 12 Tf) /V (12) /Rect [100 100 200 120] "
                                 "/MK << /BC [0] >> /BS << /W 1 /S /D >>");
    form.AddField(0, "maxlen", "/FT /Tx /MaxLen 3 /DA (/Helv 10 Tf) /V (abcdef) " + box);
    form.AddField(0, "auto", "/FT /Tx /DA (/Helv 0 Tf) /V (abc) " + box);
    // 8388608 is 1 << 23, the DoNotScroll flag. Apart from the flag, the value and font match
    // "long", which clips its text.
    form.AddField(0, "shrink", "/FT /Tx /Ff 8388608 /DA (/Helv 12 Tf) /V (a text far too long for this small box) " + box);
    form.AddField(0, "password", "/FT /Tx /Ff 8192 /DA (/Helv 12 Tf) /V (secret) " + box);
    // 131072 is 1 << 17, the Combo flag. The value "typed" matches no option, so it can only be
    // shown as it stands.
    form.AddField(0, "combo", "/FT /Ch /Ff 131072 /DA (/Helv 12 Tf) /Opt [[(e1) (Label One)] [(e2) (Label Two)]] "
                              "/V (typed) " + box);
    form.AddField(0, "combosel", "/FT /Ch /Ff 131072 /DA (/Helv 12 Tf) /Opt [[(e1) (Label One)] [(e2) (Label Two)]] "
                                 "/V (e2) /I [1] " + box);
    // Size 0 asks for an automatic font size, /TI 2 makes the third option the first visible row,
    // and /I [3] selects the fourth. The border has no /BS, so its width is the PDF default of 1.
    form.AddField(0, "list", "/FT /Ch /DA (/Helv 0 Tf) /Opt [(a) (b) (c) (d)] /TI 2 /V (d) /I [3] "
                             "/Rect [100 100 200 200] /MK << /BC [0] >>");
    form.AddField(0, "checked", "/FT /Tx /DA (/Helv 12 Tf) /V (x) " + box);
    form.AddField(0, "bevel", "/FT /Tx /DA (/Helv 12 Tf) /V (x) /Rect [100 100 200 120] /MK << /BC [0] >> "
                              "/BS << /W 1 /S /B >>");
    form.AddField(0, "rotated", "/FT /Tx /DA (/Helv 12 Tf) /V (x) /Rect [0 0 100 20] /MK << /R 90 >>");
    Open(form, "text.pdf", true);
  }
  std::string Build(const char* name) {
    CRF_Widget* widget = Widget(name);
    EXPECT_NE(widget, nullptr) << name;
    // An ASSERT macro returns without a value, which a function returning a string cannot do. The
    // failure is therefore recorded above and an empty text returned.
    if (!widget) return std::string();
    widget->ResetFieldAppearance(nullptr, true);
    return Appearance(widget);
  }
};

// The white background and black border of the 100 x 20 box, by hand.
const std::string kBackground = "q\n1.000000 g\n0 0 100.000000 20.000000 re f\nQ\n";

TEST_F(TextAppearanceTest, TextContentOrderClipAndColour) {
  const std::string blue = Build("blue");
  // rfind with position 0 tests for a prefix, because it cannot match any later.
  ASSERT_EQ(blue.rfind(kBackground, 0), 0u) << blue;
  // BT directly after q shows that no clip was written, and the colour operator comes from the
  // field's /DA.
  const size_t body = blue.find("/Tx BMC\nq\nBT\n0 0 1.000000 rg\n");
  ASSERT_NE(body, std::string::npos) << blue;
  // The border lies between the background and the body.
  EXPECT_GT(body, kBackground.size());
  EXPECT_NE(blue.find("(abc) Tj"), std::string::npos) << blue;
  // "ET\nQ\nEMC\n" is 3 + 2 + 4 = 9 bytes, so this tests the very end of the stream.
  EXPECT_EQ(blue.substr(blue.size() - 9), "ET\nQ\nEMC\n");
  EXPECT_EQ(blue.find(" re\nW\nn\n"), std::string::npos) << "text that fits is not clipped";

  // A field without a value still gets its background, but no marked content section.
  const std::string empty = Build("empty");
  EXPECT_EQ(empty.find("/Tx BMC"), std::string::npos) << empty;
  EXPECT_EQ(empty.rfind(kBackground, 0), 0u);

  // Client rectangle: the box less the border width 1 on every side.
  const std::string overflow = Build("long");
  // The clip must come after q, so that the closing Q removes it again, and before BT, because
  // path operators are not allowed inside a text object.
  EXPECT_NE(overflow.find("/Tx BMC\nq\n1.000000 1.000000 98.000000 18.000000 re\nW\nn\nBT\n"), std::string::npos)
      << overflow;
  // A /DA without a colour operator falls back to black.
  EXPECT_NE(Build("nocolor").find("BT\n0 g\n"), std::string::npos);
}

TEST_F(TextAppearanceTest, CombDividersBySolidAndDashedBorder) {
  // Four lines at 1/5 .. 4/5 of the client width 98 from x = 1 (single
  // precision, as the coordinates are kept).
  std::string lines;
  // For i = 1 x is 1 + 19.6 = 20.600000. For i = 2 float arithmetic prints 40.200001, where double
  // would print 40.200000, so the f suffixes matter.
  for (int i = 1; i < 5; ++i) {
    char x[32];
    std::snprintf(x, sizeof x, "%f", 1.0f + (98.0f / 5.0f) * static_cast<float>(i));
    lines += std::string(x) + " 1.000000 m\n" + x + " 19.000000 l S\n";
  }
  lines += "Q\n";
  const std::string solid = Build("comb");
  // Only the solid style sets line cap and join. The dividers are closed by Q before the text
  // section opens.
  EXPECT_NE(solid.find("q\n1 w\n0 G\n 2 J 0 j\n" + lines + "/Tx BMC\n"), std::string::npos) << solid;
  const std::string dashed = Build("combdash");
  EXPECT_NE(dashed.find("q\n1 w\n0 G\n[3 3] 0 d\n" + lines), std::string::npos) << dashed;
  EXPECT_EQ(dashed.find(" J "), std::string::npos);
  // Comb text is placed character by character.
  EXPECT_NE(solid.find("(1) Tj"), std::string::npos) << solid;
  EXPECT_NE(solid.find("(2) Tj"), std::string::npos) << solid;
}

TEST_F(TextAppearanceTest, SizesLimitsAndPassword) {
  // MaxLen is 3 but the stored value has 6 characters, and it is shown uncut.
  EXPECT_NE(Build("maxlen").find("(abcdef) Tj"), std::string::npos) << "the limit becomes the value's length";
  const std::string automatic = Build("auto");
  // The 0 from /DA must be replaced by a computed size before it reaches the stream.
  EXPECT_EQ(automatic.find(" 0 Tf"), std::string::npos) << automatic;
  EXPECT_NE(automatic.find(" Tf\n"), std::string::npos) << automatic;
  EXPECT_NE(Build("list").find("/Helv 12.000000 Tf"), std::string::npos);

  CRF_App* app = RF_GetApp();
  ASSERT_NE(app, nullptr);
  // The switch sits on the application object rather than on the field. It is therefore set
  // explicitly for both cases and turned off again before the results are checked.
  app->shrinkToFit = false;
  EXPECT_NE(Build("shrink").find("/Helv 12.000000 Tf"), std::string::npos) << "the switch is off";
  app->shrinkToFit = true;
  const std::string shrunk = Build("shrink");
  app->shrinkToFit = false;
  EXPECT_EQ(shrunk.find("/Helv 12.000000 Tf"), std::string::npos) << shrunk;
  EXPECT_NE(shrunk.find(" Tf\n"), std::string::npos) << shrunk;

  const std::string password = Build("password");
  // One asterisk for each of the six letters of "secret".
  EXPECT_NE(password.find("(******) Tj"), std::string::npos) << password;
  EXPECT_EQ(password.find("secret"), std::string::npos);
}

TEST_F(TextAppearanceTest, ComboShowsValueOrLabelAndAlwaysTheButton) {
  // The button: the client's last 13 units (99 - 13 = 86).
  const std::string button = Bytes(CPDW_CoreUtils::GetDropButtonStream(vl_float_rect(86, 99, 1, 19)));
  // An empty button text would make the suffix comparisons below succeed for every stream.
  ASSERT_FALSE(button.empty());
  const std::string typed = Build("combo");
  EXPECT_NE(typed.find("(typed) Tj"), std::string::npos) << typed;
  EXPECT_EQ(typed.substr(typed.size() - button.size()), button);
  const std::string selected = Build("combosel");
  // /V holds the export value e2, while the appearance has to show the label paired with it.
  EXPECT_NE(selected.find("(Label Two) Tj"), std::string::npos) << selected;
  EXPECT_EQ(selected.find("(e2)"), std::string::npos);

  // No text at all: background, border and the button.
  CRF_Widget* combo = Widget("combo");
  const vl_widestring none;
  // A pointer to an empty text overrides the field's value, whereas the null that Build passes
  // lets the field's own value show.
  combo->ResetFieldAppearance(&none, true);
  const std::string bare = Appearance(combo);
  EXPECT_EQ(bare.find("/Tx BMC"), std::string::npos);
  EXPECT_EQ(bare.substr(bare.size() - button.size()), button);
}

TEST_F(TextAppearanceTest, ListStartsAtTopIndexAndHighlightsSelection) {
  const std::string list = Build("list");
  // Client 1..99 x 1..99; clip first, "c" first, "a" and "b" never.
  EXPECT_NE(list.find("/Tx BMC\nq\n1.000000 1.000000 98.000000 98.000000 re\nW\nn\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("(a) Tj"), std::string::npos);
  EXPECT_EQ(list.find("(b) Tj"), std::string::npos);
  const size_t c = list.find("(c) Tj");
  const size_t d = list.find("(d) Tj");
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  EXPECT_LT(c, d);
  EXPECT_NE(list.find("BT\n0 g\n"), std::string::npos) << "the unselected row in the text colour";
  // The highlight starts at the client's left edge, x = 1, and belongs to "d", the selected row,
  // so it must follow the text of "c".
  const size_t fill = list.find("q\n0 0.200000 0.443137 rg\n1.000000 ");
  ASSERT_NE(fill, std::string::npos) << list;
  EXPECT_GT(fill, c);
  // Searching from the fill onwards ties the white text to the selected row.
  EXPECT_NE(list.find(" re f\nQ\nBT\n1.000000 g\n", fill), std::string::npos);
  EXPECT_EQ(list.substr(list.size() - 6), "Q\nEMC\n");
}

TEST_F(TextAppearanceTest, ReviewerCheckedFillAndRotation) {
  Widget("checked")->GetFormControl()->get_field()->set_checked(true, vl_widestring(), vl_widestring(),
                                                                vl_bytestring());
  // The mark's colour stands at the very start, where the white from /BG would otherwise be.
  EXPECT_EQ(Build("checked").rfind("q\n1.000000 0.952941 0.482353 rg\n", 0), 0u);

  // Beveled over a transparent background: white upper and mid-grey lower bevel.
  const std::string bevel = Build("bevel");
  EXPECT_NE(bevel.find("1.000000 g\n"), std::string::npos) << bevel;
  EXPECT_NE(bevel.find("0.500000 0.500000 0.500000 rg\n"), std::string::npos) << bevel;

  // Build returns only the text, while this case needs the stream's dictionary.
  CRF_Widget* rotated = Widget("rotated");
  rotated->ResetFieldAppearance(nullptr, true);
  pdf_object_stream* stream = AppearanceStream(rotated, "N");
  ASSERT_NE(stream, nullptr);
  // The form is drawn upright, so for a quarter turn its box has the sides of the 100 x 20
  // rectangle swapped.
  const vl_float_rect bbox = pdf_object_dictionary::get_rect(stream->dict, "BBox");
  EXPECT_FLOAT_EQ(bbox.right - bbox.left, 20);
  EXPECT_FLOAT_EQ(bbox.top - bbox.bottom, 100);
  // The matrix maps (x, y) to (100 - y, x). The corner (0, 0) goes to (100, 0) and (20, 100) to
  // (0, 20), which fills the 100 x 20 rectangle again.
  const vl_matrix m = pdf_object_dictionary::get_matrix(stream->dict, "Matrix");
  EXPECT_FLOAT_EQ(m.a, 0);
  EXPECT_FLOAT_EQ(m.b, 1);
  EXPECT_FLOAT_EQ(m.c, -1);
  EXPECT_FLOAT_EQ(m.d, 0);
  EXPECT_FLOAT_EQ(m.e, 100);
  EXPECT_FLOAT_EQ(m.f, 0);
}

}  // namespace
