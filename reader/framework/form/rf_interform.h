// The reader's interactive form of a document: it builds the document's
// engine form (pdf_interform) with itself as the form's notify sink, and
// keeps the widget object of each form control. Owned and deleted by the
// document. The base notify answers leave every change allowed.
#pragma once

#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "engine/form/pdf_form_notify.h"

class CRF_DataSpec;
class CRF_Document;
class CRF_FormConfig;
class CRF_Widget;
class CRF_ModifyRecordContext;
struct CRF_DataSpecField;
struct CRF_DataSpecScript;
class pdf_formcontrol;
class pdf_text_list;
class vl_xml2_node;
class pdf_formfield;
class pdf_interform;
struct pdf_object_dictionary;

class CRF_InterForm;

// A two-part data-set name (table/item) with the visit and sequence put
// between the parts; any other name, or an empty visit or sequence, as it is.
vl_widestring RF_QualifyDataSetName(const vl_widestring& name, const vl_widestring& visit,
                                    const vl_widestring& sequence);
// The JavaScript of the field's "AA" action for the trigger; of its first
// widget's ("A" first for mouse up).
vl_widestring RF_GetFieldEmbeddedScript(pdf_formfield* field, int32_t trigger);
vl_widestring RF_GetControlEmbeddedScript(pdf_formfield* field, int32_t trigger);

// The title the field's private code list gives the code; the value itself
// when no code matches.
vl_widestring RF_CodeToTitle(pdf_formfield* field, const vl_widestring& value);
// The signature value dictionary of the newest review signature (farthest
// into the file) whose "REVIEW" names the field; null when none.
pdf_object_dictionary* RF_GetLatestReviewSignature(CRF_Document* document, pdf_formfield* field);
// The field's handwriting value as Base64 text; empty when it has none.
vl_bytestring RF_GetHandwritingBase64(pdf_formfield* field);

// The FDF file as "T=V" entries joined by "&" (local code page, no
// escaping); nonzero when the text file could be made (empty when the FDF
// does not parse).
int RF_ConvertFdfToText(const vl_widestring& fdfPath, const vl_widestring& textPath);
// Which submission formats CRF_InterForm::SubmitForm offers: FDF only
// unless a program built for the project-management products turns the
// XFDF, transition-list and whole-PDF formats on at start-up.
void RF_SetProjectSubmitFormats(bool on);
bool RF_SubmitFormatOffered(int format);
// The target file's path relative to the base file's folder ("/"
// separators; folders compared ignoring letter case); the target unchanged
// when the first characters differ.
vl_widestring RF_MakeRelativePath(const vl_widestring& target, const vl_widestring& base);
// The non-empty "/"-separated components of the path, appended.
void RF_SplitPathComponents(const vl_widestring& path, std::vector<vl_widestring>& components);

// Makes the forms' logic-control and logic-verify events the documents'
// data checks after a first recorded change (done when the program starts).
void RF_InstallFormDataChecks();

// Hears of whole-form resets (the signature module's handler listens).
class IRF_FormNotify {
 public:
  virtual ~IRF_FormNotify() = default;
  virtual void OnBeforeFormReset(CRF_InterForm* form) = 0;
  virtual void OnAfterFormReset(CRF_InterForm* form) = 0;
};

class CRF_InterForm : public pdf_form_notify {
 public:
  explicit CRF_InterForm(CRF_Document* document);
  ~CRF_InterForm() override;
  CRF_InterForm(const CRF_InterForm&) = delete;
  CRF_InterForm& operator=(const CRF_InterForm&) = delete;

  CRF_Document* GetDocument() const { return document; }
  // The engine form; null when the document has no AcroForm.
  pdf_interform* GetPDFInterForm() const;
  // The engine form even while the document has no AcroForm (the signature
  // list makes one through it).
  pdf_interform* GetEngineForm() const { return form; }
  // The widget of a control, its page's annotation list loaded on demand.
  CRF_Widget* GetWidget(pdf_formcontrol* control);
  // The widget cache the widget handler fills and empties.
  void AddWidget(pdf_formcontrol* control, CRF_Widget* widget);
  void RemoveWidget(pdf_formcontrol* control);
  // The configuration embedded in the document, loaded on first use; a
  // designer's document without one gets an empty one. Null otherwise.
  CRF_FormConfig* GetFormConfig();

