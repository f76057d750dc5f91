// The auto-save store on a real SQLite file in a temporary home: opening,
// rows with hostile values, selections, status, parameter files, setting
// copies aside, clearing with backups, and refused file ids. The sqlite3
// command line reads back what was written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/tests/app_test_support.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/records/tests/records_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using rectest::run_command;

// The helpers build rows and folders separately: Row() only makes a value map and MakeFolder()
// only writes files. A test can therefore make database and disk agree, by using the same id and
// stamp in both, or disagree on purpose.
class AutoSaveStoreTest : public AppTestBase {
 protected:
  void SetUp() override {
    AppTestBase::SetUp();
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests may use
    // RF_GetApp() without checking it.
    ASSERT_NE(StartApp(), nullptr);
  }
  QString DbPath() const { return RF_GetAutoSaveDir() + "/auto_save.sqlite"; }
  // Runs the statement in a separate sqlite3 process, so the result does not depend on the store's
  // own connection. The statement stands inside double quotes on a shell command line: it may hold
  // single quotes, but no double quotes, dollar signs or backquotes. Error text is merged into the
  // output and so shows up in a failed comparison.
  std::string Sql(const std::string& statement, int* status = nullptr) {
    return run_command("sqlite3 '" + DbPath().toStdString() + "' \"" + statement + "\" 2>&1", status);
  }
  // The names follow the same pattern as the files of MakeFolder(), so a row and a copy with equal
  // stamps belong together. The default host is in mixed case, which makes the host selections
  // depend on a case-insensitive comparison.
  static QVariantMap Row(const QString& fileId, const QString& stamp, const QString& url = "https://Trial.Example/doc",
                         const QString& project = "P1", int status = RF_AUTO_SAVE_STATUS_PENDING) {
    return {{"file_id", fileId},   {"file_md5", "d41d8cd9"},          {"project_id", project},
            {"user_id", "u-17"},   {"title", "Visit 1"},              {"file_url", url},
            {"save_url", url},     {"file_name", stamp + ".pdf.enc"}, {"mod_file_name", stamp + ".json"},
            {"status", status}};
  }
  // A copy folder with copies of the given stamps, their record files and a parameter file.
  QString MakeFolder(const QString& fileId, const QStringList& stamps) {
    // Each file's content carries its stamp, so a test can tell which copy ended up in a backup
    // and not merely that one did. No row is inserted here.
    const QString folder = RF_GetAutoSaveDir() + "/" + fileId;
    EXPECT_TRUE(QDir().mkpath(folder));
    for (const QString& s : stamps) {
      Write(folder + "/" + s + ".pdf.enc", ("copy " + s).toUtf8());
      Write(folder + "/" + s + ".json", ("[] " + s).toUtf8());
    }
    Write(folder + "/file_params.json", R"({"file_md5":"abc","user_id":"u-17"})");
    return folder;
  }
  // The assertion needs a void function and leaves only this helper; the calling test goes on with
  // a recorded failure. The QFile destructor flushes and closes, so the data can be read by others
  // as soon as the call returns.
  static void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which would both read
    // as an empty array otherwise.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  static void SetSetting(const QString& key, const QVariant& value) {
    // The temporary QSettings object is destroyed at the end of the statement, which writes the
    // value out before the store is called.
    QSettings("MORROW", "Corvid").setValue(key, value);
  }
  // Gives "F1:20260105120000000.pdf.enc" for each row in list order, so one comparison checks
  // which rows were selected and how they are sorted.
  static QStringList FileIds(const QList<QVariantMap>& rows) {
    QStringList ids;
    for (const QVariantMap& r : rows) ids << r.value("file_id").toString() + ":" + r.value("file_name").toString();
    return ids;
  }
};

