/*
 * Dispatches view events of free-text annotations to one of three sub-handlers chosen by intent,
 * and implements the one shared by text boxes and typewriters. The dispatcher keeps the state of a
 * pointer gesture: a press records the point and the drag mode, moves let TrackDrag update a
 * preview, and the release passes press and release points to ApplyDrag, which writes the
 * annotation. Gaining the focus opens the sub-handler's editor and losing it commits the text.
 * During an edit, box and drawing follow the editor's content instead of the stored rectangle and
 * appearance. Hit tests and drags work in device pixels with y downward; stored rectangles are in
 * page space with y upward.
 */
#include "reader/modules/FreeText/ft_handler.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_basic_array.h"
#include "engine/widgets/pdw_color.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/annot/rf_markup_paths.h"
#include "reader/framework/app/imaging/rf_draw_helpers.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/cmw_annot_menu.h"
#include "reader/modules/FreeText/ft_annot.h"
#include "reader/modules/FreeText/ft_drawing.h"
#include "reader/modules/FreeText/ft_model.h"
#include "reader/modules/FreeText/ft_module.h"

namespace {

constexpr uint32_t kBlue = 0xFF0000;  // 0x00BBGGRR
constexpr uint32_t kPermitAnnots = 0x20;

// Right and bottom are excluded: a rectangle from 0 to 10 takes x from 0 to 9, so neighbouring
// rectangles never share a pixel.
bool Contains(const vl_rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A negative d shrinks the rectangle, as the inner line of the drag outline uses it. Growing (10,
// 10, 20, 20) by 7 gives (3, 3, 27, 27).
vl_rect Grow(vl_rect r, int d) { return vl_rect(r.left - d, r.top - d, r.right + d, r.bottom + d); }

// The device size of a page-space width and height under the view.
void DeviceSize(CRF_PageView* pageView, float width, float height, int& w, int& h) {
  // The constructor takes left, right, bottom, top. Transforming a whole rectangle instead of two
  // lengths also covers a rotated view, where width and height change places. A width of 100 at a
  // scale of 1.5 gives 150 + 1 = 151 pixels.
  vl_float_rect r(0, width, 0, height);
  pageView->GetPageMatrix().transform_rect(r);
  w = static_cast<int>(std::lround(std::fabs(r.right - r.left))) + 1;
  h = static_cast<int>(std::lround(std::fabs(r.top - r.bottom))) + 1;
}

void StampModified(CRF_Annot* annot) {
  pdf_datetime now;
  now.set_now();
  annot->SetModifiedDate(now);
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

void FT_SetCursor(CRF_Reader* reader, int kind) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

CRF_Document* FT_DocumentOf(CRF_PageView* pageView) {
  CRF_PageAnnotList* list = pageView ? pageView->GetPageAnnotList() : nullptr;
  return list ? list->GetDocument() : nullptr;
}

// Prefers the view the document reports and falls back on the page view's own; with neither, or
// with a null page view, nothing happens.
void FT_RepaintView(CRF_PageView* pageView) {
  CRF_Document* document = FT_DocumentOf(pageView);
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  if (!view && pageView) view = pageView->GetDocView();
  if (view) view->Invalidate(nullptr);
}

vl_rect FT_PageDeviceRect(CRF_PageView* pageView) {
  vl_rect page;
  if (CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr)
    view->GetPageDeviceRect(page, pageView->GetPageIndex());
  return page;
}

bool FT_InsidePage(CRF_PageView* pageView, int x, int y) { return Contains(FT_PageDeviceRect(pageView), x, y); }

// The page view must not be null here or in FT_PageToDevice, unlike in the helpers above, which
// accept null.
vl_float_point FT_DeviceToPage(CRF_PageView* pageView, FT_Point point) {
  vl_float_point p;
  pageView->DeviceToPagePoint(point.x, point.y, p.x, p.y);
  return p;
}

FT_Point FT_PageToDevice(CRF_PageView* pageView, vl_float_point point) {
  FT_Point p;
  pageView->PageToDevicePoint(point.x, point.y, p.x, p.y);
  return p;
}

// The dispatcher's GetViewBBox adds the same single pixel, so the area that takes hits and the box
// reported to the view agree.
bool CFT_IntentHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  return Contains(Grow(GetViewBBox(pageView, annot), 1), x, y);
}

// ---------------------------------------------------------------- text box and typewriter

vl_rect CFT_TBAnnotHandler::FrameDeviceRect(CRF_PageView* pageView, CRF_Annot* annot) const {
  // For a cloudy text box the grips sit on the inner frame left by the "RD" margins, not on
  // "Rect", which also encloses the cloud. Dragged starts from this same rectangle, so grip and
  // dragged side coincide.
  vl_float_rect frame;
  if (!typewriter && FT_IsCloudy(annot))
    frame = FT_GetRectInsideRD(annot);
  else
    annot->GetRect(frame);
  return pageView->PageToDeviceRect(frame);
}

vl_rect CFT_TBAnnotHandler::GetViewBBox(CRF_PageView* pageView, CRF_Annot* annot) {
  if (!pageView || !annot) return vl_rect();
  vl_float_rect source;
  annot->GetRect(source);
  // During an edit the stored "Rect" may lag behind the typed text, so the box follows the
  // laid-out content, clipped to the window, and for a text box widened again to the outer
  // rectangle with its border.
  if (IsEditingIn(pageView, annot)) {
    source = editor->GetContentRect();
    source.intersect(editor->GetWindowPageRect());
    if (!typewriter) source = FT_GetOuterRect(annot, source, false);
  }
  // The margin is added after the conversion to device space, so it stays 7 pixels at every zoom.
  return Grow(pageView->PageToDeviceRect(source), 7);
}

// The code is the grip's index in the helper's order plus the first grip code, and GripCursor and
// ApplyGrip depend on that order. Where grips overlap on a small frame the first one wins. Every
// other point counts as a move, even one outside the frame, so the caller must have done the hit
// test.
int CFT_TBAnnotHandler::HitCode(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  std::vector<vl_rect> grips;
  RF_GetSelectionHandleRects(FrameDeviceRect(pageView, annot), grips);
  for (size_t i = 0; i < grips.size(); ++i)
    if (Contains(grips[i], x, y)) return FT_HIT_GRIP + static_cast<int>(i);
  return FT_HIT_MOVE;
}

namespace {

// Codes four apart are opposite grips and share a cursor: 2 is left and top, 6 is right and
// bottom. A move, code 1, falls to the default.
int GripCursor(int code) {
  switch (code) {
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

// The grip rules on a device rectangle: the dragged sides follow the point
// but stop the minimum size before the opposite side.
vl_rect ApplyGrip(vl_rect r, int mode, FT_Point press, FT_Point q, int w, int h) {
  // Each limit is measured from the side that stays put. With left 100, right 200 and a minimum
  // width w of 40, dragging the left side (mode 9) to x = 190 gives min(190, 160) = 160, so the
  // rectangle can neither get too narrow nor turn over.
  switch (mode) {
    case 1:
      // A move shifts by the distance from the press point and keeps the size. The grip modes
      // ignore press and put the side right at the pointer.
      r = vl_rect(r.left + q.x - press.x, r.top + q.y - press.y, r.right + q.x - press.x, r.bottom + q.y - press.y);
      break;
    case 2:
      r.left = std::min(q.x, r.right - w);
      r.top = std::min(q.y, r.bottom - h);
      break;
    case 3: r.top = std::min(q.y, r.bottom - h); break;
    case 4:
      r.right = std::max(q.x, r.left + w);
      r.top = std::min(q.y, r.bottom - h);
      break;
    case 5: r.right = std::max(q.x, r.left + w); break;
    case 6:
      r.right = std::max(q.x, r.left + w);
      r.bottom = std::max(q.y, r.top + h);
      break;
    case 7: r.bottom = std::max(q.y, r.top + h); break;
    case 8:
      r.left = std::min(q.x, r.right - w);
      r.bottom = std::max(q.y, r.top + h);
      break;
    case 9: r.left = std::min(q.x, r.right - w); break;
    default: break;
  }
  return r;
}

}  // namespace

void CFT_TBAnnotHandler::UpdateCursor(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  FT_SetCursor(reader, GripCursor(HitCode(pageView, annot, x, y)));
}

vl_rect CFT_TBAnnotHandler::Dragged(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press,
                                    FT_Point point) const {
  // The start rectangle is read from the annotation on every call and combined with the original
  // press point, so rounding does not add up over many moves. This relies on TrackDrag changing
  // the preview and not the annotation.
  vl_rect start;
  int w = 0, h = 0;
  if (typewriter) {
    vl_float_rect rect;
    annot->GetRect(rect);
    start = pageView->PageToDeviceRect(rect);
    DeviceSize(pageView, FT_GetMinRectWidth(annot), FT_GetMinRectHeight(annot), w, h);
  } else {
    start = FrameDeviceRect(pageView, annot);
    // The start of a cloudy box is its inner frame, so its minimum must be the inner box's too.
    if (FT_IsCloudy(annot))
      DeviceSize(pageView, FT_GetMinBoxWidth(annot), FT_GetMinBoxHeight(annot), w, h);
    else
      DeviceSize(pageView, FT_GetMinRectWidth(annot), FT_GetMinRectHeight(annot), w, h);
  }
  vl_rect r = ApplyGrip(start, mode, press, point, w, h);
  r.normalize();
  return r;
}

void CFT_TBAnnotHandler::TrackDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press,
                                   FT_Point point) {
  preview = Dragged(pageView, annot, mode, press, point);
  if (typewriter && mode >= 2 && mode <= 9) preview.intersect(FT_PageDeviceRect(pageView));
  FT_RepaintView(pageView);
}

void CFT_TBAnnotHandler::ApplyDrag(CRF_PageView* pageView, CRF_Annot* annot, int mode, FT_Point press,
                                   FT_Point release) {
  CRF_Document* document = annot->GetDocument();
  const vl_rect moved = Dragged(pageView, annot, mode, press, release);
  // An empty result leaves the annotation, its date and the modified mark untouched.
  if (moved.is_empty()) {
    FT_RepaintView(pageView);
    return;
  }
  const vl_float_rect page = pageView->DeviceToPageRect(moved);
  if (!typewriter && mode == FT_HIT_MOVE) {
    // The pointer's page offset moves "Rect" as it stands: a cloudy border
    // keeps its margins and its text area.
    const vl_float_point from = FT_DeviceToPage(pageView, press), to = FT_DeviceToPage(pageView, release);
    // Pressing at page point (100, 200) and releasing at (130, 190) gives a shift of (30, -10); a
    // "Rect" from x = 50 to 150 then runs from 80 to 180.
    const vl_matrix shift(1, 0, 0, 1, to.x - from.x, to.y - from.y);
    vl_float_rect oldRect;
    annot->GetRect(oldRect);
    vl_float_rect newRect = oldRect;
    shift.transform_rect(newRect);
    FT_TransformCallout(annot, shift, oldRect, newRect);
    pdf_object_dictionary::set_at_rect(annot->GetAnnotDict(), "Rect", newRect);
    StampModified(annot);
    annot->ResetAppearance();
  } else {
    if (!typewriter && FT_IsCloudy(annot)) {
      // The dragged rectangle is the inner frame, so "Rect" becomes the larger one around the
      // cloud. It is read back before the margins are computed, so that "RD" fits what was really
      // stored: with page.left 100 and rect.left 90 the left margin is 10. The margins go in the
      // order left, right, bottom, top.
      FT_SetRect(annot, FT_GetOuterRect(annot, page, false));
      vl_float_rect rect;
      annot->GetRect(rect);
      FT_SetRD(annot, vl_float_rect(page.left - rect.left, rect.right - page.right, page.bottom - rect.bottom,
                                    rect.top - page.top));
    } else {
      FT_SetRect(annot, page);
    }
    StampModified(annot);
    // Must follow the new rectangle and margins, as it gets nothing but the annotation to work
    // from.
    FT_GenerateAppearance(annot, false);
  }
  if (document) document->SetModified();
  FT_RepaintView(pageView);
}

namespace {

// The editor's frame: the background and border (or cloud) around the
// editor's current text area, as a content stream drawn with the page.
std::string EditFrame(CRF_Annot* annot, const vl_float_rect& area) {
  // A border width of 0 still gives a line of one unit while editing.
  const float w = static_cast<float>(std::max(1, FT_GetBorderWidth(annot)));
  uint32_t fill = 0xFFFFFF;
  const bool hasFill = FT_GetFillColor(annot, fill);
  const uint32_t border = FT_GetBorderColor(annot);
  std::string out;
  if (FT_IsCloudy(annot)) {
    int count = FT_GetCloudArcCount(area, FT_GetCloudIntensity(annot));
    vl_bytestring path;
    vl_float_rect box;
    BuildCloudyBorderPath(area, count, 0, path, box);
    if (hasFill) out += "q\n" + FT_ColorOperator(fill, true) + FT_Text(path) + "f\nQ\n";
    out += "q\n" + FT_ColorOperator(border, false) + FT_Number(w) + " w\n" + FT_Text(path) + "S\nQ\n";
    return out;
  }
  // Without a fill colour the plain frame is painted white, hiding the page behind the editor; the
  // cloud above stays unfilled in that case.
  out += "q\n" + FT_ColorOperator(hasFill ? fill : 0xFFFFFF, true) + FT_RectOperands(area) + " re f\nQ\n";
  // A stroke is centred on its path, so the path lies half the width outside the text area. For an
  // area from 100 to 200 and w = 4 the path runs from 98 to 202 and the line covers 96 to 100 and
  // 200 to 204, leaving the text free.
  const vl_float_rect b(area.left - w / 2, area.right + w / 2, area.bottom - w / 2, area.top + w / 2);
  out += "q\n" + FT_ColorOperator(border, false) + FT_Number(w) + " w\n10 M\n";
  if (FT_IsDashed(annot)) out += FT_DashOperator(annot);
  out += FT_RectOperands(b) + " re S\nQ\n";
  return out;
}

}  // namespace

void CFT_TBAnnotHandler::Draw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                              const vl_matrix* matrix) {
  if (!annot || !device) return;
  const vl_matrix pageMatrix = matrix ? *matrix : pageView ? pageView->GetPageMatrix() : vl_matrix();
  // The appearance is skipped only in the page view that holds the editor, where the old text
  // would show beneath the new. Other page views go on drawing it.
  if (pageView && IsEditingIn(pageView, annot)) {
    vl_float_rect area = editor->GetContentRect();
    area.intersect(editor->GetWindowPageRect());
    // The frame goes before the editor because its fill would otherwise cover the text.
    if (!typewriter) FT_DrawContent(editor->GetWindow(), device, EditFrame(annot, area), pageMatrix);
    editor->Draw(device, pageMatrix);
    if (typewriter) RF_DrawRectOutline(device, Grow(pageView->PageToDeviceRect(area), 1), 0xB89D75);
    return;
  }
  annot->DrawAppearance(device, matrix, 0, nullptr);
  CRF_Document* document = annot->GetDocument();
  if (!pageView || !document || pageView->GetDocView() != document->GetDocView() || !annot->selected) return;
  if (!typewriter && owner && owner->IsDragging(annot)) {
    // Two pixels wide: the outline and the one inside it.
    RF_DrawRectOutline(device, preview, kBlue);
    RF_DrawRectOutline(device, Grow(preview, -1), kBlue);
    return;
  }
  // The exclusive-or flips bits in each colour channel, so the outline never equals the text
  // colour: black gives 0xAAAAAA and white gives 0x555555.
  const uint32_t color = typewriter ? (FT_GetTextColor(annot) ^ 0xAAAAAA) : kBlue;
  vl_rect frame;
  if (typewriter) {
    vl_float_rect rect;
    annot->GetRect(rect);
    frame = pageView->PageToDeviceRect(rect);
  } else {
    frame = FrameDeviceRect(pageView, annot);
  }
  RF_DrawRectOutline(device, Grow(frame, 1), color);
  std::vector<vl_rect> grips;
  RF_GetSelectionHandleRects(frame, grips);
  for (const vl_rect& grip : grips) FT_DrawGrip(device, grip, color, annot->focused != 0);
}

// ---------------------------------------------------------------- the dispatcher

IRF_AnnotHandler* CFT_AnnotHandler::Create(CRF_Document* document) {
  // The module is looked up by name among the reader's modules; without a document, reader or
  // matching module no handler is made. The caller receives a newly allocated object.
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  auto* module = reader ? dynamic_cast<CFT_Module*>(reader->modules.value(QByteArray(FT_MODULE_NAME), nullptr))
                        : nullptr;
  return module ? new CFT_AnnotHandler(module->GetReader(), module) : nullptr;
}

CFT_AnnotHandler::CFT_AnnotHandler(CRF_Reader* owner, CFT_Module* freeTextModule)
    : reader(owner), module(freeTextModule) {
  // All three exist for the life of the dispatcher and get a pointer back to it, through which
  // Draw asks IsDragging. Each can hold an editor of its own.
  textBox = std::make_unique<CFT_TBAnnotHandler>(reader, module, this, false);
  callout = std::make_unique<CFT_COAnnotHandler>(reader, module, this, 10.0f);
  typewriter = std::make_unique<CFT_TBAnnotHandler>(reader, module, this, true);
}

CFT_AnnotHandler::~CFT_AnnotHandler() = default;

void CFT_AnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct(FT_HANDLER_TYPE); }

CRF_Annot* CFT_AnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  return annot ? new CFT_Annot(annot, list) : nullptr;
}

bool CFT_AnnotHandler::CanAnswer(CRF_Annot* annot) { return RF_SharedCanAnswer(annot); }

CFT_IntentHandler* CFT_AnnotHandler::GetSubHandler(int intent) const {
  switch (intent) {
    case FT_INTENT_TYPEWRITER: return typewriter.get();
    case FT_INTENT_CALLOUT: return callout.get();
    // Any intent other than the two above is treated as a text box, so the result is never null
    // and callers use it unchecked.
    default: return textBox.get();
  }
}

CFT_IntentHandler* CFT_AnnotHandler::SubHandler(CRF_Annot* annot) const { return GetSubHandler(FT_GetIntent(annot)); }

bool CFT_AnnotHandler::IsCurrent(CRF_Annot* annot) const {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  return document && document->GetCurrentAnnot() == annot;
}

// False for a page view belonging to a different view than the one the document reports; selection
// drags are confined to that one.
bool CFT_AnnotHandler::InActiveView(CRF_PageView* pageView, CRF_Annot* annot) const {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  return pageView && document && pageView->GetDocView() == document->GetDocView();
}

bool CFT_AnnotHandler::IsDragging(CRF_Annot* annot) const {
  // Needs moved as well as the button: the preview is first set by TrackDrag, so before any
  // movement it would still hold the rectangle of an earlier drag.
  return IsCurrent(annot) && buttonDown && moved && dragMode != 0;
}

void CFT_AnnotHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  box = annot && pageView ? Grow(SubHandler(annot)->GetViewBBox(pageView, annot), 1) : vl_rect();
}

