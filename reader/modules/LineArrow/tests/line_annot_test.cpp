// Line and arrow annotations on a page of a form built here: what creation
// writes, the appearance content of every line ending, geometry changes,
// and the saved file as other tools read and render it.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/LineArrow/la_line_annot.h"
#include "reader/modules/LineArrow/la_module.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_pdflib_run.h"

// Scripts and the form filler are real (the fillers' set-up needs them);
// the line module is the one under test.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              CPFF_Module::Create,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              CPA_Module::Create,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr};

// The factory is defined here with a body that makes no handler, so this program runs without one
// for link annotations.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

// Shared set-up for the tests below: a form is opened, lines are put on its page through Make, and
// the results are read straight from the annotation dictionary and its appearance stream.
class LineAnnotTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    Open(form);
    // A fatal failure in SetUp keeps the test body from running, so the helpers may use pageView
    // unchecked.
    ASSERT_NE(pageView, nullptr);
  }

  // Takes the points in drawing order, while CPA_LineAnnot::Create wants the release before the
  // press, so they are swapped in the call. The cast can give null, and a failed EXPECT does not
  // stop the test, so callers check the result before using it.
  CPA_LineAnnot* Make(vl_float_point press, vl_float_point release, bool arrow,
                      CPA_LineSettings settings = {}) {
    CRF_Annot* annot = CPA_LineAnnot::Create(pageView->GetPageAnnotList(), release, press, arrow, settings);
    auto* line = dynamic_cast<CPA_LineAnnot*>(annot);
    EXPECT_NE(line, nullptr);
    return line;
  }

  // The normal appearance, entry "N" of "AP". It is looked up again on each call, so a stream
  // replaced by ResetAppearance is not missed.
  static pdf_object_stream* Stream(CRF_Annot* annot) {
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(annot->GetAnnotDict(), "AP");
    return pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  }

  // Copies the stream's bytes by their stored length, without relying on a terminating zero. A
  // stream that is missing or not held in memory gives an empty string, which then fails the
  // comparison in the test with a readable message.
  static std::string Content(CRF_Annot* annot) {
    pdf_object_stream* stream = Stream(annot);
    if (!stream || !stream->is_memory_based() || !stream->data_buffer) return {};
    return std::string(reinterpret_cast<const char*>(stream->data_buffer),
                       static_cast<size_t>(stream->data_length));
  }

  static vl_float_rect Rect(CRF_Annot* annot) {
    return pdf_object_dictionary::get_rect(annot->GetAnnotDict(), "Rect");
  }

  // "LE" of two names, and any other entries, then a new appearance.
  static void SetEndings(CPA_LineAnnot* line, const char* first, const char* second) {
    // A new array replaces the whole entry: index 0 belongs to the first point of the line and
    // index 1 to the second.
    pdf_object_array* le = pdf_new_array();
    pdf_object_array::add_name(le, vl_bytestring::construct(first));
    pdf_object_array::add_name(le, vl_bytestring::construct(second));
    // This changes the dictionary alone. The stream keeps the old endings until the caller runs
    // ResetAppearance.
    pdf_object_dictionary::set_at(line->GetAnnotDict(), "LE", le);
  }

  // Stores an RGB array with components from 0 to 1 under the given key. As with the endings, the
  // caller has to run ResetAppearance before the content shows it.
  static void SetColour(CPA_LineAnnot* line, const char* key, float r, float g, float b) {
    pdf_object_array* c = pdf_new_array();
    for (float v : {r, g, b}) pdf_object_array::add_number(c, v);
    pdf_object_dictionary::set_at(line->GetAnnotDict(), key, c);
  }
};

