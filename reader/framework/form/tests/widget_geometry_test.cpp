// Widget geometry, colours, border content, the in-place background refresh
// of the normal appearance and the handwriting bitmap.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>

#include "engine/form/pdf_formcontrol.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/form/rf_widget_geometry.h"
#include "reader/framework/form/tests/widget_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The length is passed explicitly here and read back in S, so a zero byte inside the text does not
// cut it short on the way in or out.
vl_bytestring B(const std::string& text) { return vl_bytestring::construct(text.data(), static_cast<int32_t>(text.size())); }
std::string S(const vl_bytestring& text) { return std::string(text.c_str(), static_cast<size_t>(text.get_length())); }

// Blocks as the drawing utilities write them for a 100 x 20 rectangle.
const std::string kWhite = "q\n1.000000 g\n0 0 100.000000 20.000000 re f\nQ\n";
// The colour of a checked field, 255, 243, 123 in bytes: 243 / 255 = 0.952941 and 123 / 255 =
// 0.482353. The render tests compare pixels with those bytes.
const std::string kYellow = "q\n1.000000 0.952941 0.482353 rg\n0 0 100.000000 20.000000 re f\nQ\n";
// Marked text content without a fill of its own, so a background block can only go in front of it.
const std::string kText = "/Tx BMC\nq\nBT\n/Helv 10 Tf\n2 6 Td\n(Hi) Tj\nET\nQ\nEMC\n";

// "Length" counts the data alone; the line break before "endstream" is not part of it. The
// dictionary text goes in unparsed, so it must be valid PDF.
std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Adds a new font and a new form stream on each call and returns the reference as "N 0 R". Two
// widgets share a stream when the returned string is reused, and get separate ones when this is
// called twice.
std::string Appearance(TestForm& form, const std::string& content) {
  const int font = form.pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return std::to_string(form.pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /Helv " +
                                                std::to_string(font) + " 0 R >> >>",
                                            content))) +
         " 0 R";
}

// The helpers read the annotation dictionary directly, so the tests see what would be saved and
// not what a widget getter reports.
class WidgetGeometryTest : public WidgetTestBase {
 protected:
  // Looks the stream up afresh each time. Tests compare the returned pointers to tell an edit in
  // place from a replaced stream.
  static pdf_object_stream* Normal(CRF_Widget* widget) {
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget->GetAnnotDict(), "AP");
    return pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  }
  // Copies the data into a string before the accessor, which owns the buffer, goes out of scope.
  static std::string Content(pdf_object_stream* stream) {
    pdf_stream_acc data;
    data.load_all_data(stream);
    return std::string(reinterpret_cast<const char*>(data.get_data()), data.get_size());
  }
  // Sets the state on the form field together with the user and the date, or clears all of them.
  // The tests that need the new colour in the appearance call ApplyBackgroundToAppearance
  // afterwards.
  static void Check(CRF_Widget* widget, bool checked) {
    widget->GetFormControl()->get_field()->set_checked(checked, vl_widestring::from_utf8(checked ? "u1" : ""),
                                                       vl_widestring::from_utf8(checked ? "Reviewer" : ""),
                                                       B(checked ? "D:20261219110000+00'00'" : ""));
  }
};

// The expected rectangle starts at 0, 0 although the annotation lies at 10, 40: the widget's own
// space drops the page position and keeps the size.
TEST_F(WidgetGeometryTest, RotatedRectAndMatrixByRotation) {
  struct Case {
    int rotation;
    vl_float_rect rect;
    vl_matrix matrix;
  };
  // For a quarter turn, width and height are exchanged and the matrix leads back into the 100 x 20
  // box. At 90 a point (x, y) goes to (100 - y, x), so the corner (20, 100) lands on (0, 20). 450
  // is taken as 90, while 45 and -90 give an empty rectangle and the identity.
  const Case cases[] = {
      {0, {0, 100, 0, 20}, {1, 0, 0, 1, 0, 0}},
      {90, {0, 20, 0, 100}, {0, 1, -1, 0, 100, 0}},
      {180, {0, 100, 0, 20}, {-1, 0, 0, -1, 100, 20}},
      {270, {0, 20, 0, 100}, {0, -1, 1, 0, 0, 20}},
      {450, {0, 20, 0, 100}, {0, 1, -1, 0, 100, 0}},
      {45, {0, 0, 0, 0}, {1, 0, 0, 1, 0, 0}},
      {-90, {0, 0, 0, 0}, {1, 0, 0, 1, 0, 0}},
  };
  TestForm form;
  // The rotation is part of the field name, which makes each widget findable by its case, "r-90"
  // included.
  for (const Case& c : cases)
    form.AddAnnot(0, "/Subtype /Widget /FT /Tx /T (r" + std::to_string(c.rotation) + ") /Rect [10 40 110 60] /MK << /R " +
                         std::to_string(c.rotation) + " >>",
                  true);
  Open(form);
  for (const Case& c : cases) {
    CRF_Widget* widget = Widget(("r" + std::to_string(c.rotation)).c_str());
    ASSERT_NE(widget, nullptr) << c.rotation;
    const vl_float_rect r = widget->GetRotatedRect();
    // The four edges are compared as one vector, so a failure prints them together. The comparison
    // is exact, which works because these values are small whole numbers.
    EXPECT_EQ(std::vector<float>({r.left, r.right, r.bottom, r.top}),
              std::vector<float>({c.rect.left, c.rect.right, c.rect.bottom, c.rect.top}))
        << c.rotation;
    const vl_matrix m = widget->GetRotationMatrix();
    EXPECT_EQ(std::vector<float>({m.a, m.b, m.c, m.d, m.e, m.f}),
              std::vector<float>({c.matrix.a, c.matrix.b, c.matrix.c, c.matrix.d, c.matrix.e, c.matrix.f}))
        << c.rotation;
  }
}

