// The form designer: design-mode selection and drawing of widgets.
#include "reader/framework/widgets/designer/cpfd_formdesigner.h"

#include <QPainter>
#include <QPen>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"

namespace {

// These equal Qt's Key_Return and Key_Enter, the main and the keypad key, so OnChar compares key
// codes and not characters.
constexpr uint32_t kReturn = 0x01000004, kEnter = 0x01000005;

QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Red is the low byte: 0xC6E5BF gives red 0xBF, green 0xE5 and blue 0xC6. The top byte is ignored
// and the colour is opaque.
QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// A 4 or 2 pixel frame: solid, square cap, bevel join.
void Frame(QPainter* painter, const QRect& rect, const QColor& colour, int width) {
  // The pen is centred on the rectangle's edge, so half of the frame lies outside the widget. With
  // the left edge at 100, a width of 4 covers columns 98 to 101 and a width of 2 covers 99 and
  // 100.
  painter->setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(rect);
}

vl_rect DeviceRect(CRF_Widget* widget, const vl_matrix& matrix) {
  vl_float_rect rect;
  widget->GetRect(rect);
  matrix.transform_rect(rect);
  // Page y grows upwards and device y downwards, so after the transform the smaller y is in
  // "bottom" and becomes the device top. On a 792 high page at scale 1, a /Rect from y 600 to 640
  // gives 152 to 192.
  return vl_rect(RF_RoundHalfAway(rect.left), RF_RoundHalfAway(rect.bottom), RF_RoundHalfAway(rect.right),
                 RF_RoundHalfAway(rect.top));
}

bool ListHas(pdf_object_array* fields, const vl_widestring& name) {
  for (int32_t i = 0; i < pdf_object_array::get_count(fields); ++i) {
    pdf_object* item = pdf_object_array::get_element_value(fields, i);
    // Only text strings count. A name object with the same letters is passed over, as is a missing
    // element.
    if (item && item->type == pdf_type_string && pdf_object::get_unicode_text(item) == name) return true;
  }
  return false;
}

}  // namespace

bool PFD_IsFieldLocked(pdf_object_dictionary* lockingField, const vl_widestring& name) {
  pdf_object_dictionary* lock =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(lockingField, "Lock"));
  if (!lock) return false;
  // The action is compared exactly, case included, and an absent one matches none of the three
  // words below.
  const vl_bytestring action = pdf_object_dictionary::get_string(lock, "Action");
  pdf_object_array* fields = pdf_object_dictionary::get_array(lock, "Fields");
  if (action.view() == vl_bytestring_view("All")) return true;
  // A missing "Fields" acts as an empty list: "Include" then covers nothing, and "Exclude" below
  // covers every field.
  if (action.view() == vl_bytestring_view("Include")) return fields && ListHas(fields, name);
  if (action.view() == vl_bytestring_view("Exclude")) return !fields || !ListHas(fields, name);
  return false;
}

// ---------------------------------------------------------------- module

IRF_Module* CPFD_Module::Create(CRF_Reader* reader) { return new CPFD_Module(reader); }

CPFD_Module::CPFD_Module(CRF_Reader* owner) : reader(owner), designer(std::make_unique<CPFD_FormDesigner>(owner)) {
  // The reader gets a plain pointer while the module keeps ownership, so the destructor has to
  // take it back.
  if (reader) reader->formDesigner = designer.get();
}

CPFD_Module::~CPFD_Module() {
  // Cleared only while it is still this designer, so one registered later by someone else stays.
  // The body runs before the member is destroyed, so the reader is not left with a dangling
  // pointer.
  if (reader && reader->formDesigner == designer.get()) reader->formDesigner = nullptr;
}

void CPFD_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(PFD_MODULE_NAME); }

// ---------------------------------------------------------------- events

bool CPFD_FormDesigner::IsBound(CRF_Widget* widget) const {
  if (!widget || !reader || !reader->dataSpec) return false;
  const vl_widestring name = widget->GetDSName();
  if (name.is_empty()) return false;
  // The lock is held through the lookup, and only a bool leaves the function, so no pointer to an
  // entry is used after the mutex is released.
  std::lock_guard<std::recursive_mutex> lock(reader->dataSpec->mutex);
  return reader->dataSpec->FindField(name) != nullptr;
}

void CPFD_FormDesigner::GetViewRect(vl_rect& rect, CRF_PageView* pageView, CRF_Widget* widget) {
  // Cleared first, so the caller gets an empty rectangle and not its old value when the view or
  // the widget is null.
  rect = vl_rect();
  if (!pageView || !widget) return;
  vl_float_rect area;
  widget->GetRect(area);
  rect = pageView->PageToDeviceRect(area);
}

// Every path returns true, even when there is nothing to select. The mode decides between making
// the widget the current annotation and toggling its field's name in the reader's list.
bool CPFD_FormDesigner::OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t, int, int) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  if (!field || !document || !reader) return true;
  if (!reader->fieldMultiSelect) {
    document->SelectAnnot(widget);
    return true;
  }
  // The list holds full names, not widgets, so several widgets of one field are picked and
  // released together. OnPaint looks up the same name for its frame.
  const vl_widestring name = field->get_full_name();
  if (reader->IsSelectedField(name))
    reader->UnselectField(name);
  else
    reader->selectedFields.append(name);
  if (pageView) pageView->Repaint();
  return true;
}

bool CPFD_FormDesigner::OnMouseMove(CRF_PageView*, CRF_Widget*, uint32_t, int, int) {
  if (IRF_SystemHandler* system = reader ? reader->GetSystemHandler() : nullptr) system->SetCursor(7);
  return true;
}

