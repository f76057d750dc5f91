#include "engine/pdf/vl_xml2.h"

#include <libxml/c14n.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"

namespace {

const xmlChar* as_xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* as_char(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// Takes a string libxml2 allocated and hands back a counted copy.
vl_bytestring take_xml_string(xmlChar* text) {
  vl_bytestring result;
  if (text) {
    result.assign_cstr(as_char(text));
    xmlFree(text);
  }
  return result;
}

bool is_switched_text(xmlNodePtr node) {
  return node->type == XML_TEXT_NODE && node->name != xmlStringText && node->name != xmlStringTextNoenc;
}

void free_node_string(xmlNodePtr node, xmlChar* text) {
  if (!text) return;
  if (node->doc && node->doc->dict && xmlDictOwns(node->doc->dict, text)) return;
  xmlFree(text);
}

// An element the wrapper turned into a text node still has its element
// name, attributes and namespaces, which libxml2 frees only for elements:
// turn it back (dropping the text content) before it is freed.
void restore_element(xmlNodePtr node) {
  if (!node || !is_switched_text(node)) return;
  if (node->content != reinterpret_cast<xmlChar*>(&node->properties)) free_node_string(node, node->content);
  node->content = nullptr;
  node->type = XML_ELEMENT_NODE;
}

void free_xml_node(xmlNodePtr node) {
  restore_element(node);
  xmlFreeNode(node);
}

// In a copy, switched text nodes below the top get no wrapper; make them
// plain text nodes so libxml2 frees them completely.
void normalise_copied_text(xmlNodePtr top) {
  xmlNodePtr node = top->children;
  while (node && node != top) {
    if (is_switched_text(node)) {
      free_node_string(node, const_cast<xmlChar*>(node->name));
      node->name = xmlStringText;
    }
    if (node->children && node->type != XML_ENTITY_REF_NODE) {
      node = node->children;
      continue;
    }
    while (node != top && !node->next) node = node->parent;
    if (node != top) node = node->next;
  }
}

int32_t parse_atoi(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > 0x80000000LL) value = 0x80000000LL;  // clamp, keeps the arithmetic defined
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

void silent_generic_error(void*, const char*, ...) {}
void silent_structured_error(void*, xmlErrorPtr) {}

int close_nothing(void*) { return 0; }

}  // namespace

// ---- vl_xml2_node ---------------------------------------------------------

vl_xml2_node::~vl_xml2_node() {
  for (vl_xml2_node* child : children) vl_delete(child);
  children.remove_all();
  if (!owned_by_document && xml_node) {
    xmlUnlinkNode(xml_node);
    free_xml_node(xml_node);
  }
  xml_node = nullptr;
}

void vl_xml2_node::mark_modified() const {
  if (document) document->set_modified(1);
}

void vl_xml2_node::set_document(vl_xml2_doc* owner) {
  document = owner;
  for (vl_xml2_node* child : children) child->set_document(owner);
}

bool vl_xml2_node::wrap_children(int32_t depth) {
  if (depth == 0) return true;
  // The array grows by the whole count at once: its automatic step is
  // bounded, which would copy a long list of children over and over.
  int32_t elements = 0;
  for (xmlNodePtr child = xml_node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) ++elements;
  if (elements > 1 && !children.set_size(children.get_size(), elements)) return false;
  for (xmlNodePtr child = xml_node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    vl_xml2_node* wrapper = vl_new<vl_xml2_node>(document, child);
    if (!wrapper) return false;
    if (!children.add(wrapper)) {
      wrapper->xml_node = nullptr;  // still linked in the tree it came from
      vl_delete(wrapper);
      return false;
    }
    if (!wrapper->wrap_children(depth < 0 ? depth : depth - 1)) return false;
  }
  // Later additions grow by the automatic step again.
  return elements <= 1 || children.set_size(children.get_size(), 0);
}

vl_bytestring vl_xml2_node::get_name() const {
  vl_bytestring name;
  if (xml_node->name) name.assign_cstr(as_char(xml_node->name));
  return name;
}

vl_widestring vl_xml2_node::get_name_w() const {
  return xml_node->name ? vl_widestring::from_utf8(as_char(xml_node->name)) : vl_widestring();
}

void vl_xml2_node::set_namespace(const char* href, const char* prefix) {
  xmlNsPtr ns = xmlNewNs(xml_node, as_xml(href), as_xml(prefix));
  xmlSetNs(xml_node, ns);
  mark_modified();
}

void vl_xml2_node::copy_namespace(const vli_xml2_node* node) {
  if (!node) return;
  xmlNsPtr source = static_cast<const vl_xml2_node*>(node)->xml_node->ns;
  xmlNsPtr ns = nullptr;
  if (source) {
    // The declaration in scope when there is one; otherwise a copy on this
    // node, so the node never points into a tree that may be freed first.
    ns = xmlSearchNs(xml_node->doc, xml_node, source->prefix);
    if (!ns || !xmlStrEqual(ns->href, source->href)) ns = xmlNewNs(xml_node, source->href, source->prefix);
  }
  xmlSetNs(xml_node, ns);
  mark_modified();
}

bool vl_xml2_node::is_text() const { return xml_node->type == XML_TEXT_NODE; }

void vl_xml2_node::set_is_text(int32_t flag) {
  if (flag == 1) {
    xml_node->type = XML_TEXT_NODE;
  } else {
    restore_element(xml_node);
    xml_node->type = XML_ELEMENT_NODE;
  }
  mark_modified();
}

vl_bytestring vl_xml2_node::get_content_local() const {
  return vl_bytestring::from_widestring(get_content_w());
}

void vl_xml2_node::set_content_local(const char* text) {
  set_content_w(vl_widestring::from_local_cstr(text));
}

vl_widestring vl_xml2_node::get_content_w() const {
  vl_bytestring content = get_content();
  return vl_widestring::from_utf8(content.c_str(), content.get_length());
}

void vl_xml2_node::set_content_w(vl_widestring_view text) {
  vl_bytestring utf8 = vl_widestring::utf8_encode(text.data(), text.get_length());
  set_content(utf8.c_str());
}

vl_bytestring vl_xml2_node::get_content() const { return take_xml_string(xmlNodeGetContent(xml_node)); }

void vl_xml2_node::set_content(const char* text) {
  xmlChar* escaped = xmlEncodeEntitiesReentrant(xml_node->doc, as_xml(text ? text : ""));
  if (!escaped) return;
  if (xml_node->type == XML_TEXT_NODE) {
    // libxml2's setter would also drop the node's children and attribute
    // list; a switched node keeps them and only its text changes.
    if (xml_node->content != reinterpret_cast<xmlChar*>(&xml_node->properties))
      free_node_string(xml_node, xml_node->content);
    xml_node->content = escaped;
  } else {
    // The libxml2 children are replaced: their wrappers must go first.
    for (vl_xml2_node* child : children) vl_delete(child);
    children.remove_all();
    xmlNodeSetContent(xml_node, escaped);
    xmlFree(escaped);
  }
  mark_modified();
}

// ---- children ---------------------------------------------------------------

vl_xml2_node* vl_xml2_node::get_child(int32_t index) const {
  return index >= 0 && index < children.get_size() ? children[index] : nullptr;
}

bool vl_xml2_node::attach(vl_xml2_node* node, int32_t before_index) {
  xmlNodePtr child = node->xml_node;
  // libxml2 merges a text node into an adjacent text node (or into a text
  // parent) and frees it, which would leave the wrapper dangling: link both
  // as elements and switch them back afterwards.
  const bool child_text = child->type == XML_TEXT_NODE;
  const bool parent_text = xml_node->type == XML_TEXT_NODE;
  child->type = XML_ELEMENT_NODE;
  xml_node->type = XML_ELEMENT_NODE;
  xmlNodePtr linked = before_index < 0 ? xmlAddChild(xml_node, child)
                                       : xmlAddPrevSibling(children[before_index]->xml_node, child);
  if (child_text) child->type = XML_TEXT_NODE;
  if (parent_text) xml_node->type = XML_TEXT_NODE;
  if (linked != child) {
    vl_delete(node);  // handed over all the same
    return false;
  }
  bool stored;
  if (before_index < 0) {
    stored = children.add(node);
  } else {
    void* slot = children.insert_space_at(before_index, 1);
    if (slot) *static_cast<vl_xml2_node**>(slot) = node;
    stored = slot != nullptr;
  }
  if (!stored) {
    vl_delete(node);  // the parent had taken it over
    return false;
  }
  node->set_document(document);
  return true;
}

void vl_xml2_node::append_child(vl_xml2_node* node) {
  if (!node || node == this) return;
  (void)attach(node, -1);
  mark_modified();
}

void vl_xml2_node::insert_child(int32_t index, vl_xml2_node* node) {
  if (!node || node == this) return;
  if (index == -1) {
    append_child(node);
    return;
  }
  if (index < 0 || index >= children.get_size()) return;  // the caller keeps the node
  (void)attach(node, index);
  mark_modified();
}

vl_xml2_node* vl_xml2_node::detach_child_at(int32_t index) {
  vl_xml2_node* child = get_child(index);
  if (!child) return nullptr;
  children.remove_at(index);
  xmlUnlinkNode(child->xml_node);
  mark_modified();
  return child;
}

void vl_xml2_node::remove_child(vl_xml2_node* node) {
  vl_delete(detach_child(node));
}

vl_xml2_node* vl_xml2_node::detach_child(vl_xml2_node* node) {
  if (!node) return nullptr;
  for (int32_t i = 0; i < children.get_size(); ++i) {
    if (children[i] == node) return detach_child_at(i);
  }
  return nullptr;
}

void vl_xml2_node::remove_all_children() {
  for (vl_xml2_node* child : children) vl_delete(child);
  children.remove_all();
  if (xml_node->children && xml_node->type != XML_ENTITY_REF_NODE) xmlFreeNodeList(xml_node->children);
  xml_node->children = nullptr;
  xml_node->last = nullptr;
  mark_modified();
}

int32_t vl_xml2_node::count_children_named(const char* name) const {
  int32_t count = 0;
  for (vl_xml2_node* child : children) {
    if (xmlStrEqual(child->xml_node->name, as_xml(name))) ++count;
  }
  return count;
}

vl_xml2_node* vl_xml2_node::find_child(const char* name, int32_t n) const {
  if (n < 0) return nullptr;
  for (vl_xml2_node* child : children) {
    if (xmlStrEqual(child->xml_node->name, as_xml(name)) && n-- == 0) return child;
  }
  return nullptr;
}

void vl_xml2_node::remove_children_named(const char* name) {
  bool removed = false;
  for (int32_t i = children.get_size() - 1; i >= 0; --i) {
    vl_xml2_node* child = children[i];
    if (!xmlStrEqual(child->xml_node->name, as_xml(name))) continue;
    children.remove_at(i);
    vl_delete(child);
    removed = true;
  }
  if (removed) mark_modified();
}

int32_t vl_xml2_node::count_text_children() const {
  int32_t count = 0;
  for (vl_xml2_node* child : children) {
    if (child->is_text()) ++count;
  }
  return count;
}

vl_xml2_node* vl_xml2_node::get_text_child(int32_t n) const {
  if (n < 0) return nullptr;
  for (vl_xml2_node* child : children) {
    if (child->is_text() && n-- == 0) return child;
  }
  return nullptr;
}

// ---- attributes ---------------------------------------------------------------

int32_t vl_xml2_node::get_attribute_count() const {
  int32_t count = 0;
  for (xmlAttrPtr attr = xml_node->properties; attr; attr = attr->next) ++count;
  return count;
}

void vl_xml2_node::get_attribute_at(int32_t index, vl_bytestring& name, vl_widestring& value) const {
  if (index < 0) return;
  xmlAttrPtr attr = xml_node->properties;
  for (; attr && index > 0; --index) attr = attr->next;
  if (!attr) return;
  name.assign_cstr(as_char(attr->name));
  vl_bytestring text = take_xml_string(xmlGetProp(xml_node, attr->name));
  value = vl_widestring::from_utf8(text.c_str(), text.get_length());
}

void vl_xml2_node::add_attribute_w(const char* name, vl_widestring_view value) {
  if (name) {
    vl_bytestring utf8 = vl_widestring::utf8_encode(value.data(), value.get_length());
    (void)xmlNewProp(xml_node, as_xml(name), as_xml(utf8.c_str()));
  }
  mark_modified();
}

void vl_xml2_node::insert_attribute_w(int32_t index, const char* name, vl_widestring_view value) {
  if (!name || !*name || index < 0) return;
  const int32_t count = get_attribute_count();
  if (count == 0 && index != 0) return;
  vl_bytestring utf8 = vl_widestring::utf8_encode(value.data(), value.get_length());
  // xmlNewProp appends with the document's dictionary and ids handled; the
  // new attribute is then moved to its place.
  xmlAttrPtr attr = xmlNewProp(xml_node, as_xml(name), as_xml(utf8.c_str()));
  if (!attr) return;
  if (index < count) {
    xmlAttrPtr before = xml_node->properties;
    for (int32_t i = 0; i < index; ++i) before = before->next;
    attr->prev->next = nullptr;  // count > index >= 0: the appended one has a predecessor
    attr->next = before;
    attr->prev = before->prev;
    if (before->prev)
      before->prev->next = attr;
    else
      xml_node->properties = attr;
    before->prev = attr;
  }
  mark_modified();
}

void vl_xml2_node::remove_attribute(const char* name) {
  xmlAttrPtr attr = xmlHasProp(xml_node, as_xml(name));
  // xmlHasProp may also return a DTD default declaration, which is not ours to remove.
  if (!attr || attr->type != XML_ATTRIBUTE_NODE) return;
  if (xmlRemoveProp(attr) == 0) mark_modified();
}

vl_bytestring vl_xml2_node::get_attribute_local_or(const char* name, const char* fallback) const {
  vl_bytestring value;
  if (!get_attribute_local(name, value)) value.assign_cstr(fallback);
  return value;
}

void vl_xml2_node::set_attribute_local(const char* name, const char* value) {
  set_attribute_w(name, vl_widestring::from_local_cstr(value));
}

vl_widestring vl_xml2_node::get_attribute_w_or(const char* name, const char16_t* fallback) const {
  vl_widestring value;
  if (!get_attribute_w(name, value)) value.assign_cstr(fallback);
  return value;
}

void vl_xml2_node::set_attribute_w(const char* name, vl_widestring_view value) {
  set_attribute(name, vl_xml2_escape_attribute(value).c_str());
}

vl_bytestring vl_xml2_node::get_attribute_or(const char* name, const char* fallback) const {
  vl_bytestring value;
  if (!get_attribute(name, value)) value.assign_cstr(fallback);
  return value;
}

void vl_xml2_node::set_attribute(const char* name, const char* value) {
  if (!name) return;
  (void)xmlSetProp(xml_node, as_xml(name), as_xml(value));
  mark_modified();
}

int32_t vl_xml2_node::get_attribute_int_or(const char* name, int32_t fallback) const {
  int32_t value = fallback;
  return get_attribute_int(name, value) ? value : fallback;
}

void vl_xml2_node::set_attribute_int(const char* name, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%i", value);
  set_attribute(name, text);
}

float vl_xml2_node::get_attribute_float_or(const char* name, float fallback) const {
  float value = fallback;
  return get_attribute_float(name, value) ? value : fallback;
}

void vl_xml2_node::set_attribute_float(const char* name, float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  set_attribute(name, text);
}

bool vl_xml2_node::get_attribute_bool_or(const char* name, bool fallback) const {
  bool value = fallback;
  return get_attribute_bool(name, value) ? value : fallback;
}

void vl_xml2_node::set_attribute_bool(const char* name, bool value) {
  set_attribute(name, value ? "true" : "false");
}

bool vl_xml2_node::has_attribute(const char* name) const {
  return name && xmlHasProp(xml_node, as_xml(name)) != nullptr;
}

bool vl_xml2_node::get_attribute_local(const char* name, vl_bytestring& value) const {
  vl_widestring wide;
  if (!get_attribute_w(name, wide)) return false;
  value = vl_bytestring::from_widestring(wide);
  return true;
}

bool vl_xml2_node::get_attribute_w(const char* name, vl_widestring& value) const {
  vl_bytestring utf8;
  if (!get_attribute(name, utf8)) return false;
  value = vl_widestring::from_utf8(utf8.c_str(), utf8.get_length());
  return true;
}

bool vl_xml2_node::get_attribute(const char* name, vl_bytestring& value) const {
  if (!name) return false;
  xmlChar* text = xmlGetProp(xml_node, as_xml(name));
  if (!text) return false;
  value = take_xml_string(text);
  return true;
}

bool vl_xml2_node::get_attribute_int(const char* name, int32_t& value) const {
  vl_bytestring text;
  if (!get_attribute(name, text)) return false;
  value = parse_atoi(text.c_str());
  return true;
}

bool vl_xml2_node::get_attribute_float(const char* name, float& value) const {
  vl_bytestring text;
  if (!get_attribute(name, text)) return false;
  value = vl_atof(text.view());
  return true;
}

bool vl_xml2_node::get_attribute_bool(const char* name, bool& value) const {
  vl_bytestring text;
  if (!get_attribute(name, text)) return false;
  value = text.equal("true");
  return true;
}

vl_xml2_node* vl_xml2_node::clone() const {
  xmlNodePtr copy = xmlCopyNode(xml_node, 1);
  if (!copy) return nullptr;
  normalise_copied_text(copy);
  vl_xml2_node* wrapper = vl_new<vl_xml2_node>(nullptr, copy);
  if (!wrapper) {
    free_xml_node(copy);
    return nullptr;
  }
  if (!wrapper->wrap_children()) {
    vl_delete(wrapper);
    return nullptr;
  }
  return wrapper;
}

// ---- vl_xml2_doc ------------------------------------------------------------

vl_xml2_doc::~vl_xml2_doc() {
  if (root) {
    xmlNodePtr element = root->xml_node;
    vl_delete(root);
    root = nullptr;
    restore_element(element);
  }
  if (xml_doc) xmlFreeDoc(xml_doc);
  xml_doc = nullptr;
}

void vl_xml2_doc::set_root(vl_xml2_node* node) {
  if (node && node == root) {
    modified = 1;
    return;
  }
  xmlNodePtr old_element = root ? root->xml_node : nullptr;
  vl_delete(root);
  root = nullptr;
  restore_element(old_element);
  if (node) {
    // The previous root element comes back out of the document; nothing
    // else refers to it any more.
    xmlNodePtr previous = xmlDocSetRootElement(xml_doc, node->xml_node);
    if (previous && previous != node->xml_node) free_xml_node(previous);
    node->owned_by_document = 1;
    node->set_document(this);
    root = node;
  } else if (old_element) {
    xmlUnlinkNode(old_element);
    free_xml_node(old_element);
  }
  modified = 1;
}

// ---- free functions -----------------------------------------------------------

vl_xml2_node* vl_xml2_create_node(const char* name) {
  xmlNodePtr node = xmlNewNode(nullptr, as_xml(name));
  if (!node) return nullptr;
  vl_xml2_node* wrapper = vl_new<vl_xml2_node>(nullptr, node);
  if (!wrapper) xmlFreeNode(node);
  return wrapper;
}

vl_xml2_doc* vl_xml2_create_doc() {
  xmlDocPtr doc = xmlNewDoc(as_xml("1.0"));
  if (!doc) return nullptr;
  vl_xml2_doc* wrapper = vl_new<vl_xml2_doc>(doc);
  if (!wrapper) xmlFreeDoc(doc);
  return wrapper;
}

int vl_xml2_stream_read(void* context, char* buffer, int length) {
  auto* reader = static_cast<vli_stream_reader*>(context);
  if (!reader || !buffer || length <= 0) return 0;
  const int32_t left = reader->get_size() - reader->get_position();
  const int32_t n = left < length ? left : length;
  if (n <= 0) return 0;
  return reader->read(buffer, n) ? n : -1;
}

namespace {

// A namespace declaration in scope of an element being copied.
struct copied_namespace {
  std::string prefix;
  bool has_prefix = false;
  std::string uri;
};

// The namespace declarations of one element of a canonical copy written
// only once the copy's top ends: the top's own with those the copy takes
// from outside (known only then), and an inner element's declarations of
// prefixes the copy had not bound where it stands, which are written only
// when they differ from what the top then binds the prefix to.
struct canonical_section {
  uint32_t offset = 0;  // in `out`: where the declarations go
  bool top = false;
  std::vector<copied_namespace> written;
  std::vector<copied_namespace> unless_bound_alike;
};

// One attribute of a canonical copy; the texts are the parser's, or kept
// in the guard's storage for the length of the start tag.
struct canonical_attribute {
  std::string_view name;   // as written (prefix:local), or the tree's name in no namespace
  std::string_view local;  // in a namespace: its local name
  std::string_view uri;
  bool in_namespace = false;
  std::string_view value;  // as the copy holds it
};

// The names of one attribute of a canonical start tag, kept for the next.
struct canonical_name {
  std::string name, local, uri;
  bool in_namespace = false;
};

// Texts a canonical start tag makes: a deque, so that those made before
// stay where they are.
struct canonical_storage {
  std::deque<std::string> texts;
  size_t used = 0;
  std::string& next() {
    if (used == texts.size()) texts.emplace_back();
    std::string& text = texts[used++];
    text.clear();
    return text;
  }
};

// The bounds of one parse, reached from the parser context's private slot;
// with a sink, the parse builds no tree and hands the elements over, and
// writes the copies the sink asks for.
struct parse_guard {
  vl_xml2_parse_limits limits;
  std::unordered_map<std::string, int32_t> declared_defaults;  // per element name
  int64_t counted = 0;
  vl_xml2_parse_stop stopped = vl_xml2_parse_stop::none;
  vli_xml2_element_sink* sink = nullptr;
  void* document_context = nullptr;  // the text's own parser, not one of an entity's
  int32_t depth = 0;
  bool root_seen = false;
  bool document_type = false;
  std::vector<vl_xml2_attribute_view> attributes;
  std::vector<std::string> names;  // of attributes with an undeclared prefix
  std::vector<xmlChar*> joined;    // values joined as the tree joins them
  std::vector<xmlNodePtr> lists;   // per given attribute: the tree's children of a value with references

