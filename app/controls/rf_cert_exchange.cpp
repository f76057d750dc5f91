#include "app/controls/rf_cert_exchange.h"

#include <json/json.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>

#include "app/controls/rf_cert_request.h"
#include "app/controls/tabula_basic_auth.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/rf_network_json.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_network_wait.h"

namespace {

constexpr int kDefaultNetworkTimeoutMs = 15000;
constexpr int kDefaultUploadTimeoutMs = 30000;
constexpr int kUserEncryptStrength = 2048;

QString Tr(const char* text) { return QCoreApplication::translate("RF_CertExchange", text); }

int TimeoutMs(bool upload) {
  const CRF_App* app = RF_GetApp();
  if (!app) return upload ? kDefaultUploadTimeoutMs : kDefaultNetworkTimeoutMs;
  return upload ? app->uploadTimeout : app->networkTimeout;
}

struct CertReply {
  int status = 0;
  bool complete = false;  // status 200, no network error, body within the limit
  QByteArray body;
};

enum class Verb { Get, Post };

// One request of the convention: sent, waited for within the limits, read
// whole and deleted.
CertReply Exchange(QNetworkAccessManager* manager, const QUrl& url, Verb verb,
                   const QByteArray& contentType, const QByteArray& body, bool upload,
                   const char* tag) {
  CertReply out;
  if (!manager || !url.isValid() || url.isEmpty()) return out;
  const QString logged = RF_LoggableUrl(url);
  if (manager->thread() != QThread::currentThread()) {
    RF_WriteLog(RF_LOG_MAIN, "%s: the network manager belongs to another thread, url=%s", tag,
                logged.toUtf8().constData());
    return out;
  }
  QNetworkRequest request(url);
  // A redirect could lead the bundle password or the credentials elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  if (upload) request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);

  // Credentials are given per request by the answerer: Qt would otherwise
  // send those of an answered request with every later one to the host
  // (its credential cache, and the connections that keep them).
  manager->clearAccessCache();
  RF_LogRequestStart(tag, url.toString());
  std::unique_ptr<QNetworkReply> reply(verb == Verb::Get ? manager->get(request)
                                                         : manager->post(request, body));
  if (!reply) {
    RF_LogRequestEnd(tag, url.toString(), 0);
    return out;
  }
  QNetworkReply* r = reply.get();
  QByteArray received;
  bool overflow = false;
  auto take = [&] {
    if (overflow || !r->isOpen()) return;
    if (received.size() + r->bytesAvailable() > rf_net::kMaxJsonReply) {
      overflow = true;
      r->abort();
      return;
    }
    received += r->readAll();
  };
  QObject::connect(r, &QNetworkReply::readyRead, r, take);

  const int timeout = TimeoutMs(upload);
  const QCoreApplication* application = QCoreApplication::instance();
  if (application && QThread::currentThread() == application->thread()) {
    CRF_NetworkEventLoop wait(r, true);
    wait.ExecWithTimeout(timeout);
  } else {
    // The worker's step limit of uploads is the 10 s of the GUI loop.
    CRF_NetworkTime wait(r, true);
    wait.WaitForReply(QThread::currentThread(), timeout);
  }
  if (!r->isFinished()) r->abort();
  take();
  out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  RF_LogRequestEnd(tag, url.toString(), out.status);
  out.complete = out.status == 200 && r->error() == QNetworkReply::NoError && !overflow;
  r->disconnect();
  reply.reset();
  manager->clearAccessCache();
  if (out.complete) out.body = std::move(received);
  return out;
}

QString MessageOf(const Json::Value& root) {
  const Json::Value& message = root["message"];
  return message.isString() ? QString::fromStdString(message.asString()) : QString();
}

int ClampToInt(long double value) {
  if (value >= static_cast<long double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<long double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// "is_official": integers as they are, reals truncated, strings through a
// leading sign and decimal digits, booleans as 1 or 0, anything else 0.
int ReadFlag(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      return ClampToInt(static_cast<long double>(value.asLargestInt()));
    case Json::uintValue:
      return ClampToInt(static_cast<long double>(value.asLargestUInt()));
    case Json::realValue:
      return ClampToInt(std::trunc(static_cast<long double>(value.asDouble())));
    case Json::booleanValue:
      return value.asBool() ? 1 : 0;
    case Json::stringValue: {
      const std::string text = value.asString();
      size_t at = 0;
      bool negative = false;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
      long double number = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9' && number < 1e12L)
        number = number * 10 + (text[at++] - '0');
      return ClampToInt(negative ? -number : number);
    }
    default:
      return 0;
  }
}

// Subject texts: strings unchanged, integers in decimal, reals with six
// decimals, booleans as "true"/"false", anything else empty.
QString ReadText(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue:
      return QString::fromStdString(value.asString());
    case Json::intValue:
      return QString::number(value.asLargestInt());
    case Json::uintValue:
      return QString::number(value.asLargestUInt());
    case Json::realValue:
      return QString::asprintf("%.6f", value.asDouble());
    case Json::booleanValue:
      return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
      return QString();
  }
}

QByteArray ApplyBody(const QString& cid, const QByteArray& requestPem, int official) {
  const QByteArray attributes =
      QStringLiteral("CertificateTemplate:%1\r\nUserAgent:Tabula-Stampwright/1.0\r\n")
          .arg(Tr("Sign User"))
          .toUtf8();
  QByteArray body = "CertRequest=" + RF_FormUrlEncode(requestPem) + "&CertAttrib=" +
                    RF_FormUrlEncode(attributes) + "&CID=" + RF_FormUrlEncode(cid.toUtf8());
  if (official >= 0) body += official ? "&is_official=1" : "&is_official=0";
  return body;
}

struct ApplyOutcome {
  bool ok = false;
  bool answered = false;  // a JSON object came back (its message is the reason)
  QString message;
};

ApplyOutcome Apply(QNetworkAccessManager* manager, const QString& api, const QString& cid,
                   const QByteArray& requestPem, int official, QByteArray& certificatePem,
                   bool debugBody) {
  ApplyOutcome outcome;
  certificatePem.clear();
  if (api.isEmpty()) return outcome;
  const CertReply reply =
      Exchange(manager, QUrl(api, QUrl::TolerantMode), Verb::Post,
               QByteArrayLiteral("application/x-www-form-urlencoded"),
               ApplyBody(cid, requestPem, official), false, "RF_ApplyCertificate");
  if (debugBody) qDebug().noquote() << "RF_ApplyCertificate reply:" << QString::fromUtf8(reply.body);
  Json::Value root;
  if (!reply.complete || !RF_ParseJsonObject(reply.body, root, rf_net::kMaxInMemoryBody)) return outcome;
  outcome.answered = true;
  const Json::Value& code = root["code"];
  // Only the JSON integer 0: a text "0" is no success.
  if ((code.type() == Json::intValue || code.type() == Json::uintValue) && code.asLargestInt() == 0) {
    const Json::Value& cert = root["cert"];
    if (cert.isString()) certificatePem = QByteArray::fromStdString(cert.asString());
    outcome.ok = true;
    return outcome;
  }
  outcome.message = MessageOf(root);
  return outcome;
}

QUrl UploadUrl(const QString& api, const QString& cid, int official, const QString& password) {
  QString text = api;
  text += text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
  text += QStringLiteral("CID=") + QString::fromLatin1(QUrl::toPercentEncoding(cid));
  text += QStringLiteral("&is_official=") + (official ? QLatin1Char('1') : QLatin1Char('0'));
  text += QStringLiteral("&init_pass=") + QString::fromLatin1(QUrl::toPercentEncoding(password));
  return QUrl(text, QUrl::TolerantMode);
}

ApplyOutcome Upload(QNetworkAccessManager* manager, const QString& api, const QString& cid,
                    int official, const QByteArray& certificatePem, const QByteArray& bundle,
                    const QString& password) {
  ApplyOutcome outcome;
  if (api.isEmpty()) return outcome;
  CRF_MultipartPart certificate;
  certificate.name = QStringLiteral("cert_files");
  certificate.fileName = cid + QStringLiteral(".cer");
  certificate.data = certificatePem;
  CRF_MultipartPart pfx;
  pfx.name = QStringLiteral("cert_files");
  pfx.fileName = cid + QStringLiteral(".pfx");
  pfx.data = bundle;
  QByteArray boundary;
  QByteArray body = CRF_Network::BuildMultipartBody(QList<CRF_MultipartPart>{certificate, pfx}, &boundary);
  const CertReply reply =
      Exchange(manager, UploadUrl(api, cid, official, password), Verb::Post,
               "multipart/form-data; boundary=" + boundary, body, true, "RF_UploadCertificate");
  RF_WipeBytes(body);  // it held the bundle
  Json::Value root;
  if (!reply.complete || !RF_ParseJsonObject(reply.body, root, rf_net::kMaxInMemoryBody)) return outcome;
  outcome.answered = true;
  outcome.ok = RF_ReplyStatusIsSuccess(root);
  if (!outcome.ok) outcome.message = MessageOf(root);
  return outcome;
}

}  // namespace

