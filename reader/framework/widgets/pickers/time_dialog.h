// The time picker: a time editor with "OK", "Clean" and "UK", and check
// boxes that mark the hour, minute or second unknown ("14:UK:UK"). It
// follows the clock until the user touches the time.
#pragma once

#include <QTimer>

#include "reader/framework/widgets/system/cmw_message_box.h"

class CRF_Annot;
class MW_TimeEdit;
class QCheckBox;
class QPushButton;

class TimeDialog : public CMW_Menu {
  Q_OBJECT
 public:
  TimeDialog(CRF_Reader* reader, CRF_Annot* annot, QWidget* parent);
  ~TimeDialog() override;

  void setFormat(const QString& format);
  // Empty after Clean.
  QString resultText() const;

  MW_TimeEdit* timeEdit() const { return editor; }
  QPushButton* ukButton() const { return uk; }
  QCheckBox* hourBox() const { return hour; }
  QCheckBox* minuteBox() const { return minute; }
  QCheckBox* secondBox() const { return second; }

  int accepted = 0;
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
  QString format = QStringLiteral("HH:mm:ss");
  CRF_Annot* annot = nullptr;
  MW_TimeEdit* editor = nullptr;
  QTimer timer;
  QPushButton* uk = nullptr;
  QCheckBox* hour = nullptr;
  QCheckBox* minute = nullptr;
  QCheckBox* second = nullptr;
};

// Shared by the time and date pickers: Escape, Backspace, Back close; Tab
// (when it counts) closes and jumps to the next or previous widget; Return
// and Enter confirm, close and go to the widget's "TAB" target. True when
// the key was taken; *confirmed is set on Return and Enter.
bool MW_PickerKey(QMenu* menu, CRF_Annot* annot, QKeyEvent* event, bool tabCounts, bool* confirmed);
// Presses, releases and double clicks inside the pop-up are taken and go no
// further, so empty parts of it never close it (true).
bool MW_AcceptMouseInside(QWidget* popup, QMouseEvent* event);
