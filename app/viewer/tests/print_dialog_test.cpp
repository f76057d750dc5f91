// The print dialog on injected printers: defaults, printer texts, the
// preview's paper and placement (pixels), auto rotation, the page list it
// hands on, printing to a PDF file checked with poppler, the rich-text part
// with masked fields, the canvas's Print hook and the window's Print command.
#include "app/viewer/tests/window_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMdiArea>
#include <QPageLayout>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/viewer/vellum_print_dialog.h"
#include "app/viewer/vellum_print_layer.h"
#include "reader/framework/app/rf_app.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Printers with given states; each printer writes a PDF file.
class ListedPrinters : public VellumPrinterSource {
 public:
  QList<VellumPrinterInfo> Printers() override { return list; }
  QString DefaultPrinterName() override { return defaultName; }
  // Every call makes a new printer that the caller owns, and an unknown name gives null. All
  // printers write to the same `file`, whatever their name, at 72 dpi on Letter paper.
  std::unique_ptr<QPrinter> MakePrinter(const QString& name) override {
    for (const VellumPrinterInfo& info : list)
      if (info.name == name) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        printer->setResolution(72);
        printer->setPageSize(QPageSize(QPageSize::Letter));
        return printer;
      }
    return nullptr;
  }
  QList<VellumPrinterInfo> list;
  QString defaultName;
  QString file;
};

// Runs `body` on the next modal dialog of the type once the event loop runs.
template <typename T>
void OnModal(std::function<void(T*)> body) {
  // The zero timer fires inside the event loop of the modal dialog, so OnModal() has to be called
  // before the code that opens it. The body is skipped when the active dialog has another type; it
  // then stays open and blocks the test. Whatever the body captures by reference must live until
  // then.
  QTimer::singleShot(0, [body] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) body(dialog);
  });
}

// A null string means that the tool did not start, ran past 60 seconds or returned an error code.
// Callers for which silence is success test isNull(), not isEmpty().
QString Tool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return QString();
  // Empty, not null, for a tool that succeeded silently.
  return QString::fromUtf8(tool.readAllStandardOutput()) + QStringLiteral("");
}

class PrintDialogTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // Lengths at 96 DPI: the scale factors undo the screen's DPI.
    double sx = 1.0, sy = 1.0;
    VellumReader::ScaleFactors(sx, sy);
    // With sx = 1.25 the application factor becomes 0.8, so the product of the two is 1 and the
    // pixel rectangles expected below hold on any screen.
    RF_GetApp()->scaleX = static_cast<float>(1.0 / sx);
    RF_GetApp()->scaleY = static_cast<float>(1.0 / sy);
    pdfPrinter =
        std::make_unique<VellumPdfPrinterSource>(QStringLiteral("Test PDF"), Path(QStringLiteral("out.pdf")));
    VellumSetPrinterSource(pdfPrinter.get());
  }
  void TearDown() override {
    // The registered source is a bare pointer to an object the fixture owns, so it is taken out
    // before the fixture destroys that object.
    VellumSetPrinterSource(nullptr);
    CanvasTest::TearDown();
  }
  // A job printing page 1 and the rich text of the open document on the
  // printer "Test PDF".
  void FillRichTextJob(PrintJob& job) {
    // LoadPages() takes no arguments and works from the job's own fields, so reader, document and
    // page list are set before it. Page numbers in the list start at 1.
    job.reader = reader.get();
    job.document = document;
    job.printerName = QStringLiteral("Test PDF");
    job.richText = true;
    job.pageList.add(1);
    job.LoadPages();
  }
  std::unique_ptr<VellumPrinterSource> pdfPrinter;
};

// Fills a whole Letter page, so any sampled point of it is red.
const char* kRed = "1 0 0 rg 0 0 612 792 re f";

TEST_F(PrintDialogTest, EveryOpeningStartsFromTheDefaults) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}})), nullptr);
  // The second pass repeats all the checks after the first has changed the settings at its end. A
  // value remembered in the reader, the document or a static would show up there.
  for (int opening = 0; opening < 2; ++opening) {
    VellumPrintDialog dialog(reader.get(), nullptr, document);
    Ui_printDialog& ui = dialog.ui;
    EXPECT_EQ(ui.printerNameComboBox->currentText(), "Test PDF");
    EXPECT_EQ(ui.printContentComboBox->currentText(), "Contents");
    EXPECT_EQ(ui.printContentComboBox->count(), 2);
    EXPECT_FALSE(ui.printRichTextCheckBox->isChecked());
    EXPECT_TRUE(ui.allPageRadioButton->isChecked());
    EXPECT_FALSE(ui.currentPageRadioButton->isChecked() || ui.pageRangeRadioButton->isChecked());
    EXPECT_EQ(ui.pageRangeLineEdit->text(), "1-3");
    EXPECT_FALSE(ui.pageRangeLineEdit->isEnabled());
    EXPECT_EQ(ui.subRangeComboBox->currentText(), "All Pages");
    EXPECT_EQ(ui.copiesSpinBox->value(), 1);
    EXPECT_TRUE(ui.fitPageRadioButton->isChecked());
    EXPECT_FALSE(ui.actualPageRadioButton->isChecked());
    EXPECT_TRUE(ui.autoRotateCheckBox->isChecked());
    EXPECT_TRUE(ui.autoCenterCheckBox->isChecked());
    EXPECT_FALSE(dialog.preview->annotations);
    EXPECT_EQ(ui.printerStatusLabel->text(), "Ready");
    EXPECT_EQ(ui.printerTypeLabel->text(), "PDF");
    EXPECT_EQ(ui.pageNumberLabel->text(), "1/3");
    EXPECT_EQ(ui.paperSizeLabel->text(), "8.50 x 11.00");
    EXPECT_EQ(ui.pageSizeLabel->text(), "8.50 x 11.00");
    EXPECT_EQ(ui.pageProgressBar->maximum(), 3);
    EXPECT_EQ(ui.pageProgressBar->value(), 1);
    // Changed settings do not outlive the dialog.
    ui.printContentComboBox->setCurrentIndex(1);
    ui.printRichTextCheckBox->setChecked(true);
    ui.copiesSpinBox->setValue(4);
    ui.actualPageRadioButton->click();
    ui.pageRangeRadioButton->click();
  }
}

