// A small object model over libxml2 trees: vl_xml2_node (an element, or a
// text node made from one) and vl_xml2_doc (a document owning its root).
//
// Text encodings follow the operation's name: no suffix UTF-8 (libxml2's own
// form), `_w` UTF-16, `_local` the process's local code page. Returned texts
// are counted strings; absent or empty texts are the empty string.
//
// Ownership:
// - A node made by vl_xml2_create_node or clone(), or detached with
//   detach_child_at / detach_child, is free-standing: the caller deletes it
//   with vl_delete, which frees its libxml2 subtree.
// - append_child, insert_child and vl_xml2_doc::set_root hand the node over
//   to its new parent or document; only free-standing nodes may be attached.
// - Deleting the document (vl_delete) deletes every wrapper and every
//   libxml2 block of the tree.
// Every change to the tree, a namespace, a content or an attribute marks the
// owning document modified; reads never do. A detached node keeps pointing
// at its former document until it is attached elsewhere.
//
// There is no serialiser here: users pass `handle()` of the document to
// libxml2's canonical dump (xmlC14NDocDumpMemory).
//
// libxml2's process-wide state is set up at engine start (before any thread
// parses) and released only by vl_xml2_cleanup_globals, once, at engine
// teardown: destroying a document never touches it, so other threads may go
// on parsing while documents are destroyed.
//
// One document and its nodes belong to one thread at a time.
#pragma once

#include <cstdint>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_stream.h"
#include "engine/base/vl_widestring.h"

struct _xmlNode;
struct _xmlDoc;

class vl_xml2_doc;
class vl_xml2_node;

// The node interface; slot order is declaration order.
class vli_xml2_node {
 public:
  virtual ~vli_xml2_node() {}
  virtual vl_bytestring get_name() const = 0;
  virtual vl_widestring get_name_w() const = 0;
  virtual void set_namespace(const char* href, const char* prefix) = 0;
  virtual void copy_namespace(const vli_xml2_node* node) = 0;
  virtual bool is_text() const = 0;
  virtual void set_is_text(int32_t flag) = 0;
  virtual vl_bytestring get_content_local() const = 0;
  virtual void set_content_local(const char* text) = 0;
  virtual vl_widestring get_content_w() const = 0;
  virtual void set_content_w(vl_widestring_view text) = 0;
  virtual vl_bytestring get_content() const = 0;
  virtual void set_content(const char* text) = 0;
  virtual int32_t get_child_count() const = 0;
  virtual vl_xml2_node* get_child(int32_t index) const = 0;
  virtual void append_child(vl_xml2_node* node) = 0;
  virtual void insert_child(int32_t index, vl_xml2_node* node) = 0;
  virtual vl_xml2_node* detach_child_at(int32_t index) = 0;
  virtual void remove_child(vl_xml2_node* node) = 0;
  virtual vl_xml2_node* detach_child(vl_xml2_node* node) = 0;
  virtual void remove_all_children() = 0;
  virtual int32_t count_children_named(const char* name) const = 0;
  virtual int32_t count_children() const = 0;  // same as get_child_count
  virtual vl_xml2_node* find_child(const char* name, int32_t n) const = 0;
  virtual vl_xml2_node* find_first_child(const char* name) const = 0;
  virtual vl_xml2_node* child_at(int32_t index) const = 0;  // same as get_child
  virtual void remove_children_named(const char* name) = 0;
  virtual int32_t count_text_children() const = 0;
  virtual vl_xml2_node* get_text_child(int32_t n) const = 0;
  virtual int32_t get_attribute_count() const = 0;
  virtual void get_attribute_at(int32_t index, vl_bytestring& name, vl_widestring& value) const = 0;
  virtual void add_attribute_w(const char* name, vl_widestring_view value) = 0;
  virtual void insert_attribute_w(int32_t index, const char* name, vl_widestring_view value) = 0;
  virtual void remove_attribute(const char* name) = 0;
  virtual vl_bytestring get_attribute_local_or(const char* name, const char* fallback) const = 0;
  virtual void set_attribute_local(const char* name, const char* value) = 0;
  virtual vl_widestring get_attribute_w_or(const char* name, const char16_t* fallback) const = 0;
  virtual void set_attribute_w(const char* name, vl_widestring_view value) = 0;
  virtual vl_bytestring get_attribute_or(const char* name, const char* fallback) const = 0;
  virtual void set_attribute(const char* name, const char* value) = 0;
  virtual int32_t get_attribute_int_or(const char* name, int32_t fallback) const = 0;
  virtual void set_attribute_int(const char* name, int32_t value) = 0;
  virtual float get_attribute_float_or(const char* name, float fallback) const = 0;
  virtual void set_attribute_float(const char* name, float value) = 0;
  virtual bool get_attribute_bool_or(const char* name, bool fallback) const = 0;
  virtual void set_attribute_bool(const char* name, bool value) = 0;
  virtual bool has_attribute(const char* name) const = 0;
  virtual bool get_attribute_local(const char* name, vl_bytestring& value) const = 0;
  virtual bool get_attribute_w(const char* name, vl_widestring& value) const = 0;
  virtual bool get_attribute(const char* name, vl_bytestring& value) const = 0;
  virtual bool get_attribute_int(const char* name, int32_t& value) const = 0;
  virtual bool get_attribute_float(const char* name, float& value) const = 0;
  virtual bool get_attribute_bool(const char* name, bool& value) const = 0;
  virtual vl_xml2_node* clone() const = 0;
};

