// The reader control's view, mode, highlighting, tool-tip, signing,
// prompting, scripting, saving and audit properties, and the read-only state
// of the current document.
#include <json/json.h>

#include <QApplication>
#include <QFileInfo>
#include <QUrl>
#include <memory>
#include <string>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/modules/Signature/sg_module.h"

using namespace vrax;

namespace {

// The comment that opens the control's own block at the end of the
// application's style sheet; everything from it on is the control's.
constexpr char kTipSheetMark[] = "/* VellumReaderActiveX tool tips */";

// Replaces only the control's trailing block of the application's style
// sheet, so the program's own rules (menus, dialogs) stay in force.
void ApplyTipStyleSheet(const CRF_App& app) {
  // The whole rule is rebuilt from the three stored tip settings, so changing one keeps the other
  // two. QColor::name() yields "#rrggbb", without alpha. Format 'g' with six digits writes no
  // trailing zeros: a size of 9.5 becomes "9.5pt" and 9.0 becomes "9pt".
  const QString rule = QStringLiteral("QToolTip{border:0px solid;background:") +
                       app.tipBackgroundColor.name() + QStringLiteral(";color:") + app.tipColor.name() +
                       QStringLiteral(";font-size:") +
                       QString::number(static_cast<double>(app.tipFontSize), 'g', 6) + QStringLiteral("pt}");
  // The cast gives null when there is no application object or it is not a QApplication. The
  // settings then stay stored in the CRF_App object, but no style sheet is touched.
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!application) return;
  QString sheet = application->styleSheet();
  const QString mark = QString::fromLatin1(kTipSheetMark);
  // Cutting at the mark before appending makes repeated calls replace the old rule instead of
  // stacking a new one behind it. On the first call the mark is absent, indexOf() returns -1 and
  // the whole sheet is kept.
  const int at = sheet.indexOf(mark);
  if (at >= 0) sheet.truncate(at);
  // The separator is added only where it is missing. A sheet "QMenu{}" gains one newline before
  // the mark; the next call cuts back to "QMenu{}" plus that newline and adds no second one, so
  // the sheet does not grow with each change.
  if (!sheet.isEmpty() && !sheet.endsWith(QLatin1Char('\n'))) sheet += QLatin1Char('\n');
  application->setStyleSheet(sheet + mark + QLatin1Char('\n') + rule);
}

// A JSON element as the reason and identity texts take it.
std::string ElementText(const Json::Value& value) {
  // Numbers and booleans are turned into text instead of being refused. The real format has six
  // decimals, so 1.5 becomes "1.500000", while an integer 3 stays "3".
  switch (value.type()) {
    case Json::intValue:
      return QString::asprintf("%d", value.asInt()).toStdString();
    case Json::uintValue:
      return QString::asprintf("%u", value.asUInt()).toStdString();
    case Json::realValue:
      return QString::asprintf("%f", value.asDouble()).toStdString();
    case Json::stringValue:
      return value.asString();
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    // Null, arrays and objects give an empty text. The caller still appends it, so such an element
    // keeps its place in the list.
    default:
      return std::string();
  }
}

// Parses UTF-8 text into root and reports malformed input through the result alone; the parser's
// error text is dropped. Callers must test the result before using root, which may be partly
// filled after a failure.
bool ParseJson(const QString& text, Json::Value& root) {
  const QByteArray utf8 = text.toUtf8();
  Json::CharReaderBuilder builder;
  // newCharReader() hands over ownership of a heap object, and the unique_ptr frees it on return.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &root, &errors);
}

// Stores a colour when it differs and repaints; true when it changed.
bool StoreColor(VellumReader* window, uint32_t& slot, const QColor& value) {
  // The comparison is made on the packed value, the form the reader stores. Setting the same
  // colour again therefore costs no repaint.
  const uint32_t packed = Pack(value);
  if (slot == packed) return false;
  // The slot refers to the reader's own member and has to be written before the repaint is
  // requested, so that the painting code finds the new colour.
  slot = packed;
  RepaintCurrentView(window);
  return true;
}

// The repaint flag also decides whether an unchanged value is skipped: with it, an equal value
// returns early; without it, the value is simply written again. The slot binds by reference to an
// int, so a member used through the switch macros has to be an int, not a bool.
void StoreSwitch(VellumReader* window, int& slot, bool value, bool repaint) {
  const int stored = value ? 1 : 0;
  if (repaint && slot == stored) return;
  slot = stored;
  if (repaint) RepaintCurrentView(window);
}

// Repaints only the widget of the current frame's view. QWidget::update() schedules the paint for
// the event loop, so several calls in a row can merge into one. Without a frame or view nothing
// happens.
void RepaintFrameView(VellumReader* window) {
  if (VellumPDFViewer* frame = CurrentFrame(window))
    if (QWidget* view = frame->GetCurrentViewWidget()) view->update();
}

}  // namespace

