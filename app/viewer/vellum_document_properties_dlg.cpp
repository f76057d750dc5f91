/*
 * Builds the document properties dialog and fills it from the reader's current document.
 * VL_RunDocumentPropertiesDialog drives it: the constructor lays out the widgets in unscaled
 * pixels, RF_ScaleDialogSize adapts them to the screen, and the two Load methods write the values
 * before the dialog runs modally. LoadProperties covers the file, the metadata and the page data;
 * LoadPermissions combines the document's permission bits with the reader's own switches. Values
 * that cannot be found leave their labels blank, and nothing in the dialog writes back to the
 * document.
 */
#include "app/viewer/vellum_document_properties_dlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QUrl>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_metadata.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_pdf_frame.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), static_cast<int>(text.get_length())); }

// A column of labels in a container widget placed at a fixed position.
QWidget* Column(QWidget* parent, const char* name, const QRect& geometry, QVBoxLayout*& layout) {
  // The new layout is handed back through the reference parameter, while the returned widget is
  // kept so that it can be scaled later.
  auto* widget = new QWidget(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  layout = new QVBoxLayout(widget);
  layout->setSpacing(6);
  layout->setContentsMargins(11, 11, 11, 11);
  return widget;
}

// Appends one label to the column, so the order of the calls is the order on screen. The label's
// parent is taken from the layout, which must therefore already be installed on a widget, as
// Column does.
QLabel* Row(QVBoxLayout* layout, const char* name, Qt::Alignment alignment) {
  auto* label = new QLabel(layout->parentWidget());
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(alignment | Qt::AlignVCenter);
  layout->addWidget(label);
  return label;
}

constexpr Qt::Alignment kCaption = Qt::AlignRight;
constexpr Qt::Alignment kValue = Qt::AlignLeft;

// The document may be changed: an edit flag of the reader is set, its file
// is neither N/A nor void, and its permissions allow modifying contents.
bool CanModify(CRF_Document* document, CRF_Reader* reader) {
  // One of the four reader flags is enough. Without a reader the document counts as not
  // modifiable.
  const bool editable = reader && (reader->editFormPermission || reader->editSignPermission ||
                                   reader->editAnnotPermission || reader->markPermission);
  const pdf_document* pdf = document->GetPDFDocument();
  // A document without a PDF object passes the status test, so the permission bit then decides
  // together with the reader flags.
  return editable && (!pdf || pdf->get_file_status() == 0) && (document->GetPermissions() & 8u);
}

// At least one terminal field lacks the read-only flag.
bool HasWritableField(CRF_Document* document) {
  CRF_InterForm* form = document->GetInterForm(1);
  const pdf_interform* fields = form ? form->GetPDFInterForm() : nullptr;
  if (!fields) return false;
  const int32_t count = fields->count_fields();
  // Stops at the first writable field. A form without fields, or with read-only ones throughout,
  // gives false.
  for (int32_t i = 0; i < count; ++i) {
    const pdf_formfield* field = fields->get_field(i);
    if (field && !(field->get_field_flags() & 1u)) return true;
  }
  return false;
}

}  // namespace

