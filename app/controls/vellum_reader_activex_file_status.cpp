// The reader control's file N/A and void slots and the certificate-password
// upload.
#include <json/json.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/network/rf_network_wait.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/modules/Signature/sg_module.h"

using namespace vrax;

namespace {

int ModuleFileStatus(CRF_Reader* reader, CRF_PageView* view, bool voidStatus, bool flag,
                     const vl_widestring& reason, const vl_bytestring& password, const QString& options) {
  auto* module = dynamic_cast<CSG_Module*>(reader->modules.value("module_signature", nullptr));
  if (!module) return 0;
  return voidStatus ? module->SetFileVoid(view, flag, reason, password, options)
                    : module->SetFileNA(view, flag, reason, password, options);
}

VellumReaderActiveX::FileStatusCall g_fileStatusCall = &ModuleFileStatus;

int FileStatus(CRF_Document* document) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  return pdf ? pdf->get_file_status() : -1;
}

}  // namespace

void VellumReaderActiveX::SetFileStatusCall(FileStatusCall call) {
  g_fileStatusCall = call ? call : &ModuleFileStatus;
}

bool VellumReaderActiveX::IsFileNA() {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "IsFileNA()");
  return FileStatus(CurrentDocument(window)) == 1;
}

bool VellumReaderActiveX::IsFileVoid() {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "IsFileVoid()");
  return FileStatus(CurrentDocument(window)) == 2;
}

// Passwords and stamp options never reach the log.
bool VellumReaderActiveX::SetFileNA(bool flag, const QString& reason, const QString& password) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetFileNA(%s, %s, ###)", TrueFalse(flag), reason.toUtf8().constData());
  return SetFileStatus(false, flag, reason, password, QString());
}

bool VellumReaderActiveX::SetFileVoid(bool flag, const QString& reason, const QString& password) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetFileVoid(%s, %s, ###)", TrueFalse(flag), reason.toUtf8().constData());
  return SetFileStatus(true, flag, reason, password, QString());
}

bool VellumReaderActiveX::SetFileNAEx(bool flag, const QString& reason, const QString& password,
                                      const QString& options) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetFileNAEx(%s, %s, ###, ###)", TrueFalse(flag), reason.toUtf8().constData());
  return SetFileStatus(false, flag, reason, password, options);
}

bool VellumReaderActiveX::SetFileVoidEx(bool flag, const QString& reason, const QString& password,
                                        const QString& options) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetFileVoidEx(%s, %s, ###, ###)", TrueFalse(flag), reason.toUtf8().constData());
  return SetFileStatus(true, flag, reason, password, options);
}

bool VellumReaderActiveX::SetFileStatus(bool voidStatus, bool flag, const QString& reason,
                                        const QString& password, const QString& options) {
  CRF_Document* document = CurrentDocument(window);
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  CRF_PageView* pageView = view ? view->GetCurrentPageView() : nullptr;
  if (!pageView || !window->modules.value("module_signature", nullptr)) return false;
  const QByteArray local = password.toLocal8Bit();
  const vl_bytestring secret = vl_bytestring::construct(local.constData(), local.size());
  return g_fileStatusCall(window, pageView, voidStatus, flag, W(reason), secret, options) != 0;
}

// The server's password cache expects the scrambled form; it goes only to
// an https address, its form fields percent-encoded (Base64's "+" and a
// name's "&" or "=" would otherwise change the fields), and the body is never
// logged. The control may be destroyed by a page call during the wait.
bool VellumReaderActiveX::SaveCertPass(const QString& userName, const QString& password) {
  CRF_App* app = RF_GetApp();
  QNetworkAccessManager* manager = app ? app->GetNetworkAccessManager() : nullptr;
  if (certPassUrl.isEmpty() || !manager) return false;
  const QUrl url = QUrl(certPassUrl, QUrl::TolerantMode);
  if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
    RF_WriteLog(RF_LOG_READER, "SaveCertPass: refused, not https");
    return false;
  }
  const QByteArray body = "cert_name=" + QUrl::toPercentEncoding(userName) +
                          "&cert_pass=" + QUrl::toPercentEncoding(RF_ScrambleForLog(password));
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
  RF_LogRequestStart("SaveCertPass", url.toString());
  QPointer<VellumReaderActiveX> self(this);
  QPointer<QNetworkReply> reply = manager->put(request, body);
  if (!reply || reply->error() != QNetworkReply::NoError) {
    if (reply) reply->deleteLater();
    return false;
  }
  const int timeout = app->networkTimeout;
  {
    CRF_NetworkEventLoop loop(reply, false);
    loop.ExecWithTimeout(timeout);
  }
  if (!reply) return false;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  RF_LogRequestEnd("SaveCertPass", url.toString(), status);
  bool accepted = false;
  if (status == 200 && reply->error() == QNetworkReply::NoError) {
    const QByteArray reply_body = reply->readAll();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    accepted =
        reader->parse(reply_body.constData(), reply_body.constData() + reply_body.size(), &root, &errors) &&
        root.isObject() && root["status"].isString() && root["status"].asString() == "success";
  }
  reply->deleteLater();
  QCoreApplication::processEvents();
  return accepted && self;
}
