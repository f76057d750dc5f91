// The office-document control keeps a user's edit through a crash of its
// host, as processes: a host program opens a server's document in a fake
// office program that writes the user's edit into the working copy and
// leaves; the host is killed with SIGKILL; the next start of the reader
// finds the copy in the private temporary folder. An edited copy then is in
// the backup folder, an unedited one is gone, and the start's sweep still
// removes what an interrupted save left there (and nothing else).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <functional>
#include <unistd.h>

#include "app/controls/tests/controls_test_support.h"
#include "app/standalone/tests/script_environment.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteOld(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
  file.flush();
  return file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime);
}

TEST(ZavIrozovCrashTest, TheNextStartKeepsTheEditOfAKilledHostAndSweepsOnlyLeftoversOfSaves) {
  const QByteArray original("PK\x03\x04 AS DOWNLOADED");
  const QByteArray edited("PK\x03\x04 ... EDITED IN OFFICE");
  TestHttpServer server;
  TestRoute route;
  route.body = original;
  route.headers = {{"Content-Disposition", "attachment; filename=\"Diary.docx\""}};
  server.SetRoute("/doc", route);

  for (const bool edit : {true, false}) {
    SCOPED_TRACE(edit ? "edited in the office program" : "left as downloaded");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString backup = home.filePath(QStringLiteral("backup"));
    // The office program: writes the user's edit (when there is one) into
    // the document it was given, the last argument, and ends.
    if (edit) {
      ASSERT_TRUE(WriteFile(home.path(), QStringLiteral("edit"), edited));
    }
    ASSERT_TRUE(WriteFile(home.path(), QStringLiteral("office"),
                          "#!/bin/sh\n"
                          "d=$(dirname \"$0\")\n"
                          "for a in \"$@\"; do doc=$a; done\n"
                          "[ -f \"$d/edit\" ] && cat \"$d/edit\" > \"$doc\"\n"
                          "echo \"$doc\" > \"$d/ran\"\n"));
    const QString office = home.filePath(QStringLiteral("office"));
    QFile::setPermissions(office, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
      QSettings settings(home.filePath(QStringLiteral("config/MORROW/Corvid.conf")), QSettings::IniFormat);
      settings.setValue(QStringLiteral("office_program"), office);
      settings.setValue(QStringLiteral("backup_path"), backup);
    }
    const QProcessEnvironment env = ScriptEnvironment(home, home.filePath(QStringLiteral("script.txt")));

    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(ZAVIROZOV_HOST_PROBE), {server.Url(QStringLiteral("/doc")).toString()});
    ASSERT_TRUE(host.waitForStarted(10000));
    QString copy;
    ASSERT_TRUE(WaitUntil(
        [&] {
          const QByteArray line = host.readLine().trimmed();
          if (line.startsWith("copy ")) copy = QString::fromLocal8Bit(line.mid(5));
          return !copy.isEmpty() || host.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_FALSE(copy.isEmpty()) << host.readAllStandardError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(home.filePath(QStringLiteral("ran"))); }, 30000));
    EXPECT_EQ(ReadAll(copy), edit ? edited : original);
    ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
    ASSERT_TRUE(host.waitForFinished(10000));
    EXPECT_EQ(host.exitStatus(), QProcess::CrashExit);

    // What else the private folder holds by the next start: a killed save's
    // copy and its PDF writer's own file (leftovers), a document of another
    // kind under its own name (no leftover), all written long before.
    const QString temp = QFileInfo(copy).absolutePath();
    ASSERT_EQ(temp, home.filePath(QStringLiteral("corvid-%1").arg(::geteuid())));
    const QString killedSave = temp + QStringLiteral("/4f0c2e7a9b1d3c5e7f9a1b3c5d7e9f01");
    const QString killedWrite = killedSave + QStringLiteral(".saveQ1w2E3");
    const QString other = temp + QStringLiteral("/9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d.xlsx");
    for (const QString& path : {killedSave, killedWrite, other}) ASSERT_TRUE(WriteOld(path, "partial"));
    ASSERT_TRUE(QFile::exists(copy));

    const ScriptRun next = RunScript(QStringLiteral(READER_PROGRAM), {}, home, "print started\nquit\n");
    ASSERT_EQ(next.exitCode, 0) << next.errors.toStdString();
    EXPECT_TRUE(next.lines.contains(QStringLiteral("started")));

    const QStringList kept = QDir(backup).entryList(QDir::Files);
    if (edit) {
      ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
      EXPECT_TRUE(kept[0].endsWith(QStringLiteral("_Diary.docx"))) << kept[0].toStdString();
      EXPECT_EQ(ReadAll(backup + QLatin1Char('/') + kept[0]), edited);
      EXPECT_EQ(QFileInfo(backup + QLatin1Char('/') + kept[0]).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    } else {
      EXPECT_TRUE(kept.isEmpty()) << kept.join(' ').toStdString();
    }
    // The copy went either way (kept or as the server has it), with its record.
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".download")));
    EXPECT_FALSE(QFile::exists(killedSave));
    EXPECT_FALSE(QFile::exists(killedWrite));
    EXPECT_TRUE(QFile::exists(other));
  }
}

