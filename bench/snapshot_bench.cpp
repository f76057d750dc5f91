// CSS_ToolHandler::CopySnapshot of a whole page at 200 % against the
// progressive renderer alone drawing the same page with the same matrix
// into a bitmap of the same size. Aim: within 1.2x.
#include <benchmark/benchmark.h>

#include <QFile>
#include <memory>
#include <string>

#include "engine/form/pdf_annot_list.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/Snapshot/ss_module.h"

#include "bench/pdf_bench_support.h"

// Times a snapshot of a one-page form against bare rendering of that page. Each benchmark builds
// its own Session, which writes the generated PDF into a test home, opens it through the reader
// and wires a view and page view to the document by hand, with no window. CopySnapshot then runs
// through the tool found on the document, while the baseline draws page and annotations straight
// into a bitmap. Both take their scale from the same page view, so the two timings cover equal
// pixel counts.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {nullptr, nullptr, nullptr, CSS_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

// 200 %: two device pixels per point.
class BenchView : public CRF_DocView {
 public:
  // The page index is ignored because the document has one page: 612 x 792 points times two gives
  // 1224 x 1584 pixels.
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 1224, 1584); }
};

// A page of text lines and filled shapes, as a filled-in form page looks.
std::string BuildPage() {
  pdf_bench::file_writer pdf;
  std::string content = "BT /F1 9 Tf 11 TL 40 760 Td\n";
  for (int i = 0; i < 60; ++i) content += "(Line " + std::to_string(i) + " of a case report form with entered values) '\n";
  content += "ET\n";
  for (int i = 0; i < 200; ++i) {
    // Twenty columns by ten rows: i = 199 gives x = 40 + 19 * 27 = 553 and y = 40 + 9 * 20 = 220.
    // The lower text lines run behind these boxes, since the boxes reach up to y = 232 and the
    // text goes down to y = 100.
    const int x = 40 + (i % 20) * 27, y = 40 + (i / 20) * 20;
    content += std::to_string(i % 3 == 0 ? 1 : 0) + " " + std::to_string(i % 3 == 1 ? 1 : 0) + " 0.5 rg " +
               std::to_string(x) + " " + std::to_string(y) + " 20 12 re f\n";
  }
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                "/Contents 5 0 R >>");
  pdf.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pdf.object(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  return pdf.finish(1);
}

// A step that fails returns early and leaves ok false. The destructor still runs on such a
// half-built session, so it has to cope with a null document, list or page view.
struct Session {
  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<RF_TestReader> reader;
  BenchView view;
  std::unique_ptr<CRF_PageView> pageView;
  CRF_Document* document = nullptr;
  CSS_ToolHandler* tool = nullptr;
  bool ok = false;

  Session() {
    RF_EnsureTestApplication();
    home = std::make_unique<RF_TestHome>();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Path(QStringLiteral("program")));
    reader = std::make_unique<RF_TestReader>();
    reader->autoSave = 0;
    const QString path = home->Path(QStringLiteral("page.pdf"));
    QFile file(path);
    const std::string bytes = BuildPage();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
      return;
    // Closing flushes what QFile has buffered, so the reader finds the complete file when it opens
    // the path.
    file.close();
    document = reader->OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()), path.size()), 0);
    if (!document) return;
    reader->currentDocument = reader->IndexOfDocument(document);
    document->ready = 1;
    view.reader = reader.get();
    view.document = document;
    CRF_PageAnnotList* list = document->GetPageAnnotList(0);
    if (!list) return;
    list->LoadAnnots();
    pageView = std::make_unique<CRF_PageView>(&view, list, 0);
    // Both lists hold raw pointers to a page view that the unique_ptr owns, so they must not be
    // used once it is reset.
    view.pageViews.append(pageView.get());
    list->pageViews.append(pageView.get());
    document->docView = &view;
    // A missing tool gives null from value(), and the cast keeps it null, as it does for a handler
    // of another type; either way ok stays false.
    tool = dynamic_cast<CSS_ToolHandler*>(document->toolHandlers.value("tool_snapshot", nullptr));
    ok = tool != nullptr;
  }
  // The document is cut loose from the view and page view before the reader goes, so that its
  // teardown does not reach them through these links. The home is declared first and so is
  // destroyed last, after the reader has let go of the files in it.
  ~Session() {
    if (document) {
      if (CRF_PageAnnotList* list = document->PeekPageAnnotList(0)) list->pageViews.clear();
      document->docView = nullptr;
    }
    reader.reset();
    pageView.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
};

void BM_CopySnapshot(benchmark::State& state) {
  Session session;
  if (!session.ok) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  for (auto _ : state) {
    if (!session.tool->CopySnapshot(session.pageView.get(), vl_float_rect(0, 612, 0, 792))) {
      state.SkipWithError("nothing copied");
      break;
    }
  }
}
BENCHMARK(BM_CopySnapshot)->Unit(benchmark::kMillisecond);

void BM_ProgressiveRendererAlone(benchmark::State& state) {
  Session session;
  if (!session.ok) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  pdf_page* page = session.pageView->GetPage();
  // Parsed before the loop, so that content parsing is not charged to the first round of
  // rendering.
  if (page && page->parse_state == 0) page->parse_content();
  vl_dib bitmap;
  vl_render_device device;
  if (!page || !bitmap.create(1224, 1584, VL_DIB_RGB) || !device.attach(&bitmap, 0, 0, nullptr, false)) {
    state.SkipWithError("no bitmap");
    return;
  }
  const vl_matrix matrix = session.pageView->GetPageMatrix();
  for (auto _ : state) {
    // Back to opaque white, so that a round does not draw over the pixels of the one before.
    bitmap.clear(0xFFFFFFFF);
    pdf_render_context context(page);
    if (!context.append_layer(page, &matrix)) break;
    pdf_annotlist annots(page);
    annots.display_annots(page, &context, false, &matrix, true, nullptr);
    pdf_progressive_renderer renderer;
    // start() may leave the drawing unfinished; the loop below carries on until the state says
    // otherwise, so a round covers the whole page.
    renderer.start(&context, &device, nullptr, false);
    while (renderer.state == pdf_progressive_renderer::state_to_be_continued) renderer.continue_render(nullptr);
    benchmark::DoNotOptimize(bitmap.get_buffer());
  }
}
BENCHMARK(BM_ProgressiveRendererAlone)->Unit(benchmark::kMillisecond);

}  // namespace