  // ---- appearances built when first needed
  // While a batch of values is set into a document shown only in part (the
  // designer's preview samples), each changed widget's appearance waits
  // until something first reads it: a paint of the widget, a page composed
  // for print, a save or a copy of the document. Off by default; turning
  // it off leaves what waits waiting, and later changes build at once.
  void SetDeferringAppearances(bool on) { deferringAppearances = on; }
  bool DeferringAppearances() const { return deferringAppearances; }
  // While deferring: keeps the rebuild of the widget's value appearance for
  // later (a later change of the same widget replaces it) and answers true.
  bool DeferValueAppearance(CRF_Widget* widget, const vl_widestring* value, bool changed);
  // A rebuild by any other way makes the waiting one pointless.
  void DropDeferredAppearance(CRF_Widget* widget);
  // Builds the widget's waiting appearance, if any.
  void BuildDeferredAppearance(CRF_Widget* widget);
  // Builds the waiting appearances of the widget's page (a paint reaches
  // them all; one count of the form's stream references serves them).
  void BuildDeferredAppearancesOfPage(CRF_Widget* widget);
  // Builds every waiting appearance.
  void BuildDeferredAppearances();
  bool HasDeferredAppearance(CRF_Widget* widget) const { return deferredAppearances.count(widget) != 0; }

  // ---- lookups and changes
  // The widgets of the field's controls that GetWidget finds, appended.
  void GetFieldWidgets(pdf_formfield* field, QList<CRF_Widget*>& list);
  // The widgets of every field under the full name (every field of the form
  // when it is empty), field by field in tree order, appended; nothing when
  // no node has the name.
  void GetWidgetsByName(const vl_widestring& name, QList<CRF_Widget*>& list);
  // The full name of every field in tree order; the list is cleared first.
  void GetAllFieldNames(QList<vl_widestring>& names);
  // Renames through the engine and keeps the cache keyed by the control
  // the engine leaves; the engine's result.
  bool RenameControl(pdf_formcontrol*& control, vl_widestring& name);
  void UpdateFieldViews(pdf_formfield* field);
  virtual void ResetFieldAppearances(pdf_formfield* field);
  // Radio-button appearance repairs: a "D" without on-state gains "On" from
  // the field's first non-"Off" normal stream; extra on-states are dropped.
  void CompleteRadioAppearanceStates();
  void RemoveExtraRadioOnStates();
  void ClearFieldQueries();

  // ---- form attributes: "form_type", "VISITNUM", "sequence", "fill_rule"
  // of the Info dictionary, else of the XMP custom entries; read once.
  void LoadFormAttributes();
  // The reader's "file_VISITNUM" / "file_SequenceIndex" global (even when
  // empty), else the document's attribute.
  vl_widestring GetVisitNum();
  vl_widestring GetSequenceIndex();
  vl_widestring QualifyDataSetName(const vl_widestring& name);
  int attributesLoaded = 0;
  vl_widestring formType;
  vl_widestring visitNum;
  vl_widestring sequence;
  vl_widestring fillRule;

  // ---- scripts by trigger: the data specification's (when "EnableSystemJS"
  // allows and the record is not forbidden), else the document's own (when
  // "EnableEmbeddedJS" allows); empty when none.
  vl_widestring GetFieldScript(pdf_formfield* field, int32_t trigger);
  // The field's logic-script record by full name, qualified "DSName", then
  // "DSName" (empty keys skipped); null when none.
  const CRF_DataSpecScript* FindLogicScript(const CRF_DataSpec& spec, pdf_formfield* field);
  vl_widestring GetControlScript(pdf_formcontrol* control, int32_t trigger);
  // Embedded scripts; an empty script removes the trigger's entry. Shared
  // "AA" dictionaries and actions are copied, not changed under another field.
  void SetFieldEmbeddedScript(pdf_formfield* field, int32_t trigger, const vl_widestring& script);
  void SetControlEmbeddedScript(pdf_formcontrol* control, int32_t trigger, const vl_widestring& script);
  // The script set on every widget of the field.
  void SetFieldWidgetsScript(pdf_formfield* field, int32_t trigger, const vl_widestring& script);

