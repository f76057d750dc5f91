// Field JSON texts of a 2,000-field form (20 pages of 100 text fields with
// values, private data-set names and code lists, and 50 extra fields):
// GetFieldsJson and GetFieldStates against the JSON library serialising the
// finished values alone (the texts should stay within 1.5x of that).
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_support.h"
#include "reader/framework/form/rf_interform.h"

namespace {

// Generates a form PDF, opens it once in an environment shared by the whole process, and times the
// JSON texts made from its fields. Env() builds that environment on first use, and each benchmark
// checks its document before going on. Two cases call the form's text methods in the loop; the
// other two fetch the same text once and hand it to Serialise, which parses it untimed and times
// the writing alone.
constexpr int kPages = 20;
constexpr int kPerPage = 100;

struct BenchEnv : reader_bench::reader_env {
  CRF_Document* document = nullptr;
  // The reader_env base is constructed first, so write and open can be used here. A null document
  // is what the benchmarks later test for.
  BenchEnv() { document = open(write(QStringLiteral("form.pdf"), Form())); }
  static std::string Form() {
    pdf_bench::file_writer pdf;
    std::string pageRefs, fieldRefs;
    // Object numbers: 1 to 3 are the catalog, page tree and form, 4 to 23 the pages, 24 the info
    // dictionary, and fields run from 25 to 2024.
    int next = 5 + kPages;
    for (int p = 0; p < kPages; ++p) {
      std::string annots;
      for (int i = 0; i < kPerPage; ++i, ++next) {
        // Numbering continues across pages, so field names stay distinct: item 7 of page index 3
        // is field307.
        const std::string n = std::to_string(p * kPerPage + i);
        // Four columns by 25 rows. Item 99 lands at x = 440, y = 50 + 24 * 28 = 722, and its top
        // edge at 742 is within the page height of 792.
        const int x = 50 + (i % 4) * 130, y = 50 + (i / 4) * 28;
        pdf.object(next, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + n + ") /V (" + n + ") /TU (Field " +
                             n + ") /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                             std::to_string(x + 120) + " " + std::to_string(y + 20) + "] /P " + std::to_string(4 + p) +
                             " 0 R /Tabula << /DSName (T" + n + ".I) /CodeList [<< /Code (" + n +
                             ") /Title (Code " + n + ") >> << /Code (x) /Title (X) >>] >> >>");
        const std::string ref = std::to_string(next) + " 0 R ";
        annots += ref;
        fieldRefs += ref;
      }
      pdf.object(4 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
      pageRefs += std::to_string(4 + p) + " 0 R ";
    }
    std::string extras;
    for (int e = 0; e < 50; ++e) extras += "<< /Name (extra" + std::to_string(e) + ") /AltName (Extra) /FieldType /Tx >> ";
    const int info = 4 + kPages;
    pdf.object(info, "<< /ExtraFields [" + extras + "] >>");
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(kPages) + " >>");
    pdf.object(3, "<< /Fields [" + fieldRefs + "] >>");
    // The extra fields belong to no page and are not in /Fields; they hang on the info dictionary
    // named here.
    return pdf.finish(1, "/Info " + std::to_string(info) + " 0 R");
  }
};

BenchEnv& Env() {
  // Never deleted, so its destructor does not run at exit among those of other static objects.
  static BenchEnv* env = new BenchEnv;
  return *env;
}

void BM_fields_json(benchmark::State& state) {
  if (!Env().document) return state.SkipWithError("no document");
  for (auto _ : state) benchmark::DoNotOptimize(Env().document->GetInterForm()->GetFieldsJson());
}
BENCHMARK(BM_fields_json)->Unit(benchmark::kMillisecond);

void BM_field_states(benchmark::State& state) {
  if (!Env().document) return state.SkipWithError("no document");
  for (auto _ : state) benchmark::DoNotOptimize(Env().document->GetInterForm()->GetFieldStates());
}
BENCHMARK(BM_field_states)->Unit(benchmark::kMillisecond);

// The peers: the finished values, parsed once, serialised by the library.
void Serialise(benchmark::State& state, const QString& text) {
  Json::Value value;
  Json::Reader reader;
  if (!reader.parse(text.toStdString(), value)) return state.SkipWithError("no JSON");
  for (auto _ : state) {
    Json::StyledWriter writer;
    // Converting back to QString is timed too, so the peer ends with the same kind of text that it
    // was given.
    benchmark::DoNotOptimize(QString::fromStdString(writer.write(value)));
  }
}

void BM_serialise_fields_value(benchmark::State& state) {
  if (!Env().document) return state.SkipWithError("no document");
  // The text is produced before Serialise enters its loop, so its cost is not part of the peer's
  // time.
  Serialise(state, Env().document->GetInterForm()->GetFieldsJson());
}
BENCHMARK(BM_serialise_fields_value)->Unit(benchmark::kMillisecond);

void BM_serialise_states_value(benchmark::State& state) {
  if (!Env().document) return state.SkipWithError("no document");
  Serialise(state, Env().document->GetInterForm()->GetFieldStates());
}
BENCHMARK(BM_serialise_states_value)->Unit(benchmark::kMillisecond);

}  // namespace
