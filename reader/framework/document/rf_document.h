// One open PDF form document of a reader. It owns the engine parser and
// document, its own tool and annotation handlers (the "Widget" handler among
// them), its interactive form, the annotation list of each page, its undo
// stacks (base CRF_Undo), its pending modification records, its script
// runtime and the recursive lock every script runs under. It tracks four
// modified flags and the one focused or selected annotation and tells the
// host about them ("isModifiedChanged", "fieldSetFocus", "fieldKillFocus",
// "fieldSelected", "fieldUnselected").
//
// Documents live in engine memory (class operator new/delete go through the
// engine allocator). Weak references (vlcore::ObservedPtr<CRF_Document>)
// are cleared when a document dies. GUI thread, except the lock's users.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <set>

#include "engine/base/vl_widestring.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/rf_undo.h"

class QWidget;
class IRF_WidgetFiller;
class CRF_Annot;
class CRF_DocView;
class CRF_InterForm;
class CRF_PageAnnotList;
class CRF_PageView;
class CRF_PdfFrame;
class CRF_Reader;
class CRF_ModifyRecord;
class CSG_SigningJob;
class CRF_WidgetHandler;
class IRF_AnnotHandler;
class IRF_JSRuntime;
class IRF_SignatureEntry;
class IRF_ToolHandler;
class pdf_document;
class pdf_datetime;
class pdf_metadata;
class pdf_parser;
class pdf_formcontrol;
class pdf_formfield;
class vli_stream_reader;
struct pdf_object_dictionary;

// Permission bits of a document (the standard security handler's "P").
inline constexpr uint32_t RF_PERM_MODIFY = 0x008;      // content changes
inline constexpr uint32_t RF_PERM_ANNOTATE = 0x020;    // annotations and form filling
inline constexpr uint32_t RF_PERM_FILL_FORM = 0x100;   // field filling
inline constexpr uint32_t RF_PERM_ASSEMBLE = 0x400;    // assembly

class CRF_Document : public vlcore::Observable, public CRF_Undo {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // restricted: the reader's restricted flag, handed to the widget handler.
  explicit CRF_Document(CRF_Reader* reader, int restricted = 0);
  // Closes the document when still loaded, deletes its handlers and hands
  // its script runtime back to the application's factory.
  ~CRF_Document() override;

  CRF_Reader* GetReader() const { return GetUndoReader(); }

  // ---- opening and closing
  // 0 on success, -1 on failure (the document-will-open notice has gone
  // out, the document-opened one has not).
  int LoadFromFile(const vl_widestring& path, int temporaryCopy);
  // Takes the reader over in every case.
  int LoadFromStream(vli_stream_reader* reader);
  void Close();
  // Deletes every tool and annotation handler (the widget handler among them).
  void ReleaseHandlers();
  bool IsLoaded() const { return pdfDocument != nullptr; }
  pdf_document* GetPDFDocument() const { return pdfDocument; }
  pdf_parser* GetParser() const { return parser; }
  int GetPageCount() const { return pageLists.size(); }
  // Null below 0 or from the page count on; made on first use.
  CRF_PageAnnotList* GetPageAnnotList(int pageIndex);
  // A page was put into the PDF at the index: a slot for its list, and the
  // lists after it renumbered.
  void InsertPageSlot(int pageIndex);
  // The list of the page when it was made already, else null.
  CRF_PageAnnotList* PeekPageAnnotList(int pageIndex) const { return pageLists.value(pageIndex, nullptr); }

  // ---- permissions
  int IsChangeAllowed();
  int IsCommentingAllowed();
  int IsCertifyingAllowed();
  // Tells the document-event handlers when the bits change.
  void SetPermissions(uint32_t bits);
  uint32_t GetPermissions() const { return permissions; }
  // Stores the bits without telling anybody (working copies).
  void SetPermissionsQuietly(uint32_t bits) { permissions = bits; }
  // Whether the user may change the document's contents (its attachments,
  // its properties): some edit right in the reader (or a designer's
  // document), no N/A or void file status, and the modify-contents bit.
  bool CanModify() const;

  int IsNewlySignedField(const vl_widestring& name) const;
  void AddNewlySignedField(const vl_widestring& name);
  void RemoveNewlySignedField(const vl_widestring& name);
  // Clears the hover mark of every page view when the flag changes.
  void SetToolActive(int active);

