// ZOR_BuildRecordRows for a visit of 500 items with 2,000 local trial-record
// entries (each item's own record, two redo copies and one appended copy)
// and 500 server records, against jsoncpp parsing the same three files; and
// the same shape at 500 and 5,000 rows (125 and 1,250 items), whose times
// must grow with the rows, not with their square.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include "app/offline/zor_project_data.h"
#include "app/offline/zor_record_list.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"

namespace {

const QString kServer = QStringLiteral("https://edc.example.org");
const QString kUser = QStringLiteral("anna");
// The project of the 2,000-row visit; the others are named by their rows.
const QString kProject = QStringLiteral("7");
const char* kFiles[] = {"trial_contents.json", "local_trial_records.json", "trial_records.json"};

// A visit of `items` items in the project, each with its own record, two
// redo copies and one appended copy on the device and one server record.
void WriteVisit(const QString& project, int items) {
  QList<QVariantMap> visitItems, locals, server;
  for (int i = 0; i < items; ++i) {
    QVariantMap item;
    item["wc_id"] = QString::asprintf("wc%04d", i);
    item["name"] = QString::asprintf("Item %d", i);
    item["VISITNUM"] = 3;
    item["VISITNAME"] = "Week 4";
    item["period"] = 1;
    item["period_name"] = "P1";
    item["sequence"] = i;
    item["trial_group"] = "";
    item["RZBH"] = QString::asprintf("F%03d", i % 40);
    item["is_centralized_sampling"] = 0;
    visitItems.append(item);
    for (int action : {0, 2, 2, 1}) {
      QVariantMap entry = item;
      entry["dm_id"] = "s1";
      entry["taid"] = QString::asprintf("%032x", i * 4 + locals.size() % 4);
      entry["record_action"] = action;
      entry["record_name"] = action ? QString::asprintf("Item %d_%d", i, int(locals.size() % 4)) : QString();
      entry["fill_flag"] = 1;
      entry["is_completed"] = 0;
      entry["complete_date"] = "";
      entry["complete_uid"] = "";
      entry["is_modified"] = 1;
      entry["create_date"] = "2026-12-19 10:15:00.123";
      entry["modify_date"] = "2026-12-19 10:16:00.456";
      entry["att_file_md5"] = "d41d8cd98f00b204e9800998ecf8427e";
      locals.append(entry);
    }
    QVariantMap filled = item;
    filled["dm_id"] = "s1";
    filled["fill_flag"] = i % 2;
    server.append(filled);
  }
  RF_WriteFileAtomically(project + "/trial_contents.json", ZOR_SerializeMapList(visitItems), 0600);
  RF_WriteFileAtomically(project + "/local_trial_records.json", ZOR_SerializeMapList(locals), 0600);
  RF_WriteFileAtomically(project + "/trial_records.json", ZOR_SerializeMapList(server), 0600);
}

struct bench_home {
  QTemporaryDir dir;
  QString project;
  bench_home() {
    static int argc = 1;
    static char name[] = "bench_offline_record_list";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    // TMPDIR too: the application keeps its own temporary folder there.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      const QString folder = dir.path() + "/" + QString::fromLatin1(var).toLower();
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv(var, QFile::encodeName(folder));
    }
    RF_StartApp("MORROW", "Quillpad", dir.path() + "/program");
    project = ZOR_GetProjectDataDir(kServer, kUser, kProject, true);
    WriteVisit(project, 500);
    for (int rows : {500, 5000}) WriteVisit(ZOR_GetProjectDataDir(kServer, kUser, QString::number(rows), true), rows / 4);
  }
};

// Destroyed at exit, so its folder goes with it (the application is left
// to the end of the process).
bench_home& home() {
  static bench_home h;
  return h;
}

ZORRecordListState VisitState(const QString& project) {
  ZORRecordListState list;
  list.server = kServer;
  list.user = kUser;
  list.projectId = project;
  list.centerId = "c1";
  list.subjectId = "s1";
  list.subject = {{"dm_id", "s1"}};
  list.visit = "3";
  return list;
}

void BM_BuildVisitRows(benchmark::State& state) {
  home();
  const ZORRecordListState list = VisitState(kProject);
  for (auto _ : state) {
    const ZORRecordRows rows = ZOR_BuildRecordRows(list, QVariantMap());
    if (rows.rows.size() != 2000) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_BuildVisitRows)->Unit(benchmark::kMillisecond);

// The argument: the rows of the visit (500 or 5,000).
void BM_BuildVisitRowsOf(benchmark::State& state) {
  home();
  const int count = static_cast<int>(state.range(0));
  const ZORRecordListState list = VisitState(QString::number(count));
  for (auto _ : state) {
    const ZORRecordRows rows = ZOR_BuildRecordRows(list, QVariantMap());
    if (rows.rows.size() != count) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_BuildVisitRowsOf)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_JsoncppParseTheSameFiles(benchmark::State& state) {
  bench_home& h = home();
  for (auto _ : state) {
    for (const char* file : kFiles) {
      const QByteArray bytes = RF_ReadFile(h.project + "/" + file);
      Json::Value root;
      Json::Reader reader;
      reader.parse(bytes.constData(), bytes.constData() + bytes.size(), root, false);
      benchmark::DoNotOptimize(root);
    }
  }
}
BENCHMARK(BM_JsoncppParseTheSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace
