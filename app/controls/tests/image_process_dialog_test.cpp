// The seal-mask dialog: the size tip, the five size fields, crop, colour
// and Recover, and the selection rules of its image area, driven by mouse
// and key events and checked by state and rendered pixels.
#include "app/controls/image_process_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

constexpr int k300Dpi = 11811;  // dots per metre

// A one-bit seal image: entry 0 white, entry 1 black, all ink.
QImage InkImage(int width, int height, int dpm = k300Dpi) {
  QImage image(width, height, QImage::Format_Mono);
  image.setColor(0, qRgb(255, 255, 255));
  image.setColor(1, qRgb(0, 0, 0));
  image.fill(1);
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  return image;
}

// Screen pixels per image pixel of a 300 dpi image shown at its natural size.
double NaturalScale() {
  return QGuiApplication::primaryScreen()->logicalDotsPerInchX() / (k300Dpi / 39.37008);
}

void Mouse(QWidget* widget, QEvent::Type type, QPoint pos) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void Drag(QWidget* widget, QPoint from, QPoint to, bool release = true) {
  Mouse(widget, QEvent::MouseButtonPress, from);
  Mouse(widget, QEvent::MouseMove, to);
  if (release) Mouse(widget, QEvent::MouseButtonRelease, to);
}

// The user's typing replaces the field's text.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

class ImageDialog : public testing::Test {
 protected:
  void SetUp() override {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    area = dialog.imageProcessWidget();
    ASSERT_EQ(area->size(), QSize(540, 540));
  }
  QLineEdit* Edit(const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }
  QPushButton* Button(const char* name) { return dialog.findChild<QPushButton*>(QLatin1String(name)); }
  QString Tip() { return dialog.findChild<QLabel*>(QStringLiteral("imageTipsLabel"))->text(); }
  QRgb CentrePixel() {
    const QImage shot = area->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  }

  ImageProcessDialog dialog;
  ImageProcessWidget* area = nullptr;
};

// A one-bit BMP is 62 bytes of headers and table plus rows of whole 32-bit
// words, so its length is never a multiple of four: 4094 and 4098 bytes are
// the lengths on either side of the limit.
TEST_F(ImageDialog, TipShowsOnlyAboveTheLimit) {
  dialog.setImage(InkImage(32, 1008));
  EXPECT_EQ(dialog.currentBmp().size(), 62 + 4 * 1008);
  EXPECT_EQ(Tip(), QString());
  dialog.setImage(InkImage(32, 1009));
  EXPECT_EQ(dialog.currentBmp().size(), 62 + 4 * 1009);
  EXPECT_EQ(Tip(), QStringLiteral("Seal mask size exceed 4K! Please process!"));
  EXPECT_TRUE(Button("applyPushButton")->isEnabled());
}

TEST_F(ImageDialog, FieldsFilledFromTheGivenImage) {
  dialog.setImage(InkImage(200, 100));
  EXPECT_EQ(Edit("logicalWidthLineEdit")->text(), QStringLiteral("200"));
  EXPECT_EQ(Edit("logicalHeightLineEdit")->text(), QStringLiteral("100"));
  // 200 x 100 / 11811 and 100 x 100 / 11811 cm, six digits.
  EXPECT_EQ(Edit("physicalWidthLineEdit")->text(), QStringLiteral("1.69334"));
  EXPECT_EQ(Edit("physicalHeightLineEdit")->text(), QStringLiteral("0.846668"));
  EXPECT_EQ(Edit("dpiLineEdit")->text(), QStringLiteral("300"));
}

TEST_F(ImageDialog, WidthPastTheLargestSideBlanksButWritesTheComputedSizes) {
  dialog.setImage(InkImage(100, 50));
  EXPECT_EQ(CentrePixel(), qRgb(0, 0, 0));
  Type(Edit("logicalWidthLineEdit"), QStringLiteral("10001"));
  EXPECT_TRUE(dialog.currentImage().isNull());
  EXPECT_EQ(Tip(), QString());
  // 50 x 10001 / 100 + 0.5 = 5001.5 -> 5001; 10001 and 5001 x 100 / 11811 cm.
  EXPECT_EQ(Edit("logicalHeightLineEdit")->text(), QStringLiteral("5001"));
  EXPECT_EQ(Edit("physicalWidthLineEdit")->text(), QStringLiteral("84.6753"));
  EXPECT_EQ(Edit("physicalHeightLineEdit")->text(), QStringLiteral("42.3419"));
  const QImage shot = area->grab().toImage();
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) ASSERT_NE(qGray(shot.pixel(x, y)), 0) << x << "," << y;
  // Nothing to hand back.
  EXPECT_FALSE(Button("applyPushButton")->isEnabled());
}

