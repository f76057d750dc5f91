// The server's text recognition of a captured picture, the crop of a picture
// to the user's selection, and the picture operations of the capture screens.
// GUI thread only: the recognition request waits in a local event loop.
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QVariantMap>

// What the recognition request carries besides the picture.
struct ZOR_OcrRequest {
  QString projectId;
  QString tcId;
  QString rzbh;
  int formType = 0;
};

// The request data: a styled (indented) JSON object with "project_id",
// "tc_id", "RZBH" (texts) and "gcp_form_type" (integer).
QByteArray ZOR_OcrRequestData(const ZOR_OcrRequest& request);

// What a recognition gives back.
struct ZOR_OcrResult {
  QString text;         // "ocr_result" when it is a text
  QVariantMap fields;   // the scalar members of an "ocr_result" object, as texts
  QString html;         // "html_data"
  QString message;      // the server's message on failure; empty when it sent none
};

// Posts the picture as the multipart part "tabula_file" (file name fileName)
// to server + "/orb/api/v1/image_ocr?image_json=" + the request data, waits
// with the application's upload time-out and reads the reply. 0 on success,
// -28 on failure. The picture only leaves over HTTPS, or over plain HTTP to
// the configured "server" of the running program's settings (a site server
// without TLS), never to any other address. A 200 reply that is not a JSON
// object fails with "Invalid server reply." (a broken server must not look
// like an empty recognition).
int ZOR_OCRImageFile(const QString& server, const QByteArray& requestData, const QString& fileName,
                     const QByteArray& image, ZOR_OcrResult* result);

// The scalar JSON value as the fields carry it: integers in decimal, reals
// in the shortest form with up to 6 significant digits, texts unchanged,
// booleans "true"/"false", null empty.
QString ZOR_OcrFieldText(double value);

// Crops the picture at path (its stored orientation applied) to the part
// under the selection, both rectangles in the coordinates of the preview
// area clientRect (only its size counts) in which the picture is shown
// scaled to fit and centred. Encodes the crop as JPEG into jpeg. False when
// the picture cannot be read or the selection misses the shown picture.
bool CropImageToSelection(const QString& path, const QRectF& clientRect, const QRectF& selectedRect,
                          QByteArray* jpeg);

// Picture operations on a path; each does nothing when the file does not
// exist or cannot be read. The picture is read with its stored orientation
// applied and written back in the format of the suffix, default quality.
bool ZOR_RemoveImageTransformation(const QString& path);
bool ZOR_RotateImage(const QString& path, int degrees);
