/*
 * Sends a picture to a text recognition server and sorts the JSON answer into text, named fields
 * and HTML; it also crops, straightens and turns picture files. The upload checks the address,
 * posts, waits, then judges the reply in stages, each of which can end it with the same failure
 * code. The picture functions all read with the stored orientation applied, so they work on the
 * picture as it is seen. Straightening and turning write back over the file, while cropping leaves
 * it alone and returns JPEG bytes.
 */
#include "app/browser/capture/zor_capture_ocr.h"

#include "app/browser/capture/zor_capture_files.h"

#include <json/json.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTransform>
#include <QUrl>

#include <cmath>
#include <memory>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/network/rf_network_json.h"
#include "reader/framework/network/rf_network_wait.h"

namespace {

constexpr int kOcrFailed = -28;

QString Tr(const char* text) { return QCoreApplication::translate("ZORCaptureImageWidget", text); }

bool SameServer(const QUrl& a, const QUrl& b) {
  auto path = [](const QUrl& url) {
    QString text = url.adjusted(QUrl::NormalizePathSegments).path();
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
  };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(80) == b.port(80) && path(a) == path(b);
}

// A picture of a clinical document leaves the machine only over TLS, or to
// the site server the user configured without TLS.
bool MaySendTo(const QString& server) {
  const QUrl url(server);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  const QString configured = QSettings().value(QStringLiteral("server")).toString().trimmed();
  // With no server configured, plain HTTP is refused altogether.
  return !configured.isEmpty() && SameServer(QUrl(configured), url);
}

QString JsonScalarText(const Json::Value& value) {
  if (value.isNull()) return QString();
  if (value.isBool()) return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
  // Integers must be tested before isDouble, which JsonCpp also answers with true for them:
  // 1234567 would then go through the six-digit format and come out as "1.23457e+06". Values above
  // the signed range fall to the unsigned test.
  if (value.isInt64()) return QString::number(value.asInt64());
  if (value.isUInt64()) return QString::number(value.asUInt64());
  if (value.isDouble()) return ZOR_OcrFieldText(value.asDouble());
  if (value.isString()) return QString::fromStdString(value.asString());
  return QString();
}

// Reads with the stored (EXIF) orientation applied.
QImage ReadUpright(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  return reader.read();
}

QString RectLine(const char* name, const QRectF& rect) {
  return QStringLiteral("%1 {%2, %3, %4, %5}")
      .arg(QLatin1String(name))
      .arg(rect.x())
      .arg(rect.y())
      .arg(rect.width())
      .arg(rect.height());
}

}  // namespace

QByteArray ZOR_OcrRequestData(const ZOR_OcrRequest& request) {
  Json::Value root(Json::objectValue);
  root["project_id"] = request.projectId.toStdString();
  root["tc_id"] = request.tcId.toStdString();
  root["RZBH"] = request.rzbh.toStdString();
  root["gcp_form_type"] = request.formType;
  Json::StyledWriter writer;
  return QByteArray::fromStdString(writer.write(root));
}

QString ZOR_OcrFieldText(double value) { return QString::number(value, 'g', 6); }

// Returns 0 on success and kOcrFailed otherwise. A null result is allowed. The output is cleared
// before the first check, so a failed call never leaves an earlier answer in it. Pending events
// are processed before returning from a request that was posted, so the caller's own slots may run
// during this call.
int ZOR_OCRImageFile(const QString& server, const QByteArray& requestData, const QString& fileName,
                     const QByteArray& image, ZOR_OcrResult* result) {
  ZOR_OcrResult local;
  ZOR_OcrResult& out = result ? *result : local;
  out = ZOR_OcrResult();
  CRF_App* app = RF_GetApp();
  QNetworkAccessManager* manager = app ? app->GetNetworkAccessManager() : nullptr;
  if (server.isEmpty() || !manager) return kOcrFailed;
  if (!MaySendTo(server)) {
    qWarning() << "ZOR_OCRImageFile: refused, neither HTTPS nor the configured server";
    return kOcrFailed;
  }

  // Percent-encoding keeps any "&", "=" or "#" inside the JSON from ending the query value early.
  const QUrl url = QUrl::fromEncoded(server.toUtf8() + "/orb/api/v1/image_ocr?image_json=" +
                                     QUrl::toPercentEncoding(QString::fromUtf8(requestData)));
  QByteArray boundary;
  const QByteArray body = CRF_Network::BuildMultipartBody(fileName, image, &boundary);
  QNetworkRequest request(url);
  // A redirect must not carry the picture to another server.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + boundary);
  RF_LogRequestStart("ZOR_OCRImageFile", url.toString());
  std::unique_ptr<QNetworkReply> reply(manager->post(request, body));
  if (!reply || (reply->isFinished() && reply->error() != QNetworkReply::NoError)) {
    QCoreApplication::processEvents();
    return kOcrFailed;
  }
  {
    // The inner block ends the loop object while the reply it was given still exists.
    CRF_NetworkEventLoop loop(reply.get(), true);
    loop.ExecWithTimeout(app->uploadTimeout);
  }
  // After a timeout the abort sets an error on the reply, so the check below fails even if status
  // 200 had already arrived.
  if (!reply->isFinished()) reply->abort();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  RF_LogRequestEnd("ZOR_OCRImageFile", url.toString(), status);
  const QNetworkReply::NetworkError error = reply->error();
  // The extra byte makes an oversized reply longer than the limit, not equal to it, without
  // reading all of it.
  const QByteArray answer = reply->read(rf_net::kMaxJsonReply + 1);
  // Status, error and body are copied out above because this deletes the reply.
  reply.reset();
  QCoreApplication::processEvents();
  if (status != 200 || error != QNetworkReply::NoError) return kOcrFailed;

  Json::Value root;
  if (!RF_ParseJsonObject(answer, root)) {
    // Not the server's answer (a proxy page, a broken reply): a failure, not
    // an empty recognition.
    out.message = Tr("Invalid server reply.");
    return kOcrFailed;
  }
  const Json::Value& state = root["status"];
  if (!state.isString() || state.asString() != "success") {
    const Json::Value& message = root["message"];
    if (message.isString()) out.message = QString::fromStdString(message.asString());
    return kOcrFailed;
  }
  // Asked before the lookup, since operator[] on a non-const value adds a missing member as null.
  // A missing result returns here without HTML; a null one goes on and still delivers it.
  if (!root.isMember("ocr_result")) return 0;
  const Json::Value& ocr = root["ocr_result"];
  const Json::Value& html = root["html_data"];
  const QString htmlText = html.isString() ? QString::fromStdString(html.asString()) : QString();
  if (ocr.isString()) {
    out.text = QString::fromStdString(ocr.asString());
  } else if (ocr.isObject() || ocr.isNull()) {
    if (ocr.isObject()) {
      for (auto it = ocr.begin(); it != ocr.end(); ++it) {
        const QString name = QString::fromStdString(it.name());
        // Nested values are skipped but null is kept as empty text: {"a": 1, "b": null, "c": [2]}
        // gives "a" as "1", "b" as "" and no "c".
        if (name.isEmpty() || it->isArray() || it->isObject()) continue;
        out.fields.insert(name, JsonScalarText(*it));
      }
    }
  }
  out.html = htmlText;
  return 0;
}

