// The conversion behind Gridwright::SyncFieldsByDataSpec on a template of 50
// pages with 40 text fields each, every field bound to a "float" item of the
// data specification. The reference is the same conversion with the
// appearance-font step left out, on a second copy of the template. The full
// run should stay within 2x of the reference: the preference font's face
// name and its "DR" entry are resolved once per run.
#include <benchmark/benchmark.h>

#include <string>

#include "app/designer/gw_spec_apply.h"
#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_support.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/rf_reader.h"

namespace {

constexpr int kPages = 50;
constexpr int kPerPage = 40;

struct BenchEnv {
  reader_bench::reader_env env;
  CRF_Document* document = nullptr;
  CRF_Document* reference = nullptr;
  CRF_DataSpec spec;
  BenchEnv() {
    const int firstPage = 3, firstField = firstPage + kPages;
    pdf_bench::file_writer w;
    std::string pageRefs, fieldRefs, items;
    for (int p = 0; p < kPages; ++p) {
      std::string annots;
      for (int i = 0; i < kPerPage; ++i) {
        const int n = p * kPerPage + i, number = firstField + n;
        const int x = 40 + (i % 4) * 135, y = 60 + (i / 4) * 70;
        w.object(number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(n) +
                             ") /DA (/Helv 0 Tf 0 g) /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                             std::to_string(x + 120) + " " + std::to_string(y + 20) + "] /P " +
                             std::to_string(firstPage + p) + " 0 R >>");
        annots += std::to_string(number) + " 0 R ";
        items += std::string(n ? "," : "") + "{\"name\":\"f" + std::to_string(n) +
                 "\",\"cn_name\":\"Field\",\"type\":\"float\",\"format\":\"2\",\"length\":\"8\"}";
      }
      fieldRefs += annots;
      w.object(firstPage + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
      pageRefs += std::to_string(firstPage + p) + " 0 R ";
    }
    w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fieldRefs + "] /DA (/Helv 0 Tf 0 g) >> >>");
    w.object(2, "<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(kPages) + " >>");
    const QString path = env.write("sync.pdf", w.finish(1));
    document = env.open(path);
    reference = env.open(path);
    const std::string json = "{\"data_spec_table_list\":[{\"name\":\"T\",\"data_specs\":[" + items + "]}]}";
    spec.LoadJson(QByteArray::fromStdString(json));
  }
};

BenchEnv& Env() {
  static BenchEnv* env = new BenchEnv;
  return *env;
}

void Run(benchmark::State& state, CRF_Document* document, bool withFont) {
  if (!document) return state.SkipWithError("no document");
  for (auto _ : state) benchmark::DoNotOptimize(GW_SyncDocumentByDataSpec(document, Env().spec, withFont));
  state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}

void BM_sync_fields(benchmark::State& state) { Run(state, Env().document, true); }
void BM_sync_fields_without_font(benchmark::State& state) { Run(state, Env().reference, false); }

}  // namespace

BENCHMARK(BM_sync_fields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sync_fields_without_font)->Unit(benchmark::kMillisecond);
