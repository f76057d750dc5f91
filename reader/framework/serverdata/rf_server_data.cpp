/*
 * Fetches JSON objects by GET and hands on the raw body or chosen members as compact JSON text.
 * The three public functions share one fetch helper, which settles the manager and checks its
 * thread first. Outputs are written only after the checks on the reply have passed.
 */
#include "reader/framework/serverdata/rf_server_data.h"

#include <json/json.h>

#include <QNetworkAccessManager>
#include <QThread>
#include <QUrl>

#include <memory>
#include <string>

#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_network_request_p.h"

namespace {

// One GET of a JSON object; the body is kept for callers that pass it on.
bool FetchJsonObject(const char* logName, const QString& url, QNetworkAccessManager* manager, QThread* thread,
                     Json::Value& object, QByteArray* body = nullptr) {
  if (url.isEmpty()) return false;
  // The default is for callers without a thread; a worker that brings no manager is turned away on
  // the next line.
  if (!manager && !thread) manager = RF_NetApiManager();
  if (!manager) return false;
  if (manager->thread() != QThread::currentThread()) {
    // A manager may only be used from its own thread.
    RF_NetWriteLog(QStringLiteral("%1: manager of another thread, url=%2")
                       .arg(QString::fromUtf8(logName), RF_NetUrlForLog(QUrl(url))));
    return false;
  }
  RF_FetchOptions options;
  options.logName = logName;
  options.manager = manager;
  options.thread = thread;
  options.timeoutMs = RF_NetNetworkTimeout();
  options.followRedirect = false;
  options.maxBytes = rf_net::kMaxJsonReply;
  RF_FetchResult result = RF_FetchGet(QUrl(url), options);
  if (!result.ok || !RF_ParseJsonObject(result.body, object)) return false;
  if (body) *body = std::move(result.body);
  return true;
}

// The type is tested first because jsoncpp's asString throws on an array or object.
bool IsSuccess(const Json::Value& object) {
  return object["status"].isString() && object["status"].asString() == "success";
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// A missing member gives an empty text, while one that is present but null gives "null".
QString MemberText(const Json::Value& object, const char* name) {
  if (!object.isMember(name)) return {};
  return QString::fromStdString(Compact(object[name]));
}

}  // namespace

// Unlike the two fetches below, this one does not look at "status".
bool RF_FetchDataSpec(const QString& url, QByteArray& body, QNetworkAccessManager* manager, QThread* thread) {
  Json::Value object;
  QByteArray text;
  if (!FetchJsonObject("UpdateDataSpec", url, manager, thread, object, &text)) return false;
  body = std::move(text);
  return true;
}

bool RF_FetchGlobalVarSet(const QString& url, RF_GlobalVarSet& out, QNetworkAccessManager* manager,
                          QThread* thread) {
  Json::Value object;
  if (!FetchJsonObject("UpdateGlobalVarSet", url, manager, thread, object) || !IsSuccess(object)) return false;
  out.globalData = MemberText(object, "global_data");
  out.subjectData = MemberText(object, "subject_data");
  out.sasData = MemberText(object, "sas_data");
  return true;
}

bool RF_FetchDictionaryList(const QString& url, QByteArray& arrayText, QNetworkAccessManager* manager,
                            QThread* thread, bool* replySucceeded) {
  if (replySucceeded) *replySucceeded = false;
  Json::Value object;
  if (!FetchJsonObject("CRF_DictConfig::LoadFromURL", url, manager, thread, object) || !IsSuccess(object))
    return false;
  // Set before the list is checked: {"status":"success"} without a list returns false here but
  // leaves replySucceeded true.
  if (replySucceeded) *replySucceeded = true;
  const Json::Value& list = object["dictionary_list"];
  if (!list.isArray()) return false;
  arrayText = QByteArray::fromStdString(Compact(list));
  return true;
}
