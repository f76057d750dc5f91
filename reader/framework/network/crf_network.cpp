/*
 * Runs one HTTP transfer per object: a download to a private temporary file, a download into a
 * memory stream, or a multipart upload, with the outcome reported by signals. Downloads are
 * asynchronous: BeginGet issues the request, reply signals feed chunks through WriteChunk, and
 * OnDownloadFinished checks the result, follows at most one redirect and emits the outcome.
 * Uploads build the whole body in memory and wait in a nested event loop, so their result is also
 * the return value. The started flag makes an object single-use, and the object schedules its own
 * deletion when the transfer ends or cannot begin, so callers must not reuse or delete it by
 * habit.
 */
#include "reader/framework/network/crf_network.h"

#include <json/json.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include "engine/base/vl_stream.h"
#include "engine/base/vl_stream_memory.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/network/rf_network_app_p.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_network_request_p.h"
#include "reader/framework/network/rf_network_wait.h"

namespace {

constexpr char kBoundary[] = "---------------------------190066228372804";
// Reported in place of an HTTP status when the failure has none to show: no connection, a broken
// 200 transfer, a body that could not be stored, or one that fails the length or digest check.
constexpr int kUnreachableCode = 600;

QString Unreachable() { return QStringLiteral("Destination Unreachable."); }
QString NetworkErrorText() { return QStringLiteral("Network error."); }

// Form-data names escape '"', CR and LF (as browsers do), so a title never
// breaks the header.
QByteArray EscapeFormName(const QString& name) {
  // Works on the UTF-8 bytes, so non-ASCII characters pass through unchanged. For example, a name
  // holding a"b becomes a%22b. A percent sign is not escaped, so the mapping cannot be reversed.
  QByteArray out;
  for (char c : name.toUtf8()) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// Splits "a; b=c; d=\"e;f\"" into its parameters (name lower-cased, value
// unquoted).
QList<QPair<QByteArray, QByteArray>> SplitParameters(const QByteArray& value) {
  // A word without "=" is kept with an empty value, so attachment; filename="a;b.txt" gives
  // (attachment, empty) and (filename, a;b.txt). The semicolon inside the quotes does not end the
  // value because quoted text is scanned separately.
  QList<QPair<QByteArray, QByteArray>> out;
  int i = 0;
  const int n = value.size();
  while (i < n) {
    while (i < n && (value[i] == ' ' || value[i] == ';' || value[i] == '\t')) ++i;
    int name_start = i;
    while (i < n && value[i] != '=' && value[i] != ';') ++i;
    const QByteArray name = value.mid(name_start, i - name_start).trimmed().toLower();
    QByteArray parameter;
    if (i < n && value[i] == '=') {
      ++i;
      while (i < n && value[i] == ' ') ++i;
      if (i < n && value[i] == '"') {
        ++i;
        while (i < n && value[i] != '"') {
          // A backslash in a quoted value is dropped and the next byte taken literally, so an
          // escaped quote does not close the string. The bounds test keeps a trailing backslash
          // from stepping past the end.
          if (value[i] == '\\' && i + 1 < n) ++i;
          parameter += value[i++];
        }
        // An unterminated quoted value simply runs to the end of the input, where there is no
        // quote to skip.
        if (i < n) ++i;  // closing quote
      } else {
        const int start = i;
        while (i < n && value[i] != ';') ++i;
        parameter = value.mid(start, i - start).trimmed();
      }
    }
    if (!name.isEmpty()) out.append({name, parameter});
  }
  return out;
}

// The digest a reply announces for its body: the strongest of the forms we
// can check. Unknown algorithms and malformed values count as none.
struct AnnouncedDigest {
  QCryptographicHash::Algorithm algorithm = QCryptographicHash::Md5;
  QByteArray value;
  // Zero means that no usable digest was found; algorithm then holds just its default and must not
  // be used.
  int rank = 0;
};

// Replaces best when the candidate is a known algorithm of higher rank with a well-formed value,
// so the order of the headers does not matter. With md5 (rank 1) already held, sha-256 (rank 2)
// takes over, while a later md5 is passed by.
void ConsiderDigest(AnnouncedDigest& best, QByteArray name, QByteArray base64) {
  name = name.trimmed().toLower();
  struct Known {
    const char* name;
    QCryptographicHash::Algorithm algorithm;
    int size, rank;
  } static const known[] = {{"sha-512", QCryptographicHash::Sha512, 64, 3},
                            {"sha-256", QCryptographicHash::Sha256, 32, 2},
                            {"md5", QCryptographicHash::Md5, 16, 1}};
  for (const Known& k : known) {
    if (name != k.name || k.rank <= best.rank) continue;
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Both strict Base64 and the exact digest length are required: a sha-256 value must decode to
    // 32 bytes. A malformed strong digest therefore leaves a weaker valid one in place instead of
    // failing the download.
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok ||
        decoded.decoded.size() != k.size)
      continue;
    best = {k.algorithm, decoded.decoded, k.rank};
  }
}

AnnouncedDigest FindAnnouncedDigest(const QNetworkReply* reply) {
  AnnouncedDigest best;
  // Structured-field dictionaries: sha-256=:BASE64:, ...
  for (const char* header : {"Content-Digest", "Repr-Digest"}) {
    for (const QByteArray& item : reply->rawHeader(header).split(',')) {
      // Splits at the first "=", since Base64 padding puts more of them at the end of the value.
      // Splitting the header at commas is harmless to the values because Base64 contains none.
      const int eq = item.indexOf('=');
      if (eq <= 0) continue;
      const QByteArray value = item.mid(eq + 1).trimmed();
      if (value.size() < 2 || !value.startsWith(':') || !value.endsWith(':')) continue;
      ConsiderDigest(best, item.left(eq), value.mid(1, value.size() - 2));
    }
  }
  // The older form: SHA-256=BASE64, MD5=BASE64 (names in any case).
  for (const QByteArray& item : reply->rawHeader("Digest").split(',')) {
    const int eq = item.indexOf('=');
    if (eq > 0) ConsiderDigest(best, item.left(eq), item.mid(eq + 1));
  }
  if (reply->hasRawHeader("Content-MD5")) ConsiderDigest(best, "md5", reply->rawHeader("Content-MD5"));
  return best;
}

// Qt undoes a content coding itself; the announced length and digests are
// those of the coded bytes, which this side never sees.
bool HasContentCoding(const QNetworkReply* reply) {
  // An empty header and "identity" both mean that the bytes arrive as sent, so length and digest
  // can be compared.
  const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
  return !coding.isEmpty() && coding != "identity";
}

}  // namespace

