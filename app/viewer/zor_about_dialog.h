// The about box: the product picture, the running program's product line and
// the credits of the libraries the deliverable links.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CRF_Reader;

class Ui_ZorAboutDialog {
 public:
  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);

  QLabel* label = nullptr;  // the product picture
  QLabel* productLabel = nullptr;
  QTextEdit* creditsTextEdit = nullptr;
  QPushButton* okPushButton = nullptr;
  QLabel* label_9 = nullptr;
};

class ZorAboutDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  // The reader may be null.
  ZorAboutDialog(CRF_Reader* reader, QWidget* parent);
  ~ZorAboutDialog() override;

  Ui_ZorAboutDialog ui;
};

// The credits resource; the about box shows it as HTML.
inline constexpr char kZorCreditsResource[] = ":/VellumReader/Resources/credits.html";