TEST_F(PrintDialogTest, PrinterStatusAndTypeFollowTheSelectedPrinter) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  ListedPrinters printers;
  // The list is deliberately unsorted, and the default printer is neither first in it by name nor
  // idle, so a dialog that kept the given order or just chose the first entry would fail. Flags
  // carry no order: PAUSED | OFFLINE reads "OffLine,Paused" because the dialog fixes the sequence
  // of the words.
  printers.list = {
      {QStringLiteral("b-busy"), VELLUM_PRINTER_BUSY | VELLUM_PRINTER_PRINTING, QStringLiteral("Laser 2")},
      {QStringLiteral("a-idle"), 0, QStringLiteral("Laser 1")},
      {QStringLiteral("c-off"), VELLUM_PRINTER_PAUSED | VELLUM_PRINTER_OFFLINE, QString()}};
  printers.defaultName = QStringLiteral("b-busy");
  printers.file = Path(QStringLiteral("listed.pdf"));
  VellumSetPrinterSource(&printers);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  Ui_printDialog& ui = dialog.ui;
  // Listed by name; the default selected.
  ASSERT_EQ(ui.printerNameComboBox->count(), 3);
  EXPECT_EQ(ui.printerNameComboBox->itemText(0), "a-idle");
  EXPECT_EQ(ui.printerNameComboBox->currentText(), "b-busy");
  EXPECT_EQ(ui.printerStatusLabel->text(), "Busy,Printing");
  EXPECT_EQ(ui.printerTypeLabel->text(), "Laser 2");
  ui.printerNameComboBox->setCurrentIndex(0);
  EXPECT_EQ(ui.printerStatusLabel->text(), "Ready");
  EXPECT_EQ(ui.printerTypeLabel->text(), "Laser 1");
  ui.printerNameComboBox->setCurrentIndex(2);
  EXPECT_EQ(ui.printerStatusLabel->text(), "OffLine,Paused");
  // A name that is not listed yields an empty text rather than the text of the selected printer.
  EXPECT_EQ(dialog.GetPrinterStatusText(QStringLiteral("none")), QString());
  EXPECT_EQ(dialog.GetPrinterTypeText(QStringLiteral("none")), QString());
  // `printers` is local to this test, so the fixture's source is registered again before it goes
  // away.
  VellumSetPrinterSource(pdfPrinter.get());
}

// Print with no printer at all says so and offers a PDF file instead: "No"
// ends there; "Yes" asks for the file and prints into it.
TEST_F(PrintDialogTest, WithoutPrintersPrintSaysSoAndOffersAPdfFile) {
  VL_REQUIRE_TOOL("pdfinfo");
  ASSERT_NE(Open(PagesPdf({{"0 0 612 792", kRed, ""}, {}})), nullptr);
  ListedPrinters none;
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "yes" : "no");
    VellumSetPrinterSource(&none);
    QStringList seen;
    // The name has no extension: arg() turns the flag into 0 or 1, giving "printed0" and
    // "printed1". The check for ".pdf" further down therefore also shows that the extension gets
    // added.
    const QString target = Path(QStringLiteral("printed%1").arg(accept));
    int waits = 0;
    // One polling function answers all the dialogs, since they open one after another inside a
    // single blocking call. Each tick looks at the active modal widget, handles it by type and
    // schedules itself again in 10 ms. It stops after "No", after the print dialog, or after some
    // 300 ticks without a known dialog, about three seconds.
    std::function<void()> answer = [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen << QStringLiteral("box: ") + box->text();
        box->button(accept ? QMessageBox::Yes : QMessageBox::No)->click();
        if (!accept) return;  // nothing more may come
      } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        seen << QStringLiteral("file: ") + files->windowTitle();
        files->selectFile(target);
        // QFileDialog::accept() is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(files, "accept");
      } else if (auto* print = qobject_cast<VellumPrintDialog*>(modal)) {
        seen << QStringLiteral("print: ") + print->ui.printerNameComboBox->currentText();
        print->ui.printButton->click();
        // Without a printer the button does nothing: the dialog is closed.
        if (print->isVisible()) print->reject();
        return;
      } else if (++waits > 300) {
        return;
      }
      QTimer::singleShot(10, answer);
    };
    // Armed before the call below, which does not return until its dialogs are closed.
    QTimer::singleShot(0, answer);
    VellumRunPrintDialog(reader.get(), document, nullptr);
    QCoreApplication::processEvents();
    QStringList expected{QStringLiteral("box: No printer is installed. Print to a PDF file instead?")};
    if (accept) expected << QStringLiteral("file: Print to PDF File") << QStringLiteral("print: PDF file");
    // Comparing the whole list checks the order as well: the question first, then the file name,
    // then the print dialog on the temporary "PDF file" printer.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(QFile::exists(target + QStringLiteral(".pdf")), accept);
    if (accept) {
      const QString info = Tool(QStringLiteral("pdfinfo"), {target + QStringLiteral(".pdf")});
      EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();
    }
    // The printers set before are back.
    EXPECT_EQ(&VellumGetPrinterSource(), &none);
  }
  VellumSetPrinterSource(pdfPrinter.get());
}

