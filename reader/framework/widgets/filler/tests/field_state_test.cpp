// Widget drawing with the field states, checked by rendered pixels; the data
// check with real scripts; and the "$name$" substitution.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_field_state.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/filler/tests/text_form_support.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// ---- substitution

struct Values {
  // Keys are token names without their dollar signs, so "$A/B$" is looked up as "A/B".
  std::map<std::string, std::string> known;
};

// The substitution passes context through untouched, so it must be the Values object given at the
// call. An unknown name returns false and leaves value alone, and that false is what makes the
// whole substitution fail in the last check of the test below.
bool Lookup(void* context, const vl_widestring& name, vl_widestring& value) {
  auto* values = static_cast<Values*>(context);
  const std::string key = Q(name).toStdString();
  auto it = values->known.find(key);
  if (it == values->known.end()) return false;
  value = W(it->second.c_str());
  return true;
}

TEST(DataCheckSubstitution, ValuesGoInAsNumbersOrAsStringText) {
  Values values;
  values.known = {{"AGE", "17"}, {"NAME", "O'Neil \"Jr\"\\"}, {"CODE", "\"); x = 1; (\""}, {"A/B", "-2.5"}};
  struct Row {
    const char* script;
    const char* expected;
  } rows[] = {
      {"$AGE$ >= 18", "17 >= 18"},                                    // a plain number as it is
      {"$A/B$ < 0", "-2.5 < 0"},                                      // names may hold "/"
      {"\"$NAME$\" == ''", "\"O\\'Neil \\\"Jr\\\"\\\\\" == ''"},      // inside quotes: escaped
      {"$NAME$ == ''", "\"O\\'Neil \\\"Jr\\\"\\\\\" == ''"},          // bare: a quoted literal
      {"'$CODE$'", "'\\\"); x = 1; (\\\"'"},                          // code stays text
      {"$AGE$ + $AGE$ + '$AGE$'", "17 + 17 + '17'"},                  // every occurrence
      {"a $ b $AGE", "a $ b $AGE"},                                   // not tokens
  };
  for (const Row& row : rows) {
    // The script is edited in place, so each row needs its own copy.
    vl_widestring script = W(row.script);
    // Success means that no token was unknown, not that something was replaced: the row with stray
    // dollar signs also returns true and comes back unchanged.
    EXPECT_TRUE(PFF_SubstituteScriptValues(script, &Lookup, &values)) << row.script;
    EXPECT_EQ(Q(script).toStdString(), row.expected) << row.script;
  }
  // Only the return value is checked here; what the script holds after a failed substitution is
  // left open.
  vl_widestring unknown = W("$NOPE$ > 1");
  EXPECT_FALSE(PFF_SubstituteScriptValues(unknown, &Lookup, &values));
}

// ---- drawing

// A signature entry whose field's lock covers "revlocked".
class LockEntry : public IRF_SignatureEntry {
 public:
  // The dictionary is borrowed from the open document, so the entry must not be used once that
  // document has closed.
  explicit LockEntry(pdf_object_dictionary* field) : dict(field) {}
  pdf_object_dictionary* GetFieldDict() override { return dict; }
  bool IsVerified() override { return true; }
  int GetVerifyStatus() override { return 0; }
  pdf_object_dictionary* dict;
};

// Mean absolute difference per colour channel, from 0 to 255, with alpha left out. QRect's
// bottom() and right() are the last row and column inside, hence the "<=" in the loops, and both
// images must cover the whole rectangle. An empty rectangle gives 0. Example: two pixels that
// differ by 30 in red only give 30 / 6 = 5.
double MeanDifferenceOf(const QImage& a, const QImage& b, const QRect& rect) {
  double sum = 0;
  long count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      count += 3;
    }
  return count ? sum / double(count) : 0;
}

// One flat colour, so that whichever pixel of a state image is sampled tells which image was
// drawn.
QImage SolidImage(QRgb colour, int width = 26, int height = 16) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// Each channel has to be within the tolerance by itself, the limit included, which leaves room for
// rounding when a tint is blended.
bool Near(QRgb pixel, int r, int g, int b, int tolerance = 3) {
  return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
         std::abs(qBlue(pixel) - b) <= tolerance;
}