// A stand-in for the office suite: reads the document it was given (the
// last argument), keeps its lock file ".~lock.<name>#" beside it while open
// (when asked to), writes the whole document at each save the test asks for
// ("save1", "save2" in its folder, "edit" right after opening) and stays
// open until told to quit ("quit") or ended; its process ID goes to "pid".
bool WriteOfficeStandIn(const QTemporaryDir& home, bool lockFile) {
  const QByteArray lock = lockFile ? "1" : "";
  const QString office = home.filePath(QStringLiteral("office"));
  return WriteFile(home.path(), QStringLiteral("office"),
                   "#!/bin/sh\n"
                   "d=$(dirname \"$0\")\n"
                   "for a in \"$@\"; do doc=$a; done\n"
                   "lock=\"$(dirname \"$doc\")/.~lock.$(basename \"$doc\")#\"\n"
                   "cat \"$doc\" > /dev/null\n"
                   "[ -n \"" + lock + "\" ] && echo \"user,host,profile,date;\" > \"$lock\"\n"
                   "trap 'rm -f \"$lock\"; exit 0' TERM\n"
                   "[ -f \"$d/edit\" ] && cat \"$d/edit\" > \"$doc\"\n"
                   "echo $$ > \"$d/pid\"\n"
                   "echo \"$doc\" > \"$d/ran\"\n"
                   "while :; do\n"
                   "  for n in 1 2; do\n"
                   "    if [ -f \"$d/save$n\" ]; then cat \"$d/save$n\" > \"$doc\"; rm -f \"$d/save$n\"; echo $n >> \"$d/saved\"; fi\n"
                   "  done\n"
                   "  if [ -f \"$d/quit\" ]; then rm -f \"$lock\"; exit 0; fi\n"
                   "  sleep 0.05\n"
                   "done\n") &&
         QFile::setPermissions(office, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void SetOfficeSettings(const QTemporaryDir& home, const QString& backup) {
  QSettings settings(home.filePath(QStringLiteral("config/MORROW/Corvid.conf")), QSettings::IniFormat);
  settings.setValue(QStringLiteral("office_program"), home.filePath(QStringLiteral("office")));
  settings.setValue(QStringLiteral("backup_path"), backup);
}

// Reads the host's lines until one satisfies the test (or it ends); all
// lines read so far are appended to seen.
bool ReadHostUntil(QProcess& host, QStringList& seen, const std::function<bool(const QString&)>& done,
                   int milliseconds = 60000) {
  bool found = false;
  WaitUntil(
      [&] {
        while (host.canReadLine()) {
          const QString line = QString::fromLocal8Bit(host.readLine().trimmed());
          seen << line;
          if (done(line)) found = true;
        }
        return found || host.state() == QProcess::NotRunning;
      },
      milliseconds);
  return found;
}

bool StartHost(QProcess& host, const QTemporaryDir& home, const QString& url, QString& copy) {
  host.setProcessEnvironment(ScriptEnvironment(home, home.filePath(QStringLiteral("script.txt"))));
  host.start(QStringLiteral(ZAVIROZOV_HOST_PROBE), {url});
  if (!host.waitForStarted(10000)) return false;
  QStringList seen;
  if (!ReadHostUntil(host, seen, [](const QString& line) { return line.startsWith(QLatin1String("copy ")); }))
    return false;
  copy = seen.last().mid(5);
  return WaitUntil([&] { return QFile::exists(home.filePath(QStringLiteral("ran"))); }, 30000);
}

// The host is killed while the office program it started still shows the
// document, as an office suite does: saving whenever the user asks, holding
// no descriptor of the file. A start meanwhile leaves the copy to it
// (whether the lock file or the recorded process tells); after two more
// saves and the office program's end, the next start keeps the last save.
TEST(ZavIrozovCrashTest, AStartLeavesTheCopyToTheOfficeProgramAndKeepsItsLastSaveOnceItEnded) {
  TestHttpServer server;
  TestRoute route;
  route.body = QByteArray("PK\x03\x04 AS DOWNLOADED");
  route.headers = {{"Content-Disposition", "attachment; filename=\"Diary.docx\""}};
  server.SetRoute("/doc", route);
  for (const bool lockFile : {true, false}) {
    SCOPED_TRACE(lockFile ? "with its lock file" : "with no lock file");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString backup = home.filePath(QStringLiteral("backup"));
    ASSERT_TRUE(WriteOfficeStandIn(home, lockFile));
    SetOfficeSettings(home, backup);
    QProcess host;
    QString copy;
    ASSERT_TRUE(StartHost(host, home, server.Url(QStringLiteral("/doc")).toString(), copy))
        << host.readAllStandardError().toStdString();
    const QString lock = QFileInfo(copy).absolutePath() + QStringLiteral("/.~lock.") + QFileInfo(copy).fileName() + "#";
    EXPECT_EQ(QFile::exists(lock), lockFile);
    ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
    ASSERT_TRUE(host.waitForFinished(10000));
    const qint64 office = ReadAll(home.filePath(QStringLiteral("pid"))).trimmed().toLongLong();
    ASSERT_GT(office, 0);
    ASSERT_TRUE(QFile::exists(QStringLiteral("/proc/%1").arg(office)));

    const QByteArray firstSave("PK\x03\x04 first save");
    ASSERT_TRUE(WriteFile(home.path(), QStringLiteral("save1"), firstSave));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(home.filePath(QStringLiteral("saved"))) == "1\n"; }, 30000));
    ScriptRun start = RunScript(QStringLiteral(READER_PROGRAM), {}, home, "print started\nquit\n");
    ASSERT_EQ(start.exitCode, 0) << start.errors.toStdString();
    EXPECT_TRUE(QDir(backup).entryList({QStringLiteral("*.docx")}, QDir::Files).isEmpty());
    EXPECT_EQ(ReadAll(copy), firstSave);
    EXPECT_TRUE(QFile::exists(copy + QStringLiteral(".download")));

    const QByteArray lastSave("PK\x03\x04 second save, the last");
    ASSERT_TRUE(WriteFile(home.path(), QStringLiteral("save2"), lastSave));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(home.filePath(QStringLiteral("saved"))) == "1\n2\n"; }, 30000));
    ASSERT_TRUE(WriteFile(home.path(), QStringLiteral("quit"), ""));
    // Ended: gone, or a zombie nobody reaped yet.
    const QString stat = QStringLiteral("/proc/%1/stat").arg(office);
    ASSERT_TRUE(WaitUntil([&] { return !QFile::exists(stat) || ReadAll(stat).contains(") Z "); }, 30000));
    start = RunScript(QStringLiteral(READER_PROGRAM), {}, home, "print started\nquit\n");
    ASSERT_EQ(start.exitCode, 0) << start.errors.toStdString();
    const QStringList kept = QDir(backup).entryList({QStringLiteral("*.docx")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    EXPECT_TRUE(kept[0].endsWith(QStringLiteral("_Diary.docx"))) << kept[0].toStdString();
    EXPECT_EQ(ReadAll(backup + QLatin1Char('/') + kept[0]), lastSave);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".download")));
  }
}

