#include "reader/modules/Signature/sg_tools.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/text/pdf_text_object.h"
#include "reader/framework/text/pdf_textpage.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

vl_float_point PagePoint(CRF_PageView* view, int x, int y) {
  vl_float_point point;
  view->DeviceToPagePoint(x, y, point.x, point.y);
  return point;
}

void SetCursor(CRF_Document* document, int kind) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(kind);
}

// The visible part of the page in device pixels (empty when none).
vl_rect VisibleDeviceRect(CRF_PageView* view) {
  vl_float_rect visible;
  if (!view || !view->docView || !view->docView->GetVisiblePageRect(visible, view->GetPageIndex())) return vl_rect();
  vl_rect device = view->PageToDeviceRect(visible);
  device.normalize();
  return device;
}

vl_rect Intersect(const vl_rect& a, const vl_rect& b) {
  vl_rect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
  if (r.left >= r.right || r.top >= r.bottom) return vl_rect();
  return r;
}

vl_float_rect PageBox(CRF_PageView* view) {
  pdf_page* page = view ? view->GetPage() : nullptr;
  vl_float_rect box(0, page ? page->width : 0, 0, page ? page->height : 0);
  if (page) {
    for (const char* key : {"CropBox", "MediaBox"}) {
      pdf_object_array* array = pdf_as_array(page->get_page_attr(vl_bytestring_view(key)));
      if (pdf_object_array::get_count(array) == 4) {
        box = vl_float_rect(pdf_object_array::get_number(array, 0), pdf_object_array::get_number(array, 2),
                            pdf_object_array::get_number(array, 1), pdf_object_array::get_number(array, 3));
        box.normalize();
        break;
      }
    }
  }
  return box;
}

}  // namespace

// ---- sign and certify

void CSG_ToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring(kind == kCertify ? "tool_certify" : "tool_sign"); }

void CSG_ToolHandler::OnActivate() {
  dragging = false;
  if (document) document->SetToolActive(1);
  SetCursor(document, 6);
}

void CSG_ToolHandler::OnDeactivate() {
  if (document) document->SetToolActive(0);
}

bool CSG_ToolHandler::OnLButtonDown(CRF_PageView* view, uint32_t, int x, int y) {
  if (!view) return false;
  dragging = true;
  start = current = PagePoint(view, x, y);
  return true;
}

bool CSG_ToolHandler::OnMouseMove(CRF_PageView* view, uint32_t, int x, int y) {
  SetCursor(document, 6);
  if (dragging && view) {
    current = PagePoint(view, x, y);
    view->Repaint();
  }
  return true;
}

bool CSG_ToolHandler::OnLButtonUp(CRF_PageView* view, uint32_t, int x, int y) {
  if (!dragging || !view) return false;
  current = PagePoint(view, x, y);
  dragging = false;
  const vl_float_rect rect(std::min(start.x, current.x), std::max(start.x, current.x), std::min(start.y, current.y),
                           std::max(start.y, current.y));
  if (rect.left >= rect.right || rect.bottom >= rect.top) return true;
  if (document) document->SetCurrentToolHandler(nullptr);
  if (kind == kCertify) module->Certify(view, rect);
  else module->Sign(view, rect);
  return true;
}

bool CSG_ToolHandler::Draw(CRF_PageView* view, QPainter* painter) {
  if (!dragging || !view || !painter) return false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  view->PageToDevicePoint(start.x, start.y, x0, y0);
  view->PageToDevicePoint(current.x, current.y, x1, y1);
  const vl_rect box = Intersect(vl_rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)),
                                VisibleDeviceRect(view));
  if (box.left >= box.right || box.top >= box.bottom) return false;
  const QRect rect(box.left, box.top, box.right - box.left, box.bottom - box.top);
  painter->save();
  painter->fillRect(rect, QColor(193, 210, 240, 128));
  painter->setPen(QPen(QColor(0, 0, 64, 255), 1));
  painter->setBrush(Qt::NoBrush);
  // QRect's right and bottom are the outermost pixels.
  painter->drawRect(QRect(QPoint(box.left, box.top), QPoint(box.right - 1, box.bottom - 1)).adjusted(0, 0, -1, -1));
  painter->restore();
  return true;
}

// ---- review

