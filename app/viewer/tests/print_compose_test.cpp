// What a printed page holds: annotations only with "Contents and
// Annotations" and their Print flag, widgets without the Print flag never,
// masked fields as a block of the mask colour, watermarks under the page.
#include "app/viewer/tests/canvas_test_support.h"

#include <QPainter>

#include "app/viewer/vellum_print_job.h"
#include "app/viewer/vellum_print_layer.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/tests/doc_test_support.h"

namespace {

// Puts the bands together into one paper image at 72 dpi.
class PaperDevice : public VellumPrintDevice {
 public:
  // At 72 dpi one pixel is one PDF point, so 8.5 x 11 inches is the 612 x 792 image that
  // StartPage() makes. At() relies on this too, so these numbers change together.
  int DpiX() const override { return 72; }
  int DpiY() const override { return 72; }
  double PaperWidth() const override { return 8.5; }
  double PaperHeight() const override { return 11; }
  bool StartDocument(const QString&) override { return true; }
  // Each page replaces the last one, so after a job only its final page remains. The white fill
  // gives known pixels wherever no band is drawn.
  bool StartPage() override {
    paper = QImage(612, 792, QImage::Format_RGB32);
    paper.fill(Qt::white);
    return true;
  }
  void DrawBand(const QImage& band, int x, int y) override {
    QPainter painter(&paper);
    painter.drawImage(x, y, band);
  }
  void EndPage() override {}
  void EndDocument() override {}
  bool JobStatus(uint32_t&) override { return false; }
  QImage paper;
};

// /Length counts the fill operators only, not the line break before endstream. There are no
// /Resources, so the fill may use only operators that need none. The boxes used below have the
// size of the annotation's /Rect, so nothing is scaled.
std::string Form(const std::string& fill, const std::string& bbox) {
  return "<< /Type /XObject /Subtype /Form /BBox [" + bbox + "] /Length " + std::to_string(fill.size()) +
         " >>\nstream\n" + fill + "\nendstream";
}

// A white Letter page: a printing Text annotation (red appearance) at
// [50 650 150 750], a non-printing text widget (blue) at [200 650 300 750],
// a printing text field "secret" (black text on yellow) at [50 300 300 340].
std::string ComposePdf(int fileStatus = 0) {
  TestPdf pdf;
  const int info = pdf.Add("<< /FileStatus (" + std::to_string(fileStatus) + ") >>");
  // Page and annotations refer to each other through /Annots and /P, so the object numbers are
  // reserved first and the bodies set once the numbers are known.
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int page = pdf.Reserve();
  const std::string p = std::to_string(page);
  const int red = pdf.Add(Form("1 0 0 rg 0 0 100 100 re f", "0 0 100 100"));
  const int blue = pdf.Add(Form("0 0 1 rg 0 0 100 100 re f", "0 0 100 100"));
  const int yellow = pdf.Add(Form("1 1 0 rg 0 0 250 40 re f", "0 0 250 40"));
  const int text = pdf.Add("<< /Type /Annot /Subtype /Text /F 4 /P " + p + " 0 R /Rect [50 650 150 750] /AP << /N " +
                           std::to_string(red) + " 0 R >> >>");
  const int hidden = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (noprint) /F 0 /P " + p +
                             " 0 R /Rect [200 650 300 750] /AP << /N " + std::to_string(blue) + " 0 R >> >>");
  // /F 4 is the Print flag. The appearance itself only fills yellow and does not draw the value,
  // so the middle of the field can be compared with one exact colour.
  const int secret = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (secret) /V (SECRET) /F 4 /P " + p +
                             " 0 R /Rect [50 300 300 340] /AP << /N " + std::to_string(yellow) + " 0 R >> >>");
  const int stream = pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(stream) + " 0 R /Annots [" + std::to_string(text) + " 0 R " +
                    std::to_string(hidden) + " 0 R " + std::to_string(secret) + " 0 R] >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm << /Fields [" +
                       std::to_string(hidden) + " 0 R " + std::to_string(secret) + " 0 R] >> >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + p + " 0 R] /Count 1 >>");
  return pdf.Build(catalog, "/Info " + std::to_string(info) + " 0 R");
}

