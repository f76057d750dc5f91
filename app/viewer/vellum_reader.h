// The reader's main window: a QMainWindow that is at the same time the
// framework's reader. It owns the open documents (one VellumMdiSubWindow
// each, holding the document's frame), the 72 actions with their tool bar and
// menus, and at most one worker thread of each kind.
//
// The operations whose bodies belong to the document, server, form-data,
// seal, export and print work are declared here in their places; they do
// nothing (or answer false) until that work lands on top of this window.
#pragma once

#include <QMainWindow>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>
#include <QMap>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRecursiveMutex>
#include <QThread>
#include <QVariantMap>

#include "app/viewer/vellum_capture.h"
#include "app/viewer/vellum_reader_ui.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/serverdata/rf_auto_save_upload.h"

class QLabel;
class QLineEdit;
class QMdiArea;
class QNetworkAccessManager;
class QPushButton;
class QSplitter;
class QToolButton;
class QWidgetAction;
class CRF_Document;
class CRF_InterForm;
class CRF_ModifyRecordContext;
class pdf_formfield;
class VellumPDFViewer;
namespace Json {
class Value;
}
class IVellumCaptureView;
class vli_stream_reader;
class VellumReader;

// Argument types of the server-document slots.
using VL_LPCWSTR = const char16_t*;
using VL_BOOL = int;
class IRF_SignatureEntry;
struct pdf_object_dictionary;
struct SG_ReopenRequest;

// A server document reopened where the user was: the frame's current view
// scrolls by these offsets (pixels) once the document shows.
struct RF_LayoutScroll {
  int horizontal = 0;
  int vertical = 0;
};

// One open document: its widget is the document's frame.
class VellumMdiSubWindow : public QMdiSubWindow {
  Q_OBJECT

 public:
  explicit VellumMdiSubWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// A host that keeps the documents it opens in the reader in a store of its
// own (the offline collector's records): every save of such a document, the
// close prompts' too, goes to the host, and Save As is not offered.
class IVellumDocumentKeeper {
 public:
  virtual ~IVellumDocumentKeeper() = default;
  // Whether the host keeps the document.
  virtual bool KeepsDocument(CRF_Document* document) = 0;
  // The host's save: 1 when everything it keeps of the document is written.
  virtual int SaveKeptDocument(CRF_Document* document) = 0;
  // Before the document closes: true when it may (saved, or its change
  // dropped as the user chose).
  virtual bool AnswerKeptClose(CRF_Document* document) = 0;
  // Save As was asked for: the host tells the user why there is none.
  virtual void RefuseKeptSaveAs(CRF_Document* document) = 0;
  // A signing closed a document read from formerFile and reopened its
  // signed version from another file: the host learns where that version
  // lies, to keep it as it kept the document.
  virtual void KeptDocumentReopened(CRF_Document* document, const QString& formerFile) = 0;
};

// The worker threads. Each is stopped by an interruption request, a quit of
// its event loop and a wait; the work each runs honours the interruption
// request at every wait and makes no blocking call into the GUI thread, so
// the wait ends within the work's own time-out.
class VellumLoadCertsThread : public QThread {
 public:
  VellumLoadCertsThread(VellumReader* reader, const QString& seals);
  VellumReader* Reader() const { return m_reader; }
  QString Seals() const { return m_seals; }

 protected:
  void run() override;

 private:
  VellumReader* m_reader;
  QString m_seals;
};

class VellumLoadDictThread : public QThread {
 public:
  VellumLoadDictThread(VellumReader* reader, const QString& url);
  VellumReader* Reader() const { return m_reader; }
  QString Url() const { return m_url; }

 protected:
  void run() override;

 private:
  VellumReader* m_reader;
  QString m_url;
};

class VellumAutoFillThread : public QThread {
 public:
  VellumAutoFillThread(VellumReader* reader, CRF_Document* document);
  VellumReader* Reader() const { return m_reader; }
  CRF_Document* Document() const { return m_document; }

 protected:
  void run() override;

 private:
  VellumReader* m_reader;
  CRF_Document* m_document;  // not owned
};

class VellumReader : public QMainWindow, public CRF_Reader {
  Q_OBJECT

 public:
  explicit VellumReader(QWidget* parent = nullptr);
  ~VellumReader() override;

  // The host keeping the documents; null: the reader saves them itself.
  IVellumDocumentKeeper* documentKeeper = nullptr;
  // The keeper when it keeps this document, else null.
  IVellumDocumentKeeper* KeeperOf(CRF_Document* document) const {
    return documentKeeper && document && documentKeeper->KeepsDocument(document) ? documentKeeper : nullptr;
  }

