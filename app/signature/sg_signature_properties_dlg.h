// The signature properties dialog ("Signature Attributes"): signer, signing
// time, reason (text or handwriting), time-stamp authority and the five
// verification rows of one signature, with buttons to the signer's and the
// time-stamp authority's certificates. It changes nothing.
//
// The signature module verifies the signature and handles a missing handler
// (status 3) and statuses above 8 before it runs this dialog through the
// properties hook (SG_InstallSignaturePropertiesDialog).
#pragma once

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CSG_Module;
class CSG_Signature;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class SG_SignaturePropertiesDlg : public CMW_Dialog {
  Q_OBJECT
 public:
  // Signature and module are not owned; the dialog is for the module's reader.
  SG_SignaturePropertiesDlg(CSG_Signature* signature, CSG_Module* module, QWidget* parent);
  ~SG_SignaturePropertiesDlg() override;

  // Fills every widget from the signature's value dictionary and its
  // verification result; called once after construction.
  void Fill();

 public slots:
  void on_certButton_clicked();
  void on_timeStampCertButton_clicked();

 private:
  void BuildForm();
  void FillRows();

  CSG_Signature* signature = nullptr;  // not owned
  CSG_Module* module = nullptr;        // not owned
  QLineEdit* approverLineEdit = nullptr;
  QLineEdit* dateLineEdit = nullptr;
  QTextEdit* reasonTextEdit = nullptr;
  QLineEdit* timeStampAuthorityLineText = nullptr;
  QPushButton* certButton = nullptr;
  QPushButton* timeStampCertButton = nullptr;
  QLabel* signatueMarkLabel = nullptr;
  QLabel* signatureValidLabel = nullptr;
  QLabel* modifyMarkLabel = nullptr;
  QLabel* modifyDetailLabel = nullptr;
  QLabel* signerMarkLabel = nullptr;
  QLabel* signerDetailLabel = nullptr;
  QLabel* sealMaskMarkLabel = nullptr;
  QLabel* sealMaskDetailLabel = nullptr;
  QLabel* timeStampMarkLabel = nullptr;
  QLabel* timeStampDetailLabel = nullptr;
};

// Builds, fills, runs and destroys the dialog: the properties hook of the
// signature module. 1 when it ran.
int SG_RunSignatureProperties(CSG_Signature* signature, CSG_Module* module, QWidget* parent);
// Registers SG_RunSignatureProperties with the signature module.
void SG_InstallSignaturePropertiesDialog();
