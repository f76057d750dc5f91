/*
 * Exercises the pad, the geometry calculation and the whole dialog, with synthetic input events
 * and a fake fingerprint monitor. The pad tests read the bitmap's pixels directly, through helpers
 * that assume 32 bits per pixel. The dialog tests block inside RF_GetHandwriting, so their actions
 * are queued beforehand and run from the dialog's own event loop. The monitor factory and the g_
 * variables are shared by the process, so tests that need them set them first.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSemaphore>
#include <QTabletEvent>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/widgets/dialogs/tests/dialog_test_support.h"
#include "reader/framework/widgets/handwriting/crf_psi_widget.h"
#include "reader/framework/widgets/handwriting/rf_handwriting_dlg.h"

namespace {

uint32_t Pixel(const vl_dib* dib, int x, int y) {
  // Valid for 32-bit bitmaps only. Rows are found through pitch, the stride in bytes, not through
  // width.
  return *reinterpret_cast<const uint32_t*>(dib->get_buffer() + y * dib->pitch + x * 4);
}
int Alpha(const vl_dib* dib, int x, int y) { return int(Pixel(dib, x, y) >> 24); }

// Columns of row y whose alpha is at least half.
int InkedColumns(const vl_dib* dib, int y) {
  int count = 0;
  for (int x = 0; x < dib->width; ++x) count += Alpha(dib, x, y) >= 128;
  return count;
}

// Takes a copy, because the pad goes on drawing into the same buffer between two comparisons.
std::vector<uint8_t> Bytes(const vl_dib* dib) {
  return std::vector<uint8_t>(dib->get_buffer(), dib->get_buffer() + dib->pitch * dib->height);
}

void Tablet(QWidget* pad, QEvent::Type type, QPointF pos, qreal pressure, int pointer) {
  QTabletEvent event(type, pos, pad->mapToGlobal(pos.toPoint()), QTabletEvent::Stylus, pointer, pressure, 0, 0, 0, 0,
                     0, Qt::NoModifier, 1, type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                     type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
  // sendEvent is synchronous: the sample is already on the bitmap when the helper returns.
  QApplication::sendEvent(pad, &event);
}

void Mouse(QWidget* pad, QEvent::Type type, QPoint pos) {
  QMouseEvent event(type, pos, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(pad, &event);
}

class PenPadTest : public ReaderAppTest {
 protected:
  // A pad of the given size with its bitmap made and the pen bound to it.
  std::unique_ptr<CRF_PSIWidget> MakePad(int width, int height, int penWidth = 5) {
    auto pad = std::make_unique<CRF_PSIWidget>();
    // Must come before StartPenStroke, which sizes the brush from it.
    pad->penWidth = penWidth;
    pad->StartPenStroke();
    pad->setFixedSize(width, height);
    // Showing delivers the pending resize event. That creates the bitmap and, as the pen stroke
    // already exists, binds it, so tests can call AddPoint at once.
    pad->show();
    EXPECT_TRUE(pad->bitmap);
    return pad;
  }
};

// A spacing of 10 at scale 2 gives a step of 20 pixels, hence lines at 20, 40, 60, 80 and 100 on a
// pad 100 high.
TEST_F(PenPadTest, RuledLinesAtEveryStep) {
  auto pad = MakePad(200, 100);
  pad->ruled = true;
  pad->lineSpacing = 10;
  pad->scale = 2;
  const QImage image = pad->grab().toImage();
  const QColor white(255, 255, 255);
  // A line at y (width 1) covers half of rows y - 1 and y.
  const auto rowInked = [&](int y) {
    // The lines are dashed, so a single column could fall into a gap; the whole ruled span from 10
    // to 190 is searched.
    for (int x = 10; x < 190; ++x)
      if (image.pixelColor(x, y) != white) return true;
    return false;
  };
  for (int y : {20, 40, 60, 80}) EXPECT_TRUE(rowInked(y - 1) || rowInked(y)) << y;
  EXPECT_TRUE(rowInked(99));  // the line at y = 100
  for (int y : {10, 30, 50, 70, 90}) EXPECT_FALSE(rowInked(y)) << y;
  // The lines start 5 x scale in.
  EXPECT_EQ(image.pixelColor(5, 20), white);
  EXPECT_EQ(image.pixelColor(5, 19), white);
}

TEST_F(PenPadTest, TabletPressureSetsTheDabWidth) {
  for (qreal pressure : {1.0, 0.5}) {
    // A new pad for each pressure, so that the wide dab does not hide the narrow one.
    auto pad = MakePad(100, 100, 20);
    Tablet(pad.get(), QEvent::TabletPress, QPointF(50, 50), pressure, QTabletEvent::Pen);
    const int expected = int(20 * pressure);
    // Pressure 1.0 should ink about 20 columns and 0.5 about 10. The tolerance allows for soft
    // edges, where alpha passes through 128.
    EXPECT_NEAR(InkedColumns(pad->bitmap, 50), expected, 2) << pressure;
    EXPECT_EQ(pad->hasInk, 1);
  }
}

TEST_F(PenPadTest, EraserPointerSwitchesRendererAndKeepsInk) {
  auto pad = MakePad(200, 100, 10);
  Tablet(pad.get(), QEvent::TabletPress, QPointF(40, 50), 1.0, QTabletEvent::Pen);
  Tablet(pad.get(), QEvent::TabletRelease, QPointF(40, 50), 1.0, QTabletEvent::Pen);
  ASSERT_GE(Alpha(pad->bitmap, 40, 50), 128);
  const CRF_InkRenderer* penRenderer = pad->renderer();
  // At full pressure the eraser dab is 100 wide, so from x = 150 it reaches to about x = 100 and
  // leaves the ink at 40 alone.
  Tablet(pad.get(), QEvent::TabletPress, QPointF(150, 50), 1.0, QTabletEvent::Eraser);
  EXPECT_EQ(pad->penStroke(), nullptr);
  EXPECT_NE(pad->eraserStroke(), nullptr);
  EXPECT_EQ(pad->currentBrush()->size, 100);  // the pen width squared
  // Comparing addresses works because the new renderer is allocated before the old one is freed,
  // so the two cannot share one.
  EXPECT_NE(pad->renderer(), penRenderer);
  EXPECT_GE(Alpha(pad->bitmap, 40, 50), 128);
  // The pen end switches back.
  Tablet(pad.get(), QEvent::TabletPress, QPointF(100, 20), 1.0, QTabletEvent::Pen);
  EXPECT_NE(pad->penStroke(), nullptr);
  EXPECT_EQ(pad->eraserStroke(), nullptr);
  // A cursor puck is not taken.
  QTabletEvent puck(QEvent::TabletPress, QPointF(10, 10), QPointF(10, 10), QTabletEvent::Puck,
                    QTabletEvent::Cursor, 1, 0, 0, 0, 0, 0, Qt::NoModifier, 2, Qt::LeftButton, Qt::LeftButton);
  QApplication::sendEvent(pad.get(), &puck);
  // An event starts out accepted, so a false here shows that the pad refused it.
  EXPECT_FALSE(puck.isAccepted());
}

TEST_F(PenPadTest, ShortMovesAndBackgroundDropSamples) {
  auto pad = MakePad(100, 100);
  pad->AddPoint(4, 20, 20, 1.0f);
  const std::vector<uint8_t> afterDown = Bytes(pad->bitmap);
  pad->AddPoint(2, 21, 21, 1.0f);  // 1.4 px
  EXPECT_EQ(Bytes(pad->bitmap), afterDown);
  // 20 pixels from the last accepted sample, which is still (20, 20) because the dropped move did
  // not replace it.
  pad->AddPoint(2, 40, 20, 1.0f);
  EXPECT_NE(Bytes(pad->bitmap), afterDown);

  // With a background the pad shows it and takes no strokes.
  vl_dib_holder background(vl_new<vl_dib>());
  ASSERT_TRUE(background->create(10, 10, VL_DIB_ARGB));
  background->clear(0xFF0000FF);
  auto shown = std::make_unique<CRF_PSIWidget>();
  // Set before show(), since the pad stretches the background into its bitmap only when resized.
  shown->background = background.get();
  shown->StartPenStroke();
  shown->setFixedSize(50, 50);
  shown->show();
  ASSERT_TRUE(shown->bitmap);
  EXPECT_EQ(Pixel(shown->bitmap, 25, 25), 0xFF0000FFu);
  const std::vector<uint8_t> before = Bytes(shown->bitmap);
  shown->AddPoint(4, 25, 25, 1.0f);
  shown->AddPoint(2, 40, 40, 1.0f);
  EXPECT_EQ(Bytes(shown->bitmap), before);
  EXPECT_EQ(shown->hasInk, 0);
}

TEST_F(PenPadTest, MouseDrawsAtFullPressureAndTouchIsRefused) {
  auto pad = MakePad(100, 60, 6);
  Mouse(pad.get(), QEvent::MouseButtonPress, QPoint(20, 30));
  Mouse(pad.get(), QEvent::MouseMove, QPoint(80, 30));
  Mouse(pad.get(), QEvent::MouseButtonRelease, QPoint(80, 30));
  EXPECT_EQ(pad->hasInk, 1);
  // The middle point received no event of its own; it is inked only if the stroke joins its
  // samples.
  for (int x : {20, 50, 80}) EXPECT_GE(Alpha(pad->bitmap, x, 30), 128) << x;
  // Full pressure: a line as thick as the pen.
  int thick = 0;
  for (int y = 0; y < 60; ++y) thick += Alpha(pad->bitmap, 50, y) >= 128;
  EXPECT_NEAR(thick, 6, 1);
  EXPECT_EQ(Alpha(pad->bitmap, 50, 10), 0);

  // Qt delivers touch events only to widgets with this attribute. Without it the event would come
  // back unaccepted without ever reaching the pad.
  pad->setAttribute(Qt::WA_AcceptTouchEvents);
  const std::vector<uint8_t> before = Bytes(pad->bitmap);
  QTouchEvent touch(QEvent::TouchBegin);
  QApplication::sendEvent(pad.get(), &touch);
  EXPECT_FALSE(touch.isAccepted());
  EXPECT_EQ(Bytes(pad->bitmap), before);
}

// Compares an image byte for byte with a reviewed PNG of data/ (written
// again with VL_PAD_WRITE_REFERENCE=1 for review).
void ExpectReference(const QImage& rendered, const char* name) {
  const QString path = QStringLiteral(VL_TEST_SOURCE_DIR "/data/") + name;
  if (qgetenv("VL_PAD_WRITE_REFERENCE") == "1") {
    // The file just written is read back below, so a run in this mode compares the image with
    // itself.
    ASSERT_TRUE(rendered.save(path, "PNG"));
  }
  QImage reference(path, "PNG");
  ASSERT_FALSE(reference.isNull()) << name;
  // A PNG may load in another pixel format, which would make equal pictures differ byte for byte.
  reference = reference.convertToFormat(rendered.format());
  ASSERT_EQ(reference.size(), rendered.size()) << name;
  // Counts rows, not pixels. Four bytes per pixel are compared, so callers must pass 32-bit
  // images; padding at the end of a row is left out.
  int differing = 0;
  for (int y = 0; y < rendered.height(); ++y)
    differing += memcmp(reference.constScanLine(y), rendered.constScanLine(y), size_t(rendered.width()) * 4) != 0;
  EXPECT_EQ(differing, 0) << name << ": rows differ";
}

TEST_F(PenPadTest, StrokesMatchTheReviewedBitmaps) {
  auto pad = MakePad(120, 60, 8);
  // A tablet stroke whose pressure rises and falls, then a mouse line.
  for (int i = 0; i <= 20; ++i) {
    const QEvent::Type type = i == 0 ? QEvent::TabletPress : (i == 20 ? QEvent::TabletRelease : QEvent::TabletMove);
    // Runs from x = 10 to 70 with pressure 0.2 at both ends and 1.0 at i = 10. Neighbouring
    // samples are at least 3.6 pixels apart, so the pad's 2-pixel filter drops none of them.
    Tablet(pad.get(), type, QPointF(10 + i * 3, 20 + (i % 5) * 2), 0.2 + 0.8 * std::sin(i * 3.14159 / 20),
           QTabletEvent::Pen);
  }
  Mouse(pad.get(), QEvent::MouseButtonPress, QPoint(80, 45));
  Mouse(pad.get(), QEvent::MouseMove, QPoint(110, 40));
  Mouse(pad.get(), QEvent::MouseButtonRelease, QPoint(110, 40));
  // Wraps the live bitmap without copying, so it has to be compared before the pad changes.
  const QImage ink(pad->bitmap->get_buffer(), pad->bitmap->width, pad->bitmap->height, pad->bitmap->pitch,
                   QImage::Format_ARGB32);
  ExpectReference(ink, "pen_pad_strokes.png");
  // The same pad shown ruled, as the user sees it.
  pad->ruled = true;
  pad->lineSpacing = 10;
  pad->scale = 2;
  // Converted because the row comparison needs four bytes per pixel.
  ExpectReference(pad->grab().toImage().convertToFormat(QImage::Format_ARGB32), "pen_pad_ruled.png");
}

TEST(HandwritingGeometry, Table) {
  struct Case {
    // Given as left, right, bottom, top: {0, 100, 0, 20} is 100 wide and 20 high.
    vl_float_rect field;
    double kx, ky;
    int availableWidth, availableHeight;
    int width, height;
    float ratio;
    int pen;
  } cases[] = {
      {{0, 100, 0, 20}, 1, 1, 1920, 1080, 500, 100, 5, 5},
      {{0, 100, 0, 20}, 1.5, 1.5, 3840, 2160, 750, 150, 8, 8},  // 7.5 rounds to 8
      {{0, 400, 0, 300}, 1, 1, 1920, 1040, 1281, 961, 3.20333f, 3},
      {{10, 10, 0, 20}, 1, 1, 1920, 1080, 188, 100, 5, 5},         // no width: 187.5
      {{0, 100, 5, 5}, 1.25, 1.25, 1920, 1080, 625, 234, 6, 6},   // no height: 234.375
      {{0, 10000, 0, 10000}, 1, 1, 1920, 1040, 961, 961, 0.0961f, 1},  // below 1: still a pen
  };
  for (const Case& c : cases) {
    const RF_HandwritingGeometry g =
        RF_ComputeHandwritingGeometry(c.field, c.kx, c.ky, c.availableWidth, c.availableHeight);
    EXPECT_EQ(g.padWidth, c.width) << c.field.right;
    EXPECT_EQ(g.padHeight, c.height) << c.field.right;
    // The ratio is fractional once the pad is shrunk. The 10000-unit field wants 50000 pixels and
    // gets 961, so its ratio is 5 x 961 / 50000 = 0.0961, and only the lower bound keeps the pen
    // at 1.
    EXPECT_NEAR(g.scaleRatio, c.ratio, 1e-4) << c.field.right;
    EXPECT_EQ(g.penWidth, c.pen) << c.field.right;
  }
}

// ---- the dialog -------------------------------------------------------------------

// Fingerprint monitors the tests hand the dialog.
QSemaphore g_device;            // a hanging device call waits here
bool g_hang = false;            // the next monitor hangs in its device call
// Becomes null by itself when the monitor is deleted, which is how the tests see that it is gone.
QPointer<QThread> g_lastMonitor;

class FakeMonitor final : public RF_FingerMonitor {
 protected:
  void run() override {
    // Emitted on the monitor's thread, so the dialog's slots run only once the GUI thread
    // processes events.
    emit showMessage(QStringLiteral("Place your finger"));
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(QColor(200, 0, 0));
    // Just under 96 DPI: 40 x 72 / 95.99 = 30.004 points, truncated to 30.
    image.setDotsPerMeterX(3779);
    image.setDotsPerMeterY(3779);
    emit showImage(image);
    if (g_hang) {
      g_device.acquire();  // a device call that ignores the stop request
      return;
    }
    while (!StopRequested()) msleep(10);
  }
};

RF_FingerMonitor* MakeFakeMonitor(CRF_Reader*) {
  auto* monitor = new FakeMonitor;
  // Recorded here because the dialog takes over the monitor and may delete it before the test
  // looks.
  g_lastMonitor = monitor;
  return monitor;
}

class HandwritingDialogTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    ReaderAppTest::SetUp();
    reader->disableClearHandwriting = 0;
  }
  void TearDown() override {
    // The factory is global; left in place, it would start a monitor in every dialog of later
    // tests.
    RF_SetFingerMonitorFactory(nullptr);
    ReaderAppTest::TearDown();
  }
  static QPushButton* Button(QWidget* dialog, const char* text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == text) return button;
    return nullptr;
  }
  // Runs RF_GetHandwriting; the action runs on the open dialog.
  template <typename Action>
  vl_dib* Run(const vl_dib* background, bool flatten, Action action) {
    // Queued before the blocking call below, this fires once exec() runs its event loop, when the
    // dialog is the active modal widget. An action has to close the dialog, or Run does not
    // return.
    QTimer::singleShot(0, [action] {
      auto* dialog = qobject_cast<RF_HandwrittingDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      action(dialog);
    });
    // At a screen factor of 1 the 40 x 20 field gives a 200 x 100 pad.
    return RF_GetHandwriting(reader.get(), nullptr, vl_float_rect(0, 40, 0, 20), false, flatten, background,
                             &cleared, &resolutionX, &resolutionY, 0);
  }
  int cleared = 0;
  // Real resolutions are positive, so -1 shows that nothing was written.
  float resolutionX = -1, resolutionY = -1;
};

TEST_F(HandwritingDialogTest, FormFollowsTheGeometry) {
  RF_HandwrittingDlg dialog(reader.get(), true, nullptr, nullptr, vl_float_rect(0, 100, 0, 20), 10);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double kx = screen->logicalDotsPerInchX() / 96.0, ky = screen->logicalDotsPerInchY() / 96.0;
  const RF_HandwritingGeometry g = RF_ComputeHandwritingGeometry(
      vl_float_rect(0, 100, 0, 20), kx, ky, screen->availableGeometry().width(), screen->availableGeometry().height());
  EXPECT_EQ(dialog.pad()->size(), QSize(g.padWidth, g.padHeight));
  EXPECT_EQ(dialog.windowTitle(), QString("Scale ratio: %1").arg(double(g.scaleRatio)));
  EXPECT_EQ(dialog.pad()->penWidth, g.penWidth);
  // The constructor builds the brush before it knows the width, so this checks that the width was
  // passed on afterwards.
  EXPECT_EQ(dialog.pad()->currentBrush()->size, g.penWidth);
  EXPECT_TRUE(dialog.pad()->ruled);
  EXPECT_EQ(dialog.pad()->lineSpacing, 10.0f);
  EXPECT_EQ(dialog.size(), QSize(g.padWidth, g.padHeight + int(std::round(31 * ky))));
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
  // The dialog is never shown, so isVisible() would be false either way; isHidden() reports only
  // what was explicitly hidden.
  EXPECT_FALSE(dialog.clearButton()->isHidden());
  reader->disableClearHandwriting = 1;
  // A second dialog is needed because the flag is read only in the constructor.
  RF_HandwrittingDlg locked(reader.get(), false, nullptr, nullptr, vl_float_rect(0, 100, 0, 20), 0);
  EXPECT_TRUE(locked.clearButton()->isHidden());
}

TEST_F(HandwritingDialogTest, ResultsAndFlags) {
  // Flattened: white where nothing was written.
  vl_dib_holder flat(Run(nullptr, true, [](RF_HandwrittingDlg* dialog) {
    dialog->pad()->AddPoint(4, 10, 10, 1.0f);
    dialog->pad()->AddPoint(8, 10, 10, 1.0f);
    // The dialog connects to pressed, not clicked, so emitting that signal is enough to finish it.
    emit Button(dialog, "Complete")->pressed();
  }));
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->get_format(), 0x18);
  // The bottom right pixel, far from the dab at (10, 10), at three bytes per pixel.
  const uint8_t* far = flat->get_buffer() + (flat->height - 1) * flat->pitch + (flat->width - 1) * 3;
  EXPECT_EQ(far[0] + far[1] + far[2], 3 * 255);
  const uint8_t* ink = flat->get_buffer() + 10 * flat->pitch + 10 * 3;
  // The three channels together stay below 192 of 765: black ink, with some room for blending.
  EXPECT_LT(ink[0] + ink[1] + ink[2], 3 * 64);
  EXPECT_FLOAT_EQ(resolutionX, resolutionY);
  EXPECT_GT(resolutionX, 0);

  // Not flattened: transparent there.
  vl_dib_holder argb(Run(nullptr, false, [](RF_HandwrittingDlg* dialog) {
    dialog->pad()->AddPoint(4, 10, 10, 1.0f);
    emit Button(dialog, "Complete")->pressed();
  }));
  ASSERT_TRUE(argb);
  EXPECT_EQ(argb->get_format(), 0x220);
  EXPECT_EQ(Alpha(argb.get(), argb->width - 1, argb->height - 1), 0);
  EXPECT_GE(Alpha(argb.get(), 10, 10), 128);

  // Cancel: null and the flags untouched.
  cleared = 7;
  resolutionX = -1;
  EXPECT_EQ(Run(nullptr, true, [](RF_HandwrittingDlg* dialog) {
              dialog->pad()->AddPoint(4, 10, 10, 1.0f);
              emit Button(dialog, "Cancel")->pressed();
            }),
            nullptr);
  EXPECT_EQ(cleared, 7);
  EXPECT_EQ(resolutionX, -1);
}

TEST_F(HandwritingDialogTest, ClearingAnExistingWriting) {
  // The dialog keeps only a pointer to the background, so the holder has to outlive both runs.
  vl_dib_holder background(vl_new<vl_dib>());
  ASSERT_TRUE(background->create(8, 4, VL_DIB_ARGB));
  background->clear(0xFF000000);
  cleared = 0;
  EXPECT_EQ(Run(background.get(), true, [](RF_HandwrittingDlg* dialog) {
              dialog->pad()->AddPoint(4, 10, 10, 1.0f);  // ignored: a background is shown
              emit Button(dialog, "Complete")->pressed();
            }),
            nullptr);
  // The result is null here too, so only this flag tells an unchanged writing from a cleared one.
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(Run(background.get(), true, [](RF_HandwrittingDlg* dialog) {
              emit Button(dialog, "Clear")->pressed();
              dialog->pad()->AddPoint(4, 10, 10, 1.0f);  // still ignored after clearing
              emit Button(dialog, "Complete")->pressed();
            }),
            nullptr);
  // Clearing reset hasInk and the later sample was refused, so the function takes its no-ink
  // branch and reports the clearing.
  EXPECT_EQ(cleared, 1);
}

TEST_F(HandwritingDialogTest, FingerprintMessagesAndImage) {
  g_hang = false;
  RF_SetFingerMonitorFactory(&MakeFakeMonitor);
  vl_dib_holder result(Run(nullptr, false, [](RF_HandwrittingDlg* dialog) {
    // qWaitFor processes events, which lets the queued signals arrive. No stroke is made: the
    // image alone sets hasInk.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->pad()->hasInk == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->messageLabel()->text() == "Place your finger"; }, 5000));
    emit Button(dialog, "Complete")->pressed();
  }));
  ASSERT_TRUE(result);
  // The 30 x 30 image, centred.
  const int left = (result->width - 30) / 2, top = (result->height - 30) / 2;
  EXPECT_EQ(Pixel(result.get(), left, top), 0xFFC80000u);
  EXPECT_EQ(Pixel(result.get(), left + 29, top + 29), 0xFFC80000u);
  EXPECT_EQ(Alpha(result.get(), left - 1, top), 0);
  EXPECT_EQ(Alpha(result.get(), left + 30, top + 29), 0);
  EXPECT_TRUE(g_lastMonitor.isNull());  // stopped and deleted with the dialog
}

TEST_F(HandwritingDialogTest, HangingMonitorDoesNotHoldTheDialog) {
  g_hang = true;
  RF_SetFingerMonitorFactory(&MakeFakeMonitor);
  {
    // Constructing the dialog already starts the monitor, so exec() is not needed. The destructor
    // waits its full 2000 ms here before it gives up.
    RF_HandwrittingDlg dialog(reader.get(), false, nullptr, nullptr, vl_float_rect(0, 40, 0, 20), 0);
    ASSERT_TRUE(g_lastMonitor);
  }
  // The dialog is gone while the device call still hangs.
  ASSERT_FALSE(g_lastMonitor.isNull());
  EXPECT_TRUE(g_lastMonitor->isRunning());
  g_device.release();
  // Once released, run() returns and finished leads to deleteLater. The monitor object belongs to
  // the GUI thread, so it is deleted only while that thread processes events.
  EXPECT_TRUE(QTest::qWaitFor([] { return g_lastMonitor.isNull(); }, 5000));
  g_hang = false;
}

}  // namespace