  // ---- parts, for the later window work and the tests
  Ui_vellumReader& Ui() { return ui; }
  QMdiArea* MdiArea() const { return m_mdiArea; }
  QSplitter* Splitter() const { return m_splitter; }
  VellumPDFViewer* CurrentViewer() const { return m_currentViewer; }
  void SetCurrentViewer(VellumPDFViewer* viewer) { m_currentViewer = viewer; }
  QToolButton* PageDisplayButton() const { return m_pageDisplayButton; }
  QWidgetAction* PageDisplayAction() const { return m_pageDisplayAction; }
  QLineEdit* ZoomEditbox() const { return m_ZoomEditbox; }
  QPushButton* ZoomButton() const { return m_zoomButton; }
  QWidgetAction* ZoomAction() const { return m_zoomAction; }
  QLineEdit* PageNumberEdit() const { return m_PageNumberEdit; }
  QLabel* PageCountLabel() const { return m_pageCountLabel; }
  QWidgetAction* PageNumberAction() const { return m_pageNumberAction; }
  QToolButton* AnnotToolButton() const { return m_annotToolButton; }
  QWidgetAction* AnnotToolAction() const { return m_annotToolAction; }
  QAction* CustomZoomAction() const { return m_customZoomAction; }
  const QMap<QString, QAction*>& ZoomActions() const { return m_zoomActions; }
  QAction* const* RecentFileActions() const { return m_recentFileActions; }
  QAction* RecentFileSeparator() const { return m_recentFileSeparator; }
  QAction* ExitAction() const { return m_exitAction; }
  QAction* EscAction() const { return m_escAction; }
  QRecursiveMutex& WindowLock() { return m_windowLock; }
  RF_AutoSaveRecordUploadThread& UploadThread() { return m_uploadThread; }
  bool IsSDI() const { return m_sdiMode; }

  // ---- worker threads: each start first stops and deletes the thread of
  // its kind still held; auto-fills queue instead, one document at a time.
  void StartLoadCertsThread(const QString& seals);
  void StartLoadDictThread(const QString& url);
  void StartAutoFillThread(CRF_Document* document);
  void StopLoadCertsThread();
  void StopLoadDictThread();
  // Ends the current fill early (its document closes): it still runs the
  // opening scripts and raises "documentReady"; the next one follows.
  void StopAutoFillThread();
  // The three threads in turn, then the upload thread when it runs.
  void StopWorkerThreads();
  VellumLoadCertsThread* LoadCertsThread() const { return m_loadCertsThread; }
  VellumLoadDictThread* LoadDictThread() const { return m_loadDictThread; }
  VellumAutoFillThread* AutoFillThread() const { return m_autoFillThread; }

  // The work of the three threads, run on them.
  virtual void AutoFill(QThread* thread, QNetworkAccessManager* manager, CRF_Document* document);
  virtual void LoadSeals(QThread* thread, QNetworkAccessManager* manager, const QString& seals);
  virtual void LoadDictionaries(QThread* thread, const QString& url);

  // ---- seals and dictionaries from the server (vellum_reader_seals.cpp,
  // vellum_reader_dicts.cpp)
  bool AddSeal(const QString& record);
  bool LoadSealList(QThread* thread, QNetworkAccessManager* manager, const QString& seals);
  // Both downloads on the calling thread; without a thread the seal is stored
  // at once, from a loader thread it is handed to the GUI thread.
  bool AddServerSeal(QThread* thread, QNetworkAccessManager* manager, const QString& certUrl, const QString& keyUrl,
                     const QString& userId, const QString& userName, const std::string& fingerprintPassword,
                     const std::vector<std::string>& fingerprintTemplates);
  void ClearSeals();
  void SetVisibleSeals(const QString& identifiers);
  // True when the reply's "status" was "success" (with or without a list).
  bool DownloadDictionaries(QThread* thread, const QString& url);
  // GUI thread: the reader's option lists become the given set.
  void ReplaceDictionaries(const std::map<std::u16string, std::vector<std::u16string>>& map);

 signals:
  // The dictionary set was replaced; the current frame's dictionary panel
  // loads again.
  void dictionariesReplaced();

 public:

  // ---- sub-windows
  VellumMdiSubWindow* FindSubWindowByDocument(CRF_Document* document) const;
  // Closes the sub-window of a closing frame: the frame's prompt decided.
  void OnFrameClosed(VellumPDFViewer* viewer);
  // The sub-window whose document has this file path, or null.
  VellumMdiSubWindow* FindSubWindowByPath(const QString& path) const;