// The writer is released through its own destroy call, so the smart pointer needs this deleter in
// place of a plain delete.
void CRF_Network::StreamDeleter::operator()(vl_memory_streamwriter* writer) const {
  if (writer) writer->destroy(1);
}

CRF_Network::CRF_Network(QProgressBar* progressBar, QObject* parent)
    : QObject(parent), progressBar(progressBar) {}

CRF_Network::~CRF_Network() {
  if (reply) {
    // Disconnecting comes before abort because abort emits finished, which would otherwise run
    // OnDownloadFinished on an object that is being destroyed.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
  // A transfer that never reported success leaves no file.
  if (running) RemoveFile();
}

void CRF_Network::ShowProgress(int mode) {
  // Set even without a progress bar, as the flag describes the transfer and not the display.
  running = true;
  if (!progressBar) return;
  progressBar->setFormat((mode == 1 ? tr("Uploading...") : tr("Downloading...")) +
                         QStringLiteral("%p%"));
  // A range of 0 to 0 would turn the bar into a busy indicator; 0 to 1 shows 0% until OnProgress
  // supplies the real total.
  progressBar->setRange(0, 1);
  progressBar->setValue(0);
  progressBar->show();
}

void CRF_Network::OnProgress(qint64 done, qint64 total) {
  // Qt passes -1 as total when the length is unknown; the bar then stays where it is.
  if (!progressBar || total <= 0) return;
  if (total <= INT_MAX) {
    progressBar->setRange(0, static_cast<int>(total));
    progressBar->setValue(static_cast<int>(qBound<qint64>(0, done, total)));
  } else {
    // QProgressBar counts in int, so larger totals are scaled to millionths: 1,000,000,000 of
    // 4,000,000,000 bytes gives 250,000, shown as 25%.
    progressBar->setRange(0, 1000000);
    progressBar->setValue(static_cast<int>(qBound<qint64>(0, done, total) * 1000000 / total));
  }
}

void CRF_Network::Cancel() {
  // Must be set before abort, which emits finished at once; OnDownloadFinished reads the flag to
  // tell a cancellation from a network error.
  cancelFlag = true;
  if (reply && !reply->isFinished()) reply->abort();
}

// ---- downloads

bool CRF_Network::StartDownload(QNetworkAccessManager* manager, const QString& url) {
  if (started) return false;
  started = true;
  this->url = url;
  const QString folder = RF_GetPrivateTempDir();
  // Slashes are removed so that the suffix cannot name another folder: ".pdf/x" becomes ".pdfx".
  QString clean_suffix = suffix;
  clean_suffix.remove(QLatin1Char('/'));
  if (!manager || url.isEmpty() || folder.isEmpty()) {
    // A start that fails emits no signal: the false return is the caller's sole notice, and the
    // object deletes itself once control is back in the event loop.
    deleteLater();
    return false;
  }
  const QByteArray name =
      QCryptographicHash::hash(QUuid::createUuid().toString().toUtf8(), QCryptographicHash::Md5)
          .toHex();
  const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name) + clean_suffix;
  const QByteArray native = QFile::encodeName(path);
  ::unlink(native.constData());  // exactly the file about to be made
  // O_EXCL and O_NOFOLLOW make the open fail if a file or link appears at the path after the
  // unlink, so the data never lands in something already there. Mode 0600 limits access to the
  // owner.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0600);
  if (fd < 0) {
    RF_NetWriteLog(QStringLiteral("CRF_Network: cannot create the download file in %1").arg(folder));
    deleteLater();
    return false;
  }
  file = std::make_unique<QFile>();
  // From here the QFile owns the descriptor and closes it. Unbuffered writes go straight to the
  // system, so an error such as a full disk shows up in WriteChunk at the chunk that hit it.
  if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    ::unlink(native.constData());
    file.reset();
    deleteLater();
    return false;
  }
  // Records the file as ours to delete. While this is set, RemoveFile erases the file; it is
  // cleared on success to hand the file over.
  localPath = path;
  running = true;
  return BeginGet(manager, QUrl(url));
}

