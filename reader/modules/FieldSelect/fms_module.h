// The field-select tool ("tool_field_select", module
// "module_field_multi_select"): clicking widgets picks their fields into the
// current document's list of selected fields, which the design-mode
// drawing frames in the reader's selection colour.
#pragma once

#include "reader/framework/rf_handlers.h"

class CRF_Document;
class CRF_PageView;
class CRF_Reader;
class CRF_Widget;

inline constexpr const char* FMS_MODULE_NAME = "module_field_multi_select";
inline constexpr const char* FMS_TOOL_NAME = "tool_field_select";

class CFMS_Module : public IRF_Module {
 public:
  // The module table's factory: registers the tool factory.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CFMS_Module(CRF_Reader* reader);
  // Removes the tool factory.
  ~CFMS_Module() override;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

class CFMS_ToolHandler : public IRF_ToolHandler {
 public:
  CFMS_ToolHandler(CRF_Reader* reader, CFMS_Module* module) : reader(reader), module(module) {}
  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView*, uint32_t, int, int) override { return true; }
  bool OnLButtonDblClk(CRF_PageView* pageView, uint32_t flags, int x, int y) override {
    return OnLButtonDown(pageView, flags, x, y);
  }
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  void OnDraw(CRF_PageView*, QPainter*, void*) override {}
  bool OnDrawOverlay(CRF_PageView*, QPainter*, const vl_rect*) override { return true; }

 private:
  CRF_Reader* reader = nullptr;
  CFMS_Module* module = nullptr;
};

// The widget a tool click picks: a "Widget" annotation under the point (the
// focused one first), visible (none of the flags 0x23) and no push button;
// null otherwise.
CRF_Widget* FMS_PickWidget(CRF_PageView* pageView, int x, int y);
