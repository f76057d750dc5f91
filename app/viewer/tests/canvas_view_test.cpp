// The page canvas: attachment, zoom, navigation, scrolling, painting with
// annotations and watermarks, the clipboard and printing gates.
#include "app/viewer/tests/canvas_test_support.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <cmath>

#include "engine/graphics/vl_dib.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Drops the alpha byte, which an RGB32 image reads as 0xFF, so pixels compare with plain 0xRRGGBB
// values. Expected colours made with qRgb need the same mask.
QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
// Each channel within 2.
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// The rectangle is in canvas pixels and moves with zoom and scrolling, so take it after those are
// set. The right and bottom edges are exclusive.
vl_rect PageRect(VellumPDFView* view, int index) {
  vl_rect rect;
  view->GetPageDeviceRect(rect, index);
  return rect;
}

// Checks the links in both directions: the canvas knows its reader and document, and the document,
// its page views and each page's annotation list know the canvas.
TEST_F(CanvasTest, AttachmentSetsTheViewParametersAndTheDocumentsViewMembers) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}})), nullptr);
  VellumPDFView* view = Attach(document);
  const CRF_PDFViewerOptions& options = view->GetViewer()->options;
  EXPECT_EQ(options.rotation, 0);
  EXPECT_EQ(options.zoomMode, 4);
  EXPECT_EQ(options.pageLayout, 1);
  EXPECT_EQ(options.spacingA, 8);
  EXPECT_EQ(options.spacingB, 8);
  EXPECT_EQ(options.fitGap, 8);
  EXPECT_DOUBLE_EQ(options.minZoom, 0.0833);
  EXPECT_DOUBLE_EQ(options.maxZoom, 64.0);
  EXPECT_EQ(view->reader, reader.get());
  EXPECT_EQ(view->document, document);
  ASSERT_EQ(view->pageViews.size(), 3);
  EXPECT_EQ(document->docView, view);
  EXPECT_EQ(document->docViews, QList<CRF_DocView*>{view});
  EXPECT_EQ(document->primaryViewWidget, view);
  EXPECT_EQ(document->pageViews.size(), 3);
  EXPECT_EQ(document->GetPageAnnotList(1)->pageViews, QList<CRF_PageView*>{view->pageViews[1]});

  // Detaching (the destructor) leaves nothing pointing at the canvas.
  canvases.clear();
  EXPECT_EQ(document->docView, nullptr);
  EXPECT_TRUE(document->docViews.isEmpty());
  EXPECT_EQ(document->primaryViewWidget, nullptr);
  EXPECT_TRUE(document->pageViews.isEmpty());
  EXPECT_TRUE(document->GetPageAnnotList(1)->pageViews.isEmpty());
}

// Without an information dictionary page i is object 4 + 2i, so page index 2 is object 8. The
// action must have run by the time Attach returns, as the current page is read before the first
// paint.
TEST_F(CanvasTest, AttachmentRunsTheOpenAction) {
  // The open action goes to the third page (object 8).
  ASSERT_NE(Open(PagesPdf({{}, {}, {}}, std::string(), "/OpenAction [8 0 R /XYZ 0 792 0]")), nullptr);
  VellumPDFView* view = Attach(document);
  EXPECT_EQ(view->GetCurrentPage(), 2);
  (void)Grab(view);
  EXPECT_TRUE(view->pageViews[2]->visible);
  EXPECT_FALSE(view->pageViews[0]->visible);
}

// The source's zoom, rotation, arrangement and scroll position must all reach the second canvas,
// while the document's active view stays the first.
TEST_F(CanvasTest, SecondCanvasStartsFromTheSourceView) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}, {}})), nullptr);
  VellumPDFView* first = Attach(document);
  first->SetZoom(1.5f);
  first->RotateClockwise();
  first->SetPageArrangement(3);
  // Set again after the rotation and the arrangement, so the zoom and zoom mode compared below do
  // not depend on what those two calls did to them.
  first->SetZoom(1.5f);
  first->ScrollBy(0, 700, 0);
  int x = 0, y = 0;
  first->GetScrollPosition(x, y);
  // A position of zero would make the later comparison pass even if nothing had been taken over.
  ASSERT_GT(y, 0);

  VellumPDFView* second = Attach(document, 400, 300, first);
  EXPECT_FLOAT_EQ(second->GetZoom(), 1.5f);
  EXPECT_EQ(second->GetRotation(), 1);
  EXPECT_EQ(second->GetZoomMode(), 1);
  EXPECT_EQ(second->GetPageArrangement(), 3);
  int x2 = 0, y2 = 0;
  second->GetScrollPosition(x2, y2);
  EXPECT_EQ(x2, x);
  EXPECT_EQ(y2, y);
  EXPECT_EQ(document->docViews.size(), 2);
  // The first view stays the document's active one.
  EXPECT_EQ(document->docView, first);
}