  // The copy being written: the sink's buffer, the depth of its top
  // element (-1: none), whether the last start tag still waits for its '>'.
  vl_binary_buf* out = nullptr;
  int32_t copy_depth = -1;
  bool pending_close = false;
  bool no_memory = false;
  uint32_t added_at = 0;                      // in `out`: where the top's own declarations end
  std::vector<std::string> open_names;        // of the open copied elements
  std::vector<copied_namespace> scope;        // declared by the open copied elements
  std::vector<size_t> scope_marks;            // scope size at each open copied element
  std::vector<copied_namespace> added;        // declared on the top for what comes from outside
  // Adjacent CDATA sections make one node in the tree: their text is kept
  // until something else comes.
  bool in_cdata = false;
  std::string cdata;

  // Canonical copies: the namespace declarations whose bytes wait for the
  // end of the copy's top (see canonical_section), and whether a copy
  // held what canonical form cannot write.
  bool canonical = false;
  bool not_canonical = false;
  std::vector<canonical_section> sections;
  // Reused from start tag to start tag: a long trail has millions of
  // attributes.
  std::vector<canonical_attribute> canonical_attributes;
  std::vector<vl_xml2_attribute_view> canonical_views;
  canonical_storage canonical_texts;
  std::vector<canonical_name> canonical_layout;  // of the last start tag
  std::vector<uint32_t> canonical_order;          // its attributes in canonical order
};


// ---- writing copies as libxml2's serialiser writes them (UTF-8 output) ----

bool put(parse_guard& guard, std::string_view text) {
  if (guard.no_memory) return false;
  if (text.size() > UINT32_MAX || !guard.out->append_bytes(text.data(), static_cast<uint32_t>(text.size())))
    guard.no_memory = true;
  return !guard.no_memory;
}

// Text content: '<', '>', '&' and carriage return escaped, the rest as it
// is; an attribute value also escapes the quotation mark, line feed and tab.
void put_escaped(parse_guard& guard, const char* text, size_t length, bool attribute) {
  size_t run = 0;
  for (size_t i = 0; i < length; ++i) {
    const char* escape = nullptr;
    switch (text[i]) {
      case '<': escape = "&lt;"; break;
      case '>': escape = "&gt;"; break;
      case '&': escape = "&amp;"; break;
      case '\r': escape = "&#13;"; break;
      case '"': escape = attribute ? "&quot;" : nullptr; break;
      case '\n': escape = attribute ? "&#10;" : nullptr; break;
      case '\t': escape = attribute ? "&#9;" : nullptr; break;
      default: break;
    }
    if (!escape) continue;
    put(guard, std::string_view(text + run, i - run));
    put(guard, escape);
    run = i + 1;
  }
  put(guard, std::string_view(text + run, length - run));
}

// A namespace name is written as it stands, in double quotes unless it
// holds one (then single quotes, or double with "&quot;" when it holds both).
void put_declaration(parse_guard& guard, const copied_namespace& ns) {
  put(guard, ns.has_prefix ? " xmlns:" : " xmlns");
  if (ns.has_prefix) put(guard, ns.prefix);
  put(guard, "=");
  const std::string& uri = ns.uri;
  if (uri.find('"') == std::string::npos) {
    put(guard, "\""), put(guard, uri), put(guard, "\"");
  } else if (uri.find('\'') == std::string::npos) {
    put(guard, "'"), put(guard, uri), put(guard, "'");
  } else {
    put(guard, "\"");
    size_t run = 0;
    for (size_t i = 0; i < uri.size(); ++i) {
      if (uri[i] != '"') continue;
      put(guard, std::string_view(uri).substr(run, i - run));
      put(guard, "&quot;");
      run = i + 1;
    }
    put(guard, std::string_view(uri).substr(run));
    put(guard, "\"");
  }
}

void close_start_tag(parse_guard& guard) {
  if (!guard.pending_close) return;
  guard.pending_close = false;
  put(guard, ">");
}

// One CDATA node: a "]]>" inside it (two sections joined) splits it in two.
void flush_cdata(parse_guard& guard) {
  if (!guard.in_cdata) return;
  guard.in_cdata = false;
  const std::string_view text = guard.cdata;
  if (text.empty()) put(guard, "<![CDATA[]]>");
  size_t start = 0;
  for (size_t end = text.find("]]>"); end != std::string_view::npos; end = text.find("]]>", end + 2)) {
    put(guard, "<![CDATA["), put(guard, text.substr(start, end + 2 - start)), put(guard, "]]>");
    start = end + 2;
  }
  if (start < text.size()) put(guard, "<![CDATA["), put(guard, text.substr(start)), put(guard, "]]>");
  guard.cdata.clear();
}

// Before anything that becomes a child of the open copied element.
void begin_child(parse_guard& guard) {
  flush_cdata(guard);
  close_start_tag(guard);
}

// A namespace the copy uses: declared within it already, or added to its
// top element (the copy is made without its ancestors). "xml" is always
// known.
void use_namespace(parse_guard& guard, const xmlChar* prefix, const xmlChar* uri) {
  if (!uri) return;  // an undeclared prefix: part of the name
  const bool has_prefix = prefix != nullptr;
  const std::string_view name = has_prefix ? as_char(prefix) : "";
  if (has_prefix && name == "xml") return;
  auto same = [&](const copied_namespace& ns) { return ns.has_prefix == has_prefix && ns.prefix == name; };
  for (auto it = guard.scope.rbegin(); it != guard.scope.rend(); ++it)
    if (same(*it)) return;
  for (const copied_namespace& ns : guard.added)
    if (same(ns)) return;
  guard.added.push_back({std::string(name), has_prefix, as_char(uri)});
}

std::string qualified_name(const xmlChar* prefix, const xmlChar* localname) {
  return prefix ? std::string(as_char(prefix)) + ":" + as_char(localname) : std::string(as_char(localname));
}

void write_start_tag(parse_guard& guard, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                     int nb_namespaces, const xmlChar** namespaces, int given, const xmlChar** attributes) {
  begin_child(guard);
  std::string name = qualified_name(prefix, localname);
  put(guard, "<");
  put(guard, name);
  guard.open_names.push_back(std::move(name));
  guard.scope_marks.push_back(guard.scope.size());
  for (int i = 0; i < nb_namespaces; ++i) {
    const xmlChar* ns_prefix = namespaces[2 * i];
    copied_namespace ns{ns_prefix ? as_char(ns_prefix) : "", ns_prefix != nullptr,
                        namespaces[2 * i + 1] ? as_char(namespaces[2 * i + 1]) : ""};
    if (!(ns.has_prefix && ns.prefix == "xml")) put_declaration(guard, ns);
    guard.scope.push_back(std::move(ns));
  }
  if (guard.open_names.size() == 1) guard.added_at = guard.out->size;
  use_namespace(guard, prefix, uri);
  for (int i = 0; i < given; ++i) use_namespace(guard, attributes[5 * i + 1], attributes[5 * i + 2]);
  for (int i = 0; i < given; ++i) {
    const xmlChar** a = attributes + 5 * i;
    put(guard, " ");
    put(guard, qualified_name(a[1], a[0]));
    put(guard, "=\"");
    if (const xmlNode* list = guard.lists[size_t(i)]) {
      for (const xmlNode* part = list; part; part = part->next) {
        if (part->type == XML_ENTITY_REF_NODE) {
          put(guard, "&"), put(guard, as_char(part->name)), put(guard, ";");
        } else if (part->content) {
          put_escaped(guard, as_char(part->content), std::strlen(as_char(part->content)), true);
        }
      }
    } else if (!(*a[4] == 0 && a[4] > a[3])) {
      put_escaped(guard, as_char(a[3]), size_t(a[4] - a[3]), true);
    }
    put(guard, "\"");
  }
  guard.pending_close = true;
}

void write_end_tag(parse_guard& guard) {
  flush_cdata(guard);
  if (guard.pending_close) {
    guard.pending_close = false;
    put(guard, "/>");
  } else {
    put(guard, "</"), put(guard, guard.open_names.back()), put(guard, ">");
  }
  guard.open_names.pop_back();
  guard.scope.resize(guard.scope_marks.back());
  guard.scope_marks.pop_back();
  if (!guard.open_names.empty()) return;
  // The top is done: the declarations it needs go after its own.
  if (!guard.added.empty() && !guard.no_memory) {
    vl_binary_buf declarations;
    vl_binary_buf* out = guard.out;
    guard.out = &declarations;
    for (const copied_namespace& ns : guard.added) put_declaration(guard, ns);
    guard.out = out;
    const uint32_t tail = out->size - guard.added_at;
    if (!guard.no_memory && out->expand_by(declarations.size)) {
      std::memmove(out->data + guard.added_at + declarations.size, out->data + guard.added_at, tail);
      std::memcpy(out->data + guard.added_at, declarations.data, declarations.size);
      out->size += declarations.size;
    } else {
      guard.no_memory = true;
    }
  }
  guard.added.clear();
  guard.copy_depth = -1;
}

// ---- writing copies in canonical form ----

// Text: '&', '<', '>' and carriage return; attribute values: '&', '<',
// '"', tab, line feed and carriage return; instructions: carriage return.
enum class canonical_text { content, attribute, instruction };

const char* canonical_escape(char c, canonical_text kind) {
  switch (c) {
    case '&': return kind == canonical_text::instruction ? nullptr : "&amp;";
    case '<': return kind == canonical_text::instruction ? nullptr : "&lt;";
    case '>': return kind == canonical_text::content ? "&gt;" : nullptr;
    case '"': return kind == canonical_text::attribute ? "&quot;" : nullptr;
    case '\t': return kind == canonical_text::attribute ? "&#x9;" : nullptr;
    case '\n': return kind == canonical_text::attribute ? "&#xA;" : nullptr;
    case '\r': return "&#xD;";
    default: return nullptr;
  }
}

void append_canonical(std::string& out, std::string_view text, canonical_text kind) {
  for (char c : text) {
    if (const char* escape = canonical_escape(c, kind))
      out += escape;
    else
      out += c;
  }
}

void put_canonical(parse_guard& guard, std::string_view text, canonical_text kind) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* escape = canonical_escape(text[i], kind);
    if (!escape) continue;
    put(guard, text.substr(run, i - run));
    put(guard, escape);
    run = i + 1;
  }
  put(guard, text.substr(run));
}