  // ---- modified flags and the current annotation
  void SetChanged(int changed, int notify);
  void MarkModified();
  void SetModified();
  void SetNeedSave(int needSave);
  // modified OR needs save.
  bool IsModified() const { return modified || needSave; }
  int SetFocusAnnot(CRF_Annot* annot);
  int SelectAnnot(CRF_Annot* annot);
  CRF_Annot* GetCurrentAnnot() const { return currentAnnot; }

  // ---- form, views and tip bar
  // The interactive form; with create 0 null until one exists.
  CRF_InterForm* GetInterForm(int create = 1);
  CRF_WidgetHandler* GetWidgetHandler() const { return widgetHandler; }
  CRF_DocView* GetDocView() const { return docView; }
  // Refreshes the document tip bar of the view.
  void UpdateDocumentTip();
  // Every page view repaints.
  void UpdateAllPageViews();

  // ---- tools and wheel events
  // Deactivates the old tool, drops the focus, activates the new one,
  // repaints and tells the view and the host ("currentToolChanged").
  void SetCurrentToolHandler(IRF_ToolHandler* tool);
  IRF_ToolHandler* GetCurrentToolHandler() const { return currentTool; }
  // The current tool, then the current annotation's handler; 1 when one of
  // them handled the event.
  int OnMouseWheel(CRF_PageView* pageView, uint32_t flags, int delta, int x, int y);

  // ---- document scripts
  // The "JavaScript" name tree's scripts in tree order, then the reader's
  // form script as "mw_form".
  void RunDocumentScripts();
  // 0 without view, action handler or catalog; else 1 (also without "OpenAction").
  int RunOpenAction();
  // The catalog's did-save ("DS") script; 0 when there is none to run.
  int RunDidSaveAction();

  // ---- field navigation, queries and pending fillers
  // Brings the field (the form's first with an empty name) into view and
  // focuses it, or clicks it when it opens a value picker.
  void GotoField(const vl_widestring& fullName);
  void GotoAnnot(CRF_Annot* annot);
  QStringList GetFieldQueries(const QString& fieldName) const;
  void AddFieldQuery(const QString& fieldName, const QString& query);
  bool HasFieldQueryState(const vl_widestring& fieldName) const;
  int GetFieldQueryState(const vl_widestring& fieldName) const;
  bool IsFieldFillerPending(IRF_WidgetFiller* filler) const { return pendingFormFillers.contains(filler); }
  void RemovePendingFieldFiller(IRF_WidgetFiller* filler) { pendingFormFillers.removeOne(filler); }
  // Frees the list's storage; the fillers stay with their owners.
  void ClearPendingFieldFillers() { pendingFormFillers = QList<IRF_WidgetFiller*>(); }

  // ---- change capture, metadata and auto-save (rf_document_audit.cpp)
  // One committed change; nothing when the name is empty or nothing changed.
  void AddModifyRecord(const CRF_ModifyRecordContext* context, const pdf_datetime& time, int writeFieldState,
                       int autoFill, const vl_widestring* fieldName, const vl_widestring* oldValue, int oldNA,
                       int oldVoid, int oldHW, const vl_widestring* newValue, int newNA, int newVoid, int newHW,
                       const vl_widestring& reason);
  // Always appends (no merging); "ValueParams" stays empty.
  void AddHandwritingRecord(const pdf_datetime& time, const vl_widestring& userId, const vl_widestring& userName,
                            const vl_widestring& fieldName, const vl_widestring& oldValue, int oldHW,
                            const vl_widestring& newValue, int newHW, const vl_widestring& reason);
  // Copies prepared records (signing, review); no auto-save.
  void AddModifyRecords(const CRF_ModifyRecordContext* context, const pdf_datetime& time,
                        const CRF_ModifyRecordList& records);
  // The "metadata" members of the document's file parameters become
  // information-dictionary texts; the XMP packet is left alone.
  void ApplyMetadataParams(pdf_metadata& metadata);
  vl_widestring GetRZBH();
  vl_bytestring GetSignatureContentsHex(uint32_t objnum);
  // The pending records as compact JSON and a line feed; null without form.
  vl_bytestring GetModifyRecordsJson();
  // The document's file parameters (the host's JSON for its server key).
  QString GetFileParams() const;
  // Writes the copy, its record file and (when needed) the parameter file,
  // then inserts the copy's row; a failed step logs why with the path and
  // leaves no row.
  void AddAutoSaveRecord();
  QString GetAutoSaveList();
  // Empty (logged) as well when the named copy is not in the folder.
  QString GetAutoSaveCopyPath(const QString& copyName, QString& recordPath);
  void ClearAutoSave(const vl_widestring& url);

