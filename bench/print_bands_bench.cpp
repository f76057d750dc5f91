// Printing a page in bands against one whole-page render at printer
// resolution.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/text_pages_document.h"
#include "app/viewer/vellum_print_job.h"
#include "app/viewer/vellum_print_layer.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_page_annot_list.h"

namespace {


// Takes the bands and drops them.
class NullPrinter : public VellumPrintDevice {
 public:
  // At 600 dpi on 8.5 x 11 inch paper the page is 5100 x 6600 pixels, the size
  // BM_engine_whole_page_600dpi gives its bitmap. Change these four values and that size together,
  // or the two timings no longer cover the same pixels.
  int DpiX() const override { return 600; }
  int DpiY() const override { return 600; }
  double PaperWidth() const override { return 8.5; }
  double PaperHeight() const override { return 11; }
  bool StartDocument(const QString&) override { return true; }
  bool StartPage() override { return true; }
  // Taking the pixel pointer makes the band count as used without copying it, so the timing holds
  // the job's work and no output cost.
  void DrawBand(const QImage& band, int, int) override { benchmark::DoNotOptimize(band.constBits()); }
  void EndPage() override {}
  void EndDocument() override {}
  bool JobStatus(uint32_t&) override { return false; }
};

struct Session {
  // When the file can't be opened or written, the constructor returns early and document stays
  // null, which both benchmarks check before they start.
  Session() {
    RF_EnsureTestApplication();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    const QString path = home.Path(QStringLiteral("print_bands.pdf"));
    QFile file(path);
    const std::string bytes = bench_text_pages::DocumentBytes(1);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) return;
    // Closing flushes QFile's buffer, so the reader opens a complete file.
    file.close();
    reader = std::make_unique<RF_TestReader>();
    const QString native = QDir::toNativeSeparators(path);
    document = reader->OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(native.utf16()), native.size()), 0);
  }
  ~Session() {
    // The reader goes while the application still exists; the loop then releases the application
    // until RF_GetApp returns null. The home member is destroyed after this body, so its folder
    // outlasts both.
    reader.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  RF_TestHome home;
  std::unique_ptr<RF_TestReader> reader;
  CRF_Document* document = nullptr;
};

// Built on the first call and shared by both benchmarks, which call it ahead of their loops, so
// opening the document is not timed.
Session& TheSession() {
  static Session session;
  return session;
}

void BM_engine_whole_page_600dpi(benchmark::State& state) {
  Session& s = TheSession();
  // A null document passes down as a null list and a null page, so one test below covers all
  // three.
  CRF_PageAnnotList* list = s.document ? s.document->GetPageAnnotList(0) : nullptr;
  pdf_page* page = list ? list->GetPage() : nullptr;
  vl_dib bitmap;
  if (!page || !bitmap.create(5100, 6600, VL_DIB_RGB32)) {
    state.SkipWithError("no page or bitmap");
    return;
  }
  // Parsing is done once, before the loop, which leaves rendering as the timed work.
  if (page->parse_state == 0) page->parse_content();
  vl_matrix matrix;
  page->get_display_matrix(matrix, 0, 0, 5100, 6600, 0);
  for (auto _ : state) {
    // Each pass starts from white again, and this clear is part of the measured time.
    bitmap.clear(0xFFFFFFFF);
    pdf_render_context context(page);
    if (!context.append_layer(page, &matrix)) break;
    vl_render_device device;
    if (!device.attach(&bitmap, 0, 0, nullptr, false)) break;
    pdf_progressive_renderer renderer;
    // With a null pause, start and continue_render are repeated until the state is something other
    // than to-be-continued.
    renderer.start(&context, &device, nullptr, false);
    while (renderer.state == pdf_progressive_renderer::state_to_be_continued) renderer.continue_render(nullptr);
    benchmark::DoNotOptimize(bitmap.get_buffer());
  }
}
BENCHMARK(BM_engine_whole_page_600dpi)->Unit(benchmark::kMillisecond);

void BM_print_page_in_bands_600dpi(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.document) {
    state.SkipWithError("the document did not open");
    return;
  }
  PrintJob job;
  job.document = s.document;
  job.pageList.add(1);
  // The document and the page list are filled in before LoadPages, and loading stays outside the
  // loop, so the passes time Run on the same loaded job.
  job.LoadPages();
  NullPrinter printer;
  for (auto _ : state) benchmark::DoNotOptimize(job.Run(printer));
}
BENCHMARK(BM_print_page_in_bands_600dpi)->Unit(benchmark::kMillisecond);

}  // namespace