TEST_F(ImageDialog, WidthKeepsTheAspectOfTheCropThenOfTheGivenImage) {
  dialog.setImage(InkImage(200, 100));
  // 200 x 100 at 300 dpi is shown at its natural size, centred: this
  // selection covers image pixels (50, 20) - (150, 60), give or take the
  // image pixels under one screen pixel at each end.
  const double s = NaturalScale();
  const QPointF origin((540 - 200 * s) / 2, (540 - 100 * s) / 2);
  Drag(area, (origin + QPointF(50, 20) * s).toPoint(), (origin + QPointF(150, 60) * s).toPoint());
  ASSERT_TRUE(Button("cropPushButton")->isEnabled());
  QTest::mouseClick(Button("cropPushButton"), Qt::LeftButton);
  const QSize crop = dialog.baseImage().size();
  EXPECT_NEAR(crop.width(), 101, 3);
  EXPECT_NEAR(crop.height(), 41, 3);
  EXPECT_EQ(Edit("logicalWidthLineEdit")->text(), QString::number(crop.width()));
  EXPECT_EQ(Edit("logicalHeightLineEdit")->text(), QString::number(crop.height()));
  Type(Edit("logicalWidthLineEdit"), QString::number(crop.width() * 2));
  EXPECT_EQ(dialog.currentImage().size(), crop * 2);
  EXPECT_EQ(dialog.baseImage().size(), crop);

  QTest::mouseClick(Button("restorePushButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.currentImage().size(), QSize(200, 100));
  Type(Edit("logicalWidthLineEdit"), QStringLiteral("400"));
  EXPECT_EQ(dialog.currentImage().size(), QSize(400, 200));
  EXPECT_EQ(Edit("logicalHeightLineEdit")->text(), QStringLiteral("200"));
}

struct DpiCase {
  const char* dpi;
};
class ImageDialogDpi : public ImageDialog, public testing::WithParamInterface<DpiCase> {};

// An empty or unreadable DPI field is an unknown density: no division by 0,
// no "inf" or "nan" text, the base image's density kept.
TEST_P(ImageDialogDpi, UnknownDensityNeverDividesByZero) {
  dialog.setImage(InkImage(200, 100));
  Type(Edit("dpiLineEdit"), QString::fromLatin1(GetParam().dpi));
  Type(Edit("logicalWidthLineEdit"), QStringLiteral("100"));
  ASSERT_EQ(dialog.currentImage().size(), QSize(100, 50));
  EXPECT_EQ(dialog.currentImage().dotsPerMeterX(), k300Dpi);
  for (const char* name : {"logicalWidthLineEdit", "logicalHeightLineEdit", "physicalWidthLineEdit",
                           "physicalHeightLineEdit", "dpiLineEdit"}) {
    const QString text = Edit(name)->text();
    EXPECT_FALSE(text.contains(QLatin1String("inf")) || text.contains(QLatin1String("nan"))) << name << text.toStdString();
  }
  EXPECT_EQ(Edit("physicalWidthLineEdit")->text(), QString());
  const QTransform m = area->imageMatrix();
  for (const qreal v : {m.m11(), m.m22(), m.dx(), m.dy()}) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(CentrePixel(), qRgb(0, 0, 0));
  // A physical size at an unknown density makes no pixels: nothing to apply.
  Type(Edit("physicalWidthLineEdit"), QStringLiteral("2"));
  EXPECT_TRUE(dialog.currentImage().isNull());
  EXPECT_FALSE(Button("applyPushButton")->isEnabled());
  Type(Edit("dpiLineEdit"), QStringLiteral("300"));
  Type(Edit("physicalWidthLineEdit"), QStringLiteral("2"));
  // 11811 x 2 / 100 + 0.5 -> 236 pixels.
  EXPECT_EQ(dialog.currentImage().width(), 236);
  EXPECT_TRUE(Button("applyPushButton")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Table, ImageDialogDpi, testing::Values(DpiCase{""}, DpiCase{"abc"}, DpiCase{"0"}));

struct ReleaseCase {
  QPoint offset;  // release point minus press point
  bool kept;
};
class ImageDialogRelease : public ImageDialog, public testing::WithParamInterface<ReleaseCase> {};

TEST_P(ImageDialogRelease, NewSelectionUnderTwelvePixelsIsCleared) {
  dialog.setImage(InkImage(200, 100));
  const QPoint press(100, 100);
  Drag(area, press, press + GetParam().offset);
  if (GetParam().kept) {
    EXPECT_EQ(area->selectionRect(), QRect(press, press + GetParam().offset).normalized());
    EXPECT_TRUE(Button("cropPushButton")->isEnabled());
  } else {
    EXPECT_EQ(area->selectionRect(), QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_FALSE(area->selectionRect().isValid());
    EXPECT_FALSE(Button("cropPushButton")->isEnabled());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ImageDialogRelease,
                         testing::Values(ReleaseCase{{11, 40}, false}, ReleaseCase{{40, 11}, false},
                                         ReleaseCase{{12, 12}, true}, ReleaseCase{{-12, -30}, true},
                                         ReleaseCase{{30, 20}, true}));

TEST_F(ImageDialog, TwentyByFiveEnablesCrop) {
  dialog.setImage(InkImage(200, 100));
  Drag(area, QPoint(100, 100), QPoint(119, 129));
  ASSERT_EQ(area->selectionRect(), QRect(100, 100, 20, 30));
  // The bottom-middle handle at ((100 + 119) / 2, 129) up to row 104.
  Drag(area, QPoint(109, 129), QPoint(109, 104));
  EXPECT_EQ(area->selectionRect(), QRect(100, 100, 20, 5));
  EXPECT_TRUE(Button("cropPushButton")->isEnabled());
  // Now the top-middle handle's square holds (109, 104) too, and comes first.
  Drag(area, QPoint(109, 104), QPoint(109, 101));
  EXPECT_EQ(area->selectionRect(), QRect(100, 101, 20, 4));
  EXPECT_TRUE(Button("cropPushButton")->isEnabled());
}

TEST_F(ImageDialog, InvertedSelectionIsNotDrawnAndNotCropped) {
  dialog.setImage(InkImage(200, 100));
  Drag(area, QPoint(250, 250), QPoint(290, 290));
  const auto redPixels = [this] {
    const QImage shot = area->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
      }
    return red;
  };
  EXPECT_GT(redPixels(), 0);
  // The left-middle handle at (250, 270) past the right edge.
  Drag(area, QPoint(250, 270), QPoint(330, 270));
  EXPECT_EQ(area->selectionRect().left(), 330);
  EXPECT_EQ(area->selectionRect().right(), 290);
  EXPECT_FALSE(Button("cropPushButton")->isEnabled());
  EXPECT_EQ(redPixels(), 0);
  QMetaObject::invokeMethod(&dialog, "on_cropPushButton_clicked");
  EXPECT_EQ(dialog.baseImage().size(), QSize(200, 100));
}

TEST_F(ImageDialog, HandleInsideTheSelectionResizesRatherThanMoves) {
  dialog.setImage(InkImage(200, 100));
  Drag(area, QPoint(100, 100), QPoint(140, 140));
  // (104, 104) lies in the top-left handle's square (94 - 105) and in the
  // selection.
  Drag(area, QPoint(104, 104), QPoint(90, 80));
  EXPECT_EQ(area->dragMode(), 2);
  EXPECT_EQ(area->selectionRect(), QRect(QPoint(90, 80), QPoint(140, 140)));
  // A press well inside moves it.
  Drag(area, QPoint(115, 110), QPoint(125, 130));
  EXPECT_EQ(area->dragMode(), 1);
  EXPECT_EQ(area->selectionRect(), QRect(QPoint(100, 100), QPoint(150, 160)));
}

TEST_F(ImageDialog, ResizingRefitsAndClears) {
  dialog.setImage(InkImage(200, 100));
  Drag(area, QPoint(100, 100), QPoint(140, 140));
  ASSERT_TRUE(area->selectionRect().isValid());
  QSignalSpy spy(area, &ImageProcessWidget::selectionChanged);
  area->resize(270, 270);
  EXPECT_FALSE(area->selectionRect().isValid());
  ASSERT_FALSE(spy.isEmpty());
  EXPECT_FALSE(spy.last().at(0).toRect().isValid());
  EXPECT_FALSE(Button("cropPushButton")->isEnabled());
  const double s = NaturalScale();
  EXPECT_NEAR(area->imageMatrix().m11(), s, 1e-6);
  EXPECT_NEAR(area->imageMatrix().dx(), (270 - 200 * s) / 2, 1e-3);
  EXPECT_NEAR(area->imageMatrix().dy(), (270 - 100 * s) / 2, 1e-3);
}

TEST_F(ImageDialog, LargeImageIsFittedInside) {
  dialog.setImage(InkImage(4000, 1000));
  // 4000 at 300 dpi is wider than 540 screen pixels: fitted to it, centred.
  ASSERT_GT(4000 * NaturalScale(), 540);
  const QTransform m = area->imageMatrix();
  EXPECT_NEAR(m.m11() * 4000, 540.0, 1e-3);
  EXPECT_NEAR(m.dx(), 0.0, 1e-3);
  EXPECT_NEAR(m.dy(), (540 - 135.0) / 2, 1e-3);
}

TEST_F(ImageDialog, RedThenRecoverShowsTheGivenColours) {
  dialog.setImage(InkImage(200, 100));
  auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("imageColorComboBox"));
  ASSERT_EQ(combo->currentText(), QStringLiteral("Black"));
  combo->setCurrentIndex(1);
  EXPECT_EQ(CentrePixel(), qRgb(255, 0, 0));
  EXPECT_EQ(dialog.currentImage().color(1), qRgba(255, 0, 0, 255));
  EXPECT_EQ(dialog.baseImage().color(1), qRgba(255, 0, 0, 255));
  EXPECT_EQ(dialog.givenImage().color(1), qRgb(0, 0, 0));
  QTest::mouseClick(Button("restorePushButton"), Qt::LeftButton);
  EXPECT_EQ(CentrePixel(), qRgb(0, 0, 0));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Red"));
}

TEST_F(ImageDialog, ApplyAcceptsAndCancelRejects) {
  dialog.setImage(InkImage(200, 100));
  QTest::mouseClick(Button("applyPushButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  dialog.show();
  QTest::mouseClick(Button("cancelPushButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
