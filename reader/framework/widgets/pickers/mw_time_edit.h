// The time editor of the time and date pickers: a click or the focus selects
// a whole section (hour, minute, second) so that typing replaces it, and the
// second digit typed moves on to the next section.
#pragma once

#include <QTimeEdit>

class QCheckBox;
class QLineEdit;
class QPushButton;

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

// Parts the time and date pickers share (design lengths cut toward zero).
// A button of the pickers' row: fixed 68.4 x 57.6, named "blue".
QPushButton* MW_PickerButton(QWidget* parent, const QString& text);
// The editor as both pickers show it: "hh:mm:ss", fixed 172.8 x 57.6, no
// context menus, the step buttons at its ends, the current time.
void MW_SetupTimeEditor(MW_TimeEdit* editor);
// A row of widgets: spacing 2, margins 3.6 on every side.
void MW_LayOutButtonRow(QWidget* row, const QList<QWidget*>& widgets);
// The unknown-parts row at its design geometry: "UK:", the boxes, a spacer.
QWidget* MW_UnknownPartsRow(QWidget* parent, const QString& styleSheet, double top, double width,
                            const QString& label, const QList<QCheckBox*>& boxes);
// The clock step of a picker whose time is not touched yet: the editor
// follows the current time.
void MW_FollowClock(MW_TimeEdit* editor);
