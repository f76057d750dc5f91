#include "app/offline/zor_request_p.h"

#include <json/json.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>

#include "engine/base/pdf_datetime.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_network_json.h"
#include "reader/framework/network/rf_network_wait.h"

namespace zor {

namespace {

constexpr int kDefaultNetworkTimeoutMs = 15000;
constexpr int kDefaultUploadTimeoutMs = 30000;

QNetworkAccessManager* SharedManager() {
  CRF_App* app = RF_GetApp();
  return app ? app->GetNetworkAccessManager() : nullptr;
}

int TimeoutMs(bool upload) {
  const CRF_App* app = RF_GetApp();
  if (!app) return upload ? kDefaultUploadTimeoutMs : kDefaultNetworkTimeoutMs;
  return upload ? app->uploadTimeout : app->networkTimeout;
}

// Password and token go in the query (the server's interface): in clear over
// plain http, so a login needs https unless an administrator allowed http.
bool LoginSchemeAllowed(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && HttpLoginAllowed();
}

QNetworkReply* Send(QNetworkAccessManager* manager, const Request& request, const QUrl& url) {
  QNetworkRequest r(url);
  // A redirect could carry the query's secrets to another host: never followed.
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!request.contentType.isEmpty())
    r.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
  else if (request.method == Method::Post)
    // What Qt sends for an untyped POST anyway, said so it need not warn.
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
  if (request.upload) r.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
  switch (request.method) {
    case Method::Get:
      return manager->get(r);
    case Method::Post:
      return manager->post(r, request.body);
    case Method::Delete:
      return manager->deleteResource(r);
  }
  return nullptr;
}

}  // namespace

// ---- URLs

UrlText::UrlText(const QString& server, const char* areaAndPath)
    : text(server + QLatin1String(areaAndPath)), serverEmpty(server.isEmpty()) {}

UrlText& UrlText::Literal(const char* piece) {
  text += QLatin1String(piece);
  return *this;
}

UrlText& UrlText::Value(const QString& value) {
  text += QString::fromLatin1(EncodeValue(value));
  return *this;
}

QUrl UrlText::ToUrl() const { return QUrl(text, QUrl::TolerantMode); }

QByteArray EncodeValue(const QString& value) {
  // Qt's percent-encoding leaves exactly the unreserved characters as they are.
  return value.toUtf8().toPercentEncoding();
}

// ---- the exchange

Reply Exchange(const Request& request, const UrlText& urlText) {
  Reply out;
  if (!urlText.HasServer()) return out;
  QNetworkAccessManager* manager = request.manager ? request.manager : SharedManager();
  if (!manager) return out;
  const QUrl url = urlText.ToUrl();
  if (manager->thread() != QThread::currentThread()) {
    // A manager serves only the thread that made it.
    RF_WriteLog(RF_LOG_MAIN, "%s: the network manager belongs to another thread, url=%s", request.tag,
                RF_LoggableUrl(url).toUtf8().constData());
    return out;
  }
  if (request.login && !LoginSchemeAllowed(url)) {
    RF_WriteLog(RF_LOG_MAIN, "%s: login refused without https, url=%s", request.tag,
                RF_LoggableUrl(url).toUtf8().constData());
    return out;
  }

  // The log lines drop the query, which carries passwords, tokens and
  // patients' data; the encoded form keeps every delimiter of the values.
  const QString logged = QString::fromLatin1(url.toEncoded());
  RF_LogRequestStart(request.tag, logged);
  out.sent = true;

  const qint64 limit = request.maxBody > 0 ? std::min<qint64>(request.maxBody, rf_net::kMaxInMemoryBody)
                                           : rf_net::kMaxInMemoryBody;
  QByteArray body;
  bool overflow = false;
  // Declared after what its handlers touch, so it goes first.
  std::unique_ptr<QNetworkReply> reply(Send(manager, request, url));
  if (!reply) {
    RF_LogRequestEnd(request.tag, logged, 0);
    return out;
  }
  QNetworkReply* r = reply.get();
  auto take = [&] {
    if (overflow || !r->isOpen()) return;
    if (body.size() + r->bytesAvailable() > limit) {
      overflow = true;
      r->abort();
      return;
    }
    body += r->readAll();
  };
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] {
    if (r->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit) {
      overflow = true;
      r->abort();
    }
  });
  QObject::connect(r, &QNetworkReply::readyRead, r, take);

  const int timeout = TimeoutMs(request.upload);
  if (request.thread) {
    CRF_NetworkTime wait(r, request.upload);
    wait.SetHideUrl(request.login);
    wait.WaitForReply(request.thread, timeout);
  } else {
    CRF_NetworkEventLoop wait(r, request.upload);
    wait.SetHideUrl(request.login);
    wait.ExecWithTimeout(timeout);
  }
  // A stop request or an inaccessible network ends the wait early: the
  // reply is never left running behind the caller.
  if (!r->isFinished()) r->abort();
  take();
  out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  RF_LogRequestEnd(request.tag, logged, out.status);
  if (overflow)
    RF_WriteLog(RF_LOG_MAIN, "%s: reply over %lld bytes, url=%s", request.tag,
                static_cast<long long>(limit), RF_LoggableUrl(url).toUtf8().constData());
  // A body cut short (connection dropped) is no reply: a partial form file
  // must never replace a whole one.
  out.complete = out.status == 200 && r->error() == QNetworkReply::NoError && !overflow;
  r->disconnect();
  reply.reset();
  if (out.complete) out.body = std::move(body);
  return out;
}

