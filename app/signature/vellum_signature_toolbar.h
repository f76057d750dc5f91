// The strip of three buttons under the signature panel's caption: Verify
// All, View source data and Modify records; and the display of bytes as a
// file in the system's viewer that the panel's record links share.
#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <QWidget>

class CRF_Document;
class CRF_Reader;
class QPushButton;

class VellumSignatureToolbar : public QWidget {
  Q_OBJECT
 public:
  // The buttons' clicks go to the parent's slots (the panel).
  VellumSignatureToolbar(CRF_Reader* reader, QWidget* parent);
  ~VellumSignatureToolbar() override;

  // true: connects and enables Verify All and refreshes the current
  // document's tip bar; false: disconnects and disables it. With the
  // reader's signature verification off at construction the button stays
  // disabled whatever is asked.
  void SetVerifyAllEnabled(bool enabled);

  QPushButton* verifyAllButton = nullptr;
  QPushButton* viewSourceDataButton = nullptr;
  QPushButton* modifyRecordsButton = nullptr;

 private:
  CRF_Reader* reader = nullptr;
  QMetaObject::Connection verifyAllConnection;
  bool verificationAllowed = true;
};

// The bytes "View source data" shows: the Info "DataRecords" stream decoded
// when there is one, else the canonical XML "file" with the text entries of
// Info under "metadata" and the form data under "form". Empty when there is
// nothing.
QByteArray BuildSignatureSourceData(CRF_Document* document);

// Writes the bytes to a new file (32 hexadecimal digits + ".xml", mode 0600)
// in the private temporary folder and asks the system to open it; the path,
// empty when no file could be made (nothing is shown then).
QString SG_ShowBytesAsFile(const QByteArray& bytes);
