// The reader: owns the open documents of one reader window, knows every
// feature module, and is where documents, tools, annotation handlers, event
// listeners, the window and its host meet. Not a Qt object: the reader and
// designer windows derive from a Qt main window and from CRF_Reader and
// override its window slots.
//
// Its constructor walks the fixed table of seventeen module factories
// (RF_ModuleFactories, defined by the programs' module table; tests link a
// table of fakes). Modules register tool and annotation-handler factories by
// name and append themselves to the handler lists directly; a handler still
// in a list when the reader dies is deleted by it, one removed by its owner
// before (Unregister...) is not.
//
// GUI thread only, except the script-data lock's users.
#pragma once

#include <openssl/x509_vfy.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QProgressBar>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "engine/base/vl_widestring.h"
#include "reader/framework/records/irf_modify_record_app_provider.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_undo.h"

class QCursor;
class QImage;
class QWidget;
class vl_dib;
class CRF_DataSpec;
class CRF_Document;
class CRF_Preferences;
class CRF_Reader;
class CRF_SealStore;
class IRF_SignatureEntry;
class pdf_formfield;
struct pdf_object_dictionary;
class IRF_SystemHandler;
class IRF_WidgetDesigner;
class IRF_WidgetFiller;

// ---- the module table and the seams to later layers ---------------------

using RF_ModuleFactory = IRF_Module* (*)(CRF_Reader* reader);
inline constexpr int RF_MODULE_COUNT = 17;
// The fixed table, in this order: scripts ("JavaScript"), text select, object
// view, snapshot, form filler, form designer, signature, file attachment,
// line and arrow, free text, mark, text markup, ink, file select, rich text,
// field select, field check. Defined by the programs' module-table target.
extern const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT];

// The built-in "Link" handler of every document (a CLA_AnnotHandler);
// defined by the programs' module table, test programs define their own.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document* document);

using RF_ToolFactory = IRF_ToolHandler* (*)(CRF_Document* document);
using RF_AnnotHandlerFactory = IRF_AnnotHandler* (*)(CRF_Document* document);

// The platform system handler's maker (CRF_WindowsSystemHandler), installed
// at start-up by the widget layer; until then readers have none.
using RF_SystemHandlerFactory = IRF_SystemHandler* (*)(CRF_Reader* reader, const QCursor& openHand,
                                                      const QCursor& closedHand);
void RF_SetSystemHandlerFactory(RF_SystemHandlerFactory factory);

// The seal store of the signature layer, installed at start-up by it.
struct CRF_SealStoreHooks {
  CRF_SealStore* (*create)(CRF_Reader* reader) = nullptr;  // empty token and local lists
  void (*load)(CRF_SealStore* store) = nullptr;
  void (*clearPasswords)(CRF_SealStore* store) = nullptr;
  void (*destroy)(CRF_SealStore* store) = nullptr;
};
void RF_SetSealStoreHooks(const CRF_SealStoreHooks& hooks);
const CRF_SealStoreHooks& RF_GetSealStoreHooks();

// Fetches the form classes of a server (one QVariantMap per class); false
// when the fetch failed. Installed by the network layer.
using RF_FormClassFetcher = bool (*)(CRF_Reader* reader, const QString& url, QList<QVariantMap>& classes);
void RF_SetFormClassFetcher(RF_FormClassFetcher fetcher);

// Colours of reader settings: 0x00BBGGRR.
constexpr uint32_t RF_RGB(uint32_t red, uint32_t green, uint32_t blue) { return red | green << 8 | blue << 16; }

class CRF_Reader : public IRF_ModifyRecordAppProvider {
 public:
  using HostCallback = void (*)(void* userData, const QString& event, const QStringList& arguments);
  // The host's script runner: a named script with its texts; true when the
  // host ran it.
  using HostScriptRunner = bool (*)(void* context, const QString& name, const QStringList& arguments);

  // restricted: the reader runs in restricted mode (kept through Reset).
  explicit CRF_Reader(bool restricted = false);

  // ---- slots 0 to 7: modification-record identity
  vl_widestring NewSerialNumber() override;
  vl_widestring GetServer() override;
  vl_widestring GetUserID() override;
  vl_widestring GetUserName() override;
  vl_widestring GetAppName() override;
  vl_widestring GetAppVersion() override;
  vl_widestring GetMachineName() override;
  vl_widestring GetSystemVersion() override;

