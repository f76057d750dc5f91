/*
 * Runs a print job on its own thread while a modal dialog shows how far it is. RunJob() takes over
 * the job and the device, loads the pages on the GUI thread, starts the thread and then stays in
 * exec(). The job reports through events posted to the dialog, which customEvent() turns into bar
 * values or into the dialog's acceptance. Cancelling goes the other way through the job's atomic
 * flag, and StopJob() waits for the thread before anything it uses is freed.
 */
#include "app/viewer/vellum_print_progress.h"

#include <QCoreApplication>
#include <QIcon>

#include "app/viewer/vellum_events.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

// Qt aborts the program when a running QThread is destroyed, so this blocks until run() returns;
// for a thread that never started the wait returns at once.
PrintThread::~PrintThread() { wait(); }

void PrintThread::run() {
  if (job && device) job->Run(*device);
}

void Ui_VellumPrintProgressDialog::setupUi(QDialog* dialog) {
  dialog->setObjectName(QStringLiteral("VellumPrintProgressDialog"));
  dialog->setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));
  dialog->resize(528, 170);
  dialog->setMinimumSize(528, 170);
  dialog->setMaximumSize(528, 170);
  progressBar = new QProgressBar(dialog);
  progressBar->setObjectName(QStringLiteral("progressBar"));
  progressBar->setGeometry(40, 80, 448, 23);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  cancelButton = new QPushButton(dialog);
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  cancelButton->setGeometry(216, 122, 96, 28);
  label = new QLabel(dialog);
  label->setObjectName(QStringLiteral("label"));
  label->setGeometry(40, 36, 120, 24);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  progressLabel = new QLabel(dialog);
  progressLabel->setObjectName(QStringLiteral("progressLabel"));
  progressLabel->setGeometry(170, 36, 200, 24);
  retranslateUi(dialog);
  QMetaObject::connectSlotsByName(dialog);
}

void Ui_VellumPrintProgressDialog::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(QCoreApplication::translate("VellumPrintProgressDialog", "Printing Progress"));
  cancelButton->setText(QCoreApplication::translate("VellumPrintProgressDialog", "Cancel"));
  label->setText(QCoreApplication::translate("VellumPrintProgressDialog", "Printing:"));
}

VellumPrintProgressDialog::VellumPrintProgressDialog(CRF_Reader* reader, QWidget* parent) : CMW_Dialog(reader, parent) {
  ui.setupUi(this);
  // The form's minimum and maximum are both 528 x 170 and go through the same scaling, so the
  // dialog stays at one fixed size.
  setMinimumSize(RF_ScaleSizeByDpi(minimumSize()));
  setMaximumSize(RF_ScaleSizeByDpi(maximumSize()));
  resize(RF_ScaleSizeByDpi(geometry().size()));
  for (QWidget* w : {static_cast<QWidget*>(ui.progressBar), static_cast<QWidget*>(ui.cancelButton),
                     static_cast<QWidget*>(ui.label), static_cast<QWidget*>(ui.progressLabel)})
    RF_ScaleWidgetByDpi(w);
  RF_FitWidgetToScreen(this);
  // Cancel closes the dialog; the job then stops after its current page.
  connect(ui.cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

VellumPrintProgressDialog::~VellumPrintProgressDialog() { StopJob(); }

void VellumPrintProgressDialog::StopJob() {
  // The flag comes before the wait, otherwise the GUI thread would block for all remaining pages.
  // A second call finds no thread and returns, so RunJob() and the destructor can both call this.
  if (job) job->cancel = true;
  if (thread) {
    thread->wait();
    thread.reset();
  }
}

bool VellumPrintProgressDialog::RunJob(std::unique_ptr<PrintJob> newJob, std::unique_ptr<VellumPrintDevice> newDevice) {
  if (!newJob || !newDevice) return false;
  job = std::move(newJob);
  device = std::move(newDevice);
  job->progress = this;
  // The job thread reads the document only: pages are loaded here.
  job->LoadPages();
  thread = std::make_unique<PrintThread>(job.get(), device.get());
  thread->start();
  const int result = exec();
  StopJob();
  // Events the job posted after the dialog ended must not reach it later.
  QCoreApplication::removePostedEvents(this, VellumEventQtType(VELLUM_EVENT_PROGRESS));
  QCoreApplication::removePostedEvents(this, VellumEventQtType(VELLUM_EVENT_END_DIALOG));
  return result == QDialog::Accepted;
}

void VellumPrintProgressDialog::customEvent(QEvent* event) {
  if (event->type() == VellumEventQtType(VELLUM_EVENT_PROGRESS)) {
    auto* progress = static_cast<ProgressEvent*>(event);
    const int total = progress->pagesTotal;
    // A range of 0 to 0 would turn QProgressBar into a busy indicator, so an empty total gets the
    // range 0 to 1. For 3 of 7 pages the label shows 300 / 7 = 42%, computed in 64 bits so that a
    // large count times 100 does not overflow.
    ui.progressBar->setRange(0, total > 0 ? total : 1);
    ui.progressBar->setValue(total > 0 ? progress->pagesDone : 0);
    // A total of 0 shows 0 %.
    const int percent = total > 0 ? static_cast<int>(static_cast<long long>(progress->pagesDone) * 100 / total) : 0;
    ui.progressLabel->setText(QString::asprintf("%d%%", percent));
  } else if (event->type() == VellumEventQtType(VELLUM_EVENT_END_DIALOG)) {
    accept();
  }
}