  // ---- local documents (vellum_reader_documents.cpp)
  // Puts the path first in the recent files (five at most, no duplicates).
  void AddRecentFile(const QString& path);
  // Takes every occurrence of the path out of the recent files.
  void RemoveRecentFile(const QString& path);
  // Opens the stream (taken over in every case) as a document titled with
  // the name's file name; not added to the recent files. With `unfinished`,
  // a newly opened document takes back the unfinished records its file
  // carries (TakeUnfinishedRecords).
  bool OpenStream(vli_stream_reader* stream, const QString& name, bool unfinished = false);
  // The records of an unfinished auto-saved version that the document's
  // file carries itself (an auto-saved copy of a signed document) become
  // its pending records, and it counts as changed: the next save or signing
  // writes them in a version of its own where it leaves the auto-saved one
  // out. True when there were any.
  bool TakeUnfinishedRecords(CRF_Document* document);
  // A protected ".enc" file, decoded in memory, opened under its base name.
  bool OpenProtectedFile(const QString& path);
  // A chosen or dropped file by its suffix: ".enc", ".pdf", else converted
  // from Office (a drop falls back to the file itself).
  void OpenLocalFile(const QString& path, bool dropped);
  // ---- attachments and signed versions (vellum_reader_versions.cpp)
  // The extracted PDF attachment as a document of its own, titled
  // "<name> - From <parent's file name>"; an attachment already open comes
  // forward. Releases the two texts.
  int OpenAttachment(CRF_Document* document, vl_widestring* name, vl_widestring* path,
                     pdf_object_dictionary* attachment) override;
  // The revision the signature signed, of the current document, titled
  // "<file name> - Signed by <signer>", at the signature field.
  int ShowSignedVersion(void* signature) override;
  bool OpenSignedVersionDocument(CRF_Document* document, IRF_SignatureEntry* signature);
  // The signature panel's request: the same, for the panel's document.
  bool OpenSignedVersionView(CRF_Document* document, IRF_SignatureEntry* signature) override {
    return OpenSignedVersionDocument(document, signature);
  }
  // A signed document takes the place of the one the user signed: its
  // sub-window closes (closing the document once) and the signed file opens
  // in this window under the old title, its next save going where the old
  // document's file is (SG_AdoptSignedOrigin). Installed as the signature
  // module's window hooks by every reader window; a reader that is no
  // reader window gets the module's defaults.
  void CloseSignedDocumentView(CRF_Document* document);
  CRF_Document* OpenSignedDocument(const SG_ReopenRequest& request);
  VellumMdiSubWindow* FindSubWindowByAttachment(const pdf_object_dictionary* attachment) const;
  VellumMdiSubWindow* FindSubWindowBySignatureField(CRF_Document* source, IRF_SignatureEntry* signature) const;
  // The reader's default tool becomes current in the document, when it has
  // a tool of that name.
  void ActivateDefaultTool(CRF_Document* document);
  // ---- server documents (vellum_reader_server.cpp)
  // Starts the download; false when the URL is empty or it cannot start.
  bool OpenURL(const QString& url, const QString& saveUrl);
  int OpenURL(const QString& url) override;
  // Uploads the current document; true when the server accepted it. A
  // second upload while one runs is refused.
  bool SaveURL(VL_LPCWSTR url, bool signatureUpload);
  // Saves the current document when it changed and uploads it; false when
  // there is nothing to send (not changed, nothing saved since the last
  // upload) or the save fails. The page's SaveURL and the signature
  // module's uploads after signing and clearing come here.
  bool SaveCurrentToURL(const QString& url, bool signatureUpload);
  int SaveURL(const QString& url, const QString& argument, int signatureUpload) override;
  VellumMdiSubWindow* FindSubWindowByUrl(const QString& openUrl, const QString& saveUrl) const;
  // The background upload of the project's auto-saved copies, with the
  // project, user and token of the file parameters; nothing while one runs
  // or a piece is missing.
  void StartAutoSaveUpload();
  // Cancels the transfers of this window that run; false when none did.
  bool CancelTransfers();
  // The page's transfer settings: the "Cookie" header, what follows the
  // upload URL, and the document description (file_id, title, ...).
  QString cookie;
  QString saveURLParams;
  QString fileParams;
  // Shows an opened document in a new active sub-window with its frame;
  // with a scroll position its current view scrolls by it.
  VellumMdiSubWindow* AddDocumentWindow(CRF_Document* document, const QString& title,
                                        const RF_LayoutScroll* scroll = nullptr);
  // The opening scripts, the initialised flag and "documentReady".
  void RunReadySteps(CRF_Document* document);
  // The same without "documentReady" (a document reopened where it was).
  void RunOpeningScripts(CRF_Document* document);
  // Writes every revision of the document's file into the folder as
  // version_<n>.pdf, n = 0 for the newest; stops at the first file that
  // cannot be written and answers false (the files written stay).
  bool ExportAllVersions(CRF_Document* document, const QString& folder);
  // The Save As answer as written: ".pdf" added unless it ends so in any case.
  static QString PdfSavePath(const QString& answer);
  // Where Save As starts: the document's folder, or the download folder
  // for a document whose file is a working copy.
  static QString SaveAsFolder(CRF_Document* document);
  // Save As of a document that lives in its own file: saved to the path,
  // which it then lives in. 1 on success.
  int SaveAsOwnFile(CRF_Document* document, const QString& path);
  // The caption: the name of the file the document now writes to, with the
  // modified mark when it has unsaved changes.
  void ShowDocumentFileName(CRF_Document* document);
  // Before a save: the ink tool ends its stroke and the focused field
  // commits; the annotation is remembered in the document.
  static void PrepareDocumentSave(CRF_Document* document);

