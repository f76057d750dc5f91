// CRF_Document::Save of a 20 MiB signed document with 10 changed objects
// against pdf_creator::create_to_file of the same update plus one copy of
// the result with fsync; compaction plus a full save of a 50 MiB form
// against "qpdf in.pdf out.pdf"; RF_AddContentFonts at two content sizes
// (the ratio of the two times shows the scan is linear).
#include <benchmark/benchmark.h>

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <set>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_document.h"
#include "reader/framework/rf_document_compact.h"
#include "reader/framework/rf_document_save.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

struct bench_env {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  bench_env() {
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
  }
  // A form of `fields` text fields with a `blob`-byte stream and, per
  // field, a duplicate font; written with a classic cross-reference table.
  QString Write(const QString& name, int fields, size_t blob) {
    std::vector<std::string> objects;
    std::string kids, annots;
    objects.push_back("");  // catalog
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("");  // page
    for (int i = 0; i < fields; ++i) {
      const int font = static_cast<int>(objects.size()) + 1;
      objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
      objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) +
                        ") /Rect [0 0 10 10] /P 3 0 R /DR << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
      annots += std::to_string(font + 1) + " 0 R ";
    }
    const int blobNumber = static_cast<int>(objects.size()) + 1;
    objects.push_back("<< /Length " + std::to_string(blob) + " >>\nstream\n" + std::string(blob, 'x') + "\nendstream");
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + annots + "] >> /Blob " +
                 std::to_string(blobNumber) + " 0 R >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    std::string pdf = "%PDF-1.7\n";
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
      xref += line;
      pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(start) + "\n%%EOF\n";
    const QString path = dir.path() + "/" + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pdf.data(), static_cast<qint64>(pdf.size()));
    return path;
  }
  static void Touch(CRF_Document* document, int count) {
    for (uint32_t n = 4; n < 4 + static_cast<uint32_t>(count) * 2; n += 2)
      pdf_object::set_modified(document->GetPDFDocument()->get_indirect_object(n));
  }
};

bench_env& env() {
  static bench_env* e = new bench_env();
  return *e;
}

void BM_SignedIncrementalSave(benchmark::State& state) {
  const QString path = env().Write("signed.pdf", 20, 20u << 20);
  CRF_Document* document = env().reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
  document->isSigned = 1;
  for (auto _ : state) {
    env().Touch(document, 10);
    if (!document->Save()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SignedIncrementalSave)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SignedIncrementalSaveBaseline(benchmark::State& state) {
  const QString path = env().Write("baseline.pdf", 20, 20u << 20);
  CRF_Document* document = env().reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
  const QString temp = env().dir.path() + "/baseline-out.pdf";
  const QString copy = env().dir.path() + "/baseline-copy.pdf";
  for (auto _ : state) {
    env().Touch(document, 10);
    pdf_creator creator(document->GetPDFDocument());
    if (!creator.create_to_file(temp.toUtf8().constData(), pdf_creator_incremental)) state.SkipWithError("write failed");
    if (!RF_CopyFileReplacing(reinterpret_cast<const char16_t*>(temp.utf16()),
                              reinterpret_cast<const char16_t*>(copy.utf16())))
      state.SkipWithError("copy failed");
  }
}
BENCHMARK(BM_SignedIncrementalSaveBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CompactAndFullSave(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = env().Write("full.pdf", 2000, 50u << 20);
    CRF_Document* document = env().reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
    state.ResumeTiming();
    if (!document->Save()) state.SkipWithError("save failed");
    state.PauseTiming();
    env().reader->CloseDocument(document);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CompactAndFullSave)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QpdfFullRewrite(benchmark::State& state) {
  const QString path = env().Write("qpdf-in.pdf", 2000, 50u << 20);
  const QString out = env().dir.path() + "/qpdf-out.pdf";
  for (auto _ : state)
    if (QProcess::execute("qpdf", {path, out}) != 0) state.SkipWithError("qpdf failed");
}
BENCHMARK(BM_QpdfFullRewrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ContentFontScan(benchmark::State& state) {
  const int64_t repeats = state.range(0);
  std::string content;
  for (int64_t i = 0; i < repeats; ++i) content += "BT /F1 12 Tf (text) Tj ET\n";
  pdf_document document;
  pdf_object_dictionary* font = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(font, "Type", vl_bytestring::construct("Font"));
  document.add_indirect_object(font);
  pdf_object_dictionary* fonts = pdf_new_dictionary();
  pdf_object_dictionary::set_at_reference(fonts, "F1", &document, font->objnum);
  pdf_object_dictionary* resources = pdf_new_dictionary();
  pdf_object_dictionary::set_at(resources, "Font", fonts);
  pdf_object_dictionary* page = pdf_new_dictionary();
  pdf_object_dictionary::set_at(page, "Resources", resources);
  pdf_object_stream* stream = vl_new<pdf_object_stream>();
  pdf_object_stream::init_stream(stream, pdf_new_dictionary());
  pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(content.data()), static_cast<int32_t>(content.size()), false);
  document.add_indirect_object(stream);
  pdf_object_dictionary::set_at_reference(page, "Contents", &document, stream->objnum);
  for (auto _ : state) {
    std::set<uint32_t> used;
    RF_AddContentFonts(page, used);
    benchmark::DoNotOptimize(used);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
  pdf_object::destroy(page);
}
BENCHMARK(BM_ContentFontScan)->Arg(10000)->Arg(100000);

}  // namespace
