/*
 * Turns pen and mouse strokes into ink annotations and lets the user select, move, resize and
 * delete them afterwards. The module registers two factory functions with the reader, which make a
 * document's tool and annotation handler. The tool keeps a pen stroke twice: as page points and as
 * pixels in an overlay. Commit crops the painted pixels, maps them to the page under the saved
 * matrix and creates the annotation, so it must run before the overlay, that matrix or the page
 * view is replaced. The handler tracks one drag and changes the annotation at the release.
 */
#include "reader/modules/Ink/ia_module.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_path_data.h"
#include "engine/graphics/vl_graph_state.h"
#include "engine/graphics/vl_render_device.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/system/cmw_annot_menu.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;    // 0x00BBGGRR
constexpr uint32_t kWhite = 0xFFFFFF;
// The low byte is blue here but red in kRed, so the two kinds of constant cannot be swapped
// between draw_path and the RF_Draw helpers.
constexpr uint32_t kTrackingBlue = 0xFF0000FF;  // ARGB
// In device pixels, so the margin looks the same at every zoom.
constexpr int kViewMargin = 7;

// The factories are plain functions without state, so they find their module by name through the
// document's reader. Null without a document or reader, or when the entry under that name is of
// another class; the factories then make nothing.
CIA_Module* FindModule(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  return reader ? dynamic_cast<CIA_Module*>(reader->modules.value(QByteArray(IA_MODULE_NAME), nullptr)) : nullptr;
}

IRF_AnnotHandler* MakeHandler(CRF_Document* document) {
  CIA_Module* module = FindModule(document);
  return module ? new CIA_AnnotHandler(module) : nullptr;
}

IRF_ToolHandler* MakeTool(CRF_Document* document) {
  CIA_Module* module = FindModule(document);
  return module ? new CIA_ToolHandler(module, module->GetReader()) : nullptr;
}

void SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

void RepaintDocument(CRF_Document* document) {
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

// Whether the page view belongs to the document's own view. Grips, the frame and dragging are
// limited to that view; elsewhere the annotation is just drawn and hit by its strokes.
bool OwnView(CRF_PageView* pageView, CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  return pageView && document && pageView->GetDocView() == document->GetDocView();
}

// Both pointers must be set; the callers check them first.
vl_rect DeviceRect(CRF_PageView* pageView, CRF_Annot* annot) {
  vl_float_rect rect;
  annot->GetRect(rect);
  return pageView->PageToDeviceRect(rect);
}

// Opposite grips share a cursor because they resize along the same line: 2 (top left) goes with 6
// (bottom right), 5 (right) with 9 (left). Inside (1) and outside (0) fall to the default, the
// cursor the tool sets as well.
int CursorForGrip(int grip) {
  switch (grip) {
    case 2:
    case 6: return 11;
    case 3:
    case 7: return 9;
    case 4:
    case 8: return 12;
    case 5:
    case 9: return 10;
    default: return 7;
  }
}

// Compares with a tolerance so that rounding does not count as a view change, which would commit
// the gathered strokes. An offset of 100.0005 against 100 is the same view; 100.5 is a scroll.
bool SameMatrix(const vl_matrix& a, const vl_matrix& b) {
  const float x[] = {a.a, a.b, a.c, a.d, a.e, a.f}, y[] = {b.a, b.b, b.c, b.d, b.e, b.f};
  for (int i = 0; i < 6; ++i)
    if (std::fabs(x[i] - y[i]) > 0.001f) return false;
  return true;
}

// The clockwise turn (0, 90, 180, 270) of the page on the screen under a page
// matrix (page space, y up, to the device, y down): where the page's x axis
// points.
int DisplayTurn(const vl_matrix& m) {
  // The page's x axis points along (a, b) on the device, and the larger part decides. Unturned at
  // zoom 2, a = 2 and b = 0 give 0; with a = 0 and b = 2 the axis points down the screen, which is
  // 90 clockwise.
  if (std::fabs(m.a) >= std::fabs(m.b)) return m.a >= 0 ? 0 : 180;
  return m.b > 0 ? 90 : 270;
}

}  // namespace

// ------------------------------------------------------------------ module

IRF_Module* CIA_Module::Create(CRF_Reader* reader) { return new CIA_Module(reader); }