// The default namespace first, then by prefix.
void put_canonical_declarations(parse_guard& guard, std::vector<copied_namespace>& declarations) {
  std::sort(declarations.begin(), declarations.end(), [](const copied_namespace& a, const copied_namespace& b) {
    if (a.has_prefix != b.has_prefix) return !a.has_prefix;
    return a.prefix < b.prefix;
  });
  for (const copied_namespace& ns : declarations) put_declaration(guard, ns);
}

// The binding of a prefix where an element of the copy stands: declared
// by an open copied element, else taken onto the top from outside; null
// when the copy has none there yet.
const copied_namespace* copy_binding(const parse_guard& guard, const copied_namespace& of) {
  auto same = [&](const copied_namespace& ns) { return ns.has_prefix == of.has_prefix && ns.prefix == of.prefix; };
  for (auto it = guard.scope.rbegin(); it != guard.scope.rend(); ++it)
    if (same(*it)) return &*it;
  for (const copied_namespace& ns : guard.added)
    if (same(ns)) return &ns;
  return nullptr;
}

// Canonical form takes only absolute namespace names: a declaration the
// copy holds of another (or of what is not a URI) cannot be written.
bool canonical_namespace_name(const std::string& uri) {
  if (uri.empty()) return true;
  xmlURIPtr parsed = xmlParseURI(uri.c_str());
  if (!parsed) return false;
  const bool absolute = parsed->scheme && *parsed->scheme;
  xmlFreeURI(parsed);
  return absolute;
}