TEST_F(AutoSaveStoreTest, OpeningLogsThePathAndMakesPrivateFiles) {
  QSqlDatabase* db = RF_GetApp()->GetAutoSaveDatabase();
  ASSERT_TRUE(db && db->isOpen());
  struct stat file {}, folder {};
  ASSERT_EQ(::stat(QFile::encodeName(DbPath()).constData(), &file), 0);
  ASSERT_EQ(::stat(QFile::encodeName(RF_GetAutoSaveDir()).constData(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  // The folder needs the execute bit to be entered, hence 0700 here against 0600 for the database
  // file.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const QByteArray log = Read(RF_GetLogDir() + "/log.txt");
  EXPECT_TRUE(log.contains("CACHE_DB_PATH:\t" + DbPath().toUtf8())) << log.constData();
  EXPECT_FALSE(log.contains("Open database failed!"));
}

TEST_F(AutoSaveStoreTest, ADatabaseThatCannotOpenWritesNothing) {
  RF_ReleaseApp();
  ASSERT_TRUE(QDir().mkpath(Path("xdg_data_home")));
  ASSERT_NE(StartApp(), nullptr);
  // This works only because starting the application does not create the database file yet: mkpath
  // fails where a regular file exists. SQLite cannot open a folder as a database, so the first use
  // of the store must fail.
  ASSERT_TRUE(QDir().mkpath(DbPath()));  // a folder where the file belongs
  EXPECT_FALSE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  // A database that cannot be opened gives the same empty list as an id without rows; only the log
  // tells the two apart.
  EXPECT_TRUE(RF_SelectAutoSaveRecords("F1").isEmpty());
  EXPECT_TRUE(Read(RF_GetLogDir() + "/log.txt").contains("Open database failed!"));
}

TEST_F(AutoSaveStoreTest, RowsAreInsertedWithTheSchemaAndBoundValues) {
  QVariantMap hostile = Row("F1", "20260105100000000");
  // Pasted into the statement text, this quote would end the literal and the rest would run as
  // SQL. It comes back unchanged only when values are bound. The user id below mixes both kinds of
  // quotes and a semicolon for the same reason.
  hostile["title"] = "'); DROP TABLE auto_save_record; --";
  hostile["user_id"] = "a\"b;c'd";
  // A name missing from the map must be stored as NULL, not as an empty string; both the store and
  // the command line check this below.
  hostile.remove("save_url");
  ASSERT_TRUE(RF_InsertAutoSaveRecord(hostile));
  // The stamp is one second later than the hostile row's, so this row sorts first and the hostile
  // one is found at index 1. The second insert also meets a table and index that already exist.
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100001000")));
  const QList<QVariantMap> rows = RF_SelectAutoSaveRecords("F1");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1].value("title").toString(), "'); DROP TABLE auto_save_record; --");
  EXPECT_EQ(rows[1].value("user_id").toString(), "a\"b;c'd");
  EXPECT_TRUE(rows[1].value("save_url").isNull());

  VL_REQUIRE_TOOL("sqlite3");
  int status = -1;
  // The text is compared exactly, so a change of column order, type or even spacing in the
  // statement that creates the table fails here.
  EXPECT_EQ(Sql(".schema auto_save_record", &status),
            "CREATE TABLE auto_save_record (id INTEGER PRIMARY KEY AUTOINCREMENT, file_id TEXT, file_md5 TEXT, "
            "project_id TEXT, user_id TEXT, title TEXT, file_url TEXT, save_url TEXT, file_name TEXT, "
            "mod_file_name TEXT, status INTEGER);\n"
            "CREATE INDEX auto_save_record_file_id ON auto_save_record(file_id);\n");
  // Ordering by id gives insertion order, so the hostile row comes first. The tool separates
  // columns with a bar: the 1 after the title says that save_url is NULL, and typeof shows how the
  // status is stored.
  EXPECT_EQ(Sql("SELECT title, save_url IS NULL, status, typeof(status) FROM auto_save_record ORDER BY id"),
            "'); DROP TABLE auto_save_record; --|1|0|integer\nVisit 1|0|0|integer\n");
  EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok\n");
}

TEST_F(AutoSaveStoreTest, SelectionsAndStatus) {
  // Every row's copy is in its folder.
  MakeFolder("F1", {"20260105100000000", "20260105110000000", "20260105120000000"});
  // Each of these ids needs its copy on disk. Without it a row would be skipped for the missing
  // file, and the test could not show that host, project or status left it out.
  for (const auto& [id, stamp] : std::initializer_list<std::pair<const char*, const char*>>{
           {"F2", "20260105090000000"}, {"F3", "20260105130000000"}, {"F4", "20260105140000000"},
           {"F5", "20260105150000000"}, {"F6", "20260105160000000"}})
    MakeFolder(id, {stamp});
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  // The newest stamp is inserted between the two others, so neither insertion order nor the
  // highest row id gives the expected result; only sorting by file name does.
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105120000000")));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105110000000")));
  // The port is not part of the host, so "trial.example:8443" still matches "trial.example".
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F2", "20260105090000000", "https://trial.example:8443/x")));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F3", "20260105130000000", "https://other.example/x")));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F4", "20260105140000000", "https://trial.example/x", "P2")));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(
      Row("F5", "20260105150000000", "https://trial.example/x", "P1", RF_AUTO_SAVE_STATUS_INVALID_MD5)));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(
      Row("F6", "20260105160000000", "https://trial.example/x", "P1", RF_AUTO_SAVE_STATUS_INVALID_LOCK)));

  EXPECT_EQ(FileIds(RF_SelectAutoSaveRecords("F1")),
            QStringList({"F1:20260105120000000.pdf.enc", "F1:20260105110000000.pdf.enc",
                         "F1:20260105100000000.pdf.enc"}));
  // F3 drops out by host, F4 by project, F5 and F6 by status, although all four are newer than F1
  // and F2. F1 appears once, with its 12:00 row, and matches although row and argument spell the
  // host in different case.
  EXPECT_EQ(FileIds(RF_SelectLatestAutoSaveRecords("TRIAL.example", "P1")),
            QStringList({"F1:20260105120000000.pdf.enc", "F2:20260105090000000.pdf.enc"}));

  QList<QVariantMap> f2 = RF_SelectAutoSaveRecords("F2");
  ASSERT_EQ(f2.size(), 1);
  // The selected row is passed on as it is, because the update finds its target by the "id" value
  // that a selection adds; a map from Row() has none.
  EXPECT_TRUE(RF_UpdateAutoSaveRecordStatus(f2[0], RF_AUTO_SAVE_STATUS_INVALID_LOCK));
  EXPECT_EQ(RF_SelectAutoSaveRecords("F2")[0].value("status").toInt(), int(RF_AUTO_SAVE_STATUS_INVALID_LOCK));
  EXPECT_EQ(RF_SelectAutoSaveRecords("F1")[0].value("status").toInt(), 0);  // exactly that row
  // F2 now has the invalid-lock status and no other row to stand in, so the id disappears from the
  // selection.
  EXPECT_EQ(FileIds(RF_SelectLatestAutoSaveRecords("trial.example", "P1")),
            QStringList({"F1:20260105120000000.pdf.enc"}));
  // An id that no row has and a map without any id must both report false, so a caller learns that
  // nothing was changed.
  EXPECT_FALSE(RF_UpdateAutoSaveRecordStatus({{"id", 9999}}, 0));
  EXPECT_FALSE(RF_UpdateAutoSaveRecordStatus({}, 0));
}

