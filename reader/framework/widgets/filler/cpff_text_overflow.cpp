/*
 * Decides whether a multi-line field's text runs out of its box, and places and draws the mark
 * that shows it. The test reads the widget's normal appearance rather than an open edit window, so
 * it reflects the last generated appearance. Both the rectangle and the drawing function repeat
 * the test, so callers need not run it first.
 */
#include "reader/framework/widgets/filler/cpff_text_overflow.h"

#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formfield.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_pageobject.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

constexpr uint32_t kFieldMultiline = 0x1000;
constexpr uint32_t kFieldDoNotScroll = 0x800000;
constexpr int32_t kMarkSize = 16;

}  // namespace

// Example: with a BBox of 0 0 200 40, a text object whose bottom is at -3 overflows, while one
// ending exactly at 0 does not.
bool IsTextOverflowing(CRF_PageView* pageView, CRF_Widget* widget) {
  if (!widget) return false;
  pdf_formfield* field = widget->GetFormField();
  if (!field) return false;
  const uint32_t flags = field->get_field_flags();
  if (!(flags & kFieldMultiline) || (flags & kFieldDoNotScroll)) return false;
  pdf_annot* annot = widget->GetPDFAnnot();
  if (!annot) return false;
  pdf_object_stream* stream = pdf_annot_get_appearance_stream(annot->get_annot_dict(), 0);
  if (!stream || !stream->dict) return false;
  pdf_object_array* bboxArray = pdf_object_dictionary::get_array(stream->dict, "BBox");
  if (pdf_object_array::get_count(bboxArray) != 4) return false;
  // As written: left, bottom, right, top.
  const float left = pdf_object_array::get_number(bboxArray, 0);
  const float bottom = pdf_object_array::get_number(bboxArray, 1);
  const float right = pdf_object_array::get_number(bboxArray, 2);
  const float top = pdf_object_array::get_number(bboxArray, 3);
  // Written as negated comparisons so that a NaN edge is rejected too.
  if (!(left < right) || !(bottom < top)) return false;
  const pdf_page* page = pageView ? pageView->GetPage() : widget->GetPage();
  pdf_form_xobject* form = annot->get_ap_form(page, 0);
  if (!form) return false;
  // The first text object below the edge settles it; paths and images are ignored.
  for (const vl_ptr_list::node* node = form->objects.head; node; node = node->next) {
    auto* object = static_cast<const pdf_pageobject*>(node->data);
    if (object && object->kind == pdf_pageobject_kind_text && object->box_bottom < bottom) return true;
  }
  return false;
}

vl_rect GetOverflowMarkRect(CRF_PageView* pageView, CRF_Widget* widget) {
  if (!pageView || !IsTextOverflowing(pageView, widget)) return vl_rect();
  vl_float_rect rect;
  widget->GetRect(rect);
  vl_rect device = pageView->PageToDeviceRect(rect);
  device.normalize();
  // Device y grows downwards, so after normalizing, bottom is the larger value.
  return vl_rect(device.right - kMarkSize, device.bottom - kMarkSize, device.right, device.bottom);
}

void DrawOverflowMark(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device) {
  if (!pageView || !device || !IsTextOverflowing(pageView, widget)) return;
  vl_float_rect rect;
  widget->GetRect(rect);
  vl_rect r = pageView->PageToDeviceRect(rect);
  r.normalize();
  // Integer halves: a width of 32 gives 16 and passes, 31 gives 15 and draws nothing.
  if (r.width() / 2 < kMarkSize || r.height() / 2 < kMarkSize) return;
  const int32_t x = r.right - kMarkSize;
  const int32_t y = r.bottom - kMarkSize;
  device->fill_rect(vl_rect(x, y, r.right, r.bottom), 0xFF000000);
  // Two bars, 10 x 2 and 2 x 10, centred in the 16-pixel square: margins of 3 at their ends and 7
  // at their sides.
  device->fill_rect(vl_rect(x + 3, y + 7, x + 13, y + 9), 0xFFFFFFFF);
  device->fill_rect(vl_rect(x + 7, y + 3, x + 9, y + 13), 0xFFFFFFFF);
}
