// The time editor of the time and date pickers: a click or the focus selects
// a whole section (hour, minute, second) so that typing replaces it, and the
// second digit typed moves on to the next section.
#pragma once

#include <QTimeEdit>

class QCheckBox;
class QLineEdit;

class MW_TimeEdit : public QTimeEdit {
  Q_OBJECT
 public:
  explicit MW_TimeEdit(QWidget* parent = nullptr);
  QLineEdit* textEditor() const { return editor; }

  // Makes the section current and selects its text by stepping away and
  // back; the value ends as it was.
  void selectSection(QDateTimeEdit::Section section);
  // Position 0 hour, 2 minute, 5 second; any other does nothing.
  void selectSectionAt(int position);

 signals:
  void timeSelectionChanged(bool touched);

 public slots:
  void cursorPositionChanged(int oldPosition, int newPosition);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  QLineEdit* editor = nullptr;
};

// The time part of a picker's result pattern from the tokens of a display
// format: "HH" (any of "HH", "hh", "H", "h": a 12-hour hour must not lose
// the hour), "mm", "ss", joined by ":", each "UK" when its box is checked.
// Empty when the format has none of them.
QString MW_TimePattern(const QString& format, bool hourUnknown, bool minuteUnknown, bool secondUnknown);

// "hh:mm:ss" when the format holds "ss", else "hh:mm".
QString MW_TimeEditorFormat(const QString& format);

// The style sheets of the pickers' editor and check boxes, scaled (trunc).
QString MW_TimeEditStyleSheet();
QString MW_CheckBoxStyleSheet();