// The inner rectangle is the widget's rectangle less the border on each side, where beveled and
// inset borders count twice their width.
TEST_F(WidgetGeometryTest, InnerRectByBorder) {
  struct Case {
    const char* name;
    const char* extra;
    vl_float_rect inner;
  };
  // Bevel with width 2 takes 4 from each side, inset with width 1 takes 2, solid with width 3
  // takes 3. For "narrow" the left edge becomes 4 and the right 6 - 4 = 2, which are then swapped
  // to 2 and 4. A rectangle with no width comes back as it was, without any inset.
  const Case cases[] = {
      {"bevel", "/Rect [0 0 100 20] /BS << /W 2 /S /B >>", {4, 96, 4, 16}},
      {"inset", "/Rect [0 0 100 20] /BS << /W 1 /S /I >>", {2, 98, 2, 18}},
      {"solid", "/Rect [0 0 100 20] /BS << /W 3 /S /S >>", {3, 97, 3, 17}},
      // Narrower than twice the inset: the edges are exchanged.
      {"narrow", "/Rect [0 0 6 20] /BS << /W 2 /S /B >>", {2, 4, 4, 16}},
      {"empty", "/Rect [0 0 0 20] /BS << /W 2 /S /B >>", {0, 0, 0, 20}},
  };
  TestForm form;
  for (const Case& c : cases)
    form.AddAnnot(0, std::string("/Subtype /Widget /FT /Tx /T (") + c.name + ") " + c.extra, true);
  Open(form);
  for (const Case& c : cases) {
    const vl_float_rect r = Widget(c.name)->GetInnerRect();
    EXPECT_EQ(std::vector<float>({r.left, r.right, r.bottom, r.top}),
              std::vector<float>({c.inner.left, c.inner.right, c.inner.bottom, c.inner.top}))
        << c.name;
  }
}

TEST_F(WidgetGeometryTest, DefaultAppearanceAndColours) {
  TestForm form;
  // The number of entries in a colour array chooses the colour space: three give RGB for the
  // border, one gives gray for the background.
  form.AddField(0, "da", "/FT /Tx /DA (/Helv 12 Tf 0 0 1 rg) /MK << /BC [1 0 0] /BG [0.5] >>");
  form.AddField(0, "none", "/FT /Tx");
  Open(form);
  CRF_Widget* da = Widget("da");
  EXPECT_EQ(da->GetFontSize(), 12.0f);
  EXPECT_EQ(da->GetTextColor(), CPDW_Color(CPDW_Color::kind_rgb, 0, 0, 1));
  EXPECT_EQ(da->GetBorderColor(), CPDW_Color(CPDW_Color::kind_rgb, 1, 0, 0));
  EXPECT_EQ(da->GetBackgroundColor(), CPDW_Color(CPDW_Color::kind_gray, 0.5f));
  // A checked field reports the checked colour in place of its "BG" entry. The entry is not
  // overwritten, as the rest of the test and the refresh tests go back to the unchecked state.
  Check(da, true);
  EXPECT_EQ(da->GetBackgroundColor(), CPDW_Color(CPDW_Color::kind_rgb, 1.0f, 0.9529412f, 0.48235294f));
  Check(da, false);

  // Both setters have to reach the "DA" string of the annotation, so the string is parsed afresh
  // below instead of asking the widget alone. The font changes from Helv to Cour and the size from
  // 12 to 9.
  da->SetFontName(B("Cour"));
  da->SetFontSize(9);
  float size = 0;
  const pdf_default_appearance written(pdf_object_dictionary::get_string(da->GetAnnotDict(), "DA"));
  EXPECT_EQ(S(written.get_font(size)), "Cour");
  EXPECT_EQ(size, 9.0f);
  EXPECT_EQ(written.get_color_values().type, 2);
  EXPECT_EQ(da->GetFontSize(), 9.0f);

  // Without "DA" and "MK" the size is 0 and the text black, while border and background are
  // transparent. A transparent background yields an empty stream, not a block with a default
  // colour.
  CRF_Widget* none = Widget("none");
  EXPECT_EQ(none->GetFontSize(), 0.0f);
  EXPECT_EQ(none->GetTextColor(), CPDW_Color(CPDW_Color::kind_gray, 0));
  EXPECT_TRUE(none->GetBorderColor().is_transparent());
  EXPECT_TRUE(none->GetBackgroundColor().is_transparent());
  EXPECT_EQ(S(none->BuildBackgroundStream()), "");
}