  // ---- saving (rf_document_save.cpp)
  // Writes a temporary file and replaces the document's file with it
  // (asking for another name when that fails), then reloads. A failed save
  // leaves the document and its file as they were.
  bool Save(const CRF_ModifyRecord* version = nullptr);
  // The same write and replace, only ever of the document's own file: a
  // failure shows no box and asks for no other name (the caller reports
  // it); the document and its file stay as they were.
  bool SaveInPlace(const CRF_ModifyRecord* version = nullptr);
  // 0 for an empty path or a failed write; the document stays as it was.
  int SaveCopyAs(const vl_widestring& path);
  // Save, but to the target (the user's Save As): on success the document
  // lives in the target, as after a save to its own file; on failure it
  // stays with its file.
  bool SaveToNewFile(const vl_widestring& target);
  int SaveForSignature(const CRF_ModifyRecord* version, const vl_widestring& path, CSG_SigningJob* job);
  bool SaveInPlaceForSignature(CSG_SigningJob* job);
  // Re-reads the file at the path; false without parser or when it fails.
  bool ReloadFile(const vl_widestring& path);
  // Continues on a copy of the document's own file at the target.
  int MoveToFile(const QString& target);
  int CopyAndAdoptFile(const vl_widestring& path);
  // An attachment document's saved file back into its source's attachment.
  void WriteBackToSource();

  // ---- members
  vl_widestring path;
  int temporaryCopy = 0;
  // Goes up whenever the document writes over its own file or re-reads it:
  // what was read from that file under an earlier value may be out of date.
  uint32_t fileVersion = 0;
  QString serverDigest;
  QString uploadDigest;
  vl_widestring pendingGotoField;
  int ready = 0;
  int changed = 0;
  int modified = 0;
  int annotsModified = 0;
  int needSave = 0;
  int signedAndSaved = 0;
  // Set by a host that keeps the file where it belongs (a record in its
  // data folder): every save of the document, a signing's too, writes only
  // its own file, as SaveInPlace does.
  int savesOnlyInPlace = 0;
  QList<vl_widestring> newlySignedFields;
  CRF_ModifyRecordList modifyRecords;
  // Field and widget dictionaries (by number) whose values a calculation
  // set while the document opened, before it was ready: shown, but neither
  // recorded nor judged a change after signing until the user changes the
  // field.
  std::set<uint32_t> unconfirmedObjects;
  // Made on first use through the application's runtime factory.
  IRF_JSRuntime* jsRuntime = nullptr;
  // jsRuntime, made when missing; null while scripts are off or when none
  // can be made.
  IRF_JSRuntime* GetScriptRuntime();
  // Every script of the document runs under it.
  QRecursiveMutex lock;
  // Held around engine drawing of the document's pages, so a print thread
  // and the canvas never render the same pages at once.
  QRecursiveMutex renderLock;
  // Filled by CRF_Reader::AddDocHandlers; owned.
  QMap<QByteArray, IRF_ToolHandler*> toolHandlers;
  IRF_ToolHandler* currentTool = nullptr;
  // Subtype to handler; owned. A subtype without handler may hold null.
  QMap<QByteArray, IRF_AnnotHandler*> annotHandlers;
  CRF_Annot* hoverAnnot = nullptr;
  CRF_PageView* hoverPageView = nullptr;
  int toolActive = 0;
  int designer = 0;
  QList<IRF_WidgetFiller*> pendingFormFillers;  // per-widget fillers, not owned
  // The field-select tool is active: the pending fillers are its picks.
  int fieldSelectMode = 0;
  // 1 turns the permission queries and the signature bookkeeping off.
  int documentMode = 0;
  int isSigned = 0;
  QList<CRF_PageView*> pageViews;  // not owned
  CRF_DocView* docView = nullptr;  // not owned
  QList<CRF_DocView*> docViews;    // every view showing the document
  // The widget frame around the views, set by the frame when it attaches.
  CRF_PdfFrame* frame = nullptr;
  // While set, all pointer input goes to the page view pressed last.
  int pointerCapture = 0;
  // The widget of the document's primary view, set by the view layer (the
  // system handler sets cursors on it); null while none shows the document.
  QWidget* primaryViewWidget = nullptr;
  // The document this one is a signed revision, working copy or attachment of.
  CRF_Document* sourceDocument = nullptr;
  IRF_SignatureEntry* signature = nullptr;         // signed revisions
  pdf_object_dictionary* attachment = nullptr;     // attachment documents
  vl_widestring serverKey;
  int uploadOption = 0;
  vl_widestring uploadURL;
  vl_widestring fileURL;
  // More annotations than form controls, or an annotation was created.
  int hasAnnots = 0;
  int showAnnots = 1;
  CRF_Annot* rememberedAnnot = nullptr;
  int rememberedFocus = 0;
  QMap<QString, QStringList> fieldQueries;
  QMap<QString, int> fieldQueryStates;  // filled by the query panel and the data checks

