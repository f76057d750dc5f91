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
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_compact.h"
#include "reader/framework/document/rf_document_save.h"
#include "reader/framework/tests/reader_test_home.h"

#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_support.h"

namespace {

// The reader in a private home; the form files written into it.
struct bench_env : reader_bench::reader_env {
  // A form of `fields` text fields with a `blob`-byte stream and, per
  // field, a duplicate font; written with a classic cross-reference table.
  QString Write(const QString& name, int fields, size_t blob) {
    pdf_bench::file_writer pdf;
    std::string annots;
    int number = 4;
    for (int i = 0; i < fields; ++i, number += 2) {
      pdf.object(number, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
      pdf.object(number + 1, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) +
                                 ") /Rect [0 0 10 10] /P 3 0 R /DR << /Font << /F1 " + std::to_string(number) +
                                 " 0 R >> >> >>");
      annots += std::to_string(number + 1) + " 0 R ";
    }
    pdf.object(number, "<< /Length " + std::to_string(blob) + " >>\nstream\n" + std::string(blob, 'x') + "\nendstream");
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + annots + "] >> /Blob " +
                      std::to_string(number) + " 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
    return write(name, pdf.finish(1));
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
  CRF_Document* document = env().open(path);
  document->isSigned = 1;
  for (auto _ : state) {
    env().Touch(document, 10);
    if (!document->Save()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SignedIncrementalSave)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SignedIncrementalSaveBaseline(benchmark::State& state) {
  const QString path = env().Write("baseline.pdf", 20, 20u << 20);
  CRF_Document* document = env().open(path);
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
    CRF_Document* document = env().open(path);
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