std::string Rgb(QRgb pixel) {
  return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel));
}

class FieldStateTest : public TextFormTest {
 protected:
  // Widgets 100 x 30 in rows; device y = 792 - page y.
  static std::string RectOf(int column, int row) {
    // Page coordinates grow upwards, so a higher row number gives a smaller y. Column 1, row 2
    // gives "140 640 240 670", which is 122 to 152 in device y. Inside() then picks (200, 147),
    // right of a 26 pixel wide state image, and Corner() picks (143, 125), within that image.
    const int x = 20 + column * 120, y = 740 - row * 50;
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 100) + " " + std::to_string(y + 30);
  }
  // A point inside the widget, off its text and its state image.
  static QPoint Inside(int column, int row) { return QPoint(20 + column * 120 + 60, 792 - (740 - row * 50) - 5); }
  // The top-left corner area, where state images go.
  static QPoint Corner(int column, int row) { return QPoint(20 + column * 120 + 3, 792 - (740 - row * 50 + 30) + 3); }

  // The info text goes into the form before it is opened; one test uses it to set a file status.
  void OpenStates(const std::string& info = std::string()) {
    TextForm form;
    form.info = info;
    // The order fixes the layout: index i goes to column i % 4 and row i / 4, so "revlocked" at
    // index 9 is column 1, row 2. The expected rows of the drawing test repeat these positions, so
    // a name added in the middle moves the ones after it.
    const char* names[] = {"plain", "hidden", "masked", "frozenlocked", "marked", "failing",
                           "handwritten", "void", "na", "revlocked", "editing", "overflow"};
    int i = 0;
    for (const char* name : names) {
      std::string extra = std::string("/V (v) /Tabula << /DSName (") + name + ") >>";
      // Flags 2 (hidden) and 4 (print).
      if (std::string(name) == "hidden") extra += " /F 6";
      // The overflow field is 40 high: its mark needs half the height to reach 16.
      std::string rect = RectOf(i % 4, i / 4);
      // The grid would give "380 640 480 670"; only the lower edge moves, to 630. Half of 40 is
      // 20, enough for the mark, while half of the usual 30 is only 15.
      if (std::string(name) == "overflow") rect = "380 630 480 670";
      form.Text(name, rect, extra);
      ++i;
    }
    form.Text("AGE", RectOf(0, 4), "/V (17)");
    // The text starts at y = -20, below the lower edge of the /BBox at 0, so this appearance holds
    // more than its box can show.
    overflowStream = form.Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 40] /Resources << /Font << /Helv " +
                                     std::to_string(form.font) + " 0 R >> >>",
                                 "BT /Helv 12 Tf 2 -20 Td (x) Tj ET");
    // Added as a bare object and not through form.Text, so it gets no widget on the page and is
    // reached by its object number alone.
    signatureField =
        form.pdf.Add("<< /FT /Sig /T (sig) /V << /Type /Sig /Reference [<< /TransformMethod /FieldMDP "
                     "/TransformParams << /Action /Include /Fields [(revlocked)] >> >>] >> >>");
    OpenText(form);
    CRF_Widget* overflow = Widget("overflow");
    overflow->GetFormField()->get_field_dict();
    pdf_object_dictionary* dict = overflow->GetAnnotDict();
    pdf_object_dictionary* ff = overflow->GetFormField()->get_field_dict();
    // 4096 is bit 13 of the field flags, which makes a text field multiline.
    pdf_object_dictionary::set_at_integer(ff, "Ff", 4096);
    pdf_object_dictionary* ap = pdf_new_dictionary();
    // The new /AP holds just this normal appearance and replaces any the widget had. The stream
    // was added before the file was opened, so its object number can be referenced here.
    pdf_object_dictionary::set_at_reference(ap, "N", document->GetPDFDocument(), overflowStream);
    pdf_object_dictionary::set_at(dict, "AP", ap);
  }
  void SetStates() {
    // Each image has a colour of its own, so one corner pixel shows which state won.
    reader->SetNAIcon(SolidImage(qRgb(0, 0, 255)));
    reader->SetVoidIcon(SolidImage(qRgb(255, 255, 0)));
    reader->SetFrozenIcon(SolidImage(qRgb(0, 255, 0)));
    reader->SetLockedIcon(SolidImage(qRgb(255, 0, 0)));
    reader->SetMaskImage(SolidImage(qRgb(255, 0, 255), 64, 64));
    reader->maskedFields << "masked";
    // "frozenlocked" is both frozen and locked, to show which of the two is drawn; "editing" is
    // only frozen and gets the focus later.
    reader->frozenFields << "frozenlocked" << "editing";
    reader->externalLockedFields << "frozenlocked";
    reader->marks.insert("marked", "{}");
    reader->marks.insert("failing", "{}");
    reader->markHighlightColor = RF_RGB(0, 200, 0);
    const vl_bytestring now("D:20240101000000Z");
    // "hidden" and "masked" are marked N/A as well: the first must still draw nothing, the second
    // must show the N/A image over its mask.
    for (const char* name : {"hidden", "masked", "na"})
      Widget(name)->GetFormField()->set_na(true, W(""), W("u"), W("U"), now);
    Widget("void")->GetFormField()->set_void(true, W(""), W("u"), W("U"), now);
    // The data URL has no picture data, so only the tint is left to see. An ASSERT leaves just
    // this helper: if it fails, the signature below is not set and the calling test still goes on.
    ASSERT_TRUE(Widget("handwritten")->GetFormField()->set_handwriting_value(vl_bytestring("data:image/jpeg;base64,"), now));
    // No rules are loaded in this fixture, so the query and its state are entered by hand. The
    // field is also marked, which lets the tests compare both settings of markFirst.
    document->AddFieldQuery("failing", "check it");
    document->fieldQueryStates.insert("failing", 1);
    // A revision opened from the signature: its lock covers "revlocked".
    entry = std::make_unique<LockEntry>(
        pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(static_cast<uint32_t>(signatureField))));
    // The document gets a plain pointer while the fixture keeps ownership through entry. The
    // document also serves as its own source document.
    document->signature = entry.get();
    document->sourceDocument = document;
  }
  void TearDown() override {
    // The document may be null if opening failed. Both pointers were lent by SetStates, so they
    // are taken back before the base class tears the document down.
    if (document) {
      document->signature = nullptr;
      document->sourceDocument = nullptr;
    }
    TextFormTest::TearDown();
  }
  // Draws the annotations of page 0 on white, without the page's own content, at one pixel per
  // point. The checks are EXPECTs because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  QImage RenderPage() {
    vl_dib bitmap;
    EXPECT_TRUE(bitmap.create(612, 792, VL_DIB_RGB));
    bitmap.clear(0xFFFFFFFF);
    vl_render_device device;
    EXPECT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
    const vl_matrix matrix = PageView()->GetPageMatrix();
    document->GetPageAnnotList(0)->DrawAnnots(PageView(), &device, &matrix);
    QImage image(612, 792, QImage::Format_RGB32);
    // The alpha byte is forced to opaque, so that whole pixel values can be compared between two
    // renderings.
    for (int y = 0; y < 792; ++y)
      for (int x = 0; x < 612; ++x) image.setPixel(x, y, bitmap.get_pixel(x, y) | 0xFF000000u);
    return image;
  }

  int overflowStream = 0;
  int signatureField = 0;
  std::unique_ptr<LockEntry> entry;
};