// `argument` is used by op 2 alone; the stepping rows leave it 0.
struct ZoomCase {
  const char* name;
  float start;
  int op;  // 0 ZoomIn, 1 ZoomOut, 2 SetZoom(argument)
  float argument;
  float expected;
};

TEST_F(CanvasTest, ZoomStepsAndClamps) {
  ASSERT_NE(Open(PagesPdf({{}, {}})), nullptr);
  VellumPDFView* view = Attach(document);
  // Stepping goes to the next preset in the direction asked, not by a factor: 0.9 goes in to 1.0,
  // 1.0 on to 1.25, and 1.3 goes out to 1.25. At either end of the range 0.0833 to 64 the zoom
  // stays put.
  const ZoomCase cases[] = {
      {"in from 0.9", 0.9f, 0, 0, 1.0f},         {"in from 1.0", 1.0f, 0, 0, 1.25f},
      {"in at the top", 64.0f, 0, 0, 64.0f},     {"out from 0.1", 0.1f, 1, 0, 0.0833f},
      {"out at the bottom", 0.0833f, 1, 0, 0.0833f}, {"set above", 1.0f, 2, 100.0f, 64.0f},
      {"set below", 1.0f, 2, 0.01f, 0.0833f},    {"out from 1.3", 1.3f, 1, 0, 1.25f},
  };
  for (const ZoomCase& c : cases) {
    view->SetZoom(c.start);
    // Each start is itself within the limits, so a clamped or rounded start stops the test here
    // instead of blurring the result of the operation.
    ASSERT_NEAR(view->GetZoom(), c.start, 1e-5) << c.name;
    if (c.op == 0) view->ZoomIn();
    if (c.op == 1) view->ZoomOut();
    if (c.op == 2) view->SetZoom(c.argument);
    EXPECT_NEAR(view->GetZoom(), c.expected, 1e-5) << c.name;
    // Mode 1 is expected even where the zoom did not change, as for stepping in at 64.
    EXPECT_EQ(view->GetZoomMode(), 1) << c.name;
  }
}

TEST_F(CanvasTest, LineStepsFollowCanvasSizeAndZoom) {
  ASSERT_NE(Open(PagesPdf({{}, {}})), nullptr);
  VellumPDFView* view = Attach(document, 400, 300);
  struct Row {
    float zoom;
    int horizontal, vertical;
  } rows[] = {{1.0f, 20, 15}, {1.5f, 30, 22}};
  for (const Row& row : rows) {
    view->SetZoom(row.zoom);
    EXPECT_EQ(view->GetHorizontalLineStep(), row.horizontal) << row.zoom;
    EXPECT_EQ(view->GetVerticalLineStep(), row.vertical) << row.zoom;
  }
}

TEST_F(CanvasTest, PagesOutsideTheDocumentShowPageZero) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}})), nullptr);
  VellumPDFView* view = Attach(document);
  view->SetZoom(0.5f);
  view->GoToPage(0);
  int x0 = 0, y0 = 0;
  view->GetScrollPosition(x0, y0);
  // One index below the range and one just past the last page, which is 2.
  for (int index : {-5, 3}) {
    // Each pass starts from page 2, scrolled further down than page 0, so a GoToPage that merely
    // ignored a bad index would fail.
    view->GoToPage(2);
    ASSERT_EQ(view->GetCurrentPage(), 2);
    int x = 0, y = 0;
    view->GetScrollPosition(x, y);
    ASSERT_GT(y, y0);
    view->GoToPage(index);
    EXPECT_EQ(view->GetCurrentPage(), 0) << index;
    view->GetScrollPosition(x, y);
    EXPECT_EQ(y, y0) << index;
  }
  // After the last page and before the first: page 0 as well.
  view->GoToLastPage();
  EXPECT_TRUE(view->IsLastPage());
  // Stepping past the end asks for page 3 of 0 to 2 and lands on page 0; stepping back from there
  // asks for -1 and lands on page 0 too.
  view->GoToNextPage();
  EXPECT_EQ(view->GetCurrentPage(), 0);
  view->GoToPreviousPage();
  EXPECT_EQ(view->GetCurrentPage(), 0);
}

