/*
 * Moves keyboard focus from a picker to another form field, and supplies the date and time the
 * pickers show. A jump isn't made on the spot: the widget is reduced to a field name and control
 * index, a zero-delay timer is posted on the view's canvas, and the name is resolved again when
 * the timer fires. Both the Tab and the Return jump take this path and differ only in the final
 * step. The installed navigator and the clock sources are plain globals of this unit, null until
 * set.
 */
#include "reader/framework/widgets/pickers/mw_picker_support.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"

namespace {

IMW_FieldNavigator* g_navigator = nullptr;
MW_DateSource g_date = nullptr;
MW_TimeSource g_time = nullptr;

// A widget named by its field and control index, which stays meaningful
// while the picker's event is still being handled, unlike the pointer.
struct WidgetName {
  // An empty field name together with index -1 means "no widget"; WidgetNamed turns that into
  // null.
  vl_widestring field;
  int control = -1;
};

WidgetName NameOf(CRF_Widget* widget) {
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field) return {};
  return {field->get_full_name(), field->get_control_index(control)};
}

// Resolves the name against the form as it is now. The field may have disappeared or lost controls
// since NameOf ran, so the field count and the index range are checked before anything is fetched.
CRF_Widget* WidgetNamed(CRF_Document* document, const WidgetName& name) {
  CRF_InterForm* form = document ? document->GetInterForm(0) : nullptr;
  pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
  if (!pdfForm || name.field.is_empty() || pdfForm->count_fields(name.field) == 0) return nullptr;
  pdf_formfield* field = pdfForm->get_field(0, name.field);
  if (!field || name.control < 0 || name.control >= field->count_controls()) return nullptr;
  return form->GetWidget(field->get_control(name.control));
}

// Runs `jump` on the document once the current event is done, unless the
// view's widget, the reader's hold on the document or the widget is gone.
template <typename Jump>
void PostToView(CRF_Annot* annot, Jump jump) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  QWidget* canvas = view ? view->GetWidget() : nullptr;
  if (!reader || !canvas) return;
  // An annotation that isn't a form widget gives an empty name here, so its timer still fires but
  // the jump isn't run.
  const WidgetName from = NameOf(dynamic_cast<CRF_Widget*>(annot));
  QPointer<QWidget> guard(canvas);
  // With the canvas as context object, Qt drops the call if the canvas is destroyed first. The
  // reader is asked whether it still holds the document before the document pointer is used.
  QTimer::singleShot(0, canvas, [guard, reader, document, view, from, jump] {
    // The canvas owns nothing of the reader, but lives inside its window.
    if (!guard || reader->IndexOfDocument(document) < 0 || document->GetDocView() != view) return;
    if (CRF_Widget* widget = WidgetNamed(document, from)) jump(document, widget);
  });
}

class FormFieldNavigator final : public IMW_FieldNavigator {
 public:
  void JumpToTabWidget(CRF_Annot* annot, bool previous) override {
    PostToView(annot, [previous](CRF_Document* document, CRF_Widget* widget) {
      CRF_InterForm* form = document->GetInterForm(0);
      if (!form) return;
      CRF_Widget* next = previous ? form->GetPrevTabWidget(widget) : form->GetNextTabWidget(widget);
      // A tab order that leads back to the same widget, as with a single field, causes no jump.
      if (next && next != widget) document->GotoAnnot(next);
    });
  }
  void GotoTabTarget(CRF_Annot* annot) override {
    PostToView(annot, [](CRF_Document* document, CRF_Widget* widget) {
      const vl_widestring target = widget->GetTabTarget();
      if (!target.is_empty()) document->GotoField(target);
    });
  }
};

}  // namespace

IMW_FieldNavigator* MW_FormFieldNavigator() {
  static FormFieldNavigator navigator;
  return &navigator;
}

void MW_SetFieldNavigator(IMW_FieldNavigator* navigator) { g_navigator = navigator; }
IMW_FieldNavigator* MW_GetFieldNavigator() { return g_navigator; }

void MW_SetClock(MW_DateSource date, MW_TimeSource time) {
  g_date = date;
  g_time = time;
}

// Each source is replaced on its own: MW_SetClock(f, nullptr) fixes the date while the time still
// follows RF_CurrentQTime.
QDate MW_Today() { return g_date ? g_date() : RF_CurrentQDate(); }
QTime MW_Now() { return g_time ? g_time() : RF_CurrentQTime(); }
