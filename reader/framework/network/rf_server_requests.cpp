/*
 * Runs blocking GET requests and hands the replies back as raw bytes or as Qt lists and maps built
 * from JSON. Each function fills an RF_FetchOptions, with a size limit on the body, and leaves the
 * transfer to RF_FetchGet. The calls must be made on the thread of the manager they use; elsewhere
 * they fail without sending anything. The two JSON functions return an empty container on failure,
 * so callers cannot tell that from an empty reply.
 */
#include "reader/framework/network/rf_server_requests.h"

#include <json/json.h>

#include <QNetworkAccessManager>
#include <QThread>
#include <QUrl>

#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_network_request_p.h"

namespace {

// Callers test isString() first, because asString() raises an error for an array or object.
QString Text(const Json::Value& value) { return QString::fromStdString(value.asString()); }

// A GET of a JSON object through the API manager on the calling thread.
bool FetchJsonObject(const char* logName, const QString& url, Json::Value& object) {
  RF_FetchOptions options;
  options.logName = logName;
  options.manager = RF_NetApiManager();
  options.timeoutMs = RF_NetNetworkTimeout();
  // A redirect therefore counts as a failure, since ok needs status 200.
  options.followRedirect = false;
  options.maxBytes = rf_net::kMaxJsonReply;
  if (url.isEmpty() || !options.manager || options.manager->thread() != QThread::currentThread())
    return false;
  const RF_FetchResult result = RF_FetchGet(QUrl(url), options);
  return result.ok && RF_ParseJsonObject(result.body, object);
}

}  // namespace

bool GetServerFileData(const QString& url, QByteArray& data, QNetworkAccessManager* manager,
                       QThread* thread) {
  // Cleared before the first check, so old content never survives a failed call.
  data.clear();
  if (url.isEmpty()) return false;
  if (!manager) manager = RF_NetApiManager();
  if (!manager) return false;
  if (manager->thread() != QThread::currentThread()) {
    // A manager may only be used from its own thread.
    RF_NetWriteLog(QStringLiteral("GetServerFileData: manager of another thread, url=%1")
                       .arg(RF_NetUrlForLog(QUrl(url))));
    return false;
  }
  RF_FetchOptions options;
  options.logName = "GetServerFileData";
  options.manager = manager;
  // With a thread the wait can also end when that thread is asked to stop; null selects the local
  // event loop.
  options.thread = thread;
  options.timeoutMs = RF_NetNetworkTimeout();
  options.followRedirect = true;
  options.maxBytes = rf_net::kMaxInMemoryBody;
  RF_FetchResult result = RF_FetchGet(QUrl(url), options);
  if (!result.ok) return false;
  data = std::move(result.body);
  return true;
}

// Returns 1 on success and 0 otherwise. Passing redirected as true turns off the single redirect
// that is otherwise followed.
int GetServerFileData_Static(const QString& url, QByteArray& data, bool redirected) {
  data.clear();
  QNetworkAccessManager* manager = RF_NetApiManager();
  if (url.isEmpty() || !manager || manager->thread() != QThread::currentThread()) return 0;
  RF_FetchOptions options;
  options.logName = "GetServerFileData_Static";
  options.manager = manager;
  options.timeoutMs = RF_NetNetworkTimeout();
  options.followRedirect = !redirected;
  options.maxBytes = rf_net::kMaxInMemoryBody;
  RF_FetchResult result = RF_FetchGet(QUrl(url), options);
  if (!result.ok) return 0;
  data = std::move(result.body);
  return 1;
}

QList<QVariantMap> GetFormClassList(CRF_Reader* /*reader*/, const QString& url) {
  QList<QVariantMap> list;
  Json::Value object;
  if (!FetchJsonObject("GetFormClassList", url, object)) return list;
  // A missing member reads as null, which is not an array, and gives the empty list.
  const Json::Value& array = object["form_class_list"];
  if (!array.isArray()) return list;
  for (const Json::Value& item : array) {
    if (!item.isObject()) continue;
    QVariantMap map;
    for (auto it = item.begin(); it != item.end(); ++it) {
      const QString key = QString::fromStdString(it.name());
      const Json::Value& value = *it;
      // The order matters, because jsoncpp also accepts whole numbers as doubles: 5 is stored as a
      // signed integer, 2^64 - 1 as an unsigned one and 2.5 as a double. Null, arrays and nested
      // objects match no branch, so their key is left out.
      if (value.isBool()) map.insert(key, value.asBool());
      else if (value.isInt64()) map.insert(key, static_cast<qlonglong>(value.asInt64()));
      else if (value.isUInt64()) map.insert(key, static_cast<qulonglong>(value.asUInt64()));
      else if (value.isDouble()) map.insert(key, value.asDouble());
      else if (value.isString()) map.insert(key, Text(value));
    }
    list.append(map);
  }
  return list;
}

QMap<QString, int> GetMarkList(CRF_Reader* /*reader*/, const QString& url) {
  QMap<QString, int> marks;
  Json::Value object;
  if (url.isEmpty() || !FetchJsonObject("GetMarkList", url, object)) return marks;
  if (!object["status"].isString() || object["status"].asString() != "success") return marks;
  // Presence alone decides: a mark_list that is not an array gives an empty result, without
  // falling back to qrr_list. The choice also fixes which member holds the name.
  const bool has_marks = object.isMember("mark_list");
  const Json::Value& array = has_marks ? object["mark_list"] : object["qrr_list"];
  const char* key = has_marks ? "field" : "name";
  if (!array.isArray()) return marks;
  for (const Json::Value& item : array) {
    if (!item.isObject() || !item[key].isString()) continue;
    const QString name = Text(item[key]);
    // The map serves as a set: the value is 1 for every name, and a repeated name leaves one
    // entry.
    if (!name.isEmpty()) marks.insert(name, 1);
  }
  return marks;
}
