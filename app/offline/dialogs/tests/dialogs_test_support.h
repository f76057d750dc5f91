// Shared by the offline dialogs' tests: one offscreen QApplication with the
// reader's application object under the offline program's names, a fresh
// home and fresh program settings per test, the loopback server, and the
// answering of modal boxes.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSettings>
#include <QTimer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/tests/reader_test_home.h"

// The program's settings (organisation "MORROW", application "Quillpad").
QVariant ProgramSetting(const QString& key);
void SetProgramSetting(const QString& key, const QVariant& value);

// Runs the event loop until the condition holds or the time is over.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

// One query value of a recorded request target, fully decoded.
QString QueryValueOf(const QByteArray& target, const QString& name);

// Calls answer with the next modal widget other than the one open now (the
// message box a call opens), from a timer, so the caller may then block in
// the box; `seen` tells whether it ran. The answering stops when the
// returned timer goes.
std::unique_ptr<QTimer> AnswerNextModal(const std::function<void(QWidget* modal)>& answer, bool* seen);

// The application folder given to the application object (its "langs"
// folder holds the translations).
QString TestApplicationFolder();

// The geometry a design rectangle has after scaling by 1.5 on a 96-DPI
// screen: every number times 1.5, halves away from zero.
QRect Scaled15(int x, int y, int width, int height);
int Scaled15(int length);

// Sets the application's scale factors so that, with the screen's logical
// DPI (the offscreen screen has 100), lengths scale by `total` in all: the
// factor of a 96-DPI screen with the scale factors set to `total`.
void SetTotalScale(double total);

// How many pixels of the rectangle have the colour (within a small
// tolerance per channel).
int CountColour(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 8);

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The base address of the loopback server; the token calls accept it
  // because the test allows plain http logins.
  QString Server() const { return server.Url(QString()).toString(); }

  RF_TestHome home;
  CRF_App* app = nullptr;
  TestHttpServer server;
};
