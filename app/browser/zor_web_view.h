// The client's web view: a trimmed context menu with one "Inspect" entry,
// and no new windows.
#pragma once

#include <QPointer>
#include <QWebEngineView>

class QMenu;

class ZORWebView : public QWebEngineView {
  Q_OBJECT

 public:
  explicit ZORWebView(QWidget* parent = nullptr);

  // The menu of the last context-menu request (for tests); null once closed.
  QPointer<QMenu> LastContextMenu() const { return m_lastMenu; }

 signals:
  void devToolsRequested(QWebEnginePage* source);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

 private:
  QPointer<QMenu> m_lastMenu;
};
