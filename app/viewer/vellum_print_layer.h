// The print layer: what the print job needs of a printer, over Qt's print
// support. A page goes out as bands of device pixels; the job checks the
// spooler's status after each page where the platform can tell it.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <memory>

#include <QPrinter>

// Status bits of a Qt printer state: idle none, active printing, aborted or
// error error; offline added when the printer takes no jobs.
uint32_t VellumPrinterStatusBits(QPrinter::PrinterState state, bool acceptingJobs);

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
  explicit VellumQtPrintDevice(QPrinter* printer);
  ~VellumQtPrintDevice() override;
  int DpiX() const override;
  int DpiY() const override;
  double PaperWidth() const override;
  double PaperHeight() const override;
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
  bool pageOpen = false;
};
