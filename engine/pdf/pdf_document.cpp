#include "engine/pdf/pdf_document.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_icc.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/pdf_syntax.h"

pdf_doc_hooks& pdf_get_doc_hooks() {
  static pdf_doc_hooks hooks;
  return hooks;
}

namespace {

// A page-tree node: a dictionary or a stream's dictionary, references
// followed once.
pdf_object_dictionary* as_node(pdf_object* object) {
  pdf_object* value = pdf_object::get_direct(object);
  if (!value || (value->type != pdf_type_dictionary && value->type != pdf_type_stream)) return nullptr;
  return pdf_object::get_dict(value);
}

// Adds node to the walk's set; false when it was there already.
bool enter(vl_map_ptr_to_ptr& seen, const void* node) {
  void* value = nullptr;
  if (seen.lookup(node, value)) return false;
  return seen.set_at(node, const_cast<void*>(node));
}

bool has_kids(const pdf_object_dictionary* dict) { return pdf_object_dictionary::key_exist(dict, "Kids"); }

uint32_t objnum_of_kid(pdf_object* kid) {
  if (pdf_object_reference* ref = pdf_as_reference(kid)) return ref->ref_objnum;
  pdf_object* value = pdf_object::get_direct(kid);
  return value ? value->objnum : 0;
}

bool is_integer_in(pdf_object* object, int32_t low, int32_t high) {
  pdf_object_number* number = pdf_as_number(pdf_object::get_direct(object));
  return number && number->is_integer && number->integer >= low && number->integer <= high;
}

}  // namespace

pdf_document::pdf_document(pdf_parser* owner) : pdf_indirect_objects(owner), parser(owner) {
  page_data = vl_new<pdf_doc_page_data>();
  if (page_data) page_data->document = this;
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  if (hooks.render_data_create) render_data = hooks.render_data_create(this);
}

pdf_document::~pdf_document() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  if (render_data && hooks.render_data_destroy) hooks.render_data_destroy(render_data);
  render_data = nullptr;
  if (page_data) {
    page_data->clear(this);
    vl_delete(page_data);
    page_data = nullptr;
  }
  page_list.remove_all();
  file_id1.release();
  file_id2.release();
}

uint32_t pdf_document::get_page_list_entry(int32_t index) const {
  return index >= 0 && index < page_list.get_size() ? page_list[index] : 0;
}

pdf_object_dictionary* pdf_document::get_pages_root() const {
  return as_node(pdf_object_dictionary::get_element(catalog, "Pages"));
}

void pdf_document::load_doc() {
  const int32_t entries = parser ? parser->get_xref_entry_count() : 0;
  last_objnum = entries > 0 ? static_cast<uint32_t>(entries - 1) : 0;
  catalog = nullptr;
  info = nullptr;
  if (!parser) return;
  auto resolve = [this](uint32_t number) -> pdf_object_dictionary* {
    pdf_object* object = get_indirect_object(number);
    if (pdf_object_reference* ref = pdf_as_reference(object)) object = get_indirect_object(ref->ref_objnum);
    if (!object || (object->type != pdf_type_dictionary && object->type != pdf_type_stream)) return nullptr;
    return pdf_object::get_dict(object);
  };
  catalog = resolve(parser->get_root_objnum());
  if (!catalog) return;
  if (pdf_object_reference* ref =
          pdf_as_reference(pdf_object_dictionary::get_element(parser->get_trailer(), "Info"))) {
    info = resolve(ref->ref_objnum);
  }
  if (pdf_object_array* id = parser->get_id_array()) {
    const int32_t n = pdf_object_array::get_count(id);
    file_id1 = n >= 1 ? pdf_object_array::get_string(id, 0) : vl_bytestring();
    file_id2 = n >= 2 ? pdf_object_array::get_string(id, 1) : vl_bytestring();
  }
  int32_t count = 0;
  if (pdf_object_dictionary* pages = get_pages_root()) {
    vl_map_ptr_to_ptr seen;
    count = has_kids(pages) ? count_pages(pages, 0, seen) : 1;
  }
  if (!page_list.set_size(count)) (void)page_list.set_size(0);
}

