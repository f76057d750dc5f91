// File-attachment annotations on a page of a form built here: what the add
// operation writes and embeds (read back by qpdf, pdfdetach, md5sum and
// pdf-lib), the icon appearances and their box and matrix per rotation.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <string>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/FileAttachment/fa_module.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_pdflib_run.h"

// The test program defines the framework's module table itself. Three slots hold a factory (the
// script runtime at index 0, the form filler at 4, file attachments at 7) and the rest are null,
// so the order of the entries matters.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, nullptr, nullptr, nullptr, CPFF_Module::Create, nullptr, nullptr, CFA_Module::Create,
    nullptr,            nullptr, nullptr, nullptr, nullptr,             nullptr, nullptr, nullptr, nullptr};

// Defined outside the anonymous namespace so that other translation units can link to it. It
// returns null, so this program has no handler for link annotations.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

// The view shown turned by a number of quarter turns.
class TurnedView : public RecordingDocView {
 public:
  // Counts quarter turns, not degrees, and may be negative: -1 stands for -90 degrees in the
  // rotation rows below.
  int GetRotation() override { return turns; }
  int turns = 0;
};

// Copies by the stored length rather than up to a terminator, so zero bytes in the data survive. A
// null stream gives an empty string.
std::string Text(pdf_object_stream* stream) {
  return stream ? std::string(reinterpret_cast<const char*>(stream->data_buffer), static_cast<size_t>(stream->data_length))
                : std::string();
}

// Collects the entries in array order, so that a whole rectangle or matrix can be compared with an
// exact float list in one expectation.
std::vector<float> Numbers(pdf_object_array* array) {
  std::vector<float> out;
  for (int i = 0; i < pdf_object_array::get_count(array); ++i) out.push_back(pdf_object_array::get_number(array, i));
  return out;
}

class FileAttachmentTest : public FillerTest {
 protected:
  // Opens a fresh one-page-view form for each test and swaps the base fixture's view for a
  // TurnedView, so that a test can set the view's rotation before it adds an annotation. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    FillerTest::SetUp();
    FillerForm form;
    const QString path = WriteForm(form, "attach.pdf");
    ASSERT_FALSE(path.isEmpty());
    OpenFile(path);
    auto turned = std::make_unique<TurnedView>();
    // Taken before the pointer is moved into the base fixture below. The move hands over ownership
    // but leaves the object where it is, so this raw pointer stays valid.
    turnedView = turned.get();
    turned->reader = reader.get();
    turned->document = document;
    turned->pageViews.append(pageView.get());
    turned->current = pageView.get();
    // The page view and the document are pointed at the new view, and the document's list of views
    // is emptied, before the assignment to the fixture's view replaces the old one. In another
    // order they would hold a pointer to a replaced view.
    pageView->docView = turned.get();
    document->docView = turned.get();
    document->docViews.clear();
    document->docViews.append(turned.get());
    view = std::move(turned);
    list = document->GetPageAnnotList(0);
  }

  // A file of random bytes in the home folder.
  QString RandomFile(const char* name, int size) {
    QByteArray bytes(size, '\0');
    // The fixed seed makes the bytes the same on each run, so two files of equal size have equal
    // content. bounded(256) yields 0 to 255, which covers the whole byte range including zero.
    QRandomGenerator generator(20261219);
    for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
    const QString path = Path(QString::fromLatin1(name));
    // The local file object closes when the function returns, which flushes the bytes to disk
    // before the add operation opens the path.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Null covers both a refused file and an annotation of some other class, so callers assert on
  // the result before using it. The default point is the page origin, where the icon has to be
  // moved to stay inside the page.
  CFA_Annot* Add(const QString& path, float x = 0, float y = 0) {
    return dynamic_cast<CFA_Annot*>(CFA_Annot::AddFileAttachment(list, W(path.toUtf8().constData()), x, y));
  }

  pdf_object_dictionary* PageDict() { return document->GetPDFDocument()->get_page(0); }

  // Fetches the form stream for one mode, "N" or "D". Adding an annotation writes no "AP" entry,
  // so a test calls ResetAppearance first.
  pdf_object_stream* Appearance(CRF_Annot* annot, const char* mode) {
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(annot->GetAnnotDict(), "AP");
    return pdf_as_stream(pdf_object_dictionary::get_element_value(ap, mode));
  }

  // Not owned: the base fixture's view member holds the object.
  TurnedView* turnedView = nullptr;
  // Borrowed from the document for page 0, and fetched last in SetUp, once the document refers to
  // the new view.
  CRF_PageAnnotList* list = nullptr;
};

