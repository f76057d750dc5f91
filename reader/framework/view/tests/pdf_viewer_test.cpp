// The page viewer's progressive paint loop, the page-canvas layout and the
// thumbnail-panel layout, over real pages opened by the reader core.
#include <gtest/gtest.h>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <map>
#include <set>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_pdf_viewer.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "reader/framework/view/rf_pdf_viewer_panel_layout.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// A document view that counts page loads, can refuse pages, and can give
// page sizes without any page (for layout tables).
struct TestView : CRF_DocView {
  // The count goes up before the refusal check, so a refused page still counts as a load.
  pdf_page* GetPageOfView(int index) override {
    ++pageLoads;
    if (refused.count(index)) return nullptr;
    return CRF_DocView::GetPageOfView(index);
  }
  // An entry in sizes answers the query without any page, and other indexes fall through to the
  // real view. Both kinds are counted in sizeQueries, so a test can tell how many pages a viewer
  // measured.
  bool GetPageSize(int index, float& w, float& h) override {
    ++sizeQueries;
    auto it = sizes.find(index);
    if (it != sizes.end()) {
      w = it->second.first;
      h = it->second.second;
      return true;
    }
    return CRF_DocView::GetPageSize(index, w, h);
  }
  int pageLoads = 0;
  int sizeQueries = 0;
  // A test that fills this after the viewer has already fetched a page must also clear the
  // renderer's page pointer, or the refusal is not met.
  std::set<int> refused;
  std::map<int, std::pair<float, float>> sizes;
};

// Turns each viewer event into a short string, in the order raised, so tests can compare whole
// sequences or search for one entry. The strings are matched literally by the tests: changing a
// format here means changing the expectations too.
struct Recorder : IRF_PDFViewerEventHandler {
  void OnBeginDraw(vl_dib*) override { log << "begin"; }
  void OnEndDraw(vl_dib*) override { log << "end"; }
  void OnBitmapCreated(vl_dib*) override { log << "bitmap"; }
  void OnDrawPageFrame(vl_dib*, CRF_PageRenderer* page) override {
    log << QStringLiteral("frame %1").arg(page->pageIndex);
  }
  void OnPageVisibilityChanged(CRF_PageRenderer* page, bool visible) override {
    log << QStringLiteral("visible %1 %2").arg(page->pageIndex).arg(visible ? 1 : 0);
  }
  void OnCurrentPageChanged(CRF_PageRenderer* page) override { log << QStringLiteral("current %1").arg(page->pageIndex); }
  void OnPagesUpdated() override { log << "updated"; }
  void OnRenderDone() override { log << "done"; }
  void OnPageFlipped(int page) override { log << QStringLiteral("flipped %1").arg(page); }
  QStringList log;
};

// Pages of the given sizes and contents, in a plain PDF.
std::string PagesPdf(const std::vector<std::pair<std::string, std::string>>& pages) {
  TestPdf pdf;
  // The catalog and the page tree root get their numbers first, because every page names the root
  // as its /Parent before the list of kids is complete. Their bodies are filled in after the loop.
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  std::string kids;
  for (const auto& [box, content] : pages) {
    // /Length counts the content alone. The newline before endstream is added after it and is not
    // part of the stream data.
    const int stream = pdf.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                               "\nendstream");
    const int page = pdf.Add("<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [" + box +
                             "] /Contents " + std::to_string(stream) + " 0 R >>");
    kids += std::to_string(page) + " 0 R ";
  }
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return pdf.Build(catalog);
}

const char* kShapes =
    "0 0 1 rg 72 648 72 72 re f 1 0 0 RG 4 w 100 100 m 500 700 l S 0 0.5 0 rg 300 200 150 90 re f";

// Holds a reader, one view that stands in for the document's own, and a viewer over that view. A
// test calls Open or OpenPages, then MakeViewer, then sets a viewport; the viewer must not outlive
// the view or the document it draws.
class ViewerTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
  }
  // The viewer goes first, while the view and document it draws from still exist. The document
  // then forgets the view, which is a member of this fixture, before the reader and finally the
  // base fixture are taken down.
  void TearDown() override {
    viewer.reset();
    if (document) {
      document->docView = nullptr;
      document->docViews.clear();
    }
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // Writes the bytes to a file and opens them through the reader, then links view and document in
  // both directions. It returns false if either step fails, so callers wrap it in ASSERT_TRUE
  // before they touch the document.
  bool Open(const std::string& bytes, const QString& name = QStringLiteral("pages.pdf")) {
    path = Path(name);
    if (!WriteFile(path, bytes)) return false;
    document = reader->OpenDocument(Wide(path), 0);
    if (!document) return false;
    view.document = document;
    document->docView = &view;
    document->docViews = {&view};
    return true;
  }
  // n letter pages each with a filled square.
  bool OpenPages(int n) {
    // The vector is built with n copies of one page, so all sizes are equal and positions can be
    // computed by multiplying.
    std::vector<std::pair<std::string, std::string>> pages(n, {"0 0 612 792", kShapes});
    return Open(PagesPdf(pages));
  }
  // Kind 0 gives the page canvas layout and kind 1 the thumbnail panel. The recorder is attached
  // after construction, so the log holds nothing the constructor raised. A second call replaces
  // the viewer but keeps the recorder's log; a test that needs a fresh log clears it itself.
  void MakeViewer(int kind = 0, bool shortcut = true, int threshold = 400) {
    viewer = std::make_unique<CRF_PDFViewer>(&view, kind, shortcut, threshold);
    viewer->eventHandler = &recorder;
  }
  // The cast holds only for a viewer of kind 0. A panel viewer has a CRF_PDFViewerPanelLayout
  // instead.
  CRF_PDFViewerLayout* Layout() { return static_cast<CRF_PDFViewerLayout*>(viewer->GetLayout()); }
  // The paint loop of a view widget, bounded.
  int Paint() {
    // Render is step 1 and every non-zero answer from ContinueRender adds one. A paint that ends
    // at the first question therefore returns 1, and one that passes 10000 steps returns -1, which
    // is why callers assert a result greater than 0.
    viewer->Render();
    int steps = 1;
    while (viewer->ContinueRender() != 0) {
      if (++steps > 10000) return -1;
    }
    return steps;
  }

  std::unique_ptr<RecordingReader> reader;
  TestView view;
  Recorder recorder;
  std::unique_ptr<CRF_PDFViewer> viewer;
  CRF_Document* document = nullptr;
  QString path;
};

// Reads one 32-bit pixel, which the tests compare as 0xAARRGGBB. The coordinates are not checked,
// so they must lie inside the bitmap.
uint32_t Pixel(const vl_dib* bitmap, int x, int y) {
  return reinterpret_cast<const uint32_t*>(bitmap->get_scanline(y))[x];
}

