// The field-check tool ("tool_field_check", module "module_field_check"): a
// reviewer's click toggles the field's "Checked" state, stored in its
// "FieldStates" entry with the reviewer and the time. A field a signature
// locked keeps its state, and the reviewer is told.
#pragma once

#include "reader/framework/rf_handlers.h"

class CRF_PageView;
class CRF_Reader;

inline constexpr const char* FUC_MODULE_NAME = "module_field_check";
inline constexpr const char* FUC_TOOL_NAME = "tool_field_check";

class CFUC_Module : public IRF_Module {
 public:
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CFUC_Module(CRF_Reader* reader);
  ~CFUC_Module() override;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

class CFUC_ToolHandler : public IRF_ToolHandler {
 public:
  CFUC_ToolHandler(CRF_Reader* reader, CFUC_Module* module) : reader(reader), module(module) {}
  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView*, uint32_t, int, int) override { return true; }
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  void OnDraw(CRF_PageView*, QPainter*, void*) override {}
  bool OnDrawOverlay(CRF_PageView*, QPainter*, const vl_rect*) override { return true; }

 private:
  CRF_Reader* reader = nullptr;
  CFUC_Module* module = nullptr;
};
