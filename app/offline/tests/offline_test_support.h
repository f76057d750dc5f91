// Shared pieces of the offline client's tests: the captured log, small
// waits, a per-test home and the loopback server with the settings the
// calls read.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/tests/reader_test_home.h"

class CRF_App;

// Every line the logger echoed to the debug output since the last Clear(),
// and every line of the log files of the current home.
class LogCapture {
 public:
  static void Install();
  static void Clear();
  static QString Joined();
  static bool Contains(const QString& text);
};

// Runs the event loop until the condition holds or the time is over.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

// The text of every log file below the current home's log folder.
QString LogFilesText();

// One value of the query of a recorded request target, fully decoded.
QString QueryValue(const QByteArray& target, const QString& name);

// A route answering body with the status.
TestRoute Answer(const QByteArray& body, int status = 200, const QByteArray& reason = "OK");

// A fresh home, the log cleared, the settings "allow_http_login" removed, the
// process clock reset and the application's time-outs put back afterwards.
class OfflineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The base address as the setting "server" holds it.
  QString Server() const { return server.Url(QString()).toString(); }
  static void SetHttpLogin(const QVariant& value);

  RF_TestHome home;
  CRF_App* app = nullptr;
  TestHttpServer server;

 private:
  int savedNetworkTimeout = 0;
  int savedUploadTimeout = 0;
};
