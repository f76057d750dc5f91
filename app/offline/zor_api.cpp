#include "app/offline/zor_api.h"

#include <json/json.h>

#include <QCoreApplication>
#include <QDateTime>

#include <optional>
#include <utility>

#include "app/offline/zor_request_p.h"
#include "engine/base/pdf_datetime.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/rf_server_clock.h"

using zor::Outcome;
using zor::Request;
using zor::UrlText;

namespace {

constexpr const char* kQixApi = "/qix/api/v1";
constexpr const char* kOrbApi = "/orb/api/v1";

Request Make(const char* tag, int failure, QThread* thread, QNetworkAccessManager* manager) {
  Request request;
  request.tag = tag;
  request.failure = failure;
  request.thread = thread;
  request.manager = manager;
  return request;
}

UrlText Url(const QString& server, const char* area, const char* path) {
  return UrlText(server, (QByteArray(area) + path).constData());
}

// A raw result replaces the caller's bytes with the reply body.
int FetchRaw(const Request& request, const UrlText& url, QByteArray& data, int notFound = 0) {
  zor::Reply reply = zor::Exchange(request, url);
  if (notFound != 0 && reply.status == 404) return notFound;
  if (!reply.complete) return request.failure;
  data = std::move(reply.body);
  return ZOR_OK;
}

enum class Kind { Array, Any };

// A JSON result appends one member of a successful reply.
int FetchMember(const Request& request, const UrlText& url, const char* member, Kind kind,
                QByteArray& json) {
  Json::Value root;
  if (zor::ExchangeJson(request, url, root) != Outcome::Success) return request.failure;
  if (!root.isMember(member)) return request.failure;
  const Json::Value& value = root[member];
  if (kind == Kind::Array && !value.isArray()) return request.failure;
  zor::AppendJson(json, value);
  return ZOR_OK;
}

// Only "status" matters.
int Send(const Request& request, const UrlText& url) {
  Json::Value root;
  return zor::ExchangeJson(request, url, root) == Outcome::Success ? ZOR_OK : request.failure;
}

// The login of a site user or a trial subject; both share every step.
struct LoginKind {
  const char* tag;
  int failure;
  const char* area;
  const char* path;
  const char* accountItem;  // the query item of the account
  const char* tokenMember;
  int noSuchAccountCode;
};

int Login(const LoginKind& kind, const QString& server, const QString& account,
          const QString& password, QString& token, QString& message) {
  Request request = Make(kind.tag, kind.failure, nullptr, nullptr);
  request.login = true;
  UrlText url = Url(server, kind.area, kind.path);
  url.Literal(kind.accountItem).Value(account).Literal("&password=").Value(password);
  url.Literal("&login_host=").Value(RF_GetSystemInfo());
  Json::Value root;
  const Outcome outcome = zor::ExchangeJson(request, url, root);
  if (outcome == Outcome::Failed) return kind.failure;
  if (outcome == Outcome::Refused) {
    message = zor::ReadText(root["message"]);
    const std::optional<int> code = zor::ReadCode(root["code"]);
    return code && *code == kind.noSuchAccountCode ? ZOR_ERR_NO_SUCH_ACCOUNT : kind.failure;
  }
  const Json::Value& value = root[kind.tokenMember];
  token = value.isString() ? QString::fromStdString(value.asString()) : QString();
  return token.isEmpty() ? kind.failure : ZOR_OK;
}

// The action record of a login audit entry; actionName marked for translation.
QString LoginAction(const char* actionName) {
  Json::Value action(Json::objectValue);
  action["action_class"] = QCoreApplication::translate("ZOR_Api", "/Offline-client login").toStdString();
  action["action_name"] = QCoreApplication::translate("ZOR_Api", actionName).toStdString();
  QByteArray text;
  zor::AppendJson(text, action);
  return QString::fromUtf8(text);
}

int AuditLog(const char* tag, int failure, const QString& server, const char* area,
             const char* path, const char* tokenItem, const QString& token, const char* idItem,
             const QString& id, const QString& projectId, const QString& actionKey,
             const QString& action, const QString& desc) {
  Request request = Make(tag, failure, nullptr, nullptr);
  request.method = zor::Method::Post;
  request.contentType = "application/x-www-form-urlencoded";
  request.body = "action_key=" + zor::EncodeValue(actionKey) + "&action=" + zor::EncodeValue(action) +
                 "&desc=" + zor::EncodeValue(desc) +
                 "&log_type=action&log_level=0&action_level=1&signed=1&reason=";
  UrlText url = Url(server, area, path);
  url.Literal(tokenItem).Value(token).Literal(idItem).Value(id);
  url.Literal("&project_id=").Value(projectId);
  return Send(request, url);
}

int Upload(const char* tag, int failure, const char* path, const char* recordItem,
           QThread* thread, QNetworkAccessManager* manager, const QString& server,
           const QString& token, const QString& projectId, const QString& recordJson,
           const QString& fileName, const QByteArray& fileBytes, int& code, QString& message) {
  Request request = Make(tag, failure, thread, manager);
  request.method = zor::Method::Post;
  request.upload = true;
  QByteArray boundary;
  request.body = CRF_Network::BuildMultipartBody(fileName, fileBytes, &boundary);
  request.contentType = "multipart/form-data; boundary=" + boundary;
  UrlText url = Url(server, kOrbApi, path);
  url.Literal("?token=").Value(token).Literal("&project_id=").Value(projectId);
  url.Literal(recordItem).Value(recordJson);
  Json::Value root;
  const Outcome outcome = zor::ExchangeJson(request, url, root);
  if (outcome == Outcome::Success) return ZOR_OK;
  if (outcome == Outcome::Refused) {
    code = zor::ReadCode(root["code"]).value_or(0);
    message = zor::ReadText(root["message"]);
  }
  return failure;
}

// The server's "date_time" of a successful reply, read over now.
int FetchServerDate(const Request& request, const QString& server, const QString& token,
                    const pdf_datetime& now, pdf_datetime& date, std::string& text, bool& given) {
  UrlText url = Url(server, kQixApi, "/time_service");
  url.Literal("?token=").Value(token);
  Json::Value root;
  if (zor::ExchangeJson(request, url, root) != Outcome::Success) return request.failure;
  const Json::Value& value = root["date_time"];
  text = value.isString() ? value.asString() : std::string();
  given = zor::ReadServerDate(text, now, date);
  return ZOR_OK;
}

}  // namespace

