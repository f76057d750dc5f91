// The signing layer's password pop-up: a prompt and a password field shown
// as a menu next to the control that needs it. The caller reads the line
// edit when `accepted` is set, and clears it after reading.
#pragma once

#include "reader/framework/widgets/system/cmw_message_box.h"

class QLabel;
class QLineEdit;

class signaturemenu : public CMW_Menu {
  Q_OBJECT
 public:
  signaturemenu(CRF_Reader* reader, QWidget* parent);

  QLabel* label = nullptr;
  QLineEdit* lineEdit = nullptr;
  bool accepted = false;

 public slots:
  void MenuAccept();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
