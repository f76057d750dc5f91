// The interfaces through which the reader layer reaches the script engine.
// The script module implements them; the application object holds the one
// factory of the process, and each document keeps the runtime made for it.
// Slot order is declaration order (the destructors of the runtime and the
// factory come last, the context's first).
#pragma once

#include "engine/base/vl_widestring.h"

#include <QVariantMap>
#include <vector>

class CRF_Annot;
class CRF_Document;
class pdf_bookmark;
class pdf_formfield;

// One script event: the caller takes a fresh context from the document's
// runtime under the document's lock, describes the event with exactly one
// setter, runs one script and hands the context back. The error out is a text
// the caller passes in; a run overwrites it with the error when there is one.
class IRF_JSContext {
 public:
  virtual ~IRF_JSContext() = default;
  virtual bool CheckScriptSyntax(const vl_widestring& script, vl_widestring& error) = 0;
  virtual bool RunEventScript(const vl_widestring& script, vl_widestring& error) = 0;
  virtual bool RunLogicForFlag(const vl_widestring& script, vl_widestring& error, bool& flag) = 0;
  virtual bool RunLogicForText(const vl_widestring& script, vl_widestring& error, vl_widestring& text) = 0;
  virtual bool RunLogic(const vl_widestring& script, vl_widestring& error) = 0;
  virtual bool RunLogicForQueries(const vl_widestring& script, vl_widestring& error) = 0;
  // Entries with the keys "dvp_no" and "script".
  virtual bool RunLogicListForQueries(const std::vector<QVariantMap>& scripts, vl_widestring& error) = 0;
  virtual bool GetSASValue(const vl_widestring& name, vl_widestring& value) = 0;
  virtual void SetAppInitEvent() = 0;
  virtual void SetDocOpenEvent(CRF_Document* document, const vl_widestring& targetName) = 0;
  virtual void SetDocWillPrintEvent(CRF_Document* document) = 0;
  virtual void SetDocDidPrintEvent(CRF_Document* document) = 0;
  virtual void SetDocWillSaveEvent(CRF_Document* document) = 0;
  virtual void SetDocDidSaveEvent(CRF_Document* document) = 0;
  virtual void SetDocWillCloseEvent(CRF_Document* document) = 0;
  virtual void SetFieldLogicalControlEvent(CRF_Document* document, pdf_formfield* field) = 0;
  virtual void SetFieldLogicalVerifyEvent(CRF_Document* document, pdf_formfield* field) = 0;
  virtual void SetPageOpenEvent(CRF_Document* document) = 0;
  virtual void SetPageCloseEvent(CRF_Document* document) = 0;
  virtual void SetPageInViewEvent(CRF_Document* document) = 0;
  virtual void SetPageOutViewEvent(CRF_Document* document) = 0;
  virtual void SetFieldMouseDownEvent(bool modifier, bool shift, pdf_formfield* target) = 0;
  virtual void SetFieldMouseEnterEvent(bool modifier, bool shift, pdf_formfield* target) = 0;
  virtual void SetFieldMouseExitEvent(bool modifier, bool shift, pdf_formfield* target) = 0;
  virtual void SetFieldMouseUpEvent(bool modifier, bool shift, pdf_formfield* target, vl_widestring& value) = 0;
  virtual void SetFieldFocusEvent(bool modifier, bool shift, pdf_formfield* target, vl_widestring& value) = 0;
  virtual void SetFieldBlurEvent(bool modifier, bool shift, pdf_formfield* target, vl_widestring& value) = 0;
  virtual void SetFieldChangeEvent(pdf_formfield* target, vl_widestring& value) = 0;
  virtual void SetFieldCalculateEvent(pdf_formfield* source, pdf_formfield* target, vl_widestring& value,
                                      bool& rc) = 0;
  virtual void SetFieldFormatEvent(pdf_formfield* target, vl_widestring& value) = 0;
  virtual void SetFieldKeystrokeEvent(vl_widestring& change, const vl_widestring& changeEx, bool keyDown,
                                      bool modifier, int& selEnd, int& selStart, bool shift, pdf_formfield* target,
                                      vl_widestring& value, bool willCommit, bool fieldFull, bool& rc) = 0;
  virtual void SetFieldValidateEvent(vl_widestring& change, const vl_widestring& changeEx, bool keyDown,
                                     bool modifier, bool shift, pdf_formfield* target, vl_widestring& value,
                                     bool& rc) = 0;
  virtual void SetScreenFocusEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenBlurEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenOpenEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenCloseEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenMouseDownEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenMouseUpEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenMouseEnterEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenMouseExitEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenInViewEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetScreenOutViewEvent(bool modifier, bool shift, CRF_Annot* screen) = 0;
  virtual void SetBookmarkMouseUpEvent(pdf_bookmark* bookmark) = 0;
  virtual void SetLinkMouseUpEvent(CRF_Document* document) = 0;
  virtual void SetMenuExecEvent(CRF_Document* document, const vl_widestring& targetName) = 0;
  virtual void SetBatchExecEvent(CRF_Document* document) = 0;
  virtual void SetConsoleExecEvent() = 0;
  virtual void SetExternalExecEvent() = 0;
  // RunEventScript that also hands out the script's completion value as
  // text (empty for undefined, or when the run failed). A context without
  // results runs the script and leaves the result empty.
  virtual bool RunEventScriptWithResult(const vl_widestring& script, vl_widestring& error, vl_widestring& result) {
    result = vl_widestring();
    return RunEventScript(script, error);
  }
  // Whether the document defines the host's script library ("VIDODI"),
  // read without running any of the document's code. A context that cannot
  // tell answers true.
  virtual bool HasHostLibrary() { return true; }
  // Runs the library function on the argument (JSON text). A failure's
  // error line names the call, never the argument: the host's data is a
  // patient's data.
  virtual bool RunHostCall(const vl_widestring& function, const vl_widestring& argument, vl_widestring& error) {
    vl_widestring script(vl_widestring_view(u"VIDODI."));
    script += function.view();
    script += vl_widestring_view(u"(");
    script += argument.view();
    script += vl_widestring_view(u")");
    return RunEventScript(script, error);
  }
};

// The script world of one document.
class IRF_JSRuntime {
 public:
  // A new event context, pushed on the runtime's context stack.
  virtual IRF_JSContext* NewEventContext() = 0;
  // Destroys the top context and pops it (the argument is not consulted);
  // nothing happens with an empty stack.
  virtual void ReleaseEventContext(IRF_JSContext* context) = 0;
  // The top context, or null.
  virtual IRF_JSContext* GetCurrentEventContext() = 0;
  // The document the runtime serves, or null after it died.
  virtual CRF_Document* GetDocument() = 0;
  // True while a script of this runtime is on the stack (waiting in a dialog
  // it opened, say): the runtime must not be destroyed then.
  virtual bool IsRunningScript() { return false; }
  virtual ~IRF_JSRuntime() = default;
};

// One per process: made by the script module, released by the application
// object's teardown.
class IRF_JSRuntimeFactory {
 public:
  // A new runtime for the document, owned by the caller until handed back.
  virtual IRF_JSRuntime* CreateRuntime(CRF_Document* document) = 0;
  virtual void DestroyRuntime(IRF_JSRuntime* runtime) = 0;
  // Drops one reference; the last one destroys the factory.
  virtual void Release() = 0;
  virtual ~IRF_JSRuntimeFactory() = default;
};
