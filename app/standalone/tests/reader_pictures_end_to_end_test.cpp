// The reader window's pictures as a user meets them. The reader, driven by
// its test script, shows on every button of its tool bar (the signature
// tools among them), of the annotation-tool button (each annotation tool
// made its default in turn) and of the signature panel's strip a picture
// of the command's own: no two commands alike, each drawn (not one plain
// square with a stripe, as the stand-ins were); the About credits name the
// icon theme with its licence. And each picture the program carries is
// the icon theme's picture of the command's standard name, as Qt's own
// theme lookup draws it, or the one our script draws, pixel for pixel.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "app/standalone/tests/script_environment.h"
#include "tests/support/vl_oracle_tool.h"

// Outside any namespace: the resource initialiser is a global function.
static void InitViewerResources() { Q_INIT_RESOURCE(viewer_resources); }

namespace {

constexpr char kThemeDir[] = "/usr/share/icons/breeze";

// The application the pictures are read and drawn in, with the program's
// resources registered.
std::unique_ptr<QGuiApplication> OffscreenGui() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "reader_pictures_test";
  static char* argv[] = {name, nullptr};
  auto application = std::make_unique<QGuiApplication>(argc, argv);
  InitViewerResources();
  return application;
}

struct Grabbed {
  QString command;
  QString picture;  // below ":/VellumReader/Resources/"
  QImage grab;
  QSize drawn;  // the picture's size on the button
  int x = 0;    // where it was found in a strip of buttons
};

int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Where the picture shows in the grab, as a shape, colour-blind on purpose
// (a disabled button draws its picture greyed, a checked one on another
// ground, and grounds are shaded from top to bottom): at the best place,
// the lesser of the share of the picture's inked pixels (at least half
// opaque) that stand apart from every clear pixel of their row, and the
// share of its clear pixels that match their row's ground.
struct Placement {
  double separation = 0;
  int x = -1;
  int y = -1;
};

Placement FindShape(const QImage& grab, const QImage& picture) {
  constexpr int kNear = 12;
  Placement best;
  for (int dy = 0; dy + picture.height() <= grab.height(); ++dy)
    for (int dx = 0; dx + picture.width() <= grab.width(); ++dx) {
      int inked = 0, clear = 0, inkApart = 0, clearGround = 0;
      for (int y = 0; y < picture.height(); ++y) {
        QHash<QRgb, int> ground;
        for (int x = 0; x < picture.width(); ++x)
          if (qAlpha(picture.pixel(x, y)) == 0) ++ground[grab.pixel(dx + x, dy + y)];
        QRgb common = 0;
        int most = 0;
        for (auto it = ground.cbegin(); it != ground.cend(); ++it)
          if (it.value() > most) most = it.value(), common = it.key();
        for (int x = 0; x < picture.width(); ++x) {
          const int alpha = qAlpha(picture.pixel(x, y));
          const QRgb seen = grab.pixel(dx + x, dy + y);
          if (alpha == 0) {
            ++clear;
            clearGround += Distance(seen, common) <= kNear;
          } else if (alpha >= 128) {
            ++inked;
            bool apart = true;
            for (auto it = ground.cbegin(); it != ground.cend() && apart; ++it) apart = Distance(seen, it.key()) > kNear;
            inkApart += apart;
          }
        }
      }
      if (!inked || !clear) continue;
      const double separation = std::min(double(inkApart) / inked, double(clearGround) / clear);
      if (separation > best.separation)
        best = {separation, dx, dy};
    }
  return best;
}

// The share of the picture's box that its inked pixels cover.
double InkShare(const QImage& picture) {
  int inked = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) inked += qAlpha(picture.pixel(x, y)) >= 128;
  return double(inked) / (picture.width() * picture.height());
}

