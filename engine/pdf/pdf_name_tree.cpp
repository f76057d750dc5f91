/*
 * Counts, indexes and searches the key/value pairs of a name tree and resolves named destinations.
 * The three static entry points each start a fresh set of seen nodes and pass it to a recursive
 * walk, which stops at a node's "Names" array or goes through its "Kids" in order. The position
 * walk and the search carry a pair counter by reference from sibling to sibling, so whole-tree
 * calls start it at 0. Results point at the document's own objects, not at copies.
 */
#include "engine/pdf/pdf_name_tree.h"

#include <cstring>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"

namespace {

// A null object gives empty bytes, so a missing key element decodes like an empty key instead of
// stopping the walk.
vl_widestring decode_key(const pdf_object* object) {
  vl_bytestring bytes = pdf_object::get_string(object);
  return pdf_decode_text(bytes.bytes(), bytes.get_length());
}

// True the first time a node is met on a walk; false when seen before (or
// when the set cannot grow, which then counts the node as empty).
bool enter(vl_map_ptr_to_ptr& seen, const pdf_object_dictionary* node) {
  void* value = nullptr;
  if (seen.lookup(node, value)) return false;
  return seen.set_at(node, const_cast<pdf_object_dictionary*>(node));
}

pdf_object_dictionary* kid_at(const pdf_object_array* kids, int32_t i) {
  return pdf_object::get_dict(pdf_object_array::get_element_value(kids, i));
}

}  // namespace

pdf_name_tree::pdf_name_tree(pdf_document* document, vl_bytestring_view category) {
  // Each step passes null on: without a document, a catalog or a "Names" dictionary, root ends up
  // null, and the walks then report 0 pairs or no value.
  pdf_object_dictionary* catalog = document ? document->get_root() : nullptr;
  pdf_object_dictionary* names = pdf_object::get_dict(pdf_object_dictionary::get_element_value(catalog, "Names"));
  root = pdf_object::get_dict(pdf_object_dictionary::get_element_value(names, category));
}

int32_t pdf_name_tree::count_node(pdf_object_dictionary* node, int32_t depth) {
  vl_map_ptr_to_ptr seen;
  return count_walk(node, depth, seen);
}

int32_t pdf_name_tree::count_walk(pdf_object_dictionary* node, int32_t depth, vl_map_ptr_to_ptr& seen) {
  if (!node || depth > max_depth || !enter(seen, node)) return 0;
  // A node with "Names" is a leaf even if it has "Kids" too. Halving drops a key left without a
  // value: 5 elements count as 2 pairs.
  if (pdf_object_array* names = pdf_object_dictionary::get_array(node, "Names"))
    return pdf_object_array::get_count(names) / 2;
  pdf_object_array* kids = pdf_object_dictionary::get_array(node, "Kids");
  int32_t total = 0;
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    pdf_object_dictionary* kid = kid_at(kids, i);
    if (kid) total += count_walk(kid, depth + 1, seen);
  }
  return total;
}

pdf_object* pdf_name_tree::get_node_at(pdf_object_dictionary* node, int32_t wanted, int32_t& running,
                                       vl_widestring& key, int32_t depth) {
  vl_map_ptr_to_ptr seen;
  return get_walk(node, wanted, running, key, depth, seen);
}

pdf_object* pdf_name_tree::get_walk(pdf_object_dictionary* node, int32_t wanted, int32_t& running, vl_widestring& key,
                                    int32_t depth, vl_map_ptr_to_ptr& seen) {
  if (!node || depth > max_depth || !enter(seen, node)) return nullptr;
  if (pdf_object_array* names = pdf_object_dictionary::get_array(node, "Names")) {
    int32_t pairs = pdf_object_array::get_count(names) / 2;
    // With wanted 5 and leaves of 3 and 4 pairs, the first leaf raises running to 3. In the
    // second, 5 is below 3 + 4, so e is 2: the key is element 4 and the value element 5.
    if (wanted >= running + pairs) {
      running += pairs;
      return nullptr;
    }
    int32_t e = wanted - running;
    // Only an index below the pairs already passed, such as -1, gets here; key stays untouched.
    if (e < 0) return nullptr;
    key = decode_key(pdf_object_array::get_element_value(names, e * 2));
    return pdf_object_array::get_element_value(names, e * 2 + 1);
  }
  pdf_object_array* kids = pdf_object_dictionary::get_array(node, "Kids");
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    pdf_object_dictionary* kid = kid_at(kids, i);
    if (!kid) continue;
    if (pdf_object* found = get_walk(kid, wanted, running, key, depth + 1, seen)) return found;
  }
  return nullptr;
}