// Without a reader nothing is registered, and the destructor has nothing to undo.
CIA_Module::CIA_Module(CRF_Reader* owner) : reader(owner) {
  if (CRF_App* app = RF_GetApp()) app->GetPreferences();
  if (!reader) return;
  reader->appEventHandlers.append(this);
  reader->toolFactories.insert(QByteArray(IA_TOOL_NAME), MakeTool);
  reader->annotHandlerFactories.insert(QByteArray(IA_ANNOT_TYPE), MakeHandler);
}

CIA_Module::~CIA_Module() {
  if (!reader) return;
  // Only our own entries: a later module may have replaced them.
  if (reader->toolFactories.value(QByteArray(IA_TOOL_NAME), nullptr) == MakeTool)
    reader->toolFactories.remove(QByteArray(IA_TOOL_NAME));
  if (reader->annotHandlerFactories.value(QByteArray(IA_ANNOT_TYPE), nullptr) == MakeHandler)
    reader->annotHandlerFactories.remove(QByteArray(IA_ANNOT_TYPE));
  // The reader holds a plain pointer to this module, which must be gone from its list before the
  // object is.
  reader->UnregisterAppEventHandler(this);
}

void CIA_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(IA_MODULE_NAME); }

// ----------------------------------------------------------------- handler

int CIA_HitGrip(const vl_rect& rect, int x, int y) {
  std::vector<vl_rect> grips;
  RF_GetSelectionHandleRects(rect, grips);
  // The grips are tried before the inside, so a point on a grip that overlaps the rectangle
  // resizes instead of moving. The first rectangle is grip 2, hence the offset. Right and bottom
  // edges are exclusive.
  for (size_t i = 0; i < grips.size(); ++i) {
    const vl_rect& g = grips[i];
    if (x >= g.left && x < g.right && y >= g.top && y < g.bottom) return static_cast<int>(i) + 2;
  }
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom ? 1 : 0;
}

// Works from the untouched rectangle and the whole way since the press, so repeated moves add up
// no rounding. For grip 1, a press at (20, 20) dragged to (25, 18) shifts all edges by 5 and -2.
vl_rect CIA_TrackRect(const vl_rect& rect, int grip, int pressX, int pressY, int x, int y) {
  vl_rect r = rect;
  if (grip == 1) {
    const int dx = x - pressX, dy = y - pressY;
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
  }
  // The corner grips appear in two of these four lines and move two edges, the side grips in one.
  // The clamp keeps the rectangle from turning over: with left 10 and right 50, dragging grip 2 to
  // x = 80 stops left at 49.
  if (grip == 2 || grip == 8 || grip == 9) r.left = std::min(x, r.right - 1);
  if (grip == 4 || grip == 5 || grip == 6) r.right = std::max(x, r.left + 1);
  if (grip == 2 || grip == 3 || grip == 4) r.top = std::min(y, r.bottom - 1);
  if (grip == 6 || grip == 7 || grip == 8) r.bottom = std::max(y, r.top + 1);
  return r;
}

void CIA_AnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct(IA_ANNOT_TYPE); }

CRF_Annot* CIA_AnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  return annot ? new CIA_Annot(annot, list) : nullptr;
}

bool CIA_AnnotHandler::CanAnswer(CRF_Annot* annot) { return RF_SharedCanAnswer(annot); }

void CIA_AnnotHandler::SetCursorFor(int kind) { SetCursor(module ? module->GetReader() : nullptr, kind); }

// The box is empty when the page view or the annotation is null. HitTest uses it as its first,
// cheap test.
void CIA_AnnotHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  box = vl_rect();
  if (!pageView || !annot) return;
  box = DeviceRect(pageView, annot);
  box.left -= kViewMargin;
  box.top -= kViewMargin;
  box.right += kViewMargin;
  box.bottom += kViewMargin;
}

bool CIA_AnnotHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  auto* ink = dynamic_cast<CIA_Annot*>(annot);
  if (!ink || !pageView) return false;
  vl_rect box;
  GetViewBBox(box, pageView, annot);
  const bool inBox = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
  // A selected annotation answers on its whole box, so it can be grabbed between its strokes and
  // by its grips. An unselected one must be hit on a stroke, which leaves clicks in its empty
  // areas to what lies beneath.
  if (annot->selected && OwnView(pageView, annot)) return inBox;
  if (!inBox) return false;
  float px = 0, py = 0;
  pageView->DeviceToPagePoint(x, y, px, py);
  return ink->HitStrokes(px, py);
}

