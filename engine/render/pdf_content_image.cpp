// Operators that place outside things: image XObjects and inline images,
// form XObjects (parsed at once one level deeper), shadings, and the
// marked-content operators; plus the inline-image abbreviation tables.
#include "engine/render/pdf_content_image.h"

#include <cstring>
#include <new>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_lexer.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/render/pdf_pattern_seam.h"

// ---- abbreviations ---------------------------------------------------------------

#define VL_PAIR(full, short_name) {full, sizeof(full) - 1, short_name, sizeof(short_name) - 1}

const pdf_inline_abbreviation pdf_inline_key_abbreviations[] = {
    VL_PAIR("BitsPerComponent", "BPC"), VL_PAIR("ColorSpace", "CS"), VL_PAIR("Decode", "D"),
    VL_PAIR("DecodeParms", "DP"),       VL_PAIR("Filter", "F"),      VL_PAIR("Height", "H"),
    VL_PAIR("ImageMask", "IM"),         VL_PAIR("Interpolate", "I"), VL_PAIR("Width", "W"),
};
const int32_t pdf_inline_key_abbreviation_count =
    static_cast<int32_t>(sizeof(pdf_inline_key_abbreviations) / sizeof(pdf_inline_key_abbreviations[0]));

const pdf_inline_abbreviation pdf_inline_value_abbreviations[] = {
    VL_PAIR("DeviceGray", "G"),         VL_PAIR("DeviceRGB", "RGB"),      VL_PAIR("DeviceCMYK", "CMYK"),
    VL_PAIR("Indexed", "I"),            VL_PAIR("ASCIIHexDecode", "AHx"), VL_PAIR("ASCII85Decode", "A85"),
    VL_PAIR("LZWDecode", "LZW"),        VL_PAIR("FlateDecode", "Fl"),     VL_PAIR("RunLengthDecode", "RL"),
    VL_PAIR("CCITTFaxDecode", "CCF"),   VL_PAIR("DCTDecode", "DCT"),
};
const int32_t pdf_inline_value_abbreviation_count =
    static_cast<int32_t>(sizeof(pdf_inline_value_abbreviations) / sizeof(pdf_inline_value_abbreviations[0]));

#undef VL_PAIR

