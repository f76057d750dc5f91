// The highlight tool over a 2,000-character selection on one page: press on
// the first character, move to the last, release (quadrilaterals, the
// annotation dictionary and its appearance stream), against the floor of
// that work: the text page's quadrilaterals of the same range and their
// points formatted with snprintf("%.3f"). Aim: within 2x.
#include <benchmark/benchmark.h>

#include <QFile>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/TextMarkup/ca_module.h"

#include "bench/pdf_bench_support.h"

// Times the highlight tool on a full page of text against the least work it could do. Session
// opens a generated page through the reader, gets its text page and highlight tool, and works out
// the device points to press and release at. The tool benchmark replays press, move and release at
// those points, and removes the resulting annotation off the clock. The baseline asks the same
// text page for the quadrilaterals of all its characters and formats their coordinates.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    CCA_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

constexpr int kLines = 40;
constexpr int kLineChars = 50;  // 2,000 characters

class BenchView : public CRF_DocView {
 public:
  // One device pixel per point, so the press and release points are accurate to about a seventh of
  // a 10-point "H".
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612, 792); }
};

std::string BuildPage() {
  pdf_bench::file_writer pdf;
  std::string content = "BT /F1 10 Tf 12 TL 40 750 Td\n";
  // The ' operator moves down one leading before it shows the string, so the first baseline is at
  // 750 - 12 = 738 and the fortieth at 750 - 480 = 270, well inside the page.
  const std::string line = "(" + std::string(kLineChars, 'H') + ") '\n";
  for (int i = 0; i < kLines; ++i) content += line;
  content += "ET\n";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                "/Contents 5 0 R >>");
  pdf.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pdf.object(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  return pdf.finish(1);
}

// Only unique_ptr members own what they point to; document, list, text and tool are borrowed and
// must not be used after the reader is reset. The flag ok turns true at the very end of the
// constructor, once the press and release points are known.
struct Session {
  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<RF_TestReader> reader;
  BenchView view;
  std::unique_ptr<CRF_PageView> pageView;
  CRF_Document* document = nullptr;
  CRF_PageAnnotList* list = nullptr;
  CRF_TextPage* text = nullptr;
  CCA_ToolHandler* tool = nullptr;
  int pressX = 0, pressY = 0, releaseX = 0, releaseY = 0;
  bool ok = false;

  Session() {
    RF_EnsureTestApplication();
    home = std::make_unique<RF_TestHome>();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Path(QStringLiteral("program")));
    reader = std::make_unique<RF_TestReader>();
    reader->autoSave = 0;
    const QString path = home->Path(QStringLiteral("text.pdf"));
    QFile file(path);
    const std::string bytes = BuildPage();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
      return;
    file.close();
    document = reader->OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()), path.size()), 0);
    if (!document) return;
    reader->currentDocument = reader->IndexOfDocument(document);
    document->ready = 1;
    view.reader = reader.get();
    view.document = document;
    list = document->GetPageAnnotList(0);
    if (!list) return;
    list->LoadAnnots();
    pageView = std::make_unique<CRF_PageView>(&view, list, 0);
    view.pageViews.append(pageView.get());
    list->pageViews.append(pageView.get());
    document->docView = &view;
    text = CA_GetTextPage(list);
    tool = dynamic_cast<CCA_ToolHandler*>(document->toolHandlers.value("tool_highlight", nullptr));
    // Compared with "less than", so extra characters in the text page, such as line breaks, do not
    // fail the setup, but a page that lost some of its text does.
    if (!text || !tool || text->CountChars() < kLines * kLineChars) return;
    document->SetCurrentToolHandler(tool);
    // Device points in the leading half of the first character and the
    // trailing half of the last.
    vl_array<vl_float_rect> first, last;
    text->GetCharRangeRects(0, 1, first);
    text->GetCharRangeRects(text->CountChars() - 1, 1, last);
    // A character without a rectangle offers no point to aim at, so the session stays unusable.
    if (first.get_size() < 1 || last.get_size() < 1) return;
    const vl_matrix m = pageView->GetPageMatrix();
    // A quarter of the way in: a box from 40 to 47.2 gives x = 41.8, which becomes pixel 41 after
    // truncation at this scale, still in the leading half.
    float x = first[0].left + (first[0].right - first[0].left) / 4, y = (first[0].bottom + first[0].top) / 2;
    m.transform_point(x, y);
    pressX = static_cast<int>(x);
    pressY = static_cast<int>(y);
    x = last[0].right - (last[0].right - last[0].left) / 4;
    y = (last[0].bottom + last[0].top) / 2;
    m.transform_point(x, y);
    // Rounded to nearest instead of truncated, since losing up to a pixel here would pull the
    // release point back towards the middle of the character.
    releaseX = static_cast<int>(x + 0.5f);
    releaseY = static_cast<int>(y);
    ok = true;
  }
  // Links from the document to the view and page view are cleared first, as both are members of
  // this session. Releasing the app until none is left lets the next Session start its own.
  ~Session() {
    if (document) {
      if (CRF_PageAnnotList* pageList = document->PeekPageAnnotList(0)) pageList->pageViews.clear();
      document->docView = nullptr;
    }
    reader.reset();
    pageView.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
};

void BM_HighlightByTool(benchmark::State& state) {
  Session session;
  if (!session.ok) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  for (auto _ : state) {
    session.tool->OnLButtonDown(session.pageView.get(), 0, session.pressX, session.pressY);
    session.tool->OnMouseMove(session.pageView.get(), 0, session.releaseX, session.releaseY);
    session.tool->OnLButtonUp(session.pageView.get(), 0, session.releaseX, session.releaseY);
    state.PauseTiming();
    // Exactly one annotation is expected, which holds because the previous round's highlight was
    // removed; a drag that selected nothing leaves zero and ends the run.
    if (session.list->CountAnnots() != 1) {
      state.SkipWithError("no highlight made");
      break;
    }
    // Without this, highlights would pile up and the check above would fail in the second round.
    // The timer is stopped, so neither the check nor the removal counts.
    session.list->RemoveAnnot(session.list->GetAnnot(0));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HighlightByTool);

void BM_QuadsAndFormattingAlone(benchmark::State& state) {
  Session session;
  if (!session.ok) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  const int count = session.text->CountChars();
  for (auto _ : state) {
    // Built anew in every round, so growing the array is part of the measured floor.
    vl_array<CRF_TextQuad> quads;
    session.text->GetCharRangeQuads(0, count, quads);
    std::string out;
    char buf[32];
    for (int32_t i = 0; i < quads.get_size(); ++i)
      for (float v : quads[i].points) {
        std::snprintf(buf, sizeof buf, "%.3f ", static_cast<double>(v));
        out += buf;
      }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_QuadsAndFormattingAlone);

}  // namespace