TEST_F(FieldStateTest, EachStateDrawsItsTintAndImage) {
  OpenStates();
  SetStates();
  // The focus comes after SetStates, so the field is already frozen when it becomes the current
  // one.
  Focus(Widget("editing"));  // frozen, and being edited
  const QImage page = RenderPage();
  struct Row {
    const char* field;
    int column, row;
    int r, g, b;     // inside the widget
    int cr, cg, cb;  // at its top-left corner (-1: as inside)
  } rows[] = {
      {"plain", 0, 0, 204, 215, 255, -1, 0, 0},          // general highlight
      {"hidden", 1, 0, 255, 255, 255, 255, 255, 255},    // nothing at all, not even the N/A image
      {"masked", 2, 0, 255, 0, 255, 0, 0, 255},          // the mask, the N/A image on top
      {"frozenlocked", 3, 0, 229, 229, 229, 255, 0, 0},  // the locked tint and image
      {"marked", 0, 1, 0, 200, 0, -1, 0, 0},             // the mark colour
      {"failing", 1, 1, 0, 200, 0, -1, 0, 0},            // mark first: the mark wins over the query
      {"handwritten", 2, 1, 251, 246, 231, -1, 0, 0},    // the handwriting tint
      {"void", 3, 1, 240, 240, 240, 255, 255, 0},        // void tint and image
      {"na", 0, 2, 240, 240, 240, 0, 0, 255},            // N/A tint and image
      {"revlocked", 1, 2, 166, 219, 228, -1, 0, 0},      // the signed revision's tint only
      {"editing", 2, 2, 229, 229, 229, 0, 255, 0},       // only its state: the frozen tint and image
  };
  for (const Row& row : rows) {
    const QRgb inside = page.pixel(Inside(row.column, row.row));
    EXPECT_TRUE(Near(inside, row.r, row.g, row.b)) << row.field << " " << Rgb(inside);
    // A negative cr skips the corner check, and cg and cb are then not read.
    if (row.cr >= 0) {
      const QRgb corner = page.pixel(Corner(row.column, row.row));
      EXPECT_TRUE(Near(corner, row.cr, row.cg, row.cb)) << row.field << " corner " << Rgb(corner);
    }
  }
  // The overflow mark: a 16 x 16 black square at the widget's bottom-right
  // corner (device 380..480 x 122..162) with a white plus.
  const int right = 480, bottom = 792 - 630;
  EXPECT_TRUE(Near(page.pixel(right - 15, bottom - 15), 0, 0, 0)) << Rgb(page.pixel(right - 15, bottom - 15));
  // Offsets count from the mark's top-left corner at (464, 146). Column 8 is the middle, so (472,
  // 150) lies on the vertical bar above the crossing, and (468, 154) on the horizontal bar left of
  // it.
  EXPECT_TRUE(Near(page.pixel(right - 16 + 8, bottom - 16 + 4), 255, 255, 255));  // vertical bar
  EXPECT_TRUE(Near(page.pixel(right - 16 + 4, bottom - 16 + 8), 255, 255, 255));  // horizontal bar
  EXPECT_TRUE(Near(page.pixel(right - 16 + 1, bottom - 16 + 1), 0, 0, 0));

  // Saved before the reference is loaded, so the picture can still be had when the comparison
  // below fails.
  if (qEnvironmentVariableIsSet("PFF_WRITE_PAGE")) page.save(qEnvironmentVariable("PFF_WRITE_PAGE"));
  // Reviewed reference image of the same page, within a small tolerance.
  const QImage reference(QStringLiteral(VL_TEST_SOURCE_DIR "/data/field_states.png"));
  ASSERT_FALSE(reference.isNull());
  ASSERT_EQ(reference.size(), page.size());
  // The mean over the whole page hides small local changes: a 16 x 16 square turned from black to
  // white adds only 256 * 765 / (612 * 792 * 3), about 0.13. The single pixel checks above are
  // what pin down each state.
  EXPECT_LT(MeanDifferenceOf(page, reference.convertToFormat(QImage::Format_RGB32), page.rect()), 1.0);
}

