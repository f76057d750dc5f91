/*
 * Runs GET requests with a bounded, time-limited read into memory, and reads JSON replies
 * strictly. RF_FetchGet builds the request for each hop through RF_MakeRequest, waits, and asks
 * RF_RedirectTarget whether a 3xx answer may be followed, at most once. RF_SameOrigin decides
 * whether that second hop may use the cookie jar. The JSON parsers work on a local value first, so
 * the caller's value changes only on success.
 */
#include "reader/framework/network/rf_network_request_p.h"

#include <climits>

#include <json/json.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <exception>
#include <memory>

#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_network_wait.h"

QNetworkRequest RF_MakeRequest(const QUrl& url, const QByteArray& cookie, bool useJar) {
  QNetworkRequest request(url);
  // Qt must hand a 3xx reply back instead of following it, so that RF_RedirectTarget can judge the
  // target before it is contacted.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // A line break in the text would end the Cookie header and begin another one, so these bytes are
  // removed before it becomes a header value.
  QByteArray clean = cookie;
  clean.replace('\r', "").replace('\n', "").replace('\0', "");
  // Manual loading keeps stored cookies off the request; manual saving keeps the reply's cookies
  // out of the jar.
  if (!useJar) {
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  }
  if (!clean.trimmed().isEmpty()) request.setRawHeader("Cookie", clean);
  return request;
}

bool RF_SameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  if (scheme.isEmpty() || scheme != b.scheme().toLower()) return false;
  if (a.host().isEmpty() || a.host().toLower() != b.host().toLower()) return false;
  // A missing port counts as the default: for https, no port and port 443 match, port 8443 does
  // not.
  const int default_port = scheme == QLatin1String("https") ? 443 : 80;
  return a.port(default_port) == b.port(default_port);
}

