// Typing latency through the form filler on a form as LibreOffice writes it
// (Helvetica in "DR", NeedAppearances, a white background): each iteration
// is one key and the page's widgets drawn again, the focused field through
// its edit window. Medians are kept as counters; the first Chinese key of a
// fresh document includes loading the fallback face.
#include <benchmark/benchmark.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/JavaScript/js_runtime.h"

#include "bench/pdf_bench_support.h"

// Times keystrokes sent straight to the form filler, without a window or an event loop. A session
// writes a one-page form, opens it in a test reader, joins the page view, annotation list and
// document by hand and clicks into the field called name; Key then sends one character and redraws
// the page's widgets into a bitmap. One row types on in a single session, the other builds a new
// session for every key. The module table and the link handler here are definitions the reader
// framework is linked with.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create, CPFF_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

using clock_type = std::chrono::steady_clock;

class BenchView : public CRF_DocView {
 public:
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612, 792); }
};

// The references are written by hand, so the object numbers have to agree: the page lists widgets
// 6 and 7, and the form names the same two as its fields.
std::string BuildForm() {
  pdf_bench::file_writer pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R] >>");
  pdf.object(4, "<< /Fields [6 0 R 7 0 R] /DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 12 Tf 0 g)"
                " /NeedAppearances true >>");
  pdf.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pdf.object(6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [40 690 400 720] /P 3 0 R /F 4"
                " /DA (/Helv 12 Tf 0 g) /MK << /BG [1 1 1] >> >>");
  pdf.object(7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /V (x) /Rect [40 600 300 620] /P 3 0 R"
                " /F 4 /DA (/Helv 12 Tf 0 g) >>");
  return pdf.finish(1);
}

// An early return from the constructor leaves ok false. The destructor copes with a half-built
// session, in which document may be null and the smart pointers empty.
struct Session {
  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<RF_TestReader> reader;
  BenchView view;
  std::unique_ptr<CRF_PageView> pageView;
  CRF_Document* document = nullptr;
  CRF_Widget* field = nullptr;
  std::unique_ptr<vl_dib> bitmap = std::make_unique<vl_dib>();
  std::unique_ptr<vl_render_device> device = std::make_unique<vl_render_device>();
  bool ok = false;

  Session() {
    RF_EnsureTestApplication();
    home = std::make_unique<RF_TestHome>();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Path(QStringLiteral("program")));
    reader = std::make_unique<RF_TestReader>();
    reader->autoSave = 0;
    const QString path = home->Path(QStringLiteral("form.pdf"));
    QFile file(path);
    const std::string bytes = BuildForm();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
      return;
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
    // The view and the annotation list get plain pointers to this page view; pageView stays the
    // owner, so the list's pointers are cleared before it is destroyed.
    pageView = std::make_unique<CRF_PageView>(&view, list, 0);
    view.pageViews.append(pageView.get());
    list->pageViews.append(pageView.get());
    document->docView = &view;
    pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
    for (int32_t i = 0; form && i < form->count_fields(); ++i)
      if (form->get_field(i)->get_full_name().equals_ascii("name"))
        field = document->GetInterForm()->GetWidget(form->get_field(i)->get_control(0));
    if (!field) return;
    ok = bitmap->create(612, 792, VL_DIB_ARGB) && device->attach(bitmap.get(), 0, 0, nullptr, false);
    // A click into the field: the edit window is made and has the focus.
    vl_float_rect rect;
    field->GetRect(rect);
    int x = 0, y = 0;
    // The middle of /Rect [40 690 400 720] is (220, 705) in page space, where y grows upwards.
    pageView->PageToDevicePoint((rect.left + rect.right) / 2, (rect.bottom + rect.top) / 2, x, y);
    CPFF_FormFiller* filler = PFF_GetFormFiller(reader.get());
    ok = ok && filler;
    if (!ok) return;
    filler->OnLeftButtonDown(pageView.get(), field, 0, x, y);
    filler->OnLeftButtonUp(pageView.get(), field, 0, x, y);
  }
  ~Session() {
    device.reset();
    bitmap.reset();
    if (document) {
      // Focus is given up while the page view and the reader still exist. The document's links to
      // the views are then cut before the reader goes.
      document->SetFocusAnnot(nullptr);
      if (CRF_PageAnnotList* list = document->PeekPageAnnotList(0)) list->pageViews.clear();
      document->docView = nullptr;
    }
    reader.reset();
    pageView.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  // One key, then the widgets drawn again.
  void Key(uint32_t ch) {
    PFF_GetFormFiller(reader.get())->OnChar(field, ch, 0);
    // Without the clearing, text from the previous key would stay under the new drawing.
    bitmap->clear(0xFFFFFFFF);
    const vl_matrix matrix = pageView->GetPageMatrix();
    document->GetPageAnnotList(0)->DrawAnnots(pageView.get(), device.get(), &matrix);
  }
};

// The argument is a copy, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: {1, 2, 3, 4} gives 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Latin, Greek and Chinese keys in turn on a field kept under 40
// characters (a backspace run, untimed, empties it).
void BM_key_to_redrawn_field(benchmark::State& state) {
  Session session;
  if (!session.ok) {
    state.SkipWithError("the form could not be set up");
    return;
  }
  const char16_t keys[] = {u'a', u'\u03C0', u'\u53D1', u'e', u'\u03CC', u'\u70E7'};
  session.Key(keys[2]);  // the fallback face is loaded before timing
  std::vector<double> micros;
  size_t typed = 0;
  for (auto _ : state) {
    if (typed == 40) {
      state.PauseTiming();
      // The first run has 41 characters to remove, the 40 typed ones and the one from before
      // timing; later runs have 40, and the last backspace meets an empty field.
      for (size_t i = 0; i < typed + 1; ++i) session.Key(pff_key::backspace);
      typed = 0;
      state.ResumeTiming();
    }
    const auto start = clock_type::now();
    session.Key(keys[typed % 6]);
    // Each key is clocked separately, since the library's own time is a mean over the iterations
    // and gives no median.
    micros.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    ++typed;
  }
  state.counters["median_us"] = Median(micros);
}
BENCHMARK(BM_key_to_redrawn_field)->Unit(benchmark::kMicrosecond);

// A fresh document for each iteration (untimed); timed is its first key, a
// Chinese character: the font map looks for and loads the fallback face.
void BM_first_cjk_key(benchmark::State& state) {
  std::vector<double> millis;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<Session>();
    if (!session->ok) {
      state.SkipWithError("the form could not be set up");
      return;
    }
    state.ResumeTiming();
    const auto start = clock_type::now();
    session->Key(u'\u53D1');
    millis.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    state.PauseTiming();
    // The application is one per process, so this session must be gone before the next one starts
    // its own.
    session.reset();
    state.ResumeTiming();
  }
  state.counters["first_ms"] = millis.empty() ? 0 : millis.front();
  state.counters["median_ms"] = Median(millis);
}
// Only the short key is timed, so a count chosen by elapsed time could call for a great many full
// set-ups; 20 keeps it bounded.
BENCHMARK(BM_first_cjk_key)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
