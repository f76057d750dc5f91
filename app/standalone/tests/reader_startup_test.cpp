// The stand-alone reader's start-up: run as a process from a folder of its
// own (watched with strace), its diagnostics per time zone and scale, and
// its crash filter in a child program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <vector>
#include <unistd.h>

#include "app/standalone/standalone_startup.h"
#include "reader/framework/app/rf_app.h"

namespace {

// Starts from the parent's environment so that PATH and the like survive, then moves every home
// folder below `home`. Setting HOME alone would not do: an XDG variable inherited from the parent
// takes precedence over it. The offscreen platform lets the reader run without a display.
QProcessEnvironment TestEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
  return env;
}

// Runs the program until `done` holds for its output so far (or 60 s),
// then ends it; the output.
QString RunUntil(QProcess& run, const std::function<bool(const QString&)>& done) {
  // `done` sees all the text gathered so far, not the latest chunk, so a marker split over two
  // reads is still found.
  QString output;
  QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired() && run.state() == QProcess::Running) {
    // The wait is cut into 100 ms slices so that the deadline and the process state are looked at
    // again even when nothing is printed. Its result can be ignored: after a timeout the read just
    // adds nothing.
    run.waitForReadyRead(100);
    output += QString::fromLocal8Bit(run.readAll());
    if (done(output)) break;
  }
  // The process is left in whatever state it has. Callers look at that state first and then kill
  // it themselves.
  return output;
}

// One time zone: `label` becomes the end of the test's name, so it must be unique and made of
// letters, digits or underscores; `tz` is the child's TZ value; `offset` is the literal text
// expected after the seconds of the printed time.
struct DiagnosticsRow {
  const char* label;
  const char* tz;
  const char* offset;
};

class ReaderDiagnosticsTest : public testing::TestWithParam<DiagnosticsRow> {};

TEST_P(ReaderDiagnosticsTest, DisplayAndClockLines) {
  const DiagnosticsRow& row = GetParam();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess run;
  QProcessEnvironment env = TestEnvironment(home.path());
  // Set for the child only, so the zone of the test process stays as it is.
  env.insert(QStringLiteral("TZ"), QString::fromLatin1(row.tz));
  run.setProcessEnvironment(env);
  // RunUntil reads a single channel; merging lets it see the lines whether they go to standard
  // output or standard error.
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(QStringLiteral(READER_PROGRAM), QStringList());
  ASSERT_TRUE(run.waitForStarted());
  const QString output =
      RunUntil(run, [](const QString& text) { return text.contains(QStringLiteral("sys_daylight():")); });
  // Taken before the kill, because afterwards it would be false in any case. The reader has to
  // stay up after printing its diagnostics.
  const bool running = run.state() == QProcess::Running;
  run.kill();
  run.waitForFinished(30000);
  EXPECT_TRUE(running) << output.toStdString();

  // The display lines come first, in their order.
  const QRegularExpression display(
      QStringLiteral("^GetXDPI\\(\\)=[0-9.]+, GetYDPI\\(\\)=[0-9.]+\n"
                     "GetXDPIRatio\\(\\)=[0-9.]+, GetYDPIRatio\\(\\)=[0-9.]+\n"
                     "GetXScale\\(\\)=[0-9.]+, GetYScale\\(\\)=[0-9.]+\n"
                     "devicePixelRatio\\(\\)=[0-9.]+\nCurrent Time:"),
      QRegularExpression::MultilineOption);
  EXPECT_TRUE(display.match(output).hasMatch()) << output.toStdString();
  // Fourteen digits run from the year to the second, as in a PDF date. The offset is escaped
  // because its plus sign would otherwise act as a quantifier, and the closing anchor makes sure
  // nothing follows it.
  const QRegularExpression time(QStringLiteral("^Current Time:D:[0-9]{14}") +
                                    QRegularExpression::escape(QString::fromLatin1(row.offset)) + QStringLiteral("$"),
                                QRegularExpression::MultilineOption);
  EXPECT_TRUE(time.match(output).hasMatch()) << output.toStdString();
  // The TZ strings of the table name no daylight zone, so the flag has to be 0 at any time of the
  // year.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^pdf_datetime::sys_daylight\\(\\):0$"),
                                 QRegularExpression::MultilineOption)
                  .match(output)
                  .hasMatch());
}