bool CIA_AnnotHandler::OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int x, int y) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!pageView || !document) return false;
  pressed = true;
  pressX = currentX = x;
  pressY = currentY = y;
  if (document->GetCurrentAnnot() == annot) {
    // The press is taken even here, but no grip is chosen: dragging needs the selected annotation
    // in the document's own view.
    if (!OwnView(pageView, annot) || !annot->selected) return true;
    grip = CIA_HitGrip(DeviceRect(pageView, annot), x, y);
    SetCursorFor(CursorForGrip(grip));
  } else {
    document->SelectAnnot(annot);
    grip = CIA_HitGrip(DeviceRect(pageView, annot), x, y);
  }
  RepaintDocument(document);
  return true;
}

bool CIA_AnnotHandler::OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int x, int y) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!pageView || !document) return false;
  // The annotation keeps its old "Rect" until the release, so this is the starting rectangle
  // throughout the drag.
  const vl_rect rect = DeviceRect(pageView, annot);
  SetCursorFor(CursorForGrip(CIA_HitGrip(rect, x, y)));
  // The last test skips a repaint when the pointer reports the same pixel again.
  if (document->GetCurrentAnnot() == annot && annot->selected && OwnView(pageView, annot) && pressed && grip != 0 &&
      (x != currentX || y != currentY)) {
    tracking = CIA_TrackRect(rect, grip, pressX, pressY, x, y);
    currentX = x;
    currentY = y;
    RepaintDocument(document);
  }
  return true;
}

bool CIA_AnnotHandler::OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int x, int y) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!pageView || !document || document->GetCurrentAnnot() != annot || !pressed) return false;
  pressed = false;
  currentX = x;
  currentY = y;
  auto* ink = dynamic_cast<CIA_Annot*>(annot);
  // A click without movement must leave the annotation alone: going on would swap the painted
  // picture for the vector drawing and mark the document as modified.
  if (ink && OwnView(pageView, annot) && annot->selected && grip != 0 && (x != pressX || y != pressY)) {
    vl_rect rect = CIA_TrackRect(DeviceRect(pageView, annot), grip, pressX, pressY, x, y);
    rect.normalize();
    // Back to page space, where the strokes are stored.
    const vl_float_rect page = pageView->DeviceToPageRect(rect);
    // FitToRect maps the points from the present "Rect", and ResetAppearance then draws from the
    // mapped points and writes "Rect" anew. The order cannot be reversed.
    ink->FitToRect(grip, page.left, page.right, page.bottom, page.top);
    pdf_datetime now;
    now.set_now();
    ink->SetModifiedDate(now);
    ink->ResetAppearance();
    document->SetModified();
  }
  grip = 0;
  RepaintDocument(document);
  return true;
}

bool CIA_AnnotHandler::OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int x, int y) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  if (!pageView || !document) return false;
  // The hit box reaches 7 pixels beyond the rectangle, so a right click can arrive here from
  // outside the rectangle and its grips. It clears the selection instead of opening the menu.
  if (CIA_HitGrip(DeviceRect(pageView, annot), x, y) == 0) {
    document->SelectAnnot(nullptr);
    return true;
  }
  if (!document->GetCurrentAnnot()) document->SelectAnnot(annot);
  return CMW_RunAnnotDeleteMenu(pageView, annot);
}

void CIA_AnnotHandler::OnSelected(CRF_Annot* annot) {
  if (CRF_Document* document = annot ? annot->GetDocument() : nullptr) document->UpdateAllPageViews();
}

// Ends a drag under way: with the press forgotten, a later release changes nothing.
void CIA_AnnotHandler::OnDeselected(CRF_Annot* annot) {
  pressed = false;
  grip = 0;
  if (CRF_Document* document = annot ? annot->GetDocument() : nullptr) document->UpdateAllPageViews();
}