// The picture as the button draws it: Qt's icon at the button's size.
QImage Picture(const Grabbed& grab) {
  return QIcon(QStringLiteral(":/VellumReader/Resources/") + grab.picture)
      .pixmap(grab.drawn)
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

TEST(ReaderPicturesEndToEndTest, EveryToolButtonShowsAPictureOfItsOwn) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString form = home.filePath(QStringLiteral("form.pdf"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), form));
  // The tool bar's buttons by their texts (a tool button shows its
  // action's text without the mnemonic mark) and the pictures the window's
  // actions name.
  const std::vector<std::pair<const char*, const char*>> bar = {
      {"Open", "File_Open.png"},
      {"Save As", "File_SaveAs.png"},
      {"Save", "File_Save.png"},
      {"Signature Panel", "Navigate_Signature.png"},
      {"Print", "File_Print.png"},
      {"Full Screen", "PageDisplay_FullScreen.png"},
      {"Single Page", "PageDisplay_SinglePage.png"},
      {"Previous Page", "PageNavigation_PreviousPage.png"},
      {"Next Page", "PageNavigation_NextPage.png"},
      {"Select", "SelectZoom_SelectTool.png"},
      {"Hand", "SelectZoom_HandTool.png"},
      {"Handwrite", "form/form_handwriting.png"},
      {"PhotographRecognition", "tool_ocr.png"},
      {"Zoom Out", "SelectZoom_ZoomOut.png"},
      {"Zoom In", "SelectZoom_ZoomIn.png"},
      {"Mark", "annots/AnnotTool_Mark.png"},
      {"View Objects", "object_view.png"},
      {"Sign", "signature/signature_sign.png"},
      {"Review Sign", "signature/review_sign.png"},
      {"Certify", "signature/signature_certify_invisible.png"},
      {"Seal", "signature/signature_seal.png"}};
  // Each annotation tool becomes the annotation button's default action.
  const std::vector<std::tuple<const char*, const char*, const char*>> annotations = {
      {"Line", "Line", "annots/AnnotTool_Line.png"},
      {"Arrow", "Arrow", "annots/AnnotTool_Arrow.png"},
      {"Square", "Square", "annots/AnnotTool_Rectangle.png"},
      {"Circle", "Circle", "annots/AnnotTool_Circle.png"},
      {"Textbox", "Text Box", "annots/AnnotTool_Textbox.png"},
      {"Callout", "Text Callout", "annots/AnnotTool_Callout.png"},
      {"Underline", "Underline", "annots/annot_underline.png"},
      {"Strikeout", "Strikeout", "annots/annot_strikeout.png"},
      {"Caret", "Caret", "annots/annot_caret.png"},
      {"Replace", "Replace", "annots/annot_replace.png"},
      {"Highlight", "Highlight", "annots/AnnotTool_Highlight.png"},
      {"Ink", "Ink", "annots/annot_ink.png"}};
  auto file = [&](const QString& command) { return home.filePath(QString(command).replace(' ', '_') + ".png"); };
  QByteArray script = "timeout 60000\nwait @VellumPDFView\nsleep 500\n";
  for (const auto& [text, picture] : bar)
    script += QByteArray("grab \"#ViewToolBar>=") + text + "\" " + file(text).toUtf8() + "\n";
  for (const auto& [tool, text, picture] : annotations)
    script += QByteArray("press #actionAnnotTool_") + tool + "\ngrab \"#ViewToolBar>=" + text + "\" " +
              file(QStringLiteral("annotation ") + text).toUtf8() + "\n";
  script += "press #actionAnnotTool_Callout\n"
            "press #actionSignature_Panel\nwait @VellumSignatureToolbar\nsleep 200\n"
            "grab @VellumSignatureToolbar " + file(QStringLiteral("panel")).toUtf8() + "\nquit\n";
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home, script);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

  // The tool bar draws its 24-pixel pictures as they are, the panel's
  // 22-pixel buttons scale theirs.
  std::vector<Grabbed> grabs;
  for (const auto& [text, picture] : bar)
    grabs.push_back({QString::fromLatin1(text), QString::fromLatin1(picture), QImage(file(text)), QSize(24, 24)});
  for (const auto& [tool, text, picture] : annotations)
    grabs.push_back({QStringLiteral("annotation ") + text, QString::fromLatin1(picture),
                     QImage(file(QStringLiteral("annotation ") + text)), QSize(24, 24)});
  // The panel's strip: its three buttons, their 22-pixel pictures scaled
  // with the strip's 28-pixel height, found in it left to right.
  const QImage panel = QImage(file(QStringLiteral("panel")));
  ASSERT_FALSE(panel.isNull());
  const int panelIcon = qRound(22.0 * panel.height() / 28.0);
  const std::pair<const char*, const char*> panelButtons[] = {{"Verify All", "signature/verify_all.png"},
                                                              {"View source data", "signature/view_data.png"},
                                                              {"Modify records", "signature/modify_log.png"}};
  for (const auto& [command, picture] : panelButtons)
    grabs.push_back({QString::fromLatin1(command), QString::fromLatin1(picture), panel, QSize(panelIcon, panelIcon)});

  const std::unique_ptr<QGuiApplication> application = OffscreenGui();
  for (Grabbed& grab : grabs) {
    SCOPED_TRACE(grab.command.toStdString());
    ASSERT_FALSE(grab.grab.isNull());
    grab.grab = grab.grab.convertToFormat(QImage::Format_RGB32);
    const QImage picture = Picture(grab);
    if (grab.grab.width() > 3 * picture.width()) {
      // A strip of buttons: this picture's button, where the picture is.
      const Placement found = FindShape(grab.grab, picture);
      grab.x = found.x;
      grab.grab = grab.grab.copy(found.x - 3, found.y - 3, picture.width() + 6, picture.height() + 6);
    }
    ASSERT_FALSE(picture.isNull());
    // The button shows its command's picture, and fits it better than any
    // other command's...
    const Placement placement = FindShape(grab.grab, picture);
    EXPECT_GT(placement.separation, 0.8);
    for (const Grabbed& other : grabs) {
      if (other.picture == grab.picture || other.drawn != grab.drawn) continue;
      EXPECT_LT(FindShape(grab.grab, Picture(other)).separation, placement.separation) << other.command.toStdString();
    }
    // ...a drawing that leaves most of its box clear, not the stand-ins'
    // filled square.
    EXPECT_GT(InkShare(picture), 0.01);
    EXPECT_LT(InkShare(picture), 0.75);
  }
  // The panel's pictures stand in its buttons' order.
  EXPECT_LT(grabs[grabs.size() - 3].x, grabs[grabs.size() - 2].x);
  EXPECT_LT(grabs[grabs.size() - 2].x, grabs[grabs.size() - 1].x);
  for (size_t i = 0; i < grabs.size(); ++i)
    for (size_t j = i + 1; j < grabs.size(); ++j)
      EXPECT_NE(grabs[i].grab, grabs[j].grab)
          << grabs[i].command.toStdString() << " looks like " << grabs[j].command.toStdString();
}