// Page point (x, y from the bottom) to paper pixel: output at (14, 18),
// scale 584 / 612.
QRgb At(const QImage& paper, double x, double y) {
  // 584 is 612 less 14 on either side; the width limits the scale, as 756 / 792 is slightly
  // larger. Point (100, 700) becomes x = 14 + 95 = 109 and y = 18 + 87 = 105. The mask drops the
  // alpha byte.
  const double s = 584.0 / 612.0;
  return paper.pixel(14 + static_cast<int>(x * s), 18 + static_cast<int>((792 - y) * s)) & 0xFFFFFF;
}

class PrintComposeTest : public CanvasTest {
 protected:
  QImage Print(bool annotations) {
    PrintJob job;
    job.reader = reader.get();
    job.document = document;
    job.annotations = annotations;
    job.pageList.add(1);
    job.LoadPages();
    PaperDevice device;
    EXPECT_TRUE(job.Run(device));
    return device.paper;
  }
};

TEST_F(PrintComposeTest, AnnotationsPrintOnlyWhenAskedAndWidgetsOnlyWithThePrintFlag) {
  ASSERT_NE(Open(ComposePdf()), nullptr);
  struct Row {
    bool annotations;
    QRgb text;
  };
  for (const Row& row : {Row{false, 0xFFFFFF}, Row{true, 0xFF0000}}) {
    const QImage paper = Print(row.annotations);
    // The three points are the centres of the three annotations. The secret field has to print in
    // both rows: the annotation setting governs the Text annotation, not form fields.
    EXPECT_EQ(At(paper, 100, 700), row.text) << row.annotations;
    EXPECT_EQ(At(paper, 250, 700), 0xFFFFFFu) << row.annotations;  // no Print flag
    EXPECT_EQ(At(paper, 175, 320), 0xFFFF00u) << row.annotations;  // the field's appearance
  }
}

TEST_F(PrintComposeTest, MaskedFieldPrintsAsABlockOfTheMaskColour) {
  ASSERT_NE(Open(ComposePdf()), nullptr);
  reader->maskedFields.insert(QStringLiteral("secret"));
  reader->maskColor = 0x00FF8000;  // red 0, green 0x80, blue 0xFF
  const QImage paper = Print(false);
  // maskColor keeps red in the low byte while QRgb keeps it in the third, hence the swapped
  // constant. The second point lies near the field's lower left corner, so the whole rectangle
  // must be filled; the third lies 20 points above it, where nothing may spill.
  EXPECT_EQ(At(paper, 175, 320), 0x0080FFu);
  EXPECT_EQ(At(paper, 60, 305), 0x0080FFu);
  EXPECT_EQ(At(paper, 175, 360), 0xFFFFFFu);
}

TEST_F(PrintComposeTest, WatermarkLiesUnderThePageForVoidAndNotApplicable) {
  vl_dib mark;
  ASSERT_TRUE(mark.create(64, 64, VL_DIB_RGB32));
  mark.clear(0xFF808080);
  struct Row {
    const char* name;
    int status;
    int na;
    bool useVoid;
  };
  for (const Row& row : {Row{"void", 2, 0, true}, Row{"not applicable", 0, 1, false}}) {
    vl_dib other;
    ASSERT_TRUE(other.create(64, 64, VL_DIB_RGB32));
    // The bitmap that should not be chosen is plain white, so picking the wrong one leaves the
    // grey check below failing.
    other.clear(0xFFFFFFFF);
    reader->voidWatermark = row.useVoid ? &mark : &other;
    reader->naWatermark = row.useVoid ? &other : &mark;
    reader->isNA = row.na;
    ASSERT_NE(Open(ComposePdf(row.status), QStringLiteral("mark%1.pdf").arg(row.status)), nullptr);
    const QImage paper = Print(false);
    // The reader holds bare pointers to these local bitmaps, and `other` dies at the end of each
    // pass, so they are cleared before that. The paper is already composed and no longer needs
    // them.
    reader->voidWatermark = reader->naWatermark = nullptr;
    // Grey where the page stays white; the field's appearance lies over it.
    EXPECT_EQ(At(paper, 400, 500), 0x808080u) << row.name;
    EXPECT_EQ(At(paper, 175, 320), 0xFFFF00u) << row.name;
  }
}

}  // namespace