  // ---- host form data (vellum_reader_formdata.cpp). The setters admit
  // an initialised document with filling allowed (reader, file status,
  // permission bits); each changed field gets its value, appearance,
  // record, FieldStates entry and auto-save, then the logic and calculation
  // scripts run once.
  void SetFormData(const QString& json);
  // The second text is the records' context (user, reason, times).
  void SetFormDataEx(const QString& json, const QString& context);
  // The camera's values into the current document, admitted the same way.
  // Virtual: the capture tests record what reaches them.
  virtual void SetFieldValues(const QVariantMap& values);
  QString GetFieldInfoJson(const QString& name);
  // Every version's records as "mod_records" XML; empty without any.
  QString GetModRecords();
  // A JSON array of full names replaces the masked set.
  void SetMaskFields(const QString& json);
  bool SelectField(const QString& name);
  // Shows the field's first widget two centimetres below the view's top.
  bool GotoField(const QString& name);
  // Into the focused text field being edited; false otherwise.
  virtual bool InsertText(const QString& text);
  // Scanner text as typed characters (carriage return as the Return key).
  bool BarcodeInput(const QString& text);
  void SetSDI(bool sdi);
  // A JSON value as the field text: integers in 64 bits, reals in the
  // shortest text that reads back equal, strings as they are, others empty.
  static vl_widestring JsonValueText(const Json::Value& value);

  // ---- opening work, global data, history and auto-saved copies
  // (vellum_reader_autofill.cpp)
  // Set by the host (the global-data and history addresses are the
  // reader's): whether a document with normal file status is auto-filled
  // when it opens.
  bool autoFillOnOpen = false;
  bool GlobalDataFailed() const { return m_globalDataFailed; }
  // Once per document: the data specification's allow-empty flags into the
  // FieldStates, then "landed" 1 in the Info dictionary.
  void ApplyDataSpecAllowEmpty(CRF_Document* document);
  // The ready steps at once, or the auto-fill (which ends in them).
  void StartOpeningWork(CRF_Document* document);
  // True while the document's fill runs or waits for its turn.
  bool IsAutoFilling(CRF_Document* document) const;
  // Server history data into the empty fields of the current document.
  int ImportHistoryFormData() override;
  // The saved copy made from the download with this MD5; the records path is
  // handed out once the parameter file matched.
  QString FindAutoSavedCopy(const QString& url, const QString& md5, QString& recordsPath);

  // ---- exports and document commands (vellum_reader_exports.cpp). Each
  // export answers false, after a warning, when its file cannot be written.
  bool ExportAllText(const QString& path);
  bool ExportTextPdf(const QString& path);
  // "\n\nPage<n>\n\n" and the page's text for every page, UTF-8.
  static QByteArray AllText(CRF_Document* document);
  // The Save As answer: ".txt" added unless it ends so in any case.
  static QString AllTextExportPath(const QString& answer);
  // With the XML declaration line; empty when there is nothing to export.
  QByteArray FormDataXml(CRF_Document* document);
  static QByteArray ModRecordsXml(CRF_Document* document);
  // The Info dictionary's private entries, the XMP packet and "Perms" go;
  // ordinary signatures are cleared in place, certifications, fake and
  // newly signed ones only leave the list. True when anything changed.
  bool ClearAllSignatures(CRF_Document* document);
  void SetMarkType(int type) override;
  // The reader's mask image as a new last (or first) page of a top-level
  // document; false when nothing was added or the image was not encoded.
  bool AddImagePage(bool atEnd);
  // The pen pad for the focused text field; the value becomes its
  // handwriting (a JPEG data URL) with one record. False when no pad opened
  // or nothing changed.
  bool HandwriteFocusedField();