int32_t pdf_document::count_pages(pdf_object_dictionary* node, int32_t level, vl_map_ptr_to_ptr& seen) {
  if (level > max_count_level || !enter(seen, node)) return 0;
  pdf_object* count = pdf_object_dictionary::get_element(node, "Count");
  if (is_integer_in(count, 1, 65534)) return pdf_object::get_integer(count);
  pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(node, "Kids"));
  if (!kids) return 0;
  int64_t sum = 0;
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    pdf_object_dictionary* kid = as_node(pdf_object_array::get_element(kids, i));
    if (!kid || kid == node) continue;
    if (has_kids(kid)) {
      sum += count_pages(kid, level + 1, seen);
    } else {
      void* value = nullptr;
      if (seen.lookup(kid, value)) continue;
      (void)enter(seen, kid);
      sum += 1;
    }
    if (sum > 0x7FFFFFFF) sum = 0x7FFFFFFF;
  }
  (void)pdf_object_dictionary::set_at_integer(node, "Count", static_cast<int32_t>(sum));
  return static_cast<int32_t>(sum);
}

pdf_object_dictionary* pdf_document::get_page(int32_t index) {
  if (index < 0 || index >= page_list.get_size()) return nullptr;
  if (page_list[index] != 0) {
    pdf_object* object = get_indirect_object(page_list[index]);
    if (!object || (object->type != pdf_type_dictionary && object->type != pdf_type_stream)) return nullptr;
    return pdf_object::get_dict(object);
  }
  pdf_object_dictionary* pages = get_pages_root();
  if (!pages) return nullptr;
  vl_map_ptr_to_ptr seen;
  pdf_object_dictionary* page = find_page(pages, index, index, seen);
  if (page && page->objnum != 0) page_list[index] = page->objnum;
  return page;
}

pdf_object_dictionary* pdf_document::find_page(pdf_object_dictionary* node, int32_t index, int32_t remaining,
                                               vl_map_ptr_to_ptr& seen) {
  for (int32_t level = 0;; ++level) {
    pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(node, "Kids"));
    if (!kids) return remaining == 0 ? node : nullptr;
    if (level >= max_search_level || !enter(seen, node)) return nullptr;
    pdf_object_dictionary* next = nullptr;
    for (int32_t i = 0; i < pdf_object_array::get_count(kids) && !next; ++i) {
      pdf_object* element = pdf_object_array::get_element(kids, i);
      pdf_object_dictionary* kid = as_node(element);
      if (!kid || kid == node) continue;
      void* value = nullptr;
      if (seen.lookup(kid, value)) continue;
      if (has_kids(kid)) {
        const int32_t c = pdf_object_dictionary::get_integer(kid, "Count");
        if (remaining < c) {
          next = kid;
        } else {
          remaining -= c;
        }
      } else {
        if (remaining == 0) return kid;
        const int32_t position = index - remaining;
        if (position >= 0 && position < page_list.get_size()) page_list[position] = objnum_of_kid(element);
        remaining -= 1;
      }
    }
    if (!next) return nullptr;
    node = next;
  }
}

int32_t pdf_document::get_page_index(uint32_t objnum) {
  int32_t skip = -1;
  for (int32_t i = 0; i < page_list.get_size(); ++i) {
    if (page_list[i] == objnum && objnum != 0) return i;
    if (page_list[i] == 0 && skip < 0) skip = i;
  }
  if (skip < 0) skip = 0;
  pdf_object_dictionary* pages = get_pages_root();
  if (!pages) return 0;
  int32_t counter = 0;
  vl_map_ptr_to_ptr seen;
  return find_page_index(pages, skip, objnum, counter, 0, seen);
}