pdf_object* pdf_name_tree::search_node(pdf_object_dictionary* node, const vl_widestring& key, int32_t& index,
                                       int32_t depth) {
  vl_map_ptr_to_ptr seen;
  return search_walk(node, key, index, depth, seen);
}

pdf_object* pdf_name_tree::search_walk(pdf_object_dictionary* node, const vl_widestring& key, int32_t& index,
                                       int32_t depth, vl_map_ptr_to_ptr& seen) {
  if (!node || depth > max_depth || !enter(seen, node)) return nullptr;
  if (pdf_object_array* limits = pdf_object_dictionary::get_array(node, "Limits")) {
    vl_widestring least = decode_key(pdf_object_array::get_element_value(limits, 0));
    vl_widestring greatest = decode_key(pdf_object_array::get_element_value(limits, 1));
    // Both limits belong to the range, so a key equal to either is still searched for. A node
    // without "Limits" is searched in any case.
    if (key.compare(least.view()) < 0 || key.compare(greatest.view()) > 0) return nullptr;
  }
  if (pdf_object_array* names = pdf_object_dictionary::get_array(node, "Names")) {
    int32_t pairs = pdf_object_array::get_count(names) / 2;
    for (int32_t e = 0; e < pairs; ++e) {
      vl_widestring entry = decode_key(pdf_object_array::get_element_value(names, e * 2));
      int order = entry.compare(key.view());
      // The keys of a leaf are expected in ascending order, so the first greater one proves the
      // key absent from this leaf.
      if (order > 0) break;
      if (order == 0) {
        index += e;
        return pdf_object_array::get_element_value(names, e * 2 + 1);
      }
    }
    index += pairs;
    return nullptr;
  }
  pdf_object_array* kids = pdf_object_dictionary::get_array(node, "Kids");
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    pdf_object_dictionary* kid = kid_at(kids, i);
    if (!kid) continue;
    if (pdf_object* found = search_walk(kid, key, index, depth + 1, seen)) return found;
  }
  return nullptr;
}

pdf_object* pdf_name_tree::get_value_at(int32_t index, vl_widestring& key) const {
  int32_t running = 0;
  return get_node_at(root, index, running, key, 0);
}

pdf_object* pdf_name_tree::lookup_value(const vl_widestring& key) const {
  int32_t index = 0;
  return search_node(root, key, index, 0);
}

pdf_object_array* pdf_name_tree::lookup_named_dest(pdf_document* document, const vl_bytestring& name) const {
  // The name ends at its first zero byte, for the tree and the dictionary alike: 6 bytes with a
  // zero at offset 4 are looked up as 4 bytes.
  const char* bytes = name.c_str();
  int32_t length = name.get_length();
  if (const void* nul = std::memchr(bytes, 0, static_cast<size_t>(length)))
    length = static_cast<int32_t>(static_cast<const char*>(nul) - bytes);
  vl_widestring key = pdf_decode_text(reinterpret_cast<const uint8_t*>(bytes), length);
  pdf_object* value = nullptr;
  if (root) value = lookup_value(key);
  // The catalog's dictionary is asked only when the tree gave no value. Its keys are compared as
  // raw bytes, while the tree compares decoded text.
  if (!value && document) {
    pdf_object_dictionary* dests =
        pdf_object::get_dict(pdf_object_dictionary::get_element_value(document->get_root(), "Dests"));
    value = pdf_object_dictionary::get_element_value(dests, vl_bytestring_view(bytes, length));
  }
  if (pdf_object_array* array = pdf_as_array(value)) return array;
  if (pdf_object_dictionary* dict = pdf_as_dictionary(value)) return pdf_object_dictionary::get_array(dict, "D");
  return nullptr;
}
