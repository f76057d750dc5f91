// Shared pieces of the network tests: the captured log and small waits.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Every line the logger echoes to the debug output since the last Clear().
class LogCapture {
 public:
  static void Install();
  static void Clear();
  static QStringList Lines();
  static bool Contains(const QString& text);
  static QString Joined();
};

// Runs the event loop until the condition holds or the time is over.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

// The test process's own temporary root (HOME and XDG folders live inside).
QString TestRoot();