  // ---- slot 8 and the window slots (R: reader window, D: designer window)
  virtual ~CRF_Reader();
  virtual void SetMarkType(int type);                  // 9
  virtual void SetTURL(const vl_widestring& url);      // 10
  virtual int QueryWindowState() { return 0; }         // 11
  virtual bool IsMenuVisible() { return false; }       // 12
  virtual void ShowMenu(bool) {}                       // 13
  virtual bool AreToolbarsVisible() { return false; }  // 14
  virtual void ShowToolbars(bool) {}                   // 15
  virtual int GetViewLayoutOption() { return 0; }      // 16
  virtual void ResetViewLayoutOption(int) {}           // 17
  virtual int IsNavigateBarVisible() { return 0; }     // 18
  virtual void ShowNavigateBar(int) {}                 // 19
  virtual int GetNavigateMode() { return 0; }          // 20
  // apply 0 records the mode without applying it to the window.
  virtual void SetNavigateMode(int, int = 1) {}        // 21
  virtual int GetRightPanelMode() { return 0; }        // 22
  virtual void SetRightPanelMode(int, int) {}          // 23
  virtual bool IsRightPanelVisible() { return false; }  // 24
  virtual void ShowRightPanel(bool) {}                 // 25
  virtual bool IsToolVisible(const QString& name) = 0;  // 26
  // False for a name that names no tool.
  virtual bool SetToolVisible(const QString& name, bool visible) = 0;  // 27
  virtual int OpenFile(const QString& path, int flag) = 0;             // 28
  // 29: opens the attached PDF extracted to path as a further document of
  // the parent, its attachment key the file specification it came from (or
  // activates the document already open from it); releases the two texts.
  virtual int OpenAttachment(CRF_Document* document, vl_widestring* name, vl_widestring* path,
                             pdf_object_dictionary* attachment);
  virtual int ShowSignedVersion(void*) { return 0; }  // 30
  virtual int OpenURL(const QString&) { return 0; }   // 31
  virtual void OnURLOpened(const QString&, const QString&, int, const QString&, const QString&, int, int) {}  // 32
  virtual int SaveDocument(CRF_Document*) { return 0; }  // 33
  virtual int SaveCurrentDocument() = 0;                 // 34
  virtual int SaveURL(const QString&, const QString&, int) { return 0; }  // 35
  virtual int SaveAs(const QString& path) = 0;                             // 36
  virtual int CloseDocumentWindow(CRF_Document* document) = 0;             // 37
  virtual int ImportHistoryFormData() { return 0; }                        // 38
  virtual int ActivateFrameWindow(void* frame) = 0;                        // 39
  virtual int ActivateDocumentWindow(CRF_Document* document) = 0;          // 40
  virtual int SendMail(const QString&, const QString&, const QString&, const QString&, const QString&,
                       const QString&) {
    return 0;
  }                                                                 // 41
  virtual void QueryValue(int* value) { if (value) *value = 0; }     // 42
  virtual int Alert(const QString&, const QString&, int, int) { return 0; }  // 43
  virtual void OnDocModifiedStateChanged(CRF_Document* document, bool modified) = 0;  // 44
  virtual void SetFullScreen(bool fullScreen) = 0;                                     // 45
  virtual void UpdateToolState() = 0;                                                  // 46
  virtual void UpdateUIState() = 0;                                                    // 47
  virtual void SetSealState(bool) {}                                                   // 48
  virtual bool PostCommand(const QString& command) = 0;                                // 49
  virtual vl_widestring GetLogicalScript(const vl_widestring&) { return vl_widestring(); }  // 50
  virtual void SetLogicalScript(const vl_widestring&, const vl_widestring&) {}             // 51
  virtual vl_widestring GetInitializeScript() { return vl_widestring(); }                  // 52
  virtual void SetInitializeScript(const vl_widestring&) {}                               // 53
  virtual vl_widestring GetLogicalControlScript() { return vl_widestring(); }             // 54
  virtual void SetLogicalControlScript(const vl_widestring&) {}                           // 55
  // 56: runs the script in the current document as an external script call,
  // under the document's lock, and answers the script's result as text
  // (empty for undefined or a failed run, whose error the engine reports).
  // Empty for an empty script, no current document, scripts disabled or no
  // runtime factory.
  virtual vl_widestring RunScript(const vl_widestring& script);
  // 57 to 60: the current frame's document tip bar and the capture panel.
  virtual bool IsDocumentTipVisible() { return false; }
  virtual void SetDocumentTipVisible(bool) {}
  virtual bool IsCapturePanelVisible() { return false; }
  virtual void SetCapturePanelVisible(bool) {}
  // 61: the host's submit operation for a form submission's file. An
  // extension point: this reader sends nothing, leaves the reply empty and
  // answers 0.
  virtual int SubmitToHost(const vl_widestring& destination, const vl_widestring& file, QByteArray& reply) {
    (void)destination;
    (void)file;
    reply.clear();
    return 0;
  }
  // 62: shows the revision a signature signed. A window activates its open
  // view of that version or opens one, and warns when it cannot; this reader
  // only opens the revision (OpenSignedVersion). True when it is shown.
  virtual bool OpenSignedVersionView(CRF_Document* document, IRF_SignatureEntry* signature) {
    return OpenSignedVersion(document, signature) != nullptr;
  }

