/*
 * Turns load signals into a progress number, and that number into an icon for pages without one of
 * their own. The constructor registers the resources, then links the engine's load and icon
 * signals to favIconChanged, which carries whatever pageIcon works out at that moment. setPage
 * ties the navigation actions of the current page to webActionEnabledChanged. The context menu
 * starts from the page's standard one and is edited before it is shown.
 */
#include "app/browser/zor_web_view.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>

// Outside any namespace, as the resource macro needs. The library is a
// static one: without this its icons were never registered.
static void InitBrowserResources() { Q_INIT_RESOURCE(browser); }

void ZOR_InitBrowserResources() {
  static const bool done = [] {
    InitBrowserResources();
    return true;
  }();
  (void)done;
}

namespace {

// Loaded once per process and shared.
const QIcon& ErrorIcon() {
  static const QIcon icon(QStringLiteral(":/Corvid/Resources/dialog-error.png"));
  return icon;
}
const QIcon& LoadedIcon() {
  static const QIcon icon(QStringLiteral(":/Corvid/Resources/text-html.png"));
  return icon;
}
const QIcon& LoadingIcon() {
  static const QIcon icon(QStringLiteral(":/Corvid/Resources/view-refresh.png"));
  return icon;
}

}  // namespace

ZORWebView::ZORWebView(QWidget* parent) : QWebEngineView(parent) {
  ZOR_InitBrowserResources();
  connect(this, &QWebEngineView::loadStarted, this, [this] {
    m_loadProgress = 0;
    emit favIconChanged(pageIcon());
  });
  // Sends no favIconChanged: values from 0 to 99 give the same loading icon.
  connect(this, &QWebEngineView::loadProgress, this, [this](int progress) { m_loadProgress = progress; });
  connect(this, &QWebEngineView::loadFinished, this, [this](bool success) {
    // Set before the emit, because pageIcon reads it: a failed load stores -1 and so yields the
    // error icon.
    m_loadProgress = success ? 100 : -1;
    emit favIconChanged(pageIcon());
  });
  connect(this, &QWebEngineView::iconChanged, this, [this] { emit favIconChanged(pageIcon()); });
}

void ZORWebView::setPage(QWebEnginePage* page) {
  // Without this, a former page's actions would still report through this view, and setting the
  // same page twice would report each change twice.
  for (const QMetaObject::Connection& watch : m_actionWatches) disconnect(watch);
  m_actionWatches.clear();
  if (page)
    for (QWebEnginePage::WebAction webAction :
         {QWebEnginePage::Forward, QWebEnginePage::Back, QWebEnginePage::Reload, QWebEnginePage::Stop}) {
      QAction* action = page->action(webAction);
      // QAction::changed also fires for changes other than the enabled state, so receivers may get
      // the same value again.
      m_actionWatches.append(connect(action, &QAction::changed, this, [this, webAction, action] {
        emit webActionEnabledChanged(webAction, action->isEnabled());
      }));
    }
  QWebEngineView::setPage(page);
}

QIcon ZORWebView::pageIcon() const {
  const QIcon own = icon();
  // The page's own icon wins even after a failed load.
  if (!own.isNull()) return own;
  if (m_loadProgress < 0) return ErrorIcon();
  if (m_loadProgress >= 100) return LoadedIcon();
  return LoadingIcon();
}

bool ZORWebView::event(QEvent* event) { return QWebEngineView::event(event); }

void ZORWebView::contextMenuEvent(QContextMenuEvent* event) {
  QWebEnginePage* page = this->page();
  if (!page) return;
  QMenu* menu = page->createStandardContextMenu();
  menu->setObjectName(QStringLiteral("FrameMenu"));
  // popup returns at once, so the menu must outlive this call. Closing deletes it with the actions
  // it parents and clears m_lastMenu.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QList<QAction*> actions = menu->actions();
  if (!actions.contains(page->action(QWebEnginePage::InspectElement))) {
    if (!actions.contains(page->action(QWebEnginePage::ViewSource))) menu->addSeparator();
    auto* inspect = new QAction(tr("Inspect"), menu);
    inspect->setToolTip(tr("Inspect"));
    inspect->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    // Asks for the page when triggered, not the one the menu was built from.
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
  // Comes last because the steps above use these entries as markers, Reload as an insertion point.
  // The actions leave only the menu; the page keeps them.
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