namespace {

bool same(const char* bytes, int32_t length, vl_bytestring_view name) {
  return name.get_length() == length && (length == 0 || std::memcmp(name.data(), bytes, static_cast<size_t>(length)) == 0);
}

// The pair whose short (expand) or full name is name, or null.
const pdf_inline_abbreviation* find_pair(const pdf_inline_abbreviation* table, int32_t count, vl_bytestring_view name,
                                         bool expand) {
  for (int32_t i = 0; i < count; ++i) {
    const pdf_inline_abbreviation& e = table[i];
    if (expand ? same(e.short_name, e.short_length, name) : same(e.full, e.full_length, name)) return &e;
  }
  return nullptr;
}

vl_bytestring_view other_name(const pdf_inline_abbreviation& e, bool expand) {
  return expand ? vl_bytestring_view(e.full, e.full_length) : vl_bytestring_view(e.short_name, e.short_length);
}

vl_bytestring lookup(const pdf_inline_abbreviation* table, int32_t count, vl_bytestring_view name, bool expand) {
  const pdf_inline_abbreviation* e = find_pair(table, count, name, expand);
  return e ? vl_bytestring(other_name(*e, expand)) : vl_bytestring();
}

// The name a name object stands for (no copy of its text).
vl_bytestring_view name_view(pdf_object* name) { return static_cast<pdf_object_name*>(name)->name.view(); }

void rewrite(pdf_object* object, bool expand, int32_t depth);

// value is the entry of key.
void rewrite_value(pdf_object_dictionary* dict, vl_bytestring_view key, pdf_object* value, bool expand,
                   int32_t depth) {
  if (value && value->type == pdf_type_name) {
    const pdf_inline_abbreviation* e =
        find_pair(pdf_inline_value_abbreviations, pdf_inline_value_abbreviation_count, name_view(value), expand);
    if (e) pdf_object_dictionary::set_at_name(dict, key, vl_bytestring(other_name(*e, expand)));
  } else {
    rewrite(value, expand, depth + 1);
  }
}

// One key of a dictionary being rewritten: moved to its other name when it
// has one, then its value rewritten.
void rewrite_entry(pdf_object_dictionary* dict, vl_bytestring_view key, bool expand, int32_t depth) {
  const pdf_inline_abbreviation* e =
      find_pair(pdf_inline_key_abbreviations, pdf_inline_key_abbreviation_count, key, expand);
  if (e) {
    const vl_bytestring_view moved = other_name(*e, expand);
    pdf_object* value = pdf_object_dictionary::get_element(dict, key);
    // The value changes key without being copied or destroyed.
    dict->map.remove_key(key);
    if (pdf_object_dictionary::set_at(dict, moved, value)) rewrite_value(dict, moved, value, expand, depth);
    return;
  }
  rewrite_value(dict, key, pdf_object_dictionary::get_element(dict, key), expand, depth);
}

void rewrite(pdf_object* object, bool expand, int32_t depth) {
  // Content dictionaries are nested at most as deep as the lexer reads them;
  // the bound keeps hand-built objects safe as well.
  if (!object || depth > 64) return;
  if (pdf_object_array* array = pdf_as_array(object)) {
    const int32_t n = pdf_object_array::get_count(array);
    for (int32_t i = 0; i < n; ++i) {
      pdf_object* e = array->elements[i];
      if (e && e->type == pdf_type_name) {
        const pdf_inline_abbreviation* pair =
            find_pair(pdf_inline_value_abbreviations, pdf_inline_value_abbreviation_count, name_view(e), expand);
        if (!pair) continue;
        pdf_object* name = pdf_new_name(vl_bytestring(other_name(*pair, expand)));
        if (!name) continue;
        pdf_object::release(e);
        array->elements[i] = name;
      } else {
        rewrite(e, expand, depth + 1);
      }
    }
    return;
  }
  pdf_object_dictionary* dict = pdf_as_dictionary(object);
  if (!dict) return;
  // Keys first: entries move while the dictionary is rewritten.
  const int32_t key_count = pdf_object_dictionary::get_count(dict);
  if (key_count <= 0) return;
  // Inline image dictionaries are small: their keys are copied into one
  // stack buffer; larger ones take a string per key.
  constexpr int32_t local_keys = 16;
  constexpr int32_t local_bytes = 512;
  if (key_count <= local_keys) {
    char bytes[local_bytes];
    int32_t offsets[local_keys + 1];
    int32_t filled = 0;
    int32_t used = 0;
    bool fits = true;
    int32_t position = pdf_object_dictionary::get_start_position(dict);
    offsets[0] = 0;
    while (position && filled < key_count) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(dict, position, key, value);
      if (key.get_length() > local_bytes - used) {
        fits = false;
        break;
      }
      if (key.get_length() > 0) std::memcpy(bytes + used, key.data(), static_cast<size_t>(key.get_length()));
      used += key.get_length();
      offsets[++filled] = used;
    }
    if (fits) {
      for (int32_t i = 0; i < filled; ++i)
        rewrite_entry(dict, vl_bytestring_view(bytes + offsets[i], offsets[i + 1] - offsets[i]), expand, depth);
      return;
    }
  }
  auto* keys = static_cast<vl_bytestring*>(vl_alloc_array(static_cast<size_t>(key_count), sizeof(vl_bytestring)));
  if (!keys) return;
  int32_t filled = 0;
  int32_t position = pdf_object_dictionary::get_start_position(dict);
  while (position && filled < key_count) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, value);
    new (&keys[filled++]) vl_bytestring(key);
  }
  for (int32_t i = 0; i < filled; ++i) rewrite_entry(dict, keys[i].view(), expand, depth);
  for (int32_t i = 0; i < filled; ++i) keys[i].~vl_bytestring();
  vl_free(keys);
}

}  // namespace