  // ---- registries and documents
  // One handler per tool and annotation factory, plus "Link".
  void AddDocHandlers(CRF_Document* document);
  int IndexOfDocument(CRF_Document* document) const { return documents.indexOf(document); }
  // Opening and closing documents (null on any failure, nothing left in the
  // list). temporaryCopy: the file is a downloaded or extracted copy that
  // closing deletes.
  CRF_Document* OpenDocument(const vl_widestring& path, int temporaryCopy);
  // The revision a signature signed: the source's file up to the end of the
  // signature's byte range, read-only.
  CRF_Document* OpenSignedVersion(CRF_Document* source, IRF_SignatureEntry* signature);
  // An in-memory copy of the source as a save would write it.
  CRF_Document* OpenWorkingCopy(CRF_Document* source);
  // Closes the document; deletes it when it is in the list. While a close
  // hold is on (a nested event loop runs over an open document) the close
  // waits and runs from the event loop once the last hold is released.
  void CloseDocument(CRF_Document* document);
  void HoldDocumentClose() { ++closeHolds; }
  void ReleaseDocumentClose();
  int closeHolds = 0;
  QList<CRF_Document*> heldCloses;
  std::unique_ptr<QObject> closeRelay;  // the context of the queued closes
  CRF_Document* GetCurrentDocument() const;
  // The platform system handler, made on first use (null without a factory).
  IRF_SystemHandler* GetSystemHandler();
  // Sets the handler (owned) directly, for hosts and tests.
  void SetSystemHandler(IRF_SystemHandler* handler);

  void UnregisterAppEventHandler(IRF_AppEventHandler* handler) { appEventHandlers.removeOne(handler); }
  void UnregisterDocEventHandler(IRF_DocEventHandler* handler) { docEventHandlers.removeOne(handler); }
  void UnregisterPageEventHandler(IRF_PageEventHandler* handler) { pageEventHandlers.removeOne(handler); }

  // The application object calls these through its reader notifier. Each
  // walks a copy, since a handler may unregister itself while told.
  void OnActivate(bool active) {
    for (IRF_AppEventHandler* handler : QList<IRF_AppEventHandler*>(appEventHandlers))
      if (handler) handler->OnActivate(active);
  }
  void OnPreferencesChanged(CRF_Preferences* preferences) {
    for (IRF_AppEventHandler* handler : QList<IRF_AppEventHandler*>(appEventHandlers))
      if (handler) handler->OnPreferencesChanged(preferences);
  }
  void NotifyDocWillOpen(CRF_Document* document);
  void NotifyDocOpened(CRF_Document* document);
  void NotifyDocWillSave(CRF_Document* document);
  void NotifyDocSaved(CRF_Document* document);
  void NotifyAnnotWillDelete(CRF_PageView* pageView, CRF_Annot* annot);
  void NotifyAnnotDeleted(CRF_PageView* pageView, const vl_bytestring& subtype);
  void NotifyAnnotWillChange(CRF_PageView* pageView, CRF_Annot* annot);
  void NotifyAnnotChanged(CRF_PageView* pageView, CRF_Annot* annot);

