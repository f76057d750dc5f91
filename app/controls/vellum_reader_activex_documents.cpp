// The reader control's document, view, print and tool slots.
#include <QBuffer>
#include <QByteArrayList>
#include <QDir>
#include <QPixmap>
#include <cmath>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

using namespace vrax;

namespace {

// The event signals whose native-host connections Reset drops; the two
// rich-text signals and the property change signals keep theirs.
const QByteArrayList& ResetSignals() {
  // Names are compared with the bare name of the connected signal, without a parameter list. An
  // entry that doesn't match its signal exactly finds no connection, so that connection would
  // survive Reset. The list is built once, on first use.
  static const QByteArrayList names = {"documentReady",        "openOptionsURL",
                                       "certPassVerified",     "warningMessageBox",
                                       "markFieldClicked",     "markFieldDoubleClicked",
                                       "execExternalScript",   "execExternalEvent",
                                       "urlSaveSuccess",       "urlSaveFailed",
                                       "signatureStarted",     "signatureFinished",
                                       "signatureCleared",     "fieldSetFocus",
                                       "fieldKillFocus",       "fieldSelected",
                                       "fieldUnselected",      "fieldClicked",
                                       "fieldChanged",         "javascriptError",
                                       "javascriptLog",        "playSound",
                                       "imageCaptured",        "externalBackClicked",
                                       "externalCustomClicked"};
  return names;
}

// Null when the window has no current frame, or when the frame has no current view, so callers
// test the result before each use.
CRF_DocView* FrameView(const VellumReader* window) {
  VellumPDFViewer* frame = CurrentFrame(window);
  return frame ? frame->GetCurrentDocView() : nullptr;
}

}  // namespace

void VellumReaderActiveX::SetVisible(bool visible) {
  RF_WriteLog(RF_LOG_READER, "SetVisible(%s)", TrueFalse(visible));
  // The host hook runs before the reader is activated and before the signal, so a receiver of
  // visibleChanged sees a host that has already been told.
  CRF_App* app = RF_GetApp();
  if (app && app->visibilityHook)
    app->visibilityHook(app->visibilityHookData, QStringLiteral("reader"), visible);
  // Only showing moves the active reader, and only when another one holds that place. Hiding this
  // reader leaves app->activeReader as it is.
  if (visible && window && app && app->activeReader != window) app->ActivateReader(window);
  // Sent even without an app or a hook, and also when the value is the same as last time.
  emit visibleChanged(visible);
}

void VellumReaderActiveX::SetGeometry(int x, int y, int width, int height) {
  RF_WriteLog(RF_LOG_READER, "SetGeometry(%d, %d, %d, %d)", x, y, width, height);
  CRF_App* app = RF_GetApp();
  // Without a hook there is nobody to place the control, so the call ends after its log line.
  if (!app || !app->geometryHook) return;
  // With a scale of 1.5, a coordinate of 5 becomes 7.5 and is passed on as 8, and -5 becomes -8.
  // Each of the four values is rounded alone, so edges can shift by one: x 1 and width 1 give 2
  // and 2, a right edge of 4, where scaling the edge itself gives 3.
  const double scale = app->hostScale;
  // Halves away from zero.
  auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
  app->geometryHook(app->geometryHookData, QStringLiteral("reader"), scaled(x), scaled(y), scaled(width),
                    scaled(height));
}

QString VellumReaderActiveX::GetThumbnail() {
  // Draws the widget as it is now, at its own size; nothing is scaled down here.
  const QPixmap pixmap = grab();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  pixmap.save(&buffer, "PNG");
  // Plain base64 of the PNG bytes, without a data URL prefix; a page that uses it as an image
  // source has to add one. Base64 is pure ASCII, so the Latin-1 conversion loses nothing.
  return QString::fromLatin1(png.toBase64());
}

void VellumReaderActiveX::Reset() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "Reset()");
  // Only the connections native hosts made: "disconnect every receiver"
  // would also cut the WebChannel publisher and the browser client's
  // forwarding facade, and the page would never hear these events again.
  for (int i = hostConnections.size() - 1; i >= 0; --i) {
    // The walk goes from the end to the start, so removeAt shifts only entries that were already
    // visited. Walking forward would skip the entry after each removed one.
    if (!ResetSignals().contains(hostConnections[i].first.name())) continue;
    QObject::disconnect(hostConnections[i].second);
    hostConnections.removeAt(i);
  }
  // The reasons and the certify number outlive a reset of the control.
  const QStringList reasons = window->signatureReasons;
  const vl_widestring number = window->certifyNumber;
  // The two values kept across the reset are copied before this call and put back right after it.
  // The cookie, the save parameters and the file parameters are cleared by hand afterwards, so a
  // new session doesn't send those of the last one.
  window->Reset();
  window->signatureReasons = reasons;
  window->certifyNumber = number;
  window->cookie.clear();
  window->saveURLParams.clear();
  window->fileParams.clear();
  // An empty map drops all loaded dictionaries, through the same call that installs a downloaded
  // set.
  window->ReplaceDictionaries({});
}