// The document interface; slot order is declaration order.
class vli_xml2_doc {
 public:
  virtual ~vli_xml2_doc() {}
  virtual vl_xml2_node* get_root() const = 0;
  virtual void set_root(vl_xml2_node* node) = 0;
  virtual bool is_modified() const = 0;
  virtual void set_modified(int32_t flag) = 0;
};

class vl_xml2_node final : public vli_xml2_node {
 public:
  // Wraps a libxml2 node (not its children; see wrap_children).
  vl_xml2_node(vl_xml2_doc* owner, _xmlNode* node) : document(owner), xml_node(node) {}
  // Deletes the child wrappers, then (unless the document owns the libxml2
  // node) unlinks and frees the libxml2 subtree.
  ~vl_xml2_node() override;
  vl_xml2_node(const vl_xml2_node&) = delete;
  vl_xml2_node& operator=(const vl_xml2_node&) = delete;

  vl_bytestring get_name() const override;
  vl_widestring get_name_w() const override;
  // Declares the namespace on the node and makes it the node's namespace;
  // when libxml2 refuses the declaration the node has no namespace.
  void set_namespace(const char* href, const char* prefix) override;
  void copy_namespace(const vli_xml2_node* node) override;
  bool is_text() const override;
  // 1: the node becomes a text node (its content is then its text); any
  // other value: an element.
  void set_is_text(int32_t flag) override;
  vl_bytestring get_content_local() const override;
  void set_content_local(const char* text) override;
  vl_widestring get_content_w() const override;
  void set_content_w(vl_widestring_view text) override;
  // For an element all descendant text in document order.
  vl_bytestring get_content() const override;
  // Replaces the node's children by one text node holding the text
  // literally (child wrappers are deleted first). On a node switched to
  // text the entity-escaped form is stored as the content.
  void set_content(const char* text) override;

