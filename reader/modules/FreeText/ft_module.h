// The free-text module ("module_freetext"): the defaults new free-text
// annotations get (followed from the preferences), the three tools that
// make them and the "FreeText" handler factory.
#pragma once

#include <cstdint>

#include "reader/framework/app/rf_app_event_handler.h"
#include "reader/framework/rf_handlers.h"
#include "reader/modules/FreeText/ft_handler.h"
#include "reader/modules/FreeText/ft_model.h"

class CRF_Preferences;
class CRF_Reader;

// FindModule looks the module up in the reader under this name, and GetName reports the same one.
inline constexpr const char* FT_MODULE_NAME = "module_freetext";
inline constexpr const char* FT_TEXTBOX_TOOL = "tool_textbox";
inline constexpr const char* FT_CALLOUT_TOOL = "tool_callout";
inline constexpr const char* FT_TYPEWRITER_TOOL = "tool_typewriter";

// Not copyable, because the reader holds its address as an event handler from construction to
// destruction. The reader must outlive it, since the destructor takes the registrations out again.
class CFT_Module : public IRF_Module, public IRF_AppEventHandler {
 public:
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CFT_Module(CRF_Reader* reader);
  ~CFT_Module() override;
  CFT_Module(const CFT_Module&) = delete;
  CFT_Module& operator=(const CFT_Module&) = delete;

  void GetName(vl_bytestring& name) override;
  void OnActivate(bool) override {}
  // Font, size, colours and opacity of the next annotations.
  void OnPreferencesChanged(CRF_Preferences* preferences) override;

  CRF_Reader* GetReader() const { return reader; }
  // A reference to the live values: a tool that reads it while creating sees preference changes
  // made after the tool was activated.
  const FT_CreateParams& GetParams() const { return params; }

 private:
  void RegisterHandlers();

  CRF_Reader* reader = nullptr;
  FT_CreateParams params;
};

// The box, knee and end point (device pixels) of a new callout pointing at
// start with its box anchored at anchor.
void CFT_LayoutNewCallout(CRF_PageView* pageView, FT_Point start, FT_Point anchor, vl_rect& box, FT_Point& knee,
                          FT_Point& end);

// Common part of the three tools. The pointers are borrowed; with a null module a tool still runs
// its input steps but creates nothing.
class CFT_ToolBase : public IRF_ToolHandler {
 public:
  CFT_ToolBase(CRF_Reader* reader, CFT_Module* module) : reader(reader), module(module) {}
  void OnActivate() override;
  void OnDeactivate() override;

 protected:
  // After one annotation no tool stays current and the new one is edited.
  void Finish(CRF_PageView* pageView, CRF_Annot* annot);
  CRF_Document* Document() const;

  CRF_Reader* reader = nullptr;
  CFT_Module* module = nullptr;
};

// Press, drag, release: the box spans the press and the mouse, and the annotation is made on the
// release.
class CFT_TBToolHandler : public CFT_ToolBase {
 public:
  using CFT_ToolBase::CFT_ToolBase;
  static IRF_ToolHandler* Create(CRF_Document* document);
  void GetName(vl_bytestring& name) override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  void OnDraw(CRF_PageView* pageView, QPainter* painter, void* extra) override;
  bool IsTracking() const { return tracking; }

 private:
  vl_rect Spanned(CRF_PageView* pageView, FT_Point to) const;
  bool tracking = false;
  // Device pixels, like current; both are meaningful only while tracking is set.
  FT_Point press;
  FT_Point current;
};

// Two states: idle, and armed after the first press, when the tip is fixed and the box follows the
// mouse. A placed callout, a right click, Escape or deactivation returns it to idle.
class CFT_COToolHandler : public CFT_ToolBase {
 public:
  using CFT_ToolBase::CFT_ToolBase;
  static IRF_ToolHandler* Create(CRF_Document* document);
  void GetName(vl_bytestring& name) override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnKeyDown(uint32_t key, uint32_t code, uint32_t flags) override;
  void OnDraw(CRF_PageView* pageView, QPainter* painter, void* extra) override;
  bool IsArmed() const { return armed; }

 private:
  void MakeCallout(CRF_PageView* pageView, FT_Point start, FT_Point anchor);
  bool armed = false;
  // Set between a double click and its release; it selects the fixed offset instead of the mouse
  // position for the box.
  bool doubleClick = false;
  // Device pixels; compared with the release to tell a click in place from a move.
  FT_Point press;
  // The tip of the callout, fixed by the first press.
  vl_float_point spot;     // page space
  vl_float_point current;  // page space
};

// Needs no drag state and no preview, as a single press does all the work.
class CFT_TWToolHandler : public CFT_ToolBase {
 public:
  using CFT_ToolBase::CFT_ToolBase;
  static IRF_ToolHandler* Create(CRF_Document* document);
  void GetName(vl_bytestring& name) override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;

 private:
  // Set while a press is being handled, against re-entry.
  bool busy = false;
};