// ---- accounts

int ZOR_FetchUserToken(const QString& server, const QString& user, const QString& password,
                       QString& token, QString& message) {
  static constexpr LoginKind kind = {"ZOR_FetchUserToken", ZOR_ERR_FETCH_USER_TOKEN, kQixApi, "/token",
                                     "?username=", "token", 20001};
  const int result = Login(kind, server, user, password, token, message);
  if (result != ZOR_OK) return result;
  // The login stands whatever becomes of its audit record.
  ZOR_AddUserAuditLog(server, token, user, QString(), QStringLiteral("index_login"),
                      LoginAction(QT_TRANSLATE_NOOP("ZOR_Api", "User login")),
                      QCoreApplication::translate("ZOR_Api", "User[%1] login success!").arg(user));
  return ZOR_OK;
}

int ZOR_FetchSubjectToken(const QString& server, const QString& idCard, const QString& password,
                          QString& svToken, QString& message) {
  static constexpr LoginKind kind = {"ZOR_FetchSubjectToken", ZOR_ERR_FETCH_SUBJECT_TOKEN, kOrbApi,
                                     "/sv_token", "?id_card=", "sv_token", 2033};
  const int result = Login(kind, server, idCard, password, svToken, message);
  if (result != ZOR_OK) return result;
  ZOR_AddSubjectAuditLog(server, svToken, idCard, QString(), QStringLiteral("sv_index_login"),
                         LoginAction(QT_TRANSLATE_NOOP("ZOR_Api", "Subject login")),
                         QCoreApplication::translate("ZOR_Api", "Subject[%1] login success!").arg(idCard));
  return ZOR_OK;
}

int ZOR_AddUserAuditLog(const QString& server, const QString& token, const QString& uid,
                        const QString& projectId, const QString& actionKey, const QString& action,
                        const QString& desc) {
  return AuditLog("ZOR_AddUserAuditLog", ZOR_ERR_ADD_USER_AUDIT_LOG, server, kQixApi,
                  "/gcp_system_log", "?token=", token, "&uid=", uid, projectId, actionKey, action,
                  desc);
}

