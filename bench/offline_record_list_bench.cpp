// ZOR_BuildRecordRows for a visit of 500 items with 2,000 local trial-record
// entries (each item's own record, two redo copies and one appended copy)
// and 500 server records, against jsoncpp parsing the same three files; the
// same shape at 500 and 5,000 rows (125 and 1,250 items); and the main
// window's own list of 500 and 5,000 record forms, the widgets of the rows
// in view and their layout included. The times at 5,000 must grow with the rows, not with
// their square.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

#include "app/offline/window/quillpad.h"
#include "app/offline/zor_project_data.h"
#include "app/offline/zor_record_list.h"
#include "app/offline/zor_store.h"
#include "bench/offline_bench_support.h"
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
      offline_bench::SetRecordState(entry, {.filled = 1, .completed = 0, .modified = 1});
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

// `count` record forms of the centre's record kind ("form_record"), each
// with the members an added form carries, none with a file (so selecting a
// row opens nothing).
void WriteRecordForms(const QString& project, int count) {
  QList<QVariantMap> forms;
  const offline_bench::record_subject ann{.centre = "c1", .subject = "s1", .ps = "ps1", .patientNo = "001",
                                         .hxid = "H1", .ad = "001", .name = "Ann"};
  for (int i = 0; i < count; ++i) {
    const offline_bench::record_form form{.afid = QString::asprintf("af%03d", i % 40), .version = "3",
                                          .code = QString::asprintf("F%03d", i % 40), .kind = 8, .flags = 1};
    forms.append(offline_bench::LocalRecordForm(QString::asprintf("%032x", i),
                                                QStringLiteral("Adverse event log_%1").arg(20261219101500000LL + i),
                                                form, ann, offline_bench::kEmptyMd5,
                                                {.filled = i % 2, .completed = i % 3 == 0 ? 1 : 0, .modified = i % 2}));
  }
  RF_WriteFileAtomically(project + "/local_records.json", ZOR_SerializeMapList(forms), 0600);
  RF_WriteFileAtomically(project + "/subjects.json",
                         R"([{"dm_id":"s1","AD":"001","NAME":"Ann","tc_id":"c1","trial_group":""}])"
                         "\n",
                         0600);
}

struct bench_home {
  QTemporaryDir dir;
  QString project;
  bench_home() {
    // The offscreen toolkit: the window's list is built of real widgets.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_offline_record_list";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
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
    // The window's projects: "forms500" and "forms5000", one centre each.
    QList<QVariantMap> projects;
    for (int rows : {500, 5000}) {
      const QString id = QStringLiteral("forms%1").arg(rows);
      WriteRecordForms(ZOR_GetProjectDataDir(kServer, kUser, id, true), rows);
      QVariantMap centre{{"tc_id", "c1"}, {"CENTID", "01"}, {"CENTNAME", "North"}};
      projects.append(QVariantMap{{"project_id", id}, {"STUDNAME", id}, {"trial_group", ""},
                                  {"centers", QVariantList{centre}}});
    }
    RF_WriteFileAtomically(ZOR_GetUserDataDir(kServer, kUser, true) + "/projects.json", ZOR_SerializeMapList(projects),
                           0600);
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

// The main window as the program shows it (offscreen), signed in and on
// the centre's record forms of the project.
Quillpad& Window() {
  static std::unique_ptr<Quillpad> window = [] {
    QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
    settings.setValue("server", kServer);
    settings.setValue("user", kUser);
    settings.setValue("user_type", "0");
    settings.setValue("project_id", "forms500");
    settings.setValue("center_id", "c1");
    settings.setValue("dm_id", "s1");
    settings.setValue("visit", "form_record");
    settings.sync();
    auto made = std::make_unique<Quillpad>();
    made->resize(1200, 700);
    made->show();
    QCoreApplication::processEvents();
    return made;
  }();
  return *window;
}

// The argument: the record forms listed (500 or 5,000). One rebuild clears
// the rows of the last one, builds the rows, selects the first, makes the
// widgets of the rows in view, lets the list lay them out and paint, and
// deletes the old widgets.
void BM_WindowRecordFormsOf(benchmark::State& state) {
  home();
  Quillpad& window = Window();
  const int count = static_cast<int>(state.range(0));
  {
    QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
    settings.setValue("project_id", QStringLiteral("forms%1").arg(count));
    settings.setValue("visit", "form_record");
    settings.setValue("trial_item", QString());
  }
  for (auto _ : state) {
    window.building = true;
    window.refreshTrialRecordList(QVariantMap());
    window.building = false;
    QCoreApplication::processEvents();
    // The event loop deletes the last rows' widgets once the rebuild's event
    // returns; outside one they wait for this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (window.trialRecordListWidget->count() != count) state.SkipWithError("wrong row count");
  }
}
BENCHMARK(BM_WindowRecordFormsOf)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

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
