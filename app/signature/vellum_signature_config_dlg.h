// The signature settings dialog ("Signature Settings"): the seals, the
// trusted roots, the PKCS#11 modules and the time-stamp server. The PKCS#11
// tab changes the application's module registry at once; the Timestamp tab
// is written to "config.xml" by "OK", the password only in protected form.
#pragma once

#include <openssl/x509.h>

#include <QString>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CRF_Preferences;
class CRF_Reader;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

class VellumSignatureConfigDlg : public CMW_Dialog {
  Q_OBJECT
 public:
  // Builds the form and fills every tab; run it with exec().
  VellumSignatureConfigDlg(CRF_Reader* reader, QWidget* parent);
  ~VellumSignatureConfigDlg() override;

  // The tool-bar buttons (their object names are all "blue", for the style sheet).
  QPushButton* sealsRefreshButton = nullptr;
  QPushButton* cacertsExportButton = nullptr;
  QPushButton* cacertsDetailButton = nullptr;
  QPushButton* pkcs11AttachButton = nullptr;
  QPushButton* pkcs11DetachButton = nullptr;
  QPushButton* pkcs11RefreshButton = nullptr;

 public slots:
  void on_seals_addButton_clicked() {}
  void on_seals_removeButton_clicked() {}
  void on_seals_refreshButton_clicked();
  void on_seals_treeWidget_itemSelectionChanged() {}
  void on_cacerts_importButton_clicked() {}
  void on_cacerts_exportButton_clicked();
  void on_cacerts_detailButton_clicked();
  void on_cacerts_removeButton_clicked() {}
  void on_cacerts_treeWidget_itemSelectionChanged();
  void on_trustcerts_importButton_clicked() {}
  void on_trustcerts_exportButton_clicked() {}
  void on_trustcerts_detailButton_clicked() {}
  void on_trustcerts_removeButton_clicked() {}
  void on_trustcerts_treeWidget_itemSelectionChanged();
  void on_pkcs11_attachButton_clicked();
  void on_pkcs11_detachButton_clicked();
  void on_pkcs11_refreshButton_clicked();
  void on_pkcs11_treeWidget_itemSelectionChanged();
  void on_requireLoginCheckBox_clicked(bool checked);
  void on_okButton_clicked();

 private:
  void BuildForm();
  void FillTrustedRoots();
  void FillModulesFromProvider();
  void FillTimestamp();
  X509_STORE* TrustStore() const;
  CRF_Preferences* Preferences() const;

  QTabWidget* tabWidget = nullptr;
  QTreeWidget* sealsTreeWidget = nullptr;
  QTreeWidget* cacertsTreeWidget = nullptr;
  QTreeWidget* trustcertsTreeWidget = nullptr;
  QTreeWidget* pkcs11TreeWidget = nullptr;
  QPushButton* trustcertsExportButton = nullptr;
  QPushButton* trustcertsDetailButton = nullptr;
  QLineEdit* urlLineEdit = nullptr;
  QCheckBox* requireLoginCheckBox = nullptr;
  QLineEdit* userLineEdit = nullptr;
  QLineEdit* passwordLineEdit = nullptr;
};

// What the reader window's signature-settings command runs: builds, runs
// and destroys the dialog for the reader, parented to its host window.
void SG_RunSignatureSettings(CRF_Reader* reader);