TEST(ViewerPause, BudgetIsMeasuredAsAnUnsignedDifference) {
  // Static, so that the lambda used as the clock can read it without capturing anything.
  static uint32_t now = 0;
  struct Case {
    uint32_t start, now;
    bool pause;
  };
  // The budget is 100 and a pause needs more than that: 100 elapsed ticks go on, 101 stop. The
  // third and fourth rows cross the 32-bit wrap. From 0xFFFFFFF0 to 0 is 16 ticks and 0x54 is 84
  // more, 100 in all, so 0x55 is the first value that pauses. A signed or direct comparison of the
  // two times would get these rows wrong.
  const Case cases[] = {{1000, 1100, false}, {1000, 1101, true}, {0xFFFFFFF0u, 0x54, false},
                        {0xFFFFFFF0u, 0x55, true}, {5, 5, false}};
  for (const Case& c : cases) {
    CRF_PDFViewerPause pause;
    pause.ticks = [] { return now; };
    now = c.start;
    pause.Arm(100);
    now = c.now;
    EXPECT_EQ(pause.NeedToPauseNow(), c.pause) << c.start << " " << c.now;
    EXPECT_EQ(pause.need_to_pause_now(), c.pause);
  }
  // With the real clock, the unsigned difference stays small even if the counter wraps between the
  // calls, while a clock that ran backwards would give a huge value and fail.
  const uint32_t a = RF_GetTickCount(), b = RF_GetTickCount();
  EXPECT_LE(static_cast<uint32_t>(b - a), 1000u);
}

TEST_F(ViewerTest, PixelSizesFollowRotationAndResolution) {
  ASSERT_TRUE(OpenPages(1));
  MakeViewer();
  CRF_PageRenderer* page = viewer->GetPageRenderer(0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(viewer->GetPageRenderer(1), nullptr);
  EXPECT_EQ(viewer->GetPageRenderer(-1), nullptr);
  // 612 x 792 pt at 96 dpi: 612 * 96 / 72 = 816 and 792 * 96 / 72 = 1056.
  EXPECT_EQ(page->pixelWidth, 816);
  EXPECT_EQ(page->pixelHeight, 1056);
  CRF_PDFViewerOptions options = viewer->options;
  // A quarter turn swaps the two sides. The renderer fetched earlier is updated in place, so the
  // pointer stays good across SetOptions.
  options.rotation = 1;
  viewer->SetOptions(options);
  EXPECT_EQ(page->pixelWidth, 1056);
  EXPECT_EQ(page->pixelHeight, 816);
  // A negative size never gives negative pixels.
  page->width = -10;
  // The page is still turned, so its width now feeds pixelHeight. That is why the height is the
  // value checked for being held at 0.
  page->ComputePixelSize();
  EXPECT_EQ(page->pixelHeight, 0);
}

TEST_F(ViewerTest, LargeDocumentsTakeEveryPageSizeFromTheFirst) {
  std::vector<std::pair<std::string, std::string>> pages(400, {"0 0 612 792", ""});
  // One page that differs from the rest shows whether its own size was read. It would be 300 * 96
  // / 72 = 400 px wide.
  pages[7].first = "0 0 300 300";
  ASSERT_TRUE(Open(PagesPdf(pages)));
  // 400 pages meet a threshold of 400, so the shortcut already applies at equality. One size
  // query, costing one page load, serves the whole document, and page 7 wrongly sized as 816 px is
  // the accepted price.
  MakeViewer(0, true, 400);
  EXPECT_EQ(view.sizeQueries, 1);
  EXPECT_EQ(view.pageLoads, 1);
  EXPECT_EQ(viewer->GetPageRenderer(7)->pixelWidth, 816);
  // The thumbnail panel reads every page.
  view.sizeQueries = view.pageLoads = 0;
  // With the shortcut off there is one query per page, and page 7 gets its true 400 px.
  MakeViewer(1, false, 0);
  EXPECT_EQ(view.sizeQueries, 400);
  EXPECT_EQ(viewer->GetPageRenderer(7)->pixelWidth, 400);
}

TEST_F(ViewerTest, EmptyViewportDoesNothingAndEmptyDocumentFinishesAtOnce) {
  ASSERT_TRUE(OpenPages(1));
  MakeViewer();
  // A zero width alone makes the viewport empty. Render must then return before it creates a
  // bitmap or raises any event.
  viewer->viewport = vl_rect(0, 0, 0, 100);
  viewer->Render();
  EXPECT_EQ(viewer->GetViewBitmap(), nullptr);
  EXPECT_TRUE(recorder.log.isEmpty());

  // A provider whose document has no pages.
  struct NoDoc : TestView {
    // Without a document the viewer has no page renderers, so the paint has nothing to wait for.
    pdf_document* GetDocument() override { return nullptr; }
  } empty;
  CRF_PDFViewer none(&empty, 0, true, 400);
  none.eventHandler = &recorder;
  none.viewport = vl_rect(0, 0, 50, 40);
  none.Render();
  ASSERT_NE(none.GetViewBitmap(), nullptr);
  EXPECT_EQ(none.GetViewBitmap()->width, 50);
  // The whole paint fits into the one Render call. No visible entry appears because there are no
  // pages, and the log was empty until here, so these five entries all come from the second
  // viewer.
  EXPECT_EQ(recorder.log, QStringList({"bitmap", "updated", "begin", "end", "done"}));
  EXPECT_EQ(none.ContinueRender(), 0);
  EXPECT_NE(none.GetSnapshot(), nullptr);
}

// A scrolled paint builds on the last finished view, whether or not anyone
// looked at the snapshot in between; a paint from scratch at the same place
// is the reference.
TEST_F(ViewerTest, AScrolledPaintMatchesAPaintFromScratch) {
  ASSERT_TRUE(OpenPages(3));
  // Copies the pixels out, because the viewer draws into its bitmap again later. Only width pixels
  // of each row are taken, so any padding at the end of a scanline never enters the comparison.
  auto pixels = [](const vl_dib* bitmap) {
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap->height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(bitmap->get_scanline(y));
      out.insert(out.end(), row, row + bitmap->width);
    }
    return out;
  };
  // Starts with a new viewer each time, so no snapshot from an earlier paint can leak into the
  // next run.
  auto start = [&] {
    MakeViewer();
    viewer->viewport = vl_rect(0, 0, 400, 300);
    viewer->GetLayout()->SetZoom(1, 0.25, -1, -1, true);
    viewer->GetLayout()->GoToPage(0, false);
  };
  start();
  // The scroll comes before the first paint, so there is no finished view to build on and every
  // pixel of the reference is drawn.
  viewer->GetLayout()->ScrollBy(0, 37, false);
  ASSERT_GT(Paint(), 0);
  const std::vector<uint32_t> reference = pixels(viewer->GetViewBitmap());

  // Fetching the snapshot must not be what makes it usable: the run that never asks for it has to
  // reuse the old view just as well.
  for (const bool askForSnapshot : {false, true}) {
    SCOPED_TRACE(askForSnapshot);
    start();
    ASSERT_GT(Paint(), 0);
    const std::vector<uint32_t> before = pixels(viewer->GetViewBitmap());
    if (askForSnapshot) {
      ASSERT_NE(viewer->GetSnapshot(), nullptr);
      EXPECT_EQ(pixels(viewer->GetSnapshot()), before);
    }
    viewer->GetLayout()->ScrollBy(0, 37, false);
    ASSERT_GT(Paint(), 0);
    // Only the uncovered strip was drawn anew.
    for (int i = 0; i < 3; ++i)
      for (const auto& tile : viewer->GetPageRenderer(i)->tiles) EXPECT_LE(tile->rect.height(), 37);
    // The comparison is exact. A seam between copied and new pixels, or a copy off by one row,
    // would show here.
    EXPECT_EQ(pixels(viewer->GetViewBitmap()), reference);
    ASSERT_NE(viewer->GetSnapshot(), nullptr);
    EXPECT_EQ(pixels(viewer->GetSnapshot()), reference);
  }
}

