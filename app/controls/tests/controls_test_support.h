// Shared pieces of the certificate-making tests: the captured log, the
// openssl command line as the outside oracle, a test certificate authority
// made with it, and small waits.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Every line echoed to the debug output since the last Clear(), and the
// text of every log file of the application's log folder.
class LogCapture {
 public:
  static void Install();
  static void Clear();
  static QString Joined();
};

// Runs the event loop until the condition holds or the time is over.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

struct OpensslRun {
  bool ok = false;
  QByteArray out;  // standard output and error together
};
// openssl with the arguments in the folder, the input on standard input.
OpensslRun RunOpenssl(const QString& folder, const QStringList& arguments,
                      const QByteArray& input = QByteArray());

// Writes the bytes to folder/name; false when that fails.
bool WriteFile(const QString& folder, const QString& name, const QByteArray& bytes);

// A certificate authority made once per process with the openssl command
// line ("ca.pem", "ca.key" in its folder). Sign() issues a certificate for a
// PEM request, copying the requested extensions; empty on failure. Safe from
// any thread.
class TestCa {
 public:
  static const TestCa& Get();
  bool ok = false;
  QString folder;
  QByteArray Sign(const QByteArray& requestPem) const;
};

// The form fields of an application/x-www-form-urlencoded body, decoded.
QString FormValue(const QByteArray& body, const QString& name);