  // ---- choice options: the data specification's code list of the field's
  // "DSName" when it has codes, else the field's own options.
  void GetCodeLists(pdf_formfield* field, pdf_text_list& codes, pdf_text_list& titles);
  int GetOptionCount(pdf_formfield* field);
  vl_widestring GetCodeListItem(pdf_formfield* field, int index);
  vl_widestring GetCodeListCode(pdf_formfield* field, int index);
  int GetTopIndex(pdf_formfield* field);
  int GetSelectedIndex(pdf_formfield* field);
  const CRF_DataSpecField* GetSpecCodes(pdf_formfield* field);

  // ---- notifications from the engine form
  int32_t before_value_change(pdf_formfield* field, vl_widestring& value) override;
  int32_t after_value_change(pdf_formfield* field) override;
  int32_t before_selection_change(pdf_formfield* field, vl_widestring& value) override;
  int32_t after_selection_change(pdf_formfield* field) override;
  int32_t after_checked_status_change(pdf_formfield* field, const vl_bytestring& previousStates) override;
  int32_t before_form_reset(pdf_interform* form) override;
  int32_t after_form_reset(pdf_interform* form) override;
  int32_t before_form_import_data(pdf_interform* form) override;
  int32_t after_form_import_data(pdf_interform* form) override;

  // ---- form events (rf_interform_events.cpp). Each logs its name and does
  // nothing more while scripts are off. The keystroke-commit and validate
  // events answer the script's verdict (true: accepted, also when no script
  // ran); the validate event may rewrite the value. OnFormat gives the
  // field's display text (false without field); OnFieldFormat the value
  // through the field's format script.
  virtual bool OnKeyStrokeCommit(pdf_formfield* field, vl_widestring& value);
  virtual bool OnValidate(pdf_formfield* field, vl_widestring& value);
  virtual bool OnFormat(pdf_formfield* field, vl_widestring& text, bool& formatted);
  virtual vl_widestring OnFieldFormat(pdf_formfield* field, const vl_widestring& input);
  // Calculation walk, data-capture logic events and the value-change script.
  virtual void OnCalculate(pdf_formfield* field);
  virtual void OnInitialize();
  virtual void OnLogicalControl(pdf_formfield* field);
  virtual void OnLogicalVerify(pdf_formfield* field);
  virtual void OnValueChange(pdf_formfield* field);
  // The data-capture events may run: editing allowed, normal file status,
  // filling permitted.
  bool IsCaptureAllowed();

  // ---- value formatting (rf_interform_format.cpp): the stored value text
  // (or the latest review's value), its value kind ("text", "integer", ...)
  // and the handwriting flag. Outputs stay as they are without a field.
  vl_widestring FormatFieldValue(pdf_formfield* field, vl_bytestring& kind, int& handwriting);
  // Also the format's pattern and decimals (left as set when the format has none).
  vl_widestring FormatFieldValueEx(pdf_formfield* field, vl_bytestring& kind, int& handwriting,
                                   vl_widestring& pattern, int& decimals);
  // By full name; extra fields from their "FieldStates" entry and "ExtraFields"
  // type. Neither field nor entry: empty, outputs untouched.
  vl_widestring GetFormattedValueByName(const vl_widestring& name, vl_bytestring& kind, int& handwriting);
  vl_widestring GetFormattedValue(pdf_formfield* field, int& handwriting);
  vl_widestring GetFormattedValueOfName(const vl_widestring& name, int& handwriting);

