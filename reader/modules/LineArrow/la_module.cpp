/*
 * Connects line and arrow annotations to the reader: a module registers factories, a tool draws
 * new lines with the mouse, and a handler selects, drags and paints existing ones. The tool keeps
 * press and current points in page coordinates and creates the annotation on release. The handler
 * keeps its drag in device pixels and leaves the dictionary unchanged until the button is
 * released, so painting adds the offset itself for the preview. Both rely on a down, move, up
 * order of mouse calls, with a flag set by the down call. Geometry and appearance are left to
 * CPA_LineAnnot.
 */
#include "reader/modules/LineArrow/la_module.h"

#include <QByteArray>
#include <QColor>
#include <QMutexLocker>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/cmw_annot_menu.h"
#include "reader/modules/LineArrow/la_line_annot.h"

namespace {

// The factories are plain functions without state, so they find their module through the
// document's reader by name. The cast gives null when another kind of module is stored under that
// name.
CPA_Module* FindModule(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  return reader ? dynamic_cast<CPA_Module*>(reader->modules.value(QByteArray(LA_MODULE_NAME), nullptr))
                : nullptr;
}

IRF_AnnotHandler* MakeLineHandler(CRF_Document* document) {
  CPA_Module* module = FindModule(document);
  return module ? new CPA_LineAnnotHandler(module) : nullptr;
}

// A plain function pointer cannot carry the arrow flag, so the template parameter makes two
// functions. Their distinct addresses also let the module's destructor recognise its own entries.
template <bool Arrow>
IRF_ToolHandler* MakeLineTool(CRF_Document* document) {
  CPA_Module* module = FindModule(document);
  return module ? new CPA_LineToolHandler(module->GetReader(), module, Arrow) : nullptr;
}

void SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

CRF_Document* DocumentOf(CRF_PageView* pageView) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  return list ? list->GetDocument() : nullptr;
}

void Repaint(CRF_PageView* pageView) {
  CRF_Document* document = DocumentOf(pageView);
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

// Applies the inverse page matrix and keeps fractions of a page unit. The page view must not be
// null; callers check it first.
vl_float_point PagePoint(CRF_PageView* pageView, int x, int y) {
  float px = static_cast<float>(x), py = static_cast<float>(y);
  pageView->GetPageMatrix().get_inverse().transform_point(px, py);
  return {px, py};
}

// The leading decimal integer of the text; 0 without digits.
int LeadingInteger(const vl_bytestring& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long value = 0;
  // Parsing stops at the first other character, so "2.5" gives 2. It also stops once the value
  // reaches 100000: "1234567" gives 123456, and no result exceeds six digits, which keeps it
  // within an int.
  for (; *p >= '0' && *p <= '9' && value < 100000; ++p) value = value * 10 + (*p - '0');
  return static_cast<int>(negative ? -value : value);
}

constexpr int kGrip = 6;              // grip half size, device pixels
constexpr uint32_t kBlue = 0xFF0000;  // 0x00BBGGRR

// Whole-number border width of hit tests: "BS" "W", else the third "Border"
// number, else 1.
int HitWidth(CRF_Annot* annot) {
  auto* markup = dynamic_cast<CRF_MarkupAnnot*>(annot);
  int width = 1;
  if (markup) markup->GetBorderWidth(width);
  return width;
}

bool InsideDeviceRect(CRF_PageView* pageView, int x, int y) {
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  if (!view) return false;
  vl_rect page;
  view->GetPageDeviceRect(page, pageView->GetPageIndex());
  // Left and top edges belong to the page, right and bottom do not: a page from 0 to 600 accepts x
  // 599 but not 600.
  return x >= page.left && x < page.right && y >= page.top && y < page.bottom;
}

constexpr const char* kColorKey = "app.annot.common.color";
constexpr const char* kOpacityKey = "app.annot.common.opacity";
constexpr const char* kWidthKey = "app.annot.common.linewidth";
constexpr float kMinimumLength = 1.0f / 72;

}  // namespace

IRF_Module* CPA_Module::Create(CRF_Reader* reader) { return new CPA_Module(reader); }

// Inserting under an existing name replaces the earlier factory. Without a reader nothing is
// registered, and the destructor makes the same check.
CPA_Module::CPA_Module(CRF_Reader* owner) : reader(owner) {
  if (!reader) return;
  reader->toolFactories.insert(QByteArray(LA_LINE_TOOL), MakeLineTool<false>);
  reader->toolFactories.insert(QByteArray(LA_ARROW_TOOL), MakeLineTool<true>);
  reader->annotHandlerFactories.insert(QByteArray(LA_LINE_TYPE), MakeLineHandler);
}

