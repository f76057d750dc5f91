// The address field: a click that leaves the cursor at the end of the text
// selects the whole text, so a new address can be typed over it.
#pragma once

#include <QLineEdit>

class ZORLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
