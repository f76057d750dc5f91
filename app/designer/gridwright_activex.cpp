/*
 * Embeds the designer window in a plain widget and offers it to a page or native host as
 * properties, methods and signals. Most calls log themselves, check that the window or a current
 * document exists, and then act on it or forward to the window; setters finish by emitting their
 * change signal. A setter that downloads does so inside Waiting, which marks the object busy;
 * calls guarded by Defer that arrive meanwhile are queued and run in order once the event loop is
 * reached again. Events travel the other way, from the reader through HostEvent to FireEvent,
 * which turns them into signals.
 */
#include "app/designer/gridwright_activex.h"

#include <json/json.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPixmap>
#include <QTimer>
#include <mutex>

#include "app/designer/gridwright.h"
#include "app/designer/vellum_pdf_designer.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_field_json.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/network/rf_server_requests.h"
#include "reader/framework/serverdata/rf_data_spec_update.h"
#include "reader/framework/serverdata/rf_dict_config.h"
#include "reader/framework/serverdata/rf_global_var_set.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

// The length is passed along, so the conversion does not stop at a null character inside the text.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring W(const QString& text) { return RF_QStringToWideString(text); }
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// A URL argument as the log shows it: scrambled while encryptLog is on.
QByteArray LogUrl(const QString& url) {
  // Without an app object there is no setting to ask, and the URL is logged as it stands. The
  // returned bytes are a temporary, so callers use constData() within the logging call itself.
  const CRF_App* app = RF_GetApp();
  return (app && app->encryptLog ? RF_ScrambleForLog(url) : url).toUtf8();
}

// The cast is valid only because the constructor registers its own this pointer, of exactly this
// type, as the user data.
void HostEvent(void* userData, const QString& event, const QStringList& arguments) {
  static_cast<GridwrightActiveX*>(userData)->FireEvent(event, arguments);
}

// Null without a window, a frame or a document. During a preview the result can be the in-memory
// copy; callers that need the template follow sourceDocument until it is null.
CRF_Document* Current(Gridwright* window) {
  return window && window->CurrentFrame() ? window->CurrentFrame()->GetDocument() : nullptr;
}

}  // namespace

GridwrightActiveX::GridwrightActiveX(QWidget* parent) : QWidget(parent) {
  window = new Gridwright(this);
  // Registered before anything else is set up, so events raised while the rest of the constructor
  // runs already reach FireEvent.
  window->SetHostCallback(&HostEvent, this);
  // Whatever ends the preview (Save, Open, a closed or switched frame)
  // tells the page, not only the property.
  connect(window, &Gridwright::previewModeChanged, this, &GridwrightActiveX::previewModeChanged);
  // A QMainWindow makes itself a top-level window even when it has a parent. Plain widget flags
  // turn it into a child that the layout below can place.
  window->setWindowFlags(Qt::Widget);
  // The window can open dropped files by itself; embedded, it leaves drops alone.
  window->setAcceptDrops(false);
  layout = new QHBoxLayout();
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(window);
  setLayout(layout);
  // Handles events that are already pending before the constructor returns, so slots and event
  // handlers can run at this point; the layout and the window have to be complete by now.
  QCoreApplication::processEvents();
  const CRF_App* app = RF_GetApp();
  RF_WriteLog(RF_LOG_CONFIG, "%s", app ? app->applicationFolder.toUtf8().constData() : "");
}

GridwrightActiveX::~GridwrightActiveX() {
  if (window) {
    // The callback goes first: close() can still raise events, and they must not reach an object
    // that is being destroyed. The window is then deleted here, ahead of the base class's own
    // deletion of children.
    window->SetHostCallback(nullptr, nullptr);
    window->close();
    delete window;
    window = nullptr;
  }
}

