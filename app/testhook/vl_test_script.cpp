/*
 * Drives a running program from a text script for end-to-end tests. The script is read and checked
 * whole before its first line runs. A timer then calls Step, which takes the lines in order: Run
 * answers at once, asks to be tried again on the next tick, or queues actions that Dispatch and
 * DeliverFrom carry out in later turns of the event loop, so that a modal dialog opened by an
 * action does not hold up the script. A second thread, Watch, checks that the ticks keep coming. A
 * line that fails or times out ends the process through Abort.
 */
#include "app/testhook/vl_test_script.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QStyleHints>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <private/qhighdpiscaling_p.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <unistd.h>

#include "app/testhook/vl_test_hook.h"

namespace {

// The exit status of a run that Abort ends, so that a caller can tell it from the program's own
// exit codes as long as those leave 3 free.
constexpr int kScriptFailure = 3;
// How often an unfinished line is tried again; a condition that comes true is noticed about this
// much later at worst while the loop is idle.
constexpr int kTickMs = 20;
constexpr int kDefaultTimeoutMs = 30000;
constexpr int kMaxTimeoutMs = 600000;
// Qt counts wheel turns in eighths of a degree, and one notch of a usual wheel is 15 degrees: 15 *
// 8 = 120.
constexpr int kWheelNotch = 120;
constexpr int kMaxNotches = 100;
constexpr int kDefaultDragSteps = 10;
constexpr int kMaxDragSteps = 1000;
// A file whose size held this long is taken as written.
constexpr int kFileStableMs = 250;
// The least silence of the event loop that the watchdog takes for a hang.
constexpr int kWatchFloorMs = 5000;

// The flush matters twice over: a reader on a pipe gets each line as it happens, and Abort leaves
// by _exit, which drops whatever stdio still buffers.
void Say(const QString& text) {
  std::fprintf(stdout, "%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

// Written with write(2), and no stdio flush (Say flushes each line): the
// watchdog calls it from its own thread while the main thread may hold the
// stdio locks.
[[noreturn]] void Abort(const QString& program, const QString& text) {
  // The message is put together before the first write, so that it goes out in one piece unless
  // the kernel takes only part of it; the loop then sends the rest. A write error gives up the
  // text but not the exit.
  const QByteArray bytes = (program + QStringLiteral(" test script: ") + text + QLatin1Char('\n')).toUtf8();
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) break;
    done += n;
  }
  // Out at once: a failed step may sit inside a modal dialog's loop.
  ::_exit(kScriptFailure);
}

// The steady clock keeps a change of the system's time from looking like a hang to Watch, or from
// hiding one.
qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Argument counts: the fewest and the most of each command.
const std::map<QString, std::pair<int, int>>& Commands() {
  // The counts leave out the command word but include the selector: "click" goes from SEL alone
  // (1) to SEL X Y right (4). Parse refuses other counts, and ArgumentError and Run index the
  // arguments without checking again, so a count changed here has to be followed there.
  static const std::map<QString, std::pair<int, int>> commands = {
      {QStringLiteral("timeout"), {1, 1}},  {QStringLiteral("wait"), {1, 1}},     {QStringLiteral("gone"), {1, 1}},
      {QStringLiteral("click"), {1, 4}},    {QStringLiteral("press"), {1, 1}},    {QStringLiteral("set"), {2, 2}},
      {QStringLiteral("type"), {2, 2}},     {QStringLiteral("key"), {2, 2}},      {QStringLiteral("choose"), {2, 2}},
      {QStringLiteral("expect"), {3, 3}},   {QStringLiteral("show"), {2, 2}},     {QStringLiteral("rows"), {1, 2}},
      {QStringLiteral("message"), {1, 1}},  {QStringLiteral("print"), {1, 1}},    {QStringLiteral("quit"), {0, 0}},
      {QStringLiteral("settle"), {0, 0}},   {QStringLiteral("wheel"), {2, 5}},    {QStringLiteral("drag"), {5, 7}},
      {QStringLiteral("grab"), {2, 2}},     {QStringLiteral("clipboard"), {0, 0}}, {QStringLiteral("waitfile"), {1, 1}},
      {QStringLiteral("sleep"), {1, 1}},    {QStringLiteral("dismiss"), {1, 1}},  {QStringLiteral("close"), {1, 1}},
  };
  return commands;
}

bool TakesSelector(const QString& command) {
  // A command missing from this list is taken to start with a selector, and Parse then reads its
  // first argument. A new command that can come without arguments therefore has to be listed here.
  static const QStringList none = {QStringLiteral("timeout"), QStringLiteral("message"),  QStringLiteral("print"),
                                   QStringLiteral("quit"),    QStringLiteral("settle"),   QStringLiteral("clipboard"),
                                   QStringLiteral("waitfile"), QStringLiteral("sleep")};
  return !none.contains(command);
}

// Splits at blanks; double quotes keep blanks, with \" and \\ inside.
bool Tokenise(const QString& text, QStringList& tokens, QString& error) {
  // For example, type #name "a \"b\"" gives the three tokens type, #name and a "b". A pair of
  // quotes with nothing between them gives an empty token, which is how "set" clears a field. On
  // failure the tokens read so far stay in the list.
  int i = 0;
  const int n = text.size();
  while (i < n) {
    if (text[i].isSpace()) {
      ++i;
      continue;
    }
    QString token;
    if (text[i] == QLatin1Char('"')) {
      ++i;
      bool closed = false;
      while (i < n) {
        const QChar c = text[i++];
        if (c == QLatin1Char('"')) {
          closed = true;
          break;
        }
        if (c == QLatin1Char('\\')) {
          // The end of the text is tested first, so that a backslash as the last character is an
          // error and not a read past the end.
          if (i >= n || (text[i] != QLatin1Char('"') && text[i] != QLatin1Char('\\'))) {
            error = QStringLiteral("a backslash in quotes takes only \\\" or \\\\");
            return false;
          }
          token += text[i++];
          continue;
        }
        token += c;
      }
      if (!closed) {
        error = QStringLiteral("unclosed quote");
        return false;
      }
      if (i < n && !text[i].isSpace()) {
        error = QStringLiteral("text right after a closing quote");
        return false;
      }
    } else {
      while (i < n && !text[i].isSpace()) {
        // Quotes have to enclose the whole argument: a selector with a blank in it is written
        // "=Save as", not ="Save as".
        if (text[i] == QLatin1Char('"')) {
          error = QStringLiteral("a quote inside an unquoted argument");
          return false;
        }
        token += text[i++];
      }
    }
    tokens << token;
  }
  return true;
}

bool ValidSelector(const QString& selector) {
  // The split knows no escape, so a text part cannot hold ">": "=a>b" falls into "=a" and "b", and
  // "b" is refused for its missing prefix. "#dialog>=OK" gives "#dialog" and "=OK" and passes. The
  // size test also keeps part[0] off an empty part, as in "#a>>#b".
  const QStringList parts = selector.split(QLatin1Char('>'));
  for (const QString& part : parts)
    if (part.size() < 2 || !QStringLiteral("#@=").contains(part[0])) return false;
  return true;
}

bool ToInt(const QString& text, int low, int high, int& value) {
  bool ok = false;
  // The value is overwritten even when the text is refused, so a default set by the caller
  // survives only if the call is not made. Both bounds are allowed values.
  value = text.toInt(&ok);
  return ok && value >= low && value <= high;
}

// "Ctrl+Shift+Z", "Page_Down", "End": the modifiers by name, then one key
// by the toolkit's portable name or one of the spellings scripts use.
bool KeyChord(const QString& name, Qt::Key& key, Qt::KeyboardModifiers& modifiers) {
  QString keyName = name;
  modifiers = Qt::NoModifier;
  // The key itself may be "+" ("Ctrl++").
  while (true) {
    // The search starts at the second character, so a leading "+" counts as the key. "Ctrl++" is
    // cut at position 4 into "ctrl" and "+", and the remaining "+" ends the loop. "Ctrl+" leaves
    // an empty key name, which is refused below.
    const int plus = keyName.indexOf(QLatin1Char('+'), 1);
    if (plus < 0) break;
    const QString modifier = keyName.left(plus).toLower();
    if (modifier == QLatin1String("ctrl") || modifier == QLatin1String("control"))
      modifiers |= Qt::ControlModifier;
    else if (modifier == QLatin1String("shift"))
      modifiers |= Qt::ShiftModifier;
    else if (modifier == QLatin1String("alt"))
      modifiers |= Qt::AltModifier;
    else if (modifier == QLatin1String("meta"))
      modifiers |= Qt::MetaModifier;
    else
      return false;
    keyName = keyName.mid(plus + 1);
  }
  static const std::map<QString, QString> spellings = {
      {QStringLiteral("page_down"), QStringLiteral("PgDown")}, {QStringLiteral("pagedown"), QStringLiteral("PgDown")},
      {QStringLiteral("page_up"), QStringLiteral("PgUp")},     {QStringLiteral("pageup"), QStringLiteral("PgUp")},
      {QStringLiteral("escape"), QStringLiteral("Esc")},       {QStringLiteral("delete"), QStringLiteral("Del")},
      {QStringLiteral("insert"), QStringLiteral("Ins")},
  };
  if (const auto spelling = spellings.find(keyName.toLower()); spelling != spellings.end()) keyName = spelling->second;
  if (keyName.isEmpty()) return false;
  const QKeySequence sequence = QKeySequence::fromString(keyName, QKeySequence::PortableText);
  // A comma makes a sequence of several chords out of the text, which one key press cannot stand
  // for.
  if (sequence.count() != 1) return false;
  const int code = sequence[0];
  // A modifier inside the key's own name ("Ctrl") is not a key.
  if (code == 0 || code == int(Qt::Key_unknown) || (code & int(Qt::KeyboardModifierMask)) != 0) return false;
  key = static_cast<Qt::Key>(code);
  return key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta;
}

// The checks of one command's arguments past their count; the time-out in
// effect bounds the commands that take time by themselves.
QString ArgumentError(const QString& command, const QStringList& a, int timeoutMs) {
  // Parse calls this after the count and the selector have passed, so the fixed indices exist. An
  // empty result means no error. The limits are spelled out in several messages, so a changed
  // constant needs its text changed too.
  int value = 0;
  if (command == QLatin1String("timeout")) {
    if (!ToInt(a[0], 1, kMaxTimeoutMs, value)) return QStringLiteral("a time-out is 1 to 600000 ms");
  } else if (command == QLatin1String("key")) {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    if (!KeyChord(a[1], key, modifiers)) return QStringLiteral("unknown key \"%1\"").arg(a[1]);
  } else if (command == QLatin1String("click")) {
    const bool right = a.size() > 1 && a.last() == QLatin1String("right");
    // What is left besides the selector and "right" has to be no point or a whole one: "click #a 5
    // right" leaves 1 and is refused, "click #a 5 6 right" leaves 2 and passes.
    const int points = a.size() - 1 - (right ? 1 : 0);
    if (points != 0 && points != 2) return QStringLiteral("\"click\" takes SEL [X Y] [right]");
    if (points == 2 && (!ToInt(a[1], -100000, 100000, value) || !ToInt(a[2], -100000, 100000, value)))
      return QStringLiteral("\"click\" takes SEL [X Y] [right]");
  } else if (command == QLatin1String("wheel")) {
    for (int i = 1; i < a.size(); ++i)
      if (!ToInt(a[i], -100000, 100000, value)) return QStringLiteral("\"wheel\" takes SEL DY [DX] [X Y], whole numbers");
    const int dy = a[1].toInt();
    // The count alone tells DX from a point: "wheel #a -3 2" turns sideways by 2, while "wheel #a
    // -3 10 20" has no DX and aims at 10,20. Run reads the arguments by the same rule, so both
    // have to change together.
    const int dx = a.size() == 3 || a.size() == 5 ? a[2].toInt() : 0;
    if (std::abs(dy) > kMaxNotches || std::abs(dx) > kMaxNotches)
      return QStringLiteral("a wheel turn is at most 100 notches either way");
    if (dy == 0 && dx == 0) return QStringLiteral("a wheel turn of no notch");
  } else if (command == QLatin1String("drag")) {
    for (int i = 1; i <= 4; ++i)
      if (!ToInt(a[i], -100000, 100000, value))
        return QStringLiteral("\"drag\" takes SEL X1 Y1 X2 Y2 [STEPS] [MS], whole numbers");
    int steps = kDefaultDragSteps;
    if (a.size() > 5 && !ToInt(a[5], 1, kMaxDragSteps, steps)) return QStringLiteral("a drag takes 1 to 1000 steps");
    // With the default 10 steps there are 11 pauses, so 3000 ms each makes 33000 ms and is refused
    // under the default time-out of 30000 ms.
    int pause = 0;
    if (a.size() > 6 && !ToInt(a[6], 0, kMaxTimeoutMs, pause)) return QStringLiteral("a pause is 0 to 600000 ms");
    // A press, the moves and a release: a pause after each but the last.
    if (qint64(steps + 1) * pause > timeoutMs)
      return QStringLiteral("a drag of %1 ms is longer than the time-out (%2 ms)").arg(qint64(steps + 1) * pause).arg(timeoutMs);
  } else if (command == QLatin1String("sleep")) {
    if (!ToInt(a[0], 0, kMaxTimeoutMs, value)) return QStringLiteral("a sleep is 0 to 600000 ms");
    // A sleep exactly as long as the time-out is allowed, because Step looks at the time-out only
    // after Run has said that the line is not done.
    if (value > timeoutMs)
      return QStringLiteral("a sleep of %1 ms is longer than the time-out (%2 ms)").arg(value).arg(timeoutMs);
  } else if (command == QLatin1String("grab") || command == QLatin1String("waitfile")) {
    // The file name is the last argument of both commands: the second of "grab", the only one of
    // "waitfile".
    if (a.last().isEmpty()) return QStringLiteral("\"%1\" takes a file name").arg(command);
  }
  return QString();
}

// The widget's own text: a button's or label's, else a window's title.
bool TextMatches(QWidget* widget, const QString& text) {
  // The comparison is exact and takes the text as it was set, including an "&" that marks a
  // shortcut: a button set to "&Save" is matched by "=&Save".
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text() == text;
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text() == text;
  return widget->isWindow() && widget->windowTitle() == text;
}

bool PartMatches(QObject* object, const QString& part) {
  // The first character picks the kind of test, and ValidSelector has made sure that it and at
  // least one more are there.
  const QString value = part.mid(1);
  switch (part[0].toLatin1()) {
    case '#':
      return object->objectName() == value;
    case '@':
      // Base classes count too, so "@QDialog" also finds a QMessageBox.
      return object->inherits(value.toLatin1().constData());
    case '=':
      if (auto* widget = qobject_cast<QWidget*>(object)) return TextMatches(widget, value);
      if (auto* action = qobject_cast<QAction*>(object)) return action->text() == value;
      return false;
    default:
      return false;
  }
}

// Every widget of the application: the modal one's windows first, then
// the other windows, each window before its descendants.
QList<QWidget*> AllWidgets() {
  // The order decides which of several matches a command gets: with a modal dialog open, its "=OK"
  // is found before one in the window behind it.
  QList<QWidget*> windows;
  if (QWidget* modal = QApplication::activeModalWidget()) windows << modal;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (!windows.contains(top)) windows << top;
  QList<QWidget*> all;
  for (QWidget* window : windows) {
    all << window;
    // The search goes through child windows as well, so a dialog with a parent can be listed
    // twice, as a window of its own and among its parent's descendants. The Find functions take
    // one match, so the repeat makes no difference to them.
    all << window->findChildren<QWidget*>();
  }
  return all;
}

QList<QObject*> Matches(const QString& selector, bool actions) {
  // The first part is looked for in the whole application; each further part narrows the search to
  // descendants, at any depth, of what matched before. "#dialog>=OK" thus finds the widgets named
  // "dialog" and then the OK buttons below them.
  const QStringList parts = selector.split(QLatin1Char('>'));
  QList<QObject*> found;
  for (QWidget* widget : AllWidgets())
    if (PartMatches(widget, parts.first())) found << widget;
  // Actions come in here only when no widget matched and the selector has a single part; longer
  // selectors reach them in the loop below. Direct children are enough, since each widget is
  // visited itself, but an action whose parent is not a widget is not found this way.
  if (actions && found.isEmpty() && parts.size() == 1)
    for (QWidget* widget : AllWidgets())
      for (QAction* action : widget->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (PartMatches(action, parts.first()) && !found.contains(action)) found << action;
  for (int i = 1; i < parts.size(); ++i) {
    QList<QObject*> next;
    for (QObject* parent : found)
      for (QObject* child : parent->findChildren<QObject*>())
        if ((child->isWidgetType() || actions) && PartMatches(child, parts[i]) && !next.contains(child)) next << child;
    found = next;
  }
  return found;
}

QWidget* FindVisible(const QString& selector) {
  // Qt calls a widget visible only if its ancestors are shown too, but one covered by another
  // window still counts. The search starts afresh on each call, so widgets may come and go between
  // ticks.
  for (QObject* object : Matches(selector, false)) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->isVisible()) return widget;
  }
  return nullptr;
}