bool CFT_AnnotHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  return annot && pageView && SubHandler(annot)->HitTest(pageView, annot, x, y);
}

bool CFT_AnnotHandler::OnLButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  if (!pageView || !annot) return false;
  CRF_Document* document = annot->GetDocument();
  CFT_IntentHandler* sub = SubHandler(annot);
  buttonDown = true;
  moved = false;
  pressPoint = lastPoint = FT_Point{x, y};
  // An annotation that is not yet current is selected and then goes on to the drag setup below, so
  // a single press can both select and drag. One that is current but not selected, as during an
  // edit, offers the press to its editor and starts no drag.
  if (!IsCurrent(annot)) {
    if (document) document->SelectAnnot(annot);
  } else if (!InActiveView(pageView, annot) || !annot->selected) {
    if (sub->IsEditing(annot) && sub->OnEditLButtonDown(pageView, annot, flags, x, y)) return true;
    sub->UpdateCursor(pageView, annot, x, y);
    return true;
  }
  dragMode = sub->HitCode(pageView, annot, x, y);
  sub->UpdateCursor(pageView, annot, x, y);
  FT_RepaintView(pageView);
  return true;
}

bool CFT_AnnotHandler::OnMouseMove(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  if (!pageView || !annot) return false;
  CFT_IntentHandler* sub = SubHandler(annot);
  if (!IsCurrent(annot)) {
    FT_SetCursor(reader, 7);
    return true;
  }
  if (InActiveView(pageView, annot) && annot->selected) {
    sub->UpdateCursor(pageView, annot, x, y);
    const FT_Point point{x, y};
    // Events that repeat the last position are ignored, so a press followed by a move event at the
    // same spot does not count as movement.
    if (buttonDown && dragMode != 0 && !(point == lastPoint)) {
      sub->TrackDrag(pageView, annot, dragMode, pressPoint, point);
      lastPoint = point;
      moved = true;
    }
    return true;
  }
  if (sub->IsEditing(annot)) return sub->OnEditMouseMove(pageView, annot, flags, x, y);
  return true;
}

