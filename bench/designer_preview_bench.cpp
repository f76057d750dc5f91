// Gridwright::SetPreviewMode(true) on a template of 50 pages with 40 empty
// text fields each (2,000 fields, each to get a sample value), against
// CRF_Reader::OpenWorkingCopy of the same document alone. Switching preview
// on closes the copy of the previous preview, so the reference closes its
// previous copy inside the timing too, after making the new one, as the
// preview does; switching back to design is not timed. The preview should
// stay within 2x of the copy.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <string>

#include "app/designer/gridwright.h"
#include "app/designer/vellum_pdf_designer.h"
#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_home.h"
#include "reader/framework/document/rf_document.h"

namespace {

constexpr int kPages = 50;
constexpr int kPerPage = 40;

struct BenchEnv {
  QTemporaryDir dir;
  Gridwright* window = nullptr;
  CRF_Document* document = nullptr;
  BenchEnv() {
    RF_StartBenchReaderHome(dir.path());
    const int firstPage = 3, firstField = firstPage + kPages;
    pdf_bench::file_writer w;
    std::string pageRefs, fieldRefs;
    for (int p = 0; p < kPages; ++p) {
      std::string annots;
      for (int i = 0; i < kPerPage; ++i) {
        const int n = p * kPerPage + i, number = firstField + n;
        const int x = 40 + (i % 4) * 135, y = 60 + (i / 4) * 70;
        // Every third field a number, every third a date: the sample kinds mix.
        const std::string format =
            n % 3 == 0 ? "" : n % 3 == 1 ? " /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 1, 0, 0, \"\", false\\);) >> >>"
                                         : " /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"yyyy-mm-dd\"\\);) >> >>";
        w.object(number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(n) +
                             ") /DA (/Helv 10 Tf 0 g) /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                             std::to_string(x + 120) + " " + std::to_string(y + 20) + "] /P " +
                             std::to_string(firstPage + p) + " 0 R" + format + " >>");
        annots += std::to_string(number) + " 0 R ";
      }
      fieldRefs += annots;
      w.object(firstPage + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
      pageRefs += std::to_string(firstPage + p) + " 0 R ";
    }
    w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fieldRefs + "] /DA (/Helv 0 Tf 0 g) >> >>");
    w.object(2, "<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(kPages) + " >>");
    const QString path = dir.path() + "/preview.pdf";
    QFile f(path);
    const std::string bytes = w.finish(1);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    f.close();
    window = new Gridwright;
    window->autoSave = 0;
    if (window->OpenFile(path, 0) && window->CurrentFrame()) document = window->CurrentFrame()->GetDocument();
  }
};

// Destroyed at exit, so the temporary folder goes with it (the window is
// left to the end of the process).
BenchEnv& Env() {
  static BenchEnv env;
  return env;
}

void BM_preview_on(benchmark::State& state) {
  Gridwright* window = Env().window;
  if (!Env().document) return state.SkipWithError("no document");
  for (auto _ : state) {
    window->SetPreviewMode(true);
    state.PauseTiming();
    window->SetPreviewMode(false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}

void BM_working_copy(benchmark::State& state) {
  Gridwright* window = Env().window;
  CRF_Document* document = Env().document;
  if (!document) return state.SkipWithError("no document");
  CRF_Document* previous = nullptr;
  for (auto _ : state) {
    CRF_Document* copy = window->OpenWorkingCopy(document);
    if (previous) window->CloseDocument(previous);
    previous = copy;
  }
  if (previous) window->CloseDocument(previous);
  state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}

}  // namespace

BENCHMARK(BM_preview_on)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_working_copy)->Unit(benchmark::kMillisecond);
