// The annotation settings dialog: the six defaults that new annotations take
// (general colour, opacity, font and size; highlight colour and opacity),
// edited in the application's preference store. Until Save the values live
// only in the widgets; a colour lives as its button's swatch.
#pragma once

#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CRF_Preferences;
class CRF_Reader;

class Ui_VellumAnnotSettingDialog {
 public:
  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);

  QGroupBox* groupBox = nullptr;
  QLabel* label_2 = nullptr;
  QFontComboBox* fontComboBox = nullptr;
  QLabel* label = nullptr;
  QLabel* label_4 = nullptr;
  QComboBox* fontSizeComboBox = nullptr;
  QLabel* label_3 = nullptr;
  QSlider* opacitySlider = nullptr;
  QPushButton* colorButton = nullptr;
  QLabel* opacityLabel = nullptr;
  QGroupBox* groupBox_2 = nullptr;
  QPushButton* colorButton_HL = nullptr;
  QLabel* label_6 = nullptr;
  QLabel* label_7 = nullptr;
  QSlider* opacitySlider_HL = nullptr;
  QLabel* opacityLabel_HL = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* saveButton = nullptr;
  QPushButton* resetButton = nullptr;
};

class VellumAnnotSettingDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  VellumAnnotSettingDialog(CRF_Reader* reader, QWidget* parent);
  ~VellumAnnotSettingDialog() override;

  void ScaleToScreen();
  void LoadSettings();
  void LoadFontSizes(CRF_Preferences* preferences);
  // The swatch: a pixmap of the button's size in the opaque colour
  // (0x00BBGGRR), set as its icon; read back from the centre pixel.
  static void SetButtonColor(QPushButton* button, uint32_t color);
  static uint32_t GetButtonColor(QPushButton* button);

  Ui_VellumAnnotSettingDialog ui;

 private slots:
  void on_colorButton_clicked();
  void on_colorButton_HL_clicked();
  void on_opacitySlider_valueChanged(int value);
  void on_opacitySlider_HL_valueChanged(int value);
  void on_resetButton_clicked();
  void on_saveButton_clicked();

 private:
  void ChooseColor(QPushButton* button);
  void ShowFont(const QString& family);
  void SelectFontSize(const QString& name);

  // The font family as stored, and what the combo box shows for it: a
  // Windows family that is not installed shows as Qt's fallback, and is
  // stored back unchanged unless the user picks another font.
  QString fontValue;
  QString fontShown;
};

// Opens the dialog the way the reader window does: scaled, fitted, swatches
// the size of their buttons, loaded, run modally.
int VL_RunAnnotSettingDialog(CRF_Reader* reader, QWidget* parent);
