// markLocalRecordUploaded on a 5,000-entry record-form index (read, parse,
// change one entry, serialise, write the index and its side file) against
// one jsoncpp parse and one FastWriter write of the same index through
// RF_WriteFileAtomically, in the same folder.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include "app/offline/zor_project_data.h"
#include "app/offline/zor_records.h"
#include "app/offline/zor_store.h"
#include "bench/offline_bench_support.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"

namespace {

// These three values choose the project folder in setup and go unchanged to
// markLocalRecordUploaded; they must agree for the call to work on the index written here.
const QString kServer = QStringLiteral("https://edc.example.org");
const QString kUser = QStringLiteral("anna");
const QString kProject = QStringLiteral("7");

struct bench_home {
  QTemporaryDir dir;
  QString index;
  QString target;  // the entry that is marked
  bench_home() {
    // QCoreApplication keeps a reference to argc and the argv pointer, so both are static and
    // outlive this constructor.
    static int argc = 1;
    static char name[] = "bench_offline_records";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    // The variables must point into the temporary folder before RF_StartApp and the ZOR_ path
    // calls below, so that paths taken from them lie there and not in the user's own home.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const QString folder = dir.path() + "/" + QString::fromLatin1(var).toLower();
      QDir().mkpath(folder);
      qputenv(var, QFile::encodeName(folder));
    }
    RF_StartApp("MORROW", "Quillpad", dir.path() + "/program");
    const QString project = ZOR_GetProjectDataDir(kServer, kUser, kProject, true);
    index = project + "/local_records.json";
    QList<QVariantMap> entries;
    const offline_bench::record_form form{.afid = "f1", .version = "1", .code = "AE", .kind = 3, .flags = 2,
                                          .visitNum = 2, .visitName = "Week 2", .period = 1, .periodName = "P1"};
    const offline_bench::record_subject lin{.centre = "c9", .subject = "d1", .ps = "p1", .patientNo = "001",
                                            .hxid = "h", .ad = "AB", .name = "Lin"};
    // Entries differ only in taid, the counter as 32 hex digits: entry 2500 ends in 9c4. new_md5
    // differs from the att_file_md5 that SetRecordState writes, as for a file changed since its
    // last upload.
    for (int i = 0; i < 5000; ++i)
      entries.append(offline_bench::LocalRecordForm(QString::asprintf("%032x", i), "Adverse_20261219101500123", form,
                                                    lin, "0cc175b9c0f1b6a831c399e269772661",
                                                    {.filled = 1, .completed = 0, .modified = 1}));
    target = entries[2500]["taid"].toString();
    RF_WriteFileAtomically(index, ZOR_SerializeMapList(entries), 0600);
    // The target alone gets a file on disk; the other 4,999 entries exist only in the index.
    const QString pdf = ZOR_GetRecordFilePath(kServer, kUser, kProject, target, true);
    RF_WriteFileAtomically(pdf, "%PDF-1.4\n%%EOF\n", 0600);
  }
};

// Built on the first call. Both benchmarks call it ahead of their timed loop, so writing the 5,000
// entries stays out of the measurement.
bench_home& home() {
  static bench_home* h = new bench_home();
  return *h;
}

void BM_MarkLocalRecordUploaded(benchmark::State& state) {
  bench_home& h = home();
  QVariantMap uploaded;
  uploaded["taid"] = h.target;
  for (auto _ : state) benchmark::DoNotOptimize(markLocalRecordUploaded(kServer, kUser, kProject, uploaded));
}
// Wall time: the writes wait for the disk, which CPU time does not show.
BENCHMARK(BM_MarkLocalRecordUploaded)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_JsoncppParseAndWrite(benchmark::State& state) {
  bench_home& h = home();
  // Output goes to a second file beside the index, so this loop reads the same input in each pass.
  const QString copy = h.index + ".bare";
  for (auto _ : state) {
    const QByteArray bytes = RF_ReadFile(h.index);
    Json::Value root;
    Json::Reader reader;
    // The last argument turns off comment collection, which would add work the index does not
    // need.
    reader.parse(bytes.constData(), bytes.constData() + bytes.size(), root, false);
    Json::FastWriter writer;
    const std::string out = writer.write(root);
    benchmark::DoNotOptimize(
        RF_WriteFileAtomically(copy, QByteArray(out.data(), static_cast<int>(out.size())), 0600));
  }
}
BENCHMARK(BM_JsoncppParseAndWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