  // ---- clearing and locks (rf_interform_reset.cpp)
  // Every fillable field back to its configured starting value, with records.
  void ClearForm();
  // 1 when a signature's reference lock or a handwritten value's "Lock" covers
  // the full name; under the form lock.
  int IsFieldSignatureLocked(const vl_widestring& fullName);
  // The same for a document known to have its signature list, with the
  // handwriting locks collected beforehand (HandwritingLockedNames): a text
  // over every field walks the fields and asks for the list once, not once
  // per field.
  int IsFieldSignatureLocked(const vl_widestring& fullName, const std::unordered_set<std::u16string>& handwritingLocks);
  // Every full name a handwriting value's "Lock" lists; under the form lock.
  std::unordered_set<std::u16string> HandwritingLockedNames();
  // While a pass lives, IsFieldSignatureLocked collects the handwriting locks
  // at its first question and reuses them (a recorded change of a
  // handwriting flag has them collected anew): a walk that sets values field
  // by field asks over every field once, not once per field. Passes nest;
  // the outermost one ends the reuse.
  class LockPass {
   public:
    explicit LockPass(CRF_InterForm* form);
    ~LockPass();
    LockPass(const LockPass&) = delete;
    LockPass& operator=(const LockPass&) = delete;

   private:
    CRF_InterForm* form;
  };
  // The "Lock" "Fields" of every signature field follow a rename.
  void RenameLockedFieldName(const vl_widestring& oldName, const vl_widestring& newName);
  // The option list of the name: the form configuration's ("dict" node),
  // else the reader's shared one; 1 when found (exactly one out set).
  int FindOptionList(const char16_t* name, vl_xml2_node*& configList, const std::vector<std::u16string>*& readerList);
  // The configuration's list names, then the reader's it does not define,
  // appended.
  void GetOptionListNames(std::vector<vl_widestring>& names);
  // Serialises the signature-lock query.
  QRecursiveMutex formLock;
  // The signature module was asked once to build this document's list.
  int signatureListRequested = 0;

  // ---- values from outside the viewer (rf_interform_values.cpp), recorded
  // under the resolved field's full name and refused for a signed field.
  // By full name (empty: the form's first field; a parent: its first field);
  // 1 when the value is already shown, else the engine's result; 0 for no
  // field, a signature field, a lock or a veto. contextJson: the host's
  // record context (may be empty).
  int SetFieldValue(const vl_widestring& name, const vl_widestring& value, const QString& contextJson = QString());
  // A field's formatted value and handwriting flag as FormatFieldValue just
  // gave them.
  struct KnownValue {
    pdf_formfield* field = nullptr;
    vl_widestring value;
    int handwriting = 0;
    // The record context an empty contextJson gives, made once by a caller
    // that sets many values (it asks the reader for the user, the machine
    // and the program each time); null: made here.
    const CRF_ModifyRecordContext* context = nullptr;
  };
  // The same, for a caller that has just read the formatted value of the
  // field it means (nothing changed it since): when the name leads to that
  // field, the known value stands for the old one instead of a second read.
  int SetFieldValue(const vl_widestring& name, const vl_widestring& value, const QString& contextJson,
                    const KnownValue& known);
  void SetFieldNA(pdf_formfield* field, bool state, const vl_widestring& reason);
  void SetFieldVoid(pdf_formfield* field, bool state, const vl_widestring& reason);
  // The code at the index of the field's specification entry, else the
  // field's own option.
  void SelectFieldOption(pdf_formfield* field, int index);
  // After a change through the engine: a modification record, the
  // "FieldStates" entry, auto-save and the first-change checks when the
  // formatted value or handwriting flag differs from the old one. autoFill:
  // the record's auto-fill flag (1 for values the opening fill set). True
  // when the value or handwriting flag changed (whether or not a record
  // stays for it).
  bool RecordFieldChange(pdf_formfield* field, const vl_widestring& oldValue, int oldHandwriting,
                         const CRF_ModifyRecordContext* context = nullptr, int autoFill = 0);