  // ---- state and alerts
  // Enables and disables the actions for the current frame.
  virtual void UpdateActionStates();
  // The alert box of the alert codes: button set 1 OK and Cancel, 2 Yes and
  // No, 3 Yes, No and Cancel, else OK; icon 1 warning, 2 question, 3
  // information, else critical. 1 OK, 2 Cancel, 3 No, 4 Yes, else 0.
  int ShowAlertBox(const QString& text, const QString& title, int buttons, int icon);
  // The tool bar's separators after a visibility change.
  void TidyToolBarSeparators();
  // The horizontal and vertical screen factors (logical DPI / 96 times the
  // application's scale).
  static void ScaleFactors(double& sx, double& sy);
  static int ScaleLength(int length, double factor);

  // ---- CRF_Reader window slots
  bool IsToolVisible(const QString& name) override;
  bool SetToolVisible(const QString& name, bool visible) override;
  int OpenFile(const QString& path, int flag) override;
  int SaveCurrentDocument() override;
  int SaveAs(const QString& path) override;
  int SaveDocument(CRF_Document* document) override;
  int SendMail(const QString& attachment, const QString& to, const QString& cc, const QString& bcc,
               const QString& subject, const QString& body) override;
  int CloseDocumentWindow(CRF_Document* document) override;
  int ActivateFrameWindow(void* frame) override;
  int ActivateDocumentWindow(CRF_Document* document) override;
  void OnDocModifiedStateChanged(CRF_Document* document, bool modified) override;
  void SetFullScreen(bool fullScreen) override;
  void UpdateToolState() override;
  void UpdateUIState() override;
  bool PostCommand(const QString& command) override;
  bool IsMenuVisible() override;
  void ShowMenu(bool visible) override;
  bool AreToolbarsVisible() override;
  void ShowToolbars(bool visible) override;
  int IsNavigateBarVisible() override { return m_showNavigateBar ? 1 : 0; }
  void ShowNavigateBar(int show) override;
  int GetNavigateMode() override { return m_navigateMode; }
  void SetNavigateMode(int mode, int apply = 1) override;
  int GetRightPanelMode() override { return m_rightPanelKind; }
  void SetRightPanelMode(int kind, int apply) override;
  int Alert(const QString& text, const QString& title, int buttons, int icon) override;
  void SetSealState(bool valid) override;
  vl_widestring GetLogicalScript(const vl_widestring& fieldName) override;
  void SetLogicalScript(const vl_widestring& fieldName, const vl_widestring& json) override;
  vl_widestring GetInitializeScript() override;
  void SetInitializeScript(const vl_widestring& script) override;
  vl_widestring GetLogicalControlScript() override;
  void SetLogicalControlScript(const vl_widestring& script) override;
  bool IsDocumentTipVisible() override;
  void SetDocumentTipVisible(bool visible) override;
  bool IsCapturePanelVisible() override;
  void SetCapturePanelVisible(bool visible) override;

  // ---- commands and state
  // Command name to action: the 64 commands, filled on first use.
  const QMap<QString, QAction*>& GetCommandMap();
  // The zoom box's text for a zoom factor ("112.5%").
  static QString ZoomText(double factor);
  bool CanCaptureOcr();
  int GetFormTypeParam();
  // "gcp_form_type" of a file-parameter text, read leniently; 0 when the
  // text is not a JSON object.
  static int FormTypeOf(const QString& params);

  // ---- camera capture (vellum_reader_capture.cpp)
  // Hands the capture panel the server, the file parameters and "can_ocr",
  // and resets its camera; from another thread it runs on the GUI thread.
  void UpdateCaptureSettings();
  IVellumCaptureView* CaptureView() const { return m_captureWidget ? m_captureView : nullptr; }
  // Where the capture server comes from. The camera dialog reads the main
  // client's settings (organisation "MORROW", application "Corvid") even in
  // another program; the capture panel reads the running program's own.
  enum class CaptureServerSettings { MainClient, RunningProgram };
  static QString CaptureServerFromSettings(CaptureServerSettings which);
  bool IsKeyboardShown() const { return m_keyboardShown; }
  int KeyboardHeight() const { return m_keyboardHeight; }
  bool SealState() const { return m_sealState; }
  // The document the current frame shows, or null.
  CRF_Document* CurrentFrameDocument() const;