// Same life cycle as StartDownload, but the body is collected in memory, where WriteChunk limits
// its size.
bool CRF_Network::BeginStreamDownload(QNetworkAccessManager* manager, const QString& url) {
  if (started) return false;
  started = true;
  this->url = url;
  if (!manager || url.isEmpty()) {
    deleteLater();
    return false;
  }
  stream.reset(vl_memory_streamwriter_create());
  if (!stream) {
    deleteLater();
    return false;
  }
  running = true;
  return BeginGet(manager, QUrl(url));
}

// Serves the first request and the one after a redirect. The count and digest state are reset so
// that nothing from the first reply is held against the second. The url member keeps the original
// address, which is what the origin test compares with and what the signals report.
bool CRF_Network::BeginGet(QNetworkAccessManager* manager, const QUrl& target) {
  this->manager = manager;
  received = 0;
  bodyHash.reset();
  announcedDigest.clear();
  RF_NetLogRequestStart("CRF_Network::Download", target);
  // The cookie was given for the transfer's own server; another origin a
  // redirect leads to never sees it.
  const bool own_origin = RF_SameOrigin(target, QUrl(url));
  if (!own_origin && !cookie.trimmed().isEmpty())
    RF_NetWriteLog(QStringLiteral("CRF_Network: cookie not sent to another origin: %1")
                       .arg(RF_NetUrlForLog(target)));
  reply = manager->get(RF_MakeRequest(target, own_origin ? cookie.toUtf8() : QByteArray(), false));
  connect(reply, &QNetworkReply::metaDataChanged, this, &CRF_Network::OnDownloadMetaData);
  connect(reply, &QNetworkReply::readyRead, this, &CRF_Network::OnDownloadReadyRead);
  connect(reply, &QNetworkReply::finished, this, &CRF_Network::OnDownloadFinished);
  connect(reply, &QNetworkReply::downloadProgress, this, &CRF_Network::OnProgress);
  connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
    RF_ReplyWatch(reply).LogSslErrorsAndAbort(errors);
  });
  return true;
}

