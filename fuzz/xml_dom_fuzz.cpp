// The libxml2 object model on hostile bytes: parse, walk, copy and edit
// the tree, then free it.
#include <cstddef>
#include <cstdint>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/vl_xml2.h"

namespace {

// Calls the getters on every node of the subtree, depth first, so each is tried on whatever names
// and values the parser accepted.
void walk(vl_xml2_node* node, int depth) {
  (void)node->get_name_w();
  (void)node->get_content_w();
  for (int32_t i = 0; i < node->get_attribute_count(); ++i) {
    vl_bytestring name;
    vl_widestring value;
    node->get_attribute_at(i, name, value);
    // The same attribute is looked up again by name and converted, whether or not its text is a
    // number or a flag.
    int32_t number = 0;
    (void)node->get_attribute_int(name.c_str(), number);
    bool flag = false;
    (void)node->get_attribute_bool(name.c_str(), flag);
  }
  for (int32_t i = 0; i < node->get_child_count(); ++i) {
    vl_xml2_node* child = node->get_child(i);
    // A child must point to the same document as its parent, in the parsed tree and in the clone
    // alike; the trap turns a mismatch into a crash.
    if (child->document != node->document) __builtin_trap();
    walk(child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size > 0x7fffffff) return 0;
  pdf_simple_memory_reader reader(data, static_cast<int32_t>(size));
  vl_xml2_doc* doc = vl_xml2_parse_stream(&reader);
  if (!doc) return 0;
  vl_xml2_node* root = doc->get_root();
  walk(root, 0);
  vl_xml2_node* copy = root->clone();
  if (copy) {
    walk(copy, 0);
    // The value mixes characters that need escaping with U+0007, which XML 1.0 does not allow.
    copy->set_attribute_w("w", u"\"<&\u0007");
    copy->remove_children_named("a");
    vl_delete(copy);
  }
  // A detached child is no longer freed with the document, so it is deleted here.
  if (root->get_child_count() > 0) vl_delete(root->detach_child_at(0));
  root->insert_attribute_w(0, "first", u"1");
  root->set_content("replaced");
  vl_delete(doc);
  return 0;
}