// Checks the same attachment at three levels: the dictionary in memory, the bytes extracted from
// the saved file, and the size and digest recorded next to them. The checks in memory come first,
// so they run before a missing tool can matter.
TEST_F(FileAttachmentTest, AddingAtTheOriginWritesAHiddenPushPinWithTheFileEmbedded) {
  const QString file = RandomFile("data.bin", 1 << 20);
  CFA_Annot* annot = Add(file);
  ASSERT_NE(annot, nullptr);
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  // A 24-point square centred on (0, 0) would span -12 to 12 on both axes; keeping it inside the
  // page box moves it to 0 to 24.
  EXPECT_EQ(Numbers(pdf_object_dictionary::get_array(dict, "Rect")), (std::vector<float>{0, 0, 24, 24}));
  // 26 = 2 + 8 + 16, in PDF annotation flags Hidden, NoZoom and NoRotate. The Print bit, 4, is not
  // set.
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "F"), 26);
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "Rotate"), 0);
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "Name"), vl_bytestring::construct("PushPin"));
  EXPECT_EQ(Numbers(pdf_object_dictionary::get_array(dict, "C")), (std::vector<float>{1, 0, 0}));
  EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(dict, "CA"), 1);
  vl_widestring contents;
  annot->GetContents(contents);
  // The contents carry the bare file name, without its folder.
  EXPECT_EQ(Q(contents), QStringLiteral("data.bin"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(dict, "CreationDate"));
  EXPECT_EQ(pdf_object_dictionary::get_string(dict, "CreationDate"), pdf_object_dictionary::get_string(dict, "M"));
  // The add operation writes no appearance.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "AP"));

  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("attached.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, saved), 0);

  // The embedded bytes as poppler extracts them.
  VL_REQUIRE_TOOL("pdfdetach");
  const QString out = Path(QStringLiteral("detached"));
  // With -saveall the -o argument names a folder, so it is created before the tool runs.
  QDir().mkpath(out);
  // Starts at a value that the check for 0 rejects, so an exit code that was never filled in
  // cannot pass as success.
  int code = -1;
  RunTool(QStringLiteral("pdfdetach"), {QStringLiteral("-saveall"), QStringLiteral("-o"), out, saved}, code);
  ASSERT_EQ(code, 0);
  // cmp exits with 0 only when the two files are identical byte for byte. The extracted file's
  // name also shows which name the file specification carries.
  RunTool(QStringLiteral("cmp"), {file, out + QStringLiteral("/data.bin")}, code);
  EXPECT_EQ(code, 0);

  // "Params" "CheckSum" against md5sum, through qpdf's view of the stream.
  VL_REQUIRE_TOOL("md5sum");
  // md5sum prints the 32 hexadecimal digits first and the path after them, so the first 32
  // characters are the digest.
  const QByteArray md5 = RunTool(QStringLiteral("md5sum"), {file}, code).left(32);
  const QJsonObject objects = QpdfObjects(saved);
  ASSERT_FALSE(objects.isEmpty());
  QJsonObject annotJson;
  // The annotation's object number is not known here, so the objects are searched by subtype.
  // Objects without a "value" dictionary, such as streams, turn into empty JSON objects on the way
  // and simply do not match.
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject value = it.value().toObject().value(QStringLiteral("value")).toObject();
    if (value.value(QStringLiteral("/Subtype")).toString() == QStringLiteral("/FileAttachment")) annotJson = value;
  }
  ASSERT_FALSE(annotJson.isEmpty());
  const QJsonObject spec = QpdfResolve(objects, annotJson.value(QStringLiteral("/FS")));
  EXPECT_EQ(spec.value(QStringLiteral("/Type")).toString(), QStringLiteral("/Filespec"));
  // The reference is kept as text because qpdf keys its objects by it: a reference "12 0 R" is
  // found under "obj:12 0 R".
  const QString streamRef = spec.value(QStringLiteral("/EF")).toObject().value(QStringLiteral("/F")).toString();
  const QJsonObject streamDict = objects.value(QStringLiteral("obj:") + streamRef)
                                     .toObject()
                                     .value(QStringLiteral("stream"))
                                     .toObject()
                                     .value(QStringLiteral("dict"))
                                     .toObject();
  const QJsonObject params = QpdfResolve(objects, streamDict.value(QStringLiteral("/Params")));
  // The size is that of the file before any compression: 1 << 20 = 1048576 bytes.
  EXPECT_EQ(params.value(QStringLiteral("/Size")).toInt(), 1 << 20);
  // qpdf writes binary strings as "b:" and hexadecimal digits.
  const QString checksum = params.value(QStringLiteral("/CheckSum")).toString();
  ASSERT_TRUE(checksum.startsWith(QStringLiteral("b:"))) << checksum.toStdString();
  // Dropping the two characters "b:" leaves 32 digits for the 16-byte digest. Lower case matches
  // the way md5sum prints them.
  EXPECT_EQ(checksum.mid(2).toLower().toLatin1(), md5);
}

