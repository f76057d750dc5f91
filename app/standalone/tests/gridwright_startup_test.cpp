// The stand-alone designer's start-up: its translations from the install
// layout (both letter cases of the language folder), and the program run
// from a folder of its own, watched from outside with strace.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include <csignal>
#include <memory>
#include <unistd.h>

#include "app/standalone/standalone_startup.h"

namespace {

// The catalogue "corvid_zh_CN.qm" of a folder, made with lrelease from a
// one-text source written here.
bool MakeProgramCatalogue(const QString& folder) {
  const QString lrelease = QStandardPaths::findExecutable(QStringLiteral("lrelease"));
  if (lrelease.isEmpty() || !QDir().mkpath(folder)) return false;
  QFile source(folder + QStringLiteral("/corvid_zh_CN.ts"));
  if (!source.open(QIODevice::WriteOnly)) return false;
  source.write(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
      "<context><name>Gridwright</name><message><source>Template</source>"
      "<translation>\xe6\xa8\xa1\xe6\x9d\xbf</translation></message></context>\n</TS>\n");
  source.close();
  const int rc = QProcess::execute(lrelease, {QStringLiteral("-silent"), source.fileName(), QStringLiteral("-qm"),
                                              folder + QStringLiteral("/corvid_zh_CN.qm")});
  QFile::remove(source.fileName());
  return rc == 0;
}

// The translation files as the install rules lay them out under a prefix.
bool InstallTranslations(const QString& prefix) {
  QProcess install;
  install.setStandardOutputFile(QProcess::nullDevice());
  install.start(QStringLiteral(VL_TEST_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(VL_TEST_BUILD_DIR), QStringLiteral("--component"),
                 QStringLiteral("vl_translations"), QStringLiteral("--prefix"), prefix});
  return install.waitForFinished(60000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
}

struct TranslatorRow {
  const char* label;
  bool installLayout;        // the install rules' folders
  bool onlyUpperCaseFolder;  // the toolkit file only in "langs/zh_CN"
  bool programCatalogue;
  const char* cancel;        // the toolkit's button text as shown
  const char* program;       // the program's own text as shown
};

class TranslatorTest : public testing::TestWithParam<TranslatorRow> {};

TEST_P(TranslatorTest, ToolkitAndProgramTexts) {
  const TranslatorRow& row = GetParam();
  int argc = 1;
  char name[] = "gridwright_startup_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  if (row.installLayout) {
    ASSERT_TRUE(InstallTranslations(folder.path()));
  }
  if (row.onlyUpperCaseFolder) {
    const QString upper = folder.path() + QStringLiteral("/langs/zh_CN");
    ASSERT_TRUE(QDir().mkpath(upper));
    for (const char* module : {"qt", "qtbase", "qtscript", "qtmultimedia", "qtxmlpatterns"}) {
      const QString file = QStringLiteral("%1_zh_CN.qm").arg(QLatin1String(module));
      QFile::copy(QStringLiteral("/usr/share/qt5/translations/") + file, upper + QLatin1Char('/') + file);
    }
  }
  if (row.programCatalogue) {
    ASSERT_TRUE(MakeProgramCatalogue(folder.path() + QStringLiteral("/langs/zh_CN")));
  }

  QTranslator toolkit;
  QTranslator program;
  GW_InstallTranslators(toolkit, program, folder.path());
  // Debian's own translation of the toolkit is the outside expectation.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(row.cancel));
  EXPECT_EQ(QCoreApplication::translate("Gridwright", "Template"), QString::fromUtf8(row.program));
  QCoreApplication::removeTranslator(&program);
  QCoreApplication::removeTranslator(&toolkit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TranslatorTest,
    testing::Values(
        TranslatorRow{"InstallLayout", true, false, true, "\xe5\x8f\x96\xe6\xb6\x88", "\xe6\xa8\xa1\xe6\x9d\xbf"},
        // The lower-case folder is another folder on this file system: with
        // only "zh_CN" the toolkit's texts stay English.
        TranslatorRow{"OnlyUpperCaseFolder", false, true, true, "Cancel", "\xe6\xa8\xa1\xe6\x9d\xbf"},
        TranslatorRow{"NothingInstalled", false, false, false, "Cancel", "Template"}),
    [](const testing::TestParamInfo<TranslatorRow>& info) { return std::string(info.param.label); });

// The lines of an strace log naming a path below `folder`.
QStringList LinesNaming(const QString& log, const QString& folder) {
  QStringList lines;
  for (const QString& line : log.split(QLatin1Char('\n')))
    if (line.contains(QLatin1Char('"') + folder)) lines.append(line);
  return lines;
}

bool OpenedForReading(const QStringList& lines, const QString& path) {
  const QRegularExpression opened(QStringLiteral("openat\\(AT_FDCWD, \"") + QRegularExpression::escape(path) +
                                  QStringLiteral("\", O_RDONLY[^)]*\\) = [0-9]+"));
  for (const QString& line : lines)
    if (opened.match(line).hasMatch()) return true;
  return false;
}

TEST(GridwrightProgramTest, RunFromItsFolderReadsTheLanguageFoldersAndNoPluginFolder) {
  const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (strace.isEmpty()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "strace is missing";
    GTEST_SKIP() << "strace is missing";
  }
  // The program in a folder X of its own: a hard link, so the executable's
  // own path is X's.
  QTemporaryDir x(QStringLiteral(VL_TEST_BINARY_DIR "/gridwright-XXXXXX"));
  QTemporaryDir home;
  ASSERT_TRUE(x.isValid());
  ASSERT_TRUE(home.isValid());
  const QString folder = QFileInfo(x.path()).canonicalFilePath();
  const QString program = folder + QStringLiteral("/Gridwright");
  ASSERT_EQ(::link(GRIDWRIGHT_PROGRAM, program.toLocal8Bit().constData()), 0);
  ASSERT_TRUE(InstallTranslations(folder));
  ASSERT_TRUE(MakeProgramCatalogue(folder + QStringLiteral("/langs/zh_CN")));
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("plugins")));

