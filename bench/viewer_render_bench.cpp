// The page viewer's paint loop against the engine's one-go page render.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/pdf_bench_support.h"
#include "bench/render_bench_photo.h"
#include "bench/render_bench_support.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_viewer.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"

namespace {

// Constructed at namespace scope, so it exists before main starts any benchmark and outlives the
// cached page strings, which are created later on first use.
render_bench::photo_engine_session session(true);

// TL sets a leading of 10, and the ' operator moves down one leading before it shows its string.
// The first baseline is therefore 810 - 10 = 800 and the 75th is 810 - 750 = 60, which keeps every
// line on the 842-high page.
std::string text_content() {
  std::string s = "0 0 0 rg BT 10 TL 40 810 Td ";
  char buf[320];
  for (int line = 0; line < 75; ++line) {
    // Changing the font on each line makes the renderer switch between the three font resources
    // instead of staying on one.
    static const char* const fonts[] = {"/F1", "/F2", "/F3"};
    std::snprintf(buf, sizeof buf,
                  "%s 9 Tf (Line %d: the quick brown fox jumps over the lazy dog, 0123456789 ABCDEFGHIJKLM nop) ' ",
                  fonts[line % 3], line + 1);
    s += buf;
  }
  return s + "ET";
}

std::string image_content() {
  // Each image is drawn inside its own q/Q pair, so the second cm does not multiply onto the first
  // and the curves below are stroked in plain page units.
  std::string s = "q 500 0 0 375 47 440 cm /Im Do Q q 500 0 0 375 47 40 cm /Im Do Q 1.5 w ";
  char buf[200];
  for (int i = 0; i < 40; ++i) {
    // The remainders scatter the start points repeatably: i = 14 gives x = 40 + 518 % 500 = 58 and
    // y = 40 + 742 % 360 = 62. With y at least 40, the control point at y - 40 never falls below
    // 0.
    const double x = 40 + (i * 37) % 500, y = 40 + (i * 53) % 360;
    std::snprintf(buf, sizeof buf, "%.1f %.1f m %.1f %.1f %.1f %.1f %.1f %.1f c S ", x, y, x + 60, y + 90,
                  x + 120, y - 40, x + 150, y + 30);
    s += buf;
  }
  return s;
}

// Object numbers are fixed by hand and must agree with the references in the dictionaries, just as
// /F1 to /F3 and /Im must match the names used in the content streams. Both kinds of page carry
// the same fonts and photo; only object 11 differs.
std::string one_page(const std::string& content, const char* name) {
  pdf_bench::file_writer w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
  w.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  w.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  w.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  w.object(6, render_bench::photo_xobject(render_bench::make_photo_jpeg()));
  w.object(10,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 11 0 R /Resources << /XObject << /Im "
           "6 0 R >> /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R >> >> >>");
  w.object(11, render_bench::stream("", content));
  std::string file = w.finish(1);
  render_bench::write_temp(name, file);
  return file;
}

const std::string& page_bytes(int kind) {
  // Both files are built on the first call, whichever kind is asked for, and then kept until exit.
  // The returned reference stays valid, and building is not repeated per benchmark.
  static const std::string text = one_page(text_content(), "viewer_render_text.pdf");
  static const std::string image = one_page(image_content(), "viewer_render_image.pdf");
  return kind == 0 ? text : image;
}

// The viewer's provider over one parsed page.
class PageProvider : public IRF_PDFViewerContentProvider {
 public:
  // Loading and parsing happen here, outside the timed loops. If the document does not open, the
  // page stays unloaded, so callers test file.doc() before they render.
  explicit PageProvider(const std::string& bytes) : file(bytes) {
    if (!file.doc()) return;
    page.load(file.doc(), file.doc()->get_page(0), true);
    page.parse_content();
  }
  virtual ~PageProvider() = default;
  pdf_document* GetDocument() override { return file.doc(); }
  pdf_page* GetPageOfView(int index) override { return index == 0 && file.doc() ? &page : nullptr; }
  int PreparePage(int) override { return 1; }
  int KeepPageCache(int) override { return 1; }
  int ViewQuery(int) override { return 0; }
  int GetMaxZoomPercent() override { return 6400; }
  bool GetPageSize(int, float& w, float& h) override {
    w = page.width;
    h = page.height;
    return true;
  }
  int DrawPage(int, void*) override { return 0; }
  int PageQuery(int) override { return 0; }