void refuse_copy(parse_guard& guard) { guard.not_canonical = true; }

// The attribute's value in the copy: the parser's value as it stands, or,
// for a value with references, its text parts (a copy keeps no entity).
std::string_view copied_value(const parse_guard& guard, int32_t index, const xmlChar** a,
                              canonical_storage& storage) {
  if (const xmlNode* list = guard.lists[size_t(index)]) {
    std::string& value = storage.next();
    for (const xmlNode* part = list; part; part = part->next)
      if (part->type == XML_TEXT_NODE && part->content) value += as_char(part->content);
    return value;
  }
  if (*a[4] == 0 && a[4] > a[3]) return {};
  return std::string_view(as_char(a[3]), size_t(a[4] - a[3]));
}

void write_canonical_start_tag(parse_guard& guard, const xmlChar* localname, const xmlChar* prefix,
                               const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces, int given,
                               const xmlChar** attributes) {
  const bool top = guard.open_names.empty();
  std::string name = qualified_name(prefix, localname);
  put(guard, "<");
  put(guard, name);
  guard.open_names.push_back(std::move(name));
  // The element's own declarations against the binding of its parent in
  // the copy: the top's parent binds nothing (the empty default is no
  // binding); an inner prefix the copy has not bound yet waits.
  canonical_section section;
  section.offset = guard.out->size;
  section.top = top;
  std::vector<copied_namespace> own;
  for (int i = 0; i < nb_namespaces; ++i) {
    const xmlChar* ns_prefix = namespaces[2 * i];
    copied_namespace ns{ns_prefix ? as_char(ns_prefix) : "", ns_prefix != nullptr,
                        namespaces[2 * i + 1] ? as_char(namespaces[2 * i + 1]) : ""};
    if (ns.has_prefix && ns.prefix == "xml") continue;
    if (!canonical_namespace_name(ns.uri)) refuse_copy(guard);
    if (top) {
      if (ns.has_prefix || !ns.uri.empty()) section.written.push_back(ns);
    } else if (const copied_namespace* parent = copy_binding(guard, ns)) {
      if (parent->uri != ns.uri) section.written.push_back(ns);
    } else {
      section.unless_bound_alike.push_back(ns);
    }
    own.push_back(std::move(ns));
  }
  guard.scope_marks.push_back(guard.scope.size());
  for (copied_namespace& ns : own) guard.scope.push_back(std::move(ns));
  use_namespace(guard, prefix, uri);
  for (int i = 0; i < given; ++i) use_namespace(guard, attributes[5 * i + 1], attributes[5 * i + 2]);
  if (top || !section.unless_bound_alike.empty())
    guard.sections.push_back(std::move(section));
  else
    put_canonical_declarations(guard, section.written);

  std::vector<canonical_attribute>& copied = guard.canonical_attributes;
  std::vector<vl_xml2_attribute_view>& views = guard.canonical_views;
  canonical_storage& storage = guard.canonical_texts;
  copied.clear();
  views.clear();
  storage.used = 0;
  for (int i = 0; i < given; ++i) {
    const xmlChar** a = attributes + 5 * i;
    canonical_attribute attribute;
    attribute.in_namespace = a[2] != nullptr;
    if (a[1]) {
      std::string& name = storage.next();
      name.append(as_char(a[1])).append(":").append(as_char(a[0]));
      attribute.name = name;
    } else {
      attribute.name = as_char(a[0]);
    }
    if (attribute.in_namespace) {
      attribute.local = as_char(a[0]);
      attribute.uri = as_char(a[2]);
    }
    attribute.value = copied_value(guard, i, a, storage);
    copied.push_back(attribute);
  }
  // The sink sees the names start_element gave (terminated texts).
  for (const canonical_attribute& a : copied)
    views.push_back({a.in_namespace ? a.local.data() : a.name.data(), a.value.data(), int32_t(a.value.size())});
  const vl_xml2_attribute_view* changes = nullptr;
  const int32_t changed = guard.sink->copy_changes(int32_t(guard.open_names.size()) - 1 + guard.copy_depth,
                                                   views.data(), int32_t(views.size()), &changes);
  for (int32_t i = 0; i < changed && changes; ++i) {
    const vl_xml2_attribute_view& change = changes[i];
    const std::string_view value(change.value, size_t(change.length > 0 ? change.length : 0));
    auto found = std::find_if(copied.begin(), copied.end(), [&](const canonical_attribute& a) {
      return !a.in_namespace && a.name == change.name;
    });
    if (found != copied.end()) {
      found->value = value;
    } else {
      canonical_attribute added;
      added.name = change.name;
      added.value = value;
      copied.push_back(added);
    }
  }
  // Attributes in no namespace first, by name; then by namespace name and
  // local name.
  auto before = [](const canonical_attribute& a, const canonical_attribute& b) {
    if (a.in_namespace != b.in_namespace) return !a.in_namespace;
    if (!a.in_namespace) return a.name < b.name;
    if (a.uri != b.uri) return a.uri < b.uri;
    return a.local < b.local;
  };
  // Records repeat one another's attributes: the order found for the
  // previous start tag serves while the names stay the same.
  std::vector<canonical_name>& layout = guard.canonical_layout;
  std::vector<uint32_t>& order = guard.canonical_order;
  const bool same_layout =
      layout.size() == copied.size() && std::equal(copied.begin(), copied.end(), layout.begin(),
                                                   [](const canonical_attribute& a, const canonical_name& b) {
                                                     return a.in_namespace == b.in_namespace && a.name == b.name &&
                                                            a.uri == b.uri && a.local == b.local;
                                                   });
  if (!same_layout) {
    layout.clear();
    for (const canonical_attribute& a : copied)
      layout.push_back({std::string(a.name), std::string(a.local), std::string(a.uri), a.in_namespace});
    order.resize(copied.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return before(copied[a], copied[b]); });
  }
  // Made whole first, then written once: a record may hold a thousand
  // attributes.
  std::string& tag = storage.next();
  for (const uint32_t index : order) {
    const canonical_attribute& a = copied[index];
    tag += ' ';
    tag += a.name;
    tag += "=\"";
    append_canonical(tag, a.value, canonical_text::attribute);
    tag += '"';
  }
  tag += '>';
  put(guard, tag);
}