// Creates every widget and places the containers at fixed positions. Scaling and texts come
// afterwards, so the numbers here are all unscaled.
void Ui_VellumDocumentPropertiesDlg::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("VellumDocumentPropertiesDlg"));
  dialog->resize(599, 556);
  // Equal minimum and maximum sizes keep the user from resizing the dialog, which the fixed
  // geometry inside could not follow.
  dialog->setMinimumSize(QSize(599, 556));
  dialog->setMaximumSize(QSize(599, 556));
  dialog->setSizeGripEnabled(false);
  dialog->setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));

  tabWidget = new QTabWidget(dialog);
  tabWidget->setObjectName(QStringLiteral("tabWidget"));
  tabWidget->setGeometry(QRect(10, 10, 579, 491));
  tabWidget->setTabShape(QTabWidget::Rounded);

  // Created without a parent; addTab below hands the page over to the tab widget, which then owns
  // it.
  descriptionView = new QWidget();
  descriptionView->setObjectName(QStringLiteral("descriptionView"));
  descriptionView->setAutoFillBackground(true);
  groupBox = new QGroupBox(descriptionView);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  groupBox->setGeometry(QRect(10, 10, 551, 371));
  // These two pointers are reused for each group: every pair of Column calls redirects them, so a
  // Row call adds to the group created last before it.
  QVBoxLayout* captions = nullptr;
  QVBoxLayout* values = nullptr;
  verticalLayoutWidget = Column(groupBox, "verticalLayoutWidget", QRect(10, 20, 131, 341), captions);
  verticalLayoutWidget_2 = Column(groupBox, "verticalLayoutWidget_2", QRect(140, 20, 401, 341), values);
  // Captions and values live in two separate columns and are matched only by position. Each
  // caption needs its value row added alongside it, or the rows after it would no longer line up.
  label = Row(captions, "label", kCaption);
  fileLabel = Row(values, "fileLabel", kValue);
  label_2 = Row(captions, "label_2", kCaption);
  titleLabel = Row(values, "titleLabel", kValue);
  label_3 = Row(captions, "label_3", kCaption);
  authorLabel = Row(values, "authorLabel", kValue);
  label_4 = Row(captions, "label_4", kCaption);
  subjectLabel = Row(values, "subjectLabel", kValue);
  label_5 = Row(captions, "label_5", kCaption);
  keywordsLabel = Row(values, "keywordsLabel", kValue);
  label_6 = Row(captions, "label_6", kCaption);
  createdLabel = Row(values, "createdLabel", kValue);
  label_7 = Row(captions, "label_7", kCaption);
  modifiedLabel = Row(values, "modifiedLabel", kValue);
  label_8 = Row(captions, "label_8", kCaption);
  applicationLabel = Row(values, "applicationLabel", kValue);
  label_10 = Row(captions, "label_10", kCaption);
  pdfVersionLabel = Row(values, "pdfVersionLabel", kValue);
  label_11 = Row(captions, "label_11", kCaption);
  locationLabel = Row(values, "locationLabel", kValue);
  label_12 = Row(captions, "label_12", kCaption);
  fileSizeLabel = Row(values, "fileSizeLabel", kValue);
  label_13 = Row(captions, "label_13", kCaption);
  pageSizeLabel = Row(values, "pageSizeLabel", kValue);
  label_14 = Row(captions, "label_14", kCaption);
  numberOfPageLabel = Row(values, "numberOfPageLabel", kValue);
  groupBox_2 = new QGroupBox(descriptionView);
  groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
  groupBox_2->setGeometry(QRect(10, 390, 551, 61));
  verticalLayoutWidget_3 = Column(groupBox_2, "verticalLayoutWidget_3", QRect(10, 15, 131, 41), captions);
  verticalLayoutWidget_4 = Column(groupBox_2, "verticalLayoutWidget_4", QRect(140, 15, 401, 41), values);
  label_15 = Row(captions, "label_15", kCaption);
  certifySNLabel = Row(values, "certifySNLabel", kValue);
  // The tab title is left empty here and set by retranslateUi, which finds the tab through its
  // page.
  tabWidget->addTab(descriptionView, QString());

  securityView = new QWidget();
  securityView->setObjectName(QStringLiteral("securityView"));
  securityView->setAutoFillBackground(true);
  groupBox_3 = new QGroupBox(securityView);
  groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
  groupBox_3->setGeometry(QRect(10, 10, 551, 281));
  verticalLayoutWidget_5 = Column(groupBox_3, "verticalLayoutWidget_5", QRect(10, 20, 201, 251), captions);
  verticalLayoutWidget_6 = Column(groupBox_3, "verticalLayoutWidget_6", QRect(210, 20, 331, 251), values);
  // The rows follow the order of these calls, not the numbers in the label names: label_18 and
  // label_19 come before label_17 and label_16.
  label_18 = Row(captions, "label_18", kCaption);
  modifyLabel = Row(values, "modifyLabel", kValue);
  label_19 = Row(captions, "label_19", kCaption);
  printLabel = Row(values, "printLabel", kValue);
  label_17 = Row(captions, "label_17", kCaption);
  assembleLabel = Row(values, "assembleLabel", kValue);
  label_16 = Row(captions, "label_16", kCaption);
  copyLabel = Row(values, "copyLabel", kValue);
  label_20 = Row(captions, "label_20", kCaption);
  pageExtractionLabel = Row(values, "pageExtractionLabel", kValue);
  label_21 = Row(captions, "label_21", kCaption);
  commentLabel = Row(values, "commentLabel", kValue);
  label_22 = Row(captions, "label_22", kCaption);
  fillFormLabel = Row(values, "fillFormLabel", kValue);
  label_23 = Row(captions, "label_23", kCaption);
  signLabel = Row(values, "signLabel", kValue);
  label_24 = Row(captions, "label_24", kCaption);
  certifyLabel = Row(values, "certifyLabel", kValue);
  tabWidget->addTab(securityView, QString());

  okButton = new QPushButton(dialog);
  okButton->setObjectName(QStringLiteral("okButton"));
  okButton->setGeometry(QRect(500, 515, 89, 31));

  // Must follow the creation of all widgets, since it dereferences the caption labels, the groups,
  // the tabs and the button.
  retranslateUi(dialog);
  tabWidget->setCurrentIndex(0);
  QObject::connect(okButton, &QPushButton::clicked, dialog, &QDialog::accept);
  // Matches slots by object name, so it has to run after the names are set.
  QMetaObject::connectSlotsByName(dialog);
}

