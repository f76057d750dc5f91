// The line and arrow module ("module_path_annot"): the handler of "Line"
// annotations, which makes their reader objects.
#pragma once

#include "reader/framework/app/rf_app_event_handler.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"
#include "reader/modules/LineArrow/la_line_annot.h"

class CRF_Preferences;
class CRF_Reader;

inline constexpr const char* LA_MODULE_NAME = "module_path_annot";
inline constexpr const char* LA_LINE_TYPE = "Line";
inline constexpr const char* LA_LINE_TOOL = "tool_line";
inline constexpr const char* LA_ARROW_TOOL = "tool_arrow";

class CPA_Module : public IRF_Module {
 public:
  // The module table's factory: registers the two tool factories and the
  // "Line" handler factory.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CPA_Module(CRF_Reader* reader);
  ~CPA_Module() override;
  CPA_Module(const CPA_Module&) = delete;
  CPA_Module& operator=(const CPA_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

// One per document: selects lines, shows grips at their two points, moves a
// line or one of its points by dragging and offers the "Delete" menu. The
// selected line is held weakly: a line removed from its page by any means is
// forgotten rather than used after it is freed.
class CPA_LineAnnotHandler : public IRF_AnnotHandler {
 public:
  explicit CPA_LineAnnotHandler(CPA_Module* module) : module(module) {}
  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override;
  bool CanAnswer(CRF_Annot* annot) override;
  // The device rectangle, grown by 6 pixels for the selected line's grips.
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnSetFocus(CRF_Annot* annot) override;
  bool OnKillFocus(CRF_Annot* annot) override;
  void OnSelected(CRF_Annot* annot) override;
  void OnDeselected(CRF_Annot* annot) override;
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
              const vl_matrix* matrix) override;

  CRF_Annot* GetSelectedAnnot() const { return selected.Get(); }
  int GetDragMode() const { return dragMode; }
  bool IsDragging() const { return dragging; }

 private:
  // The selected line marked selected and shown in the document's current view.
  bool IsSelectionActive(CRF_PageView* pageView) const;
  // Which grip of the annotation the device point hits: 0 none, 1 first, 2 second.
  int HitGrip(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) const;
  // Within half the border width of the line through the two points.
  bool NearLine(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) const;
  void Select(CRF_Annot* annot);

  CPA_Module* module = nullptr;
  vlcore::ObservedPtr<CRF_Annot> selected;
  int dragMode = 0;  // 0 none, 1 whole line, 2 one point
  bool dragging = false;
  int startX = 0, startY = 0;      // drag start, device pixels
  int currentX = 0, currentY = 0;  // drag current point
};

// What the line tools draw with, read from the preference store: colour
// "app.annot.common.color" (red by default), opacity
// "app.annot.common.opacity" (1), width "app.annot.common.linewidth" read as
// a whole number (1 when the key is missing).
void CPA_ReadLineSettings(CRF_Preferences* preferences, CPA_LineSettings& settings);

// The line tools, one per tool name per document: a press starts a line, the
// release makes the annotation unless it lies within 1/72 unit of the press
// in both axes, and then no tool stays current.
class CPA_LineToolHandler : public IRF_ToolHandler, public IRF_AppEventHandler {
 public:
  CPA_LineToolHandler(CRF_Reader* reader, CPA_Module* module, bool arrow);
  ~CPA_LineToolHandler() override;
  CPA_LineToolHandler(const CPA_LineToolHandler&) = delete;
  CPA_LineToolHandler& operator=(const CPA_LineToolHandler&) = delete;
  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  void OnDraw(CRF_PageView* pageView, QPainter* painter, void* extra) override;
  void OnActivate(bool) override {}
  void OnPreferencesChanged(CRF_Preferences* preferences) override;

  const CPA_LineSettings& GetSettings() const { return settings; }
  bool IsDrawing() const { return drawing; }

 private:
  CRF_Reader* reader = nullptr;
  CPA_Module* module = nullptr;
  bool arrow = false;
  bool drawing = false;
  vl_float_point press;
  vl_float_point current;
  CPA_LineSettings settings;
};
