// A script that drives a running program for the end-to-end tests: a file
// named by the environment variable VL_TEST_SCRIPT, read once the Qt
// application exists and then run line by line from the event loop, through
// the program's windows and every dialog and box they open. Every program of
// the suite starts it (vl_test_hook.h); it is built only with the tests, and
// release builds hold none of it.
//
// One command per line; blank lines and lines starting with "#" are
// skipped. Arguments are separated by blanks; an argument with blanks is
// written in double quotes (\" and \\ inside). Every command that needs a
// widget waits for it, up to the current time-out; nothing waits longer.
// Points (X Y) are in the widget's own coordinates; mouse and wheel events
// go through the window system's entry, as a real mouse's do: they reach
// whatever widget lies at the point (a child, a covering dialog), modal
// windows block them, and a press on a widget keeps the later moves.
//   timeout MS                the time-out of the following lines (default 30000, at most 600000)
//   wait SEL                  until a visible widget matches
//   gone SEL                  until no visible widget matches
//   click SEL [X Y] [right]   a mouse click (press, release) on a visible, enabled widget, at its centre or
//                             at X Y inside it; "right" clicks the right button (which opens context menus)
//   drag SEL X1 Y1 X2 Y2 [STEPS] [MS]
//                             a left-button drag on a visible, enabled widget: a press at X1 Y1 (inside it),
//                             STEPS moves in equal parts to X2 Y2 (default 10, 1 to 1000; X2 Y2 may lie
//                             outside), a release at X2 Y2, with a pause of MS ms (default 0) after each
//                             event but the last; all of it within the time-out
//   wheel SEL DY [DX] [X Y]   a mouse wheel turn over a visible, enabled widget, at its centre or at X Y:
//                             DY notches forward (away from the user; negative: back), DX notches right,
//                             120 units of angle each, at most 100 either way
//   press SEL                 a button's click or an action's trigger, also of a hidden one
//   set SEL TEXT              the text of a line edit or of an editable combo box
//   type SEL TEXT             focus on the visible widget, then one key press and release per character
//   key SEL KEY               one key press and release sent to the widget, by its name with modifiers
//                             ("Tab", "Return", "Escape", "Page_Down", "End", "Left", "Ctrl+A",
//                             "Ctrl+Shift+Z"); the window's shortcuts see it first, as a real key's
//   choose SEL TEXT           the combo box item with the text, or a mouse click on the first list row
//                             whose text (or the texts of the labels of its row widget) begins with TEXT
//   dismiss SEL               an Escape key sent to the visible widget, again until none matches;
//                             done at once when none does (a box that may have come and gone)
//   close SEL                 the window system's close request to the visible widget's window, as a
//                             window manager's close button or Alt+F4 sends it
//   settle                    until every action the script started has returned (an action that
//                             opened a dialog returns when the dialog closes)
//   expect SEL PROPERTY VALUE until the widget's property reads VALUE
//   show SEL PROPERTY         prints "PROPERTY=<value>" (maps and lists as compact JSON)
//   rows SEL [KEY]            prints "row <text>" for each row of a list widget or combo box; with KEY,
//                             the KEY member of the list row's data map instead of its text; for a
//                             tree widget every item's first column, each item before its children and
//                             indented by two blanks per level
//   grab SEL FILE             writes a PNG of the visible widget (of the whole window for a window)
//   clipboard                 prints "clipboard <text>", the clipboard's text as a JSON string
//   waitfile PATH             until the file exists and its size has stayed the same for 250 ms
//   sleep MS                  waits MS ms (0 to the time-out in effect)
//   message TEXT              until the single-instance guard received TEXT, then prints "message TEXT"
//   print TEXT                prints TEXT
//   quit                      ends the event loop (the program then ends as after its window closed)
// A selector (SEL) is one or more parts joined by ">", each part a
// descendant of a widget matched by the part before: "#name" the object
// name, "@Class" a class the widget is or inherits, "=text" the text of a
// button or label, or a window's title. Actions ("#name", "=text") match
// for press when no widget does.
// Printed lines go to the standard output. A line that does not parse, a
// file that cannot be read, a wait that runs out, a command that cannot be
// done (a point outside its widget, a file that cannot be written) or a
// program that stops answering (its event loop gets no turn) for longer
// than the line's time-out, and at least 5 s, writes
// "<program> test script: line N: ..." to the standard error and ends the
// process with exit code 3.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VL_TestScript : public QObject {
  Q_OBJECT

 public:
  struct Line {
    int number = 0;
    QString command;
    QStringList arguments;
  };

  // The script of VL_TEST_SCRIPT, started and owned by the owner (the
  // application); null when the variable is unset. An unreadable or
  // malformed script ends the process (exit code 3). The program is the
  // program's lower-case name, the first word of every error.
  static VL_TestScript* StartFromEnvironment(const QString& program, QObject* owner);
  // Parses the text; false with the error text ("line N: ...") on the first
  // bad line.
  static bool Parse(const QString& text, QList<Line>& lines, QString& error);

  VL_TestScript(QString program, QList<Line> lines, QObject* parent = nullptr);
  ~VL_TestScript() override;
  VL_TestScript(const VL_TestScript&) = delete;
  VL_TestScript& operator=(const VL_TestScript&) = delete;

  // A message the single-instance guard received from another start.
  void NoteMessage(const QString& message);

 private:
  // One event of an action, and the pause before the next one.
  struct Event {
    std::function<void()> deliver;
    int pauseMs = 0;
  };

  void Step();
  // True when the line is done; false to try again at the next tick.
  bool Run(const Line& line);
  [[noreturn]] void Fail(const Line& line, const QString& reason);
  // Runs the action's events from the event loop, each in a turn of its
  // own, so that a modal dialog or menu one opens does not stop the script
  // (the script and the next events go on in the dialog's loop). The line
  // is done once the last event has begun.
  void Dispatch(std::function<void()> action);
  void Dispatch(std::vector<Event> events);
  void DeliverFrom(std::shared_ptr<std::vector<Event>> events, size_t index);
  // The main thread's watchdog: ends the process when, once the script
  // runs, no tick came for longer than the line's time-out (at least 5 s):
  // the program is stuck outside its event loop.
  void Watch();

  QString program;
  QList<Line> lines;
  int current = 0;
  int timeoutMs = 30000;
  QElapsedTimer lineTimer;
  bool lineStarted = false;
  bool dispatched = false;
  bool lastEventStarted = false;
  int eventsRunning = 0;
  int eventsPending = 0;
  qint64 fileSize = -1;
  QElapsedTimer fileStable;
  QStringList messages;
  QTimer ticker;

  std::atomic<int> watchLimitMs{0};  // 0: not armed yet
  std::atomic<qint64> lastTickMs{0};
  std::atomic<int> currentLineNumber{0};
  std::mutex watchMutex;
  std::condition_variable watchWake;
  bool watchStop = false;
  std::thread watchdog;
};