// Border streams are compared with what CPDW_CoreUtils writes for the expected arguments. The test
// therefore pins the widths, colours and dash chosen by the widget, not the operators of the
// border itself.
TEST_F(WidgetGeometryTest, BackgroundAndBorderStreams) {
  TestForm form;
  form.AddAnnot(0, "/Subtype /Widget /FT /Tx /T (bevel) /Rect [0 0 100 20] /BS << /W 2 /S /B >> /MK << /BC [0] /BG [0.5] >>",
                true);
  form.AddAnnot(0, "/Subtype /Widget /FT /Tx /T (dash) /Rect [0 0 100 20] /BS << /W 1 /S /D >> /MK << /BC [0] >>", true);
  form.AddAnnot(0, "/Subtype /Widget /FT /Tx /T (inset) /Rect [0 0 100 20] /BS << /W 1 /S /I >> /MK << /BC [0] >>", true);
  Open(form);
  CRF_Widget* bevel = Widget("bevel");
  // The background is spelled out because RF_SpliceBackgroundBlock recognises such blocks by their
  // text: "q" on its own line, one fill, then "Q".
  EXPECT_EQ(S(bevel->BuildBackgroundStream()), "q\n0.500000 g\n0 0 100.000000 20.000000 re f\nQ\n");
  const vl_float_rect rect(0, 100, 0, 20);
  const CPDW_Color black(CPDW_Color::kind_gray, 0);
  // Beveled: white light edge, the background halved as the dark edge, width doubled.
  EXPECT_EQ(S(bevel->BuildBorderStream()),
            S(CPDW_CoreUtils::GetBorderStream(rect, 4, black, CPDW_Color(CPDW_Color::kind_gray, 1),
                                              CPDW_Color(CPDW_Color::kind_gray, 0.25f), 2, CPDW_Dash{3, 0, 0})));
  // The dictionary asks for a dashed border without giving a pattern, and the expected pattern is
  // then 3 on, 3 off.
  EXPECT_EQ(S(Widget("dash")->BuildBorderStream()),
            S(CPDW_CoreUtils::GetBorderStream(rect, 1, black, CPDW_Color(), CPDW_Color(), 1, CPDW_Dash{3, 3, 0})));
  // An inset border has its width doubled from 1 to 2 and takes fixed grays, 0.5 and 0.75, for its
  // two edges; the background plays no part, unlike with the beveled one.
  EXPECT_EQ(S(Widget("inset")->BuildBorderStream()),
            S(CPDW_CoreUtils::GetBorderStream(rect, 2, black, CPDW_Color(CPDW_Color::kind_gray, 0.5f),
                                              CPDW_Color(CPDW_Color::kind_gray, 0.75f), 3, CPDW_Dash{3, 0, 0})));
  // Guards the comparisons above: two empty strings would also be equal.
  EXPECT_NE(S(bevel->BuildBorderStream()), "");
}