TEST_F(FileAttachmentTest, PdfLibReadsTheFileSpecification) {
  const QString file = RandomFile("notes.txt", 4096);
  ASSERT_NE(Add(file, 300, 400), nullptr);
  VL_REQUIRE_TOOL("qpdf");
  const QString saved = Path(QStringLiteral("pdflib.pdf"));
  ASSERT_EQ(SaveIncrementallyAndCheck(document, saved), 0);
  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_ORACLE(!VL_PdfLibNodePath().isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  // Prints one line for each file attachment, with name, rectangle and stored stream length joined
  // by "|". A lookup that finds another type than the one asked for throws; the catch prints the
  // error to standard output, so it appears in the message of the check on the number of parts.
  const QString script = QStringLiteral(
      "const { PDFDocument, PDFName, PDFDict, PDFRawStream } = require('pdf-lib'); const fs = require('fs');"
      "PDFDocument.load(fs.readFileSync(process.argv[1])).then(d => { const annots = d.getPage(0).node.Annots();"
      "for (let i = 0; i < annots.size(); ++i) { const a = annots.lookup(i, PDFDict);"
      "if (a.get(PDFName.of('Subtype')).decodeText() !== 'FileAttachment') continue;"
      "const fsd = a.lookup(PDFName.of('FS'), PDFDict); const ef = fsd.lookup(PDFName.of('EF'), PDFDict);"
      "const s = ef.lookup(PDFName.of('F'), PDFRawStream);"
      "console.log([fsd.lookup(PDFName.of('UF')).decodeText(), a.lookup(PDFName.of('Rect')).asArray()"
      ".map(x => x.asNumber()).join(' '), s.getContents().length].join('|')); } })"
      ".catch(e => { console.log('ERROR ' + e); process.exit(1); });");
  const VL_PdfLibRun run = VL_RunPdfLib(script, {saved});
  ASSERT_TRUE(run.ended) << run.err.toStdString();
  const QByteArray& out = run.out;
  // Stored with Flate or not, the decoded length is checked by pdfdetach;
  // here the name, the rectangle and that a stream is there.
  const QList<QByteArray> parts = out.split('|');
  ASSERT_EQ(parts.size(), 3) << out.toStdString();
  EXPECT_EQ(parts[0], QByteArray("notes.txt"));
  // The square is centred on the point: 300 - 12 = 288 and 300 + 12 = 312 across, 400 - 12 = 388
  // and 400 + 12 = 412 up.
  EXPECT_EQ(parts[1], QByteArray("288 388 312 412"));
  EXPECT_GT(parts[2].toInt(), 0);
}

TEST_F(FileAttachmentTest, AFileThatCannotBeReadAddsNothing) {
  // A folder exists as a path but has no bytes to read as a file, so it tests a different failure
  // from the missing path.
  QDir().mkpath(Path(QStringLiteral("folder")));
  pdf_document* pdf = document->GetPDFDocument();
  // Remembered because a new indirect object would raise the highest object number. An equal
  // number afterwards shows that a failed add leaves no orphaned object behind, which the
  // annotation count alone would not reveal.
  const uint32_t last = pdf->get_last_objnum();
  for (const QString& path : {Path(QStringLiteral("missing.bin")), Path(QStringLiteral("folder"))}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(Add(path), nullptr);
    EXPECT_EQ(list->CountAnnots(), 0);
    EXPECT_EQ(pdf->get_last_objnum(), last);
  }
  EXPECT_EQ(CFA_Annot::AddFileAttachment(nullptr, W("x"), 0, 0), nullptr);
}

// The label becomes part of the test's name, so it must be unique within the suite and hold no
// spaces or punctuation. The rectangle is in the order left, bottom, right, top.
struct PlacementRow {
  const char* label;
  float x, y;
  std::vector<float> rect;
};

class FileAttachmentPlacementTest : public FileAttachmentTest, public ::testing::WithParamInterface<PlacementRow> {};

TEST_P(FileAttachmentPlacementTest, TheIconStaysInsideThePageBox) {
  const PlacementRow& row = GetParam();
  CFA_Annot* annot = Add(RandomFile("a.bin", 10), row.x, row.y);
  ASSERT_NE(annot, nullptr);
  EXPECT_EQ(Numbers(pdf_object_dictionary::get_array(annot->GetAnnotDict(), "Rect")), row.rect);
}

// The icon is shifted, never shrunk. At (612, 792) the centred square would be 600 to 624 by 780
// to 804, so it moves back by 12 to end at the page corner. At (-50, -50) it would span -62 to -38
// and moves to 0 to 24.
INSTANTIATE_TEST_SUITE_P(Points, FileAttachmentPlacementTest,
                         ::testing::Values(PlacementRow{"Inside", 100, 200, {88, 188, 112, 212}},
                                           PlacementRow{"TopRight", 612, 792, {588, 768, 612, 792}},
                                           PlacementRow{"BelowLeft", -50, -50, {0, 0, 24, 24}}),
                         [](const auto& info) { return std::string(info.param.label); });

// The page's turn and the expected entry are in degrees, while the view's turn is in quarter
// turns.
struct RotationRow {
  const char* label;
  int pageRotate;  // 0: no entry
  int viewTurns;
  int written;
};

class FileAttachmentRotationTest : public FileAttachmentTest, public ::testing::WithParamInterface<RotationRow> {};

TEST_P(FileAttachmentRotationTest, RotateIsThePageTurnPlusTheViewTurn) {
  const RotationRow& row = GetParam();
  // Both turns are set before the add, which is when the annotation's "Rotate" is written.
  if (row.pageRotate) pdf_object_dictionary::set_at_integer(PageDict(), "Rotate", row.pageRotate);
  turnedView->turns = row.viewTurns;
  CFA_Annot* annot = Add(RandomFile("r.bin", 10));
  ASSERT_NE(annot, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(annot->GetAnnotDict(), "Rotate"), row.written);
}

// Each view turn counts 90 degrees. 270 + 90 is written as 360, not reduced to 0, while negative
// sums come out positive: -90 gives 270, and -180 - 90 = -270 gives 90.
INSTANTIATE_TEST_SUITE_P(Turns, FileAttachmentRotationTest,
                         ::testing::Values(RotationRow{"Upright", 0, 0, 0}, RotationRow{"PageOnly", 90, 0, 90},
                                           RotationRow{"ThreeQuartersAndAQuarterIs360", 270, 1, 360},
                                           RotationRow{"NegativePage", -90, 0, 270},
                                           RotationRow{"NegativeSum", -180, -1, 90}),
                         [](const auto& info) { return std::string(info.param.label); });

struct BoxRow {
  const char* label;
  int rotate;
  std::vector<float> bbox;
  std::vector<float> matrix;
};

class FileAttachmentBoxTest : public FileAttachmentTest, public ::testing::WithParamInterface<BoxRow> {};

// "Rect" [10 20 50 80]: W 40, H 60.
TEST_P(FileAttachmentBoxTest, RegenerationTurnsTheFormByRotate) {
  const BoxRow& row = GetParam();
  CFA_Annot* annot = Add(RandomFile("b.bin", 10));
  ASSERT_NE(annot, nullptr);
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  // The constructor takes left, right, bottom, top, whereas the written array is left, bottom,
  // right, top.
  pdf_object_dictionary::set_at_rect(dict, "Rect", vl_float_rect(10, 50, 20, 80));
  pdf_object_dictionary::set_at_integer(dict, "Rotate", row.rotate);
  annot->ResetAppearance();
  for (const char* mode : {"N", "D"}) {
    SCOPED_TRACE(mode);
    pdf_object_stream* stream = Appearance(annot, mode);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Numbers(pdf_object_dictionary::get_array(stream->dict, "BBox")), row.bbox);
    EXPECT_EQ(Numbers(pdf_object_dictionary::get_array(stream->dict, "Matrix")), row.matrix);
    EXPECT_EQ(pdf_object_dictionary::get_integer(stream->dict, "FormType"), 1);
  }
}

