// The reader window's SetFormData on a form of 1,000 text fields: the time
// per member with 100 and with 1,000 members (compare the per-item rates).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

// Builds a PDF form in memory, writes it to a test home and opens it in one reader window, which
// the runs of both sizes share. The document is not reopened between runs. FieldName supplies the
// names both to the form and to the JSON members, which is how the two match.
constexpr int kFields = 1000;
constexpr int kFieldsPerPage = 40;

std::string FieldName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04d", index);
  return name;
}

// Pages of merged text-field widgets, a classic cross-reference table and
// an Info dictionary (the FieldStates live there).
std::string FormBytes() {
  // Rounds up, so a part-filled last page still counts: (1000 + 39) / 40 = 25.
  const int pages = (kFields + kFieldsPerPage - 1) / kFieldsPerPage;
  std::vector<std::string> objects(4 + pages + kFields);
  // 1 catalog, 2 pages, 3 AcroForm, 4 Info, then pages, then fields.
  auto page = [](int p) { return 5 + p; };
  // With 25 pages the fields take numbers 30 to 1029; object n sits at index n - 1.
  auto field = [pages](int f) { return 5 + pages + f; };
  std::string kids, fieldRefs;
  for (int p = 0; p < pages; ++p) {
    kids += std::to_string(page(p)) + " 0 R ";
    std::string annots;
    for (int f = p * kFieldsPerPage; f < std::min(kFields, (p + 1) * kFieldsPerPage); ++f) {
      annots += std::to_string(field(f)) + " 0 R ";
      const int row = f % kFieldsPerPage;
      // Rows step down by 18 points, each box 14 high: row 0 spans 760 to 774 and row 39 spans 58
      // to 72, still on the page.
      objects[field(f) - 1] = "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /T (" + FieldName(f) + ") /P " +
                              std::to_string(page(p)) + " 0 R /Rect [72 " + std::to_string(760 - row * 18) + " 300 " +
                              std::to_string(774 - row * 18) + "] /DA (/Helv 10 Tf 0 g) >>";
    }
    objects[page(p) - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  }
  for (int f = 0; f < kFields; ++f) fieldRefs += std::to_string(field(f)) + " 0 R ";
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects[2] = "<< /Fields [" + fieldRefs + "] >>";
  objects[3] = "<< /Title (bench) >>";
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, since the table needs the position of its first byte.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // A classic entry is exactly 20 bytes, which the space before the newline completes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// One window with the form open and ready.
struct Session {
  // A failed step returns early and leaves document null, which BM_SetFormData tests.
  Session() {
    RF_EnsureTestApplication();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    const QString path = home.Path(QStringLiteral("set_form_data.pdf"));
    QFile file(path);
    const std::string bytes = FormBytes();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) return;
    // Flushes the bytes to the file before the window opens it.
    file.close();
    window = std::make_unique<VellumReader>();
    window->autoSave = 0;
    if (!window->OpenFile(path, 1)) return;
    document = window->CurrentFrameDocument();
  }
  ~Session() {
    // The window goes while the application still exists; the loop then releases until none is
    // left.
    window.reset();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  // Declared first, so it is destroyed last and outlives the window.
  RF_TestHome home;
  std::unique_ptr<VellumReader> window;
  CRF_Document* document = nullptr;
};

Session& GetSession() {
  static Session session;
  return session;
}

// Members spread over the whole form; every round a new value for each.
QString Members(int count, int round) {
  QString json = QStringLiteral("{");
  // A count of 100 gives step 10 and the fields f0000, f0010 up to f0990. The count must lie
  // between 1 and 1000: zero would divide by zero, and more would make the step 0 and repeat one
  // name.
  const int step = kFields / count;
  for (int i = 0; i < count; ++i) {
    if (i) json += QLatin1Char(',');
    json += QStringLiteral("\"%1\": \"v%2-%3\"").arg(QString::fromStdString(FieldName(i * step))).arg(round).arg(i);
  }
  return json + QLatin1Char('}');
}

void BM_SetFormData(benchmark::State& state) {
  Session& session = GetSession();
  if (!session.document) {
    state.SkipWithError("the form did not open");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Building the text is kept off the clock.
    const QString json = Members(count, ++round);
    state.ResumeTiming();
    session.window->SetFormData(json);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SetFormData)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