TEST_F(ViewerTest, ScrollingReusesTheSnapshotAndZoomingDropsIt) {
  ASSERT_TRUE(OpenPages(3));
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 400, 300);
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  layout->SetZoom(1, 0.25, -1, -1, true);
  layout->GoToPage(0, false);
  ASSERT_GT(Paint(), 0);
  EXPECT_TRUE(recorder.log.contains("done"));
  EXPECT_EQ(recorder.log.count("current 0"), 1);
  // Every Render reports every page's visibility; every step is bracketed.
  EXPECT_EQ(recorder.log.filter("visible").size(), 3);
  EXPECT_EQ(recorder.log.count("begin"), recorder.log.count("end"));
  ASSERT_NE(viewer->GetSnapshot(), nullptr);

  std::vector<int> visible;
  for (int i = 0; i < 3; ++i)
    if (viewer->GetPageRenderer(i)->visible) visible.push_back(i);
  // At this zoom page 0 covers rows 8 to 272 and page 1 starts at 280, so a 300-px viewport shows
  // two pages. The tile checks below need both cases: one page wholly covered by the old view and
  // one that is not.
  ASSERT_GE(visible.size(), 2u);

  // Cleared by hand, so the next check proves that the scroll itself sets it.
  viewer->dirty = false;
  layout->ScrollBy(0, 10, false);
  EXPECT_TRUE(viewer->dirty);
  EXPECT_TRUE(viewer->keepSnapshot);
  // Scrolling down by 10 moves the old picture up by 10 rows on the screen.
  EXPECT_EQ(viewer->snapshotY, -10);
  recorder.log.clear();
  viewer->Render();
  ASSERT_NE(viewer->GetSnapshot(), nullptr);
  for (int i : visible) {
    CRF_PageRenderer* page = viewer->GetPageRenderer(i);
    if (!page->visible) continue;
    // Only pages reaching into the uncovered bottom strip have a tile.
    vl_rect visiblePart = page->rect;
    visiblePart.intersect(viewer->viewport);
    // The old view at its new place covers rows -10 to 290, so only rows 290 to 300 are uncovered.
    // Page 0 now lies at -2 to 262 and leaves no piece, so it must have no tile. Page 1 shows rows
    // 270 to 300, and subtracting the old view leaves a single piece 10 rows high.
    vl_rect shot(0, -10, 400, 290), pieces[4];
    const int count = visiblePart.subtract(shot, pieces);
    std::vector<vl_rect> expected;
    for (int k = 0; k < count; ++k)
      if (!pieces[k].is_empty()) expected.push_back(pieces[k]);
    ASSERT_EQ(page->tiles.size(), expected.size()) << i;
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(page->tiles[k]->rect, expected[k]);
      EXPECT_EQ(page->tiles[k]->rect.height(), 10);
    }
  }
  // Runs the paint to its end, so the zoom below meets a finished view and not a half-drawn one.
  while (viewer->ContinueRender() != 0) {
  }

  // Pixels drawn at another scale cannot be moved into place, so the old view is given up and each
  // visible page gets one tile for its whole visible part.
  layout->SetZoom(1, 0.3, -1, -1, true);
  EXPECT_TRUE(viewer->dropSnapshot);
  viewer->Render();
  for (int i = 0; i < 3; ++i) {
    CRF_PageRenderer* page = viewer->GetPageRenderer(i);
    if (!page->visible) continue;
    vl_rect visiblePart = page->rect;
    visiblePart.intersect(viewer->viewport);
    ASSERT_EQ(page->tiles.size(), 1u);
    EXPECT_EQ(page->tiles[0]->rect, visiblePart);
  }
}

TEST_F(ViewerTest, PageFramesAreRaisedForWidenedRectangles) {
  ASSERT_TRUE(OpenPages(2));
  MakeViewer();
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  // Page 1 starts at 264 + 8 + 8 = 280 (height, gap, half slack): just
  // below a 280-px viewport, where only its widened frame meets it.
  viewer->viewport = vl_rect(0, 0, 400, 280);
  layout->SetZoom(1, 0.25, -1, -1, true);
  layout->GoToPage(0, false);
  vl_rect r1;
  layout->GetPageRect(r1, 1);
  // The viewport's last row is 279, so page 1 misses it by one pixel. The checks below mean
  // something only if this exact position holds.
  ASSERT_EQ(r1.top, 280);
  recorder.log.clear();
  Paint();
  EXPECT_TRUE(recorder.log.contains("frame 1"));
  // The frame is raised although the page itself is reported as not visible: the two decisions use
  // different rectangles.
  EXPECT_TRUE(recorder.log.contains("visible 1 0"));
}

TEST_F(ViewerTest, FailuresEndThePaintLoop) {
  ASSERT_TRUE(OpenPages(2));
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 400, 300);
  viewer->GetLayout()->SetZoom(1, 0.25, -1, -1, true);
  viewer->GetLayout()->GoToPage(0, false);
  view.refused = {1};
  // Forgetting the page already fetched makes the renderer ask the view again, and this time it is
  // refused.
  viewer->GetPageRenderer(1)->page = nullptr;
  ASSERT_GT(Paint(), 0);
  // A page that cannot be loaded ends with status 2, the same value as a page drawn to its end, so
  // the loop does not wait for it.
  EXPECT_EQ(viewer->GetPageRenderer(1)->status, 2);

  // A tile whose engine job ended failed makes its page finished too: a
  // page left mid-pass whose only tile failed.
  CRF_PageRenderer* page = viewer->GetPageRenderer(0);
  ASSERT_FALSE(page->tiles.empty());
  // Status and pending count are set together to imitate a paint with one page still running.
  // ContinueRender has to notice the failed tile, close the page and bring the count back to 0;
  // otherwise a widget that loops on its result would never stop.
  page->status = 1;
  viewer->pendingPages = 1;
  page->tiles[0]->renderer.state = pdf_progressive_renderer::state_failed;
  EXPECT_EQ(viewer->ContinueRender(), 0);
  // Status 3 tells a page closed by a failed tile from one that ended with status 2.
  EXPECT_EQ(page->status, 3);
  EXPECT_EQ(viewer->pendingPages, 0);
}