// For the quarter turns the box swaps its sides to 60 by 40 and the matrix brings it back onto 40
// by 60. At 90 a point (x, y) goes to (40 - y, x), so the corner (60, 40) lands on (0, 60). At 270
// it goes to (y, 60 - x), so the same corner lands on (40, 0).
INSTANTIATE_TEST_SUITE_P(
    Rotations, FileAttachmentBoxTest,
    ::testing::Values(BoxRow{"Zero", 0, {0, 0, 40, 60}, {1, 0, 0, 1, 0, 0}},
                      BoxRow{"Quarter", 90, {0, 0, 60, 40}, {0, 1, -1, 0, 40, 0}},
                      BoxRow{"Half", 180, {0, 0, 40, 60}, {-1, 0, 0, -1, 40, 60}},
                      BoxRow{"ThreeQuarters", 270, {0, 0, 60, 40}, {0, -1, 1, 0, 0, 60}},
                      BoxRow{"FullTurnIsZero", 360, {0, 0, 40, 60}, {1, 0, 0, 1, 0, 0}},
                      BoxRow{"MinusAQuarterIs270", -90, {0, 0, 60, 40}, {0, -1, 1, 0, 0, 60}}),
    [](const auto& info) { return std::string(info.param.label); });

// Regenerates one annotation three times, with its first colour and opacity, with half opacity and
// without a colour, and checks that the second pass updates the existing objects in place.
TEST_F(FileAttachmentTest, IconColoursOpacityAndStableObjects) {
  CFA_Annot* annot = Add(RandomFile("c.bin", 10));
  ASSERT_NE(annot, nullptr);
  annot->ResetAppearance();
  pdf_object_stream* normal = Appearance(annot, "N");
  pdf_object_stream* down = Appearance(annot, "D");
  ASSERT_TRUE(normal && down);
  // Fill red, stroke red XOR 0xA0A0A0 = bytes 95, 160, 160; opacity 1: no gs line.
  EXPECT_EQ(Text(normal).rfind("1.000 0.000 0.000 rg\n0.373 0.627 0.627 RG\n0.600 w\n"
                               "0.372549 0.627451 0.627451 RG\n1.000000 0 0 rg\n", 0), 0u)
      << Text(normal);
  // Down: stroke red, fill bytes 225, 0, 0.
  EXPECT_EQ(Text(down).rfind("0.882 0.000 0.000 rg\n1.000 0.000 0.000 RG\n0.600 w\n1.000000 0 0 RG\n0.882353 0 0 rg\n", 0),
            0u)
      << Text(down);
  for (pdf_object_stream* stream : {normal, down}) {
    // At full opacity the content does not select the graphics state, yet the resources still hold
    // it. "B*" fills by the even-odd rule and strokes, and must end the content.
    EXPECT_EQ(Text(stream).find(" gs\n"), std::string::npos);
    EXPECT_EQ(Text(stream).substr(Text(stream).size() - 3), "B*\n");
    pdf_object_dictionary* resources = pdf_object_dictionary::get_dict(stream->dict, "Resources");
    pdf_object_dictionary* state =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(resources, "ExtGState"), "RT0");
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(state, "CA"), 1);
    pdf_object_array* procSet = pdf_object_dictionary::get_array(resources, "ProcSet");
    EXPECT_EQ(pdf_object_array::get_string(procSet, 0), vl_bytestring::construct("PDF"));
  }
  // Regeneration must reuse these streams. If it made new ones, each redraw would add objects to
  // the document.
  const uint32_t normalNumber = normal->objnum, downNumber = down->objnum;
  const uint32_t last = document->GetPDFDocument()->get_last_objnum();

  // "CA" 0.5: both select "RT0", the entry holds the opacity.
  pdf_object_dictionary::set_at_number(annot->GetAnnotDict(), "CA", 0.5f);
  annot->ResetAppearance();
  EXPECT_EQ(Appearance(annot, "N")->objnum, normalNumber);
  EXPECT_EQ(Appearance(annot, "D")->objnum, downNumber);
  EXPECT_EQ(document->GetPDFDocument()->get_last_objnum(), last);
  for (const char* mode : {"N", "D"}) {
    SCOPED_TRACE(mode);
    pdf_object_stream* stream = Appearance(annot, mode);
    // The state is selected after the line width and before the second pair of colours.
    EXPECT_NE(Text(stream).find("0.600 w\n/RT0 gs\n"), std::string::npos) << Text(stream);
    pdf_object_dictionary* state = pdf_object_dictionary::get_dict(
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(stream->dict, "Resources"), "ExtGState"),
        "RT0");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(pdf_object_dictionary::get_string(state, "Type"), vl_bytestring::construct("ExtGState"));
    EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(state, "CA"), 0.5f);
    EXPECT_FLOAT_EQ(pdf_object_dictionary::get_number(state, "ca"), 0.5f);
    // Asserted to exist before it is read, so that an absent entry is not mistaken for false,
    // which reads as 0.
    pdf_object* ais = pdf_object_dictionary::get_element_value(state, "AIS");
    ASSERT_NE(ais, nullptr);
    EXPECT_FALSE(pdf_object::get_integer(ais));
  }

  // Without "C": yellow fill, black stroke; down stroke yellow, fill black.
  pdf_object_dictionary::remove_at(annot->GetAnnotDict(), "C");
  annot->ResetAppearance();
  EXPECT_EQ(Text(Appearance(annot, "N")).rfind("1.000 1.000 0.000 rg\n0.000 0.000 0.000 RG\n", 0), 0u);
  EXPECT_EQ(Text(Appearance(annot, "D")).rfind("0.000 0.000 0.000 rg\n1.000 1.000 0.000 RG\n", 0), 0u);

  VL_REQUIRE_TOOL("qpdf");
  EXPECT_EQ(SaveIncrementallyAndCheck(document, Path(QStringLiteral("icons.pdf"))), 0);
}

