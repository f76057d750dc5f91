// The certificate properties dialog ("Cert Attributes"): a summary, the full
// attribute list and the chain of issuers of one X.509 certificate, with
// export to DER or PEM. The certificate is borrowed from the caller for the
// dialog's lifetime and never changed.
//
// Certificates reach this dialog from signatures inside received files, so
// every name and extension text is shown as text: rich text is escaped and
// value labels are plain text (markup in a subject must not fake a row).
#pragma once

#include <openssl/x509.h>

#include <QString>
#include <QStringList>
#include <vector>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CRF_Reader;
class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class SG_CertPropertiesDlg : public CMW_Dialog {
  Q_OBJECT
 public:
  // Builds, scales and fits the form, then fills the three tabs. Run it with
  // exec() and destroy it afterwards.
  SG_CertPropertiesDlg(CRF_Reader* reader, X509* certificate, QWidget* parent);
  ~SG_CertPropertiesDlg() override;

  // The Detail tab's rich text: 17 "<h3>title</h3>\r\n<p>value</p>\r\n"
  // sections, every value HTML-escaped.
  static QString BuildDetailText(X509* certificate);
  // The chain from the certificate up: the certificate first, then each
  // issuer found in the store. An issuer is first looked up by its common
  // name and taken only when X509_check_issued accepts it (names and key
  // identifiers); the walk stops at a self-issued certificate, at a name or
  // certificate already in the chain, and when no issuer is found. The
  // store's certificates stay owned by the store.
  static std::vector<X509*> CollectChain(X509* certificate, X509_STORE* store);
  // The certificate's DER bytes / its "CERTIFICATE" PEM block; empty on failure.
  static QByteArray DerBytes(X509* certificate);
  static QByteArray PemBytes(X509* certificate);
  // Writes the bytes to path (created for binary writing); false when the
  // file cannot be written.
  static bool WriteFileBytes(const QString& path, const QByteArray& bytes);

 public slots:
  void on_exportDERButton_clicked();
  void on_exportPEMButton_clicked();
  void on_certPathTreeWidget_itemClicked(QTreeWidgetItem* item, int column);

 private:
  void BuildForm();
  void FillBasic();
  void FillDetail();
  void FillChain();
  void Export(bool pem);

  X509* certificate = nullptr;  // borrowed
  QTabWidget* tagWidget = nullptr;
  QLabel* issueToLabel = nullptr;
  QLabel* issueByLabel = nullptr;
  QLabel* notBeforeLabel = nullptr;
  QLabel* notAfterLabel = nullptr;
  QLabel* purposeLabel = nullptr;
  QLabel* sealMaskLabel = nullptr;
  QTextEdit* detailsTextEdit = nullptr;
  QTreeWidget* certPathTreeWidget = nullptr;
};
