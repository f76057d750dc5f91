// The page canvas's paint against the engine's progressive renderer.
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


// One application, reader, document and canvas for every benchmark.
struct Session {
  // The order matters: the application object must exist before any widget, and the reader must be
  // started before it opens a document. Each failure returns early and leaves document or view
  // null, which Ready() reports to the benchmarks.
  Session() {
    RF_EnsureTestApplication();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    const QString path = home.Path(QStringLiteral("canvas_paint.pdf"));
    QFile file(path);
    const std::string bytes = bench_text_pages::DocumentBytes(3);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) return;
    // Closing flushes the buffered bytes, so the document is opened from a complete file.
    file.close();
    reader = std::make_unique<RF_TestReader>();
    const QString native = QDir::toNativeSeparators(path);
    document = reader->OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(native.utf16()), native.size()), 0);
    if (!document) return;
    view = std::make_unique<VellumPDFView>();
    // A fixed size and zoom decide which pages are visible, and so how much every benchmark has to
    // paint.
    view->resize(809, 700);
    view->SetDocument(nullptr, document, nullptr);
    view->SetZoom(1.0f);
    image = QImage(view->size(), QImage::Format_RGB32);
    // The very first paint happens here, outside any timing.
    view->render(&image);
  }
  // The view goes first because it was given a document opened through the reader. The application
  // is then released until RF_GetApp() returns null, so more than one outstanding reference is
  // handled too.
  ~Session() {
    view.reset();
    reader.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  bool Ready() const { return view && document; }

  // Declared first, so it is ready before the constructor builds paths from it and is destroyed
  // after the other members.
  RF_TestHome home;
  std::unique_ptr<RF_TestReader> reader;
  // A plain pointer that is not deleted here; it was obtained from the reader and must not be used
  // after the reader is reset.
  CRF_Document* document = nullptr;
  std::unique_ptr<VellumPDFView> view;
  QImage image;
};

// Built when the first benchmark asks for it, not before main. All benchmarks share it, so scroll
// position and repaint flags carry over from one to the next.
Session& TheSession() {
  static Session session;
  return session;
}

// Setting these flags before each render is the only difference between the timed loops of the
// dirty and the clean paint benchmark.
void MarkDirty(VellumPDFView& view) {
  view.GetViewer()->dirty = true;
  view.GetViewer()->dropSnapshot = true;
}

void BM_engine_progressive_visible_pages(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.Ready()) {
    state.SkipWithError("the document did not open");
    return;
  }
  vl_dib bitmap;
  // The bitmap has the size of the view, so the engine draws onto the same area as the canvas.
  if (!bitmap.create(s.view->width(), s.view->height(), VL_DIB_ARGB)) {
    state.SkipWithError("no bitmap");
    return;
  }
  // The visible pages are gathered once before timing; the list stays right because nothing in
  // this benchmark scrolls the view.
  std::vector<CRF_PageView*> pages;
  for (CRF_PageView* pageView : s.view->pageViews)
    if (pageView->visible) pages.push_back(pageView);
  for (auto _ : state) {
    // Opaque white; the clearing is timed, as each pass draws all pages afresh.
    bitmap.clear(0xFFFFFFFF);
    for (CRF_PageView* pageView : pages) {
      pdf_page* page = pageView->GetPage();
      // Content is parsed only while the state is 0, so pages that were parsed earlier go straight
      // to rendering.
      if (page->parse_state == 0) page->parse_content();
      const vl_matrix matrix = pageView->GetPageMatrix();
      pdf_render_context context(page);
      if (!context.append_layer(page, &matrix)) break;
      vl_render_device device;
      if (!device.attach(&bitmap, 0, 0, nullptr, false)) break;
      pdf_render_options options;
      pdf_progressive_renderer renderer;
      // The renderer may return with work left, so the loop below resumes it until its state is no
      // longer "to be continued".
      renderer.start(&context, &device, &options, false);
      while (renderer.state == pdf_progressive_renderer::state_to_be_continued) renderer.continue_render(nullptr);
    }
    benchmark::DoNotOptimize(bitmap.get_buffer());
  }
  state.SetLabel(std::to_string(pages.size()) + " pages");
}
BENCHMARK(BM_engine_progressive_visible_pages)->Unit(benchmark::kMillisecond);

void BM_canvas_dirty_paint(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.Ready()) {
    state.SkipWithError("the document did not open");
    return;
  }
  for (auto _ : state) {
    MarkDirty(*s.view);
    s.view->render(&s.image);
  }
}
BENCHMARK(BM_canvas_dirty_paint)->Unit(benchmark::kMillisecond);

void BM_canvas_clean_repaint(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.Ready()) {
    state.SkipWithError("the document did not open");
    return;
  }
  // One untimed render first, so that flags left set by an earlier benchmark do not fall into the
  // measured passes.
  s.view->render(&s.image);
  for (auto _ : state) s.view->render(&s.image);
}
BENCHMARK(BM_canvas_clean_repaint)->Unit(benchmark::kMillisecond);

void BM_canvas_scroll_one_line(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.Ready()) {
    state.SkipWithError("the document did not open");
    return;
  }
  // Starts from a painted first page, wherever earlier benchmarks left the view.
  s.view->GoToPage(0);
  s.view->render(&s.image);
  // At least one pixel, since with a step of 0 the position would never change and the loop would
  // measure repaints without scrolling.
  const int step = std::max(1, s.view->GetVerticalLineStep());
  int direction = step;
  for (auto _ : state) {
    int x = 0, before = 0, after = 0;
    s.view->GetScrollPosition(x, before);
    s.view->ScrollBy(0, direction, 0);
    s.view->GetScrollPosition(x, after);
    // An unchanged position means the end of the scroll range, so the direction flips and the view
    // moves back before painting. With a step of 20 at an end position of 500, the next position
    // is 480.
    if (after == before) {
      direction = -direction;
      s.view->ScrollBy(0, direction, 0);
    }
    s.view->render(&s.image);
  }
}
BENCHMARK(BM_canvas_scroll_one_line)->Unit(benchmark::kMillisecond);

}  // namespace
