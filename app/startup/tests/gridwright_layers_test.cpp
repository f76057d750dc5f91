// The designer window over the shared start-up: its tool-bar icons come
// from the viewer's pictures, its hand cursors are the platform's, and its About and Document
// Properties commands open the reader's dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>

#include "app/designer/gridwright.h"
#include "app/startup/vl_reader_layers.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

const QString kSampleForm = QStringLiteral(VL_TEST_SOURCE_DIR "/../../standalone/sample/sample_trial_form.pdf");

// True when every pixel of the image has one colour.
bool IsFlat(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
  if (rgb.isNull()) return true;
  const QRgb first = rgb.pixel(0, 0);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if (rgb.pixel(x, y) != first) return false;
  return true;
}

// The class name of the first modal widget `trigger` opens (closed again);
// empty when none opens within 5 s.
QString ModalOpenedBy(const std::function<void()>& trigger) {
  QString seen;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && seen.isEmpty()) {
      seen = QString::fromLatin1(modal->metaObject()->className());
      modal->close();
    }
  });
  watcher.start(20);
  trigger();
  QDeadlineTimer deadline(5000);
  while (seen.isEmpty() && !deadline.hasExpired()) QTest::qWait(20);
  return seen;
}

class GridwrightLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RF_EnsureTestApplication();
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Config"), QCoreApplication::applicationDirPath());
    VL_InstallReaderLayers();
    window = std::make_unique<Gridwright>();
    window->resize(1400, 900);
    window->show();
    QTest::qWait(50);
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VL_RemoveReaderLayers();
    while (RF_GetApp()) RF_ReleaseApp();
  }
  QAction* Action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }

  RF_TestHome home;
  std::unique_ptr<Gridwright> window;
};

TEST_F(GridwrightLayersTest, EveryToolBarButtonWithAnIconShowsPixels) {
  auto* bar = window->findChild<QToolBar*>(QStringLiteral("toolBar"));
  ASSERT_NE(bar, nullptr);
  int checked = 0;
  for (QAction* action : bar->actions()) {
    if (action->isSeparator() || action->icon().isNull()) continue;
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    if (!button || !button->isVisible()) continue;
    ++checked;
    EXPECT_FALSE(action->icon().pixmap(24, 24).isNull()) << action->objectName().toStdString() << ": no picture";
    EXPECT_FALSE(IsFlat(button->grab().toImage())) << action->objectName().toStdString() << ": a blank button";
  }
  EXPECT_GE(checked, 10);
}

// The hand tool's cursors are the platform's hands: the icon theme the
// pictures come from has none.
TEST_F(GridwrightLayersTest, TheHandCursorsAreThePlatformsHands) {
  ASSERT_EQ(window->OpenFile(kSampleForm, 0), 1);
  QTest::qWait(100);
  CRF_Document* document = window->GetCurrentDocument();
  ASSERT_NE(document, nullptr);
  ASSERT_NE(document->primaryViewWidget, nullptr);
  IRF_SystemHandler* handler = window->GetSystemHandler();
  ASSERT_NE(handler, nullptr);
  const struct {
    int kind;
    Qt::CursorShape shape;
  } cases[] = {{1, Qt::OpenHandCursor}, {2, Qt::ClosedHandCursor}, {1, Qt::OpenHandCursor}};
  for (const auto& c : cases) {
    handler->SetCursor(c.kind);
    EXPECT_EQ(document->primaryViewWidget->cursor().shape(), c.shape) << c.kind;
  }
}

TEST_F(GridwrightLayersTest, AboutAndDocumentPropertiesOpenTheirDialogs) {
  QAction* about = Action("actionAbout");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(ModalOpenedBy([&] { about->trigger(); }), QStringLiteral("ZorAboutDialog"));
  QAction* properties = Action("actionProperties");
  ASSERT_NE(properties, nullptr);
  // Without a document there is nothing to show.
  EXPECT_EQ(ModalOpenedBy([&] { properties->trigger(); }), QString());
  ASSERT_EQ(window->OpenFile(kSampleForm, 0), 1);
  QTest::qWait(100);
  EXPECT_EQ(ModalOpenedBy([&] { properties->trigger(); }), QStringLiteral("VellumDocumentPropertiesDlg"));
}

}  // namespace