qint64 JsonReplyLimit() {
  constexpr qint64 kMiB = 1024 * 1024;
  const QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  bool ok = false;
  const qint64 mib = settings.value(QStringLiteral("max_json_reply_mib")).toLongLong(&ok);
  if (!ok || mib < 1 || mib > rf_net::kMaxInMemoryBody / kMiB) return 32 * kMiB;
  return mib * kMiB;
}

Outcome ExchangeJson(const Request& request, const UrlText& url, Json::Value& root) {
  Request capped = request;
  capped.maxBody = JsonReplyLimit();
  const Reply reply = Exchange(capped, url);
  if (!reply.complete || !RF_ParseJsonObject(reply.body, root, rf_net::kMaxInMemoryBody)) return Outcome::Failed;
  return RF_ReplyStatusIsSuccess(root) ? Outcome::Success : Outcome::Refused;
}

// ---- JSON

std::optional<int> ReadCode(const Json::Value& code) {
  switch (code.type()) {
    case Json::intValue:
    case Json::uintValue:
      if (code.isInt()) return code.asInt();
      return std::nullopt;
    case Json::realValue: {
      const double number = std::trunc(code.asDouble());
      if (!(number >= INT_MIN && number <= INT_MAX)) return std::nullopt;
      return static_cast<int>(number);
    }
    case Json::stringValue: {
      // As the C library reads a number: blanks, a sign, the digits.
      const std::string text = code.asString();
      size_t i = 0;
      while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
      bool negative = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
      long long value = 0;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
      }
      value = negative ? -value : value;
      if (value > INT_MAX || value < INT_MIN) return std::nullopt;
      return static_cast<int>(value);
    }
    case Json::booleanValue:
      return code.asBool() ? 1 : 0;
    case Json::nullValue:
    case Json::arrayValue:
    case Json::objectValue:
      return std::nullopt;
  }
  return std::nullopt;
}

QString ReadText(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue:
      return QString::fromStdString(value.asString());
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return QString::fromStdString(value.asString());
    case Json::nullValue:
    case Json::arrayValue:
    case Json::objectValue:
      return QString();
  }
  return QString();
}

void AppendJson(QByteArray& out, const Json::Value& value) {
  // The fast writer's compact text ends with the line feed of our stores.
  Json::FastWriter writer;
  out += QByteArray::fromStdString(writer.write(value));
}

bool HttpLoginAllowed() {
  const QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  return settings.value(QStringLiteral("allow_http_login"), 0).toInt() == 1;
}

bool ReadServerDate(const std::string& text, const pdf_datetime& now, pdf_datetime& date) {
  date = now;
  bool digit = false;
  for (char c : text) digit = digit || (c >= '0' && c <= '9');
  if (!digit) return false;
  date.parse(vl_bytestring_view(std::string_view(text)));
  return true;
}

}  // namespace zor