  // The window wrote target itself: when that is its own file, the stamp
  // becomes that file's, so the next save does not take it for another
  // program's change.
  void NoteOwnFileWritten(const QString& target);

 private:
  // The data checks' fresh run after the first recorded change.
  void FirstChangeStep();
  // The save steps shared by Save and SaveInPlaceForSignature.
  // askOtherName: a failed replace warns and offers a save under another
  // name; without it (or with savesOnlyInPlace) the failure only answers
  // false. file: the file written, the document's own or a Save As target.
  bool SaveToOwnFile(const CRF_ModifyRecord* version, CSG_SigningJob* job, bool forSignature, const vl_widestring& file,
                     bool askOtherName = true);
  // Prepares, writes the target and puts the document back; 1 or 0.
  int WriteCopy(const CRF_ModifyRecord* version, const vl_widestring& target, bool signing = false);
  // The steps of every flag setter: handlers told (when setting), view
  // repainted, reader told the combined state, tip bar refreshed.
  void NotifyModified(bool setting);
  int Load(vli_stream_reader* reader);
  // The value the permission queries start from; -1 to go on.
  int PermissionGate() const;
  int DocMDPLevel() const;
  // Scrolls the page so the rectangle shows unless it is fully visible.
  void ScrollIntoView(CRF_Annot* annot, int pageIndex);
  int PageIndexOf(CRF_Annot* annot) const;

  // What the document's file was when the document read it or wrote it
  // last: a save refuses to replace a file another window or program has
  // saved over since (size -1: no file of its own).
  struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    QByteArray digest;
  };
  // From the bytes the parser reads, with the path's size and time.
  void TakeFileStamp();
  // RF_ReplaceFile, refused (false) when the target is the document's own
  // file and that file changed since the stamp; the check and the replace
  // hold the file's lock, so two readers saving at once do not both pass.
  // changedByOthers (when given) tells a refusal for a changed file.
  bool ReplaceOwnFile(const QString& source, const QString& target, bool* changedByOthers = nullptr);
  // The file a link names (all links resolved), or the path itself when it
  // is no link or names nothing.
  static QString ResolveOpenedPath(const QString& opened);
  // False when the link the document was opened through now names another
  // file than the one it reads.
  bool LinkStillNamesOwnFile() const;

  FileStamp fileStamp;
  QString openedThrough;  // the link the document was opened through, empty when none
  pdf_parser* parser = nullptr;          // owned
  pdf_document* pdfDocument = nullptr;   // the parser's, or owned without one
  uint32_t permissions = 0xFFFFFFFFu;
  int restrictedMode = 0;
  CRF_Annot* currentAnnot = nullptr;
  CRF_WidgetHandler* widgetHandler = nullptr;  // also in annotHandlers
  CRF_InterForm* interForm = nullptr;          // owned
  QList<CRF_PageAnnotList*> pageLists;         // owned, one slot per page
  QMap<void*, IRF_WidgetFiller*> formFillers;  // owned
};

// The control of a check box or radio field whose export value is the first
// code of the field's code list; null when the list is empty or none has it.
pdf_formcontrol* RF_FindFirstCodeControl(pdf_formfield* field);