// A block is "q" at the start of a line, up to 128 characters, then " re f", a line break and "Q".
// The first match is exchanged for the new block; without a match the new block goes in front of
// the content.
TEST_F(WidgetGeometryTest, SpliceReplacesTheFirstBackgroundBlockOnly) {
  const std::string border = "q\n0 G\n1 w\n0.5 0.5 99 19 re S\nQ\n";
  const std::string clip = "/Tx BMC\nq\n1 1 98 18 re W n\n";
  const std::string row = "q\n0 0 1 rg\n0 5 100 10 re f\nQ\n";
  const std::string tail = "BT\nET\nQ\nEMC\n";
  // Exactly at the limit: "1 g" with its line break is 4 characters and the nines are 124. The
  // next case adds one more nine and must no longer be matched.
  const std::string middle128 = "1 g\n" + std::string(124, '9');
  struct Case {
    const char* what;
    std::string content;
    std::string block;
    std::string expected;
  };
  // In the case of the later block, the row behind "/Tx BMC" is itself the first match and is
  // replaced where it stands. In "xq" the letter does not start a line, so the block is put in
  // front and the old text stays whole.
  const Case cases[] = {
      {"leading block", kWhite + kText, kYellow, kYellow + kText},
      {"empty block removes", kYellow + kText, "", kText},
      {"no block", kText, kYellow, kYellow + kText},
      {"128 characters", "q\n" + middle128 + " re f\nQ\n" + kText, kYellow, kYellow + kText},
      {"129 characters", "q\n" + middle128 + "9 re f\nQ\n" + kText, kYellow,
       kYellow + "q\n" + middle128 + "9 re f\nQ\n" + kText},
      {"later block at a line start", "/Tx BMC\n" + row + "EMC\n", kYellow, "/Tx BMC\n" + kYellow + "EMC\n"},
      {"not at a line start", "/Tx BMC xq\n0 5 1 1 re f\nQ\n", kYellow, kYellow + "/Tx BMC xq\n0 5 1 1 re f\nQ\n"},
      // Two blocks within 128 characters: the border, the marked content and
      // the clip between them survive, so q/Q and BMC/EMC stay balanced.
      {"two blocks", kWhite + border + clip + row + tail, kYellow, kYellow + border + clip + row + tail},
      {"empty", "", "", ""},
  };
  // Keeps the "two blocks" case meaningful. The parts are 31, 27 and 29 characters, 87 together,
  // so a match reaching for the last "re f" could swallow them within the limit. If these strings
  // grow past 128, the case would pass without testing that.
  ASSERT_LE(std::string(border + clip + row).size(), 128u);
  for (const Case& c : cases) EXPECT_EQ(S(RF_SpliceBackgroundBlock(B(c.content), B(c.block))), c.expected) << c.what;
}

// Covers the four states a widget can be in: own stream with "BG", own stream without it, no
// appearance, and a stream shared with another widget.
TEST_F(WidgetGeometryTest, CheckedStampRefreshesOnlyTheBackground) {
  TestForm form;
  form.AddField(0, "white", "/FT /Tx /MK << /BG [1] >> /AP << /N " + Appearance(form, kWhite + kText) + " >>");
  form.AddField(0, "clear", "/FT /Tx /AP << /N " + Appearance(form, kWhite + kText) + " >>");
  form.AddField(0, "noap", "/FT /Tx");
  // Built once and used by both fields below, which makes "s1" and "s2" point to the same object.
  const std::string shared = Appearance(form, kWhite + kText);
  form.AddField(0, "s1", "/FT /Tx /AP << /N " + shared + " >>");
  form.AddField(0, "s2", "/FT /Tx /AP << /N " + shared + " >>");
  Open(form);

  CRF_Widget* white = Widget("white");
  // Kept from before the refresh, to show that a stream used by one widget is edited in place and
  // keeps its identity.
  pdf_object_stream* own = Normal(white);
  Check(white, true);
  white->ApplyBackgroundToAppearance();
  EXPECT_EQ(Normal(white), own);
  EXPECT_EQ(Content(own), kYellow + kText);
  // With "BG" of 1 the block returns to white, and the content is again what it was at the start,
  // byte for byte.
  Check(white, false);
  white->ApplyBackgroundToAppearance();
  EXPECT_EQ(Content(Normal(white)), kWhite + kText);

  // Without "BG" unchecking removes the block.
  CRF_Widget* clear = Widget("clear");
  Check(clear, true);
  clear->ApplyBackgroundToAppearance();
  EXPECT_EQ(Content(Normal(clear)), kYellow + kText);
  Check(clear, false);
  clear->ApplyBackgroundToAppearance();
  EXPECT_EQ(Content(Normal(clear)), kText);

  // No appearance: a new form stream of the widget's space.
  CRF_Widget* noap = Widget("noap");
  Check(noap, true);
  noap->ApplyBackgroundToAppearance();
  pdf_object_stream* made = Normal(noap);
  ASSERT_NE(made, nullptr);
  // A stream has to be an indirect object in PDF, so a direct one with number 0 could not be saved
  // properly.
  EXPECT_NE(made->objnum, 0u);
  EXPECT_EQ(Content(made), kYellow);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(made->dict, "Subtype")), "Form");
  // The box is the size of the widget starting at 0, 0, not its place on the page.
  const vl_float_rect bbox = pdf_object_dictionary::get_rect(made->dict, "BBox");
  EXPECT_EQ(std::vector<float>({bbox.left, bbox.right, bbox.bottom, bbox.top}), std::vector<float>({0, 100, 0, 20}));

  // A shared stream stays as it was; the widget gets its own.
  CRF_Widget* s1 = Widget("s1");
  // Checking one widget must not colour the other. "s1" therefore gets a stream of its own with
  // the yellow block, while "s2" still points to the old object and the old data is unchanged.
  pdf_object_stream* before = Normal(s1);
  Check(s1, true);
  s1->ApplyBackgroundToAppearance();
  EXPECT_NE(Normal(s1), before);
  EXPECT_EQ(Content(Normal(s1)), kYellow + kText);
  EXPECT_EQ(Normal(Widget("s2")), before);
  EXPECT_EQ(Content(before), kWhite + kText);
}

