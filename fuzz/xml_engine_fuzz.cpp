// The engine's XML reader on hostile bytes: the tree from one buffer and
// from 32 KiB stream blocks must write out identically, and the written text
// is read again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/vl_xml_element.h"
#include "engine/pdf/vl_xml_parser.h"

namespace {

// Reads content, an attribute and named children at each level. Children that are not elements
// give null and are skipped; the others must point back to the element they were reached from, or
// the run traps.
void walk(const vl_xml_element* element, int depth) {
  vl_widestring text;
  element->get_content(text);
  (void)element->get_attr_value("", "about", text);
  (void)element->count_elements("", "li");
  (void)element->get_element("rdf", "Description", 0);
  for (int32_t i = 0; i < element->get_child_count(); ++i) {
    if (const vl_xml_element* child = element->get_child_element(i)) {
      if (child->parent != element) __builtin_trap();
      walk(child, depth + 1);
    }
  }
}

// The size test comes before memcmp so that two empty buffers are equal without their data
// pointers being used.
bool same(const vl_binary_buf& a, const vl_binary_buf& b) {
  return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = vl_global_context_init();
  if (!started || size > 0x7fffffff) return 0;
  const auto length = static_cast<int32_t>(size);
  vl_xml_element* whole = vl_xml_parse_buffer(data, length);

  pdf_simple_memory_reader stream(data, length);
  vl_xml_parser parser;
  vl_xml_element* blocks = nullptr;
  // If init fails, blocks stays null and counts as a refusal in the comparison below.
  if (parser.init(vl_new<vl_xml_datastream_acc>(&stream))) blocks = parser.parse_element(nullptr, false);
  // Both readers must accept or both refuse. Past this line a non-null whole also means a non-null
  // blocks, which is why only whole is tested.
  if ((whole == nullptr) != (blocks == nullptr)) __builtin_trap();

  if (whole) {
    walk(whole, 0);
    vl_binary_buf a;
    vl_binary_buf b;
    if (vl_xml_element::write_to(a, whole, nullptr) && vl_xml_element::write_to(b, blocks, nullptr) && !same(a, b))
      __builtin_trap();
    // The tree read back is released without being compared; this step only exercises the reader
    // on the writer's own output.
    vl_xml_element::release(vl_xml_parse_buffer(a.data, static_cast<int32_t>(a.size)));
  }
  vl_xml_element::release(whole);
  vl_xml_element::release(blocks);
  return 0;
}