TEST_F(LineAnnotTest, PlainLineWritesOnlyTheSegment) {
  CPA_LineAnnot* line = Make({100, 100}, {200, 150}, false);
  ASSERT_NE(line, nullptr);
  pdf_object_dictionary* dict = line->GetAnnotDict();
  // Default settings are left out of the dictionary rather than written as their default values,
  // so the test asks whether the keys exist.
  for (const char* key : {"C", "CA", "BS", "LE"})
    EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, key)) << key;
  // The type is checked as well as the text, because a name or a string spelling "false" would
  // pass the text comparison on the next line.
  EXPECT_EQ(pdf_object::get_type(pdf_object_dictionary::get_element_value(dict, "Cap")), pdf_type_boolean);
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "Cap"), vl_bytestring::construct("false"));
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "IT"), vl_bytestring::construct("LineArrow"));
  // With default settings there is no colour, width or graphics state operator before the path.
  EXPECT_EQ(Content(line), "100.000000 100.000000 m\r\n200.000000 150.000000 l\r\nS\r\n");
  // The rectangle is the box of the two points grown by half the line width: at width 1 the left
  // side is 100 - 0.5 = 99.5 and the top 150 + 0.5 = 150.5.
  const vl_float_rect rect = Rect(line);
  EXPECT_FLOAT_EQ(rect.left, 99.5f);
  EXPECT_FLOAT_EQ(rect.bottom, 99.5f);
  EXPECT_FLOAT_EQ(rect.right, 200.5f);
  EXPECT_FLOAT_EQ(rect.top, 150.5f);
  // The dates depend on the clock, so just their presence is checked.
  EXPECT_FALSE(pdf_object_dictionary::get_string(dict, "CreationDate").is_empty());
  EXPECT_FALSE(pdf_object_dictionary::get_string(dict, "M").is_empty());
}

TEST_F(LineAnnotTest, SettingsWriteColourOpacityAndWidth) {
  // The colour keeps red in its low byte: 0x0000FF comes out as "1 0 0 RG", not as blue.
  CPA_LineAnnot* line = Make({100, 100}, {200, 100}, false, {0x0000FF, 0.5f, 3});
  ASSERT_NE(line, nullptr);
  const std::string content = Content(line);
  // rfind with position 0 can match at the start alone, so this is a prefix test. The three
  // settings have to come before the path, since operators after the stroke would not affect it.
  EXPECT_EQ(content.rfind("1.000000 0.000000 0.000000 RG\r\n3.000000 w\r\n/GS0 gs\r\n", 0), 0u) << content;
  // The name GS0 used in the content has to resolve in the stream's own resources, so the lookup
  // starts from the stream's dictionary and not from the page.
  pdf_object_dictionary* res = pdf_object_dictionary::get_dict(Stream(line)->dict, "Resources");
  pdf_object_dictionary* gs =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(res, "ExtGState"), "GS0");
  ASSERT_NE(gs, nullptr);
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(gs, "ca"), 0.5f);
}

TEST_F(LineAnnotTest, ArrowHeadAtTheReleasePoint) {
  CPA_LineAnnot* line = Make({100, 100}, {200, 100}, true);
  ASSERT_NE(line, nullptr);
  pdf_object_array* le = pdf_object_dictionary::get_array(line->GetAnnotDict(), "LE");
  // The head belongs to the release point, which is the second point of the line, so the first
  // ending is "None".
  EXPECT_EQ(pdf_object_array::get_string(le, 0), vl_bytestring::construct("None"));
  EXPECT_EQ(pdf_object_array::get_string(le, 1), vl_bytestring::construct("OpenArrow"));
  // Wings 5 long, 30 degrees off the line: 5 cos 30 = 4.330, 5 sin 30 = 2.5.
  EXPECT_NE(Content(line).find("195.670 97.500 m\n200.000 100.000 l\n195.670 102.500 l\nS\r\n"),
            std::string::npos)
      << Content(line);
  // The wings reach 2.5 to either side, further than the half width of 0.5, so the rectangle has
  // to grow with them. Inequalities leave room for extra padding.
  const vl_float_rect rect = Rect(line);
  EXPECT_LE(rect.bottom, 97.5f);
  EXPECT_GE(rect.top, 102.5f);
}

TEST_F(LineAnnotTest, ClosedArrowIsOneFifthOfTheOpenArrow) {
  CPA_LineAnnot* line = Make({100, 100}, {200, 100}, false);
  ASSERT_NE(line, nullptr);
  // The line is made plain and its endings are replaced afterwards, because creation itself offers
  // just the open arrow.
  SetEndings(line, "None", "ClosedArrow");
  line->ResetAppearance();
  // 1 cos 30 = 0.866, 1 sin 30 = 0.5.
  EXPECT_NE(Content(line).find("199.134 99.500 m\n200.000 100.000 l\n199.134 100.500 l\n"), std::string::npos)
      << Content(line);
}

