// The print layer: what the print job needs of a printer, over Qt's print
// support. A page goes out as bands of device pixels; the job checks the
// spooler's status after each page where the platform can tell it.
#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QPageSize>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include <QPrinter>

// Status bits of a Qt printer state: idle none, active printing, aborted or
// error error; offline added when the printer takes no jobs.
uint32_t VellumPrinterStatusBits(QPrinter::PrinterState state, bool acceptingJobs);

// One printer as the print dialog lists it.
struct VellumPrinterInfo {
  QString name;
  uint32_t status = 0;  // the status bits above
  QString type;         // make and model
};

// Where printers come from: the machine's, or an injected one (tests and
// machines without a printer).
class VellumPrinterSource {
 public:
  virtual ~VellumPrinterSource() = default;
  virtual QList<VellumPrinterInfo> Printers() = 0;
  // Empty when there is no default.
  virtual QString DefaultPrinterName() = 0;
  // A printer of that name with its own default settings; null for an
  // unknown name. May be called on the print job's thread.
  virtual std::unique_ptr<QPrinter> MakePrinter(const QString& name) = 0;
};

// The machine's printers through Qt's print support.
class VellumSystemPrinterSource : public VellumPrinterSource {
 public:
  QList<VellumPrinterInfo> Printers() override;
  QString DefaultPrinterName() override;
  std::unique_ptr<QPrinter> MakePrinter(const QString& name) override;
};

// One printer that writes PDF files: the first printer made writes to the
// given path, each later one to the path's stem plus "-N" (N from 1), so
// every printed document stays readable.
class VellumPdfPrinterSource : public VellumPrinterSource {
 public:
  VellumPdfPrinterSource(const QString& name, const QString& outputPath, int dpi = 100,
                         const QPageSize& paper = QPageSize(QPageSize::Letter));
  QList<VellumPrinterInfo> Printers() override;
  QString DefaultPrinterName() override { return name; }
  std::unique_ptr<QPrinter> MakePrinter(const QString& name) override;
  // The files of the printers made so far, in order.
  QStringList Outputs() const;

 private:
  QString name;
  QString outputPath;
  int dpi;
  QPageSize paper;
  mutable QMutex mutex;
  QStringList outputs;
};

// The source the print dialog and the job use; null restores the machine's
// printers. Not owned.
void VellumSetPrinterSource(VellumPrinterSource* source);
VellumPrinterSource& VellumGetPrinterSource();
// The source set with VellumSetPrinterSource, or null for the machine's.
VellumPrinterSource* VellumInjectedPrinterSource();

class VellumPrintDevice {
 public:
  virtual ~VellumPrintDevice() = default;
  // Pixels per inch across and down, and the paper in inches.
  virtual int DpiX() const = 0;
  virtual int DpiY() const = 0;
  virtual double PaperWidth() const = 0;
  virtual double PaperHeight() const = 0;
  // False when the printer refuses the document.
  virtual bool StartDocument(const QString& name) = 0;
  // False when the page cannot be started; the job skips it.
  virtual bool StartPage() = 0;
  // One band at paper pixels (x, y).
  virtual void DrawBand(const QImage& band, int x, int y) = 0;
  virtual void EndPage() = 0;
  virtual void EndDocument() = 0;
  // The spooler's status of the running job; false when there is none to
  // read.
  virtual bool JobStatus(uint32_t& status) = 0;
};

// A Qt printer: a real one by name, or a PDF file for tests and "print to
// file". Copies stay 1: the job's page list makes them.
class VellumQtPrintDevice : public VellumPrintDevice {
 public:
  // Not owned: the print dialog keeps the printer until the job ended.
  explicit VellumQtPrintDevice(QPrinter* printer);
  ~VellumQtPrintDevice() override;
  int DpiX() const override;
  int DpiY() const override;
  double PaperWidth() const override;
  double PaperHeight() const override;
  // Checks that the printer takes a document; nothing reaches it before
  // the first page, so a job without pages prints nothing.
  bool StartDocument(const QString& name) override;
  bool StartPage() override;
  void DrawBand(const QImage& band, int x, int y) override;
  void EndPage() override {}
  void EndDocument() override;
  // Qt gives no spooler job status.
  bool JobStatus(uint32_t& status) override { return false; }

 private:
  QPrinter* printer;
  QPainter painter;
  bool started = false;
};
