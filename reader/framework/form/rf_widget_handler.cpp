#include "reader/framework/form/rf_widget_handler.h"

#include <QPainter>

#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/form/rf_widget_delegates.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

constexpr uint32_t kFileSelectFlag = 0x100000;
constexpr uint32_t kRichTextFlag = 0x2000000;

CRF_Widget* AsWidget(CRF_Annot* annot) { return static_cast<CRF_Widget*>(annot); }

pdf_formfield* FieldOf(CRF_Widget* widget) { return widget ? widget->GetFormField() : nullptr; }

bool IsSignatureField(pdf_formfield* field) {
  return field && field->get_field_type() == pdf_formfield::type_signature;
}

bool IsTextFieldWith(pdf_formfield* field, uint32_t flag) {
  return field && field->get_field_type() == pdf_formfield::type_text && (field->get_field_flags() & flag) != 0;
}

}  // namespace

CRF_WidgetHandler::CRF_WidgetHandler(CRF_Reader* owner, CRF_Document* doc, int design, IRF_WidgetFiller* filler,
                                     IRF_WidgetDesigner* designer, IRF_AnnotHandler* signature,
                                     IRF_AnnotHandler* fileSelect, IRF_AnnotHandler* richText)
    : reader(owner),
      document(doc),
      designMode(design),
      formFiller(filler),
      formDesigner(designer),
      signatureHandler(signature),
      fileSelectHandler(fileSelect),
      richTextHandler(richText) {}

void CRF_WidgetHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct("Widget"); }

IRF_AnnotHandler* CRF_WidgetHandler::DelegateOf(CRF_Widget* widget) const {
  pdf_formfield* field = FieldOf(widget);
  if (IsSignatureField(field) && signatureHandler) return signatureHandler;
  if (IsTextFieldWith(field, kFileSelectFlag) && fileSelectHandler) return fileSelectHandler;
  if (IsTextFieldWith(field, kRichTextFlag) && richTextHandler) return richTextHandler;
  return nullptr;
}

bool CRF_WidgetHandler::IsHidden(CRF_Annot* annot) { return annot && (annot->GetFlags() & 0x23) != 0; }

CRF_Annot* CRF_WidgetHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* pageList) {
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
  pdf_formcontrol* control = pdfForm && annot ? pdfForm->get_control(annot->get_annot_dict()) : nullptr;
  if (!control) return nullptr;
  pdf_formfield* field = control->get_field();
  CRF_Widget* widget = nullptr;
  if (!designMode && IsSignatureField(field) && signatureHandler)
    widget = static_cast<CRF_Widget*>(signatureHandler->NewAnnot(annot, pageList));
  else
    widget = new CRF_Widget(annot, pageList, form);
  if (!widget) return nullptr;
  form->AddWidget(control, widget);
  if (designMode) {
    if (formDesigner) formDesigner->OnWidgetCreated(widget);
  } else if (!IsSignatureField(field) && !IsTextFieldWith(field, kFileSelectFlag) && formFiller) {
    formFiller->OnWidgetCreated(widget);
  }
  return widget;
}

void CRF_WidgetHandler::ReleaseAnnot(CRF_Annot* annot) {
  if (!annot) return;
  CRF_Widget* widget = AsWidget(annot);
  pdf_formcontrol* control = widget->GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (designMode) {
    if (formDesigner) formDesigner->OnWidgetReleased(widget);
  } else if (!IsSignatureField(field) && !IsTextFieldWith(field, kFileSelectFlag) && formFiller) {
    formFiller->OnWidgetReleased(widget);
  }
  if (CRF_InterForm* form = widget->GetInterForm(); form && control) form->RemoveWidget(control);
  if (!designMode && IsSignatureField(field) && signatureHandler)
    signatureHandler->ReleaseAnnot(widget);
  else
    delete widget;
}