void CIA_AnnotHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                              const vl_matrix* matrix) {
  if (!annot) return;
  annot->DrawAppearance(device, matrix, 0, nullptr);
  // The appearance is drawn in any view; the frame and grips below need the document's own view
  // and a selected annotation.
  if (!device || !pageView || !OwnView(pageView, annot) || !annot->selected) return;
  const vl_rect rect = DeviceRect(pageView, annot);
  RF_DrawRectOutline(device, vl_rect(rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1), kRed);
  std::vector<vl_rect> grips;
  RF_GetSelectionHandleRects(rect, grips);
  for (const vl_rect& g : grips) {
    // Grips are solid red with the focus, and white with a red outline without it.
    if (annot->focused) {
      RF_DrawEllipse(device, g, kRed, true);
    } else {
      RF_DrawEllipse(device, g, kWhite, true);
      RF_DrawEllipse(device, g, kRed, false);
    }
  }
  CRF_Document* document = annot->GetDocument();
  // The outline of the drag is shown once the pointer has left the press point. It comes from the
  // rectangle OnMouseMove stored; the annotation itself still stands at its old place.
  if (document && document->GetCurrentAnnot() == annot && pressed && (currentX != pressX || currentY != pressY)) {
    const float l = static_cast<float>(tracking.left), t = static_cast<float>(tracking.top);
    const float r = static_cast<float>(tracking.right), b = static_cast<float>(tracking.bottom);
    vl_path_data path;
    if (!path.set_point_count(5)) return;
    path.points[0] = {l, t, VL_PT_MOVETO};
    path.points[1] = {l, b, VL_PT_LINETO};
    path.points[2] = {r, b, VL_PT_LINETO};
    path.points[3] = {r, t, VL_PT_LINETO};
    path.points[4] = {l, t, VL_PT_LINETO | VL_PT_CLOSE};
    pdf_graphic_state_data state;
    state.line_width = 2.0f;
    state.line_cap = 0;
    state.line_join = 0;
    state.miter_limit = 10.0f;
    device->draw_path(&path, nullptr, &state, 0, kTrackingBlue, 0);
  }
}

// -------------------------------------------------------------------- tool

CIA_ToolHandler::CIA_ToolHandler(CIA_Module* inkModule, CRF_Reader* owner) : module(inkModule), reader(owner) {}

// The renderer refers to this object as listener and to the overlay as target, so it is reset
// while both still exist.
CIA_ToolHandler::~CIA_ToolHandler() {
  if (renderer) renderer->Reset();
}

void CIA_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring::construct(IA_TOOL_NAME); }

// True when strokes are collected into one annotation until a commit, false when each release
// makes its own. Without an application object strokes are gathered. The switch is read at each
// call, not stored.
bool CIA_ToolHandler::Gathering() const {
  const CRF_App* app = RF_GetApp();
  return !app || app->inkOption != 0;
}

// The result is not clipped to the page: a stroke drawn past the edge keeps its outside points in
// the same page space.
vl_float_point CIA_ToolHandler::PagePoint(CRF_PageView* pageView, int x, int y) const {
  float px = static_cast<float>(x), py = static_cast<float>(y);
  pageView->GetPageMatrix().get_inverse().transform_point(px, py);
  return {px, py};
}

// The stroke that new points go to, or null while the eraser is in use or nothing is pressed. The
// pointer reaches into the gathered list, so do not hold it across a change of that list.
CIA_Stroke* CIA_ToolHandler::RecordingStroke() {
  if (!recording) return nullptr;
  if (Gathering()) return gathered.empty() ? nullptr : &gathered.back();
  return &single;
}

void CIA_ToolHandler::AppendPoint(const vl_float_point& p) {
  last = p;
  CIA_Stroke* stroke = RecordingStroke();
  // A pointer that did not move adds nothing: a click stays one point, a dot.
  if (stroke && (stroke->empty() || stroke->back().x != p.x || stroke->back().y != p.y)) stroke->push_back(p);
}

// Leaves a bitmap without pixels when the size is zero or negative or the allocation fails, so
// callers test the buffer as well as the pointer. A fresh overlay is all zero, which Commit reads
// as unpainted.
void CIA_ToolHandler::NewOverlay(int overlayWidth, int overlayHeight) {
  overlay.reset(vl_new<vl_dib>());
  if (!overlay || overlayWidth <= 0 || overlayHeight <= 0) return;
  if (!overlay->create(overlayWidth, overlayHeight, VL_DIB_ARGB)) {
    // Without pixels: strokes are recorded but not painted.
    overlay.reset(vl_new<vl_dib>());
    return;
  }
  overlay->clear(0);
}

