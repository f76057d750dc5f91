// The client's web view: the load progress behind the page icon, the page's
// navigation actions reported as one signal, a trimmed context menu with one
// "Inspect" entry, and no new windows.
#pragma once

#include <QIcon>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWebEngineView>

class QMenu;

// Registers the client's icons and style sheets (":/Corvid/...", ":/qss/...").
void ZOR_InitBrowserResources();

class ZORWebView : public QWebEngineView {
  Q_OBJECT

 public:
  explicit ZORWebView(QWidget* parent = nullptr);

  // Watches the page's Forward, Back, Reload and Stop actions, then hands
  // the page to the base view.
  void setPage(QWebEnginePage* page);
  // The page's own icon; without one the icon of the load state.
  QIcon pageIcon() const;
  // 100 idle or loaded, 0 at a start, the percentage while loading, -1
  // after a failed load.
  int LoadProgress() const { return m_loadProgress; }

  // The menu of the last context-menu request (for tests); null once closed.
  QPointer<QMenu> LastContextMenu() const { return m_lastMenu; }

 signals:
  void webActionEnabledChanged(QWebEnginePage::WebAction webAction, bool enabled);
  void favIconChanged(const QIcon& icon);
  void devToolsRequested(QWebEnginePage* source);

 protected:
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

 private:
  int m_loadProgress = 100;
  QList<QMetaObject::Connection> m_actionWatches;
  QPointer<QMenu> m_lastMenu;
};
