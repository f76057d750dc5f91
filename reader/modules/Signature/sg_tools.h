// The signature tools: "tool_sign" and "tool_certify" sign or certify into a
// dragged rectangle; "tool_review" picks a filled read-only field and
// review-signs it with a box dragged beside it. Their geometry helpers.
#pragma once

#include <vector>

#include "engine/base/vl_geometry.h"
#include "reader/framework/rf_handlers.h"
#include "reader/modules/Signature/sg_module.h"

class QPainter;
class CRF_Document;
class CRF_PageView;
class pdf_formcontrol;

class CSG_ToolHandler : public IRF_ToolHandler {
 public:
  enum Kind : int { kSign = 0, kCertify = 1 };
  CSG_ToolHandler(CSG_Module* owner, CRF_Document* doc, int toolKind) : module(owner), document(doc), kind(toolKind) {}
  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* view, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* view, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* view, uint32_t flags, int x, int y) override;
  void OnDraw(CRF_PageView* view, QPainter* painter, void*) override { Draw(view, painter); }
  // True when something was drawn.
  bool Draw(CRF_PageView* view, QPainter* painter);

  CSG_Module* module;
  CRF_Document* document;
  int kind;
  bool dragging = false;
  vl_float_point start, current;
};

class CSG_ReviewToolHandler : public IRF_ToolHandler {
 public:
  CSG_ReviewToolHandler(CSG_Module* owner, CRF_Document* doc) : module(owner), document(doc) {}
  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* view, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* view, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* view, uint32_t flags, int x, int y) override;
  void OnDraw(CRF_PageView* view, QPainter* painter, void*) override { Draw(view, painter); }
  // True when something was drawn.
  bool Draw(CRF_PageView* view, QPainter* painter);

  CSG_Module* module;
  CRF_Document* document;
  pdf_formcontrol* picked = nullptr;
  std::vector<SG_Quad> quads;
  std::vector<vl_float_point> midPoints;
  vl_float_point start, current;
};

// The box a review drag gives, fitted into the page, with the callout knee
// and attach point; device pixels.
struct SG_ReviewGeometry {
  vl_rect box;
  int kneeX = 0, kneeY = 0, attachX = 0, attachY = 0;
  vl_float_rect pageBox;  // the box in page space
};
SG_ReviewGeometry RF_ComputeReviewGeometry(CRF_PageView* view, int startX, int startY, int currentX, int currentY);
// Normalised; a larger rectangle is cut to the bounds, a smaller one is
// shifted (size kept) until it lies inside.
vl_float_rect RF_FitRectInto(const vl_float_rect& rect, const vl_float_rect& bounds);
// The quadrilaterals of the widget's text from its normal appearance; the
// widgets' rectangles of the field on the page when it has no text.
std::vector<SG_Quad> RF_GetWidgetTextQuads(CRF_PageView* view, pdf_formcontrol* control);
// Widens rect by every corner; mid-line points (corners 1-4 and 2-3) and the
// "QuadPoints" numbers (x4 y4 x3 y3 x1 y1 x2 y2) appended when asked for.
void RF_QuadsToRect(const std::vector<SG_Quad>& quads, vl_float_rect& rect, std::vector<vl_float_point>* midPoints,
                    std::vector<float>* numbers);