void CSG_ReviewToolHandler::GetName(vl_bytestring& name) { name = vl_bytestring("tool_review"); }

void CSG_ReviewToolHandler::OnActivate() {
  SetCursor(document, 0);
  if (module) module->reviewTool = true;
  if (document) document->SetToolActive(1);
  picked = nullptr;
}

void CSG_ReviewToolHandler::OnDeactivate() {
  if (module) module->reviewTool = false;
  if (document) document->SetToolActive(0);
}

bool CSG_ReviewToolHandler::OnLButtonDown(CRF_PageView* view, uint32_t, int x, int y) {
  CRF_PageAnnotList* page = view ? view->GetPageAnnotList() : nullptr;
  CRF_Annot* annot = page ? page->GetWidgetAtPoint(view, 0, x, y) : nullptr;
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  if (!widget || pdf_object_dictionary::get_string(widget->GetAnnotDict(), "Subtype") != "Widget") return false;
  pdf_formcontrol* control = widget->GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field) return false;
  switch (field->get_kind()) {
    case pdf_formfield::kind_push_button:
      return false;
    case pdf_formfield::kind_signature: {
      pdf_sigfield sigfield(field->get_field_dict());
      pdf_object_dictionary* value = sigfield.get_signature_dict();
      if (sigfield.is_fake_field() || !value || !pdf_object_dictionary::key_exist(value, "ByteRange") ||
          !pdf_object_dictionary::key_exist(value, "Contents"))
        return false;
      break;
    }
    default:
      if (!(field->get_field_flags() & 1)) return false;
  }
  if (field->is_na() || field->is_void()) return false;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  const vl_widestring name = field->get_full_name();
  if (!reader || reader->IsMaskedField(field) || reader->IsFrozenField(name) || reader->IsExternalLockedField(name))
    return false;
  picked = control;
  start = current = PagePoint(view, x, y);
  quads.clear();
  midPoints.clear();
  quads = RF_GetWidgetTextQuads(view, control);
  if (!quads.empty()) {
    vl_float_rect rect(quads[0].v[0], quads[0].v[0], quads[0].v[1], quads[0].v[1]);
    RF_QuadsToRect(quads, rect, &midPoints, nullptr);
  }
  return true;
}

bool CSG_ReviewToolHandler::OnMouseMove(CRF_PageView* view, uint32_t, int x, int y) {
  SetCursor(document, 0);
  if (picked && view) {
    current = PagePoint(view, x, y);
    view->Repaint();
  }
  return true;
}

bool CSG_ReviewToolHandler::OnLButtonUp(CRF_PageView* view, uint32_t, int x, int y) {
  if (!picked || !view) return false;
  const vl_rect visible = VisibleDeviceRect(view);
  if (x < visible.left || x >= visible.right || y < visible.top || y >= visible.bottom) return false;
  const vl_float_point point = PagePoint(view, x, y);
  if (point.x == start.x || point.y == start.y) return false;
  current = point;
  int sx = 0, sy = 0;
  view->PageToDevicePoint(start.x, start.y, sx, sy);
  const SG_ReviewGeometry geometry = RF_ComputeReviewGeometry(view, sx, sy, x, y);
  pdf_formcontrol* reviewed = picked;
  picked = nullptr;
  if (document) document->SetCurrentToolHandler(nullptr);
  module->ReviewSign(view, start, geometry.pageBox, reviewed, quads);
  return true;
}

bool CSG_ReviewToolHandler::Draw(CRF_PageView* view, QPainter* painter) {
  if (!picked || !view || !painter) return false;
  int sx = 0, sy = 0, cx = 0, cy = 0;
  view->PageToDevicePoint(start.x, start.y, sx, sy);
  view->PageToDevicePoint(current.x, current.y, cx, cy);
  const SG_ReviewGeometry g = RF_ComputeReviewGeometry(view, sx, sy, cx, cy);
  painter->save();
  QPen pen(QColor(255, 0, 0, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::SolidPattern);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRect(QPoint(g.box.left, g.box.top), QPoint(g.box.right, g.box.bottom)));
  painter->drawLine(sx, sy, g.kneeX, g.kneeY);
  painter->drawLine(g.kneeX, g.kneeY, g.attachX, g.attachY);
  const double angle = std::atan2(static_cast<double>(sy - g.kneeY), static_cast<double>(sx - g.kneeX));
  for (double turn : {0.5235988, -0.5235988}) {
    const double a = angle + M_PI + turn;
    painter->drawLine(QPointF(sx, sy), QPointF(sx + 6 * std::cos(a), sy + 6 * std::sin(a)));
  }
  for (size_t i = 0; i + 1 < midPoints.size(); i += 2) {
    int ax = 0, ay = 0, bx = 0, by = 0;
    view->PageToDevicePoint(midPoints[i].x, midPoints[i].y, ax, ay);
    view->PageToDevicePoint(midPoints[i + 1].x, midPoints[i + 1].y, bx, by);
    painter->drawLine(ax, ay, bx, by);
  }
  painter->restore();
  return false;
}

