// Review signing: the entry operation after the review tool's drag, and the
// new widget's review entries, border, colours, quadrilaterals, callout,
// rectangle and "RD".
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_tools.h"

namespace {

// Finds the widget by identity: the control's dictionary must be the very object an annotation
// holds, so an equal copy does not match. Pages whose list PeekPageAnnotList does not give are
// skipped, so a widget there yields null, as does a null control or document, or a matching
// annotation that is no CRF_Widget.
CRF_Widget* WidgetOfControl(CRF_Document* document, pdf_formcontrol* control) {
  pdf_object_dictionary* dict = control ? control->get_widget() : nullptr;
  for (int i = 0; document && dict && i < document->GetPageCount(); ++i) {
    CRF_PageAnnotList* page = document->PeekPageAnnotList(i);
    if (!page) continue;
    for (CRF_Annot* annot : page->GetAnnots())
      if (annot && annot->GetAnnotDict() == dict) return dynamic_cast<CRF_Widget*>(annot);
  }
  return nullptr;
}

}  // namespace

// Gathers the drag's result into sign options, lets the sign dialog complete them and hands them
// to SignWithOptions. Each unmet precondition, and a dialog result other than 1, returns 0 before
// any signing starts.
int CSG_Module::ReviewSign(CRF_PageView* view, const vl_float_point& pick, const vl_float_rect& box,
                           pdf_formcontrol* reviewed, const std::vector<SG_Quad>& quads) {
  CRF_Document* document = view && view->pageList ? view->pageList->GetDocument() : nullptr;
  if (!reviewed || !document) return 0;
  CRF_Widget* widget = WidgetOfControl(document, reviewed);
  if (!widget) return 0;
  CRF_SealStore* store = reader->GetCertificateStore();
  if (!store) return 0;
  // The load hook has to run before the names are tested, or a store it fills would still count as
  // empty here.
  if (RF_GetSealStoreHooks().load) RF_GetSealStoreHooks().load(store);
  if (store->GetNames().empty()) return 0;
  CSG_SignOptions options;
  options.document = document;
  options.pickPoint = pick;
  options.reviewedWidget = widget;
  options.reviewedFormat = widget->GetDateTimeFormat();
  options.quadPoints = quads;
  options.rect = box;
  options.pageMatrix = view->GetPageMatrix();
  if (!SG_GetDialogHooks().run || SG_GetDialogHooks().run(SG_DIALOG_SIGN, options, this, nullptr) != 1) return 0;
  // The appearance is not set above, so the last argument reflects what the options hold once the
  // dialog has run.
  return SignWithOptions(view, nullptr, options, options.appearance != nullptr);
}

// A null entry, or one whose widget is no CRF_Widget, falls through the casts to a null dictionary
// and leaves everything untouched.
void CSG_Module::SetUpReviewWidget(CSG_Signature* entry, const CSG_SignOptions& options) {
  auto* widget = dynamic_cast<CRF_Widget*>(entry ? entry->GetWidget() : nullptr);
  pdf_object_dictionary* dict = widget ? widget->GetAnnotDict() : nullptr;
  if (!dict) return;
  if (options.reviewedWidget && options.reviewedWidget->GetFormControl())
    widget->SetReviewedField(options.reviewedWidget->GetFormControl()->get_field());
  // Set before the callout is laid out, because the knee distance below is computed from the
  // border width.
  widget->SetBorderWidthOne();
  if (!noBorderColor) widget->SetBorderColor(borderColor);
  widget->SetDAFillColor(textColor);
  if (!options.quadPoints.empty()) {
    const SG_Quad& first = options.quadPoints.front();
    // Starts as an empty rectangle on the first quad's first point; front() is valid only because
    // of the emptiness test above.
    vl_float_rect bounds(first.v[0], first.v[0], first.v[1], first.v[1]);
    std::vector<float> numbers;
    RF_QuadsToRect(options.quadPoints, bounds, nullptr, &numbers);
    (void)pdf_object_dictionary::set_at_rect(dict, "QuadRect", bounds);
    pdf_object_array* points = pdf_new_array();
    for (float v : numbers) (void)pdf_object_array::add_number(points, v);
    (void)pdf_object_dictionary::set_at(dict, "QuadPoints", points);
  }
  const vl_float_rect& box = options.rect;
  const float w = static_cast<float>(widget->GetBorderArrayWidth());
  vl_float_point knee, attach;
  // With a border width of 1 the distance passed is 2 * 1 + 10 = 12.
  RF_GetCalloutKnee(options.pickPoint, box, 2 * w + 10, knee, attach);
  widget->SetCalloutLine(options.pickPoint, knee, attach);
  const vl_float_rect rect = widget->GetCalloutRect(box);
  (void)pdf_object_dictionary::set_at_rect(dict, "Rect", rect);
  pdf_object_array* rd = pdf_new_array();
  // Insets from "Rect" to the text box, in the order left, bottom, right, top. A box from (100,
  // 200) to (180, 240) in a rectangle from (60, 150) to (182, 242) gives 40, 50, 2, 2; a box edge
  // outside the rectangle gives 0, not a negative inset.
  for (float v : {box.left - rect.left, box.bottom - rect.bottom, rect.right - box.right, rect.top - box.top})
    (void)pdf_object_array::add_number(rd, std::max(0.0f, v));
  (void)pdf_object_dictionary::set_at(dict, "RD", rd);
  widget->SetDAStrokeColor(strokeColor);
}