TEST_F(ViewerTest, TilesTakeBackgroundsAndAnnotations) {
  // A blank page with a square annotation whose appearance fills its box
  // red: 0..72 pt from the bottom-left, so the page's lower-left inch.
  TestPdf pdf;
  const std::string red = "1 0 0 rg 0 0 72 72 re f";
  // Objects are numbered in the order they are added, starting at 1: appearance 1, annotation 2,
  // page 3, catalog 4, page tree 5. The literal 5 in /Parent and /Pages and the 4 passed to Build
  // depend on that order, so a new object must go after these or the numbers must change.
  const int ap = pdf.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 72 72] /Length " + std::to_string(red.size()) +
                         " >>\nstream\n" + red + "\nendstream");
  const int annot =
      pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 72 72] /AP << /N " + std::to_string(ap) + " 0 R >> >>");
  const int page = pdf.Add("<< /Type /Page /Parent 5 0 R /MediaBox [0 0 144 144] /Annots [" +
                           std::to_string(annot) + " 0 R] >>");
  pdf.Add("<< /Type /Catalog /Pages 5 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  ASSERT_TRUE(Open(pdf.Build(4)));
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 300, 300);
  // Each case switches on at most one option, so a wrong colour points to a single cause. The two
  // colours are those of a pixel outside and a pixel inside the annotation.
  struct Case {
    int annots, checker, paper;
    uint32_t topLeft, bottomLeft;
  };
  // The page is 192 x 192 px; its top-left pixel is blank, 150 px down lies
  // in the annotation.
  const Case cases[] = {{0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
                        {1, 0, 0, 0xFFFFFFFF, 0xFFFF0000},
                        {0, 1, 0, 0xFFFCFCFC, 0xFFFCFCFC},
                        {0, 0, 1, 0xFF00FF00, 0xFF00FF00}};
  for (const Case& c : cases) {
    CRF_PDFViewerOptions options = viewer->options;
    options.renderAnnots = c.annots;
    options.checkerBackground = c.checker;
    options.paperColor = c.paper;
    viewer->SetOptions(options);
    // Set in every case, though only the paperColor case may show green; in the others a green
    // pixel would mean the option was ignored.
    viewer->renderOptions.back_color = 0x00FF00;  // green, 0x00BBGGRR
    viewer->GetLayout()->SetPageLayout(0, 1);
    viewer->GetLayout()->SetZoom(2, 1, -1, -1, true);
    viewer->GetLayout()->GoToPage(0, false);
    ASSERT_GT(Paint(), 0);
    vl_rect rect;
    viewer->GetLayout()->GetPageRect(rect, 0);
    // 144 pt at 96 dpi is 192 px, and the annotation's 72 pt are the lower 96 rows, 96 to 192.
    ASSERT_EQ(rect.width(), 192);
    EXPECT_EQ(Pixel(viewer->GetViewBitmap(), rect.left, rect.top), c.topLeft);
    // The alpha byte is forced to opaque here, so just the colour counts for this pixel. On the
    // checkerboard, row 150 is a multiple of the 10-px tile, so column 2 falls on a light square
    // as the corner does.
    EXPECT_EQ(Pixel(viewer->GetViewBitmap(), rect.left + 2, rect.top + 150) | 0xFF000000u, c.bottomLeft);
  }
}

TEST_F(ViewerTest, PagesRenderInStepsAndUnfinishedTilesAreDropped) {
  std::string content;
  // As i stays below 400, neither remainder changes it: the squares run diagonally from (0, 0) to
  // (399, 399). Their number gives the renderer many objects between which it can stop.
  for (int i = 0; i < 400; ++i) content += std::to_string(i % 600) + " " + std::to_string(i % 780) + " 5 5 re f ";
  ASSERT_TRUE(Open(PagesPdf({{"0 0 612 792", content}})));
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 500, 400);
  viewer->GetLayout()->GoToPage(0, false);
  // Every question to the pause finds the budget spent.
  static uint32_t clock = 0;
  CRF_PageRenderer* page = viewer->GetPageRenderer(0);
  // Each call moves the clock on by 1000 ticks, so the result depends on neither the machine's
  // speed nor real time.
  page->pause.ticks = [] { return clock += 1000; };
  viewer->Render();
  // Status 1 is a page begun but not finished. ContinueRender answers 1 for as long as such work
  // is left.
  EXPECT_EQ(page->status, 1);
  EXPECT_EQ(viewer->ContinueRender(), 1);
  EXPECT_FALSE(recorder.log.contains("done"));
  // A zoom while the job runs drops its tile mid-job.
  viewer->GetLayout()->SetZoom(1, 0.5, -1, -1, true);
  viewer->Render();
  int steps = 1;
  while (viewer->ContinueRender() != 0) ASSERT_LT(++steps, 1000);
  // The job started after the zoom must also have stopped and resumed, which shows that dropping
  // the first tile left the renderer able to work in steps.
  EXPECT_GT(steps, 2);
  EXPECT_EQ(page->status, 2);
  EXPECT_TRUE(recorder.log.contains("done"));
}

TEST_F(ViewerTest, CheckerTileAndBoardAreAnchoredAtThePage) {
  ASSERT_TRUE(OpenPages(1));
  MakeViewer();
  vl_dib* tile = viewer->GetCheckerTile();
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->width, 10);
  struct Case {
    int x, y;
    uint32_t color;
  };
  // The tile is made of 5-px squares, and a pixel is light where x / 5 + y / 5 is even. For (9, 9)
  // that is 1 + 1 = 2, light; for (9, 4) it is 1 + 0 = 1, dark.
  for (const Case& c : {Case{0, 0, 0xFFFCFCFC}, Case{4, 4, 0xFFFCFCFC}, Case{5, 0, 0xFFCCCCCC},
                        Case{0, 5, 0xFFCCCCCC}, Case{9, 9, 0xFFFCFCFC}, Case{9, 4, 0xFFCCCCCC}})
    EXPECT_EQ(Pixel(tile, c.x, c.y), c.color) << c.x << "," << c.y;

  vl_dib board;
  ASSERT_TRUE(board.create(30, 30, VL_DIB_ARGB));
  vl_render_device device;
  ASSERT_TRUE(device.attach(&board, 0, 0, nullptr, false));
  // A tile 3 px right of the page's left: its x 0 is the page's x 3.
  viewer->GetPageRenderer(0)->DrawCheckerboard(&device, 3, 0);
  // Board x 1 is page x 4, the last column of a light square, and board x 2 is page x 5, where the
  // dark one starts. Without the offset the change would come at x 5, and neighbouring tiles would
  // show a seam.
  EXPECT_EQ(Pixel(&board, 0, 0), 0xFFFCFCFCu);
  EXPECT_EQ(Pixel(&board, 1, 0), 0xFFFCFCFCu);
  EXPECT_EQ(Pixel(&board, 2, 0), 0xFFCCCCCCu);
  // A negative offset keeps the remainder's sign: -3 % 10 is -3, so x 0 is
  // column 3 of the tile... shifted by +3: the page's x -3.
  viewer->GetPageRenderer(0)->DrawCheckerboard(&device, -3, 0);
  // Board x 2 is page x -1, the end of a dark square; x 3 is page x 0, where a light one begins; x
  // 8 is page x 5, dark again. The pattern thus runs on unbroken to the left of the page's edge.
  EXPECT_EQ(Pixel(&board, 2, 0), 0xFFCCCCCCu);
  EXPECT_EQ(Pixel(&board, 3, 0), 0xFFFCFCFCu);
  EXPECT_EQ(Pixel(&board, 8, 0), 0xFFCCCCCCu);
}

