// Signature fields made and removed through the list: a new field's widget
// on its page and in the form, the removal of a widget with its field and
// objects, and going to a widget.
#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

// Bounds the walks up the "Parent" chain in CreateWidget and Clear, so a chain that loops back on
// itself ends after 32 steps instead of never.
constexpr int kMaxDepth = 32;

bool SetName(pdf_object_dictionary* dict, const vl_widestring& name) {
  return pdf_object_dictionary::set_at_string(dict, "T", pdf_encode_text(name.c_str(), name.get_length()));
}

// Elements are compared by the address of the dictionary they lead to, so another dictionary with
// equal content does not match. The result is the first position, or -1 when there is none.
int32_t IndexIn(const pdf_object_array* array, const pdf_object_dictionary* dict) {
  for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i)
    if (pdf_object::get_dict(pdf_object_array::get_element_value(array, i)) == dict) return i;
  return -1;
}

// Refers to `child` from the array unless an element already does.
bool AddOnce(pdf_object_array* array, pdf_document* pdf, pdf_object_dictionary* child) {
  // An element is written as a reference, which needs an object number; a dictionary without one
  // (objnum 0) is refused. True also means that the array already held the child, so a repeated
  // call adds no duplicate.
  if (!array || !child || !child->objnum) return false;
  return IndexIn(array, child) >= 0 || pdf_object_array::add_reference(array, pdf, child->objnum);
}

// A value of another type under the key is replaced by the new array. The result is null when the
// array could not be made or stored, a case AddOnce accepts.
pdf_object_array* ArrayAt(pdf_object_dictionary* dict, const char* key) {
  if (pdf_object_array* array = pdf_as_array(pdf_object_dictionary::get_element_value(dict, key))) return array;
  pdf_object_array* made = pdf_new_array();
  return made && pdf_object_dictionary::set_at(dict, key, made) ? made : nullptr;
}

}  // namespace

// Builds a single dictionary that is both field and widget, with no name, page or rectangle yet;
// CreateWidget adds the name and the page. When a step fails widgetDict is not set, and
// AddNewSignature turns such an entry away.
CSG_Signature::CSG_Signature(CRF_Document* document) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* dict = pdf ? pdf_new_dictionary() : nullptr;
  if (!dict) return;
  (void)pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("Annot"));
  (void)pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Widget"));
  (void)pdf_object_dictionary::set_at_name(dict, "FT", vl_bytestring("Sig"));
  (void)pdf_object_dictionary::set_at(dict, "MK", pdf_new_dictionary());
  (void)pdf_object_dictionary::set_at_integer(dict, "F", 4);
  // Numbered under the table's own lock.
  if (pdf->add_indirect_object(dict) == 0) {
    // The document took no ownership of an object it did not number, so it is freed here.
    pdf_object::destroy(dict);
    return;
  }
  widgetDict = dict;
}

// The field must already be an indirect object, since "Kids" and "Fields" refer to it by number.
// Without a page argument the page is worked out from the field itself. A null result does not
// mean an untouched field: a new "T" or "P" written before the failure stays.
CRF_Annot* CSG_SignatureList::CreateWidget(pdf_object_dictionary* field, CRF_PageAnnotList* page) {
  pdf_interform* form = GetInterForm();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!form || !pdf || !field || !field->objnum) return nullptr;
  // A unique name: "Signature<n>" without "T", "T<n>" when the name is taken.
  if (!pdf_object_dictionary::key_exist(field, "T")) {
    SetName(field, MakeUniqueName(vl_widestring()));
  } else if (form->count_fields(pdf_formfield::get_full_name(field)) > 0) {
    // The name is tested before load_field puts this field into the form, so the count covers the
    // other fields and not this one.
    SetName(field, MakeUniqueName(pdf_object_dictionary::get_unicode_text(field, "T")));
  }
  if (page) {
    pdf_page* engine = page->GetPage();
    if (!engine || !engine->dictionary) return nullptr;
    (void)pdf_object_dictionary::set_at_reference(field, "P", pdf, engine->dictionary->objnum);
  } else {
    const int index = pdf_sigfield(field).get_page_index(pdf);
    page = index >= 0 && index < document->GetPageCount() ? document->GetPageAnnotList(index) : nullptr;
    if (!page) return nullptr;
  }
  // The same dictionary is passed twice because it serves as the field and as its own widget.
  pdf_formcontrol* control = form->load_field(field, field);
  if (!control) return nullptr;
  // Every level refers to the next one down; the top one is in "Fields".
  pdf_object_dictionary* child = field;
  // For a widget W under field F under field G, W is entered in the "Kids" of F, F in those of G,
  // and the loop leaves `child` at G, which then goes into "Fields". A field without a parent goes
  // there itself. A dictionary that names itself as parent ends the walk at once.
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    pdf_object_dictionary* parent = pdf_object::get_dict(pdf_object_dictionary::get_element_value(child, "Parent"));
    if (!parent || parent == child) break;
    AddOnce(ArrayAt(parent, "Kids"), pdf, child);
    child = parent;
  }
  AddOnce(ArrayAt(form->get_acroform(), "Fields"), pdf, child);
  page->LoadAnnots();
  CRF_Annot* annot = page->AddAnnotFromDict(field);
  if (!annot) {
    // Taken out of the form again, "Fields" included.
    pdf_formcontrol* loaded = form->get_control(field);
    form->delete_control(loaded);
    return nullptr;
  }
  // The widget turns with its page.
  if (pdf_page* engine = page->GetPage()) {
    // "Rotate" may be inherited from the page tree, so it is asked for as a page attribute and not
    // read from the page dictionary. A page turned by 90 gives "R" 90 in "MK"; a page without a
    // numeric value leaves "R" alone.
    const pdf_object* rotate = engine->get_page_attr("Rotate");
    if (rotate && pdf_object::get_direct(rotate) && pdf_object::get_direct(rotate)->type == pdf_type_number) {
      pdf_object_dictionary* mk = pdf_object::get_dict(pdf_object_dictionary::get_element_value(field, "MK"));
      if (!mk && (mk = pdf_new_dictionary()) && !pdf_object_dictionary::set_at(field, "MK", mk)) mk = nullptr;
      if (mk) (void)pdf_object_dictionary::set_at_integer(mk, "R", pdf_object::get_integer(rotate));
    }
  }
  // Comes after "R" is set, so that the appearance is rebuilt with the rotation in place; the
  // forms cached from before are dropped last.
  if (auto* widget = dynamic_cast<CRF_Widget*>(annot)) widget->ResetFieldAppearance(nullptr, false);
  if (pdf_annot* engineAnnot = annot->GetPDFAnnot()) engineAnnot->clear_cached_forms();
  return annot;
}

