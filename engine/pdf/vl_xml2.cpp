#include "engine/pdf/vl_xml2.h"

#include <libxml/c14n.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <cstring>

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

bool vl_xml2_node::wrap_children() {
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
    if (!wrapper->wrap_children()) return false;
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

xmlDocPtr parse_with_context(vli_stream_reader* reader) {
  xmlParserInputBufferPtr input_buffer =
      xmlParserInputBufferCreateIO(vl_xml2_stream_read, close_nothing, reader, XML_CHAR_ENCODING_NONE);
  if (!input_buffer) return nullptr;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) {
    xmlFreeParserInputBuffer(input_buffer);
    return nullptr;
  }
  // Parse errors are reported only by the null result.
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
  // Options 0: no entity substitution, no DTD loading, no network.
  xmlCtxtUseOptions(context, 0);
  xmlParseDocument(context);
  xmlDocPtr doc = context->myDoc;
  context->myDoc = nullptr;
  if (doc && !context->wellFormed && !context->recovery) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(context);
  return doc;
}

}  // namespace

vl_xml2_doc* vl_xml2_parse_stream(vli_stream_reader* reader) {
  if (!reader) return nullptr;
  xmlKeepBlanksDefault(1);
  // Messages libxml2 raises without a parser context go to this thread's
  // generic handler; keep them quiet for the parse and restore the caller's.
  xmlGenericErrorFunc saved_handler = xmlGenericError;
  void* saved_context = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, silent_generic_error);
  xmlDocPtr doc = parse_with_context(reader);
  xmlSetGenericErrorFunc(saved_context, saved_handler);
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
  if (!root->wrap_children()) {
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