CPA_Module::~CPA_Module() {
  // Only our own entry: a later module may have replaced it under the name.
  if (reader && reader->annotHandlerFactories.value(QByteArray(LA_LINE_TYPE), nullptr) == MakeLineHandler)
    reader->annotHandlerFactories.remove(QByteArray(LA_LINE_TYPE));
  if (reader && reader->toolFactories.value(QByteArray(LA_LINE_TOOL), nullptr) == MakeLineTool<false>)
    reader->toolFactories.remove(QByteArray(LA_LINE_TOOL));
  if (reader && reader->toolFactories.value(QByteArray(LA_ARROW_TOOL), nullptr) == MakeLineTool<true>)
    reader->toolFactories.remove(QByteArray(LA_ARROW_TOOL));
}

void CPA_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(LA_MODULE_NAME); }

void CPA_LineAnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct(LA_LINE_TYPE); }

CRF_Annot* CPA_LineAnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  return annot ? new CPA_LineAnnot(annot, list) : nullptr;
}

bool CPA_LineAnnotHandler::CanAnswer(CRF_Annot* annot) { return RF_SharedCanAnswer(annot); }

void CPA_ReadLineSettings(CRF_Preferences* preferences, CPA_LineSettings& settings) {
  // The defaults are set first, so a null preferences pointer still gives a usable result: opaque
  // red, as red is the low byte, one unit wide.
  settings = CPA_LineSettings{0x0000FF, 1, 1};
  if (!preferences) return;
  settings.color = preferences->GetColor(kColorKey, 0x0000FF);
  settings.opacity = preferences->GetFloat(kOpacityKey, 1.0f);
  // Read only when the node exists, so that a missing width keeps the default 1. The stored text
  // is cut to a whole number.
  if (preferences->GetNode(kWidthKey, false))
    settings.lineWidth = static_cast<float>(LeadingInteger(preferences->GetString(kWidthKey, u"").to_utf8()));
}

CPA_LineToolHandler::CPA_LineToolHandler(CRF_Reader* owner, CPA_Module* lineModule, bool isArrow)
    : reader(owner), module(lineModule), arrow(isArrow) {
  CRF_App* app = RF_GetApp();
  CPA_ReadLineSettings(app ? app->GetPreferences() : nullptr, settings);
  // The reader's list holds a bare pointer to this object, so the destructor has to take it out
  // again.
  if (reader) reader->appEventHandlers.append(this);
}

CPA_LineToolHandler::~CPA_LineToolHandler() {
  if (reader) reader->UnregisterAppEventHandler(this);
}

void CPA_LineToolHandler::GetName(vl_bytestring& name) {
  name = vl_bytestring::construct(arrow ? LA_ARROW_TOOL : LA_LINE_TOOL);
}

// Affects the next line and also the preview of one being drawn, since OnDraw and Create both read
// these settings.
void CPA_LineToolHandler::OnPreferencesChanged(CRF_Preferences* preferences) {
  CPA_ReadLineSettings(preferences, settings);
}

void CPA_LineToolHandler::OnActivate() {
  if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr) document->SetToolActive(1);
  SetCursor(reader, 7);
  // Drops whatever an interrupted drawing left behind, so a move before the next press cannot
  // continue it.
  drawing = false;
  press = current = vl_float_point();
}

void CPA_LineToolHandler::OnDeactivate() {
  if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr) document->SetToolActive(0);
}

bool CPA_LineToolHandler::OnLButtonDown(CRF_PageView* pageView, uint32_t, int x, int y) {
  if (!pageView) return false;
  drawing = true;
  // Both points start equal, so the preview has no length until the mouse moves.
  press = current = PagePoint(pageView, x, y);
  return true;
}

bool CPA_LineToolHandler::OnMouseMove(CRF_PageView* pageView, uint32_t, int x, int y) {
  // Set on each move, drawing or not, and the move is reported as handled in both cases.
  SetCursor(reader, 7);
  if (drawing && pageView) {
    current = PagePoint(pageView, x, y);
    Repaint(pageView);
  }
  return true;
}