struct EndingRow {
  const char* name;
  // Whether the ending's outline is a closed path. Such a path ends with "h" and can be filled; an
  // open one is merely stroked.
  bool closed;
};

class LineEndingTest : public LineAnnotTest, public ::testing::WithParamInterface<EndingRow> {};

// Runs each ending without and with an interior colour. "IC" changes the final operator from S to
// B for closed endings and makes no difference to the tail of open ones.
TEST_P(LineEndingTest, ClosingFollowsInteriorColour) {
  const EndingRow row = GetParam();
  for (bool interior : {false, true}) {
    // Each pass makes its own line, so an "IC" entry cannot carry over from one pass to another.
    CPA_LineAnnot* line = Make({100, 100}, {200, 100}, false);
    ASSERT_NE(line, nullptr);
    SetEndings(line, row.name, "None");
    if (interior) SetColour(line, "IC", 0, 1, 0);
    line->ResetAppearance();
    const std::string content = Content(line);
    // Three outcomes: "Slash" ends in S either way, while "Square" ends in h S without "IC" and in
    // h B, fill and stroke, with it.
    const std::string tail = !row.closed ? "S\r\n" : interior ? "h\r\nB\r\n" : "h\r\nS\r\n";
    // The sizes are unsigned: with content shorter than the tail the subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(content.size(), tail.size());
    EXPECT_EQ(content.substr(content.size() - tail.size()), tail) << row.name << " " << content;
    // The ending is drawn after the segment.
    EXPECT_GT(
        content.size(),
        std::string("100.000000 100.000000 m\r\n200.000000 100.000000 l\r\nS\r\n").size() + tail.size());
    // The fill colour is required just where something is filled.
    if (interior && row.closed) {
      EXPECT_NE(content.find("0.000000 1.000000 0.000000 rg\r\n"), std::string::npos);
    }
  }
}