int ZOR_AddSubjectAuditLog(const QString& server, const QString& svToken, const QString& idCard,
                           const QString& projectId, const QString& actionKey, const QString& action,
                           const QString& desc) {
  return AuditLog("ZOR_AddSubjectAuditLog", ZOR_ERR_ADD_SUBJECT_AUDIT_LOG, server, kOrbApi,
                  "/gcp_sv_system_log", "?sv_token=", svToken, "&id_card=", idCard, projectId,
                  actionKey, action, desc);
}

int ZOR_Logout(QThread* thread, QNetworkAccessManager* manager, const QString& server,
               const QString& token) {
  Request request = Make("ZOR_Logout", ZOR_ERR_LOGOUT, thread, manager);
  request.method = zor::Method::Delete;
  UrlText url = Url(server, kQixApi, "/token");
  url.Literal("?token=").Value(token);
  return Send(request, url);
}

int ZOR_FetchUser(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                  const QString& token, const QString& user, int userType, QByteArray& json) {
  Request request = Make("ZOR_FetchUser", ZOR_ERR_FETCH_USER, thread, manager);
  request.method = zor::Method::Post;
  const bool subject = userType == 1;
  UrlText url = subject ? Url(server, kOrbApi, "/sv_token") : Url(server, kQixApi, "/token");
  url.Literal(subject ? "?sv_token=" : "?token=").Value(token);
  Json::Value root;
  if (zor::ExchangeJson(request, url, root) != Outcome::Success) return ZOR_ERR_FETCH_USER;
  Json::Value record = root[subject ? "dm" : "user"];
  if (!record.isObject()) return ZOR_ERR_FETCH_USER;
  if (subject) {
    record["uid"] = user.toStdString();
    const Json::Value name = record["NAME"];  // adds "NAME" as null when absent
    record["real_name"] = name;
  }
  zor::AppendJson(json, record);
  return ZOR_OK;
}

// ---- server time

int ZOR_SyncTime(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                 const QString& token) {
  const Request request = Make("ZOR_SyncTime", ZOR_ERR_SYNC_TIME, thread, manager);
  pdf_datetime now;
  now.set_now();
  pdf_datetime date;
  std::string text;
  bool given = false;
  if (const int result = FetchServerDate(request, server, token, now, date, text, given); result != ZOR_OK)
    return result;
  if (!given) return ZOR_OK;
  // The process clock, not the system clock: one unauthenticated answer must
  // not move every time on the machine. The server's seconds replace the
  // local ones; the local milliseconds stay.
  const qint64 localMs = QDateTime::currentMSecsSinceEpoch();
  const qint64 localSeconds = localMs >= 0 ? localMs / 1000 : (localMs - 999) / 1000;
  CRF_ServerClock::SetOffset((date.to_seconds() - localSeconds) * 1000);
  return ZOR_OK;
}

int ZOR_CheckTime(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                  const QString& token, int64_t& difference) {
  const Request request = Make("ZOR_CheckTime", ZOR_ERR_CHECK_TIME, thread, manager);
  pdf_datetime now;
  now.set_now();
  pdf_datetime date;
  std::string text;
  bool given = false;
  if (const int result = FetchServerDate(request, server, token, now, date, text, given); result != ZOR_OK)
    return result;
  RF_WriteLog(RF_LOG_MAIN, "server datetime: %s", text.c_str());
  // Without a server time the clocks cannot be compared; a difference of 0
  // would pass the synchronisation's clock check unseen.
  if (!given) return ZOR_ERR_CHECK_TIME;
  pdf_datetime current;
  current.set_now();
  const int64_t diff = current.to_seconds() - date.to_seconds();
  pdf_datetime serverLocal;
  date.to_local(serverLocal);
  RF_WriteLog(RF_LOG_MAIN, "Server time: %s, Local time: %s, time_diff: %lld",
              serverLocal.to_readable_string().c_str(), current.to_readable_string().c_str(),
              static_cast<long long>(diff));
  difference = diff;
  return ZOR_OK;
}

// ---- certificates

int ZOR_FetchCACert(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                    const QString& token, QByteArray& data) {
  UrlText url = Url(server, "/qix", "/ds/data/simple_ca/cacert.pem");
  url.Literal("?token=").Value(token);
  return FetchRaw(Make("ZOR_FetchCACert", ZOR_ERR_FETCH_CA_CERT, thread, manager), url, data);
}