  // ---- child wrappers (element children only; text and comments are
  // reached through the content operations)
  int32_t get_child_count() const override { return children.get_size(); }
  // Null outside [0, count).
  vl_xml2_node* get_child(int32_t index) const override;
  // Null does nothing; the parent owns the node afterwards.
  void append_child(vl_xml2_node* node) override;
  // -1 appends; otherwise index in [0, count): the node goes before that child.
  void insert_child(int32_t index, vl_xml2_node* node) override;
  // Null for an index outside [0, count); the caller owns the result.
  vl_xml2_node* detach_child_at(int32_t index) override;
  // Deletes the child (and its libxml2 subtree); not a child: nothing.
  void remove_child(vl_xml2_node* node) override;
  // Unlinks the child and hands it back; not a child: null.
  vl_xml2_node* detach_child(vl_xml2_node* node) override;
  // Every wrapper and every remaining libxml2 child (text, comments) goes.
  void remove_all_children() override;
  int32_t count_children_named(const char* name) const override;
  int32_t count_children() const override { return get_child_count(); }
  // The n-th (0-based) child of that name, or null.
  vl_xml2_node* find_child(const char* name, int32_t n) const override;
  vl_xml2_node* find_first_child(const char* name) const override { return find_child(name, 0); }
  vl_xml2_node* child_at(int32_t index) const override { return get_child(index); }
  // Marks the document modified once, when at least one child went.
  void remove_children_named(const char* name) override;
  int32_t count_text_children() const override;
  vl_xml2_node* get_text_child(int32_t n) const override;

  // ---- attributes
  int32_t get_attribute_count() const override;
  // Name of the attribute at index and the value of the first attribute of
  // that name; outputs untouched outside [0, count).
  void get_attribute_at(int32_t index, vl_bytestring& name, vl_widestring& value) const override;
  // Appends without looking for an attribute of the same name.
  void add_attribute_w(const char* name, vl_widestring_view value) override;
  // 0 first; below the count before that attribute; above it appended. A
  // node without attributes takes only index 0; null or empty name: nothing.
  void insert_attribute_w(int32_t index, const char* name, vl_widestring_view value) override;
  void remove_attribute(const char* name) override;
  vl_bytestring get_attribute_local_or(const char* name, const char* fallback) const override;
  void set_attribute_local(const char* name, const char* value) override;
  vl_widestring get_attribute_w_or(const char* name, const char16_t* fallback) const override;
  // Stores vl_xml2_escape_attribute of the value: reading it back gives the
  // escaped form, and serialising adds libxml2's escaping on top. Stored
  // records depend on this form.
  void set_attribute_w(const char* name, vl_widestring_view value) override;
  vl_bytestring get_attribute_or(const char* name, const char* fallback) const override;
  // Replaces the value of an attribute of that name or adds one.
  void set_attribute(const char* name, const char* value) override;
  int32_t get_attribute_int_or(const char* name, int32_t fallback) const override;
  void set_attribute_int(const char* name, int32_t value) override;  // "%i"
  float get_attribute_float_or(const char* name, float fallback) const override;
  void set_attribute_float(const char* name, float value) override;  // "%g" of the double
  bool get_attribute_bool_or(const char* name, bool fallback) const override;
  void set_attribute_bool(const char* name, bool value) override;  // "true" / "false"
  bool has_attribute(const char* name) const override;
  // The getters give false and leave the output untouched when the
  // attribute is absent; an empty value gives true and an empty text.
  bool get_attribute_local(const char* name, vl_bytestring& value) const override;
  bool get_attribute_w(const char* name, vl_widestring& value) const override;
  bool get_attribute(const char* name, vl_bytestring& value) const override;
  // atoi rules: leading blanks and a sign, digits up to the first other byte.
  bool get_attribute_int(const char* name, int32_t& value) const override;
  bool get_attribute_float(const char* name, float& value) const override;
  // True exactly for the text "true".
  bool get_attribute_bool(const char* name, bool& value) const override;
  // Deep copy without a document; the caller owns it. Null when memory fails.
  vl_xml2_node* clone() const override;

  // Builds wrappers for the libxml2 element children, depth first, `depth`
  // levels down (-1: all). False when memory fails (the wrappers made so
  // far stay and are freed with this node).
  [[nodiscard]] bool wrap_children(int32_t depth = -1);
  // Sets the owning document on this node and its whole wrapper subtree.
  void set_document(vl_xml2_doc* owner);
  _xmlNode* handle() const { return xml_node; }

