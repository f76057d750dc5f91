// A widget's appearance checks, its painting with the grey frame of a check
// box or radio button that has no appearance for its state, and the field
// highlight of data capture.
#include <optional>

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include "engine/base/vl_path_data.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_graph_state.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_view.h"

uint32_t RF_OpaqueArgb(uint32_t bgr) {
  return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

bool RF_StrokeFieldRect(vl_render_device* device, const vl_float_rect& r, const vl_matrix* matrix, uint32_t argb,
                        float width) {
  vl_path_data path;
  if (!path.append_rect(r.left, r.bottom, r.right, r.top)) return false;
  pdf_graphic_state_data state;
  state.line_width = width;
  state.miter_limit = 10.0f;
  return device->draw_path(&path, matrix, &state, 0, argb, 0);
}

bool CRF_Widget::HasValidAppearance() { return CRF_Annot::HasAppearance(); }

bool CRF_Widget::HasAppearanceForMode(int mode) {
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(GetAnnotDict(), "AP"));
  if (!ap) return false;
  const char* key = mode == 2 ? "D" : mode == 1 ? "R" : "N";
  pdf_object* entry = pdf_object_dictionary::get_element_value(ap, key);
  if (!entry) entry = pdf_object_dictionary::get_element_value(ap, "N");
  pdf_formfield* field = GetField();
  if (!entry || !field) return false;
  const int type = field->get_field_type();
  if (type == pdf_formfield::type_check_box || type == pdf_formfield::type_radio_button) {
    pdf_object_dictionary* states = pdf_object::get_dict(entry);
    if (!states) return false;
    vl_bytestring state;
    GetAppearanceState(state);
    return pdf_as_stream(pdf_object_dictionary::get_element_value(states, state.c_str())) != nullptr;
  }
  return type != pdf_formfield::type_unknown && pdf_as_stream(entry) != nullptr;
}

void CRF_Widget::DrawAppearance(vl_render_device* device, const vl_matrix* matrix, int mode,
                                const pdf_render_options* options) {
  PaintAppearance(device, matrix, mode, options);
}

void CRF_Widget::PaintAppearance(vl_render_device* device, const vl_matrix* matrix, int mode,
                                 const pdf_render_options* options) {
  if (!device) return;
  // Value appearances left for their first paint are built now, with the
  // rest of the page's (on the GUI thread only: another thread draws what
  // is there).
  if (interForm && interForm->HasDeferredAppearance(this) && QCoreApplication::instance() &&
      QThread::currentThread() == QCoreApplication::instance()->thread())
    interForm->BuildDeferredAppearancesOfPage(this);
  std::optional<QMutexLocker> hold;
  if (interForm) hold.emplace(&interForm->appearanceLock);
  pdf_formfield* field = GetField();
  const int type = field ? field->get_field_type() : 0;
  if (mode == 0 && (type == pdf_formfield::type_check_box || type == pdf_formfield::type_radio_button) &&
      !HasAppearanceForMode(0)) {
    vl_float_rect rect;
    GetRect(rect);
    RF_StrokeFieldRect(device, rect, matrix, 0xFFAAAAAA, RF_HAIRLINE_WIDTH);
    return;
  }
  CRF_Annot::DrawAppearance(device, matrix, mode, options);
}

void CRF_Widget::DrawFieldHighlight(vl_render_device* device, CRF_PageView* pageView) {
  if (!device || !pageView) return;
  CRF_Reader* reader = GetReader();
  vl_float_rect rect;
  GetRect(rect);
  // Only the part the device can show (a widget at a high zoom is far
  // larger than the screen).
  vl_rect box = pageView->PageToDeviceRect(rect);
  box.normalize();
  box.intersect(device->clip_box);
  const int32_t width = box.right - box.left;
  const int32_t height = box.bottom - box.top;
  // Sizes whose buffer would overflow get no fill.
  const bool sized = width > 0 && height > 0 && 0x7FFFFFE0 / width > 23 &&
                     0x40000000 / (((int64_t(width) * 24 + 31) / 32) * 4) >= height;
  if (sized) {
    vl_dib bitmap;
    if (bitmap.create(width, height, VL_DIB_RGB)) {
      bitmap.clear(RF_OpaqueArgb(reader ? reader->highlightColor : 0xFFD7CC));
      device->set_dibits(&bitmap, box.left, box.top, 1);
    }
  }
  pdf_formfield* field = GetField();
  if (reader && field && reader->enableRequiredHighlight &&
      ((field->get_field_flags() & 2) != 0 || !field->is_allow_empty())) {
    const vl_matrix matrix = pageView->GetPageMatrix();
    RF_StrokeFieldRect(device, rect, &matrix, RF_OpaqueArgb(reader->requiredHighlightColor), 0.001f);
  }
}