namespace {

int FetchUserCert(const char* tag, int failure, const char* fileType, QThread* thread,
                  QNetworkAccessManager* manager, const QString& server, const QString& token,
                  const QString& uid, QByteArray& data) {
  UrlText url = Url(server, kOrbApi, "/project_file");
  url.Literal("?token=").Value(token).Literal("&uid=").Value(uid).Literal("&project_id=");
  url.Literal("&file_id=").Value(uid).Literal(fileType);
  return FetchRaw(Make(tag, failure, thread, manager), url, data, ZOR_ERR_NO_CERTIFICATE);
}

}  // namespace

int ZOR_FetchUserPublicCert(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                            const QString& token, const QString& uid, QByteArray& data) {
  return FetchUserCert("ZOR_FetchUserPublicCert", ZOR_ERR_FETCH_USER_PUBLIC_CERT,
                       "&file_type=cert_cer", thread, manager, server, token, uid, data);
}

int ZOR_FetchUserPrivateCert(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& uid, QByteArray& data) {
  return FetchUserCert("ZOR_FetchUserPrivateCert", ZOR_ERR_FETCH_USER_PRIVATE_CERT,
                       "&file_type=cert_pfx", thread, manager, server, token, uid, data);
}

// ---- project data

int ZOR_FetchProjectList(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                         const QString& token, QByteArray& json) {
  UrlText url = Url(server, kOrbApi, "/record_project");
  url.Literal("?token=").Value(token);
  return FetchMember(Make("ZOR_FetchProjectList", ZOR_ERR_FETCH_PROJECT_LIST, thread, manager), url,
                     "project_list", Kind::Array, json);
}

int ZOR_FetchProjectJavascript(QThread* thread, QNetworkAccessManager* manager,
                               const QString& server, const QString& token, const QString& uid,
                               const QString& projectId, QByteArray& data) {
  UrlText url = Url(server, kOrbApi, "/record_project_file");
  url.Literal("?token=").Value(token).Literal("&uid=").Value(uid);
  url.Literal("&project_id=").Value(projectId).Literal("&file_id=project_js&file_type=project_js");
  return FetchRaw(Make("ZOR_FetchProjectJavascript", ZOR_ERR_FETCH_PROJECT_JAVASCRIPT, thread, manager),
                  url, data);
}

int ZOR_FetchProjectDataSpec(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& projectId, QByteArray& json) {
  UrlText url = Url(server, kOrbApi, "/record_data_spec");
  url.Literal("?token=").Value(token).Literal("&project_id=").Value(projectId).Literal("&list_only=1");
  Json::Value root;
  const Request request = Make("ZOR_FetchProjectDataSpec", ZOR_ERR_FETCH_PROJECT_DATA_SPEC, thread, manager);
  if (zor::ExchangeJson(request, url, root) != Outcome::Success) return ZOR_ERR_FETCH_PROJECT_DATA_SPEC;
  zor::AppendJson(json, root);
  return ZOR_OK;
}

namespace {

int FetchProjectMember(const char* tag, int failure, const char* path, const char* member, Kind kind,
                       QThread* thread, QNetworkAccessManager* manager, const QString& server,
                       const QString& token, const QString& projectId, QByteArray& json,
                       const char* tail = "") {
  UrlText url = Url(server, kOrbApi, path);
  url.Literal("?token=").Value(token).Literal("&project_id=").Value(projectId).Literal(tail);
  return FetchMember(Make(tag, failure, thread, manager), url, member, kind, json);
}

}  // namespace

int ZOR_FetchProjectDict(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                         const QString& token, const QString& projectId, QByteArray& json) {
  return FetchProjectMember("ZOR_FetchProjectDict", ZOR_ERR_FETCH_PROJECT_DICT,
                            "/record_general_dictionary", "dictionary_list", Kind::Any, thread,
                            manager, server, token, projectId, json);
}

int ZOR_FetchProjectForms(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                          const QString& token, const QString& projectId, QByteArray& json) {
  return FetchProjectMember("ZOR_FetchProjectForms", ZOR_ERR_FETCH_PROJECT_FORMS, "/record_form",
                            "form_list", Kind::Array, thread, manager, server, token, projectId, json);
}

int ZOR_FetchProjectTrialContents(QThread* thread, QNetworkAccessManager* manager,
                                  const QString& server, const QString& token,
                                  const QString& projectId, QByteArray& json) {
  return FetchProjectMember("ZOR_FetchProjectTrialContents", ZOR_ERR_FETCH_PROJECT_TRIAL_CONTENTS,
                            "/record_trial_content", "trial_contents", Kind::Array, thread, manager,
                            server, token, projectId, json);
}