TEST_F(ViewerTest, ContentBoxOfBlankAndDrawnPages) {
  ASSERT_TRUE(Open(PagesPdf({{"0 0 612 792", ""}, {"0 0 612 792", "0 0 1 rg 72 648 72 72 re f"}})));
  MakeViewer();
  vl_rect box;
  float x = 0, y = 0;
  // A page with nothing drawn has no content box, and callers learn that from the result, not from
  // an empty rectangle.
  EXPECT_FALSE(viewer->GetPageRenderer(0)->FindContentBox(box, x, y));
  ASSERT_TRUE(viewer->GetPageRenderer(1)->FindContentBox(box, x, y));
  // 72..144 pt is 96..192 px at 96 dpi; the top 720 pt is 96 px down.
  EXPECT_EQ(box, vl_rect(94, 94, 194, 194));
  EXPECT_NEAR(x, 70.5f, 0.01f);
  EXPECT_NEAR(y, 721.5f, 0.01f);
}

// ---- layout

// A destination array from tokens such as "1 /XYZ 0 792 null".
pdf_object* Dest(const char* text) {
  // The array belongs to the caller, who has to release it after use.
  pdf_object_array* array = pdf_new_array();
  for (const QString& token : QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (token.startsWith(QLatin1Char('/'))) {
      const QByteArray name = token.mid(1).toLatin1();
      pdf_object_array::add_name(array, vl_bytestring::construct(name.constData(), name.size()));
    } else if (token == QLatin1String("null")) {
      // The order of these tests sets the object type: a dot makes a real number, and whatever is
      // left is read as an integer. So "1.5" becomes a number and "792" an integer.
      pdf_object_array::add_object(array, pdf_new_null());
    } else if (token.contains(QLatin1Char('.'))) {
      pdf_object_array::add_number(array, token.toFloat());
    } else {
      pdf_object_array::add_integer(array, token.toInt());
    }
  }
  return array;
}

// One row of the placement table: the layout asked for, and the row and column each page should
// get. resultLayout is the layout left in the options afterwards, which can differ from the one
// requested.
struct Placement {
  int layout, columns, pages;
  bool cover, reverse;
  std::vector<std::pair<int, int>> rowColumn;  // per page
  int resultLayout;
};

TEST_F(ViewerTest, PagesArePlacedInRowsAndColumns) {
  // With a cover, page 0 stands alone in column 1 and the rest count from there: page 3 has (3 +
  // 1) / 2 = row 2 and column 0. Reverse order turns the rows round, so page 0 of three gets row
  // 2. In the last two cases the request is reduced: one page ends as layout 0, and one column as
  // layout 1.
  const Placement cases[] = {
      {2, 2, 5, false, false, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}, 2},
      {3, 2, 4, true, false, {{0, 1}, {1, 0}, {1, 1}, {2, 0}}, 3},
      {1, 2, 3, false, true, {{2, 0}, {1, 0}, {0, 0}}, 1},
      {2, 2, 1, false, false, {{0, 0}}, 0},
      {3, 1, 3, false, false, {{0, 0}, {1, 0}, {2, 0}}, 1},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout << "/" << c.pages);
    document = nullptr;
    // The viewer's renderers belong to the previous round's document, so it is dropped before
    // another one is opened.
    viewer.reset();
    ASSERT_TRUE(OpenPages(c.pages));
    MakeViewer();
    viewer->viewport = vl_rect(0, 0, 800, 600);
    CRF_PDFViewerLayout* layout = Layout();
    layout->SetPageLayout(c.layout, c.columns);
    viewer->options.coverPage = c.cover;
    layout->SetReverseOrder(c.reverse);
    layout->GoToPage(0, false);
    // Read after GoToPage, since the reduced layout shows in the options once the pages have been
    // placed.
    EXPECT_EQ(viewer->options.pageLayout, c.resultLayout);
    for (int i = 0; i < c.pages; ++i) {
      EXPECT_EQ(layout->GetPageRow(i), c.rowColumn[i].first) << i;
      EXPECT_EQ(layout->GetPageColumn(i), c.rowColumn[i].second) << i;
    }
  }
}

TEST_F(ViewerTest, FacingPagesMeetInTheMiddle) {
  ASSERT_TRUE(OpenPages(5));
  // The sizes have to be in place before MakeViewer, because the viewer asks for them while it is
  // being built. The two narrow pages sit in different columns, one on each side of the gap.
  view.sizes = {{0, {306, 792}}, {3, {306, 792}}};
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 1000, 600);
  CRF_PDFViewerLayout* layout = Layout();
  layout->SetPageLayout(3, 2);
  layout->SetZoom(1, 0.5, -1, -1, true);
  layout->GoToPage(0, false);
  vl_rect r0, r1, r2, r3;
  layout->GetPageRect(r0, 0);
  layout->GetPageRect(r1, 1);
  layout->GetPageRect(r2, 2);
  layout->GetPageRect(r3, 3);
  // Page 0 (half width) is right-aligned against the gap; page 3 (half
  // width, odd column) left-aligned.
  EXPECT_EQ(r1.left - r0.right, viewer->options.spacingB);
  EXPECT_EQ(r3.left, r1.left);
  // A full page at half zoom is 816 / 2 = 408 px wide and a narrow one 204. Both pages of the left
  // column end at the same right edge, which is what keeps the pairs together in the middle.
  EXPECT_EQ(r2.right - r2.left, 408);
  EXPECT_EQ(r0.right - r0.left, 204);
  EXPECT_EQ(r0.right, r2.right);
}

TEST_F(ViewerTest, ZoomModesAndLimits) {
  ASSERT_TRUE(OpenPages(2));
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 800, 600);
  CRF_PDFViewerLayout* layout = Layout();
  // 100 is above the upper limit and is held at 64.
  layout->SetZoom(1, 100, -1, -1, true);
  EXPECT_DOUBLE_EQ(viewer->options.zoom, 64);
  viewer->options.zoom = 0.01;
  // Mode 2 fixes the zoom at 1, so the 0.01 written into the options is replaced when the layout
  // is next computed.
  viewer->options.zoomMode = 2;
  layout->GoToPage(0, false);
  EXPECT_DOUBLE_EQ(viewer->options.zoom, 1.0);
  viewer->options.zoomMode = 7;  // the content fit keeps the clamp with fit clear
  viewer->options.zoom = 0.01;
  viewer->options.pageLayout = 3;  // neither 0 nor 1: mode 7 keeps the zoom
  viewer->options.facing = 1;
  // The options were written directly and not through a setter, so the rows already computed must
  // be thrown away by hand before GoToPage.
  layout->InvalidateRows(0);
  layout->GoToPage(0, false);
  // Mode 7 has nothing to fit in this layout, but the lower limit still applies and lifts 0.01 to
  // 0.08.
  EXPECT_DOUBLE_EQ(viewer->options.zoom, 0.08);
  // Fit width: (800 - 16 - 8) / (816 + 816).
  layout->SetZoom(4, 0, -1, -1, true);
  // Two pages of 816 px share the width because facing is set; the 16 is the slack around them and
  // the 8 the gap between.
  EXPECT_DOUBLE_EQ(viewer->options.zoom, 776.0 / 1632.0);
  // Fit height: (600 - 16) / 1056.
  layout->SetZoom(5, 0, -1, -1, true);
  EXPECT_DOUBLE_EQ(viewer->options.zoom, 584.0 / 1056.0);
}