bool CFT_AnnotHandler::OnLButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  // A release without a press recorded here is refused, so a button pressed elsewhere cannot end
  // in a drag.
  if (!pageView || !annot || !IsCurrent(annot) || !buttonDown) return false;
  CFT_IntentHandler* sub = SubHandler(annot);
  buttonDown = false;
  lastPoint = FT_Point{x, y};
  if (InActiveView(pageView, annot) && annot->selected) {
    // The test below compares end points, not the path: a drag brought back to exactly where it
    // began writes nothing either.
    if (dragMode != 0) {
      // A click without movement is a selection, not a zero-distance drag:
      // rewriting "M", the appearance and the modified mark on every click
      // would fill the audit trail.
      if (!(lastPoint == pressPoint)) sub->ApplyDrag(pageView, annot, dragMode, pressPoint, lastPoint);
      // Both are cleared before the repaint, so IsDragging is false and Draw returns from the
      // preview to the frame and grips at the stored position.
      dragMode = 0;
      moved = false;
      FT_RepaintView(pageView);
    }
    return true;
  }
  moved = false;
  if (sub->IsEditing(annot)) return sub->OnEditLButtonUp(pageView, annot, flags, x, y);
  sub->UpdateCursor(pageView, annot, x, y);
  return true;
}

bool CFT_AnnotHandler::OnLButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  if (!pageView || !annot) return false;
  CFT_IntentHandler* sub = SubHandler(annot);
  if (IsCurrent(annot) && InActiveView(pageView, annot) && annot->focused)
    return sub->OnEditLButtonDblClk(pageView, annot, flags, x, y);
  // The first click of the pair may have set up a drag; it is dropped here, so later moves do not
  // shift the annotation under the editor.
  buttonDown = false;
  dragMode = 0;
  moved = false;
  if (CRF_Document* document = annot->GetDocument()) document->SetFocusAnnot(annot);
  // Setting the focus opens the editor through OnSetFocus, and the click is then replayed into it
  // as a press and release at the same point. If no editor opened, for example for lack of
  // permission, both calls do nothing.
  sub->OnEditLButtonDown(pageView, annot, flags, x, y);
  sub->OnEditLButtonUp(pageView, annot, flags, x, y);
  return true;
}