int32_t pdf_document::find_page_index(pdf_object_dictionary* node, int32_t& skip, uint32_t objnum,
                                      int32_t& counter, int32_t level, vl_map_ptr_to_ptr& seen) {
  if (!enter(seen, node)) return -1;
  if (has_kids(node)) {
    pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(node, "Kids"));
    if (!kids || level >= max_search_level) return -1;
    const int32_t c = pdf_object_dictionary::get_integer(node, "Count");
    if (skip >= c) {
      skip -= c;
      counter += c;
      return -1;
    }
    const int32_t n = pdf_object_array::get_count(kids);
    if (c != 0 && c == n) {
      for (int32_t r = 0; r < n; ++r) {
        pdf_object_reference* ref = pdf_as_reference(pdf_object_array::get_element(kids, r));
        if (ref && ref->ref_objnum == objnum) {
          const int32_t position = counter + r;
          if (position >= 0 && position < page_list.get_size()) page_list[position] = objnum;
          return position;
        }
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      pdf_object_dictionary* kid = as_node(pdf_object_array::get_element(kids, i));
      if (!kid || kid == node) continue;
      const int32_t found = find_page_index(kid, skip, objnum, counter, level + 1, seen);
      if (found >= 0) return found;
    }
    return -1;
  }
  if (node->objnum == objnum) return counter;
  if (skip != 0) skip -= 1;
  counter += 1;
  return -1;
}

bool pdf_document::create_new_doc() {
  pdf_object_dictionary* root = pdf_new_dictionary();
  if (!root || !pdf_object_dictionary::set_at_name(root, "Type", vl_bytestring(vl_bytestring_view("Catalog"))) ||
      add_indirect_object(root) == 0) {
    pdf_object::destroy(root);
    return false;
  }
  catalog = root;
  pdf_object_dictionary* pages = pdf_new_dictionary();
  pdf_object_array* kids = pdf_new_array();
  if (!pages || !kids) {
    pdf_object::destroy(pages);
    pdf_object::destroy(kids);
    return false;
  }
  if (!pdf_object_dictionary::set_at_name(pages, "Type", vl_bytestring(vl_bytestring_view("Pages"))) ||
      !pdf_object_dictionary::set_at_integer(pages, "Count", 0) || !pdf_object_dictionary::set_at(pages, "Kids", kids) ||
      add_indirect_object(pages) == 0) {
    pdf_object::destroy(pages);
    return false;
  }
  if (!pdf_object_dictionary::set_at_reference(catalog, "Pages", this, pages->objnum)) return false;
  pdf_object_dictionary* new_info = pdf_new_dictionary();
  if (!new_info || add_indirect_object(new_info) == 0) {
    pdf_object::destroy(new_info);
    return false;
  }
  info = new_info;
  return true;
}

pdf_object_dictionary* pdf_document::create_new_page(int32_t index) {
  pdf_object_dictionary* pages = get_pages_root();
  const int32_t c = pdf_object_dictionary::get_integer(pages, "Count");
  if (!pages || index < 0 || index > c) return nullptr;
  pdf_object_dictionary* page = pdf_new_dictionary();
  if (!page || !pdf_object_dictionary::set_at_name(page, "Type", vl_bytestring(vl_bytestring_view("Page"))) ||
      add_indirect_object(page) == 0) {
    pdf_object::destroy(page);
    return nullptr;
  }
  if (index == get_page_count()) {
    pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(pages, "Kids"));
    if (!kids) {
      kids = pdf_new_array();
      if (!kids || !pdf_object_dictionary::set_at(pages, "Kids", kids)) return nullptr;
    }
    if (!pdf_object_array::add_reference(kids, this, page->objnum)) return nullptr;
    pdf_object::set_modified(kids);
    (void)pdf_object_dictionary::set_at_integer(pages, "Count", c + 1);
    (void)pdf_object_dictionary::set_at_reference(page, "Parent", this, pages->objnum);
  } else {
    vl_map_ptr_to_ptr seen;
    if (!insert_page_node(pages, index, page, 0, seen)) return nullptr;
  }
  auto* slot = static_cast<uint32_t*>(page_list.insert_space_at(index, 1));
  if (slot) *slot = page->objnum;
  return page;
}

