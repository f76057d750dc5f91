/*
 * Drives real browser windows against loopback servers and reads the result from the window's own
 * accessors, the stored settings and the recorded prompts. The WindowTest fixture builds a fresh
 * Corvid and window for each test and has its pages write console text into a shared event list;
 * the document doubles write to the same list, so the order of saves, exit script and closes can
 * be read from one sequence. Settings, the server clock and the state behind RF_GetApp() outlive a
 * single test, so tests set or clear what they depend on. The tests of the web channel port build
 * their own window, because the port must be held or free before the constructor runs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWebSocketServer>

#include <chrono>
#include <memory>

#include "app/browser/corvid.h"
#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_app_object.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_line_edit.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/rf_ntp_client.h"
#include "reader/framework/network/rf_server_clock.h"
#include "reader/framework/network/rf_websocket_gate.h"
#include "reader/framework/network/tests/sntp_test_responder.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

// The exit function writes to the console, and RecordingPage puts that text into the event list,
// so a test can see that the script ran and when.
const QByteArray kPage =
    "<html><head><title>ZOR</title><script>"
    "function tabula_native_app_exit() { console.log('exit-script'); }"
    "</script></head><body>ZOR</body></html>";
// The exit function never returns, which stands for a page that cannot answer while the window is
// closing.
const QByteArray kHungPage =
    "<html><head><title>Hung</title><script>"
    "function tabula_native_app_exit() { for (;;) {} }"
    "</script></head><body>hung</body></html>";

TestRoute Html(const QByteArray& body) {
  TestRoute route;
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
  route.body = body;
  return route;
}

// Starts out modified, so a close has something to save. Saving clears the flag, and each call
// leaves an entry such as "save reader" in the shared list.
class DocumentDouble : public IZOR_DocumentControl {
 public:
  DocumentDouble(const QString& name, std::shared_ptr<QStringList> events) : name(name), events(std::move(events)) {}
  bool IsModified() const override { return modified; }
  void Save() override {
    events->append(QStringLiteral("save ") + name);
    modified = false;
  }
  void CloseDocument() override { events->append(QStringLiteral("close ") + name); }
  bool modified = true;

 private:
  QString name;
  std::shared_ptr<QStringList> events;
};

// A window on an off-the-record profile whose pages record their console.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the window is built, so a zoom or monitor setting from an earlier test cannot
    // shape it.
    SetCorvidSetting(QStringLiteral("zoom_factor"), QVariant());
    SetCorvidSetting(QStringLiteral("disable_local_time_monitor"), QVariant());
    // The lambda holds its own share of the event list, so pages can still record however late
    // they go.
    Corvid_Hooks().createPage = [events = events](QWebEngineProfile* profile, QObject* parent) {
      return new RecordingPage(profile, parent, events);
    };
    corvid = std::make_unique<Corvid>(QStringList{QStringLiteral("Corvid")});
    // Held by a QPointer and not owned by the fixture: the window deletes itself after closing,
    // and the pointer then turns null, which the tests wait for.
    window = new ZORBrowserWindow(corvid.get(), &profile);
    // Set before any address, since SetUrl starts the time request, which is to go to the
    // responder.
    window->SetTimeServerPort(responder.Port());
    corvid->AddWindow(window);
    window->resize(800, 600);
    window->show();
    server.SetRoute("/", Html(kPage));
    server.SetRoute("/hung", Html(kHungPage));
  }
  void TearDown() override {
    if (window) window->close();
    // The window was built with a pointer to Corvid, so it must be gone before Corvid is reset. A
    // test that closed the window itself passes straight through.
    WaitUntil([&] { return window.isNull(); }, 20000);
    corvid.reset();
    // Runs the deletions still pending from deleteLater now, while the profile exists, and not at
    // some point in the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CRF_ServerClock::Reset();
  }
  bool Load(const QString& path) {
    QSignalSpy finished(window->WebView(), &QWebEngineView::loadFinished);
    window->SetUrl(server.Url(path));
    return finished.wait(20000) && finished.at(0).at(0).toBool();
  }

  HooksScope hooks;
  RecordingPrompt prompt;
  SntpResponder responder;
  std::shared_ptr<QStringList> events = std::make_shared<QStringList>();
  QWebEngineProfile profile;  // off the record
  TestHttpServer server;
  std::unique_ptr<Corvid> corvid;
  QPointer<ZORBrowserWindow> window;
};

}  // namespace

TEST_F(WindowTest, AStoredZoomThatIsNoLevelAppliesOneAndStoresOne) {
  // 1.3 lies between the levels 1.25 and 1.5. The window does not round to a neighbour but falls
  // back to 1, and writes that back in place of the bad value.
  SetCorvidSetting(QStringLiteral("zoom_factor"), QStringLiteral("1.3"));
  window->ApplyStoredZoom();
  EXPECT_EQ(CorvidSetting(QStringLiteral("zoom_factor")), QStringLiteral("1"));
  EXPECT_DOUBLE_EQ(window->WebView()->zoomFactor(), 1.0);
  EXPECT_FLOAT_EQ(RF_GetApp()->hostScale, 1.0f);
}

TEST_F(WindowTest, ChoosingAZoomLevelStoresItsFactorAndTheHostScaleFollows) {
  struct Row {
    int index;
    const char* stored;
    double factor;
  };
  ASSERT_EQ(window->ZoomActions().size(), 11u);
  // The first, a middle and the last level. Index 5 is the entry labelled 125%, stored as "1.25"
  // and applied as 1.25.
  for (const Row& row : {Row{0, "0.75", 0.75}, Row{5, "1.25", 1.25}, Row{10, "3", 3.0}}) {
    QAction* level = window->ZoomActions()[static_cast<size_t>(row.index)];
    level->trigger();
    EXPECT_EQ(CorvidSetting(QStringLiteral("zoom_factor")), QString::fromLatin1(row.stored));
    EXPECT_DOUBLE_EQ(window->WebView()->zoomFactor(), row.factor);
    EXPECT_FLOAT_EQ(RF_GetApp()->hostScale, static_cast<float>(row.factor));
    EXPECT_EQ(window->ZoomButton()->defaultAction(), level);
    // Re-applying the stored level keeps it.
    window->ApplyStoredZoom();
    EXPECT_EQ(CorvidSetting(QStringLiteral("zoom_factor")), QString::fromLatin1(row.stored));
  }
  const QStringList labels = {"75%", "80%", "90%", "100%", "110%", "125%", "150%", "175%", "200%", "250%", "300%"};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(window->ZoomActions()[static_cast<size_t>(i)]->text(), labels[i]);
}

TEST_F(WindowTest, ALoadShowsStopWithProgressThenReloadAndAnEmptyBar) {
  // Calling the handler directly gives fixed values. At 40 the action's data is 2 and its text
  // Stop; at 100 they are 3 and Reload, and the bar goes back to 0 and does not stay full.
  window->handleWebViewLoadProgress(40);
  EXPECT_EQ(window->StopReloadAction()->data().toInt(), 2);
  EXPECT_EQ(window->StopReloadAction()->text(), QStringLiteral("Stop"));
  EXPECT_EQ(window->ProgressBar()->value(), 40);
  window->handleWebViewLoadProgress(100);
  EXPECT_EQ(window->StopReloadAction()->data().toInt(), 3);
  EXPECT_EQ(window->StopReloadAction()->text(), QStringLiteral("Reload"));
  EXPECT_EQ(window->ProgressBar()->value(), 0);

  // Samples the action during a real load, at each progress below 100, where it must still be
  // Stop.
  QList<int> stopStates;
  QObject::connect(window->WebView(), &QWebEngineView::loadProgress, window,
                   [&](int p) { if (p < 100) stopStates.append(window->StopReloadAction()->data().toInt()); });
  ASSERT_TRUE(Load(QStringLiteral("/")));
  ASSERT_TRUE(WaitUntil([&] { return window->StopReloadAction()->data().toInt() == 3; }));
  // Without a sample the loop after this would pass without checking anything.
  EXPECT_FALSE(stopStates.isEmpty());
  for (int state : stopStates) EXPECT_EQ(state, 2);
  EXPECT_EQ(window->ProgressBar()->value(), 0);
  EXPECT_TRUE(WaitUntil([&] { return window->windowTitle() == QStringLiteral("ZOR"); }));
}

TEST_F(WindowTest, CtrlLFocusesTheReadOnlyAddressFieldAndEnterLoadsItsText) {
  ZORLineEdit* field = window->UrlLineEdit();
  EXPECT_TRUE(field->isReadOnly());
  // Neither a click nor the Tab key can focus the field, so the shortcut is the way in, by a
  // direct request for focus.
  EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
  window->activateWindow();
  // Shortcuts are only matched in the active window, so the key press waits until the window is
  // active.
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // Through the shortcut map, as a user's key press goes.
  QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }, 5000));

  // Read-only stops typing, not setText, so the test can still place an address for Enter to load.
  field->setText(server.Url(QStringLiteral("/")).toString());
  QSignalSpy finished(window->WebView(), &QWebEngineView::loadFinished);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(window->WebView()->url(), server.Url(QStringLiteral("/")));
  EXPECT_FALSE(server.Requests().isEmpty());
}

TEST_F(WindowTest, HasASpeechEngineExactlyWhenTheSystemOffersOne) {
  // Checked both ways: an engine where the system has one, and a null pointer where it has none,
  // so the test fits either machine.
  EXPECT_EQ(window->TextToSpeech() != nullptr, !QTextToSpeech::availableEngines().isEmpty());
}

TEST_F(WindowTest, AnAddressWithoutHostStartsNoTimeSynchronisation) {
  window->SetUrl(QUrl(QStringLiteral("about:blank")));
  EXPECT_EQ(window->NtpClientWrapper(), nullptr);
  EXPECT_EQ(window->LocalTimeThread(), nullptr);
}

TEST_F(WindowTest, TheServerTimeOffsetStaysInTheProcessAndTheSystemClockIsNotSet) {
  CRF_ServerClock::Reset();
  // Two clocks are read together: the steady clock cannot be set, so the difference between their
  // advances shows any change of the system clock, however long the test takes.
  const auto wallBefore = std::chrono::system_clock::now();
  const auto steadyBefore = std::chrono::steady_clock::now();
  window->SetUrl(server.Url(QStringLiteral("/")));
  ASSERT_NE(window->NtpClientWrapper(), nullptr);
  ASSERT_NE(window->LocalTimeThread(), nullptr);
  EXPECT_TRUE(window->LocalTimeThread()->isRunning());
  ASSERT_TRUE(WaitUntil([] { return CRF_ServerClock::HasOffset(); }, 10000));
  // The responder's answer must come out as about 2500 ms ahead, with 100 ms allowed for the way
  // there and back.
  EXPECT_NEAR(static_cast<double>(CRF_ServerClock::Offset()), 2500.0, 100.0);
  const auto wallMoved = std::chrono::system_clock::now() - wallBefore;
  const auto steadyMoved = std::chrono::steady_clock::now() - steadyBefore;
  // Had the offset been applied to the system clock, the two advances would differ by about 2500
  // ms, far over the 500 allowed.
  EXPECT_LT(std::chrono::abs(std::chrono::duration_cast<std::chrono::milliseconds>(wallMoved - steadyMoved)).count(),
            500);

  // A host without address stops the monitor again.
  window->SetUrl(QUrl(QStringLiteral("about:blank")));
  EXPECT_EQ(window->LocalTimeThread(), nullptr);
}

TEST_F(WindowTest, TheFirstFailedTimeRequestShowsTheTipOnce) {
  quint16 closedPort = 0;
  {
    // Binding to port 0 and leaving the block gives a port number on which no time server answers.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
    closedPort = probe.localPort();
  }
  // With the monitor off, requests come from SetUrl and from the test alone, so the errors can be
  // counted.
  SetCorvidSetting(QStringLiteral("disable_local_time_monitor"), 1);
  window->SetTimeServerPort(closedPort);
  window->SetUrl(server.Url(QStringLiteral("/")));
  EXPECT_EQ(window->LocalTimeThread(), nullptr);
  EDCNTPClientWrapper* wrapper = window->NtpClientWrapper();
  ASSERT_NE(wrapper, nullptr);
  QSignalSpy errors(wrapper->Client(), &NTPClient::ntpError);
  ASSERT_TRUE(WaitUntil([&] { return errors.count() >= 1; }, 15000));
  // A second failure on the same wrapper, to show that the tip is not repeated.
  wrapper->Request();
  ASSERT_TRUE(WaitUntil([&] { return errors.count() >= 2; }, 15000));
  QCoreApplication::processEvents();
  EXPECT_EQ(prompt.shown, QStringList{QStringLiteral("Tips / System time synchronization failed!")});
  EXPECT_FALSE(CRF_ServerClock::HasOffset());
}

// Each address the page sets starts the synchronisation again; without a
// time server only the first failure of the process brings the tip, also in
// a second window.
TEST_F(WindowTest, LaterAddressesWithoutATimeServerBringNoFurtherTip) {
  quint16 closedPort = 0;
  {
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
    closedPort = probe.localPort();
  }
  SetCorvidSetting(QStringLiteral("disable_local_time_monitor"), 1);
  window->SetTimeServerPort(closedPort);
  for (int load = 0; load < 3; ++load) {
    window->SetUrl(server.Url(QStringLiteral("/")));
    // Fetched again in each round, because setting an address starts the synchronisation anew and
    // an older pointer may no longer be valid.
    EDCNTPClientWrapper* wrapper = window->NtpClientWrapper();
    ASSERT_NE(wrapper, nullptr);
    QSignalSpy errors(wrapper->Client(), &NTPClient::ntpError);
    ASSERT_TRUE(WaitUntil([&] { return errors.count() >= 1; }, 15000)) << load;
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.shown.size(), 1) << load;
  }
  QPointer<ZORBrowserWindow> second = new ZORBrowserWindow(corvid.get(), &profile);
  corvid->AddWindow(second);
  second->SetTimeServerPort(closedPort);
  second->SetUrl(server.Url(QStringLiteral("/")));
  ASSERT_NE(second->NtpClientWrapper(), nullptr);
  QSignalSpy errors(second->NtpClientWrapper()->Client(), &NTPClient::ntpError);
  ASSERT_TRUE(WaitUntil([&] { return errors.count() >= 1; }, 15000));
  QCoreApplication::processEvents();
  EXPECT_EQ(prompt.shown, QStringList{QStringLiteral("Tips / System time synchronization failed!")});
  // Closed and awaited here, since TearDown waits only for the fixture's own window before it
  // resets Corvid.
  second->close();
  WaitUntil([&] { return second.isNull(); }, 20000);
}

TEST_F(WindowTest, ClosingSavesModifiedDocumentsBeforeThePageExitScriptAndDeregistersTheChannels) {
  ASSERT_TRUE(Load(QStringLiteral("/")));
  DocumentDouble reader(QStringLiteral("reader"), events);
  DocumentDouble office(QStringLiteral("office"), events);
  window->SetReaderDocument(&reader);
  window->SetOfficeDocument(&office);
  // A second window shows that closing the first one ends the other as well; `otherWatch` turns
  // null when it is deleted.
  auto* other = new ZORBrowserWindow(corvid.get(), &profile);
  corvid->AddWindow(other);
  QPointer<ZORBrowserWindow> otherWatch(other);
  QWebChannel* page = window->PageChannel();
  QWebChannel* assist = window->AssistChannel();
  EXPECT_EQ(page->registeredObjects().value(QStringLiteral("app")), static_cast<QObject*>(window->AppObject()));
  QStringList pageObjects, assistObjects;
  // The channels are checked while the window still exists, right after the close.
  bool checked = false;
  QObject::connect(window, &ZORBrowserWindow::destroyed, [&] { checked = true; });
  window->close();
  pageObjects = page ? QStringList(page->registeredObjects().keys()) : QStringList();
  assistObjects = assist ? QStringList(assist->registeredObjects().keys()) : QStringList();
  EXPECT_TRUE(pageObjects.isEmpty());
  EXPECT_TRUE(assistObjects.isEmpty());
  ASSERT_GE(events->size(), 3);
  // Read without waiting: by the time close() returns, the reader and then the office document are
  // saved and the page's exit script has run, in that order, so the script meets saved documents.
  EXPECT_EQ(events->mid(0, 3),
            (QStringList{QStringLiteral("save reader"), QStringLiteral("save office"), QStringLiteral("exit-script")}));
  EXPECT_TRUE(events->contains(QStringLiteral("close office")));
  EXPECT_GT(events->indexOf(QStringLiteral("close office")), events->indexOf(QStringLiteral("exit-script")));
  EXPECT_TRUE(RF_GetApp()->closing);
  // The flag is shared by the whole process and close() leaves it set, so it is put back for the
  // tests that follow.
  RF_GetApp()->closing = false;
  ASSERT_TRUE(WaitUntil([&] { return window.isNull() && otherWatch.isNull(); }));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(corvid->Windows().empty());
}

TEST_F(WindowTest, AHungPageDoesNotHoldTheCloseForEver) {
  ASSERT_TRUE(Load(QStringLiteral("/hung")));
  QElapsedTimer clock;
  clock.start();
  window->close();
  // The wait is bounded by the close itself; the watchdog here is only a guard.
  ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }, 30000));
  // Tighter than the guard above: a close that took 20 seconds would get past the 30-second wait
  // and still fail here.
  EXPECT_LT(clock.elapsed(), 15000);
  RF_GetApp()->closing = false;
}

TEST(WindowPortTaken, TheWindowStillInstallsItsHostCallbacksAndOrientationConnection) {
  HooksScope hooks;
  RecordingPrompt prompt;
  // The test holds the port itself: a port held by someone else (another
  // run's client on this machine) may be let go while the window starts.
  // Such a holder lets it go within a test's time: wait for it.
  QTcpServer blocker;
  QElapsedTimer waited;
  waited.start();
  while (!blocker.listen(QHostAddress::LocalHost, kWebChannelPort) && waited.elapsed() < 120000)
    QTest::qWait(100);
  ASSERT_TRUE(blocker.isListening()) << "port 12345 held by another program for two minutes";
  QTcpServer probe;
  // Makes sure that a second listener is really turned away while the first holds the port;
  // otherwise the window would find it free and the test would check the wrong case.
  ASSERT_FALSE(probe.listen(QHostAddress::LocalHost, kWebChannelPort));

  Corvid corvid(QStringList{QStringLiteral("Corvid")});
  QWebEngineProfile profile;
  // Emptied first, so that a non-null hook after construction can only be the new window's.
  RF_GetApp()->visibilityHook = nullptr;
  RF_GetApp()->geometryHook = nullptr;
  auto* window = new ZORBrowserWindow(&corvid, &profile);
  EXPECT_EQ(window->SocketChannel(), nullptr);
  EXPECT_NE(window->PageChannel(), nullptr);
  EXPECT_NE(RF_GetApp()->visibilityHook, nullptr);
  EXPECT_NE(RF_GetApp()->geometryHook, nullptr);
  // Calls the hook as the host would, with the data pointer stored beside it, and so shows that
  // the pair leads to this window.
  RF_GetApp()->visibilityHook(RF_GetApp()->visibilityHookData, QStringLiteral("reader"), true);
  EXPECT_EQ(window->CurrentPlugin(), QStringLiteral("reader"));

  QSignalSpy orientation(window, qOverload<int>(&ZORBrowserWindow::orientationChanged));
  QSignalSpy landscape(window, &ZORBrowserWindow::landscapeChanged);
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // Sent by hand, as the screen does not turn during a test; one signal must give exactly one of
  // each of the window's own.
  emit screen->primaryOrientationChanged(Qt::LandscapeOrientation);
  EXPECT_EQ(orientation.count(), 1);
  EXPECT_EQ(landscape.count(), 1);
  delete window;
  // The window takes its hook back when destroyed, so nothing can call into a deleted window
  // through it.
  EXPECT_EQ(RF_GetApp()->visibilityHook, nullptr);
}

TEST(WindowPortFree, TheSocketChannelListensOnLoopbackOnly) {
  HooksScope hooks;
  RecordingPrompt prompt;
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, kWebChannelPort)) GTEST_SKIP() << "port 12345 in use on this machine";
  // Released again so that the window can take the port; this probe only found out whether it was
  // free.
  probe.close();
  Corvid corvid(QStringList{QStringLiteral("Corvid")});
  QWebEngineProfile profile;
  auto* window = new ZORBrowserWindow(&corvid, &profile);
  // Another program can take the port between the probe's close and the window's attempt. That
  // says nothing about the window, so the test is skipped, after deleting the window, which
  // nothing else would do here.
  if (!window->SocketChannel()) {
    delete window;
    GTEST_SKIP() << "port 12345 taken meanwhile by another program";
  }
  EXPECT_EQ(window->WebChannelServer()->ServerAddress(), QHostAddress(QHostAddress::LocalHost));
  EXPECT_EQ(window->WebChannelServer()->ServerPort(), kWebChannelPort);
  EXPECT_EQ(window->SocketChannel()->registeredObjects().value(QStringLiteral("app")), static_cast<QObject*>(window->AppObject()));
  delete window;
}

TEST_F(WindowTest, TheUpgradeEntryRunsTheVerifiedCheckAndAPlainHttpServerIsRefused) {
  SetCorvidSetting(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  window->handleUpgradeActionTriggered();
  ASSERT_EQ(prompt.shown.size(), 1);
  EXPECT_TRUE(prompt.shown.first().startsWith(QStringLiteral("Tips / Updates are only fetched over a verified HTTPS")));
  // The refusal comes before any traffic: the message alone would not show that the update list
  // was never requested.
  for (const TestRequest& request : server.Requests()) EXPECT_FALSE(request.target.contains("update.xml"));
  SetCorvidSetting(QStringLiteral("server"), QVariant());
}