// The waiting declarations written into the copy, once what the top takes
// from outside is known.
void finish_canonical_copy(parse_guard& guard) {
  for (const copied_namespace& ns : guard.added)
    if (!canonical_namespace_name(ns.uri)) refuse_copy(guard);
  std::vector<std::string> rendered;
  rendered.reserve(guard.sections.size());
  bool any = false;
  vl_binary_buf* out = guard.out;
  for (canonical_section& section : guard.sections) {
    std::vector<copied_namespace> declarations = std::move(section.written);
    for (copied_namespace& ns : section.unless_bound_alike) {
      const copied_namespace* bound = nullptr;
      for (const copied_namespace& added : guard.added)
        if (added.has_prefix == ns.has_prefix && added.prefix == ns.prefix) bound = &added;
      // An unbound default is the empty one.
      const bool alike = bound ? bound->uri == ns.uri : !ns.has_prefix && ns.uri.empty();
      if (!alike) declarations.push_back(std::move(ns));
    }
    if (section.top) declarations.insert(declarations.end(), guard.added.begin(), guard.added.end());
    vl_binary_buf bytes;
    guard.out = &bytes;
    put_canonical_declarations(guard, declarations);
    guard.out = out;
    rendered.emplace_back(reinterpret_cast<const char*>(bytes.data), bytes.size);
    any = any || bytes.size > 0;
  }
  if (any && !guard.no_memory) {
    // The copy from the first waiting place on, rebuilt with them.
    const uint32_t from = guard.sections.front().offset;
    std::string tail(reinterpret_cast<const char*>(out->data) + from, out->size - from);
    out->size = from;
    size_t at = 0;
    for (size_t i = 0; i < guard.sections.size(); ++i) {
      const size_t offset = guard.sections[i].offset - from;
      put(guard, std::string_view(tail).substr(at, offset - at));
      put(guard, rendered[i]);
      at = offset;
    }
    put(guard, std::string_view(tail).substr(at));
  }
  guard.sections.clear();
}

void write_canonical_end_tag(parse_guard& guard) {
  put(guard, "</"), put(guard, guard.open_names.back()), put(guard, ">");
  guard.open_names.pop_back();
  guard.scope.resize(guard.scope_marks.back());
  guard.scope_marks.pop_back();
  if (!guard.open_names.empty()) return;
  finish_canonical_copy(guard);
  guard.added.clear();
  guard.copy_depth = -1;
}

// The tree's name of a prefixed name whose prefix was never declared.
std::string qualified(const xmlChar* prefix, const xmlChar* localname) {
  return std::string(as_char(prefix)) + ":" + as_char(localname);
}

// Hands one start tag to the sink with the names and values the tree's
// element would hold: libxml2's tree builder leaves out the declared
// defaults, names an attribute of an undeclared prefix by its full name,
// and reparses a value the parser copied (one that held a reference).
// Then writes it out when it is, or begins, a copy.
void hand_over_start(xmlParserCtxtPtr context, parse_guard& guard, const xmlChar* localname,
                     const xmlChar* prefix, const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces,
                     int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
  guard.attributes.clear();
  guard.names.clear();
  const int given = nb_attributes - nb_defaulted;
  guard.names.reserve(static_cast<size_t>(given > 0 ? given : 0));
  guard.lists.assign(static_cast<size_t>(given > 0 ? given : 0), nullptr);
  for (int i = 0; i < given; ++i) {
    const xmlChar** a = attributes + 5 * i;
    const char* name = as_char(a[0]);
    if (a[1] && !a[2]) {
      guard.names.push_back(qualified(a[1], a[0]));
      name = guard.names.back().c_str();
    }
    const char* value = as_char(a[3]);
    int32_t length = static_cast<int32_t>(a[4] - a[3]);
    if (*a[4] == 0 && length > 0) {
      xmlNodePtr list = xmlStringLenGetNodeList(context->myDoc, a[3], length);
      if (list && list->type == XML_TEXT_NODE && !list->next) {
        xmlChar* text = xmlStrdup(list->content);
        if (text) guard.joined.push_back(text);
        value = as_char(text);
      } else if (list) {
        xmlChar* text = xmlNodeListGetString(context->myDoc, list, 1);
        if (text) guard.joined.push_back(text);
        value = as_char(text);
      } else {
        value = nullptr;
      }
      guard.lists[size_t(i)] = list;
      length = value ? static_cast<int32_t>(std::strlen(value)) : 0;
    }
    guard.attributes.push_back({name, value ? value : "", length});
  }
  std::string element_name;
  const char* name = as_char(localname);
  if (prefix && !uri) {
    element_name = qualified(prefix, localname);
    name = element_name.c_str();
  }
  guard.root_seen = true;
  const int32_t depth = guard.depth++;
  if (const char* wanted = guard.sink->looked_up_attribute()) {
    // The tree's look-up: a given attribute of that name, else the
    // element's default in the document type.
    const bool given_one = std::any_of(guard.attributes.begin(), guard.attributes.end(),
                                       [wanted](const vl_xml2_attribute_view& a) { return std::strcmp(a.name, wanted) == 0; });
    if (!given_one && context->myDoc && context->myDoc->intSubset) {
      const xmlAttributePtr declared = xmlGetDtdAttrDesc(context->myDoc->intSubset, as_xml(name), as_xml(wanted));
      if (declared && declared->defaultValue) guard.sink->declared_default(depth, as_char(declared->defaultValue));
    }
  }
  guard.sink->start_element(depth, name, guard.attributes.data(), static_cast<int32_t>(guard.attributes.size()));
  if (guard.copy_depth < 0 && guard.out && guard.sink->copy_element(depth)) guard.copy_depth = depth;
  if (guard.copy_depth >= 0) {
    if (guard.canonical)
      write_canonical_start_tag(guard, localname, prefix, uri, nb_namespaces, namespaces, given, attributes);
    else
      write_start_tag(guard, localname, prefix, uri, nb_namespaces, namespaces, given, attributes);
  }
  for (xmlNodePtr list : guard.lists) xmlFreeNodeList(list);
  guard.lists.clear();
  for (xmlChar* text : guard.joined) xmlFree(text);
  guard.joined.clear();
  if (guard.no_memory || guard.not_canonical) xmlStopParser(context);
}

