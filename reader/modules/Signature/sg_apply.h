// What applying a signature needs of the reader window: closing the signed
// document's window, reopening the signed file in its place and uploading
// it. The reader window installs its own; the defaults work on the reader
// core alone (close, open as current, multipart upload of the file).
#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_Reader;

// How the document was shown when it was signed (zoom mode, 1 being a zoom
// factor of its own, the factor and the scroll position), so that the
// reopened file shows where the user was; not known without a view.
struct SG_ViewState {
  bool known = false;
  int zoomMode = 0;
  float zoom = 1.0f;
  int scrollX = 0;
  int scrollY = 0;
};

struct SG_ReopenRequest {
  vl_widestring path;     // the signed file
  vl_widestring oldPath;  // the document's file before
  // The document before worked on a temporary copy of its own (a download,
  // a conversion): its file is no place of the user's.
  int oldTemporary = 0;
  vl_widestring uploadURL;
  vl_widestring serverKey;
  vl_widestring fileURL;
  int uploadOption = 0;
  SG_ViewState view;
};

struct SG_ReaderWindowHooks {
  void (*closeDocumentView)(CRF_Reader* reader, CRF_Document* document) = nullptr;
  // The reopened document, made current; null when it could not be opened.
  CRF_Document* (*openSignedFile)(CRF_Reader* reader, const SG_ReopenRequest& request) = nullptr;
  // Saves the current document and uploads it to the URL.
  bool (*saveToURL)(CRF_Reader* reader, const QString& url, int flag, int option) = nullptr;
};
// Null entries take the defaults.
void SG_SetReaderWindowHooks(const SG_ReaderWindowHooks& hooks);
const SG_ReaderWindowHooks& SG_GetReaderWindowHooks();
// The default upload, for readers without a window of their own: a changed
// current document is saved first, then its file is sent.
bool SG_SaveToURL(CRF_Reader* reader, const QString& url, int flag, int option);
// The upload after signing or clearing, through the installed hook or the
// default.
bool SG_UploadCurrentDocument(CRF_Reader* reader, const QString& url);

// The defaults, for hooks that fall back on them. Closing closes the
// document's window and, when that did not take the document with it, the
// document: it is freed once. Opening opens the signed file as the current
// document and gives it the old document's origin (SG_AdoptSignedOrigin).
void SG_CloseSignedDocument(CRF_Reader* reader, CRF_Document* document);
CRF_Document* SG_OpenSignedDocument(CRF_Reader* reader, const SG_ReopenRequest& request);
// The signed copy lives in the private temporary folder: its next save
// goes where the old document's file was (the user's file), or where the
// old document would have saved (its location, upload address); a document
// that already worked on a temporary copy without a location keeps none,
// and its save asks where. The copy is a temporary one unless it is the old
// file itself.
void SG_AdoptSignedOrigin(CRF_Document* document, const SG_ReopenRequest& request);

// The date text of records and host events: "2024-01-02 03:04:05+08:00".
vl_bytestring SG_FormatDateText(const pdf_datetime& time);

// Members of a host event in the order the host reads them.
using SG_EventMembers = std::vector<std::pair<std::string, Json::Value>>;
// Compact JSON of the members in their order and a line feed (a JSON
// object of the library would sort its members).
std::string SG_WriteEventJson(const SG_EventMembers& members);
// "signatureFinished" with the members.
void SG_SendSignatureFinished(CRF_Reader* reader, const SG_EventMembers& event);