bool pdf_document::insert_page_node(pdf_object_dictionary* node, int32_t n, pdf_object_dictionary* page,
                                    int32_t level, vl_map_ptr_to_ptr& seen) {
  if (level >= max_search_level || !enter(seen, node)) return false;
  pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(node, "Kids"));
  if (!kids) return false;
  for (int32_t i = 0; i < pdf_object_array::get_count(kids); ++i) {
    pdf_object_dictionary* kid = as_node(pdf_object_array::get_element(kids, i));
    const bool is_page = kid && pdf_object_dictionary::get_string(kid, "Type").equal("Page");
    if (!is_page) {
      const int32_t c = pdf_object_dictionary::get_integer(kid, "Count");
      if (n < c) {
        if (!kid || kid == node || !insert_page_node(kid, n, page, level + 1, seen)) return false;
        (void)pdf_object_dictionary::set_at_integer(node, "Count",
                                                    pdf_object_dictionary::get_integer(node, "Count") + 1);
        return true;
      }
      n -= c;
      continue;
    }
    if (n == 0) {
      pdf_object_reference* ref = pdf_new_reference(this, page->objnum);
      if (!ref) return false;
      auto** slot = static_cast<pdf_object**>(kids->elements.insert_space_at(i, 1));
      if (!slot) {
        pdf_object::destroy(ref);
        return false;
      }
      ref->parent = kids;
      *slot = ref;
      pdf_object::set_modified(kids);
      (void)pdf_object_dictionary::set_at_reference(page, "Parent", this, node->objnum);
      (void)pdf_object_dictionary::set_at_integer(node, "Count", pdf_object_dictionary::get_integer(node, "Count") + 1);
      return true;
    }
    n -= 1;
  }
  return false;
}

pdf_object_stream* pdf_document::new_contents_stream(pdf_object_dictionary* page) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_stream* stream = dict ? pdf_new_stream(nullptr, 0, dict) : nullptr;
  if (!stream) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  dict->parent = stream;
  if (add_indirect_object(stream) == 0) {
    pdf_object::destroy(stream);
    return nullptr;
  }
  (void)pdf_object_dictionary::set_at_reference(page, "Contents", this, stream->objnum);
  return stream;
}

pdf_object_stream* pdf_document::prepare_page_contents(pdf_object_dictionary* page) {
  if (!page) return nullptr;
  pdf_object* contents = pdf_object_dictionary::get_element_value(page, "Contents");
  if (pdf_object_array* array = pdf_as_array(contents)) {
    const int32_t n = pdf_object_array::get_count(array);
    if (n == 0) return new_contents_stream(page);  // an empty array is no contents
    for (int32_t i = 1; i < n; ++i) {
      pdf_object_stream* other = pdf_as_stream(pdf_object_array::get_element_value(array, i));
      if (other && !is_contents_shared(other->objnum, page)) (void)pdf_object_stream::set_data(other, nullptr, 0, false);
    }
    contents = pdf_object_array::get_element_value(array, 0);
    pdf_object_stream* first = pdf_as_stream(contents);
    if (!first) return new_contents_stream(page);
    if (first->objnum == 0) {
      // A direct stream inside the array: give it a number of its own first.
      pdf_object** slot = &array->elements[0];
      if (add_indirect_object(first) == 0) return nullptr;
      first->parent = nullptr;
      pdf_object_reference* ref = pdf_new_reference(this, first->objnum);
      if (ref) ref->parent = array;
      *slot = ref;
    }
    (void)pdf_object_dictionary::set_at_reference(page, "Contents", this, first->objnum);
  }
  pdf_object_stream* stream = pdf_as_stream(contents);
  if (!stream) return new_contents_stream(page);
  if (stream->objnum != 0 && is_contents_shared(stream->objnum, page)) return new_contents_stream(page);
  return stream;
}

