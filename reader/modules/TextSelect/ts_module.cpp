/*
 * Registers a factory for the text-selection tool with the reader and implements that tool. A
 * press turns a device point into a boundary before or after a character; each move finds a second
 * boundary and works out the selection between the two again, and a release only ends the drag.
 * The selection maps a page index to an inclusive character range, which drawing, the hit test,
 * the context menu and copying all read. Character positions come from a text model per page,
 * built on first use and kept on the page's annotation list.
 */
#include "reader/modules/TextSelect/ts_module.h"

#include <QAction>
#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <memory>

#include "engine/pdf/pdf_page.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/cmw_message_box.h"

namespace {

// Cursor kinds of the system handler.
constexpr int kActivateCursor = 3;
constexpr int kOverSelectionCursor = 7;
constexpr int kIBeamCursor = 4;
constexpr int kArrowCursor = 0;
constexpr uint32_t kCopyTextPermission = 0x10;
constexpr uint32_t kCtrlFlag = 2;
// This is the key code of C, compared as a number; the character code of a small "c", 99, does not
// match.
constexpr uint32_t kCopyKey = 67;

// Gives null when the document, its reader or the module is missing, and the factory below then
// makes no tool.
CTS_Module* FindModule(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  return reader ? dynamic_cast<CTS_Module*>(reader->modules.value(QByteArray(TS_MODULE_NAME), nullptr)) : nullptr;
}

// The reader keeps a pointer to this function as the tool's factory. It returns a new object that
// nothing in this code deletes.
IRF_ToolHandler* MakeTool(CRF_Document* document) {
  CTS_Module* module = FindModule(document);
  return module ? new CTS_ToolHandler(module->GetReader(), document) : nullptr;
}

void SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

// Device to page space, by the inverse of the matrix that OnDraw paints with, so hits and
// highlights agree at any zoom.
void PagePoint(CRF_PageView* pageView, int x, int y, float& px, float& py) {
  px = static_cast<float>(x);
  py = static_cast<float>(y);
  pageView->GetPageMatrix().get_inverse().transform_point(px, py);
}

bool InPageRect(CRF_PageView* pageView, int x, int y) {
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  if (!view) return false;
  vl_rect page;
  view->GetPageDeviceRect(page, pageView->GetPageIndex());
  // Right and bottom edges are outside: a page 612 pixels wide from 0 takes x from 0 to 611.
  return x >= page.left && x < page.right && y >= page.top && y < page.bottom;
}

}  // namespace

IRF_Module* CTS_Module::Create(CRF_Reader* reader) { return new CTS_Module(reader); }

CTS_Module::CTS_Module(CRF_Reader* owner) : reader(owner) {
  if (reader) reader->toolFactories.insert(QByteArray(TS_TOOL_NAME), MakeTool);
}

CTS_Module::~CTS_Module() {
  // Removes the entry only while it is still this module's factory, so one registered later under
  // the same name stays. The reader must outlive the module, as it is used here.
  if (reader && reader->toolFactories.value(QByteArray(TS_TOOL_NAME), nullptr) == MakeTool)
    reader->toolFactories.remove(QByteArray(TS_TOOL_NAME));
}

void CTS_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(TS_MODULE_NAME); }

// Returns the page's text model, building it on the first call and giving the same object
// afterwards. Null means that there is no list or no page, and callers treat that as a page
// without text.
CRF_TextPage* TS_GetTextPage(CRF_PageAnnotList* list) {
  if (!list) return nullptr;
  if (list->textPage) return list->textPage;
  pdf_page* page = list->GetPage();
  if (!page) return nullptr;
  // The model is built from the page's content, so a page that has not been parsed yet is parsed
  // first.
  if (page->parse_state == 0) page->parse_content();
  // The list owns the model (it deletes it with the page).
  auto text = std::make_unique<CRF_TextPage>(page, 0);
  list->textPage = text.release();
  return list->textPage;
}

void CTS_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(TS_TOOL_NAME); }

// Drops any unfinished drag; the page index -1 marks that no press has set an anchor yet.
void CTS_ToolHandler::OnActivate() {
  SetCursor(reader, kActivateCursor);
  currentView.Reset();
  dragging = false;
  anchor = current = CTS_Boundary();
  anchorPage = -1;
}

