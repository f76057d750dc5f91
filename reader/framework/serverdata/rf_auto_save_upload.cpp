#include "reader/framework/serverdata/rf_auto_save_upload.h"

#include <json/json.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QThreadPool>
#include <QWaitCondition>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_network_request_p.h"
#include "reader/framework/network/rf_network_wait.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"

namespace {

constexpr char kLogName[] = "RF_UploadProjectAutoSaveFile";

// The main client's "server" setting, as the settings dialog stores it.
QUrl ConfiguredServer() {
  return QUrl(QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid"))
                  .value(QStringLiteral("server"))
                  .toString()
                  .trimmed());
}

int EffectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// Copies go only where the user's own saves go: the configured server's
// scheme, host and port.
bool IsConfiguredServer(const QUrl& target, const QUrl& server) {
  if (!target.isValid() || !server.isValid() || target.host().isEmpty()) return false;
  const QString scheme = target.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
  return scheme == server.scheme().toLower() &&
         target.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
         EffectivePort(target) == EffectivePort(server);
}

// The path of a row's copy inside the auto-save folder, or empty when its
// file id or name could lead elsewhere (both come from the store).
QString CopyPath(const QString& autoSaveDir, const QVariantMap& row) {
  const QString fileId = row.value(QStringLiteral("file_id")).toString();
  const QString fileName = row.value(QStringLiteral("file_name")).toString();
  if (autoSaveDir.isEmpty() || !RF_IsSafeAutoSaveFileId(fileId) || !RF_IsSafeAutoSaveFileId(fileName)) return {};
  return autoSaveDir + QLatin1Char('/') + fileId + QLatin1Char('/') + fileName;
}

// The cipher pads the document with up to 7 zero bytes. A document ends
// with "%%EOF" and at most one end-of-line; what follows that in the last
// bytes, when it is all zeros, is padding and goes.
void DropCipherPadding(QByteArray& plain) {
  int end = static_cast<int>(plain.size());
  const int floor = std::max(0, end - 7);
  while (end > floor && plain.at(end - 1) == '\0') --end;
  if (end == plain.size()) return;
  const QByteArray head = plain.left(end);
  if (head.endsWith("%%EOF") || head.endsWith("%%EOF\n") || head.endsWith("%%EOF\r") || head.endsWith("%%EOF\r\n"))
    plain.truncate(end);
}

// The document's bytes of a copy, or empty when the file is missing, too
// large or does not decrypt.
QByteArray ReadCopy(const QString& path) {
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > rf_net::kMaxInMemoryBody) return {};
  QByteArray plain = RF_DecryptEncFile(file.readAll());
  if (file.error() != QFileDevice::NoError) return {};
  DropCipherPadding(plain);
  return plain;
}

// A multipart body read in place: the part's head, the document's bytes
// (shared, never copied) and the closing boundary. Random access, so the
// network layer streams it and can rewind it for a redirect or a retry.
class MultipartBody final : public QIODevice {
 public:
  MultipartBody(QByteArray headBytes, QByteArray dataBytes, QByteArray tailBytes)
      : head(std::move(headBytes)), data(std::move(dataBytes)), tail(std::move(tailBytes)) {}
  bool isSequential() const override { return false; }
  qint64 size() const override { return qint64(head.size()) + data.size() + tail.size(); }

