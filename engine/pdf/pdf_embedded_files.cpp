/*
 * Keeps the catalog's embedded files in a name tree, a tree whose leaves hold key/value pairs in
 * "Names" and whose inner nodes list "Kids". Listing flattens the tree in walk order; adding picks
 * an unused key, descends by "Limits" to one leaf and then widens the limits along the path;
 * removal finds a pair by its file dictionary and repairs the path from the leaf upwards. Listing,
 * descent and removal each carry a set of entered nodes and a depth bound, so a cyclic tree ends
 * the walk instead of looping. A change to a leaf must be followed by the matching "Limits" update
 * above it, because later insertions navigate by those ranges.
 */
#include "engine/pdf/pdf_embedded_files.h"

#include <new>

#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

// ---- pdf_name_list ------------------------------------------------------------------------------

bool pdf_name_list::add(const vl_widestring& text) {
  // The array hands out raw space, so the string is constructed in place, and clear() has to run
  // the destructors by hand.
  void* place = items.insert_space_at(items.get_size(), 1);
  if (!place) return false;
  new (place) vl_widestring(text);
  return true;
}

bool pdf_name_list::contains(vl_widestring_view text) const {
  for (int32_t i = 0; i < get_count(); ++i) {
    if (get_at(i).equal(text)) return true;
  }
  return false;
}

void pdf_name_list::clear() {
  // Destructors run before remove_all(), while the slots still exist; dropping the slots alone
  // would leave the strings' own storage unreleased.
  for (int32_t i = 0; i < get_count(); ++i) static_cast<vl_widestring*>(items.get_at(i))->~vl_widestring();
  items.remove_all();
}

// ---- walks ------------------------------------------------------------------------------------

namespace {

constexpr int32_t k_max_depth = pdf_embedded_files::max_depth;

// True the first time a node is entered.
bool enter(vl_map_ptr_to_ptr& seen, const pdf_object_dictionary* node) {
  // Only the presence of the node matters, so the stored value is null and the looked-up one is
  // ignored. When set_at fails the node counts as already entered: the walk skips it rather than
  // going on without cycle protection.
  void* unused = nullptr;
  if (seen.lookup(node, unused)) return false;
  return seen.set_at(node, nullptr);
}

// The index counts array elements, not pairs, so callers pass 2 * e for the key of pair e.
vl_widestring key_at(const pdf_object_array* names, int32_t index) {
  return pdf_object::get_unicode_text(pdf_object_array::get_element_value(names, index));
}

// Appends to whichever of keys and values is given and returns the number of pairs taken. A node
// with "Names" is treated as a leaf and its "Kids" are not looked at. A failed append ends that
// leaf early with the pairs completed so far.
int32_t collect_walk(pdf_object_dictionary* node, int32_t depth, vl_map_ptr_to_ptr& seen, pdf_name_list* keys,
                     vl_array<pdf_object*>* values) {
  if (!node || depth > k_max_depth || !enter(seen, node)) return 0;
  if (pdf_object_array* names = pdf_object_dictionary::get_array(node, "Names")) {
    // Integer division drops an unpaired last element: five elements give two pairs.
    const int32_t pairs = pdf_object_array::get_count(names) / 2;
    for (int32_t e = 0; e < pairs; ++e) {
      if (keys && !keys->add(key_at(names, 2 * e))) return e;
      if (values && !values->add(pdf_object_array::get_element(names, 2 * e + 1))) return e;
    }
    return pairs;
  }
  pdf_object_array* kids = pdf_object_dictionary::get_array(node, "Kids");
  int32_t total = 0;
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    total += collect_walk(pdf_object_array::get_dict(kids, i), depth + 1, seen, keys, values);
  }
  return total;
}

// present tells a node without "Limits" from one whose limits are empty strings; the two are
// handled differently when choosing a kid and when updating ranges.
struct limits {
  bool present = false;
  vl_widestring low;
  vl_widestring high;
};

limits read_limits(const pdf_object_dictionary* node) {
  limits result;
  pdf_object_array* array = pdf_object_dictionary::get_array(node, "Limits");
  if (!array) return result;
  result.present = true;
  result.low = key_at(array, 0);
  result.high = key_at(array, 1);
  return result;
}