TEST_F(ViewerTest, FitZoomsWithZeroSizesKeepTheZoom) {
  ASSERT_TRUE(OpenPages(1));
  // A page of zero size would make each fit a division by zero. The previous zoom has to survive
  // instead.
  view.sizes = {{0, {0, 0}}};
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 800, 600);
  CRF_PDFViewerLayout* layout = Layout();
  layout->SetZoom(1, 1.5, -1, -1, true);
  for (int mode : {3, 4, 5}) {
    layout->SetZoom(mode, 0, -1, -1, true);
    EXPECT_DOUBLE_EQ(viewer->options.zoom, 1.5) << mode;
  }
  // Mode 6 on a page without area is ignored too, even though it brings a zoom of its own.
  layout->SetZoom(6, 2.0, 0, 0, true);
  EXPECT_DOUBLE_EQ(viewer->options.zoom, 1.5);
  layout->GoToPage(0, false);
  // Catches an infinity or a NaN that a later layout pass could still have let in.
  EXPECT_TRUE(std::isfinite(viewer->options.zoom));
  vl_rect rect;
  layout->GetPageRect(rect, 0);
  EXPECT_EQ(rect.width(), 0);
}

TEST_F(ViewerTest, DestinationsSetPageAndZoom) {
  ASSERT_TRUE(OpenPages(3));
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 800, 600);
  CRF_PDFViewerLayout* layout = Layout();
  // A zoom that differs from every expected value, so the first case has to change it.
  layout->SetZoom(1, 1.25, -1, -1, true);
  layout->GoToPage(0, false);
  struct Case {
    const char* dest;
    int mode;
    double zoom;
    int page;
  };
  // The cases run in sequence and each starts from the state left by the one before. A zoom of 0
  // or null keeps the current one, so the second and third rows still show 1.0 from the first. The
  // last three forms turn the page but leave the 1.5 of the fourth row alone. The leading number
  // is a page index counted from 0.
  const Case cases[] = {
      {"1 /XYZ 0 792 1", 2, 1.0, 1},
      {"2 /XYZ 0 792 0", 2, 1.0, 2},
      {"0 /XYZ null null null", 2, 1.0, 0},
      {"1 /XYZ 0 792 1.5", 1, 1.5, 1},
      {"2 /FitB", 1, 1.5, 2},
      {"0 /FitBV 100", 1, 1.5, 0},
      {"1 /Nonsense", 1, 1.5, 1},
  };
  for (const Case& c : cases) {
    pdf_object* dest = Dest(c.dest);
    layout->GoToDest(dest);
    // Released as soon as GoToDest returns; the layout's new state is checked after the array is
    // gone.
    pdf_object::release(dest);
    EXPECT_EQ(viewer->options.zoomMode, c.mode) << c.dest;
    EXPECT_DOUBLE_EQ(viewer->options.zoom, c.zoom) << c.dest;
    EXPECT_EQ(layout->GetCurrentPage(), c.page) << c.dest;
  }
}

TEST_F(ViewerTest, SinglePageScrollingTurnsPages) {
  ASSERT_TRUE(OpenPages(3));
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 900, 600);
  CRF_PDFViewerLayout* layout = Layout();
  layout->SetPageLayout(0, 1);
  layout->SetZoom(2, 1, -1, -1, true);
  layout->GoToPage(0, false);
  ASSERT_EQ(layout->GetCurrentPage(), 0);
  const int V = layout->GetVerticalSlack();
  const int bandEnd = 1056 + V;  // band 0 ends after page 0's height and one slack
  // Down past the page's end: stop at the end.
  layout->SetScrollY(bandEnd - 620, false, false);
  layout->ScrollBy(0, 50, false);
  EXPECT_EQ(layout->GetCurrentPage(), 0);
  EXPECT_EQ(layout->GetScrollY(), bandEnd - 600);
  // The log is joined into one string so that a flip to any page would be found, whatever its
  // number.
  EXPECT_FALSE(recorder.log.join(" ").contains("flipped"));
  // The next scroll turns the page and shows its top.
  layout->ScrollBy(0, 50, false);
  EXPECT_EQ(layout->GetCurrentPage(), 1);
  // The distance is not carried over: the new page begins exactly at its band's start and not 50
  // px into it.
  EXPECT_EQ(layout->GetScrollY(), bandEnd);
  EXPECT_TRUE(recorder.log.contains("flipped 1"));
  vl_rect rect;
  layout->GetPageRect(rect, 1);
  EXPECT_EQ(rect.top, V / 2);
  // Up from the top shows the previous page's end.
  layout->ScrollBy(0, -50, false);
  EXPECT_EQ(layout->GetCurrentPage(), 0);
  // Going back lands at the end of the previous page, again whatever the distance, so reading
  // backwards skips nothing.
  EXPECT_EQ(layout->GetScrollY(), bandEnd - 600);
}

TEST_F(ViewerTest, HistoryKeepsDistinctStatesAndRestoresScroll) {
  ASSERT_TRUE(OpenPages(3));
  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 800, 600);
  CRF_PDFViewerLayout* layout = Layout();
  layout->SetZoom(1, 0.5, -1, -1, true);
  layout->GoToPage(0, false);
  layout->ScrollBy(0, 123, false);
  // A position that is no page's start, so restoring just the page would not be enough to pass.
  const int savedY = layout->GetScrollY();
  layout->PushHistory();
  // Pushing an unchanged state adds nothing, which leaves the count at 1.
  layout->PushHistory();
  EXPECT_EQ(layout->GetHistoryCount(), 1);
  layout->GoToPage(2, false);
  layout->PushHistory();
  layout->SetZoom(1, 0.75, -1, -1, true);
  layout->PushHistory();
  ASSERT_EQ(layout->GetHistoryCount(), 3);
  // Three states are stored and the last is current, so two steps lead back to the first, where no
  // further step is possible.
  layout->GoBack();
  layout->GoBack();
  EXPECT_FALSE(layout->CanGoBack());
  EXPECT_TRUE(layout->CanGoForward());
  EXPECT_EQ(layout->GetScrollY(), savedY);
  EXPECT_DOUBLE_EQ(viewer->options.zoom, 0.5);
  layout->ScrollBy(0, 40, false);
  // A new state pushed from the first entry drops the two ahead of it: 1 kept + 1 new = 2, with
  // nothing left to go forward to.
  layout->PushHistory();
  EXPECT_EQ(layout->GetHistoryCount(), 2);
  EXPECT_FALSE(layout->CanGoForward());
}

// ---- thumbnail panel

