// The text-selection module ("module_text_select"): the tool "tool_select"
// selects page text by dragging (also across pages), by a double click on a
// word or from its context menu, shows it as a translucent highlight and
// copies it to the system clipboard where the reader and the document allow
// copying.
#pragma once

#include <cstdint>
#include <map>

#include "engine/base/vl_geometry.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"
#include "reader/framework/text/pdf_textpage.h"
#include "reader/framework/view/rf_page_view.h"

class CRF_Document;
class CRF_PageAnnotList;
class CRF_Reader;

inline constexpr const char* TS_MODULE_NAME = "module_text_select";
inline constexpr const char* TS_TOOL_NAME = "tool_select";

class CTS_Module : public IRF_Module {
 public:
  // The module table's factory: registers the tool factory.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CTS_Module(CRF_Reader* reader);
  ~CTS_Module() override;
  CTS_Module(const CTS_Module&) = delete;
  CTS_Module& operator=(const CTS_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

// The text model of a page list, made (the page parsed first) on first use
// and kept by the list; null without a page.
CRF_TextPage* TS_GetTextPage(CRF_PageAnnotList* list);

// One boundary of a selection: the character under the pointer and whether
// the boundary lies before it (leading half) or after it.
struct CTS_Boundary {
  int32_t index = -1;
  int32_t before = 0;
};

// Page index -> inclusive character range, for the anchor (page, boundary)
// and the current (page, boundary); pageChars answers a page's character
// count.
template <typename PageChars>
std::map<int, CRF_TextRange> TS_SelectBetween(int anchorPage, CTS_Boundary anchor, int currentPage,
                                              CTS_Boundary current, PageChars pageChars);

class CTS_ToolHandler : public IRF_ToolHandler {
 public:
  CTS_ToolHandler(CRF_Reader* reader, CRF_Document* document) : reader(reader), document(document) {}
  void GetName(vl_bytestring& name) override;
  void OnActivate() override;
  void OnDeactivate() override { ClearSelection(); }
  bool OnLButtonDown(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnLButtonDblClk(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnRButtonUp(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, uint32_t flags, int x, int y) override;
  bool OnMouseWheel(CRF_PageView*, uint32_t, int, int, int) override { return false; }
  // Ctrl (flag 2) with key code 67 copies.
  bool OnChar(uint32_t character, uint32_t repeat, uint32_t flags) override;
  void OnDraw(CRF_PageView* pageView, QPainter* painter, void* extra) override;

  void ClearSelection() { selection.clear(); }
  // The selected texts in page order joined by CR LF, as a text extractor
  // gives them (word spaces, line breaks); what a copy puts on the clipboard.
  vl_widestring GetSelectedText() const;
  // Puts the selected text on the system clipboard (nothing when empty).
  void CopySelection();
  // Whether the device point lies on a selected character of its page view.
  bool IsInSelection(CRF_PageView* pageView, int x, int y) const;
  // The reader's enableCopy and the document's permission bit 0x10.
  bool IsCopyAllowed() const;
  const std::map<int, CRF_TextRange>& GetSelection() const { return selection; }

 private:
  // The boundary at a device point; with beside, also for a point beside
  // the text of a line (its margin, past its end, a gap between words).
  bool BoundaryAt(CRF_PageView* pageView, int x, int y, CTS_Boundary& boundary, bool beside) const;
  void SelectWholePage(int page);
  void Repaint() const;

  CRF_Reader* reader = nullptr;
  CRF_Document* document = nullptr;
  vlcore::ObservedPtr<CRF_PageView> currentView;
  bool dragging = false;
  CTS_Boundary anchor;
  CTS_Boundary current;
  int anchorPage = -1;
  std::map<int, CRF_TextRange> selection;
};

template <typename PageChars>
std::map<int, CRF_TextRange> TS_SelectBetween(int anchorPage, CTS_Boundary anchor, int currentPage,
                                              CTS_Boundary current, PageChars pageChars) {
  std::map<int, CRF_TextRange> out;
  if (anchor.index < 0 && current.index < 0) return out;
  auto add = [&out](int page, int first, int last) {
    if (first >= 0 && first <= last) out[page] = CRF_TextRange{first, last};
  };
  const int a = anchor.index, c = current.index;
  const int firstAfterAnchor = anchor.before ? a : a + 1;
  const int lastBeforeAnchor = anchor.before ? a - 1 : a;
  const int firstAfterCurrent = current.before ? c : c + 1;
  const int lastBeforeCurrent = current.before ? c - 1 : c;
  if (anchorPage < currentPage) {
    add(anchorPage, firstAfterAnchor, pageChars(anchorPage) - 1);
    for (int page = anchorPage + 1; page < currentPage; ++page) add(page, 0, pageChars(page) - 1);
    add(currentPage, 0, lastBeforeCurrent);
  } else if (currentPage < anchorPage) {
    add(currentPage, firstAfterCurrent, pageChars(currentPage) - 1);
    for (int page = currentPage + 1; page < anchorPage; ++page) add(page, 0, pageChars(page) - 1);
    add(anchorPage, 0, lastBeforeAnchor);
  } else if (a < c) {
    add(anchorPage, firstAfterAnchor, lastBeforeCurrent);
  } else if (c < a) {
    add(anchorPage, firstAfterCurrent, lastBeforeAnchor);
  } else if (anchor.before != current.before) {
    add(anchorPage, a, a);
  }
  return out;
}