TEST_F(CanvasTest, OnePageDocumentResetsToSinglePage) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  VellumPDFView* view = Attach(document);
  EXPECT_TRUE(view->IsFirstPage());
  EXPECT_TRUE(view->IsLastPage());
  EXPECT_FALSE(view->HasNextPage());
  EXPECT_FALSE(view->HasPreviousPage());
  // Written straight into the options, past SetPageArrangement, so that it is GoToPage that has to
  // bring a one-page document back to arrangement 0.
  view->GetViewer()->options.pageLayout = 3;
  view->GoToPage(0);
  EXPECT_EQ(view->GetPageArrangement(), 0);
}

TEST_F(CanvasTest, WithoutADocumentEveryOperationDoesNothing) {
  // Made directly, because Attach would give it a document. It has no viewer behind it, so each
  // call has to cope with that, and painting must still yield a picture.
  VellumPDFView view;
  view.resize(200, 100);
  view.ZoomIn();
  view.GoToPage(3);
  view.SetVerticalScrollPosition(40);
  EXPECT_FALSE(view.IsLastPage());
  EXPECT_FALSE(view.HasNextPage());
  EXPECT_FALSE(view.GoToDestination(nullptr));
  EXPECT_FALSE(view.HScrollAction(1));
  EXPECT_FALSE(view.VScrollAction(1));
  EXPECT_FALSE(view.grab().isNull());
}

TEST_F(CanvasTest, SetVerticalScrollPositionMovesTheBarRepaintsAndTellsThePageChange) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}})), nullptr);
  VellumPDFView* view = Attach(document);
  // Attaching logs calls of its own, which would hide what the scroll does.
  frame.log.clear();
  view->SetVerticalScrollPosition(100);
  int x = 0, y = 0;
  view->GetScrollPosition(x, y);
  ASSERT_EQ(y, 100);
  // The recording frame writes 1 for the vertical bar, then the value. The assertion before it
  // makes sure that 100 was reached and not clamped.
  EXPECT_TRUE(frame.log.contains(QStringLiteral("SetScrollBarValue 1 100"))) << frame.log.join('|').toStdString();
  EXPECT_TRUE(frame.log.contains(QStringLiteral("OnPageChanged")));
  // The same position again changes nothing.
  frame.log.clear();
  view->SetVerticalScrollPosition(100);
  EXPECT_TRUE(frame.log.isEmpty()) << frame.log.join('|').toStdString();
}

// Page 3 of five is neither the first nor the last, so a switch that reset the view or ran to an
// end would be noticed.
TEST_F(CanvasTest, SetPageArrangementKeepsTheCurrentPage) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}, {}, {}})), nullptr);
  VellumPDFView* view = Attach(document, 400, 300);
  view->SetZoom(0.5f);
  view->GoToPage(3);
  (void)Grab(view);
  ASSERT_EQ(view->GetCurrentPage(), 3);
  view->SetPageArrangement(0);
  EXPECT_EQ(view->GetPageArrangement(), 0);
  (void)Grab(view);
  EXPECT_EQ(view->GetCurrentPage(), 3);
  EXPECT_TRUE(view->pageViews[3]->visible);
  EXPECT_FALSE(view->pageViews[0]->visible);
  // The same arrangement again is refused.
  view->GoToPage(1);
  // Arrangement 0 is already in force, so the current page must stay 1.
  view->SetPageArrangement(0);
  EXPECT_EQ(view->GetCurrentPage(), 1);
}

