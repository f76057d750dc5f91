// The client's web view: its context menu, opened by a right click on a
// rendered page.
#include <gtest/gtest.h>

#include <QMenu>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_web_view.h"
#include "reader/framework/network/tests/test_http_server.h"

// Clicks on a real rendered page and inspects the menu that results: exactly one Inspect entry
// with its shortcut, wired to devToolsRequested, and none of the removed page actions.
TEST(WebView, TheContextMenuHasOneInspectAndNoSourceOrNewWindowEntries) {
  TestHttpServer server;
  TestRoute route;
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  // The link fills 400 by 300 pixels from the corner, so the click at (100, 100) surely hits it.
  // Over plain text the link entries would be missing anyway and their absence would show nothing.
  route.body = "<html><body style='margin:0'><a href='/x' style='display:block;width:400px;height:300px'>link</a>"
               "</body></html>";
  server.SetRoute("/", route);
  QWebEngineProfile profile;
  ZORWebView view;
  // The page is a child of the view, and the view is declared after the profile, so the page is
  // deleted before the profile it uses.
  auto* page = new QWebEnginePage(&profile, &view);
  view.setPage(page);
  view.resize(600, 400);
  view.show();
  QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
  view.load(server.Url(QStringLiteral("/")));
  ASSERT_TRUE(loaded.wait(20000));
  // The web view hands its input to an inner widget, reachable as the focus proxy; the click has
  // to be sent there.
  QWidget* target = view.focusProxy();
  ASSERT_NE(target, nullptr);
  // The right click over the link, once the page has painted.
  ASSERT_TRUE(WaitUntil([&] {
    // A click before the page has painted may bring no menu, so each round clicks again and waits
    // 300 ms. Looking first avoids another click when the menu came late, after the previous round
    // had given up.
    if (view.LastContextMenu()) return true;
    QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    return WaitUntil([&] { return !view.LastContextMenu().isNull(); }, 300);
  }, 20000));
  QMenu* menu = view.LastContextMenu();
  EXPECT_EQ(menu->objectName(), QStringLiteral("FrameMenu"));
  int inspects = 0;
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("Inspect")) {
      ++inspects;
      EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    }
  }
  EXPECT_EQ(inspects, 1);
  // Compared by action object and not by text, so a renamed or translated entry would still be
  // found.
  for (QWebEnginePage::WebAction removed : {QWebEnginePage::ViewSource, QWebEnginePage::OpenLinkInNewWindow,
                                            QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::Reload})
    EXPECT_FALSE(menu->actions().contains(page->action(removed))) << int(removed);
  QSignalSpy devTools(&view, &ZORWebView::devToolsRequested);
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Inspect")) action->trigger();
  EXPECT_EQ(devTools.count(), 1);
  menu->close();
}

