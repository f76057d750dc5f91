// The form's calculation walk over forms of 250, 500 and 1,000 calculated
// text fields (10 pages) with a script world that answers at once and keeps
// every value, against reading each field's formatted value alone: the walk
// should stay linear and within 3x of the reads.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/tests/fake_script_world.h"
#include "reader/framework/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

constexpr int kPages = 10;

struct BenchEnv {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  FakeScriptWorld world;
  std::map<int, QString> files;
  BenchEnv() {
    RF_EnsureTestApplication();
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      const QString folder = dir.path() + "/" + QString::fromLatin1(var).toLower();
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv(var, QFile::encodeName(folder));
    }
    world.countOnly = true;
    CRF_App* app = RF_StartApp("MORROW", "VellumReader", dir.path() + "/program");
    if (app) {
      if (app->scriptRuntimeFactory) app->scriptRuntimeFactory->Release();
      app->scriptRuntimeFactory = new FakeScriptFactory(&world);
    }
    reader = new RF_TestReader;
    reader->autoSave = 0;
    reader->queryDisplay = 1;
  }
  // Text fields with a value, a calculate script that keeps it and a
  // number format, spread over the pages in rows of four.
  const QString& File(int fields) {
    QString& path = files[fields];
    if (!path.isEmpty()) return path;
    const int perPage = fields / kPages;
    std::vector<std::string> objects(3 + kPages);
    std::string pageRefs, fieldRefs;
    for (int p = 0; p < kPages; ++p) {
      std::string annots;
      for (int i = 0; i < perPage; ++i) {
        const int n = p * perPage + i;
        const int x = 50 + (i % 4) * 130, y = 50 + (i / 4) * 28;
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(n) + ") /V (" +
                          std::to_string(n) + ") /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                          std::to_string(x + 120) + " " + std::to_string(y + 20) + "] /P " + std::to_string(4 + p) +
                          " 0 R /AA << /C << /S /JavaScript /JS (#calc) >> /F << /S /JavaScript /JS "
                          "(AFNumber_Format\\(0, 0, 0, 0, \"\", false\\);) >> >> >>");
        const std::string ref = std::to_string(objects.size()) + " 0 R ";
        annots += ref;
        fieldRefs += ref;
      }
      objects[3 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
      pageRefs += std::to_string(4 + p) + " 0 R ";
    }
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
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    path = dir.path() + "/form" + QString::number(fields) + ".pdf";
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(out.data(), static_cast<qint64>(out.size()));
    return path;
  }
  CRF_Document* Open(int fields) {
    return reader->OpenDocument(vl_widestring::from_utf8(File(fields).toUtf8().constData()), 0);
  }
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
  // A calculate and a format run per field.
  if (Env().world.runs != 2 * fields) state.SkipWithError("not every field was calculated");
  state.SetComplexityN(fields);
  state.SetItemsProcessed(state.iterations() * fields);
  Env().reader->CloseDocument(document);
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
  Env().reader->CloseDocument(document);
}
BENCHMARK(BM_read_formatted_values)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