TEST_F(AutoSaveStoreTest, ParameterFileCases) {
  struct ParamCase {
    const char* label;
    const char* content;  // null: no file
    bool expected;
    bool sameUser;
  };
  // The array holds the right digest, so it is refused for its shape alone. "abd" differs from the
  // wanted "abc" in one letter, and the number 12 must not pass as a digest string. A missing user
  // still gives true, but not the same user.
  const ParamCase cases[] = {
      {"missing", nullptr, false, false},
      {"empty", "", false, false},
      {"not JSON", "{file_md5:", false, false},
      {"array", R"([{"file_md5":"abc"}])", false, false},
      {"other digest", R"({"file_md5":"abd","user_id":"u-17"})", false, false},
      {"digest as number", R"({"file_md5":12,"user_id":"u-17"})", false, false},
      {"same user", R"({"file_md5":"abc","user_id":"u-17"})", true, true},
      {"other user", R"({"file_md5":"abc","user_id":"u-18"})", true, false},
      {"no user", R"({"file_md5":"abc"})", true, false},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = Path("params.json");
    // All cases share one path, so the file of the case before has to go; otherwise a case without
    // content would read the old file.
    QFile::remove(path);
    if (c.content) Write(path, c.content);
    bool sameUser = true;  // untouched on false
    EXPECT_EQ(RF_ReadFileParamsJson(path, "abc", "u-17", sameUser), c.expected);
    // The flag starts as true, so a false return that also cleared it would be noticed. The cases
    // "other user" and "no user" prove the opposite direction: there the call has to set it to
    // false.
    EXPECT_EQ(sameUser, c.expected ? c.sameUser : true);
  }
}

