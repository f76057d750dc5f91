/*
 * Carries copied objects over to a target document by rewriting the references inside them.
 * update_reference walks arrays, dictionaries and stream dictionaries in place, and get_new_objnum
 * turns one source reference into a target number, cloning the named object when it is first met.
 * The two call each other, so one call can pull in a whole graph of objects. The shared map ends
 * that recursion and lets an object met again reuse its copy; it is keyed by source number alone,
 * so one map fits one source document.
 */
#include "engine/pdf/pdf_page_import.h"

#include "engine/base/vl_lock.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {

bool is_page_or_node(const pdf_object* object) {
  const pdf_object_dictionary* dict = pdf_as_dictionary(const_cast<pdf_object*>(object));
  if (!dict) return false;
  const vl_bytestring type = pdf_object_dictionary::get_string(dict, "Type");
  return type.equal("Page") || type.equal("Pages");
}

// A reference that names nothing in the target becomes a null object.
pdf_object* retarget_member(pdf_object* member, pdf_document* target, vl_map_ptr_to_ptr& map, bool& replace) {
  // The member cannot be swapped here, since only the caller knows its slot. A non-null result
  // therefore comes with replace set, and the caller must store it in the member's place.
  replace = false;
  pdf_object_reference* ref = pdf_as_reference(member);
  if (!ref) {
    pdf_page_importer::update_reference(member, target, map);
    return nullptr;
  }
  // Must run before ref->holder is overwritten below, because the object is looked up through the
  // old holder.
  const uint32_t n = pdf_page_importer::get_new_objnum(target, ref, map);
  if (n == 0) {
    replace = true;
    return pdf_new_null();
  }
  ref->holder = target;
  ref->ref_objnum = n;
  pdf_object::set_modified(ref);
  return nullptr;
}

}  // namespace

bool pdf_page_importer::update_reference(pdf_object* object, pdf_document* target, vl_map_ptr_to_ptr& map) {
  if (!object) return true;
  switch (object->type) {
    case pdf_type_array: {
      auto* array = static_cast<pdf_object_array*>(object);
      for (int32_t i = 0; i < array->elements.get_size(); ++i) {
        pdf_object* element = array->elements[i];
        if (!element) continue;
        bool replace = false;
        pdf_object* null_object = retarget_member(element, target, map, replace);
        if (replace && null_object) {
          null_object->parent = array;
          array->elements[i] = null_object;
          // Released only after the slot points to the null object, so the array never holds a
          // freed element.
          pdf_object::release(element);
          pdf_object::set_modified(array);
        }
      }
      return true;
    }
    case pdf_type_dictionary: {
      auto* dict = static_cast<pdf_object_dictionary*>(object);
      int32_t pos = pdf_object_dictionary::get_start_position(dict);
      while (pos) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, pos, key, value);
        if (!value) continue;
        bool replace = false;
        pdf_object* null_object = retarget_member(value, target, map, replace);
        // Replacing a value keeps its place in the map; the walk goes on.
        if (replace && null_object) (void)pdf_object_dictionary::set_at(dict, key, null_object);
      }
      return true;
    }
    case pdf_type_stream:
      if (auto* dict = static_cast<pdf_object_stream*>(object)->dict) update_reference(dict, target, map);
      return true;
    case pdf_type_reference: {
      auto* ref = static_cast<pdf_object_reference*>(object);
      // A bare reference has no container in which a null could replace it, so a result of 0 is
      // written into the reference itself.
      const uint32_t n = get_new_objnum(target, ref, map);
      ref->holder = target;
      ref->ref_objnum = n;
      pdf_object::set_modified(ref);
      return true;
    }
    default:
      return true;
  }
}

uint32_t pdf_page_importer::get_new_objnum(pdf_document* target, pdf_object_reference* reference,
                                           vl_map_ptr_to_ptr& map) {
  if (!reference || !reference->holder || !target) return 0;
  const uint32_t source_number = reference->ref_objnum;
  pdf_object* resolved = reference->holder->get_indirect_object(source_number);
  if (!resolved) return 0;
  // Pages and page-tree nodes of another file name nothing in this one.
  if (is_page_or_node(resolved)) return 0;
  void* known = nullptr;
  // The map stores the target number directly as the pointer value: source 12 copied to target 40
  // is kept as 40. A stored 0 counts as unknown.
  if (map.lookup(pdf_indirect_objects::key_of(source_number), known) && known)
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(known));
  pdf_object* copy = pdf_object::clone(resolved, false);
  if (!copy) return 0;
  if (is_page_or_node(copy)) {
    pdf_object::destroy(copy);
    return 0;
  }
  uint32_t number = copy->objnum;
  if (number == 0) {
    // The lock covers only the adding. It is dropped before update_reference runs, which can come
    // back here and take it again.
    vl_lock_guard guard(target->get_lock());
    number = target->add_indirect_object(copy);
  }
  if (number == 0) {
    pdf_object::destroy(copy);
    return 0;
  }
  // Entered before the copy's own references are walked, so cycles end.
  if (!map.set_at(pdf_indirect_objects::key_of(source_number),
                  reinterpret_cast<void*>(static_cast<uintptr_t>(number)))) {
    return number;
  }
  update_reference(copy, target, map);
  return number;
}
