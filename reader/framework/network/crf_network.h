// One document transfer with the trial server: a download into a private
// temporary file or into memory, or a multipart upload. Each outcome arrives
// as its own signal: success, refusal or failure with a code and message,
// cancellation. A failed or cancelled download leaves no file behind.
//
// A download whose body is shorter than the announced Content-Length, or does
// not match an announced digest ("Content-Digest", "Repr-Digest", "Digest",
// "Content-MD5"), fails. Without either, a body cut by a closed connection
// cannot be told from a whole one: it is accepted, and the log says so.
//
// Downloads run asynchronously; the object deletes itself (deleteLater) after
// its result. Uploads wait in a local event loop (the page's calls are still
// processed), so the result signal has been emitted when StartUpload returns;
// the object is deleted later. Each object runs one transfer.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class vli_stream_reader;
class vli_stream_writer;
class vl_memory_streamwriter;

// One part of a multipart/form-data body: its form-data name, file name and
// bytes, and a Content-Type header unless the type is empty.
struct CRF_MultipartPart {
  QString name;
  QString fileName;
  QByteArray data;
  QByteArray contentType;
};

class CRF_Network : public QObject {
  Q_OBJECT

 public:
  // The progress bar may be null; it is not owned.
  CRF_Network(QProgressBar* progressBar, QObject* parent = nullptr);
  ~CRF_Network() override;

  // ---- transfer data set by the users
  // "Cookie" header when not blank, sent only to the scheme, host and port of
  // the transfer's own URL (never to another origin a redirect leads to).
  void SetCookie(const QString& text) { cookie = text; }
  void SetSaveUrl(const QString& text) { saveUrl = text; }      // echoed by download success (tag)
  void SetOpenUrl(const QString& text) { openUrl = text; }      // echoed by upload signals (tag)
  void SetFileName(const QString& text) { fileName = text; }    // file name of the uploaded part
  void SetSignatureUpload(bool flag) { signatureUpload = flag; }  // echoed by upload signals
  void SetSuffix(const QString& text) { suffix = text; }        // suffix of the download file
  // Off: without Content-Disposition the download name is empty instead of
  // the URL's last path segment.
  void SetNameFromUrl(bool on) { nameFromUrl = on; }

  const QString& Url() const { return url; }
  bool IsRunning() const { return running; }

  // 0: "Downloading...", 1: "Uploading..." followed by "%p%"; range 0 to 1,
  // value 0, shown. Marks the transfer running.
  void ShowProgress(int mode);

  // GET into a new file of the private temporary folder, created exclusively
  // (0600), named by the MD5 of a new UUID plus the suffix. False, nothing
  // emitted and the object deleted later when the file cannot be made or a
  // transfer already ran on this object.
  bool StartDownload(QNetworkAccessManager* manager, const QString& url);
  // GET into a memory stream writer handed to Tabula_download_stream_success
  // during the signal (connect directly); freed afterwards.
  bool BeginStreamDownload(QNetworkAccessManager* manager, const QString& url);

  // Posts the whole content as the "tabula_file" part of a multipart request
  // and waits at most the application's upload time-out, with the no-progress
  // rule. True when the server accepted it ("status" "success"). False without
  // any signal when the content cannot be read.
  bool StartUpload(QNetworkAccessManager* manager, const QString& url, vli_stream_reader* file);
  bool StartFileUpload(QNetworkAccessManager* manager, const QString& url, const QString& path);

  // The multipart body for one file; the fixed boundary unless the data holds
  // it. Exposed for tests.
  static QByteArray BuildMultipartBody(const QString& fileName, const QByteArray& data,
                                       QByteArray* boundary);
  // The same for a list of parts in order: the fixed boundary unless a
  // part's data holds it; names and file names escaped.
  static QByteArray BuildMultipartBody(const QList<CRF_MultipartPart>& parts, QByteArray* boundary);
  // The address a signed or cleared document is uploaded to: the save address
  // with the "SerialNumber" query item added ("?" when it has no query, "&"
  // otherwise), the serial percent-encoded, so no character of it ('&', '#',
  // '+') can end the item or the query early.
  static QString UploadUrlWithSerialNumber(const QString& saveUrl, const QString& serial);
  // The base name from a Content-Disposition value ("filename*" of RFC 5987
  // first, then "filename"); empty when there is none.
  static QString FileNameFromContentDisposition(const QByteArray& value);

 public slots:
  // Cancels a running transfer; its canceled signal follows.
  void Cancel();

 signals:
  void Tabula_download_success(const QString& localPath, const QString& url, bool success,
                               const QString& serverFileName, const QString& saveUrl);
  void Tabula_download_stream_success(vli_stream_writer* stream);
  void Tabula_download_network_failed(const QString& url, int code, const QString& message);
  void Tabula_download_network_canceled(const QString& url);
  void Tabula_upload_success(const QString& url, const QString& openUrl, bool signatureUpload);
  void Tabula_upload_network_failed(const QString& url, const QString& openUrl,
                                    bool signatureUpload, int code, const QString& message);
  void Tabula_upload_network_canceled(const QString& url, const QString& openUrl,
                                      bool signatureUpload);

 private:
  struct StreamDeleter {
    void operator()(vl_memory_streamwriter* writer) const;
  };

  bool BeginGet(QNetworkAccessManager* manager, const QUrl& target);
  void OnDownloadMetaData();
  void OnDownloadReadyRead();
  // Empty when the finished body is whole as far as the server announced.
  QString CheckAnnouncedBody(QNetworkReply* done) const;
  void OnDownloadFinished();
  void OnProgress(qint64 done, qint64 total);
  bool WriteChunk(const QByteArray& chunk);
  void EndDownload();
  void RemoveFile();
  bool Upload(QNetworkAccessManager* manager, const QString& url, const QByteArray& data,
              const QString& partName);

  QString cookie, url, fileName, saveUrl, openUrl, suffix;
  bool signatureUpload = false;
  bool nameFromUrl = true;
  bool cancelFlag = false;
  bool running = false;
  bool started = false;
  bool redirected = false;
  bool writeFailed = false;
  QString writeError;
  QPointer<QProgressBar> progressBar;
  QNetworkAccessManager* manager = nullptr;
  QPointer<QNetworkReply> reply;
  QString localPath;
  std::unique_ptr<QFile> file;
  std::unique_ptr<vl_memory_streamwriter, StreamDeleter> stream;
  qint64 received = 0;
  // The digest the server announced for the body, and the hash of what came.
  std::unique_ptr<QCryptographicHash> bodyHash;
  QByteArray announcedDigest;
};
