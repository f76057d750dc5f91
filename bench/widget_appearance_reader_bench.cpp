// The reader's appearance pass over a 1,000-field form (10 pages of 100 text
// and choice fields): every widget rebuilt through CRF_Widget, against the
// engine's own generator over the same fields and against
// "qpdf --generate-appearances" of the same file, end to end.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStandardPaths>
#include <string>
#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_widget_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_support.h"
#include "reader/framework/form/appearance/rf_appearance_pass.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"

namespace {

// Times rebuilding the appearances of a generated 1,000-field form by three routes: the reader's
// CRF_Widget, the engine's generator and the qpdf program. BenchEnv writes the form to disk twice,
// once asking for appearances, and Env() shares it among the benchmarks. Two benchmarks open the
// document and gather the widgets first, so only the regeneration is timed. The other two are end
// to end: each iteration opens the file, regenerates and writes a copy.
constexpr int kPages = 10;
constexpr int kPerPage = 100;

// Extends the shared reader environment with the two input files, which are written once in the
// constructor, before any timing.
struct BenchEnv : reader_bench::reader_env {
  QString file;
  QString needFile;  // the same form asking for appearances (qpdf regenerates only then)
  BenchEnv() {
    file = write(QStringLiteral("form.pdf"), Form(false));
    needFile = write(QStringLiteral("need.pdf"), Form(true));
  }
  // Every fourth field a combo box, the rest text fields with values.
  static std::string Form(bool needAppearances) {
    pdf_bench::file_writer pdf;
    std::string pageRefs, fieldRefs;
    // Objects 1 to 3 are catalog, page tree and AcroForm, 4 to 13 the pages, 14 the font; widgets
    // follow from 15, so field 0 is object 15 and field 999 is object 1014.
    const int font = 4 + kPages;
    pdf.object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    int next = font + 1;
    for (int p = 0; p < kPages; ++p) {
      std::string annots;
      for (int i = 0; i < kPerPage; ++i, ++next) {
        const int n = p * kPerPage + i;
        // Four columns and 25 rows of 120 x 20 boxes; the last, i = 99, spans x 440 to 560 and y
        // 722 to 742, inside the 612 x 792 page.
        const float x = float(50 + (i % 4) * 130), y = float(50 + (i / 4) * 28);
        const std::string rect = "/Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                                 std::to_string(x + 120) + " " + std::to_string(y + 20) + "]";
        // 131072 is bit 18 of the field flags, which makes a choice field a combo box. n % 4 == 3
        // picks the rightmost column, 25 per page and 250 in all.
        const std::string kind = n % 4 == 3 ? "/FT /Ch /Ff 131072 /Opt [(one) (two) (three)] /V (two)"
                                            : "/FT /Tx /V (Value of field" + std::to_string(n) + ")";
        // Field and widget share one dictionary, so the same reference goes into the page's Annots
        // and the form's Fields. The page it names in /P is written later under the number 4 + p.
        pdf.object(next, "<< /Type /Annot /Subtype /Widget /F 4 /T (field" + std::to_string(n) + ") " + kind + " " +
                             rect + " /P " + std::to_string(4 + p) + " 0 R >>");
        const std::string ref = std::to_string(next) + " 0 R ";
        annots += ref;
        fieldRefs += ref;
      }
      // Written after its widgets because the Annots list is complete only now. Catalog, page tree
      // and AcroForm follow for the same reason.
      pdf.object(4 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
      pageRefs += std::to_string(4 + p) + " 0 R ";
    }
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(kPages) + " >>");
    pdf.object(3, std::string(needAppearances ? "<< /NeedAppearances true " : "<< ") + "/Fields [" + fieldRefs +
                      "] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv " + std::to_string(font) + " 0 R >> >> >>");
    return pdf.finish(1);
  }
  CRF_Document* Open() { return open(file); }
};

BenchEnv& Env() {
  // Created on first use and held by pointer, so no destructor runs for it during static
  // destruction.
  static BenchEnv* env = new BenchEnv;
  return *env;
}