void VellumReaderActiveX::ExitEditMode() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ExitEditMode()");
  // Leaving edit mode means taking the focus away from the annotation that has it. Without an open
  // document there is nothing to do.
  if (CRF_Document* document = FrameDocument(window)) document->SetFocusAnnot(nullptr);
}

void VellumReaderActiveX::SetSDI(bool sdi) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetSDI(%s)", sdi ? "true" : "false");
  window->SetSDI(sdi);
}

void VellumReaderActiveX::SetAutoFill(bool on) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetAutoFill(%s)", on ? "true" : "false");
  // Only sets the flag on the window; nothing is filled in by this call.
  window->autoFillOnOpen = on;
}

bool VellumReaderActiveX::OpenFile(const QString& path) {
  RF_WriteLog(RF_LOG_READER, "OpenFile(%s)", path.toUtf8().constData());
  if (!window) return false;
  QString file = path;
  // An empty path means that the user is asked for a file. Cancelling the dialog gives an empty
  // name again, which ends the call with false.
  if (file.isEmpty()) {
    file = QDir::toNativeSeparators(
        RF_GetOpenFileName(window, tr("Open"), QStringLiteral("."), QStringLiteral("PDF File(*.pdf)")));
    if (file.isEmpty()) return false;
  }
  return window->OpenFile(file, 0) != 0;
}

// Every document open at the call is closed once: a frame whose save
// question keeps it open ends the call with false instead of a loop that
// never ends.
void VellumReaderActiveX::EmitDocumentState() {
  // Each value is read again from its getter, not passed in, so the same method serves after a
  // document became ready and after the last one closed. CloseFile and the documentReady event
  // call it. A property that depends on the open document and has a change signal needs a line
  // here, or bound pages keep its old value.
  emit pageCountChanged(pageCount());
  emit currentPageChanged(currentPage());
  emit fileNameChanged(fileName());
  emit fileURLChanged(fileURL());
  emit isModifiedChanged(isModified());
  emit isAnnotModifiedChanged(isAnnotModified());
  emit signatureCountChanged(signatureCount());
  emit attachmentCountChanged(attachmentCount());
  emit fieldCountChanged(fieldCount());
}

bool VellumReaderActiveX::CloseFile() {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "CloseFile()");
  RF_ClosePopupWidgets();
  CRF_Document* current = FrameDocument(window);
  // With no current document the answer is false, not true: nothing was closed.
  if (!current) return false;
  QList<CRF_Document*> roots;
  // The current document's root goes first, then the roots of the others. Documents that share a
  // root add it once, so no window is closed twice.
  roots.append(RootDocument(current));
  for (CRF_Document* document : window->documents)
    if (CRF_Document* root = RootDocument(document); !roots.contains(root)) roots.append(root);
  // Closing can run foreign code that deletes this control, so members may be touched after each
  // close only once self has been tested.
  QPointer<VellumReaderActiveX> self(this);
  for (CRF_Document* root : roots) {
    // The list was taken before the first close. A root that went along with an earlier one is
    // skipped here, before its pointer is followed.
    if (!window || window->IndexOfDocument(root) < 0) continue;
    // The file address is read while the root still exists. After CloseDocumentWindow the pointer
    // may dangle, and from then on it is only looked up in the window, not followed.
    if (CRF_App* app = RF_GetApp(); app && !root->fileURL.is_empty())
      app->autoSaveFileMap.remove(Q(root->fileURL));
    window->CloseDocumentWindow(root);
    if (!self || !window) return false;
  }
  // With roots A, B and C where B stays open, the loop above still closes A and C, and then B is
  // found here and the answer is false. In that case the state signals are not sent from here.
  for (CRF_Document* root : roots)
    if (window->IndexOfDocument(root) >= 0) return false;
  EmitDocumentState();
  return true;
}

bool VellumReaderActiveX::OpenURL(const QString& url) {
  RF_WriteLog(RF_LOG_READER, "OpenURL(%s)", LogUrl(url).constData());
  if (!window) return false;
  // The save address set earlier is passed along with the document's address; OpenURL2 is the
  // variant that brings its own.
  return window->OpenURL(url, sURL());
}

bool VellumReaderActiveX::OpenURL2(const QString& url, const QString& saveUrl) {
  RF_WriteLog(RF_LOG_READER, "OpenURL2(%s, %s)", LogUrl(url).constData(), LogUrl(saveUrl).constData());
  if (!window) return false;
  // Stored first, so the property and the document just opened agree on the save address. The
  // window is tested once more below in case it went away while the setter ran.
  put_SURL(saveUrl);
  return window && window->OpenURL(url, saveUrl);
}

bool VellumReaderActiveX::SaveURL(const QString& url) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SaveURL(%s)", LogUrl(url).constData());
  return window->SaveCurrentToURL(url, false);
}