bool pdf_document::is_contents_shared(uint32_t objnum, pdf_object_dictionary* page) {
  if (objnum == 0) return false;
  for (int32_t i = 0; i < get_page_count(); ++i) {
    pdf_object_dictionary* other = get_page(i);
    if (!other || other == page) continue;
    pdf_object* raw = pdf_object_dictionary::get_element(other, "Contents");
    if (pdf_object_array* array = pdf_as_array(pdf_object::get_direct(raw))) {
      for (int32_t k = 0; k < pdf_object_array::get_count(array); ++k) {
        pdf_object_reference* ref = pdf_as_reference(pdf_object_array::get_element(array, k));
        if (ref && ref->ref_objnum == objnum) return true;
      }
    } else if (pdf_object_reference* ref = pdf_as_reference(raw)) {
      if (ref->ref_objnum == objnum) return true;
    }
  }
  return false;
}

int32_t pdf_document::is_form_xobject(uint32_t objnum, int32_t& flag) {
  if (pdf_object* object = get_registered_object(objnum)) {
    pdf_object_stream* stream = pdf_as_stream(object);
    flag = stream && pdf_object_dictionary::get_string(stream->dict, "Subtype").equal("Form") ? 1 : 0;
    return 1;
  }
  flag = 0;
  if (!parser || objnum >= static_cast<uint32_t>(parser->get_xref_entry_count())) return 1;
  const uint8_t type = parser->get_xref_entry_type(objnum);
  if (type == pdf_xref_free || type == pdf_xref_in_object_stream) return 1;
  const int32_t offset = parser->get_xref_offset(objnum);
  const int32_t at = parser->find_sorted_offset(offset);
  if (at < 0) return 1;
  const vl_array<int32_t>& sorted = parser->get_sorted_offsets();
  if (at + 1 >= sorted.get_size()) return 0;
  pdf_syntax_parser* syntax = parser->get_syntax_parser();
  const int32_t saved = syntax->get_position();
  syntax->set_position(offset);
  static constexpr char words[] = "/Form\0stream";
  if (syntax->search_multi_word(vl_bytestring_view(words, sizeof(words) - 1), sorted[at + 1] - offset) == 0) flag = 1;
  syntax->set_position(saved);
  return 1;
}

int32_t pdf_document::get_file_status() const {
  if (!info) return 0;
  vl_bytestring text = pdf_object_dictionary::get_string(info, "FileStatus");
  return static_cast<int32_t>(vl_atoi64(text.c_str()));
}

void pdf_document::set_file_status(int32_t status, const vl_widestring& reason) {
  if (!info) return;
  (void)pdf_object_dictionary::set_at(info, "FileStatus", pdf_new_string(vl_bytestring::format_integer(status, 0)));
  (void)pdf_object_dictionary::set_at(info, "FileStatusReason", pdf_object_string::create_from_unicode(reason.view()));
}

void pdf_document::wait_for_load() { vl_lock_guard guard(lock); }

pdf_font* pdf_document::load_font(pdf_object_dictionary* dict) {
  if (!dict || !page_data) return nullptr;
  wait_for_load();
  void* value = nullptr;
  if (page_data->fonts.lookup(dict, value)) return static_cast<pdf_font*>(value);
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  pdf_font* font = hooks.font_create_from_dict ? hooks.font_create_from_dict(this, dict) : nullptr;
  if (font && !page_data->fonts.set_at(dict, font)) {
    if (hooks.font_destroy) hooks.font_destroy(font);
    return nullptr;
  }
  return font;
}

