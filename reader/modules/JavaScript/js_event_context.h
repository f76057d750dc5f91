// The only road by which the rest of the system runs a script: a caller
// takes a fresh context from the document's runtime under the document's
// lock, describes the event with one setter, runs one script and hands the
// context back. The record holds the event's data; the `event` script
// object reads and writes it while the script runs.
#pragma once

#include "engine/base/vl_widestring.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/modules/JavaScript/js_runtime.h"

class CJS_Field;

// Event kinds, 1..40; 0 none.
enum : int {
  JS_EVENT_NONE = 0,
  JS_EVENT_APP_INIT = 1,
  JS_EVENT_DOC_OPEN, JS_EVENT_DOC_WILL_PRINT, JS_EVENT_DOC_DID_PRINT, JS_EVENT_DOC_WILL_SAVE,
  JS_EVENT_DOC_DID_SAVE, JS_EVENT_DOC_WILL_CLOSE,
  JS_EVENT_PAGE_OPEN, JS_EVENT_PAGE_CLOSE, JS_EVENT_PAGE_IN_VIEW, JS_EVENT_PAGE_OUT_VIEW,
  JS_EVENT_FIELD_MOUSE_DOWN, JS_EVENT_FIELD_MOUSE_UP, JS_EVENT_FIELD_MOUSE_ENTER, JS_EVENT_FIELD_MOUSE_EXIT,
  JS_EVENT_FIELD_FOCUS, JS_EVENT_FIELD_BLUR, JS_EVENT_FIELD_KEYSTROKE, JS_EVENT_FIELD_VALIDATE,
  JS_EVENT_FIELD_CALCULATE, JS_EVENT_FIELD_FORMAT, JS_EVENT_FIELD_CHANGE, JS_EVENT_FIELD_LOGICAL_CONTROL,
  JS_EVENT_FIELD_LOGICAL_VERIFY,
  JS_EVENT_SCREEN_FOCUS, JS_EVENT_SCREEN_BLUR, JS_EVENT_SCREEN_OPEN, JS_EVENT_SCREEN_CLOSE,
  JS_EVENT_SCREEN_MOUSE_DOWN, JS_EVENT_SCREEN_MOUSE_UP, JS_EVENT_SCREEN_MOUSE_ENTER, JS_EVENT_SCREEN_MOUSE_EXIT,
  JS_EVENT_SCREEN_IN_VIEW, JS_EVENT_SCREEN_OUT_VIEW,
  JS_EVENT_BATCH_EXEC, JS_EVENT_MENU_EXEC, JS_EVENT_CONSOLE_EXEC, JS_EVENT_EXTERNAL_EXEC,
  JS_EVENT_BOOKMARK_MOUSE_UP, JS_EVENT_LINK_MOUSE_UP,
};

// The data of the event being run. The reference fields point at the
// caller's variables so that a script's writes reach the caller; the own
// fallbacks are used when no reference is given.
struct CJS_EventRecord {
  int kind = JS_EVENT_NONE;
  vl_widestring* value = nullptr;
  vl_widestring sourceName;
  vl_widestring targetName;
  vl_widestring ownChange;
  vl_widestring changeEx;
  vl_widestring* change = nullptr;
  int32_t commitKey = -1;
  bool keyDown = false;
  bool modifier = false;
  bool shift = false;
  int32_t ownSelEnd = 0;
  int32_t ownSelStart = 0;
  int* selEnd = nullptr;
  int* selStart = nullptr;
  bool willCommit = false;
  bool fieldFull = false;
  bool ownRc = false;
  bool* rc = nullptr;
  pdf_bookmark* targetBookmark = nullptr;
  CJS_WatchPtr<CRF_Document> targetDocument;
  CJS_WatchPtr<CRF_Annot> targetScreen;

  void Reset(int newKind);
  vl_widestring& Change() { return change ? *change : ownChange; }
  int32_t& SelStart() { return selStart ? *selStart : ownSelStart; }
  int32_t& SelEnd() { return selEnd ? *selEnd : ownSelEnd; }
  bool& Rc() { return rc ? *rc : ownRc; }
};

class CJS_EventContext : public IRF_JSContext {
 public:
  explicit CJS_EventContext(CJS_Runtime* runtime);
  ~CJS_EventContext() override;

