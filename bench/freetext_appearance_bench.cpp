// FT_GenerateAppearance of a text box holding 2,000 characters against the
// floor of the same work: the edit engine over the same font map laying the
// text out at the same width and returning its text operators.
#include <benchmark/benchmark.h>

#include <QFile>
#include <memory>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_vt.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/FreeText/ft_model.h"

#include "bench/pdf_bench_support.h"

// No module is needed: the annotation is driven through the free functions.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};
// The page built below starts without annotations and gains only a FreeText one, so there is no
// link to handle.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

// One page without contents or annotations, and an AcroForm with no fields whose DA names Helv
// without any DR resources. The text box itself is added by Session.
std::string BuildPage() {
  pdf_bench::file_writer pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  pdf.object(4, "<< /Fields [] /DA (/Helv 0 Tf 0 g) >>");
  return pdf.finish(1);
}

// Repeats the six words until there are at least 2,000 characters, then cuts to exactly that. One
// round is 36 characters, so 55 rounds give 1,980, four more words reach 2,004, and the text ends
// inside "adverse ".
std::u16string Text() {
  std::u16string text;
  const char16_t* words[] = {u"site ", u"visit ", u"dose ", u"adverse ", u"event ", u"noted "};
  for (int i = 0; text.size() < 2000; ++i) text += words[i % 6];
  text.resize(2000);
  return text;
}

// Sets up the reader, a one-page document and a filled text box. Every failed step returns early
// and leaves annot null, so that is the one thing a benchmark has to check. document and annot are
// plain pointers which this struct does not delete.
struct Session {
  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<RF_TestReader> reader;
  CRF_Document* document = nullptr;
  CRF_Annot* annot = nullptr;
  std::u16string text = Text();

  Session() {
    RF_EnsureTestApplication();
    // The home directory must exist first: both the program path given to RF_StartApp and the PDF
    // lie in it.
    home = std::make_unique<RF_TestHome>();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Path(QStringLiteral("program")));
    reader = std::make_unique<RF_TestReader>();
    reader->autoSave = 0;
    const QString path = home->Path(QStringLiteral("page.pdf"));
    QFile file(path);
    const std::string bytes = BuildPage();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
      return;
    // Closed before the document is opened, so that buffered bytes have reached the file.
    file.close();
    document = reader->OpenDocument(
        vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()), path.size()), 0);
    CRF_PageAnnotList* list = document ? document->GetPageAnnotList(0) : nullptr;
    if (!list) return;
    list->LoadAnnots();
    annot = list->CreateAnnot("FreeText", vl_float_rect(50, 450, 100, 700));
    if (!annot) return;
    // Font, size and colour have to be in place before the appearance is generated. The size of 10
    // is the one BM_EditEngineAlone sets.
    pdf_object_dictionary::set_at_string(annot->GetAnnotDict(), "DA",
                                         vl_bytestring::construct("0 0 1 RG /Helv 10 Tf 0 0 1 rg"));
    // A border of 1 on both sides leaves 450 - 50 - 2 = 398 of the box's width, the width used for
    // the layout in BM_EditEngineAlone.
    FT_SetBorderWidth(annot, 1);
    annot->SetContents(vl_widestring::construct(text.data(), static_cast<int32_t>(text.size())));
    FT_GenerateAppearance(annot, false);  // the fonts enter the resources once
  }
  ~Session() {
    // The reader goes before the application it runs in. The home directory is removed from use
    // last, as members are destroyed only after this body has run.
    reader.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
};

// The setup stays outside the loop and has already generated the appearance once, so the loop
// measures regeneration, not the first build.
void BM_GenerateTextBoxAppearance(benchmark::State& state) {
  Session session;
  if (!session.annot) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  for (auto _ : state) {
    FT_GenerateAppearance(session.annot, false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GenerateTextBoxAppearance)->Unit(benchmark::kMillisecond);

void BM_EditEngineAlone(benchmark::State& state) {
  Session session;
  if (!session.annot) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  // Built from the same annotation dictionary and form as the full benchmark, once and outside the
  // loop, so creating the map is not timed. Declared after session, it is also destroyed before
  // it.
  CRF_FontMap map(session.document->GetInterForm()->GetEngineForm(), session.annot->GetAnnotDict(),
                  vl_bytestring_view("N"));
  map.Initialize();
  // The text area of the box: "Rect" less the border, in the text frame.
  const vl_float_rect area(0, 398, -248, 0);
  const std::u16string text = session.text;
  for (auto _ : state) {
    // A new layout and editor each round, so no line breaking from an earlier round can be reused.
    pdf_vt* layout = vl_new<pdf_vt>();
    CVLE_Edit edit(layout, true);
    edit.SetFontMap(&map);
    // The settings come before Initialize and SetText, so the text is laid out with width,
    // wrapping and size already known.
    edit.SetLayoutRect(area, false);
    edit.SetMultiLine(true, false);
    edit.SetAutoWrap(true, false);
    edit.SetFontSize(10, false);
    edit.Initialize();
    edit.SetText(text.c_str(), true);
    vl_bytestring runs = CVLE_Edit::GetEditAppearanceStream(&edit, vl_float_point(), nullptr, true, 0);
    benchmark::DoNotOptimize(runs.c_str());
  }
}
BENCHMARK(BM_EditEngineAlone)->Unit(benchmark::kMillisecond);

}  // namespace
