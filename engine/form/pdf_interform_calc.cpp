// Calculation order, required fields and certification permissions.
#include "engine/form/pdf_interform.h"

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_metadata.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Reads the certification signature's DocMDP transform as a permission mask or a level, keeps the
// form's "CO" array, and looks for a required field that is still empty. pdf_get_doc_mdp_info
// takes the signature from the catalog and passes it to pdf_get_doc_mdp_permissions for the mask.
// add_to_calc_order asks find_field_in_calc_order first, so a listed field is not added twice, and
// it gives the field dictionary an object number before it refers to it.
constexpr int32_t permissions_level3 = -1033;  // 0x8 and 0x400 cleared
constexpr int32_t permissions_level2 = -1065;  // also 0x20
constexpr int32_t permissions_level1 = -1321;  // also 0x100

// The certification signature: the catalog's "Perms" "DocMDP".
pdf_object_dictionary* doc_mdp_of(pdf_document* document) {
  pdf_object_dictionary* root = document ? document->get_root() : nullptr;
  pdf_object_dictionary* perms = pdf_object::get_dict(pdf_object_dictionary::get_element(root, "Perms"));
  return pdf_object::get_dict(pdf_object_dictionary::get_element(perms, "DocMDP"));
}

}  // namespace

// The lowest P among the DocMDP entries wins, starting from 3: entries with P 3 and P 2 give level
// 2 and so -1065. No "Reference" array, or none with DocMDP, gives the level 3 mask.
int32_t pdf_get_doc_mdp_permissions(const pdf_object_dictionary* signature) {
  pdf_object_array* references = pdf_as_array(pdf_object_dictionary::get_element_value(signature, "Reference"));
  if (pdf_object_array::get_count(references) == 0) return permissions_level3;
  int32_t level = 3;
  for (int32_t i = 0; i < pdf_object_array::get_count(references); ++i) {
    // Only dictionaries stored in the array count; a reference is not followed.
    pdf_object_dictionary* reference = pdf_as_dictionary(pdf_object_array::get_element(references, i));
    if (!reference) continue;
    pdf_object* method = pdf_object_dictionary::get_element_value(reference, "TransformMethod");
    if (pdf_as_name(method) && pdf_object::get_string(method).view() == vl_bytestring_view("DocMDP")) {
      pdf_object_dictionary* params =
          pdf_object::get_dict(pdf_object_dictionary::get_element(reference, "TransformParams"));
      pdf_object* p = pdf_object_dictionary::get_element_value(params, "P");
      // A missing P counts as level 2, the default of the PDF standard.
      const int32_t wanted = p ? pdf_object::get_integer(p) : 2;
      if (wanted < level) level = wanted;
    }
  }
  if (level >= 3) return permissions_level3;
  // A P below 1 ends here too and gets the level 1 mask.
  return level == 2 ? permissions_level2 : permissions_level1;
}

// The same search as in pdf_get_doc_mdp_permissions, but it returns the level, held within 1..3,
// and resolves references on the way, so an entry stored as an indirect object counts here.
int32_t GetDocMDPPermissions(const pdf_object_dictionary* signature) {
  pdf_object_array* references = pdf_as_array(pdf_object_dictionary::get_element_value(signature, "Reference"));
  int32_t level = 3;
  for (int32_t i = 0; i < pdf_object_array::get_count(references); ++i) {
    pdf_object_dictionary* reference = pdf_as_dictionary(pdf_object_array::get_element_value(references, i));
    if (!reference) continue;
    pdf_object* method = pdf_object_dictionary::get_element_value(reference, "TransformMethod");
    if (!pdf_as_name(method) || pdf_object::get_string(method).view() != vl_bytestring_view("DocMDP")) continue;
    pdf_object_dictionary* params =
        pdf_object::get_dict(pdf_object_dictionary::get_element_value(reference, "TransformParams"));
    pdf_object* p = pdf_object_dictionary::get_element_value(params, "P");
    const int32_t wanted = p ? pdf_object::get_integer(p) : 2;
    if (wanted < level) level = wanted;
  }
  // A P outside 1..3 names no level: below 1 is taken as the strictest.
  return level < 1 ? 1 : level;
}

