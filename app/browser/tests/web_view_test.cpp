// The client's web view: its context menu, opened by a right click on a
// rendered page.
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_web_view.h"
#include "reader/framework/network/tests/test_http_server.h"

TEST(WebView, TheContextMenuHasOneInspectAndNoSourceOrNewWindowEntries) {
  TestHttpServer server;
  TestRoute route;
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  route.body = "<html><body style='margin:0'><a href='/x' style='display:block;width:400px;height:300px'>link</a>"
               "</body></html>";
  server.SetRoute("/", route);
  QWebEngineProfile profile;
  ZORWebView view;
  auto* page = new QWebEnginePage(&profile, &view);
  view.setPage(page);
  view.resize(600, 400);
  view.show();
  QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
  view.load(server.Url(QStringLiteral("/")));
  ASSERT_TRUE(loaded.wait(20000));
  QWidget* target = view.focusProxy();
  ASSERT_NE(target, nullptr);
  // The right click over the link, once the page has painted.
  ASSERT_TRUE(WaitUntil([&] {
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
  for (QWebEnginePage::WebAction removed : {QWebEnginePage::ViewSource, QWebEnginePage::OpenLinkInNewWindow,
                                            QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::Reload})
    EXPECT_FALSE(menu->actions().contains(page->action(removed))) << int(removed);
  QSignalSpy devTools(&view, &ZORWebView::devToolsRequested);
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Inspect")) action->trigger();
  EXPECT_EQ(devTools.count(), 1);
  menu->close();
}