bool CPA_LineToolHandler::OnLButtonUp(CRF_PageView* pageView, uint32_t, int x, int y) {
  // A release without a press seen by this tool is left for others to handle.
  if (!drawing || !pageView) return false;
  const vl_float_point release = PagePoint(pageView, x, y);
  current = release;
  // Only a movement below 1/72 (about 0.014) page units in both directions counts as a mere click:
  // 0.01 by 0.5 still makes a line. A click creates nothing and leaves the tool active.
  if (std::fabs(release.x - press.x) < kMinimumLength && std::fabs(release.y - press.y) < kMinimumLength) {
    drawing = false;
    press = release;
    Repaint(pageView);
    return true;
  }
  CPA_LineAnnot::Create(pageView->GetPageAnnotList(), release, press, arrow, settings);
  if (CRF_Document* document = DocumentOf(pageView)) document->SetModified();
  drawing = false;
  press = release;
  // One line per activation: the document is left without a current tool. The drawing state is
  // reset before this call, and no member is used after it.
  if (CRF_Document* active = reader ? reader->GetCurrentDocument() : nullptr)
    active->SetCurrentToolHandler(nullptr);
  return true;
}

void CPA_LineToolHandler::OnDraw(CRF_PageView* pageView, QPainter* painter, void*) {
  if (!pageView || !painter) return;
  CRF_Document* document = DocumentOf(pageView);
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  painter->save();
  if (view) {
    vl_rect page;
    view->GetPageDeviceRect(page, pageView->GetPageIndex());
    // The clip is in device pixels and must be set before the world transform, because the painter
    // reads clip rectangles in its current coordinates.
    painter->setClipRect(page.left, page.top, page.right - page.left, page.bottom - page.top,
                         Qt::ReplaceClip);
  }
  const vl_matrix m = pageView->GetPageMatrix();
  // From here on the painter works in page units, so both the points and the pen width follow zoom
  // and rotation as the finished annotation will.
  painter->setWorldTransform(QTransform(m.a, m.b, m.c, m.d, m.e, m.f));
  // The colour is stored as 0x00BBGGRR, so red is the lowest byte: 0x0000FF gives red 255, green 0
  // and blue 0. Opacity is applied separately and clamped, as the alpha must lie between 0 and 1.
  QColor colour(settings.color & 0xFF, (settings.color >> 8) & 0xFF, (settings.color >> 16) & 0xFF, 255);
  colour.setAlphaF(std::clamp(static_cast<double>(settings.opacity), 0.0, 1.0));
  painter->setPen(QPen(QBrush(colour, Qt::SolidPattern), settings.lineWidth, Qt::SolidLine, Qt::SquareCap,
                       Qt::BevelJoin));
  // The preview drops fractions of page units, so 10.7 is drawn at 10; the annotation itself is
  // created from the unrounded points.
  painter->drawLine(QPointF(std::trunc(press.x), std::trunc(press.y)),
                    QPointF(std::trunc(current.x), std::trunc(current.y)));
  painter->restore();
}

// The selection counts only in the view that shows its own document, and only while the annotation
// itself is marked as selected.
bool CPA_LineAnnotHandler::IsSelectionActive(CRF_PageView* pageView) const {
  CRF_Annot* annot = selected.Get();
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  return annot && annot->selected && pageView && document && pageView->GetDocView() == document->GetDocView();
}

// Returns 1 for the start point, 2 for the end point and 0 for neither, also when "L" is unusable.
// Where the grips overlap, the start wins.
int CPA_LineAnnotHandler::HitGrip(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) const {
  vl_float_point points[2];
  if (!pageView || !annot || !CPA_GetLinePoints(annot->GetAnnotDict(), points[0], points[1])) return 0;
  for (int i = 0; i < 2; ++i) {
    int gx = 0, gy = 0;
    pageView->PageToDevicePoint(points[i].x, points[i].y, gx, gy);
    // A grip centred on 100 covers pixels 94 to 105. The test is in device pixels, so grips keep
    // their size at any zoom.
    if (x >= gx - kGrip && x < gx + kGrip && y >= gy - kGrip && y < gy + kGrip) return i + 1;
  }
  return 0;
}

bool CPA_LineAnnotHandler::NearLine(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) const {
  vl_float_point a, b;
  if (!pageView || !annot || !CPA_GetLinePoints(annot->GetAnnotDict(), a, b)) return false;
  float px = 0, py = 0;
  pageView->DeviceToPagePoint(x, y, px, py);
  // Half the border width in page units is the whole tolerance, so a thicker line is easier to
  // hit.
  const float half = static_cast<float>(HitWidth(annot)) / 2;
  const float dx = b.x - a.x, dy = b.y - a.y;
  float distance = 0;
  // Points that nearly coincide give no direction, and the division below would be by almost
  // nothing; the distance to the first point is used instead.
  if (std::fabs(dx) < 0.001f && std::fabs(dy) < 0.001f)
    distance = std::hypot(px - a.x, py - a.y);
  else
    distance = std::fabs(dy * (px - a.x) - dx * (py - a.y)) / std::hypot(dx, dy);
  return distance < half;
}

