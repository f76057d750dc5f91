// The form's calculation walk over forms of 250, 500 and 1,000 calculated
// text fields (10 pages) with a script world that answers at once and keeps
// every value, against reading each field's formatted value alone: the walk
// should stay linear and within 3x of the reads.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_support.h"

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/tests/fake_script_world.h"
#include "reader/framework/document/rf_document.h"

namespace {

constexpr int kPages = 10;

struct BenchEnv {
  reader_bench::reader_env env;
  FakeScriptWorld world;
  std::map<int, QString> files;
  BenchEnv() {
    world.countOnly = true;
    if (CRF_App* app = RF_GetApp()) {
      if (app->scriptRuntimeFactory) app->scriptRuntimeFactory->Release();
      app->scriptRuntimeFactory = new FakeScriptFactory(&world);
    }
    env.reader->queryDisplay = 1;
  }
  // Text fields with a value, a calculate script that keeps it and a
  // number format, spread over the pages in rows of four.
  const QString& File(int fields) {
    QString& path = files[fields];
    if (!path.isEmpty()) return path;
    const int perPage = fields / kPages, firstPage = 3, firstField = firstPage + kPages;
    pdf_bench::file_writer w;
    std::string pageRefs, fieldRefs;
    for (int p = 0; p < kPages; ++p) {
      std::string annots;
      for (int i = 0; i < perPage; ++i) {
        const int n = p * perPage + i, number = firstField + n;
        const int x = 50 + (i % 4) * 130, y = 50 + (i / 4) * 28;
        w.object(number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(n) + ") /V (" +
                             std::to_string(n) + ") /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                             std::to_string(x + 120) + " " + std::to_string(y + 20) + "] /P " +
                             std::to_string(firstPage + p) +
                             " 0 R /AA << /C << /S /JavaScript /JS (#calc) >> /F << /S /JavaScript /JS "
                             "(AFNumber_Format\\(0, 0, 0, 0, \"\", false\\);) >> >> >>");
        annots += std::to_string(number) + " 0 R ";
      }
      fieldRefs += annots;
      w.object(firstPage + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
      pageRefs += std::to_string(firstPage + p) + " 0 R ";
    }
    w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fieldRefs + "] >> >>");
    w.object(2, "<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(kPages) + " >>");
    path = env.write("form" + QString::number(fields) + ".pdf", w.finish(1));
    return path;
  }
  CRF_Document* Open(int fields) { return env.open(File(fields)); }
  RF_TestReader* Reader() { return env.reader; }
};

BenchEnv& Env() {
  static BenchEnv* env = new BenchEnv;
  return *env;
}

void BM_calculation_walk(benchmark::State& state) {
  const int fields = int(state.range(0));
  CRF_Document* document = Env().Open(fields);
  CRF_InterForm* form = document ? document->GetInterForm() : nullptr;
  if (!form || !form->GetPDFInterForm()) return state.SkipWithError("no form");
  form->BuildTabOrder();
  for (auto _ : state) {
    Env().world.runs = 0;
    form->OnCalculate(nullptr);
  }
  // A calculate run per field; the format script runs only where a value is
  // shown, not in the walk.
  if (Env().world.runs != fields) state.SkipWithError("not every field was calculated");
  state.SetComplexityN(fields);
  state.SetItemsProcessed(state.iterations() * fields);
  Env().Reader()->CloseDocument(document);
}
BENCHMARK(BM_calculation_walk)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The reference: every field's formatted value read once.
void BM_read_formatted_values(benchmark::State& state) {
  const int fields = int(state.range(0));
  CRF_Document* document = Env().Open(fields);
  CRF_InterForm* form = document ? document->GetInterForm() : nullptr;
  if (!form || !form->GetPDFInterForm()) return state.SkipWithError("no form");
  pdf_field_list list;
  if (!form->GetPDFInterForm()->collect_fields(list)) return state.SkipWithError("no fields");
  for (auto _ : state) {
    for (int32_t i = 0; i < list.get_size(); ++i) {
      int handwriting = 0;
      benchmark::DoNotOptimize(form->GetFormattedValue(list[i], handwriting));
    }
  }
  state.SetComplexityN(fields);
  state.SetItemsProcessed(state.iterations() * fields);
  Env().Reader()->CloseDocument(document);
}
BENCHMARK(BM_read_formatted_values)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
