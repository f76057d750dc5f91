/*
 * Lets the user choose a printer, pages and scaling, shows one page as it would lie on the paper,
 * and hands the choices to a print job. The selected printer's stored settings give the paper size
 * and the document's current page gives the page size. Both are kept in inches and turned into
 * pixels when the preview is laid out. Handlers that alter the preview update its fields first and
 * then refresh it, which lays out, paints and fills in the labels, in that order. Each printer's
 * settings belong to the dialog, so the dialog must outlive the job that prints through them.
 */
#include "app/viewer/vellum_print_dialog.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>

#include "app/viewer/vellum_print_progress.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// A4, the paper the preview shows when no printer gives one.
constexpr float kA4Width = 210.0f / 25.4f;
// Both sizes are in inches, the unit RefreshPreview asks of a real printer's layout: about 8.27 by
// 11.69.
constexpr float kA4Height = 297.0f / 25.4f;

// The dialog's own texts are looked up in the context "printDialog", while VellumRunPrintDialog
// uses "VellumPrintDialog" for its messages. A translation has to be filed under the matching
// context to be found.
QString Tr(const char* text) { return QCoreApplication::translate("printDialog", text); }

// A null document counts as having no pages, so callers need no check of their own.
int PageCount(CRF_Document* document) { return document ? document->GetPageCount() : 0; }

// Gives the zero-based page of the document's view, forced into the valid range. For a document of
// 5 pages a view page of 7 becomes 4. The inner max keeps the upper bound at 0 when there are no
// pages, because std::clamp needs a lower bound that is not above the upper one.
int ViewPage(CRF_Document* document) {
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  const int page = view ? view->GetCurrentPage() : 0;
  return std::clamp(page, 0, std::max(PageCount(document) - 1, 0));
}

}  // namespace

// ---- preview ----------------------------------------------------------------------------------

vellumPrintPreview::vellumPrintPreview(QWidget* parent) : QWidget(parent) {}

// Fits the paper into the widget at the largest scale that shows all of it, and centres it along
// the other axis. In 260 by 320 pixels A4 allows 31.4 pixels per inch across and 27.4 down. The
// smaller wins, the paper is 226 pixels wide and the rectangle is 17, 0, 243, 320. Right and
// bottom lie one past the last pixel. A widget or paper without size leaves the earlier rectangles
// as they were.
void vellumPrintPreview::UpdateLayout() {
  const int L = 0, T = 0, R = width() - 1, B = height() - 1;
  if (R - L < 0 || B - T < 0 || paperWidth <= 0 || paperHeight <= 0) return;
  const int W = R - L + 1, H = B - T + 1;
  const float a = static_cast<float>(W) / paperWidth;
  const float b = static_cast<float>(H) / paperHeight;
  float scale = 0;
  if (a > b) {
    scale = b;
    const int w = VellumPrintRound(paperWidth * static_cast<double>(b));
    paperRect = {L + (W - w) / 2, T, L + (W - w) / 2 + w, B + 1};
  } else {
    scale = a;
    const int h = VellumPrintRound(paperHeight * static_cast<double>(a));
    paperRect = {L, T + (H - h) / 2, R + 1, T + (H - h) / 2 + h};
  }
  // The preview takes a margin of 0.2 inch on each side, whatever margins the printer's layout
  // has. At 27.4 pixels per inch that is 5 pixels.
  const int m = VellumPrintRound(0.2 * scale);
  printableRect = {paperRect.left + m, paperRect.top + m, paperRect.right - m, paperRect.bottom - m};
  const int pw = VellumPrintRound(pageWidth * static_cast<double>(scale));
  const int ph = VellumPrintRound(pageHeight * static_cast<double>(scale));
  // The page size goes in at the same scale as the paper, so the two stay in proportion.
  // UpdatePreviewInfo shows zoom as a percentage, so the layout must run before the labels are
  // filled.
  pageRect = VellumPlacePage(printableRect, pw, ph, fit, centre, zoom);
}

// Without a loaded page nothing is painted, not even the empty paper.
void vellumPrintPreview::paintEvent(QPaintEvent*) {
  if (!document || !page || !page->GetPage()) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
  DrawPage(painter);
}