void CPA_LineAnnotHandler::Select(CRF_Annot* annot) {
  selected.Reset(annot);
  if (CRF_Document* document = annot ? annot->GetDocument() : nullptr) document->UpdateAllPageViews();
}

void CPA_LineAnnotHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  box = vl_rect();
  if (!pageView || !annot) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  box = pageView->PageToDeviceRect(rect);
  // The grips of a selected line reach beyond its rectangle by up to their half size, so the box
  // is widened to cover them.
  if (annot == selected.Get()) {
    box.left -= kGrip;
    box.top -= kGrip;
    box.right += kGrip;
    box.bottom += kGrip;
  }
}

bool CPA_LineAnnotHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  // Grips are tested as well because they extend past a thin line, where NearLine alone would
  // miss.
  if (IsSelectionActive(pageView) && HitGrip(pageView, annot, x, y)) return true;
  return NearLine(pageView, annot, x, y);
}

bool CPA_LineAnnotHandler::OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int x, int y) {
  CRF_Reader* reader = module ? module->GetReader() : nullptr;
  if (dragging) {
    // A position outside the page is ignored, so the drag stays at the last point inside it.
    if (InsideDeviceRect(pageView, x, y)) {
      currentX = x;
      currentY = y;
    }
    Repaint(pageView);
    return true;
  }
  // The cursor tells a grip from the body only on an active selection; elsewhere the body alone
  // changes it.
  int cursor = 1;
  if (IsSelectionActive(pageView)) {
    if (HitGrip(pageView, annot, x, y))
      cursor = 7;
    else if (NearLine(pageView, annot, x, y))
      cursor = 13;
  } else if (NearLine(pageView, annot, x, y)) {
    cursor = 7;
  }
  SetCursor(reader, cursor);
  return true;
}

bool CPA_LineAnnotHandler::OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int x, int y) {
  if (!pageView || !annot) return false;
  CRF_Reader* reader = module ? module->GetReader() : nullptr;
  // A drag that changes something needs a line that is already selected. Mode 2 drags one end,
  // mode 1 the whole line; grips are tested first because they lie on top of the line. A miss of
  // both is not handled here.
  if (annot == selected.Get()) {
    if (HitGrip(pageView, annot, x, y)) {
      dragMode = 2;
      SetCursor(reader, 7);
    } else if (NearLine(pageView, annot, x, y)) {
      dragMode = 1;
      SetCursor(reader, 13);
    } else {
      return false;
    }
  } else {
    if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr)
      document->SelectAnnot(annot);
    // The press that selects a line starts a drag in mode 0, which neither the preview nor the
    // release turns into a change.
    dragMode = 0;
  }
  // Set after the selection call, because OnKillFocus clears this flag if the change of selection
  // leads to it.
  dragging = true;
  startX = currentX = x;
  startY = currentY = y;
  Repaint(pageView);
  return true;
}

bool CPA_LineAnnotHandler::OnLButtonUp(CRF_PageView* pageView, CRF_Annot*, uint32_t, int x, int y) {
  // Works on the selected annotation, not on the one passed in, and only if it is a line of this
  // module.
  auto* line = dynamic_cast<CPA_LineAnnot*>(selected.Get());
  if (!dragging || !line || !IsSelectionActive(pageView)) return false;
  if (InsideDeviceRect(pageView, x, y)) {
    currentX = x;
    currentY = y;
  }
  CRF_Document* document = line->GetDocument();
  CRF_Reader* reader = line->GetReader();
  if ((currentX != startX || currentY != startY) && document && (dragMode == 1 || dragMode == 2)) {
    // Held over both notifications and the edit between them, until the end of this block.
    QMutexLocker locker(&document->lock);
    if (reader) reader->NotifyAnnotWillChange(pageView, line);
    // Listeners may remove the line.
    if (selected.Get() == line) {
      float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      // Both device points are converted and then subtracted, which gives the movement in page
      // units at any zoom or rotation.
      pageView->DeviceToPagePoint(startX, startY, x0, y0);
      pageView->DeviceToPagePoint(currentX, currentY, x1, y1);
      if (dragMode == 1) {
        // No new appearance is needed for a pure shift, as the existing content follows "Rect".
        line->MoveBy(x1 - x0, y1 - y0);
        line->EnsureModifiedDate();
      } else {
        vl_float_point points[2];
        if (CPA_GetLinePoints(line->GetAnnotDict(), points[0], points[1])) {
          // Finds the dragged end from where the drag began, so it must run before SetLine moves
          // the grips. Anything but the end grip counts as the start, the same choice OnDraw makes
          // for the preview.
          const int grabbed = HitGrip(pageView, line, startX, startY) == 2 ? 1 : 0;
          points[grabbed].x += x1 - x0;
          points[grabbed].y += y1 - y0;
          line->SetLine(points[0], points[1]);
          // Must follow SetLine, since the content and the room for endings are computed from the
          // new "L" and "Rect".
          line->ResetAppearance();
        }
      }
      document->SetModified();
      if (reader) reader->NotifyAnnotChanged(pageView, line);
    }
  }
  dragging = false;
  // Brings the stored offset back to zero now that the movement is part of the dictionary or was
  // discarded.
  startX = currentX;
  startY = currentY;
  Repaint(pageView);
  return true;
}