// Takes the first control of each field, which is enough here since each generated field has one
// widget. Fields for which the reader has no widget are left out. The pointers belong to the
// document and must not be used once it is closed.
std::vector<CRF_Widget*> Widgets(CRF_Document* document) {
  std::vector<CRF_Widget*> out;
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  for (int32_t i = 0; i < form->count_fields(); ++i)
    if (CRF_Widget* w = document->GetInterForm()->GetWidget(form->get_field(i)->get_control(0))) out.push_back(w);
  return out;
}

void BM_reader_regenerates_every_widget(benchmark::State& state) {
  CRF_Document* document = Env().Open();
  if (!document) return state.SkipWithError("no document");
  const std::vector<CRF_Widget*> widgets = Widgets(document);
  for (auto _ : state) {
    // One pass object spans a full round over the widgets, so what its constructor and destructor
    // do is timed with the round.
    const CRF_AppearancePass pass(document->GetInterForm()->GetPDFInterForm());
    for (CRF_Widget* w : widgets) w->ResetFieldAppearance(nullptr, true);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(widgets.size()));
  // Closed after the loop, since the widget pointers are used up to its last iteration.
  Env().reader->CloseDocument(document);
}
BENCHMARK(BM_reader_regenerates_every_widget)->Unit(benchmark::kMillisecond);

// The peer: the engine's generator over the same widgets of the same file.
void BM_engine_generator_same_fields(benchmark::State& state) {
  CRF_Document* document = Env().Open();
  if (!document) return state.SkipWithError("no document");
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  std::vector<pdf_object_dictionary*> widgets;
  // Dictionaries are collected ahead of the loop so that the field lookup is not part of the
  // measurement.
  for (int32_t i = 0; i < form->count_fields(); ++i) widgets.push_back(form->get_field(i)->get_control(0)->get_widget());
  for (auto _ : state)
    for (pdf_object_dictionary* w : widgets)
      benchmark::DoNotOptimize(pdf_generate_widget_appearance(w, document->GetPDFDocument(), form));
  state.SetItemsProcessed(state.iterations() * int64_t(widgets.size()));
  Env().reader->CloseDocument(document);
}
BENCHMARK(BM_engine_generator_same_fields)->Unit(benchmark::kMillisecond);

// End to end: open, regenerate and save a copy, against qpdf doing the same.
void BM_reader_open_regenerate_save(benchmark::State& state) {
  const QString out = Env().dir.path() + "/out.pdf";
  for (auto _ : state) {
    CRF_Document* document = Env().Open();
    if (!document) return state.SkipWithError("no document");
    {
      // The block ends the pass before the copy is saved. The widgets are gathered inside it,
      // since each iteration has a newly opened document and old pointers would not be valid.
      const CRF_AppearancePass pass(document->GetInterForm()->GetPDFInterForm());
      for (CRF_Widget* w : Widgets(document)) w->ResetFieldAppearance(nullptr, true);
    }
    benchmark::DoNotOptimize(document->SaveCopyAs(vl_widestring::from_utf8(out.toUtf8().constData())));
    // Closing in each iteration makes the next one open and load the file again, as a separate
    // qpdf run does.
    Env().reader->CloseDocument(document);
  }
}
BENCHMARK(BM_reader_open_regenerate_save)->Unit(benchmark::kMillisecond);

void BM_qpdf_generate_appearances(benchmark::State& state) {
  // Skips with a message where qpdf is not on the PATH, so the other benchmarks can still run.
  if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty()) return state.SkipWithError("qpdf missing");
  // Calling Env() here makes sure the input files are written before the timed loop starts.
  const QString need = Env().needFile;
  const QString out = Env().dir.path() + "/qpdf-out.pdf";
  for (auto _ : state) {
    // Blocks until the process exits. Besides qpdf's own exit code, Qt returns -2 when the process
    // cannot be started and -1 when it crashes; any value but 0 ends the benchmark.
    const int code = QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--generate-appearances"), need, out});
    if (code != 0) return state.SkipWithError("qpdf failed");
  }
}
BENCHMARK(BM_qpdf_generate_appearances)->Unit(benchmark::kMillisecond);

}  // namespace