// POSIX counts hours west of UTC as positive, so the signs turn round: "<+08>-8" is eight hours
// east and prints +08'00', while "<-0330>3:30" is west and prints -03'30'.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderDiagnosticsTest,
    testing::Values(
        // Zones without daylight saving: POSIX names, so the offset is fixed.
        DiagnosticsRow{"EightHoursEast", "<+08>-8", "+08'00'"},
        // West of UTC by three and a half hours: one sign, both numbers
        // positive.
        DiagnosticsRow{"HalfHourWest", "<-0330>3:30", "-03'30'"},
        DiagnosticsRow{"Utc", "UTC0", "+00'00'"}),
    [](const testing::TestParamInfo<DiagnosticsRow>& info) { return std::string(info.param.label); });

// In the process, with a screen of 96 logical dots per inch: the ratios are
// 1, the scales follow the application object's factors.
TEST(ReaderDiagnosticsLinesTest, ScaleFactorsOfTheApplicationObject) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // The application object lives in this very process, so the variables are set here directly and
  // before QApplication is built, not through TestEnvironment.
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  // Fixes the logical resolution whatever the machine's own settings are. Qt reads it while the
  // application starts, so it has to come first; the same order holds for the attribute below.
  qputenv("QT_FONT_DPI", "96");
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  // QApplication keeps references to argc and argv, so both are locals that outlive it.
  int argc = 1;
  char name[] = "reader_startup_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  CRF_App* app = RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Reader"), home.path());
  // 1.5 is exact in a float and so prints as "1.5". It differs from the resolution ratio of 1,
  // which shows that the two pairs of lines come from different sources.
  app->scaleX = 1.5f;
  app->scaleY = 1.5f;
  // The lines are gathered as plain strings while the application object exists, so they can still
  // be compared after its release.
  const QStringList lines = VR_Diagnostics();
  RF_ReleaseApp();
  qunsetenv("QT_FONT_DPI");
  // A fatal check, since the indexing below relies on six entries. Entry 4 is not compared: in the
  // program's output the line after devicePixelRatio is the current time, which differs in each
  // run.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], QStringLiteral("GetXDPI()=96, GetYDPI()=96"));
  EXPECT_EQ(lines[1], QStringLiteral("GetXDPIRatio()=1, GetYDPIRatio()=1"));
  EXPECT_EQ(lines[2], QStringLiteral("GetXScale()=1.5, GetYScale()=1.5"));
  EXPECT_EQ(lines[3], QStringLiteral("devicePixelRatio()=1"));
  EXPECT_EQ(lines[5], QStringLiteral("pdf_datetime::sys_daylight():0"));
}

// Looks for a successful open in the strace log, such as `openat(AT_FDCWD, "/x/langs/qt_zh_CN.qm",
// O_RDONLY|O_CLOEXEC) = 7`. A failed one ends in `= -1 ENOENT`, and the minus sign keeps it from
// matching. The path must be spelled exactly as the program passes it.
bool OpenedForReading(const QString& log, const QString& path) {
  return QRegularExpression(QStringLiteral("openat\\(AT_FDCWD, \"") + QRegularExpression::escape(path) +
                            QStringLiteral("\", O_RDONLY[^)]*\\) = [0-9]+"))
      .match(log)
      .hasMatch();
}