// Returns true when the call was queued, and the caller must then return at once. The queued
// closure calls the same method again, so it has to capture its arguments by value: the references
// are gone by the time it runs. A bool method answers false for a queued call, and the result of
// the later run is dropped.
bool GridwrightActiveX::Defer(std::function<void()> call) {
  if (!busy) return false;
  queued.append(std::move(call));
  return true;
}

// Runs a blocking step during which the page may call in again. busy is a counter and not a flag,
// because waits can nest: with an outer and an inner wait it goes 1, 2, 1, 0, and only the step to
// 0 releases the queue.
void GridwrightActiveX::Waiting(const std::function<void()>& wait) {
  ++busy;
  wait();
  --busy;
  // The zero timer lets the setter that waited finish, with its change signal, before queued calls
  // run. Having this object as context cancels the timer if the object dies first. Each call is
  // taken off the list before it runs, so a nested run of the loop cannot repeat it.
  if (!busy && !queued.isEmpty())
    QTimer::singleShot(0, this, [this] {
      // Each call may wait again and queue more; those run after it.
      while (!busy && !queued.isEmpty()) queued.takeFirst()();
    });
}

// Sends both current values whether or not they changed, so receivers must accept repeats.
void GridwrightActiveX::EmitModifiedStates() {
  emit isModifiedChanged(isModified());
  emit isAnnotModifiedChanged(isAnnotModified());
}

// Only the two event names below become signals; others end in the log. The arguments are not
// used, since the states are read afresh from the current document.
void GridwrightActiveX::FireEvent(const QString& event, const QStringList&) {
  RF_WriteLog(RF_LOG_CONFIG, "FireEvent(%s)", event.toUtf8().constData());
  if (event == QLatin1String("documentReady")) {
    // The states go out ahead of documentReady, so a page that reacts to that signal already has
    // them.
    EmitModifiedStates();
    emit documentReady();
  } else if (event == QLatin1String("isModifiedChanged")) {
    EmitModifiedStates();
  }
}

// ---- properties

QString GridwrightActiveX::version() const {
  const CRF_App* app = RF_GetApp();
  return app ? app->applicationVersion : QString();
}
QString GridwrightActiveX::userID() const { return window ? Q(window->userId) : QString(); }
QString GridwrightActiveX::userName() const { return window ? Q(window->userName) : QString(); }
bool GridwrightActiveX::isModified() const {
  CRF_Document* document = Current(window);
  return document && document->IsModified();
}
bool GridwrightActiveX::isAnnotModified() const {
  CRF_Document* document = Current(window);
  return document && document->annotsModified;
}
QString GridwrightActiveX::defaultFont() const { return window ? Q(RF_GetDefaultFontName()) : QString(); }
// The cast drops a fraction: a default size of 10.5 is reported as 10.
int GridwrightActiveX::defaultFontSize() const {
  return window ? static_cast<int>(RF_GetDefaultFontSize()) : 0;
}
QColor GridwrightActiveX::dataSpecHighlightColor() const {
  if (!window) return QColor();
  // The colour is stored with red in the lowest byte and blue in the third. For example 0xCC6633
  // gives red 0x33, green 0x66 and blue 0xCC. put_DataSpecHighlightColor packs in the same order,
  // and the two must stay in step.
  const uint32_t bgr = window->highlightColor;
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF, 255);
}
bool GridwrightActiveX::encryptLog() const {
  const CRF_App* app = RF_GetApp();
  return window && app && app->encryptLog;
}
bool GridwrightActiveX::enableEventLog() const {
  const CRF_App* app = RF_GetApp();
  return window && app && app->enableEventLog;
}
bool GridwrightActiveX::previewMode() const { return window && window->IsPreviewMode(); }
int GridwrightActiveX::networkTimeout() const {
  const CRF_App* app = RF_GetApp();
  return window && app ? app->networkTimeout : 0;
}
// Answers with the upload URL of the open document, not with the value put_SURL stored; that value
// is handed over by OpenURL.
QString GridwrightActiveX::sURL() const {
  CRF_Document* document = Current(window);
  if (!document) return QString();
  // A preview copy answers with the template's save URL.
  while (document->sourceDocument) document = document->sourceDocument;
  return Q(document->uploadURL);
}
QString GridwrightActiveX::tURL() const { return window ? tUrl : QString(); }
QString GridwrightActiveX::fcURL() const { return window ? fcUrl : QString(); }