// The new array is completed before the node is touched, so a failure while building it leaves the
// old "Limits" in place.
bool write_limits(pdf_object_dictionary* node, const vl_widestring& low, const vl_widestring& high) {
  pdf_object_array* array = pdf_new_array();
  if (!array) return false;
  pdf_object_string* first = pdf_object_string::create_from_unicode(low.view());
  if (!first || !pdf_object_array::add_object(array, first)) {
    pdf_object::destroy(array);
    return false;
  }
  pdf_object_string* last = pdf_object_string::create_from_unicode(high.view());
  if (!last || !pdf_object_array::add_object(array, last)) {
    pdf_object::destroy(array);
    return false;
  }
  return pdf_object_dictionary::set_at(node, "Limits", array);
}

// The kid an insertion of key descends into: the first whose "Limits" cover
// the key (a kid without "Limits" covers everything), else the last one
// starting below the key, else the first.
pdf_object_dictionary* choose_kid(const pdf_object_array* kids, const vl_widestring& key) {
  pdf_object_dictionary* first = nullptr;
  pdf_object_dictionary* below = nullptr;
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    pdf_object_dictionary* kid = pdf_object_array::get_dict(kids, i);
    if (!kid) continue;
    if (!first) first = kid;
    const limits range = read_limits(kid);
    if (!range.present) return kid;
    if (key.compare(range.low.view()) >= 0) {
      if (key.compare(range.high.view()) <= 0) return kid;
      // Later kids overwrite this, so the last one starting below the key wins. With ranges A to C
      // and F to H, key D lies past the first and before the second, so the first kid is returned
      // and add_file then widens it to A to D.
      below = kid;
    }
  }
  return below ? below : first;
}

// Opens two places at 2e and fills them with the key and the value.
bool insert_pair(pdf_object_array* names, int32_t e, pdf_object* key, pdf_object* value) {
  // Takes over key and value, destroying both on failure. Both slots open in one step, so the
  // array never holds half a pair; e = 1 opens elements 2 and 3.
  void* place = names->elements.insert_space_at(2 * e, 2);
  if (!place) {
    pdf_object::destroy(key);
    pdf_object::destroy(value);
    return false;
  }
  pdf_object** slots = static_cast<pdf_object**>(place);
  slots[0] = key;
  slots[1] = value;
  // Writing the slots directly bypasses add_object, so the parent links and the modified mark are
  // set by hand. Without the mark an incremental save would not see the change.
  key->parent = names;
  value->parent = names;
  pdf_object::set_modified(names);
  return true;
}

bool leaf_insert(pdf_object_array* names, const vl_widestring& key, pdf_document* document, uint32_t objnum) {
  const int32_t pairs = pdf_object_array::get_count(names) / 2;
  // Finds the first pair whose key sorts after the new one, which keeps the leaf ordered and
  // places an equal key behind existing ones. For B, D, F and new key D, e stops at 2.
  int32_t e = 0;
  while (e < pairs && key_at(names, 2 * e).compare(key.view()) <= 0) ++e;
  pdf_object_string* key_object = pdf_object_string::create_from_unicode(key.view());
  if (!key_object) return false;
  // The leaf stores a reference by object number, not the dictionary itself, which is why add_file
  // insists on a numbered filespec.
  pdf_object_reference* value = pdf_new_reference(document, objnum);
  if (!value) {
    pdf_object::destroy(key_object);
    return false;
  }
  return insert_pair(names, e, key_object, value);
}

// Limits of a node from its content: a leaf's first and last key, an inner
// node's least and greatest kid limits. False when the node holds nothing.
bool content_range(const pdf_object_dictionary* node, vl_widestring& low, vl_widestring& high) {
  if (pdf_object_array* names = pdf_object_dictionary::get_array(node, "Names")) {
    const int32_t pairs = pdf_object_array::get_count(names) / 2;
    if (pairs == 0) return false;
    // Relies on the leaf being sorted: the ends are taken without comparing the keys between them.
    low = key_at(names, 0);
    high = key_at(names, 2 * (pairs - 1));
    return true;
  }
  pdf_object_array* kids = pdf_object_dictionary::get_array(node, "Kids");
  bool any = false;
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    const limits range = read_limits(pdf_object_array::get_dict(kids, i));
    if (!range.present) continue;
    // The first range found is taken unconditionally, since low and high hold nothing meaningful
    // until then; any guards that case.
    if (!any || range.low.compare(low.view()) < 0) low = range.low;
    if (!any || range.high.compare(high.view()) > 0) high = range.high;
    any = true;
  }
  return any;
}