TEST_F(CanvasTest, ExitButtonStaysInTheTopRightCorner) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  VellumPDFView* view = Attach(document, 400, 300);
  // The canvas is the button's parent and deletes it, so the test does not.
  auto* button = new QPushButton(view);
  button->resize(30, 20);
  view->SetExitFullScreenButton(button);
  // The button keeps 10 pixels from the top and the right: 400 - 30 - 10 = 360, and after the
  // resize 640 - 30 - 10 = 600.
  EXPECT_EQ(button->pos(), QPoint(400 - 30 - 10, 10));
  view->resize(640, 480);
  // Delivers whatever the resize left in the queue before the position is read again.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(button->pos(), QPoint(640 - 30 - 10, 10));
}

// ---- painting

// Fraction of page pixels that differ by more than 40 in a channel.
double Mismatch(const QImage& view, const vl_rect& page, const QImage& oracle) {
  // Compares the part of the page that lies inside the canvas, skipping the page's first row and
  // column.
  int bad = 0, total = 0;
  for (int y = std::max(0, page.top + 1); y < std::min(view.height(), page.bottom); ++y)
    for (int x = std::max(0, page.left + 1); x < std::min(view.width(), page.right); ++x) {
      const int px = x - page.left, py = y - page.top;
      // The page rectangle may be a pixel larger than the reference image; pixels without a
      // counterpart are not counted.
      if (px >= oracle.width() || py >= oracle.height()) continue;
      const QRgb a = view.pixel(x, y), b = oracle.pixel(px, py);
      ++total;
      if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 40)
        ++bad;
    }
  // With nothing compared the answer is 1.0, so a page that is off the canvas fails the test
  // instead of passing as a perfect match.
  return total ? static_cast<double>(bad) / total : 1.0;
}

// The three pages cover the default size, a smaller box and a rotated page, whose width and height
// swap. Without the external tool the test is skipped.
TEST_F(CanvasTest, GrabbedPageMatchesPdftoppm) {
  if (!vl_test::oracle_present("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  ASSERT_NE(Open(PagesPdf({{}, {"0 0 300 400", kShapes, ""}, {"0 0 612 792", kShapes, "/Rotate 90"}}),
                 QStringLiteral("oracle.pdf")),
            nullptr);
  // The tool renders at the screen's logical resolution, which is the scale the canvas uses at
  // zoom 1.0.
  const int dpi = static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchX());
  // Large enough for a whole letter page at 96 dpi, 816 by 1056 pixels, either way round.
  VellumPDFView* view = Attach(document, 1200, 1150);
  view->SetZoom(1.0f);
  for (int page = 0; page < 3; ++page) {
    QProcess tool;
    // The tool counts pages from 1. With -singlefile it adds no page number to the output name, so
    // page 0 is found as oracle0.png.
    tool.start(QStringLiteral("pdftoppm"), {"-r", QString::number(dpi), "-png", "-f", QString::number(page + 1),
                                            "-singlefile", path, Path(QStringLiteral("oracle%1").arg(page))});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0);
    const QImage oracle = QImage(Path(QStringLiteral("oracle%1.png").arg(page))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(oracle.isNull());
    view->GoToPage(page);
    const QImage shot = Grab(view);
    const vl_rect rect = PageRect(view, page);
    // One pixel either way allows for the two programs rounding a fractional page size
    // differently.
    EXPECT_NEAR(rect.right - rect.left, oracle.width(), 1) << page;
    EXPECT_NEAR(rect.bottom - rect.top, oracle.height(), 1) << page;
    // Tolerance: anti-aliased edges only, well under 1 % of the page.
    EXPECT_LT(Mismatch(shot, rect, oracle), 0.01) << page;
  }
}