TEST_F(PrintDialogTest, WithoutPrintersThePreviewShowsA4AndPrintDoesNothing) {
  ASSERT_NE(Open(PagesPdf({{"0 0 612 792", kRed, ""}})), nullptr);
  ListedPrinters none;
  VellumSetPrinterSource(&none);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  EXPECT_EQ(dialog.ui.printerNameComboBox->count(), 0);
  EXPECT_EQ(dialog.ui.printerStatusLabel->text(), QString());
  EXPECT_EQ(dialog.ui.printerTypeLabel->text(), QString());
  EXPECT_EQ(dialog.ui.paperSizeLabel->text(), QString());
  // A4 is 210 x 297 mm, or 8.27 x 11.69 inches. Only the preview falls back to it; the paper label
  // stays empty because there is no printer to describe.
  EXPECT_NEAR(dialog.preview->paperWidth, 8.27, 0.01);
  EXPECT_NEAR(dialog.preview->paperHeight, 11.69, 0.01);
  EXPECT_EQ(dialog.CurrentPrinter(), nullptr);
  // The page still previews on the A4 sheet.
  const QImage image = dialog.preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const VellumPrintRect& page = dialog.preview->pageRect;
  EXPECT_EQ(image.pixel((page.left + page.right) / 2, (page.top + page.bottom) / 2) & 0xFFFFFF, 0xFF0000u);
  // The dialog must be shown first, since one that was never shown is not visible and the next
  // check could not tell whether the button closed it. A result of 0 means that it was not
  // accepted either.
  dialog.show();
  dialog.ui.printButton->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  VellumSetPrinterSource(pdfPrinter.get());
}

