// CRF_Document::Save of a 20 MiB signed document with 10 changed objects
// against pdf_creator::create_to_file of the same update plus one copy of
// the result with fsync; compaction plus a full save of a 50 MiB form
// against "qpdf in.pdf out.pdf"; RF_AddContentFonts at two content sizes
// (the ratio of the two times shows the scan is linear); the save of a
// 2,000-page object-stream form and of a 2,415-page manual against qpdf's
// rewrite of the same file; the open and full save of a 2,415-page manual
// written as a TeX toolchain writes it (59,000 objects, most in object
// streams) against "qpdf in out".
#include <benchmark/benchmark.h>

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"
#include "bench/manual_bench_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <set>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/base/vl_stream_file.h"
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

// A 2,000-page form whose objects sit in object streams (compressed page
// contents, a shared font, one filled text field per page), made by our
// writer outside the timing. Each iteration opens it, saves it through
// CRF_Document::Save (the clean-up and the full rewrite) and runs
// "qpdf in out" on the same input: our time and size over qpdf's.
using manual_bench::Deflated;

// The flat file rewritten by our writer with object streams, as the input.
QString WithObjectStreams(const QString& flat, const char* name) {
  const QString packed = env().dir.path() + "/" + name;
  if (!manual_bench::RewriteWithObjectStreams(flat.toUtf8().toStdString(), packed.toUtf8().toStdString()))
    return QString();
  return packed;
}

QString ObjectStreamForm(int pages) {
  bench_env& home = env();  // starts the engine the generator allocates from
  pdf_bench::file_writer w;
  const int first = 10;
  std::string kids, fields;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(first + 4 * i) + " 0 R ";
    fields += std::to_string(first + 4 * i + 2) + " 0 R ";
  }
  w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  w.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  w.object(4, "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >>");
  for (int i = 0; i < pages; ++i) {
    const int n = first + 4 * i;
    w.object(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                "/Contents " + std::to_string(n + 1) + " 0 R /Annots [" + std::to_string(n + 2) + " 0 R] >>");
    std::string text = "BT /F1 12 Tf 72 720 Td (Visit " + std::to_string(i + 1) + " of the study) Tj ET\n";
    for (int k = 0; k < 20; ++k)
      text += "72 " + std::to_string(700 - 12 * k) + " m 540 " + std::to_string(700 - 12 * k) + " l S\n";
    const std::string data = Deflated(text);
    w.object(n + 1, "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
                        "\nendstream");
    w.object(n + 2, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (v" + std::to_string(i) + ") /V (value " +
                        std::to_string(i) + ") /Rect [72 100 272 120] /P " + std::to_string(n) + " 0 R /AP << /N " +
                        std::to_string(n + 3) + " 0 R >> >>");
    const std::string ap = Deflated("/Tx BMC BT /Helv 12 Tf 2 5 Td (value " + std::to_string(i) + ") Tj ET EMC");
    w.object(n + 3, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 3 0 R >> >> "
                    "/Filter /FlateDecode /Length " + std::to_string(ap.size()) + " >>\nstream\n" + ap + "\nendstream");
  }
  return WithObjectStreams(home.write("objstm-flat.pdf", w.finish(1)), "objstm-in.pdf");
}

// The shared manual, rewritten by our writer with object streams.
QString Manual(int pages) {
  bench_env& home = env();  // starts the engine the generator allocates from
  return WithObjectStreams(home.write("manual-flat.pdf", manual_bench::ManualFile(pages)), "manual-in.pdf");
}

// Opens each time the input, saves it through CRF_Document::Save (the
// clean-up and the full rewrite) and runs "qpdf in out" on the same input:
// both times and sizes, and ours over qpdf's. With timedOpen our time holds
// the open too (qpdf's always does).
void SaveVsQpdf(benchmark::State& state, const QString& input, const QString& name, bool timedOpen = false) {
  if (QProcess::execute("sh", {"-c", "command -v qpdf >/dev/null"}) != 0) {
    state.SkipWithError("qpdf not installed");
    return;
  }
  if (input.isEmpty()) {
    state.SkipWithError("input not written");
    return;
  }
  const QString ours = env().dir.path() + "/" + name + "-ours.pdf";
  const QString theirs = env().dir.path() + "/" + name + "-qpdf.pdf";
  double ourSeconds = 0, qpdfSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(ours);
    QFile::copy(input, ours);
    state.ResumeTiming();
    const auto opening = std::chrono::steady_clock::now();
    CRF_Document* document = env().open(ours);
    if (!document) {
      state.SkipWithError("open failed");
      break;
    }
    const auto t0 = timedOpen ? opening : std::chrono::steady_clock::now();
    const bool saved = document->Save();
    const auto t1 = std::chrono::steady_clock::now();
    if (!saved || QProcess::execute("qpdf", {input, theirs}) != 0) {
      state.SkipWithError("save failed");
      break;
    }
    const auto t2 = std::chrono::steady_clock::now();
    ourSeconds += std::chrono::duration<double>(t1 - t0).count();
    qpdfSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.PauseTiming();
    env().reader->CloseDocument(document);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  const double ourBytes = static_cast<double>(QFileInfo(ours).size());
  const double qpdfBytes = static_cast<double>(QFileInfo(theirs).size());
  state.counters["ours_ms"] = n > 0 ? 1000 * ourSeconds / n : 0;
  state.counters["qpdf_ms"] = n > 0 ? 1000 * qpdfSeconds / n : 0;
  state.counters["time_ratio"] = qpdfSeconds > 0 ? ourSeconds / qpdfSeconds : 0;
  state.counters["ours_bytes"] = ourBytes;
  state.counters["qpdf_bytes"] = qpdfBytes;
  state.counters["size_ratio"] = qpdfBytes > 0 ? ourBytes / qpdfBytes : 0;
}

void BM_ObjectStreamFormSaveVsQpdf(benchmark::State& state) {
  SaveVsQpdf(state, ObjectStreamForm(2000), QStringLiteral("objstm"));
}
BENCHMARK(BM_ObjectStreamFormSaveVsQpdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ManualSaveVsQpdf(benchmark::State& state) { SaveVsQpdf(state, Manual(2415), QStringLiteral("manual")); }
BENCHMARK(BM_ManualSaveVsQpdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// The TeX-style manual as it comes from its toolchain, object streams and
// all, opened and saved in full (both timed: a user opens the file first).
void BM_TexManualOpenAndSaveVsQpdf(benchmark::State& state) {
  const QString input = env().write("tex-manual.pdf", manual_bench::TexManualFile(2415));
  SaveVsQpdf(state, input, QStringLiteral("tex-manual"), true);
}
BENCHMARK(BM_TexManualOpenAndSaveVsQpdf)->Unit(benchmark::kMillisecond)->Iterations(3);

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