 public slots:
  void subWindowActivated(QMdiSubWindow* window);
  void onActionOpenRecentFile();
  void onActionExit();
  void on_zoomMenuActionTriggerd(QAction* action);
  void on_m_ZoomEditbox_returnPressed();
  void on_m_PageNumberEdit_returnPressed();
  void on_actionFile_Open_triggered();
  void on_actionFile_Save_triggered();
  void on_actionFile_SaveAs_triggered();
  void on_actionFile_Close_triggered();
  void on_actionFile_Print_triggered();
  void on_actionFile_Email_triggered();
  void on_actionFile_Search_triggered();
  void on_actionFile_Properties_triggered();
  void on_actionPageDisplay_FullScreen_triggered();
  void on_actionPageDisplay_SinglePageContinuous_triggered(bool checked);
  void on_actionPageDisplay_SinglePage_triggered(bool checked);
  void on_actionPageDisplay_TwoUp_triggered(bool checked);
  void on_actionPageDisplay_TwoUpContinuous_triggered(bool checked);
  void on_actionPageDisplay_RotateCounterclockwise_triggered();
  void on_actionPageDisplay_RotateClockwise_triggered();
  void on_actionPageNavigation_FirstPage_triggered();
  void on_actionPageNavigation_PreviousPage_triggered();
  void on_actionPageNavigation_NextPage_triggered();
  void on_actionPageNavigation_LastPage_triggered();
  void on_actionPageNavigation_PreviousView_triggered();
  void on_actionPageNavigation_NextView_triggered();
  void on_actionPageNavigation_GotoPage_triggered();
  void on_actionSelectZoom_SelectTool_toggled(bool checked);
  void on_actionSelectZoom_HandTool_toggled(bool checked);
  void on_actionObjectView_toggled(bool checked);
  void on_actionSelectZoom_ZoomOut_triggered();
  void on_actionSelectZoom_ZoomIn_triggered();
  void on_actionSelectZoom_ZoomTo_triggered();
  void on_actionSelectZoom_ActualSize_toggled(bool checked);
  void on_actionSelectZoom_FitWidth_toggled(bool checked);
  void on_actionSelectZoom_FitHeight_toggled(bool checked);
  void on_actionSelectZoom_FitPage_toggled(bool checked);
  void on_actionHandwriting_toggled(bool checked);
  void on_actionCameraOCR_triggered();
  void on_actionSelectZoom_LoupeTool_toggled(bool checked);
  void on_actionSelectZoom_SnapshotTool_toggled(bool checked);
  void on_actionSignature_Sign_toggled(bool checked);
  void on_actionSignature_Review_toggled(bool checked);
  void on_actionSignature_Certify_toggled(bool checked);
  void on_actionSignatureSetting_triggered();
  void on_actionSignature_Seal_triggered();
  void on_actionNavigate_Dictionary_toggled(bool checked);
  void on_actionSignature_Panel_triggered();
  void on_actionAnnotTool_Line_toggled(bool checked);
  void on_actionAnnotTool_Arrow_toggled(bool checked);
  void on_actionAnnotTool_Square_toggled(bool checked);
  void on_actionAnnotTool_Circle_toggled(bool checked);
  void on_actionAnnotTool_Textbox_toggled(bool checked);
  void on_actionAnnotTool_Callout_toggled(bool checked);
  void on_actionAnnotTool_Mark_triggered();
  void on_actionAnnotTool_Caret_toggled(bool checked);
  void on_actionAnnotTool_Replace_toggled(bool checked);
  void on_actionAnnotTool_Strikeout_toggled(bool checked);
  void on_actionAnnotTool_Underline_toggled(bool checked);
  void on_actionAnnotTool_Highlight_toggled(bool checked);
  void on_actionAnnotTool_Ink_toggled(bool checked);
  void on_actionFieldCheck_toggled(bool checked);
  void on_actionAnnotSetting_triggered();
  void on_actionFind_FindText_triggered();
  void on_actionView_Rulers_triggered();
  void on_actionView_NavigationBar_toggled(bool checked);
  void on_actionHelp_About_triggered();
  void on_actionSplitView_triggered();
  void on_actionBackToMain_triggered();
  void on_actionAddPage_triggered();
  void on_actionInsertPage_triggered();
  void on_shortcut_esc_pressed();
  void on_actionExternalCustom_triggered();
  void on_actionExternalBack_triggered();
  void on_actionExportAllText_triggered();
  void on_actionExportAllVersions_triggered();
  void on_actionExportTextPDF_triggered();
  void on_actionExportFormData_triggered();
  void on_actionExportModifyRecords_triggered();
  void on_actionClearAllSignatures_triggered();
  void on_actionButtonTest_triggered();
  bool process_captureImageWidget_cameraResult(bool apply, QString path);
  void on_captureImageWidget_cameraExited(bool hide, bool apply, QString path);
  void openURLStream(VL_LPCWSTR path, VL_LPCWSTR url, VL_BOOL temporary, VL_LPCWSTR saveUrl, VL_LPCWSTR title,
                     QString cookie, QString params, RF_LayoutScroll* scroll);
  void openURLStream(VL_LPCWSTR path, VL_LPCWSTR url, VL_BOOL temporary, VL_LPCWSTR saveUrl, VL_LPCWSTR title,
                     QString cookie, QString params);
  void urlOpenSuccess(VL_LPCWSTR path, VL_LPCWSTR url, VL_BOOL temporary, VL_LPCWSTR saveUrl, VL_LPCWSTR title);
  void urlOpenFailed(VL_LPCWSTR url, int code, QString message);
  void urlOpenCanceled(VL_LPCWSTR url);
  void urlSaveSuccess(VL_LPCWSTR url, VL_LPCWSTR openUrl, bool flag);
  void urlSaveFailed(VL_LPCWSTR url, VL_LPCWSTR openUrl, bool flag, int code, QString message);
  void urlSaveCanceled(VL_LPCWSTR url, VL_LPCWSTR openUrl, bool flag);
  void syncUploadProgress(QString format, int minimum, int maximum, int value);
  void syncUploadFinished();
  void clearAutoSaveRecordsByFiledID(QString fileId);
  void updateAutoSaveRecordStatus(QVariantMap record, int status);
  void androidVirtualKeyboardStateChanged(int height);

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ScaleToScreen();
  void InitReaderResources();
  void InitToolBarWidgets();
  void InitDocumentArea();
  void UpdateRecentFileActions();
  // Stops one worker thread: interruption request, quit, wait, delete.
  template <typename Thread>
  static void StopThread(Thread*& thread);
  // Makes the named tool current unless it is already (no handler: nothing).
  void SelectTool(const char* name);
  // The annotation tools: the button shows the chosen one, then the tool.
  void SelectAnnotTool(bool checked, QAction* action, const char* name);
  void SelectArrangement(bool checked, int arrangement);
  void SelectZoomMode(bool checked, int mode);
  void RaiseLayoutChanged();
  void StoreServerSeal(void* download);

