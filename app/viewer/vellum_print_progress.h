// The print job's thread and the progress dialog that runs while it prints.
// The dialog shows the job's progress events, ends at its end event, and
// closing it in any way (Cancel, Esc, the close button) cancels the job
// between pages; the thread is always awaited before the job is freed.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <memory>

#include "app/viewer/vellum_print_job.h"
#include "app/viewer/vellum_print_layer.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class PrintThread : public QThread {
 public:
  PrintThread(PrintJob* job, VellumPrintDevice* device) : job(job), device(device) {}
  ~PrintThread() override;

 protected:
  void run() override;

 private:
  PrintJob* job;
  VellumPrintDevice* device;
};

class Ui_VellumPrintProgressDialog {
 public:
  QProgressBar* progressBar = nullptr;
  QPushButton* cancelButton = nullptr;
  QLabel* label = nullptr;
  QLabel* progressLabel = nullptr;
  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

class VellumPrintProgressDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  VellumPrintProgressDialog(CRF_Reader* reader, QWidget* parent);
  // Cancels and awaits a job still running.
  ~VellumPrintProgressDialog() override;

  // Takes the job and its device, starts the thread, runs the dialog until
  // the job ends or the dialog is closed, then cancels and awaits the job.
  // Gives the job's result (false when the printer refused the document or
  // the job was cancelled before it ended).
  bool RunJob(std::unique_ptr<PrintJob> job, std::unique_ptr<VellumPrintDevice> device);

  Ui_VellumPrintProgressDialog ui;

 protected:
  void customEvent(QEvent* event) override;

 private:
  void StopJob();

  std::unique_ptr<PrintJob> job;
  std::unique_ptr<VellumPrintDevice> device;
  std::unique_ptr<PrintThread> thread;
};