void Ui_VellumDocumentPropertiesDlg::retranslateUi(QDialog* dialog) {
  // Looks up each text under the dialog's class name as context; a changed source text or context
  // would no longer find its existing translation.
  const auto tr = [](const char* text) { return QCoreApplication::translate("VellumDocumentPropertiesDlg", text); };
  dialog->setWindowTitle(tr("Document Attributes"));
  groupBox->setTitle(tr("General"));
  label->setText(tr("File:"));
  label_2->setText(tr("Title:"));
  label_3->setText(tr("Author:"));
  label_4->setText(tr("Subject:"));
  label_5->setText(tr("Keywords:"));
  label_6->setText(tr("Create Date:"));
  label_7->setText(tr("Modify Date:"));
  label_8->setText(tr("Creator:"));
  label_10->setText(tr("PDF Version:"));
  label_11->setText(tr("File Location:"));
  label_12->setText(tr("File Size:"));
  label_13->setText(tr("Page Size:"));
  label_14->setText(tr("Page Count:"));
  groupBox_2->setTitle(tr("Advanced"));
  label_15->setText(tr("Certify Number:"));
  // The tab is looked up by its page widget instead of a fixed number, so reordering the tabs does
  // not mix up their titles.
  tabWidget->setTabText(tabWidget->indexOf(descriptionView), tr("Metadata"));
  groupBox_3->setTitle(tr("Permissions"));
  label_18->setText(tr("Changing the Document:"));
  label_19->setText(tr("Printing:"));
  label_17->setText(tr("Document Assembly:"));
  label_16->setText(tr("Content Copying:"));
  label_20->setText(tr("Page Extraction:"));
  label_21->setText(tr("Commenting:"));
  label_22->setText(tr("Filling of form fields:"));
  label_23->setText(tr("Signing:"));
  // The misspelt source text stays the key the translations know; without
  // a translation the caption reads correctly.
  const QString certifying = tr("Cerifying:");
  label_24->setText(certifying == QLatin1String("Cerifying:") ? QStringLiteral("Certifying:") : certifying);
  tabWidget->setTabText(tabWidget->indexOf(securityView), tr("Security"));
  okButton->setText(tr("OK"));
}