namespace {

// Both helpers bring icons to the same size and pixel format, because QImage compares pixels and a
// mere difference in format could make equal pictures unequal.
QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }
QImage ResourceImage(const char* name) {
  return QIcon(QStringLiteral(":/Corvid/Resources/") + QLatin1String(name))
      .pixmap(16, 16)
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// The icon follows the load: refreshing from the start, the page icon after
// a load, the error icon after a failed one.
TEST(WebView, ThePageIconFollowsTheLoadState) {
  const QImage loading = ResourceImage("view-refresh.png");
  const QImage loaded = ResourceImage("text-html.png");
  const QImage failed = ResourceImage("dialog-error.png");
  ASSERT_FALSE(loading.isNull());
  ASSERT_FALSE(loaded.isNull());
  ASSERT_FALSE(failed.isNull());
  // If two of the pictures were the same, the checks of the icon's state below could pass without
  // telling anything.
  ASSERT_NE(loading, loaded);
  ASSERT_NE(loaded, failed);

  TestHttpServer server;
  TestRoute route;
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  route.body = "<html><body>page</body></html>";
  server.SetRoute("/", route);
  QWebEngineProfile profile;
  ZORWebView view;
  view.setPage(new QWebEnginePage(&profile, &view));
  // Before any load the view counts as finished: progress 100 and the page icon.
  EXPECT_EQ(view.LoadProgress(), 100);
  EXPECT_EQ(IconImage(view.pageIcon()), loaded);
  QList<QImage> shown;
  QObject::connect(&view, &ZORWebView::favIconChanged, [&](const QIcon& icon) { shown.append(IconImage(icon)); });
  QSignalSpy finished(&view, &QWebEngineView::loadFinished);
  view.load(server.Url(QStringLiteral("/")));
  ASSERT_TRUE(finished.wait(20000));
  ASSERT_TRUE(finished.at(0).at(0).toBool());
  // At least the refresh icon at the start and the page icon at the end. Icons in between are
  // allowed, so only the first and last are compared.
  ASSERT_GE(shown.size(), 2);
  EXPECT_EQ(shown.first(), loading);
  EXPECT_EQ(shown.last(), loaded);
  EXPECT_EQ(view.LoadProgress(), 100);

  // A port nobody listens on: the load fails.
  QTcpServer closed;
  // Port 0 lets the system pick a free port. Once the socket is closed the number is known and
  // nothing answers there, which gives a quick refusal.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  shown.clear();
  finished.clear();
  view.load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
  // Reads what the spy holds and does not call wait(), which would miss a failure already
  // reported.
  ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, 20000));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  // -1 marks a failed load, apart from the 100 of a finished one.
  EXPECT_EQ(view.LoadProgress(), -1);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.last(), failed);
  EXPECT_EQ(IconImage(view.pageIcon()), failed);
}

// Back, Forward, Reload and Stop of the shown page come as one signal; a
// replaced page's actions no longer do.
TEST(WebView, ThePagesNavigationActionsAreReportedForTheShownPageOnly) {
  // Two addresses are loaded one after the other, because Back becomes available only once there
  // is a history.
  TestHttpServer server;
  TestRoute route;
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  route.body = "<html><body>page</body></html>";
  server.SetRoute("/a", route);
  server.SetRoute("/b", route);
  QWebEngineProfile profile;
  ZORWebView view;
  auto* first = new QWebEnginePage(&profile, &view);
  view.setPage(first);
  QList<QPair<int, bool>> reported;
  QObject::connect(&view, &ZORWebView::webActionEnabledChanged,
                   [&](QWebEnginePage::WebAction action, bool enabled) { reported.append({int(action), enabled}); });
  QSignalSpy finished(&view, &QWebEngineView::loadFinished);
  view.load(server.Url(QStringLiteral("/a")));
  ASSERT_TRUE(finished.wait(20000));
  view.load(server.Url(QStringLiteral("/b")));
  ASSERT_TRUE(WaitUntil([&] { return finished.size() >= 2; }, 20000));
  ASSERT_TRUE(WaitUntil([&] { return reported.contains({int(QWebEnginePage::Back), true}); }, 20000));
  bool stopSeen = false;
  for (const auto& each : reported) stopSeen = stopSeen || each.first == int(QWebEnginePage::Stop);
  EXPECT_TRUE(stopSeen);
  for (const auto& each : reported)
    EXPECT_TRUE(each.first == int(QWebEnginePage::Back) || each.first == int(QWebEnginePage::Forward) ||
                each.first == int(QWebEnginePage::Reload) || each.first == int(QWebEnginePage::Stop))
        << each.first;

  auto* second = new QWebEnginePage(&profile, &view);
  view.setPage(second);
  // Cleared after the change of page, since the change may itself report states; from here on only
  // the calls below count.
  reported.clear();
  // Switching off and on again makes at least one real change whatever the state was, as an action
  // signals only when its state differs.
  first->action(QWebEnginePage::Back)->setEnabled(false);
  first->action(QWebEnginePage::Back)->setEnabled(true);
  EXPECT_TRUE(reported.isEmpty());
  second->action(QWebEnginePage::Forward)->setEnabled(true);
  EXPECT_TRUE(reported.contains({int(QWebEnginePage::Forward), true}));
  // The view lets go of the page before both are deleted, and they go while the profile still
  // exists.
  view.setPage(nullptr);
  delete first;
  delete second;
}
