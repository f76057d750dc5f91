// The in-place editor of a free-text annotation: one edit window of the
// widget-window layer over the annotation's text, placed in the text frame
// (origin at the text anchor, x along the lines, the window below the
// anchor), and the font map of its fonts. Made without a page view it only
// lays the text out for the appearance generator: no parent widget, no
// focus, no text-input state.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

class CRF_FontMap;
class CRF_PageView;
class vl_render_device;

class CFT_Edit : public IPDW_Provider, public IPDW_FocusHandler {
 public:
  // The layout editor of the appearance generator, built at once.
  CFT_Edit(CRF_Annot* annot, bool refit);
  // The editor of an editing session; Build makes its window.
  CFT_Edit(CRF_PageView* pageView, CRF_Annot* annot);
  ~CFT_Edit() override;
  CFT_Edit(const CFT_Edit&) = delete;
  CFT_Edit& operator=(const CFT_Edit&) = delete;

  // Makes the window over the annotation's text; false when it cannot.
  bool Build(bool refit);

  // The rotation by "Rotate" with its origin at the text anchor.
  vl_matrix GetTextMatrix() const;
  // Its inverse; the identity when it is singular.
  vl_matrix GetInverseTextMatrix() const;
  vl_float_point GetTextAnchor() const;
  // The window's rectangle in the text frame.
  vl_float_rect GetWindowRect(bool refit) const;
  // The laid-out content, widened to the window (text box, callout) or by
  // one unit (typewriter), in page space.
  vl_float_rect GetContentRect() const;
  vl_float_rect GetWindowPageRect() const;
  bool OnMouseMove(const vl_float_point& pagePoint, uint32_t flags);
  // The window with its text under the text matrix followed by matrix.
  void Draw(vl_render_device* device, const vl_matrix& matrix);
  // The text operators of the whole text, for use between "BT" and "ET".
  vl_bytestring GetTextRuns() const;

  CPDW_Edit* GetWindow() const { return window.get(); }
  CRF_PageView* GetPageView() const { return pageView; }
  // Null once the annotation went away.
  CRF_Annot* GetAnnot() const { return annot.Get(); }

  // IPDW_Provider
  vl_matrix GetWindowMatrix(void* windowData) override;
  vl_widestring GetPopupMenuText(int32_t id) override;
  // The window's own undo: typing in a free-text box records nothing in the
  // document's undo stack, so its "Undo" must never undo a document change.
  bool CanUndo(CPDW_Wnd* window) override;
  bool CanRedo(CPDW_Wnd* window) override;
  void Undo(CPDW_Wnd* window) override;
  void Redo(CPDW_Wnd* window) override;
  // IPDW_FocusHandler: text-input state of the view's input method.
  void OnSetFocus(CPDW_Wnd* window) override;
  void OnKillFocus(CPDW_Wnd* window) override;

 private:
  CRF_PageView* pageView = nullptr;
  // Watched: the window's focus callbacks may come after the annotation died.
  vlcore::ObservedPtr<CRF_Annot> annot;
  std::unique_ptr<CPDW_Edit> window;
  std::unique_ptr<CRF_FontMap> fontMap;
  // The annotation's values as the editor was made.
  int intent = 0;
  int rotation = 0;
  int quadding = 0;
  vl_float_rect textRect;
};

// Gives the annotation a normal appearance stream of its own when another
// annotation of the document refers to the same one, so fonts and content
// written for this annotation never change the other's look.
void FT_UnshareNormalAppearance(CRF_Annot* annot);