// Setters of plain reader switches: log, store, emit.
#define VRAX_SWITCH(Setter, member, signal)                       \
  void VellumReaderActiveX::Setter(bool value) {                  \
    if (!window) return;                                          \
    RF_WriteLog(RF_LOG_READER, #Setter "(%s)", TrueFalse(value)); \
    StoreSwitch(window, window->member, value, false);            \
    emit signal(value);                                           \
  }
// Highlight switches: stored and repainted only when they differ.
#define VRAX_HIGHLIGHT(Setter, member, signal)                    \
  void VellumReaderActiveX::Setter(bool value) {                  \
    if (!window) return;                                          \
    RF_WriteLog(RF_LOG_READER, #Setter "(%s)", TrueFalse(value)); \
    StoreSwitch(window, window->member, value, true);             \
    emit signal(value);                                           \
  }
// Colour setters: with repaint true the value goes through StoreColor(), which skips equal
// colours; with false it is stored and no repaint is requested. Both branches are compiled, so the
// member has to be a uint32_t in either case. The signal follows the store, so a slot that reads
// the property back sees the new value, and it is emitted even when the colour did not change.
#define VRAX_COLOR(Setter, member, signal, repaint)                           \
  void VellumReaderActiveX::Setter(const QColor& value) {                     \
    if (!window) return;                                                      \
    RF_WriteLog(RF_LOG_READER, #Setter "(%s)", ColorText(value).constData()); \
    if (repaint)                                                              \
      StoreColor(window, window->member, value);                              \
    else                                                                      \
      window->member = Pack(value);                                           \
    emit signal(value);                                                       \
  }
// Switches kept in the CRF_App object instead of the reader. The setter still does nothing without
// a reader, but with a reader and no application object it logs and emits without storing.
#define VRAX_APP_SWITCH(Setter, member, signal)                   \
  void VellumReaderActiveX::Setter(bool value) {                  \
    if (!window) return;                                          \
    RF_WriteLog(RF_LOG_READER, #Setter "(%s)", TrueFalse(value)); \
    if (CRF_App* app = RF_GetApp()) app->member = value ? 1 : 0;  \
    emit signal(value);                                           \
  }

// ---- getters

bool VellumReaderActiveX::visible() const { return isVisible(); }
// Getters backed by the reader accept a null window and answer with a neutral value: false, 0, an
// empty text or an invalid colour. A caller cannot tell that answer from a real false or 0.
bool VellumReaderActiveX::showMenu() const { return window && window->IsMenuVisible(); }
bool VellumReaderActiveX::showToolbars() const { return window && window->AreToolbarsVisible(); }
bool VellumReaderActiveX::showNavigateBar() const { return window && window->IsNavigateBarVisible() != 0; }
// There is no separate flag for the panel: any navigate mode other than 0 counts as shown.
bool VellumReaderActiveX::showNavigatePanel() const { return window && window->GetNavigateMode() != 0; }
int VellumReaderActiveX::navigateMode() const { return window ? window->GetNavigateMode() : 0; }
bool VellumReaderActiveX::showRightPanel() const { return window && window->IsCapturePanelVisible(); }

// The name is asked from the tool handler that is active in the current document, so it can change
// with the document. The bytes are read in the local 8-bit encoding, the same one
// put_CurrentTool() uses for its lookup.
QString VellumReaderActiveX::currentTool() const {
  CRF_Document* document = CurrentDocument(window);
  IRF_ToolHandler* tool = document ? document->GetCurrentToolHandler() : nullptr;
  if (!tool) return QString();
  vl_bytestring name;
  tool->GetName(name);
  return QString::fromLocal8Bit(name.c_str(), name.get_length());
}

bool VellumReaderActiveX::voiceInputMode() const { return window && window->voiceInputMode; }

int VellumReaderActiveX::pageCount() const {
  CRF_Document* document = CurrentDocument(window);
  return document ? document->GetPageCount() : 0;
}

// The view's number is returned as it is, and put_CurrentPage() passes its argument on unchanged
// too, so both use the view's own numbering. Without a frame or view the answer is 0.
int VellumReaderActiveX::currentPage() const {
  VellumPDFViewer* frame = CurrentFrame(window);
  VellumPDFView* view = frame ? frame->GetView() : nullptr;
  return view ? view->GetCurrentPage() : 0;
}

QString VellumReaderActiveX::fileName() const {
  CRF_Document* document = FrameDocument(window);
  if (!document) return QString();
  // The URL wins over the local path when both are set. QUrl::fileName() leaves out directories
  // and the query, so "docs/a.pdf?v=2" gives "a.pdf"; QFileInfo does the same for a path, turning
  // "/tmp/b.pdf" into "b.pdf".
  if (!document->fileURL.is_empty()) return QUrl(Q(document->fileURL)).fileName();
  return QFileInfo(Q(document->path)).fileName();
}

QString VellumReaderActiveX::fileURL() const {
  CRF_Document* document = FrameDocument(window);
  return document ? Q(document->fileURL) : QString();
}

bool VellumReaderActiveX::isModified() const {
  CRF_Document* document = FrameDocument(window);
  return document && document->IsModified();
}

bool VellumReaderActiveX::isAnnotModified() const {
  CRF_Document* document = FrameDocument(window);
  return document && document->annotsModified;
}

// This getter can do real work: for a document without a signature list it may start the
// examination that builds one. With no document or no signature status it answers 0.
int VellumReaderActiveX::signatureCount() const {
  CRF_Document* document = CurrentDocument(window);
  IRF_SignatureStatus* status = document ? RF_GetSignatureStatus(window) : nullptr;
  if (!status) return 0;
  // A null list and an empty list differ: null means that no list exists yet and leads to the
  // examination below, while an empty one is a finished result of 0.
  const QList<IRF_SignatureEntry*>* list = status->GetSignatureList(document);
  // The module examines a document it has not yet seen, unless it is busy
  // with it right now.
  if (!list && !status->IsBuildingSignatureList(document) && status->GetCurrentDocument() != document) {
    // The open event is delivered by hand, and the list is then fetched again because the first
    // pointer was null. If it is still null afterwards, the count is 0. The two tests above keep a
    // call made during an examination from starting another one.
    if (IRF_DocEventHandler* handler = status->GetSignatureEventHandler()) handler->OnDocOpened(document);
    list = status->GetSignatureList(document);
  }
  return list ? list->size() : 0;
}

int VellumReaderActiveX::attachmentCount() const {
  CRF_Document* document = CurrentDocument(window);
  if (!document) return 0;
  // The two failures are kept apart: 0 without a current document, -1 when a document exists but
  // has no PDF document behind it. Callers have to expect the negative value.
  if (!document->GetPDFDocument()) return -1;
  pdf_embedded_files files(document->GetPDFDocument());
  pdf_name_list names;
  return files.get_names(names);
}

// The count comes from the engine's form, reached through the framework's form object. Each step
// may be null, and a missing link gives 0, the same answer as a form without fields.
int VellumReaderActiveX::fieldCount() const {
  CRF_Document* document = CurrentDocument(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetEngineForm() : nullptr;
  return engine ? engine->count_fields() : 0;
}

bool VellumReaderActiveX::readOnly() const {
  // Read-only is derived, not stored: all four permissions have to be 0. A pending unlock also
  // makes the answer false, even while the permissions are still 0.
  return window && !window->editFormPermission && !window->editAnnotPermission &&
         !window->editSignPermission && !window->markPermission && !window->unlockPending;
}

bool VellumReaderActiveX::markOnly() const {
  // This needs the mark permission, which readOnly() needs to be absent, so the two can never be
  // true together. With any of the three edit permissions set the answer is false.
  return window && window->markPermission && !window->editFormPermission && !window->editAnnotPermission &&
         !window->editSignPermission;
}

// An alias: put_QrOnly() also works through the mark-only state, so the two properties always read
// the same.
bool VellumReaderActiveX::qrOnly() const { return markOnly(); }
bool VellumReaderActiveX::formLocked() const { return window && window->formLocked; }
bool VellumReaderActiveX::enableCopy() const { return window && window->enableCopy; }
bool VellumReaderActiveX::enablePrint() const { return window && window->enablePrint; }
bool VellumReaderActiveX::fullScreen() const { return window && window->fullScreen; }
QString VellumReaderActiveX::defaultTool() const {
  return window ? QString::fromLocal8Bit(window->defaultTool) : QString();
}
bool VellumReaderActiveX::autoPrompt() const { return window && window->autoPrompt; }
bool VellumReaderActiveX::verifyCertWhenSign() const { return window && window->verifyCertWhenSign; }
bool VellumReaderActiveX::autoSaveWhenSign() const { return window && window->autoSaveWhenSign; }
bool VellumReaderActiveX::enableSignatureVerify() const { return window && window->enableSignatureVerify; }
bool VellumReaderActiveX::enableAutoVerifySignatures() const {
  return window && window->enableAutoVerifySignatures;
}
bool VellumReaderActiveX::enableHighlight() const { return window && window->enableHighlight; }
// The reader keeps colours packed in an integer and they are unpacked on each read. Without a
// reader the result is an invalid QColor, which isValid() tells apart from black.
QColor VellumReaderActiveX::highlightColor() const {
  return window ? Unpack(window->highlightColor) : QColor();
}
bool VellumReaderActiveX::enableSignatureHighlight() const {
  return window && window->enableSignatureHighlight;
}
QColor VellumReaderActiveX::signatureHighlightColor() const {
  return window ? Unpack(window->signatureHighlightColor) : QColor();
}
bool VellumReaderActiveX::enableDataCheckHighlight() const {
  return window && window->enableDataCheckHighlight;
}
QColor VellumReaderActiveX::dataCheckHighlightColor() const {
  return window ? Unpack(window->dataCheckHighlightColor) : QColor();
}
bool VellumReaderActiveX::enableMarkHighlight() const { return window && window->enableMarkHighlight; }
QColor VellumReaderActiveX::markHighlightColor() const {
  return window ? Unpack(window->markHighlightColor) : QColor();
}
int VellumReaderActiveX::markMode() const { return window ? window->markMode : 0; }
bool VellumReaderActiveX::markFirst() const { return window && window->markFirst; }
bool VellumReaderActiveX::enableMouseOverHighlight() const {
  return window && window->enableMouseOverHighlight;
}
QColor VellumReaderActiveX::mouseOverHighlightColor() const {
  return window ? Unpack(window->mouseOverHighlightColor) : QColor();
}
QColor VellumReaderActiveX::commentColor() const { return QColor(); }
// The tip settings live in the CRF_App object, so these getters and their setters need no reader,
// only an application object.
QColor VellumReaderActiveX::tipColor() const {
  const CRF_App* app = RF_GetApp();
  return app ? app->tipColor : QColor();
}
QColor VellumReaderActiveX::tipBackgroundColor() const {
  const CRF_App* app = RF_GetApp();
  return app ? app->tipBackgroundColor : QColor();
}
float VellumReaderActiveX::tipFontSize() const {
  const CRF_App* app = RF_GetApp();
  return app ? app->tipFontSize : 0.0f;
}
bool VellumReaderActiveX::defaultSignWithDate() const { return window && window->defaultSignWithDate; }
bool VellumReaderActiveX::defaultHWSignWithDate() const { return window && window->defaultHWSignWithDate; }
bool VellumReaderActiveX::enablePastDate() const { return window && window->enablePastDate; }
bool VellumReaderActiveX::enableFutureDate() const { return window && window->enableFutureDate; }
bool VellumReaderActiveX::promptUnfilled() const { return window && window->promptUnfilled; }
QString VellumReaderActiveX::promptUnfilledMessage() const {
  return window ? window->promptUnfilledMessage : QString();
}

// Writes the list as a JSON array of strings, whatever types the setter was given: after [1, true]
// it reads back as "1" and "true". An empty list gives an empty array, while a missing reader
// gives an empty text, which is not valid JSON.
QString VellumReaderActiveX::signatureReasons() const {
  if (!window) return QString();
  Json::Value list(Json::arrayValue);
  for (const QString& reason : window->signatureReasons) list.append(reason.toStdString());
  Json::StyledWriter writer;
  return QString::fromStdString(writer.write(list));
}

QString VellumReaderActiveX::certifyNumber() const { return window ? Q(window->certifyNumber) : QString(); }
bool VellumReaderActiveX::certifyNumberReadOnly() const { return window && window->certifyNumberReadOnly; }
QColor VellumReaderActiveX::maskColor() const { return window ? Unpack(window->maskColor) : QColor(); }
bool VellumReaderActiveX::cacheUserPass() const { return window && window->cacheUserPass; }
bool VellumReaderActiveX::cachePassForOthers() const { return window && window->cachePassForOthers; }
// The value belongs to the application object, but the getter also asks for a reader, matching the
// setters made by VRAX_APP_SWITCH. Without a reader it reads false even if the stored switch is
// on.
bool VellumReaderActiveX::encryptLog() const {
  const CRF_App* app = RF_GetApp();
  return window && app && app->encryptLog;
}
bool VellumReaderActiveX::enableEventLog() const {
  const CRF_App* app = RF_GetApp();
  return window && app && app->enableEventLog;
}
bool VellumReaderActiveX::enableFileAuditLogExceptSign() const {
  const CRF_App* app = RF_GetApp();
  return window && app && app->enableFileAuditLogExceptSign;
}
bool VellumReaderActiveX::enableStrongAudit() const {
  const CRF_App* app = RF_GetApp();
  return window && app && app->enableStrongAudit;
}
bool VellumReaderActiveX::autoSave() const { return window && window->autoSave; }
bool VellumReaderActiveX::silentUpload() const { return window && window->silentUpload; }
bool VellumReaderActiveX::uploadASRAfterSaveSuccess() const {
  return window && window->uploadASRAfterSaveSuccess;
}
bool VellumReaderActiveX::fieldMultiSelect() const { return window && window->fieldMultiSelect; }
QColor VellumReaderActiveX::fieldSelectedColor() const {
  return window ? Unpack(window->fieldSelectedColor) : QColor();
}
QColor VellumReaderActiveX::frozenHighlightColor() const {
  return window ? Unpack(window->frozenHighlightColor) : QColor();
}
bool VellumReaderActiveX::disableClearHandwriting() const {
  return window && window->disableClearHandwriting;
}
bool VellumReaderActiveX::disableClearSignature() const { return window && window->disableClearSignature; }
int VellumReaderActiveX::signatureAppearanceMode() const {
  return window ? window->signatureAppearanceMode : 0;
}
bool VellumReaderActiveX::enableDSNameForMark() const { return window && window->enableDSNameForMark; }
bool VellumReaderActiveX::enableJSAlert() const { return window && window->enableJSAlert; }
bool VellumReaderActiveX::enableBrowserJSAlert() const { return window && window->enableBrowserJSAlert; }
bool VellumReaderActiveX::enableSystemJS() const { return window && window->enableSystemJS; }
bool VellumReaderActiveX::enableEmbeddedJS() const { return window && window->enableEmbeddedJS; }
bool VellumReaderActiveX::enableBrowserPlaySound() const { return window && window->enableBrowserPlaySound; }
bool VellumReaderActiveX::enableLogicalVerify() const { return window && window->enableLogicalVerify; }
bool VellumReaderActiveX::enableQuery() const { return window && window->enableQuery; }
bool VellumReaderActiveX::showFieldName() const { return window && window->showFieldName; }
bool VellumReaderActiveX::isNA() const { return window && window->isNA; }
QColor VellumReaderActiveX::naHighlightColor() const {
  return window ? Unpack(window->naHighlightColor) : QColor();
}
bool VellumReaderActiveX::enableRequiredHighlight() const {
  return window && window->enableRequiredHighlight;
}

// ---- setters

void VellumReaderActiveX::put_Visbile(bool value) {
  // No reader is needed here, because the call acts on the control's own widget.
  RF_WriteLog(RF_LOG_READER, "put_Visbile(%s)", TrueFalse(value));
  setVisible(value);
  if (value) {
    // raise() lifts the control above overlapping sibling widgets, which making it visible does
    // not do.
    raise();
    show();
  } else {
    hide();
  }
  emit visibleChanged(value);
}

void VellumReaderActiveX::put_ShowMenu(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_ShowMenu(%s)", TrueFalse(value));
  window->ShowMenu(value);
  // The signal carries the requested value; the reader is not asked again whether it took effect.
  // It is also emitted when the value was already set, so a slot that calls the setter again
  // unconditionally would loop.
  emit showMenuChanged(value);
}

void VellumReaderActiveX::put_ShowToolbars(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_ShowToolbars(%s)", TrueFalse(value));
  window->ShowToolbars(value);
  emit showToolbarsChanged(value);
}

void VellumReaderActiveX::put_ShowNavigateBar(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_ShowNavigateBar(%s)", TrueFalse(value));
  window->ShowNavigateBar(value ? 1 : 0);
  emit showNavigateBarChanged(value);
}

void VellumReaderActiveX::put_ShowNavigatePanel(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_ShowNavigatePanel(%s)", TrueFalse(value));
  // Hiding means switching to mode 0, the value that showNavigatePanel() reads as not shown. The
  // mode that was open is not remembered here.
  window->SetNavigateMode(value ? window->GetNavigateMode() : 0, 1);
  emit showNavigatePanelChanged(value);
}

void VellumReaderActiveX::put_NavigateMode(int value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_NavigateMode(%d)", value);
  window->SetNavigateMode(value, 1);
  emit navigateModeChanged(value);
}

void VellumReaderActiveX::put_ShowRightPanel(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_ShowRightPanel(%s)", TrueFalse(value));
  window->SetCapturePanelVisible(value);
  emit showRightPanelChanged(value);
}

// The tool switch raises "currentToolChanged"; the setter emits nothing.
void VellumReaderActiveX::put_CurrentTool(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_CurrentTool(%s)", value.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  if (!document) return;
  // value() with a default looks the tool up without adding an entry to the map. An unknown name
  // yields null and leaves the current tool as it is.
  if (IRF_ToolHandler* tool = document->toolHandlers.value(value.toLocal8Bit(), nullptr))
    document->SetCurrentToolHandler(tool);
}

// The macro expands to a complete method definition, closing brace included, so its uses take no
// semicolon. A setter that has to do more than log, store and emit is written out instead.
VRAX_SWITCH(put_VoiceInputMode, voiceInputMode, voiceInputModeChanged)

void VellumReaderActiveX::put_CurrentPage(int value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_CurrentPage(%d)", value);
  VellumPDFViewer* frame = CurrentFrame(window);
  if (!frame) return;
  // The number is passed on without a range check here. Without a frame the method has already
  // returned silently; with a frame but no view nothing moves, yet the signal below is still
  // emitted.
  if (VellumPDFView* view = frame->GetView()) view->GoToPage(value);
  emit currentPageChanged(value);
}

void VellumReaderActiveX::put_ReadOnly(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_ReadOnly(%s)", TrueFalse(value));
  // The state has to change before the repaint, so that the view is drawn under the new
  // permissions. Only the current frame's view is repainted.
  window->SetReadOnly(value);
  RepaintFrameView(window);
  emit readOnlyChanged(value);
}

void VellumReaderActiveX::put_MarkOnly(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_MarkOnly(%s)", TrueFalse(value));
  // The three edit permissions take the opposite of the argument, while the mark permission is 1
  // either way. True gives edit 0, 0, 0 and mark 1, so markOnly() is true; false gives 1 for all
  // four. Turning it off thus grants everything and does not restore earlier permissions, and
  // after either call readOnly() is false.
  const int edit = value ? 0 : 1;
  window->editFormPermission = window->editAnnotPermission = window->editSignPermission = edit;
  window->markPermission = 1;
  emit markOnlyChanged(value);
}

void VellumReaderActiveX::put_QrOnly(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_QrOnly(%s)", TrueFalse(value));
  // The delegation writes a second log line and emits markOnlyChanged before qrOnlyChanged. A page
  // listening to both signals is therefore told twice about one change.
  put_MarkOnly(value);
  emit qrOnlyChanged(value);
}

VRAX_SWITCH(put_FormLocked, formLocked, formLockedChanged)
VRAX_SWITCH(put_EnableCopy, enableCopy, enableCopyChanged)
VRAX_SWITCH(put_EnablePrint, enablePrint, enablePrintChanged)

void VellumReaderActiveX::put_FullScreen(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_FullScreen(%s)", TrueFalse(value));
  window->SetFullScreen(value);
  emit fullScreenChanged(value);
}

void VellumReaderActiveX::put_DefaultTool(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_DefaultTool(%s)", value.toUtf8().constData());
  // Stored as local 8-bit bytes, which the getter decodes the same way; characters outside that
  // encoding do not survive. The name is not checked against the known tools, and the current tool
  // is not switched.
  window->defaultTool = value.toLocal8Bit();
  emit defaultToolChanged(value);
}

void VellumReaderActiveX::put_AutoPrompt(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_AutoPrompt(%s)", TrueFalse(value));
  window->autoPrompt = value ? 1 : 0;
  // Switching prompts off also takes down the tip of the current document's view, which the flag
  // alone would not do. Switching them on only stores the flag and shows nothing here.
  if (!value)
    if (CRF_Document* document = CurrentDocument(window))
      if (CRF_DocView* view = document->GetDocView()) view->ShowDocumentTip(false);
  emit autoPromptChanged(value);
}

VRAX_SWITCH(put_VerifyCertWhenSign, verifyCertWhenSign, verifyCertWhenSignChanged)
VRAX_SWITCH(put_AutoSaveWhenSign, autoSaveWhenSign, autoSaveWhenSignChanged)
VRAX_SWITCH(put_EnableSignatureVerify, enableSignatureVerify, enableSignatureVerifyChanged)
VRAX_SWITCH(put_EnableAutoVerifySignatures, enableAutoVerifySignatures, enableAutoVerifySignaturesChanged)

void VellumReaderActiveX::put_EnableHighlight(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_EnableHighlight(%s)", TrueFalse(value));
  // The reader's own setter does the work instead of StoreSwitch(), so this method neither
  // compares the value nor asks for a repaint itself.
  window->SetEnableHighlight(value ? 1 : 0);
  emit enableHighlightChanged(value);
}

// The highlight colours and switches in this group repaint at once, but only on a real change.
// Setting the same colour twice gives two log lines and two signals, but one repaint at most.
VRAX_COLOR(put_HighlightColor, highlightColor, highlightColorChanged, true)
VRAX_HIGHLIGHT(put_EnableSignatureHighlight, enableSignatureHighlight, enableSignatureHighlightChanged)
VRAX_COLOR(put_SignatureHighlightColor, signatureHighlightColor, signatureHighlightColorChanged, true)
VRAX_HIGHLIGHT(put_EnableDataCheckHighlight, enableDataCheckHighlight, enableDataCheckHighlightChanged)
VRAX_COLOR(put_DataCheckHighlightColor, dataCheckHighlightColor, dataCheckHighlightColorChanged, true)

// Logged under the name the pages' logs have always shown.
void VellumReaderActiveX::put_EnableMarkHighlight(bool value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_EnableQueryHighlight(%s)", TrueFalse(value));
  // Apart from the logged name this is the body of VRAX_HIGHLIGHT. The macro builds the log text
  // from the setter's name, so using it here would change the log.
  StoreSwitch(window, window->enableMarkHighlight, value, true);
  emit enableMarkHighlightChanged(value);
}

VRAX_COLOR(put_MarkHighlightColor, markHighlightColor, markHighlightColorChanged, true)

void VellumReaderActiveX::put_MarkMode(int value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_MarkMode(%d)", value);
  // The mode goes through the reader's method, not straight into the member that markMode() reads.
  // No range is checked here, and the signal carries the argument as given.
  window->SetMarkType(value);
  emit markModeChanged(value);
}

// Neither these switches nor the mouse-over colour ask for a repaint; what is already drawn stays
// until something else causes the view to paint.
VRAX_SWITCH(put_MarkFirst, markFirst, markFirstChanged)
VRAX_SWITCH(put_EnableMouseOverHighlight, enableMouseOverHighlight, enableMouseOverHighlightChanged)
VRAX_COLOR(put_MouseOverHighlightColor, mouseOverHighlightColor, mouseOverHighlightColorChanged, false)

void VellumReaderActiveX::put_CommentColor(const QColor& value) {
  RF_WriteLog(RF_LOG_READER, "put_CommentColor(%s)", ColorText(value).constData());
  emit commentColorChanged(value);
}

void VellumReaderActiveX::put_TipColor(const QColor& value) {
  RF_WriteLog(RF_LOG_READER, "put_TipColor(%s)", ColorText(value).constData());
  if (CRF_App* app = RF_GetApp()) {
    // Rebuilding the colour from its three channels drops any transparency, so the stored colour
    // is opaque. An invalid QColor has channels of 0 and is therefore stored as black, while the
    // signal still carries the colour as it was passed.
    app->tipColor = QColor(value.red(), value.green(), value.blue());
    // This has to come after the store, since the style rule is built from the fields of the
    // application object. Setting an application-wide style sheet restyles the existing widgets,
    // so each tip setter costs more than a plain store.
    ApplyTipStyleSheet(*app);
  }
  emit tipColorChanged(value);
}

void VellumReaderActiveX::put_TipBackgroundColor(const QColor& value) {
  RF_WriteLog(RF_LOG_READER, "put_TipBackgroundColor(%s)", ColorText(value).constData());
  if (CRF_App* app = RF_GetApp()) {
    app->tipBackgroundColor = QColor(value.red(), value.green(), value.blue());
    ApplyTipStyleSheet(*app);
  }
  emit tipBackgroundColorChanged(value);
}

void VellumReaderActiveX::put_TipFontSize(float value) {
  RF_WriteLog(RF_LOG_READER, "put_TipFontSize(%f)", static_cast<double>(value));
  if (CRF_App* app = RF_GetApp()) {
    // The size is in points and is stored without a range check; it goes into the style rule as it
    // is.
    app->tipFontSize = value;
    ApplyTipStyleSheet(*app);
  }
  emit tipFontSizeChanged(value);
}

VRAX_SWITCH(put_DefaultSignWithDate, defaultSignWithDate, defaultSignWithDateChanged)
VRAX_SWITCH(put_DefaultHWSignWithDate, defaultHWSignWithDate, defaultHWSignWithDateChanged)
VRAX_SWITCH(put_EnablePastDate, enablePastDate, enablePastDateChanged)
VRAX_SWITCH(put_EnableFutureDate, enableFutureDate, enableFutureDateChanged)
VRAX_SWITCH(put_PromptUnfilled, promptUnfilled, promptUnfilledChanged)

void VellumReaderActiveX::put_PromptUnfilledMessage(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_PromptUnfilledMessage(%s)", value.toUtf8().constData());
  // The text is kept in two places: the reader's copy answers the getter, the module's copy feeds
  // the prompt. Both have to be set together or they drift apart. If the module is not registered
  // or has another type, the cast gives null and only the reader's copy changes.
  window->promptUnfilledMessage = value;
  // The signing prompt reads its head line from the signature module.
  if (auto* module = dynamic_cast<CSG_Module*>(window->modules.value("module_signature", nullptr)))
    module->promptUnfilledMessage = value;
  emit promptUnfilledMessageChanged(value);
}

void VellumReaderActiveX::put_SignatureReasons(const QString& value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_SignatureReasons(%s)", value.toUtf8().constData());
  Json::Value root;
  // Malformed text and any top-level value other than an array or null are refused: the old
  // reasons stay and no signal is emitted. A single string such as "ok" has to be wrapped in an
  // array.
  if (!ParseJson(value, root) || !(root.isArray() || root.isNull())) return;
  QStringList reasons;
  // Each element becomes one reason: [3, 1.5, true, "ok", null] gives "3", "1.500000", "true",
  // "ok" and an empty text. The reasons gather in a local list first, so the reader's list is
  // replaced in one step.
  if (root.isArray())
    for (const Json::Value& element : root) reasons.append(QString::fromStdString(ElementText(element)));
  // Null and [] both end here, so an empty input keeps the present reasons instead of clearing
  // them.
  if (reasons.isEmpty()) return;
  window->signatureReasons = reasons;
  // The signal passes on the caller's JSON text, whereas the getter returns a newly written array;
  // the two can differ in layout and element types.
  emit signatureReasonsChanged(value);
}

// The certify number and its lock write no log line.
void VellumReaderActiveX::put_CertifyNumber(const QString& value) {
  if (!window) return;
  window->certifyNumber = W(value);
  emit certifyNumberChanged(value);
}

void VellumReaderActiveX::put_CertifyNumberReadOnly(bool value) {
  if (!window) return;
  window->certifyNumberReadOnly = value ? 1 : 0;
  emit certifyNumberReadOnlyChanged(value);
}

// Mask, selection and frozen colours are stored without a repaint. The VRAX_APP_SWITCH entries
// below write to the application object, where their getters also look, and the remaining switches
// belong to the reader.
VRAX_COLOR(put_MaskColor, maskColor, maskColorChanged, false)
VRAX_SWITCH(put_CacheUserPass, cacheUserPass, cacheUserPassChanged)
VRAX_SWITCH(put_CachePassForOthers, cachePassForOthers, cachePassForOthersChanged)
VRAX_APP_SWITCH(put_EncryptLog, encryptLog, encryptLogChanged)
VRAX_APP_SWITCH(put_EnableEventLog, enableEventLog, enableEventLogChanged)
VRAX_APP_SWITCH(put_EnableFileAuditLogExceptSign, enableFileAuditLogExceptSign,
                enableFileAuditLogExceptSignChanged)
VRAX_APP_SWITCH(put_EnableStrongAudit, enableStrongAudit, enableStrongAuditChanged)
VRAX_SWITCH(put_AutoSave, autoSave, autoSaveChanged)
VRAX_SWITCH(put_SilentUpload, silentUpload, silentUploadChanged)
VRAX_SWITCH(put_UploadASRAfterSaveSuccess, uploadASRAfterSaveSuccess, uploadASRAfterSaveSuccessChanged)
VRAX_SWITCH(put_FieldMultiSelect, fieldMultiSelect, fieldMultiSelectChanged)
VRAX_COLOR(put_FieldSelectedColor, fieldSelectedColor, fieldSelectedColorChanged, false)
VRAX_COLOR(put_FrozenHighlightColor, frozenHighlightColor, frozenHighlightColorChanged, false)
VRAX_SWITCH(put_DisableClearHandwriting, disableClearHandwriting, disableClearHandwritingChanged)
VRAX_SWITCH(put_DisableClearSignature, disableClearSignature, disableClearSignatureChanged)

void VellumReaderActiveX::put_SignatureAppearanceMode(int value) {
  if (!window) return;
  RF_WriteLog(RF_LOG_READER, "put_SignatureAppearanceMode(%d)", value);
  // Any integer is accepted and stored unchanged; the getter returns it as it is, or 0 without a
  // reader.
  window->signatureAppearanceMode = value;
  emit signatureAppearanceModeChanged(value);
}

// The last two entries differ in their effect on the screen: the NA colour is only stored, while
// the required-field switch repaints when its value changes.
VRAX_SWITCH(put_EnableDSNameForMark, enableDSNameForMark, enableDSNameForMarkChanged)
VRAX_SWITCH(put_EnableSystemJS, enableSystemJS, enableSystemJSChanged)
VRAX_SWITCH(put_EnableEmbeddedJS, enableEmbeddedJS, enableEmbeddedJSChanged)
VRAX_SWITCH(put_EnableJSAlert, enableJSAlert, enableJSAlertChanged)
VRAX_SWITCH(put_EnableBrowserJSAlert, enableBrowserJSAlert, enableBrowserJSAlertChanged)
VRAX_SWITCH(put_EnableBrowserPlaySound, enableBrowserPlaySound, enableBrowserPlaySoundChanged)
VRAX_SWITCH(put_EnableLogicalVerify, enableLogicalVerify, enableLogicalVerifyChanged)
VRAX_SWITCH(put_EnableQuery, enableQuery, enableQueryChanged)
VRAX_SWITCH(put_ShowFieldName, showFieldName, showFieldNameChanged)
VRAX_SWITCH(put_IsNA, isNA, isNAChanged)
VRAX_COLOR(put_NAHighlightColor, naHighlightColor, naHighlightColorChanged, false)
VRAX_HIGHLIGHT(put_EnableRequiredHighlight, enableRequiredHighlight, enableRequiredHighlightChanged)