 protected:
  qint64 readData(char* out, qint64 max) override {
    qint64 at = pos();
    qint64 done = 0;
    for (const QByteArray* piece : {&head, &data, &tail}) {
      const qint64 length = piece->size();
      if (at >= length) {
        at -= length;
        continue;
      }
      const qint64 n = std::min(length - at, max - done);
      std::memcpy(out + done, piece->constData() + at, static_cast<size_t>(n));
      done += n;
      at = 0;
      if (done == max) break;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const QByteArray head, data, tail;
};

// A copy read and decrypted on the shared pool while earlier ones upload
// (the cipher is the slow part). The task owns its share, so a stopped run
// leaves without waiting for it.
struct PendingCopy {
  QMutex mutex;
  QWaitCondition ready;
  bool done = false;
  QByteArray data;
  QByteArray md5Hex;
};

std::shared_ptr<PendingCopy> StartReading(const QString& path) {
  auto pending = std::make_shared<PendingCopy>();
  QThreadPool::globalInstance()->start([pending, path] {
    QByteArray data = ReadCopy(path);
    QByteArray md5 = data.isEmpty() ? QByteArray() : QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
    QMutexLocker lock(&pending->mutex);
    pending->data = std::move(data);
    pending->md5Hex = std::move(md5);
    pending->done = true;
    pending->ready.wakeAll();
  });
  return pending;
}

// False when the thread is asked to stop first (checked every 100 ms).
bool TakeCopy(PendingCopy& pending, QThread* thread, QByteArray& data, QByteArray& md5Hex) {
  QMutexLocker lock(&pending.mutex);
  while (!pending.done) {
    if (thread->isInterruptionRequested()) return false;
    pending.ready.wait(&pending.mutex, rf_net::kWorkerSliceMs);
  }
  data = std::move(pending.data);
  md5Hex = std::move(pending.md5Hex);
  return true;
}

QString NameOf(const QVariantMap& row) {
  const QString title = row.value(QStringLiteral("title")).toString();
  return title.isEmpty() ? row.value(QStringLiteral("file_name")).toString() : title;
}

}  // namespace

RF_AutoSaveUploadResult RF_UploadProjectAutoSaveFile(QNetworkAccessManager* manager, QThread* thread,
                                                     const QVariantMap& record, const QByteArray& data,
                                                     const QString& token, const QByteArray& md5Hex) {
  RF_AutoSaveUploadResult result;
  QUrl url(record.value(QStringLiteral("save_url")).toString());
  if (!manager || !url.isValid() || url.isEmpty()) return result;
  QUrlQuery query(url);
  query.addQueryItem(QStringLiteral("new_md5"),
                     QString::fromLatin1(md5Hex.isEmpty()
                                             ? QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()
                                             : md5Hex));
  query.addQueryItem(QStringLiteral("md5"), QString::fromUtf8(QUrl::toPercentEncoding(
                                                record.value(QStringLiteral("file_md5")).toString())));
  if (!query.hasQueryItem(QStringLiteral("token")) && !token.isEmpty())
    query.addQueryItem(QStringLiteral("token"), QString::fromUtf8(QUrl::toPercentEncoding(token)));
  url.setQuery(query);

  // The body is the usual one, streamed: its head and tail come from the
  // shared builder (an empty part), the document's bytes stay where they
  // are. A document holding the boundary gets the builder's whole body.
  const QString title = record.value(QStringLiteral("title")).toString();
  QByteArray boundary;
  const QByteArray frame = CRF_Network::BuildMultipartBody(title, QByteArray(), &boundary);
  const QByteArray tail = "\r\n--" + boundary + "--\r\n";
  std::unique_ptr<QIODevice> body;
  if (frame.endsWith(tail) && !data.contains(boundary)) {
    body = std::make_unique<MultipartBody>(frame.left(frame.size() - tail.size()), data, tail);
  } else {
    auto whole = std::make_unique<QBuffer>();
    whole->setData(CRF_Network::BuildMultipartBody(title, data, &boundary));
    body = std::move(whole);
  }
  // Unbuffered: the network layer's reads go straight to the bytes, not
  // through a second buffer of the device.
  if (!body->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return result;
  QNetworkRequest request = RF_MakeRequest(url, {}, false);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + boundary);
  request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
  RF_NetLogRequestStart(kLogName, url);
  std::unique_ptr<QNetworkReply> reply(manager->post(request, body.get()));
  reply->setReadBufferSize(rf_net::kMaxJsonReply + 1);
  {
    CRF_NetworkTime watchdog(reply.get(), true);
    watchdog.WaitForReply(thread, RF_NetUploadTimeout());
  }
  if (!reply->isFinished()) reply->abort();
  result.status = RF_HttpStatus(reply.get());
  RF_NetLogRequestEnd(kLogName, url, result.status);
  if (result.status != 200 || reply->error() != QNetworkReply::NoError) return result;
  Json::Value object;
  if (!RF_ParseJsonObject(reply->read(rf_net::kMaxJsonReply + 1), object) || !object["status"].isString())
    return result;
  if (object["status"].asString() == "success") {
    result.kind = RF_AutoSaveUploadResult::kAccepted;
  } else {
    result.kind = RF_AutoSaveUploadResult::kRefused;
    result.code = RF_JsonCode(object["code"]);
  }
  return result;
}

RF_AutoSaveRecordUploadThread::RF_AutoSaveRecordUploadThread(QObject* parent) : QThread(parent) {}

RF_AutoSaveRecordUploadThread::~RF_AutoSaveRecordUploadThread() { Stop(); }

void RF_AutoSaveRecordUploadThread::Stop() {
  if (!isRunning()) return;
  requestInterruption();
  quit();
  wait();
}

void RF_AutoSaveRecordUploadThread::SetToken(const QString& value) {
  QMutexLocker lock(&mutex);
  if (!isRunning()) token = value;
}

void RF_AutoSaveRecordUploadThread::SetUserId(const QString& value) {
  QMutexLocker lock(&mutex);
  if (!isRunning()) userId = value;
}

void RF_AutoSaveRecordUploadThread::SetProjectId(const QString& value) {
  QMutexLocker lock(&mutex);
  if (!isRunning()) projectId = value;
}

void RF_AutoSaveRecordUploadThread::SetRecords(const QList<QVariantMap>& rows) {
  QMutexLocker lock(&mutex);
  if (!isRunning()) records = rows;
}

void RF_AutoSaveRecordUploadThread::ClearFailedNames() {
  QMutexLocker lock(&mutex);
  if (!isRunning()) failedNames.clear();
}

QString RF_AutoSaveRecordUploadThread::UserId() const {
  QMutexLocker lock(&mutex);
  return userId;
}

QString RF_AutoSaveRecordUploadThread::ProjectId() const {
  QMutexLocker lock(&mutex);
  return projectId;
}

QStringList RF_AutoSaveRecordUploadThread::FailedNames() const {
  QMutexLocker lock(&mutex);
  return failedNames;
}

void RF_AutoSaveRecordUploadThread::AddFailure(const QString& name) {
  QMutexLocker lock(&mutex);
  failedNames.append(name);
}

void RF_AutoSaveRecordUploadThread::run() {
  QList<QVariantMap> rows;
  QString key;
  {
    QMutexLocker lock(&mutex);
    rows = records;
    key = token;
  }
  const QUrl server = ConfiguredServer();
  const QString autoSaveDir = RF_GetAutoSaveDir();
  const int count = static_cast<int>(rows.size());
  std::vector<bool> allowed(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    allowed[static_cast<size_t>(i)] =
        IsConfiguredServer(QUrl(rows[i].value(QStringLiteral("save_url")).toString()), server);
  // Up to this many copies are read ahead, so at most that many decrypted
  // copies are held in memory besides the one being sent.
  constexpr int kReadAhead = 4;
  std::vector<std::shared_ptr<PendingCopy>> pending(static_cast<size_t>(count));
  int nextRead = 0;
  auto readAhead = [&](int current) {
    for (; nextRead < count && nextRead <= current + kReadAhead; ++nextRead) {
      const auto slot = static_cast<size_t>(nextRead);
      if (allowed[slot]) pending[slot] = StartReading(CopyPath(autoSaveDir, rows[nextRead]));
    }
  };
  // A manager of this thread: the application's belong to the GUI thread.
  QNetworkAccessManager manager;
  for (int i = 0; i < count && !isInterruptionRequested(); ++i) {
    const QVariantMap& row = rows[i];
    readAhead(i);
    emit syncUploadProgress(
        QCoreApplication::translate("RF_AutoSaveRecordUploadThread", "Uploading auto-saved documents (%1/%2)...")
            .arg(i + 1)
            .arg(count),
        0, count, i);
    const QString name = NameOf(row);
    if (!allowed[static_cast<size_t>(i)]) {
      RF_NetWriteLog(QStringLiteral("%1: not the configured server, url=%2")
                         .arg(QLatin1String(kLogName),
                              RF_NetUrlForLog(QUrl(row.value(QStringLiteral("save_url")).toString()))));
      AddFailure(name);
      continue;
    }
    QByteArray data, md5Hex;
    if (!TakeCopy(*pending[static_cast<size_t>(i)], this, data, md5Hex)) break;
    pending[static_cast<size_t>(i)].reset();
    if (data.isEmpty()) {
      RF_NetWriteLog(QStringLiteral("%1: the copy cannot be read, file_id=%2")
                         .arg(QLatin1String(kLogName), row.value(QStringLiteral("file_id")).toString()));
      AddFailure(name);
      continue;
    }
    const RF_AutoSaveUploadResult result = RF_UploadProjectAutoSaveFile(&manager, this, row, data, key, md5Hex);
    data.clear();
    if (result.kind == RF_AutoSaveUploadResult::kAccepted) {
      emit clearAutoSaveRecordsByFiledID(row.value(QStringLiteral("file_id")).toString());
      continue;
    }
    if (result.kind == RF_AutoSaveUploadResult::kRefused && result.code == RF_UPLOAD_CODE_INVALID_MD5)
      emit updateAutoSaveRecordStatus(row, RF_AUTO_SAVE_STATUS_INVALID_MD5);
    else if (result.kind == RF_AutoSaveUploadResult::kRefused && result.code == RF_UPLOAD_CODE_INVALID_LOCK)
      emit updateAutoSaveRecordStatus(row, RF_AUTO_SAVE_STATUS_INVALID_LOCK);
    AddFailure(name);
  }
  emit syncUploadFinished();
}
