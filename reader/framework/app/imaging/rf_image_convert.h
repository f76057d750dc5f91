// Image text (a data URL or bare Base64 of a PNG or JPEG) into JPEG bytes and
// into image objects of a document; bitmaps into JPEG data URLs; a date line
// stamped into a handwriting bitmap. GUI thread; the engine must be running.
#pragma once

#include <QByteArray>
#include <QImage>

#include "engine/base/vl_bytestring.h"

class pdf_document;
class vl_dib;
struct pdf_object_stream;

// JPEG bytes of image text, empty on failure. JPEG text announced as
// "image/jpg" or "image/jpeg" comes back byte for byte; anything else must be
// PNG and is encoded as JPEG (the encoder's default quality; transparent
// pixels over white). `image` receives the decoded picture (null on failure).
QByteArray RF_ConvertImageData(const char* text, QImage* image);

// A new DCT image stream of the document (an indirect object) from the
// image text held in `stream`, with "Width", "Height", "HDPI" and "VDPI";
// null when there is no document, no data or no image.
pdf_object_stream* RF_GetImageInfo(pdf_document* document, const pdf_object_stream* stream);

// A new uncompressed image stream of the document (an indirect object) with
// the picture's pixels, alpha as "SMask"; null for an empty picture or when
// it cannot be made.
pdf_object_stream* RF_NewImageStream(pdf_document* document, const QImage& picture);

// "data:image/jpeg;base64," and the Base64 of the bitmap as JPEG; empty when
// there is no bitmap or it cannot be converted.
vl_bytestring RF_ImageToDataUrl(const vl_dib* bitmap);

// Draws `text` (local code page) in Helvetica at size x 10.5 / 72, centred,
// with the descenders touching the bottom edge, in opaque black.
void RF_DrawTextToBitmap(vl_dib* bitmap, const vl_bytestring& text, float size);