void VellumReaderActiveX::ShowToolBar(bool visible) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "ShowToolBar(%s)", TrueFalse(visible));
  window->ShowToolbars(visible);
}

bool VellumReaderActiveX::Save() {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "Save()");
  // Without a frame there is no document to save. The extra log line tells this case apart from a
  // save that was tried and failed.
  if (!CurrentFrame(window)) {
    RF_WriteLog(RF_LOG_READER, "pdfViewer == nullptr");
    return false;
  }
  return window->SaveCurrentDocument() != 0;
}

bool VellumReaderActiveX::SaveAs(const QString& path) {
  RF_WriteLog(RF_LOG_READER, "SaveAs(%s)", path.toUtf8().constData());
  if (!window) return false;
  QString file = path;
  if (file.isEmpty()) {
    CRF_Document* document = FrameDocument(window);
    if (!document) return false;
    // The dialog suggests the address the document came from, and its local path only when it has
    // no address.
    const QString suggested = !document->fileURL.is_empty() ? Q(document->fileURL) : Q(document->path);
    file = QDir::toNativeSeparators(
        RF_GetSaveFileName(window, tr("Save As"), suggested, QStringLiteral("PDF File(*.pdf)")));
    if (file.isEmpty()) return false;
  }
  return window->SaveAs(file) != 0;
}

// Makes one slot for each navigation command. Slot and operation are separate parameters because
// the names differ: GotoNextView runs GoForward and GotoPreviousView runs GoBack. The slot name is
// also turned into the log text, such as "GotoFirstPage()". Without a window nothing is logged;
// without a view the call is logged and does nothing.
#define VRAX_GOTO(Slot, operation)                                \
  void VellumReaderActiveX::Slot() {                              \
    if (!window) return;                                          \
    RF_WriteLog(RF_LOG_READER, #Slot "()");                       \
    if (CRF_DocView* view = FrameView(window)) view->operation(); \
  }
VRAX_GOTO(GotoFirstPage, GoToFirstPage)
VRAX_GOTO(GotoLastPage, GoToLastPage)
VRAX_GOTO(GotoNextPage, GoToNextPage)
VRAX_GOTO(GotoPreviousPage, GoToPreviousPage)
VRAX_GOTO(GotoNextView, GoForward)
VRAX_GOTO(GotoPreviousView, GoBack)

bool VellumReaderActiveX::GotoField(const QString& name) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "GotoField(%s)", name.toUtf8().constData());
  return window->GotoField(name);
}

void VellumReaderActiveX::SetPageMode(int mode) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetPageMode(%d)", mode);
  // Modes 0 to 3 pass through unchanged and everything else becomes 1, so both -1 and 4 select
  // arrangement 1. An arrangement that is already set is not set again.
  const int arrangement = mode >= 0 && mode <= 3 ? mode : 1;
  if (CRF_DocView* view = FrameView(window); view && view->GetPageArrangement() != arrangement)
    view->SetPageArrangement(arrangement);
}

void VellumReaderActiveX::SetFitMode(int code) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "SetFitMode(%d)", code);
  // 0 actual size (2), 1 fit page (3), 3 fit height (5), anything else fit width (4).
  const int mode = code == 0 ? 2 : code == 1 ? 3 : code == 3 ? 5 : 4;
  // Setting the mode the view already has is skipped, which spares it needless work.
  if (CRF_DocView* view = FrameView(window); view && view->GetZoomMode() != mode) view->SetZoomMode(mode);
}

bool VellumReaderActiveX::SetZoom(float percentage) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetZoom(%f)", static_cast<double>(percentage));
  CRF_DocView* view = FrameView(window);
  if (!view) return false;
  // The caller gives percent and the view takes a factor: 150 becomes 1.5. No range is checked
  // here, and true means only that a view received the value.
  view->SetZoom(percentage / 100.0f);
  return true;
}

void VellumReaderActiveX::Print() {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "Print()");
  // Needs a current frame; without one the call is logged and nothing opens.
  if (CurrentFrame(window)) window->on_actionFile_Print_triggered();
}

// Pages never print from here.
void VellumReaderActiveX::PrintPages(int first, int last) {
  RF_WriteLog(RF_LOG_READER, "PrintPages(%d, %d)", first, last);
}

void VellumReaderActiveX::PrintAll() { RF_WriteLog(RF_LOG_READER, "PrintAll()"); }

// Also false when there is no window, so false alone doesn't prove that the tool is hidden.
bool VellumReaderActiveX::IsToolVisible(const QString& name) { return window && window->IsToolVisible(name); }

bool VellumReaderActiveX::SetToolVisible(const QString& name, bool visible) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "SetToolVisible(%s, %s)", name.toUtf8().constData(), TrueFalse(visible));
  return window->SetToolVisible(name, visible);
}

bool VellumReaderActiveX::TriggerTool(const QString& name) {
  if (!window) return false;
  RF_WriteLog(RF_LOG_READER, "TriggerTool(%s)", name.toUtf8().constData());
  return window->PostCommand(name);
}
