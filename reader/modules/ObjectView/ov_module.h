// The object view module ("module_object_view"): the tool
// "tool_object_view" dumps the PDF objects behind the catalog, the page, the
// annotation under the pointer or the whole file as text into the document
// frame's source-text panel; a left click on a field also appends its full
// name to the reader's selected-field list and frames it in blue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/vl_widestring.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"

class CRF_Document;
class CRF_PageView;
class CRF_Reader;
struct COV_DumpOptions;
struct pdf_object;

inline constexpr const char* OV_MODULE_NAME = "module_object_view";
inline constexpr const char* OV_TOOL_NAME = "tool_object_view";

// The source-text panel of a document's frame (the frame's
// SetViewSourceText): what the dump is handed to.
class IOV_SourcePanel {
 public:
  virtual ~IOV_SourcePanel() = default;
  virtual void SetViewSourceText(const vl_widestring& text) = 0;
};

class COV_Module : public IRF_Module {
 public:
  // The module table's factory: registers the tool factory.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit COV_Module(CRF_Reader* reader);
  ~COV_Module() override;
  COV_Module(const COV_Module&) = delete;
  COV_Module& operator=(const COV_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

  // How a document's frame panel is found (set by the program's document
  // frame); without one, or when it answers null, no menu opens.
  using PanelLookup = std::function<IOV_SourcePanel*(CRF_Document*)>;
  void SetPanelLookup(PanelLookup lookup) { panelLookup = std::move(lookup); }
  IOV_SourcePanel* FindPanel(CRF_Document* document) const { return panelLookup ? panelLookup(document) : nullptr; }

 private:
  CRF_Reader* reader = nullptr;
  PanelLookup panelLookup;
};

// The masked fields of the document (the reader's masked set): their field
// and widget dictionaries and their appearance streams.
void COV_CollectMasked(CRF_Reader* reader, CRF_Document* document, COV_DumpOptions& options);

// The dump of the root (null: every object) under the document's lock, with
// masked fields hidden; what a menu choice hands to the panel.
vl_widestring COV_DumpDocument(CRF_Reader* reader, CRF_Document* document, pdf_object* root);

class COV_ToolHandler : public IRF_ToolHandler {
 public:
  COV_ToolHandler(CRF_Reader* reader, COV_Module* module) : reader(reader), module(module) {}
  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  void OnDraw(CRF_PageView* pageView, QPainter* painter, void* extra) override;

  CRF_Annot* GetMarkedAnnot() const { return marked.Get(); }
  bool IsMenuPending() const { return menuPending; }

 private:
  bool MarkField(CRF_PageView* pageView, int x, int y);
  void Repaint(CRF_PageView* pageView) const;

  CRF_Reader* reader = nullptr;
  COV_Module* module = nullptr;
  vlcore::ObservedPtr<CRF_Annot> marked;
  bool menuPending = false;
};
