// The stand-alone reader's window as the program prepares it: the
// navigation bar shows (so bookmarks, thumbnails and attachments can be
// reached) and the View menu's "Navigation Bar" turns it off and on again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/standalone/standalone_startup.h"
#include "app/startup/vl_reader_layers.h"
#include "app/viewer/vellum_navigate_bar.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"

namespace {

TEST(ReaderWindowTest, TheNavigationBarShowsAndTheViewMenuTogglesIt) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    qputenv(name, home.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "reader_window_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Reader"), home.path());
  VL_InstallReaderLayers();
  {
    auto window = std::make_unique<VellumReader>();
    // The embedded reader keeps it hidden until its host asks.
    EXPECT_EQ(window->IsNavigateBarVisible(), 0);
    VR_PrepareWindow(*window);
    window->resize(1000, 800);
    window->show();
    window->OpenLocalFile(QFileInfo(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf")).absoluteFilePath(), false);
    VellumPDFViewer* viewer = window->CurrentViewer();
    ASSERT_NE(viewer, nullptr);
    QTest::qWait(50);
    EXPECT_TRUE(viewer->GetNavigateBar()->isVisible());

    QAction* item = window->Ui().actionView_NavigationBar;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(window->Ui().menuView->actions().contains(item));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    QTest::qWait(20);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(viewer->GetNavigateBar()->isVisible());
    EXPECT_EQ(window->IsNavigateBarVisible(), 0);
    item->trigger();
    QTest::qWait(20);
    EXPECT_TRUE(viewer->GetNavigateBar()->isVisible());
    // The host's call moves the menu item along.
    window->ShowNavigateBar(0);
    EXPECT_FALSE(item->isChecked());
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  VL_RemoveReaderLayers();
  while (RF_GetApp()) RF_ReleaseApp();
}

}  // namespace