bool CRF_WidgetHandler::CanAnswer(CRF_Annot* annot) {
  if (!annot) return false;
  if (designMode) return formDesigner != nullptr;
  CRF_Widget* widget = AsWidget(annot);
  pdf_formfield* field = FieldOf(widget);
  if (IsSignatureField(field)) return signatureHandler && signatureHandler->CanAnswer(annot);
  if (IsTextFieldWith(field, kFileSelectFlag)) return fileSelectHandler && fileSelectHandler->CanAnswer(annot);
  if (IsTextFieldWith(field, kRichTextFlag)) return richTextHandler && richTextHandler->CanAnswer(annot);
  if (IsHidden(annot) || !field) return false;
  if (reader && reader->IsMaskedField(field)) return false;
  const int type = field->get_field_type();
  if (type == pdf_formfield::type_push_button) return true;
  const bool readOnly = field->is_read_only();
  const bool marked = field->is_na() || field->is_void();
  if (type == pdf_formfield::type_text && CRF_Widget::HasValuePicker(widget)) {
    if (readOnly && !field->has_handwriting_value()) return false;
    if (marked) return false;
  } else if (type == pdf_formfield::type_text) {
    // Read-only text still takes the pointer (selection, copying).
    if (readOnly || marked) return true;
  } else if (readOnly || marked) {
    return false;
  }
  const vl_widestring name = field->get_full_name();
  if (reader && !name.is_empty() && (reader->IsFrozenField(name) || reader->IsExternalLockedField(name))) return false;
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  const uint32_t permissions = document ? document->GetPermissions() : 0;
  // Filling needs either right; a reader without the edit-permission flag
  // has no other way in (no design edit flag exists here).
  return reader && reader->editFormPermission && pdfDocument && document->IsLoaded() &&
         pdfDocument->get_file_status() == 0 && (permissions & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)) != 0;
}

void CRF_WidgetHandler::GetViewBBox(vl_rect& box, CRF_PageView* pageView, CRF_Annot* annot) {
  CRF_Widget* widget = AsWidget(annot);
  box = vl_rect();
  if (designMode && formDesigner) return formDesigner->GetViewRect(box, pageView, widget);
  if (!designMode) {
    if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->GetViewBBox(box, pageView, annot);
    if (formFiller) return formFiller->GetViewRect(box, pageView, widget);
  }
  if (!annot || !pageView) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  box = pageView->PageToDeviceRect(rect);
}

bool CRF_WidgetHandler::HitTest(CRF_PageView* pageView, CRF_Annot* annot, int x, int y) {
  if (!designMode && IsSignatureField(FieldOf(AsWidget(annot))) && signatureHandler)
    return signatureHandler->HitTest(pageView, annot, x, y);
  vl_rect box;
  GetViewBBox(box, pageView, annot);
  return box.left <= x && x < box.right && box.top <= y && y < box.bottom;
}

// The pointer slots share one routing.
#define RF_ROUTE_POINTER(Slot, FillerOp)                                                              \
  bool CRF_WidgetHandler::Slot(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int x, int y) { \
    CRF_Widget* widget = AsWidget(annot);                                                             \
    if (designMode) return formDesigner && formDesigner->FillerOp(pageView, widget, flags, x, y);    \
    if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->Slot(pageView, annot, flags, x, y); \
    return formFiller && formFiller->FillerOp(pageView, widget, flags, x, y);                         \
  }

RF_ROUTE_POINTER(OnLButtonDown, OnLeftButtonDown)
RF_ROUTE_POINTER(OnLButtonUp, OnLeftButtonUp)
RF_ROUTE_POINTER(OnLButtonDblClk, OnLeftButtonDblClk)
RF_ROUTE_POINTER(OnMButtonDown, OnMiddleButtonDown)
RF_ROUTE_POINTER(OnMButtonUp, OnMiddleButtonUp)
RF_ROUTE_POINTER(OnMButtonDblClk, OnMiddleButtonDblClk)
RF_ROUTE_POINTER(OnRButtonDown, OnRightButtonDown)
RF_ROUTE_POINTER(OnRButtonUp, OnRightButtonUp)
RF_ROUTE_POINTER(OnRButtonDblClk, OnRightButtonDblClk)
RF_ROUTE_POINTER(OnMouseMove, OnMouseMove)
#undef RF_ROUTE_POINTER

bool CRF_WidgetHandler::OnMouseWheel(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags, int delta, int x,
                                     int y) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) return formDesigner && formDesigner->OnMouseWheel(pageView, widget, flags, delta, x, y);
  if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->OnMouseWheel(pageView, annot, flags, delta, x, y);
  return formFiller && formFiller->OnMouseWheel(pageView, widget, flags, delta, x, y);
}

bool CRF_WidgetHandler::OnMouseEnter(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) {
    if (!formDesigner) return false;
    formDesigner->OnMouseEnter(pageView, widget, flags);
    return true;
  }
  if (IsHidden(annot)) return false;
  if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->OnMouseEnter(pageView, annot, flags);
  if (!formFiller) return false;
  formFiller->OnMouseEnter(pageView, widget, flags);
  return true;
}

