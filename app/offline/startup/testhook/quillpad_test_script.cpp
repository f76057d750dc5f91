/*
 * Plays a text script against the running user interface. Parse turns the text into checked lines,
 * and a timer then calls Step, which hands the current line to Run until it succeeds or its time
 * is up. Run finds widgets by selector and either answers at once or queues an action through
 * Dispatch, so the script keeps going while an action sits in a modal dialog. Step and Dispatch
 * share the flags that say whether the current line has queued its action and whether that action
 * has begun. A failure ends the process with kScriptFailure.
 */
#include "app/offline/startup/testhook/quillpad_test_script.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <map>

#include <unistd.h>

namespace {

constexpr int kScriptFailure = 3;
// Conditions are polled, so a change on screen is noticed about one tick late.
constexpr int kTickMs = 20;

void Say(const QString& text) {
  std::fprintf(stdout, "%s\n", text.toUtf8().constData());
  // Flushed line by line, so that a reader on a pipe sees the output while the program is still
  // running.
  std::fflush(stdout);
}

[[noreturn]] void Abort(const QString& text) {
  std::fprintf(stderr, "quillpad test script: %s\n", text.toUtf8().constData());
  std::fflush(stderr);
  // _exit() does not flush stdio buffers or run destructors, so earlier output has to be pushed
  // out here.
  std::fflush(stdout);
  // Out at once: a failed step may sit inside a modal dialog's loop.
  ::_exit(kScriptFailure);
}

// Argument counts: the fewest and the most of each command.
const std::map<QString, std::pair<int, int>>& Commands() {
  // "rows" is the one command with an optional argument: a selector, then perhaps a key.
  static const std::map<QString, std::pair<int, int>> commands = {
      {QStringLiteral("timeout"), {1, 1}}, {QStringLiteral("wait"), {1, 1}},   {QStringLiteral("gone"), {1, 1}},
      {QStringLiteral("click"), {1, 1}},   {QStringLiteral("press"), {1, 1}},  {QStringLiteral("set"), {2, 2}},
      {QStringLiteral("type"), {2, 2}},    {QStringLiteral("key"), {2, 2}},    {QStringLiteral("choose"), {2, 2}},
      {QStringLiteral("expect"), {3, 3}},  {QStringLiteral("show"), {2, 2}},   {QStringLiteral("rows"), {1, 2}},
      {QStringLiteral("message"), {1, 1}}, {QStringLiteral("print"), {1, 1}},  {QStringLiteral("quit"), {0, 0}},
      {QStringLiteral("settle"), {0, 0}},
  };
  return commands;
}

// Splits at blanks; double quotes keep blanks, with \" and \\ inside.
bool Tokenise(const QString& text, QStringList& tokens, QString& error) {
  int i = 0;
  const int n = text.size();
  while (i < n) {
    if (text[i].isSpace()) {
      ++i;
      continue;
    }
    QString token;
    // A quoted token may be empty, so set #field "" clears a field. Text with blanks needs the
    // quotes around the whole argument, as in "=Log in".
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
      // Refuses "a"b, which could otherwise be read as one token or two.
      if (i < n && !text[i].isSpace()) {
        error = QStringLiteral("text right after a closing quote");
        return false;
      }
    } else {
      while (i < n && !text[i].isSpace()) {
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

// A part is a prefix and at least one more character: "@QDialog>#ok" passes, "#ok>" does not,
// because its second part is empty. Text containing ">" cannot be selected, as it is split there.
// Matches and PartMatches rely on this check when they look at a part's first character.
bool ValidSelector(const QString& selector) {
  const QStringList parts = selector.split(QLatin1Char('>'));
  for (const QString& part : parts)
    if (part.size() < 2 || !QStringLiteral("#@=").contains(part[0])) return false;
  return true;
}

// Exactly one key combination: "Ctrl+S" passes, "Ctrl+K, Ctrl+S" counts two and does not. Run
// later takes the first element of the same parse without checking again.
bool ValidKey(const QString& name) {
  const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
  return sequence.count() == 1 && sequence[0] != 0 && sequence[0] != int(Qt::Key_unknown);
}

// The widget's own text: a button's or label's, else a window's title.
bool TextMatches(QWidget* widget, const QString& text) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text() == text;
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text() == text;
  return widget->isWindow() && widget->windowTitle() == text;
}

bool PartMatches(QObject* object, const QString& part) {
  const QString value = part.mid(1);
  switch (part[0].toLatin1()) {
    case '#':
      return object->objectName() == value;
    case '@':
      // Subclasses match too, so "@QDialog" finds any dialog derived from it.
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
  QList<QWidget*> windows;
  // The modal window leads so that a name present both in it and in a window behind it resolves to
  // the one the user could reach.
  if (QWidget* modal = QApplication::activeModalWidget()) windows << modal;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (!windows.contains(top)) windows << top;
  QList<QWidget*> all;
  for (QWidget* window : windows) {
    all << window;
    // A dialog with a parent is a top-level window as well as a descendant and can be listed
    // twice; the finders below take the first fitting entry.
    all << window->findChildren<QWidget*>();
  }
  return all;
}

// The first part is looked up among all widgets, and each further part among the descendants, at
// any depth, of what was found so far. With "@QDialog>#ok", only an "ok" inside a dialog remains.
// If a part finds nothing, the result stays empty.
QList<QObject*> Matches(const QString& selector, bool actions) {
  const QStringList parts = selector.split(QLatin1Char('>'));
  QList<QObject*> found;
  for (QWidget* widget : AllWidgets())
    if (PartMatches(widget, parts.first())) found << widget;
  // Actions are tried only when no widget fits, so a button wins over a menu action with the same
  // text.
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
  for (QObject* object : Matches(selector, false)) {
    auto* widget = qobject_cast<QWidget*>(object);
    // isVisible() also needs every ancestor to be shown, so a widget on a page that is not showing
    // does not count.
    if (widget && widget->isVisible()) return widget;
  }
  return nullptr;
}

// A visible match first, then any.
QObject* FindAny(const QString& selector, bool actions) {
  const QList<QObject*> found = Matches(selector, actions);
  for (QObject* object : found)
    if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isVisible()) return widget;
  return found.isEmpty() ? nullptr : found.first();
}

// Gives the text that "expect" compares with: a boolean becomes "true" or "false", a string list
// is joined by commas, and maps and lists become compact JSON.
QString ValueText(const QVariant& value) {
  if (value.type() == QVariant::Map || value.type() == QVariant::List)
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
  if (value.type() == QVariant::StringList) return value.toStringList().join(QLatin1Char(','));
  return value.toString();
}

// The text of a list row: the item's own, else the labels of its row widget.
QString RowText(QListWidget* list, QListWidgetItem* item) {
  if (!item->text().isEmpty()) return item->text();
  QStringList texts;
  if (QWidget* row = list->itemWidget(item))
    for (QLabel* label : row->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
  return texts.join(QLatin1Char(' '));
}

}  // namespace

// Checks the whole script before anything runs, so that Run can index its arguments and use their
// values without testing them. On an error, lines keeps the rows accepted up to then, and the
// caller should go by the result.
bool QuillpadTestScript::Parse(const QString& text, QList<Line>& lines, QString& error) {
  lines.clear();
  const QStringList rows = text.split(QLatin1Char('\n'));
  for (int i = 0; i < rows.size(); ++i) {
    const QString row = rows[i].trimmed();
    // "#" also begins a name selector, but there is no clash: a row starts with its command, so a
    // selector is never first.
    if (row.isEmpty() || row.startsWith(QLatin1Char('#'))) continue;
    const QString where = QStringLiteral("line %1: ").arg(i + 1);
    QStringList tokens;
    QString tokenError;
    if (!Tokenise(row, tokens, tokenError)) {
      error = where + tokenError;
      return false;
    }
    Line line;
    // Counts blank and comment rows too, so the number matches what a text editor shows.
    line.number = i + 1;
    // A trimmed row that is not empty yields at least one token, so there is one to take.
    line.command = tokens.takeFirst();
    line.arguments = tokens;
    const auto command = Commands().find(line.command);
    if (command == Commands().end()) {
      error = where + QStringLiteral("unknown command \"%1\"").arg(line.command);
      return false;
    }
    const int count = line.arguments.size();
    if (count < command->second.first || count > command->second.second) {
      error = where + QStringLiteral("\"%1\" takes %2 argument(s), %3 given")
                          .arg(line.command)
                          .arg(command->second.first)
                          .arg(count);
      return false;
    }
    // A new command whose first argument is not a selector has to be added here, or its argument
    // is refused as a bad one.
    const bool noSelector = line.command == QLatin1String("timeout") || line.command == QLatin1String("message") ||
                            line.command == QLatin1String("print") || line.command == QLatin1String("quit") ||
                            line.command == QLatin1String("settle");
    if (!noSelector && !ValidSelector(line.arguments.first())) {
      error = where + QStringLiteral("bad selector \"%1\" (parts \"#name\", \"@Class\" or \"=text\" joined by \">\")")
                          .arg(line.arguments.first());
      return false;
    }
    if (line.command == QLatin1String("timeout")) {
      bool ok = false;
      const int ms = line.arguments.first().toInt(&ok);
      if (!ok || ms <= 0 || ms > 600000) {
        error = where + QStringLiteral("a time-out is 1 to 600000 ms");
        return false;
      }
    }
    if (line.command == QLatin1String("key") && !ValidKey(line.arguments[1])) {
      error = where + QStringLiteral("unknown key \"%1\"").arg(line.arguments[1]);
      return false;
    }
    lines << line;
  }
  return true;
}

std::unique_ptr<QuillpadTestScript> QuillpadTestScript::StartFromEnvironment() {
  const QString path = QString::fromLocal8Bit(qgetenv("QUILLPAD_TEST_SCRIPT"));
  // Without the variable there is no script and the program runs as usual; a script that is named
  // but cannot be read or parsed stops the process instead.
  if (path.isEmpty()) return nullptr;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) Abort(QStringLiteral("cannot read %1").arg(path));
  QList<Line> lines;
  QString error;
  if (!Parse(QString::fromUtf8(file.readAll()), lines, error)) Abort(error);
  return std::make_unique<QuillpadTestScript>(std::move(lines));
}

// Ticking starts with construction, but Step runs only while an event loop does. The nested loop
// of a modal dialog counts, and that is how the script reaches into such dialogs.
QuillpadTestScript::QuillpadTestScript(QList<Line> lines) : lines(std::move(lines)) {
  connect(&ticker, &QTimer::timeout, this, &QuillpadTestScript::Step);
  ticker.start(kTickMs);
}

// Messages are kept from the start, so a "message" line succeeds whether its text came before or
// after the line was reached.
void QuillpadTestScript::NoteMessage(const QString& message) { messages << message; }

void QuillpadTestScript::Fail(const Line& line, const QString& reason) {
  // What stood in the way: the boxes and dialogs open at the time.
  QStringList open;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    QString what = QString::fromLatin1(top->metaObject()->className());
    if (auto* box = qobject_cast<QMessageBox*>(top)) what += QStringLiteral(" \"%1\"").arg(box->text());
    open << what;
  }
  Abort(QStringLiteral("line %1: %2 %3: %4 (open windows: %5)")
            .arg(line.number)
            .arg(line.command, line.arguments.join(QLatin1Char(' ')), reason, open.join(QStringLiteral(", "))));
}

// Queues the action for a later turn of the event loop. Called straight from Step, a click that
// opens a modal dialog would not return, and the lines meant for that dialog would never run. With
// this object as the context, a queued action is dropped if the script is destroyed first.
void QuillpadTestScript::Dispatch(std::function<void()> action) {
  dispatched = true;
  actionStarted = false;
  QTimer::singleShot(0, this, [this, action = std::move(action)] {
    actionStarted = true;
    // Stays raised while the action is stuck in a dialog's loop. A click that opens a dialog makes
    // it 1, a click on that dialog's button makes it 2, and it falls back to 0 once both have
    // returned.
    ++actionsRunning;
    action();
    --actionsRunning;
  });
}

void QuillpadTestScript::Step() {
  // Lines that are done at once follow each other within one tick; the first that must wait ends
  // the tick and is tried again on the next.
  while (current < lines.size()) {
    const Line& line = lines[current];
    if (!lineStarted) {
      lineStarted = true;
      dispatched = false;
      lineTimer.start();
    }
    // Once an action is queued, Run is not called again for this line, so waiting for the action
    // to begin cannot repeat it. The time limit covers only the wait for Run to succeed.
    if (!dispatched && !Run(line)) {
      if (lineTimer.hasExpired(timeoutMs))
        Fail(line, QStringLiteral("not done within %1 ms").arg(timeoutMs));
      return;
    }
    // An action runs in its own turn of the loop; the next line starts
    // once it has begun (it may be sitting in a dialog it opened).
    if (dispatched && !actionStarted) return;
    ++current;
    lineStarted = false;
  }
  // The program itself goes on after the last line; only a "quit" line asks it to end.
  ticker.stop();
}

// True means done or queued, false means not yet. Since false leads to another call on the next
// tick, a path that returns false must not have printed or queued anything.
bool QuillpadTestScript::Run(const Line& line) {
  const QString& command = line.command;
  const QStringList& a = line.arguments;
  if (command == QLatin1String("timeout")) {
    // Applies to the following lines until the next "timeout".
    timeoutMs = a[0].toInt();
    return true;
  }
  if (command == QLatin1String("print")) {
    Say(a[0]);
    return true;
  }
  if (command == QLatin1String("quit")) {
    Dispatch([] { QCoreApplication::quit(); });
    return true;
  }
  // Waits until each started action has returned, including those that opened dialogs.
  if (command == QLatin1String("settle")) return actionsRunning == 0;
  if (command == QLatin1String("message")) {
    // The message is not used up, so a second line with the same text succeeds on the same
    // message.
    if (!messages.contains(a[0])) return false;
    Say(QStringLiteral("message ") + a[0]);
    return true;
  }
  if (command == QLatin1String("wait")) return FindVisible(a[0]) != nullptr;
  // Also true for a widget that never existed, so a "wait" before it is needed to prove that
  // something went away.
  if (command == QLatin1String("gone")) return FindVisible(a[0]) == nullptr;

  if (command == QLatin1String("click") || command == QLatin1String("type") || command == QLatin1String("key")) {
    // Held through a QPointer because the widget may be deleted between this tick and the turn in
    // which the action runs.
    QPointer<QWidget> widget = FindVisible(a[0]);
    // A disabled widget ignores input, so the line waits for it to be enabled rather than lose the
    // click or key.
    if (!widget || !widget->isEnabled()) return false;
    if (command == QLatin1String("click")) {
      Dispatch([widget] {
        if (widget) QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
      });
    } else if (command == QLatin1String("type")) {
      const QString text = a[1];
      Dispatch([widget, text] {
        if (!widget) return;
        widget->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(widget, text);
      });
    } else {
      const int code = QKeySequence::fromString(a[1], QKeySequence::PortableText)[0];
      // Key and modifiers share one integer: "Ctrl+S" splits into Key_S and the control modifier.
      const auto key = static_cast<Qt::Key>(code & ~int(Qt::KeyboardModifierMask));
      const auto modifiers = static_cast<Qt::KeyboardModifiers>(code & int(Qt::KeyboardModifierMask));
      Dispatch([widget, key, modifiers] {
        if (widget) QTest::keyClick(widget, key, modifiers);
      });
    }
    return true;
  }
  if (command == QLatin1String("press")) {
    // Unlike "click", this sends no mouse event and does not need the target to be visible, so it
    // can trigger an action in a closed menu.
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
    if (qobject_cast<QLineEdit*>(object.data())) {
      Dispatch([object, text] {
        // setText() emits textChanged but not textEdited; code that listens for the latter needs
        // "type".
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
      const int index = combo->findText(a[1]);
      // The entry may not have been filled in yet, so a missing text is retried until the time
      // limit.
      if (index < 0) return false;
      QPointer<QComboBox> box = combo;
      Dispatch([box, index] {
        if (box) box->setCurrentIndex(index);
      });
      return true;
    }
    auto* list = qobject_cast<QListWidget*>(object);
    if (!list || !list->isVisible()) return false;
    for (int row = 0; row < list->count(); ++row) {
      QListWidgetItem* item = list->item(row);
      // Rows match by prefix and the first one wins: with rows "S001 A" and "S0012 B", "S001"
      // takes the former, while "S0012" is needed for the latter.
      if (!RowText(list, item).startsWith(a[1])) continue;
      // Scrolling comes before the rectangle is read, because the click uses viewport coordinates
      // and a row out of view has none that could be hit.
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
    const QVariant value = object->property(a[1].toLatin1().constData());
    // An unknown property name gives an invalid value, so a misspelt one shows up as a time-out.
    if (!value.isValid()) return false;
    // A different value is not an immediate failure; the comparison is repeated until it holds or
    // time runs out.
    if (command == QLatin1String("expect")) return ValueText(value) == a[2];
    Say(a[1] + QLatin1Char('=') + ValueText(value));
    return true;
  }
  if (command == QLatin1String("rows")) {
    QObject* object = FindAny(a[0], false);
    if (auto* list = qobject_cast<QListWidget*>(object)) {
      // Prints what is there at this moment. An empty list succeeds without output, so a script
      // should first wait for the rows it wants to see.
      for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        // With a second argument, the item's user data is read as a map and the value under that
        // key is printed; a missing key prints an empty value.
        Say(QStringLiteral("row ") + (a.size() > 1 ? ValueText(item->data(Qt::UserRole).toMap().value(a[1]))
                                                   : RowText(list, item)));
      }
      return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
      for (int row = 0; row < combo->count(); ++row) Say(QStringLiteral("row ") + combo->itemText(row));
      return true;
    }
    return false;
  }
  // Reached only by a command that Commands() lists but no branch above handles; such a line would
  // end in a time-out.
  return false;
}
