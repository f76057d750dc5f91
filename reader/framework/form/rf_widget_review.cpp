// Review signatures: what the private "REVIEW" entry of a signature field
// says it covers, one reviewed field of this document or a list of review
// entries.
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_widget.h"

namespace {

// Reads and writes the "REVIEW" entry of a field's private dictionary, where the type of the
// stored object decides the kind of review: a dictionary or stream stands for one reviewed field,
// an array for a list. The queries fetch the entry through one helper, which resolves a reference
// and gives null for a missing field or private dictionary. Setting a reviewed field stores a
// reference to its dictionary, and reading it back goes through that dictionary's full name to the
// form's field.
pdf_object* ReviewEntry(pdf_formfield* field) {
  pdf_object_dictionary* own = field ? field->get_private_dict() : nullptr;
  return own ? pdf_object::get_direct(pdf_object_dictionary::get_element(own, "REVIEW")) : nullptr;
}

}  // namespace

bool CRF_Widget::IsSingleFieldReview() {
  pdf_object* entry = ReviewEntry(GetField());
  return entry && (entry->type == pdf_type_dictionary || entry->type == pdf_type_stream);
}

bool CRF_Widget::IsMultiFieldReview() { return GetReviewList() != nullptr; }

bool CRF_Widget::IsReviewSignature() { return IsSingleFieldReview() || IsMultiFieldReview(); }

pdf_object_array* CRF_Widget::GetReviewList() { return pdf_as_array(ReviewEntry(GetField())); }

// Null when the entry is an array or absent, or when the widget has no control or form to search.
pdf_formfield* CRF_Widget::GetReviewedField() {
  pdf_formcontrol* control = GetFormControl();
  pdf_object_dictionary* reviewed = IsSingleFieldReview() ? pdf_object::get_dict(ReviewEntry(GetField())) : nullptr;
  pdf_interform* form = control ? control->get_interform() : nullptr;
  if (!reviewed || !form) return nullptr;
  const vl_widestring name = pdf_formfield::get_full_name(reviewed);
  return form->get_field(0, name);
}

vl_widestring CRF_Widget::GetReviewFieldNames() {
  vl_widestring names;
  pdf_object_array* list = GetReviewList();
  for (int32_t i = 0; i < pdf_object_array::get_count(list); ++i) {
    const vl_widestring name = pdf_private_dict::get_text(pdf_object_array::get_dict(list, i), "Name");
    if (name.is_empty()) continue;
    // The separator goes in front of every name but the first, and nameless entries are skipped
    // before it, so "A", "", "B" gives "A;B".
    if (!names.is_empty()) names += vl_widestring_view(u";");
    names += name.view();
  }
  return names;
}

void CRF_Widget::SetReviewedField(pdf_formfield* reviewed) {
  pdf_formcontrol* control = GetFormControl();
  pdf_formfield* field = GetField();
  if (!field) return;
  if (!reviewed) {
    pdf_object_dictionary* own = field->get_private_dict();
    if (own && pdf_object_dictionary::key_exist(own, "REVIEW")) (void)pdf_object_dictionary::remove_at(own, "REVIEW");
    return;
  }
  pdf_object_dictionary* target = reviewed->get_field_dict();
  pdf_interform* form = control->get_interform();
  pdf_document* document = form ? form->get_document() : nullptr;
  // A reference needs the reviewed field's own object.
  if (!target || !target->objnum || !document) return;
  // Asked for only after the checks above, so a target that can't be referenced leaves the old
  // entry as it was.
  pdf_object_dictionary* own = field->get_or_create_private_dict();
  if (own) (void)pdf_object_dictionary::set_at_reference(own, "REVIEW", document, target->objnum);
}