// Prepares the hash as soon as the headers are known, so that WriteChunk can feed it while the
// body streams in and the data need not be read again. Redirects are skipped because their bodies
// are dropped, coded replies because their digest covers other bytes.
void CRF_Network::OnDownloadMetaData() {
  if (!reply) return;
  const int status = RF_HttpStatus(reply);
  if ((status >= 300 && status <= 399) || HasContentCoding(reply)) return;
  const AnnouncedDigest digest = FindAnnouncedDigest(reply);
  if (digest.rank == 0) return;
  bodyHash = std::make_unique<QCryptographicHash>(digest.algorithm);
  announcedDigest = digest.value;
}

// Returns an empty string when the body is acceptable, otherwise the message for the user. A reply
// that announces neither length nor digest is accepted and merely logged.
QString CRF_Network::CheckAnnouncedBody(QNetworkReply* done) const {
  bool announced = false;
  if (done->hasRawHeader("Content-Length") && !HasContentCoding(done)) {
    bool ok = false;
    const qint64 length = done->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (ok && length >= 0) {
      announced = true;
      // Refuses just a shortfall: with 1000 bytes announced, 600 received is an error.
      if (received < length)
        return tr("The download is incomplete: %1 of %2 bytes arrived.").arg(received).arg(length);
    }
  }
  if (bodyHash) {
    announced = true;
    if (bodyHash->result() != announcedDigest)
      return tr("The download does not match the digest the server announced.");
  }
  if (!announced)
    RF_NetWriteLog(QStringLiteral("CRF_Network: length not announced, %1 bytes taken as the whole "
                                  "download: %2")
                       .arg(received)
                       .arg(RF_NetUrlForLog(done->url())));
  return {};
}

// Returns false when the chunk could not be stored, which makes the caller abort. A transfer has
// either a file or a stream, set by the method that started it.
bool CRF_Network::WriteChunk(const QByteArray& chunk) {
  if (chunk.isEmpty()) return true;
  received += chunk.size();
  if (bodyHash) bodyHash->addData(chunk);
  if (file) {
    if (file->write(chunk) == chunk.size()) return true;
    writeError = file->errorString();
    return false;
  }
  if (stream) {
    // The chunk is already counted in received, so the limit is tested before it is added: the
    // stream never grows past kMaxInMemoryBody.
    if (received <= rf_net::kMaxInMemoryBody &&
        stream->write(chunk.constData(), static_cast<int32_t>(chunk.size())))
      return true;
    writeError = tr("The document is too large.");
    return false;
  }
  return false;
}

void CRF_Network::OnDownloadReadyRead() {
  if (!reply || writeFailed) return;
  const int status = RF_HttpStatus(reply);
  const QByteArray chunk = reply->readAll();
  if (status >= 300 && status <= 399) return;  // a redirect's own body is dropped
  if (!WriteChunk(chunk)) {
    // Set before abort because abort emits finished synchronously; the nested OnDownloadFinished
    // then skips further reading and reports the write error.
    writeFailed = true;
    reply->abort();
  }
}

