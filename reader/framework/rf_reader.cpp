/*
 * Builds a reader from the module table, gives each document its tool and annotation handlers,
 * passes events to the registered listeners and takes everything it owns down again. Factories and
 * dialogs installed at start-up sit in globals shared by all readers, while modules, handler lists
 * and documents belong to one reader. Handlers are stored under the name they report themselves,
 * and a later one replaces and deletes an earlier one of that name. Teardown runs from the
 * documents to the modules, then to the listeners and resources.
 */
#include "reader/framework/rf_reader.h"

#include <sys/random.h>

#include <QCryptographicHash>
#include <QCursor>
#include <QDebug>
#include <QHostInfo>
#include <QMutexLocker>
#include <QUuid>
#include <algorithm>
#include <cerrno>

#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_system_handler.h"

namespace {

// Read again by GetSystemHandler until a reader has a handler, so installing it late still works;
// readers that already have a handler keep theirs.
RF_SystemHandlerFactory g_systemHandlerFactory = nullptr;

// A random (version 4) UUID from a per-thread pool of the kernel's random
// bytes, refilled 64 UUIDs at a time: every recorded change takes one, and
// drawing each on its own cost a round of the processor's generator.
QUuid RandomUuid() {
  thread_local struct {
    uchar bytes[16 * 64];
    // Starts as used up, so a thread's first call fills the pool: 1024 + 16 > 1024. After a
    // refill, 64 calls take 16 bytes each and the 65th refills.
    size_t used = sizeof bytes;
  } pool;
  if (pool.used + 16 > sizeof pool.bytes) {
    for (size_t filled = 0; filled < sizeof pool.bytes;) {
      // The kernel may hand over fewer bytes than asked, so the loop goes on behind those already
      // filled. An interrupted call is repeated; any other failure falls back to Qt's generator
      // and leaves the pool marked as used up, so the next call tries again.
      const ssize_t got = ::getrandom(pool.bytes + filled, sizeof pool.bytes - filled, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return QUuid::createUuid();
      filled += static_cast<size_t>(got);
    }
    pool.used = 0;
  }
  uchar* bytes = pool.bytes + pool.used;
  // Moved on with every UUID taken, since bytes handed out twice would give the same UUID twice.
  pool.used += 16;
  // Keeps the low four bits and sets the high four to 4: 0xA7 becomes 0x47.
  bytes[6] = static_cast<uchar>((bytes[6] & 0x0F) | 0x40);  // version 4, random
  // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF.
  bytes[8] = static_cast<uchar>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  // fromRawData does not copy, which is enough here: the QUuid takes its own copy of the 16 bytes
  // before the pool is touched again.
  return QUuid::fromRfc4122(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), 16));
}
RF_CoreDialogs g_coreDialogs;

// How the application object reaches its readers: it sits below the reader
// core and sees only this interface.
class ReaderNotifier final : public IRF_ReaderNotifier {
 public:
  // Both calls go straight through the pointer, so the reader must not be null.
  void Activate(CRF_Reader* reader, bool active) override { reader->OnActivate(active); }
  void PreferencesChanged(CRF_Reader* reader, CRF_Preferences* preferences) override {
    reader->OnPreferencesChanged(preferences);
  }
};

vl_widestring ToWide(const QString& text) {
  // The length is passed in UTF-16 units, so a character outside the basic plane counts as two.
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// Deletes what is left in a handler list, last entry first.
template <typename Handler>
void DeleteRemaining(QList<Handler*>& list) {
  while (!list.isEmpty()) {
    // Taken off the list before it is deleted, so a destructor that unregisters its handler no
    // longer finds it. The list is tested anew each round, so it may also shrink meanwhile.
    Handler* handler = list.takeLast();
    delete handler;
  }
}

template <typename Map, typename Handler>
void StoreHandler(Map& map, const vl_bytestring& name, Handler* handler) {
  // The key holds its own copy of the bytes, so the map does not depend on the caller's name.
  const QByteArray key(name.c_str(), name.get_length());
  auto it = map.find(key);
  if (it != map.end()) {
    // The later handler wins; the one it replaces would otherwise be lost.
    if (it.value() != handler) delete it.value();
    it.value() = handler;
  } else {
    map.insert(key, handler);
  }
}

}  // namespace

