// The snapshot module ("module_snapshot"): the tool "tool_snapshot" drags a
// rectangle over a page and copies that part of the page, drawn at the
// view's resolution with the stored appearances of its annotations and
// masked fields covered as on screen, to the system clipboard as an image.
#pragma once

#include <cstdint>

#include "engine/base/vl_geometry.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"

class CRF_Document;
class CRF_PageView;
class CRF_Reader;

inline constexpr const char* SS_MODULE_NAME = "module_snapshot";
inline constexpr const char* SS_TOOL_NAME = "tool_snapshot";

class CSS_Module : public IRF_Module {
 public:
  // The module table's factory: registers the tool factory.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CSS_Module(CRF_Reader* reader);
  ~CSS_Module() override;
  CSS_Module(const CSS_Module&) = delete;
  CSS_Module& operator=(const CSS_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

class CSS_ToolHandler : public IRF_ToolHandler, public IRF_PageEventHandler {
 public:
  // Joins the reader's page-event list; the destructor leaves it.
  CSS_ToolHandler(CRF_Reader* reader, CRF_Document* document);
  ~CSS_ToolHandler() override;
  CSS_ToolHandler(const CSS_ToolHandler&) = delete;
  CSS_ToolHandler& operator=(const CSS_ToolHandler&) = delete;

  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseWheel(CRF_PageView*, uint32_t, int, int, int) override { return false; }
  bool OnMouseExit(CRF_PageView*) override { return true; }
  void OnDraw(CRF_PageView* pageView, QPainter* painter, void* extra) override;

  // The page-space rectangle drawn at the page view's resolution onto the
  // clipboard; false (clipboard untouched) when the device box is empty or
  // no bitmap can be made. A copy beyond the pixel cap is scaled down to it.
  bool CopySnapshot(CRF_PageView* pageView, const vl_float_rect& rect);
  // The selection rectangle (normalised; empty when right <= left or top <= bottom).
  vl_float_rect GetSelection() const;
  bool IsDragging() const { return dragging; }
  // The most pixels a copy's bitmap may have (64 megapixels).
  static constexpr uint64_t kDefaultPixelCap = uint64_t{64} << 20;
  void SetPixelCap(uint64_t cap) { pixelCap = cap; }

 private:
  void Repaint() const;

  CRF_Reader* reader = nullptr;
  vlcore::ObservedPtr<CRF_Document> document;
  bool dragging = false;
  vl_float_point start;
  vl_float_point end;
  uint64_t pixelCap = kDefaultPixelCap;
};