  bool CheckScriptSyntax(const vl_widestring& script, vl_widestring& error) override;
  bool RunEventScript(const vl_widestring& script, vl_widestring& error) override;
  bool RunEventScriptWithResult(const vl_widestring& script, vl_widestring& error, vl_widestring& result) override;
  bool HasHostLibrary() override;
  bool RunHostCall(const vl_widestring& function, const vl_widestring& argument, vl_widestring& error) override;
  bool RunLogicForFlag(const vl_widestring& script, vl_widestring& error, bool& flag) override;
  bool RunLogicForText(const vl_widestring& script, vl_widestring& error, vl_widestring& text) override;
  bool RunLogic(const vl_widestring& script, vl_widestring& error) override;
  bool RunLogicForQueries(const vl_widestring& script, vl_widestring& error) override;
  bool RunLogicListForQueries(const std::vector<QVariantMap>& scripts, vl_widestring& error) override;
  bool GetSASValue(const vl_widestring& name, vl_widestring& value) override;
  void SetAppInitEvent() override;
  void SetDocOpenEvent(CRF_Document* document, const vl_widestring& targetName) override;
  void SetDocWillPrintEvent(CRF_Document* document) override;
  void SetDocDidPrintEvent(CRF_Document* document) override;
  void SetDocWillSaveEvent(CRF_Document* document) override;
  void SetDocDidSaveEvent(CRF_Document* document) override;
  void SetDocWillCloseEvent(CRF_Document* document) override;
  void SetFieldLogicalControlEvent(CRF_Document* document, pdf_formfield* field) override;
  void SetFieldLogicalVerifyEvent(CRF_Document* document, pdf_formfield* field) override;
  void SetPageOpenEvent(CRF_Document* document) override;
  void SetPageCloseEvent(CRF_Document* document) override;
  void SetPageInViewEvent(CRF_Document* document) override;
  void SetPageOutViewEvent(CRF_Document* document) override;
  void SetFieldMouseDownEvent(bool modifier, bool shift, pdf_formfield* target) override;
  void SetFieldMouseEnterEvent(bool modifier, bool shift, pdf_formfield* target) override;
  void SetFieldMouseExitEvent(bool modifier, bool shift, pdf_formfield* target) override;
  void SetFieldMouseUpEvent(bool modifier, bool shift, pdf_formfield* target, vl_widestring& value) override;
  void SetFieldFocusEvent(bool modifier, bool shift, pdf_formfield* target, vl_widestring& value) override;
  void SetFieldBlurEvent(bool modifier, bool shift, pdf_formfield* target, vl_widestring& value) override;
  void SetFieldChangeEvent(pdf_formfield* target, vl_widestring& value) override;
  void SetFieldCalculateEvent(pdf_formfield* source, pdf_formfield* target, vl_widestring& value, bool& rc) override;
  void SetFieldFormatEvent(pdf_formfield* target, vl_widestring& value) override;
  void SetFieldKeystrokeEvent(vl_widestring& change, const vl_widestring& changeEx, bool keyDown, bool modifier,
                              int& selEnd, int& selStart, bool shift, pdf_formfield* target, vl_widestring& value,
                              bool willCommit, bool fieldFull, bool& rc) override;
  void SetFieldValidateEvent(vl_widestring& change, const vl_widestring& changeEx, bool keyDown, bool modifier,
                             bool shift, pdf_formfield* target, vl_widestring& value, bool& rc) override;
  void SetScreenFocusEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenBlurEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenOpenEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenCloseEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenMouseDownEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenMouseUpEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenMouseEnterEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenMouseExitEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenInViewEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetScreenOutViewEvent(bool modifier, bool shift, CRF_Annot* screen) override;
  void SetBookmarkMouseUpEvent(pdf_bookmark* bookmark) override;
  void SetLinkMouseUpEvent(CRF_Document* document) override;
  void SetMenuExecEvent(CRF_Document* document, const vl_widestring& targetName) override;
  void SetBatchExecEvent(CRF_Document* document) override;
  void SetConsoleExecEvent() override;
  void SetExternalExecEvent() override;

  // ---- used by the script objects
  // A new Field object for the event's target field, bound to a new
  // Document object; null when either cannot be made.
  CJS_Field* GetTargetField();
  // The same for a named field (event.source).
  CJS_Field* MakeFieldObject(const vl_widestring& name);
  vl_widestring GetEventName() const;
  vl_widestring GetEventType() const;
  int32_t GetSelStart() { return record_.SelStart(); }
  CJS_EventRecord& GetRecord() { return record_; }
  CJS_Runtime* GetRuntime() const { return runtime_; }

  // The frame texts of the logic scripts.
  static vl_widestring LogicFrame(const vl_widestring& script);
  static vl_widestring LogicListScript(const std::vector<QVariantMap>& scripts);
  // A JavaScript string literal (double quotes) holding the text.
  static vl_widestring QuoteLiteral(const vl_widestring& text);

 private:
  // Run core: check mode compiles only.
  bool RunCore(const vl_widestring& script, bool checkOnly, vl_widestring& error, v8::Local<v8::Value>* result);
  // Enters the runtime and runs; false when the document died.
  template <typename Body>
  bool WithRuntime(Body body);
  // Runs the framed logic script and hands the result object's "ret_val"
  // to use; false without a result object.
  template <typename Use>
  bool RunLogicForRetVal(const vl_widestring& script, vl_widestring& error, Use use);
  void ReportError(const CVLJS_ScriptError& failure, vl_widestring& error);
  // Whether the runtime holds the host's script library (the global
  // VIDODI) that the logic frame calls.
  bool HasLogicLibrary();
  // A calculate script run as it stands; true when it ran without error.
  bool RunCalculateDirectly(const vl_widestring& script, vl_widestring& error);
  // Ends the watch over the reads of a run's results; false, with the
  // limit reported like a run's, when a limit cut the reads short.
  bool EndReads(CVLJS_WatchedSpan& span, vl_widestring& error);
  // False when a limit cut the reading short.
  bool ApplyQueryList(v8::Local<v8::Value> completion);
  void SetDocumentEvent(int kind, CRF_Document* document);
  void SetFieldPointerEvent(int kind, bool modifier, bool shift, pdf_formfield* target, vl_widestring* value);
  void SetScreenEvent(int kind, bool modifier, bool shift, CRF_Annot* screen);

  CJS_Runtime* runtime_;
  CJS_EventRecord record_;
  bool busy_ = false;
  // While a host call runs: the text its error lines show instead of the
  // failing source line.
  vl_widestring reportedCall_;
};