void RF_SetSystemHandlerFactory(RF_SystemHandlerFactory factory) { g_systemHandlerFactory = factory; }

void RF_SetCoreDialogs(const RF_CoreDialogs& dialogs) { g_coreDialogs = dialogs; }
const RF_CoreDialogs& RF_GetCoreDialogs() { return g_coreDialogs; }

void RF_CoreWarning(CRF_Reader* reader, const QString& title, const QString& text) {
  if (g_coreDialogs.warning) g_coreDialogs.warning(reader, title, text);
  else qWarning().noquote() << title << ":" << text;
}

CRF_Reader::CRF_Reader(bool restrictedMode) : restricted(restrictedMode ? 1 : 0), dataSpec(new CRF_DataSpec) {
  // One stateless notifier serves every reader; each later constructor only sets the same pointer
  // again.
  static ReaderNotifier notifier;
  RF_SetReaderNotifier(&notifier);
  Reset();
  for (RF_ModuleFactory factory : RF_ModuleFactories) {
    if (!factory) continue;
    // Factories run inside the base constructor, before a derived window exists. They must not
    // call the window slots: overrides are not in effect yet, and several slots are pure virtual.
    IRF_Module* module = factory(this);
    if (!module) continue;
    vl_bytestring name;
    module->GetName(name);
    const QByteArray key(name.c_str(), name.get_length());
    // A second module of the same name replaces the first, which is deleted; a factory returning
    // the very same object again must not have it deleted just before it is stored.
    if (IRF_Module* previous = modules.value(key, nullptr); previous && previous != module) delete previous;
    modules.insert(key, module);
  }
}

CRF_Reader::~CRF_Reader() {
  // The application must not keep a reader that is gone.
  if (CRF_App* app = RF_GetApp()) {
    // The active reader is cleared as well, not only the list entry, or the application would hold
    // a dangling pointer.
    app->readerList.removeAll(this);
    if (app->activeReader == this) app->activeReader = nullptr;
  }
  while (!documents.isEmpty()) delete documents.takeFirst();
  currentDocument = -1;
  // The map is emptied before the first delete, so a module's destructor that looks into it finds
  // no deleted neighbours.
  const QList<IRF_Module*> owned = modules.values();
  modules.clear();
  for (IRF_Module* module : owned) delete module;
  // Comes after the modules, whose destructors may still unregister and delete handlers of their
  // own; only what remains is deleted here.
  DeleteRemaining(appEventHandlers);
  DeleteRemaining(docEventHandlers);
  DeleteRemaining(pageEventHandlers);
  DeleteRemaining(annotEventHandlers);
  DeleteRemaining(undoEventHandlers);
  for (vl_dib** bitmap : {&naIcon, &voidIcon, &frozenIcon, &lockedIcon, &naWatermark, &voidWatermark, &maskTile})
    ReplaceBitmap(*bitmap, nullptr);
  // The QPointer is null if the bar has already been deleted elsewhere, for instance by its parent
  // widget, and deleting null does nothing.
  delete progressBar.data();
  delete systemHandler;
  systemHandler = nullptr;
  if (sealStore && RF_GetSealStoreHooks().destroy) RF_GetSealStoreHooks().destroy(sealStore);
  sealStore = nullptr;
  if (x509Store) X509_STORE_free(x509Store);
  x509Store = nullptr;
  delete dataSpec;
  dataSpec = nullptr;
}

// ---- slots 0 to 7 ----------------------------------------------------------