bool is_empty_node(const pdf_object_dictionary* node) {
  if (pdf_object_array* names = pdf_object_dictionary::get_array(node, "Names"))
    return pdf_object_array::get_count(names) < 2;
  pdf_object_array* kids = pdf_object_dictionary::get_array(node, "Kids");
  return pdf_object_array::get_count(kids) == 0;
}

// State of one removal. Use a fresh instance per search, because seen keeps the nodes already
// entered. The path has one slot more than the depth limit since depths 0 to k_max_depth are all
// accepted.
struct removal_walk {
  const pdf_object_dictionary* target;
  vl_map_ptr_to_ptr seen;
  pdf_object_dictionary* path[k_max_depth + 1] = {};
  int32_t path_length = 0;

  // Removes the pair and leaves path[0..path_length) as the nodes above and
  // including its leaf.
  bool walk(pdf_object_dictionary* node, int32_t depth) {
    if (!node || depth > k_max_depth || !enter(seen, node)) return false;
    path[depth] = node;
    path_length = depth + 1;
    if (pdf_object_array* names = pdf_object_dictionary::get_array(node, "Names")) {
      const int32_t pairs = pdf_object_array::get_count(names) / 2;
      for (int32_t e = 0; e < pairs; ++e) {
        if (pdf_object::get_dict(pdf_object_array::get_element_value(names, 2 * e + 1)) != target) continue;
        // The value goes first so that the key's index stays valid. For e = 1, elements 3 and 2
        // are removed; taking 2 first would shift the value down and make index 3 the next pair's
        // key.
        pdf_object_array::remove_at(names, 2 * e + 1);
        pdf_object_array::remove_at(names, 2 * e);
        return true;
      }
      return false;
    }
    pdf_object_array* kids = pdf_object_dictionary::get_array(node, "Kids");
    for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
      if (walk(pdf_object_array::get_dict(kids, i), depth + 1)) return true;
      // The failed kid may have recorded deeper nodes; the path is cut back to end at this node.
      path_length = depth + 1;
    }
    return false;
  }
};

void remove_kid(pdf_object_dictionary* parent, const pdf_object_dictionary* kid) {
  pdf_object_array* kids = pdf_object_dictionary::get_array(parent, "Kids");
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    if (pdf_object_array::get_dict(kids, i) == kid) {
      pdf_object_array::remove_at(kids, i);
      return;
    }
  }
}

}  // namespace

// Appends without clearing, so callers empty their lists first. A null root yields 0.
int32_t pdf_name_tree_collect(pdf_object_dictionary* root, pdf_name_list* keys, vl_array<pdf_object*>* values) {
  vl_map_ptr_to_ptr seen;
  return collect_walk(root, 0, seen, keys, values);
}

// ---- pdf_embedded_files -----------------------------------------------------------------------

pdf_object_dictionary* pdf_embedded_files::get_root() const {
  // Only looks the tree up and gives null when it is absent; add_file is what creates the missing
  // dictionaries.
  if (!document) return nullptr;
  pdf_object_dictionary* names =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(document->get_root(), "Names"));
  return pdf_object::get_dict(pdf_object_dictionary::get_element_value(names, "EmbeddedFiles"));
}

// Names and values come from the same walk order, so entry i here belongs to entry i of get_values
// as long as no append fails.
int32_t pdf_embedded_files::get_names(pdf_name_list& names) const {
  names.clear();
  return pdf_name_tree_collect(get_root(), &names, nullptr);
}

int32_t pdf_embedded_files::get_values(vl_array<pdf_object*>& values) const {
  values.remove_all();
  return pdf_name_tree_collect(get_root(), nullptr, &values);
}