// Goes beyond the object tree: the changed and the newly made streams must survive saving, pass a
// syntax check and show the right colour in another renderer.
TEST_F(WidgetGeometryTest, RefreshedAppearanceRendersAndSaves) {
  VL_REQUIRE_TOOL("qpdf");
  VL_REQUIRE_TOOL("pdftoppm");
  TestForm form;
  form.AddField(0, "white", "/FT /Tx /MK << /BG [1] >> /AP << /N " + Appearance(form, kWhite + kText) + " >>");
  const std::string shared = Appearance(form, kWhite + kText);
  form.AddField(0, "s1", "/FT /Tx /Rect [100 200 200 220] /AP << /N " + shared + " >>");
  form.AddField(0, "s2", "/FT /Tx /Rect [100 300 200 320] /AP << /N " + shared + " >>");
  Open(form, "render.pdf", true);
  // "s2" is left out on purpose, as it has to stay white beside "s1", with which it shares its
  // stream.
  for (const char* name : {"white", "s1"}) {
    Check(Widget(name), true);
    Widget(name)->ApplyBackgroundToAppearance();
  }
  const QString saved = Path(QStringLiteral("saved.pdf"));
  ASSERT_NE(document->SaveCopyAs(Wide(saved)), 0);
  QProcess check;
  check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
  ASSERT_TRUE(check.waitForFinished(30000));
  // qpdf ends with a non-zero code for warnings as well as for errors, so both fail the test; its
  // output is added to the message.
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();

  // At 72 dpi one pixel is one point, so page coordinates can be used as pixel positions.
  ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                              {"-r", "72", "-png", "-singlefile", saved, Path(QStringLiteral("page"))}),
            0);
  const QImage page(Path(QStringLiteral("page.png")));
  ASSERT_FALSE(page.isNull());
  // Page coordinates (x, y) at 72 dpi on a 792-point page, away from the text.
  const auto at = [&](int x, int y) { return page.pixelColor(x, 792 - y); };
  // The two heights are 3 points above the lower edges of "white" and "s1". At x = 190 the sample
  // is well to the right of "Hi", which starts at 102. A difference of 2 per channel is allowed
  // for rounding.
  for (int y : {103, 203}) {
    EXPECT_NEAR(at(190, y).red(), 255, 2) << y;
    EXPECT_NEAR(at(190, y).green(), 243, 2) << y;
    EXPECT_NEAR(at(190, y).blue(), 123, 2) << y;
  }
  EXPECT_EQ(at(190, 303), QColor(Qt::white));  // the other widget of the shared stream
}

// The three entries start out differently: "N" has resources with a font, "D" has none at all, and
// "R" already holds an XObject dictionary with another image.
TEST_F(WidgetGeometryTest, ImageResourceAndRemovedAppearances) {
  TestForm form;
  const int named = form.pdf.Add(Stream("/Type /XObject /Subtype /Image /Name /Photo", ""));
  const int plain = form.pdf.Add(Stream("/Type /XObject /Subtype /Image", ""));
  const int old = form.pdf.Add(Stream("/Type /XObject /Subtype /Image", ""));
  const std::string normal = Appearance(form, kWhite);
  form.AddField(0, "pic", "/FT /Tx /AP << /N " + normal + " /D " + std::to_string(form.pdf.Add(Stream("", ""))) +
                              " 0 R /R " + std::to_string(form.pdf.Add(Stream("/Resources << /XObject << /Old " +
                                                                                  std::to_string(old) + " 0 R >> >>",
                                                                              ""))) +
                              " 0 R >>");
  form.AddField(0, "noap", "/FT /Tx");
  Open(form);
  pdf_document* pdf = document->GetPDFDocument();
  auto image = [&](int number) { return pdf_as_stream(pdf->get_indirect_object(static_cast<uint32_t>(number))); };
  // Follows the widget's appearance entry to its resources on each call, since adding an image may
  // replace the dictionaries on that path.
  auto xobjects = [&](CRF_Widget* widget, const char* entry) {
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget->GetAnnotDict(), "AP");
    pdf_object_stream* stream = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, entry));
    return pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(stream->dict, "Resources"), "XObject");
  };
  CRF_Widget* pic = Widget("pic");
  pic->AddImageToAppearance("N", image(named));
  pdf_object_dictionary* n = xobjects(pic, "N");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_count(n), 1);
  // The image is entered under its own "Name" and as a reference to the existing object: the
  // number found must be that of the image added to the file.
  EXPECT_EQ(pdf_object::get_direct(pdf_object_dictionary::get_element(n, "Photo"))->objnum, static_cast<uint32_t>(named));
  // The font must remain, or the text already in the appearance could no longer be drawn.
  EXPECT_NE(pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(Normal(pic)->dict, "Resources"), "Font"),
            nullptr);
  // An earlier XObject dictionary is replaced; without a name the image is "IMG".
  pic->AddImageToAppearance("R", image(plain));
  pdf_object_dictionary* r = xobjects(pic, "R");
  EXPECT_EQ(pdf_object_dictionary::get_count(r), 1);
  EXPECT_EQ(pdf_object::get_direct(pdf_object_dictionary::get_element(r, "IMG"))->objnum, static_cast<uint32_t>(plain));
  // This stream has no "Resources" yet, so the dictionary and the XObject entry in it have to be
  // created.
  pic->AddImageToAppearance("D", image(plain));
  EXPECT_NE(xobjects(pic, "D"), nullptr);

  pic->RemoveAppearance("D");
  pic->RemoveAppearance("R");
  // There is no such entry. The call must do no harm, and the count of 1 below shows that "N" is
  // still there.
  pic->RemoveAppearance("X");
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(pic->GetAnnotDict(), "AP");
  EXPECT_EQ(pdf_object_dictionary::get_count(ap), 1);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(ap, "N"));

  CRF_Widget* noap = Widget("noap");
  // "N" would be the single entry here. Once it is removed, the "AP" dictionary has to go too,
  // instead of staying behind empty.
  noap->AddImageToAppearance("N", image(named));
  noap->RemoveAppearance("N");
  EXPECT_FALSE(pdf_object_dictionary::key_exist(noap->GetAnnotDict(), "AP"));
}