// Draws into an off-screen bitmap as large as the widget and then copies it over in one go. If the
// bitmap can't be created or attached, the widget is left unpainted.
void vellumPrintPreview::DrawPage(QPainter& painter) {
  vl_dib bitmap;
  if (width() <= 0 || height() <= 0 || !bitmap.create(width(), height(), VL_DIB_RGB32)) return;
  bitmap.clear(0xFFF0F0F0);
  {
    // The device lives only in this block, so it is gone before the finished bitmap is read below.
    vl_render_device device;
    if (!device.attach(&bitmap, 0, 0, nullptr, false)) return;
    const vl_rect paper(paperRect.left, paperRect.top, paperRect.right, paperRect.bottom);
    device.fill_rect(paper, 0xFFFFFFFF);
    // At actual size a page may be larger than the paper. The clip cuts it at the paper's edge, so
    // it can't spill onto the grey surround.
    device.set_clip_rect(paper);
    const int w = pageRect.Width(), h = pageRect.Height();
    // A page rectangle without area would give no usable matrix, so only the blank paper is shown
    // then.
    if (w > 0 && h > 0) {
      vl_matrix matrix;
      page->GetPage()->get_display_matrix(matrix, pageRect.left, pageRect.top, w, h, 0);
      // The canvas and a print job draw the same document.
      QMutexLocker guard(&document->renderLock);
      VellumComposePage(reader, document, page, &device, matrix, pageRect.left, pageRect.top, w, h,
                        annotations);
    }
  }
  // This QImage constructor wraps the bitmap's memory and copies nothing, so the bitmap has to
  // stay alive until drawImage has returned. The pitch is passed because a row may take more bytes
  // than its pixels need.
  const QImage image(bitmap.get_buffer(), bitmap.width, bitmap.height, bitmap.pitch, QImage::Format_RGB32);
  painter.drawImage(0, 0, image);
}

// ---- interface ----------------------------------------------------------------------------------

