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
#include <QTemporaryDir>

#include <csignal>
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

}  // namespace