void CPFD_FormDesigner::OnSelected(CRF_Widget* widget) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  if (!document) return;
  document->UpdateAllPageViews();
  if (selectControl) selectControl(document, widget->GetFormControl());
}

// The counterpart of OnSelected: the views are redrawn without the selection frame, and the null
// control clears the choice in the frame's field tree.
void CPFD_FormDesigner::OnDeselected(CRF_Widget* widget) {
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  if (!document) return;
  document->UpdateAllPageViews();
  if (selectControl) selectControl(document, nullptr);
}

bool CPFD_FormDesigner::OnChar(CRF_Widget* widget, uint32_t key, uint32_t) {
  if (key != kReturn && key != kEnter) return false;
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  // The widget must be both the document's current annotation and focused. Selection alone is not
  // enough to run the command.
  if (!document || document->GetCurrentAnnot() != widget || !widget->focused) return false;
  if (widget->GetFieldType() != pdf_formfield::type_signature) return false;
  if (signatureFieldCommand) signatureFieldCommand(document);
  return true;
}

// ---------------------------------------------------------------- drawing

void CPFD_FormDesigner::Draw(CRF_PageView*, CRF_Widget* widget, vl_render_device* device, const vl_matrix* matrix) {
  if (!widget || !device) return;
  widget->PaintAppearance(device, matrix, 0, nullptr);
  // A bound widget is left out here because OnPaint tints it in its own colour, whether or not
  // highlighting is on.
  if (!reader || !reader->enableHighlight || IsBound(widget)) return;
  const vl_rect box = DeviceRect(widget, matrix ? *matrix : vl_matrix());
  // A rectangle without width or height has nothing to tint, and this keeps a zero size from
  // reaching the bitmap's create.
  if (box.is_empty()) return;
  vl_dib tint;
  if (!tint.create(box.width(), box.height(), VL_DIB_RGB)) return;
  tint.clear(RF_OpaqueArgb(reader->highlightColor));
  device->set_dibits(&tint, box.left, box.top, 1);
}

void CPFD_FormDesigner::OnPaint(CRF_PageView* pageView, CRF_Widget* widget, QPainter* painter, void*) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  CRF_Document* document = widget ? widget->GetDocument() : nullptr;
  if (!field || !document || !painter || !reader) return;
  const vl_rect box = DeviceRect(widget, pageView ? pageView->GetPageMatrix() : vl_matrix());
  if (box.is_empty()) return;
  const QRect rect(box.left, box.top, box.width(), box.height());
  const vl_widestring name = field->get_full_name();
  // Paired with the restore at the end. There is no return in between, so the caller's pen, brush
  // and composition mode come back unchanged.
  painter->save();
  if (IsBound(widget)) {
    // The inner save limits Multiply to the tint. Without it the label and frames would be
    // multiplied with what lies below them. Multiplying keeps the appearance visible: white takes
    // the tint colour and black stays black.
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Multiply);
    painter->fillRect(rect, FromBgr(boundFieldColor));
    painter->restore();
  }
  QString label = ToQString(name);
  // The full name remains the label when the widget has no interactive form to ask for a value.
  if (designDisplayMode == 1) {
    if (CRF_InterForm* form = widget->GetInterForm()) {
      vl_bytestring kind;
      int handwriting = 0;
      label = ToQString(form->GetFormattedValueByName(name, kind, handwriting));
    }
  }
  painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, label);
  // The selection frame appears only in the document's own view, not in other views of the same
  // document. Without a page view the drawing counts as primary.
  const bool primaryView = !pageView || pageView->GetDocView() == document->GetDocView();
  if (primaryView && document->GetCurrentAnnot() == widget && widget->selected)
    Frame(painter, rect, QColor(0, 0, 255), 4);
  // The three modes exclude each other, in this order: pending field fillers, then the picked
  // names, and only then the relations of the current widget. The selection frame above is
  // independent of them.
  if (document->fieldSelectMode) {
    CPFF_FormFiller* filler = PFF_GetFormFiller(reader);
    IRF_WidgetFiller* picked = filler ? filler->FindFieldFiller(widget) : nullptr;
    if (picked && document->IsFieldFillerPending(picked)) Frame(painter, rect, FromBgr(reader->fieldSelectedColor), 4);
  } else if (reader->fieldMultiSelect) {
    if (reader->IsSelectedField(name)) Frame(painter, rect, FromBgr(reader->fieldSelectedColor), 4);
  } else if (auto* focus = dynamic_cast<CRF_Widget*>(document->GetCurrentAnnot()); focus && focus->IsWidget()) {
    // This runs for each widget painted, so the focused widget's script is parsed only while its
    // flag is unset.
    if (!focus->simpleCalcParsed) focus->ParseSimpleCalculation();
    // Operands are matched by full name. If the focused field sums "unbound", the widget of
    // "unbound" gets the frame, not the focused one.
    if (focus->simpleCalcOperation >= 1 && focus->simpleCalcOperation <= 5 &&
        focus->simpleCalcOperands.contains(ToQString(name)))
      Frame(painter, rect, QColor(0, 138, 255), 4);
    // The lock is read from the focused field and tested against the painted one. If that field is
    // an operand too, this thinner frame falls inside the 4 pixel one of the same colour.
    pdf_formfield* focusField = focus->GetFormField();
    if (focusField && PFD_IsFieldLocked(focusField->get_field_dict(), name))
      Frame(painter, rect, QColor(0, 138, 255), 2);
  }
  painter->restore();
}
