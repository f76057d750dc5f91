// The thumbnail view's paint against the engine's progressive renderer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/text_pages_document.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_thumbnail_widget.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"

namespace {

// Times two ways of drawing the same twelve small pages. A session made on first use writes the
// PDF into a private home, opens it in a reader and hands the document to a page canvas and a
// thumbnail view, painting both once. The engine row takes its page objects from the canvas and
// its rectangles from the thumbnail layout, then renders straight into a bitmap; the view row
// repaints the widget into an image. Both rows share that session and are skipped when its set-up
// stopped early.
constexpr int kPages = 12;


// One application, reader, document, canvas and thumbnail view.
struct Session {
  Session() {
    RF_EnsureTestApplication();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    const QString path = home.Path(QStringLiteral("thumbnails.pdf"));
    QFile file(path);
    const std::string bytes = bench_text_pages::DocumentBytes(kPages);
    // A return here or further down leaves the view unmade or without a viewer, and Ready then
    // reports false.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) return;
    file.close();
    reader = std::make_unique<RF_TestReader>();
    const QString native = QDir::toNativeSeparators(path);
    document = reader->OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(native.utf16()), native.size()), 0);
    if (!document) return;
    canvas = std::make_unique<VellumPDFView>();
    canvas->resize(809, 700);
    canvas->SetDocument(nullptr, document, nullptr);
    QImage canvasImage(canvas->size(), QImage::Format_RGB32);
    canvas->render(&canvasImage);
    view = std::make_unique<VellumThumbnailView>();
    view->resize(360, 1400);
    view->SetDocument(document);
    if (!view->GetViewer()) return;
    // Two columns of cells (167 x 221 at 96 DPI), as many rows as it takes:
    // all twelve on one screen.
    vl_rect cell;
    // The cell is measured once the viewer exists. With the cell size above, the view becomes 2 *
    // 167 + 20 = 354 wide and 20 + 6 * 221 + 10 = 1356 high.
    view->GetViewer()->GetLayout()->GetPageCellRect(cell, 0);
    view->resize(2 * (cell.right - cell.left) + 20, 20 + (kPages / 2) * (cell.bottom - cell.top) + 10);
    image = QImage(view->size(), QImage::Format_RGB32);
    view->render(&image);
  }
  ~Session() {
    // The views hold the reader's document, so they go before the reader, and the application's
    // references are released last.
    view.reset();
    canvas.reset();
    reader.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  bool Ready() const { return view && view->GetViewer(); }

  RF_TestHome home;
  std::unique_ptr<RF_TestReader> reader;
  CRF_Document* document = nullptr;
  std::unique_ptr<VellumPDFView> canvas;
  std::unique_ptr<VellumThumbnailView> view;
  QImage image;
};

Session& TheSession() {
  static Session session;
  return session;
}

void BM_engine_thumbnail_pages(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.Ready()) {
    state.SkipWithError("the document did not open");
    return;
  }
  CRF_PDFViewer* viewer = s.view->GetViewer();
  vl_dib bitmap;
  if (!bitmap.create(s.view->width(), s.view->height(), VL_DIB_ARGB)) {
    state.SkipWithError("no bitmap");
    return;
  }
  // The same pages at the same device rectangles as the thumbnails.
  std::vector<std::pair<pdf_page*, vl_matrix>> pages;
  for (int i = 0; i < viewer->GetPageCount(); ++i) {
    vl_rect box;
    viewer->GetLayout()->GetPageRect(box, i);
    // A box that only touches the edge counts as outside: with a height of 1356, a top of 1356 is
    // left out.
    if (box.bottom <= 0 || box.top >= s.view->height()) continue;
    pdf_page* page = s.canvas->GetPageOfView(i);
    if (!page) continue;
    vl_matrix matrix;
    page->get_display_matrix(matrix, box.left, box.top, box.right - box.left, box.bottom - box.top, 0);
    pages.emplace_back(page, matrix);
  }
  for (auto _ : state) {
    bitmap.clear(0xFFFFFFFF);
    for (auto& [page, matrix] : pages) {
      // Parsing is asked for only while parse_state is 0, so a page already parsed adds no parsing
      // to the timed loop.
      if (page->parse_state == 0) page->parse_content();
      pdf_render_context context(page);
      if (!context.append_layer(page, &matrix)) break;
      vl_render_device device;
      if (!device.attach(&bitmap, 0, 0, nullptr, false)) break;
      pdf_render_options options;
      pdf_progressive_renderer renderer;
      // The renderer may return with work left; the loop below carries on until the state changes,
      // so a page is finished before the next one begins.
      renderer.start(&context, &device, &options, false);
      while (renderer.state == pdf_progressive_renderer::state_to_be_continued) renderer.continue_render(nullptr);
    }
    benchmark::DoNotOptimize(bitmap.get_buffer());
  }
  state.SetLabel(std::to_string(pages.size()) + " pages");
}
BENCHMARK(BM_engine_thumbnail_pages)->Unit(benchmark::kMillisecond);

void BM_thumbnail_view_dirty_paint(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.Ready()) {
    state.SkipWithError("the document did not open");
    return;
  }
  for (auto _ : state) {
    s.view->GetViewer()->dirty = true;
    s.view->GetViewer()->dropSnapshot = true;
    s.view->render(&s.image);
  }
}
BENCHMARK(BM_thumbnail_view_dirty_paint)->Unit(benchmark::kMillisecond);

}  // namespace
