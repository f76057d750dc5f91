// The application-wide event filter that lets frameless windows be dragged
// with the left mouse button: a widget whose dynamic property "canMove" is
// true follows the mouse from a left-button press to the next release. Any
// other object, and a widget whose "canMove" is missing or false, gets its
// events untouched.
#pragma once

#include <QObject>
#include <QPoint>

class AppInit : public QObject {
  Q_OBJECT
 public:
  // The process-wide filter, made without parent on the first call (GUI
  // thread); it lives until the process ends.
  static AppInit* instance();

  // True when the event was consumed: a left-button press on a movable
  // widget (the drag starts), a release of any button on it (the drag ends),
  // a move with the left button held during a drag (the widget follows).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AppInit() = default;

  // One drag at a time in the whole process.
  bool pressed = false;
  QPoint offset;
};
