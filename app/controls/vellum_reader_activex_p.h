// Helpers shared by the reader control's source files: text and colour
// conversions, the log forms of values, and the current document and frame.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <cstdint>

#include "engine/base/vl_widestring.h"

class CRF_Document;
class VellumPDFViewer;
class VellumReader;

namespace vrax {

QString Q(const vl_widestring& text);
vl_widestring W(const QString& text);
inline const char* TrueFalse(bool value) { return value ? "true" : "false"; }
// "#rrggbb" of the colour, as the setters log it.
QByteArray ColorText(const QColor& color);
// The reader's 0x00BBGGRR form (alpha dropped) and back (opaque).
uint32_t Pack(const QColor& color);
QColor Unpack(uint32_t bgr);
// A URL-like value as a log line shows it: scrambled while encryptLog is on.
QByteArray LogUrl(const QString& url);

// The reader's current document, or null.
CRF_Document* CurrentDocument(const VellumReader* window);
// The current frame (the active sub-window's), or null.
VellumPDFViewer* CurrentFrame(const VellumReader* window);
// The document the current frame shows, or null.
CRF_Document* FrameDocument(const VellumReader* window);
// The topmost document of a parent chain (the document itself without one).
CRF_Document* RootDocument(CRF_Document* document);
// Repaints all pages of the current document's view.
void RepaintCurrentView(VellumReader* window);

}  // namespace vrax