// The path part of the normal content (after the two colour lines).
std::string PathOf(const std::string& content) {
  // Works from the inside out: the line width first, then the stroke colour after it, then the
  // fill colour after that. Starting at the width passes over the earlier three-decimal colours,
  // and the 4 skips " rg\n" itself. Both later colour lines have to be present.
  const size_t rg = content.find(" rg\n", content.find(" RG\n", content.find("w\n")));
  return content.substr(rg + 4);
}

TEST_F(FileAttachmentTest, NamesMatchExactlyAndUnknownOnesDrawThePin) {
  CFA_Annot* annot = Add(RandomFile("n.bin", 10));
  ASSERT_NE(annot, nullptr);
  // Changes only the name on one annotation and redraws it, so the rectangle stays the same and
  // any difference in the path comes from the name. A null name removes the entry.
  auto pathFor = [&](const char* name) {
    if (name)
      pdf_object_dictionary::set_at_name(annot->GetAnnotDict(), "Name", vl_bytestring::construct(name));
    else
      pdf_object_dictionary::remove_at(annot->GetAnnotDict(), "Name");
    annot->ResetAppearance();
    return PathOf(Text(Appearance(annot, "N")));
  };
  // Kept as the reference for the other names. In the 24-point square its first point is 0.25 * 24
  // = 6 across and 24 - 0.1 * 24 = 21.6 up.
  const std::string pin = pathFor("PushPin");
  // The pin's first row: (0.25W, T - 0.1H) of the 24-point square.
  EXPECT_EQ(pin.rfind("6.000000 21.600000 m\n", 0), 0u) << pin;
  // Covers wrong case, a known name with an extra letter, and no name at all.
  for (const char* other : std::initializer_list<const char*>{"pushpin", "Tags", "Pushpin", nullptr}) EXPECT_EQ(pathFor(other), pin) << (other ? other : "-");
  for (const char* own : {"Tag", "Graph", "Paperclip"}) EXPECT_NE(pathFor(own), pin) << own;
  // "Tag": first row (0.4W, T - 0.1H).
  EXPECT_EQ(pathFor("Tag").rfind("9.600000 21.600000 m\n", 0), 0u);
  // These sizes are separate from the drawing: the "Tag" path above filled the 24-point rectangle
  // although its own size is 12. Likewise an unknown name is drawn as the pin but has size 20, not
  // the pin's 24.
  EXPECT_EQ(CFA_GetIconSize(vl_bytestring::construct("Paperclip")), 33);
  EXPECT_EQ(CFA_GetIconSize(vl_bytestring::construct("Tag")), 12);
  EXPECT_EQ(CFA_GetIconSize(vl_bytestring::construct("Graph")), 20);
  EXPECT_EQ(CFA_GetIconSize(vl_bytestring::construct("Other")), 20);
}

