// Request building and the bounded GET shared by the server requests and the
// document transfers.
#pragma once

#include "reader/framework/network/rf_network_json.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;

// A GET or POST request with redirects handled by us. Without the jar, the
// request carries only the given cookie (when not blank, line breaks
// removed) and stores none: the shared manager serves other requests.
QNetworkRequest RF_MakeRequest(const QUrl& url, const QByteArray& cookie = {}, bool useJar = true);

// The redirect target of a finished reply resolved against its URL, or an
// empty URL when the reply is no redirect or the target is refused (another
// scheme than http or https, or https to http).
QUrl RF_RedirectTarget(QNetworkReply* reply, bool* refused = nullptr);

// Same scheme, host and port (the scheme's default port filled in): the
// scope in which a cookie or credentials given for one address may be sent.
bool RF_SameOrigin(const QUrl& a, const QUrl& b);

// The HTTP status of a reply; 0 without one.
int RF_HttpStatus(QNetworkReply* reply);

struct RF_FetchOptions {
  const char* logName = "";
  QNetworkAccessManager* manager = nullptr;
  QThread* thread = nullptr;  // given: worker watchdog; null: local event loop
  int timeoutMs = 15000;
  bool followRedirect = true;  // at most one
  qint64 maxBytes = 0;
};

struct RF_FetchResult {
  bool ok = false;  // status 200, no error, body within the limit
  int status = 0;
  QByteArray body;
};

// GET into memory; every request is logged with the start and end lines.
RF_FetchResult RF_FetchGet(const QUrl& url, const RF_FetchOptions& options);

// A reply's "code" member as a number (a numeric text counts); -1 otherwise.
int RF_JsonCode(const Json::Value& value);