// Only builds the empty dialog; scaling and loading are separate steps that the caller has to run
// before showing it.
VellumDocumentPropertiesDlg::VellumDocumentPropertiesDlg(CRF_Reader* reader, QWidget* parent)
    : CMW_Dialog(reader, parent) {
  ui.setupUi(this);
}

VellumDocumentPropertiesDlg::~VellumDocumentPropertiesDlg() = default;

// Multiplies the current sizes, so it is meant to run once per dialog: a second call would scale
// the already scaled sizes again.
void VellumDocumentPropertiesDlg::RF_ScaleDialogSize() {
  setMinimumSize(RF_ScaleSizeByDpi(minimumSize()));
  setMaximumSize(RF_ScaleSizeByDpi(maximumSize()));
  // The limits are equal, so this ends at exactly the scaled limit even if setting them has
  // already changed size().
  resize(RF_ScaleSizeByDpi(size()));
  // Lists the widgets that setupUi placed with setGeometry. The labels sit in layouts and move
  // with their containers; another widget with fixed geometry would have to be added here to be
  // scaled.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           ui.tabWidget, ui.groupBox, ui.verticalLayoutWidget, ui.verticalLayoutWidget_2, ui.groupBox_2,
           ui.verticalLayoutWidget_3, ui.verticalLayoutWidget_4, ui.groupBox_3, ui.verticalLayoutWidget_5,
           ui.verticalLayoutWidget_6, ui.okButton})
    RF_ScaleWidgetByDpi(widget);
}

// Asks the reader anew on each call instead of storing the document. A non-null result also
// implies that the reader is not null.
CRF_Document* VellumDocumentPropertiesDlg::Document() const {
  CRF_Reader* reader = GetReader();
  return reader ? reader->GetCurrentDocument() : nullptr;
}

// Works in independent parts: the file rows need only the frame's path, the remaining rows need
// the PDF object. Without a path the first part is skipped and the metadata is still loaded.
void VellumDocumentPropertiesDlg::LoadProperties() {
  CRF_Document* document = Document();
  if (!document) return;
  const QString name = document->frame ? document->frame->GetFilePath() : QString();
  if (!name.isEmpty()) {
    const QUrl url(name);
    // The path may be a URL or a plain file name. A Windows path such as C:/docs/a.pdf parses as a
    // URL with the scheme "c", so a one-letter scheme is treated as a drive, and file URLs count
    // as local too.
    const bool remote = url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1 && !url.isLocalFile();
    // A URL's parts are the server's words, never markup.
    ui.fileLabel->setTextFormat(Qt::PlainText);
    ui.locationLabel->setTextFormat(Qt::PlainText);
    if (remote) {
      // A document from a URL: its last part, and no size on disk.
      ui.fileLabel->setText(url.fileName());
      ui.locationLabel->setText(QFileInfo(url.path()).absoluteDir().absolutePath());
      ui.fileSizeLabel->setText(QStringLiteral("0"));
    } else {
      // A file URL is first turned into a path; a plain name is used as it stands.
      const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : name);
      ui.fileLabel->setText(info.fileName());
      ui.locationLabel->setText(info.absoluteDir().absolutePath());
      // The size is shown in bytes, without a unit; a path that is not an existing regular file
      // shows 0.
      ui.fileSizeLabel->setText(QString::asprintf("%lld", static_cast<long long>(info.isFile() ? info.size() : 0)));
    }
  }
  pdf_document* pdf = document->GetPDFDocument();
  if (!pdf) return;
  pdf_metadata metadata;
  metadata.load_from_document(pdf);
  // Pairs each metadata key with the label that shows it. The value stored under "RZBH" goes into
  // the row captioned "Certify Number:".
  const std::pair<const char*, QLabel*> keys[] = {
      {"Title", ui.titleLabel},           {"Author", ui.authorLabel},   {"Subject", ui.subjectLabel},
      {"Keywords", ui.keywordsLabel},     {"RZBH", ui.certifySNLabel},  {"CreationDate", ui.createdLabel},
      {"ModDate", ui.modifiedLabel},      {"Creator", ui.applicationLabel}};
  for (const auto& [key, label] : keys) {
    vl_widestring text;
    // A negative result means there is no text for the key; its label stays blank and the loop
    // goes on.
    if (metadata.get_string(key, text) < 0) continue;
    // The document's own words, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(Text(text));
  }
  // The parser holds the version as ten times its value: 17 is shown as 1.7, and 20 as 2 because
  // %g drops the trailing zero.
  if (const pdf_parser* parser = pdf->get_parser())
    ui.pdfVersionLabel->setText(QString::asprintf("%g", parser->get_file_version() / 10.0));
  // Takes the document's first view, or null when it has none, in which case the page size stays
  // blank.
  CRF_DocView* view = document->docViews.value(0, nullptr);
  float width = 0, height = 0;
  // This is the size of the view's current page only. Page units are 1/72 inch, so a page of 595
  // by 842 reads "8.26 x 11.69 in".
  if (view && view->GetPageSize(view->GetCurrentPage(), width, height))
    ui.pageSizeLabel->setText(QString::asprintf("%.2f x %.2f in", width / 72.0, height / 72.0));
  ui.numberOfPageLabel->setText(QString::asprintf("%d", pdf->get_page_count()));
}