int ZOR_FetchProjectSubjects(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& projectId, QByteArray& json) {
  return FetchProjectMember("ZOR_FetchProjectSubjects", ZOR_ERR_FETCH_PROJECT_SUBJECTS,
                            "/record_subject", "ps_list", Kind::Array, thread, manager, server, token,
                            projectId, json, "&status_list=[1, 2, 3, 4, 5, 6, 7]");
}

int ZOR_FetchProjectFormFile(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& uid, const QString& projectId,
                             const QString& formFileId, QByteArray& data) {
  UrlText url = Url(server, kOrbApi, "/record_project_file");
  url.Literal("?token=").Value(token).Literal("&uid=").Value(uid);
  url.Literal("&project_id=").Value(projectId).Literal("&file_id=").Value(formFileId);
  url.Literal("&file_type=certified_form&afid=").Value(formFileId);
  return FetchRaw(Make("ZOR_FetchProjectFormFile", ZOR_ERR_FETCH_PROJECT_FORM_FILE, thread, manager),
                  url, data);
}

int ZOR_FetchProjectTrialRecords(QThread* thread, QNetworkAccessManager* manager,
                                 const QString& server, const QString& token,
                                 const QString& projectId, QByteArray& records, QByteArray& status) {
  UrlText url = Url(server, kOrbApi, "/trial_record");
  url.Literal("?token=").Value(token).Literal("&project_id=").Value(projectId);
  const Request request =
      Make("ZOR_FetchProjectTrialRecords", ZOR_ERR_FETCH_PROJECT_TRIAL_RECORDS, thread, manager);
  Json::Value root;
  if (zor::ExchangeJson(request, url, root) != Outcome::Success) return request.failure;
  const Json::Value& list = root["trial_records"];
  if (!list.isArray()) return request.failure;
  zor::AppendJson(records, list);
  if (root.isMember("wc_status_list")) {
    const Json::Value& states = root["wc_status_list"];
    if (states.isArray() || states.isNull()) zor::AppendJson(status, states);
  }
  return ZOR_OK;
}

// ---- uploads

int ZOR_UploadProjectSubject(QThread* thread, QNetworkAccessManager* manager, const QString& server,
                             const QString& token, const QString& projectId,
                             const QString& subjectJson) {
  Request request = Make("ZOR_UploadProjectSubject", ZOR_ERR_UPLOAD_PROJECT_SUBJECT, thread, manager);
  request.method = zor::Method::Post;
  UrlText url = Url(server, kOrbApi, "/record_subject");
  url.Literal("?token=").Value(token).Literal("&project_id=").Value(projectId);
  url.Literal("&subject_json=").Value(subjectJson);
  return Send(request, url);
}

int ZOR_UploadProjectTrialRecordFile(QThread* thread, QNetworkAccessManager* manager,
                                     const QString& server, const QString& token,
                                     const QString& projectId, const QString& recordJson,
                                     const QString& fileName, const QByteArray& fileBytes, int& code,
                                     QString& message) {
  return Upload("ZOR_UploadProjectTrialRecordFile", ZOR_ERR_UPLOAD_TRIAL_RECORD_FILE, "/trial_record",
                "&trial_record_json=", thread, manager, server, token, projectId, recordJson, fileName,
                fileBytes, code, message);
}

int ZOR_UploadProjectRecordFile(QThread* thread, QNetworkAccessManager* manager,
                                const QString& server, const QString& token,
                                const QString& projectId, const QString& recordJson,
                                const QString& fileName, const QByteArray& fileBytes, int& code,
                                QString& message) {
  return Upload("ZOR_UploadProjectRecordFile", ZOR_ERR_UPLOAD_RECORD_FILE, "/record", "&record_json=",
                thread, manager, server, token, projectId, recordJson, fileName, fileBytes, code,
                message);
}

int ZOR_UploadProjectImageRecordFile(QThread* thread, QNetworkAccessManager* manager,
                                     const QString& server, const QString& token,
                                     const QString& projectId, const QString& imageRecordJson,
                                     const QString& fileName, const QByteArray& fileBytes, int& code,
                                     QString& message) {
  return Upload("ZOR_UploadProjectImageRecordFile", ZOR_ERR_UPLOAD_IMAGE_RECORD_FILE, "/image_record",
                "&image_record_json=", thread, manager, server, token, projectId, imageRecordJson,
                fileName, fileBytes, code, message);
}
