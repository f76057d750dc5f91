/*
 * Passes the network layer's log lines and setting look-ups on to the logger and the application
 * object. The look-ups ask for that object on each call and keep no copy, so a changed value is
 * seen at the next call. While there is no such object they answer with null or a fixed default.
 */
#include "reader/framework/network/rf_network_app_p.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"

void RF_NetWriteLog(const QString& message) {
  RF_WriteLog(RF_LOG_MAIN, "%s", message.toUtf8().constData());
}

QString RF_NetUrlForLog(const QUrl& url) { return RF_LoggableUrl(url); }

QString RF_NetCleanErrorText(const QString& text, const QUrl& url, const QString& shown) {
  QString out = text;
  // Every spelling an error text may carry; the fully decoded one comes from
  // the encoded form, as QUrl refuses FullyDecoded for a whole URL.
  const QStringList spellings = {url.toString(), QString::fromLatin1(url.toEncoded()), url.toDisplayString(),
                                 QUrl::fromPercentEncoding(url.toEncoded())};
  // For a path holding "a%20b", toString gives "a b" and toEncoded keeps "a%20b", so one
  // replacement would not catch both. Empty spellings are skipped because replacing an empty text
  // inserts shown between the characters.
  for (const QString& spelling : spellings)
    if (!spelling.isEmpty()) out.replace(spelling, shown);
  return out;
}

void RF_NetLogRequestStart(const char* name, const QUrl& url) {
  RF_LogRequestStart(name, url.toString());
}

void RF_NetLogRequestEnd(const char* name, const QUrl& url, int status_code) {
  RF_LogRequestEnd(name, url.toString(), status_code);
}

QNetworkAccessManager* RF_NetApiManager() {
  CRF_App* app = RF_GetApp();
  return app ? app->GetNetworkAccessManager() : nullptr;
}

int RF_NetNetworkTimeout() {
  const CRF_App* app = RF_GetApp();
  return app ? app->networkTimeout : 15000;
}

int RF_NetUploadTimeout() {
  const CRF_App* app = RF_GetApp();
  return app ? app->uploadTimeout : 30000;
}