void stop_parse(xmlParserCtxtPtr context, parse_guard& guard, vl_xml2_parse_stop why) {
  guard.stopped = why;
  xmlStopParser(context);
}

// Called once the start tag is read, before its element is made: the count
// includes the defaults of the DTD.
void guarded_start_element(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                           int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                           const xmlChar** attributes) {
  auto context = static_cast<xmlParserCtxtPtr>(ctx);
  auto& guard = *static_cast<parse_guard*>(context->_private);
  if (guard.limits.max_attributes > 0 && nb_attributes > guard.limits.max_attributes) {
    stop_parse(context, guard, vl_xml2_parse_stop::too_many_attributes);
    return;
  }
  if (guard.limits.counted_name && xmlStrEqual(localname, as_xml(guard.limits.counted_name)) &&
      ++guard.counted > guard.limits.max_counted) {
    stop_parse(context, guard, vl_xml2_parse_stop::too_many_elements);
    return;
  }
  if (guard.sink && ctx == guard.document_context) {
    hand_over_start(context, guard, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                    attributes);
    return;
  }
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                        attributes);
}

void handed_over_end(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto context = static_cast<xmlParserCtxtPtr>(ctx);
  auto& guard = *static_cast<parse_guard*>(context->_private);
  if (ctx != guard.document_context) {
    xmlSAX2EndElementNs(ctx, localname, prefix, uri);
    return;
  }
  --guard.depth;
  if (guard.copy_depth >= 0) {
    if (guard.canonical)
      write_canonical_end_tag(guard);
    else
      write_end_tag(guard);
    if (guard.no_memory || guard.not_canonical) xmlStopParser(context);
  }
  guard.sink->end_element(guard.depth);
}

// The guard of the text's own parser while a copy is written, or null:
// without a tree what lies between tags has nowhere else to go. An
// entity's parser builds its content as the tree's parse does.
parse_guard* copying(void* ctx) {
  auto context = static_cast<xmlParserCtxtPtr>(ctx);
  auto* guard = static_cast<parse_guard*>(context->_private);
  return ctx == guard->document_context && guard->copy_depth >= 0 && !guard->no_memory ? guard : nullptr;
}
bool in_document(void* ctx) {
  auto context = static_cast<xmlParserCtxtPtr>(ctx);
  return ctx == static_cast<parse_guard*>(context->_private)->document_context;
}
void after_write(void* ctx, const parse_guard& guard) {
  if (guard.no_memory) xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

void handed_over_text(void* ctx, const xmlChar* text, int length) {
  if (!in_document(ctx)) {
    xmlSAX2Characters(ctx, text, length);
    return;
  }
  parse_guard* guard = copying(ctx);
  if (!guard || length <= 0) return;
  if (guard->canonical) {
    put_canonical(*guard, std::string_view(as_char(text), size_t(length)), canonical_text::content);
  } else {
    begin_child(*guard);
    put_escaped(*guard, as_char(text), size_t(length), false);
  }
  after_write(ctx, *guard);
}

void handed_over_cdata(void* ctx, const xmlChar* text, int length) {
  if (!in_document(ctx)) {
    xmlSAX2CDataBlock(ctx, text, length);
    return;
  }
  parse_guard* guard = copying(ctx);
  if (!guard) return;
  if (guard->canonical) {
    if (length > 0) put_canonical(*guard, std::string_view(as_char(text), size_t(length)), canonical_text::content);
    after_write(ctx, *guard);
    return;
  }
  close_start_tag(*guard);
  guard->in_cdata = true;
  if (length > 0) guard->cdata.append(as_char(text), size_t(length));
  after_write(ctx, *guard);
}

void handed_over_comment(void* ctx, const xmlChar* text) {
  if (!in_document(ctx)) {
    xmlSAX2Comment(ctx, text);
    return;
  }
  parse_guard* guard = copying(ctx);
  if (!guard || guard->canonical) return;
  begin_child(*guard);
  put(*guard, "<!--"), put(*guard, text ? as_char(text) : ""), put(*guard, "-->");
  after_write(ctx, *guard);
}

void handed_over_instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (!in_document(ctx)) {
    xmlSAX2ProcessingInstruction(ctx, target, data);
    return;
  }
  parse_guard* guard = copying(ctx);
  if (!guard) return;
  if (guard->canonical) {
    put(*guard, "<?"), put(*guard, as_char(target));
    if (data && *data) put(*guard, " "), put_canonical(*guard, as_char(data), canonical_text::instruction);
    put(*guard, "?>");
    after_write(ctx, *guard);
    return;
  }
  begin_child(*guard);
  put(*guard, "<?"), put(*guard, as_char(target));
  if (data) put(*guard, " "), put(*guard, as_char(data));
  put(*guard, "?>");
  after_write(ctx, *guard);
}

void handed_over_reference(void* ctx, const xmlChar* name) {
  if (!in_document(ctx)) {
    xmlSAX2Reference(ctx, name);
    return;
  }
  parse_guard* guard = copying(ctx);
  if (!guard) return;
  if (guard->canonical) {
    guard->not_canonical = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    return;
  }
  begin_child(*guard);
  put(*guard, "&"), put(*guard, as_char(name)), put(*guard, ";");
  after_write(ctx, *guard);
}

void stop_at_document_type(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto context = static_cast<xmlParserCtxtPtr>(ctx);
  static_cast<parse_guard*>(context->_private)->document_type = true;
  xmlStopParser(context);
}

// The parser adds every declared default to each start tag of the element
// by the same attribute-by-attribute comparison, so declarations are
// bounded as given attributes are.
void guarded_attribute_decl(void* ctx, const xmlChar* element, const xmlChar* name, int type, int def,
                            const xmlChar* default_value, xmlEnumerationPtr tree) {
  auto context = static_cast<xmlParserCtxtPtr>(ctx);
  auto& guard = *static_cast<parse_guard*>(context->_private);
  xmlSAX2AttributeDecl(ctx, element, name, type, def, default_value, tree);  // takes the tree over
  if (guard.limits.max_attributes <= 0 || !default_value || def == XML_ATTRIBUTE_IMPLIED ||
      def == XML_ATTRIBUTE_REQUIRED)
    return;
  if (++guard.declared_defaults[element ? as_char(element) : ""] > guard.limits.max_attributes)
    stop_parse(context, guard, vl_xml2_parse_stop::too_many_attributes);
}

// A parser over the reader that reports errors only by its results, or
// null when memory fails.
xmlParserCtxtPtr new_silent_context(vli_stream_reader* reader) {
  xmlParserInputBufferPtr input_buffer =
      xmlParserInputBufferCreateIO(vl_xml2_stream_read, close_nothing, reader, XML_CHAR_ENCODING_NONE);
  if (!input_buffer) return nullptr;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) {
    xmlFreeParserInputBuffer(input_buffer);
    return nullptr;
  }
  if (context->sax) {
    context->sax->serror = silent_structured_error;
    context->sax->warning = nullptr;
    context->sax->error = nullptr;
  }
  xmlParserInputPtr input = xmlNewIOInputStream(context, input_buffer, XML_CHAR_ENCODING_NONE);
  if (!input) {
    xmlFreeParserInputBuffer(input_buffer);
    xmlFreeParserCtxt(context);
    return nullptr;
  }
  if (inputPush(context, input) < 0) {  // frees the input on failure
    xmlFreeParserCtxt(context);
    return nullptr;
  }
  return context;
}

xmlDocPtr parse_with_context(vli_stream_reader* reader, const vl_xml2_parse_limits& limits,
                             vl_xml2_parse_stop& stopped) {
  xmlParserCtxtPtr context = new_silent_context(reader);
  if (!context) return nullptr;
  // No entity substitution, no DTD loading, no network.
  xmlCtxtUseOptions(context, (limits.read_only ? XML_PARSE_COMPACT : 0) |
                                 (limits.text_is_utf8 ? XML_PARSE_IGNORE_ENC : 0));
  parse_guard guard;
  guard.limits = limits;
  if ((limits.max_attributes > 0 || limits.counted_name) && context->sax) {
    context->_private = &guard;
    context->sax->startElementNs = guarded_start_element;
    context->sax->attributeDecl = guarded_attribute_decl;
  }
  xmlParseDocument(context);
  xmlDocPtr doc = context->myDoc;
  context->myDoc = nullptr;
  stopped = guard.stopped;
  if (doc && (stopped != vl_xml2_parse_stop::none || (!context->wellFormed && !context->recovery))) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(context);
  return doc;
}

