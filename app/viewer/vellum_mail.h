// Mail of the reader's Send Email command. The message goes to the
// desktop's mail client, which opens its compose window with it; the
// platform layer is an interface so tests and other desktops can take
// another one.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

struct VellumMailMessage {
  QStringList to;
  QStringList cc;
  QStringList bcc;
  QString subject;
  QString body;
  QString attachment;  // a local file, or empty
};

class IVellumMailer {
 public:
  virtual ~IVellumMailer() = default;
  // True when the mail client took the message.
  virtual bool Send(const VellumMailMessage& message) = 0;
};

// xdg-email: every part as an argument of its own, in UTF-8; exit status 0
// is success. The compose window always opens, so a request without the
// dialog shows it too.
class VellumXdgMailer : public IVellumMailer {
 public:
  bool Send(const VellumMailMessage& message) override;
};

// The mailer the reader windows use (the xdg-email one until replaced).
IVellumMailer& VellumGetMailer();
void VellumSetMailer(std::unique_ptr<IVellumMailer> mailer);

// The addresses of a ";" separated list, left to right, empty pieces left
// out. Addresses stay plain: the dialog flag changes nothing here.
void RF_SplitMailAddresses(const QString& list, QStringList& addresses, bool dialog);