void Ui_printDialog::setupUi(QDialog* dialog) {
  dialog->setObjectName(QStringLiteral("printDialog"));
  dialog->setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));
  dialog->resize(608, 655);
  // Equal minimum and maximum sizes keep the user from resizing the dialog, which suits the fixed
  // coordinates below. ScaleForDpi later scales both limits.
  dialog->setMinimumSize(608, 655);
  dialog->setMaximumSize(608, 655);
  // Positions are relative to the widget's parent, so those inside a group box count from its
  // corner. The object name does real work: connectSlotsByName pairs it with slots called
  // on_name_signal, and a renamed widget would lose its handler without a compile error.
  auto place = [](auto* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
  };
  groupBox = place(new QGroupBox(dialog), "groupBox", 10, 8, 588, 132);
  label = place(new QLabel(groupBox), "label", 15, 25, 95, 22);
  printerNameComboBox = place(new QComboBox(groupBox), "printerNameComboBox", 115, 25, 320, 22);
  attributePushButton = place(new QPushButton(groupBox), "attributePushButton", 450, 24, 120, 24);
  label_2 = place(new QLabel(groupBox), "label_2", 15, 52, 95, 20);
  printerStatusLabel = place(new QLabel(groupBox), "printerStatusLabel", 115, 52, 455, 20);
  label_4 = place(new QLabel(groupBox), "label_4", 15, 74, 95, 20);
  printerTypeLabel = place(new QLabel(groupBox), "printerTypeLabel", 115, 74, 455, 20);
  label_6 = place(new QLabel(groupBox), "label_6", 15, 100, 95, 22);
  printContentComboBox = place(new QComboBox(groupBox), "printContentComboBox", 115, 100, 220, 22);
  printRichTextCheckBox = place(new QCheckBox(groupBox), "printRichTextCheckBox", 360, 100, 210, 22);

  groupBox_2 = place(new QGroupBox(dialog), "groupBox_2", 10, 146, 290, 206);
  allPageRadioButton = place(new QRadioButton(groupBox_2), "allPageRadioButton", 15, 25, 200, 20);
  currentPageRadioButton = place(new QRadioButton(groupBox_2), "currentPageRadioButton", 15, 48, 200, 20);
  pageRangeRadioButton = place(new QRadioButton(groupBox_2), "pageRangeRadioButton", 15, 71, 75, 20);
  pageRangeLineEdit = place(new QLineEdit(groupBox_2), "pageRangeLineEdit", 95, 70, 180, 22);
  label_7 = place(new QLabel(groupBox_2), "label_7", 15, 100, 270, 20);
  label_8 = place(new QLabel(groupBox_2), "label_8", 15, 120, 270, 20);
  label_9 = place(new QLabel(groupBox_2), "label_9", 15, 160, 60, 22);
  subRangeComboBox = place(new QComboBox(groupBox_2), "subRangeComboBox", 80, 160, 195, 22);

  groupBox_3 = place(new QGroupBox(dialog), "groupBox_3", 10, 358, 290, 240);
  label_10 = place(new QLabel(groupBox_3), "label_10", 15, 25, 80, 22);
  copiesSpinBox = place(new QSpinBox(groupBox_3), "copiesSpinBox", 100, 25, 80, 22);
  label_11 = place(new QLabel(groupBox_3), "label_11", 15, 62, 80, 20);
  fitPageRadioButton = place(new QRadioButton(groupBox_3), "fitPageRadioButton", 30, 86, 200, 20);
  actualPageRadioButton = place(new QRadioButton(groupBox_3), "actualPageRadioButton", 30, 110, 200, 20);
  autoRotateCheckBox = place(new QCheckBox(groupBox_3), "autoRotateCheckBox", 30, 145, 200, 20);
  autoCenterCheckBox = place(new QCheckBox(groupBox_3), "autoCenterCheckBox", 30, 169, 200, 20);

  groupBox_4 = place(new QGroupBox(dialog), "groupBox_4", 310, 146, 288, 452);
  label_12 = place(new QLabel(groupBox_4), "label_12", 10, 22, 45, 18);
  label_13 = place(new QLabel(groupBox_4), "label_13", 55, 22, 60, 18);
  label_14 = place(new QLabel(groupBox_4), "label_14", 150, 22, 50, 18);
  zoomLabel = place(new QLabel(groupBox_4), "zoomLabel", 200, 22, 80, 18);
  label_16 = place(new QLabel(groupBox_4), "label_16", 10, 42, 80, 18);
  paperSizeLabel = place(new QLabel(groupBox_4), "paperSizeLabel", 90, 42, 190, 18);
  label_18 = place(new QLabel(groupBox_4), "label_18", 10, 62, 80, 18);
  pageSizeLabel = place(new QLabel(groupBox_4), "pageSizeLabel", 90, 62, 190, 18);
  // An empty holder that fixes the place and size; the dialog's constructor puts the drawing
  // widget inside it.
  previewWidget = place(new QWidget(groupBox_4), "previewWidget", 14, 86, 260, 320);
  prevPageButton = place(new QPushButton(groupBox_4), "prevPageButton", 14, 416, 24, 24);
  pageProgressBar = place(new QProgressBar(groupBox_4), "pageProgressBar", 44, 421, 150, 14);
  pageProgressBar->setTextVisible(false);
  pageNumberLabel = place(new QLabel(groupBox_4), "pageNumberLabel", 198, 418, 46, 20);
  nexPageButton = place(new QPushButton(groupBox_4), "nexPageButton", 250, 416, 24, 24);

  printButton = place(new QPushButton(dialog), "printButton", 400, 612, 90, 30);
  cancelButton = place(new QPushButton(dialog), "cancelButton", 505, 612, 90, 30);
  // These two calls come last because the first dereferences the widgets made above and the second
  // finds only children that already exist. From here on, a change to a widget can run a handler
  // of the dialog.
  retranslateUi(dialog);
  QMetaObject::connectSlotsByName(dialog);
}

