/*
 * Supplies printers to the print job and turns a QPrinter into the paged device the job draws on.
 * A source lists printers and makes a QPrinter by name, either from the machine's printers or as
 * one that writes numbered PDF files; a process-wide pointer puts an injected source ahead of the
 * machine's. The device expects StartDocument(), then StartPage() and DrawBand() for each page,
 * then EndDocument(). StartPage() fails while no document is started, and the painter lives from
 * the first page to the end of the document.
 */
#include "app/viewer/vellum_print_layer.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

#include "app/viewer/vellum_print_job.h"

// The bits combine: an active printer that takes no jobs gives 0x400 | 0x80 = 0x480, and an idle
// one that takes jobs gives 0.
uint32_t VellumPrinterStatusBits(QPrinter::PrinterState state, bool acceptingJobs) {
  uint32_t bits = 0;
  if (state == QPrinter::Active) bits |= VELLUM_PRINTER_PRINTING;
  if (state == QPrinter::Aborted || state == QPrinter::Error) bits |= VELLUM_PRINTER_ERROR;
  if (!acceptingJobs) bits |= VELLUM_PRINTER_OFFLINE;
  return bits;
}

QList<VellumPrinterInfo> VellumSystemPrinterSource::Printers() {
  QList<VellumPrinterInfo> list;
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
    VellumPrinterInfo entry;
    entry.name = info.printerName();
    // Qt tells no "accepting jobs"; a printer it lists is taken as taking them.
    entry.status = VellumPrinterStatusBits(info.state(), true);
    entry.type = info.makeAndModel();
    list << entry;
  }
  return list;
}

QString VellumSystemPrinterSource::DefaultPrinterName() { return QPrinterInfo::defaultPrinterName(); }

std::unique_ptr<QPrinter> VellumSystemPrinterSource::MakePrinter(const QString& name) {
  const QPrinterInfo info = QPrinterInfo::printerInfo(name);
  if (info.isNull()) return nullptr;
  return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

VellumPdfPrinterSource::VellumPdfPrinterSource(const QString& printerName, const QString& path, int resolution,
                                               const QPageSize& paperSize)
    : name(printerName), outputPath(path), dpi(resolution), paper(paperSize) {}

QList<VellumPrinterInfo> VellumPdfPrinterSource::Printers() {
  VellumPrinterInfo entry;
  entry.name = name;
  entry.type = QStringLiteral("PDF");
  return {entry};
}

std::unique_ptr<QPrinter> VellumPdfPrinterSource::MakePrinter(const QString& printerName) {
  if (printerName != name) return nullptr;
  QString file;
  {
    // Choosing the name and recording it happen under one lock, so two threads asking at once
    // cannot get the same file.
    QMutexLocker guard(&mutex);
    if (outputs.isEmpty()) {
      file = outputPath;
    } else {
      const QFileInfo base(outputPath);
      // The number is the count of files handed out so far: with "out/a.b.pdf" as the path, the
      // second printer writes "out/a.b-1.pdf" and the third "out/a.b-2.pdf". completeBaseName()
      // keeps the inner dots.
      file = base.path() + QLatin1Char('/') + base.completeBaseName() + QStringLiteral("-%1.").arg(outputs.size()) +
             base.suffix();
    }
    outputs << file;
  }
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(file);
  printer->setResolution(dpi);
  printer->setPageSize(paper);
  return printer;
}

QStringList VellumPdfPrinterSource::Outputs() const {
  QMutexLocker guard(&mutex);
  return outputs;
}

namespace {

// The reference lets the setter assign and the getters read one static pointer, null until a
// source is injected.
VellumPrinterSource*& InjectedSource() {
  static VellumPrinterSource* source = nullptr;
  return source;
}

}  // namespace

void VellumSetPrinterSource(VellumPrinterSource* source) { InjectedSource() = source; }
VellumPrinterSource* VellumInjectedPrinterSource() { return InjectedSource(); }

VellumPrinterSource& VellumGetPrinterSource() {
  static VellumSystemPrinterSource system;
  VellumPrinterSource* injected = InjectedSource();
  return injected ? *injected : system;
}

VellumQtPrintDevice::VellumQtPrintDevice(QPrinter* p) : printer(p) {
  // Bands are placed in paper pixels, the margins are the layout's own.
  printer->setFullPage(true);
  printer->setCopyCount(1);
}

VellumQtPrintDevice::~VellumQtPrintDevice() {
  // Covers a job that never reached EndDocument(). The printer must still exist here, because
  // ending the painter finishes the output on it.
  if (painter.isActive()) painter.end();
}

int VellumQtPrintDevice::DpiX() const { return printer->logicalDpiX(); }
int VellumQtPrintDevice::DpiY() const { return printer->logicalDpiY(); }

double VellumQtPrintDevice::PaperWidth() const { return printer->pageLayout().fullRect(QPageLayout::Inch).width(); }
double VellumQtPrintDevice::PaperHeight() const {
  return printer->pageLayout().fullRect(QPageLayout::Inch).height();
}

bool VellumQtPrintDevice::StartDocument(const QString& name) {
  // Cleared first, so a refusal further down leaves StartPage() failing instead of reusing the
  // state of an earlier document.
  started = false;
  printer->setDocName(name);
  if (!printer->isValid()) return false;
  if (printer->outputFormat() == QPrinter::PdfFormat) {
    // A file that cannot be written refuses the document now, as a refusing
    // spooler would; the probe leaves no new file behind.
    const QString out = printer->outputFileName();
    if (out.isEmpty()) return false;
    const bool existed = QFileInfo::exists(out);
    QFile probe(out);
    // Append keeps the contents of an existing file; WriteOnly alone would truncate it even if no
    // page followed.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    probe.close();
    if (!existed) QFile::remove(out);
  }
  started = true;
  return true;
}

bool VellumQtPrintDevice::StartPage() {
  if (!started) return false;
  // The painter opens the first page itself: begun here, an empty job sends
  // no blank sheet.
  if (!painter.isActive()) return painter.begin(printer);
  return printer->newPage();
}

void VellumQtPrintDevice::DrawBand(const QImage& band, int x, int y) {
  if (painter.isActive()) painter.drawImage(x, y, band);
}

void VellumQtPrintDevice::EndDocument() {
  if (painter.isActive()) painter.end();
  started = false;
}