void CIA_ToolHandler::ClearOverlay() {
  if (overlay && overlay->buffer) overlay->clear(0);
}

void CIA_ToolHandler::UpdatePenWidth(CRF_PageView* pageView) {
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  if (!view) {
    CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
    view = document ? document->GetDocView() : nullptr;
  }
  // The brush follows the zoom so that the live line looks about as wide as on the page: zoom 1.5
  // gives 2 pixels, zoom 0.5 still gives 1.
  const float zoom = view ? view->GetZoom() : 1.0f;
  // Rounded up; a zoom of exactly 100 % stays 1 whatever its last bit.
  penWidth = std::max(1, static_cast<int>(std::ceil(zoom - 1e-4f)));
  if (!renderer) return;
  if (penStroke) penStroke->SetBrush(renderer->GetBrush(penWidth, 0.25f, 1.0f));
  // The eraser's width is the square of the pen's: a pen of 3 pixels goes with an eraser of 9.
  if (eraserStroke) eraserStroke->SetBrush(renderer->GetBrush(penWidth * penWidth, 0.25f, 1.0f));
}

void CIA_ToolHandler::Repaint(CRF_PageView* pageView) {
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  if (!view) {
    CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
    view = document ? document->GetDocView() : nullptr;
  }
  if (view) view->Invalidate(nullptr);
}

void CIA_ToolHandler::SetUpBrush(int kind) {
  // A new renderer of the brush's kind; the other brush went with the old one.
  if (renderer) renderer->Reset();
  renderer = std::make_unique<CRF_InkRenderer>();
  // Both strokes belonged to the old renderer and would dangle. The null of the other kind is also
  // what makes RenderEvent come back here when the user turns the pen over.
  penStroke = eraserStroke = nullptr;
  CRF_InkStroke* stroke = renderer->GetStroke(kind);
  if (!stroke) return;
  stroke->SetOwner(this);
  renderer->canvas().SetListener(this);
  CRF_InkBrush* brush = nullptr;
  if (kind == kInkStrokePen) {
    renderer->canvas().pen_color = CRF_InkColor::Rgb(0, 0, 0, 1);
    brush = renderer->GetBrush(penWidth, 0.25f, 1.0f);
    penStroke = stroke;
  } else {
    // Paints transparency.
    renderer->canvas().eraser_color = CRF_InkColor::Rgb(1, 1, 1, 0);
    brush = renderer->GetBrush(penWidth * penWidth, 0.25f, 1.0f);
    eraserStroke = stroke;
  }
  stroke->SetBrush(brush);
  renderer->canvas().SetTarget(overlay.get());
}

void CIA_ToolHandler::RenderEvent(CRF_PageView* pageView, int kind, int x, int y) {
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  const RF_PointerFlags info = view ? view->pointerFlags : RF_PointerFlags();
  const bool eraser = info.eraser != 0;
  CRF_InkStroke* stroke = eraser ? eraserStroke : penStroke;
  if (!stroke) {
    SetUpBrush(eraser ? kInkStrokeEraser : kInkStrokePen);
    stroke = eraser ? eraserStroke : penStroke;
  }
  // Leaving here skips just the painting; the callers have recorded the point on their own.
  if (!stroke || !renderer || !overlay || !overlay->buffer || overlay->bpp < 8) return;
  // The overlay may have been replaced since the brush was set up, as after a resize, so the
  // target is given again with each event.
  renderer->canvas().SetTarget(overlay.get());
  if (!stroke->Prepare()) return;
  CRF_InkPoint point;
  point.phase = kind;
  point.x = static_cast<float>(x);
  point.y = static_cast<float>(y);
  point.pressure = info.pressure;
  stroke->AddPoint(point);
  stroke->Flush();
}

// Called back by the renderer while it paints. Only the overlay area is repainted here, not the
// page beneath it. A painted page view that is gone is replaced by the current document's view.
void CIA_ToolHandler::Invalidate(const vl_rect& rect) {
  CRF_PageView* pageView = paintedOn.Get();
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  if (!view) {
    CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
    view = document ? document->GetDocView() : nullptr;
  }
  if (view) view->InvalidateOverlay(&rect);
}

