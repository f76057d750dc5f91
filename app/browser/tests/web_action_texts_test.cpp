// The page's standard actions' own texts: the table of operations, the
// actions left alone, a translation made here with lrelease and installed,
// seen on the toolbar's stop-or-reload action and on the page's reload
// entry of its context menu, and the window without the texts turned on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

#include "app/browser/corvid.h"
#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_browser_window.h"
#include "reader/framework/network/rf_server_clock.h"
#include "reader/framework/network/tests/sntp_test_responder.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Works on bare actions, with no window or page. No translation is installed here, so the expected
// texts are the source strings themselves.
TEST(RetranslateWebAction, StandardOperationsGetTheirTextAndTooltip) {
  struct Row {
    int webAction;  // the web engine's page action number
    const char* text;
  };
  const Row rows[] = {
      {0, "Back"},   {1, "Forward"},          {2, "Stop"},      {3, "Reload"},
      {26, "Inspect element"}, {30, "Save page"}, {32, "View source"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // A placeholder text and tooltip make it visible whether each of the two was replaced or left
    // alone.
    QAction action(QStringLiteral("engine text"));
    action.setToolTip(QStringLiteral("engine tip"));
    Corvid::RetranslateWebAction(&action, QWebEnginePage::WebAction(row.webAction));
    EXPECT_EQ(action.text(), QString::fromLatin1(row.text));
    EXPECT_EQ(action.toolTip(), QString::fromLatin1(row.text));
  }
  // Other operations keep what the web engine gave them.
  for (int other : {4, 5, 6, 25, 31}) {
    SCOPED_TRACE(other);
    QAction action(QStringLiteral("engine text"));
    action.setToolTip(QStringLiteral("engine tip"));
    Corvid::RetranslateWebAction(&action, QWebEnginePage::WebAction(other));
    EXPECT_EQ(action.text(), QStringLiteral("engine text"));
    EXPECT_EQ(action.toolTip(), QStringLiteral("engine tip"));
  }
  // A null action must be accepted; the call passes by simply returning.
  Corvid::RetranslateWebAction(nullptr, QWebEnginePage::Reload);
}

const QByteArray kPage = "<html><head><title>ZOR</title></head><body>ZOR</body></html>";

// A window on an off-the-record profile, with or without the own texts.
class WebActionTextsTest : public ::testing::Test {
 protected:
  // Builds the window but loads nothing; a test that wants the page calls SetUrl itself. The
  // switch is set before the window exists, so the actions are created under the chosen mode. A
  // translation has to be installed before this call for the first texts to show it.
  void Open(bool ownTexts) {
    Corvid::SetRetranslateWebActions(ownTexts);
    corvid = std::make_unique<Corvid>(QStringList{QStringLiteral("Corvid")});
    window = new ZORBrowserWindow(corvid.get(), &profile);
    window->SetTimeServerPort(responder.Port());
    corvid->AddWindow(window);
    window->resize(800, 600);
    window->show();
    TestRoute route;
    route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    route.body = kPage;
    server.SetRoute("/", route);
  }
  // The order matters. The window holds a raw pointer to `corvid`, so it is closed and awaited
  // first, and `corvid` goes after it. Pending deferred deletes are then run while the profile and
  // server members still exist. Last, the process-wide state is put back: the clock, the text
  // switch and the translator. It also works if a test stopped before Open(), since the pointers
  // are null then.
  void TearDown() override {
    if (window) window->close();
    WaitUntil([&] { return window.isNull(); }, 20000);
    corvid.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CRF_ServerClock::Reset();
    Corvid::SetRetranslateWebActions(false);
    if (translator) QCoreApplication::removeTranslator(translator.get());
  }
  // Installs a translation of the context "Corvid" made from a .ts file.
  bool InstallTranslation() {
    // Writes a .ts file, compiles it with lrelease and loads the .qm; any failing step returns
    // false. "Forward" is left out of the messages, so a test can see an untranslated text fall
    // back to its source.
    if (!folder.isValid()) return false;
    const QString ts = folder.filePath(QStringLiteral("corvid_xx.ts"));
    const QString qm = folder.filePath(QStringLiteral("corvid_xx.qm"));
    QFile file(ts);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"de\">\n"
        "<context><name>Corvid</name>\n"
        "<message><source>Back</source><translation>Zur\xC3\xBC" "ck</translation></message>\n"
        "<message><source>Stop</source><translation>Anhalten</translation></message>\n"
        "<message><source>Reload</source><translation>Neu laden</translation></message>\n"
        "</context>\n</TS>\n");
    // Closing flushes the text to disk before lrelease, a separate process, reads it.
    file.close();
    QProcess lrelease;
    lrelease.start(QStringLiteral("lrelease"), {ts, QStringLiteral("-qm"), qm});
    if (!lrelease.waitForFinished(30000) || lrelease.exitCode() != 0) return false;
    // Held in a member because installTranslator() does not take ownership, and the translator
    // must live as long as texts are looked up.
    translator = std::make_unique<QTranslator>();
    return translator->load(qm) && QCoreApplication::installTranslator(translator.get());
  }
  QAction* PageReload() { return window->WebView()->page()->action(QWebEnginePage::Reload); }

  HooksScope hooks;
  RecordingPrompt prompt;
  SntpResponder responder;
  // Declared ahead of `corvid`, so it is destroyed after it, and still there while TearDown() gets
  // rid of the window.
  QWebEngineProfile profile;  // off the record
  TestHttpServer server;
  QTemporaryDir folder;
  std::unique_ptr<QTranslator> translator;
  std::unique_ptr<Corvid> corvid;
  // Becomes null once the window is deleted, which is what TearDown() waits for.
  QPointer<ZORBrowserWindow> window;
};

