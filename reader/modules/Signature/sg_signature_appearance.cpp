#include "reader/modules/Signature/sg_signature_appearance.h"

#include <cmath>
#include <memory>

#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_generator.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"
#include "reader/modules/Signature/sg_file_status.h"

QWidget* CSG_FlexiblePreviewOwner::GetWidget() {
  CRF_DocView* view = pageView ? pageView->GetDocView() : nullptr;
  return view ? view->GetWidget() : nullptr;
}

namespace {

// The quarter turns, 0 to 3, the appearance is drawn through: the widget's
// own rotation ("MK" "R") when it has one, else its page's, so that what the
// page shows reads as upright as the preview of the displayed page.
int Quarters(pdf_interform* form, CRF_Annot* annot) {
  pdf_object_dictionary* widget = annot ? annot->GetAnnotDict() : nullptr;
  int degrees = 0;
  pdf_object_dictionary* mk = widget ? pdf_object_dictionary::get_dict(widget, "MK") : nullptr;
  if (mk && pdf_object_dictionary::key_exist(mk, "R")) {
    pdf_formcontrol* control = form ? form->get_control(widget) : nullptr;
    degrees = control ? control->get_rotation() % 360 : 0;
  } else {
    // The page shown, else the page the widget names.
    const pdf_object* rotate = nullptr;
    if (pdf_page* page = annot ? annot->GetPage() : nullptr) rotate = page->get_page_attr("Rotate");
    else if (widget) rotate = RF_GetInheritedPageAttr(pdf_object_dictionary::get_dict(widget, "P"), "Rotate");
    rotate = pdf_object::get_direct(rotate);
    if (rotate && rotate->type == pdf_type_number) degrees = pdf_object::get_integer(rotate) % 360;
  }
  return ((degrees / 90) % 4 + 4) % 4;
}

vl_float_rect AtOrigin(const vl_float_rect& r, bool swap) {
  const float w = std::fabs(r.right - r.left), h = std::fabs(r.top - r.bottom);
  return swap ? vl_float_rect(0, h, 0, w) : vl_float_rect(0, w, 0, h);
}

}  // namespace

CRF_SignaturePreview* CSG_SignatureAppearance::CreatePreview(ISG_AppearanceEntry& entry, CRF_PageView* pageView,
                                                           pdf_document* document, IRF_Module* module) {
  CRF_Annot* annot = entry.GetAnnot();
  if (!annot) return nullptr;
  vl_float_rect rect;
  if (entry.IsSingleFieldReview()) annot->GetInnerRect(rect);
  else annot->GetRect(rect);
  // The window is laid out upright: a widget turned a quarter shows it with
  // width and height exchanged, so the drawing fills its box.
  const bool swap = Quarters(entry.GetPDFInterForm(), annot) % 2 == 1;
  rect = AtOrigin(rect, swap);

  CRF_SignatureSettings& settings = entry.GetAppearanceSettings();
  settings.textColor = annot->GetDATextColor();
  auto preview = std::make_unique<CRF_SignaturePreview>(new CSG_FlexiblePreviewOwner(pageView), 1, document);
  if (!preview->Create(entry.GetAppearanceMode(module), settings.fontName, rect)) return nullptr;
  preview->ApplySettings(&settings);
  return preview.release();
}

