// The document properties dialog: read-only metadata, version, page size and
// count of the reader's current document, and what it and the reader allow.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

// Forward declarations are enough because this header uses both classes only through pointers. A
// source that calls their methods has to include their own headers.
class CRF_Document;
class CRF_Reader;

// Holds plain pointers and has no destructor, so destroying it deletes no widget. Every pointer
// starts null, so none may be dereferenced before it has been given a widget.
class Ui_VellumDocumentPropertiesDlg {
 public:
  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);

  QTabWidget* tabWidget = nullptr;
  QWidget* descriptionView = nullptr;
  QGroupBox* groupBox = nullptr;
  QWidget* verticalLayoutWidget = nullptr;    // General captions
  QWidget* verticalLayoutWidget_2 = nullptr;  // General values
  QGroupBox* groupBox_2 = nullptr;
  QWidget* verticalLayoutWidget_3 = nullptr;
  QWidget* verticalLayoutWidget_4 = nullptr;
  QWidget* securityView = nullptr;
  QGroupBox* groupBox_3 = nullptr;
  QWidget* verticalLayoutWidget_5 = nullptr;  // Permission captions
  QWidget* verticalLayoutWidget_6 = nullptr;  // Permission values
  QPushButton* okButton = nullptr;

  // Fourteen captions, as many as the value labels declared next. The numbering skips label_9, so
  // code can't loop over the names by number.
  QLabel *label = nullptr, *label_2 = nullptr, *label_3 = nullptr, *label_4 = nullptr, *label_5 = nullptr,
         *label_6 = nullptr, *label_7 = nullptr, *label_8 = nullptr, *label_10 = nullptr, *label_11 = nullptr,
         *label_12 = nullptr, *label_13 = nullptr, *label_14 = nullptr, *label_15 = nullptr;
  QLabel *fileLabel = nullptr, *titleLabel = nullptr, *authorLabel = nullptr, *subjectLabel = nullptr,
         *keywordsLabel = nullptr, *createdLabel = nullptr, *modifiedLabel = nullptr, *applicationLabel = nullptr,
         *pdfVersionLabel = nullptr, *locationLabel = nullptr, *fileSizeLabel = nullptr, *pageSizeLabel = nullptr,
         *numberOfPageLabel = nullptr, *certifySNLabel = nullptr;
  // Nine captions for the nine permission values below. They are declared out of numeric order, so
  // a number doesn't give a label's position in this list.
  QLabel *label_18 = nullptr, *label_19 = nullptr, *label_17 = nullptr, *label_16 = nullptr, *label_20 = nullptr,
         *label_21 = nullptr, *label_22 = nullptr, *label_23 = nullptr, *label_24 = nullptr;
  QLabel *modifyLabel = nullptr, *printLabel = nullptr, *assembleLabel = nullptr, *copyLabel = nullptr,
         *pageExtractionLabel = nullptr, *commentLabel = nullptr, *fillFormLabel = nullptr, *signLabel = nullptr,
         *certifyLabel = nullptr;
};

class VellumDocumentPropertiesDlg : public CMW_Dialog {
  Q_OBJECT
 public:
  VellumDocumentPropertiesDlg(CRF_Reader* reader, QWidget* parent);
  // The override shows that the base destructor is virtual, so deleting the dialog through a
  // CMW_Dialog pointer runs this one too.
  ~VellumDocumentPropertiesDlg() override;

  void RF_ScaleDialogSize();
  void LoadProperties();
  void LoadPermissions();

  // Held by value and public: the pointers live as long as the dialog object, and code outside the
  // class can reach the labels directly.
  Ui_VellumDocumentPropertiesDlg ui;

 private:
  CRF_Document* Document() const;
};

// Opens the dialog the way the reader window does.
int VL_RunDocumentPropertiesDialog(CRF_Reader* reader, QWidget* parent);
