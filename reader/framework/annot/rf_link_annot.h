// Links ("Link" annotations): drawn from their own appearance, a pointing
// hand while the pointer moves over one, the link's rectangle inverted
// while the left button is held on it, and on a release over the same link
// its action ("A", which wins) or its destination ("Dest") followed. The
// reader makes one handler per document, after the modules' handlers.
#pragma once

#include "reader/framework/annot/rf_markup_annot.h"
#include "reader/framework/rf_handlers.h"

struct pdf_object_array;

// A link adds no data; its appearance is never regenerated.
class CLA_Annot : public CRF_MarkupAnnot {
 public:
  using CRF_MarkupAnnot::CRF_MarkupAnnot;
  void ResetAppearance() override {}
  // The explicit destination: "Dest" as an array, or a name or byte string
  // looked up by its bytes among the document's named destinations (the
  // array found, or a found dictionary's "D" array). Null otherwise. Read
  // at each call, never cached.
  pdf_object_array* GetDest();
};

class CLA_AnnotHandler : public IRF_AnnotHandler {
 public:
  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override;
  // The annotation modules' shared availability test.
  bool CanAnswer(CRF_Annot* annot) override;
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  // Inside the device rectangle, its right and bottom edges outside.
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  // Pressed, the link focused, the view repainted.
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  // Follows the link when it had the focus and is the topmost annotation at
  // the release point; always drops the focus.
  bool OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
              const vl_matrix* matrix) override;

  bool IsPressed() const { return pressed; }

 private:
  bool pressed = false;
};