// ---- geometry

vl_float_rect RF_FitRectInto(const vl_float_rect& rect, const vl_float_rect& bounds) {
  vl_float_rect r = rect;
  r.normalize();
  const float w = r.right - r.left, h = r.top - r.bottom;
  if (w > bounds.right - bounds.left || h > bounds.top - bounds.bottom) {
    r.left = std::max(r.left, bounds.left);
    r.right = std::min(r.right, bounds.right);
    r.bottom = std::max(r.bottom, bounds.bottom);
    r.top = std::min(r.top, bounds.top);
    return r;
  }
  if (r.left < bounds.left) r.left = bounds.left, r.right = bounds.left + w;
  if (r.right > bounds.right) r.right = bounds.right, r.left = bounds.right - w;
  if (r.bottom < bounds.bottom) r.bottom = bounds.bottom, r.top = bounds.bottom + h;
  if (r.top > bounds.top) r.top = bounds.top, r.bottom = bounds.top - h;
  return r;
}

SG_ReviewGeometry RF_ComputeReviewGeometry(CRF_PageView* view, int startX, int startY, int currentX, int currentY) {
  SG_ReviewGeometry out;
  if (!view) return out;
  vl_float_rect pageBox = PageBox(view);
  pageBox.left += 1, pageBox.bottom += 1, pageBox.right -= 1, pageBox.top -= 1;
  vl_float_point anchor = PagePoint(view, startX, startY);
  anchor.x = std::clamp(anchor.x, pageBox.left, std::max(pageBox.left, pageBox.right));
  anchor.y = std::clamp(anchor.y, pageBox.bottom, std::max(pageBox.bottom, pageBox.top));
  const vl_float_point q = PagePoint(view, currentX, currentY);
  pdf_page* page = view->GetPage();
  const int viewSteps = view->docView ? view->docView->GetRotation() : 0;
  const int rotation = (((page ? page->rotation : 0) + viewSteps) % 4 + 4) % 4 * 90;
  vl_float_rect box;
  switch (rotation) {
    case 0: box = vl_float_rect(q.x, q.x + 160, q.y - 20, q.y + 20); break;
    case 90: box = vl_float_rect(q.x - 20, q.x + 20, q.y, q.y + 160); break;
    case 180: box = vl_float_rect(q.x - 160, q.x, q.y - 20, q.y + 20); break;
    case 270: box = vl_float_rect(q.x - 20, q.x + 20, q.y - 160, q.y); break;
    default: break;
  }
  box = RF_FitRectInto(box, pageBox);
  vl_float_point knee, attach;
  RF_GetCalloutKnee(anchor, box, 10, knee, attach);
  out.pageBox = box;
  out.box = view->PageToDeviceRect(box);
  out.box.normalize();
  view->PageToDevicePoint(knee.x, knee.y, out.kneeX, out.kneeY);
  view->PageToDevicePoint(attach.x, attach.y, out.attachX, out.attachY);
  return out;
}

void RF_QuadsToRect(const std::vector<SG_Quad>& quads, vl_float_rect& rect, std::vector<vl_float_point>* midPoints,
                    std::vector<float>* numbers) {
  rect.normalize();
  for (const SG_Quad& q : quads) {
    for (int i = 0; i < 4; ++i) {
      rect.left = std::min(rect.left, q.v[2 * i]);
      rect.right = std::max(rect.right, q.v[2 * i]);
      rect.bottom = std::min(rect.bottom, q.v[2 * i + 1]);
      rect.top = std::max(rect.top, q.v[2 * i + 1]);
    }
    if (midPoints) {
      midPoints->push_back({(q.v[0] + q.v[6]) / 2, (q.v[1] + q.v[7]) / 2});
      midPoints->push_back({(q.v[2] + q.v[4]) / 2, (q.v[3] + q.v[5]) / 2});
    }
    if (numbers) {
      for (int corner : {3, 2, 0, 1}) {
        numbers->push_back(q.v[2 * corner]);
        numbers->push_back(q.v[2 * corner + 1]);
      }
    }
  }
}