// "None" is not in the list, since it draws nothing and the checks on the tail and the size would
// not fit it. The names double as test names, so they have to be made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Endings, LineEndingTest,
                         ::testing::Values(EndingRow{"Square", true}, EndingRow{"Circle", true},
                                           EndingRow{"Diamond", true}, EndingRow{"OpenArrow", false},
                                           EndingRow{"ClosedArrow", true}, EndingRow{"Butt", false},
                                           EndingRow{"ROpenArrow", false}, EndingRow{"RClosedArrow", true},
                                           EndingRow{"Slash", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineAnnotTest, SquareIsAlignedWithTheLineAndDiamondTurned) {
  // Width 2 on a horizontal line: the square's half side is 1, the diamond's
  // half diagonal sqrt(2).
  CPA_LineAnnot* square = Make({100, 100}, {200, 100}, false, {0, 1, 2});
  // Both lines lie on the same points. That does no harm, as each has its own dictionary and
  // stream.
  CPA_LineAnnot* diamond = Make({100, 100}, {200, 100}, false, {0, 1, 2});
  ASSERT_TRUE(square && diamond);
  SetEndings(square, "Square", "None");
  SetEndings(diamond, "Diamond", "None");
  square->ResetAppearance();
  diamond->ResetAppearance();
  // The square reaches 1 beyond the point, which is just what half of width 2 gives the bare
  // segment.
  EXPECT_NEAR(Rect(square).left, 99.0f, 0.001f);
  EXPECT_NEAR(Rect(square).top, 101.0f, 0.001f);
  // The diamond's corner reaches further than the half width, to 100 - 1.414 = 98.586, so here the
  // ending decides the rectangle.
  EXPECT_NEAR(Rect(diamond).left, 100 - 1.41421f, 0.001f);
  EXPECT_NEAR(Rect(diamond).top, 100 + 1.41421f, 0.001f);
  // One corner lies straight above the point, which shows the turn by 45 degrees; the aligned
  // square has its corners at 1 to the side and 1 up.
  EXPECT_NE(Content(diamond).find("100.000 101.414"), std::string::npos) << Content(diamond);
}

TEST_F(LineAnnotTest, NoneEndingsKeepTheRect) {
  CPA_LineAnnot* line = Make({100, 100}, {200, 150}, false);
  ASSERT_NE(line, nullptr);
  const vl_float_rect before = Rect(line);
  SetEndings(line, "None", "None");
  // The rectangle has to be worked out from the points again. Growing the old one by the half
  // width would give 99.0 on the left instead of 99.5.
  line->ResetAppearance();
  const vl_float_rect after = Rect(line);
  EXPECT_FLOAT_EQ(after.left, before.left);
  EXPECT_FLOAT_EQ(after.right, before.right);
  EXPECT_FLOAT_EQ(after.bottom, before.bottom);
  EXPECT_FLOAT_EQ(after.top, before.top);
}

TEST_F(LineAnnotTest, LeaderLineMovesEndingsLeftOfTheDirection) {
  CPA_LineAnnot* line = Make({100, 100}, {200, 100}, false, {0, 1, 2});
  ASSERT_NE(line, nullptr);
  SetEndings(line, "Butt", "Butt");
  // A positive "LL" of 10 shifts the endings to the left of the direction from first to second
  // point, which is upwards for a line running towards +x.
  pdf_object_dictionary::set_at_number(line->GetAnnotDict(), "LL", 10);
  line->ResetAppearance();
  const std::string content = Content(line);
  // The segment itself stays at y 100; the leader length moves the endings and not the line.
  EXPECT_NE(content.find("2.000000 w\r\n100.000000 100.000000 m\r\n200.000000 100.000000 l\r\nS\r\n"),
            std::string::npos)
      << content;
  // Butts of length 2 across the line, 10 above it (left of +x).
  EXPECT_NE(content.find("100.000 109.000 m\n100.000 111.000 l\nS\r\n"), std::string::npos) << content;
  // The butt at the second point covers the same heights, 109 to 111, but is written from top to
  // bottom.
  EXPECT_NE(content.find("200.000 111.000 m\n200.000 109.000 l\nS\r\n"), std::string::npos) << content;
  // A negative length puts the endings on the other side: 100 - 10 = 90, so a butt of length 2
  // runs from 89 to 91.
  pdf_object_dictionary::set_at_number(line->GetAnnotDict(), "LL", -10);
  line->ResetAppearance();
  EXPECT_NE(Content(line).find("100.000 89.000 m\n100.000 91.000 l\nS\r\n"), std::string::npos)
      << Content(line);
}

TEST_F(LineAnnotTest, MoveShiftsRectAndLineButNotTheStream) {
  CPA_LineAnnot* line = Make({100, 100}, {200, 150}, false);
  ASSERT_NE(line, nullptr);
  const std::string content = Content(line);
  // The shift is in page units with y upwards, so -20 moves the line down.
  line->MoveBy(10, -20);
  vl_float_point a, b;
  ASSERT_TRUE(CPA_GetLinePoints(line->GetAnnotDict(), a, b));
  EXPECT_FLOAT_EQ(a.x, 110);
  EXPECT_FLOAT_EQ(a.y, 80);
  EXPECT_FLOAT_EQ(b.x, 210);
  EXPECT_FLOAT_EQ(b.y, 130);
  EXPECT_FLOAT_EQ(Rect(line).left, 109.5f);
  EXPECT_FLOAT_EQ(Rect(line).top, 130.5f);
  // The stream can stay as it is because a viewer fits the appearance's box into "Rect": moving
  // "Rect" without resizing it moves the drawing too.
  EXPECT_EQ(Content(line), content);

  // Setting new points recomputes the rectangle with the same half width: 0 - 0.5 on the left and
  // 10 + 0.5 at the top.
  line->SetLine({0, 0}, {50, 10});
  EXPECT_FLOAT_EQ(Rect(line).left, -0.5f);
  EXPECT_FLOAT_EQ(Rect(line).top, 10.5f);
  line->ScaleFromHandle(2, 1, 3);
  // The rectangle was 51 wide, 50 plus two half widths. The scaling doubles that and leaves the
  // left side at -0.5, so the right side lands at 101.5.
  EXPECT_FLOAT_EQ(Rect(line).right, -0.5f + 51 * 2);
}

TEST_F(LineAnnotTest, LineWidthRule) {
  CPA_LineAnnot* line = Make({0, 0}, {10, 10}, false);
  ASSERT_NE(line, nullptr);
  pdf_object_dictionary* dict = line->GetAnnotDict();
  EXPECT_FLOAT_EQ(CPA_GetLineWidth(dict), 1);
  // A "BS" that is not a dictionary counts as missing, and the width falls back to 1.
  pdf_object_dictionary::set_at_integer(dict, "BS", 4);
  EXPECT_FLOAT_EQ(CPA_GetLineWidth(dict), 1);
  pdf_object_dictionary* bs = pdf_new_dictionary();
  // The dictionary is attached while still empty, to check that a missing "W" also gives 1. The
  // width added through bs below is then seen through dict, as both refer to the same object.
  pdf_object_dictionary::set_at(dict, "BS", bs);
  EXPECT_FLOAT_EQ(CPA_GetLineWidth(dict), 1);
  pdf_object_dictionary::set_at_number(bs, "W", 2.5f);
  EXPECT_FLOAT_EQ(CPA_GetLineWidth(dict), 2.5f);
}

TEST_F(LineAnnotTest, UnusableLineStillGetsAnAppearance) {
  CPA_LineAnnot* line = Make({0, 0}, {10, 10}, false);
  ASSERT_NE(line, nullptr);
  // With a number in place of the array both points fall back to 0 0. The expected content also
  // has no squares, although "LE" asks for them.
  pdf_object_dictionary::set_at_integer(line->GetAnnotDict(), "L", 3);
  SetEndings(line, "Square", "Square");
  line->ResetAppearance();
  EXPECT_EQ(Content(line), "0.000000 0.000000 m\r\n0.000000 0.000000 l\r\nS\r\n");
}

// Dark pixels of a rendered page near a page point (page 612 x 792 at 72 dpi).
bool DarkNear(const QImage& image, int x, int y, bool green = false) {
  // The search covers 5 by 5 pixels, which absorbs differences in rounding and anti-aliasing
  // between renderers. The point has to lie a few pixels inside the page so that the whole square
  // falls in the image.
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      // Page y grows upwards and image y downwards; at 72 dpi one unit is one pixel, so page y 400
      // is row 392.
      const QColor c = image.pixelColor(x + dx, 792 - (y + dy));
      if (green ? (c.green() > 150 && c.red() < 100 && c.blue() < 100) : c.lightness() < 100) return true;
    }
  return false;
}