// The About credits (the suite's one list, shown by every program's box):
// the icon theme's package with its licence.
TEST(ReaderPicturesEndToEndTest, TheAboutCreditsNameTheIconThemeWithItsLicence) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const ScriptRun run = RunScript(QStringLiteral(GRIDWRIGHT_PROGRAM), {}, home,
                                  "timeout 60000\nwait @QMainWindow\npress #actionAbout\nwait #ZorAboutDialog\n"
                                  "show #ZorAboutDialog>#creditsTextEdit plainText\nprint end-of-credits\n"
                                  "click #ZorAboutDialog>#okPushButton\ngone #ZorAboutDialog\nsettle\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  const int from = run.lines.indexOf(QRegularExpression(QStringLiteral("^plainText=.*")));
  const int to = run.lines.lastIndexOf(QStringLiteral("end-of-credits"));
  ASSERT_GE(from, 0);
  ASSERT_LT(from, to);
  const QString credits = run.lines.mid(from, to - from).join(QLatin1Char('\n'));
  const QRegularExpressionMatch heading =
      QRegularExpression(QStringLiteral("\\(breeze-icon-theme [^)\\s]+\\)\\n")).match(credits);
  ASSERT_TRUE(heading.hasMatch());
  const int licence = credits.indexOf(QStringLiteral("License: LGPL-3+"), heading.capturedEnd());
  EXPECT_GT(licence, heading.capturedEnd());
  // Before the next package's heading.
  EXPECT_LT(licence, credits.indexOf(QRegularExpression(QStringLiteral("\\([a-z0-9.+-]+ [^)\\s]+\\)\\n")),
                                     heading.capturedEnd()));
}

// A picture of the program: the theme's icon of the standard name, or the
// SVG file our script writes; a picture the build draws from it.
struct Source {
  const char* resource;
  const char* standardName;  // null: our own
  const char* own;
  int themeSize = 22;  // the theme's size drawn: tool bars', or line edits' 16
};