// Widget pixels worked by hand for the 260 x 320 preview area and Letter
// paper: a = 260 / 8.5 > b = 320 / 11, so the scale is b = 29.09: the paper
// 247 wide at (260 - 247) / 2 = 6, full height; margin round(5.82) = 6.
TEST_F(PrintDialogTest, PreviewPlacesThePaperAndPageAndPaintsThem) {
  ASSERT_NE(Open(PagesPdf({{}, {"0 0 1440 1440", "1 0 0 rg 0 0 1440 1440 re f", ""}})), nullptr);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  vellumPrintPreview* preview = dialog.preview;
  // Every rectangle below is worked out for this size, so a changed layout stops the test here
  // instead of failing each number in turn.
  ASSERT_EQ(preview->size(), QSize(260, 320));
  // Rectangles read left, top, right, bottom. The paper ends at 6 + 247 = 253, and the margin of 6
  // on each side leaves 12 ... 247 by 6 ... 314, which is 235 x 308 for the page.
  EXPECT_EQ(preview->paperRect, (VellumPrintRect{6, 0, 253, 320}));
  EXPECT_EQ(preview->printableRect, (VellumPrintRect{12, 6, 247, 314}));
  // Letter page: pw 247, ph 320; x = 235 / 247 < y = 308 / 320: 235 wide,
  // round(320 * x) = 304 high, down by 2.
  EXPECT_EQ(preview->pageRect, (VellumPrintRect{12, 8, 247, 312}));
  // The zoom compares the page as drawn with its size on the paper at full scale: 235 / 247 =
  // 0.951, shown as 95%.
  EXPECT_EQ(dialog.ui.zoomLabel->text(), "95%");
  const QImage image = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The samples step across the borders: x = 2 is left of the paper at 6, (9, 3) lies between the
  // paper and the printable area, and x = 250 falls in the right margin between 247 and 253.
  EXPECT_EQ(image.pixel(2, 160) & 0xFFFFFF, 0xF0F0F0u);  // beside the paper
  EXPECT_EQ(image.pixel(9, 3) & 0xFFFFFF, 0xFFFFFFu);    // the margin, white
  EXPECT_EQ(image.pixel(250, 160) & 0xFFFFFF, 0xFFFFFFu);
  // The blue square, page points 72 ... 144 from the top left, scale 235 / 612.
  const double s = 235.0 / 612.0;
  // Point (108, 108) is the middle of that square. 108 * 235 / 612 = 41.5, cut to 41, so the
  // sampled pixel is (53, 49).
  EXPECT_EQ(image.pixel(12 + static_cast<int>(108 * s), 8 + static_cast<int>(108 * s)) & 0xFFFFFF, 0x0000FFu);

  // A 20-inch page at actual size: zoom 100 %, from the printable corner.
  dialog.ui.nexPageButton->click();
  dialog.ui.actualPageRadioButton->click();
  EXPECT_EQ(dialog.ui.zoomLabel->text(), "100%");
  EXPECT_EQ(dialog.ui.pageNumberLabel->text(), "2/2");
  EXPECT_EQ(dialog.ui.pageSizeLabel->text(), "20.00 x 20.00");
  EXPECT_EQ(preview->pageRect.left, preview->printableRect.left);
  EXPECT_EQ(preview->pageRect.top, preview->printableRect.top);
  // 20 inches at the Letter paper's 320 / 11 pixels per inch: 581.8.
  EXPECT_EQ(preview->pageRect.Width(), 582);
  const QImage actual = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The enlarged page starts at (12, 6) and is 582 pixels wide, far more than the widget, so this
  // pixel is well inside the red while x = 2 must keep the background.
  EXPECT_EQ(actual.pixel(100, 100) & 0xFFFFFF, 0xFF0000u);
  // The paper clips the page.
  EXPECT_EQ(actual.pixel(2, 100) & 0xFFFFFF, 0xF0F0F0u);
  // Centre off with fit: the page at the printable area's top left.
  dialog.ui.fitPageRadioButton->click();
  // The square page is limited by the width of the 235 x 308 area and leaves about 73 pixels free
  // in height. Were it still centred, its top would lie well below the printable top.
  dialog.ui.autoCenterCheckBox->click();
  EXPECT_FALSE(preview->centre);
  EXPECT_EQ(preview->pageRect.left, preview->printableRect.left);
  EXPECT_EQ(preview->pageRect.top, preview->printableRect.top);
}

TEST_F(PrintDialogTest, OnePageDocumentPagesNowhere) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  EXPECT_EQ(dialog.ui.pageRangeLineEdit->text(), "1-1");
  // Both buttons are pressed at the limit of their range: there is no page after the first and
  // none before it, so the index must neither move nor wrap.
  dialog.ui.nexPageButton->click();
  dialog.ui.prevPageButton->click();
  EXPECT_EQ(dialog.preview->pageIndex, 0);
  EXPECT_EQ(dialog.ui.pageNumberLabel->text(), "1/1");
}

