// The offline window tests' fixtures: an offscreen application under the
// offline program's names, a per-test home with the application object, a
// screen the test chooses, photographs with an orientation tag, and an
// answer for the next modal box.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QMessageBox>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "app/offline/window/quillpad.h"
#include "reader/framework/tests/reader_test_home.h"

class CRF_App;

// The screen the window sizes itself by, for the tests that set it.
struct TestScreen {
  static QuillpadScreen screen;
  static QuillpadScreen Get() { return screen; }
};

class OfflineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString Path(const QString& relative) const { return home.Path(relative); }

  RF_TestHome home;
  CRF_App* app = nullptr;
};

// A JPEG of the picture with an EXIF orientation tag (1 to 8) after its
// start marker: the stored pixels are the picture as given.
QByteArray JpegWithOrientation(const QImage& picture, int orientation, int quality = 90);
// A picture of four coloured quarters: red top left, green top right, blue
// bottom left, yellow bottom right.
QImage Quarters(int width, int height);
// The colour name ("red", "green", "blue", "yellow" or "other") nearest to
// the pixel at the centre of the quarter (0 top left ... 3 bottom right).
QString QuarterColour(const QImage& image, int quarter);
QStringList QuarterColours(const QImage& image);

// Makes the scaled-pixel factor (logical DPI / 96 x the application's
// scale) the given one on both axes, whatever the platform's DPI.
void SetScreenFactor(CRF_App* app, double factor);

// Answers the next modal box with the button.
void AnswerNextBox(QMessageBox::StandardButton button);

// Debug lines the program wrote since the last clear.
QStringList& DebugLines();