TEST_F(CanvasTest, FrameShadowAndSpacingInWindowAndFullScreen) {
  struct Row {
    bool fullScreen;
    QRgb around;
    bool shadow;
    int spacing;
  };
  const QRgb workspace = QApplication::palette().color(QPalette::Dark).rgb() & 0xFFFFFF;
  // In full screen the surroundings are black, there is no shadow and the gap shrinks from 8
  // pixels to 1.
  const Row rows[] = {{false, workspace, true, 8}, {true, 0x000000, false, 1}};
  // The workspace colour must differ from black, or neither the border nor the shadow could be
  // told from the background.
  ASSERT_NE(workspace, 0u);
  for (const Row& row : rows) {
    ASSERT_NE(Open(PagesPdf({{"0 0 200 200", "", ""}, {"0 0 200 200", "", ""}})), nullptr);
    // Set before the canvas is attached, so that it is in force when the canvas is laid out and
    // painted.
    reader->fullScreen = row.fullScreen ? 1 : 0;
    VellumPDFView* view = Attach(document, 400, 600);
    view->SetZoom(1.0f);
    const QImage shot = Grab(view);
    const vl_rect page = PageRect(view, 0);
    EXPECT_EQ(view->GetViewer()->options.spacingA, row.spacing);
    // A one-pixel black border around the page's pixels.
    const int midX = (page.left + page.right) / 2, midY = (page.top + page.bottom) / 2;
    // The right and bottom edges are exclusive, so the border there lies at `right` and `bottom`
    // themselves, but at `left - 1` and `top - 1` on the other sides.
    for (const QPoint& border : {QPoint(midX, page.top - 1), QPoint(page.left - 1, midY), QPoint(page.right, midY),
                                 QPoint(midX, page.bottom)})
      EXPECT_EQ(At(shot, border.x(), border.y()), 0x000000u) << row.fullScreen << " " << border.x() << "," << border.y();
    // The first pixels inside the rectangle are still page white, so the border covers nothing of
    // the page.
    EXPECT_EQ(At(shot, midX, page.top), 0xFFFFFFu);
    EXPECT_EQ(At(shot, page.left, midY), 0xFFFFFFu);
    EXPECT_EQ(At(shot, page.left - 2, midY), row.around);
    // Around the page.
    EXPECT_EQ(At(shot, page.left - 5, page.top + 20), row.around);
    // The shadow: 3 pixels right of and below the page.
    EXPECT_EQ(At(shot, page.right + 2, page.top + 20), row.shadow ? 0x000000u : row.around);
    // Checked in the window only: with a gap of 1 the next page starts at bottom + 1, so bottom +
    // 2 would already be inside it.
    if (row.shadow) {
      EXPECT_EQ(At(shot, page.left + 20, page.bottom + 2), 0x000000u);
    }
    // Beside the page's top edge there is no shadow yet; it starts lower down, as an offset copy
    // of the page would.
    EXPECT_EQ(At(shot, page.right + 2, page.top + 1), row.around);
    // The next page lies the spacing below.
    const vl_rect next = PageRect(view, 1);
    EXPECT_EQ(next.top - page.bottom, row.spacing) << row.fullScreen;
    // The canvas goes first, then the document, and the next row opens a new one under the same
    // file name.
    canvases.clear();
    reader->CloseDocument(document);
    document = nullptr;
  }
}

