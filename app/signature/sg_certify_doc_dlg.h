// The certify dialog: seal, certify number, the permission left after
// certifying (annotations, form fill-in and signing; the two stricter
// choices are fixed off), a visible or invisible certification with the same
// appearance preview as the sign dialog, and a typed or handwritten reason.
// exec() gives 1 when the user certified, the options then filled.
#pragma once

#include "app/signature/sg_signing_dlg_base.h"

class QLineEdit;
class QRadioButton;

class SG_CertifyDocDlg : public SG_SigningDlgBase {
  Q_OBJECT
 public:
  SG_CertifyDocDlg(CSG_SignOptions* options, CSG_Module* module, QWidget* parent);
  ~SG_CertifyDocDlg() override;

  QLineEdit* CertifySNLineEdit() const { return certifySNLineEdit; }
  QCheckBox* VisibleCertifyCheckBox() const { return visibleCertifyCheckBox; }
  QCheckBox* ShowDatetimeCheckBox() const { return showDatetimeCheckBox; }
  QCheckBox* HorizontalAlignCheckBox() const { return horizontalAlignCheckBox; }
  QGroupBox* AppearanceGroupBox() const { return reasonGroupBox; }
  QGroupBox* PreviewGroupBox() const { return previewGroupBox; }
  QRadioButton* PermissionRadioButton(int level) const;

 public slots:
  void on_visibleCertifyCheckBox_clicked(bool checked);
  void on_permission1RadioButton_clicked(bool checked);
  void on_permission2RadioButton_clicked(bool checked);
  void on_permission3RadioButton_clicked(bool checked);
  void on_signButton_clicked();

 protected:
  void UpdateSignButton() override;
  void SignWithMatchedSeal(CRF_Seal* seal) override;

 private:
  void BuildForm();
  void CheckOnly(QRadioButton* chosen);
  void FillAndAccept(CRF_Seal* seal, bool unlocked);

  QLineEdit* certifySNLineEdit = nullptr;
  QCheckBox* visibleCertifyCheckBox = nullptr;
  QRadioButton* permission1RadioButton = nullptr;
  QRadioButton* permission2RadioButton = nullptr;
  QRadioButton* permission3RadioButton = nullptr;
};