bool CPA_LineAnnotHandler::OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t, int x, int y) {
  if (!pageView || !annot) return false;
  // An existing selection is kept, and the menu then acts on it and not on the annotation passed
  // in. The click must still hit the selected line or one of its grips.
  if (!selected.Get()) {
    CRF_Reader* reader = module ? module->GetReader() : nullptr;
    if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr)
      document->SelectAnnot(annot);
    Repaint(pageView);
  }
  CRF_Annot* target = selected.Get();
  if (!target || (!HitGrip(pageView, target, x, y) && !NearLine(pageView, target, x, y))) return false;
  return CMW_RunAnnotDeleteMenu(pageView, target);
}

bool CPA_LineAnnotHandler::OnSetFocus(CRF_Annot* annot) {
  Select(annot);
  return true;
}

// Ends a drag in progress without writing anything, so the line stays where the dictionary has it.
// The selection is cleared whichever annotation is passed.
bool CPA_LineAnnotHandler::OnKillFocus(CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  selected.Reset();
  dragging = false;
  if (document) document->UpdateAllPageViews();
  return true;
}

void CPA_LineAnnotHandler::OnSelected(CRF_Annot* annot) { Select(annot); }

void CPA_LineAnnotHandler::OnDeselected(CRF_Annot* annot) { OnKillFocus(annot); }

void CPA_LineAnnotHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                                  const vl_matrix* matrix) {
  if (!annot) return;
  // The stored appearance is drawn for each annotation, and during a drag it still shows the old
  // place. The blue line and grips below are added for the selected one only.
  annot->DrawAppearance(device, matrix, 0, nullptr);
  vl_float_point a, b;
  if (annot != selected.Get() || !pageView || !device || !CPA_GetLinePoints(annot->GetAnnotDict(), a, b))
    return;
  int ax = 0, ay = 0, bx = 0, by = 0;
  pageView->PageToDevicePoint(a.x, a.y, ax, ay);
  pageView->PageToDevicePoint(b.x, b.y, bx, by);
  if (dragging) {
    // The preview shifts the device points directly: from 100 to 130 in x, mode 1 moves both ends
    // by 30 pixels, mode 2 just the grabbed end and mode 0 neither.
    const int dx = currentX - startX, dy = currentY - startY;
    const int grabbed = dragMode == 2 ? HitGrip(pageView, annot, startX, startY) : 0;
    // In mode 2 with no grip found the start point moves, to match what OnLButtonUp will write.
    if (dragMode == 1 || grabbed == 1 || (dragMode == 2 && grabbed == 0)) {
      ax += dx;
      ay += dy;
    }
    if (dragMode == 1 || grabbed == 2) {
      bx += dx;
      by += dy;
    }
  }
  const vl_float_point from{static_cast<float>(ax), static_cast<float>(ay)};
  const vl_float_point to{static_cast<float>(bx), static_cast<float>(by)};
  RF_DrawLine(device, from, to, kBlue);
  // Grips are hidden while dragging.
  if (dragging) return;
  for (const vl_float_point& p : {from, to}) {
    // Same centre and half size as the area tested by HitGrip, so what is shown is what can be
    // grabbed.
    const vl_rect grip(static_cast<int>(p.x) - kGrip, static_cast<int>(p.y) - kGrip,
                       static_cast<int>(p.x) + kGrip, static_cast<int>(p.y) + kGrip);
    RF_DrawEllipse(device, grip, 0xFFFFFF, true);
    RF_DrawEllipse(device, grip, kBlue, false);
  }
}
