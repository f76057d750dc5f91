// A script that drives the running program for the end-to-end tests: a file
// named by the environment variable QUILLPAD_TEST_SCRIPT, read once the Qt
// application exists and then run line by line from the event loop, through
// the login dialog, the main window and every dialog and box they open.
// Built only with the tests: release builds hold none of it.
//
// One command per line; blank lines and lines starting with "#" are
// skipped. Arguments are separated by blanks; an argument with blanks is
// written in double quotes (\" and \\ inside). Every command that needs a
// widget waits for it, up to the current time-out; nothing waits longer.
//   timeout MS                the time-out of the following lines (default 30000)
//   wait SEL                  until a visible widget matches
//   gone SEL                  until no visible widget matches
//   click SEL                 a left mouse click at the centre of a visible, enabled widget
//   press SEL                 a button's click or an action's trigger, also of a hidden one
//   set SEL TEXT              the text of a line edit or of an editable combo box
//   type SEL TEXT             focus on the visible widget, then one key press and release per character
//   key SEL KEY               one key press and release, by its name ("Tab", "Return", "Escape")
//   choose SEL TEXT           the combo box item with the text, or a mouse click on the first list row
//                             whose text (or the texts of the labels of its row widget) begins with TEXT
//   settle                    until every action the script started has returned (an action that
//                             opened a dialog returns when the dialog closes)
//   expect SEL PROPERTY VALUE until the widget's property reads VALUE
//   show SEL PROPERTY         prints "PROPERTY=<value>" (maps and lists as compact JSON)
//   rows SEL [KEY]            prints "row <text>" for each row of a list widget or combo box; with KEY,
//                             the KEY member of the list row's data map instead of its text
//   message TEXT              until the single-instance guard received TEXT, then prints "message TEXT"
//   print TEXT                prints TEXT
//   quit                      ends the event loop (the program then ends as after its window closed)
// A selector (SEL) is one or more parts joined by ">", each part a
// descendant of a widget matched by the part before: "#name" the object
// name, "@Class" a class the widget is or inherits, "=text" the text of a
// button or label, or a window's title. Actions ("#name", "=text") match
// for press when no widget does.
// Printed lines go to the standard output. A line that does not parse, a
// file that cannot be read, or a wait that runs out writes
// "quillpad test script: line N: ..." to the standard error and ends the
// process with exit code 3.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QuillpadTestScript : public QObject {
  Q_OBJECT

 public:
  struct Line {
    int number = 0;
    QString command;
    QStringList arguments;
  };

  // The script of QUILLPAD_TEST_SCRIPT, started; null when the variable is
  // unset. An unreadable or malformed script ends the process (exit code 3).
  static std::unique_ptr<QuillpadTestScript> StartFromEnvironment();
  // Parses the text; false with the error text on the first bad line.
  static bool Parse(const QString& text, QList<Line>& lines, QString& error);

  explicit QuillpadTestScript(QList<Line> lines);

  // A message the single-instance guard received from another start.
  void NoteMessage(const QString& message);

 private:
  void Step();
  // True when the line is done; false to try again at the next tick.
  bool Run(const Line& line);
  [[noreturn]] void Fail(const Line& line, const QString& reason);
  // Runs the action from the event loop, so that a modal dialog it opens
  // does not stop the script, which goes on in the dialog's loop.
  void Dispatch(std::function<void()> action);

  QList<Line> lines;
  int current = 0;
  int timeoutMs = 30000;
  QElapsedTimer lineTimer;
  bool lineStarted = false;
  bool dispatched = false;
  bool actionStarted = false;
  int actionsRunning = 0;
  QStringList messages;
  QTimer ticker;
};