vl_xml2_element_parse parse_elements_with_context(vli_stream_reader* reader, const vl_xml2_parse_limits& limits,
                                                  vli_xml2_element_sink& sink, vl_xml2_parse_stop& stopped) {
  xmlParserCtxtPtr context = new_silent_context(reader);
  if (!context || !context->sax) {
    if (context) xmlFreeParserCtxt(context);
    return vl_xml2_element_parse::not_xml;
  }
  // The options of the tree's parse: no entity substitution, no DTD
  // loading, no network.
  xmlCtxtUseOptions(context, limits.text_is_utf8 ? XML_PARSE_IGNORE_ENC : 0);
  parse_guard guard;
  guard.limits = limits;
  guard.sink = &sink;
  guard.out = sink.copy_output();
  guard.canonical = guard.out && sink.canonical_copies();
  guard.document_context = context;
  context->_private = &guard;
  context->sax->startElementNs = guarded_start_element;
  context->sax->endElementNs = handed_over_end;
  context->sax->attributeDecl = guarded_attribute_decl;
  // A copying sink takes the text with its document type: the entities it
  // declares are needed for the values, and the copies write references
  // as references.
  if (!guard.out && !sink.reads_document_type()) context->sax->internalSubset = stop_at_document_type;
  // Both the same, as in the tree's parse, so that blanks are not told apart.
  context->sax->characters = handed_over_text;
  context->sax->ignorableWhitespace = handed_over_text;
  context->sax->cdataBlock = handed_over_cdata;
  context->sax->comment = handed_over_comment;
  context->sax->processingInstruction = handed_over_instruction;
  context->sax->reference = handed_over_reference;
  xmlParseDocument(context);
  stopped = guard.stopped;
  vl_xml2_element_parse result = vl_xml2_element_parse::read;
  if (guard.document_type)
    result = vl_xml2_element_parse::document_type;
  else if (guard.not_canonical)
    result = vl_xml2_element_parse::not_canonical;
  else if (guard.no_memory)
    result = vl_xml2_element_parse::no_memory;
  else if (guard.stopped != vl_xml2_parse_stop::none)
    result = vl_xml2_element_parse::past_bound;
  else if (!context->myDoc || !guard.root_seen || (!context->wellFormed && !context->recovery))
    result = vl_xml2_element_parse::not_xml;
  if (context->myDoc) xmlFreeDoc(context->myDoc);
  context->myDoc = nullptr;
  xmlFreeParserCtxt(context);
  return result;
}

}  // namespace

vl_xml2_element_parse vl_xml2_parse_elements(vli_stream_reader* reader, const vl_xml2_parse_limits& limits,
                                             vli_xml2_element_sink& sink, vl_xml2_parse_stop* stopped) {
  vl_xml2_parse_stop stop = vl_xml2_parse_stop::none;
  if (stopped) *stopped = stop;
  if (!reader) return vl_xml2_element_parse::not_xml;
  xmlKeepBlanksDefault(1);
  xmlGenericErrorFunc saved_handler = xmlGenericError;
  void* saved_context = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, silent_generic_error);
  const vl_xml2_element_parse result = parse_elements_with_context(reader, limits, sink, stop);
  xmlSetGenericErrorFunc(saved_context, saved_handler);
  if (stopped) *stopped = stop;
  return result;
}

vl_xml2_doc* vl_xml2_parse_stream(vli_stream_reader* reader) { return vl_xml2_parse_stream(reader, {}); }

vl_xml2_doc* vl_xml2_parse_stream(vli_stream_reader* reader, const vl_xml2_parse_limits& limits,
                                  vl_xml2_parse_stop* stopped) {
  vl_xml2_parse_stop stop = vl_xml2_parse_stop::none;
  if (stopped) *stopped = stop;
  if (!reader) return nullptr;
  xmlKeepBlanksDefault(1);
  // Messages libxml2 raises without a parser context go to this thread's
  // generic handler; keep them quiet for the parse and restore the caller's.
  xmlGenericErrorFunc saved_handler = xmlGenericError;
  void* saved_context = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, silent_generic_error);
  xmlDocPtr doc = parse_with_context(reader, limits, stop);
  xmlSetGenericErrorFunc(saved_context, saved_handler);
  if (stopped) *stopped = stop;
  if (!doc) return nullptr;

  xmlNodePtr element = xmlDocGetRootElement(doc);
  if (!element) {
    xmlFreeDoc(doc);
    return nullptr;
  }
  vl_xml2_doc* document = vl_new<vl_xml2_doc>(doc);
  if (!document) {
    xmlFreeDoc(doc);
    return nullptr;
  }
  vl_xml2_node* root = vl_new<vl_xml2_node>(document, element);
  if (!root) {
    vl_delete(document);
    return nullptr;
  }
  root->owned_by_document = 1;
  document->root = root;
  if (!root->wrap_children(limits.wrap_depth)) {
    vl_delete(document);
    return nullptr;
  }
  root->set_document(document);
  return document;
}

vl_bytestring vl_xml2_c14n(const vl_xml2_doc* doc) {
  if (!doc || !doc->handle()) return {};
  xmlChar* text = nullptr;
  const int size = xmlC14NDocDumpMemory(doc->handle(), nullptr, XML_C14N_1_0, nullptr, 0, &text);
  vl_bytestring out;
  if (text && size > 0) out = vl_bytestring_view(reinterpret_cast<const char*>(text), size);
  if (text) xmlFree(text);
  return out;
}

namespace {

// The scan's view of the text: positions move forward only.
class markup_scanner {
 public:
  markup_scanner(std::string_view text, const vl_xml2_scan_bounds& bounds, vl_xml2_scan_counts& counts)
      : text_(text), bounds_(bounds), counts_(counts) {}

  vl_xml2_scan_result run() {
    for (size_t at = text_.find('<'); at != std::string_view::npos; at = text_.find('<', at)) {
      if (starts(at, "<!--")) {
        at = after(at + 4, "-->");
      } else if (starts(at, "<![CDATA[")) {
        at = after(at + 9, "]]>");
      } else if (starts(at, "<?")) {
        at = after(at + 2, "?>");
      } else if (starts(at, "<!")) {
        at = skip_declaration(at + 2);
      } else if (starts(at, "</")) {
        at = end_tag(at);
      } else {
        at = start_tag(at);
      }
      if (result_ != vl_xml2_scan_result::ok) return result_;
    }
    // An element left open runs to the end of the text.
    if (bounded_depth_ >= 0) note_bounded_size(text_.size() - bounded_start_);
    return result_;
  }

 private:
  bool starts(size_t at, std::string_view what) const { return text_.compare(at, what.size(), what) == 0; }
  size_t after(size_t from, std::string_view end) const {
    const size_t found = text_.find(end, from);
    return found == std::string_view::npos ? text_.size() : found + end.size();
  }
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  // The local part of a tag name starting at `from`; `end` is set past the name.
  std::string_view local_name(size_t from, size_t& end) const {
    end = from;
    while (end < text_.size() && !is_blank(text_[end]) && text_[end] != '/' && text_[end] != '>') ++end;
    std::string_view name = text_.substr(from, end - from);
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  // A markup declaration (the document type with its internal subset):
  // quoted literals and comments may hold '>' and '[' ']'.
  size_t skip_declaration(size_t at) const {
    int32_t brackets = 0;
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == '"' || c == '\'') {
        at = after(at + 1, std::string_view(&text_[at], 1));
      } else if (starts(at, "<!--")) {
        at = after(at + 4, "-->");
      } else if (c == '[') {
        ++brackets, ++at;
      } else if (c == ']') {
        --brackets, ++at;
      } else if (c == '>' && brackets <= 0) {
        return at + 1;
      } else {
        ++at;
      }
    }
    return at;
  }
  void note_bounded_size(size_t bytes) {
    if (static_cast<int64_t>(bytes) > counts_.largest_element)
      counts_.largest_element = static_cast<int64_t>(bytes);
    if (bounds_.max_element_bytes > 0 && static_cast<int64_t>(bytes) > bounds_.max_element_bytes)
      result_ = vl_xml2_scan_result::element_too_large;
  }
  bool is_bounded(std::string_view local) const {
    return bounds_.bounded_name && local == std::string_view(bounds_.bounded_name);
  }
  size_t start_tag(size_t at) {
    size_t end = 0;
    const std::string_view local = local_name(at + 1, end);
    if (++counts_.elements > bounds_.max_elements && bounds_.max_elements >= 0) {
      result_ = vl_xml2_scan_result::too_many_elements;
      return end;
    }
    for (int i = 0; i < 2; ++i) {
      if (!bounds_.counted_names[i] || local != std::string_view(bounds_.counted_names[i])) continue;
      if (++counts_.counted[i] > bounds_.max_counted[i] && bounds_.max_counted[i] >= 0) {
        counts_.past_counted = i;
        result_ = vl_xml2_scan_result::too_many_counted;
        return end;
      }
    }
    // In a tag each '=' outside quotes belongs to one attribute.
    int32_t attributes = 0;
    bool empty_element = false;
    while (end < text_.size() && text_[end] != '>') {
      const char c = text_[end];
      if (c == '"' || c == '\'') {
        end = after(end + 1, std::string_view(&text_[end], 1));
        empty_element = false;
        continue;
      }
      if (c == '=') ++attributes;
      empty_element = c == '/';
      ++end;
    }
    if (end < text_.size()) ++end;  // the '>'
    if (attributes > counts_.most_attributes) counts_.most_attributes = attributes;
    if (bounds_.max_attributes > 0 && attributes > bounds_.max_attributes) {
      result_ = vl_xml2_scan_result::too_many_attributes;
      return end;
    }
    counts_.attributes += attributes;
    if (bounds_.max_total_attributes >= 0 && counts_.attributes > bounds_.max_total_attributes) {
      result_ = vl_xml2_scan_result::too_many_attributes_in_all;
      return end;
    }
    if (empty_element) {
      if (bounded_depth_ < 0 && is_bounded(local)) note_bounded_size(end - at);
      return end;
    }
    if (bounded_depth_ < 0 && is_bounded(local)) {
      bounded_depth_ = depth_;
      bounded_start_ = at;
    }
    ++depth_;
    return end;
  }
  size_t end_tag(size_t at) {
    const size_t end = after(at + 2, ">");
    if (depth_ > 0) --depth_;
    if (bounded_depth_ >= 0 && depth_ == bounded_depth_) {
      note_bounded_size(end - bounded_start_);
      bounded_depth_ = -1;
    }
    return end;
  }