QImage SolidImage(QRgb color) {
  QImage image(384, 384, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

// Covers which mark wins: status 2 shows the void image even with the reader's flag set, status 1
// shows the N/A image, and with status 0 the flag decides.
TEST_F(CanvasTest, WatermarkFollowsFileStatusAndTheReadersNAFlag) {
  struct Row {
    const char* name;
    int status;
    int na;
    QRgb pagePixel;
  };
  // The reader keeps the tiles at alpha 64; multiplied over white a zero
  // channel becomes 255 - 255 * 64 / 255 = 191.
  const Row rows[] = {{"void beats N/A", 2, 1, 0xBFBFFF}, {"void", 2, 0, 0xBFBFFF}, {"status N/A", 1, 0, 0xFFBFBF},
                      {"reader N/A", 0, 1, 0xFFBFBF},     {"none", 0, 0, 0xFFFFFF}};
  reader->SetNAWatermark(SolidImage(qRgb(255, 0, 0)));
  reader->SetVoidWatermark(SolidImage(qRgb(0, 0, 255)));
  for (const Row& row : rows) {
    // The status is stored in the file's information dictionary, so each row needs a document of
    // its own, whereas the flag belongs to the reader.
    const std::string info = "<< /FileStatus (" + std::to_string(row.status) + ") >>";
    ASSERT_NE(Open(PagesPdf({{"0 0 300 300", "", ""}, {"0 0 300 300", "", ""}}, info)), nullptr) << row.name;
    reader->isNA = row.na;
    VellumPDFView* view = Attach(document, 500, 800);
    view->SetZoom(1.0f);
    const QImage shot = Grab(view);
    // At 96 dpi each page is 400 pixels high, so the second may not fit whole into the 800 of the
    // canvas, but the sample 50 pixels below its top does.
    for (int index : {0, 1}) {
      const vl_rect page = PageRect(view, index);
      ASSERT_TRUE(view->pageViews[index]->visible) << row.name;
      EXPECT_TRUE(Near(At(shot, page.left + 50, page.top + 50), row.pagePixel))
          << row.name << " page " << index << " " << std::hex << At(shot, page.left + 50, page.top + 50);
    }
    // Never outside the pages.
    const vl_rect page = PageRect(view, 0);
    EXPECT_FALSE(Near(At(shot, page.left - 5, page.top + 50), row.pagePixel)) << row.name;
    canvases.clear();
    reader->CloseDocument(document);
    document = nullptr;
  }
}

TEST_F(CanvasTest, AnnotationsAreLaidOverACopyOfTheBackBuffer) {
  ASSERT_NE(Open(FormPdf()), nullptr);
  // Holds the whole letter page at zoom 1.0 and 96 dpi, so the square is on the canvas without
  // scrolling.
  VellumPDFView* view = Attach(document, 900, 1100);
  view->SetZoom(1.0f);
  const QImage shot = Grab(view);
  const vl_rect page = PageRect(view, 0);
  // The square [100 300 200 400] at 96/72: centre (150, 442) from the top left.
  const double k = view->GetViewer()->resolutionX / 72.0;
  // Page space counts upwards from the bottom, hence 792 - 350 = 442 points from the top. At 96
  // dpi k is 4/3, so the centre lies 200 pixels right of and 589 below the page's corner.
  const int cx = page.left + static_cast<int>(150 * k), cy = page.top + static_cast<int>((792 - 350) * k);
  EXPECT_EQ(At(shot, cx, cy), qRgb(0, 204, 0) & 0xFFFFFF);
  // The back buffer has page content only.
  const vl_dib* back = view->GetViewer()->GetViewBitmap();
  ASSERT_NE(back, nullptr);
  // The back buffer shares the canvas's coordinates and is read as 32-bit pixels. None of the
  // page's shapes covers this point, since the red diagonal crosses that height near x = 267, so
  // white means the annotation was not drawn into it.
  const uint32_t raw = reinterpret_cast<const uint32_t*>(back->get_scanline(cy))[cx] & 0xFFFFFF;
  EXPECT_EQ(raw, 0xFFFFFFu);
}

TEST_F(CanvasTest, ClipboardGetsAnnotationsWithoutWatermarkAndOnlyWhenAllowed) {
  reader->SetNAWatermark(SolidImage(qRgb(255, 0, 0)));
  // The watermark is on during the whole test, so that its absence from the copy means something.
  reader->isNA = 1;
  ASSERT_NE(Open(FormPdf()), nullptr);
  VellumPDFView* view = Attach(document, 900, 1100);
  view->SetZoom(1.0f);
  const vl_rect page = PageRect(view, 0);
  const double k = view->GetViewer()->resolutionX / 72.0;
  const int cx = page.left + static_cast<int>(150 * k), cy = page.top + static_cast<int>((792 - 350) * k);
  QClipboard* clipboard = QGuiApplication::clipboard();
  // 200 pixels square around the annotation's centre, so (100, 100) in the copy is that centre.
  const vl_rect area(cx - 100, cy - 100, cx + 100, cy + 100);

  struct Refused {
    const char* name;
    vl_rect rect;
    int enableCopy;
    uint32_t permissions;
  } refused[] = {{"empty", vl_rect(cx, cy, cx, cy + 10), 1, 0xFFFFFFFFu},
                 {"outside", vl_rect(1000, 1200, 1100, 1300), 1, 0xFFFFFFFFu},
                 {"copy disabled", area, 0, 0xFFFFFFFFu},
                 {"no copy permission", area, 1, 0xFFFFFFFFu & ~0x10u}};
  for (const Refused& r : refused) {
    // The text is put back for each row. Finding it untouched, with no image beside it, shows that
    // a refused copy did not even clear the clipboard.
    clipboard->setText(QStringLiteral("sentinel"));
    reader->enableCopy = r.enableCopy;
    document->SetPermissionsQuietly(r.permissions);
    view->CopyRectToClipboard(r.rect);
    EXPECT_EQ(clipboard->text(), QStringLiteral("sentinel")) << r.name;
    EXPECT_TRUE(clipboard->image().isNull()) << r.name;
  }
  reader->enableCopy = 1;
  // The last refused row left the copy bit off, so it is restored before the copy that must
  // succeed.
  document->SetPermissionsQuietly(0xFFFFFFFFu);
  view->CopyRectToClipboard(area);
  const QImage copied = clipboard->image().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(copied.size(), QSize(200, 200));
  // The annotation's 204 green arrives unchanged, so the copy includes annotations, unlike the
  // back buffer.
  EXPECT_EQ(At(copied, 100, 100), qRgb(0, 204, 0) & 0xFFFFFF);
  // Page white outside the square: no watermark on the copy.
  EXPECT_EQ(At(copied, 100, 195), 0xFFFFFFu) << std::hex << At(copied, 100, 195);
}

TEST_F(CanvasTest, PrintNeedsPermissionEnablingAndAnInitialisedDocument) {
  // Static, because the hook is a lambda without captures and could not reach an ordinary local
  // variable.
  static int printed = 0;
  VellumSetPrintHook([](CRF_Reader*, CRF_Document*, QWidget*) { ++printed; });
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  VellumPDFView* view = Attach(document);
  struct Row {
    const char* name;
    int enablePrint, ready;
    uint32_t permissions;
    int expected;
  } rows[] = {{"allowed", 1, 1, 0xFFFFFFFFu, 1},
              {"printing disabled", 0, 1, 0xFFFFFFFFu, 0},
              {"not initialised", 1, 0, 0xFFFFFFFFu, 0},
              {"no print permission", 1, 1, 0xFFFFFFFFu & ~0x4u, 0}};
  for (const Row& row : rows) {
    // Counted afresh for each row, so an expected 0 is not disturbed by the print before it.
    printed = 0;
    reader->enablePrint = row.enablePrint;
    document->ready = row.ready;
    document->SetPermissionsQuietly(row.permissions);
    view->Print();
    EXPECT_EQ(printed, row.expected) << row.name;
  }
}

// Follows the tip from its parts, the description and then the queries in the order added, through
// to the event that shows it.
TEST_F(CanvasTest, ToolTipReadsDescriptionAndQueries) {
  ASSERT_NE(Open(FormPdf()), nullptr);
  VellumPDFView* view = Attach(document, 900, 1100);
  CRF_PageAnnotList* list = document->GetPageAnnotList(0);
  list->LoadAnnots();
  CRF_Annot* text = nullptr;
  CRF_Annot* sig = nullptr;
  CRF_Annot* square = nullptr;
  for (CRF_Annot* annot : list->GetAnnots()) {
    vl_float_rect r;
    annot->GetRect(r);
    // The annotations are told apart by their rectangles from FormPdf. The text field and the
    // square share the left edge 100, so the bottom edge decides between them.
    if (r.left == 100 && r.bottom == 650) text = annot;
    if (r.left == 320) sig = annot;
    if (r.left == 100 && r.bottom == 300) square = annot;
  }
  ASSERT_NE(text, nullptr);
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(view->WidgetToolTip(text), QString());
  // AGE is the name in the text widget's /DSName entry, which ties the field to this description.
  // Until it is set the tip is empty.
  reader->dataSpec->GetOrCreateField(nullptr, Wide(QStringLiteral("AGE")))->description = Wide(QStringLiteral("Age in years"));
  EXPECT_EQ(view->WidgetToolTip(text), QStringLiteral("Age in years"));
  document->AddFieldQuery(QStringLiteral("name"), QStringLiteral("Missing"));
  document->AddFieldQuery(QStringLiteral("name"), QStringLiteral("Out of range"));
  EXPECT_EQ(view->WidgetToolTip(text), QStringLiteral("Age in years<br>Missing<br>Out of range"));
  // Switching queries off hides their texts but not the description.
  reader->enableQuery = 0;
  EXPECT_EQ(view->WidgetToolTip(text), QStringLiteral("Age in years"));
  EXPECT_EQ(view->WidgetToolTip(sig), QString());
  EXPECT_EQ(view->WidgetToolTip(square), QString());
  EXPECT_EQ(view->WidgetToolTip(nullptr), QString());
  // The tool-tip event over the hovered widget shows the text; over no
  // widget the tip is hidden.
  reader->enableQuery = 1;
  // The point conversion below needs the pages laid out at a known zoom and painted.
  view->SetZoom(1.0f);
  (void)Grab(view);
  int x = 0, y = 0;
  // The middle of the text field's rectangle [100 650 300 680].
  view->GetPageView(0)->PageToDevicePoint(200, 665, x, y);
  RF_PointerFlags flags;
  view->PointerMove(&flags, QPoint(x, y));
  // The tool-tip event goes by the annotation found under the pointer, so the move has to come
  // first.
  ASSERT_EQ(document->hoverAnnot, text);
  QHelpEvent over(QEvent::ToolTip, QPoint(x, y), view->mapToGlobal(QPoint(x, y)));
  EXPECT_TRUE(QCoreApplication::sendEvent(view, &over));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("<qt>Age in years<br>Missing<br>Out of range</qt>"));
  // This point lies below and left of all three annotations, so the hover must be cleared.
  view->GetPageView(0)->PageToDevicePoint(50, 50, x, y);
  view->PointerMove(&flags, QPoint(x, y));
  EXPECT_EQ(document->hoverAnnot, nullptr);
  QHelpEvent away(QEvent::ToolTip, QPoint(x, y), view->mapToGlobal(QPoint(x, y)));
  QCoreApplication::sendEvent(view, &away);
  EXPECT_FALSE(away.isAccepted());
  // The tip fades out on a short timer.
  for (int i = 0; i < 150 && QToolTip::isVisible(); ++i) QTest::qWait(20);
  EXPECT_FALSE(QToolTip::isVisible());

  // Markup in what the server wrote stays text: escaped, only the joins
  // are line breaks.
  reader->enableQuery = 1;
  // The description is replaced on the same entry, while the two earlier queries are still on the
  // document; the new one is therefore the third.
  reader->dataSpec->GetOrCreateField(nullptr, Wide(QStringLiteral("AGE")))->description =
      Wide(QStringLiteral("<img src=\"/etc/passwd\">Age & <b>years</b>"));
  document->AddFieldQuery(QStringLiteral("name"), QStringLiteral("<a href=\"file:///\">x</a>"));
  EXPECT_EQ(view->WidgetToolTip(text),
            QStringLiteral("&lt;img src=&quot;/etc/passwd&quot;&gt;Age &amp; &lt;b&gt;years&lt;/b&gt;<br>Missing<br>"
                           "Out of range<br>&lt;a href=&quot;file:///&quot;&gt;x&lt;/a&gt;"));
  reader->enableQuery = 0;
  // The description alone must be escaped too, not just when it is joined with queries.
  EXPECT_EQ(view->WidgetToolTip(text),
            QStringLiteral("&lt;img src=&quot;/etc/passwd&quot;&gt;Age &amp; &lt;b&gt;years&lt;/b&gt;"));
}

// The reverse of the usual order, in which canvases go first. The form is on the second of two
// pages, so the canvas has more than one page view to give up.
TEST_F(CanvasTest, ADocumentClosedBeforeItsCanvasLeavesNothingToTouch) {
  ASSERT_NE(Open(FormPdf(2, 1)), nullptr);
  VellumPDFView* view = Attach(document);
  (void)Grab(view);
  reader->CloseDocument(document);
  // The fixture's pointer is cleared as the document no longer exists.
  document = nullptr;
  // The canvas let go when the document began to close.
  EXPECT_EQ(view->document, nullptr);
  EXPECT_TRUE(view->pageViews.isEmpty());
  EXPECT_EQ(view->GetViewer(), nullptr);
  // A canvas that lost its document still has to paint.
  EXPECT_FALSE(view->grab().isNull());
  // Destroying the canvas now runs its detaching without a document, which must work as well.
  canvases.clear();
}

}  // namespace
