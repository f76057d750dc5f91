// The ink module ("module_ink"): the ink tool ("tool_ink"), which paints
// freehand strokes live into an overlay and turns them into ink
// annotations, and the handler of "Ink" annotations (hit testing on the
// strokes, selection with eight grips, moving and resizing, "Delete").
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_app_event_handler.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/ink/ink_renderer.h"
#include "reader/modules/Ink/ia_annot.h"

class CRF_Reader;

inline constexpr const char* IA_MODULE_NAME = "module_ink";
inline constexpr const char* IA_TOOL_NAME = "tool_ink";
inline constexpr const char* IA_ANNOT_TYPE = "Ink";

class CIA_Module : public IRF_Module, public IRF_AppEventHandler {
 public:
  // The module table's factory: registers "tool_ink" and the "Ink" handler.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CIA_Module(CRF_Reader* reader);
  ~CIA_Module() override;
  CIA_Module(const CIA_Module&) = delete;
  CIA_Module& operator=(const CIA_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  // The module reads no preference.
  void OnActivate(bool) override {}
  void OnPreferencesChanged(CRF_Preferences*) override {}
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

// The grip of a device point over an annotation's device rectangle: 2 to 9
// the eight grips (top-left clockwise to left-middle), 1 inside, 0 outside.
int CIA_HitGrip(const vl_rect& rect, int x, int y);
// The rectangle while dragging the grip from the press to the point; moved
// edges stop one pixel short of the opposite ones.
vl_rect CIA_TrackRect(const vl_rect& rect, int grip, int pressX, int pressY, int x, int y);

class CIA_AnnotHandler : public IRF_AnnotHandler {
 public:
  explicit CIA_AnnotHandler(CIA_Module* module) : module(module) {}
  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override;
  bool CanAnswer(CRF_Annot* annot) override;
  // "Rect" in device pixels grown by 7.
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  void OnSelected(CRF_Annot* annot) override;
  void OnDeselected(CRF_Annot* annot) override;
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;

  int GetGrip() const { return grip; }
  bool IsPressed() const { return pressed; }
  const vl_rect& GetTrackingRect() const { return tracking; }

 private:
  void SetCursorFor(int kind);

  CIA_Module* module = nullptr;
  int grip = 0;
  int pressX = 0, pressY = 0;
  int currentX = 0, currentY = 0;
  vl_rect tracking;
  bool pressed = false;
};

// One per document. Pen and mouse strokes are painted into an overlay of
// the viewport and recorded as page points; the strokes gathered between two
// commits (the tool's deactivation, an overlay resize, a view change) become
// one annotation, on the page view and under the matrix they were painted
// with. With the application's gathering switch off, each release makes its
// own annotation. The eraser end clears overlay pixels and records nothing.
class CIA_ToolHandler : public IRF_ToolHandler, public vlgi_notify {
 public:
  CIA_ToolHandler(CIA_Module* module, CRF_Reader* reader);
  ~CIA_ToolHandler() override;
  CIA_ToolHandler(const CIA_ToolHandler&) = delete;
  CIA_ToolHandler& operator=(const CIA_ToolHandler&) = delete;

  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnOverlayResized(CRF_PageView* pageView, int width, int height) override;
  bool OnDrawOverlay(CRF_PageView* pageView, QPainter* painter, const vl_rect* clip) override;
  // The renderer's painted area: the overlay repaints it.
  void Invalidate(const vl_rect& rect) override;

  const vl_dib* GetOverlay() const { return overlay.get(); }
  int GetPenWidth() const { return penWidth; }
  const CIA_StrokeList& GetGatheredStrokes() const { return gathered; }
  bool IsPressed() const { return pressed; }
  void GetLastRenderedPoint(int& x, int& y) const {
    x = lastX;
    y = lastY;
  }

 private:
  void SetUpBrush(int kind);
  void RenderEvent(CRF_PageView* pageView, int kind, int x, int y);
  // Commits the gathered strokes on the page view they were painted on.
  void CommitGathered();
  void Commit(const CIA_StrokeList& strokes, CRF_PageView* pageView, bool single);
  void ClearOverlay();
  void NewOverlay(int width, int height);
  void UpdatePenWidth(CRF_PageView* pageView);
  void Repaint(CRF_PageView* pageView);
  CIA_Stroke* RecordingStroke();
  void AppendPoint(const vl_float_point& p);
  vl_float_point PagePoint(CRF_PageView* pageView, int x, int y) const;
  bool Gathering() const;

  CIA_Module* module = nullptr;
  CRF_Reader* reader = nullptr;
  // What the tool's annotations get: "BS" "W" 1, "C" [0 0 0], "CA" 1.
  float width = 1.0f;
  uint32_t color = 0;
  float opacity = 1.0f;

  vl_dib_holder overlay;
  vl_matrix cachedMatrix;
  // The page view the gathered strokes were painted on (weak).
  vlcore::ObservedPtr<CRF_PageView> paintedOn;
  bool pressed = false;
  bool recording = false;  // the current stroke is a pen stroke being recorded
  vl_float_point first, last;
  CIA_Stroke single;
  CIA_StrokeList gathered;
  int lastX = 0, lastY = 0;

  std::unique_ptr<CRF_InkRenderer> renderer;
  CRF_InkStroke* penStroke = nullptr;
  CRF_InkStroke* eraserStroke = nullptr;
  int penWidth = 1;
};
