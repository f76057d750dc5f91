/*
 * Turns a mail message into one run of the xdg-email program and reports whether it succeeded.
 * Callers fetch the current mailer and call Send on it, which blocks until the program exits or
 * the timeout passes. The mailer sits in one process-wide slot, filled on first use or by an
 * explicit replacement. Splitting an address list is a separate step that fills the lists a
 * message carries.
 */
#include "app/viewer/vellum_mail.h"

#include <QFileInfo>
#include <QProcess>

#include "reader/framework/app/rf_log.h"

namespace {

// The mail client may take a moment to start; xdg-email returns once it has.
constexpr int kMailTimeoutMs = 60000;

// Returns the slot itself rather than its content, so the getter and the setter below work on the
// same pointer. It is empty until one of them fills it.
std::unique_ptr<IVellumMailer>& MailerSlot() {
  static std::unique_ptr<IVellumMailer> mailer;
  return mailer;
}

// An address that would read as an option of xdg-email is not passed on.
bool AcceptableAddress(const QString& address) {
  if (address.startsWith(QLatin1Char('-'))) {
    RF_WriteLog(RF_LOG_READER, "Send mail: address refused: %s", address.toUtf8().constData());
    return false;
  }
  return true;
}

}  // namespace

void RF_SplitMailAddresses(const QString& list, QStringList& addresses, bool dialog) {
  (void)dialog;
  addresses.clear();
  // For "a; ;b" the split gives "a", " " and "b". The middle piece is not empty yet, so it is
  // dropped only by the check after trimming, leaving "a" and "b".
  for (const QString& piece : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString address = piece.trimmed();
    if (!address.isEmpty()) addresses << address;
  }
}

bool VellumXdgMailer::Send(const VellumMailMessage& message) {
  QStringList arguments{QStringLiteral("--utf8")};
  // A refused address is logged and left out together with its option. The remaining recipients
  // are still passed on.
  for (const QString& address : message.cc)
    if (AcceptableAddress(address)) arguments << QStringLiteral("--cc") << address;
  for (const QString& address : message.bcc)
    if (AcceptableAddress(address)) arguments << QStringLiteral("--bcc") << address;
  if (!message.subject.isEmpty()) arguments << QStringLiteral("--subject") << message.subject;
  if (!message.body.isEmpty()) arguments << QStringLiteral("--body") << message.body;
  // An absolute path never reads as an option.
  if (!message.attachment.isEmpty())
    arguments << QStringLiteral("--attach") << QFileInfo(message.attachment).absoluteFilePath();
  // The main recipients go last and without an option, as xdg-email takes them as positional
  // arguments.
  for (const QString& address : message.to)
    if (AcceptableAddress(address)) arguments << address;
  QProcess process;
  process.setProgram(QStringLiteral("xdg-email"));
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start();
  if (!process.waitForStarted()) {
    RF_WriteLog(RF_LOG_READER, "Send mail: xdg-email did not start");
    return false;
  }
  if (!process.waitForFinished(kMailTimeoutMs)) {
    process.kill();
    // Waits for the killed process to end, because destroying a QProcess that is still running is
    // an error in Qt.
    process.waitForFinished();
    RF_WriteLog(RF_LOG_READER, "Send mail: xdg-email timed out");
    return false;
  }
  // A crash also leaves an exit code, so the code counts only together with a normal exit.
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

IVellumMailer& VellumGetMailer() {
  std::unique_ptr<IVellumMailer>& mailer = MailerSlot();
  if (!mailer) mailer = std::make_unique<VellumXdgMailer>();
  return *mailer;
}

// Destroys the previous mailer, so a reference obtained earlier from VellumGetMailer must not be
// used after this. Passing null makes the next VellumGetMailer call create the xdg-email mailer
// again.
void VellumSetMailer(std::unique_ptr<IVellumMailer> mailer) { MailerSlot() = std::move(mailer); }