// A visible match first, then any.
QObject* FindAny(const QString& selector, bool actions) {
  // Lets a command work on a widget that is not on screen, such as a field on a hidden page. An
  // action is not a widget, so it can be returned only when no visible widget matched.
  const QList<QObject*> found = Matches(selector, actions);
  for (QObject* object : found)
    if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isVisible()) return widget;
  return found.isEmpty() ? nullptr : found.first();
}

QString ValueText(const QVariant& value) {
  // Gives "expect" and "show" one spelling per kind of value: a bool reads "true" or "false", a
  // list of strings "a,b", a map or other list compact JSON. A type that QVariant cannot turn into
  // a string comes out empty.
  if (value.type() == QVariant::Map || value.type() == QVariant::List)
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
  if (value.type() == QVariant::StringList) return value.toStringList().join(QLatin1Char(','));
  return value.toString();
}

// The text as a JSON string, quotes included.
QString JsonString(const QString& text) {
  // The text goes into an array of one, whose brackets are then cut off: a"b becomes ["a\"b"] and
  // then "a\"b". This leaves the escaping to Qt.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The text of a list row: the item's own, else its accessible text (a row
// whose widget is made only once it comes into view), else the labels of
// its row widget.
QString RowText(QListWidget* list, QListWidgetItem* item) {
  // "choose" compares with this text and "rows" prints it, so a row shown by "rows" can be chosen
  // by the same words. A row with none of the three sources gives an empty text.
  if (!item->text().isEmpty()) return item->text();
  const QString accessible = item->data(Qt::AccessibleTextRole).toString();
  if (!accessible.isEmpty()) return accessible;
  QStringList texts;
  if (QWidget* row = list->itemWidget(item))
    for (QLabel* label : row->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
  return texts.join(QLatin1Char(' '));
}

// The mouse as the window system reports it: the buttons held and an
// event clock that runs on by a double-click interval after each release,
// so that two clicks of a script are never taken for a double click.
struct Mouse {
  Qt::MouseButtons held = Qt::NoButton;
  ulong stamp = 0;
};
Mouse& TheMouse() {
  // One state for the whole run, so that a button pressed by one event is still held for the moves
  // after it. It has no lock: the events that use it run on the main thread.
  static Mouse mouse;
  return mouse;
}

void SendMouse(const QPointer<QWindow>& window, QPoint local, QEvent::Type type, Qt::MouseButton button) {
  if (!window) return;
  Mouse& mouse = TheMouse();
  // The buttons are updated before sending, because an event reports the state after its own
  // change: a left press carries the left button as held, its release carries none.
  if (type == QEvent::MouseButtonPress) mouse.held |= button;
  if (type == QEvent::MouseButtonRelease) mouse.held &= ~Qt::MouseButtons(button);
  qt_handleMouseEvent(window, local, window->mapToGlobal(local), mouse.held,
                      type == QEvent::MouseMove ? Qt::NoButton : button, type, Qt::NoModifier, int(++mouse.stamp));
  // With an interval of 400 ms a first click gets the stamps 1 and 2, the clock then jumps to 402,
  // and the next press gets 403, too late for a double click however fast the script runs.
  if (type == QEvent::MouseButtonRelease) mouse.stamp += ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void SendWheel(const QPointer<QWindow>& window, QPoint local, QPoint notches) {
  if (!window) return;
  // The window system interface takes native pixels, so both points are converted for screens with
  // a scale factor. The pixel delta is left empty and the turn given as an angle: -3 notches down
  // the page become (0, -360).
  const QPointF global = window->mapToGlobal(local);
  QWindowSystemInterface::handleWheelEvent(window, ++TheMouse().stamp,
                                           QHighDpi::toNativeLocalPosition(QPointF(local), window.data()),
                                           QHighDpi::toNativePixels(global, window.data()), QPoint(),
                                           notches * kWheelNotch, Qt::NoModifier, Qt::NoScrollPhase,
                                           Qt::MouseEventNotSynthesized);
  // Delivered now, in order with the mouse events around it.
  QWindowSystemInterface::flushWindowSystemEvents();
}

}  // namespace

VL_TestScript* VL_StartTestScript(const QString& program, QObject* owner) {
  return VL_TestScript::StartFromEnvironment(program, owner);
}

bool VL_TestScript::Parse(const QString& text, QList<Line>& lines, QString& error) {
  // The checks cover the complete script before a line of it runs, so a typo at the end shows at
  // start-up and not after minutes. When this returns false, the list holds only the lines before
  // the bad one.
  lines.clear();
  // Follows the time-out as the script will change it. The lines run once each in their written
  // order, so the value here is the one Run will have at the same line.
  int timeoutMs = kDefaultTimeoutMs;
  const QStringList rows = text.split(QLatin1Char('\n'));
  for (int i = 0; i < rows.size(); ++i) {
    // Trimming also drops the carriage return of a file with CRLF line ends. Skipping rows that
    // start with "#" does not clash with selectors, since a command always comes first.
    const QString row = rows[i].trimmed();
    if (row.isEmpty() || row.startsWith(QLatin1Char('#'))) continue;
    const QString where = QStringLiteral("line %1: ").arg(i + 1);
    QStringList tokens;
    QString tokenError;
    if (!Tokenise(row, tokens, tokenError)) {
      error = where + tokenError;
      return false;
    }
    Line line;
    line.number = i + 1;
    // At least one token exists, because the row is not blank. A row of only "" gives an empty
    // command, which the lookup below refuses.
    line.command = tokens.takeFirst();
    line.arguments = tokens;
    const auto command = Commands().find(line.command);
    if (command == Commands().end()) {
      error = where + QStringLiteral("unknown command \"%1\"").arg(line.command);
      return false;
    }
    const int count = line.arguments.size();
    if (count < command->second.first || count > command->second.second) {
      error = where + (command->second.first == command->second.second
                           ? QStringLiteral("\"%1\" takes %2 argument(s), %3 given")
                                 .arg(line.command)
                                 .arg(command->second.first)
                                 .arg(count)
                           : QStringLiteral("\"%1\" takes %2 to %3 arguments, %4 given")
                                 .arg(line.command)
                                 .arg(command->second.first)
                                 .arg(command->second.second)
                                 .arg(count));
      return false;
    }
    if (TakesSelector(line.command) && !ValidSelector(line.arguments.first())) {
      error = where + QStringLiteral("bad selector \"%1\" (parts \"#name\", \"@Class\" or \"=text\" joined by \">\")")
                          .arg(line.arguments.first());
      return false;
    }
    if (const QString bad = ArgumentError(line.command, line.arguments, timeoutMs); !bad.isEmpty()) {
      error = where + bad;
      return false;
    }
    // Set after the checks of the line itself, so a new time-out bounds the lines below it.
    if (line.command == QLatin1String("timeout")) timeoutMs = line.arguments.first().toInt();
    lines << line;
  }
  return true;
}

VL_TestScript* VL_TestScript::StartFromEnvironment(const QString& program, QObject* owner) {
  const QString path = QString::fromLocal8Bit(qgetenv("VL_TEST_SCRIPT"));
  if (path.isEmpty()) return nullptr;
  QFile file(path);
  // Abort does not return, so a null result means only that no script was asked for. A script that
  // cannot be read or parsed ends the program before the test could appear to pass.
  if (!file.open(QIODevice::ReadOnly)) Abort(program, QStringLiteral("cannot read %1").arg(path));
  QList<Line> lines;
  QString error;
  if (!Parse(QString::fromUtf8(file.readAll()), lines, error)) Abort(program, error);
  // The owner deletes the object, which stops the watchdog thread in its destructor.
  return new VL_TestScript(program, std::move(lines), owner);
}

VL_TestScript::VL_TestScript(QString program, QList<Line> lines, QObject* parent)
    : QObject(parent), program(std::move(program)), lines(std::move(lines)) {
  connect(&ticker, &QTimer::timeout, this, &VL_TestScript::Step);
  ticker.start(kTickMs);
  // Set before the thread starts, so that the first silence it measures counts from here. The
  // thread comes last because it uses the members from its first moment.
  lastTickMs = NowMs();
  watchdog = std::thread([this] { Watch(); });
}

VL_TestScript::~VL_TestScript() {
  {
    // The lock covers only the flag. Holding it across the join would deadlock, as Watch has to
    // take the mutex again before it can leave its wait and see the flag.
    const std::lock_guard<std::mutex> lock(watchMutex);
    watchStop = true;
  }
  watchWake.notify_all();
  if (watchdog.joinable()) watchdog.join();
}

// Messages are kept for the whole run, so a "message" line also passes on one that arrived before
// the script got to it.
void VL_TestScript::NoteMessage(const QString& message) { messages << message; }

void VL_TestScript::Watch() {
  std::unique_lock<std::mutex> lock(watchMutex);
  while (!watchStop) {
    // The wait gives up the mutex meanwhile, so Step and the destructor can set the flag. Waking
    // early does no harm, since the loop simply measures again.
    watchWake.wait_for(lock, std::chrono::milliseconds(100));
    if (watchStop) break;
    // Counts the time since Step last began. An open dialog is no silence, because its own event
    // loop goes on firing the ticker; only a main thread that does not get back to a loop is.
    const qint64 silentMs = NowMs() - lastTickMs;
    // With the default time-out this is 30000 ms; after "timeout 1000" it is the floor of 5000 ms.
    const int limitMs = watchLimitMs.load();
    if (limitMs > 0 && silentMs > limitMs)
      Abort(program,
            QStringLiteral("line %1: the program did not answer for %2 ms").arg(currentLineNumber.load()).arg(silentMs));
  }
}

void VL_TestScript::Fail(const Line& line, const QString& reason) {
  // What stood in the way: the boxes and dialogs open at the time.
  QStringList open;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    QString what = QString::fromLatin1(top->metaObject()->className());
    if (auto* box = qobject_cast<QMessageBox*>(top)) what += QStringLiteral(" \"%1\"").arg(box->text());
    open << what;
  }
  Abort(program, QStringLiteral("line %1: %2 %3: %4 (open windows: %5)")
                     .arg(line.number)
                     .arg(line.command, line.arguments.join(QLatin1Char(' ')), reason, open.join(QStringLiteral(", "))));
}

void VL_TestScript::Dispatch(std::function<void()> action) {
  std::vector<Event> events;
  events.push_back(Event{std::move(action), 0});
  Dispatch(std::move(events));
}

void VL_TestScript::Dispatch(std::vector<Event> events) {
  // Called from Run, this only queues. If the action ran inside Step, a dialog it opened would
  // keep Step from returning until the dialog closed, and the script could not operate that
  // dialog.
  dispatched = true;
  lastEventStarted = false;
  // Shared, because each timer holds the list until its event has been delivered, long after this
  // call has returned.
  auto shared = std::make_shared<std::vector<Event>>(std::move(events));
  // The whole list counts as pending at once, so "settle" cannot slip through between two moves of
  // a drag.
  eventsPending += int(shared->size());
  QTimer::singleShot(0, this, [this, shared] { DeliverFrom(shared, 0); });
}

void VL_TestScript::DeliverFrom(std::shared_ptr<std::vector<Event>> events, size_t index) {
  // An event moves from pending to running here, and no event loop turns between the two counts,
  // so a tick cannot find both at zero while it is under way.
  --eventsPending;
  // The next event is due before this one runs: a menu or dialog this one
  // opens runs a loop of its own, in which the next one then arrives.
  if (index + 1 < events->size())
    QTimer::singleShot((*events)[index].pauseMs, this, [this, events, index] { DeliverFrom(events, index + 1); });
  else
    lastEventStarted = true;
  // A count and not a flag, since deliveries nest: a press that opens a menu is still running when
  // the release arrives in the menu's loop, which makes 2.
  ++eventsRunning;
  (*events)[index].deliver();
  --eventsRunning;
}

void VL_TestScript::Step() {
  // Several lines may pass in one tick, such as a row of "print" lines; the loop leaves at the
  // first line that is not finished and comes back to it on the next tick.
  lastTickMs = NowMs();
  while (current < lines.size()) {
    const Line& line = lines[current];
    currentLineNumber = line.number;
    // Armed from the first tick on (the start-up before it is the
    // program's own), with the line's time-out, but never so tight that
    // a slow build's long turn of the loop is taken for a hang.
    watchLimitMs = std::max(timeoutMs, kWatchFloorMs);
    // Done once per line, not per try, so the time-out counts from the first try. The file size of
    // -1 makes each "waitfile" measure afresh.
    if (!lineStarted) {
      lineStarted = true;
      dispatched = false;
      fileSize = -1;
      lineTimer.start();
    }
    // A line that has dispatched something is not run again, or a click still on its way would be
    // sent once more on each tick. Until then a false from Run means another try on the next tick.
    if (!dispatched && !Run(line)) {
      // Looked at only after a failed try, so a condition that holds at the last poll still passes
      // even if the time has just run out.
      if (lineTimer.hasExpired(timeoutMs)) Fail(line, QStringLiteral("not done within %1 ms").arg(timeoutMs));
      return;
    }
    // An action runs in turns of the loop of its own; the next line starts
    // once its last event has begun (it may be sitting in a dialog it opened).
    if (dispatched && !lastEventStarted) {
      if (lineTimer.hasExpired(timeoutMs)) Fail(line, QStringLiteral("not done within %1 ms").arg(timeoutMs));
      return;
    }
    ++current;
    lineStarted = false;
  }
  // The ticks end with the script while the program runs on, so the watchdog has to end as well:
  // it would take the missing ticks for a hang. The thread itself is joined in the destructor.
  ticker.stop();
  {
    const std::lock_guard<std::mutex> lock(watchMutex);
    watchStop = true;
  }
  watchWake.notify_all();
}

bool VL_TestScript::Run(const Line& line) {
  // True means that the line is done or its action queued, false that it cannot be done yet. Reads
  // and waits are answered right here, inside the tick; actions on widgets go through Dispatch.
  // The arguments were checked by Parse, so the indices and numbers are used as they are.
  const QString& command = line.command;
  const QStringList& a = line.arguments;
  if (command == QLatin1String("timeout")) {
    timeoutMs = a[0].toInt();
    return true;
  }
  if (command == QLatin1String("print")) {
    Say(a[0]);
    return true;
  }
  if (command == QLatin1String("quit")) {
    Dispatch([this] {
      // The script is done: the shutdown that follows may take its time.
      {
        const std::lock_guard<std::mutex> lock(watchMutex);
        watchStop = true;
      }
      watchWake.notify_all();
      QCoreApplication::quit();
    });
    return true;
  }
  // Waits for the actions of earlier lines to return: a click that opened a modal dialog counts as
  // running until the dialog closes, so "settle" right after it holds until then.
  if (command == QLatin1String("settle")) return eventsRunning == 0 && eventsPending == 0;
  // Polled like the other waits, so the program's event loop keeps turning during the sleep, and
  // the sleep may last about a tick longer than asked.
  if (command == QLatin1String("sleep")) return lineTimer.elapsed() >= a[0].toInt();
  if (command == QLatin1String("message")) {
    if (!messages.contains(a[0])) return false;
    Say(QStringLiteral("message ") + a[0]);
    return true;
  }
  if (command == QLatin1String("clipboard")) {
    // As a JSON string, a text of several lines stays on one line of output.
    Say(QStringLiteral("clipboard ") + JsonString(QGuiApplication::clipboard()->text()));
    return true;
  }
  if (command == QLatin1String("waitfile")) {
    // Made anew on each try, so the size is current. A file first seen at 100 bytes starts the
    // stable timer; if it has 200 on a later tick, the timer starts over. An empty file counts
    // too, since 0 differs from -1.
    const QFileInfo info(a[0]);
    if (!info.exists() || !info.isFile()) {
      fileSize = -1;
      return false;
    }
    if (info.size() != fileSize) {
      fileSize = info.size();
      fileStable.start();
      return false;
    }
    return fileStable.elapsed() >= kFileStableMs;
  }
  if (command == QLatin1String("wait")) return FindVisible(a[0]) != nullptr;
  // Passes at once for a widget that never appeared, so a script that means to see it go has to
  // "wait" for it first.
  if (command == QLatin1String("gone")) return FindVisible(a[0]) == nullptr;
  // Escape as the user would press it, again until no such widget is left:
  // for a box that may or may not have come (a tip the program may already
  // have closed itself).
  if (command == QLatin1String("dismiss")) {
    QPointer<QWidget> widget = FindVisible(a[0]);
    if (!widget) return true;
    Dispatch([widget] {
      if (widget) QTest::keyClick(widget, Qt::Key_Escape);
    });
    return false;
  }

  if (command == QLatin1String("close")) {
    // The window system's close request, as a window manager sends it for
    // the title bar's close button or Alt+F4.
    QWidget* widget = FindVisible(a[0]);
    // The request goes to the window that contains the widget, whichever part of it was named. The
    // line passes once the request is delivered, even if the program refuses to close; a "gone"
    // after it tells.
    const QPointer<QWindow> handle = widget ? widget->window()->windowHandle() : nullptr;
    if (!handle) return false;
    Dispatch([handle] {
      if (handle) QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(handle);
    });
    return true;
  }

  if (command == QLatin1String("grab")) {
    QWidget* widget = FindVisible(a[0]);
    if (!widget) return false;
    // The widget is rendered by itself, so windows lying over it do not show in the picture. The
    // format is PNG whatever the file's extension, and a file that cannot be written fails the
    // line at once, without another try.
    const QPixmap shot = widget->grab();
    if (shot.isNull() || !shot.save(a[1], "PNG")) Fail(line, QStringLiteral("cannot write %1").arg(a[1]));
    return true;
  }

  if (command == QLatin1String("click") || command == QLatin1String("drag") || command == QLatin1String("wheel")) {
    QWidget* widget = FindVisible(a[0]);
    if (!widget || !widget->isEnabled()) return false;
    QWidget* window = widget->window();
    // The events go to the native window and Qt finds the receiver under the point, so a child
    // lying over the widget there gets the click, as with a real mouse.
    const QPointer<QWindow> handle = window->windowHandle();
    if (!handle) return false;
    // The first point given, or the centre.
    QPoint point = widget->rect().center();
    bool right = false;
    QPoint notches;
    QPoint end;
    int steps = kDefaultDragSteps;
    int pause = 0;
    if (command == QLatin1String("click")) {
      // No size test is needed here: with one argument the last one is the selector, which always
      // starts with "#", "@" or "=". "click #a right" leaves 1 and keeps the centre, "click #a 5
      // 6" leaves 3 and sets the point.
      right = a.last() == QLatin1String("right");
      if (a.size() - (right ? 1 : 0) == 3) point = QPoint(a[1].toInt(), a[2].toInt());
    } else if (command == QLatin1String("wheel")) {
      const bool sideways = a.size() == 3 || a.size() == 5;
      // The script gives the vertical turn first, while QPoint takes x first, hence the swapped
      // order.
      notches = QPoint(sideways ? a[2].toInt() : 0, a[1].toInt());
      if (a.size() >= 4) point = QPoint(a[a.size() - 2].toInt(), a[a.size() - 1].toInt());
    } else {
      point = QPoint(a[1].toInt(), a[2].toInt());
      end = QPoint(a[3].toInt(), a[4].toInt());
      if (a.size() > 5) steps = a[5].toInt();
      if (a.size() > 6) pause = a[6].toInt();
    }
    // Only the starting point has to lie inside; a drag may end outside, for example on another
    // widget. The far edges are excluded: in a widget 100 wide, x runs from 0 to 99.
    if (!widget->rect().contains(point))
      Fail(line, QStringLiteral("the point %1,%2 is outside the widget (%3x%4)")
                     .arg(point.x())
                     .arg(point.y())
                     .arg(widget->width())
                     .arg(widget->height()));
    // Mapped now, not at delivery, so a widget that moves during a drag does not bend the path.
    const QPoint local = widget->mapTo(window, point);
    std::vector<Event> events;
    if (command == QLatin1String("wheel")) {
      events.push_back(Event{[handle, local, notches] { SendWheel(handle, local, notches); }, 0});
    } else if (command == QLatin1String("click")) {
      const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
      // Press and release are two events, so that when the press opens a menu with a loop of its
      // own, the release still arrives.
      events.push_back(Event{[handle, local, button] { SendMouse(handle, local, QEvent::MouseButtonPress, button); }, 0});
      events.push_back(
          Event{[handle, local, button] { SendMouse(handle, local, QEvent::MouseButtonRelease, button); }, 0});
    } else {
      const QPoint last = widget->mapTo(window, end);
      events.push_back(
          Event{[handle, local] { SendMouse(handle, local, QEvent::MouseButtonPress, Qt::LeftButton); }, pause});
      for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing lands the last move exactly on the end: from x 10 to 110 in
        // 10 steps the moves go to 20, 30 and on to 110.
        const QPoint at = local + (last - local) * i / steps;
        events.push_back(Event{[handle, at] { SendMouse(handle, at, QEvent::MouseMove, Qt::NoButton); }, pause});
      }
      events.push_back(
          Event{[handle, last] { SendMouse(handle, last, QEvent::MouseButtonRelease, Qt::LeftButton); }, 0});
    }
    Dispatch(std::move(events));
    return true;
  }

  if (command == QLatin1String("type") || command == QLatin1String("key")) {
    QPointer<QWidget> widget = FindVisible(a[0]);
    if (!widget || !widget->isEnabled()) return false;
    if (command == QLatin1String("type")) {
      const QString text = a[1];
      // "type" takes the focus first and sends the text key by key, so it adds to what the field
      // holds; "key" sends its chord to the widget and leaves the focus alone. The guarded pointer
      // covers a widget deleted before its turn.
      Dispatch([widget, text] {
        if (!widget) return;
        widget->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(widget, text);
      });
    } else {
      Qt::Key key = Qt::Key_unknown;
      Qt::KeyboardModifiers modifiers;
      // The result can be ignored, because Parse has already refused a chord that this function
      // cannot read.
      KeyChord(a[1], key, modifiers);
      Dispatch([widget, key, modifiers] {
        if (widget) QTest::keyClick(widget, key, modifiers);
      });
    }
    return true;
  }
  if (command == QLatin1String("press")) {
    // Unlike "click" this needs no place on the screen: it calls the button or action itself, so
    // it also works when the button is hidden or covered, or the action's menu is closed. A
    // disabled one is waited for.
    QPointer<QObject> object = FindAny(a[0], true);
    if (auto* button = qobject_cast<QAbstractButton*>(object.data())) {
      if (!button->isEnabled()) return false;
      Dispatch([object] {
        if (auto* b = qobject_cast<QAbstractButton*>(object.data())) b->click();
      });
      return true;
    }
    if (auto* action = qobject_cast<QAction*>(object.data())) {
      if (!action->isEnabled()) return false;
      Dispatch([object] {
        if (auto* act = qobject_cast<QAction*>(object.data())) act->trigger();
      });
      return true;
    }
    return false;
  }
  if (command == QLatin1String("set")) {
    // Dispatched like the other actions: a slot of the change may open a
    // dialog.
    QPointer<QObject> object = FindAny(a[0], false);
    const QString text = a[1];
    // Replaces the whole text through the setter, so QLineEdit emits textChanged but not
    // textEdited; a program that listens to the latter needs "type". A combo box that is not
    // editable is left to "choose".
    if (qobject_cast<QLineEdit*>(object.data())) {
      Dispatch([object, text] {
        if (auto* edit = qobject_cast<QLineEdit*>(object.data())) edit->setText(text);
      });
      return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(object.data()); combo && combo->isEditable()) {
      Dispatch([object, text] {
        if (auto* box = qobject_cast<QComboBox*>(object.data())) box->setCurrentText(text);
      });
      return true;
    }
    return false;
  }
  if (command == QLatin1String("choose")) {
    QObject* object = FindAny(a[0], false);
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
      // The combo box needs the exact text, case included, and need not be visible. An entry that
      // is not there yet is waited for.
      const int index = combo->findText(a[1]);
      if (index < 0) return false;
      QPointer<QComboBox> box = combo;
      Dispatch([box, index] {
        if (box) box->setCurrentIndex(index);
      });
      return true;
    }
    auto* list = qobject_cast<QListWidget*>(object);
    // The list has to be visible, because the row is chosen by a mouse click at its place on the
    // screen.
    if (!list || !list->isVisible()) return false;
    for (int row = 0; row < list->count(); ++row) {
      QListWidgetItem* item = list->item(row);
      // The first row that starts with the text wins, so "Item 1" also takes an "Item 10" standing
      // above it.
      if (!RowText(list, item).startsWith(a[1])) continue;
      // Scrolled before measuring: the rectangle is relative to the viewport, and the centre of a
      // row out of view would lie outside it.
      list->scrollToItem(item);
      const QPoint centre = list->visualItemRect(item).center();
      QPointer<QWidget> viewport = list->viewport();
      Dispatch([viewport, centre] {
        if (viewport) QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre);
      });
      return true;
    }
    return false;
  }
  if (command == QLatin1String("expect") || command == QLatin1String("show")) {
    QObject* object = FindAny(a[0], false);
    if (!object) return false;
    // An unknown property gives an invalid value, which keeps the line waiting up to its time-out.
    // "expect" likewise tries again until the value matches, so it can follow a change still under
    // way, while "show" prints the first valid value.
    const QVariant value = object->property(a[1].toLatin1().constData());
    if (!value.isValid()) return false;
    if (command == QLatin1String("expect")) return ValueText(value) == a[2];
    Say(a[1] + QLatin1Char('=') + ValueText(value));
    return true;
  }
  if (command == QLatin1String("rows")) {
    // Prints what is there at this moment, and an empty list passes without output, so a script
    // has to wait for the filling by other means. With a second argument a list prints that key of
    // the map in each item's user data; combo boxes and trees ignore it.
    QObject* object = FindAny(a[0], false);
    if (auto* list = qobject_cast<QListWidget*>(object)) {
      for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        Say(QStringLiteral("row ") + (a.size() > 1 ? ValueText(item->data(Qt::UserRole).toMap().value(a[1]))
                                                   : RowText(list, item)));
      }
      return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
      for (int row = 0; row < combo->count(); ++row) Say(QStringLiteral("row ") + combo->itemText(row));
      return true;
    }
    // A tree: every item, each before its children, indented by two blanks a level.
    if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
      for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        // Counts the ancestors: a top-level item has none and no indent, a grandchild has two and
        // gets four blanks.
        for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++depth;
        Say(QStringLiteral("row ") + QString(2 * depth, QLatin1Char(' ')) + (*it)->text(0));
      }
      return true;
    }
    return false;
  }
  // A command entered in Commands() but not handled above ends here and runs into its time-out.
  return false;
}