QByteArray RF_FormUrlEncode(const QByteArray& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_') {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

int RF_FetchCertUsersJson(QNetworkAccessManager* manager, const QString& userAPI, Json::Value& users) {
  if (userAPI.isEmpty()) return RF_CERT_USER_LIST_FAILED;
  const CertReply reply = Exchange(manager, QUrl(userAPI, QUrl::TolerantMode), Verb::Get, QByteArray(),
                                   QByteArray(), false, "RF_FetchCertUsers");
  Json::Value root;
  if (!reply.complete || !RF_ParseJsonObject(reply.body, root, rf_net::kMaxInMemoryBody) || !RF_ReplyStatusIsSuccess(root))
    return RF_CERT_USER_LIST_FAILED;
  const Json::Value& list = root["users"];
  if (!list.isNull() && !list.isArray()) return RF_CERT_USER_LIST_FAILED;
  users = list;
  return RF_CERT_OK;
}

QVariantMap RF_CertUserFromJson(const Json::Value& element) {
  const bool object = element.isObject();
  auto member = [&](const char* name) -> const Json::Value& {
    return object ? element[name] : Json::Value::nullSingleton();
  };
  QVariantMap record;
  record.insert(QStringLiteral("CID"), ReadText(member("CID")));
  record.insert(QStringLiteral("is_official"), ReadFlag(member("is_official")));
  for (const char* name : {"CommonName", "EmailAddress", "OrgName", "OrgUnitName", "CountryName",
                           "ProvinceName", "LocalityName"})
    record.insert(QString::fromLatin1(name), ReadText(member(name)));
  record.insert(QStringLiteral("encryptStrength"), kUserEncryptStrength);
  return record;
}

int RF_FetchCertUsers(QNetworkAccessManager* manager, const QString& userAPI, QVariantList& records) {
  Json::Value users;
  if (const int code = RF_FetchCertUsersJson(manager, userAPI, users); code != RF_CERT_OK) return code;
  if (!users.isArray()) return RF_CERT_OK;
  for (const Json::Value& element : users)
    if (element.isObject() || element.isNull()) records.append(RF_CertUserFromJson(element));
  return RF_CERT_OK;
}

int RF_ApplyCertificate(QNetworkAccessManager* manager, const QString& certApplyAPI,
                        const QString& cid, const QByteArray& requestPem, QByteArray& certificatePem) {
  // The batch answers a challenge of its apply request only.
  TabulaBasicAuth answerer({QUrl(certApplyAPI, QUrl::TolerantMode)});
  answerer.Attach(manager);
  const ApplyOutcome outcome = Apply(manager, certApplyAPI, cid, requestPem, -1, certificatePem, false);
  return outcome.ok ? RF_CERT_OK : RF_CERT_APPLY_FAILED;
}

bool RF_KeywrightApplyCertificate(QNetworkAccessManager* manager, const QString& certApplyAPI,
                                  const QString& cid, bool official, const QByteArray& requestPem,
                                  QByteArray& certificatePem, QString& failure) {
  failure.clear();
  const ApplyOutcome outcome =
      Apply(manager, certApplyAPI, cid, requestPem, official ? 1 : 0, certificatePem, true);
  if (outcome.ok) return true;
  if (outcome.answered) failure = Tr("Apply certificate failed: ") + outcome.message;
  return false;
}

int RF_UploadCertificate(QNetworkAccessManager* manager, const QString& certUploadAPI,
                         const QString& cid, const QByteArray& certificatePem,
                         const QByteArray& bundle, const QString& password) {
  return Upload(manager, certUploadAPI, cid, 0, certificatePem, bundle, password).ok
             ? RF_CERT_OK
             : RF_CERT_UPLOAD_FAILED;
}

bool RF_KeywrightUploadCertificate(QNetworkAccessManager* manager, const QString& certUploadAPI,
                                   const QString& cid, bool official,
                                   const QByteArray& certificatePem, const QByteArray& bundle,
                                   const QString& password, QString& failure) {
  failure.clear();
  const ApplyOutcome outcome =
      Upload(manager, certUploadAPI, cid, official ? 1 : 0, certificatePem, bundle, password);
  if (outcome.ok) return true;
  if (outcome.answered) failure = Tr("Upload certificate failed: ") + outcome.message;
  return false;
}

int RF_MakeUserCertificate(QNetworkAccessManager* manager, const QString& cid,
                           const QVariantMap& user, const QString& fontFamily,
                           const QString& certApplyAPI, const QString& certUploadAPI) {
  if (cid.isEmpty()) return RF_CERT_USER_INFO_MISSED;
  if (certUploadAPI.isEmpty()) return RF_CERT_MAKE_FAILED;
  QByteArray requestPem, keyPem, certificatePem, bundle;
  // Whatever step ends the run, nothing of it stays in memory.
  struct Wiper {
    QByteArray* buffers[4];
    ~Wiper() {
      for (QByteArray* buffer : buffers) RF_WipeBytes(*buffer);
    }
  } wiper{{&requestPem, &keyPem, &certificatePem, &bundle}};

  if (const int code = RF_MakeUserCertRequest(fontFamily, user, requestPem, keyPem); code != RF_CERT_OK)
    return code;
  if (RF_ApplyCertificate(manager, certApplyAPI, cid, requestPem, certificatePem) != RF_CERT_OK)
    return RF_CERT_APPLY_FAILED;
  const QString password = user.value(QStringLiteral("password")).toString();
  if (RF_MakePkcs12(certificatePem, keyPem, password, bundle) != RF_CERT_OK)
    return RF_CERT_PKCS12_FAILED;
  return RF_UploadCertificate(manager, certUploadAPI, cid, certificatePem, bundle, password);
}

namespace {

// The window's steps; empty on success, else the failure text of the step.
QString RunWindowSteps(QNetworkAccessManager* manager, const RF_KeywrightCertInput& input, const QString& cid,
                       const QString& certApplyAPI, const QString* certUploadAPI) {
  QByteArray requestPem, keyPem, certificatePem, bundle;
  struct Wiper {
    QByteArray* buffers[4];
    ~Wiper() {
      for (QByteArray* buffer : buffers) RF_WipeBytes(*buffer);
    }
  } wiper{{&requestPem, &keyPem, &certificatePem, &bundle}};
  if (!RF_MakeCertRequest(input.subject, input.sealBmp, input.digest, requestPem, keyPem))
    return Tr("Generate certificate request failed!");
  QString failure;
  if (!RF_KeywrightApplyCertificate(manager, certApplyAPI, cid, input.official, requestPem, certificatePem,
                                    failure))
    return failure.isEmpty() ? Tr("Apply certificate failed!") : failure;
  if (RF_MakePkcs12(certificatePem, keyPem, input.password, bundle) != RF_CERT_OK)
    return Tr("Generate PKCS12 failed!");
  if (!certUploadAPI) return QString();
  if (!RF_KeywrightUploadCertificate(manager, *certUploadAPI, cid, input.official, certificatePem, bundle,
                                     input.password, failure))
    return failure.isEmpty() ? Tr("Upload certificate failed!") : failure;
  return QString();
}

}  // namespace

QVariantMap RF_KeywrightMakeCertificate(QNetworkAccessManager* manager, const RF_KeywrightCertInput& input,
                                        const QString& certApplyAPI, const QString& certUploadAPI) {
  const QString cid = input.official && input.cid.isEmpty() ? RF_CreateUuidString() : input.cid;
  const QString failure = RunWindowSteps(manager, input, cid, certApplyAPI, &certUploadAPI);
  return {{"CID", cid},
          {"CommonName", input.subject.commonName},
          {"CountryName", input.subject.countryName},
          {"EmailAddress", input.subject.emailAddress},
          {"LocalityName", input.subject.localityName},
          {"OrgName", input.subject.orgName},
          {"OrgUnitName", input.subject.orgUnitName},
          {"ProvinceName", input.subject.provinceName},
          {"error_code", failure.isEmpty() ? 0 : -1},
          {"error_message", failure},
          {"is_official", input.official ? 1 : 0},
          {"password", input.password}};
}

QString RF_KeywrightTestCertificate(QNetworkAccessManager* manager, const RF_KeywrightCertInput& input,
                                    const QString& certApplyAPI) {
  return RunWindowSteps(manager, input, input.cid, certApplyAPI, nullptr);
}

QString RF_CertResultMessage(int code) {
  switch (code) {
    case RF_CERT_OK: return Tr("Completed");
    case RF_CERT_USER_INFO_MISSED: return Tr("User information missed");
    case RF_CERT_SEAL_TOO_LARGE: return Tr("Seal mask size exceed 4K");
    case RF_CERT_REQUEST_FAILED: return Tr("Generate certificate request failed");
    case RF_CERT_APPLY_FAILED: return Tr("Apply certificate failed");
    case RF_CERT_PKCS12_FAILED: return Tr("Generate PKCS12 failed");
    case RF_CERT_UPLOAD_FAILED: return Tr("Upload certificate failed");
    case RF_CERT_MAKE_FAILED: return Tr("Make certificate failed");
    default: return QString();
  }
}

namespace {

Json::Value ResultObject(const QVariantMap& result) {
  Json::Value object(Json::objectValue);
  for (const char* name : {"CID", "CommonName", "CountryName", "EmailAddress", "LocalityName",
                           "OrgName", "OrgUnitName", "ProvinceName", "error_message", "password"})
    object[name] = result.value(QString::fromLatin1(name)).toString().toStdString();
  object["error_code"] = result.value(QStringLiteral("error_code")).toInt();
  object["is_official"] = result.value(QStringLiteral("is_official")).toInt();
  return object;
}

QByteArray Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return QByteArray::fromStdString(Json::writeString(builder, value));
}

}  // namespace

QByteArray RF_CertResultToJson(const QVariantMap& result) { return Compact(ResultObject(result)) + '\n'; }

QByteArray RF_CertResultsToJson(const QList<QVariantMap>& results) {
  Json::Value list(Json::arrayValue);
  for (const QVariantMap& result : results) list.append(ResultObject(result));
  return Compact(list) + '\n';
}
