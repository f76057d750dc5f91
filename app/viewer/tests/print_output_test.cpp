// The print job on a PDF-file printer and on a recording device: pages in
// list order, skipped numbers, bands, progress events and cancelling.
#include "app/viewer/tests/canvas_test_support.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <vector>

#include "app/viewer/vellum_events.h"
#include "app/viewer/vellum_print_job.h"
#include "app/viewer/vellum_print_layer.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Records the job's calls; can refuse the document or report job states.
class RecordingDevice : public VellumPrintDevice {
 public:
  // At 72 dpi one PDF point is one device pixel, so Letter paper measures 612 x 792 pixels and the
  // expected bands can be worked out in points.
  int DpiX() const override { return 72; }
  int DpiY() const override { return 72; }
  double PaperWidth() const override { return 8.5; }
  double PaperHeight() const override { return 11; }
  // The call is logged before the answer is given, so a refused document still leaves "start" in
  // the log.
  bool StartDocument(const QString&) override {
    log.push_back("start");
    return acceptDocument;
  }
  bool StartPage() override {
    log.push_back("page");
    return true;
  }
  // The log keeps the place and size of a band, not its pixels.
  void DrawBand(const QImage& band, int x, int y) override {
    log.push_back("band " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(band.width()) + "x" +
                  std::to_string(band.height()));
    // Runs for each band, not once per page, and before EndPage, so a hook must bear repeated
    // calls and acts while the page is still open.
    if (onPage) onPage();
  }
  void EndPage() override { log.push_back("end page"); }
  void EndDocument() override { log.push_back("end"); }
  // Hands out the scripted statuses one per call, in order. Once they are used up it returns false
  // and leaves the argument untouched.
  bool JobStatus(uint32_t& status) override {
    if (statuses.empty()) return false;
    status = statuses.front();
    statuses.erase(statuses.begin());
    return true;
  }
  bool acceptDocument = true;
  std::vector<uint32_t> statuses;
  std::vector<std::string> log;
  std::function<void()> onPage;
};

// Collects the job's posted events.
class EventSink : public QObject {
 public:
  // The type is compared before the cast, because only a progress event carries the page counts.
  void customEvent(QEvent* event) override {
    if (event->type() == VellumEventQtType(VELLUM_EVENT_PROGRESS)) {
      auto* p = static_cast<ProgressEvent*>(event);
      seen.push_back("progress " + std::to_string(p->pagesDone) + "/" + std::to_string(p->pagesTotal));
    } else if (event->type() == VellumEventQtType(VELLUM_EVENT_END_DIALOG)) {
      seen.push_back("end");
    }
  }
  std::vector<std::string> seen;
};

class PrintOutputTest : public CanvasTest {
 protected:
  // Takes the document from the fixture, so the tests call Open first. LoadPages comes last, when
  // the list is complete.
  void Fill(PrintJob& job, std::initializer_list<int> pages) {
    job.reader = reader.get();
    job.document = document;
    for (int p : pages) job.pageList.add(p);
    job.LoadPages();
  }
};

// Sets the fill colour and fills a rectangle as large as the 612 x 792 media box, so the colour
// can be sampled anywhere on the printed page.
const char* kRed = "1 0 0 rg 0 0 612 792 re f";
const char* kGreen = "0 1 0 rg 0 0 612 792 re f";

TEST_F(PrintOutputTest, PagesGoOutInListOrderInBandsAndNumbersOutsideAreSkipped) {
  ASSERT_NE(Open(PagesPdf({{"0 0 612 792", kRed, ""}, {"0 0 612 792", kGreen, ""}})), nullptr);
  PrintJob job;
  // The document has two pages, so of these five entries only 2 and 1 can be printed.
  Fill(job, {2, 0, 5, -1, 1});
  EventSink sink;
  job.progress = &sink;
  RecordingDevice device;
  ASSERT_TRUE(job.Run(device));
  // No event loop runs in this test, so the posted events are delivered by hand before the sink is
  // read.
  QCoreApplication::sendPostedEvents(&sink);
  // 72 dpi Letter: margin 14, printable 584 x 764; x = 584 / 612 < y, so
  // 584 wide, round(792 * x) = 756 high, down by 4: bands of 256, 256, 244.
  const std::vector<std::string> page = {"page", "band 14 18 584x256", "band 14 274 584x256",
                                         "band 14 530 584x244", "end page"};
  std::vector<std::string> expected = {"start"};
  expected.insert(expected.end(), page.begin(), page.end());
  expected.insert(expected.end(), page.begin(), page.end());
  expected.push_back("end");
  EXPECT_EQ(device.log, expected);
  // Progress for the printed positions 0 and 4 only.
  EXPECT_EQ(sink.seen, (std::vector<std::string>{"progress 0/5", "progress 0/5", "progress 4/5", "end"}));
}

// Run returns false, yet the end event is still posted, so a dialog waiting for it can close.
// EndDocument is not called for a document that never started.
TEST_F(PrintOutputTest, RefusedDocumentEndsTheDialogAndPrintsNothing) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  PrintJob job;
  Fill(job, {1});
  EventSink sink;
  job.progress = &sink;
  RecordingDevice device;
  device.acceptDocument = false;
  EXPECT_FALSE(job.Run(device));
  QCoreApplication::sendPostedEvents(&sink);
  EXPECT_EQ(device.log, std::vector<std::string>{"start"});
  EXPECT_EQ(sink.seen, (std::vector<std::string>{"progress 0/1", "end"}));
}

