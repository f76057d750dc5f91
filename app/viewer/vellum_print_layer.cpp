#include "app/viewer/vellum_print_layer.h"

#include <QPageLayout>
#include <QPrinter>

#include "app/viewer/vellum_print_job.h"

uint32_t VellumPrinterStatusBits(QPrinter::PrinterState state, bool acceptingJobs) {
  uint32_t bits = 0;
  if (state == QPrinter::Active) bits |= VELLUM_PRINTER_PRINTING;
  if (state == QPrinter::Aborted || state == QPrinter::Error) bits |= VELLUM_PRINTER_ERROR;
  if (!acceptingJobs) bits |= VELLUM_PRINTER_OFFLINE;
  return bits;
}

VellumQtPrintDevice::VellumQtPrintDevice(QPrinter* p) : printer(p) {
  // Bands are placed in paper pixels, the margins are the layout's own.
  printer->setFullPage(true);
  printer->setCopyCount(1);
}

VellumQtPrintDevice::~VellumQtPrintDevice() {
  if (painter.isActive()) painter.end();
}

int VellumQtPrintDevice::DpiX() const { return printer->logicalDpiX(); }
int VellumQtPrintDevice::DpiY() const { return printer->logicalDpiY(); }

double VellumQtPrintDevice::PaperWidth() const { return printer->pageLayout().fullRect(QPageLayout::Inch).width(); }
double VellumQtPrintDevice::PaperHeight() const {
  return printer->pageLayout().fullRect(QPageLayout::Inch).height();
}

bool VellumQtPrintDevice::StartDocument(const QString& name) {
  printer->setDocName(name);
  // The painter opens the first page itself.
  if (!painter.begin(printer)) return false;
  pageOpen = false;
  return true;
}

bool VellumQtPrintDevice::StartPage() {
  if (!painter.isActive()) return false;
  if (pageOpen && !printer->newPage()) return false;
  pageOpen = true;
  return true;
}

void VellumQtPrintDevice::DrawBand(const QImage& band, int x, int y) {
  if (painter.isActive()) painter.drawImage(x, y, band);
}

void VellumQtPrintDevice::EndDocument() {
  if (painter.isActive()) painter.end();
}
