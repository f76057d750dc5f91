// The field-marking tool ("tool_mark", module "module_mark"): the host page
// picks a form field by clicking it. A click on a field that may be marked
// frames its widget in red and reports "markFieldClicked", a double click
// "markFieldDoubleClicked", each with the field's JSON description; in the
// reader's field-selection mode a click toggles the field's full name in the
// reader's selected-field list instead.
#pragma once

#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"

class CRF_Annot;
class CRF_Document;
class CRF_PageView;
class CRF_Reader;
class CRF_Widget;

inline constexpr const char* MT_MODULE_NAME = "module_mark";
inline constexpr const char* MT_TOOL_NAME = "tool_mark";

class CMT_Module : public IRF_Module {
 public:
  // The module table's factory: registers the tool factory.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CMT_Module(CRF_Reader* reader);
  // Removes the tool factory.
  ~CMT_Module() override;
  CMT_Module(const CMT_Module&) = delete;
  CMT_Module& operator=(const CMT_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

// One per document. The marked widget is held weakly: an annotation removed
// from its page (a "Delete" menu, a page or document release) is forgotten
// rather than used after it is freed.
class CMT_ToolHandler : public IRF_ToolHandler {
 public:
  CMT_ToolHandler(CRF_Reader* reader, CMT_Module* module) : reader(reader), module(module) {}
  void GetName(vl_bytestring& name) override;
  // Only with a current document: arrow cursor, field picking on, no mark.
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  // A 2-pixel red frame one pixel outside the marked widget, on its page only.
  void OnDraw(CRF_PageView* pageView, QPainter* painter, void* extra) override;

  CRF_Annot* GetMarkedAnnot() const { return marked.Get(); }

 private:
  // Forgets the mark and drops the document's selection.
  void Refuse(CRF_PageView* pageView);
  void Report(CRF_Widget* widget, const char* event);
  void Repaint(CRF_PageView* pageView);

  CRF_Reader* reader = nullptr;
  CMT_Module* module = nullptr;
  vlcore::ObservedPtr<CRF_Annot> marked;
};

// The widget under the point that a tool may pick: a "Widget" (the focused
// one first), none of the flags 0x23 (invisible, hidden, no view), not a
// push button; null otherwise.
CRF_Widget* MT_PickWidget(CRF_PageView* pageView, int x, int y);
// The picked widget's field is neither masked nor in the reader's frozen or
// externally locked set (an empty full name is in neither).
bool MT_IsMarkable(CRF_Reader* reader, CRF_Widget* widget);
