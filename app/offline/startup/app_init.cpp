/*
 * Moves widgets marked "canMove" by remembering on the press where the mouse gripped them and
 * keeping that distance on each move.
 */
#include "app/offline/startup/app_init.h"

#include <QMouseEvent>
#include <QWidget>

AppInit* AppInit::instance() {
  // Outlives the application, which may consult its filters up to its last
  // event.
  static AppInit filter;
  return &filter;
}

bool AppInit::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->property("canMove").toBool()) return QObject::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      pressed = true;
      // A press at (500, 300) on a window at (400, 250) stores (100, 50); a move to (520, 310)
      // then puts the window at (420, 260).
      offset = mouse->globalPos() - widget->pos();
      return true;
    }
    case QEvent::MouseButtonRelease:
      pressed = false;
      return true;
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (!pressed || !(mouse->buttons() & Qt::LeftButton)) break;
      widget->move(mouse->globalPos() - offset);
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