vl_widestring CRF_Reader::NewSerialNumber() {
  // The 38 characters of the braced text are hashed into 32 lowercase hexadecimal digits, which
  // form the serial number.
  const QByteArray uuid = RandomUuid().toString().toLatin1();  // with braces
  const QByteArray digest = QCryptographicHash::hash(uuid, QCryptographicHash::Md5).toHex();
  return vl_widestring::from_ascii(digest.constData(), digest.size());
}

vl_widestring CRF_Reader::GetServer() { return server; }
vl_widestring CRF_Reader::GetUserID() { return userId; }
vl_widestring CRF_Reader::GetUserName() { return userName; }

vl_widestring CRF_Reader::GetAppName() {
  const CRF_App* app = RF_GetApp();
  return app ? ToWide(app->applicationName) : vl_widestring();
}

vl_widestring CRF_Reader::GetAppVersion() {
  const CRF_App* app = RF_GetApp();
  return app ? ToWide(app->applicationVersion) : vl_widestring();
}

vl_widestring CRF_Reader::GetMachineName() { return ToWide(QHostInfo::localHostName()); }
vl_widestring CRF_Reader::GetSystemVersion() { return ToWide(RF_GetSystemVersion()); }

// ---- window slots with base behaviour ----------------------------------------

void CRF_Reader::SetMarkType(int type) { markMode = type; }

void CRF_Reader::SetTURL(const vl_widestring& url) { tURL = url; }

int CRF_Reader::OpenAttachment(CRF_Document*, vl_widestring* name, vl_widestring* path, pdf_object_dictionary*) {
  if (name) name->release();
  if (path) path->release();
  return 0;
}

vl_widestring CRF_Reader::RunScript(const vl_widestring& script) {
  CRF_Document* document = GetCurrentDocument();
  IRF_JSRuntime* runtime = document && !script.is_empty() ? document->GetScriptRuntime() : nullptr;
  if (!runtime) return vl_widestring();
  // Taken before the context is made and released on return, after ReleaseEventContext, so the
  // context's whole life lies under the lock.
  QMutexLocker locker(&document->lock);
  IRF_JSContext* context = runtime->NewEventContext();
  if (!context) return vl_widestring();
  context->SetExternalExecEvent();
  vl_widestring error, result;
  // A failed run reports its error through the engine (log, host event).
  context->RunEventScriptWithResult(script, error, result);
  // Every context made must be given back; a new early return between NewEventContext and here
  // would skip that.
  runtime->ReleaseEventContext(context);
  return result;
}

// ---- registries and documents ---------------------------------------------------

void CRF_Reader::AddDocHandlers(CRF_Document* document) {
  if (!document) return;
  // The factory's key is not used for the document: the name the handler reports decides where it
  // is stored.
  for (auto it = toolFactories.cbegin(); it != toolFactories.cend(); ++it) {
    IRF_ToolHandler* handler = it.value() ? it.value()(document) : nullptr;
    if (!handler) continue;
    vl_bytestring name;
    handler->GetName(name);
    if (name.is_empty()) {
      delete handler;  // registers nothing, and is not left behind
      continue;
    }
    StoreHandler(document->toolHandlers, name, handler);
  }
  auto addAnnotHandler = [document](IRF_AnnotHandler* handler) {
    if (!handler) return;
    vl_bytestring type;
    handler->GetType(type);
    if (type.is_empty()) {
      delete handler;
      return;
    }
    StoreHandler(document->annotHandlers, type, handler);
  };
  for (auto it = annotHandlerFactories.cbegin(); it != annotHandlerFactories.cend(); ++it)
    addAnnotHandler(it.value() ? it.value()(document) : nullptr);
  // Added last, so it takes the place of a factory's handler that reports the same type.
  addAnnotHandler(RF_CreateLinkAnnotHandler(document));
}