  // ---- host events: dropped while no callback is installed
  void SetHostCallback(HostCallback callback, void* userData) {
    hostCallback = callback;
    hostUserData = userData;
  }
  void RaiseHostEvent(const QString& event, const QStringList& arguments = QStringList());
  // Null until a host installs one; then false without a runner.
  void SetHostScriptRunner(HostScriptRunner runner, void* context) {
    hostScriptRunner = runner;
    hostScriptContext = context;
  }
  bool RunHostScript(const QString& name, const QStringList& arguments) {
    return hostScriptRunner && hostScriptRunner(hostScriptContext, name, arguments);
  }

  // ---- script data for the current document's scripts ("VIDODI" calls)
  // A text that is not JSON is not spliced into script (logged instead);
  // valid JSON goes in as the JSON library writes it again.
  void SetGlobalData(const QString& json);
  void SetSubjectList(const QString& json);
  void SetSASData(const QString& json);
  void ApplyGlobalData();
  // Runs "VIDODI.<function>(<json>)" in the current document: a text that is
  // not JSON is not run; a document without the library gets one log line
  // naming it, and a failed call's error line names the call, never the
  // data (a patient's). Virtual so that a test's reader can watch the
  // hand-over without a document.
  virtual void RunHostCall(const char* function, const QString& json);
  // A global value by name; a name with "/" not among them is asked of the
  // script context's SAS data.
  bool GetGlobalValue(const vl_widestring& name, vl_widestring& value);

  // ---- field sets given by the host (JSON arrays of names)
  bool IsMaskedField(pdf_formfield* field) const;
  QString GetMaskFields() const;
  bool IsFrozenField(const vl_widestring& name) const;
  QString GetFrozenFields() const;
  void SetFrozenFields(const QString& json);
  bool IsExternalLockedField(const vl_widestring& name) const;
  QString GetExternalLockedFields() const;
  void SetExternalLockedFields(const QString& json);
  bool HasFieldPermission(const vl_widestring& fieldName) const;
  // A non-empty text that is no JSON object refuses signing of every field
  // until a valid or empty text, or ClearFieldPermissions, comes.
  void SetFieldPermissions(const QString& json);
  // Empties the text and the map: everyone may sign.
  void ClearFieldPermissions();
  bool IsSelectedField(const vl_widestring& name) const;
  void UnselectField(const vl_widestring& name);
  void ClearSelectedFields();
  QString GetSelectedFields() const;
  void SetSelectedFields(const QString& json);
  QString GetMarks() const;
  void ClearMarks();
  // Empties the masked, frozen and externally locked sets, the permissions
  // and the selected fields (Reset does); marks and script data stay.
  void ClearFieldSets();

  // ---- settings, identity and resources
  void Reset();
  void SetReadOnly(bool readOnly);
  void SetEnableHighlight(int enable);
  // A JSON object with "user_id", "user_name" and "user_roles" (an array of
  // strings); a text that is not an object changes nothing.
  void SetUserInfo(const QString& json);
  QString GetUserInfo() const;
  int IsCertificateAllowed(const QString& identifier) const;
  // The seal store, made and loaded on first use (null without the signature layer).
  CRF_SealStore* GetCertificateStore();
  // The CA store: application folder + "/certs/cacert.pem" unless hosted.
  X509_STORE* GetX509Store();
  // Frees the CA store and takes `store` (owned, may be null) in its place.
  void ReplaceX509Store(X509_STORE* store);
  // Fetched once per Reset from the form-class URL; a failed fetch counts.
  QList<QVariantMap> GetFormClassList();
  QProgressBar* CreateProgressBar();
  void SetNAIcon(const QImage& image);
  void SetVoidIcon(const QImage& image);
  void SetFrozenIcon(const QImage& image);
  void SetLockedIcon(const QImage& image);
  void SetNAWatermark(const QImage& image);
  void SetVoidWatermark(const QImage& image);
  void SetMaskImage(const QImage& image);

