// The document's handler of "Widget" annotations. It makes the widget
// objects and routes every widget event to one delegate: the form designer
// in design mode; otherwise the signature handler for signature fields, the
// file-select and rich-text handlers for theirs, else the form filler.
// Owned by the document's handler map; deleting it touches no delegate.
#pragma once

#include "reader/framework/rf_handlers.h"

class CRF_Document;
class CRF_Reader;
class CRF_Widget;
class IRF_WidgetDesigner;
class IRF_WidgetFiller;

class CRF_WidgetHandler : public IRF_AnnotHandler {
 public:
  CRF_WidgetHandler(CRF_Reader* reader, CRF_Document* document, int designMode, IRF_WidgetFiller* filler,
                    IRF_WidgetDesigner* designer, IRF_AnnotHandler* signatureHandler,
                    IRF_AnnotHandler* fileSelectHandler, IRF_AnnotHandler* richTextHandler);

  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* pageList) override;
  void ReleaseAnnot(CRF_Annot* annot) override;
  bool CanAnswer(CRF_Annot* annot) override;
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseWheel(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int delta, int x, int y) override;
  bool OnMouseEnter(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) override;
  bool OnMouseExit(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) override;
  bool OnSetFocus(CRF_Annot* annot) override;
  bool OnKillFocus(CRF_Annot* annot) override;
  void OnSelected(CRF_Annot* annot) override;
  void OnDeselected(CRF_Annot* annot) override;
  bool OnKeyDown(CRF_Annot* annot, uint32_t key, uint32_t code, uint32_t flags) override;
  bool OnChar(CRF_Annot* annot, uint32_t key, uint32_t code, uint32_t flags) override;
  void OnPaint(CRF_PageView* pageView, CRF_Annot* annot, QPainter* painter, void* extra) override;
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;

  // The annotation handler a widget's events go to outside design mode;
  // null when they go to the form filler.
  IRF_AnnotHandler* DelegateOf(CRF_Widget* widget) const;
  static bool IsHidden(CRF_Annot* annot);

  CRF_Reader* reader = nullptr;
  CRF_Document* document = nullptr;
  int designMode = 0;
  IRF_WidgetFiller* formFiller = nullptr;
  IRF_WidgetDesigner* formDesigner = nullptr;
  IRF_AnnotHandler* signatureHandler = nullptr;
  IRF_AnnotHandler* fileSelectHandler = nullptr;
  IRF_AnnotHandler* richTextHandler = nullptr;
};