// The picture is stored as the field's value, a stream marked with "HW" and "HWFormat". It is
// returned for the Base64 format with a readable image; anything else gives null.
TEST_F(WidgetGeometryTest, HandwritingImageOnlyFromBase64) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  // The same text serves "b64" and "png", so the two differ in the format name alone, and that
  // decides whether an image is returned.
  const std::string base64 = png.toBase64().toStdString();

  TestForm form;
  form.AddField(0, "b64", "/FT /Tx /V " + std::to_string(form.pdf.Add(Stream("/HW true /HWFormat /Base64", base64))) + " 0 R");
  form.AddField(0, "png", "/FT /Tx /V " + std::to_string(form.pdf.Add(Stream("/HW true /HWFormat /PNG", base64))) + " 0 R");
  form.AddField(0, "empty", "/FT /Tx /V " + std::to_string(form.pdf.Add(Stream("/HW true /HWFormat /Base64", ""))) + " 0 R");
  form.AddField(0, "junk", "/FT /Tx /V " + std::to_string(form.pdf.Add(Stream("/HW true /HWFormat /Base64", "bm90IGFuIGltYWdl"))) + " 0 R");
  form.AddField(0, "text", "/FT /Tx /V (plain)");
  Open(form);

  vl_dib_holder bitmap = Widget("b64")->GetHandwritingImage();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 3);
  EXPECT_EQ(bitmap->height, 2);
  // The last pixel, at the bottom right, is read to show that the whole picture was decoded. The
  // mask drops the top byte, which leaves pure red.
  EXPECT_EQ(bitmap->get_pixel(2, 1) & 0xFFFFFFu, 0xFF0000u);
  for (const char* name : {"png", "empty", "junk", "text"}) EXPECT_EQ(Widget(name)->GetHandwritingImage(), nullptr) << name;
}

}  // namespace

namespace {

// Text-field appearances of 100 x 20 as other producers write them, with a
// white background where they paint one.
struct ProducerLook {
  // Serves as the field's name too, so it must be unique in the table.
  const char* name;
  // Also searched for "/BG" to find out which block unchecking has to put back.
  const char* mk;
  std::string content;
};

const ProducerLook kProducerLooks[] = {
    // pdf-lib: one operator a line, background filled and stroked at once.
    {"pdflib", "/MK << /BG [1 1 1] /BC [0 0 0] >>",
     "q\n1 1 1 rg\n0 0 0 RG\n1 w\n0.5 0.5 99 19 re\nB\nQ\n/Tx BMC\nq\n1 1 98 18 re\nW\nn\n0 0 0 rg\nBT\n"
     "/Helv 10 Tf\n2 6 Td\n(pdflib) Tj\nET\nQ\nEMC\n"},
    // LibreOffice-style: "q " and the block on one line.
    {"office", "/MK << /BG [1] >>", "q 1 g 0 0 100 20 re f Q\n/Tx BMC q BT 0 g /Helv 10 Tf 2 6 Td (office) Tj ET Q EMC\n"},
    // LaTeX hyperref: no background of its own.
    {"latex", "/MK << /BC [0 0 1] >>", "/Tx BMC\nBT\n/Helv 10 Tf 0 g\n2 6 Td\n(latex) Tj\nET\nEMC\n"},
    // Distiller-style: fills without "q", an inner fill over the outer one,
    // a closed stroke for the border.
    {"distiller", "/MK << /BG [1] /BC [0] >>",
     "1 g\n0 0 100 20 re\nf\n1 g\n1 1 98 18 re\nf\n0 G\n1 w\n0.5 0.5 99 19 re\ns\n/Tx BMC\nq\n1 1 98 18 re\nW\nn\n"
     "BT\n0 g\n/Helv 10 Tf\n2 6 Td\n(distiller) Tj\nET\nQ\nEMC\n"},
    // Our own: the block as the drawing utilities write it.
    {"own", "/MK << /BG [1] >>", kWhite + kText},
};

}  // namespace