TEST_F(PrintDialogTest, AutoRotateTurnsThePaperForAWidePageAndPagingKeepsIt) {
  ASSERT_NE(Open(PagesPdf({{"0 0 792 612", kShapes, ""}, {}})), nullptr);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  ASSERT_NE(dialog.CurrentPrinter(), nullptr);
  // Auto Rotate acts on the printer's own page layout, not just on the preview, so printing uses
  // the same orientation. The 792 x 612 first page turns Letter into 11 x 8.5 inches.
  EXPECT_EQ(dialog.CurrentPrinter()->pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_FLOAT_EQ(dialog.preview->paperWidth, 11.0f);
  EXPECT_FLOAT_EQ(dialog.preview->paperHeight, 8.5f);
  EXPECT_EQ(dialog.ui.paperSizeLabel->text(), "11.00 x 8.50");
  dialog.ui.nexPageButton->click();
  EXPECT_EQ(dialog.ui.pageSizeLabel->text(), "8.50 x 11.00");
  // The second page is upright, yet the paper stays wide: paging alters the page size label but
  // does not decide the orientation anew.
  EXPECT_EQ(dialog.ui.paperSizeLabel->text(), "11.00 x 8.50");
  // Turning Auto Rotate off puts the paper upright.
  dialog.ui.autoRotateCheckBox->click();
  EXPECT_EQ(dialog.ui.paperSizeLabel->text(), "8.50 x 11.00");
}

TEST_F(PrintDialogTest, PropertyRunsPageSetupAndACancelKeepsTheSettings) {
  ASSERT_NE(Open(PagesPdf({{"0 0 792 612", kShapes, ""}})), nullptr);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  ASSERT_NE(dialog.CurrentPrinter(), nullptr);
  // Copied after the dialog has turned the paper, so the cancelled setup must leave the rotated
  // layout in place and not return to the printer's upright default.
  const QPageLayout before = dialog.CurrentPrinter()->pageLayout();
  bool shown = false;
  // The type is the plain QDialog base, which matches whichever setup dialog opens. It is
  // scheduled before the click, because the click blocks until that dialog is closed.
  OnModal<QDialog>([&shown](QDialog* setup) {
    shown = true;
    setup->reject();
  });
  dialog.ui.attributePushButton->click();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(dialog.CurrentPrinter()->pageLayout().isEquivalentTo(before));
  EXPECT_EQ(dialog.ui.paperSizeLabel->text(), "11.00 x 8.50");
}

TEST_F(PrintDialogTest, PageListFollowsTheRangeSubsetAndCopies) {
  ASSERT_NE(Open(PagesPdf({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}})), nullptr);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  Ui_printDialog& ui = dialog.ui;
  // Reads the widgets afresh on each call, so every check sees the settings made just before it.
  auto list = [&dialog] {
    vl_array<int> out;
    dialog.BuildPageList(out);
    return std::vector<int>(out.begin(), out.end());
  };
  EXPECT_EQ(list(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ui.pageRangeRadioButton->click();
  EXPECT_TRUE(ui.pageRangeLineEdit->isEnabled());
  // Spaces around numbers, commas and the dash are ignored. The text stands for 2, 4, 5, 6, 9, and
  // subset index 2 keeps the even pages, leaving 2, 4, 6.
  ui.pageRangeLineEdit->setText(QStringLiteral("2, 4 - 6 ,9"));
  ui.subRangeComboBox->setCurrentIndex(2);
  EXPECT_EQ(list(), (std::vector<int>{2, 4, 6}));
  ui.pageRangeLineEdit->setText(QStringLiteral("1-3"));
  ui.subRangeComboBox->setCurrentIndex(0);
  ui.copiesSpinBox->setValue(2);
  // Copies repeat the whole list, so the sets come out in order: 1, 2, 3, 1, 2, 3 and not 1, 1, 2,
  // 2, 3, 3.
  EXPECT_EQ(list(), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  ui.currentPageRadioButton->click();
  EXPECT_FALSE(ui.pageRangeLineEdit->isEnabled());
  ui.copiesSpinBox->setValue(1);
  EXPECT_EQ(list(), std::vector<int>{1});
}

// The sampled page points of the printed page at 72 dpi (output at (14,
// 18), scale 584 / 612) and of the preview (page rectangle, its own scale).
QRgb PrintedAt(const QImage& paper, double x, double y) {
  // Here y runs from the top of the page, as preview coordinates do. Point (108, 108) becomes
  // pixel (14 + 103, 18 + 103) = (117, 121).
  const double s = 584.0 / 612.0;
  return paper.pixel(14 + static_cast<int>(x * s), 18 + static_cast<int>(y * s)) & 0xFFFFFF;
}

bool Near(QRgb a, QRgb b, int tolerance) {
  // Each channel has to be within the tolerance by itself, limit included; a large error in one is
  // not evened out by the other two.
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST_F(PrintDialogTest, PrintWritesTheListedPagesAndMatchesThePreview) {
  if (!vl_test::oracle_present("pdfinfo") || !vl_test::oracle_present("pdftoppm"))
    GTEST_SKIP() << "poppler missing";
  ASSERT_NE(Open(PagesPdf({{}, {"0 0 612 792", kRed, ""}, {}})), nullptr);
  auto source = std::make_unique<VellumPdfPrinterSource>(QStringLiteral("Test PDF"),
                                                         Path(QStringLiteral("job.pdf")), 72);
  VellumSetPrinterSource(source.get());
  QImage previewImage;
  VellumPrintRect previewPage;
  {
    // The block ends the dialog before poppler opens the file. The preview is grabbed first, while
    // it shows page 1, the shapes page that is compared with the second and fourth printed sheets.
    VellumPrintDialog dialog(reader.get(), nullptr, document);
    previewImage = dialog.preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    previewPage = dialog.preview->pageRect;
    dialog.ui.pageRangeRadioButton->click();
    // The order of the text is kept and page 7 is dropped, as the document has three. That leaves
    // 2, 1, and two copies make the four sheets 2, 1, 2, 1.
    dialog.ui.pageRangeLineEdit->setText(QStringLiteral("2,7,1"));
    dialog.ui.copiesSpinBox->setValue(2);
    dialog.ui.printButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The printer's own count stays 1: the list makes the copies.
    EXPECT_EQ(dialog.CurrentPrinter()->copyCount(), 1);
  }
  const QString out = Path(QStringLiteral("job.pdf"));
  const QString info = Tool(QStringLiteral("pdfinfo"), {out});
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts"))) << info.toStdString();
  // Pages 2, 1, 2, 1: red, shapes, red, shapes.
  for (int printed = 1; printed <= 4; ++printed) {
    const QString stem = Path(QStringLiteral("page%1").arg(printed));
    // With -singlefile the tool writes exactly stem.png, without a page number, and prints nothing
    // on success, so only a null result counts as failure. At -r 72 one pixel is one point, which
    // gives the 612 x 792 checked next.
    ASSERT_FALSE(Tool(QStringLiteral("pdftoppm"), {"-r", "72", "-png", "-f", QString::number(printed), "-l",
                                                   QString::number(printed), "-singlefile", out, stem})
                     .isNull());
    const QImage paper = QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(paper.size(), QSize(612, 792));
    if (printed % 2 == 1) {
      EXPECT_TRUE(Near(PrintedAt(paper, 306, 396), 0xFF0000, 8)) << printed;
      continue;
    }
    // The shapes page against the preview, point by point over a grid.
    const double ps = static_cast<double>(previewPage.Width()) / 612.0;
    // The grid has 26 columns and 33 rows, 858 points in all. Each one is mapped twice: through
    // PrintedAt() to the paper, and through the page rectangle and `ps` to the preview.
    int differ = 0, points = 0;
    for (int gy = 10; gy < 792; gy += 24) {
      for (int gx = 10; gx < 612; gx += 24) {
        const QRgb printedColour = PrintedAt(paper, gx, gy);
        const QRgb previewColour = previewImage.pixel(previewPage.left + static_cast<int>(gx * ps),
                                                      previewPage.top + static_cast<int>(gy * ps)) &
                                   0xFFFFFF;
        ++points;
        if (!Near(printedColour, previewColour, 40)) ++differ;
      }
    }
    // Edges of shapes may fall on either side at the two scales.
    EXPECT_LT(differ * 20, points) << printed << ": " << differ << " of " << points;
  }
}

TEST_F(PrintDialogTest, PagesOutsideTheDocumentPrintNothing) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  dialog.ui.pageRangeRadioButton->click();
  // Both numbers lie outside the one-page document, one below and one above, so the list ends up
  // empty. The dialog still closes as accepted.
  dialog.ui.pageRangeLineEdit->setText(QStringLiteral("0,5"));
  dialog.ui.printButton->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // An empty job sends no blank sheet.
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out.pdf"))));
}

TEST_F(PrintDialogTest, UnwritableOutputRefusesTheDocument) {
  ASSERT_NE(Open(PagesPdf({{}})), nullptr);
  // The parent directories do not exist, so the file cannot be opened for writing. The button is
  // pressed all the same, and no file may appear at that path.
  VellumPdfPrinterSource source(QStringLiteral("Test PDF"), Path(QStringLiteral("missing/dir/out.pdf")));
  VellumSetPrinterSource(&source);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  dialog.ui.printButton->click();
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("missing/dir/out.pdf"))));
  VellumSetPrinterSource(pdfPrinter.get());
}