bool CRF_WidgetHandler::OnMouseExit(CRF_PageView* pageView, CRF_Annot* annot, uint32_t flags) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) {
    if (!formDesigner) return false;
    formDesigner->OnMouseExit(pageView, widget, flags);
    return true;
  }
  if (IsHidden(annot)) return false;
  if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->OnMouseExit(pageView, annot, flags);
  if (!formFiller) return false;
  formFiller->OnMouseExit(pageView, widget, flags);
  return true;
}

bool CRF_WidgetHandler::OnSetFocus(CRF_Annot* annot) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) return formDesigner && formDesigner->OnSetFocus(widget);
  if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->OnSetFocus(annot);
  return formFiller ? formFiller->OnSetFocus(widget) : true;
}

bool CRF_WidgetHandler::OnKillFocus(CRF_Annot* annot) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) return formDesigner && formDesigner->OnKillFocus(widget);
  if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->OnKillFocus(annot);
  return formFiller ? formFiller->OnKillFocus(widget) : true;
}

void CRF_WidgetHandler::OnSelected(CRF_Annot* annot) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) {
    if (formDesigner) formDesigner->OnSelected(widget);
  } else if (IRF_AnnotHandler* handler = DelegateOf(widget)) {
    handler->OnSelected(annot);
  } else if (formFiller) {
    formFiller->OnSelected(widget);
  }
}

void CRF_WidgetHandler::OnDeselected(CRF_Annot* annot) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) {
    if (formDesigner) formDesigner->OnDeselected(widget);
  } else if (IRF_AnnotHandler* handler = DelegateOf(widget)) {
    handler->OnDeselected(annot);
  } else if (formFiller) {
    formFiller->OnDeselected(widget);
  }
}

bool CRF_WidgetHandler::OnKeyDown(CRF_Annot* annot, uint32_t key, uint32_t code, uint32_t flags) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) return formDesigner && formDesigner->OnKeyDown(widget, key, flags);
  if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->OnKeyDown(annot, key, code, flags);
  return formFiller && formFiller->OnKeyDown(widget, key, flags);
}

bool CRF_WidgetHandler::OnChar(CRF_Annot* annot, uint32_t key, uint32_t code, uint32_t flags) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) return formDesigner && formDesigner->OnChar(widget, key, flags);
  if (IRF_AnnotHandler* handler = DelegateOf(widget)) return handler->OnChar(annot, key, code, flags);
  return formFiller && formFiller->OnChar(widget, key, flags);
}

void CRF_WidgetHandler::OnPaint(CRF_PageView* pageView, CRF_Annot* annot, QPainter* painter, void* extra) {
  if (designMode) {
    if (formDesigner) formDesigner->OnPaint(pageView, AsWidget(annot), painter, extra);
    return;
  }
  if (!reader || !reader->showFieldName || !pageView || !painter || !document || IsHidden(annot)) return;
  pdf_formfield* field = FieldOf(AsWidget(annot));
  if (!field) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  const vl_rect box = pageView->PageToDeviceRect(rect);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  if (width <= 0 || height <= 0) return;
  const vl_widestring name = field->get_full_name();
  painter->save();
  painter->drawText(QRect(box.left, box.top, width, height), Qt::AlignHCenter | Qt::AlignVCenter,
                    QString::fromUtf16(reinterpret_cast<const char16_t*>(name.c_str()), name.get_length()));
  painter->restore();
}

void CRF_WidgetHandler::OnDraw(CRF_PageView* pageView, CRF_Annot* annot, vl_render_device* device,
                               const vl_matrix* matrix) {
  CRF_Widget* widget = AsWidget(annot);
  if (designMode) {
    if (formDesigner) formDesigner->Draw(pageView, widget, device, matrix);
    return;
  }
  if (!IsHidden(annot)) {
    if (IRF_AnnotHandler* handler = DelegateOf(widget))
      handler->OnDraw(pageView, annot, device, matrix);
    else if (formFiller)
      formFiller->Draw(pageView, widget, device, matrix);
  }
  // Selected fields are outlined, except in a signed revision's copy.
  pdf_formfield* field = FieldOf(widget);
  if (!device || !reader || !field || (document && document->signature)) return;
  if (!reader->IsSelectedField(field->get_full_name())) return;
  vl_float_rect rect;
  annot->GetRect(rect);
  RF_StrokeFieldRect(device, rect, matrix, RF_OpaqueArgb(reader->fieldSelectedColor), RF_HAIRLINE_WIDTH);
}