std::vector<SG_Quad> RF_GetWidgetTextQuads(CRF_PageView* view, pdf_formcontrol* control) {
  std::vector<SG_Quad> quads;
  pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
  pdf_interform* form = control ? control->get_interform() : nullptr;
  pdf_document* document = form ? form->get_document() : nullptr;
  if (!widget || !document) return quads;
  vl_float_rect rect = pdf_object_dictionary::get_rect(widget, "Rect");
  rect.normalize();
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget, "AP");
  pdf_object_stream* normal = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  if (normal && normal->dict) {
    vl_float_rect box = pdf_object_dictionary::get_rect(normal->dict, "BBox");
    const vl_matrix formMatrix = pdf_object_dictionary::get_matrix(normal->dict, "Matrix");
    box = RF_TransformRect(formMatrix, box);
    box.normalize();
    const float bw = box.right - box.left, bh = box.top - box.bottom;
    const float sx = bw < 0.001f ? 1 : (rect.right - rect.left) / bw;
    const float sy = bh < 0.001f ? 1 : (rect.top - rect.bottom) / bh;
    vl_matrix matrix = formMatrix;
    matrix.concat(vl_matrix(sx, 0, 0, sy, rect.left - box.left * sx, rect.bottom - box.bottom * sy));
    auto xobject = std::make_unique<pdf_form_xobject>(document, nullptr, normal);
    xobject->parse_content(nullptr, nullptr, 0, 0);
    vl_array<CRF_TextQuad> found;
    {
      CRF_TextPage text(view ? view->GetPage() : nullptr, 1);
      text.AddFormObjects(xobject.get(), matrix);
      // One quadrilateral per character (a range gives one per line).
      for (int32_t i = 0; i < text.CountChars(); ++i) text.GetCharRangeQuads(i, 1, found);
    }
    // The stream stays the document's.
    xobject->release_objects();
    quads.reserve(static_cast<size_t>(found.get_size()));
    for (int32_t i = 0; i < found.get_size(); ++i) {
      const CRF_TextQuad& quad = found[i];
      float low = quad.points[1], high = quad.points[1];
      for (int k = 1; k < 4; ++k) low = std::min(low, quad.points[2 * k + 1]), high = std::max(high, quad.points[2 * k + 1]);
      const float middle = (low + high) / 2;
      if (middle < rect.bottom || middle > rect.top) continue;
      SG_Quad q;
      std::copy(quad.points, quad.points + 8, q.v);
      quads.push_back(q);
    }
  }
  if (!quads.empty()) return quads;
  // No text: the field's widgets on this page.
  pdf_formfield* field = control->get_field();
  pdf_object* pageRef = pdf_object_dictionary::get_element(widget, "P");
  for (int32_t i = 0; field && i < field->count_controls(); ++i) {
    pdf_formcontrol* other = field->get_control(i);
    pdf_object_dictionary* w = other ? other->get_widget() : nullptr;
    if (!w || pdf_object::get_direct(pdf_object_dictionary::get_element(w, "P")) != pdf_object::get_direct(pageRef))
      continue;
    vl_float_rect r = pdf_object_dictionary::get_rect(w, "Rect");
    r.normalize();
    SG_Quad q;
    const int degrees = ((other->get_rotation() % 360) + 360) % 360;
    if (degrees == 90 || degrees == 270) {
      const float v[8] = {r.right, r.top, r.right, r.bottom, r.left, r.bottom, r.left, r.top};
      std::copy(v, v + 8, q.v);
    } else {
      const float v[8] = {r.left, r.top, r.right, r.top, r.right, r.bottom, r.left, r.bottom};
      std::copy(v, v + 8, q.v);
    }
    quads.push_back(q);
  }
  return quads;
}