vl_bytestring pdf_inline_expand_name(const pdf_inline_abbreviation* table, int32_t count, vl_bytestring_view name) {
  return lookup(table, count, name, true);
}

vl_bytestring pdf_inline_abbreviate_name(const pdf_inline_abbreviation* table, int32_t count,
                                         vl_bytestring_view name) {
  return lookup(table, count, name, false);
}

void pdf_inline_expand_object(pdf_object* object) { rewrite(object, true, 0); }
void pdf_inline_abbreviate_object(pdf_object* object) { rewrite(object, false, 0); }

// ---- images --------------------------------------------------------------------------

pdf_pageobject* pdf_content_interpreter::add_image_object(pdf_object_stream* stream, pdf_image* known,
                                                          bool is_inline) {
  if (!stream && !known) return nullptr;
  pdf_image* image = known;
  if (!image) {
    if (stream->objnum != 0) {
      // Indirect images belong to the document's cache; without a document
      // there is nobody to own the record.
      image = document ? document->load_image(stream) : nullptr;
      if (!image) return nullptr;
      // The number holds another stream now (its object was replaced): the
      // record follows it rather than keep the one destroyed with the old.
      if (image->stream != stream) static_cast<void>(image->load_image_info(stream, false));
    } else {
      // An inline stream is taken over: it lives and dies with its image
      // record. A direct stream of a resource stays with its resource.
      image = vl_new<pdf_image>(document);
      if (!image) {
        if (is_inline) pdf_object::destroy(stream);
        return nullptr;
      }
      static_cast<void>(image->load_image_info(stream, is_inline));
    }
  }
  auto* object = vl_new<pdf_pageobject_image>();
  if (!object) {
    if (image != known) image->release();
    return nullptr;
  }
  object->image = image;
  apply_states(object, image->image_mask != 0, false, false);
  object->matrix = current->ctm;
  object->update_box();
  if (!holder || !holder->objects.add_tail(object)) {
    // The image record (and an inline stream with it) goes with the object.
    pdf_pageobject_destroy(object);
    return nullptr;
  }
  return object;
}

// An image drawn before, found by its number in the document's cache while
// its stream is still the object under that number: a page of thousands of
// images then reads neither their streams nor their dictionaries again.
pdf_image* pdf_content_interpreter::known_image(const pdf_object* entry, const pdf_object* direct) const {
  if (!document || !direct || !entry || entry->type != pdf_type_reference) return nullptr;
  const auto* reference = static_cast<const pdf_object_reference*>(entry);
  if (reference->holder != document) return nullptr;
  pdf_image* image = document->find_loaded_image(reference->ref_objnum);
  return image && image->stream == direct ? image : nullptr;
}

void pdf_content_interpreter::handle_do() {
  const vl_bytestring_view name = get_name_operand(0);
  if (last_image && !last_image_name.is_empty() && name == last_image_name.view()) {
    add_image_object(nullptr, last_image, false);
    return;
  }
  pdf_object* entry = find_resource_entry("XObject", name);
  pdf_object* direct = pdf_object::get_direct(entry);
  pdf_pageobject* object = nullptr;
  if (pdf_image* known = known_image(entry, direct)) {
    object = add_image_object(nullptr, known, false);
  } else {
    pdf_object_stream* stream = pdf_as_stream(direct);
    if (!stream) {
      resource_missing = 1;
      return;
    }
    const vl_bytestring subtype = pdf_object_dictionary::get_string(stream->dict, "Subtype");
    if (subtype.view() == vl_bytestring_view("Form")) {
      add_form_object(stream);
      return;
    }
    if (subtype.view() != vl_bytestring_view("Image")) return;
    object = add_image_object(stream, nullptr, false);
  }
  if (!object) return;
  last_image_name = name;
  last_image = static_cast<pdf_pageobject_image*>(object)->image;
}