void CTS_ToolHandler::Repaint() const {
  // No rectangle is passed, since one move can change the highlight on several pages.
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

// Looks for a character under the point and, only if beside is set, for the nearest end of a
// line's text. On false the boundary is left as it was.
bool CTS_ToolHandler::BoundaryAt(CRF_PageView* pageView, int x, int y, CTS_Boundary& boundary, bool beside) const {
  CRF_TextPage* text = pageView ? TS_GetTextPage(pageView->GetPageAnnotList()) : nullptr;
  if (!text) return false;
  float px = 0, py = 0;
  PagePoint(pageView, x, y, px, py);
  CRF_TextCaret caret;
  const bool hit = text->GetCaretAtPoint(px, py, caret) && caret.char_index >= 0;
  // A drag begun or ended in the margin of a line, past its end or between
  // two words takes the nearest end of the line's text, so that whole lines
  // and words are selected.
  if (!hit && (!beside || !text->GetCaretBesidePoint(px, py, caret) || caret.char_index < 0)) return false;
  boundary.index = caret.char_index;
  // The leading half of a character means the place before it, the other half the place after it.
  boundary.before = caret.leading ? 1 : 0;
  return true;
}

// A press drops the old selection even when it misses the text. Anchor and current start equal, so
// nothing is selected until the mouse moves.
bool CTS_ToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || !document || !document->GetDocView()) return false;
  ClearSelection();
  CTS_Boundary boundary;
  if (BoundaryAt(pageView, x, y, boundary, true)) {
    anchor = current = boundary;
    dragging = true;
    currentView.Reset(pageView);
    anchorPage = pageView->GetPageIndex();
  }
  Repaint();
  return true;
}

// The last move has already set the selection, so the release position is not used.
bool CTS_ToolHandler::OnLButtonUp(CRF_PageView*, uint32_t, int, int) {
  if (!dragging || !document || !document->GetDocView()) return false;
  dragging = false;
  Repaint();
  return true;
}

bool CTS_ToolHandler::OnMouseMove(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || !document || !document->GetDocView()) return true;
  CTS_Boundary boundary;
  const bool overChar = BoundaryAt(pageView, x, y, boundary, false);
  // Done before the drag check, so the cursor also follows a plain hover. The selection cursor
  // wins over the I-beam, because a point on selected text is usually over a character too.
  SetCursor(reader, IsInSelection(pageView, x, y) ? kOverSelectionCursor : overChar ? kIBeamCursor : kArrowCursor);
  if (!dragging) return true;
  currentView.Reset(pageView);
  // Where no line is near, the drag keeps its last selection instead of losing it.
  if (!overChar && !BoundaryAt(pageView, x, y, boundary, true)) return true;
  current = boundary;
  ClearSelection();
  CRF_Document* doc = document;
  // Built anew from the anchor each time, so a drag that turns back shrinks the selection. The
  // callback supplies the character count of each page that TS_SelectBetween asks about, with 0
  // for a page without a text model.
  selection = TS_SelectBetween(anchorPage, anchor, pageView->GetPageIndex(), current, [doc](int page) {
    CRF_TextPage* text = TS_GetTextPage(doc->GetPageAnnotList(page));
    return text ? text->CountChars() : 0;
  });
  Repaint();
  return true;
}

bool CTS_ToolHandler::OnLButtonDblClk(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView || !document || !document->GetDocView()) return false;
  ClearSelection();
  CTS_Boundary boundary;
  CRF_TextPage* text = TS_GetTextPage(pageView->GetPageAnnotList());
  // Only a direct hit on a character counts here; a double click in a margin just clears the
  // selection.
  if (text && BoundaryAt(pageView, x, y, boundary, false)) {
    int32_t first = boundary.index, last = boundary.index;
    // A character of no word stands alone.
    if (!text->GetWordRange(boundary.index, first, last) || first > last) first = last = boundary.index;
    selection[pageView->GetPageIndex()] = CRF_TextRange{first, last};
  }
  currentView.Reset(pageView);
  // Ends a drag that a preceding press may have started, so later moves do not replace the
  // selected word.
  dragging = false;
  Repaint();
  return true;
}

// The reader's switch and the document's permission flag must both allow it. The menu and Ctrl+C
// share this test; CopySelection itself does not repeat it.
bool CTS_ToolHandler::IsCopyAllowed() const {
  return reader && reader->enableCopy && document && (document->GetPermissions() & kCopyTextPermission) != 0;
}

// Adds to the selection without clearing it, so callers clear first. A page of 15 characters gets
// 0 to 14, and one without text gets no entry.
void CTS_ToolHandler::SelectWholePage(int page) {
  CRF_TextPage* text = document ? TS_GetTextPage(document->GetPageAnnotList(page)) : nullptr;
  if (text && text->CountChars() > 0) selection[page] = CRF_TextRange{0, text->CountChars() - 1};
}