// Sets the fixed texts only. The combo box entries are added in the dialog's constructor, so
// calling this again after a language change would not translate them.
void Ui_printDialog::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(Tr("Print"));
  groupBox->setTitle(Tr("Printer"));
  label->setText(Tr("Name:"));
  attributePushButton->setText(Tr("Property"));
  label_2->setText(Tr("Status:"));
  label_4->setText(Tr("Type:"));
  label_6->setText(Tr("Print contents:"));
  printRichTextCheckBox->setText(Tr("Printing rich text"));
  groupBox_2->setTitle(Tr("Print Range"));
  allPageRadioButton->setText(Tr("All pages"));
  currentPageRadioButton->setText(Tr("Current page"));
  pageRangeRadioButton->setText(Tr("Pages:"));
  label_7->setText(Tr("Please enter the page number or page range:"));
  label_8->setText(Tr("(For example: 1,3,5-8)"));
  label_9->setText(Tr("Subset:"));
  groupBox_3->setTitle(Tr("Print Process"));
  label_10->setText(Tr("Copies:"));
  label_11->setText(Tr("Page Size:"));
  fitPageRadioButton->setText(Tr("Fit page"));
  actualPageRadioButton->setText(Tr("Actual size"));
  autoRotateCheckBox->setText(Tr("Auto Rotate"));
  autoCenterCheckBox->setText(Tr("Auto Center"));
  groupBox_4->setTitle(Tr("Preview"));
  label_12->setText(Tr("Unit:"));
  label_13->setText(Tr("inch"));
  label_14->setText(Tr("Zoom:"));
  label_16->setText(Tr("Paper Size:"));
  label_18->setText(Tr("Page Size:"));
  printButton->setText(Tr("Print"));
  cancelButton->setText(Tr("Cancel"));
}

// ScaleForDpi walks this list. A widget created in setupUi but left out here would keep its
// unscaled size and position on a high-resolution screen.
QList<QWidget*> Ui_printDialog::Widgets() const {
  return {groupBox,
          label,
          printerNameComboBox,
          attributePushButton,
          label_2,
          printerStatusLabel,
          label_4,
          printerTypeLabel,
          label_6,
          printContentComboBox,
          printRichTextCheckBox,
          groupBox_2,
          allPageRadioButton,
          currentPageRadioButton,
          pageRangeRadioButton,
          pageRangeLineEdit,
          label_7,
          label_8,
          label_9,
          subRangeComboBox,
          groupBox_3,
          label_10,
          copiesSpinBox,
          label_11,
          fitPageRadioButton,
          actualPageRadioButton,
          autoRotateCheckBox,
          autoCenterCheckBox,
          groupBox_4,
          previewWidget,
          label_12,
          label_13,
          label_14,
          zoomLabel,
          label_16,
          paperSizeLabel,
          label_18,
          pageSizeLabel,
          pageNumberLabel,
          pageProgressBar,
          prevPageButton,
          nexPageButton,
          printButton,
          cancelButton};
}

// ---- the dialog -------------------------------------------------------------------------------

VellumPrintDialog::VellumPrintDialog(CRF_Reader* reader, QWidget* parent, CRF_Document* doc)
    : CMW_Dialog(reader, parent), document(doc ? doc : (reader ? reader->GetCurrentDocument() : nullptr)) {
  // setupUi has already connected the handlers, so filling the combo boxes below would run some of
  // them before the preview exists. They return early until settingUp is cleared on the last line.
  ui.setupUi(this);
  ScaleForDpi();
  RF_FitWidgetToScreen(this);
  ui.prevPageButton->setStyleSheet(QStringLiteral(
      "QPushButton{border-image: url(:/VellumReader/Resources/PageNavigation_PreviousPage.png);}"));
  ui.nexPageButton->setStyleSheet(QStringLiteral(
      "QPushButton{border-image: url(:/VellumReader/Resources/PageNavigation_NextPage.png);}"));

  const int pageCount = PageCount(document);
  ui.allPageRadioButton->setChecked(true);
  ui.currentPageRadioButton->setChecked(false);
  ui.pageRangeRadioButton->setChecked(false);
  // A document of 12 pages starts with "1-12". The field stays disabled until the page range
  // button is chosen.
  ui.pageRangeLineEdit->setText(QString::asprintf("%d-%d", 1, pageCount));
  ui.pageRangeLineEdit->setEnabled(false);
  ui.subRangeComboBox->addItems({Tr("All Pages"), Tr("Odd Pages"), Tr("Even Pages")});
  ui.subRangeComboBox->setCurrentIndex(0);
  ui.copiesSpinBox->setValue(1);
  ui.fitPageRadioButton->setChecked(true);
  ui.actualPageRadioButton->setChecked(false);
  ui.autoRotateCheckBox->setChecked(true);
  ui.autoCenterCheckBox->setChecked(true);
  ui.printContentComboBox->addItems({Tr("Contents"), Tr("Contents and Annotations")});
  ui.printContentComboBox->setCurrentIndex(0);
  ui.printRichTextCheckBox->setChecked(false);

  // The printers come before the two labels, which look up the name then selected in the combo
  // box.
  LoadPrinters();
  ui.printerStatusLabel->setText(GetPrinterStatusText(ui.printerNameComboBox->currentText()));
  ui.printerTypeLabel->setText(GetPrinterTypeText(ui.printerNameComboBox->currentText()));

  preview = new vellumPrintPreview(ui.previewWidget);
  // The holder has been scaled for the screen by now, so the preview takes its final size from it.
  preview->setGeometry(ui.previewWidget->rect());
  preview->reader = reader;
  preview->document = document;
  preview->centre = true;
  preview->annotations = false;
  preview->fit = true;
  // The page is loaded before the printer is opened, because the automatic rotation compares the
  // preview page's width and height to choose the orientation.
  ShowPreviewPage(ViewPage(document));

  OpenPrinterDC();
  RefreshPreview();
  // RefreshPreview set the value while the bar still had its default range of 0 to 100, and Qt
  // ignores a value outside the range. Page 120 would have been lost, so the value is set again
  // after the range.
  ui.pageProgressBar->setRange(0, pageCount);
  ui.pageProgressBar->setValue(preview->pageIndex + 1);
  settingUp = false;
}

