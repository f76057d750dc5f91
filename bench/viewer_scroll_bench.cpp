// The page viewer scrolling through a long document against the engine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer/vellum_pdf_view.h"
#include "bench/pdf_bench_support.h"
#include "bench/render_bench_photo.h"
#include "bench/render_bench_support.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_viewer.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"

namespace {

// Builds a 2,000-page PDF in memory and times drawing it, through CRF_PDFViewer and with the
// engine alone, for the whole document and for the first page. The viewer takes its pages from
// LongProvider, which opens the same bytes the engine benchmarks open, so both sides draw equal
// content at about the same pixel size. A last benchmark sends wheel events to a VellumPDFView
// showing a sample form and times the repaint. The session object sits at namespace level so that
// it is constructed before a benchmark body runs.
render_bench::photo_engine_session session(true);

constexpr int kPages = 2000;

std::string page_content(int page) {
  // The ' operator moves down by the 12-unit leading before it shows its text, so the first line
  // lands at y 788 and the fiftieth at 200.
  std::string s = "0 0 0 rg BT 12 TL 40 800 Td ";
  char buf[200];
  for (int line = 0; line < 50; ++line) {
    static const char* const fonts[] = {"/F1", "/F2", "/F3"};
    std::snprintf(buf, sizeof buf, "%s 10 Tf (Page %d line %d: the quick brown fox jumps over the lazy dog) ' ",
                  fonts[line % 3], page + 1, line + 1);
    s += buf;
  }
  s += "ET 0 0 1 RG 2 w ";
  for (int i = 0; i < 30; ++i) {
    // The end height depends on the page, so neighbouring pages differ: on page 0 the first stroke
    // runs from (40, 60) to (60, 180), on page 1 to (60, 181). The pattern repeats after 50 pages.
    std::snprintf(buf, sizeof buf, "%d %d m %d %d l S ", 40 + i * 15, 60, 60 + i * 15, 180 + (page + i) % 50);
    s += buf;
  }
  return s;
}

const std::string& long_document() {
  // The function-local static builds the bytes on the first call; later calls return a reference
  // to the same string.
  static const std::string bytes = [] {
    pdf_bench::file_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    w.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
      // Numbers 1 to 5 hold the catalog, page tree and fonts. Each page takes an even number from
      // 10 and its content stream the odd one after it: page index 0 is 10 and 11, index 1999 is
      // 4008 and 4009.
      const int page = 10 + 2 * i;
      w.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(page + 1) +
                         " 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R >> >> >>");
      w.object(page + 1, render_bench::stream("", page_content(i)));
      kids += std::to_string(page) + " 0 R ";
    }
    // The page tree comes last because its Kids array is complete only after the loop. Pages refer
    // to it by number, so its place in the file does not matter.
    w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    return w.finish(1);
  }();
  return bytes;
}

// Pages made on first use and kept, parsed when the viewer asks: the reader
// document's way, without the reader.
class LongProvider : public IRF_PDFViewerContentProvider {
 public:
  LongProvider() : file(long_document()), pages(kPages) {}
  virtual ~LongProvider() = default;
  pdf_document* GetDocument() override { return file.doc(); }
  pdf_page* GetPageOfView(int index) override {
    // A bad index or a document that did not open gives a null page, so callers must test the
    // result.
    if (index < 0 || index >= kPages || !file.doc()) return nullptr;
    if (!pages[index]) {
      pages[index] = std::make_unique<pdf_page>();
      pages[index]->load(file.doc(), file.doc()->get_page(index), true);
    }
    return pages[index].get();
  }
  int PreparePage(int index) override {
    // A page is parsed only while its parse_state is 0, so preparing it again costs no second
    // parse. The result is 1 even if there is no page.
    if (pdf_page* page = GetPageOfView(index); page && page->parse_state == 0) page->parse_content();
    return 1;
  }
  int KeepPageCache(int) override { return 0; }
  int ViewQuery(int) override { return 0; }
  int GetMaxZoomPercent() override { return 6400; }
  // The index is ignored because the generated pages all share the MediaBox 595 x 842. Change both
  // together.
  bool GetPageSize(int, float& w, float& h) override {
    w = 595;
    h = 842;
    return true;
  }
  int DrawPage(int, void*) override { return 0; }
  int PageQuery(int) override { return 0; }