bool CTS_ToolHandler::OnRButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  if (!pageView || !view || !reader || !InPageRect(pageView, x, y)) return false;
  vlcore::ObservedPtr<CRF_PageView> watchedView(pageView);
  QAction* chosen = nullptr;
  CMW_Menu menu(reader, RF_GetReaderWidget(reader));
  menu.setObjectName(QStringLiteral("FrameMenu"));
  QAction* copy = menu.addAction(CMW_Menu::tr("Copy"));
  QAction* current = menu.addAction(CMW_Menu::tr("Select Current Page"));
  QAction* all = menu.addAction(CMW_Menu::tr("Select All Page"));
  QAction* none = menu.addAction(CMW_Menu::tr("Select None"));
  // These tests only ever hide entries, so "Copy" shows only over a selection that may also be
  // copied.
  if (!IsInSelection(pageView, x, y)) {
    copy->setVisible(false);
    none->setVisible(false);
  }
  if (!IsCopyAllowed()) copy->setVisible(false);
  chosen = menu.exec(QCursor::pos());
  // exec spins the event loop: the page view may be gone.
  if (!chosen) return true;
  // Copying and "Select None" do not use the page view, so they work even if it went away while
  // the menu was open.
  if (chosen == copy) {
    CopySelection();
  } else if (chosen == current && watchedView) {
    ClearSelection();
    SelectWholePage(watchedView->GetPageIndex());
    currentView.Reset(watchedView.Get());
    Repaint();
  } else if (chosen == all && watchedView) {
    ClearSelection();
    // The document view is fetched again, because the pointer taken before the menu opened may be
    // stale.
    if (CRF_DocView* docView = document->GetDocView())
      for (CRF_PageView* each : docView->pageViews) SelectWholePage(each->GetPageIndex());
    currentView.Reset(watchedView.Get());
    Repaint();
  } else if (chosen == none) {
    ClearSelection();
    Repaint();
  }
  return true;
}

bool CTS_ToolHandler::OnChar(uint32_t character, uint32_t, uint32_t flags) {
  if (character != kCopyKey || (flags & kCtrlFlag) == 0) return false;
  // A refused or empty copy still returns true below, so Ctrl+C goes no further either way.
  if (!selection.empty() && currentView.Get() && IsCopyAllowed()) CopySelection();
  return true;
}

vl_widestring CTS_ToolHandler::GetSelectedText() const {
  vl_widestring out;
  bool first = true;
  for (const auto& [page, range] : selection) {
    if (range.last < range.first) continue;
    CRF_TextPage* text = document ? TS_GetTextPage(document->GetPageAnnotList(page)) : nullptr;
    if (!text) continue;
    // Put only between pages that gave a model, so three pages have two breaks and the text does
    // not end in one.
    if (!first) out += vl_widestring_view(u"\r\n", 2);
    // Both ends are inclusive, so 6 to 9 asks for 4 characters.
    out += text->GetCopyText(range.first, range.last - range.first + 1);
    first = false;
  }
  return out;
}

void CTS_ToolHandler::CopySelection() {
  const vl_widestring text = GetSelectedText();
  // With nothing to copy, the clipboard keeps what it had.
  if (text.is_empty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromUtf16(text.c_str(), text.get_length()), QClipboard::Clipboard);
}

bool CTS_ToolHandler::IsInSelection(CRF_PageView* pageView, int x, int y) const {
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  if (!view || !document) return false;
  for (const auto& [page, range] : selection) {
    CRF_PageView* owner = nullptr;
    for (CRF_PageView* each : view->pageViews)
      if (each->GetPageIndex() == page) owner = each;
    // Ranges of other pages are skipped, since the point was given for this page view.
    if (owner != pageView) continue;
    CRF_TextPage* text = TS_GetTextPage(document->GetPageAnnotList(page));
    if (!text) continue;
    vl_array<vl_float_rect> rects;
    // Tests the same rectangles that OnDraw fills, so the cursor and menu react just where the
    // highlight is.
    text->GetCharRangeRects(range.first, range.last - range.first + 1, rects);
    for (int32_t i = 0; i < rects.get_size(); ++i) {
      const vl_rect box = owner->PageToDeviceRect(rects[i]);
      if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) return true;
    }
  }
  return false;
}

void CTS_ToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  if (!pageView || !painter || !document || !document->GetDocView()) return;
  const auto entry = selection.find(pageView->GetPageIndex());
  if (entry == selection.end()) return;
  CRF_TextPage* text = TS_GetTextPage(pageView->GetPageAnnotList());
  if (!text) return;
  vl_array<vl_float_rect> rects;
  text->GetCharRangeRects(entry->second.first, entry->second.last - entry->second.first + 1, rects);
  QPainterPath path;
  for (int32_t i = 0; i < rects.get_size(); ++i) {
    vl_float_rect r = rects[i];
    r.normalize();
    // Page space has y upwards, so bottom is the smaller y and serves as QRectF's top; this needs
    // the normalized rectangle. The page matrix turns it the right way up.
    path.addRect(QRectF(r.left, r.bottom, r.right - r.left, r.top - r.bottom));
  }
  painter->save();
  const vl_matrix m = pageView->GetPageMatrix();
  // This replaces the painter's transform instead of adding to it, hence the save and restore
  // around it.
  painter->setTransform(QTransform(m.a, m.b, m.c, m.d, m.e, m.f));
  // Half opaque, so the glyphs under the highlight stay readable.
  painter->fillPath(path, QColor(0, 128, 255, 128));
  painter->restore();
}
