/*
 * Opens and prints documents by running an office program as child processes, while a label in the
 * container says that the document is in its own window. Opening and printing both go through
 * Start, which keeps the started processes in one list; the editor pointer only refers to the
 * entry of the latest open. Closing, quitting and destruction all end the processes in that list.
 * Starting and ending block the calling thread within fixed time limits.
 */
#include "app/controls/rf_external_office_host.h"

#include "reader/framework/app/rf_log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int kStartWaitMs = 10000;
// Applied twice per child, after SIGTERM and again after SIGKILL: two children that ignore SIGTERM
// can hold up a close for 6 s or more.
constexpr int kEndWaitMs = 3000;

// A child that leads a process group of its own, so ending the group ends
// the office program's own helpers too and nothing else.
class GroupProcess : public QProcess {
 public:
  using QProcess::QProcess;

 protected:
  // Runs in the child between fork and exec, so only async-signal-safe calls belong here. The
  // group's id becomes the child's own pid, which EndGroup relies on.
  void setupChildProcess() override { ::setpgid(0, 0); }
};

void EndGroup(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  // Read before any signal, because QProcess reports 0 once the process has ended. The checks for
  // a positive pid matter: kill with 0 would signal this application's own group.
  const qint64 pid = process.processId();
  if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGTERM);
  if (!process.waitForFinished(kEndWaitMs)) {
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.waitForFinished(kEndWaitMs);
  }
}

}  // namespace

RF_ExternalOfficeHost::RF_ExternalOfficeHost(QWidget* container, const QString& program,
                                             const QString& profileFolder)
    : container(container), program(program), profileFolder(profileFolder) {}

// Ends the process groups before the QProcess objects go; their own destructor would kill only the
// direct child.
RF_ExternalOfficeHost::~RF_ExternalOfficeHost() { quit(); }

QStringList RF_ExternalOfficeHost::ProfileArguments() const {
  if (profileFolder.isEmpty()) return {};
  return {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileFolder).toString(QUrl::FullyEncoded)};
}

QString RF_ExternalOfficeHost::unavailableReason(RF_OfficeKind) const {
  // QProcess looks a bare name up on PATH and takes anything else as a path.
  const bool found = program.contains(QLatin1Char('/'))
                         ? QFileInfo(program).isFile() && QFileInfo(program).isExecutable()
                         : !program.isEmpty() && !QStandardPaths::findExecutable(program).isEmpty();
  if (found) return QString();
  return QCoreApplication::translate("ZavIrozovActiveX",
                                     "No office program is installed to open the document (\"%1\" was not found).")
      .arg(program);
}

bool RF_ExternalOfficeHost::Start(const QStringList& arguments, bool isEditor) {
  if (program.isEmpty()) return false;
  if (!profileFolder.isEmpty()) RF_MakePrivatePath(profileFolder);
  auto process = std::make_unique<GroupProcess>();
  // The program's output goes straight to this application's own streams, so none piles up unread
  // in QProcess.
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start(program, ProfileArguments() + arguments);
  if (!process->waitForStarted(kStartWaitMs)) {
    RF_WriteLog(RF_LOG_OFFICE, "Office program not started: %s", process->errorString().toUtf8().constData());
    // Only a failed open sets the error text; a failed print is just logged.
    if (isEditor)
      error = QCoreApplication::translate("ZavIrozovActiveX", "The office program \"%1\" could not be started: %2")
                  .arg(program, process->errorString());
    return false;
  }
  // Moving the owner into the list does not move the process object, so this pointer stays valid
  // until the list is cleared.
  if (isEditor) editor = process.get();
  children.push_back(std::move(process));
  return true;
}

// The error text stays empty when the kind or the file is refused, and is set only when the
// program does not start. Opening again without a close adds another process; the earlier one
// stays in the list and runs on.
bool RF_ExternalOfficeHost::open(const QString& path, RF_OfficeKind kind, bool readOnly) {
  error.clear();
  if (kind == RF_OfficeKind::None) return false;
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  // Absolute, so a file name never reads as one of the program's options.
  const QString file = info.absoluteFilePath();
  QStringList arguments{QStringLiteral("--nologo"), QStringLiteral("--norestore")};
  if (readOnly) arguments << QStringLiteral("--view");
  arguments << file;
  if (!Start(arguments, true)) return false;
  openPath = file;
  // The label is made once and reused by later opens; without a container there is none.
  if (!note && container) {
    note = new QLabel(QCoreApplication::translate("ZavIrozovActiveX", "The document is open in its own window."),
                      container);
    note->setAlignment(Qt::AlignCenter);
    if (QLayout* layout = container->layout()) layout->addWidget(note);
  }
  if (note) note->show();
  return true;
}

QWidget* RF_ExternalOfficeHost::widget() const { return note.data(); }

// Sends nothing to the program: the result only tells whether the editor process is still running.
bool RF_ExternalOfficeHost::save() { return editor && editor->state() != QProcess::NotRunning; }

qint64 RF_ExternalOfficeHost::officeProcessId() const {
  return editor && editor->state() != QProcess::NotRunning ? editor->processId() : 0;
}

// Prints the file as it is on disk, so changes not yet saved in the editor are not included. The
// print process joins the list and leaves the editor pointer alone.
void RF_ExternalOfficeHost::print() {
  if (openPath.isEmpty() || !QFileInfo(openPath).isFile()) return;
  Start({QStringLiteral("-p"), openPath}, false);
}

void RF_ExternalOfficeHost::EndChildren() {
  for (auto& child : children) EndGroup(*child);
  children.clear();
  // Clearing the list destroyed the process this pointed to.
  editor = nullptr;
}

void RF_ExternalOfficeHost::close() {
  EndChildren();
  // With no path, print does nothing until the next open.
  openPath.clear();
  delete note.data();
  note = nullptr;
}

void RF_ExternalOfficeHost::quit() { close(); }

// Finished processes stay in the list until close, so they are filtered out here.
QList<qint64> RF_ExternalOfficeHost::runningChildren() const {
  QList<qint64> ids;
  for (const auto& child : children)
    if (child->state() != QProcess::NotRunning) ids << child->processId();
  return ids;
}