// The expected picture: the icon drawn at its own size by Qt's icon
// engines, centred on a clear canvas of the picture's size.
QImage Centred(const QIcon& icon, QSize natural, QSize canvas) {
  QImage out(canvas, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawPixmap((canvas.width() - natural.width()) / 2, (canvas.height() - natural.height()) / 2,
                     icon.pixmap(natural));
  painter.end();
  return out.convertToFormat(QImage::Format_ARGB32);
}

QByteArray Digest(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (int y = 0; y < argb.height(); ++y)
    hash.addData(reinterpret_cast<const char*>(argb.constScanLine(y)), argb.width() * 4);
  return hash.result().toHex();
}

TEST(ReaderPicturesEndToEndTest, EachPictureIsTheThemesIconOfItsStandardNameOrOurScripts) {
  VL_REQUIRE_TOOL("python3");
  const std::unique_ptr<QGuiApplication> application = OffscreenGui();
  ASSERT_TRUE(QFile::exists(QString::fromLatin1(kThemeDir) + QStringLiteral("/index.theme")));
  QIcon::setThemeSearchPaths({QString::fromLatin1(kThemeDir).section(QLatin1Char('/'), 0, -2)});
  QIcon::setThemeName(QString::fromLatin1(kThemeDir).section(QLatin1Char('/'), -1));
  QTemporaryDir own;
  ASSERT_TRUE(own.isValid());
  QProcess script;
  script.start(QStringLiteral("python3"), {QStringLiteral(VL_TEST_SOURCE_DIR "/../../viewer/resources/make_icons.py"),
                                            own.path()});
  ASSERT_TRUE(script.waitForFinished(60000));
  ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

  const Source sources[] = {
      {"About.png", "help-about", nullptr},
      {"BackToMain.png", "go-home", nullptr},
      {"ExternalBack.png", "edit-undo", nullptr},
      {"DocumentTip.png", nullptr, "DocumentTip.svg"},
      {"exitfullscreen.png", "view-restore", nullptr},
      {"exitfullscreen_hover.png", "view-restore", nullptr},
      {"File_Email.png", "mail-send", nullptr},
      {"File_Open.png", "document-open", nullptr},
      {"File_Print.png", "document-print", nullptr},
      {"File_Save.png", "document-save", nullptr},
      {"File_SaveAs.png", "document-save-as", nullptr},
      {"Navigate_Dictionary.png", "view-catalog", nullptr},
      {"Navigate_Caption_Background.png", nullptr, "Navigate_Caption_Background.svg"},
      {"Navigate_Close_Default.png", "window-close", nullptr, 16},
      {"Navigate_Close_Selected.png", "window-close", nullptr, 16},
      {"Navigate_Bookmark_Icon.png", "bookmarks", nullptr, 16},
      {"Navigate_Signature.png", nullptr, "Navigate_Signature.svg"},
      {"PageDisplay_FullScreen.png", "view-fullscreen", nullptr},
      {"PageDisplay_FullScreen_white.png", nullptr, "PageDisplay_FullScreen_white.svg"},
      {"PageDisplay_RotateClosewise.png", "object-rotate-right", nullptr},
      {"PageDisplay_RotateCounterclockwise.png", "object-rotate-left", nullptr},
      {"PageDisplay_SinglePage.png", "view-pages-single", nullptr},
      {"PageDisplay_SinglePageContinuous.png", "view-pages-continuous", nullptr},
      {"PageDisplay_SplitView.png", "view-split-left-right", nullptr},
      {"PageDisplay_TwoUp.png", "view-pages-facing", nullptr},
      {"PageDisplay_TwoUpContinuous.png", "view-pages-overview", nullptr},
      {"PageNavigation_FirstPage.png", "go-top", nullptr},
      {"PageNavigation_LastPage.png", "go-bottom", nullptr},
      {"PageNavigation_NextPage.png", "go-down", nullptr},
      {"PageNavigation_PreviousPage.png", "go-up", nullptr},
      {"PageNavigation_NextView.png", "go-next", nullptr},
      {"PageNavigation_PreviousView.png", "go-previous", nullptr},
      {"SelectZoom_ActualSize.png", "zoom-original", nullptr},
      {"search.png", "edit-find", nullptr, 16},
      {"SelectZoom_FitHeight.png", "zoom-fit-height", nullptr},
      {"SelectZoom_FitPage.png", "zoom-fit-best", nullptr},
      {"SelectZoom_FitWidth.png", "zoom-fit-width", nullptr},
      {"SelectZoom_HandTool.png", "transform-browse", nullptr},
      {"SelectZoom_SelectTool.png", "tool-pointer", nullptr},
      {"SelectZoom_SnapshotTool.png", "select-rectangular", nullptr},
      {"SelectZoom_ZoomIn.png", "zoom-in", nullptr},
      {"SelectZoom_ZoomOut.png", "zoom-out", nullptr},
      {"View_HideAnnot.png", "view-hidden", nullptr},
      {"indicatorButton.png", "go-next", nullptr, 16},
      {"object_view.png", "view-list-tree", nullptr},
      {"tool_field_check.png", nullptr, "tool_field_check.svg"},
      {"tool_ocr.png", "camera-photo", nullptr},
      {"vellum.png", nullptr, "vellum.svg"},
      {"annots/AnnotTool_Arrow.png", "draw-arrow", nullptr},
      {"annots/AnnotTool_Callout.png", "callout-shape", nullptr},
      {"annots/AnnotTool_Circle.png", "draw-ellipse", nullptr},
      {"annots/AnnotTool_Highlight.png", "draw-highlight", nullptr},
      {"annots/AnnotTool_Line.png", "draw-line", nullptr},
      {"annots/AnnotTool_Mark.png", nullptr, "AnnotTool_Mark.svg"},
      {"annots/AnnotTool_QuestionReply.png", nullptr, "AnnotTool_QuestionReply.svg"},
      {"annots/AnnotTool_WorkSpot.png", nullptr, "AnnotTool_WorkSpot.svg"},
      {"annots/AnnotTool_Rectangle.png", "draw-rectangle", nullptr},
      {"annots/AnnotTool_Textbox.png", "draw-text", nullptr},
      {"annots/annot_caret.png", "insert-text", nullptr},
      {"annots/annot_ink.png", "draw-freehand", nullptr},
      {"annots/annot_replace.png", "edit-find-replace", nullptr},
      {"annots/annot_strikeout.png", "format-text-strikethrough", nullptr},
      {"annots/annot_underline.png", "format-text-underline", nullptr},
      {"attachment/attachment_open.png", "mail-attachment", nullptr},
      {"attachment/attachment_add.png", "list-add", nullptr},
      {"attachment/attachment_annot_add.png", "insert-link", nullptr},
      {"attachment/attachment_delete.png", "edit-delete", nullptr},
      {"attachment/attachment_save.png", "document-export", nullptr},
      {"form/field_frozen.png", nullptr, "field_frozen.svg"},
      {"form/field_locked.png", nullptr, "field_locked.svg"},
      {"form/field_na.png", nullptr, "field_na.svg"},
      {"form/field_void.png", nullptr, "field_void.svg"},
      {"form/form.png", "view-form", nullptr},
      {"form/form_field_Highlight.png", "format-fill-color", nullptr},
      {"form/form_handwriting.png", "draw-calligraphic", nullptr},
      {"form/mask_image.png", nullptr, "mask_image.svg"},
      {"signature/review_sign.png", "document-edit-verify", nullptr},
      {"signature/signature_certify_invisible.png", "view-certificate", nullptr},
      {"signature/signature_panel.png", "view-certificate-sign", nullptr},
      {"signature/signature_seal.png", nullptr, "signature_seal.svg"},
      {"signature/signature_seal_valid.png", nullptr, "signature_seal_valid.svg"},
      {"signature/signature_sign.png", "document-edit-sign", nullptr},
      {"signature/verify_all.png", "dialog-ok-apply", nullptr},
      {"signature/view_data.png", "dialog-xml-editor", nullptr},
      {"signature/modify_log.png", "view-history", nullptr},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.resource);
    const QImage picture(QStringLiteral(":/VellumReader/Resources/") + QLatin1String(source.resource));
    ASSERT_FALSE(picture.isNull());
    QImage expected;
    if (source.standardName) {
      ASSERT_TRUE(QIcon::hasThemeIcon(QLatin1String(source.standardName)));
      expected = Centred(QIcon::fromTheme(QLatin1String(source.standardName)),
                          QSize(source.themeSize, source.themeSize), picture.size());
    } else {
      const QString svg = own.filePath(QLatin1String(source.own));
      const QSize natural = QImageReader(svg).size();
      ASSERT_TRUE(natural.isValid());
      expected = Centred(QIcon(svg), natural, picture.size());
    }
    EXPECT_EQ(Digest(picture).toStdString(), Digest(expected).toStdString());
  }
  // The hand tool's cursors are the platform's: no pictures of their own.
  for (const char* cursor : {"cursor/cursor-openhand.png", "cursor/cursor-closedhand.png"})
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/VellumReader/Resources/") + QLatin1String(cursor)));
}

}  // namespace