// A rich-text field "notes" (value `value`, with a picture from the file
// `image` when given) and a masked one "secret" (value SECRETVALUE), each
// with a widget on the page.
std::string RichTextPdf(const std::string& image = std::string(), const std::string& value = "<p>NOTESVALUE</p>") {
  // `value` and `image` go into a PDF string in parentheses without escaping, so they must hold no
  // backslash and no unbalanced parenthesis.
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int page = pdf.Reserve();
  const std::string p = std::to_string(page);
  // 33554432 is 1 << 25, the RichText field flag of PDF. The HTML sits directly in /V, and neither
  // field has an appearance stream.
  const int notes = pdf.Add(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 33554432 /T (notes) /TU (Notes) "
      "/V (" + value +
      (image.empty() ? std::string() : "<img src=\"file://" + image + "\">") + ") /F 4 /P " + p +
      " 0 R /Rect [50 600 300 640] /DA (/Helv 12 Tf 0 g) >>");
  const int secret = pdf.Add(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 33554432 /T (secret) /TU (Secret) "
      "/V (<p>SECRETVALUE</p>) /F 4 /P " +
      p + " 0 R /Rect [50 300 300 340] >>");
  const int stream = pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(stream) + " 0 R /Annots [" + std::to_string(notes) + " 0 R " +
                    std::to_string(secret) + " 0 R] >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm << /Fields [" +
                       std::to_string(notes) + " 0 R " + std::to_string(secret) + " 0 R] >> >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + p + " 0 R] /Count 1 >>");
  return pdf.Build(catalog);
}