int RF_HttpStatus(QNetworkReply* reply) {
  return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

// An empty result means either no redirect or a refused one, and refused tells them apart: a 304
// without a target leaves it false.
QUrl RF_RedirectTarget(QNetworkReply* reply, bool* refused) {
  if (refused) *refused = false;
  if (!reply) return {};
  const int status = RF_HttpStatus(reply);
  const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
  if (status < 300 || status > 399 || target.isEmpty()) return {};
  const QUrl from = reply->url();
  const QUrl resolved = from.resolved(target);
  const QString scheme = resolved.scheme().toLower();
  // Plain http is accepted only when the redirecting address was not https, so a redirect cannot
  // drop encryption; schemes other than these two are refused.
  const bool allowed = (scheme == QLatin1String("https")) ||
                       (scheme == QLatin1String("http") &&
                        from.scheme().toLower() != QLatin1String("https"));
  if (!allowed || !resolved.isValid()) {
    if (refused) *refused = true;
    RF_NetWriteLog(QStringLiteral("Redirect refused: %1 -> %2")
                       .arg(RF_NetUrlForLog(from), RF_NetUrlForLog(resolved)));
    return {};
  }
  return resolved;
}

RF_FetchResult RF_FetchGet(const QUrl& start, const RF_FetchOptions& options) {
  RF_FetchResult result;
  if (!options.manager) return result;
  QUrl url = start;
  // Hop 0 asks start, hop 1 its redirect target. A further redirect at hop 1 is not followed: it
  // returns its 3xx status with ok false.
  for (int hop = 0; hop < 2; ++hop) {
    RF_NetLogRequestStart(options.logName, url);
    QByteArray body;
    bool overflow = false;
    // Declared after what its handlers touch, so it goes first.
    // The jar would send its cookies to the same host on any port; a hop to
    // another origin goes without them and stores none.
    std::unique_ptr<QNetworkReply> reply(
        options.manager->get(RF_MakeRequest(url, {}, RF_SameOrigin(url, start))));
    QNetworkReply* r = reply.get();
    auto take = [&] {
      if (overflow || !r->isOpen()) return;
      // Tested before reading, so body never outgrows the limit: with maxBytes 100 and 60 held, 40
      // more fit and 41 abort. The flag is set before the abort, so a nested call of take returns
      // at once.
      if (body.size() + r->bytesAvailable() > options.maxBytes) {
        overflow = true;
        r->abort();
        return;
      }
      body += r->readAll();
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] {
      const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      // A missing Content-Length reads as 0 and passes; take still counts what really arrives.
      if (length > options.maxBytes) {
        overflow = true;
        r->abort();
      } else if (length > 0 && body.isEmpty()) {
        body.reserve(static_cast<int>(length));
      }
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, take);
    if (options.thread) {
      CRF_NetworkTime watchdog(r, false);
      watchdog.WaitForReply(options.thread, options.timeoutMs);
    } else {
      CRF_NetworkEventLoop loop(r, false);
      loop.ExecWithTimeout(options.timeoutMs);
    }
    // The abort after a time-out leaves an error on the reply, so a partial body fails the ok test
    // below. For a finished reply, take collects the bytes not yet read.
    if (!r->isFinished()) r->abort();
    take();
    const int status = RF_HttpStatus(r);
    RF_NetLogRequestEnd(options.logName, url, status);
    if (overflow) {
      RF_NetWriteLog(QStringLiteral("%1: reply over %2 bytes, url=%3")
                         .arg(QString::fromUtf8(options.logName))
                         .arg(options.maxBytes)
                         .arg(RF_NetUrlForLog(url)));
      return result;
    }
    result.status = status;
    if (status >= 300 && status <= 399 && options.followRedirect && hop == 0 &&
        r->error() == QNetworkReply::NoError) {
      const QUrl target = RF_RedirectTarget(r);
      if (target.isEmpty()) return result;
      url = target;
      continue;
    }
    // Only 200 counts: a 204 or 206 returns its status with ok false and no body.
    result.ok = status == 200 && r->error() == QNetworkReply::NoError;
    if (result.ok) result.body = std::move(body);
    return result;
  }
  return result;
}

bool RF_ParseJsonText(const QByteArray& text, Json::Value& value, int64_t maxBytes) {
  if (text.isEmpty() || text.size() > maxBytes) return false;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Set after strictMode, which writes a stackLimit of its own.
  builder.settings_["stackLimit"] = 256;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value parsed;
  try {
    if (!reader->parse(text.constData(), text.constData() + text.size(), &parsed, &errors)) return false;
  } catch (const std::exception&) {
    return false;  // nesting past the stack limit throws instead of failing
  }
  value = std::move(parsed);
  return true;
}

bool RF_ParseJsonObject(const QByteArray& body, Json::Value& object, int64_t maxBytes) {
  Json::Value value;
  if (!RF_ParseJsonText(body, value, maxBytes) || !value.isObject()) return false;
  object = std::move(value);
  return true;
}

bool RF_ReplyStatusIsSuccess(const Json::Value& reply) {
  // Looking up a member by name is an error on an array or text, so the type is tested first. A
  // missing "status" yields null and so false.
  if (!reply.isObject()) return false;
  const Json::Value& status = reply["status"];
  return status.isString() && status.asString() == "success";
}

// Returns -1 for whatever gives no int, so a real code of -1 looks the same. 4.7 becomes 4,
// 3000000000 becomes -1, the text " 42 " becomes 42 and "42x" becomes -1.
int RF_JsonCode(const Json::Value& value) {
  if (value.isInt()) return value.asInt();
  if (value.isUInt() || value.isDouble()) {
    // Out of range is no code (and converting it would be undefined).
    const double number = value.asDouble();
    return number >= INT_MIN && number <= INT_MAX ? static_cast<int>(number) : -1;
  }
  if (value.isString()) {
    bool ok = false;
    const int code = QString::fromStdString(value.asString()).trimmed().toInt(&ok);
    if (ok) return code;
  }
  return -1;
}
