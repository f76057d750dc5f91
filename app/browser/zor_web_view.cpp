#include "app/browser/zor_web_view.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>

ZORWebView::ZORWebView(QWidget* parent) : QWebEngineView(parent) {}

void ZORWebView::contextMenuEvent(QContextMenuEvent* event) {
  QWebEnginePage* page = this->page();
  if (!page) return;
  QMenu* menu = page->createStandardContextMenu();
  menu->setObjectName(QStringLiteral("FrameMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QList<QAction*> actions = menu->actions();
  if (!actions.contains(page->action(QWebEnginePage::InspectElement))) {
    if (!actions.contains(page->action(QWebEnginePage::ViewSource))) menu->addSeparator();
    auto* inspect = new QAction(tr("Inspect"), menu);
    inspect->setToolTip(tr("Inspect"));
    inspect->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    connect(inspect, &QAction::triggered, this, [this] { emit devToolsRequested(this->page()); });
    menu->addAction(inspect);
  }
  if (QAction* reload = page->action(QWebEnginePage::Reload); actions.contains(reload)) {
    auto* shortcut = new QAction(QCoreApplication::translate("Corvid", "Reload"), menu);
    shortcut->setToolTip(shortcut->text());
    shortcut->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    shortcut->setVisible(false);
    connect(shortcut, &QAction::triggered, reload, &QAction::trigger);
    menu->insertAction(reload, shortcut);
  }
  for (QWebEnginePage::WebAction action : {QWebEnginePage::ViewSource, QWebEnginePage::Reload,
                                           QWebEnginePage::OpenLinkInNewWindow, QWebEnginePage::OpenLinkInNewTab})
    menu->removeAction(page->action(action));
  m_lastMenu = menu;
  menu->popup(event->globalPos());
}

QWebEngineView* ZORWebView::createWindow(QWebEnginePage::WebWindowType) {
  // Links and scripts asking for a window, tab or dialog open nothing.
  return nullptr;
}