void CRF_Network::OnDownloadFinished() {
  QNetworkReply* done = reply;
  if (!done) return;
  // Takes whatever is still buffered, so the length and digest checks see the full body. It has to
  // run before reply is cleared, since it returns at once without one.
  OnDownloadReadyRead();
  const int status = RF_HttpStatus(done);
  const QNetworkReply::NetworkError error = done->error();
  RF_NetLogRequestEnd("CRF_Network::Download", done->url(), status);
  done->disconnect(this);
  done->deleteLater();
  reply = nullptr;

  // The order of the tests matters: cancelling and a failed write both abort the reply and so also
  // leave a network error, which would hide the real cause if it were looked at first.
  if (cancelFlag) {
    RemoveFile();
    emit Tabula_download_network_canceled(url);
    EndDownload();
    return;
  }
  if (writeFailed) {
    RemoveFile();
    RF_NetWriteLog(QStringLiteral("CRF_Network: download not stored: %1").arg(writeError));
    emit Tabula_download_network_failed(url, kUnreachableCode, writeError);
    EndDownload();
    return;
  }
  // The redirected flag allows one hop. A second redirect, or one without a usable target, falls
  // through to the failure report at the end with its 3xx status.
  if (status >= 300 && status <= 399 && error == QNetworkReply::NoError && !redirected) {
    const QUrl target = RF_RedirectTarget(done);
    if (!target.isEmpty()) {
      redirected = true;
      if (file) {
        file->resize(0);
        file->seek(0);
      }
      // Creating the new stream can fail; the test below then skips the request and the transfer
      // ends as a failure.
      if (stream) stream.reset(vl_memory_streamwriter_create());
      if (file || stream) {
        BeginGet(manager, target);
        return;
      }
    }
  }
  if (status == 200 && error == QNetworkReply::NoError) {
    if (const QString fault = CheckAnnouncedBody(done); !fault.isEmpty()) {
      RemoveFile();
      RF_NetWriteLog(QStringLiteral("CRF_Network: download not stored: %1").arg(fault));
      emit Tabula_download_network_failed(url, kUnreachableCode, fault);
      EndDownload();
      return;
    }
    if (file) {
      const bool stored = file->flush() && file->error() == QFileDevice::NoError;
      file->close();
      if (!stored) {
        RemoveFile();
        emit Tabula_download_network_failed(url, kUnreachableCode, file->errorString());
        EndDownload();
        return;
      }
      QString name = FileNameFromContentDisposition(
          done->rawHeader(QByteArrayLiteral("Content-Disposition")));
      // The URL supplies a name just when the header is absent altogether. A header that is
      // present but yields no name leaves it empty.
      if (name.isEmpty() && !done->hasRawHeader(QByteArrayLiteral("Content-Disposition")) &&
          nameFromUrl)
        name = RF_PlainFileName(QUrl(url).fileName());
      const QString path = localPath;
      // Must happen before the signal and EndDownload: otherwise a later RemoveFile, from the
      // destructor for instance, would delete the file just delivered.
      localPath.clear();  // kept: it is the caller's now
      running = false;
      emit Tabula_download_success(path, url, true, name, saveUrl);
    } else if (stream) {
      running = false;
      // The receiver gets a borrowed pointer that dies when the emit returns, so it must use or
      // copy the content inside a directly connected slot.
      emit Tabula_download_stream_success(stream.get());
      stream.reset();
    }
    EndDownload();
    return;
  }
  RemoveFile();
  if (status == 0 || error != QNetworkReply::NoError) {
    // A missing status or a 200 that broke off midway has no HTTP error to show, so the generic
    // code and text are used. A 404 is passed on as 404 with the server's reason phrase.
    if (status == 0 || status == 200)
      emit Tabula_download_network_failed(url, kUnreachableCode, Unreachable());
    else
      emit Tabula_download_network_failed(
          url, status, done->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
  } else {
    emit Tabula_download_network_failed(
        url, status, done->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
  }
  EndDownload();
}

// Closes and drops both sinks and deletes a file still recorded as ours. Calling it again does
// nothing, since the path is cleared.
void CRF_Network::RemoveFile() {
  if (file) file->close();
  file.reset();
  stream.reset();
  if (!localPath.isEmpty()) QFile::remove(localPath);
  localPath.clear();
}

// Does not delete the file on disk, so failure paths call RemoveFile first.
void CRF_Network::EndDownload() {
  running = false;
  file.reset();
  stream.reset();
  deleteLater();
}

// The extended form wins wherever it stands in the header: filename*=UTF-8''na%C3%AFve.txt gives
// naïve.txt even beside a plain filename. An unsupported charset or a wrong number of quotes
// leaves the plain name in use.
QString CRF_Network::FileNameFromContentDisposition(const QByteArray& value) {
  QString plain, extended;
  for (const auto& parameter : SplitParameters(value)) {
    if (parameter.first == "filename*") {
      // charset'language'percent-encoded
      const QList<QByteArray> pieces = parameter.second.split('\'');
      if (pieces.size() != 3) continue;
      const QByteArray charset = pieces[0].toLower();
      const QByteArray bytes = QByteArray::fromPercentEncoding(pieces[2]);
      if (charset == "utf-8") extended = QString::fromUtf8(bytes);
      else if (charset == "iso-8859-1") extended = QString::fromLatin1(bytes);
    } else if (parameter.first == "filename") {
      plain = QString::fromUtf8(parameter.second);
    }
  }
  return RF_PlainFileName(extended.isEmpty() ? plain : extended);
}

// ---- uploads

QString CRF_Network::UploadUrlWithSerialNumber(const QString& saveUrl, const QString& serial) {
  QUrl url(saveUrl);
  QUrlQuery query(url);
  // Handed over encoded: QUrlQuery leaves '+' alone, which a server reads as
  // a space.
  query.addQueryItem(QStringLiteral("SerialNumber"), QString::fromLatin1(QUrl::toPercentEncoding(serial)));
  // Items already in the query are kept. A serial of A+1 is sent as SerialNumber=A%2B1.
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded);
}

QByteArray CRF_Network::BuildMultipartBody(const QString& fileName, const QByteArray& data,
                                           QByteArray* boundary) {
  CRF_MultipartPart part;
  part.name = QStringLiteral("tabula_file");
  part.fileName = fileName;
  part.data = data;
  part.contentType = QByteArrayLiteral("application/octet-stream");
  return BuildMultipartBody(QList<CRF_MultipartPart>{part}, boundary);
}

QByteArray CRF_Network::BuildMultipartBody(const QList<CRF_MultipartPart>& parts,
                                           QByteArray* boundary) {
  QByteArray chosen = kBoundary;
  // The fixed boundary stays (servers read it from the header) unless a
  // part itself holds it.
  auto held = [&parts](const QByteArray& text) {
    for (const CRF_MultipartPart& part : parts)
      if (part.data.contains(text)) return true;
    return false;
  };
  qsizetype size = 0;
  // The 256 bytes per part are an estimate for the headers, used to reserve space; longer names
  // just make the buffer grow.
  for (const CRF_MultipartPart& part : parts) size += part.data.size() + 256;
  // Each new random boundary is checked again, so the loop ends with one that occurs in no part's
  // data.
  while (held(chosen)) {
    chosen = "---------------------------";
    for (int i = 0; i < 24; ++i)
      chosen += static_cast<char>('0' + QRandomGenerator::global()->bounded(10));
  }
  // The caller needs the chosen value for its Content-Type header, which must match the body; null
  // is accepted when it is not wanted.
  if (boundary) *boundary = chosen;
  QByteArray body;
  body.reserve(static_cast<int>(size + 256));
  for (const CRF_MultipartPart& part : parts) {
    body += "--" + chosen + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + EscapeFormName(part.name) +
            "\"; filename=\"" + EscapeFormName(part.fileName) + "\"\r\n";
    if (!part.contentType.isEmpty()) body += "Content-Type: " + part.contentType + "\r\n";
    body += "\r\n";
    body += part.data;
    body += "\r\n";
  }
  body += "--" + chosen + "--\r\n";
  return body;
}

bool CRF_Network::StartUpload(QNetworkAccessManager* manager, const QString& url,
                              vli_stream_reader* access) {
  if (started) return false;
  QByteArray data;
  // A null reader counts as unreadable, like a negative size. Size 0 is valid and uploads an empty
  // part without calling read_block.
  const int32_t size = access ? access->get_size() : -1;
  bool readable = size >= 0;
  if (readable && size > 0) {
    data.resize(size);
    readable = access->read_block(0, data.data(), size);
  }
  if (!readable) {
    started = true;
    deleteLater();
    return false;
  }
  return Upload(manager, url, data, fileName);
}

bool CRF_Network::StartFileUpload(QNetworkAccessManager* manager, const QString& url,
                                  const QString& path) {
  if (started) return false;
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly)) {
    started = true;
    deleteLater();
    return false;
  }
  const QByteArray data = source.readAll();
  if (source.error() != QFileDevice::NoError) {
    started = true;
    deleteLater();
    return false;
  }
  // An explicitly set fileName takes precedence over the name taken from the path.
  return Upload(manager, url, data, fileName.isEmpty() ? QFileInfo(path).fileName() : fileName);
}