TEST_F(FieldStateTest, MarkFirstOffLetsTheDataCheckWin) {
  OpenStates();
  SetStates();
  // "failing" carries both a mark and a failed query, so switching this off changes its colour,
  // while "marked" has no query and keeps its own.
  reader->markFirst = 0;
  const QImage page = RenderPage();
  EXPECT_TRUE(Near(page.pixel(Inside(1, 1)), 240, 173, 78)) << Rgb(page.pixel(Inside(1, 1)));
  EXPECT_TRUE(Near(page.pixel(Inside(0, 1)), 0, 200, 0));  // marked and passing: still the mark
}

TEST_F(FieldStateTest, AFileStatusShowsNoGeneralHighlight) {
  // SetStates is not called, so "plain" could only get the general highlight, and white shows that
  // it is gone.
  OpenStates("/FileStatus 1");
  const QImage page = RenderPage();
  EXPECT_TRUE(Near(page.pixel(Inside(0, 0)), 255, 255, 255)) << Rgb(page.pixel(Inside(0, 0)));
}

// Without tints the widgets look as an outside renderer draws the saved
// file; with them, only the tinted rectangles differ.
TEST_F(FieldStateTest, TheAppearanceUnderTheTintsMatchesAnOutsideRenderer) {
  OpenStates();
  // Every widget with the appearance the form layer builds for its value.
  for (CRF_Annot* annot : document->GetPageAnnotList(0)->GetAnnots()) annot->ResetAppearance();
  // Must be off for the first rendering, since the tints are drawn by the reader and are not part
  // of the saved appearances.
  reader->enableHighlight = 0;
  const QImage plain = RenderPage();
  if (qEnvironmentVariableIsSet("PFF_WRITE_PAGE")) plain.save(qEnvironmentVariable("PFF_WRITE_PAGE"));
  VL_REQUIRE_TOOL("pdftoppm");
  const QString saved = Path(QStringLiteral("states.pdf"));
  ASSERT_TRUE(document->SaveCopyAs(W(saved.toUtf8().constData())));
  int code = 0;
  // 72 dpi gives one pixel per point, so the size matches RenderPage's 612 x 792. With -singlefile
  // the output is named states.png, without a page number.
  RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                       QStringLiteral("-singlefile"), saved, Path(QStringLiteral("states"))},
          code);
  ASSERT_EQ(code, 0);
  const QImage outside = QImage(Path(QStringLiteral("states.png"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(outside.size(), plain.size());
  // Looser than the limit for the reference image, because two renderers smooth the edges of text
  // differently.
  EXPECT_LT(MeanDifferenceOf(plain, outside, plain.rect()), 2.0);

  reader->enableHighlight = 1;
  const QImage tinted = RenderPage();
  // Outside the widgets nothing changed; inside "plain" the highlight is the
  // only difference (white times the colour).
  std::vector<vl_rect> rects;
  for (CRF_Annot* annot : document->GetPageAnnotList(0)->GetAnnots()) {
    vl_float_rect rect;
    annot->GetRect(rect);
    rects.push_back(PageView()->PageToDeviceRect(rect));
  }
  // Counted rather than checked pixel by pixel, so a fault gives one message and not thousands.
  int changedOutside = 0;
  for (int y = 0; y < 792; ++y)
    for (int x = 0; x < 612; ++x) {
      bool inWidget = false;
      // Device rectangles leave out their right and bottom edges, so a tint that spills over by
      // one pixel is counted as a change outside.
      for (const vl_rect& r : rects) inWidget = inWidget || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      if (!inWidget && tinted.pixel(x, y) != plain.pixel(x, y)) ++changedOutside;
    }
  EXPECT_EQ(changedOutside, 0);
  EXPECT_TRUE(Near(tinted.pixel(Inside(0, 0)), 204, 215, 255));
  EXPECT_TRUE(Near(plain.pixel(Inside(0, 0)), 255, 255, 255));
}

// ---- data check with real scripts

class DataCheckTest : public TextFormTest {
 protected:
  // consentValue goes unchanged into a PDF string, so the caller must escape parentheses and
  // backslashes the PDF way. The rule is named after the /DSName "CONSENT", while queries and
  // marks use the field name "consent".
  void OpenChecked(const char* ruleScript, const char* consentValue = "yes") {
    TextForm form;
    form.Text("AGE", "50 700 150 720", "/V (17)");
    form.Text("consent", "50 650 150 670",
              std::string("/V (") + consentValue + ") /Tabula << /DSName (CONSENT) >>");
    OpenText(form);
    // Rule scripts report through VIDODI.result, so the object has to exist before the first check
    // runs.
    reader->RunScript(W("var VIDODI = { result: null, __reset: function() { this.result = null; } };"));
    const QJsonDocument rules(QJsonObject{
        {"data_check_list", QJsonArray()},
        {"logical_script_list",
         QJsonArray{QJsonObject{{"name", "CONSENT"}, {"check_script", ruleScript}, {"check_desc", "too young"}}}}});
    ASSERT_TRUE(reader->dataSpec->LoadJson(rules.toJson()));
    // Results kept from an earlier test must not answer for this one. The tests compare the run
    // counter with its value at their start, so it need not begin at zero.
    PFF_ClearDataCheckCache();
  }
};

TEST_F(DataCheckTest, AFailingRuleAddsItsMessageAsAQuery) {
  OpenChecked("VIDODI.result = { ret_val: ($AGE$ >= 18) };");
  const int runs = PFF_DataCheckRuns();
  EXPECT_FALSE(CRF_Widget::PassesDataCheck(Widget("consent")));
  EXPECT_EQ(PFF_DataCheckRuns(), runs + 1);
  EXPECT_EQ(document->GetFieldQueries("consent"), QStringList{"too young"});
  EXPECT_TRUE(CRF_Widget::PassesDataCheck(Widget("AGE")));  // no rule of its own
  // 17 >= 18 failed and 18 >= 18 passes, so the result kept for the old value must not be used
  // again.
  Widget("AGE")->GetFormField()->set_value(W("18"), false, true, false);
  EXPECT_TRUE(CRF_Widget::PassesDataCheck(Widget("consent")));
}

TEST_F(DataCheckTest, AnUnknownTokenFailsWithoutRunning) {
  OpenChecked("VIDODI.result = { ret_val: ($NOBODY$ >= 18) };");
  const int runs = PFF_DataCheckRuns();
  EXPECT_FALSE(CRF_Widget::PassesDataCheck(Widget("consent")));
  // The counter stands still: the missing value is found before any script runs, and the field
  // still gets the rule's message.
  EXPECT_EQ(PFF_DataCheckRuns(), runs);
  EXPECT_EQ(document->GetFieldQueries("consent"), QStringList{"too young"});
}

// Mended: field values used to be spliced raw into the script.
TEST_F(DataCheckTest, AValueHoldingCodeIsOnlyText) {
  // The value is used once inside quotes and once bare, to cover both ways of escaping. It is 13
  // characters long, and x stays undefined only if "x = 1" never ran as a statement.
  OpenChecked("VIDODI.result = { ret_val: (\"$consent$\".length == 13 && $consent$ == '\"); x = 1; (\"' && "
              "typeof x == 'undefined') };",
              "\\\"\\); x = 1; \\(\\\"");
  // Makes sure that the PDF escapes were resolved to the intended text before the rule is judged
  // on it.
  EXPECT_EQ(Value("consent"), "\"); x = 1; (\"");
  EXPECT_TRUE(CRF_Widget::PassesDataCheck(Widget("consent")));
  EXPECT_TRUE(document->GetFieldQueries("consent").isEmpty());
}

TEST_F(DataCheckTest, MarkFirstDecidesWithoutRunningTheCheck) {
  OpenChecked("VIDODI.result = { ret_val: ($AGE$ >= 18) };");
  reader->marks.insert("consent", "{}");
  const int runs = PFF_DataCheckRuns();
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(612, 792, VL_DIB_RGB));
  bitmap.clear(0xFFFFFFFF);
  vl_render_device device;
  ASSERT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
  const vl_matrix matrix = PageView()->GetPageMatrix();
  document->GetPageAnnotList(0)->DrawAnnots(PageView(), &device, &matrix);
  // The marked field is drawn without its check, and "AGE" has no rule, so no script runs at all.
  EXPECT_EQ(PFF_DataCheckRuns(), runs);
  reader->markFirst = 0;
  document->GetPageAnnotList(0)->DrawAnnots(PageView(), &device, &matrix);
  // With marks no longer first, the second drawing needs the result for "consent", which costs
  // exactly one run.
  EXPECT_EQ(PFF_DataCheckRuns(), runs + 1);
}

}  // namespace