// Both rectangles are in view coordinates. The picture is taken to be shown whole, centred and
// scaled to fit clientRect; that placement is rebuilt here to map the selection back to pixels.
// jpeg is set only on success and may be null.
bool CropImageToSelection(const QString& path, const QRectF& clientRect, const QRectF& selectedRect,
                          QByteArray* jpeg) {
  qDebug().noquote() << RectLine("client_rect:", clientRect);
  qDebug().noquote() << RectLine("selected_rect:", selectedRect);
  const QImage picture = ReadUpright(path);
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return false;
  const double w = clientRect.width();
  const double h = clientRect.height();
  // Written as a negation so that NaN is refused too.
  if (!(w > 0) || !(h > 0)) return false;
  double scale = 0;
  double shownWidth = 0;
  double shownHeight = 0;
  // The smaller ratio wins, so the whole picture fits. A 4000x3000 picture in an 800x800 view has
  // ratios 0.2 and 0.267: scale 0.2, shown as 800x600 at (0, 100).
  if (w / picture.width() > h / picture.height()) {
    scale = h / picture.height();
    shownWidth = std::round(picture.width() * scale);
    shownHeight = h;
  } else {
    scale = w / picture.width();
    shownHeight = std::round(picture.height() * scale);
    shownWidth = w;
  }
  const QRectF pictureRect((w - shownWidth) / 2, (h - shownHeight) / 2, shownWidth, shownHeight);
  // A selection dragged up or left has a negative size, which normalized() turns round before the
  // empty margins are cut off.
  const QRectF clipped = pictureRect.intersected(selectedRect.normalized());
  qDebug().noquote() << RectLine("final_page_rect:", pictureRect);
  qDebug().noquote() << RectLine("clipped_image_rect:", clipped);
  if (!(clipped.width() > 0) || !(clipped.height() > 0)) return false;
  // In the same example, a selection at (100, 150) of 200x100 becomes pixel (500, 250) of
  // 1000x500.
  const QRect pixels(static_cast<int>((clipped.left() - pictureRect.left()) / scale),
                     static_cast<int>((clipped.top() - pictureRect.top()) / scale),
                     static_cast<int>(clipped.width() / scale), static_cast<int>(clipped.height() / scale));
  // Rounding of the shown size may reach one pixel past the picture.
  const QRect inside = pixels.intersected(picture.rect());
  // A selection thinner than one picture pixel truncates to zero width or height and ends here.
  if (inside.isEmpty()) return false;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.copy(inside).save(&buffer, "JPG")) return false;
  if (jpeg) *jpeg = bytes;
  return true;
}

// Moves the stored orientation into the pixels: the picture is read upright and encoded again
// without an orientation mark, so readers that ignore EXIF show it the same way.
bool ZOR_RemoveImageTransformation(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  const QImage picture = ReadUpright(path);
  return !picture.isNull() && ZOR_WriteImageFile(picture, path);
}

bool ZOR_RotateImage(const QString& path, int degrees) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  const QImage picture = ReadUpright(path);
  if (picture.isNull()) return false;
  QTransform turn;
  // Positive degrees turn clockwise, as the y axis points down. The turn adds to the upright
  // picture, not to the stored pixels.
  turn.rotate(degrees);
  return ZOR_WriteImageFile(picture.transformed(turn, Qt::SmoothTransformation), path);
}
