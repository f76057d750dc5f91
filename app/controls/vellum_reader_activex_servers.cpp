// The reader control's server addresses, credentials, time-outs and file
// parameters: where each value is kept and how its setter logs it.
#include <json/json.h>

#include <QUrl>
#include <memory>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"

using namespace vrax;

// ---- getters

int VellumReaderActiveX::networkTimeout() const {
  const CRF_App* app = RF_GetApp();
  return window && app ? app->networkTimeout : 0;
}
int VellumReaderActiveX::uploadTimeout() const {
  const CRF_App* app = RF_GetApp();
  return window && app ? app->uploadTimeout : 0;
}
QString VellumReaderActiveX::cookie() const { return window ? window->cookie : QString(); }
QString VellumReaderActiveX::rURL() const { return rUrl; }
QString VellumReaderActiveX::kURL() const { return kUrl; }
QString VellumReaderActiveX::cURL() const { return cUrl; }
QString VellumReaderActiveX::ocspURL() const {
  const CRF_App* app = RF_GetApp();
  return window && app ? app->ocspUrl : QString();
}
QString VellumReaderActiveX::iURL() const { return iUrl; }

QString VellumReaderActiveX::sURL() const {
  CRF_Document* document = FrameDocument(window);
  if (!document) return sUrl;
  if (document->sourceDocument) document = document->sourceDocument;  // one level up
  return Q(document->uploadURL);
}

QString VellumReaderActiveX::sURLParams() const { return window ? window->saveURLParams : QString(); }
QString VellumReaderActiveX::fileParams() const { return window ? window->fileParams : QString(); }
QString VellumReaderActiveX::tURL() const { return window ? Q(window->tURL) : QString(); }
QString VellumReaderActiveX::dcURL() const { return dcUrl; }
QString VellumReaderActiveX::gvURL() const { return gvUrl; }
QString VellumReaderActiveX::mkURL() const { return window ? Q(window->markURL) : QString(); }
QString VellumReaderActiveX::qrURL() const { return mkURL(); }
QString VellumReaderActiveX::dictURL() const { return dictUrl; }
QString VellumReaderActiveX::ejsURL() const { return ejsUrl; }
QString VellumReaderActiveX::hURL() const { return window ? window->historyURL : QString(); }
QString VellumReaderActiveX::certPassURL() const { return certPassUrl; }
QString VellumReaderActiveX::ntpServer() const { return window ? Q(window->server) : QString(); }
QString VellumReaderActiveX::ocspAPI() const { return window ? Q(window->ocspAPI) : QString(); }

// ---- setters

void VellumReaderActiveX::put_NetworkTimeout(int value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_NetworkTimeout(%d)", value);
  if (CRF_App* app = RF_GetApp()) app->networkTimeout = value;
  emit networkTimeoutChanged(value);
}

void VellumReaderActiveX::put_UploadTimeout(int value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_UploadTimeout(%d)", value);
  if (CRF_App* app = RF_GetApp()) app->uploadTimeout = value;
  emit uploadTimeoutChanged(value);
}

void VellumReaderActiveX::put_Cookie(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_Cookie(###)");
  window->cookie = value;
  emit cookieChanged(value);
}

void VellumReaderActiveX::put_KURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_KURL(%s)", LogUrl(value).constData());
  kUrl = value;
  if (!value.isEmpty()) emit kURLChanged(value);
}

void VellumReaderActiveX::put_CURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_CURL(%s)", LogUrl(value).constData());
  cUrl = value;
  if (!value.isEmpty()) emit cURLChanged(value);
}

void VellumReaderActiveX::put_OCSPURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_OCSPURL(%s)", LogUrl(value).constData());
  if (CRF_App* app = RF_GetApp()) app->ocspUrl = value;
  emit ocspURLChanged(value);
}

void VellumReaderActiveX::put_IURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_IURL(%s)", LogUrl(value).constData());
  iUrl = value;
  emit iURLChanged(value);
}

void VellumReaderActiveX::put_SURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_SURL(%s)", LogUrl(value).constData());
  sUrl = value;
  if (CRF_Document* root = RootDocument(CurrentDocument(window))) root->uploadURL = W(value);
  emit sURLChanged(sUrl);
}

void VellumReaderActiveX::put_SURLParams(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_SURLParams(%s)", LogUrl(value).constData());
  window->saveURLParams = value;
  emit sURLParamsChanged(value);
}

void VellumReaderActiveX::put_FileParams(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_FileParams(###)");
  window->fileParams = value;
  emit fileParamsChanged(value);
  if (value.isEmpty()) return;
  const QByteArray utf8 = value.toUtf8();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &root, &errors) || !root.isObject())
    return;
  const Json::Value& member = root["file_url"];
  const QString fileUrl = member.isString() ? QString::fromStdString(member.asString()) : QString();
  if (fileUrl.isEmpty()) return;
  window->server = W(QUrl(fileUrl).host(QUrl::FullyDecoded));
}

void VellumReaderActiveX::put_TURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_TURL(%s)", LogUrl(value).constData());
  const vl_widestring url = W(value);
  if (!(url == window->tURL)) window->SetTURL(url);
  emit tURLChanged(value);
}

void VellumReaderActiveX::put_HURL(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_HURL(%s)", LogUrl(value).constData());
  window->historyURL = value;
  emit hURLChanged(value);
}

// The address the verified certificate password goes to; never logged.
void VellumReaderActiveX::put_CertPassURL(const QString& value) {
  certPassUrl = value;
  emit certPassURLChanged(value);
}

void VellumReaderActiveX::put_NTPServer(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_NTPServer(%s)", LogUrl(value).constData());
  window->server = W(value);
  emit ntpServerChanged(value);
}

void VellumReaderActiveX::put_OCSPAPI(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_OCSPAPI(%s)", LogUrl(value).constData());
  window->ocspAPI = W(value);
  emit ocspAPIChanged(value);
}