TEST_F(ViewerTest, PanelFlowsLetterCells) {
  ASSERT_TRUE(OpenPages(5));
  MakeViewer(1, false, 0);
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  // At one eighth a letter page is 102 x 132 px. Its cell adds 20 to the width and 31 to the
  // height, which gives the 122 x 163 expected below.
  viewer->options.zoom = 0.125;
  struct Case {
    int viewportWidth;
    int perRow;
  };
  // Three cells need 10 + 3 * 122 = 376 px and a fourth would pass 400. A viewport of 100 is
  // narrower than one cell and still gets one per row. At 1000 there is room for more than five,
  // but there are only five pages.
  for (const Case& c : {Case{400, 3}, Case{100, 1}, Case{1000, 5}}) {
    viewer->viewport = vl_rect(0, 0, c.viewportWidth, 300);
    layout->GoToPage(0, false);
    for (int i = 0; i < 5; ++i) {
      vl_rect cell;
      layout->GetPageCellRect(cell, i);
      EXPECT_EQ(cell.width(), 122);
      EXPECT_EQ(cell.height(), 163);
      // With three per row, page 4 is in column 1 of row 1: left 10 + 122 = 132, top 20 + 163 =
      // 183.
      EXPECT_EQ(cell.left, 10 + (i % c.perRow) * 122) << c.viewportWidth << " " << i;
      EXPECT_EQ(cell.top, 20 + (i / c.perRow) * 163) << c.viewportWidth << " " << i;
    }
  }
  // The thumbnail of a letter page fills its area's height, centred.
  vl_rect thumb;
  layout->GetPageRect(thumb, 0);
  // The thumbnail begins 5 px below its cell's top at 20. Its height, 163 - 31 = 132, is the full
  // 1056 / 8.
  EXPECT_EQ(thumb.top, 25);
  EXPECT_EQ(thumb.height(), 163 - 31);
}

TEST_F(ViewerTest, PanelWithoutPagesKeepsSizeAndScroll) {
  struct NoDoc : TestView {
    pdf_document* GetDocument() override { return nullptr; }
  } empty;
  CRF_PDFViewer none(&empty, 1, false, 0);
  auto* layout = static_cast<CRF_PDFViewerPanelLayout*>(none.GetLayout());
  // Values no layout would produce here, so any recomputation for the empty document would show.
  layout->contentWidth = 77;
  layout->contentHeight = 88;
  layout->scrollY = 5;
  none.viewport = vl_rect(0, 0, 100, 100);
  layout->GoToPage(0, false);
  EXPECT_TRUE(layout->cells.empty());
  EXPECT_EQ(layout->GetContentWidth(), 77);
  EXPECT_EQ(layout->GetContentHeight(), 88);
  EXPECT_EQ(layout->GetScrollY(), 5);
  // Lower content than the viewport: a set position goes negative, a
  // relative scroll stops at 0.
  layout->SetScrollY(0, false, false);
  // The largest position is the content height less the viewport height, 88 - 100 = -12, and that
  // limit wins over the requested 0.
  EXPECT_EQ(layout->GetScrollY(), -12);
  EXPECT_EQ(layout->ScrollBy(0, 3, false), 0);
}

// ---- outside oracle

std::vector<uint8_t> ReadPpm(const QString& file, int& width, int& height) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = f.readAll();
  // P6\n<w> <h>\n255\n
  int fields = 0, pos = 2, values[3] = {0, 0, 0};
  while (fields < 3 && pos < data.size()) {
    while (pos < data.size() && QChar(data[pos]).isSpace()) ++pos;
    int v = 0;
    while (pos < data.size() && QChar(data[pos]).isDigit()) v = v * 10 + (data[pos++] - '0');
    values[fields++] = v;
  }
  // Exactly one whitespace byte separates the header from the pixels. Skipping more would be
  // wrong, because a pixel byte can have the value of a space or newline.
  ++pos;
  width = values[0];
  height = values[1];
  return std::vector<uint8_t>(data.begin() + pos, data.end());
}

// Fraction of pixels of the page area that differ by more than 40 in a channel.
double Mismatch(const vl_dib* view, const vl_rect& pageRect, const std::vector<uint8_t>& ppm, int pw, int ph) {
  int bad = 0, total = 0;
  // The loops cover just the part of the page that lies inside the view, since the page may start
  // above or end below it.
  for (int y = std::max(0, pageRect.top); y < std::min(view->height, pageRect.bottom); ++y)
    for (int x = std::max(0, pageRect.left); x < std::min(view->width, pageRect.right); ++x) {
      const int px = x - pageRect.left, py = y - pageRect.top;
      // Points beyond the reference image are left out of the total as well, so they count neither
      // for nor against the match.
      if (px >= pw || py >= ph) continue;
      const uint32_t v = Pixel(view, x, y);
      // The reference rows are packed, three bytes per pixel in the order red, green, blue.
      const uint8_t* o = &ppm[(static_cast<size_t>(py) * pw + px) * 3];
      const int dr = std::abs(static_cast<int>((v >> 16) & 0xFF) - o[0]);
      const int dg = std::abs(static_cast<int>((v >> 8) & 0xFF) - o[1]);
      const int db = std::abs(static_cast<int>(v & 0xFF) - o[2]);
      ++total;
      if (std::max({dr, dg, db}) > 40) ++bad;
    }
  // If no pixel was compared the result is 1.0, a complete mismatch, so a page outside the view
  // cannot pass the test by accident.
  return total ? static_cast<double>(bad) / total : 1.0;
}

TEST_F(ViewerTest, PageAreaMatchesPdftoppm) {
  if (!vl_test::oracle_present("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  ASSERT_TRUE(Open(PagesPdf({{"0 0 612 792", kShapes}}), QStringLiteral("oracle.pdf")));
  QProcess tool;
  // 96 dpi matches a viewer zoom of 1, so the pixels can be compared one to one without scaling.
  tool.start(QStringLiteral("pdftoppm"), {"-r", "96", path, Path("oracle")});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0);
  int pw = 0, ph = 0;
  const std::vector<uint8_t> ppm = ReadPpm(Path("oracle-1.ppm"), pw, ph);
  ASSERT_EQ(pw, 816);
  ASSERT_EQ(ph, 1056);

  MakeViewer();
  viewer->viewport = vl_rect(0, 0, 900, 700);
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  layout->SetPageLayout(0, 1);
  layout->SetZoom(1, 1.0, -1, -1, true);
  layout->GoToPage(0, false);
  ASSERT_GT(Paint(), 0);
  vl_rect rect;
  layout->GetPageRect(rect, 0);
  ASSERT_EQ(rect.width(), 816);
  // At most 2 pixels in 1000 may differ, which leaves room for edges that two renderers smooth
  // differently.
  EXPECT_LT(Mismatch(viewer->GetViewBitmap(), rect, ppm, pw, ph), 0.002);

  // The second comparison covers a view put together from moved and newly drawn pixels, while the
  // first covers one drawn in full.
  layout->ScrollBy(0, 10, false);
  viewer->Render();
  ASSERT_NE(viewer->GetSnapshot(), nullptr);
  while (viewer->ContinueRender() != 0) {
  }
  // The scroll moved the page by 10 rows, so its rectangle has to be fetched again before the
  // pixels are matched up.
  layout->GetPageRect(rect, 0);
  EXPECT_LT(Mismatch(viewer->GetViewBitmap(), rect, ppm, pw, ph), 0.002);
}

}  // namespace

// A long document made the way form producers write one: a text field with a
// kid widget and an existing appearance on the first page, the same font on
// every page, and shapes.
struct LongForm {
  std::string bytes;
  // The object number of the text field, by which a test can look the field up again in the opened
  // document.
  int field = 0;
};

