// The two delegates the widget handler hands widget events to: the form
// filler (IRF_WidgetFiller, also the interface of each per-widget filler)
// and the template designer's form designer (IRF_WidgetDesigner). Slot
// order is declaration order; points are device pixels of the page view,
// flags the key-modifier mask. The bodies do nothing and answer false.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"

// Gives the form filler and the form designer one event surface, so that the same widget event can
// go to either with matching arguments. Neither class keeps data and no body calls another, so
// state and ordering belong to the implementations. No method is pure: a subclass overrides just
// the events it wants and inherits a neutral answer for the rest. The two classes run in parallel
// but are unrelated types, and they differ in the field filler lookup, the focus answers and the
// extra paint hook. Forward declarations are enough for the pointer parameters, while vl_rect must
// be complete because it is assigned by value.
class QPainter;
class CRF_PageView;
class CRF_Widget;
class vl_render_device;
struct vl_matrix;

// An override must repeat the parameter list exactly. With a default body in the base, a
// mismatched signature still compiles and the base version keeps answering, so mark overrides with
// the override keyword.
class IRF_WidgetFiller {
 public:
  // Virtual so that deleting through this interface runs the subclass destructor. The numbers at
  // the right leave it out here, while the designer counts its own as 0.
  virtual ~IRF_WidgetFiller() = default;
  virtual void OnWidgetCreated(CRF_Widget*) {}                                                    // 0
  virtual void OnWidgetReleased(CRF_Widget*) {}                                                   // 1
  // Has no counterpart in the designer. The default is null, so callers have to expect a widget
  // without a filler of its own.
  virtual IRF_WidgetFiller* FindFieldFiller(CRF_Widget*) { return nullptr; }                     // 2
  // The output is overwritten even by the default, so a rectangle the caller put in beforehand
  // does not survive the call.
  virtual void GetViewRect(vl_rect& rect, CRF_PageView*, CRF_Widget*) { rect = vl_rect(); }       // 3
  virtual bool OnLeftButtonDown(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }    // 4
  virtual bool OnLeftButtonUp(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }      // 5
  virtual bool OnLeftButtonDblClk(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }  // 6
  virtual bool OnMiddleButtonDown(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }  // 7
  virtual bool OnMiddleButtonUp(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }    // 8
  virtual bool OnMiddleButtonDblClk(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }  // 9
  virtual bool OnRightButtonDown(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }   // 10
  virtual bool OnRightButtonUp(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }     // 11
  virtual bool OnRightButtonDblClk(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }  // 12
  virtual bool OnMouseMove(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }         // 13
  // Takes one int more than the other mouse events, so a button handler's signature does not
  // override it.
  virtual bool OnMouseWheel(CRF_PageView*, CRF_Widget*, uint32_t, int, int, int) { return false; }   // 14
  virtual void OnMouseEnter(CRF_PageView*, CRF_Widget*, uint32_t) {}                                 // 15
  virtual void OnMouseExit(CRF_PageView*, CRF_Widget*, uint32_t) {}                                  // 16
  // Focus changes are answered with true here, unlike the input events, so a filler that ignores
  // focus does not answer no.
  virtual bool OnSetFocus(CRF_Widget*) { return true; }                                              // 17
  virtual bool OnKillFocus(CRF_Widget*) { return true; }                                             // 18
  virtual void OnSelected(CRF_Widget*) {}                                                            // 19
  virtual void OnDeselected(CRF_Widget*) {}                                                          // 20
  // The key events and the focus events carry no page view. An implementation that needs one has
  // to get it another way.
  virtual bool OnKeyDown(CRF_Widget*, uint32_t, uint32_t) { return false; }                          // 21
  virtual bool OnChar(CRF_Widget*, uint32_t, uint32_t) { return false; }                             // 22
  virtual void Draw(CRF_PageView*, CRF_Widget*, vl_render_device*, const vl_matrix*) {}              // 23
};

// Numbered from the destructor, yet GetViewRect is 3 in both classes: the destructor takes up the
// place that FindFieldFiller has in the filler.
class IRF_WidgetDesigner {
 public:
  virtual ~IRF_WidgetDesigner() = default;                                                        // 0
  virtual void OnWidgetCreated(CRF_Widget*) {}                                                    // 1
  virtual void OnWidgetReleased(CRF_Widget*) {}                                                   // 2
  virtual void GetViewRect(vl_rect& rect, CRF_PageView*, CRF_Widget*) { rect = vl_rect(); }       // 3
  virtual bool OnLeftButtonDown(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }    // 4
  virtual bool OnLeftButtonUp(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }      // 5
  virtual bool OnLeftButtonDblClk(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }  // 6
  virtual bool OnMiddleButtonDown(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }  // 7
  virtual bool OnMiddleButtonUp(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }    // 8
  virtual bool OnMiddleButtonDblClk(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }  // 9
  virtual bool OnRightButtonDown(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }   // 10
  virtual bool OnRightButtonUp(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }     // 11
  virtual bool OnRightButtonDblClk(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }  // 12
  virtual bool OnMouseMove(CRF_PageView*, CRF_Widget*, uint32_t, int, int) { return false; }         // 13
  virtual bool OnMouseWheel(CRF_PageView*, CRF_Widget*, uint32_t, int, int, int) { return false; }   // 14
  virtual void OnMouseEnter(CRF_PageView*, CRF_Widget*, uint32_t) {}                                 // 15
  virtual void OnMouseExit(CRF_PageView*, CRF_Widget*, uint32_t) {}                                  // 16
  // False here where the filler says true, so code moved from one delegate to the other must not
  // rely on the inherited focus answer.
  virtual bool OnSetFocus(CRF_Widget*) { return false; }                                             // 17
  virtual bool OnKillFocus(CRF_Widget*) { return false; }                                            // 18
  virtual void OnSelected(CRF_Widget*) {}                                                            // 19
  virtual void OnDeselected(CRF_Widget*) {}                                                          // 20
  virtual bool OnKeyDown(CRF_Widget*, uint32_t, uint32_t) { return false; }                          // 21
  virtual bool OnChar(CRF_Widget*, uint32_t, uint32_t) { return false; }                             // 22
  // Exists just in the designer and pushes Draw from 23 to 24. It paints through Qt, whereas Draw
  // gets the engine's render device and a matrix.
  virtual void OnPaint(CRF_PageView*, CRF_Widget*, QPainter*, void*) {}                              // 23
  virtual void Draw(CRF_PageView*, CRF_Widget*, vl_render_device*, const vl_matrix*) {}              // 24
};