// Takes an entry whose widgetDict is set and not yet a key of this list. On failure the list and
// the entry's link to it are unchanged. The full name is read only after CreateWidget, which may
// have renamed the field, and the signed state is updated once the entry is in both `entries` and
// `order`.
CRF_Annot* CSG_SignatureList::AddNewSignature(CSG_Signature* entry, CRF_PageAnnotList* page) {
  if (!entry || !entry->widgetDict || entries.contains(entry->widgetDict)) return nullptr;
  CRF_Annot* annot = CreateWidget(entry->widgetDict, page);
  if (!annot) return nullptr;
  if (document) document->MarkModified();
  entry->list = this;
  entry->fullName = pdf_formfield::get_full_name(entry->widgetDict);
  entries.insert(entry->widgetDict, entry);
  order.append(entry->widgetDict);
  UpdateSignedState(entry);
  return annot;
}

// Everything needed from the annotation is fetched first, because it is not touched again once the
// page list has removed it. Without a form or a control only the page part is done.
void CSG_SignatureList::DeleteWidget(CRF_Annot* annot) {
  CRF_Document* owner = annot ? annot->GetDocument() : nullptr;
  pdf_object_dictionary* widget = annot ? annot->GetAnnotDict() : nullptr;
  CRF_PageAnnotList* page = annot ? annot->GetPageAnnotList() : nullptr;
  CRF_InterForm* interForm = owner ? owner->GetInterForm() : nullptr;
  pdf_interform* form = interForm ? interForm->GetPDFInterForm() : nullptr;
  if (!widget) return;
  // The page list also clears hover and focus of the annotation.
  if (page) page->RemoveAnnot(annot);
  pdf_formcontrol* control = form ? form->get_control(widget) : nullptr;
  if (!control) return;
  pdf_formfield* field = control->get_field();
  if (field && field->count_controls() > 1) {
    // One of several widgets: its "Kids" element and, for check boxes and
    // radio buttons, its export value go with it.
    pdf_object_dictionary* fieldDict = field->get_field_dict();
    // The control's position has to be found while the control is still in the field, so this
    // whole block runs before delete_control. "Opt" runs parallel to the controls: with three
    // buttons and "Opt" [a b c], removing the one at index 1 leaves [a c].
    int32_t index = -1;
    for (int32_t i = 0; i < field->count_controls(); ++i)
      if (field->get_control(i) == control) index = i;
    const int32_t kind = field->get_kind();
    if (index >= 0 && (kind == pdf_formfield::kind_check_box || kind == pdf_formfield::kind_radio_button)) {
      // The export values may sit on the field itself or one level up, on its parent.
      pdf_object_dictionary* holder = pdf_object_dictionary::key_exist(fieldDict, "Opt")
                                          ? fieldDict
                                          : pdf_object::get_dict(pdf_object_dictionary::get_element_value(fieldDict, "Parent"));
      pdf_object_array* options = pdf_as_array(pdf_object_dictionary::get_element_value(holder, "Opt"));
      if (options && index < pdf_object_array::get_count(options)) pdf_object_array::remove_at(options, index);
    }
    pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(fieldDict, "Kids"));
    const int32_t at = IndexIn(kids, widget);
    if (at >= 0) pdf_object_array::remove_at(kids, at);
    pdf_object::set_modified(fieldDict);
  }
  form->delete_control(control);
  form->set_changed();
}