TEST_F(LineAnnotTest, SavedLinesPassCheckAndRenderAlongTheLine) {
  CPA_LineAnnot* line = Make({100, 400}, {400, 400}, true, {0, 1, 3});
  CPA_LineAnnot* filled = Make({100, 200}, {400, 200}, false, {0, 1, 4});
  ASSERT_TRUE(line && filled);
  SetEndings(filled, "None", "Circle");
  SetColour(filled, "IC", 0, 1, 0);
  filled->ResetAppearance();
  const QString path = Path(QStringLiteral("lines.pdf"));
  VL_REQUIRE_TOOL("qpdf");
  ASSERT_EQ(SaveIncrementallyAndCheck(document, path), 0);
  struct Renderer {
    const char* tool;
    QStringList args;
  };
  const QString prefix = Path(QStringLiteral("render"));
  // Both tools draw at 72 dpi, on which the pixel positions below depend.
  const Renderer renderers[] = {
      {"pdftoppm",
       {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
        path, prefix + QStringLiteral("-poppler")}},
      {"mutool",
       {QStringLiteral("draw"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-o"),
        prefix + QStringLiteral("-mupdf.png"), path, QStringLiteral("1")}}};
  // pdftoppm gets a prefix and adds ".png" itself, with no page number because of -singlefile,
  // while mutool gets the full file name.
  const QString outputs[] = {prefix + QStringLiteral("-poppler.png"), prefix + QStringLiteral("-mupdf.png")};
  for (int i = 0; i < 2; ++i) {
    // A renderer that is not installed is passed over, and the other one is still tried.
    if (!vl_test::oracle_present(renderers[i].tool)) continue;
    int code = -1;
    RunTool(QString::fromLatin1(renderers[i].tool), renderers[i].args, code);
    ASSERT_EQ(code, 0) << renderers[i].tool;
    QImage image(outputs[i]);
    ASSERT_FALSE(image.isNull()) << renderers[i].tool;
    for (int x : {150, 250, 350}) EXPECT_TRUE(DarkNear(image, x, 400)) << renderers[i].tool << " " << x;
    // Halfway between the lines at y 400 and y 200 the page has to be blank, so a page rendered
    // dark all over does not pass.
    EXPECT_FALSE(DarkNear(image, 250, 300)) << renderers[i].tool;
    // The wing of the arrow head, 15 back and 7.5 up at width 3.
    EXPECT_TRUE(DarkNear(image, 389, 405)) << renderers[i].tool;
    // The circle of radius 4 at (400, 200) filled green.
    const QColor centre = image.pixelColor(400, 792 - 200);
    EXPECT_TRUE(centre.green() > 150 && centre.red() < 100 && centre.blue() < 100)
        << renderers[i].tool << " " << centre.name().toStdString();
  }
}

// "L", "LE" and "IC" of every "Line" annotation of page 1 as pdf-lib reads
// them, one line each ("L|LE|IC"); null when pdf-lib is not at hand.
QByteArray PdfLibLines(const QString& pdf) {
  // An entry that is not an array, such as a missing "IC", prints as "-". A file that pdf-lib
  // cannot load prints a line starting with "ERROR " and ends with exit code 1.
  const QString script = QStringLiteral(
      "const { PDFDocument, PDFName, PDFDict, PDFArray } = require('pdf-lib'); const fs = require('fs');"
      "const f = o => o instanceof PDFArray ? o.asArray().map(x => x.asNumber ? x.asNumber() : "
      "x.decodeText())"
      ".join(' ') : '-';"
      "PDFDocument.load(fs.readFileSync(process.argv[1])).then(d => { const annots = "
      "d.getPage(0).node.Annots();"
      "for (let i = 0; i < annots.size(); ++i) { const a = annots.lookup(i, PDFDict);"
      "if (a.get(PDFName.of('Subtype')).decodeText() !== 'Line') continue;"
      "console.log([f(a.lookup(PDFName.of('L'))), f(a.lookup(PDFName.of('LE'))), "
      "f(a.lookup(PDFName.of('IC')))]"
      ".join('|')); } }).catch(e => { console.log('ERROR ' + e); process.exit(1); });");
  const VL_PdfLibRun run = VL_RunPdfLib(script, {pdf});
  // Null is kept for a run that did not end or failed without the script's own message. An "ERROR
  // " line is returned as text, so a damaged file fails the comparison instead of passing for a
  // missing pdf-lib.
  if (!run.ended || (run.exitCode != 0 && !run.out.startsWith("ERROR "))) return QByteArray();
  return run.out;
}

TEST_F(LineAnnotTest, PdfLibReadsLineEndingsAndInteriorColour) {
  VL_REQUIRE_TOOL("node");
  CPA_LineAnnot* arrow = Make({100, 400}, {400, 400}, true);
  CPA_LineAnnot* line = Make({50, 60}, {70, 80}, false);
  ASSERT_TRUE(arrow && line);
  SetEndings(line, "Diamond", "RClosedArrow");
  // 0, 0.5 and 1 are exact in binary, so they come back as the same short texts.
  SetColour(line, "IC", 0, 0.5f, 1);
  line->ResetAppearance();
  const QString path = Path(QStringLiteral("pdflib-lines.pdf"));
  VL_REQUIRE_TOOL("qpdf");
  ASSERT_EQ(SaveIncrementallyAndCheck(document, path), 0);
  const QByteArray lines = PdfLibLines(path);
  // Null has to be sorted out before the comparison, which would otherwise report a missing
  // pdf-lib as wrong content.
  VL_REQUIRE_ORACLE(!lines.isNull(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  // The annotations are listed in the order they were made, and the arrow has no interior colour.
  EXPECT_EQ(lines, QByteArray("100 400 400 400|None OpenArrow|-\n50 60 70 80|Diamond RClosedArrow|0 0.5 1"));
}

}  // namespace