CRF_Document* CRF_Reader::GetCurrentDocument() const {
  // The index is checked against the list on each call: with three documents, -1 and 3 both give
  // null.
  return currentDocument >= 0 && currentDocument < documents.size() ? documents.at(currentDocument) : nullptr;
}

IRF_SystemHandler* CRF_Reader::GetSystemHandler() {
  if (!systemHandler && g_systemHandlerFactory) {
    // The platform's own hands: the icon theme ships no cursors.
    systemHandler = g_systemHandlerFactory(this, QCursor(Qt::OpenHandCursor), QCursor(Qt::ClosedHandCursor));
  }
  return systemHandler;
}

void CRF_Reader::SetSystemHandler(IRF_SystemHandler* handler) {
  // Setting the same handler again keeps it alive. Setting null drops the current one, and
  // GetSystemHandler then makes a new one if a factory is installed.
  if (systemHandler != handler) delete systemHandler;
  systemHandler = handler;
}

// ---- notifications -----------------------------------------------------------------
// Each walks a copy: a handler may unregister itself while it is told.

void CRF_Reader::NotifyDocWillOpen(CRF_Document* document) {
  // The copy still lists handlers unregistered during the walk, so they are told once more and
  // must stay alive until it ends.
  for (IRF_DocEventHandler* handler : QList<IRF_DocEventHandler*>(docEventHandlers))
    if (handler) handler->OnDocWillOpen(document);
}

void CRF_Reader::NotifyDocOpened(CRF_Document* document) {
  for (IRF_DocEventHandler* handler : QList<IRF_DocEventHandler*>(docEventHandlers))
    if (handler) handler->OnDocOpened(document);
}

void CRF_Reader::NotifyDocWillSave(CRF_Document* document) {
  for (IRF_DocEventHandler* handler : QList<IRF_DocEventHandler*>(docEventHandlers))
    if (handler) handler->OnDocWillSave(document);
}

void CRF_Reader::NotifyDocSaved(CRF_Document* document) {
  for (IRF_DocEventHandler* handler : QList<IRF_DocEventHandler*>(docEventHandlers))
    if (handler) handler->OnDocSaved(document);
}

void CRF_Reader::NotifyAnnotWillDelete(CRF_PageView* pageView, CRF_Annot* annot) {
  for (IRF_AnnotEventHandler* handler : QList<IRF_AnnotEventHandler*>(annotEventHandlers))
    if (handler) handler->OnAnnotWillDelete(pageView, annot, 0);
}

// Passes the subtype and no annotation; a listener that needs more of it has to read it in
// OnAnnotWillDelete.
void CRF_Reader::NotifyAnnotDeleted(CRF_PageView* pageView, const vl_bytestring& subtype) {
  for (IRF_AnnotEventHandler* handler : QList<IRF_AnnotEventHandler*>(annotEventHandlers))
    if (handler) handler->OnAnnotDeleted(pageView, subtype, 0);
}

void CRF_Reader::NotifyAnnotWillChange(CRF_PageView* pageView, CRF_Annot* annot) {
  for (IRF_AnnotEventHandler* handler : QList<IRF_AnnotEventHandler*>(annotEventHandlers))
    if (handler) handler->OnAnnotWillChange(pageView, annot, 0);
}

void CRF_Reader::NotifyAnnotChanged(CRF_PageView* pageView, CRF_Annot* annot) {
  for (IRF_AnnotEventHandler* handler : QList<IRF_AnnotEventHandler*>(annotEventHandlers))
    if (handler) handler->OnAnnotChanged(pageView, annot, 0);
}

void CRF_Reader::RaiseHostEvent(const QString& event, const QStringList& arguments) {
  // The user data goes back to the host as it was given to SetHostCallback.
  if (hostCallback) hostCallback(hostUserData, event, arguments);
}

// Null as well for a reader whose main widget has not been set.
QWidget* RF_GetReaderWidget(CRF_Reader* reader) { return reader ? reader->mainWidget : nullptr; }
