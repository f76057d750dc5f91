// The text dump of every object of a 200-page document next to qpdf's
// QDF rewrite of the same file.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <string>

#include "bench/text_pages_document.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_stream_file.h"
#include "engine/form/vl_engine.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/document/rf_document_exports.h"

namespace {

// Writes a 200-page PDF to a temporary directory, then in each round times a parse, text dump and
// file write, followed by a qpdf run on the same input. The parser and output file close before
// the middle clock reading, so their teardown counts towards the dump. Without qpdf the second
// half is skipped and no ratio is reported.
void BM_TextPdfExportVsQpdf(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count, and the engine should start once.
  static const bool started = vl_engine_startup();
  if (!started) {
    state.SkipWithError("engine did not start");
    return;
  }
  QTemporaryDir dir;
  const QString input = dir.path() + QStringLiteral("/pages.pdf");
  const QString ours = dir.path() + QStringLiteral("/text.pdf");
  const QString theirs = dir.path() + QStringLiteral("/qdf.pdf");
  {
    QFile file(input);
    const std::string bytes = bench_text_pages::DocumentBytes(200);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) {
      state.SkipWithError("input not written");
      return;
    }
  }
  // The shell's exit status is 0 only when it finds qpdf on the path.
  const bool haveQpdf = QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v qpdf >/dev/null")}) == 0;
  double ourSeconds = 0, qpdfSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      // Parsed fresh each round: the dump loads every object itself.
      pdf_parser parser;
      if (parser.start_parse(vl_file_streamreader_create(input.toUtf8().constData())) != 0) {
        state.SkipWithError("open failed");
        break;
      }
      vl_binary_buf out;
      if (!RF_WriteTextPdf(parser.get_document(), out)) {
        state.SkipWithError("dump failed");
        break;
      }
      // Into a file, as the export does and as qpdf does.
      QFile file(ours);
      if (!file.open(QIODevice::WriteOnly) ||
          file.write(reinterpret_cast<const char*>(out.data), static_cast<qint64>(out.size)) !=
              static_cast<qint64>(out.size)) {
        state.SkipWithError("dump not written");
        break;
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (haveQpdf &&
        QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), input, theirs}) != 0) {
      state.SkipWithError("qpdf failed");
      break;
    }
    const auto t2 = std::chrono::steady_clock::now();
    ourSeconds += std::chrono::duration<double>(t1 - t0).count();
    qpdfSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // Both sums cover the same rounds, so their number cancels out: 3 s against 2 s gives 1.5,
  // meaning the dump took half as long again.
  if (haveQpdf && qpdfSeconds > 0) state.counters["ratio"] = ourSeconds / qpdfSeconds;
}
// Real time, because the work of the qpdf child process does not show in this process's CPU time.
// The reported time covers both halves, so the comparison lies in the ratio counter.
BENCHMARK(BM_TextPdfExportVsQpdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
