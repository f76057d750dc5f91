// The interfaces a reader keeps registries and lists of: modules, tool and
// annotation handlers and the listeners of document, page and annotation
// events. Slot order is declaration order. The views, documents and modules
// use further slots of the tool and annotation handlers; they are declared
// with those layers.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "reader/framework/app/rf_app_event_handler.h"

class QPainter;
class CRF_Annot;
class CRF_Document;
class CRF_PageAnnotList;
class CRF_PageView;
class pdf_annot;
class vl_render_device;
struct vl_matrix;

// The pointer event being routed: the flags word (bit 0 Shift, 1 Control,
// 2 Alt, 3 Meta, 4 keypad, from the event's keyboard modifiers), the pen's
// pressure (1.0 for mouse and gesture input, 0 to 1 for a tablet) and
// whether the pen's eraser is in use. The tool and handler slots take the
// flags word; the view keeps the whole record while it routes an event
// (CRF_DocView::pointerFlags), where a pen tool reads pressure and eraser.
struct RF_PointerFlags {
  uint32_t flags = 0;
  float pressure = 1.0f;
  int eraser = 0;
};

class IRF_Module {
 public:
  virtual ~IRF_Module() = default;
  // The module's name, such as "module_signature" ("JavaScript" for scripts).
  virtual void GetName(vl_bytestring& name) = 0;
  // Destroys the module.
  virtual void Release() { delete this; }
};

// Pointer slots take device pixels of the page view and answer true when
// they consumed the event; every slot but the name has a body that does
// nothing and answers false.
class IRF_ToolHandler {
 public:
  virtual ~IRF_ToolHandler() = default;                                     // 0
  // The tool's name, such as "tool_sign".
  virtual void GetName(vl_bytestring& name) = 0;                            // 1
  virtual void OnActivate() {}                                              // 2
  virtual void OnDeactivate() {}                                            // 3
  virtual bool OnLButtonDown(CRF_PageView*, uint32_t, int, int) { return false; }    // 4
  virtual bool OnLButtonUp(CRF_PageView*, uint32_t, int, int) { return false; }      // 5
  virtual bool OnLButtonDblClk(CRF_PageView*, uint32_t, int, int) { return false; }  // 6
  virtual bool OnMButtonDown(CRF_PageView*, uint32_t, int, int) { return false; }    // 7
  virtual bool OnMButtonUp(CRF_PageView*, uint32_t, int, int) { return false; }      // 8
  virtual bool OnMButtonDblClk(CRF_PageView*, uint32_t, int, int) { return false; }  // 9
  virtual bool OnRButtonDown(CRF_PageView*, uint32_t, int, int) { return false; }    // 10
  virtual bool OnRButtonUp(CRF_PageView*, uint32_t, int, int) { return false; }      // 11
  virtual bool OnRButtonDblClk(CRF_PageView*, uint32_t, int, int) { return false; }  // 12
  virtual bool OnMouseMove(CRF_PageView*, uint32_t, int, int) { return false; }      // 13
  // flags, wheel delta, x, y.
  virtual bool OnMouseWheel(CRF_PageView*, uint32_t, int, int, int) { return false; }  // 14
  virtual bool OnMouseEnter(CRF_PageView*) { return false; }                         // 15
  virtual bool OnMouseExit(CRF_PageView*) { return false; }                          // 16
  virtual bool OnKeyDown(uint32_t, uint32_t, uint32_t) { return false; }             // 17 key, code, flags
  virtual bool OnKeyUp(uint32_t, uint32_t, uint32_t) { return false; }               // 18
  virtual bool OnChar(uint32_t, uint32_t, uint32_t) { return false; }                // 19 character, repeat, flags
  virtual bool OnCanvasResized() { return false; }                                   // 20
  virtual bool OnOverlayResized(CRF_PageView*, int, int) { return false; }           // 21 width, height
  virtual void OnDraw(CRF_PageView*, QPainter*, void*) {}                            // 22
  virtual bool OnDrawOverlay(CRF_PageView*, QPainter*, const vl_rect*) { return false; }  // 23
};