TEST_F(WidgetGeometryTest, CheckedColourGoesUnderTheTextOfEveryProducersBackground) {
  const std::string row = "q\n0 0 1 rg\n0 5 100 10 re f\nQ\n";
  // The fill is wrapped: a marker comment, "q" and the checked colour before the path, then a
  // second marker and "Q" after the painting operator. The producer's own colour stays in the
  // stream and applies again after "Q". The markers let the wrapping be found and taken out later.
  const std::string checkedFill = "%checked\nq 1.000000 0.952941 0.482353 rg\n";
  const std::string closed = "%checked\nQ\n";
  struct Case {
    const char* what;
    std::string content;
    std::string expected;
  };
  // In "two fills" each covering rectangle is wrapped by itself, otherwise the inner white one
  // would hide the yellow. In the case with fills around the text none qualifies, so the yellow
  // block goes in front. Text in strings and inline image data is not read as operators, even
  // where it looks like a fill.
  const Case cases[] = {
      {"q with a space, one line", "q 1 g 0 0 100 20 re f Q\nBT ET\n",
       "q 1 g " + checkedFill + "0 0 100 20 re f" + closed + " Q\nBT ET\n"},
      {"re and f on lines of their own, no colour", "q\n0 0 100 20 re\nf\nQ\n",
       "q\n" + checkedFill + "0 0 100 20 re\nf" + closed + "\nQ\n"},
      {"two fills", "1 g 0 0 100 20 re f 1 1 98 18 re f* BT ET",
       "1 g " + checkedFill + "0 0 100 20 re f" + closed + " " + checkedFill + "1 1 98 18 re f*" + closed +
           " BT ET"},
      // A fill after the text, a small fill and a clip are not backgrounds.
      {"only fills before the text", "0 5 100 10 re f 0 0 100 20 re W n BT ET 0 0 100 20 re f",
       kYellow + "0 5 100 10 re f 0 0 100 20 re W n BT ET 0 0 100 20 re f"},
      // After a replaced block, a later covering fill is painted over too,
      // a row is left.
      {"block and a later fill", kWhite + row + "1 g 0 0 100 20 re f\n",
       kYellow + row + "1 g " + checkedFill + "0 0 100 20 re f" + closed + "\n"},
      {"strings and inline images are skipped", "(0 0 100 20 re f) Tj BI /W 1 ID xx f EI 0 0 100 20 re B",
       "(0 0 100 20 re f) Tj BI /W 1 ID xx f EI " + checkedFill + "0 0 100 20 re B" + closed},
  };
  for (const Case& c : cases) {
    // With true as the third argument, covering fills ahead of the text are coloured as well, not
    // just the block our own utilities write.
    const vl_bytestring checked = RF_SpliceBackgroundBlock(B(c.content), B(kYellow), true);
    EXPECT_EQ(S(checked), c.expected) << c.what;
    // Unchecking gives the producer's content back (no "BG" colour block
    // where it had none; its own block takes the white one).
    const vl_bytestring back = RF_SpliceBackgroundBlock(checked, B(""), false);
    // True when the content starts with the white block. Checking turned that block into the
    // yellow one and the empty block then removes it, so the expected text is the content without
    // it.
    const bool hadBlock = c.content.rfind(kWhite, 0) == 0;
    EXPECT_EQ(S(back), hadBlock ? c.content.substr(kWhite.size()) : c.content) << c.what;
  }
  // The producers' contents, checked and unchecked again.
  for (const ProducerLook& look : kProducerLooks) {
    const vl_bytestring checked = RF_SpliceBackgroundBlock(B(look.content), B(kYellow), true);
    // Without this check a call that changed nothing would pass the round trip below.
    EXPECT_NE(S(checked), look.content) << look.name;
    // Unchecked, the block is the "BG" colour's (none without one).
    const std::string background = std::string(look.mk).find("/BG") != std::string::npos ? kWhite : "";
    // Must give back the same bytes. "own" has its block turned white again and "latex" loses the
    // block put in front. For "pdflib", "office" and "distiller" a white block is passed in too
    // but must not be added, because taking out the wrapped fills already restores their
    // background.
    EXPECT_EQ(S(RF_SpliceBackgroundBlock(checked, B(background), false)), look.content) << look.name;
  }
}