bool pdf_get_doc_mdp_info(pdf_document* document, vl_widestring& signer, vl_widestring& rzbh,
                          vl_bytestring& signing_time, int32_t& permissions) {
  // Without a signature the outputs keep what the caller had in them.
  pdf_object_dictionary* signature = doc_mdp_of(document);
  if (!signature) return false;
  pdf_metadata metadata;
  metadata.load_from_document(document);
  // Cleared first because the result of the lookup is ignored: old text of the caller must not
  // pass for metadata.
  rzbh = vl_widestring();
  (void)metadata.get_string("RZBH", rzbh);
  signer = pdf_object_dictionary::get_unicode_text(signature, "Name");
  signing_time = pdf_object_dictionary::get_string(signature, "M");
  permissions = pdf_get_doc_mdp_permissions(signature);
  return true;
}

// Compares dictionaries by identity, not by field name, and returns the first match.
int32_t pdf_interform::find_field_in_calc_order(const pdf_formfield* field) const {
  const pdf_object_dictionary* target = field ? field->get_field_dict() : nullptr;
  if (!target || !acroform_) return -1;
  pdf_object_array* order = pdf_as_array(pdf_object_dictionary::get_element_value(acroform_, "CO"));
  for (int32_t i = 0; i < pdf_object_array::get_count(order); ++i)
    if (pdf_object::get_dict(pdf_object_array::get_element(order, i)) == target) return i;
  return -1;
}

int32_t pdf_interform::add_to_calc_order(pdf_formfield* field) {
  if (!field || !field->get_field_dict()) return -1;
  const int32_t found = find_field_in_calc_order(field);
  // A field already listed returns before set_changed, so the form is not marked as changed.
  if (found >= 0) return found;
  pdf_object_dictionary* dict = field->get_field_dict();
  // "CO" holds references: a field dictionary that is not yet an object of
  // the document becomes one.
  if (dict->objnum == 0) {
    // A direct dictionary with a parent belongs to that container and cannot be registered as an
    // object of its own.
    if (dict->parent || !document_) return -1;
    vl_lock_guard guard(document_->get_lock());
    if (document_->add_indirect_object(dict) == 0) return -1;
  }
  set_changed();
  init_form_dict(acroform_, document_);
  // init_form_dict may have to supply the form dictionary, so the test comes after it.
  if (!acroform_) return -1;
  pdf_object_array* order = pdf_as_array(pdf_object_dictionary::get_element_value(acroform_, "CO"));
  if (!order) {
    order = pdf_new_array();
    if (!order || !pdf_object_dictionary::set_at(acroform_, "CO", order)) return -1;
  }
  if (!pdf_object_array::add_reference(order, document_, dict->objnum)) return -1;
  // The new entry is the last one: with three fields listed before, the result is 3.
  return pdf_object_array::get_count(order) - 1;
}

// Returns the first match in the form's own order, whatever the order of the list passed in. Null
// means that nothing was found, but also that the fields could not be collected.
pdf_formfield* pdf_interform::check_required_fields(const pdf_field_list* fields) const {
  pdf_field_list all;
  if (!collect_fields(all)) return nullptr;
  vl_map_ptr_to_ptr listed;
  if (fields) {
    for (pdf_formfield* f : *fields)
      if (f && !listed.set_at(f, f)) return nullptr;
  }
  for (pdf_formfield* field : all) {
    if (!field) continue;
    const int32_t kind = field->get_kind();
    if (kind == pdf_formfield::kind_push_button || kind == pdf_formfield::kind_check_box ||
        kind == pdf_formfield::kind_list_box)
      continue;
    const uint32_t flags = field->get_field_flags();
    if (flags & 0x4u) continue;
    void* seen = nullptr;
    // A null list puts no limit on the search; otherwise fields outside it are passed over.
    if (fields && !listed.lookup(field, seen)) continue;
    if ((flags & 0x2u) && field->is_own_value_empty()) return field;
  }
  return nullptr;
}