bool CFT_AnnotHandler::OnRButtonDown(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  if (!pageView || !annot) return false;
  CFT_IntentHandler* sub = SubHandler(annot);
  if (IsCurrent(annot) && InActiveView(pageView, annot) && annot->focused) {
    // The editor's answer is ignored: during an edit a right press beside the text is swallowed
    // and does not bring up the delete menu.
    if (sub->IsEditing(annot)) sub->OnEditRButtonDown(pageView, annot, flags, x, y);
    return true;
  }
  return CMW_RunAnnotDeleteMenu(pageView, annot);
}

bool CFT_AnnotHandler::OnRButtonUp(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  CFT_IntentHandler* sub = annot ? SubHandler(annot) : nullptr;
  if (sub && sub->IsEditing(annot)) return sub->OnEditRButtonUp(pageView, annot, flags, x, y);
  return true;
}

bool CFT_AnnotHandler::OnRButtonDblClk(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) {
  CFT_IntentHandler* sub = annot ? SubHandler(annot) : nullptr;
  if (sub && sub->IsEditing(annot)) return sub->OnEditRButtonDblClk(pageView, annot, flags, x, y);
  return true;
}

bool CFT_AnnotHandler::OnSetFocus(CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  // Without permission to change annotations the focus is accepted but no editor opens.
  if (!document || !(document->GetPermissions() & kPermitAnnots)) return true;
  CFT_IntentHandler* sub = SubHandler(annot);
  // BeginEdit starts by cancelling the open session, so calling it again for the same annotation
  // would lose the typed text.
  if (sub->IsEditing(annot)) return true;
  CRF_DocView* view = document->GetDocView();
  CRF_PageView* pageView = view ? view->GetCurrentPageView() : nullptr;
  // The current page view may show another page; the annotation's own page view is taken then. If
  // that is null too, no editor opens.
  if (!pageView || pageView->GetPageAnnotList() != annot->GetPageAnnotList()) pageView = annot->GetPageView();
  if (pageView) sub->BeginEdit(pageView, annot, 1, true);
  return true;
}