// Blocks in a nested event loop until the reply finishes or the timeout passes, and returns true
// just when the server answers with status "success". Other events are handled during the wait, so
// this object may be cancelled or even destroyed meanwhile.
bool CRF_Network::Upload(QNetworkAccessManager* manager, const QString& url,
                         const QByteArray& data, const QString& partName) {
  started = true;
  this->url = url;
  if (!manager || url.isEmpty()) {
    deleteLater();
    return false;
  }
  running = true;
  QByteArray boundary;
  const QByteArray body = BuildMultipartBody(partName, data, &boundary);
  QNetworkRequest request = RF_MakeRequest(QUrl(url), cookie.toUtf8(), false);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArray("multipart/form-data; boundary=") + boundary);
  RF_NetLogRequestStart("CRF_Network::Upload", QUrl(url));
  // The reply is ours whatever happens to this object during the loop.
  std::unique_ptr<QNetworkReply> owned(manager->post(request, body));
  reply = owned.get();
  connect(reply, &QNetworkReply::uploadProgress, this, &CRF_Network::OnProgress);
  // Turns null if the object is deleted during the loop; members may be touched again only after
  // the check of self below.
  const QPointer<CRF_Network> self(this);
  {
    CRF_NetworkEventLoop loop(owned.get(), true);
    loop.ExecWithTimeout(RF_NetUploadTimeout());
  }
  QNetworkReply* done = owned.get();
  // The wait can end by timeout with the reply still running; aborting it settles its error state
  // before that is read.
  if (!done->isFinished()) done->abort();
  const int status = RF_HttpStatus(done);
  RF_NetLogRequestEnd("CRF_Network::Upload", QUrl(url), status);
  if (!self) return false;  // deleted by a call made during the wait
  done->disconnect(this);
  reply = nullptr;
  const QNetworkReply::NetworkError error = done->error();
  // Read before the reply is released. The limit bounds how much is taken, and the extra byte
  // makes an oversized answer differ from one of exactly kMaxJsonReply bytes.
  const QByteArray answer = done->read(rf_net::kMaxJsonReply + 1);
  owned.reset();
  running = false;
  // Deletion is deferred, so the members passed to the signals below are still valid.
  deleteLater();

  if (cancelFlag) {
    emit Tabula_upload_network_canceled(url, openUrl, signatureUpload);
    return false;
  }
  Json::Value object;
  if (status == 200 && error == QNetworkReply::NoError && RF_ParseJsonObject(answer, object)) {
    // Any reply object other than a success is the server's refusal, with its own code and message.
    if (object["status"].isString() && object["status"].asString() == "success") {
      emit Tabula_upload_success(url, openUrl, signatureUpload);
      return true;
    }
    const Json::Value& message = object["message"];
    emit Tabula_upload_network_failed(
        url, openUrl, signatureUpload, RF_JsonCode(object["code"]),
        message.isString() ? QString::fromStdString(message.asString()) : NetworkErrorText());
    return false;
  }
  // Reached for a non-200 status, a network error or timeout, or an answer that is no JSON object;
  // the code is then -1, as there is none from the server.
  emit Tabula_upload_network_failed(url, openUrl, signatureUpload, -1, NetworkErrorText());
  return false;
}