TEST(ReaderProgramTest, RunFromItsFolderUsesItsPluginAndLanguageFolders) {
  const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  const QString lrelease = QStandardPaths::findExecutable(QStringLiteral("lrelease"));
  if (strace.isEmpty() || lrelease.isEmpty()) {
    // On a build server a missing tool must not pass unnoticed as a skipped test; elsewhere
    // skipping is enough. CI only has to be set, its value is not looked at.
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "strace or lrelease is missing";
    GTEST_SKIP() << "strace or lrelease is missing";
  }
  // Made below the build directory, not in the system's temporary folder, because a hard link
  // cannot cross file systems.
  QTemporaryDir x(QStringLiteral(VL_TEST_BINARY_DIR "/reader-XXXXXX"));
  QTemporaryDir home;
  ASSERT_TRUE(x.isValid());
  ASSERT_TRUE(home.isValid());
  // The log is compared as text, so symbolic links in the path are resolved beforehand.
  const QString folder = QFileInfo(x.path()).canonicalFilePath();
  const QString program = folder + QStringLiteral("/VellumReader");
  // A hard link makes the program really live in this folder. A symbolic link would be resolved to
  // the build folder, and the reader would look for its plugins and languages there.
  ASSERT_EQ(::link(READER_PROGRAM, program.toLocal8Bit().constData()), 0);
  // Left empty: the check at the end only wants to see the lookup, not a plug-in found.
  ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("plugins")));
  ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("langs/zh_CN")));
  // Both catalogues exist: the toolkit's from Debian, the program's one made
  // with lrelease.
  for (const char* module : {"qt", "qtbase", "qtscript", "qtmultimedia", "qtxmlpatterns"}) {
    const QString file = QStringLiteral("%1_zh_CN.qm").arg(QLatin1String(module));
    // The result is ignored, as not every catalogue need be installed. Only qt and qtbase are
    // checked later.
    QFile::copy(QStringLiteral("/usr/share/qt5/translations/") + file, folder + QStringLiteral("/langs/") + file);
  }
  {
    // The block closes the file at its end, so the whole text is on disk before lrelease reads it.
    QFile source(folder + QStringLiteral("/langs/zh_CN/corvid_zh_CN.ts"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
                 "<context><name>VellumReader</name><message><source>Open</source>"
                 "<translation>\xe6\x89\x93\xe5\xbc\x80</translation></message></context>\n</TS>\n");
  }
  // execute() waits and returns the exit code, or a negative number if lrelease crashed or could
  // not start.
  ASSERT_EQ(QProcess::execute(lrelease, {QStringLiteral("-silent"), folder + QStringLiteral("/langs/zh_CN/corvid_zh_CN.ts"),
                                         QStringLiteral("-qm"), folder + QStringLiteral("/langs/zh_CN/corvid_zh_CN.qm")}),
            0);

  const QString logPath = home.path() + QStringLiteral("/strace.log");
  QProcess run;
  run.setProcessEnvironment(TestEnvironment(home.path()));
  // The working directory differs from the program's folder, so relative lookups cannot find the
  // catalogues by chance.
  run.setWorkingDirectory(home.path());
  run.setProcessChannelMode(QProcess::MergedChannels);
  // `-f` follows threads and children and puts the process id in front of the log's lines, which
  // is used below to find the reader. `-o` keeps the trace out of the output that RunUntil
  // searches.
  run.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                     QStringLiteral("trace=openat,access,stat,newfstatat,statx"), QStringLiteral("-o"), logPath,
                     program});
  ASSERT_TRUE(run.waitForStarted());
  const QString output =
      RunUntil(run, [](const QString& text) { return text.contains(QStringLiteral("sys_daylight():")); });
  // Lets start-up go on a little past the diagnostics, so later calls still reach the log and an
  // early exit shows in `running`.
  QThread::msleep(500);
  // `run` is strace, which ends together with the program it traces, so its state stands for the
  // reader's.
  const bool running = run.state() == QProcess::Running;
  QString log;
  {
    QFile file(logPath);
    if (file.open(QIODevice::ReadOnly)) log = QString::fromLocal8Bit(file.readAll());
  }
  // The first line belongs to the reader's own process. An empty log gives 0, and the check below
  // matters then: kill() with 0 would signal the whole process group, this test included.
  const qint64 pid = log.section(QLatin1Char(' '), 0, 0).toLongLong();
  // The reader is killed, not strace, so strace can end by itself and complete its log.
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  run.waitForFinished(30000);
  {
    QFile file(logPath);
    // Read again now that strace has ended; the first reading served only to get the process id.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    log = QString::fromLocal8Bit(file.readAll());
  }
  EXPECT_TRUE(running) << output.toStdString();
  EXPECT_TRUE(OpenedForReading(log, folder + QStringLiteral("/langs/qt_zh_CN.qm")));
  EXPECT_TRUE(OpenedForReading(log, folder + QStringLiteral("/langs/qtbase_zh_CN.qm")));
  EXPECT_TRUE(OpenedForReading(log, folder + QStringLiteral("/langs/zh_CN/corvid_zh_CN.qm")));
  // The toolkit looks for its platform plug-ins in X/plugins.
  EXPECT_TRUE(log.contains(QLatin1Char('"') + folder + QStringLiteral("/plugins/platforms")));
}