// A server name longer than the file system takes (100 Chinese characters,
// 305 bytes in UTF-8): the page's WebClose keeps the changed copy under a
// name cut to fit, its extension kept. A backup that still cannot be
// written (the backup folder's path is a file) makes WebClose answer false
// and tells the page, never that the document is unchanged; the copy and
// its record stay for the next start.
TEST(ZavIrozovCrashTest, WebCloseKeepsALongNamedCopyAndAnswersFalseWhenNoBackupCouldBeWritten) {
  const QString longName = QString(100, QChar(0x7814)) + QStringLiteral(".docx");
  TestHttpServer server;
  TestRoute route;
  route.body = QByteArray("PK\x03\x04 AS DOWNLOADED");
  route.headers = {{"Content-Disposition",
                    "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(longName)}};
  server.SetRoute("/doc", route);
  const QByteArray edited("PK\x03\x04 EDITED IN OFFICE");
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "backup folder writable" : "no backup folder");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString backup = home.filePath(writable ? QStringLiteral("backup") : QStringLiteral("not-a-folder"));
    if (!writable) {
      ASSERT_TRUE(WriteFile(home.path(), QStringLiteral("not-a-folder"), "a file"));
    }
    ASSERT_TRUE(WriteOfficeStandIn(home, true));
    ASSERT_TRUE(WriteFile(home.path(), QStringLiteral("edit"), edited));
    SetOfficeSettings(home, backup);
    QProcess host;
    QString copy;
    ASSERT_TRUE(StartHost(host, home, server.Url(QStringLiteral("/doc")).toString(), copy))
        << host.readAllStandardError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(copy) == edited; }, 30000));
    host.write("close\n");
    QStringList seen;
    ASSERT_TRUE(ReadHostUntil(host, seen, [](const QString& line) { return line.startsWith(QLatin1String("closed ")); }))
        << seen.join('\n').toStdString();
    host.closeWriteChannel();
    host.kill();
    host.waitForFinished(10000);
    const QStringList errors = seen.filter(QRegularExpression(QStringLiteral("^error ")));
    if (writable) {
      EXPECT_EQ(seen.last(), QStringLiteral("closed true"));
      EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
      EXPECT_TRUE(seen.contains(QStringLiteral("modified false")));
      const QStringList kept = QDir(backup).entryList({QStringLiteral("*.docx")}, QDir::Files);
      ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
      // "<17-digit stamp>_" + as many whole characters as 255 bytes allow.
      EXPECT_EQ(kept[0], kept[0].left(18) + QString(77, QChar(0x7814)) + QStringLiteral(".docx")) << kept[0].toStdString();
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{17}_")).match(kept[0]).hasMatch()) << kept[0].toStdString();
      EXPECT_EQ(ReadAll(backup + QLatin1Char('/') + kept[0]), edited);
      EXPECT_FALSE(QFile::exists(copy));
      EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".download")));
    } else {
      EXPECT_EQ(seen.last(), QStringLiteral("closed false"));
      EXPECT_FALSE(errors.isEmpty()) << seen.join('\n').toStdString();
      EXPECT_FALSE(seen.contains(QStringLiteral("modified false")));
      EXPECT_EQ(ReadAll(copy), edited);
      EXPECT_TRUE(QFile::exists(copy + QStringLiteral(".download")));
    }
  }
}

}  // namespace