pdf_pattern* pdf_document::load_pattern(pdf_object* object, bool shading) {
  if (!object || !page_data) return nullptr;
  wait_for_load();
  void* value = nullptr;
  if (page_data->patterns.lookup(object, value)) return static_cast<pdf_pattern*>(value);
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  pdf_pattern* pattern = nullptr;
  if (shading) {
    if (hooks.shading_pattern_create) pattern = hooks.shading_pattern_create(this, object, true);
  } else {
    pdf_object_dictionary* dict = as_node(object);
    if (!dict) return nullptr;
    const int32_t type = pdf_object_dictionary::get_integer(dict, "PatternType");
    if (type == 1 && hooks.tiling_pattern_create) {
      pattern = hooks.tiling_pattern_create(this, object, pdf_object_dictionary::get_matrix(dict, "Matrix"),
                                            pdf_object_dictionary::get_integer(dict, "PaintType") == 1);
    } else if (type == 2 && hooks.shading_pattern_create) {
      pattern = hooks.shading_pattern_create(this, object, false);
    }
  }
  if (pattern && !page_data->patterns.set_at(object, pattern)) {
    if (hooks.pattern_destroy) hooks.pattern_destroy(pattern);
    return nullptr;
  }
  return pattern;
}

pdf_image* pdf_document::load_image(pdf_object_stream* stream) {
  if (!stream || !page_data) return nullptr;
  wait_for_load();
  if (pdf_image* cached = page_data->find_image(stream->objnum)) return cached;
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  pdf_image* image = hooks.image_create ? hooks.image_create(this, stream) : nullptr;
  if (image && !page_data->add_image(stream->objnum, image)) {
    if (hooks.image_destroy) hooks.image_destroy(image);
    return nullptr;
  }
  return image;
}

pdf_image* pdf_document::find_loaded_image(uint32_t objnum) {
  if (!page_data) return nullptr;
  wait_for_load();
  return page_data->find_image(objnum);
}

pdf_stream_acc* pdf_document::load_font_file(pdf_object_stream* stream) {
  if (!stream || !page_data) return nullptr;
  wait_for_load();
  void* value = nullptr;
  if (page_data->font_files.lookup(stream, value)) return static_cast<pdf_stream_acc*>(value);
  const pdf_object_dictionary* dict = stream->dict;
  int64_t estimate = int64_t{pdf_object_dictionary::get_integer(dict, "Length1")} +
                     pdf_object_dictionary::get_integer(dict, "Length2") +
                     pdf_object_dictionary::get_integer(dict, "Length3");
  if (estimate < 0) estimate = 0;
  if (estimate > 0xFFFFFFFF) estimate = 0xFFFFFFFF;
  auto* acc = vl_new<pdf_stream_acc>();
  if (!acc) return nullptr;
  acc->load_all_data(stream, false, static_cast<uint32_t>(estimate));
  if (!page_data->font_files.set_at(stream, acc)) {
    vl_delete(acc);
    return nullptr;
  }
  return acc;
}

pdf_icc_record* pdf_document::load_icc_profile(pdf_object_stream* stream, int32_t components) {
  if (!stream || !page_data) return nullptr;
  void* value = nullptr;
  if (page_data->icc_profiles.lookup(stream, value)) return static_cast<pdf_icc_record*>(value);
  auto* record = vl_new<pdf_icc_record>();
  if (!record) return nullptr;
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  static constexpr char srgb_name[] = "sRGB IEC61966-2.1";
  if (acc.get_size() == 3144 && std::memcmp(acc.get_data() + 400, srgb_name, 17) == 0) {
    record->is_srgb = true;
  } else if (acc.get_data() && acc.get_size() > 0) {
    record->transform = vl_icc_create_transform(acc.get_data(), acc.get_size(), components);
  }
  if (!page_data->icc_profiles.set_at(stream, record)) {
    vl_icc_destroy_transform(record->transform);
    vl_delete(record);
    return nullptr;
  }
  return record;
}