// The counterpart of the string test by pixels: the page is rendered unfilled, checked and
// unchecked, and the three pictures are compared field by field.
TEST_F(WidgetGeometryTest, CheckedColourIsSeenOnProducersFieldsAndUncheckingRestoresThem) {
  VL_REQUIRE_TOOL("pdftoppm");
  TestForm form;
  int y = 700;
  for (const ProducerLook& look : kProducerLooks) {
    // The flag value 4 sets the print bit. Each field is 100 x 20, matching the box of its
    // appearance, so nothing is scaled.
    form.AddAnnot(0, std::string("/Subtype /Widget /FT /Tx /F 4 /T (") + look.name + ") /Rect [100 " +
                         std::to_string(y) + " 200 " + std::to_string(y + 20) + "] " + look.mk + " /AP << /N " +
                         Appearance(form, look.content) + " >>",
                  true);
    y -= 40;
  }
  Open(form, "producers.pdf", true);
  // Each call saves to a file of its own, so the three states do not overwrite each other, and
  // converts the result to one pixel format for comparing.
  const auto draw = [&](const QString& stem) {
    const QString saved = Path(stem + QStringLiteral(".pdf"));
    EXPECT_NE(document->SaveCopyAs(Wide(saved)), 0);
    EXPECT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                                {"-r", "72", "-png", "-singlefile", saved, Path(stem)}),
              0);
    return QImage(Path(stem + QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32);
  };
  // Has to be drawn before the first SetUserChecked, as it is the reference for both later
  // pictures.
  const QImage unfilled = draw(QStringLiteral("unfilled"));
  // SetUserChecked is relied on to refresh the appearance too; nothing here calls
  // ApplyBackgroundToAppearance.
  for (const ProducerLook& look : kProducerLooks) ASSERT_TRUE(Widget(look.name)->SetUserChecked(true)) << look.name;
  const QImage checked = draw(QStringLiteral("checked"));
  for (const ProducerLook& look : kProducerLooks) ASSERT_TRUE(Widget(look.name)->SetUserChecked(false)) << look.name;
  const QImage unchecked = draw(QStringLiteral("unchecked"));
  ASSERT_EQ(checked.size(), unfilled.size());
  ASSERT_EQ(unchecked.size(), unfilled.size());

  // Starts again from 700 and goes down by 40 for each look, in step with the loop that placed the
  // fields.
  y = 700;
  for (const ProducerLook& look : kProducerLooks) {
    // Inside the widget, one pixel in from its edges.
    const QRect inside(QPoint(101, 792 - (y + 20) + 1), QPoint(198, 792 - y - 2));
    // The first field covers pixel rows 72 to 91, so its inner area runs from 73 to 90 and from
    // column 101 to 198, which is 98 x 18 pixels.
    y -= 40;
    int background = 0, yellow = 0, dark = 0, darkKept = 0;
    double restored = 0;
    for (int py = inside.top(); py <= inside.bottom(); ++py)
      for (int px = inside.left(); px <= inside.right(); ++px) {
        const QColor before = unfilled.pixelColor(px, py), after = checked.pixelColor(px, py);
        const QColor again = unchecked.pixelColor(px, py);
        // Sums the differences of all three channels between the first and the last picture.
        restored += std::abs(before.red() - again.red()) + std::abs(before.green() - again.green()) +
                    std::abs(before.blue() - again.blue());
        // Fully white pixels alone count as background; the softened edges of letters are left
        // out, as they mix two colours.
        if (before == QColor(Qt::white)) {
          ++background;
          if (std::abs(after.red() - 255) <= 2 && std::abs(after.green() - 243) <= 2 && std::abs(after.blue() - 123) <= 2)
            ++yellow;
        }
        // Dark pixels are the text and black borders. The limit for staying dark is looser, 110
        // against 80, to allow for small shifts in softened edges.
        if (before.red() < 80 && before.green() < 80 && before.blue() < 255) {
          ++dark;
          if (after.red() < 110 && after.green() < 110) ++darkKept;
        }
      }
    // If no white was found, the 95 percent test below would compare 0 with 0 and say nothing
    // about the colour.
    ASSERT_GT(background, 0) << look.name;
    // The producer's white turns yellow; its text and borders stay on top.
    EXPECT_GT(yellow, background * 95 / 100) << look.name << ": " << yellow << " of " << background;
    EXPECT_EQ(darkKept, dark) << look.name;
    // Makes sure that text was drawn at all, since 0 of 0 dark pixels would also count as kept.
    EXPECT_GT(dark, 5) << look.name;
    // The mean difference per channel must stay below half a level: over 98 x 18 pixels and 3
    // channels the sum may not reach 2646.
    EXPECT_LT(restored / (3.0 * inside.width() * inside.height()), 0.5) << look.name;
  }
}