// Pointer slots take (page view, annotation, flags, x, y) in device pixels
// and answer true when they consumed the event. The bodies here do nothing
// and answer false (focus slots: true, the focus may come and go), so a
// handler overrides what it serves.
class IRF_AnnotHandler {
 public:
  virtual ~IRF_AnnotHandler() = default;  // 0
  // The annotation subtype handled, such as "Widget" or "Link".
  virtual void GetType(vl_bytestring& type) = 0;  // 1
  // A new reader annotation for the engine annotation, or null (the page
  // list then leaves it out of its own list).
  virtual CRF_Annot* NewAnnot(pdf_annot*, CRF_PageAnnotList*) { return nullptr; }  // 2
  // Deletes the annotation.
  virtual void ReleaseAnnot(CRF_Annot* annot);                                                  // 3
  virtual void OnAnnotAdded(CRF_Annot*) {}                                                      // 4
  virtual void OnAnnotRemoved(CRF_Annot*) {}                                                    // 5
  virtual bool CanAnswer(CRF_Annot*) { return false; }                                          // 6
  virtual void GetViewBBox(vl_rect& box, CRF_PageView*, CRF_Annot*) { box = vl_rect(); }        // 7
  virtual bool HitTest(CRF_PageView*, CRF_Annot*, int, int) { return false; }                   // 8
  virtual bool OnLButtonDown(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }    // 9
  virtual bool OnLButtonUp(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }      // 10
  virtual bool OnLButtonDblClk(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }  // 11
  virtual bool OnMButtonDown(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }    // 12
  virtual bool OnMButtonUp(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }      // 13
  virtual bool OnMButtonDblClk(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }  // 14
  virtual bool OnRButtonDown(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }    // 15
  virtual bool OnRButtonUp(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }      // 16
  virtual bool OnRButtonDblClk(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }  // 17
  virtual bool OnMouseMove(CRF_PageView*, CRF_Annot*, uint32_t, int, int) { return false; }      // 18
  // flags, wheel delta, x, y.
  virtual bool OnMouseWheel(CRF_PageView*, CRF_Annot*, uint32_t, int, int, int) { return false; }  // 19
  virtual bool OnMouseEnter(CRF_PageView*, CRF_Annot*, uint32_t) { return false; }                 // 20
  virtual bool OnMouseExit(CRF_PageView*, CRF_Annot*, uint32_t) { return false; }                  // 21
  virtual bool OnSetFocus(CRF_Annot*) { return true; }                                             // 22
  // False keeps the focus.
  virtual bool OnKillFocus(CRF_Annot*) { return true; }                             // 23
  virtual void OnSelected(CRF_Annot*) {}                                             // 24
  virtual void OnDeselected(CRF_Annot*) {}                                           // 25
  // annotation, key code, second key value, flags.
  virtual bool OnKeyDown(CRF_Annot*, uint32_t, uint32_t, uint32_t) { return false; }  // 26
  virtual bool OnKeyUp(CRF_Annot*, uint32_t, uint32_t, uint32_t) { return false; }    // 27
  virtual bool OnChar(CRF_Annot*, uint32_t, uint32_t, uint32_t) { return false; }     // 28
  virtual void OnPaint(CRF_PageView*, CRF_Annot*, QPainter*, void*) {}                // 29
  virtual void OnDraw(CRF_PageView*, CRF_Annot*, vl_render_device*, const vl_matrix*) {}  // 30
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

// What an input method may call on the editor that takes its text: the
// composition state, text insertion (UTF-16, -1 = up to the terminator) and
// the caret's device point for the candidate window.
class IRF_InputMethodHandler {
 public:
  virtual ~IRF_InputMethodHandler() = default;
  virtual void SetCompositionState(int32_t flag, int32_t value) = 0;
  virtual void InsertText(const char16_t* text, int32_t length, uint32_t modifiers) = 0;
  virtual void GetCaretPoint(int32_t& x, int32_t& y) = 0;
};

// The page views' on-screen keyboard adapter: 0 destructor, 1 and 2 with
// empty defaults, 3 entering and 4 leaving text input; 5 offering a handler
// (this system's input method takes none), 6 entering input for an editor
// at a device rectangle, 7 placing the input-method caret (device point).
class IRF_InputMethod {
 public:
  virtual ~IRF_InputMethod() = default;
  virtual void OnInputMethodEvent1() {}
  virtual void OnInputMethodEvent2() {}
  virtual void EnterInputStatus() = 0;
  virtual void ExitInputStatus() = 0;
  virtual void SetInputHandler(IRF_InputMethodHandler*) {}
  virtual void EnterInputStatusAt(const vl_rect&) { EnterInputStatus(); }
  virtual void SetCaretPosition(int32_t, int32_t) {}
};
