// The form settings dialog: the default font and size that new form fields
// get ("app.form.common.font", "app.form.common.fontsize"). The values live
// in the preference store only; saving notifies the open readers.
#pragma once

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class QFontComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class VellumFormSettingDialog : public CMW_Dialog {
  Q_OBJECT

 public:
  VellumFormSettingDialog(CRF_Reader* reader, QWidget* parent);

  QFontComboBox* FontBox() const { return fontComboBox; }
  QLineEdit* SizeEdit() const { return fontSizeLineEdit; }

  // Sizes a field may get: 0 (automatic) up to this many points.
  static constexpr double kMaxFontSize = 1000.0;

 public slots:
  void on_resetButton_clicked();
  void on_saveButton_clicked();

 private:
  void SelectFamily(const QString& family);

  QGroupBox* groupBox = nullptr;
  QFontComboBox* fontComboBox = nullptr;
  QLineEdit* fontSizeLineEdit = nullptr;
  QPushButton* resetButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* saveButton = nullptr;
};