  vl_xml2_doc* document = nullptr;
  _xmlNode* xml_node = nullptr;
  int32_t owned_by_document = 0;
  vl_array<vl_xml2_node*> children;

 private:
  void mark_modified() const;
  bool attach(vl_xml2_node* node, int32_t before_index);
};

class vl_xml2_doc final : public vli_xml2_doc {
 public:
  // Takes ownership of the libxml2 document; the root wrapper is made by
  // the factory functions.
  explicit vl_xml2_doc(_xmlDoc* xml_document) : xml_doc(xml_document) {}
  // Deletes the wrappers, then frees the libxml2 document (the process-wide
  // libxml2 state is left alone).
  ~vl_xml2_doc() override;
  vl_xml2_doc(const vl_xml2_doc&) = delete;
  vl_xml2_doc& operator=(const vl_xml2_doc&) = delete;

  vl_xml2_node* get_root() const override { return root; }
  // Deletes the previous root (wrapper and libxml2 node) and makes the
  // free-standing node the root; marks the document modified.
  void set_root(vl_xml2_node* node) override;
  bool is_modified() const override { return modified != 0; }
  void set_modified(int32_t flag) override { modified = flag; }

  // The libxml2 document, for serialisation.
  _xmlDoc* handle() const { return xml_doc; }

  vl_xml2_node* root = nullptr;
  _xmlDoc* xml_doc = nullptr;
  int32_t modified = 0;
};

// A new unattached element named by the UTF-8 name (not null); null when
// memory fails.
[[nodiscard]] vl_xml2_node* vl_xml2_create_node(const char* name);
// A new document ("1.0", no encoding) without root; null when memory fails.
[[nodiscard]] vl_xml2_doc* vl_xml2_create_doc();
// Parses the XML of the reader (from its current position; the reader stays
// the caller's). Null for malformed XML, a document without element, or
// when memory fails. External entities and DTDs are never fetched, and
// libxml2 writes no messages.
[[nodiscard]] vl_xml2_doc* vl_xml2_parse_stream(vli_stream_reader* reader);

// Bounds of one parse. max_attributes limits the attributes of one element,
// given in its start tag or declared with a default for it in the text's
// own DTD (0: no bound). max_counted limits the elements whose local name
// is counted_name, whatever their prefix and place (no bound while
// counted_name is null). Past a bound the parse stops before the element
// is built and gives null; `stopped` (when given) says which bound.
// Two settings make a tree that is only read cheaper to build and free:
// read_only keeps short texts inside their libxml2 nodes (the tree must
// then not be changed), and wrap_depth gives wrappers only to that many
// levels of element children below the root (-1: all), deeper elements
// being reached through handle(); clone() of a node wraps its copy whole.
// text_is_utf8 parses the bytes as UTF-8 whatever encoding the text
// declares (for a caller that has checked or converted the encoding).
struct vl_xml2_parse_limits {
  int32_t max_attributes = 0;
  const char* counted_name = nullptr;
  int64_t max_counted = 0;
  bool read_only = false;
  int32_t wrap_depth = -1;
  bool text_is_utf8 = false;
};
enum class vl_xml2_parse_stop { none, too_many_attributes, too_many_elements };
[[nodiscard]] vl_xml2_doc* vl_xml2_parse_stream(vli_stream_reader* reader, const vl_xml2_parse_limits& limits,
                                                vl_xml2_parse_stop* stopped = nullptr);