  QWidgetAction* m_pageDisplayAction = nullptr;
  QToolButton* m_pageDisplayButton = nullptr;
  QWidgetAction* m_zoomAction = nullptr;
  QLineEdit* m_ZoomEditbox = nullptr;
  QPushButton* m_zoomButton = nullptr;
  QWidgetAction* m_pageNumberAction = nullptr;
  QLineEdit* m_PageNumberEdit = nullptr;
  QLabel* m_pageCountLabel = nullptr;
  QWidgetAction* m_annotToolAction = nullptr;
  QToolButton* m_annotToolButton = nullptr;
  void* m_currentSeal = nullptr;  // not owned
  QMdiArea* m_mdiArea = nullptr;
  VellumPDFViewer* m_currentViewer = nullptr;  // not owned
  QRecursiveMutex m_windowLock;
  QPointer<QWidget> m_captureWidget;
  IVellumCaptureView* m_captureView = nullptr;  // the capture widget's interface, while it lives
  QSplitter* m_splitter = nullptr;
  VellumLoadCertsThread* m_loadCertsThread = nullptr;
  std::atomic<quint64> m_sealGeneration{0};  // seal hand-overs of older ones are dropped
  VellumLoadDictThread* m_loadDictThread = nullptr;
  VellumAutoFillThread* m_autoFillThread = nullptr;
  RF_AutoSaveRecordUploadThread m_uploadThread;
  QAction* m_recentFileActions[5] = {};
  QAction* m_recentFileSeparator = nullptr;
  QAction* m_exitAction = nullptr;
  QAction* m_escAction = nullptr;
  QAction* m_customZoomAction = nullptr;
  QMap<QString, QAction*> m_zoomActions;
  bool m_sdiMode = true;
  // The title of the sub-window a signing closed, for the signed document.
  QString m_signedTitle;
  Ui_vellumReader ui;
  QMap<QString, QAction*> m_commandMap;
  bool m_showNavigateBar = false;
  int m_navigateMode = 0;
  int m_rightPanelKind = 0;
  bool m_applyingLayout = false;
  bool m_sealState = false;
  bool m_keyboardShown = false;
  // The upload in its nested loop: its document and the permissions it cleared.
  bool m_uploading = false;
  vlcore::ObservedPtr<CRF_Document> m_uploadDocument;
  int m_savedPermissions[4] = {1, 1, 1, 1};
  void RestoreUploadPermissions();
  CRF_Document* UploadedDocument(const QString& openUrl) const;
  int m_keyboardHeight = 0;

