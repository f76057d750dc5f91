// The form designer module ("module_form_designer"): in design mode the
// widget handler sends every widget event here instead of the form
// filler. Widgets are selected (or picked into the reader's selected-field
// list), and drawn with their appearance, a tint that shows whether the
// field is bound to the data specification, their name or value, and
// frames for the selection, the picked fields, the source fields of the
// focused field's sum and the fields its lock covers. GUI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/vl_widestring.h"
#include "reader/framework/form/rf_widget_delegates.h"
#include "reader/framework/rf_handlers.h"

class CRF_Document;
class CRF_Reader;
class pdf_formcontrol;
struct pdf_object_dictionary;

inline constexpr const char* PFD_MODULE_NAME = "module_form_designer";

// Whether the locking field's "Lock" (a dictionary, or a stream's
// dictionary) covers the field of the full name: "All" every field,
// "Include" the names in "Fields", "Exclude" all but them; any other
// action, or no "Lock", none.
bool PFD_IsFieldLocked(pdf_object_dictionary* lockingField, const vl_widestring& name);

class CPFD_FormDesigner : public IRF_WidgetDesigner {
 public:
  explicit CPFD_FormDesigner(CRF_Reader* reader) : reader(reader) {}

  void GetViewRect(vl_rect& rect, CRF_PageView* pageView, CRF_Widget* widget) override;
  bool OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t flags, int x, int y) override;
  bool OnLeftButtonUp(CRF_PageView*, CRF_Widget*, uint32_t, int, int) override { return true; }
  bool OnMouseMove(CRF_PageView* pageView, CRF_Widget* widget, uint32_t flags, int x, int y) override;
  bool OnSetFocus(CRF_Widget*) override { return false; }
  bool OnKillFocus(CRF_Widget*) override { return false; }
  void OnSelected(CRF_Widget* widget) override;
  void OnDeselected(CRF_Widget* widget) override;
  bool OnChar(CRF_Widget* widget, uint32_t key, uint32_t flags) override;
  // The overlay: bound tint, label and frames, with the view's painter.
  void OnPaint(CRF_PageView* pageView, CRF_Widget* widget, QPainter* painter, void* extra) override;
  // The appearance and the unbound-field tint, on the engine device.
  void Draw(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device, const vl_matrix* matrix) override;

  // The document frame's part in design mode: the frame selects the
  // control in its field tree (null: none) and runs its signature-field
  // command. Set by the designer's frame; none in a plain reader.
  void (*selectControl)(CRF_Document* document, pdf_formcontrol* control) = nullptr;
  void (*signatureFieldCommand)(CRF_Document* document) = nullptr;

  // Display settings of the designer: the bound-field tint (0x00BBGGRR) and
  // the label kind (1: the formatted value, else the full name).
  uint32_t boundFieldColor = 0xC6E5BF;
  int designDisplayMode = 0;

  // The field's "DSName" names an entry of the reader's data specification.
  bool IsBound(CRF_Widget* widget) const;

 private:
  CRF_Reader* reader = nullptr;
};

class CPFD_Module : public IRF_Module {
 public:
  // The module table's factory: the module and its designer, registered as
  // the reader's widget designer.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CPFD_Module(CRF_Reader* reader);
  // The reader's designer becomes none.
  ~CPFD_Module() override;
  void GetName(vl_bytestring& name) override;
  CPFD_FormDesigner* GetDesigner() const { return designer.get(); }

 private:
  CRF_Reader* reader = nullptr;
  std::unique_ptr<CPFD_FormDesigner> designer;
};