  // ---- members
  IRF_SystemHandler* systemHandler = nullptr;  // owned
  QMap<QByteArray, RF_ToolFactory> toolFactories;
  QMap<QByteArray, RF_AnnotHandlerFactory> annotHandlerFactories;
  QList<IRF_AppEventHandler*> appEventHandlers;
  QList<IRF_DocEventHandler*> docEventHandlers;
  QList<IRF_PageEventHandler*> pageEventHandlers;
  QList<IRF_AnnotEventHandler*> annotEventHandlers;
  QList<IRF_UndoEventHandler*> undoEventHandlers;
  QMap<QByteArray, IRF_Module*> modules;  // owned
  // Set by the modules' factories, not owned; documents copy them.
  IRF_WidgetFiller* formFiller = nullptr;
  IRF_WidgetDesigner* formDesigner = nullptr;
  IRF_AnnotHandler* signatureHandler = nullptr;
  IRF_AnnotHandler* fileSelectHandler = nullptr;
  IRF_AnnotHandler* richTextHandler = nullptr;

  // Display, filling and signing settings (defaults by Reset).
  int enableAutoVerifySignatures = 0;
  int enableHighlight = 1;
  uint32_t highlightColor = RF_RGB(204, 215, 255);
  int enableSignatureHighlight = 1;
  uint32_t signatureHighlightColor = RF_RGB(251, 246, 231);
  int enableDataCheckHighlight = 1;
  uint32_t dataCheckHighlightColor = RF_RGB(240, 173, 78);
  int enableMarkHighlight = 1;
  uint32_t markHighlightColor = RF_RGB(240, 173, 78);
  int markMode = 1;
  int markFirst = 1;
  int highlightAlpha = 255;    // read by the form layer and the views
  int highlightOptions = 0;    // read by the form layer and the views
  int voiceInputMode = 0;
  // Set by the viewer's handwriting action: fields without a value picker
  // take handwriting instead of typing.
  int handwritingMode = 0;
  int defaultSignWithDate = 1;
  int defaultHWSignWithDate = 0;
  int enablePastDate = 1;
  int enableFutureDate = 1;
  int promptUnfilled = 1;
  // While set, opening a document leaves its fields' automatic-fill values
  // unapplied (a record opened without a subject); Reset clears it.
  int skipAutoFill = 0;
  int enableRequiredHighlight = 0;
  uint32_t requiredHighlightColor = RF_RGB(191, 229, 198);
  int enableMouseOverHighlight = 0;
  uint32_t mouseOverHighlightColor = RF_RGB(0, 0, 255);
  int mouseOverOptions = 0;    // read by the form layer and the views
  int cacheUserPass = 0;
  int cachePassForOthers = 0;
  int autoSave = 1;
  // Off until the first recorded change after the windows switched the
  // query display off; that change starts a fresh run of the data checks.
  int queryDisplay = 0;
  int silentUpload = 0;
  int uploadASRAfterSaveSuccess = 1;
  int fullScreen = 0;
  // A press on empty page area keeps the current annotation while set.
  int keepCurrentAnnot = 0;
  int enableCopy = 1;
  int enablePrint = 1;
  int autoPrompt = 0;
  int verifyCertWhenSign = 0;
  int autoSaveWhenSign = 1;
  // 1 from the acceptance of the clear dialog to the end of the clearing.
  int clearingSignature = 0;
  int enableSignatureVerify = 1;
  int restricted = 0;
  int unlockPending = 0;
  int editFormPermission = 1;
  int editAnnotPermission = 1;
  int editSignPermission = 1;
  int markPermission = 1;
  int formLocked = 0;
  vl_widestring tURL;
  vl_widestring formClassURL;
  int formClassesFetched = 0;
  QList<QVariantMap> formClasses;
  int enableDSNameForMark = 0;
  int enableSystemJS = 1;
  int enableEmbeddedJS = 1;
  int enableJSAlert = 1;
  int enableBrowserJSAlert = 0;
  int enableBrowserPlaySound = 0;
  int enableLogicalVerify = 1;
  int enableQuery = 1;
  int showFieldName = 0;
  int certifyNumberReadOnly = 0;
  int signatureAppearanceMode = 0;
  // The preset signing reasons the sign and clear dialogs offer, in order,
  // and the preset certify number.
  QStringList signatureReasons;
  vl_widestring certifyNumber;
  // Kept by Reset: the tool made current when a document enters a frame
  // (local 8-bit name) and the host's head line of the unfilled prompt.
  QByteArray defaultTool;
  QString promptUnfilledMessage;
  uint32_t naHighlightColor = RF_RGB(240, 240, 240);
  uint32_t naBackgroundColor = RF_RGB(240, 240, 240);  // read by the form layer and the views
  int isNA = 0;
  uint32_t maskColor = RF_RGB(0, 0, 0);  // set at construction only
  uint32_t frozenHighlightColor = RF_RGB(229, 229, 229);
  uint32_t frozenBackgroundColor = RF_RGB(229, 229, 229);  // read by the form layer and the views
  int disableClearSignature = 1;
  int disableClearHandwriting = 1;
  int fieldMultiSelect = 0;
  // A picking tool (mark, object view) is active: the form layer outlines
  // the widget under the pointer.
  int fieldPicking = 0;
  uint32_t fieldSelectedColor = RF_RGB(0, 138, 255);

