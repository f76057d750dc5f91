// COV_Dump of every object of a generated 5,000-object file (dictionaries,
// arrays, strings and small content streams, nothing large) against the
// peer `mutool show <file> grep`, which prints every object of the file on
// one line each. object_dump_ratio.py reports the ratio of the two.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "engine/base/vl_stream_file.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/ObjectView/ov_dump.h"

#include "bench/pdf_bench_support.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

pdf_bench::engine_session g_session;

constexpr int kObjects = 5000;

// Pages with content streams, annotation dictionaries, arrays and strings:
// 5,000 numbered objects.
std::string BuildFile() {
  pdf_bench::file_writer pdf;
  constexpr int kPages = 500;
  std::string kids;
  // 1 catalog, 2 page tree, then per page: page, content, two annotations,
  // an array, a string holder, a font, three more dictionaries: 10 objects.
  for (int p = 0; p < kPages; ++p) {
    const int base = 3 + p * 10;
    kids += std::to_string(base) + " 0 R ";
    const std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p) + " of the bench) Tj ET\n"
                                "0 0 1 rg 72 72 100 50 re f\n";
    pdf.object(base, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                         std::to_string(base + 6) + " 0 R >> >> /Contents " + std::to_string(base + 1) +
                         " 0 R /Annots [" + std::to_string(base + 2) + " 0 R " + std::to_string(base + 3) +
                         " 0 R] >>");
    pdf.object(base + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    for (int a = 0; a < 2; ++a)
      pdf.object(base + 2 + a, "<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(10 * a) + " 0 100 100] /P " +
                                   std::to_string(base) + " 0 R /C [1 0 0] /T (Reviewer " + std::to_string(a) +
                                   ") /M (D:20260101120000Z) >>");
    pdf.object(base + 4, "[1 2 3.5 /Name (text) <414243> true null " + std::to_string(base) + " 0 R]");
    pdf.object(base + 5, "<< /Title (Bench page) /Keywords <FEFF00620065006E00630068> /Count " + std::to_string(p) +
                             " >>");
    pdf.object(base + 6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int d = 0; d < 3; ++d)
      pdf.object(base + 7 + d, "<< /Kind /Extra /Index " + std::to_string(d) + " /Values [" + std::to_string(p) +
                                   " " + std::to_string(d) + "] /Nested << /A 1 /B (two) >> >>");
  }
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  return pdf.finish(1);
}

// The file in a temporary folder; FIXTURE_PATH names it for the ratio script.
struct Fixture {
  QTemporaryDir dir;
  QString path;
  Fixture() {
    const QByteArray wanted = qgetenv("OBJECT_DUMP_FIXTURE");
    path = wanted.isEmpty() ? dir.filePath(QStringLiteral("objects.pdf")) : QString::fromLocal8Bit(wanted);
    QFile file(path);
    const std::string bytes = BuildFile();
    if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_AllObjectsDump(benchmark::State& state) {
  pdf_parser parser;
  if (parser.start_parse(vl_file_streamreader_create(GetFixture().path.toUtf8().constData())) != 0) {
    state.SkipWithError("the file could not be parsed");
    return;
  }
  pdf_document* document = parser.get_document();
  if (!document || document->get_last_objnum() < kObjects) {
    state.SkipWithError("unexpected object count");
    return;
  }
  const COV_DumpOptions options;
  size_t size = 0;
  for (auto _ : state) {
    const std::u16string text = COV_Dump(nullptr, document, options);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["chars"] = static_cast<double>(size);
}
BENCHMARK(BM_AllObjectsDump)->Unit(benchmark::kMillisecond);

void BM_MutoolShowGrep(benchmark::State& state) {
  pdf_bench::run_peer_command(state, "mutool show '" + GetFixture().path.toStdString() + "' grep > /dev/null 2>&1",
                              "mutool is not installed");
}
BENCHMARK(BM_MutoolShowGrep)->Unit(benchmark::kMillisecond);

}  // namespace
