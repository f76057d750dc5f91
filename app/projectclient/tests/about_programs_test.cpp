// The About command of the three browser programs, as processes driven by
// their test scripts: each opens the suite's about box under its own product
// name (two spaces before the version) with its own picture beside the
// credits, and the credits carry a section per library with its notice and
// the notices of the data compiled into the engine.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QPointF>
#include <cstdlib>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/browser/tests/web_channel_page.h"
#include "app/projectclient/tests/client_environment.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

struct AboutRow {
  const char* name;
  const char* path;
  const char* product;  // the product line's start
  const char* picture;  // the picture's file beside the credits' script
};
void PrintTo(const AboutRow& row, std::ostream* os) { *os << row.name; }

class AboutProgramTest : public ::testing::TestWithParam<AboutRow> {};

TEST_P(AboutProgramTest, AboutShowsTheBoxUnderTheProgramsNameWithItsPictureAndTheCredits) {
  const AboutRow& row = GetParam();
  TestHttpServer server;
  server.SetRoute("/", HtmlPage("<html><head><title>ZOR</title></head><body>ZOR</body></html>"));
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // The project clients read the browser client's settings beside their own.
  ASSERT_TRUE(PrepareProfile(home, server.Url(QStringLiteral("/"))));
  ASSERT_TRUE(PrepareProfile(home, server.Url(QStringLiteral("/")), QString::fromLatin1(row.name)));
  const QString shot = home.filePath(QStringLiteral("picture.png"));
  const QByteArray script = QByteArray("timeout 120000\n"
                                       "wait @QWebEngineView\n"
                                       "expect @QWebEngineView title ZOR\n") +
                            kDismissTimeTip +
                            "press #actionAbout\n"
                            "wait #ZorAboutDialog\n"
                            "show #ZorAboutDialog>#productLabel text\n"
                            "grab #ZorAboutDialog>#label \"" + shot.toUtf8() + "\"\n"
                            "show #ZorAboutDialog>#creditsTextEdit plainText\n"
                            "print end-of-credits\n"
                            "click #ZorAboutDialog>#okPushButton\n"
                            "gone #ZorAboutDialog\n"
                            "quit\n";
  const ClientRun run = RunClient(home, script, QString::fromLatin1(row.path));
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.errors.right(3000).toStdString();
  ASSERT_TRUE(run.lines.contains(QStringLiteral("end-of-credits"))) << run.errors.right(3000).toStdString();

  const QStringList product = run.lines.filter(QRegularExpression(QStringLiteral("^text=")));
  ASSERT_FALSE(product.isEmpty());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^text=") + QRegularExpression::escape(QString::fromLatin1(row.product)) +
                                 QStringLiteral("  \\d+(\\.\\d+){3}$"))
                  .match(product[0])
                  .hasMatch())
      << product[0].toStdString();

  // The picture is the program's own, as its drawing script made it: the
  // grab (scaled with the screen's DPI) has the file's ground colours where
  // both are sampled at the same place of the picture.
  const QImage grabbed = QImage(shot).convertToFormat(QImage::Format_RGB32);
  const QImage drawn = QImage(QStringLiteral(VL_TEST_SOURCE_DIR "/../../viewer/resources/") + QString::fromLatin1(row.picture))
                           .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(grabbed.isNull());
  ASSERT_FALSE(drawn.isNull());
  EXPECT_NEAR(double(grabbed.height()) / grabbed.width(), 372.0 / 150.0, 0.05);
  for (const QPointF& at : {QPointF(0.03, 0.02), QPointF(0.95, 0.1), QPointF(0.03, 0.8), QPointF(0.95, 0.98)}) {
    const QColor shown = grabbed.pixelColor(int(at.x() * grabbed.width()), int(at.y() * grabbed.height()));
    const QColor meant = drawn.pixelColor(int(at.x() * drawn.width()), int(at.y() * drawn.height()));
    EXPECT_LE(std::abs(shown.red() - meant.red()) + std::abs(shown.green() - meant.green()) +
                  std::abs(shown.blue() - meant.blue()),
              12)
        << at.x() << "," << at.y() << ": " << shown.name().toStdString() << " for " << meant.name().toStdString();
  }

  int first = 0;
  while (first < run.lines.size() && !run.lines[first].startsWith(QLatin1String("plainText="))) ++first;
  const int last = run.lines.lastIndexOf(QStringLiteral("end-of-credits"));
  ASSERT_LT(first, last);
  const QString credits = run.lines.mid(first, last - first).join(QLatin1Char('\n'));
  // The web engine the browser programs link, each heading followed by a
  // notice; and the data compiled into the engine with theirs.
  for (const char* package : {"libqt5webenginecore5", "libqt5core5a", "libssl3", "poppler-data", "fonts-urw-base35",
                              "python3-fonttools"}) {
    SCOPED_TRACE(package);
    const QRegularExpressionMatch heading =
        QRegularExpression(QStringLiteral("\\(") + QRegularExpression::escape(QString::fromLatin1(package)) +
                           QStringLiteral(" [^)\\s]+\\)\\n"))
            .match(credits);
    ASSERT_TRUE(heading.hasMatch());
    EXPECT_GT(credits.indexOf(QRegularExpression(QStringLiteral("Copyright|copyright")), heading.capturedEnd()),
              heading.capturedEnd());
  }
  // The Glyph List's own BSD notice, which a binary must carry.
  EXPECT_TRUE(credits.contains(QStringLiteral("Copyright 2002-2019 Adobe")));
  EXPECT_TRUE(credits.contains(QStringLiteral("Redistributions in binary form must reproduce the above")));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AboutProgramTest,
    ::testing::Values(AboutRow{"Pallas", PALLAS_PROGRAM, "Pallas Client Application", "about_left_pic_pallas.png"},
                      AboutRow{"Castor", CASTOR_PROGRAM, "Castor Client Application", "about_left_pic_castor.png"},
                      AboutRow{"Corvid", CORVID_PROGRAM, "ORB Client Application", "about_left_pic.png"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