bool CFT_AnnotHandler::OnKillFocus(CRF_Annot* annot) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  // Asks all three instead of the annotation's own sub-handler, so an open edit is committed even
  // when annot is null or its intent has changed. With a null document, EndEdit uses that of the
  // edited annotation.
  for (CFT_IntentHandler* sub : {textBox.get(), callout.get(), typewriter.get()})
    if (sub->GetEditor()) sub->EndEdit(document);
  return true;
}

void CFT_AnnotHandler::OnSelected(CRF_Annot* annot) {
  if (CRF_Document* document = annot ? annot->GetDocument() : nullptr) document->UpdateAllPageViews();
}

void CFT_AnnotHandler::OnDeselected(CRF_Annot* annot) { OnSelected(annot); }

// Without an open editor the answer is false, so the key counts as unhandled; the same goes for
// OnChar.
bool CFT_AnnotHandler::OnKeyDown(CRF_Annot* annot, uint32_t key, uint32_t, uint32_t flags) {
  return annot && SubHandler(annot)->OnEditKeyDown(annot, key, flags);
}

bool CFT_AnnotHandler::OnChar(CRF_Annot* annot, uint32_t ch, uint32_t, uint32_t flags) {
  return annot && SubHandler(annot)->OnEditChar(annot, ch, flags);
}

void CFT_AnnotHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                              const vl_matrix* matrix) {
  if (annot) SubHandler(annot)->Draw(pageView, annot, device, matrix);
}
