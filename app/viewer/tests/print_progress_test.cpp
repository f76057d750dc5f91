// The progress dialog over a running job: percentages, the end event, and
// cancelling by the Cancel button, Esc and the close button.
#include "app/viewer/tests/canvas_test_support.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <vector>

#include "app/viewer/vellum_events.h"
#include "app/viewer/vellum_print_progress.h"

namespace {

// Counts pages; after the first page waits (bounded) for the job's cancel
// flag when asked to, so a close of the dialog lands between pages.
class SlowDevice : public VellumPrintDevice {
 public:
  // A low resolution keeps the work per page small: the paper is only 306 x 396 pixels.
  int DpiX() const override { return 36; }
  int DpiY() const override { return 36; }
  double PaperWidth() const override { return 8.5; }
  double PaperHeight() const override { return 11; }
  bool StartDocument(const QString&) override { return true; }
  bool StartPage() override { return true; }
  void DrawBand(const QImage&, int, int) override {}
  // Holding the job here leaves the dialog time to handle its close. The wait ends as soon as
  // cancel is set. If that never happens, the 10 second limit lets the job go on, and the page
  // count in the closing test then fails instead of the test hanging.
  void EndPage() override {
    ++*pages;
    if (!job || !holdAfterFirst) return;
    QElapsedTimer timer;
    timer.start();
    while (!job->cancel && timer.elapsed() < 10000) QThread::msleep(1);
  }
  void EndDocument() override { *ended = true; }
  bool JobStatus(uint32_t&) override { return false; }
  // Not owned; the job has to live as long as pages are being ended.
  PrintJob* job = nullptr;
  bool holdAfterFirst = false;
  // Shared, because the device is moved into RunJob: a test keeps its own copy of the pointer and
  // reads the result afterwards. Atomic, because the job can run on another thread than the test.
  std::shared_ptr<std::atomic<int>> pages = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

// Records the percentage label after each event; can close itself on the
// first page's progress.
class RecordingProgress : public VellumPrintProgressDialog {
 public:
  using VellumPrintProgressDialog::VellumPrintProgressDialog;
  std::vector<QString> labels;
  std::function<void(RecordingProgress*)> onFirstPage;

 protected:
  // The base class handles the event first, so the label already shows the new percentage when it
  // is read.
  void customEvent(QEvent* event) override {
    VellumPrintProgressDialog::customEvent(event);
    if (event->type() != VellumEventQtType(VELLUM_EVENT_PROGRESS)) return;
    labels.push_back(ui.progressLabel->text());
    // The second event is the first page's.
    if (labels.size() == 2 && onFirstPage) {
      // Moved into a local before the call, so the member is no longer in use if closing the
      // dialog leads back into this handler.
      auto close = std::move(onFirstPage);
      close(this);
    }
  }
};

class PrintProgressTest : public CanvasTest {};

// The list positions 0 to 3 of 4 give 0, 25, 50 and 75 percent, after a first 0% that belongs to
// no page. No event reports 4 of 4, so 100% never appears.
TEST_F(PrintProgressTest, FourPagesShowQuartersAndCloseWithoutHundred) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}, {}})), nullptr);
  auto job = std::make_unique<PrintJob>();
  job->document = document;
  for (int p = 1; p <= 4; ++p) job->pageList.add(p);
  auto device = std::make_unique<SlowDevice>();
  auto pages = device->pages;
  RecordingProgress dialog(reader.get(), nullptr);
  EXPECT_TRUE(dialog.RunJob(std::move(job), std::move(device)));
  EXPECT_EQ(dialog.labels, (std::vector<QString>{"0%", "0%", "25%", "50%", "75%"}));
  EXPECT_EQ(pages->load(), 4);
}

// With a total of zero the percentage must come out as 0% without a division by zero.
TEST_F(PrintProgressTest, EmptyListShowsZeroPercent) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  auto job = std::make_unique<PrintJob>();
  job->document = document;
  RecordingProgress dialog(reader.get(), nullptr);
  EXPECT_TRUE(dialog.RunJob(std::move(job), std::make_unique<SlowDevice>()));
  EXPECT_EQ(dialog.labels, std::vector<QString>{"0%"});
}

TEST_F(PrintProgressTest, ClosingTheDialogStopsBetweenPagesAndEndsTheDocument) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}})), nullptr);
  struct Row {
    const char* name;
    std::function<void(RecordingProgress*)> close;
  };
  const Row rows[] = {
      {"Cancel button", [](RecordingProgress* d) { d->ui.cancelButton->click(); }},
      {"Esc", [](RecordingProgress* d) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"close button", [](RecordingProgress* d) { d->close(); }},
  };
  for (const Row& row : rows) {
    auto job = std::make_unique<PrintJob>();
    job->document = document;
    for (int p = 1; p <= 3; ++p) job->pageList.add(p);
    auto device = std::make_unique<SlowDevice>();
    // Taken before the job is moved into RunJob; moving the unique_ptr does not change the address
    // of the job.
    device->job = job.get();
    device->holdAfterFirst = true;
    auto pages = device->pages;
    auto ended = device->ended;
    RecordingProgress dialog(reader.get(), nullptr);
    dialog.onFirstPage = row.close;
    // RunJob returns false for a job cancelled through the dialog, and true in the tests where the
    // job runs to its end.
    EXPECT_FALSE(dialog.RunJob(std::move(job), std::move(device))) << row.name;
    EXPECT_EQ(pages->load(), 1) << row.name;
    EXPECT_TRUE(ended->load()) << row.name;
  }
}

}  // namespace

namespace {

// At 150 dpi the paper is 1275 x 1650 pixels, so each page takes longer to render and repaints get
// time to overlap the job. Counting is inherited, and without holdAfterFirst nothing waits.
class NullDevice : public SlowDevice {
 public:
  int DpiX() const override { return 150; }
  int DpiY() const override { return 150; }
};

TEST_F(PrintProgressTest, CanvasRepaintsTheDocumentWhileTheJobPrintsIt) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}, {}, {}, {}})), nullptr);
  VellumPDFView* view = Attach(document);
  PrintJob job;
  job.document = document;
  for (int round = 0; round < 3; ++round)
    for (int p = 1; p <= 6; ++p) job.pageList.add(p);
  // The pages are loaded on the test's thread, before the print thread starts and before the first
  // repaint.
  job.LoadPages();
  NullDevice device;
  // The thread gets plain pointers to two locals, so it must be finished before they go out of
  // scope.
  PrintThread thread(&job, &device);
  thread.start();
  int paints = 0;
  while (!thread.isFinished()) {
    view->GetViewer()->dirty = true;
    EXPECT_FALSE(Grab(view).isNull());
    ++paints;
  }
  thread.wait();
  // Three rounds of six pages: no page may be lost while the canvas draws the same document.
  EXPECT_EQ(device.pages->load(), 18);
  // At least one repaint must have started while the job was running, otherwise the test would say
  // nothing about using the document from both sides.
  EXPECT_GT(paints, 0);
}

}  // namespace