  // Declared before page so that it is constructed first and destroyed last; page is loaded from
  // the document held here.
  render_bench::opened_document file;
  pdf_page page;
};

const char* kind_name(int kind) { return kind == 0 ? "text" : "image"; }

void BM_engine_one_go(benchmark::State& state) {
  PageProvider provider(page_bytes(static_cast<int>(state.range(0))));
  vl_dib bitmap;
  // 793 x 1122 is the 595 x 842 point page at 96 dpi, rounded down (595 * 96 / 72 = 793.3). The
  // bitmap is allocated once, so its creation is not timed.
  if (!provider.file.doc() || !bitmap.create(793, 1122, VL_DIB_ARGB)) {
    state.SkipWithError("page did not open");
    return;
  }
  for (auto _ : state) {
    // A new context per iteration puts layer setup into the measured time along with the
    // rendering.
    pdf_render_context context(&provider.page);
    vl_matrix matrix;
    provider.page.get_display_matrix(matrix, 0, 0, 793, 1122, 0);
    if (!context.append_layer(&provider.page, &matrix)) break;
    pdf_render_options options;
    context.render_to_bitmap(&bitmap, nullptr, &options, nullptr);
  }
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_engine_one_go)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The viewer is given the provider's address, so the provider has to outlive it. Callers declare
// the provider first, which destroys it last.
std::unique_ptr<CRF_PDFViewer> make_viewer(PageProvider& provider) {
  auto viewer = std::make_unique<CRF_PDFViewer>(&provider, 0, true, 400);
  // The page and its margins exactly.
  viewer->viewport = vl_rect(0, 0, 793 + 16, 1122 + 16);
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  layout->SetPageLayout(0, 1);
  layout->SetZoom(2, 1.0, -1, -1, true);
  layout->GoToPage(0, false);
  return viewer;
}

// Render begins the pass and ContinueRender is repeated until it returns 0, so the measured time
// covers the whole pass, not just its first slice.
void paint(CRF_PDFViewer& viewer) {
  viewer.Render();
  while (viewer.ContinueRender() != 0) {
  }
}

void BM_viewer_full_pass(benchmark::State& state) {
  PageProvider provider(page_bytes(static_cast<int>(state.range(0))));
  if (!provider.file.doc()) {
    state.SkipWithError("page did not open");
    return;
  }
  auto viewer = make_viewer(provider);
  for (auto _ : state) {
    // Set before every paint, not once at setup, so that each iteration starts from the same
    // request. The scroll benchmark leaves it alone.
    viewer->dropSnapshot = true;
    paint(*viewer);
  }
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_viewer_full_pass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_viewer_scroll_10px(benchmark::State& state) {
  PageProvider provider(page_bytes(static_cast<int>(state.range(0))));
  if (!provider.file.doc()) {
    state.SkipWithError("page did not open");
    return;
  }
  auto viewer = make_viewer(provider);
  // A smaller viewport so that the page can scroll both ways.
  viewer->viewport = vl_rect(0, 0, 809, 700);
  // Positions the view again now that the viewport is shorter than the one make_viewer used.
  viewer->GetLayout()->GoToPage(0, false);
  // This untimed paint completes the first picture, so the loop measures only what follows a
  // scroll.
  paint(*viewer);
  int direction = 10;
  for (auto _ : state) {
    // A result of 0 is taken as the end of the scroll range. The direction flips and the scroll is
    // issued again, so 10 becomes -10 and that iteration still asks for a move before it paints.
    if (viewer->GetLayout()->ScrollBy(0, direction, true) == 0) {
      direction = -direction;
      viewer->GetLayout()->ScrollBy(0, direction, true);
    }
    paint(*viewer);
  }
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_viewer_scroll_10px)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