// Hands back the same entry, detached and without a widget, and does not free it; null means that
// it was not in this list and nothing was changed.
CSG_Signature* CSG_SignatureList::RemoveSignature(CSG_Signature* entry) {
  if (!entry || !entry->widgetDict || !entries.contains(entry->widgetDict)) return nullptr;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* widget = entry->widgetDict;
  const uint32_t widgetNumber = widget->objnum;
  // The field above a widget of its own goes when this was its only control.
  pdf_interform* form = GetInterForm();
  pdf_formcontrol* control = form ? form->get_control(widget) : nullptr;
  pdf_formfield* field = control ? control->get_field() : nullptr;
  pdf_object_dictionary* fieldDict = field ? field->get_field_dict() : nullptr;
  // Kept as a number because the field may be gone by the time it is used. Widget 12 under field 9
  // as its only control removes both objects; with a second control field 9 stays, and when field
  // and widget are one dictionary the value is 0, so it is not deleted twice.
  const uint32_t fieldNumber =
      field && field->count_controls() == 1 && fieldDict && fieldDict != widget ? fieldDict->objnum : 0;
  CRF_Annot* annot = entry->GetWidget();
  RemoveEntry(entry);
  if (annot) {
    DeleteWidget(annot);
  } else if (control) {
    form->delete_control(control);  // the widget was on no loaded page
  }
  // The wrapper and the value go before the dictionaries they point into.
  entry->signatureDict.reset();
  entry->widgetDict = nullptr;
  if (pdf) {
    if (widgetNumber) pdf->delete_indirect_object(widgetNumber);
    if (fieldNumber) pdf->delete_indirect_object(fieldNumber);
  }
  return entry;
}

// The widget is selected even when the document has no view to scroll. The rectangle is normalized
// first, so left and top name the proper corner even if "Rect" lists its corners in reverse.
void CSG_Signature::GoToWidget() {
  CRF_Document* document = GetDocument();
  CRF_Annot* widget = GetWidget();
  if (!document || !widget) return;
  document->SelectAnnot(widget);
  if (CRF_DocView* view = document->GetDocView()) {
    vl_float_rect rect;
    widget->GetRect(rect);
    rect.normalize();
    view->GoToPagePosition(GetPageIndex(), rect.left, rect.top);
  }
}

// Returns the field to its unsigned state. The level is read and the fields are unlocked before
// dict->Clear(), while the value they belong to still exists. Does nothing for a field without a
// value.
void CSG_Signature::Clear() {
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  CSG_SignatureDict* dict = GetSignatureDict();
  if (!document || !pdf || !widgetDict || !dict || !dict->value) return;
  // What this signature's level took away comes back first.
  const int level = GetDocMDPPermissions(dict->value);
  // Level 2 gives back the bits of level 3 plus 0x20, and any other level 0x100 on top of that.
  // This is only a step on the way: when there is a list, the permissions it reports at the end
  // replace the result, so the other signatures still count.
  const uint32_t restored = level == 3 ? 0x408u : level == 2 ? 0x428u : 0x528u;
  document->SetPermissions(document->GetPermissions() | restored);
  UnlockFields();
  dict->Clear();
  signatureDict.reset();
  // The signed appearance and its stream go.
  if (pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widgetDict, "AP"))) {
    const pdf_object* normal = pdf_object_dictionary::get_element_value(ap, "N");
    // Only a single stream is deleted as an object, and its number is taken before "N" is removed.
    // A dictionary of states under "N" just loses its entry.
    const uint32_t normalNumber = normal && normal->type == pdf_type_stream ? normal->objnum : 0;
    pdf_object_dictionary::remove_at(ap, "N");
    if (normalNumber) pdf->delete_indirect_object(normalNumber);
  }
  pdf_object_dictionary::remove_at(widgetDict, "AP");
  // Read-only (inherited value) and Locked are cleared.
  int32_t fieldFlags = 0;
  // The nearest level with "Ff" decides, and the result is written to the widget itself, which
  // overrides the parent without changing it. An inherited 3 becomes 2 on the widget. In the same
  // way an "F" of 132 becomes 4.
  const pdf_object_dictionary* level_dict = widgetDict;
  for (int depth = 0; level_dict && depth < kMaxDepth; ++depth) {
    if (const pdf_object* flags = pdf_object_dictionary::get_element_value(level_dict, "Ff")) {
      fieldFlags = pdf_object::get_integer(flags);
      break;
    }
    level_dict = pdf_object::get_dict(pdf_object_dictionary::get_element_value(level_dict, "Parent"));
  }
  (void)pdf_object_dictionary::set_at_integer(widgetDict, "Ff", fieldFlags & ~1);
  (void)pdf_object_dictionary::set_at_integer(widgetDict, "F",
                                              pdf_object_dictionary::get_integer(widgetDict, "F") & ~0x80);
  pdf_object::set_modified(widgetDict);
  if (list && list->active) list->UpdateSigFlags(this);
  // An empty signature field has no appearance of its own: the widget
  // handler draws it. Only the cached forms of the old one are dropped.
  if (CRF_Annot* annot = GetWidget())
    if (pdf_annot* engineAnnot = annot->GetPDFAnnot()) engineAnnot->clear_cached_forms();
  if (list) document->SetPermissions(list->GetPermissions());
  document->MarkModified();
}
