// The shared start-up's layers in the built programs, driven by their test
// script: in the reader a filled text field copies to the clipboard with
// Ctrl+C, the navigation bar shows and the object view tool opens its menu;
// in the designer every tool-bar button has pixels and About opens its box.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include "app/standalone/tests/script_environment.h"

namespace {

bool IsFlat(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
  if (rgb.isNull()) return true;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if (rgb.pixel(x, y) != rgb.pixel(0, 0)) return false;
  return true;
}

TEST(ProgramLayersTest, TheReaderCopiesAFilledFieldShowsItsNavigationBarAndOpensTheObjectMenu) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString form = home.filePath(QStringLiteral("visit.pdf"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), form));
  // The first field in tab order is SubjectID. With the whole page in view
  // the view's centre lies between the signature and the list box, on no
  // field: the object view's menu answers there.
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                               "timeout 60000\n"
                               "wait @VellumPDFView\n"
                               "wait @VellumNavigateBar\n"
                               "print navigation-bar\n"
                               "sleep 500\n"
                               "key @VellumPDFView Tab\n"
                               "type @VellumPDFView Anna\n"
                               "key @VellumPDFView Ctrl+A\n"
                               "key @VellumPDFView Ctrl+C\n"
                               "clipboard\n"
                               "key @VellumPDFView Tab\n"
                               "press #actionSelectZoom_FitPage\n"
                               "press #actionObjectView\n"
                               "sleep 300\n"
                               "click @VellumPDFView right\n"
                               "wait #FrameMenu\n"
                               "print object-menu\n"
                               "key #FrameMenu Escape\n"
                               "gone #FrameMenu\n"
                               "quit\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("navigation-bar"))) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("clipboard \"Anna\""))) << run.lines.join('\n').toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("object-menu"))) << run.errors.toStdString();
}

TEST(ProgramLayersTest, TheDesignersToolBarButtonsHavePixelsAndAboutOpensItsBox) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QStringList buttons{QStringLiteral("Open"),   QStringLiteral("Save"),           QStringLiteral("Zoom In"),
                            QStringLiteral("Import"), QStringLiteral("Export"),         QStringLiteral("Add Dictionary"),
                            QStringLiteral("View Source"), QStringLiteral("Field Replace"), QStringLiteral("Field Select")};
  QByteArray script = "timeout 60000\nwait #toolBar\nsleep 300\n";
  for (int i = 0; i < buttons.size(); ++i)
    script += "grab \"#toolBar>=" + buttons[i].toUtf8() + "\" " + home.filePath(QStringLiteral("button%1.png").arg(i)).toUtf8() + "\n";
  script += "press #actionAbout\nwait @ZorAboutDialog\nprint about\nkey @ZorAboutDialog Escape\ngone @ZorAboutDialog\nquit\n";
  const ScriptRun run = RunScript(QStringLiteral(GRIDWRIGHT_PROGRAM), {}, home, script);
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("about"))) << run.errors.toStdString();
  for (int i = 0; i < buttons.size(); ++i) {
    const QImage grab(home.filePath(QStringLiteral("button%1.png").arg(i)));
    EXPECT_FALSE(grab.isNull()) << buttons[i].toStdString();
    EXPECT_FALSE(IsFlat(grab)) << buttons[i].toStdString() << ": a blank button";
  }
}

}  // namespace