  // ---- host form data and the auto-fill (vellum_reader_formdata.cpp,
  // vellum_reader_autofill.cpp)
  // The signature-lock question over many fields: the handwriting locks
  // are collected once.
  class FieldLocks {
   public:
    explicit FieldLocks(CRF_InterForm* form);
    bool IsLocked(const vl_widestring& name);

   private:
    CRF_InterForm* form;
    bool collected = false;
    std::unordered_set<std::u16string> handwriting;
  };
  struct AutoFillRun;
  QString DocumentTitle(CRF_Document* document) const;
  // The Save box's start for an XML export: the document's folder and name, ".xml".
  QString XmlExportStart(CRF_Document* document) const;
  bool WriteExport(const QString& path, const QByteArray& data);
  bool AdmitsHostValues(CRF_Document* document) const;
  static pdf_formfield* FindFirstField(CRF_InterForm* form, const vl_widestring& name);
  // One value as a typed one goes in; true when the formatted value changed.
  bool ApplyFieldValue(CRF_InterForm* form, pdf_formfield* field, const vl_widestring& text,
                       const CRF_ModifyRecordContext* context, int autoFill);
  // The scripts after a set of values, then the modified marks when changed.
  void FinishValueSet(CRF_Document* document, CRF_InterForm* form, bool changed, bool initialize);
  void ApplyFormData(const QString& json, const QString* contextJson);
  void BeginAutoFill(CRF_Document* document);
  void BeginAutoFillRun(quint64 generation, bool failed);
  void AutoFillStep(quint64 generation);
  bool AutoFillValue(AutoFillRun& run, pdf_formfield* field, vl_widestring& value);
  void FinishAutoFillRun();
  void EndAutoFill(quint64 generation);
  void StopAllAutoFills();
  bool m_fillActive = false;
  vlcore::ObservedPtr<CRF_Document> m_fillDocument;
  QList<vlcore::ObservedPtr<CRF_Document>> m_fillQueue;
  std::shared_ptr<AutoFillRun> m_fillRun;  // shared: complete only in its own file
  quint64 m_fillGeneration = 0;
  // Read by the fill's worker; written only while no fill thread runs.
  quint64 m_fillThreadGeneration = 0;
  QString m_fillUrl;
  bool m_globalDataFailed = false;
};

// The auto-fill's field filter: push buttons, signature fields and text
// fields whose "PMD" holds a dictionary or a stream take no auto-fill.
bool RF_IsAutoFillableField(pdf_formfield* field);

// The signature settings dialog, installed by the signature dialogs; the
// command does nothing while none is.
using VellumSignatureSettingsFactory = void (*)(VellumReader* reader);
void VellumSetSignatureSettingsFactory(VellumSignatureSettingsFactory factory);
// The capture panel, the capture dialog and the camera probe: their seams
// are in vellum_capture.h.
// The signature module's window hooks for every reader window (the
// constructor installs them; kept entries of other hooks stay).
void VellumInstallSigningWindowHooks();
// Opens an extracted PDF attachment through the reader's attachment slot
// (the window's: a document of its own in a new sub-window); the shape of
// the attachments panel's document opener.
bool VellumOpenAttachmentDocument(CRF_Reader* reader, CRF_Document* parent, const QString& name, const QString& path,
                                  pdf_object_dictionary* filespec);
// The handwriting pad of the Handwrite command (the handwriting dialog by
// default; null puts it back): the bitmap written, or null with *cleared
// set when the user cleared the old writing.
class vl_dib;
struct vl_float_rect;
using VellumHandwritingPad = vl_dib* (*)(CRF_Reader* reader, QWidget* parent, const vl_float_rect& field, bool ruled,
                                         const vl_dib* background, int* cleared, float* resolutionY, float lineSpacing);
void VellumSetHandwritingPad(VellumHandwritingPad pad);
