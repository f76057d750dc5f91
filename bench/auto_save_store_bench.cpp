// RF_InsertAutoSaveRecord (one row in its own transaction, as after every
// committed field change) against one bare prepared INSERT in a
// transaction through the SQLite C API, both on a file in the same
// temporary folder with SQLite's default synchronous setting.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
// The reader library wants a module table; the store needs none.
#include "reader/framework/app/tests/fake_module_table.cpp"

namespace {

// Sets up an application whose home and data folders lie in a temporary folder. The variables are
// changed before RF_StartApp, so that start-up already sees the new places.
struct bench_home {
  QTemporaryDir dir;
  bench_home() {
    // QCoreApplication keeps references to argc and argv, so they have to live as long as the
    // application; hence the statics.
    static int argc = 1;
    static char name[] = "bench_auto_save_store";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      // HOME becomes the subfolder home, XDG_DATA_HOME the subfolder xdg_data_home.
      const QString folder = dir.path() + "/" + QString::fromLatin1(var).toLower();
      QDir().mkpath(folder);
      qputenv(var, QFile::encodeName(folder));
    }
    RF_StartApp("MORROW", "VellumReader", dir.path() + "/program");
  }
};

// Created on the first call and not deleted, so the reference stays valid until the process ends.
bench_home& home() {
  static bench_home* h = new bench_home();
  return *h;
}

// The same values feed both benchmarks. The keys equal the column names of the bare table, whose
// id SQLite assigns itself.
const QVariantMap& row() {
  static const QVariantMap r = {{"file_id", "F1"},
                                {"file_md5", "d41d8cd98f00b204e9800998ecf8427e"},
                                {"project_id", "P1"},
                                {"user_id", "u-17"},
                                {"title", "Visit 1"},
                                {"file_url", "https://trial.example/orb/api/v1/doc/1"},
                                {"save_url", "https://trial.example/orb/api/v1/doc/1/save"},
                                {"file_name", "20260105100000000.pdf.enc"},
                                {"mod_file_name", "20260105100000000.json"},
                                {"status", 0}};
  return r;
}

void BM_InsertAutoSaveRecord(benchmark::State& state) {
  // Starts the application before the first insert; later calls return the same object.
  home();
  for (auto _ : state) benchmark::DoNotOptimize(RF_InsertAutoSaveRecord(row()));
}
// Wall time: the commit waits for the disk, which CPU time does not show.
BENCHMARK(BM_InsertAutoSaveRecord)->UseRealTime();

// The table and the prepared statement are made before the loop, so the timing covers the
// transaction, the binding and one step. Each iteration adds a row.
void BM_BareSqliteInsert(benchmark::State& state) {
  const QByteArray path = QFile::encodeName(home().dir.path() + "/bare.sqlite");
  sqlite3* db = nullptr;
  sqlite3_open(path.constData(), &db);
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS auto_save_record (id INTEGER PRIMARY KEY AUTOINCREMENT, file_id TEXT, "
               "file_md5 TEXT, project_id TEXT, user_id TEXT, title TEXT, file_url TEXT, save_url TEXT, file_name "
               "TEXT, mod_file_name TEXT, status INTEGER)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO auto_save_record (file_id, file_md5, project_id, user_id, title, file_url, "
                     "save_url, file_name, mod_file_name, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &insert, nullptr);
  const char* keys[] = {"file_id", "file_md5", "project_id", "user_id", "title",
                        "file_url", "save_url", "file_name", "mod_file_name"};
  // SQLITE_STATIC below tells SQLite not to copy the text, so these byte arrays must stay
  // unchanged while the statement uses them.
  std::vector<QByteArray> values;
  for (const char* k : keys) values.push_back(row().value(k).toString().toUtf8());
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // Parameters count from 1 in the order of the INSERT's columns, which keys has to follow:
    // index 0, file_id, goes to parameter 1 and index 8, mod_file_name, to 9. The status is the
    // tenth and is bound as an integer.
    for (int i = 0; i < 9; ++i) sqlite3_bind_text(insert, i + 1, values[size_t(i)].constData(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 10, 0);
    sqlite3_step(insert);
    // The statement must be reset before it is bound and stepped again.
    sqlite3_reset(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Finalizing comes first, since sqlite3_close refuses to close a connection that still has a
  // prepared statement.
  sqlite3_finalize(insert);
  sqlite3_close(db);
}
BENCHMARK(BM_BareSqliteInsert)->UseRealTime();

}  // namespace