// Having nothing to print is not a failure: Run returns true and the document is still opened and
// closed.
TEST_F(PrintOutputTest, EmptyListStartsAndEndsAnEmptyDocument) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  PrintJob job;
  Fill(job, {});
  EventSink sink;
  job.progress = &sink;
  RecordingDevice device;
  EXPECT_TRUE(job.Run(device));
  QCoreApplication::sendPostedEvents(&sink);
  EXPECT_EQ(device.log, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(sink.seen, (std::vector<std::string>{"progress 0/0", "end"}));
}

TEST_F(PrintOutputTest, CancelAndSpoolerErrorStopAfterTheCurrentPage) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}})), nullptr);
  struct Row {
    const char* name;
    bool cancelOnFirstPage;
    std::vector<uint32_t> statuses;
    // Pages that must be finished, out of the three listed.
    int pages;
  };
  // A first status is only remembered; a change to error stops the loop.
  const Row rows[] = {{"cancel", true, {}, 1},
                      {"error after a first status", false, {0x10, 0x2}, 2},
                      {"first status error is only remembered", false, {0x2}, 3},
                      {"no status", false, {}, 3}};
  for (const Row& row : rows) {
    // Job and device are new for each row, because a raised cancel flag and used-up statuses would
    // otherwise carry over. In the second row 0x10 is remembered after page 1, then 0x2 differs
    // from it after page 2 and page 3 is not printed.
    PrintJob job;
    Fill(job, {1, 2, 3});
    RecordingDevice device;
    device.statuses = row.statuses;
    // The flag goes up during the first band of page 1, so a count of one finished page shows that
    // an open page is completed before the job stops.
    if (row.cancelOnFirstPage) device.onPage = [&job] { job.cancel = true; };
    // A job stopped by cancel or by a status still returns true here, unlike a refused document.
    EXPECT_TRUE(job.Run(device));
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "end page"), row.pages) << row.name;
    EXPECT_EQ(device.log.back(), "end") << row.name;
  }
}

QImage Rendered(const QString& pdf, int page, int dpi, const QString& stem) {
  QProcess tool;
  tool.start(QStringLiteral("pdftoppm"), {"-r", QString::number(dpi), "-png", "-f", QString::number(page), "-l",
                                          QString::number(page), "-singlefile", pdf, stem});
  if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return QImage();
  return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// Compares channel by channel, limit included, and ignores alpha: with tolerance 8, 247 matches
// 255 and 246 does not.
bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST_F(PrintOutputTest, PdfPrinterGetsOnePagePerListedPageAtThePaperSize) {
  if (!vl_test::oracle_present("pdfinfo") || !vl_test::oracle_present("pdftoppm")) GTEST_SKIP() << "poppler missing";
  ASSERT_NE(Open(PagesPdf({{"0 0 612 792", kRed, ""}, {"0 0 612 792", kGreen, ""}, {}})), nullptr);
  const QString out = Path(QStringLiteral("printed.pdf"));
  {
    // Printer and device live only in this block, so both are gone before the tools below read the
    // file. The device points to the printer, so it is declared second and destroyed first.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    // The same 100 dpi is used for rendering below, so printer pixels and picture pixels share
    // coordinates.
    printer.setResolution(100);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    VellumQtPrintDevice device(&printer);
    PrintJob job;
    // Page 9 does not exist in the three-page document, so three pages come out, in the order 3,
    // 2, 1.
    Fill(job, {3, 9, 2, 1});
    ASSERT_TRUE(job.Run(device));
  }
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {out});
  ASSERT_TRUE(info.waitForFinished(30000));
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("612 x 792 pts"))) << text.toStdString();
  // Order: shapes, green, red. At 100 dpi the output sits at 20 ... 830 x
  // 26 ... 1074 (margin 20, fit 810 wide, 1048 high, down by 6).
  const QImage shapes = Rendered(out, 1, 100, Path(QStringLiteral("p1")));
  const QImage green = Rendered(out, 2, 100, Path(QStringLiteral("p2")));
  const QImage red = Rendered(out, 3, 100, Path(QStringLiteral("p3")));
  // The pixel checks need real pictures, so a failed rendering ends the test here.
  ASSERT_FALSE(shapes.isNull() || green.isNull() || red.isNull());
  // 8.5 x 11 inches at 100 dpi, which puts the middle of the page at 425, 550.
  EXPECT_EQ(green.size(), QSize(850, 1100));
  EXPECT_TRUE(Near(green.pixel(425, 550), qRgb(0, 255, 0), 8));
  EXPECT_TRUE(Near(red.pixel(425, 550), qRgb(255, 0, 0), 8));
  // The margin stays white.
  EXPECT_TRUE(Near(red.pixel(10, 10), qRgb(255, 255, 255), 8));
  // Right of 830 and below 1074, so outside the output in both directions.
  EXPECT_TRUE(Near(red.pixel(840, 1090), qRgb(255, 255, 255), 8));
  // The shapes page: its blue square (72 ... 144 pt from the top left) at
  // scale 810 / 612 from the output's corner.
  const double s = 810.0 / 612.0;
  // 108 pt is the middle of the square: 108 * s = 142.9, cut to 142, so the sample is taken at
  // 162, 168.
  EXPECT_TRUE(Near(shapes.pixel(20 + static_cast<int>(108 * s), 26 + static_cast<int>(108 * s)), qRgb(0, 0, 255), 8));
}

}  // namespace