void pdf_content_interpreter::add_form_object(pdf_object_stream* stream) {
  // A form placing itself (directly or through others) would never end.
  if (form_on_chain(stream)) return;
  auto* object = vl_new<pdf_pageobject_form>();
  if (!object) return;
  object->form = vl_new<pdf_form_xobject>(document, page_resources, stream);
  if (!object->form) {
    pdf_pageobject_destroy(object);
    return;
  }
  object->matrix = current->ctm;
  auto* temp = vl_new<pdf_interpreter_state>();
  if (!temp) {
    pdf_pageobject_destroy(object);
    return;
  }
  temp->states.graph_state.assign(current->states.graph_state);
  temp->states.color_state.assign(current->states.color_state);
  temp->states.text_state.assign(current->states.text_state);
  // Leading, rise and horizontal scaling belong to the graphics state as
  // well: the form's text is laid out with them (as other readers do).
  temp->text_leading = current->text_leading;
  temp->text_rise = current->text_rise;
  temp->text_horz_scale = current->text_horz_scale;
  pdf_content_interpreter*& placing = pdf_placing_interpreter();
  pdf_content_interpreter* saved = placing;
  placing = this;
  placing_state = temp;
  object->form->parse_content(&temp->states, &temp->ctm, 0, level + 1);
  placing_state = nullptr;
  placing = saved;
  if ((object->form->transparency & pdf_holder_uses_blending) && holder) holder->transparency |= pdf_holder_uses_blending;
  vl_float_rect box = object->form->calc_bounding_box();
  object->matrix.transform_rect(box);
  object->set_box(box);
  apply_states(object, true, true, true);
  if (!holder || !holder->objects.add_tail(object)) pdf_pageobject_destroy(object);
  vl_delete(temp);
}

void pdf_content_interpreter::handle_inline_image() {
  if (!lexer) return;
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return;
  for (;;) {
    const int32_t kind = lexer->read_element();
    if (kind != pdf_element_name) break;  // normally "ID", consumed here
    // Keys are taken as written: no number-sign decoding in inline images.
    // The word buffer is reused by the value, so the key is kept aside.
    char key_bytes[pdf_content_lexer::max_word];
    const int32_t key_length = lexer->word_length() - 1;
    if (key_length > 0) std::memcpy(key_bytes, lexer->word() + 1, static_cast<size_t>(key_length));
    const vl_bytestring_view key(key_bytes, key_length > 0 ? key_length : 0);
    pdf_object* value = lexer->read_object(true, false);
    if (!value) {
      pdf_object_dictionary::remove_at(dict, key);
      continue;
    }
    pdf_object_dictionary::set_at(dict, key, value);
  }
  auto* written = pdf_as_dictionary(pdf_object::clone(dict, false));
  pdf_inline_expand_object(dict);
  pdf_object* space = pdf_object_dictionary::get_element_value(dict, "ColorSpace");
  if (space && space->type == pdf_type_name) {
    vl_bytestring space_name = pdf_object::get_string(space);
    const vl_bytestring_view v = space_name.view();
    if (v != vl_bytestring_view("DeviceRGB") && v != vl_bytestring_view("DeviceGray") &&
        v != vl_bytestring_view("DeviceCMYK")) {
      if (pdf_object* found = find_resource("ColorSpace", space_name)) {
        pdf_object* value = pdf_object::is_direct(found) ? pdf_object::clone(found, false) : nullptr;
        if (!value && !pdf_object::is_direct(found) && document)
          value = pdf_new_reference(document, found->objnum);
        if (value) pdf_object_dictionary::set_at(dict, "ColorSpace", value);
      }
    }
  }
  pdf_object_stream* stream =
      lexer->read_inline_image(document ? document->get_page_data() : nullptr, dict, false);
  // Whatever follows the data up to "EI" belongs to the image.
  for (;;) {
    const int32_t kind = lexer->read_element();
    if (kind == pdf_element_end) break;
    if (kind == pdf_element_keyword && lexer->word_length() == 2 && lexer->word()[0] == 'E' &&
        lexer->word()[1] == 'I')
      break;
  }
  if (!stream) {
    pdf_object::destroy(written);
    return;
  }
  pdf_object_dictionary::set_at_name(stream->dict, "Subtype", vl_bytestring("Image"));
  pdf_pageobject* object = add_image_object(stream, nullptr, true);
  if (!object) {
    pdf_object::destroy(written);
    return;
  }
  pdf_image* image = static_cast<pdf_pageobject_image*>(object)->image;
  image->inline_dict = written;
}