  // Declared before pages so that it is destroyed after them: the loaded pages were given this
  // document's pointer.
  render_bench::opened_document file;
  std::vector<std::unique_ptr<pdf_page>> pages;
};

double peak_rss_mb() {
  rusage usage{};
  // ru_maxrss is in kilobytes on Linux, hence the division by 1024. It is the peak of the whole
  // process and does not fall when memory is freed, so earlier work in the same run counts too.
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::unique_ptr<CRF_PDFViewer> make_viewer(LongProvider& provider) {
  auto viewer = std::make_unique<CRF_PDFViewer>(&provider, 0, true, 400);
  // 793 x 1122 is the 595 x 842 point page at 96 dpi (595 * 96 / 72 = 793.3), with 16 pixels added
  // each way. The engine benchmarks use the same 793 x 1122.
  viewer->viewport = vl_rect(0, 0, 793 + 16, 1122 + 16);
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  layout->SetPageLayout(0, 1);
  layout->SetZoom(2, 1.0, -1, -1, true);
  return viewer;
}

void paint(CRF_PDFViewer& viewer) {
  viewer.Render();
  // Rendering goes in steps; the loop runs until 0 is returned, so the timing covers the finished
  // page and not just the first step.
  while (viewer.ContinueRender() != 0) {
  }
}

// One iteration: every page in turn, as a user paging through.
void BM_viewer_scroll_every_page(benchmark::State& state) {
  double first50 = 0, all = 0;
  for (auto _ : state) {
    LongProvider provider;
    if (!provider.file.doc()) {
      state.SkipWithError("document did not open");
      return;
    }
    // The viewer keeps company with a provider passed by address, so it is declared later and
    // destroyed first.
    auto viewer = make_viewer(provider);
    for (int page = 0; page < kPages; ++page) {
      viewer->GetLayout()->GoToPage(page, false);
      paint(*viewer);
      // Index 49 is the fiftieth page. The provider keeps its pages, so the gap between this
      // reading and the one after the loop shows how the peak grew over the other 1,950.
      if (page == 49) first50 = peak_rss_mb();
    }
    all = peak_rss_mb();
  }
  state.counters["rss_first_50_mb"] = first50;
  state.counters["rss_all_mb"] = all;
  // kIsRate divides the page total by the elapsed time and kInvert turns that over into seconds
  // per page: 2,000 pages in 4 s are 500 per second, inverted 0.002.
  state.counters["ms_per_page"] =
      benchmark::Counter(static_cast<double>(kPages) * state.iterations(), benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_viewer_scroll_every_page)->Unit(benchmark::kSecond)->Iterations(1);

// The engine on its own: parse and draw each page once, then drop it.
void BM_engine_every_page(benchmark::State& state) {
  render_bench::opened_document file(long_document());
  vl_dib bitmap;
  // One bitmap serves all pages, so its allocation stays out of the timed loop.
  if (!file.doc() || !bitmap.create(793, 1122, VL_DIB_ARGB)) {
    state.SkipWithError("document did not open");
    return;
  }
  for (auto _ : state) {
    for (int index = 0; index < kPages; ++index) {
      pdf_page page;
      page.load(file.doc(), file.doc()->get_page(index), true);
      page.parse_content();
      pdf_render_context context(&page);
      vl_matrix matrix;
      // Maps the page onto the full 793 x 1122 bitmap, starting at its top left corner, without
      // rotation.
      page.get_display_matrix(matrix, 0, 0, 793, 1122, 0);
      if (!context.append_layer(&page, &matrix)) break;
      pdf_render_options options;
      // The page content paints no background, so without this fill the previous page would show
      // through.
      bitmap.clear(0xFFFFFFFF);
      context.render_to_bitmap(&bitmap, nullptr, &options, nullptr);
    }
  }
  state.counters["ms_per_page"] =
      benchmark::Counter(static_cast<double>(kPages) * state.iterations(), benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_engine_every_page)->Unit(benchmark::kSecond)->Iterations(1);

// First paint of the long document against the engine's first page.
void BM_viewer_first_paint(benchmark::State& state) {
  for (auto _ : state) {
    // Provider and viewer are made anew in each iteration, so opening the document and setting the
    // layout are timed with the paint.
    LongProvider provider;
    auto viewer = make_viewer(provider);
    viewer->GetLayout()->GoToPage(0, false);
    paint(*viewer);
  }
}
BENCHMARK(BM_viewer_first_paint)->Unit(benchmark::kMillisecond);

void BM_engine_first_page(benchmark::State& state) {
  for (auto _ : state) {
    // Opening, bitmap creation, parsing and drawing all fall inside the iteration, to match what
    // the viewer's first paint includes.
    render_bench::opened_document file(long_document());
    vl_dib bitmap;
    if (!file.doc() || !bitmap.create(793, 1122, VL_DIB_ARGB)) break;
    pdf_page page;
    page.load(file.doc(), file.doc()->get_page(0), true);
    page.parse_content();
    pdf_render_context context(&page);
    vl_matrix matrix;
    page.get_display_matrix(matrix, 0, 0, 793, 1122, 0);
    if (!context.append_layer(&page, &matrix)) break;
    pdf_render_options options;
    bitmap.clear(0xFFFFFFFF);
    context.render_to_bitmap(&bitmap, nullptr, &options, nullptr);
  }
}
BENCHMARK(BM_engine_first_page)->Unit(benchmark::kMillisecond);

// One wheel notch on the sample trial form in the reader's canvas (as the
// window shows it on opening, 1100 x 760) and the repaint that follows:
// the layout's scroll, the kept picture moved, the uncovered band rendered,
// the fields drawn. Down to the end, then up, and so on.
void BM_wheel_notch_repaint_sample_form(benchmark::State& state) {
  RF_EnsureTestApplication();
  RF_TestHome home;
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
  {
    // The inner block makes the reader, and the view nested deeper, go away before the application
    // is released below.
    RF_TestReader reader;
    const QString native = QDir::toNativeSeparators(QStringLiteral(VL_SAMPLE_FORM));
    CRF_Document* document = reader.OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(native.utf16()), native.size()), 0);
    if (!document) {
      state.SkipWithError("the sample form did not open");
    } else {
      VellumPDFView view;
      view.resize(1100, 760);
      view.SetDocument(nullptr, document, nullptr);
      QImage image(view.size(), QImage::Format_RGB32);
      // An untimed first render, so that the work of showing the form for the first time stays out
      // of the loop.
      view.render(&image);
      const QPointF at(view.width() / 2.0, view.height() / 2.0);
      auto turn = [&](int delta) {
        // Qt gives the angle in eighths of a degree, so 120 is one 15-degree notch; a negative
        // value scrolls down.
        QWheelEvent notch(at, at, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers at once, before it returns, so the scroll position can be compared
        // straight afterwards.
        QCoreApplication::sendEvent(&view, &notch);
      };
      int delta = -120;
      for (auto _ : state) {
        int x = 0, before = 0, after = 0;
        view.GetScrollPosition(x, before);
        turn(delta);
        view.GetScrollPosition(x, after);
        // An unchanged position means the end is reached. The direction flips and a second notch
        // is sent, so that this iteration too has a scroll to repaint: at the bottom, -120 becomes
        // 120.
        if (after == before) {
          delta = -delta;
          turn(delta);
        }
        view.render(&image);
      }
      // Adding 0.5 before the cast rounds to the nearest percent: a zoom of 0.667 gives 67.2 and
      // is shown as 67.
      state.SetLabel("zoom " + std::to_string(static_cast<int>(view.GetZoom() * 100 + 0.5)) + " %");
    }
  }
  while (RF_GetApp()) RF_ReleaseApp();
}
BENCHMARK(BM_wheel_notch_repaint_sample_form)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