TEST_F(AutoSaveStoreTest, SettingCopiesAsideNeverCollidesAndNeverDisagrees) {
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  MakeFolder("F1", {"20260105100000000"});
  // The clock is read before and after the call, and the seconds in the folder name must lie
  // between the two readings, so the check holds even when a second passes meanwhile.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  ASSERT_TRUE(RF_RenameAutoSaveFileId("F1"));
  EXPECT_FALSE(QFileInfo::exists(RF_GetAutoSaveDir() + "/F1"));
  EXPECT_TRUE(RF_SelectAutoSaveRecords("F1").isEmpty());
  QDir dir(RF_GetAutoSaveDir());
  QStringList moved = dir.entryList({"F1_*"}, QDir::Dirs);
  ASSERT_EQ(moved.size(), 1);
  // Drops the three characters "F1_". A name with a suffix such as "-2" would not parse as a
  // number and give 0, which fails the lower bound below.
  const qint64 seconds = moved[0].mid(3).toLongLong();
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, QDateTime::currentSecsSinceEpoch());
  EXPECT_EQ(RF_SelectAutoSaveRecords(moved[0]).size(), 1);

  // Twice in one second: a suffixed id, the first set-aside copy untouched.
  for (int i = 0; i < 2; ++i) {
    // The prefix has 16 digits and the loop adds the 17th, giving stamps ending in 1 and 2. The
    // three set-aside copies thus have different names, and a row joined to the wrong folder is
    // found below.
    ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "2026010510000000" + QString::number(i + 1))));
    MakeFolder("F1", {"2026010510000000" + QString::number(i + 1)});
    ASSERT_TRUE(RF_RenameAutoSaveFileId("F1"));
  }
  moved = dir.entryList({"F1_*"}, QDir::Dirs);
  // One folder from the first part and two from the loop. Only the count is checked, because the
  // clock may tick between the two calls; the names then differ by their seconds instead of a
  // suffix.
  EXPECT_EQ(moved.size(), 3) << moved.join(",").toStdString();
  int rows = 0;
  for (const QString& id : moved) {
    const QList<QVariantMap> r = RF_SelectAutoSaveRecords(id);
    ASSERT_EQ(r.size(), 1) << id.toStdString();
    ++rows;
    // Each folder holds the copy its row names.
    EXPECT_TRUE(QFileInfo::exists(RF_GetAutoSaveDir() + "/" + id + "/" + r[0].value("file_name").toString()));
  }
  EXPECT_EQ(rows, 3);

  // Without the folder the rows go.
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F9", "20260105100000000")));
  ASSERT_TRUE(RF_RenameAutoSaveFileId("F9"));
  EXPECT_TRUE(RF_SelectAutoSaveRecords("F9").isEmpty());
}

TEST_F(AutoSaveStoreTest, AFailedRowUpdateRenamesTheFolderBack) {
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  const QString folder = MakeFolder("F1", {"20260105100000000"});
  // A trigger makes the row update fail after the folder moved.
  QSqlQuery q(*RF_GetApp()->GetAutoSaveDatabase());
  // The trigger refuses only updates of file_id, so inserting and selecting still work and the
  // failure hits just the step after the folder was renamed.
  ASSERT_TRUE(q.exec("CREATE TRIGGER refuse BEFORE UPDATE OF file_id ON auto_save_record "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_FALSE(RF_RenameAutoSaveFileId("F1"));
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_TRUE(QDir(RF_GetAutoSaveDir()).entryList({"F1_*"}, QDir::Dirs).isEmpty());
  EXPECT_EQ(RF_SelectAutoSaveRecords("F1").size(), 1);
}

TEST_F(AutoSaveStoreTest, ClearingKeepsABackupOfTheNewestCopyFirst) {
  SetSetting("backup_days", "30");
  const QString backupRoot = Path("backups");
  SetSetting("backup_path", backupRoot);
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105120000000")));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F2", "20260105120000000")));
  // The newest stamp is neither first nor last in the list, so the copy to back up must be chosen
  // by its name and not by the order in which the files were written.
  const QString folder = MakeFolder("F1", {"20260105100000000", "20260105120000000", "20260105110000000"});
  // An old backup of another file, and a file of the user's in the backup root.
  ASSERT_TRUE(QDir().mkpath(backupRoot + "/OLD"));
  Write(backupRoot + "/OLD/20250101000000000.pdf.enc", "old");
  Write(backupRoot + "/OLD/notes.txt", "mine");
  // Forty days lie beyond the 30 configured above. Both files get this age, so notes.txt can stay
  // only because its name is not that of a backup, not because it is newer.
  const QDateTime longAgo = QDateTime::currentDateTime().addDays(-40);
  for (const char* name : {"/OLD/20250101000000000.pdf.enc", "/OLD/notes.txt"}) {
    QFile f(backupRoot + name);
    // Setting a file time needs an open file. ReadWrite without Truncate keeps the content.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
  }

  ASSERT_TRUE(RF_ClearAutoSaveFiles("F1"));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(RF_SelectAutoSaveRecords("F1").isEmpty());
  // The row of F2 has the same stamp as the newest one of F1, so it survives only if rows are
  // deleted by file id.
  EXPECT_EQ(RF_SelectAutoSaveRecords("F2").size(), 1);
  const QString backup = backupRoot + "/F1";
  // Hidden files are listed too, so a temporary file left by the backup would make this comparison
  // fail. The two older copies must not appear.
  EXPECT_EQ(QDir(backup).entryList(QDir::Files | QDir::Hidden),
            QStringList({"20260105120000000.json", "20260105120000000.pdf.enc", "file_params.json"}));
  EXPECT_EQ(Read(backup + "/20260105120000000.pdf.enc"), "copy 20260105120000000");
  EXPECT_EQ(Read(backup + "/20260105120000000.json"), "[] 20260105120000000");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(backup).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(backup + "/file_params.json").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Old backups went; the user's own file stayed.
  EXPECT_FALSE(QFileInfo::exists(backupRoot + "/OLD/20250101000000000.pdf.enc"));
  EXPECT_TRUE(QFileInfo::exists(backupRoot + "/OLD/notes.txt"));
}