// ---- shadings ------------------------------------------------------------------------

pdf_pattern* pdf_content_interpreter::find_pattern(const vl_bytestring& name, bool shading) {
  pdf_object* entry = find_resource(shading ? "Shading" : "Pattern", name);
  const pdf_pattern_ops& ops = pdf_get_pattern_ops();
  if (!entry || (entry->type != pdf_type_dictionary && entry->type != pdf_type_stream)) {
    resource_missing = 1;
    return nullptr;
  }
  return ops.get_pattern ? ops.get_pattern(document, entry, shading) : nullptr;
}

void pdf_content_interpreter::handle_shading() {
  pdf_pattern* pattern = find_pattern(get_string_operand(0), true);
  const pdf_pattern_ops& ops = pdf_get_pattern_ops();
  if (!pattern || !ops.get_pattern_type || ops.get_pattern_type(pattern) != 2 || !ops.load_shading) return;
  pdf_shading_pattern* shading = ops.load_shading(pattern);
  if (!shading) return;
  auto* object = vl_new<pdf_pageobject_shading>();
  if (!object) return;
  object->shading = shading;
  apply_states(object, false, false, false);
  object->matrix = current->ctm;
  vl_float_rect box = object->clip_path ? object->clip_path.get_clip_box() : bbox;
  const int32_t type = ops.get_shading_type ? ops.get_shading_type(shading) : 0;
  if (type >= 4 && type <= 7 && ops.mesh_bbox) {
    vl_float_rect mesh;
    if (ops.mesh_bbox(shading, object->matrix, mesh)) box.intersect(mesh);
  }
  object->set_box(box);
  if (!holder || !holder->objects.add_tail(object)) pdf_pageobject_destroy(object);
}

// ---- marked content ------------------------------------------------------------------

void pdf_content_interpreter::handle_begin_marked() {
  if (pdf_contentmark_data* marks = content_marks.get_modify())
    static_cast<void>(marks->add_mark(get_string_operand(0), nullptr, false));
}

void pdf_content_interpreter::handle_begin_marked_props() {
  vl_bytestring tag = get_string_operand(1);
  pdf_object* props = pdf_object::get_direct(get_object_operand(0));
  pdf_object_dictionary* dict = nullptr;
  bool owned_copy = false;
  if (props && props->type == pdf_type_dictionary && pdf_object::is_direct(get_object_operand(0))) {
    dict = pdf_as_dictionary(props);
    owned_copy = true;
  } else if (props && props->type == pdf_type_dictionary) {
    dict = pdf_as_dictionary(props);
  } else if (props && props->type == pdf_type_name) {
    // No missing flag: properties are optional to a renderer.
    dict = pdf_as_dictionary(find_resource("Properties", pdf_object::get_string(props)));
  }
  if (pdf_contentmark_data* marks = content_marks.get_modify())
    static_cast<void>(marks->add_mark(tag, dict, owned_copy));
}

void pdf_content_interpreter::handle_end_marked() {
  if (!content_marks) return;
  if (content_marks->count <= 1) {
    content_marks.release();
    return;
  }
  if (pdf_contentmark_data* marks = content_marks.get_modify()) marks->delete_mark(marks->count - 1);
}