  std::string_view text_;
  const vl_xml2_scan_bounds& bounds_;
  vl_xml2_scan_counts& counts_;
  vl_xml2_scan_result result_ = vl_xml2_scan_result::ok;
  int64_t depth_ = 0;
  int64_t bounded_depth_ = -1;  // depth of the open bounded element, -1 when none is open
  size_t bounded_start_ = 0;
};

}  // namespace

vl_xml2_scan_result vl_xml2_scan_markup(const uint8_t* data, size_t size, const vl_xml2_scan_bounds& bounds,
                                        vl_xml2_scan_counts& counts) {
  counts = vl_xml2_scan_counts{};
  if (!data || size == 0) return vl_xml2_scan_result::ok;
  markup_scanner scanner(std::string_view(reinterpret_cast<const char*>(data), size), bounds, counts);
  return scanner.run();
}

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The encoding name of an XML declaration at the start of `text` (ASCII
// as the declaration is), or empty when there is none or it names none.
std::string_view declared_encoding(std::string_view text) {
  if (text.size() < 6 || text.compare(0, 5, "<?xml") != 0) return {};
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (!blank(text[5])) return {};
  const size_t end = text.find("?>");
  const std::string_view declaration = text.substr(0, end);
  for (size_t at = declaration.find("encoding"); at != std::string_view::npos;
       at = declaration.find("encoding", at + 1)) {
    if (!blank(declaration[at - 1])) continue;
    size_t i = at + 8;
    while (i < declaration.size() && blank(declaration[i])) ++i;
    if (i >= declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (i < declaration.size() && blank(declaration[i])) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string_view::npos) return {};
    return declaration.substr(i + 1, close - i - 1);
  }
  return {};
}

// The ASCII start of a UTF-16 text, enough to hold its declaration.
std::string ascii_of_utf16(const uint8_t* data, size_t size, bool big_endian) {
  std::string ascii;
  for (size_t i = 0; i + 1 < size && ascii.size() < 512; i += 2) {
    const unsigned unit = big_endian ? (unsigned(data[i]) << 8 | data[i + 1]) : (unsigned(data[i + 1]) << 8 | data[i]);
    if (unit == 0xFEFF && i == 0) continue;
    if (unit == 0 || unit > 0x7E) break;
    ascii += char(unit);
  }
  return ascii;
}

}  // namespace

vl_xml2_encoding vl_xml2_detect_encoding(const uint8_t* data, size_t size, vl_bytestring* name) {
  auto refuse = [name](std::string_view found) {
    if (name) {
      std::string shown;
      for (char c : found.substr(0, 40)) shown += c >= 0x20 && c < 0x7F ? c : '?';
      *name = vl_bytestring(vl_bytestring_view(shown));
    }
    return vl_xml2_encoding::other;
  };
  if (!data || size == 0) return vl_xml2_encoding::utf8;
  auto starts = [&](std::initializer_list<uint8_t> bytes) {
    if (size < bytes.size()) return false;
    size_t i = 0;
    for (uint8_t b : bytes)
      if (data[i++] != b) return false;
    return true;
  };
  if (starts({0, 0, 0, 0x3C}) || starts({0x3C, 0, 0, 0}) || starts({0, 0, 0x3C, 0}) || starts({0, 0x3C, 0, 0}))
    return refuse("UCS-4");
  if (starts({0x4C, 0x6F, 0xA7, 0x94})) return refuse("EBCDIC");
  vl_xml2_encoding found = vl_xml2_encoding::utf8;
  std::string head;
  if (starts({0xFF, 0xFE}) || starts({0x3C, 0, 0x3F, 0})) {
    found = vl_xml2_encoding::utf16_le;
    head = ascii_of_utf16(data, size, false);
  } else if (starts({0xFE, 0xFF}) || starts({0, 0x3C, 0, 0x3F})) {
    found = vl_xml2_encoding::utf16_be;
    head = ascii_of_utf16(data, size, true);
  } else {
    const size_t skip = starts({0xEF, 0xBB, 0xBF}) ? 3 : 0;
    head.assign(reinterpret_cast<const char*>(data) + skip, std::min<size_t>(size - skip, 512));
  }
  const std::string_view declared = declared_encoding(head);
  if (declared.empty() || same_name(declared, "UTF-8") || same_name(declared, "UTF8")) return found;
  const bool utf16 = found != vl_xml2_encoding::utf8;
  if (same_name(declared, "UTF-16") || same_name(declared, "UTF16")) return utf16 ? found : vl_xml2_encoding::not_xml;
  if (same_name(declared, "UTF-16LE"))
    return found == vl_xml2_encoding::utf16_le ? found : vl_xml2_encoding::not_xml;
  if (same_name(declared, "UTF-16BE"))
    return found == vl_xml2_encoding::utf16_be ? found : vl_xml2_encoding::not_xml;
  return refuse(declared);
}

bool vl_xml2_utf16_to_utf8(const uint8_t* data, size_t size, bool big_endian, vl_binary_buf& out) {
  if (size % 2 != 0) return false;
  // At most three bytes for each unit (four for a pair of two).
  if (size / 2 > (vl_binary_buf::max_capacity - out.size) / 3 || !out.expand_by(uint32_t(size / 2 * 3)))
    return false;
  uint8_t* put = out.data + out.size;
  auto unit_at = [&](size_t i) {
    return big_endian ? (uint32_t(data[i]) << 8 | data[i + 1]) : (uint32_t(data[i + 1]) << 8 | data[i]);
  };
  size_t i = size >= 2 && unit_at(0) == 0xFEFF ? 2 : 0;
  bool ok = true;
  for (; i < size; i += 2) {
    uint32_t code = unit_at(i);
    if (code >= 0xD800 && code <= 0xDBFF) {
      const uint32_t low = i + 3 < size ? unit_at(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        ok = false;
        break;
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      ok = false;
      break;
    }
    if (code < 0x80) {
      *put++ = uint8_t(code);
    } else if (code < 0x800) {
      *put++ = uint8_t(0xC0 | code >> 6);
      *put++ = uint8_t(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *put++ = uint8_t(0xE0 | code >> 12);
      *put++ = uint8_t(0x80 | (code >> 6 & 0x3F));
      *put++ = uint8_t(0x80 | (code & 0x3F));
    } else {
      *put++ = uint8_t(0xF0 | code >> 18);
      *put++ = uint8_t(0x80 | (code >> 12 & 0x3F));
      *put++ = uint8_t(0x80 | (code >> 6 & 0x3F));
      *put++ = uint8_t(0x80 | (code & 0x3F));
    }
  }
  out.size = uint32_t(put - out.data);
  return ok;
}

vl_bytestring vl_xml2_escape_attribute(vl_widestring_view value) {
  vl_binary_buf units;
  auto put_ascii = [&units](const char* text) {
    for (; *text; ++text) {
      const char16_t unit = static_cast<char16_t>(*text);
      if (!units.append_bytes(&unit, sizeof unit)) return false;
    }
    return true;
  };
  for (int32_t i = 0; i < value.get_length(); ++i) {
    const char16_t unit = value.data()[i];
    bool ok;
    if (unit == u'"') {
      ok = put_ascii("&quot;");
    } else if (unit == u'&') {
      ok = put_ascii("&amp;");
    } else if (unit == u'<') {
      ok = put_ascii("&lt;");
    } else if (unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') {
      continue;  // not allowed in XML 1.0
    } else {
      ok = units.append_bytes(&unit, sizeof unit);
    }
    if (!ok) return vl_bytestring();
  }
  if (units.size == 0) return vl_bytestring();
  return vl_widestring::utf8_encode(reinterpret_cast<const char16_t*>(units.data),
                                    static_cast<int32_t>(units.size / sizeof(char16_t)));
}

void vl_xml2_cleanup_globals() {
  xmlCleanupParser();
  xmlCleanupMemory();
}