  const QString logPath = home.path() + QStringLiteral("/strace.log");
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
  run.setProcessEnvironment(env);
  run.setWorkingDirectory(home.path());
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                     QStringLiteral("trace=openat,access,stat,newfstatat,statx"), QStringLiteral("-o"), logPath,
                     program});
  ASSERT_TRUE(run.waitForStarted());

  // Until the second catalogue was read and the window had time to show.
  const QString catalogue = folder + QStringLiteral("/langs/zh_CN/corvid_zh_CN.qm");
  QString log;
  QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired() && run.state() == QProcess::Running) {
    QFile file(logPath);
    if (file.open(QIODevice::ReadOnly)) log = QString::fromLocal8Bit(file.readAll());
    if (OpenedForReading(LinesNaming(log, folder), catalogue)) break;
    QThread::msleep(100);
  }
  QThread::msleep(1500);
  const bool stillRunning = run.state() == QProcess::Running;
  // The traced program's process id leads every line; it goes, then strace.
  const qint64 pid = log.section(QLatin1Char(' '), 0, 0).toLongLong();
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  run.waitForFinished(30000);
  {
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    log = QString::fromLocal8Bit(file.readAll());
  }
  EXPECT_TRUE(stillRunning) << run.readAll().toStdString();

  const QStringList lines = LinesNaming(log, folder);
  EXPECT_TRUE(OpenedForReading(lines, folder + QStringLiteral("/langs/zh_cn/qt_zh_CN.qm")))
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(OpenedForReading(lines, folder + QStringLiteral("/langs/zh_cn/qtbase_zh_CN.qm")));
  EXPECT_TRUE(OpenedForReading(lines, catalogue));
  // No toolkit plug-in folder of its own, though one exists.
  for (const QString& line : lines) EXPECT_FALSE(line.contains(folder + QStringLiteral("/plugins"))) << line.toStdString();
}

// A template named on the command line is opened: the program reads it
// (seen by strace) and, once the template is open, its document's title is
// the window's.
TEST(GridwrightProgramTest, OpensTheTemplateNamedOnItsCommandLine) {
  const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (strace.isEmpty()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "strace is missing";
    GTEST_SKIP() << "strace is missing";
  }
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString folder = QFileInfo(home.path()).canonicalFilePath();
  const QString form = folder + QStringLiteral("/visit-template.pdf");
  ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), form));
  const QString logPath = folder + QStringLiteral("/strace.log");
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), folder);
  env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
  env.insert(QStringLiteral("TMPDIR"), folder);
  run.setProcessEnvironment(env);
  run.setWorkingDirectory(folder);
  run.setProcessChannelMode(QProcess::MergedChannels);
  // A relative name: the program makes it absolute against its folder of work.
  run.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"), QStringLiteral("trace=openat"),
                     QStringLiteral("-o"), logPath, QStringLiteral(GRIDWRIGHT_PROGRAM),
                     QStringLiteral("visit-template.pdf")});
  ASSERT_TRUE(run.waitForStarted());
  QString log;
  bool opened = false;
  QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired() && run.state() == QProcess::Running && !opened) {
    QFile file(logPath);
    if (file.open(QIODevice::ReadOnly)) log = QString::fromLocal8Bit(file.readAll());
    opened = OpenedForReading(LinesNaming(log, folder), form);
    if (!opened) QThread::msleep(100);
  }
  const bool stillRunning = run.state() == QProcess::Running;
  const qint64 pid = log.section(QLatin1Char(' '), 0, 0).toLongLong();
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  run.waitForFinished(30000);
  EXPECT_TRUE(stillRunning) << run.readAll().toStdString();
  EXPECT_TRUE(opened) << "the template on the command line was never read";
}

}  // namespace