// ---- methods

void GridwrightActiveX::SetVisible(bool visible) {
  RF_WriteLog(RF_LOG_CONFIG, "SetVisible(%s)", TrueFalse(visible));
  CRF_App* app = RF_GetApp();
  if (!app || !window) return;
  // The embedding application shows or hides the view through this hook; this widget does not
  // change its own visibility here.
  if (app->visibilityHook) app->visibilityHook(app->visibilityHookData, QStringLiteral("config"), visible);
  // Showing the view also makes its window the app's active reader, unless it is that already.
  // Hiding leaves the active reader as it is.
  if (visible && app->activeReader != window) app->ActivateReader(window);
}

void GridwrightActiveX::SetGeometry(int left, int top, int width, int height) {
  RF_WriteLog(RF_LOG_CONFIG, "SetGeometry(%d, %d, %d, %d)", left, top, width, height);
  CRF_App* app = RF_GetApp();
  if (!app || !app->geometryHook) return;
  auto scale = [app](int value) {
    const double scaled = value * static_cast<double>(app->hostScale);
    // Rounds half away from zero, since the cast alone cuts toward zero. With a scale of 1.5, 5
    // becomes 7.5 and then 8, and -5 becomes -7.5 and then -8; adding 0.5 to the negative value
    // would give -7.
    return static_cast<int>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  };
  app->geometryHook(app->geometryHookData, QStringLiteral("config"), scale(left), scale(top), scale(width),
                    scale(height));
}

QString GridwrightActiveX::GetThumbnail() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Renders this widget with the embedded window into a PNG held in memory. The result is bare
  // Base64 text without a data prefix, and as Base64 is ASCII the Latin-1 conversion loses
  // nothing.
  grab().save(&buffer, "PNG");
  return QString::fromLatin1(bytes.toBase64());
}