LongForm LongFormPdf(int pageCount) {
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // Field and widget name each other, and the widget also names the first page, which in turn
  // lists the widget. Reserved numbers let these references be written before the bodies exist.
  const int field = pdf.Reserve();
  const int widget = pdf.Reserve();
  const std::string empty = "/Tx BMC\nEMC";
  // The box has the size of the widget's rectangle: 300 - 72 = 228 by 730 - 700 = 30. The
  // appearance itself draws nothing, so any text seen there later comes from setting the value.
  const int appearance = pdf.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 228 30] /Resources << >> /Length " +
                                 std::to_string(empty.size()) + " >>\nstream\n" + empty + "\nendstream");
  std::string kids;
  int firstPage = 0;
  for (int i = 0; i < pageCount; ++i) {
    const std::string content = std::string(kShapes) + " BT /F1 24 Tf 72 400 Td (Page " + std::to_string(i + 1) +
                                ") Tj ET";
    const int stream = pdf.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                               "\nendstream");
    // Just the first page carries the widget, so its annotations have to survive while all later
    // pages are visited.
    const std::string annots = i == 0 ? " /Annots [" + std::to_string(widget) + " 0 R]" : "";
    const int page = pdf.Add("<< /Type /Page /Parent " + std::to_string(root) +
                             " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                             " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R" + annots + " >>");
    if (i == 0) firstPage = page;
    kids += std::to_string(page) + " 0 R ";
  }
  pdf.Set(field, "<< /FT /Tx /T (name) /Kids [" + std::to_string(widget) + " 0 R] /DA (/Helv 12 Tf 0 g) >>");
  pdf.Set(widget, "<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(field) + " 0 R /P " +
                      std::to_string(firstPage) + " 0 R /Rect [72 700 300 730] /F 4 /AP << /N " +
                      std::to_string(appearance) + " 0 R >> >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm << /Fields [" +
                       std::to_string(field) + " 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv " +
                       std::to_string(font) + " 0 R >> >> >> >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
  return {pdf.Build(catalog), field};
}

TEST_F(ViewerTest, ScrollingEveryPageKeepsOnlyTheWindowAroundTheViewParsed) {
  const int pageCount = 2000;
  // 2000 pages are well above the viewer's threshold of 400, so sizes come from the first page and
  // building the viewer does not load the rest.
  const LongForm form = LongFormPdf(pageCount);
  ASSERT_TRUE(Open(form.bytes, QStringLiteral("long.pdf")));
  CRF_InterForm* interForm = document->GetInterForm(1);
  ASSERT_NE(interForm, nullptr);
  ASSERT_EQ(interForm->SetFieldValue(Wide(QStringLiteral("name")), Wide(QStringLiteral("Alice Example"))), 1);
  MakeViewer();
  CRF_PDFViewerOptions options = viewer->options;
  options.renderAnnots = 1;  // the widget's appearance, value and all
  viewer->SetOptions(options);
  viewer->viewport = vl_rect(0, 0, 400, 300);
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  layout->SetZoom(1, 0.25, -1, -1, true);
  // Counts the pages whose content is parsed at this moment. A page never visited may have no list
  // or no page behind it, so both are checked before parse_state, where 0 means unparsed.
  auto parsedPages = [&] {
    int parsed = 0;
    for (int i = 0; i < pageCount; ++i) {
      const CRF_PageAnnotList* list = document->PeekPageAnnotList(i);
      if (list && list->GetPage() && list->GetPage()->parse_state != 0) ++parsed;
    }
    return parsed;
  };
  // The first page's pixels, value drawn, before the walk.
  auto firstPagePixels = [&] {
    layout->GoToPage(0, false);
    // A lambda that returns a value cannot use ASSERT, so a failed paint is recorded here and the
    // caller checks that the result is not empty.
    EXPECT_GT(Paint(), 0);
    const vl_rect r = viewer->GetPageRenderer(0)->rect;
    std::vector<uint32_t> pixels;
    for (int y = std::max(0, r.top); y < std::min(r.bottom, 300); ++y)
      for (int x = std::max(0, r.left); x < std::min(r.right, 400); ++x) pixels.push_back(Pixel(viewer->GetViewBitmap(), x, y));
    return pixels;
  };
  const std::vector<uint32_t> before = firstPagePixels();
  ASSERT_FALSE(before.empty());
  const CRF_PageAnnotList* firstList = document->PeekPageAnnotList(0);
  // A letter page is 264 pixels tall at a quarter of 96 dpi: the viewport
  // and two viewports either side (1,500 pixels) meet at most 7 pages.
  int most = 0;
  // Steps of three pages are 3 * 272 = 816 px, less than the 1,500-px window, so successive
  // windows overlap: some pages must stay parsed while others are let go.
  for (int page = 0; page < pageCount; page += 3) {
    layout->GoToPage(page, false);
    ASSERT_GT(Paint(), 0) << page;
    most = std::max(most, parsedPages());
  }
  // The walk ends at index 1998, so the last page needs its own visit. It also leaves the first
  // page far outside the window.
  layout->GoToPage(pageCount - 1, false);
  ASSERT_GT(Paint(), 0);
  EXPECT_LE(most, 7);
  // The lower bound shows that the counter does see parsed pages; with a counter stuck at 0 the
  // upper bound would pass for nothing.
  EXPECT_GE(most, 2);
  // The field kept its value; its page comes back drawn as before.
  pdf_object* field = document->GetPDFDocument()->get_indirect_object(form.field);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_unicode_text(pdf_as_dictionary(field), "V").view().to_std(), u"Alice Example");
  // The first page has to be parsed again for this paint, and the result must equal the earlier
  // one pixel for pixel, value included.
  EXPECT_EQ(firstPagePixels(), before);
  // The page model lived on; only its parsed content went and came back.
  EXPECT_EQ(document->PeekPageAnnotList(0), firstList);
}

TEST_F(ViewerTest, AViewKeepsAPageAnotherViewLetsGo) {
  ASSERT_TRUE(OpenPages(40));
  MakeViewer();
  // A second viewer over the same view and document, so both use the same page objects. It is a
  // local and is gone before TearDown detaches the view.
  CRF_PDFViewer second(&view, 0, true, 400);
  for (CRF_PDFViewer* v : {viewer.get(), &second}) {
    v->viewport = vl_rect(0, 0, 400, 300);
    v->GetLayout()->SetZoom(1, 0.25, -1, -1, true);
    v->GetLayout()->GoToPage(0, false);
    v->Render();
    // Paint drives only the fixture's viewer, so the loop is written out here to serve both.
    while (v->ContinueRender() != 0) {
    }
  }
  pdf_page* first = document->PeekPageAnnotList(0)->GetPage();
  ASSERT_EQ(first->parse_state, 2);
  // Each viewer that shows the page holds its content once. The parsed state may go only when the
  // last hold is given back.
  EXPECT_EQ(first->content_holds, 2);
  // The first view moves far away: the second still shows page 1.
  viewer->GetLayout()->GoToPage(39, false);
  ASSERT_GT(Paint(), 0);
  // Page 39 lies 39 * 272 = 10,608 px further down, far outside the first viewer's window, so that
  // viewer gives up its hold and the other one's keeps the content parsed.
  EXPECT_EQ(first->content_holds, 1);
  EXPECT_EQ(first->parse_state, 2);
  second.GetLayout()->GoToPage(39, false);
  second.Render();
  while (second.ContinueRender() != 0) {
  }
  // With no holds left the content is dropped, but the page object itself lives on, which is why
  // it can still be read through the same pointer.
  EXPECT_EQ(first->content_holds, 0);
  EXPECT_EQ(first->parse_state, 0);
}