void CIA_ToolHandler::OnActivate() {
  SetCursor(reader, 7);
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  if (document) document->SetToolActive(1);
  if (view) {
    view->ShowOverlay(1);
    view->EnablePenInput(1);
  }
  pressed = recording = false;
  single.clear();
  gathered.clear();
  paintedOn.Reset();
  CRF_PageView* current = view ? view->GetCurrentPageView() : nullptr;
  // Saved at once, so that the first overlay paint does not take the view for changed.
  cachedMatrix = current ? current->GetPageMatrix() : vl_matrix();
  QWidget* widget = view ? view->GetWidget() : nullptr;
  // The overlay and the pen width come before SetUpBrush, which takes both into the new renderer.
  NewOverlay(widget ? widget->width() : 0, widget ? widget->height() : 0);
  UpdatePenWidth(current);
  SetUpBrush(kInkStrokePen);
}

void CIA_ToolHandler::OnDeactivate() {
  // Also reached when the document is saved: what is gathered is kept.
  if (!gathered.empty() && Gathering()) CommitGathered();
  gathered.clear();
  single.clear();
  paintedOn.Reset();
  pressed = recording = false;
  // The renderer goes before the overlay, which is its target.
  if (renderer) renderer->Reset();
  renderer.reset();
  penStroke = eraserStroke = nullptr;
  overlay.reset();
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  if (view) view->ShowOverlay(0);
  if (document) document->SetToolActive(0);
  if (view) view->EnablePenInput(0);
}

bool CIA_ToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView) return false;
  // Strokes on another page are that page's annotation.
  if (!gathered.empty() && paintedOn.Get() != pageView) {
    CommitGathered();
    gathered.clear();
    ClearOverlay();
  }
  // The first stroke fixes the page view and the matrix for the whole group; later strokes must
  // not replace them. When gathering is off the list stays empty, so each press fixes them afresh.
  if (gathered.empty()) {
    paintedOn.Reset(pageView);
    cachedMatrix = pageView->GetPageMatrix();
  }
  CRF_DocView* view = pageView->GetDocView();
  pressed = true;
  // The eraser end records nothing: its line must not come back as ink.
  recording = !(view && view->pointerFlags.eraser);
  const vl_float_point p = PagePoint(pageView, x, y);
  first = last = p;
  if (recording) {
    if (Gathering())
      gathered.push_back({p});
    else
      single = {p};
  }
  RenderEvent(pageView, kInkPhaseDown, x, y);
  lastX = x;
  lastY = y;
  return true;
}

bool CIA_ToolHandler::OnMouseMove(CRF_PageView* pageView, uint32_t, int x, int y) {
  SetCursor(reader, 7);
  if (!pressed || !pageView) return true;
  // A stroke that runs onto another page stays in the coordinates of the page it began on.
  CRF_PageView* owner = paintedOn.Get() ? paintedOn.Get() : pageView;
  const vl_float_point p = PagePoint(owner, x, y);
  AppendPoint(p);
  // Each new point is recorded, but painting waits until the pointer is 2 pixels from the last
  // painted spot. From (10, 10), a move to (11, 11) is 1.41 away and is not painted; (12, 10) is.
  // The last spot stays put meanwhile, so slow movement adds up.
  if (std::hypot(static_cast<double>(x - lastX), static_cast<double>(y - lastY)) >= 2.0) {
    RenderEvent(pageView, kInkPhaseMove, x, y);
    lastX = x;
    lastY = y;
  }
  return true;
}

bool CIA_ToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pressed || !pageView) return false;
  CRF_PageView* owner = paintedOn.Get() ? paintedOn.Get() : pageView;
  const vl_float_point p = PagePoint(owner, x, y);
  AppendPoint(p);
  // While gathering, the release ends the stroke but leaves its pixels in the overlay, where they
  // show until the commit.
  if (Gathering()) {
    RenderEvent(pageView, kInkPhaseMove, x, y);
    lastX = x;
    lastY = y;
    pressed = recording = false;
    return true;
  }
  // The overlay is cleared after the commit, since the picture is cut from it. An eraser stroke
  // arrives with recording off and makes no annotation.
  if (recording && !single.empty()) Commit({single}, owner, true);
  single.clear();
  ClearOverlay();
  pressed = recording = false;
  Repaint(pageView);
  return true;
}

