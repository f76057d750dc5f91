// Field JSON texts of a 2,000-field form (20 pages of 100 text fields with
// values, private data-set names and code lists, and 50 extra fields):
// GetFieldsJson and GetFieldStates against the JSON library serialising the
// finished values alone (the texts should stay within 1.5x of that).
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

constexpr int kPages = 20;
constexpr int kPerPage = 100;

struct BenchEnv {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  CRF_Document* document = nullptr;
  BenchEnv() {
    RF_EnsureTestApplication();
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const QString folder = dir.path() + "/" + QString::fromLatin1(var).toLower();
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv(var, QFile::encodeName(folder));
    }
    RF_StartApp("MORROW", "VellumReader", dir.path() + "/program");
    reader = new RF_TestReader;
    reader->autoSave = 0;
    const QString path = Write();
    document = reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
  }
  QString Write() {
    std::vector<std::string> objects(3 + kPages + 1);
    std::string pageRefs, fieldRefs;
    for (int p = 0; p < kPages; ++p) {
      std::string annots;
      for (int i = 0; i < kPerPage; ++i) {
        const std::string n = std::to_string(p * kPerPage + i);
        const int x = 50 + (i % 4) * 130, y = 50 + (i / 4) * 28;
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + n + ") /V (" + n + ") /TU (Field " +
                          n + ") /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                          std::to_string(x + 120) + " " + std::to_string(y + 20) + "] /P " + std::to_string(4 + p) +
                          " 0 R /Tabula << /DSName (T" + n + ".I) /CodeList [<< /Code (" + n +
                          ") /Title (Code " + n + ") >> << /Code (x) /Title (X) >>] >> >>");
        const std::string ref = std::to_string(objects.size()) + " 0 R ";
        annots += ref;
        fieldRefs += ref;
      }
      objects[3 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
      pageRefs += std::to_string(4 + p) + " 0 R ";
    }
    std::string extras;
    for (int e = 0; e < 50; ++e) extras += "<< /Name (extra" + std::to_string(e) + ") /AltName (Extra) /FieldType /Tx >> ";
    objects[3 + kPages] = "<< /ExtraFields [" + extras + "] >>";
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(kPages) + " >>";
    objects[2] = "<< /Fields [" + fieldRefs + "] >>";
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info " +
           std::to_string(4 + kPages) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const QString path = dir.path() + "/form.pdf";
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(out.data(), static_cast<qint64>(out.size()));
    return path;
  }
};

BenchEnv& Env() {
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
    benchmark::DoNotOptimize(QString::fromStdString(writer.write(value)));
  }
}

void BM_serialise_fields_value(benchmark::State& state) {
  if (!Env().document) return state.SkipWithError("no document");
  Serialise(state, Env().document->GetInterForm()->GetFieldsJson());
}
BENCHMARK(BM_serialise_fields_value)->Unit(benchmark::kMillisecond);

void BM_serialise_states_value(benchmark::State& state) {
  if (!Env().document) return state.SkipWithError("no document");
  Serialise(state, Env().document->GetInterForm()->GetFieldStates());
}
BENCHMARK(BM_serialise_states_value)->Unit(benchmark::kMillisecond);

}  // namespace