  // Addresses and texts a host gives: the history-data address, the mark
  // address, the global-data address, the OCSP API text (cleared by Reset)
  // and the external script the host fetched.
  QString historyURL;
  // The page's document names: a name it uses to the file name the reader
  // knows, and the file name it gave last.
  QMap<QString, QString> fileNameMap;
  QString currentFileName;
  vl_widestring markURL;
  QString globalDataURL;
  vl_widestring ocspAPI;
  vl_widestring externalScript;

  // Identity (modification-record slots 1 to 3, signing).
  vl_widestring server;
  vl_widestring userId;
  vl_widestring userName;
  QStringList roles;

  // Resources.
  QStringList visibleSeals;  // seal and certificate identifiers the host allows
  CRF_DataSpec* dataSpec = nullptr;  // owned, made with the reader
  vl_dib* naIcon = nullptr;          // 26 x 16, with alpha; owned
  vl_dib* voidIcon = nullptr;
  vl_dib* frozenIcon = nullptr;
  vl_dib* lockedIcon = nullptr;
  vl_dib* naWatermark = nullptr;  // 384 x 384 tiles
  vl_dib* voidWatermark = nullptr;
  vl_dib* maskTile = nullptr;

  QList<CRF_Document*> documents;  // owned
  int currentDocument = -1;
  QWidget* mainWidget = nullptr;  // parent of dialogs and the progress bar
  HostCallback hostCallback = nullptr;
  void* hostUserData = nullptr;
  HostScriptRunner hostScriptRunner = nullptr;
  void* hostScriptContext = nullptr;
  // The native window id of the control hosting this reader; 0 until a
  // control stores it. Dialogs disable its top-level window while open.
  quintptr hostWindow = 0;
  // Where seals come from (bit values: 1 local seal files, 4 token
  // certificates, 2 kept for hosts); a new reader takes all. Kept by Reset.
  int sealSources = 7;
  QRecursiveMutex scriptDataLock;
  // Script data (under scriptDataLock).
  QString globalData;
  QString subjectList;
  QString sasData;
  QMap<QString, QString> globalValues;
  // Field sets.
  QSet<QString> maskedFields;
  QSet<QString> frozenFields;
  QSet<QString> externalLockedFields;
  QString permissionText;
  QMap<QString, QStringList> fieldPermissions;
  bool permissionsRefused = false;  // the permission text did not parse as an object
  QList<vl_widestring> selectedFields;
  QMap<QString, QString> marks;  // mark name -> the host's mark data
  // The reader's own form script, run as "mw_form" after the document's.
  vl_widestring formScript;
  QRecursiveMutex signatureLock;

 private:
  void ReplaceBitmap(vl_dib*& slot, vl_dib* bitmap);

  CRF_SealStore* sealStore = nullptr;
  X509_STORE* x509Store = nullptr;
  QPointer<QProgressBar> progressBar;
};

// The reader's main widget (parent of prompts and message boxes); null for
// a null reader.
QWidget* RF_GetReaderWidget(CRF_Reader* reader);

// "app.form.common.font" (default U+5B8B U+4F53) and "app.form.common.fontsize"
// (default 10) of the preference store.
vl_widestring RF_GetDefaultFontName();
float RF_GetDefaultFontSize();