  // ---- form-data files (rf_form_data_files.cpp)
  // The FDF of every field written to the path; 1 written, 0 not.
  int ExportToFdfFile(const vl_widestring& path);
  // Submission data formats.
  enum SubmitFormat {
    kSubmitFdf = 0,             // FDF of the form or of the selected fields
    kSubmitXfdfTransition = 1,  // ExportXFDFTransitionFields, whole form only
    kSubmitXfdf = 3,            // ExportToXFDF, whole form only
    kSubmitPdf = 6,             // the whole document (SaveCopyAs)
  };
  // Writes the format's data into a private temporary file (with asText its
  // "T=V" text form into a second one), hands the file and the destination
  // to CRF_Reader::SubmitToHost and returns its result; the temporary files
  // are removed on every path. 0 for an empty destination, a format not
  // offered (RF_SubmitFormatOffered) or data that cannot be written.
  int SubmitForm(int format, const vl_widestring& destination, bool asText);
  // The same for the named fields (include) or all but them (!include);
  // formats 1 and 3 have no selection and submit nothing here.
  int SubmitFields(int format, const vl_widestring& destination, const std::vector<vl_widestring>& names, bool include,
                   bool asText);
  // ---- XFDF (rf_interform_xfdf.cpp). Both leave out push buttons and
  // NoExport, FileSelect and empty Required fields, build the whole text and
  // replace the file atomically; 1 written, 0 refused or not written.
  // The XFDF document; refused for an empty path or a document of mode 1.
  int ExportToXFDF(const vl_widestring& path);
  // The XFDF transition field list; refused for a document of mode 1 or 2.
  int ExportXFDFTransitionFields(const vl_widestring& path);

  // Server form-data XML ("form" of "field" elements with "name") fills the
  // empty fillable fields; 1 processed, 0 refused.
  int ImportFormDataXml(const char* text, int length);

  // ---- tab order (rf_interform_taborder.cpp): widgets by page, row and
  // column, built once; its users keep the widgets' order indexes.
  void BuildTabOrder();
  // The next (previous) fillable widget of another field, wrapping; null when none.
  CRF_Widget* GetNextTabWidget(CRF_Widget* current);
  CRF_Widget* GetPrevTabWidget(CRF_Widget* current);
  // One entry per rich-text field in reading order: "alt_name", "value",
  // "font_size" and the field's "full_name".
  QList<QVariantMap> GetFieldValueMap();

  // ---- field JSON for the web page (rf_interform_json.cpp). Styled texts
  // end in a line feed; empty text where nothing is described.
  // One field's description; empty for a null field.
  QString GetFieldJson(pdf_formfield* field);
  // The field of a full or partial name (empty: the form's first field),
  // else the extra field of that name.
  QString GetFieldInfoJson(const vl_widestring& name);
  // Every field in reading order once, then the extra fields.
  QString GetFieldsJson();
  // Full name -> state of every field and extra field.
  QString GetFieldStates();
  // One compact line of export records; empty without a loaded document.
  QString GetExportFieldsJson();
  int widgetOrderBuilt = 0;
  QList<CRF_Widget*> widgetOrder;  // not owned; widgets leave it when removed

  IRF_FormNotify* formNotify = nullptr;  // the form-reset listener, not owned
  int calculateEnabled = 1;
  // Runs so far of the steps after a committed change (value change, logic
  // control, calculation, logic verify); a commit that saves through the
  // engine compares it to run those steps once.
  int afterChangeRuns = 0;
  // A value whose keystroke-commit script the form filler has just run (the
  // user's commit): the engine's notification that stores it does not run
  // that script a second time. Cleared by that notification or the filler.
  pdf_formfield* keystrokeCommittedField = nullptr;
  vl_widestring keystrokeCommittedValue;
  // The same for the validate script: a value the filler has just
  // validated is not validated a second time by the store.
  pdf_formfield* validatedField = nullptr;
  vl_widestring validatedValue;
  int eventCounter = 0;
  int scriptsOff = 0;
  // Every event's name and field, in order, kept only while the process-wide
  // switch is on (tests observe the events with it; a long session would
  // otherwise grow it on every value read).
  QStringList eventLog;
  static inline bool eventLogEnabled = false;
  // Held while a widget's appearance is rebuilt or painted.
  QRecursiveMutex appearanceLock;

 private:
  CRF_Document* document = nullptr;
  pdf_interform* form = nullptr;  // owned
  CRF_FormConfig* formConfig = nullptr;  // owned
  QMap<pdf_formcontrol*, CRF_Widget*> widgets;
  struct DeferredAppearance {
    bool hasValue = false;
    vl_widestring value;
    bool changed = false;
  };
  bool deferringAppearances = false;
  std::unordered_map<CRF_Widget*, DeferredAppearance> deferredAppearances;
  // The running lock passes and the locks they reuse (none until asked).
  int lockPasses = 0;
  std::optional<std::unordered_set<std::u16string>> passLocks;
};
