/*
 * Builds, edits, searches and writes out a tree of XML elements. The children of an element sit in
 * one flat array of (kind, pointer) pairs; the getters check index and kind there, so a wrong
 * index or kind gives null. Freeing walks the same array and recurses, so whatever is listed in it
 * must belong to that element alone. Writing recurses too, appending to one shared buffer that is
 * emptied into the stream writer, if there is one, as each element starts.
 */
#include "engine/pdf/vl_xml_element.h"

#include <new>

#include "engine/base/vl_memory.h"

namespace {

// An empty prefix argument matches any prefix.
bool prefix_matches(vl_bytestring_view wanted, const vl_bytestring& actual) {
  // The test is one-sided: a wanted "a" does not match an entry without a prefix.
  return wanted.is_empty() || actual.equal(wanted);
}

bool append_text(vl_binary_buf& out, const char* text) { return out.append_view(vl_bytestring_view(text)); }

// Uses the shortest form, lead byte first, with six payload bits in each later byte: 0x20AC takes
// the three-byte branch and gives E2 82 AC. The caller passes at most 0x10FFFF, which fits the
// four-byte form.
bool append_utf8(vl_binary_buf& out, uint32_t code) {
  uint8_t bytes[4];
  uint32_t n;
  if (code < 0x80) {
    bytes[0] = static_cast<uint8_t>(code);
    n = 1;
  } else if (code < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 2;
  } else if (code < 0x10000) {
    bytes[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
    bytes[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    bytes[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    n = 4;
  }
  return out.append_bytes(bytes, n);
}

// Escapes attribute values (content false) or content text (content true)
// into UTF-8; a surrogate pair becomes one 4-byte sequence, a lone
// surrogate its 3-byte form, as the string layer writes them.
bool append_escaped(vl_binary_buf& out, vl_widestring_view text, bool content) {
  static const char hex[] = "0123456789ABCDEF";
  const char16_t* units = text.data();
  const int32_t length = text.get_length();
  for (int32_t i = 0; i < length; ++i) {
    const char16_t unit = units[i];
    bool ok;
    if (unit == u'<') {
      ok = append_text(out, "&lt;");
    } else if (unit == u'&') {
      ok = append_text(out, "&amp;");
    } else if (!content && unit == u'"') {
      ok = append_text(out, "&quot;");
    } else if (content && unit == u' ') {
      // A space that the reader's whitespace skip would drop is written as a reference.
      ok = i > 0 && units[i - 1] != u' ' ? out.append_byte(' ') : append_text(out, "&#x20;");
    } else if (content && unit < 0x20) {
      // The unit is below 0x20 here, so two digits are enough: a line feed, 0x0A, becomes
      // "&#x0A;". The closing 0 ends the string for append_text.
      const char reference[] = {'&', '#', 'x', hex[unit >> 4], hex[unit & 0xF], ';', 0};
      ok = append_text(out, reference);
    } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 &&
               units[i + 1] < 0xE000) {
      // D83D DE00, for example, gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      ok = append_utf8(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                                (static_cast<uint32_t>(units[i + 1]) - 0xDC00));
      // The low surrogate is already part of the code just written; without this step it would be
      // written again as a lone one.
      ++i;
    } else {
      ok = append_utf8(out, unit);
    }
    if (!ok) return false;
  }
  return true;
}

// No colon is written for an empty prefix, so ":a", which splits into an empty prefix and "a",
// comes out as "a".
bool append_qname(vl_binary_buf& out, const vl_bytestring& prefix, const vl_bytestring& name) {
  if (!prefix.is_empty() && (!out.append_view(prefix) || !out.append_byte(':'))) return false;
  return out.append_view(name);
}

// A false from any step goes straight up through the recursion; what was already appended or
// handed to the writer stays there.
bool write_element(vl_binary_buf& out, const vl_xml_element* element, vli_stream_writer* writer) {
  // The buffer must be cleared after the write, or the same bytes would go out again at the next
  // element.
  if (writer && out.size > 0) {
    if (!writer->write(out.data, static_cast<int32_t>(out.size))) return false;
    out.clear();
  }
  if (!out.append_byte('<') || !append_qname(out, element->prefix, element->tag)) return false;
  if (element->attributes) {
    for (int32_t i = 0; i < element->attributes->get_count(); ++i) {
      const vl_xml_attr_entry* entry = element->attributes->get_at(i);
      if (!out.append_byte(' ') || !append_qname(out, entry->prefix, entry->name) || !append_text(out, "=\"") ||
          !append_escaped(out, entry->value, false) || !out.append_byte('"'))
        return false;
    }
  }
  const int32_t count = element->get_child_count();
  // The line break after a tag does not come back as text, since parse_element skips blanks after
  // each child element.
  if (count == 0) return append_text(out, "/>\r\n");
  if (!out.append_byte('>')) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (const vl_xml_content* content = element->get_child_content(i)) {
      if (!append_escaped(out, content->text, true)) return false;
    } else if (const vl_xml_element* child = element->get_child_element(i)) {
      if (!write_element(out, child, writer)) return false;
    }
  }
  return append_text(out, "</") && append_qname(out, element->prefix, element->tag) && append_text(out, ">\r\n");
}

}  // namespace

// ---- vl_xml_attr_map ---------------------------------------------------------

bool vl_xml_attr_map::set_at(vl_bytestring_view prefix, vl_bytestring_view name, vl_widestring_view value) {
  // The explicit conversions select the string overload, so both forms share one search.
  return set_at(vl_bytestring(prefix), vl_bytestring(name), value);
}

// Replacing touches the value only: the entry keeps its place and its stored prefix.
bool vl_xml_attr_map::set_at(const vl_bytestring& prefix, const vl_bytestring& name, vl_widestring_view value) {
  for (int32_t i = 0; i < get_count(); ++i) {
    vl_xml_attr_entry* entry = get_at(i);
    if (entry->name.equal(name) && prefix_matches(prefix, entry->prefix)) {
      entry->value = value;
      return true;
    }
  }
  void* slot = entries.insert_space_at(entries.get_size(), 1);
  if (!slot) return false;
  // The array knows just the size of an entry, so the object is constructed in place before its
  // strings are assigned, and remove_all has to run the destructors by hand before it drops the
  // storage.
  auto* entry = ::new (slot) vl_xml_attr_entry();
  entry->prefix = prefix;
  entry->name = name;
  entry->value = value;
  return true;
}

void vl_xml_attr_map::remove_all() {
  for (int32_t i = 0; i < get_count(); ++i) get_at(i)->~vl_xml_attr_entry();
  entries.remove_all();
}

// ---- vl_xml_element -----------------------------------------------------------

vl_xml_element::vl_xml_element(vl_bytestring_view prefix_text, vl_bytestring_view tag_text)
    : prefix(prefix_text), tag(tag_text) {}

vl_xml_element::vl_xml_element(vl_bytestring_view qualified_name) {
  vl_xml_split_qname(qualified_name, prefix, tag);
}

// The parent is not told. An element still listed under a parent has to go through the parent's
// remove_child, or the pair left there would point at freed memory.
vl_xml_element::~vl_xml_element() {
  remove_children();
  vl_delete(attributes);
  attributes = nullptr;
}

vl_xml_element* vl_xml_element::create(vl_bytestring_view prefix_text, vl_bytestring_view tag_text) {
  return vl_new<vl_xml_element>(prefix_text, tag_text);
}

vl_xml_element* vl_xml_element::create(vl_bytestring_view qualified_name) {
  return vl_new<vl_xml_element>(qualified_name);
}

void vl_xml_element::release(vl_xml_element* element) { vl_delete(element); }

// The map is made on first use and stays, still empty, if set_at then fails. Without a ':' the
// prefix is empty, so setting "id" on an element that has x:id changes the value of x:id.
bool vl_xml_element::set_attribute(vl_bytestring_view qualified_name, vl_widestring_view value) {
  vl_bytestring attr_prefix;
  vl_bytestring name;
  vl_xml_split_qname(qualified_name, attr_prefix, name);
  if (!attributes) {
    attributes = vl_new<vl_xml_attr_map>();
    if (!attributes) return false;
  }
  return attributes->set_at(attr_prefix, name, value);
}

// Both units are reserved in one step, which keeps the size even; taken one by one, a failure
// could leave half a pair and shift the meaning of later units.
bool vl_xml_element::add_child(uintptr_t kind, void* pointer) {
  void* slot = children.insert_space_at(children.get_size(), 2);
  if (!slot) return false;
  auto* units = static_cast<uintptr_t*>(slot);
  units[0] = kind;
  units[1] = reinterpret_cast<uintptr_t>(pointer);
  return true;
}

// Each call adds a run of its own; neighbouring runs are not merged.
bool vl_xml_element::add_child_content(vl_widestring_view text) {
  vl_xml_content* content = vl_new<vl_xml_content>();
  if (!content) return false;
  content->text = text;
  if (add_child(kind_content, content)) return true;
  // The element owns the run only once the pair is stored, so it is freed here.
  vl_delete(content);
  return false;
}

// On false the child is unchanged and still belongs to the caller. It must not be listed under
// another element, as each list frees what it holds.
bool vl_xml_element::add_child_element(vl_xml_element* child) {
  if (!child) return false;
  if (!add_child(kind_element, child)) return false;
  child->parent = this;
  return true;
}

// The pairs stay in place until the last child is freed, because the loop takes its count and
// pointers from them.
void vl_xml_element::remove_children() {
  for (int32_t i = 0; i < get_child_count(); ++i) {
    if (vl_xml_element* element = get_child_element(i))
      release(element);
    else
      vl_delete(get_child_content(i));
  }
  children.remove_all();
}

void vl_xml_element::remove_child(int32_t index) {
  if (index < 0 || index >= get_child_count()) return;
  if (vl_xml_element* element = get_child_element(index))
    release(element);
  else
    vl_delete(get_child_content(index));
  // Child 3, for example, is units 6 and 7. Later children move down by one index, so a loop that
  // removes while counting up must not advance after a removal.
  children.remove_at(2 * index, 2);
}

// The one bounds check for both getters below: 0 is neither kind, so they return null for a bad
// index.
uintptr_t vl_xml_element::get_child_kind(int32_t index) const {
  return index >= 0 && index < get_child_count() ? children[2 * index] : 0;
}

vl_xml_element* vl_xml_element::get_child_element(int32_t index) const {
  return get_child_kind(index) == kind_element ? reinterpret_cast<vl_xml_element*>(children[2 * index + 1])
                                               : nullptr;
}

vl_xml_content* vl_xml_element::get_child_content(int32_t index) const {
  return get_child_kind(index) == kind_content ? reinterpret_cast<vl_xml_content*>(children[2 * index + 1])
                                               : nullptr;
}

// When nothing matches, value keeps what it held, so callers must test the result.
bool vl_xml_element::get_attr_value(vl_bytestring_view attr_prefix, vl_bytestring_view name,
                                    vl_widestring& value) const {
  if (!attributes) return false;
  for (int32_t i = 0; i < attributes->get_count(); ++i) {
    const vl_xml_attr_entry* entry = attributes->get_at(i);
    if (entry->name.equal(name) && prefix_matches(attr_prefix, entry->prefix)) {
      value = entry->value;
      return true;
    }
  }
  return false;
}

// Looks at direct children only, with the same test as get_element, so the indexes get_element can
// find run from 0 to this count less one.
int32_t vl_xml_element::count_elements(vl_bytestring_view element_prefix, vl_bytestring_view element_tag) const {
  int32_t count = 0;
  for (int32_t i = 0; i < get_child_count(); ++i) {
    const vl_xml_element* child = get_child_element(i);
    if (child && child->tag.equal(element_tag) && prefix_matches(element_prefix, child->prefix)) ++count;
  }
  return count;
}

vl_xml_element* vl_xml_element::get_element(vl_bytestring_view element_prefix, vl_bytestring_view element_tag,
                                            int32_t index) const {
  if (index < 0) return nullptr;
  for (int32_t i = 0; i < get_child_count(); ++i) {
    vl_xml_element* child = get_child_element(i);
    // The decrement comes last, so only a matching child uses up a step. With children a, b, a and
    // index 1 for "a", the first a lowers index to 0, b leaves it, and the second a is returned.
    if (child && child->tag.equal(element_tag) && prefix_matches(element_prefix, child->prefix) && index-- == 0)
      return child;
  }
  return nullptr;
}

// Without a ':' the prefix stays empty, so "a" also finds x:a.
vl_xml_element* vl_xml_element::get_element_by_qname(vl_bytestring_view qualified_name) const {
  vl_bytestring element_prefix;
  vl_bytestring element_tag;
  vl_xml_split_qname(qualified_name, element_prefix, element_tag);
  return get_element(element_prefix, element_tag, 0);
}

// For <a>x<b/>y</a> this gives "x"; for <a><b/>y</a> it gives nothing.
void vl_xml_element::get_content(vl_widestring& text) const {
  const vl_xml_content* content = get_child_content(0);
  if (content)
    text = content->text;
  else
    text.release();
}

bool vl_xml_element::write_to(vl_binary_buf& buffer, const vl_xml_element* element, vli_stream_writer* writer) {
  return element && write_element(buffer, element, writer);
}

// ---- free functions -------------------------------------------------------------

void vl_xml_split_qname(vl_bytestring_view qualified_name, vl_bytestring& prefix, vl_bytestring& tag) {
  // Later colons stay in the tag: "a:b:c" gives prefix "a" and tag "b:c".
  for (int32_t i = 0; i < qualified_name.get_length(); ++i) {
    if (qualified_name.data()[i] == ':') {
      prefix = vl_bytestring_view(qualified_name.data(), i);
      tag = vl_bytestring_view(qualified_name.data() + i + 1, qualified_name.get_length() - i - 1);
      return;
    }
  }
  tag = qualified_name;
}

// Two spaces between a and b come out as "a &#x20;b". An empty result can mean empty text or
// failed memory; the two are not told apart.
vl_bytestring vl_xml_escape_content(vl_widestring_view text) {
  vl_binary_buf out;
  if (!append_escaped(out, text, true)) return vl_bytestring();
  return out.get_bytestring();
}
