// The element tree of the engine's own XML reader (vl_xml_parser.h) and its
// writer. No namespaces are resolved: a prefix is text beside the local
// name. Names are bytes as they stood in the input; attribute values and
// text are UTF-16.
//
// Ownership: an element owns its attribute map, its content runs and its
// element children. Free a tree (one returned by the parser or built by
// hand) with vl_xml_element::release; elements are made with
// vl_xml_element::create (or vl_new) in engine memory.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_stream.h"
#include "engine/base/vl_widestring.h"

// One attribute of an element.
struct vl_xml_attr_entry {
  vl_bytestring prefix;
  vl_bytestring name;
  vl_widestring value;
};

// The attributes of an element in order of first setting.
class vl_xml_attr_map {
 public:
  vl_xml_attr_map() = default;
  ~vl_xml_attr_map() { remove_all(); }
  vl_xml_attr_map(const vl_xml_attr_map&) = delete;
  vl_xml_attr_map& operator=(const vl_xml_attr_map&) = delete;

  // Replaces the value of the first entry with that name and prefix (an
  // empty prefix matches any prefix), else appends an entry. False when
  // memory fails.
  bool set_at(vl_bytestring_view prefix, vl_bytestring_view name, vl_widestring_view value);
  // The same, sharing the given strings' buffers.
  bool set_at(const vl_bytestring& prefix, const vl_bytestring& name, vl_widestring_view value);
  int32_t get_count() const { return entries.get_size(); }
  // Entry at index, null outside the map.
  vl_xml_attr_entry* get_at(int32_t index) const {
    return static_cast<vl_xml_attr_entry*>(entries.get_at(index));
  }
  // Releases every entry's strings and the storage.
  void remove_all();

  vl_basic_array entries{static_cast<int32_t>(sizeof(vl_xml_attr_entry))};
};

// A text run of an element.
struct vl_xml_content {
  vl_widestring text;
};

class vl_xml_element {
 public:
  // Kinds of the (kind, pointer) child pairs.
  static constexpr uintptr_t kind_element = 1;
  static constexpr uintptr_t kind_content = 2;

  // A free-standing element without parent, attributes or children.
  vl_xml_element(vl_bytestring_view prefix, vl_bytestring_view tag);
  // The same, sharing the given strings' buffers.
  vl_xml_element(const vl_bytestring& prefix, const vl_bytestring& tag) : prefix(prefix), tag(tag) {}
  // The qualified name is split at its first ':'.
  explicit vl_xml_element(vl_bytestring_view qualified_name);
  // Frees the subtree; release() is the usual way in.
  ~vl_xml_element();
  vl_xml_element(const vl_xml_element&) = delete;
  vl_xml_element& operator=(const vl_xml_element&) = delete;

  // In engine memory; null when memory fails.
  static vl_xml_element* create(vl_bytestring_view prefix, vl_bytestring_view tag);
  static vl_xml_element* create(vl_bytestring_view qualified_name);
  // Frees the element with its whole subtree (null is accepted).
  static void release(vl_xml_element* element);

  // ---- editing (false when memory fails)
  bool set_attribute(vl_bytestring_view qualified_name, vl_widestring_view value);
  bool add_child_content(vl_widestring_view text);
  // Appends an element child (this element becomes its parent and owner).
  bool add_child_element(vl_xml_element* child);
  // Frees every child and the children storage.
  void remove_children();
  // Frees child index (nothing when there is no such child).
  void remove_child(int32_t index);

  // ---- children
  int32_t get_child_count() const { return children.get_size() / 2; }
  uintptr_t get_child_kind(int32_t index) const;  // 0 outside the children
  vl_xml_element* get_child_element(int32_t index) const;  // null unless an element
  vl_xml_content* get_child_content(int32_t index) const;  // null unless content

  // ---- lookups: a null or empty prefix matches every prefix; names
  // compare byte for byte.
  bool get_attr_value(vl_bytestring_view prefix, vl_bytestring_view name, vl_widestring& value) const;
  int32_t count_elements(vl_bytestring_view prefix, vl_bytestring_view tag) const;
  // The index-th (0-based) such child, or null (also for a negative index).
  vl_xml_element* get_element(vl_bytestring_view prefix, vl_bytestring_view tag, int32_t index) const;
  vl_xml_element* get_element_by_qname(vl_bytestring_view qualified_name) const;
  // The first child's text when that child is content, else empty.
  void get_content(vl_widestring& text) const;

  // ---- writing
  // Appends the XML text of the element and its subtree (no declaration).
  // With a writer, the bytes already in the buffer go to it before each
  // element starts, so the caller writes what is left at the end. False
  // when memory or the writer fails.
  [[nodiscard]] static bool write_to(vl_binary_buf& buffer, const vl_xml_element* element,
                                     vli_stream_writer* writer);

  vl_xml_element* parent = nullptr;
  vl_bytestring prefix;
  vl_bytestring tag;
  vl_xml_attr_map* attributes = nullptr;
  // (kind, pointer) pairs in document order; child n is units 2n and 2n+1.
  vl_array<uintptr_t> children;

 private:
  bool add_child(uintptr_t kind, void* pointer);
};

// Splits at the first ':'; without one the whole text is the tag and the
// prefix is left as it was.
void vl_xml_split_qname(vl_bytestring_view qualified_name, vl_bytestring& prefix, vl_bytestring& tag);

// Content text escaped for writing, as UTF-8: '<' "&lt;", '&' "&amp;", a
// space at the start or after a space "&#x20;", units below U+0020 "&#xHH;".
vl_bytestring vl_xml_escape_content(vl_widestring_view text);
