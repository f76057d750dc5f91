// The about box of the designer, as a process driven by its test script: the credits show a section, headed "name (package
// version)" with its notice, for every shared library the running program
// names as needed (read by readelf, placed by ldd, owned by the Debian
// package dpkg names), for the statically linked AGG and for the SQLite
// driver loaded at run time; and the picture beside them is drawn.
#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "app/standalone/tests/script_environment.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

QString Output(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return QString();
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The program's own DT_NEEDED entries and the files the loader takes.
QList<QPair<QString, QString>> NeededFiles(const QString& program) {
  QMap<QString, QString> placed;
  static const QRegularExpression arrow(QStringLiteral("^\\s*(\\S+) => (\\S+)"));
  static const QRegularExpression direct(QStringLiteral("^\\s*(/\\S+) \\("));
  for (const QString& line : Output(QStringLiteral("ldd"), {program}).split(QLatin1Char('\n'))) {
    if (const auto m = arrow.match(line); m.hasMatch()) placed[m.captured(1)] = m.captured(2);
    if (const auto m = direct.match(line); m.hasMatch()) placed[QFileInfo(m.captured(1)).fileName()] = m.captured(1);
  }
  QList<QPair<QString, QString>> files;
  static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
  auto it = needed.globalMatch(Output(QStringLiteral("readelf"), {QStringLiteral("-d"), program}));
  while (it.hasNext()) {
    const QString name = it.next().captured(1);
    files.append({name, placed.value(name)});
  }
  return files;
}

// The Debian package of the file: dpkg's answer, or for a package unpacked
// into a folder of its own (libnode), the one run-time package whose
// documents lie under the library's prefix.
QString PackageOf(const QString& file) {
  const QString real = QFileInfo(file).canonicalFilePath();
  for (const QString& path : {real, QString(real).replace(QRegularExpression("^/usr/lib/"), "/lib/")}) {
    const QString owner = Output(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path});
    if (!owner.isEmpty()) return owner.section(QLatin1Char(':'), 0, 0).trimmed();
  }
  const int usr = real.indexOf(QStringLiteral("/usr/lib/"));
  if (usr < 0) return QString();
  QStringList runtime;
  for (const QString& package : QDir(real.left(usr) + QStringLiteral("/usr/share/doc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (!package.endsWith(QLatin1String("-dev"))) runtime << package;
  return runtime.size() == 1 ? runtime[0] : QString();
}

struct Program {
  const char* name;
  const char* path;
  const char* aboutAction;
  bool withDocument;  // the reader's About waits for a document
};
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class AboutEndToEndTest : public testing::TestWithParam<Program> {};

TEST_P(AboutEndToEndTest, CreditsNameEveryLinkedLibraryWithItsNoticeBesideTheDrawnPicture) {
  for (const char* tool : {"readelf", "ldd", "dpkg-query"}) VL_REQUIRE_TOOL(tool);
  const Program program = GetParam();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString picture = home.filePath(QStringLiteral("picture.png"));
  QStringList arguments;
  if (program.withDocument) {
    arguments << home.filePath(QStringLiteral("form.pdf"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), arguments[0]));
  }
  const ScriptRun run = RunScript(QString::fromLatin1(program.path), arguments, home,
                                  QByteArray("timeout 60000\n"
                                             "wait @QMainWindow\n"
                                             "press #") +
                                      program.aboutAction +
                                      "\n"
                                      "wait #ZorAboutDialog\n"
                                      "grab #ZorAboutDialog>#label \"" + picture.toUtf8() +
                                      "\"\n"
                                      "show #ZorAboutDialog>#label_9 text\n"
                                      "show #ZorAboutDialog>#creditsTextEdit plainText\n"
                                      "print end-of-credits\n"
                                      "click #ZorAboutDialog>#okPushButton\n"
                                      "gone #ZorAboutDialog\n"
                                      "settle\n"
                                      "quit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  ASSERT_TRUE(run.lines.contains(QStringLiteral("end-of-credits"))) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("text=Third-party Libraries")));
  // The credits are many lines: from their first to the line before the end.
  int first = 0;
  while (first < run.lines.size() && !run.lines[first].startsWith(QLatin1String("plainText="))) ++first;
  const int last = run.lines.lastIndexOf(QStringLiteral("end-of-credits"));
  ASSERT_LT(first, last);
  const QString credits = run.lines.mid(first, last - first).join(QLatin1Char('\n'));

  QSet<QString> packages = {QStringLiteral("libagg-dev"), QStringLiteral("libqt5sql5-sqlite"),
                            QStringLiteral("libsqlite3-0")};
  const auto needed = NeededFiles(QString::fromLatin1(program.path));
  ASSERT_GT(needed.size(), 10);
  for (const auto& [name, file] : needed) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_FALSE(file.isEmpty()) << "not found by the loader";
    const QString package = PackageOf(file);
    ASSERT_FALSE(package.isEmpty()) << file.toStdString();
    // The test harness and the sanitizer run-times of checked builds.
    if (QStringList({"libqt5test5", "libasan8", "libubsan1"}).contains(package)) continue;
    packages.insert(package);
  }
  for (const char* must : {"libqt5core5a", "libssl3", "libnode108", "libfreetype6", "zlib1g", "libjpeg62-turbo",
                           "libopenjp2-7", "libpng16-16", "liblcms2-2", "libjsoncpp25", "libxml2"})
    EXPECT_TRUE(packages.contains(QString::fromLatin1(must))) << must << " is no longer linked";
  for (const QString& package : packages) {
    SCOPED_TRACE(package.toStdString());
    // "name (package version)", then the notice: a copyright line follows
    // before the next heading's package.
    const QRegularExpression section(QStringLiteral("\\(") + QRegularExpression::escape(package) +
                                     QStringLiteral(" [^)\\s]+\\)\\n"));
    const QRegularExpressionMatch heading = section.match(credits);
    ASSERT_TRUE(heading.hasMatch());
    const int notice = credits.indexOf(QRegularExpression(QStringLiteral("Copyright|copyright")), heading.capturedEnd());
    EXPECT_GT(notice, heading.capturedEnd());
  }

  // The picture: the label's full size, drawn (many colours, not one ground).
  const QImage shot = QImage(picture).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  // 150 by 372 at 96 DPI, scaled with the screen's DPI.
  EXPECT_GE(shot.width(), 150);
  EXPECT_NEAR(double(shot.height()) / shot.width(), 372.0 / 150.0, 0.05);
  QSet<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 20);
}

INSTANTIATE_TEST_SUITE_P(Programs, AboutEndToEndTest,
                         // The reader window hides and so disables its About
                         // action: the designer's box is the one a user opens.
                         testing::Values(Program{"Gridwright", GRIDWRIGHT_PROGRAM, "actionAbout", false}),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