bool CIA_ToolHandler::OnOverlayResized(CRF_PageView* pageView, int overlayWidth, int overlayHeight) {
  // Done on the old overlay, because the new one starts out blank.
  CommitGathered();
  gathered.clear();
  NewOverlay(overlayWidth, overlayHeight);
  single.clear();
  pressed = recording = false;
  paintedOn.Reset();
  if (pageView) cachedMatrix = pageView->GetPageMatrix();
  UpdatePenWidth(pageView);
  Repaint(pageView);
  return true;
}

bool CIA_ToolHandler::OnDrawOverlay(CRF_PageView* pageView, QPainter* painter, const vl_rect*) {
  if (!overlay) return false;
  CRF_PageView* owner = paintedOn.Get() ? paintedOn.Get() : pageView;
  if (!owner) return false;
  const vl_matrix now = owner->GetPageMatrix();
  if (SameMatrix(now, cachedMatrix)) {
    if (painter && overlay->buffer) {
      // QImage wraps the overlay's buffer without copying it, so the overlay must not be replaced
      // while the image is in use.
      const QImage image(overlay->buffer, overlay->width, overlay->height, overlay->pitch, QImage::Format_ARGB32);
      painter->drawImage(0, 0, image);
    }
    return true;
  }
  // The view scrolled or zoomed: what was painted goes onto its page first.
  const bool hadStrokes = !gathered.empty();
  // The commit still needs the old matrix, under which the pixels were painted; it is replaced a
  // few lines below.
  CommitGathered();
  gathered.clear();
  ClearOverlay();
  single.clear();
  // A stroke under way ends here: further moves are ignored until the next press.
  pressed = recording = false;
  paintedOn.Reset();
  cachedMatrix = pageView ? pageView->GetPageMatrix() : now;
  UpdatePenWidth(pageView);
  // Nothing gathered: the overlay was empty, and repainting from inside the
  // paint would only ask for the next one.
  if (hadStrokes) Repaint(pageView);
  return true;
}

void CIA_ToolHandler::CommitGathered() {
  // The reference is weak: once the page view is gone there is no page to write to, and nothing is
  // committed.
  CRF_PageView* pageView = paintedOn.Get();
  if (!gathered.empty() && pageView) Commit(gathered, pageView, false);
}

// Makes one annotation from the strokes and the painted pixels. The pixel scan reads 32-bit
// values, hence the test of the depth, and without overlay pixels nothing is created.
void CIA_ToolHandler::Commit(const CIA_StrokeList& strokes, CRF_PageView* pageView, bool singleStroke) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  if (strokes.empty() || !list || !overlay || !overlay->buffer || overlay->bpp != 32) return;
  // The smallest rectangle holding every painted pixel.
  int left = overlay->width, top = overlay->height, right = -1, bottom = -1;
  for (int y = 0; y < overlay->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(overlay->buffer + static_cast<size_t>(y) * overlay->pitch);
    for (int x = 0; x < overlay->width; ++x) {
      if (!row[x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // No painted pixel is left, for instance after everything was erased, so the recorded strokes
  // make no annotation.
  if (right < 0) return;
  // Right and bottom are exclusive: pixels from x 10 to 19 and y 5 to 8 give the box 10, 5, 20, 9,
  // which is 10 by 4 pixels.
  const vl_rect box(left, top, right + 1, bottom + 1);
  vl_dib_holder crop(overlay->clone(&box));
  if (!crop) return;
  vl_float_rect pageRect(static_cast<float>(box.left), static_cast<float>(box.right), static_cast<float>(box.top),
                         static_cast<float>(box.bottom));
  // Under the matrix the overlay was painted with, not the view's present one.
  cachedMatrix.get_inverse().transform_rect(pageRect);
  if (CIA_Annot::CreateOnPage(list, strokes, width, color, opacity, pageRect, crop.get(), singleStroke,
                              DisplayTurn(cachedMatrix))) {
    // Reached when an annotation was created; a page that takes none leaves the document
    // unmodified.
    if (CRF_Document* document = list->GetDocument()) document->SetModified();
  }
}