// A parse that builds no tree: the document's own elements are handed to
// a sink as their tags are read, under the same bounds as
// vl_xml2_parse_stream (read_only and wrap_depth do not apply). Names and
// attributes are those the tree would hold: an element's local name (or
// "prefix:local" for a prefix never declared), its attributes in order with
// their names so made and their values as the tree joins them (declared
// defaults left out, as the tree's attribute lists have them). A text with
// a document type declaration is read only by a sink that says it takes
// one (reads_document_type, copy_output); for any other the parse stops at
// the declaration, before any element, and says so.
struct vl_xml2_attribute_view {
  const char* name;
  const char* value;  // UTF-8, not terminated
  int32_t length;
};
class vli_xml2_element_sink {
 public:
  virtual ~vli_xml2_element_sink() {}
  // depth 0 is the root. The views live until the call returns.
  virtual void start_element(int32_t depth, const char* name, const vl_xml2_attribute_view* attributes,
                             int32_t count) = 0;
  virtual void end_element(int32_t depth) = 0;

  // A sink that writes elements out gives the buffer here; after each
  // start_element outside a copy, copy_element says whether that element
  // is written, whole, to the end of the buffer as libxml2 writes a copy of
  // it made into a new document (xmlDocCopyNode, dumped as UTF-8): the same
  // escaping, "<a/>" for an element without children, and the namespaces
  // the copy needs from outside declared on its top element. Such a sink
  // also reads a text with a document type (its declaration is not copied;
  // entity references are written as references).
  virtual vl_binary_buf* copy_output() { return nullptr; }
  virtual bool copy_element(int32_t /*depth*/) { return false; }
  // Whether the sink takes a text with a document type as it is parsed
  // (values joined with the entities it declares, its declared defaults
  // left out, as the tree's attribute lists have them) rather than the
  // parse stopping at the declaration. A copying sink always does.
  virtual bool reads_document_type() const { return false; }

  // A copying sink may take its copies in canonical form instead: the bytes
  // vl_xml2_c14n writes for a document whose root (without attributes or
  // namespaces) holds copies of the elements made with
  // vl_xml2_node::clone: no empty-element tags, namespace declarations and
  // attributes in canonical order, comments left out. A reference to an
  // entity in an element's content cannot be written in canonical form
  // (the canonical writer fails on such a tree): it voids the copies, and
  // the parse says not_canonical. In an attribute value it adds nothing,
  // as in such a copy, which keeps no entity of the text.
  virtual bool canonical_copies() const { return false; }
  // For canonical copies: after start_element of each element written into
  // a copy, the changes to make to the copy's attributes, as
  // vl_xml2_node::set_attribute makes them: the attribute in no namespace
  // of the change's name takes its value, or the change is added after the
  // others. `copied` are the copy's attributes (named as start_element has
  // them, valued as the copy holds them). The changes stay the sink's until
  // the next call.
  virtual int32_t copy_changes(int32_t /*depth*/, const vl_xml2_attribute_view* /*copied*/, int32_t /*count*/,
                               const vl_xml2_attribute_view** /*changes*/) {
    return 0;
  }

  // An attribute the sink reads as the tree's look-up of it
  // (vl_xml2_node::get_attribute) finds it: when an element gives none of
  // that name, the default its document type declares for the element is
  // handed over just before its start_element. Null: none.
  virtual const char* looked_up_attribute() const { return nullptr; }
  virtual void declared_default(int32_t /*depth*/, const char* /*value*/) {}
};
enum class vl_xml2_element_parse {
  read,           // well formed with a root element: the events stand
  not_xml,        // what vl_xml2_parse_stream gives null for: the events are void
  past_bound,     // `stopped` says which; the events are void
  document_type,  // stopped at a document type declaration; no element was handed over
  no_memory,      // writing a copy failed; the events and the copies are void
  not_canonical,  // a canonical copy holds an entity reference; the copies are void
};
[[nodiscard]] vl_xml2_element_parse vl_xml2_parse_elements(vli_stream_reader* reader,
                                                           const vl_xml2_parse_limits& limits,
                                                           vli_xml2_element_sink& sink,
                                                           vl_xml2_parse_stop* stopped = nullptr);