// Writes "Allowed" or "Not Allowed" in each row. The rows differ in what they demand: some need
// only a document bit, others also a reader switch, a ready document or an acceptable file status.
void VellumDocumentPropertiesDlg::LoadPermissions() {
  CRF_Document* document = Document();
  if (!document) return;
  // Cannot be null here, because Document() returns a document only when there is a reader; the
  // unchecked uses below rely on that.
  CRF_Reader* reader = GetReader();
  const uint32_t p = document->GetPermissions();
  const bool initialised = document->ready != 0;
  const pdf_document* pdf = document->GetPDFDocument();
  const bool statusOk = !pdf || pdf->get_file_status() == 0;
  const auto show = [this](QLabel* label, bool allowed) {
    label->setText(allowed ? tr("Allowed") : tr("Not Allowed"));
  };
  show(ui.modifyLabel, CanModify(document, reader));
  show(ui.printLabel, reader->enablePrint && initialised && (p & 0x4u));
  // Assembly and page extraction test the same bit, so these two rows always agree.
  show(ui.assembleLabel, (p & 0x400u) != 0);
  show(ui.copyLabel, reader->enableCopy && (p & 0x10u));
  show(ui.pageExtractionLabel, (p & 0x400u) != 0);
  show(ui.commentLabel, reader->editAnnotPermission && statusOk && initialised && (p & 0x20u));
  // 0x120 combines 0x100 and 0x20, and either bit is enough. The field walk comes last, so it runs
  // only when the cheaper conditions already hold.
  show(ui.fillFormLabel,
       reader->editFormPermission && statusOk && initialised && (p & 0x120u) && HasWritableField(document));
  // Signing and certifying are decided by the document's own methods; no reader switch is added
  // here.
  show(ui.signLabel, document->IsChangeAllowed() != 0);
  show(ui.certifyLabel, document->IsCertifyingAllowed() != 0);
}

// The order matters: the dialog is scaled before it is fitted to the screen, so that the fit sees
// the final size, and both loads finish before exec blocks. Returns the dialog's result code.
int VL_RunDocumentPropertiesDialog(CRF_Reader* reader, QWidget* parent) {
  VellumDocumentPropertiesDlg dialog(reader, parent);
  dialog.RF_ScaleDialogSize();
  RF_FitWidgetToScreen(&dialog);
  dialog.LoadProperties();
  dialog.LoadPermissions();
  return dialog.exec();
}
