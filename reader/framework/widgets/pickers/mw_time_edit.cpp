/*
 * Lets a user overtype a time section by section, and builds the pieces that the picker windows
 * lay out around that editor. Focus, a mouse press and cursor movement all end in selectSection,
 * which makes a section current and selects its digits. The free functions set up the editor,
 * create the button and check box rows, and derive the result pattern from a display format. Times
 * come from MW_Now, so a replaced clock also shows up in the editor.
 */
#include "reader/framework/widgets/pickers/mw_time_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMouseEvent>

#include "reader/framework/widgets/dialogs/cmw_scale.h"
#include "reader/framework/widgets/pickers/mw_picker_support.h"

MW_TimeEdit::MW_TimeEdit(QWidget* parent) : QTimeEdit(parent) {
  // The line edit is the spin box's own child, already created by the base constructor. Mouse
  // presses go to it and not to this widget, hence the event filter.
  editor = findChild<QLineEdit*>();
  if (!editor) return;
  connect(editor, &QLineEdit::cursorPositionChanged, this, &MW_TimeEdit::cursorPositionChanged);
  editor->installEventFilter(this);
}

void MW_TimeEdit::selectSection(QDateTimeEdit::Section section) {
  setCurrentSection(section);
  const QTime now = time();
  int value = 0;
  switch (section) {
    case HourSection: value = now.hour(); break;
    case MinuteSection: value = now.minute(); break;
    case SecondSection: value = now.second(); break;
    default: break;
  }
  // Stepping selects the section's text, but without wrapping a step past the end of the range
  // does nothing. So 59 goes to 58 and back to 59, and 0 goes to 1 and back to 0. Stepping down
  // first from 0 would stay at 0 and then end at 1.
  if (value > 0) {
    stepBy(-1);
    stepBy(1);
  } else {
    stepBy(1);
    stepBy(-1);
  }
}

void MW_TimeEdit::selectSectionAt(int position) {
  if (!editor) return;
  // These are cursor offsets in "hh:mm:ss": 2 lies just behind the hour digits and 5 just behind
  // the minute digits. Typing the second hour digit moves the cursor from 1 to 2, which selects
  // the minutes. Offset 8, behind the seconds, has no section to move on to.
  switch (position) {
    case 0: selectSection(HourSection); break;
    case 2: selectSection(MinuteSection); break;
    case 5: selectSection(SecondSection); break;
    default: break;
  }
}

void MW_TimeEdit::cursorPositionChanged(int oldPosition, int newPosition) {
  // Just a move of one place forward counts as typing; longer jumps and backward moves leave the
  // selection alone.
  if (newPosition == oldPosition + 1) selectSectionAt(newPosition);
}

void MW_TimeEdit::focusInEvent(QFocusEvent* event) {
  // The base class runs first because it makes its own choice of section on focus; the hour
  // selected afterwards is the one that stays.
  QTimeEdit::focusInEvent(event);
  emit timeSelectionChanged(true);
  if (editor) selectSection(HourSection);
}

bool MW_TimeEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor || event->type() != QEvent::MouseButtonPress) return false;
  emit timeSelectionChanged(true);
  const auto* press = static_cast<QMouseEvent*>(event);
  // A double click puts the section under the pointer current.
  QMouseEvent twice(QEvent::MouseButtonDblClick, press->localPos(), press->button(), press->buttons(),
                    press->modifiers());
  // This event passes through the same filter again, but its type is not MouseButtonPress, so it
  // goes on to the line edit and does not recurse.
  QApplication::sendEvent(editor, &twice);
  switch (currentSectionIndex()) {
    case 0: selectSection(HourSection); break;
    case 1: selectSection(MinuteSection); break;
    case 2: selectSection(SecondSection); break;
    default: return true;
  }
  // The original press is swallowed; otherwise the line edit would place its cursor and undo the
  // selection.
  return true;
}