// One pass over an XML text before it is parsed, so that a hostile text is
// refused without the parser's cost (libxml2 checks each attribute of a
// start tag against all the ones before it). Start tags are recognised as
// the parser does: comments, CDATA sections, processing instructions and
// the document type declaration (with its internal subset) hold none; a
// tag's name is compared by its local part, whatever its prefix.
// Bounds on the whole text (every start tag, every attribute, the start
// tags of each counted name) stop the scan as soon as one is passed, so a
// long hostile text costs no more than the part of it within the bounds.
struct vl_xml2_scan_bounds {
  int32_t max_attributes = 0;          // attributes of one start tag; 0: no bound
  const char* bounded_name = nullptr;  // local name of the elements whose size is bounded
  int64_t max_element_bytes = 0;       // bytes of one such element, start tag to end tag; 0: no bound
  const char* counted_names[2] = {};   // local names whose start tags are counted (null: unused)
  int64_t max_counted[2] = {-1, -1};   // start tags of each counted name; negative: no bound
  int64_t max_elements = -1;           // start tags of every name; negative: no bound
  int64_t max_total_attributes = -1;   // attributes of all start tags together; negative: no bound
};
enum class vl_xml2_scan_result {
  ok,
  too_many_attributes,         // in one start tag
  element_too_large,
  too_many_counted,            // `counts.past_counted` says of which name
  too_many_elements,
  too_many_attributes_in_all,
};
struct vl_xml2_scan_counts {
  int64_t counted[2] = {0, 0};  // start tags of each counted name
  int64_t elements = 0;         // start tags of every name
  int64_t attributes = 0;       // attributes of all start tags
  int32_t most_attributes = 0;  // of one start tag
  int64_t largest_element = 0;  // bytes of the largest bounded element
  int32_t past_counted = -1;    // the counted name whose bound was passed
};
// Stops at the first bound passed; the counts then cover the text before it.
vl_xml2_scan_result vl_xml2_scan_markup(const uint8_t* data, size_t size, const vl_xml2_scan_bounds& bounds,
                                        vl_xml2_scan_counts& counts);

// The encoding of an XML text as the parser finds it: from a byte order
// mark or the first bytes, else from the declaration's encoding name, else
// UTF-8. Only UTF-8 and UTF-16 are taken (`other` names what was found in
// `name`, printable ASCII, at most 40 bytes); a text marked UTF-16 whose
// bytes are not is `not_xml`, as the parser would find it.
enum class vl_xml2_encoding { utf8, utf16_le, utf16_be, other, not_xml };
vl_xml2_encoding vl_xml2_detect_encoding(const uint8_t* data, size_t size, vl_bytestring* name = nullptr);
// The UTF-8 form of a UTF-16 text (its byte order mark dropped) appended to
// `out`; false for a broken surrogate pair, an odd length or when memory
// fails (`out` then holds what was converted).
[[nodiscard]] bool vl_xml2_utf16_to_utf8(const uint8_t* data, size_t size, bool big_endian, vl_binary_buf& out);

// The document in canonical form (XML canonicalisation 1.0, without
// comments): no declaration, attributes in canonical order. Empty when the
// document is null or the serialisation fails.
vl_bytestring vl_xml2_c14n(const vl_xml2_doc* doc);

// libxml2's input read callback over a stream reader: up to length bytes
// from the reader's position; 0 at the end, -1 when the read fails.
int vl_xml2_stream_read(void* reader, char* buffer, int length);

// The escaping of wide attribute values: '"' "&quot;", '&' "&amp;", '<'
// "&lt;"; control characters other than tab, line feed and carriage return
// dropped; the rest UTF-8.
vl_bytestring vl_xml2_escape_attribute(vl_widestring_view value);

// Releases libxml2's process-wide state (parser globals, encoding tables).
// Call once at engine teardown, while the memory manager still exists and no
// other thread uses libxml2; libxml2 sets itself up again on next use, which
// is safe only while one thread uses it.
void vl_xml2_cleanup_globals();