void GridwrightActiveX::Reset() {
  if (Defer([this] { Reset(); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "Reset()");
  // Only the native hosts' connections: cutting every receiver also cut the
  // WebChannel publisher's, and a page asks for a signal only once.
  for (const QMetaObject::Connection& connection : hostConnections) disconnect(connection);
  // The handles are dead after the loop; clearing the list keeps a later Reset from going over
  // them again.
  hostConnections.clear();
  if (!window) return;
  // Leaving the preview tells it once; in design state Reset tells it.
  const bool previewing = window->IsPreviewMode();
  // The preview is left before the reader is reset, so that its frame returns to the design view
  // while the reader's state is still in place.
  if (previewing) window->SetPreviewMode(false);
  // The qualified name runs the base class's reset itself, without virtual dispatch.
  window->CRF_Reader::Reset();
  // Puts the design state back after the base reset: restricted mode on, the pending-edit flag set
  // and the four edit permissions clear. IsPreviewMode() reads restricted, so a 0 here would count
  // as a preview.
  window->restricted = 1;
  window->unlockPending = 1;
  window->editFormPermission = window->editAnnotPermission = window->editSignPermission = window->markPermission = 0;
  window->SetReadOnly(false);
  // Together with the branch above, the page hears false once: SetPreviewMode told it if a preview
  // was on, this line tells it otherwise.
  if (!previewing) emit previewModeChanged(false);
}

void GridwrightActiveX::ExitEditMode() {
  RF_WriteLog(RF_LOG_CONFIG, "ExitEditMode()");
  // Taking the focus away from the annotation is what ends editing; without a document there is
  // nothing to do.
  if (CRF_Document* document = Current(window)) document->SetFocusAnnot(nullptr);
}

bool GridwrightActiveX::OpenFile(const QString& requested) {
  if (Defer([this, requested] { OpenFile(requested); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "OpenFile(%s)", requested.toUtf8().constData());
  if (!window) return false;
  QString path = requested;
  // An empty path asks the user, and cancelling returns false. A path picked in the dialog goes
  // through the same file check as one passed in.
  if (path.isEmpty()) {
    path = QDir::toNativeSeparators(
        RF_GetOpenFileName(window, tr("Open"), QStringLiteral("."), QStringLiteral("PDF File(*.pdf)")));
    if (path.isEmpty()) return false;
  }
  // A page reaches this over the local channel: only an existing regular file.
  const QFileInfo info(path);
  // A folder or a missing path stops here. QFileInfo follows links, so a link to a regular file
  // passes.
  if (!info.exists() || !info.isFile()) {
    RF_WriteLog(RF_LOG_CONFIG, "OpenFile refused: not a regular file: %s", path.toUtf8().constData());
    return false;
  }
  return window->OpenFile(path, 0) != 0;
}

bool GridwrightActiveX::CloseFile() {
  if (Defer([this] { CloseFile(); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "CloseFile()");
  RF_ClosePopupWidgets();
  CRF_Document* document = Current(window);
  // With no document open nothing is cleared: the dictionaries and the specification stay as they
  // are.
  if (!document) return false;
  while (document->sourceDocument) document = document->sourceDocument;
  // Closing the previewed template ends the preview (told by the window).
  const bool closed = window->CloseDocumentWindow(document) != 0;
  if (window->dataSpec) {
    // The inner block limits the lock to clearing the lists; it is released before the
    // specification is replaced.
    std::lock_guard<std::recursive_mutex> lock(window->dataSpec->mutex);
    window->dataSpec->optionLists.clear();
  }
  // An empty object and not empty text, because ImportDataSpec refuses empty text and would keep
  // the old specification.
  window->ImportDataSpec(QStringLiteral("{}"));
  // Read after the close, so the values describe the frame that is current now, or are both false
  // when none is left.
  EmitModifiedStates();
  return closed;
}

bool GridwrightActiveX::OpenURL(const QString& url) {
  if (Defer([this, url] { OpenURL(url); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "OpenURL(%s)", LogUrl(url).constData());
  if (!window) return false;
  // SetVisible also makes this window the active reader, and that happens before the document
  // opens.
  if (!window->isVisible()) SetVisible(true);
  // The save URL comes from put_SURL, so a page has to set sURL before it calls OpenURL.
  return window->OpenUrlWithSaveUrl(url, sUrl);
}

bool GridwrightActiveX::SaveURL(const QString& url) {
  if (Defer([this, url] { SaveURL(url); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "SaveURL(%s)", LogUrl(url).constData());
  CRF_Document* document = Current(window);
  if (!document) return false;
  // Pending changes are written locally first, and a failed write stops the upload. An unmodified
  // document is uploaded only while needSave is set; otherwise there is nothing to send and the
  // answer is false.
  if (document->modified) {
    if (!document->Save()) return false;
  } else if (!document->needSave) {
    return false;
  }
  if (window->SaveURL(url, QString(), 0)) return true;
  // Remembers the missed upload. The local save may already have cleared the modified state, and
  // without needSave the next SaveURL would return false above instead of trying again.
  if (!document->needSave) document->SetNeedSave(1);
  return false;
}

bool GridwrightActiveX::Save() {
  if (Defer([this] { Save(); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "Save()");
  if (!window) return false;
  // Leaving the preview first makes the template current again, so the save applies to it and not
  // to the copy with sample values.
  if (window->IsPreviewMode()) window->SetPreviewMode(false);
  return window->SaveCurrentDocument() != 0;
}

bool GridwrightActiveX::SaveAs(const QString& requested) {
  if (Defer([this, requested] { SaveAs(requested); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "SaveAs(%s)", requested.toUtf8().constData());
  CRF_Document* document = Current(window);
  if (!document) return false;
  QString path = requested;
  // An empty name opens the save dialog, which proposes the document's URL or, failing that, its
  // path. The chosen name must pass the suffix check too: "visit.PDF" is accepted, "visit.pdf.txt"
  // is not.
  if (path.isEmpty()) {
    const QString proposed = document->fileURL.is_empty() ? Q(document->path) : Q(document->fileURL);
    path = QDir::toNativeSeparators(
        RF_GetSaveFileName(window, tr("Save As"), proposed, QStringLiteral("PDF File(*.pdf)")));
    if (path.isEmpty()) return false;
  }
  // A page reaches this over the local channel: it may write PDF files only.
  if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
    RF_WriteLog(RF_LOG_CONFIG, "SaveAs refused: the name does not end in .pdf: %s", path.toUtf8().constData());
    return false;
  }
  return window->SaveAs(path) != 0;
}

bool GridwrightActiveX::ImportDictData(const QString& json) {
  if (Defer([this, json] { ImportDictData(json); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "ImportDictData");
  if (!window || !window->dataSpec || json.isEmpty()) return false;
  std::map<std::u16string, std::vector<std::u16string>> parsed;
  const QByteArray utf8 = json.toUtf8();
  // Text that does not parse keeps the dictionaries the designer has.
  if (!ParseDictionaryJson(parsed, utf8.constData(), utf8.size())) return false;
  // Parsing is done before the lock is taken, so the mutex covers only the move. Code that locks
  // it sees either the old lists or the complete new ones.
  std::lock_guard<std::recursive_mutex> lock(window->dataSpec->mutex);
  window->dataSpec->optionLists = std::move(parsed);
  return true;
}

bool GridwrightActiveX::ImportDataSpec(const QString& json) {
  if (Defer([this, json] { ImportDataSpec(json); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "ImportDataSpec");
  return window && window->ImportDataSpec(json);
}

QString GridwrightActiveX::GetCurrentField() {
  RF_WriteLog(RF_LOG_CONFIG, "GetCurrentField()");
  CRF_Document* document = Current(window);
  // The current annotation need not be a form widget, hence the checked cast. Nothing selected,
  // another kind of annotation or a widget without a field all give an empty string.
  auto* widget = document ? dynamic_cast<CRF_Widget*>(document->GetCurrentAnnot()) : nullptr;
  pdf_formfield* field = widget && widget->IsWidget() ? widget->GetFormField() : nullptr;
  return field ? Q(field->get_full_name()) : QString();
}

bool GridwrightActiveX::SetCurrentField(const QString& fieldName) {
  if (Defer([this, fieldName] { SetCurrentField(fieldName); })) return false;
  RF_WriteLog(RF_LOG_CONFIG, "SetCurrentField(%s)", fieldName.toUtf8().constData());
  // The preview shows the copy: a field picked in the template behind it
  // would fill the panel over the preview.
  if (window && window->IsPreviewMode()) return false;
  // Each step below yields null when the one before it did, so an empty or unknown name ends at
  // the single test of widget. A field with several controls is selected by its first one.
  CRF_Document* document = Current(window);
  CRF_InterForm* form = document && !fieldName.isEmpty() ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  pdf_formfield* field = engine ? engine->get_field(0, W(fieldName)) : nullptr;
  CRF_Widget* widget = field ? form->GetWidget(field->get_control(0)) : nullptr;
  if (!widget) return false;
  document->SelectAnnot(widget);
  return true;
}

QString GridwrightActiveX::GetAllFieldNames() {
  RF_WriteLog(RF_LOG_CONFIG, "GetAllFieldNames()");
  CRF_Document* document = Current(window);
  if (!document) return QString();
  QList<vl_widestring> names;
  // A document without a form still gives a JSON array, an empty one; an empty string means that
  // no document is open.
  if (CRF_InterForm* form = document->GetInterForm(1)) form->GetAllFieldNames(names);
  Json::Value array(Json::arrayValue);
  for (const vl_widestring& name : names) array.append(name.to_utf8().c_str());
  return QString::fromStdString(RF_StyledJson(array));
}

QString GridwrightActiveX::GetFormData() {
  RF_WriteLog(RF_LOG_CONFIG, "GetFormData()");
  CRF_Document* document = Current(window);
  if (!document) return QString();
  // The frame exists here because Current() found a document through it. The name comes from the
  // title, then the URL, then the path, and only its last part is used: "forms/visit1.pdf" becomes
  // "visit1.pdf".
  QString source = window->CurrentFrame()->title;
  if (source.isEmpty()) source = Q(document->fileURL);
  if (source.isEmpty()) source = Q(document->path);
  const QString fileName = QFileInfo(source).fileName();
  const vl_bytestring xml = BuildFormDataXml(document->GetPDFDocument(), W(fileName));
  return QString::fromUtf8(xml.c_str(), xml.get_length());
}

void GridwrightActiveX::ConfuseFields() {
  if (Defer([this] { ConfuseFields(); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "ConfuseFields()");
  if (window) window->ConfuseFields();
}

void GridwrightActiveX::SyncFieldsByDataSpec() {
  if (Defer([this] { SyncFieldsByDataSpec(); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "SyncFieldsByDataSpec()");
  if (window) window->SyncFieldsByDataSpec();
}

QString GridwrightActiveX::GetFieldsJson() {
  RF_WriteLog(RF_LOG_CONFIG, "GetFieldsJson()");
  CRF_Document* document = Current(window);
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form ? form->GetFieldsJson() : QString();
}

QString GridwrightActiveX::GetFieldJson(const QString& fieldName) {
  RF_WriteLog(RF_LOG_CONFIG, "GetFieldJson(%s)", fieldName.toUtf8().constData());
  return window && !fieldName.isEmpty() ? window->GetFieldJson(fieldName) : QString();
}

// Returns the full path, or an empty string as a refusal, which both callers test. "notes.json"
// and "a..b" pass, "../notes.json" fails on its slash. Both kinds of slash and the colon are
// refused on every platform, and a null character is refused because system calls would end the
// name there.
QString GridwrightActiveX::CacheFile(const QString& name) const {
  // A plain file name only: nothing that leaves the cache folder.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
      name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) ||
      name.contains(QChar(0)))
    return QString();
  return RF_GetAppDataDir() + QStringLiteral("/cache/") + name;
}

QString GridwrightActiveX::GetFileCache(const QString& name) {
  const QString path = CacheFile(name);
  if (path.isEmpty()) return QString();
  QFile file(path);
  // A refused name, a missing or unreadable file and an empty file all give an empty string, so
  // the caller cannot tell them apart.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void GridwrightActiveX::SetFileCache(const QString& name, const QString& content) {
  RF_WriteLog(RF_LOG_CONFIG, "SetFileCache(%s)", name.toUtf8().constData());
  const QString path = CacheFile(name);
  if (path.isEmpty()) return;
  const QString folder = RF_GetAppDataDir() + QStringLiteral("/cache");
  if (!QDir().mkpath(folder)) return;
  // Applied on each call, so a folder that already existed with wider permissions is narrowed to
  // its owner as well.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Empty content deletes the entry; GetFileCache then answers with the same empty string as for a
  // name never stored.
  if (content.isEmpty()) {
    QFile::remove(path);
    return;
  }
  // Put in place by a rename: a link at the name is replaced, not followed.
  if (RF_WriteFileAtomically(path, content.toUtf8(), 0600)) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// ---- setters

void GridwrightActiveX::put_UserID(const QString& value) {
  if (Defer([this, value] { put_UserID(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_UserID(%s)", value.toUtf8().constData());
  if (!window) return;
  window->userId = W(value);
  emit userIDChanged(value);
}

void GridwrightActiveX::put_UserName(const QString& value) {
  if (Defer([this, value] { put_UserName(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_UserName(%s)", value.toUtf8().constData());
  if (!window) return;
  window->userName = W(value);
  emit userNameChanged(value);
}

void GridwrightActiveX::put_DefaultFont(const QString& value) {
  if (Defer([this, value] { put_DefaultFont(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_DefaultFont(%s)", value.toUtf8().constData());
  CRF_App* app = RF_GetApp();
  CRF_Preferences* preferences = app && window ? app->GetPreferences() : nullptr;
  if (!preferences) return;
  // The value goes into the app's preferences and is saved at once; it is not kept in this object
  // or in the window.
  preferences->SetString("app.form.common.font", W(value).view());
  preferences->Save(true);
  emit defaultFontChanged(value);
}

void GridwrightActiveX::put_DefaultFontSize(int value) {
  if (Defer([this, value] { put_DefaultFontSize(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_DefaultFontSize(%d)", value);
  CRF_App* app = RF_GetApp();
  CRF_Preferences* preferences = app && window ? app->GetPreferences() : nullptr;
  if (!preferences) return;
  preferences->SetFloat("app.form.common.fontsize", static_cast<float>(value));
  preferences->Save(true);
  emit defaultFontSizeChanged(value);
}

void GridwrightActiveX::put_DataSpecHighlightColor(const QColor& value) {
  if (Defer([this, value] { put_DataSpecHighlightColor(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_DataSpecHighlightColor(#%02x%02x%02x)", value.red(), value.green(), value.blue());
  if (!window) return;
  // Red goes in the lowest byte: #3366CC becomes 51 + 102 * 256 + 204 * 65536 = 13395507, which is
  // 0xCC6633.
  window->highlightColor = static_cast<uint32_t>(value.red() + value.green() * 256 + value.blue() * 65536);
  emit dataSpecHighlightColorChanged(value);
}

void GridwrightActiveX::put_EncryptLog(bool value) {
  if (Defer([this, value] { put_EncryptLog(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_EncryptLog(%s)", TrueFalse(value));
  CRF_App* app = RF_GetApp();
  if (!app || !window) return;
  // The flag belongs to the app and not to this widget. LogUrl reads it on each call, so URLs
  // logged from here on follow the new value.
  app->encryptLog = value ? 1 : 0;
  emit encryptLogChanged(value);
}

void GridwrightActiveX::put_EnableEventLog(bool value) {
  if (Defer([this, value] { put_EnableEventLog(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_EnableEventLog(%s)", TrueFalse(value));
  CRF_App* app = RF_GetApp();
  if (!app || !window) return;
  app->enableEventLog = value ? 1 : 0;
  emit enableEventLogChanged(value);
}

void GridwrightActiveX::put_PreviewMode(bool value) {
  if (Defer([this, value] { put_PreviewMode(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_PreviewMode(%s)", TrueFalse(value));
  if (!window) return;
  // A change is told by the window; an unchanged state is told here, so
  // each call gives the page the resulting state once.
  const bool before = window->IsPreviewMode();
  // A preview that does not begin leaves the state as it was; asking for true then sends the page
  // false, so its control can fall back.
  window->SetPreviewMode(value);
  if (window->IsPreviewMode() == before) emit previewModeChanged(before);
}

void GridwrightActiveX::put_NetworkTimeout(int value) {
  if (Defer([this, value] { put_NetworkTimeout(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_NetworkTimeout(%d)", value);
  CRF_App* app = RF_GetApp();
  if (!app || !window) return;
  app->networkTimeout = value;
  emit networkTimeoutChanged(value);
}

void GridwrightActiveX::put_SURL(const QString& value) {
  if (Defer([this, value] { put_SURL(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_SURL(%s)", LogUrl(value).constData());
  if (!window) return;
  // Only kept here, for the next OpenURL; a document that is already open keeps its own upload
  // URL.
  sUrl = value;
  emit sURLChanged(value);
}

void GridwrightActiveX::put_TURL(const QString& value) {
  if (Defer([this, value] { put_TURL(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_TURL(%s)", LogUrl(value).constData());
  if (!window) return;
  tUrl = value;
  emit tURLChanged(value);
}

void GridwrightActiveX::put_DCURL(const QString& value) {
  if (Defer([this, value] { put_DCURL(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_DCURL(%s)", LogUrl(value).constData());
  if (!window) return;
  dcUrl = value;
  // An empty URL is stored, but starts no download and sends no signal; the specification stays
  // loaded.
  if (value.isEmpty()) return;
  // Capturing by reference is fine here, as Waiting runs the function before it returns. Closures
  // given to Defer outlive the call and must copy.
  Waiting([&] { UpdateDataSpec(window, value); });
  emit dcURLChanged(value);
}

void GridwrightActiveX::put_FCURL(const QString& value) {
  if (Defer([this, value] { put_FCURL(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_FCURL(%s)", LogUrl(value).constData());
  if (!window) return;
  fcUrl = value;
  emit fcURLChanged(value);
}

void GridwrightActiveX::put_GVURL(const QString& value) {
  if (Defer([this, value] { put_GVURL(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_GVURL(%s)", LogUrl(value).constData());
  if (!window) return;
  gvUrl = value;
  if (value.isEmpty()) return;
  // Calls that arrive during this download are queued, and they run after gvURLChanged has gone
  // out.
  Waiting([&] { UpdateGlobalVarSet(window, value); });
  emit gvURLChanged(value);
}

void GridwrightActiveX::put_DictURL(const QString& value) {
  if (Defer([this, value] { put_DictURL(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_DictURL(%s)", LogUrl(value).constData());
  if (!window) return;
  dictUrl = value;
  if (value.isEmpty()) return;
  std::unique_ptr<CRF_DictConfig::DictionaryMap> loaded;
  Waiting([&] { loaded = CRF_DictConfig::LoadFromURL(window, value); });
  // A failed download keeps the dictionaries the designer has.
  if (loaded && window && window->dataSpec) {
    // Locked only after the download, so a slow server does not hold up other users of the
    // dictionaries.
    std::lock_guard<std::recursive_mutex> lock(window->dataSpec->mutex);
    window->dataSpec->optionLists = std::move(*loaded);
  }
  // Tells that the URL was set, not that its dictionaries were loaded: it is sent after a failed
  // download too.
  emit dictURLChanged(value);
}

void GridwrightActiveX::put_EJSURL(const QString& value) {
  if (Defer([this, value] { put_EJSURL(value); })) return;
  RF_WriteLog(RF_LOG_CONFIG, "put_EJSURL(%s)", LogUrl(value).constData());
  if (!window) return;
  ejsUrl = value;
  // Stays empty for an empty URL and for a failed download, and is stored in either case. A script
  // from an earlier URL therefore never remains beside a new one, unlike the dictionaries, which
  // survive a failure.
  QString text;
  if (!value.isEmpty()) {
    QByteArray data;
    bool ok = false;
    // Only the result 1 counts as success; with any other the received bytes are ignored.
    Waiting([&] { ok = GetServerFileData_Static(value, data, false) == 1; });
    if (ok) text = QString::fromUtf8(data);
  }
  externalScript = text;
  emit ejsURLChanged(value);
}

// The meta-object code of this file's classes belongs to this unit, so the
// plug-in library's own compile of it (with the bindable base) replaces the
// whole unit and nothing of the plain build is linked in beside it.
#include "moc_gridwright_activex.cpp"