TEST_F(AutoSaveStoreTest, ABackupThatCannotBeWrittenRemovesNothing) {
  SetSetting("backup_days", "30");
  enum Setup { RootIsAFile, NameTakenByAFolder, ReadOnlyFolder };
  for (Setup setup : {RootIsAFile, NameTakenByAFolder, ReadOnlyFolder}) {
    SCOPED_TRACE(int(setup));
    // Root may write into read-only folders.
    if (setup == ReadOnlyFolder && ::geteuid() == 0) continue;
    const QString backupRoot = Path("backup" + QString::number(int(setup)));
    SetSetting("backup_path", backupRoot);
    if (setup == RootIsAFile) Write(backupRoot, "not a folder");
    if (setup == NameTakenByAFolder) {
      // A file cannot be renamed over a folder, so this backup fails at its last step, after a
      // temporary file may have been written.
      ASSERT_TRUE(QDir().mkpath(backupRoot + "/F1/file_params.json/inside"));
    }
    if (setup == ReadOnlyFolder) {
      ASSERT_TRUE(QDir().mkpath(backupRoot + "/F1"));
      // Mode 0500 lets the folder be listed and entered, but no file can be created in it.
      ASSERT_EQ(::chmod(QFile::encodeName(backupRoot + "/F1").constData(), 0500), 0);
    }
    ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
    const QString folder = MakeFolder("F1", {"20260105100000000"});
    EXPECT_FALSE(RF_ClearAutoSaveFiles("F1"));
    // Copy, parameter file and row are checked together: a refused clear has to leave both sides
    // of the store as they were.
    EXPECT_EQ(Read(folder + "/20260105100000000.pdf.enc"), "copy 20260105100000000");
    EXPECT_EQ(Read(folder + "/file_params.json"), R"({"file_md5":"abc","user_id":"u-17"})");
    EXPECT_EQ(RF_SelectAutoSaveRecords("F1").size(), 1);
    EXPECT_TRUE(Read(RF_GetLogDir() + "/log.txt").contains("RF_ClearAutoSaveFiles: backup"));
    // No temporary file is left behind.
    if (setup == NameTakenByAFolder) {
      EXPECT_TRUE(QDir(backupRoot + "/F1").entryList({".*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
    if (setup == ReadOnlyFolder) ::chmod(QFile::encodeName(backupRoot + "/F1").constData(), 0700);
    // The next clear, once the backup can be written, goes through.
    SetSetting("backup_path", Path("good_backup"));
    // This also empties F1 for the next round, which inserts the same row again and expects to
    // find exactly one.
    EXPECT_TRUE(RF_ClearAutoSaveFiles("F1"));
    EXPECT_TRUE(RF_SelectAutoSaveRecords("F1").isEmpty());
  }
}

// The backup root may be a folder others write too. What someone planted
// there is left as it was: a link at a backup file's name is replaced by the
// copy, and a backup folder that is a link or not this user's is not used
// (the clear is then refused and nothing is removed).
TEST_F(AutoSaveStoreTest, WhatOthersPlantedInTheBackupRootIsLeftAlone) {
  SetSetting("backup_days", "30");
  enum Planted { FileSymlink, FileHardLink, FolderSymlink, FolderOfAnotherUser };
  for (Planted planted : {FileSymlink, FileHardLink, FolderSymlink, FolderOfAnotherUser}) {
    SCOPED_TRACE(int(planted));
    if (planted == FolderOfAnotherUser && ::geteuid() != 0) continue;  // only root can make one
    const QString backupRoot = Path("shared" + QString::number(int(planted)));
    SetSetting("backup_path", backupRoot);
    const QString outside = Path("outside" + QString::number(int(planted)));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The modes are set explicitly, so they do not depend on the umask and can be compared exactly
    // after the clear.
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0755), 0);
    const QString victim = outside + "/file_params.json";
    Write(victim, "not yours");
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
    const QString backup = backupRoot + "/F1";
    const QByteArray at = QFile::encodeName(backup + "/file_params.json");
    if (planted == FolderSymlink) {
      ASSERT_TRUE(QDir().mkpath(backupRoot));
      // Here the backup folder itself is a link: following it would put the backup into the
      // outside folder and overwrite the victim there.
      ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(backup).constData()), 0);
    } else {
      ASSERT_TRUE(QDir().mkpath(backup));
      if (planted == FileSymlink) {
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), at.constData()), 0);
      } else if (planted == FileHardLink) {
        // A hard link shares the victim's content, so truncating the existing file in place would
        // change the victim. Renaming a new file over the name only detaches it.
        ASSERT_EQ(::link(QFile::encodeName(victim).constData(), at.constData()), 0);
      } else {
        ASSERT_EQ(::chmod(QFile::encodeName(backup).constData(), 0777), 0);
        ASSERT_EQ(::chown(QFile::encodeName(backup).constData(), 65534, 65534), 0);
      }
    }
    ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
    const QString folder = MakeFolder("F1", {"20260105100000000"});

    // In the first two cases the folder belongs to this user and only a name inside it is taken,
    // so the clear succeeds. In the other two the folder itself is unusable and the clear must be
    // refused.
    const bool folderUsable = planted == FileSymlink || planted == FileHardLink;
    EXPECT_EQ(RF_ClearAutoSaveFiles("F1"), folderUsable);
    EXPECT_EQ(Read(victim), "not yours");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // With the planted hard link the count was 2. It falls to 1 when the backup replaces the name,
    // which shows that a new file was put there.
    EXPECT_EQ(st.st_nlink, 1u);
    ASSERT_EQ(::stat(QFile::encodeName(outside).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"file_params.json"});
    if (folderUsable) {
      // lstat looks at the name itself. A plain stat would follow a link that was left in place
      // and report the victim as a regular file.
      ASSERT_EQ(::lstat(at.constData(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(Read(backup + "/file_params.json"), R"({"file_md5":"abc","user_id":"u-17"})");
      EXPECT_TRUE(RF_SelectAutoSaveRecords("F1").isEmpty());
    } else {
      EXPECT_EQ(Read(folder + "/file_params.json"), R"({"file_md5":"abc","user_id":"u-17"})");
      EXPECT_EQ(RF_SelectAutoSaveRecords("F1").size(), 1);
      if (planted == FolderOfAnotherUser) {
        EXPECT_TRUE(QDir(backup).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        ASSERT_EQ(::stat(QFile::encodeName(backup).constData(), &st), 0);
        // The mode is still the planted one, so the refused folder was neither written to nor had
        // its permissions changed.
        EXPECT_EQ(st.st_mode & 07777, 0777u);
      }
      // A usable backup root lets the clear go through.
      SetSetting("backup_path", Path("good_backup"));
      EXPECT_TRUE(RF_ClearAutoSaveFiles("F1"));
    }
  }
}

TEST_F(AutoSaveStoreTest, NoBackupWhenDaysAreZeroOrAWord) {
  // A setting that is not a number counts as no backup, the same as 0. The second round relies on
  // the first having removed folder and rows of F1.
  for (const char* days : {"0", "never"}) {
    SCOPED_TRACE(days);
    SetSetting("backup_days", days);
    SetSetting("backup_path", Path("nobackup"));
    ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
    const QString folder = MakeFolder("F1", {"20260105100000000"});
    ASSERT_TRUE(RF_ClearAutoSaveFiles("F1"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(RF_SelectAutoSaveRecords("F1").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("nobackup/F1")));
  }
}

// A file written an hour ago: what an earlier, killed run left.
void MakeOld(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

TEST_F(AutoSaveStoreTest, ClearingAfterACrashRemovesHiddenFilesRowsAndFolder) {
  SetSetting("backup_days", "0");
  const QString folder = MakeFolder("F1", {"20260105100000000", "20260105110000000"});
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105110000000")));
  // Killed writes: a half copy and a half parameter file under hidden names.
  Write(folder + "/.20260105120000000.pdf.enc.x7Gq2Z", "half a copy");
  Write(folder + "/.file_params.json.tmp", "{\"file_");
  EXPECT_TRUE(RF_ClearAutoSaveFiles("F1"));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(RF_SelectAutoSaveRecords("F1").isEmpty());
  // Nothing of the move aside stays in the auto-save folder.
  EXPECT_EQ(QDir(RF_GetAutoSaveDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"auto_save.sqlite"}));
  // Rows without a folder clear as well.
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F2", "20260105100000000")));
  EXPECT_TRUE(RF_ClearAutoSaveFiles("F2"));
  EXPECT_TRUE(RF_SelectAutoSaveRecords("F2").isEmpty());
}

TEST_F(AutoSaveStoreTest, RowsThatCannotBeDeletedKeepTheirFolder) {
  VL_REQUIRE_TOOL("sqlite3");
  SetSetting("backup_days", "0");
  const QString folder = MakeFolder("F1", {"20260105100000000"});
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  // The store's connection is closed while the command line tool changes the schema. The next
  // store call has to open the database again and then meets the trigger.
  RF_GetApp()->GetAutoSaveDatabase()->close();
  Sql("CREATE TRIGGER keep BEFORE DELETE ON auto_save_record BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  // The trigger aborts every delete, so the rows stay. The folder must then be back under its own
  // name, which the next two checks confirm.
  EXPECT_FALSE(RF_ClearAutoSaveFiles("F1"));
  EXPECT_EQ(Read(folder + "/20260105100000000.pdf.enc"), "copy 20260105100000000");
  EXPECT_EQ(RF_SelectAutoSaveRecords("F1").size(), 1);
  EXPECT_TRUE(Read(RF_GetLogDir() + "/log.txt").contains("cannot be deleted, folder kept"));
  RF_GetApp()->GetAutoSaveDatabase()->close();
  Sql("DROP TRIGGER keep;");
  // The same call succeeds once the trigger is gone, so the failed clear left a state from which
  // it can simply be repeated.
  EXPECT_TRUE(RF_ClearAutoSaveFiles("F1"));
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(AutoSaveStoreTest, TheNewestRowWithoutItsCopyGivesWayToTheNextNewer) {
  const QString folder = MakeFolder("F1", {"20260105100000000", "20260105110000000"});
  // Three rows face two copies: the 12:00 row is the newest but has no file, so the 11:00 row has
  // to stand in for it.
  for (const char* stamp : {"20260105100000000", "20260105110000000", "20260105120000000"})
    ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", stamp)));
  // The copy of the newest row is missing; only a hidden half copy is there.
  Write(folder + "/.20260105120000000.pdf.enc.AbC123", "half");
  EXPECT_EQ(FileIds(RF_SelectLatestAutoSaveRecords("trial.example", "P1")),
            QStringList({"F1:20260105110000000.pdf.enc"}));
  EXPECT_TRUE(Read(RF_GetLogDir() + "/log.txt")
                  .contains("copy \"20260105120000000.pdf.enc\" of \"F1\" is missing, row skipped"));
  // With the last two copies gone no row of F1 can stand in. The id is then left out altogether
  // instead of being returned with a file that does not exist.
  QFile::remove(folder + "/20260105110000000.pdf.enc");
  QFile::remove(folder + "/20260105100000000.pdf.enc");
  EXPECT_TRUE(RF_SelectLatestAutoSaveRecords("trial.example", "P1").isEmpty());
}

TEST_F(AutoSaveStoreTest, LeftoversOfKilledWritesGoAndLiveFilesStay) {
  SetSetting("backup_days", "0");
  const QString folder = MakeFolder("F1", {"20260105100000000"});
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105090000000")));  // its copy never came
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F9", "20260105090000000")));  // no folder at all
  // "old" moves the file time back an hour, "held" keeps the file open during the removal, and
  // "stays" is the expected outcome. A leftover goes only when it is old, not held and has no row;
  // each surviving case breaks one of these conditions or is the parameter file.
  struct Case {
    const char* name;
    bool old;
    bool held;
    bool stays;
  } cases[] = {
      {".20260105110000000.pdf.enc.Q1w2E3", true, false, false},  // a killed copy write
      {".file_params.json.tmp", true, false, false},              // a killed parameter write
      {"20260105110000000.pdf.enc", true, false, false},          // a copy killed before its row
      {"20260105110000000.json", true, false, false},             // and its record file
      {".20260105120000000.pdf.enc.Z9y8X7", false, false, true},  // another program writing now
      {"20260105120000000.pdf.enc", false, false, true},          // another program, before its row
      {".20260105130000000.pdf.enc.M4n5B6", true, true, true},    // held open by a live process
      {"20260105100000000.pdf.enc", true, false, true},           // a copy with its row
      {"file_params.json", true, false, true},
  };
  // The handles live until the end of the test, so the file is still open when the removal runs.
  // QFile cannot be copied or moved, hence the pointers.
  std::vector<std::unique_ptr<QFile>> held;
  for (const Case& c : cases) {
    Write(folder + "/" + c.name, c.name);
    if (c.old) MakeOld(folder + "/" + c.name);
    if (c.held) {
      held.push_back(std::make_unique<QFile>(folder + "/" + c.name));
      ASSERT_TRUE(held.back()->open(QIODevice::ReadOnly));
    }
  }
  // An interrupted clear: the folder was moved aside, its rows are gone.
  const QString moved = RF_GetAutoSaveDir() + "/.clearing-Ab3dE5";
  ASSERT_TRUE(QDir().mkpath(moved));
  Write(moved + "/20260101000000000.pdf.enc", "x");

  RF_RemoveAutoSaveLeftovers();
  for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(folder + "/" + c.name), c.stays) << c.name;
  EXPECT_FALSE(QFileInfo::exists(moved));
  // The 09:00 row of F1 goes because its copy is missing, while the 10:00 row keeps its place.
  // Together with the row of F9 that makes the 2 rows named in the log.
  EXPECT_EQ(FileIds(RF_SelectAutoSaveRecords("F1")), QStringList({"F1:20260105100000000.pdf.enc"}));
  EXPECT_TRUE(RF_SelectAutoSaveRecords("F9").isEmpty());
  EXPECT_TRUE(Read(RF_GetLogDir() + "/log.txt").contains("2 row(s) without their copy deleted"));
}

TEST_F(AutoSaveStoreTest, FileIdsThatLeaveTheFolderAreRefused) {
  SetSetting("backup_days", "0");
  // A folder beside the auto-save folder that "../victim" would name.
  const QString victim = RF_GetAppDataDir() + "/victim";
  ASSERT_TRUE(QDir().mkpath(victim));
  Write(victim + "/keep.txt", "keep");
  ASSERT_TRUE(RF_InsertAutoSaveRecord(Row("F1", "20260105100000000")));
  // The NUL is joined on as a QChar because a plain string literal would end there and leave the
  // harmless id "a". The doubled backslash is a single one in the id.
  const QString bad[] = {"", ".", "..", "../victim", "a/b", "a\\b", QString("a") + QChar(0) + "b"};
  for (const QString& id : bad) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_FALSE(RF_IsSafeAutoSaveFileId(id));
    // An empty id or "." would name the auto-save folder itself, and ".." its parent, so one
    // accepted id could remove every copy recursively. The checks after the loop look at the
    // victim, the folder and the row of F1.
    EXPECT_FALSE(RF_ClearAutoSaveFiles(id));
    EXPECT_FALSE(RF_RenameAutoSaveFileId(id));
    EXPECT_TRUE(RF_SelectAutoSaveRecords(id).isEmpty());
    EXPECT_FALSE(RF_InsertAutoSaveRecord(Row(id, "20260105100000000")));
  }
  EXPECT_EQ(Read(victim + "/keep.txt"), "keep");
  EXPECT_TRUE(QFileInfo(RF_GetAutoSaveDir()).isDir());
  EXPECT_EQ(RF_SelectAutoSaveRecords("F1").size(), 1);
  EXPECT_TRUE(Read(RF_GetLogDir() + "/log.txt").contains("refused file id"));
  // Dots are refused only when they make up the whole id; inside a longer name they do not lead
  // out of the folder.
  EXPECT_TRUE(RF_IsSafeAutoSaveFileId("5f3a-..-x"));
}

}  // namespace