TEST(ReaderCrashFilterTest, ChildCrashWritesTheLogAndRestoringPutsThePreviousHandlersBack) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    QProcess probe;
    probe.setProcessEnvironment(TestEnvironment(home.path()));
    probe.start(QStringLiteral(READER_CRASH_PROBE), {QStringLiteral("segv")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    // The filter writes its log but must not swallow the crash: the process still has to end by a
    // signal.
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
    // The `data` part comes from XDG_DATA_HOME in TestEnvironment.
    QFile log(home.path() + QStringLiteral("/data/MORROW/Corvid/CRASHLOG.TXT"));
    ASSERT_TRUE(log.exists());
    EXPECT_GT(log.size(), 0);
  }
  // The second run installs and removes the filter without crashing, so it has to exit normally
  // and reports its findings on standard output.
  QProcess probe;
  probe.setProcessEnvironment(TestEnvironment(home.path()));
  probe.start(QStringLiteral(READER_CRASH_PROBE), {QStringLiteral("restore")});
  ASSERT_TRUE(probe.waitForFinished(60000));
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("replaced 1 restored 1"));
}

}  // namespace

// ---- the command line and the run without a window (the main job)

struct CommandLineRow {
  // One command line with its expected result. When `error` is true the other expectations are not
  // looked at, so such rows leave them empty.
  const char* name;
  std::vector<const char*> arguments;
  std::vector<const char*> files;
  const char* formData;
  const char* snapshot;
  bool error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Failures then show the row's name instead of its bytes.
void PrintTo(const CommandLineRow& row, std::ostream* os) { *os << row.name; }

class ReaderCommandLineTest : public testing::TestWithParam<CommandLineRow> {};

TEST_P(ReaderCommandLineTest, SplitsFormsAndOptions) {
  const CommandLineRow& row = GetParam();
  // The program's name comes first, as in argv. The row TwoForms shows that it must not be counted
  // as a form.
  QStringList arguments{QStringLiteral("VellumReader")};
  for (const char* argument : row.arguments) arguments << QString::fromUtf8(argument);
  const VR_CommandLine line = VR_ParseCommandLine(arguments);
  EXPECT_EQ(!line.error.isEmpty(), row.error) << line.error.toStdString();
  // After an error the remaining fields carry no promise and are not compared.
  if (row.error) return;
  QStringList files;
  for (const char* file : row.files) files << QString::fromUtf8(file);
  EXPECT_EQ(line.files, files);
  EXPECT_EQ(line.formData, QString::fromUtf8(row.formData));
  EXPECT_EQ(line.snapshot, QString::fromUtf8(row.snapshot));
}

// Two forms are fine by themselves, as in TwoForms, but become an error as soon as `--snapshot` is
// added, as in FillOfTwoForms.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReaderCommandLineTest,
    testing::Values(CommandLineRow{"Nothing", {}, {}, "", "", false},
                    CommandLineRow{"TwoForms", {"a.pdf", "b.pdf"}, {"a.pdf", "b.pdf"}, "", "", false},
                    CommandLineRow{"Fill", {"--form-data", "d.xml", "--snapshot", "p.png", "f.pdf"}, {"f.pdf"}, "d.xml",
                                   "p.png", false},
                    // A fill needs exactly one form; an option needs its value.
                    CommandLineRow{"FillWithoutForm", {"--snapshot", "p.png"}, {}, "", "", true},
                    CommandLineRow{"FillOfTwoForms", {"--snapshot", "p.png", "a.pdf", "b.pdf"}, {}, "", "", true},
                    CommandLineRow{"OptionWithoutValue", {"f.pdf", "--form-data"}, {}, "", "", true},
                    CommandLineRow{"UnknownOption", {"--print", "f.pdf"}, {}, "", "", true}),
    [](const testing::TestParamInfo<CommandLineRow>& info) { return std::string(info.param.name); });