TEST_F(FileAttachmentTest, TheModuleRegistersTheHandlerAndThePanelsOperation) {
  // The lookup falls back to null, so a module that did not register fails the assertion instead
  // of being dereferenced.
  IRF_Module* module = reader->modules.value(QByteArray(FA_MODULE_NAME), nullptr);
  ASSERT_NE(module, nullptr);
  vl_bytestring name;
  module->GetName(name);
  EXPECT_EQ(name, vl_bytestring::construct("module_file_attachment"));
  IRF_AnnotHandler* handler = document->annotHandlers.value(QByteArray("FileAttachment"), nullptr);
  ASSERT_NE(dynamic_cast<CFA_AnnotHandler*>(handler), nullptr);
  // The operation is reached through a hook that the module's factory installs, so its presence is
  // asserted before the call below goes through it.
  ASSERT_TRUE(RF_HasAddFileAttachmentAnnot());
  CRF_Annot* annot = CFA_AddFileAttachmentAnnot(list, W(RandomFile("hook.bin", 10).toUtf8().constData()), 0, 0);
  ASSERT_NE(dynamic_cast<CFA_Annot*>(annot), nullptr);
  // Pointer equality: the new annotation uses the very handler registered with this document, not
  // another instance of the class.
  EXPECT_EQ(annot->GetAnnotHandler(), handler);
  EXPECT_FALSE(handler->CanAnswer(annot));
  // Filled with non-zero values so that the check below can tell a box that was cleared from one
  // that was left untouched.
  vl_rect box(1, 2, 3, 4);
  handler->GetViewBBox(box, pageView.get(), annot);
  // The bitwise OR is zero only when all four edges are zero.
  EXPECT_EQ(box.left | box.top | box.right | box.bottom, 0);
  EXPECT_FALSE(handler->HitTest(pageView.get(), annot, 5, 780));
  EXPECT_FALSE(handler->OnLButtonDown(pageView.get(), annot, 0, 5, 780));
}

}  // namespace