TEST_F(PrintDialogTest, RichTextPrintsEachFieldButNeverAMaskedOne) {
  if (!vl_test::oracle_present("pdftotext") || !vl_test::oracle_present("pdfimages"))
    GTEST_SKIP() << "poppler missing";
  // The value names a picture on this machine: the form must not print it.
  const QString picture = Path(QStringLiteral("local.png"));
  // The size of 40 x 40 serves as a mark: it is what the image list of the printed file is
  // searched for at the end. The picture has to exist before printing, or its absence there would
  // prove nothing.
  QImage red(40, 40, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(picture));
  ASSERT_NE(Open(RichTextPdf(picture.toStdString())), nullptr);
  reader->maskedFields.insert(QStringLiteral("secret"));
  auto source =
      std::make_unique<VellumPdfPrinterSource>(QStringLiteral("Test PDF"), Path(QStringLiteral("rich.pdf")));
  VellumSetPrinterSource(source.get());
  {
    VellumPrintDialog dialog(reader.get(), nullptr, document);
    dialog.ui.printRichTextCheckBox->setChecked(true);
    dialog.ui.printButton->click();
  }
  // The pages, then one document per unmasked rich-text field.
  const QStringList outputs = source->Outputs();
  // The first file holds the pages and the second the text of "notes". A third one would mean that
  // the masked field got a document of its own; the text search then covers both files, as the
  // value must not appear on the page either.
  ASSERT_EQ(outputs.size(), 2);
  QString all;
  for (const QString& file : outputs) all += Tool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
  EXPECT_TRUE(all.contains(QStringLiteral("NOTESVALUE"))) << all.toStdString();
  EXPECT_FALSE(all.contains(QStringLiteral("SECRETVALUE"))) << all.toStdString();
  const QString pages = Tool(QStringLiteral("pdfinfo"), {outputs[1]});
  // The rich text is laid out on A4 although the page itself is Letter.
  EXPECT_TRUE(pages.contains(QStringLiteral("595 x 842 pts"))) << pages.toStdString();  // A4
  const QString images = Tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), outputs[1]});
  // Qt draws its small stand-in for a missing picture; the 40 x 40 file
  // stays out.
  EXPECT_FALSE(images.contains(QRegularExpression(QStringLiteral("image\\s+40\\s+40"))))
      << images.toStdString();
}

// Hostile nesting prints at once as its text and stays as stored; within
// the limits the HTML's bold prints in a bold font.
TEST_F(PrintDialogTest, RichTextPastTheLimitsPrintsAsItsText) {
  if (!vl_test::oracle_present("pdftotext") || !vl_test::oracle_present("pdffonts")) GTEST_SKIP() << "poppler missing";
  for (const NestedRichTextCase& row : kNestedRichTextCases) {
    SCOPED_TRACE(row.depth);
    const std::string notes = NestedRichText(row.depth);
    // The name carries the depth, so every row works on its own input and output files.
    ASSERT_NE(Open(RichTextPdf(std::string(), notes), QStringLiteral("nested%1.pdf").arg(row.depth)), nullptr);
    reader->maskedFields.insert(QStringLiteral("secret"));
    auto source = std::make_unique<VellumPdfPrinterSource>(QStringLiteral("Test PDF"),
                                                           Path(QStringLiteral("nested%1-out.pdf").arg(row.depth)));
    VellumSetPrinterSource(source.get());
    // The job is run directly, without the dialog, so that the timer below measures only Run() and
    // not the preview.
    PrintJob job;
    FillRichTextJob(job);
    std::unique_ptr<QPrinter> printer = source->MakePrinter(job.printerName);
    VellumQtPrintDevice device(printer.get());
    // Taken before the run so that ExpectRichTextKept() can compare the log from before with the
    // log after it.
    const QString logBefore = AppLogText();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(job.Run(device));
    // Unbounded, the toolkit took minutes at 100,000 levels. The bound leaves
    // room for loaded and sanitizer runs.
    EXPECT_LT(timer.elapsed(), 10000);
    // Destroying the printer finishes its output before poppler reads the files. The device still
    // points to it and must not be used from here on.
    printer.reset();
    const QStringList outputs = source->Outputs();
    ASSERT_EQ(outputs.size(), 2);
    // The toolkit numbers the printed page below the text.
    EXPECT_EQ(Tool(QStringLiteral("pdftotext"), {outputs[1], QStringLiteral("-")}).split(QLatin1Char('\n')).first(),
              QStringLiteral("Zq7"));
    // Bold survives only if the HTML was really laid out, so the font list tells the rows within
    // the limits from those printed as bare text.
    EXPECT_EQ(Tool(QStringLiteral("pdffonts"), {outputs[1]}).contains(QStringLiteral("Bold")), row.laidOut);
    ExpectRichTextKept(document, "notes", "V", notes, logBefore, row.laidOut);
    // The source of this row dies at the end of the pass, so the fixture's is registered again
    // first. The document is closed and its pointer cleared, since the fixture must not keep one
    // that is gone and the next row opens its own.
    VellumSetPrinterSource(pdfPrinter.get());
    reader->CloseDocument(document);
    document = nullptr;
  }
}

TEST_F(PrintDialogTest, CancelledJobPrintsNoRichText) {
  ASSERT_NE(Open(RichTextPdf()), nullptr);
  auto source =
      std::make_unique<VellumPdfPrinterSource>(QStringLiteral("Test PDF"), Path(QStringLiteral("rich.pdf")));
  VellumSetPrinterSource(source.get());
  PrintJob job;
  FillRichTextJob(job);
  std::unique_ptr<QPrinter> printer = source->MakePrinter(job.printerName);
  // Closing the progress dialog while the pages print: the first band cancels.
  struct CancellingDevice : VellumQtPrintDevice {
    using VellumQtPrintDevice::VellumQtPrintDevice;
    // The band is drawn before the flag is set, so the job has already begun its page output when
    // it is cancelled.
    void DrawBand(const QImage& band, int x, int y) override {
      VellumQtPrintDevice::DrawBand(band, x, y);
      job->cancel = true;
    }
    PrintJob* job = nullptr;
  } cancelling(printer.get());
  // The pointer starts as null and DrawBand() uses it without a check, so it has to be set before
  // Run().
  cancelling.job = &job;
  // A cancelled job still returns true; the cancel shows only in the outputs, where the pages file
  // stands alone and the document for "notes" is absent.
  EXPECT_TRUE(job.Run(cancelling));
  EXPECT_EQ(source->Outputs().size(), 1);
}

