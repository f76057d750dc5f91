// The print dialog: printers with their state and type, what to print
// (contents, annotations, rich-text fields), which pages, copies and the
// placement on the paper, with a preview of one page on a picture of the
// paper. Print hands everything to the print job behind its progress dialog.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>
#include <map>
#include <memory>

#include "app/viewer/vellum_print_job.h"
#include "app/viewer/vellum_print_layer.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CRF_Document;
class CRF_PageAnnotList;
class CRF_Reader;

// One page on a picture of the paper, placed by the print placement rules
// (widget pixels; right and bottom one past the last pixel).
class vellumPrintPreview : public QWidget {
  Q_OBJECT
 public:
  explicit vellumPrintPreview(QWidget* parent);

  // Places paper, printable area and page from the fields below.
  void UpdateLayout();

  CRF_Reader* reader = nullptr;
  CRF_Document* document = nullptr;
  int pageIndex = 0;
  CRF_PageAnnotList* page = nullptr;
  bool centre = true;
  bool annotations = false;
  bool fit = true;
  float paperWidth = 0;  // inches
  float paperHeight = 0;
  float pageWidth = 0;
  float pageHeight = 0;
  float zoom = 1;
  VellumPrintRect paperRect;
  VellumPrintRect printableRect;
  VellumPrintRect pageRect;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawPage(QPainter& painter);
};

class Ui_printDialog {
 public:
  QGroupBox* groupBox = nullptr;
  QLabel* label = nullptr;
  QComboBox* printerNameComboBox = nullptr;
  QPushButton* attributePushButton = nullptr;
  QLabel* label_2 = nullptr;
  QLabel* printerStatusLabel = nullptr;
  QLabel* label_4 = nullptr;
  QLabel* printerTypeLabel = nullptr;
  QLabel* label_6 = nullptr;
  QComboBox* printContentComboBox = nullptr;
  QCheckBox* printRichTextCheckBox = nullptr;
  QGroupBox* groupBox_2 = nullptr;
  QRadioButton* allPageRadioButton = nullptr;
  QRadioButton* currentPageRadioButton = nullptr;
  QRadioButton* pageRangeRadioButton = nullptr;
  QLineEdit* pageRangeLineEdit = nullptr;
  QLabel* label_7 = nullptr;
  QLabel* label_8 = nullptr;
  QLabel* label_9 = nullptr;
  QComboBox* subRangeComboBox = nullptr;
  QGroupBox* groupBox_3 = nullptr;
  QLabel* label_10 = nullptr;
  QSpinBox* copiesSpinBox = nullptr;
  QLabel* label_11 = nullptr;
  QRadioButton* fitPageRadioButton = nullptr;
  QRadioButton* actualPageRadioButton = nullptr;
  QCheckBox* autoRotateCheckBox = nullptr;
  QCheckBox* autoCenterCheckBox = nullptr;
  QGroupBox* groupBox_4 = nullptr;
  QWidget* previewWidget = nullptr;
  QLabel* label_12 = nullptr;
  QLabel* label_13 = nullptr;
  QLabel* label_14 = nullptr;
  QLabel* zoomLabel = nullptr;
  QLabel* label_16 = nullptr;
  QLabel* paperSizeLabel = nullptr;
  QLabel* label_18 = nullptr;
  QLabel* pageSizeLabel = nullptr;
  QLabel* pageNumberLabel = nullptr;
  QProgressBar* pageProgressBar = nullptr;
  QPushButton* prevPageButton = nullptr;
  QPushButton* nexPageButton = nullptr;
  QPushButton* printButton = nullptr;
  QPushButton* cancelButton = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
  // The interface widgets, in declaration order.
  QList<QWidget*> Widgets() const;
};

class VellumPrintDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  // Prints `document`, or the reader's current document when null.
  VellumPrintDialog(CRF_Reader* reader, QWidget* parent, CRF_Document* document = nullptr);
  ~VellumPrintDialog() override;

  QString GetPrinterStatusText(const QString& name) const;
  QString GetPrinterTypeText(const QString& name) const;
  // The page numbers to print, appended to `out`.
  void BuildPageList(vl_array<int>& out) const;
  void UpdatePreviewInfo();
  // The printer of the selected name (its settings copy); null without one.
  QPrinter* CurrentPrinter() const { return current; }

  Ui_printDialog ui;
  vellumPrintPreview* preview = nullptr;

 public slots:
  void on_printerNameComboBox_currentIndexChanged(const QString& name);
  void on_attributePushButton_clicked(bool checked = false);
  void on_printContentComboBox_currentIndexChanged(const QString& text);
  void on_allPageRadioButton_clicked(bool checked = false);
  void on_currentPageRadioButton_clicked(bool checked = false);
  void on_pageRangeRadioButton_clicked(bool checked = false);
  void on_subRangeComboBox_currentIndexChanged(const QString& text);
  void on_copiesSpinBox_valueChanged(int value);
  void on_fitPageRadioButton_clicked(bool checked = false);
  void on_actualPageRadioButton_clicked(bool checked = false);
  void on_autoRotateCheckBox_clicked(bool checked = false);
  void on_autoCenterCheckBox_clicked(bool checked = false);
  void on_prevPageButton_clicked(bool checked = false);
  void on_nexPageButton_clicked(bool checked = false);
  void on_printButton_clicked(bool checked = false);
  void on_cancelButton_clicked(bool checked = false);

 private:
  // One listed printer: its state and type, and its settings copy (made
  // when first needed, living as long as the dialog).
  struct PrinterEntry {
    VellumPrinterInfo info;
    std::unique_ptr<QPrinter> settings;
  };

  void ScaleForDpi();
  void LoadPrinters();
  void LoadDevMode(PrinterEntry& entry);
  void OpenPrinterDC();
  // Orientation by the preview page: landscape for a page wider than high.
  void ApplyAutoRotate(QPrinter* printer);
  void RefreshPreview();
  void ShowPreviewPage(int index);
  PrinterEntry* Entry(const QString& name) const;

  CRF_Document* document = nullptr;
  std::map<QString, std::unique_ptr<PrinterEntry>> printers;
  // The selected printer's settings: the stand-in of the printer context.
  QPrinter* current = nullptr;
  bool settingUp = true;
};

// The page canvas's print operation: the dialog on the stack, run modally.
void VellumRunPrintDialog(CRF_Reader* reader, CRF_Document* document, QWidget* parent);