// The search is case-sensitive, so "MM" for the month is not taken for minutes. "yyyy-MM-dd h:mm"
// gives "HH:mm", or "HH:UK" with the minutes unknown; "ss" alone gives no leading colon.
QString MW_TimePattern(const QString& format, bool hourUnknown, bool minuteUnknown, bool secondUnknown) {
  QString pattern;
  if (format.contains(QLatin1Char('H')) || format.contains(QLatin1Char('h')))
    pattern += hourUnknown ? QStringLiteral("UK") : QStringLiteral("HH");
  if (format.contains(QLatin1String("mm"))) {
    if (!pattern.isEmpty()) pattern += QLatin1Char(':');
    pattern += minuteUnknown ? QStringLiteral("UK") : QStringLiteral("mm");
  }
  if (format.contains(QLatin1String("ss"))) {
    if (!pattern.isEmpty()) pattern += QLatin1Char(':');
    pattern += secondUnknown ? QStringLiteral("UK") : QStringLiteral("ss");
  }
  return pattern;
}

QString MW_TimeEditorFormat(const QString& format) {
  return format.contains(QLatin1String("ss")) ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
}

namespace {

int X(double length) { return CMW_ScaleX(length, CMW_Rounding::Trunc); }
int Y(double length) { return CMW_ScaleY(length, CMW_Rounding::Trunc); }

}  // namespace

QPushButton* MW_PickerButton(QWidget* parent, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setFixedSize(X(68.4), Y(57.6));
  button->setObjectName(QStringLiteral("blue"));
  return button;
}

void MW_SetupTimeEditor(MW_TimeEdit* editor) {
  editor->setDisplayFormat(QStringLiteral("hh:mm:ss"));
  editor->setFixedSize(X(172.8), Y(57.6));
  if (editor->textEditor()) editor->textEditor()->setContextMenuPolicy(Qt::NoContextMenu);
  editor->setContextMenuPolicy(Qt::NoContextMenu);
  const int b = Y(57.6);
  // A button height of 57 gives a width of 35, since 57 * 0.618 = 35.2 is cut to an integer.
  const int w = static_cast<int>(b * 0.618);
  editor->setStyleSheet(QString::asprintf(
      "QAbstractSpinBox::down-button{subcontrol-origin: margin;subcontrol-position: center left;width:%dpx;"
      "height:%dpx;}QAbstractSpinBox::up-button{subcontrol-origin: margin;subcontrol-position: center "
      "right;width:%dpx;height:%dpx;}",
      w, b, w, b));
  editor->setTime(MW_Now());
}

void MW_LayOutButtonRow(QWidget* row, const QList<QWidget*>& widgets) {
  auto* layout = new QHBoxLayout(row);
  layout->setSpacing(2);
  layout->setContentsMargins(X(3.6), Y(3.6), X(3.6), Y(3.6));
  for (QWidget* widget : widgets) layout->addWidget(widget);
}

QWidget* MW_UnknownPartsRow(QWidget* parent, const QString& styleSheet, double top, double width,
                            const QString& label, const QList<QCheckBox*>& boxes) {
  auto* row = new QWidget(parent);
  row->setStyleSheet(styleSheet);
  row->setGeometry(0, Y(top), X(width), Y(43.2));
  auto* layout = new QHBoxLayout(row);
  layout->setSpacing(X(7.2));
  layout->setContentsMargins(X(7.2), 0, X(7.2), 0);
  layout->addWidget(new QLabel(label, row));
  const QString boxStyle =
      QString::asprintf("QCheckBox::indicator{width:%dpx;height:%dpx;}QCheckBox{font-size:12pt;}", X(23.4), Y(23.4));
  for (QCheckBox* box : boxes) {
    // The row becomes the parent and so the owner of the boxes, whatever parent they were created
    // with.
    box->setParent(row);
    box->setStyleSheet(boxStyle);
    layout->addWidget(box);
  }
  // Takes up the leftover width, so that the label and boxes stay together at the left.
  auto* spacer = new QWidget(row);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(spacer);
  return row;
}

void MW_FollowClock(MW_TimeEdit* editor) {
  const QTime now = MW_Now();
  // Drops the milliseconds, so that repeated calls within one second set the same time.
  editor->setTime(QTime(now.hour(), now.minute(), now.second()));
}
