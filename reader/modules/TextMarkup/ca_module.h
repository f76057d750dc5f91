// The text-markup module ("module_comment_annot"): six tools that mark page
// text ("tool_underline", "tool_highlight", "tool_squiggly",
// "tool_strikeout", "tool_caret", "tool_replace") and the handler of the
// five annotation subtypes they make.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "reader/framework/app/rf_app_event_handler.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/text/pdf_textpage.h"
#include "reader/framework/view/rf_page_view.h"

class CRF_Annot;
class CRF_Document;
class CRF_PageAnnotList;
class CRF_Preferences;
class CRF_Reader;
class CCA_Annot;

inline constexpr const char* CA_MODULE_NAME = "module_comment_annot";

class CCA_Module : public IRF_Module {
 public:
  // The module table's factory: the six tool factories, then the five
  // handler factories.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CCA_Module(CRF_Reader* reader);
  // Removes exactly the names it registered (where still its own).
  ~CCA_Module() override;
  CCA_Module(const CCA_Module&) = delete;
  CCA_Module& operator=(const CCA_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

// The text model of a page list, made (the page parsed first) on first use
// and kept by the list; null without a page.
CRF_TextPage* CA_GetTextPage(CRF_PageAnnotList* list);

// The direction (a, b, c, d) of a text run for carets: the run's text
// matrix, normalised by the font size when a part exceeds 1, turned by 270
// degrees for vertical CID fonts, cut to four decimals. Falls back to the
// upright (1, 0, 0, 1) whenever a step would give a number that is not
// finite (font size 0, a singular matrix).
void CA_GetRunDirection(const pdf_pageobject_text* run, float direction[4]);

// The caret rectangle over a character box for the direction and the
// rotation (page "Rotate" plus the view's quarter turns, in degrees).
vl_float_rect CA_GetCaretRect(const float direction[4], vl_float_rect box, int rotation);

// One character under the pointer: its box, run, page index and half.
struct CCA_CharInfo {
  vl_float_rect box;
  pdf_pageobject_text* run = nullptr;
  int32_t index = -1;
  int32_t leading = 0;
};

class CCA_ToolHandler : public IRF_ToolHandler, public IRF_AppEventHandler {
 public:
  CCA_ToolHandler(CRF_Reader* reader, CCA_Module* module, const char* toolName);
  ~CCA_ToolHandler() override;
  CCA_ToolHandler(const CCA_ToolHandler&) = delete;
  CCA_ToolHandler& operator=(const CCA_ToolHandler&) = delete;

  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override;
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseWheel(CRF_PageView*, uint32_t, int, int, int) override { return false; }
  void OnDraw(CRF_PageView* pageView, QPainter* painter, void* extra) override;
  void OnActivate(bool) override {}
  void OnPreferencesChanged(CRF_Preferences* preferences) override;

  uint32_t GetColor() const { return color; }
  float GetOpacity() const { return opacity; }
  // Page index -> inclusive character range, pages ascending.
  const std::map<int, CRF_TextRange>& GetSelection() const { return selection; }

 private:
  void ReadDefaults(CRF_Preferences* preferences);
  // The character under the point; with `beside`, a point in the margin of
  // a line, past its end or between two words takes the nearest end of the
  // line's text instead (a press, a drag and a release there), so that whole
  // lines and words are marked.
  bool CharAt(CRF_PageView* pageView, int x, int y, CCA_CharInfo& info, bool beside) const;
  void ComputeSelection();
  bool CreateMarkups(CRF_PageView* releaseView);
  CRF_Annot* CreateMarkup(const char* subtype, CRF_PageAnnotList* list, const vl_array<CRF_TextQuad>& quads);
  CRF_Annot* PlaceCaret(CRF_PageAnnotList* list, const float direction[4]);
  void Repaint(CRF_PageView* pageView) const;

  CRF_Reader* reader = nullptr;
  CCA_Module* module = nullptr;
  std::string toolName;
  uint32_t color = 0x0000FF;
  float opacity = 1;
  bool dragging = false;
  vlcore::ObservedPtr<CRF_PageView> dragView;
  CCA_CharInfo anchor;
  int anchorPage = -1;
  CCA_CharInfo current;
  int currentPage = -1;
  std::map<int, CRF_TextRange> selection;
};

// One per subtype per document: hit tests on the quadrilaterals, selection
// of a group's head with dashed frames, and the "Delete" menu that removes
// the whole group.
class CCA_AnnotHandler : public IRF_AnnotHandler {
 public:
  CCA_AnnotHandler(CCA_Module* module, const char* subtype) : module(module), subtype(subtype) {}
  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override;
  bool CanAnswer(CRF_Annot* annot) override;
  void GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) override;
  bool HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) override;
  bool OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) override;
  void OnSelected(CRF_Annot* annot) override;
  void OnDeselected(CRF_Annot* annot) override;
  void OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
              const vl_matrix* matrix) override;

 private:
  CCA_Module* module = nullptr;
  std::string subtype;
};

// The head of a grouped annotation (itself when it has none on its page).
CRF_Annot* CA_GroupHead(CRF_Annot* annot);
// Whether the page point lies in one of the annotation's quadrilaterals
// (even-odd, P0 P1 P3 P2), or in "Rect" when it has no "QuadPoints".
bool CA_HitsAnnot(CRF_Annot* annot, float x, float y);
