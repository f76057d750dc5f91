// The interfaces a reader keeps registries and lists of: modules, tool and
// annotation handlers and the listeners of document, page and annotation
// events. Slot order is declaration order. The views, documents and modules
// use further slots of the tool and annotation handlers; they are declared
// with those layers.
#pragma once

#include "engine/base/vl_bytestring.h"
#include "reader/framework/app/rf_app_event_handler.h"

class CRF_Annot;
class CRF_Document;
class CRF_PageView;

class IRF_Module {
 public:
  virtual ~IRF_Module() = default;
  // The module's name, such as "module_signature" ("JavaScript" for scripts).
  virtual void GetName(vl_bytestring& name) = 0;
  // Destroys the module.
  virtual void Release() { delete this; }
};

class IRF_ToolHandler {
 public:
  virtual ~IRF_ToolHandler() = default;
  // The tool's name, such as "tool_sign".
  virtual void GetName(vl_bytestring& name) = 0;
};

class IRF_AnnotHandler {
 public:
  virtual ~IRF_AnnotHandler() = default;
  // The annotation subtype handled, such as "Widget" or "Link".
  virtual void GetType(vl_bytestring& type) = 0;
};

// Every slot takes the document; the base does nothing.
class IRF_DocEventHandler {
 public:
  virtual ~IRF_DocEventHandler() = default;
  virtual void OnDocWillOpen(CRF_Document* document) {}
  virtual void OnDocOpened(CRF_Document* document) {}
  virtual void OnDocWillClose(CRF_Document* document) {}
  virtual void OnDocClosed(CRF_Document* document) {}
  virtual void OnDocWillSave(CRF_Document* document) {}
  virtual void OnDocSaved(CRF_Document* document) {}
  virtual void OnDocModified(CRF_Document* document) {}
  virtual void OnDocPermissionsChanged(CRF_Document* document) {}
};

// Page-level notifications of the views (named with the views); seven slots
// with empty defaults after the destructor.
class IRF_PageEventHandler {
 public:
  virtual ~IRF_PageEventHandler() = default;
  virtual void OnPageEvent1(CRF_PageView* pageView) {}
  virtual void OnPageEvent2(CRF_PageView* pageView) {}
  virtual void OnPageEvent3(CRF_PageView* pageView) {}
  virtual void OnPageEvent4(CRF_PageView* pageView) {}
  virtual void OnPageEvent5(CRF_PageView* pageView) {}
  virtual void OnPageEvent6(CRF_PageView* pageView) {}
  virtual void OnPageEvent7(CRF_PageView* pageView) {}
};

// Slots 3 to 6 are called by the reader around deleting and changing
// annotations; no component registers one (the list is for extensions).
class IRF_AnnotEventHandler {
 public:
  virtual ~IRF_AnnotEventHandler() = default;
  virtual void OnAnnotEvent1(CRF_PageView* pageView, CRF_Annot* annot, int reserved) {}
  virtual void OnAnnotEvent2(CRF_PageView* pageView, CRF_Annot* annot, int reserved) {}
  virtual void OnAnnotWillDelete(CRF_PageView* pageView, CRF_Annot* annot, int reserved) {}
  virtual void OnAnnotDeleted(CRF_PageView* pageView, const vl_bytestring& subtype, int reserved) {}
  virtual void OnAnnotWillChange(CRF_PageView* pageView, CRF_Annot* annot, int reserved) {}
  virtual void OnAnnotChanged(CRF_PageView* pageView, CRF_Annot* annot, int reserved) {}
};

// The page views' on-screen keyboard adapter: 0 destructor, 1 and 2 with
// empty defaults, 3 entering and 4 leaving text input.
class IRF_InputMethod {
 public:
  virtual ~IRF_InputMethod() = default;
  virtual void OnInputMethodEvent1() {}
  virtual void OnInputMethodEvent2() {}
  virtual void EnterInputStatus() = 0;
  virtual void ExitInputStatus() = 0;
};
