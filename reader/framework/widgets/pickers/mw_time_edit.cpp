#include "reader/framework/widgets/pickers/mw_time_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include "reader/framework/widgets/dialogs/cmw_scale.h"

MW_TimeEdit::MW_TimeEdit(QWidget* parent) : QTimeEdit(parent) {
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
  switch (position) {
    case 0: selectSection(HourSection); break;
    case 2: selectSection(MinuteSection); break;
    case 5: selectSection(SecondSection); break;
    default: break;
  }
}

void MW_TimeEdit::cursorPositionChanged(int oldPosition, int newPosition) {
  if (newPosition == oldPosition + 1) selectSectionAt(newPosition);
}

void MW_TimeEdit::focusInEvent(QFocusEvent* event) {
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
  QApplication::sendEvent(editor, &twice);
  switch (currentSectionIndex()) {
    case 0: selectSection(HourSection); break;
    case 1: selectSection(MinuteSection); break;
    case 2: selectSection(SecondSection); break;
    default: return true;
  }
  return true;
}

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

QString MW_TimeEditStyleSheet() {
  const int b = CMW_ScaleY(57.6, CMW_Rounding::Trunc);
  const int w = static_cast<int>(b * 0.618);
  return QString::asprintf(
      "QAbstractSpinBox::down-button{subcontrol-origin: margin;subcontrol-position: center left;width:%dpx;"
      "height:%dpx;}QAbstractSpinBox::up-button{subcontrol-origin: margin;subcontrol-position: center "
      "right;width:%dpx;height:%dpx;}",
      w, b, w, b);
}

QString MW_CheckBoxStyleSheet() {
  return QString::asprintf("QCheckBox::indicator{width:%dpx;height:%dpx;}QCheckBox{font-size:12pt;}",
                           CMW_ScaleX(23.4, CMW_Rounding::Trunc), CMW_ScaleY(23.4, CMW_Rounding::Trunc));
}