TEST(ReaderProgramTest, FillsTheSampleFormRendersItsFirstPageAndPrintsTheValues) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // The folder is new, so a picture found there later can only come from this run.
  const QString snapshot = home.filePath(QStringLiteral("page1.png"));
  QProcess run;
  run.setProcessEnvironment(TestEnvironment(home.path()));
  run.start(QStringLiteral(READER_PROGRAM),
            {QStringLiteral("--form-data"), QStringLiteral(VL_SAMPLE_DIR "/sample_form_data.xml"),
             QStringLiteral("--snapshot"), snapshot, QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf")});
  // No kill is needed here: with these options the reader has to end by itself.
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  // Only the last 2000 bytes of the error output go into the message.
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().right(2000).toStdString();
  // Dropping empty parts removes the one after the final newline. The list is compared as a whole,
  // so a missing, extra or reordered line fails, and the empty signature keeps the space after its
  // equals sign.
  const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The values as the data file gives them; the BMI is the form's own
  // calculation: 72.5 / 1.78^2 = 22.88, shown with one decimal.
  const QStringList expected{QStringLiteral("first page: ") + snapshot,
                             QStringLiteral("SubjectID = S01-0042"),
                             QStringLiteral("VisitDate = 2026-12-14"),
                             QStringLiteral("Weight = 72.5"),
                             QStringLiteral("Height = 178"),
                             QStringLiteral("BMI = 22.9"),
                             QStringLiteral("Consent = Yes"),
                             QStringLiteral("Sex = Female"),
                             QStringLiteral("Site = S02"),
                             QStringLiteral("AdverseEvent = Headache"),
                             QStringLiteral("InvestigatorSignature = ")};
  EXPECT_EQ(lines, expected);

  // The picture shows the page: mostly white paper with dark text on it.
  const QImage page(snapshot);
  // Also catches a picture that was never written, since loading it gives a null image.
  ASSERT_FALSE(page.isNull());
  int white = 0, dark = 0;
  // Every second pixel in both directions, about a quarter of the page, is enough for a rough
  // count.
  for (int y = 0; y < page.height(); y += 2)
    for (int x = 0; x < page.width(); x += 2) {
      const QRgb pixel = page.pixel(x, y);
      // Greys from 60 to 245, such as the smoothed edges of letters, count as neither.
      if (qGray(pixel) > 245) ++white;
      else if (qGray(pixel) < 60) ++dark;
    }
  // Rounded up to match the loops: a height of 5 visits rows 0, 2 and 4, and (5 + 1) / 2 is 3.
  const int samples = ((page.height() + 1) / 2) * ((page.width() + 1) / 2);
  EXPECT_GT(white, samples / 2);
  // A blank page would pass the white check, so this one asks for text as well.
  EXPECT_GT(dark, 200);
}

TEST(ReaderProgramTest, ARunWithoutAWindowReportsAFormItCannotOpen) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QFile damaged(home.filePath(QStringLiteral("damaged.pdf")));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("not a PDF at all");
  // Closing flushes the bytes, so the reader finds the damaged content and not an empty file.
  damaged.close();
  QProcess run;
  run.setProcessEnvironment(TestEnvironment(home.path()));
  run.start(QStringLiteral(READER_PROGRAM), {QStringLiteral("--snapshot"), home.filePath(QStringLiteral("p.png")),
                                             damaged.fileName()});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 1);
  // A failed run must not leave a picture that could be taken for a result.
  EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("p.png"))));
}
