// The rich-text module ("module_rich_text"): one handler per reader in the
// reader's rich-text slot, to which the widget handler hands every widget of
// a text field with the rich-text flag. Such fields are not typed into: a
// click is reported to the host ("richTextFieldClicked",
// "richTextFieldDoubleClicked" with the field's JSON), the widget's mouse
// and focus actions run, and while the widget has the focus the document
// frame shows its rich-text editor over it (asked through the document's
// view). Drawing is the file-select handler's. GUI thread only.
#pragma once

#include "engine/base/vl_geometry.h"
#include "reader/framework/rf_handlers.h"

class CRF_DocView;
class CRF_Reader;

inline constexpr const char* RTF_MODULE_NAME = "module_rich_text";

class CRTF_AnnotHandler;

class CRTF_Module : public IRF_Module {
 public:
  // Makes the handler and puts it into the reader's rich-text slot.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CRTF_Module(CRF_Reader* reader);
  // Empties the slot and deletes the handler.
  ~CRTF_Module() override;
  CRTF_Module(const CRTF_Module&) = delete;
  CRTF_Module& operator=(const CRTF_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CRTF_AnnotHandler* GetHandler() const { return handler; }

 private:
  CRF_Reader* reader = nullptr;
  CRTF_AnnotHandler* handler = nullptr;  // owned
};

class CRTF_AnnotHandler : public IRF_AnnotHandler {
 public:
  explicit CRTF_AnnotHandler(CRF_Reader* reader) : reader(reader) {}
  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override;
  bool CanAnswer(CRF_Annot* annot) override;
  // The widget's device rectangle grown by 5 pixels on every side.
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView*, CRF_Annot*, uint32_t, int, int) override { return true; }
  bool OnLButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView*, CRF_Annot*, uint32_t, int, int) override { return true; }
  bool OnRButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseEnter(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) override;
  bool OnMouseExit(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) override;
  bool OnSetFocus(CRF_Annot* annot) override;
  bool OnKillFocus(CRF_Annot* annot) override;
  bool OnKeyDown(CRF_Annot*, uint32_t, uint32_t, uint32_t) override { return true; }
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device, const vl_matrix* matrix) override;

  bool busy = false;
  CRF_Annot* entered = nullptr;

 private:
  // Focus, then the host event with the field's JSON.
  void Report(CRF_Annot* annot, const char* event);

  CRF_Reader* reader = nullptr;
};