int CSG_SignatureAppearance::BuildAppearance(ISG_AppearanceEntry& entry, IRF_Module* module,
                                             pdf_object_stream** sealMask, pdf_object_stream** hwReason) {
  if (sealMask) *sealMask = nullptr;
  if (hwReason) *hwReason = nullptr;
  CRF_Annot* annot = entry.GetAnnot();
  pdf_document* document = entry.GetPDFDocument();
  pdf_object_dictionary* widget = annot ? annot->GetAnnotDict() : nullptr;
  if (!widget || !document) return 0;
  vl_float_rect rect;
  annot->GetRect(rect);
  const bool review = entry.IsSingleFieldReview();

  // The preview first: without it the widget keeps the appearance it has.
  std::unique_ptr<CRF_SignaturePreview> preview(CreatePreview(entry, entry.GetPageView(), document, module));
  if (!preview || !preview->GetWindow()) return 0;

  // The stream of the new appearance.
  const vl_float_rect box(0, rect.right - rect.left, 0, rect.top - rect.bottom);
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return 0;
  (void)pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring(vl_bytestring_view("XObject")));
  (void)pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring(vl_bytestring_view("Form")));
  (void)pdf_object_dictionary::set_at_rect(dict, "BBox", box);
  pdf_object_dictionary* resources = pdf_new_dictionary();
  if (resources) {
    (void)pdf_object_dictionary::set_at(resources, "XObject", pdf_new_dictionary());
    (void)pdf_object_dictionary::set_at(dict, "Resources", resources);
  }
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  if (!stream) {
    pdf_object::destroy(dict);
    return 0;
  }
  dict->parent = stream;
  vl_bytestring data;
  if (review) {
    vl_bytestring marks;
    annot->BuildReviewContent(marks);
    data = vl_bytestring(vl_bytestring_view("\n"));
    data += marks.view();
  }
  (void)pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(data.c_str()), data.get_length(), false);
  const uint32_t objnum = document->add_indirect_object(stream);
  if (!objnum) return 0;

  // "AP" with the old "N" gone, or a new "AP".
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget, "AP");
  if (ap) {
    (void)pdf_object_dictionary::remove_at(ap, "N");
  } else {
    ap = pdf_new_dictionary();
    if (!ap || !pdf_object_dictionary::set_at(widget, "AP", ap)) return 0;
  }

  // Window space to form space: the widget's rotation, and for a review the
  // offset of the inner box (inside the border).
  pdf_interform* form = entry.GetPDFInterForm();
  const vl_matrix rotation = RF_MakeRotationMatrix(Quarters(form, annot) * 90, box);
  vl_matrix matrix = rotation;
  if (review) {
    vl_float_rect inner;
    annot->GetInnerRect(inner);
    inner.left -= rect.left, inner.right -= rect.left, inner.bottom -= rect.bottom, inner.top -= rect.bottom;
    const vl_float_rect upright = RF_TransformRect(rotation, inner);
    matrix = vl_matrix(1, 0, 0, 1, std::min(upright.left, upright.right), std::min(upright.bottom, upright.top));
    matrix.concat(rotation);
  }

  bool drawn = false;
  {
    auto xobject = std::make_unique<pdf_form_xobject>(document, nullptr, stream);
    xobject->parse_content(nullptr, nullptr, 0, 0);
    drawn = preview->GetWindow()->DrawToForm(xobject.get(), document, matrix, sealMask, hwReason);
    if (drawn) {
      pdf_content_generator generator(xobject.get());
      drawn = generator.generate_content();
    }
    xobject->release_objects();
  }
  (void)pdf_object_dictionary::set_at_reference(ap, "N", document, objnum);

  // The widget's "DA": the text colour and the window's font, by its name
  // in the form's default resources, at automatic size.
  if (pdf_formcontrol* control = form ? form->get_control(widget) : nullptr) {
    pdf_default_appearance da(control->get_default_appearance());
    const uint32_t c = preview->GetSettings().textColor;
    da.set_color(0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
    CRF_SignatureFontMap* map = preview->GetFontMap();
    if (pdf_font* font = map ? map->get_font(0) : nullptr) {
      vl_bytestring name;
      if (map->FindFontInDR(font, name) || map->AddFontToDR(font, name)) da.set_font(0, name);
    }
    control->set_default_appearance(da.get_text());
  }

  preview.reset();
  if (pdf_annot* engine = annot->GetPDFAnnot()) engine->clear_cached_forms();
  entry.MarkModified();
  return drawn ? 1 : 0;
}