VellumPrintDialog::~VellumPrintDialog() = default;

// The limits are scaled before the size, since Qt would otherwise hold resize to the old maximum.
void VellumPrintDialog::ScaleForDpi() {
  setMinimumSize(RF_ScaleSizeByDpi(minimumSize()));
  setMaximumSize(RF_ScaleSizeByDpi(maximumSize()));
  resize(RF_ScaleSizeByDpi(size()));
  for (QWidget* widget : ui.Widgets()) RF_ScaleWidgetByDpi(widget);
}

void VellumPrintDialog::LoadPrinters() {
  for (const VellumPrinterInfo& info : VellumGetPrinterSource().Printers()) {
    if (info.name.isEmpty()) continue;
    auto entry = std::make_unique<PrinterEntry>();
    entry->info = info;
    // A later printer of the same name replaces the earlier.
    printers[info.name] = std::move(entry);
  }
  // Filling the box from the map rather than from the source's list gives each name a single
  // entry.
  for (const auto& [name, entry] : printers) ui.printerNameComboBox->addItem(name);
  const int index = ui.printerNameComboBox->findText(VellumGetPrinterSource().DefaultPrinterName(),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
  // If the default printer is not in the list, the box keeps the first entry, which Qt selects
  // when items are added to an empty box.
  if (index >= 0) ui.printerNameComboBox->setCurrentIndex(index);
}

// The map keeps ownership; callers only borrow the pointer. With no printers the box's text is
// empty, and as LoadPrinters stores no empty name the result is null.
VellumPrintDialog::PrinterEntry* VellumPrintDialog::Entry(const QString& name) const {
  const auto found = printers.find(name);
  return found == printers.end() ? nullptr : found->second.get();
}

// The status is the one read when the dialog loaded its printers; it is not asked for again on a
// change of selection.
QString VellumPrintDialog::GetPrinterStatusText(const QString& name) const {
  const PrinterEntry* entry = Entry(name);
  return entry ? VellumPrinterStatusText(entry->info.status) : QString();
}

QString VellumPrintDialog::GetPrinterTypeText(const QString& name) const {
  const PrinterEntry* entry = Entry(name);
  return entry ? entry->info.type : QString();
}

// Only a page wider than it is high turns the paper: 11 by 8.5 inches gives landscape, a square
// page portrait. With the box unticked the result is portrait too.
void VellumPrintDialog::ApplyAutoRotate(QPrinter* printer) {
  if (!printer) return;
  const bool landscape =
      ui.autoRotateCheckBox->isChecked() && preview && preview->pageWidth > preview->pageHeight;
  printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// Creates a printer's settings on first use and keeps them, so a page setup made for one printer
// is still there after switching to another and back. If creation fails the pointer stays null and
// the next call tries again.
void VellumPrintDialog::LoadDevMode(PrinterEntry& entry) {
  if (entry.settings) return;
  entry.settings = VellumGetPrinterSource().MakePrinter(entry.info.name);
  if (entry.settings && ui.autoRotateCheckBox->isChecked()) ApplyAutoRotate(entry.settings.get());
}

// Makes current point at the settings of the selected printer, which its entry still owns. Null
// means there is nothing to print on; the preview then falls back to A4 and the print button does
// nothing.
void VellumPrintDialog::OpenPrinterDC() {
  current = nullptr;
  PrinterEntry* entry = Entry(ui.printerNameComboBox->currentText());
  if (!entry) return;
  LoadDevMode(*entry);
  current = entry->settings.get();
}

void VellumPrintDialog::RefreshPreview() {
  if (!preview) return;
  if (current) {
    // fullRect is the whole sheet including its margins and follows the orientation. A4 in
    // landscape comes out as 11.69 by 8.27, which is how a rotation reaches the preview.
    const QRectF paper = current->pageLayout().fullRect(QPageLayout::Inch);
    preview->paperWidth = static_cast<float>(paper.width());
    preview->paperHeight = static_cast<float>(paper.height());
  } else {
    // No printer: the preview shows A4.
    preview->paperWidth = kA4Width;
    preview->paperHeight = kA4Height;
  }
  // repaint draws at once, from the rectangles UpdateLayout has just computed, so the order
  // matters.
  preview->UpdateLayout();
  preview->repaint();
  UpdatePreviewInfo();
}

// Loads a page and its size but draws nothing; callers follow it with RefreshPreview. The index is
// not checked here, so callers keep it within the document.
void VellumPrintDialog::ShowPreviewPage(int index) {
  if (!preview) return;
  preview->pageIndex = index;
  preview->page = document ? document->GetPageAnnotList(index) : nullptr;
  pdf_page* page = preview->page ? preview->page->GetPage() : nullptr;
  if (page) {
    // The canvas may be drawing the page.
    QMutexLocker guard(&document->renderLock);
    // A page that has been parsed before is not parsed again, which keeps paging back and forth
    // cheap.
    if (page->parse_state == 0) page->parse_content();
    preview->page->LoadAnnots();
  }
  // PDF page sizes are in points, 72 to the inch, so 612 by 792 becomes 8.5 by 11. Without a page
  // both are 0.
  preview->pageWidth = page ? page->width / 72.0f : 0;
  preview->pageHeight = page ? page->height / 72.0f : 0;
}

// Page numbers are shown from 1 while pageIndex counts from 0: index 2 of 10 pages reads "3/10".
// Without a printer the paper size stays empty, although the preview draws A4.
void VellumPrintDialog::UpdatePreviewInfo() {
  if (!preview) return;
  const int pageCount = PageCount(document);
  ui.pageProgressBar->setValue(preview->pageIndex + 1);
  ui.pageNumberLabel->setText(QString::asprintf("%d/%d", preview->pageIndex + 1, pageCount));
  if (current)
    ui.paperSizeLabel->setText(QString::asprintf("%.02f x %.02f", static_cast<double>(preview->paperWidth),
                                                 static_cast<double>(preview->paperHeight)));
  else
    ui.paperSizeLabel->clear();
  ui.pageSizeLabel->setText(QString::asprintf("%.02f x %.02f", static_cast<double>(preview->pageWidth),
                                              static_cast<double>(preview->pageHeight)));
  ui.zoomLabel->setText(QString::asprintf("%d%%", VellumPrintRound(preview->zoom * 100.0)));
}

// The current page is the one in the document's view, not the one the preview has been paged to.
// The subset goes in as the combo box index, so the order of its entries in the constructor (all,
// odd, even) carries meaning.
void VellumPrintDialog::BuildPageList(vl_array<int>& out) const {
  int choice = VELLUM_PAGES_ALL;
  if (ui.currentPageRadioButton->isChecked())
    choice = VELLUM_PAGES_CURRENT;
  else if (ui.pageRangeRadioButton->isChecked())
    choice = VELLUM_PAGES_RANGE;
  VellumBuildPageList(choice, ui.pageRangeLineEdit->text(), ViewPage(document), PageCount(document),
                      ui.subRangeComboBox->currentIndex(), ui.copiesSpinBox->value(), out);
}

void VellumPrintDialog::on_printerNameComboBox_currentIndexChanged(const QString& name) {
  if (settingUp) return;
  ui.printerStatusLabel->setText(GetPrinterStatusText(name));
  ui.printerTypeLabel->setText(GetPrinterTypeText(name));
  OpenPrinterDC();
  RefreshPreview();
}

// Runs Qt's page setup for the selected printer. It creates the settings first if this printer has
// not been used yet.
void VellumPrintDialog::on_attributePushButton_clicked(bool) {
  if (settingUp) return;
  PrinterEntry* entry = Entry(ui.printerNameComboBox->currentText());
  if (!entry) return;
  LoadDevMode(*entry);
  if (!entry->settings) return;
  // The page-setup dialog edits a copy: a cancel leaves the settings as they were.
  QPrinter copy(QPrinter::HighResolution);
  // QPrinter can't be copied, so the settings are carried over one by one. Only a native printer
  // is bound by its name; a PDF printer is described by its format and output file.
  copy.setOutputFormat(entry->settings->outputFormat());
  if (entry->settings->outputFormat() == QPrinter::NativeFormat)
    copy.setPrinterName(entry->settings->printerName());
  copy.setOutputFileName(entry->settings->outputFileName());
  copy.setResolution(entry->settings->resolution());
  copy.setPageLayout(entry->settings->pageLayout());
  QPageSetupDialog setup(&copy, this);
  if (setup.exec() != QDialog::Accepted) return;
  // Only the page layout, which is paper size, orientation and margins, is taken back from the
  // copy.
  entry->settings->setPageLayout(copy.pageLayout());
  OpenPrinterDC();
  RefreshPreview();
}

// The first entry prints contents alone, and any later one also draws annotations. The print
// button reads the combo box itself, so this flag affects just the preview.
void VellumPrintDialog::on_printContentComboBox_currentIndexChanged(const QString&) {
  if (settingUp || !preview) return;
  preview->annotations = ui.printContentComboBox->currentIndex() != 0;
  RefreshPreview();
}

// The three range buttons decide what BuildPageList collects when printing, so none of them
// refreshes the preview. The range field can be edited only while its own button is chosen.
void VellumPrintDialog::on_allPageRadioButton_clicked(bool) {
  ui.allPageRadioButton->setChecked(true);
  ui.currentPageRadioButton->setChecked(false);
  ui.pageRangeRadioButton->setChecked(false);
  ui.pageRangeLineEdit->setEnabled(false);
}

void VellumPrintDialog::on_currentPageRadioButton_clicked(bool) {
  ui.currentPageRadioButton->setChecked(true);
  ui.allPageRadioButton->setChecked(false);
  ui.pageRangeRadioButton->setChecked(false);
  ui.pageRangeLineEdit->setEnabled(false);
}

void VellumPrintDialog::on_pageRangeRadioButton_clicked(bool) {
  ui.pageRangeRadioButton->setChecked(true);
  ui.allPageRadioButton->setChecked(false);
  ui.currentPageRadioButton->setChecked(false);
  ui.pageRangeLineEdit->setEnabled(true);
}

// The subset and the copies are read when printing.
void VellumPrintDialog::on_subRangeComboBox_currentIndexChanged(const QString&) {}
void VellumPrintDialog::on_copiesSpinBox_valueChanged(int) {}

// Keeps the preview in step with the button. The job does not read preview->fit but asks the
// button again when printing.
void VellumPrintDialog::on_fitPageRadioButton_clicked(bool) {
  ui.fitPageRadioButton->setChecked(true);
  ui.actualPageRadioButton->setChecked(false);
  if (preview) preview->fit = true;
  RefreshPreview();
}

void VellumPrintDialog::on_actualPageRadioButton_clicked(bool) {
  ui.fitPageRadioButton->setChecked(false);
  ui.actualPageRadioButton->setChecked(true);
  if (preview) preview->fit = false;
  RefreshPreview();
}

// LoadDevMode applies the rotation only when it creates the settings, so a later click has to
// change existing ones here. Unticking sets portrait, even if page setup had chosen landscape.
void VellumPrintDialog::on_autoRotateCheckBox_clicked(bool) {
  if (PrinterEntry* entry = Entry(ui.printerNameComboBox->currentText()); entry && entry->settings)
    ApplyAutoRotate(entry->settings.get());
  OpenPrinterDC();
  RefreshPreview();
}

void VellumPrintDialog::on_autoCenterCheckBox_clicked(bool) {
  if (preview) preview->centre = ui.autoCenterCheckBox->isChecked();
  RefreshPreview();
}

void VellumPrintDialog::on_prevPageButton_clicked(bool) {
  if (!preview || preview->pageIndex <= 0) return;
  ShowPreviewPage(preview->pageIndex - 1);
  RefreshPreview();
}

// With no pages the limit is -1, so index 0 already stops here.
void VellumPrintDialog::on_nexPageButton_clicked(bool) {
  if (!preview || preview->pageIndex >= PageCount(document) - 1) return;
  ShowPreviewPage(preview->pageIndex + 1);
  RefreshPreview();
}

// Collects the choices into a job and runs it from within this handler. OpenPrinterDC makes sure
// the settings exist; without them the dialog stays open.
void VellumPrintDialog::on_printButton_clicked(bool) {
  PrinterEntry* entry = Entry(ui.printerNameComboBox->currentText());
  if (!entry || !document) return;
  OpenPrinterDC();
  if (!current) return;
  // accept hides the dialog but does not destroy it, so its widgets can still be read below. exec
  // returns to the caller only after this handler has finished.
  accept();
  auto job = std::make_unique<PrintJob>();
  job->reader = GetReader();
  job->document = document;
  job->printerName = entry->info.name;
  // The subset and the number of copies enter the job only through this list; no other field
  // carries them.
  BuildPageList(job->pageList);
  job->centre = ui.autoCenterCheckBox->isChecked();
  job->annotations = ui.printContentComboBox->currentIndex() == 1;
  job->richText = ui.printRichTextCheckBox->isChecked();
  job->fit = ui.fitPageRadioButton->isChecked();
  // The dialog keeps the printer until the job has ended.
  VellumPrintProgressDialog progress(GetReader(), QDialog::parentWidget());
  progress.RunJob(std::move(job), std::make_unique<VellumQtPrintDevice>(current));
}

void VellumPrintDialog::on_cancelButton_clicked(bool) { reject(); }

void VellumRunPrintDialog(CRF_Reader* reader, CRF_Document* document, QWidget* parent) {
  // Without any printer the dialog could print nowhere: say so, and offer
  // Qt's PDF-file printer instead.
  std::unique_ptr<VellumPdfPrinterSource> pdfFile;
  // Remembered so that the PDF printer source serves this one dialog only.
  VellumPrinterSource* const previous = VellumInjectedPrinterSource();
  if (VellumGetPrinterSource().Printers().isEmpty()) {
    const int answer = RF_MessageBoxQuestion(
        reader, QCoreApplication::translate("VellumPrintDialog", "Print"),
        QCoreApplication::translate("VellumPrintDialog", "No printer is installed. Print to a PDF file instead?"),
        QMessageBox::Yes | QMessageBox::No);
    // Both early returns come before the source is replaced, so there is nothing to restore.
    if (answer != QMessageBox::Yes) return;
    QString path = RF_GetSaveFileName(reader, QCoreApplication::translate("VellumPrintDialog", "Print to PDF File"),
                                      QString(), QCoreApplication::translate("VellumPrintDialog", "PDF File(*.pdf)"));
    if (path.isEmpty()) return;
    // "report" becomes "report.pdf" and "notes.txt" becomes "notes.txt.pdf", while "report.PDF" is
    // kept because the case is ignored.
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) path += QStringLiteral(".pdf");
    pdfFile = std::make_unique<VellumPdfPrinterSource>(QCoreApplication::translate("VellumPrintDialog", "PDF file"),
                                                       path, 300, QPageSize(QPageSize::A4));
    // The dialog asks the source for printers in its constructor and again whenever it first needs
    // a printer's settings, so the replacement has to stay in place until the dialog is gone.
    VellumSetPrinterSource(pdfFile.get());
  }
  {
    // The block destroys the dialog, and with it the printers it got from the source, before the
    // source is switched back.
    VellumPrintDialog dialog(reader, parent, document);
    dialog.exec();
  }
  // The switch has to come before the function ends, because pdfFile is deleted then and the
  // global source would point to a dead object.
  if (pdfFile) VellumSetPrinterSource(previous);
}