TEST_F(PrintDialogTest, CanvasPrintHookOpensTheDialog) {
  ASSERT_NE(Open(PagesPdf({{}, {}})), nullptr);
  document->ready = 1;
  VellumPDFView* view = Attach(document);
  VellumSetPrintHook(&VellumRunPrintDialog);
  QString range;
  // `range` stays empty if the dialog never opens, so the check after Print() fails in that case
  // too. The callback is scheduled first because Print() blocks while the dialog is open.
  OnModal<VellumPrintDialog>([&range](VellumPrintDialog* dialog) {
    range = dialog->ui.pageRangeLineEdit->text();
    dialog->ui.cancelButton->click();
  });
  view->Print();
  EXPECT_EQ(range, "1-2");
}

class PrintWindowTest : public WindowTest {};

TEST_F(PrintWindowTest, PrintCommandOpensTheDialogOnTheCurrentDocument) {
  // Declared outside the inner block so that it outlives the window and everything that may print
  // through it.
  VellumPdfPrinterSource source(QStringLiteral("Test PDF"), Path(QStringLiteral("window.pdf")));
  VellumSetPrinterSource(&source);
  {
    TestWindow window;
    VellumMdiSubWindow* sub = AddDocument(&window, PagesPdf({{}, {}, {}}), QStringLiteral("three.pdf"));
    ASSERT_NE(sub, nullptr);
    window.MdiArea()->setActiveSubWindow(sub);
    // The slot is called directly as well, so the window takes up the new document even where the
    // MDI area sends no activation signal, as may happen without a real window system.
    window.subWindowActivated(sub);
    QCoreApplication::processEvents();
    CRF_Document* document = DocumentOf(sub);
    ASSERT_NE(document, nullptr);
    document->ready = 1;
    // `ready` is set by hand and sends no notice, so the state of the actions is refreshed
    // explicitly. A disabled action would ignore trigger() and no dialog would open.
    window.UpdateUIState();
    ASSERT_TRUE(window.Ui().actionFile_Print->isEnabled());
    QString range;
    OnModal<VellumPrintDialog>([&range](VellumPrintDialog* dialog) {
      range = dialog->ui.pageRangeLineEdit->text();
      dialog->ui.cancelButton->click();
    });
    window.Ui().actionFile_Print->trigger();
    EXPECT_EQ(range, "1-3");
  }
  // Both settings are global and outlast the test. The source is about to be destroyed, so neither
  // may be left for the next test to find.
  VellumSetPrinterSource(nullptr);
  VellumSetPrintHook(nullptr);
}

// The average difference per colour channel, from 0 to 255. Both images need the same size and at
// least one pixel. If one channel is off by 3 in every pixel, the result is 1.0, the limit used
// below.
double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

TEST_F(PrintDialogTest, PreviewMatchesTheReviewedPicture) {
  // The form page with its annotation shown: shapes, the green square, on
  // Letter paper in the default placement.
  ASSERT_NE(Open(FormPdf()), nullptr);
  VellumPrintDialog dialog(reader.get(), nullptr, document);
  dialog.ui.printContentComboBox->setCurrentIndex(1);
  EXPECT_TRUE(dialog.preview->annotations);
  const QImage image = dialog.preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Set to a path, this variable saves the current picture there, for example to renew the
  // reference. It happens before the comparison, so the picture is written even when the test then
  // fails.
  if (qEnvironmentVariableIsSet("VELLUM_WRITE_PREVIEW"))
    image.save(qEnvironmentVariable("VELLUM_WRITE_PREVIEW"));
  const QImage reference(QStringLiteral(VL_TEST_SOURCE_DIR "/data/print_preview_form.png"));
  ASSERT_FALSE(reference.isNull());
  ASSERT_EQ(reference.size(), image.size());
  EXPECT_LT(MeanDifference(image, reference.convertToFormat(QImage::Format_RGB32)), 1.0);
  // Contents only: the square goes, the rest stays.
  dialog.ui.printContentComboBox->setCurrentIndex(0);
  const QImage contents = dialog.preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const VellumPrintRect& page = dialog.preview->pageRect;
  const double s = page.Width() / 612.0;
  // Document coordinates count from the bottom, hence 792 - 350. With the page at (12, 8) and 235
  // wide, the point (150, 350) falls on pixel (69, 177). The same pixel is read from both images,
  // as the content choice does not move the page.
  const QPoint square(page.left + static_cast<int>(150 * s), page.top + static_cast<int>((792 - 350) * s));
  EXPECT_EQ(image.pixel(square) & 0xFFFFFF, 0x00CC00u);
  EXPECT_EQ(contents.pixel(square) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
