// Every program of the suite as a process: "--help" prints its usage and
// exits 0 without a window, an unknown option is named on standard error
// with exit code 2, and the updater says on standard error what is wrong
// with its arguments.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/startup/vl_command_line.h"

namespace {

struct ProgramRow {
  const char* name;
  const char* path;
};

void PrintTo(const ProgramRow& row, std::ostream* os) { *os << row.name; }

struct ProgramRun {
  int exitCode = -100;
  QString out;
  QString err;
};

// The program in a home of its own, offscreen; bounded at 60 s.
ProgramRun Start(const QString& program, const QStringList& arguments, const QString& home) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
    env.insert(QString::fromLatin1(name), home);
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(home);
  process.start(program, arguments);
  ProgramRun run;
  if (!process.waitForStarted(30000)) return run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished(10000);
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -200;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

class ProgramCommandLineTest : public testing::TestWithParam<ProgramRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(home.isValid()); }
  QTemporaryDir home;
};

TEST_P(ProgramCommandLineTest, HelpPrintsTheUsageAndExitsZero) {
  for (const char* flag : {"--help", "-h"}) {
    const ProgramRun run = Start(QString::fromLatin1(GetParam().path), {QString::fromLatin1(flag)}, home.path());
    EXPECT_EQ(run.exitCode, 0) << flag << "\n" << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: ") + QString::fromLatin1(GetParam().name) + QLatin1Char(' ')) ||
                run.out.startsWith(QStringLiteral("Usage: ") + QString::fromLatin1(GetParam().name) + QLatin1Char('\n')))
        << flag << "\n" << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("--help"))) << run.out.toStdString();
  }
}

TEST_P(ProgramCommandLineTest, AnUnknownOptionIsNamedAndExitsTwo) {
  for (const char* option : {"--no-such-option", "--no-such-option=1"}) {
    const ProgramRun run = Start(QString::fromLatin1(GetParam().path), {QString::fromLatin1(option)}, home.path());
    EXPECT_EQ(run.exitCode, 2) << option << "\n" << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("unknown option ") + QString::fromLatin1(option)))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, ProgramCommandLineTest,
    testing::Values(ProgramRow{"VellumReader", VL_PROGRAM_VELLUMREADER}, ProgramRow{"Gridwright", VL_PROGRAM_GRIDWRIGHT},
                    ProgramRow{"Corvid", VL_PROGRAM_CORVID}, ProgramRow{"Pallas", VL_PROGRAM_PALLAS},
                    ProgramRow{"Castor", VL_PROGRAM_CASTOR}, ProgramRow{"Quillpad", VL_PROGRAM_QUILLPAD},
                    ProgramRow{"update", VL_PROGRAM_UPDATE}),
    [](const testing::TestParamInfo<ProgramRow>& info) { return std::string(info.param.name); });

TEST(UpdaterArgumentsTest, BadArgumentsAreSaidOnStandardError) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // No argument: the usage, and the exit code the updater always gave.
  ProgramRun run = Start(QStringLiteral(VL_PROGRAM_UPDATE), {}, home.path());
  EXPECT_EQ(run.exitCode, 255);  // -1
  EXPECT_TRUE(run.err.contains(QStringLiteral("no target folder"))) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("Usage: update"))) << run.err.toStdString();
  // A target that is no folder: refused, and said so.
  const QString missing = home.path() + QStringLiteral("/no-installation");
  run = Start(QStringLiteral(VL_PROGRAM_UPDATE), {missing}, home.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("the target ") + missing + QStringLiteral(" is not a folder")))
      << run.err.toStdString();
}

// The option reader itself, over the cases the programs meet.
TEST(CommandLineTest, HelpAndUnknownOptions) {
  struct Row {
    QStringList arguments;
    bool help;
    QString unknown;
  };
  const QStringList valued{QStringLiteral("form-data")};
  const QStringList known{QStringLiteral("disable-cache")};
  const Row rows[] = {
      {{"p"}, false, {}},
      {{"p", "form.pdf"}, false, {}},
      {{"p", "--help"}, true, {}},
      {{"p", "-h"}, true, {}},
      {{"p", "--disable-cache", "-disable-cache", "--disable-cache=1"}, false, {}},
      {{"p", "--disable-cache", "--other"}, false, QStringLiteral("--other")},
      {{"p", "-x"}, false, QStringLiteral("-x")},
      {{"p", "-"}, false, {}},
      // A value is no option: a form-data file named "-h" or "--x".
      {{"p", "--form-data", "-h"}, false, {}},
      {{"p", "--form-data", "--x", "form.pdf"}, false, {}},
      {{"p", "--form-data=-h"}, false, {}},
      // Help after an unknown option is still help.
      {{"p", "--other", "--help"}, true, QStringLiteral("--other")},
  };
  for (const Row& row : rows) {
    std::vector<QByteArray> bytes;
    for (const QString& a : row.arguments) bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    EXPECT_EQ(VL_AsksForHelp(static_cast<int>(bytes.size()), argv.data(), valued), row.help)
        << row.arguments.join(' ').toStdString();
    if (!row.help) {
      EXPECT_EQ(VL_UnknownOption(row.arguments, known, valued), row.unknown) << row.arguments.join(' ').toStdString();
    }
  }
}

}  // namespace
