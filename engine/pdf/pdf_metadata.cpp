/*
 * Keeps a document's properties in two places, the info dictionary and the XMP packet held as an
 * XML tree. load_from_document fills both sides, reads prefer the info dictionary, and set_string
 * writes to both. Tree changes only set a modified flag; the destructor serialises the tree and
 * stores it in the document as the catalog's Metadata stream. The document is held by plain
 * pointer and must therefore outlive this object.
 */
#include "engine/pdf/pdf_metadata.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_interform_status.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/vl_xml_element.h"
#include "engine/pdf/vl_xml_parser.h"

namespace {

struct key_pair {
  const char* info_key;
  const char* property;
};

// Info key on the left, XMP property on the right. The constructor puts pointers to these literals
// into the key map, and readers cast them back to const char*; nothing may write through them or
// free them.
constexpr key_pair key_pairs[] = {
    {"Title", "dc:title"},           {"Author", "dc:creator"},
    {"Subject", "dc:description"},   {"Keywords", "dc:subject"},
    {"Creator", "xmp:CreatorTool"},  {"Producer", "pdf:Producer"},
    {"CreationDate", "xmp:CreateDate"}, {"ModDate", "xmp:ModifyDate"},
};

// The namespace names ISO 16684-1 gives these prefixes.
struct known_namespace {
  const char* prefix;
  const char16_t* name;
};

constexpr known_namespace known_namespaces[] = {
    {"x", u"adobe:ns:meta/"},
    {"rdf", u"http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"dc", u"http://purl.org/dc/elements/1.1/"},
    {"xmp", u"http://ns.adobe.com/xap/1.0/"},
    {"pdf", u"http://ns.adobe.com/pdf/1.3/"},
    {"xmpMM", u"http://ns.adobe.com/xap/1.0/mm/"},
};

// Null for a prefix outside the table. declare_namespace passes the result on unchecked, so it
// must be called with known prefixes only; ensure_namespace tests that first.
const char16_t* namespace_of(vl_bytestring_view prefix) {
  for (const known_namespace& ns : known_namespaces) {
    if (prefix == vl_bytestring_view(ns.prefix)) return ns.name;
  }
  return nullptr;
}

bool declare_namespace(vl_xml_element* element, const char* prefix) {
  vl_bytestring qname("xmlns:");
  qname += vl_bytestring_view(prefix);
  return element->set_attribute(qname, namespace_of(prefix));
}

// A prefix the packet does not declare in scope gets its declaration on
// `holder`, so every packet written is namespace-well-formed. Unknown
// prefixes and "xml" are left alone.
void ensure_namespace(vl_xml_element* holder, const vl_bytestring& prefix) {
  if (prefix.is_empty() || prefix.equal("xml") || !namespace_of(prefix)) return;
  vl_widestring value;
  // A declaration on the holder or on any ancestor is enough, whatever name it binds, so a
  // packet's own binding is not overridden.
  for (const vl_xml_element* e = holder; e; e = e->parent) {
    if (e->get_attr_value("xmlns", prefix, value)) return;
  }
  (void)declare_namespace(holder, prefix.c_str());
}

// The qualified child, made and appended when missing; null when memory fails.
vl_xml_element* child_or_new(vl_xml_element* parent, vl_bytestring_view qualified_name) {
  if (vl_xml_element* child = parent->get_element_by_qname(qualified_name)) return child;
  vl_xml_element* child = vl_xml_element::create(qualified_name);
  if (!child) return nullptr;
  // A successful add hands the child to the parent's tree. After a failed one it still belongs to
  // this function and has to be released here.
  if (!parent->add_child_element(child)) {
    vl_xml_element::release(child);
    return nullptr;
  }
  return child;
}

// Builds the element completely before attaching it, so a failed declaration leaves the tree as it
// was. The empty rdf:about says that the properties describe the document containing the packet.
vl_xml_element* new_description(vl_xml_element* rdf) {
  vl_xml_element* description = vl_xml_element::create("rdf", "Description");
  if (!description) return nullptr;
  bool ok = description->set_attribute("rdf:about", u"");
  for (const char* prefix : {"dc", "xmp", "pdf", "xmpMM"}) ok = ok && declare_namespace(description, prefix);
  if (!ok || !rdf->add_child_element(description)) {
    vl_xml_element::release(description);
    return nullptr;
  }
  // Has to follow the attachment, because the search for a declaration climbs the parent links.
  ensure_namespace(description, description->prefix);
  return description;
}

// With a null parent the new element stays unattached and the caller owns it; otherwise it belongs
// to the parent's tree.
vl_xml_element* new_rdf(vl_xml_element* parent) {
  vl_xml_element* rdf = vl_xml_element::create("rdf", "RDF");
  if (!rdf) return nullptr;
  if (!declare_namespace(rdf, "rdf") || (parent && !parent->add_child_element(rdf))) {
    vl_xml_element::release(rdf);
    return nullptr;
  }
  return rdf;
}

// The container the property's text sits in, or null for a plain property.
const char* container_of(vl_bytestring_view property) {
  // Title and description are language alternatives and the creator is an ordered list, so their
  // text lies two levels down: dc:title, rdf:Alt, rdf:li. Reading and writing both ask here and so
  // follow the same path.
  if (property == vl_bytestring_view("dc:title") || property == vl_bytestring_view("dc:description"))
    return "rdf:Alt";
  if (property == vl_bytestring_view("dc:creator")) return "rdf:Seq";
  return nullptr;
}

vl_widestring ascii_text(const char* text) { return vl_widestring::from_ascii(text); }

// A custom key lives in a namespace of the writer's choosing (commonly
// "pdfx"), as a property element or in the attribute shorthand of a
// Description; the first Description holding it wins. RDF's own names and
// namespace declarations are never taken for a key.
int32_t custom_value(const vl_xml_element* rdf, vl_bytestring_view key, vl_widestring& text) {
  if (key.is_empty()) return -1;
  // Goes through the Descriptions until the index runs past the last one. In each, child elements
  // are tried before attributes. The result is the text length, 0 for an empty value, or -1 when
  // the key is nowhere.
  for (int32_t d = 0;; ++d) {
    const vl_xml_element* description = rdf->get_element("", "Description", d);
    if (!description) return -1;
    for (int32_t i = 0; i < description->get_child_count(); ++i) {
      const vl_xml_element* child = description->get_child_element(i);
      // Only the local name is compared, so "pdfx:Department" answers the key "Department"
      // whatever its prefix, except "rdf".
      if (child && child->tag.equal(key) && !child->prefix.equal("rdf")) {
        child->get_content(text);
        return text.get_length();
      }
    }
    const vl_xml_attr_map* attributes = description->attributes;
    for (int32_t i = 0; attributes && i < attributes->get_count(); ++i) {
      const vl_xml_attr_entry* entry = attributes->get_at(i);
      // Without the prefix tests a declaration such as xmlns:pdfx would answer the key "pdfx" with
      // its namespace name.
      if (entry->name.equal(key) && !entry->prefix.is_empty() && !entry->prefix.equal("rdf") &&
          !entry->prefix.equal("xmlns") && !entry->prefix.equal("xml")) {
        text = entry->value;
        return text.get_length();
      }
    }
  }
}

}  // namespace

// A failed allocation leaves model or its key_map null. The object can still be used, as the
// public calls test for this and fall back to the info dictionary.
pdf_metadata::pdf_metadata() {
  model = vl_new<pdf_metadata_model>();
  if (!model) return;
  model->key_map = vl_new<vl_compact_string_map>();
  if (!model->key_map) return;
  for (const key_pair& pair : key_pairs) {
    if (!model->key_map->set_at(pair.info_key, const_cast<char*>(pair.property))) break;
  }
}

pdf_metadata::~pdf_metadata() {
  if (!model) return;
  // Must run before release_tree, since it serialises the tree that release_tree frees.
  write_packet();
  release_tree();
  vl_delete(model->key_map);
  vl_delete(model);
  model = nullptr;
}

// rdf points into the tree owned by root, so both are cleared together.
void pdf_metadata::release_tree() {
  vl_xml_element::release(model->root);
  model->root = nullptr;
  model->rdf = nullptr;
}

void pdf_metadata::load_from_document(pdf_document* document) {
  if (!model) return;
  release_tree();
  // info and document are set before the early returns below, so a document without a readable
  // packet can still be edited; set_xmp_value then starts a new tree.
  info = document ? document->get_info() : nullptr;
  model->document = document;
  if (!document) return;
  pdf_object_stream* stream =
      pdf_as_stream(pdf_object_dictionary::get_element_value(document->get_root(), "Metadata"));
  if (!stream) return;
  pdf_stream_acc data;
  data.load_all_data(stream);
  // The parser takes a signed 32-bit length, so a larger size must not reach the cast.
  if (!data.get_data() || data.get_size() == 0 || data.get_size() > 0x7fffffffu) return;
  model->root = vl_xml_parse_buffer(data.get_data(), static_cast<int32_t>(data.get_size()));
  if (!model->root) return;
  // The RDF element may be the root itself or lie inside a wrapper such as x:xmpmeta. When neither
  // holds, rdf stays null and XMP reads give -1.
  model->rdf = model->root->tag.equal("RDF") ? model->root : model->root->get_element("", "RDF", 0);
}

int32_t pdf_metadata::get_string(vl_bytestring_view key, vl_widestring& text) const {
  // The mere presence of the key decides. An empty Title in the info dictionary gives length 0
  // even when the packet has a dc:title; the packet is asked only when the key is absent.
  if (info && pdf_object_dictionary::get_element(info, key)) {
    text = pdf_object::get_unicode_text(pdf_object_dictionary::get_element_value(info, key));
    return text.get_length();
  }
  if (!model || !model->rdf || !model->key_map) return -1;
  const auto* property = static_cast<const char*>(model->key_map->get_value(key));
  // Keys outside the fixed table are looked up in the packet by their local name.
  if (!property) return custom_value(model->rdf, key, text);
  return get_xmp_value(property, text);
}

// Follows the first rdf:Description to the property and, where there is a container, on to its
// rdf:li. Any missing step gives -1 and leaves text untouched.
int32_t pdf_metadata::get_xmp_value(vl_bytestring_view property, vl_widestring& text) const {
  if (!model || !model->rdf) return -1;
  const vl_xml_element* target = model->rdf->get_element("rdf", "Description", 0);
  if (target) target = target->get_element_by_qname(property);
  if (const char* container = container_of(property); target && container) {
    target = target->get_element_by_qname(container);
    if (target) target = target->get_element_by_qname("rdf:li");
  }
  if (!target) return -1;
  target->get_content(text);
  return text.get_length();
}

// Takes two texts because the two sides can need different forms of one value: an info date starts
// with "D:", an XMP date is in ISO 8601 form. A key without an XMP property changes the info
// dictionary only.
void pdf_metadata::set_string(vl_bytestring_view key, vl_widestring_view info_text, vl_widestring_view xmp_text) {
  set_info_text(key, info_text);
  if (!model || !model->key_map) return;
  if (const auto* property = static_cast<const char*>(model->key_map->get_value(key)))
    set_xmp_value(property, xmp_text);
}

void pdf_metadata::set_info_text(vl_bytestring_view key, vl_widestring_view text) {
  if (!info) return;
  // Fetches the entry itself without following a reference, so the type test below sees a
  // reference as such and only a direct string is edited in place.
  pdf_object* raw = pdf_object_dictionary::get_element(info, key);
  if (raw && raw->type == pdf_type_string) {
    pdf_object::set_unicode_text(raw, text);
    return;
  }
  // Anything else (a reference included: its target stays in the document)
  // gives way to a direct string; set_at marks the dictionary.
  (void)pdf_object_dictionary::set_at(info, key, pdf_object_string::create_from_unicode(text));
}

void pdf_metadata::set_xmp_value(vl_bytestring_view property, vl_widestring_view text) {
  if (!model || !model->document) return;
  // The new root stays local until its RDF child is attached, so model never points at a
  // half-built tree and one release frees both elements.
  if (!model->root) {
    vl_xml_element* root = vl_xml_element::create("x", "xmpmeta");
    if (!root) return;
    if (!declare_namespace(root, "x") || !new_rdf(root)) {
      vl_xml_element::release(root);
      return;
    }
    model->root = root;
    model->rdf = root->get_element("rdf", "RDF", 0);
  }
  // A packet with a root but no RDF element, or no Description, gets them,
  // so that the XMP side is not lost.
  if (!model->rdf) model->rdf = new_rdf(model->root);
  if (!model->rdf) return;
  vl_xml_element* description = model->rdf->get_element("", "Description", 0);
  if (!description) description = new_description(model->rdf);
  if (!description) return;

  // Existing elements are reused on the way down and missing ones made. Each prefix is declared on
  // the Description, where it covers everything below.
  vl_xml_element* target = child_or_new(description, property);
  if (!target) return;
  ensure_namespace(description, target->prefix);
  if (const char* container = container_of(property)) {
    vl_xml_element* list = child_or_new(target, container);
    if (!list) return;
    ensure_namespace(description, list->prefix);
    // Only this one item is replaced; further languages or authors in the list remain.
    target = list->get_element_by_qname("rdf:li");
    if (!target) {
      target = vl_xml_element::create("rdf", "li");
      if (!target) return;
      if (!target->set_attribute("xml:lang", u"x-default") || !list->add_child_element(target)) {
        vl_xml_element::release(target);
        return;
      }
    }
  }
  // Clears the old content first, as adding alone would append the new text to it.
  target->remove_children();
  (void)target->add_child_content(text);
  model->modified = 1;
}

// Returns 1 when the info entries were written and 0 when they were left alone. If the form goes
// from incomplete to complete, the first call stores "1" and the date, and a second call returns 0
// and keeps that date. An incomplete form resets both entries on each call. The packet is not
// changed here, though get_string may read an earlier status from it.
int32_t pdf_metadata::update_complete_status(pdf_interform_status* form, vl_widestring_view date) {
  if (!form || !form->get_document() || !info) return 0;
  if (form->are_fields_complete()) {
    vl_widestring status;
    // Exactly "1": the first completion date is kept.
    if (get_string("CompleteStatus", status) == 1 && status.at(0) == u'1') return 0;
    set_info_text("CompleteStatus", u"1");
    set_info_text("CompleteDate", date);
    return 1;
  }
  set_info_text("CompleteStatus", u"0");
  set_info_text("CompleteDate", u"");
  return 1;
}

void pdf_metadata::write_packet() {
  if (!model->modified || !model->document || !model->root) return;
  pdf_document* document = model->document;
  pdf_object_dictionary* catalog = document->get_root();
  if (!catalog) return;

  pdf_datetime now;
  now.set_now();
  const int32_t offset = now.offset_minutes();
  // Sign and size are printed apart. An offset of -330 gives "-05:30"; dividing the signed value
  // would put a minus on the minutes as well, and -30 would lose its sign in the hours.
  const int32_t magnitude = std::abs(offset);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  // Set before the tree is serialised, so that the packet carries its own time stamp.
  set_xmp_value("xmp:MetadataDate", ascii_text(stamp));

  vl_memory_streamwriter writer;
  vl_binary_buf rest;
  if (!vl_xml_element::write_to(rest, model->root, &writer)) return;
  // What write_to leaves in the buffer has not reached the writer yet and would be missing from
  // the end of the packet.
  if (rest.size > 0 && !writer.write(rest.data, static_cast<int32_t>(rest.size))) return;
  const int32_t size = writer.get_size();
  // The bytes now belong to this function, and each early return before set_data has to free them.
  uint8_t* bytes = writer.detach_buffer();
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_stream* stream = dict ? pdf_new_stream(nullptr, 0, dict) : nullptr;
  if (!stream) {
    pdf_object::destroy(dict);
    vl_free(bytes);
    return;
  }
  // From here on the dictionary is part of the stream, so destroying the stream is enough.
  dict->parent = stream;
  // Readers and signature checks know the catalog's packet by these names.
  if (!pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("Metadata")) ||
      !pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("XML"))) {
    pdf_object::destroy(stream);
    vl_free(bytes);
    return;
  }
  // Takes over the bytes; they are not freed here afterwards, even when the call fails.
  if (!pdf_object_stream::set_data(stream, bytes, size, true)) {
    pdf_object::destroy(stream);
    return;
  }

  pdf_object_stream* old = pdf_as_stream(pdf_object_dictionary::get_element_value(catalog, "Metadata"));
  // Only a numbered stream can be replaced under its number. A missing or direct one goes on
  // below, where the packet gets a new number and the catalog a new reference.
  if (old && old->objnum != 0) {
    vl_lock_guard guard(document->get_lock());
    // The new packet takes the old number; the catalog's reference stays.
    if (!document->insert_indirect_object(old->objnum, stream)) {
      pdf_object::destroy(stream);
      return;
    }
    // Replaced in the table like an object read from the file, it still has
    // to be written by an incremental save.
    stream->modified = 1;
    return;
  }
  const uint32_t number = document->add_indirect_object(stream);
  // Zero means the document did not take the stream, so it is still ours to destroy and the
  // catalog stays as it was.
  if (number == 0) {
    pdf_object::destroy(stream);
    return;
  }
  (void)pdf_object_dictionary::set_at_reference(catalog, "Metadata", document, number);
}
