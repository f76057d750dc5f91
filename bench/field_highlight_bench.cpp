// The form filler's drawing of a page of 50 text widgets: every widget with
// a data-check rule run through the real script engine, against the same
// page with no rules (aim: within 3x).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_field_state.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/JavaScript/js_runtime.h"

#include "bench/pdf_bench_support.h"

// Builds a one-page form PDF, opens it in a reader application started for the purpose, and times
// the drawing of its annotations. DrawPage creates a Session, whose constructor does the whole
// set-up and sets ok at its last step, so nothing may be drawn while ok is false. The two
// benchmarks share the page and the drawing path and differ in one thing: whether RulesJson is
// loaded into the reader's dataSpec before the loop. A rule and its widget share a name, R0 to
// R49, written as /DSName in the form and as "name" in the JSON.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create, CPFF_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

constexpr int kWidgets = 50;

class BenchView : public CRF_DocView {
 public:
  // Matches the page's MediaBox and the size of the bitmap, one pixel to a point, whatever page
  // index is asked for.
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612, 792); }
};

std::string BuildForm() {
  pdf_bench::file_writer pdf;
  std::string refs;
  for (int i = 0; i < kWidgets; ++i) {
    // Five columns and ten rows. The last widget, i = 49, starts at x = 40 + 4 * 110 = 480 and y =
    // 60 + 9 * 60 = 600, so its upper corner (580, 640) is still inside the 612 x 792 page.
    const int x = 40 + (i % 5) * 110, y = 60 + (i / 5) * 60;
    // Objects 1 to 4 are the catalog, page tree, page and form, so widgets are numbered from 5.
    // Field and widget are one dictionary, which is why the same refs serve /Annots and /Fields.
    pdf.object(5 + i, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) + ") /V (" +
                          std::to_string(i) + ") /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                          std::to_string(x + 100) + " " + std::to_string(y + 40) +
                          "] /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) /Tabula << /DSName (R" + std::to_string(i) +
                          ") >> >>");
    refs += std::to_string(5 + i) + " 0 R ";
  }
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + refs + "] >>");
  pdf.object(4, "<< /Fields [" + refs + "] /DA (/Helv 12 Tf 0 g) >>");
  return pdf.finish(1);
}

// The data specification's rules, one per widget, each naming its field.
QByteArray RulesJson() {
  QByteArray rules = "{\"data_check_list\": [], \"logical_script_list\": [";
  for (int i = 0; i < kWidgets; ++i) {
    if (i) rules += ",";
    // For i = 7 the script tests $f7$ >= 0, where f7 is the /T name of widget 7. The field values
    // are 0 to 49, so the condition holds for each of them.
    rules += "{\"name\": \"R" + QByteArray::number(i) + "\", \"check_script\": \"VIDODI.result = { ret_val: $f" +
             QByteArray::number(i) + "$ >= 0 };\", \"check_desc\": \"negative\"}";
  }
  return rules + "]}";
}

struct Session {
  QTemporaryDir dir;
  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<RF_TestReader> reader;
  BenchView view;
  std::unique_ptr<CRF_PageView> pageView;
  CRF_Document* document = nullptr;
  std::unique_ptr<vl_dib> bitmap = std::make_unique<vl_dib>();
  std::unique_ptr<vl_render_device> device = std::make_unique<vl_render_device>();
  bool ok = false;

  Session() {
    RF_EnsureTestApplication();
    home = std::make_unique<RF_TestHome>();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Path(QStringLiteral("program")));
    reader = std::make_unique<RF_TestReader>();
    reader->autoSave = 0;
    const QString path = home->Path(QStringLiteral("page.pdf"));
    QFile file(path);
    const std::string bytes = BuildForm();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
      return;
    // Closing flushes the buffered bytes, so OpenDocument below finds the complete file.
    file.close();
    document = reader->OpenDocument(vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()),
                                                             path.size()),
                                    0);
    if (!document) return;
    reader->currentDocument = reader->IndexOfDocument(document);
    document->ready = 1;
    view.reader = reader.get();
    view.document = document;
    CRF_PageAnnotList* list = document->GetPageAnnotList(0);
    if (!list) return;
    list->LoadAnnots();
    pageView = std::make_unique<CRF_PageView>(&view, list, 0);
    // Both lists and docView hold plain pointers to objects of this Session; the destructor has to
    // detach them from the document again.
    view.pageViews.append(pageView.get());
    list->pageViews.append(pageView.get());
    document->docView = &view;
    // The rule scripts assign to VIDODI.result, which would fail if the global object did not
    // exist.
    reader->RunScript(vl_widestring::from_utf8(
        "var VIDODI = { result: null, __reset: function() { this.result = null; } };"));
    ok = bitmap->create(612, 792, VL_DIB_ARGB) && device->attach(bitmap.get(), 0, 0, nullptr, false);
  }
  ~Session() {
    // Engine objects go before the application (and its engine context).
    device.reset();
    bitmap.reset();
    // document is null when set-up stopped early. Otherwise its links to view and pageView are cut
    // while reader, which opened it, still exists. The explicit resets matter: by member order
    // alone, view would be destroyed before reader.
    if (document) {
      if (CRF_PageAnnotList* list = document->PeekPageAnnotList(0)) list->pageViews.clear();
      document->docView = nullptr;
    }
    reader.reset();
    pageView.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  void Draw() {
    // Each pass starts from the same opaque white pixels, so drawings do not pile up over the
    // iterations.
    bitmap->clear(0xFFFFFFFF);
    const vl_matrix matrix = pageView->GetPageMatrix();
    document->GetPageAnnotList(0)->DrawAnnots(pageView.get(), device.get(), &matrix);
  }
};

void DrawPage(benchmark::State& state, bool rules) {
  Session session;
  if (!session.ok) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  if (rules) session.reader->dataSpec->LoadJson(RulesJson());
  // Emptied once before the loop, not inside it, so results left by an earlier call are gone while
  // those from the first Draw can serve later ones.
  PFF_ClearDataCheckCache();
  const int before = PFF_DataCheckRuns();
  for (auto _ : state) {
    session.Draw();
    benchmark::ClobberMemory();
  }
  // PFF_DataCheckRuns is a running count, hence the subtraction. The figure is a total over all
  // iterations, not a number per drawing.
  state.counters["check_runs"] = PFF_DataCheckRuns() - before;
}

void BM_PageWithoutRules(benchmark::State& state) { DrawPage(state, false); }
void BM_PageWithRules(benchmark::State& state) { DrawPage(state, true); }
BENCHMARK(BM_PageWithoutRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageWithRules)->Unit(benchmark::kMillisecond);

}  // namespace
