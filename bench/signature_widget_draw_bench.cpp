// The signature widget handler's drawing of 50 signed widgets on one page
// against drawing the same widgets' appearance streams alone.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_home.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

constexpr int kWidgets = 50;

class FixedDocView : public CRF_DocView {
 public:
  // Maps the page at one pixel per unit for any page index, matching the 612 x 792 bitmap the
  // widgets are drawn on.
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612, 792); }
};

// Objects 1 catalog, 2 pages, 3 page, 4 AcroForm, 5 the shared appearance;
// fields from 10 in a 5 x 10 grid, each signed with its value at + 1000.
std::string SignedGrid() {
  pdf_bench::file_writer pdf;
  std::string fields;
  // Fills a box that leaves a margin of 2 inside the 100 x 30 BBox, then sets one line of text
  // over it.
  const std::string content = "0.2 0.3 0.8 rg 2 2 96 26 re f 0 g BT /Helv 9 Tf 6 12 Td (Signed by a site user) Tj ET";
  for (int i = 0; i < kWidgets; ++i) {
    const int number = 10 + i;
    fields += std::to_string(number) + " 0 R ";
    // Five columns 115 apart and ten rows 70 apart. Widget 49 is at x = 20 + 4 * 115 = 480 and y =
    // 40 + 9 * 70 = 670, so its 100 x 30 rectangle ends at 580 and 700, within the page.
    const int x = 20 + (i % 5) * 115, y = 40 + (i / 5) * 70;
    // A stub value that makes the field count as signed; its contents are not a complete
    // signature.
    pdf.object(number + 1000, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                              "/Contents <3082> /ByteRange [0 10 20 30] >>");
    // Flag 4 marks the widget as printable. All widgets name object 5 as their normal appearance,
    // so the drawing work is the same for each.
    pdf.object(number, "<< /FT /Sig /T (sig" + std::to_string(i) + ") /V " + std::to_string(number + 1000) +
                           " 0 R /Type /Annot /Subtype /Widget /F 4 /Rect [" + std::to_string(x) + " " +
                           std::to_string(y) + " " + std::to_string(x + 100) + " " + std::to_string(y + 30) +
                           "] /P 3 0 R /AP << /N 5 0 R >> >>");
  }
  // Used twice: as the form's default resources and as those of the appearance stream, whose text
  // operator selects Helv by name.
  const std::string font = "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + fields + "] >>");
  pdf.object(4, "<< /Fields [" + fields + "] /SigFlags 3 /DR " + font + " >>");
  // Length counts the content alone, without the line break after the stream keyword or the one
  // before endstream.
  pdf.object(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 30] /Resources " + font + " /Length " +
                    std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  return pdf.finish(1);
}

struct BenchEnv {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  CSG_Module* module = nullptr;
  CRF_Document* document = nullptr;
  // Declared before pageView, which is given its address, so it is also destroyed later.
  FixedDocView docView;
  std::unique_ptr<CRF_PageView> pageView;
  std::vector<CRF_Widget*> widgets;
  vl_dib bitmap;
  vl_render_device device;
  vl_matrix matrix;
  // Each step needs the one before, and a failure returns early with module or document still
  // null, which Ready reports.
  BenchEnv() {
    RF_StartBenchReaderHome(dir.path());
    const std::string pdf = SignedGrid();
    const QString path = dir.path() + "/grid.pdf";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(pdf.data(), static_cast<qint64>(pdf.size()));
    file.close();
    reader = new RF_TestReader;
    module = static_cast<CSG_Module*>(CSG_Module::Create(reader));
    if (!module) return;
    document = reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
    if (!document) return;
    // The fixed view is attached to the document, and the page view to its page, before the
    // annotations are loaded.
    document->docView = &docView;
    CRF_PageAnnotList* page = document->GetPageAnnotList(0);
    pageView = std::make_unique<CRF_PageView>(&docView, page, 0);
    page->pageViews.append(pageView.get());
    page->LoadAnnots();
    for (CRF_Annot* annot : page->GetAnnots())
      if (auto* widget = dynamic_cast<CRF_Widget*>(annot)) widgets.push_back(widget);
    // The bitmap must exist before the device is attached to it. If either step fails the list is
    // emptied, so Ready turns false without a flag of its own.
    if (!bitmap.create(612, 792, VL_DIB_RGB) || !device.attach(&bitmap, 0, 0, nullptr, false)) widgets.clear();
    matrix = pageView->GetPageMatrix();
  }
  // Asks for all 50 widgets, so a page that loads only some of them is refused instead of giving a
  // shorter time.
  bool Ready() const { return module && document && static_cast<int>(widgets.size()) == kWidgets; }
};

BenchEnv& Env() {
  static BenchEnv* env = new BenchEnv();
  return *env;
}

void BM_signature_widget_handler_draw(benchmark::State& state) {
  BenchEnv& env = Env();
  if (!env.Ready()) {
    state.SkipWithError("the signed page did not open");
    return;
  }
  // Looked up once, outside the timed loop.
  IRF_AnnotHandler* handler = env.reader->signatureHandler;
  for (auto _ : state) {
    // Each pass starts again from opaque white, so no drawing of the previous pass lies
    // underneath. The other benchmark clears in the same way, which keeps this cost equal in both.
    env.bitmap.clear(0xFFFFFFFF);
    for (CRF_Widget* widget : env.widgets) handler->OnDraw(env.pageView.get(), widget, &env.device, &env.matrix);
    // Reading one pixel keeps the drawn bitmap in use as far as the optimizer can tell.
    benchmark::DoNotOptimize(env.bitmap.get_pixel(30, 700));
  }
}
BENCHMARK(BM_signature_widget_handler_draw)->Unit(benchmark::kMicrosecond);

void BM_signature_appearance_streams_alone(benchmark::State& state) {
  BenchEnv& env = Env();
  if (!env.Ready()) {
    state.SkipWithError("the signed page did not open");
    return;
  }
  for (auto _ : state) {
    env.bitmap.clear(0xFFFFFFFF);
    // Same widgets, device and matrix as above but without the handler, so the difference between
    // the two times is what the handler adds.
    for (CRF_Widget* widget : env.widgets) widget->DrawAppearance(&env.device, &env.matrix, 0, nullptr);
    benchmark::DoNotOptimize(env.bitmap.get_pixel(30, 700));
  }
}
BENCHMARK(BM_signature_appearance_streams_alone)->Unit(benchmark::kMicrosecond);

}  // namespace