bool pdf_embedded_files::add_file(pdf_object_dictionary* filespec) {
  if (!document || !filespec || filespec->objnum == 0 || filespec->objnum == pdf_deleted_objnum) return false;
  pdf_object_dictionary* catalog = document->get_root();
  if (!catalog) return false;

  pdf_object_dictionary* names = pdf_object::get_dict(pdf_object_dictionary::get_element_value(catalog, "Names"));
  if (!names) {
    // Each new container is attached before the next is made, so a later failure can leave empty
    // ones in the catalog. A new root starts as a leaf with an empty "Names".
    names = pdf_new_dictionary();
    if (!names || !pdf_object_dictionary::set_at(catalog, "Names", names)) return false;
  }
  pdf_object_dictionary* root = pdf_object::get_dict(pdf_object_dictionary::get_element_value(names, "EmbeddedFiles"));
  if (!root) {
    root = pdf_new_dictionary();
    if (!root || !pdf_object_dictionary::set_at(names, "EmbeddedFiles", root)) return false;
    pdf_object_array* leaf = pdf_new_array();
    if (!leaf || !pdf_object_dictionary::set_at(root, "Names", leaf)) return false;
  }

  pdf_name_list keys;
  const int32_t count = pdf_name_tree_collect(root, &keys, nullptr);
  vl_widestring key;
  // count existing keys can block at most count of the count + 1 candidates, so a free one turns
  // up. With numbers 1 and 3 taken, the loop stops at 2.
  for (int32_t n = 1; n <= count + 1; ++n) {
    if (!key.format(u"Untitled Object %d", n)) return false;
    if (!keys.contains(key.view())) break;
  }

  // Descend to the leaf that covers the key.
  vl_map_ptr_to_ptr seen;
  pdf_object_dictionary* path[max_depth + 1] = {};
  int32_t path_length = 0;
  pdf_object_dictionary* node = root;
  pdf_object_array* leaf = nullptr;
  while (!leaf) {
    // The length check comes before the write below, keeping it inside the max_depth + 1 slots.
    // Giving up here happens before any pair is inserted.
    if (!node || path_length > max_depth || !enter(seen, node)) return false;
    path[path_length++] = node;
    leaf = pdf_object_dictionary::get_array(node, "Names");
    if (leaf) break;
    pdf_object_dictionary* kid = choose_kid(pdf_object_dictionary::get_array(node, "Kids"), key);
    if (kid) {
      node = kid;
      continue;
    }
    // Neither entries nor usable kids: the node becomes a leaf.
    leaf = pdf_new_array();
    if (!leaf || !pdf_object_dictionary::set_at(node, "Names", leaf)) return false;
  }
  if (!leaf_insert(leaf, key, document, filespec->objnum)) return false;

  // Ranges only grow here, and a node without "Limits" gets none. A key above the high limit
  // replaces that end and keeps the low one.
  for (int32_t i = 0; i < path_length; ++i) {
    const limits range = read_limits(path[i]);
    if (!range.present) continue;
    const bool lower = key.compare(range.low.view()) < 0;
    const bool higher = key.compare(range.high.view()) > 0;
    if ((lower || higher) && !write_limits(path[i], lower ? key : range.low, higher ? key : range.high)) return false;
  }
  return true;
}

// Removes at most one entry, the first that resolves to this very dictionary, and returns 0 when
// none does.
int32_t pdf_embedded_files::remove_file(const pdf_object_dictionary* filespec) {
  pdf_object_dictionary* root = get_root();
  if (!root || !filespec) return 0;
  removal_walk walker;
  walker.target = filespec;
  if (!walker.walk(root, 0)) return 0;

  // Bottom-up: an emptied node below the root leaves its parent's "Kids";
  // the others get "Limits" that match what they still hold.
  for (int32_t i = walker.path_length - 1; i >= 0; --i) {
    pdf_object_dictionary* node = walker.path[i];
    // Working upwards matters twice: removing a kid can empty its parent, which the next round
    // then sees, and an inner node's range is computed from kid limits that must already be
    // updated. The root stays even when empty.
    if (i > 0 && is_empty_node(node)) {
      remove_kid(walker.path[i - 1], node);
      continue;
    }
    if (!read_limits(node).present) continue;
    vl_widestring low;
    vl_widestring high;
    // When nothing is left to derive a range from, the old "Limits" remain unchanged.
    if (content_range(node, low, high)) (void)write_limits(node, low, high);
  }
  return 1;
}