TEST_F(WebActionTextsTest, TheInstalledTranslationShowsOnTheToolbarAndTheContextMenuEntry) {
  VL_REQUIRE_TOOL("lrelease");
  ASSERT_TRUE(InstallTranslation());
  Open(true);
  const QString reload = QStringLiteral("Neu laden");
  EXPECT_EQ(window->StopReloadAction()->text(), reload);
  EXPECT_EQ(window->StopReloadAction()->toolTip(), reload);
  EXPECT_EQ(PageReload()->text(), reload);
  EXPECT_EQ(PageReload()->toolTip(), reload);
  EXPECT_EQ(window->HistoryBackAction()->text(), QStringLiteral("Zur\u00FCck"));
  // Not translated: the source text.
  EXPECT_EQ(window->HistoryForwardAction()->text(), QStringLiteral("Forward"));

  // While the page loads the action stops, then it reloads again, each in
  // the current language.
  QStringList loadingTexts;
  QObject::connect(window->WebView(), &QWebEngineView::loadProgress, window, [&](int progress) {
    if (progress < 100) loadingTexts.append(window->StopReloadAction()->text());
  });
  // Set up before SetUrl() so that the signal cannot be missed.
  QSignalSpy finished(window->WebView(), &QWebEngineView::loadFinished);
  window->SetUrl(server.Url(QStringLiteral("/")));
  ASSERT_TRUE(finished.wait(20000));
  // The action's data holds the number of the page action it currently performs. Polled, because
  // loadFinished alone does not promise that the action has already switched back.
  ASSERT_TRUE(WaitUntil([&] { return window->StopReloadAction()->data().toInt() == QWebEnginePage::Reload; }));
  // Without this check the loop below would pass on an empty list, that is, if no progress below
  // 100 had been seen.
  ASSERT_FALSE(loadingTexts.isEmpty());
  for (const QString& text : loadingTexts) EXPECT_EQ(text, QStringLiteral("Anhalten"));
  EXPECT_EQ(window->StopReloadAction()->text(), reload);
  EXPECT_EQ(window->StopReloadAction()->toolTip(), reload);
  EXPECT_EQ(PageReload()->text(), reload);

  // A right click on the page opens its context menu with that entry.
  QWidget* target = window->WebView()->focusProxy();
  // The web view hands input to its focus proxy, so the mouse events are sent to that widget and
  // not to the view.
  ASSERT_NE(target, nullptr);
  QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, QPoint(40, 40));
  QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, QPoint(40, 40));
  // The menu does not open within the mouse call: the page's renderer process answers first, so
  // the popup is awaited.
  ASSERT_TRUE(WaitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QStringList entries;
  // The texts are copied before the menu is closed, as the menu and its actions may not outlive
  // that.
  for (QAction* entry : menu->actions()) entries.append(entry->text());
  menu->close();
  EXPECT_TRUE(entries.contains(reload)) << entries.join(QLatin1Char('|')).toStdString();
}

// The translation is installed here too, so only the switch passed to Open() can keep "Neu laden"
// off the page's action. The engine's own wording is not fixed, just required to be non-empty and
// different.
TEST_F(WebActionTextsTest, WithoutTheOwnTextsThePageKeepsTheEngineText) {
  VL_REQUIRE_TOOL("lrelease");
  ASSERT_TRUE(InstallTranslation());
  Open(false);
  EXPECT_NE(PageReload()->text(), QStringLiteral("Neu laden"));
  EXPECT_FALSE(PageReload()->text().isEmpty());
  // Progress is fed in directly, with no load running: 40 must turn the toolbar action into Stop
  // and 100 back into Reload, so that switching works without the own texts as well.
  window->handleWebViewLoadProgress(40);
  EXPECT_EQ(window->StopReloadAction()->data().toInt(), int(QWebEnginePage::Stop));
  window->handleWebViewLoadProgress(100);
  EXPECT_EQ(window->StopReloadAction()->data().toInt(), int(QWebEnginePage::Reload));
}

}  // namespace