void pdf_document::make_objects_indirect(pdf_object* object, bool /*flag*/, bool dictionaries_too) {
  if (!object) return;
  vl_map_ptr_to_ptr seen;
  vl_array<pdf_object*> pending;
  if (!pending.add(object)) return;
  auto wants_number = [dictionaries_too](pdf_object* o) {
    return o && o->objnum == 0 && (o->type == pdf_type_stream || (dictionaries_too && o->type == pdf_type_dictionary));
  };
  // Registers a direct member and hands back the reference that replaces it
  // in its container (null when that fails: the member then stays).
  auto register_member = [this](pdf_object* member, pdf_object* container) -> pdf_object_reference* {
    pdf_object_reference* ref = pdf_new_reference(this, 0);
    if (!ref) return nullptr;
    if (add_indirect_object(member) == 0) {
      pdf_object::destroy(ref);
      return nullptr;
    }
    ref->ref_objnum = member->objnum;
    ref->parent = container;
    member->parent = nullptr;
    return ref;
  };
  while (!pending.is_empty()) {
    pdf_object* current = pending[pending.get_size() - 1];
    (void)pending.set_size(pending.get_size() - 1);
    if (!current || !enter(seen, current)) continue;
    switch (current->type) {
      case pdf_type_array: {
        auto* array = static_cast<pdf_object_array*>(current);
        for (int32_t i = 0; i < array->elements.get_size(); ++i) {
          pdf_object* element = array->elements[i];
          if (wants_number(element)) {
            if (pdf_object_reference* ref = register_member(element, array)) {
              array->elements[i] = ref;
              pdf_object::set_modified(array);
            }
          }
          (void)pending.add(element);
        }
        break;
      }
      case pdf_type_dictionary: {
        auto* dict = static_cast<pdf_object_dictionary*>(current);
        vl_array<pdf_object*> values;
        vl_bytestring_array keys;
        int32_t position = pdf_object_dictionary::get_start_position(dict);
        while (position) {
          vl_bytestring_view key;
          pdf_object* value = nullptr;
          pdf_object_dictionary::get_next(dict, position, key, value);
          if (!value || value->type == pdf_type_reference || value->objnum != 0) continue;
          if (!values.add(value) || !keys.add(vl_bytestring(key))) break;
        }
        for (int32_t i = 0; i < values.get_size(); ++i) {
          pdf_object* value = values[i];
          if (wants_number(value) && add_indirect_object(value) != 0) {
            value->parent = nullptr;
            (void)pdf_object_dictionary::set_at_reference(dict, keys.get_at(i).view(), this, value->objnum);
          }
          (void)pending.add(value);
        }
        break;
      }
      case pdf_type_stream:
        (void)pending.add(static_cast<pdf_object_stream*>(current)->dict);
        break;
      case pdf_type_reference:
        (void)pending.add(pdf_object_reference::get_target(static_cast<pdf_object_reference*>(current)));
        break;
      default:
        break;
    }
  }
}

// ---- drawings for the viewer

void pdf_document::keep_viewer_drawing(uint32_t widget, const vl_array<uint32_t>& numbers) {
  if (widget == 0 || numbers.get_size() == 0) return;
  vl_lock_guard guard(get_lock());
  std::vector<uint32_t>& kept = viewer_drawings[widget];
  for (uint32_t number : numbers) {
    pdf_object* object = get_registered_object(number);
    if (!object || object->objnum == pdf_deleted_objnum) continue;
    object->modified = 0;
    kept.push_back(number);
  }
}

void pdf_document::confirm_viewer_drawing(uint32_t widget) {
  vl_lock_guard guard(get_lock());
  auto found = viewer_drawings.find(widget);
  if (found == viewer_drawings.end()) return;
  for (uint32_t number : found->second) {
    pdf_object* object = get_registered_object(number);
    if (object && object->objnum != pdf_deleted_objnum) object->modified = 1;
  }
  viewer_drawings.erase(found);
}

void pdf_document::confirm_viewer_drawings() {
  vl_lock_guard guard(get_lock());
  while (!viewer_drawings.empty()) confirm_viewer_drawing(viewer_drawings.begin()->first);
}

bool pdf_document::has_viewer_drawing(uint32_t widget) {
  vl_lock_guard guard(get_lock());
  return viewer_drawings.count(widget) != 0;
}
