// The date picker: a month calendar, an optional time editor, "OK", "Clean"
// and "UK", and check boxes that mark single parts unknown
// ("2024-05-UK", "UK-05-06 14:03:UK"). Honours the reader's past and future
// date permissions.
#pragma once

#include <QCalendarWidget>
#include <QTimer>

#include "reader/framework/widgets/system/cmw_message_box.h"

class CRF_Annot;
class MW_TimeEdit;
class QCheckBox;
class QPushButton;

class MW_CalenderWidget : public QCalendarWidget {
  Q_OBJECT
 public:
  explicit MW_CalenderWidget(QWidget* parent = nullptr) : QCalendarWidget(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The calendar's locale: Chinese under "zh_CN", else English.
QLocale MW_PickerLocale();

class DateDialog : public CMW_Menu {
  Q_OBJECT
 public:
  DateDialog(CRF_Reader* reader, CRF_Annot* annot, QWidget* parent, bool withTime);
  ~DateDialog() override;

  void setFormat(const QString& format);
  // Empty after Clean.
  QString resultText() const;

  MW_CalenderWidget* calendar() const { return calendarWidget; }
  MW_TimeEdit* timeEdit() const { return editor; }
  QPushButton* ukButton() const { return uk; }
  // Year, Month, Day, Hour, Minute, Second.
  QCheckBox* unknownBox(int part) const { return boxes[part]; }

  bool withTime = false;
  bool accepted = false;
  bool cleaned = false;
  bool timeTouched = false;

 public slots:
  void onTimerOut();
  void timeSelectionChanged(bool touched);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ToggleUnknownRow(bool checked);

  QString format;
  CRF_Annot* annot = nullptr;
  MW_CalenderWidget* calendarWidget = nullptr;
  MW_TimeEdit* editor = nullptr;
  QTimer timer;
  QPushButton* uk = nullptr;
  QCheckBox* boxes[6] = {};
};
