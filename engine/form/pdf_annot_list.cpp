/*
 * Turns a page's "Annots" array into a list of annotation objects and draws them. Loading gives
 * direct annotations an object number and, if the form asks for it, generates widget appearances.
 * To draw, an annotation picks its appearance stream, parses it into a cached form and fits that
 * form's box to its rectangle; on a device, a plain border stands in when there is no appearance.
 * Other annotations are drawn before widgets. Inserting and removing also update the page's array,
 * and each annotation's lock guards its form cache and parse count.
 */
#include "engine/form/pdf_annot_list.h"

#include <algorithm>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_path_data.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_widget_appearance.h"
#include "engine/graphics/vl_graph_state.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

namespace {

// Puts element into array at index (clamped), with the array as parent.
bool insert_array_element(pdf_object_array* array, int32_t index, pdf_object* element) {
  const int32_t count = array->elements.get_size();
  if (index < 0 || index > count) index = count;
  // Until the slot exists nothing has changed, so on false the caller still owns element.
  void* slot = array->elements.insert_space_at(index, 1);
  if (!slot) return false;
  array->elements[index] = element;
  element->parent = array;
  pdf_object::set_modified(array);
  return true;
}

// Index of the first element that is (or refers to) target, or -1.
int32_t find_array_element(const pdf_object_array* array, const pdf_object* target) {
  const int32_t count = pdf_object_array::get_count(array);
  for (int32_t i = 0; i < count; ++i) {
    // Compares object identity, not content: an equal but separate dictionary does not match.
    if (pdf_object_array::get_element_value(array, i) == target) return i;
  }
  return -1;
}

// The "AP" key for a mode; a mode other than rollover or down gives the normal one.
vl_bytestring mode_key(int32_t mode) {
  switch (mode) {
    case pdf_annot_mode_rollover:
      return vl_bytestring(vl_bytestring_view("R"));
    case pdf_annot_mode_down:
      return vl_bytestring(vl_bytestring_view("D"));
    default:
      return vl_bytestring(vl_bytestring_view("N"));
  }
}

uint32_t color_channel(float v) {
  // Written as a negation so that NaN also becomes 0. Values between 0 and 1 are cut off, not
  // rounded: 0.5 gives 127.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint32_t>(v * 255);
}

// "C" as an opaque ARGB colour: one number gray, three RGB, four CMYK (the
// way widget "MK" colours are read); black without "C".
uint32_t border_color(pdf_object_dictionary* annot_dict) {
  pdf_object_array* c = pdf_object_dictionary::get_array(annot_dict, "C");
  const int32_t count = pdf_object_array::get_count(c);
  float v[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < count && i < 4; ++i) v[i] = pdf_object_array::get_number(c, i);
  uint32_t r = 0, g = 0, b = 0;
  if (count == 1) {
    r = g = b = color_channel(v[0]);
  } else if (count == 4) {
    // Black is added to each ink before inverting: cyan 0.25 with black 0.25 leaves red 1 - 0.5 =
    // 0.5, stored as 127.
    r = color_channel(1.0f - std::min(1.0f, v[0] + v[3]));
    g = color_channel(1.0f - std::min(1.0f, v[1] + v[3]));
    b = color_channel(1.0f - std::min(1.0f, v[2] + v[3]));
  } else if (count >= 2) {
    // Arrays of two or of more than four numbers also end up here: a missing blue stays 0, and
    // numbers after the third are ignored.
    r = color_channel(v[0]);
    g = color_channel(v[1]);
    b = color_channel(v[2]);
  }
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace

// ---- pdf_annot --------------------------------------------------------------------------

pdf_annot::pdf_annot(pdf_object_dictionary* dict, pdf_annotlist* owner) : annot_dict(dict), list(owner) {
  (void)cache.init_hash_table(17);
}

// Frees only the parsed forms; annot_dict is not deleted here.
pdf_annot::~pdf_annot() { clear_cached_forms(); }

vl_float_rect pdf_annot::get_rect() const {
  vl_float_rect rect = pdf_object_dictionary::get_rect(annot_dict, "Rect");
  // Orders the corners, since "Rect" may name any two opposite ones.
  rect.normalize();
  return rect;
}

// Makes a reference to the annotation's dictionary, which the caller then owns. A dictionary
// without an object number is first registered with the document; null means that no reference
// could be made.
pdf_object_reference* pdf_annot::new_reference() {
  pdf_document* doc = list ? list->get_document() : nullptr;
  if (!doc || !annot_dict) return nullptr;
  // The reference exists before the dictionary is registered, so a failed
  // allocation never leaves the dictionary owned twice.
  pdf_object_reference* ref = pdf_new_reference(doc, annot_dict->objnum);
  if (!ref) return nullptr;
  if (annot_dict->objnum == 0) {
    if (annot_dict->parent) {
      pdf_object::destroy(ref);
      return nullptr;  // still owned by a container: not ours to number
    }
    const uint32_t number = doc->add_indirect_object(annot_dict);
    if (number == 0) {
      pdf_object::destroy(ref);
      return nullptr;
    }
    // The reference was created with number 0 and learns the real one only now.
    ref->ref_objnum = number;
  }
  return ref;
}

// Returns the parsed appearance for a mode, or null if there is none or memory runs out. The cache
// owns the form, so callers must not delete it, and it lasts until clear_cached_forms. The key is
// the stream itself: modes that fall back to the same stream share one form, and a stream edited
// in place keeps its old form until the cache is cleared.
pdf_form_xobject* pdf_annot::get_ap_form(const pdf_page* page, int32_t mode) {
  vl_lock_guard guard(lock);
  pdf_object_stream* stream = pdf_annot_get_appearance_stream(annot_dict, mode);
  if (!stream) return nullptr;
  void* found = nullptr;
  if (cache.lookup(stream, found)) return static_cast<pdf_form_xobject*>(found);
  pdf_document* doc = list ? list->get_document() : nullptr;
  // An annotation outside a list takes the document from the page.
  if (!doc && page) doc = page->document;
  auto* form = vl_new<pdf_form_xobject>(doc, page ? page->page_resources : nullptr, stream);
  if (!form) return nullptr;
  form->parse_content(nullptr, nullptr, 0, 0);
  ++parse_count;
  // A form that could not be cached would have no owner, so it is freed and the call fails.
  if (!cache.set_at(stream, form)) {
    form->release_objects();
    vl_delete(form);
    return nullptr;
  }
  return form;
}

// Pointers handed out by get_ap_form are invalid after this; the next request parses the stream
// again.
void pdf_annot::clear_cached_forms() {
  vl_lock_guard guard(lock);
  vl_map_position pos = cache.get_start_position();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    cache.get_next_assoc(pos, key, value);
    auto* form = static_cast<pdf_form_xobject*>(value);
    if (form) {
      form->release_objects();
      vl_delete(form);
    }
  }
  cache.remove_all();
}

void pdf_annot::draw_border(vl_render_device* device, const vl_matrix* matrix, const pdf_render_options* options) {
  if (!device || !annot_dict) return;
  if (pdf_object_dictionary::get_string(annot_dict, "Subtype") == vl_bytestring(vl_bytestring_view("Popup"))) return;
  const int32_t flags = pdf_object_dictionary::get_integer(annot_dict, "F");
  if (flags & pdf_annot_flag_hidden) return;
  // Printing requires the print flag, while viewing only requires that noview is not set. An
  // annotation with neither flag is thus shown on screen but not printed.
  const bool printing = device->device_class == 2 || (options && (options->flags & 8));
  if (printing ? !(flags & pdf_annot_flag_print) : (flags & pdf_annot_flag_noview) != 0) return;

  // Used when the annotation has neither "BS" nor "Border".
  float width = 1;
  bool dashed = false;
  pdf_object_array* dashes = nullptr;
  // "BS" takes precedence; "Border" is not consulted when both are present. Only the first letter
  // of the style matters, and D means dashed.
  if (pdf_object_dictionary* bs = pdf_object_dictionary::get_dict(annot_dict, "BS")) {
    width = pdf_object_dictionary::get_number(bs, "W");
    const vl_bytestring style = pdf_object_dictionary::get_string(bs, "S");
    dashed = !style.is_empty() && style.c_str()[0] == 'D';
    dashes = pdf_object_dictionary::get_array(bs, "D");
  } else if (pdf_object_array* border = pdf_object_dictionary::get_array(annot_dict, "Border")) {
    // The width is the third element; a shorter array gives 0 and so no border.
    width = pdf_object_array::get_count(border) > 2 ? pdf_object_array::get_number(border, 2) : 0;
    if (pdf_object_array::get_count(border) > 3) {
      dashes = pdf_as_array(pdf_object_array::get_element_value(border, 3));
      if (!dashes) return;
      dashed = true;
    }
  }
  // Also rejects NaN.
  if (!(width > 0)) return;

  pdf_graphic_state_data state;
  state.line_width = width;
  if (dashed) {
    int32_t count = pdf_object_array::get_count(dashes);
    // The stored pattern has an even length, so an odd one repeats its last number: [5] becomes 5
    // 5. An empty or absent pattern gets two entries of 3.
    const int32_t stored = count + (count % 2);
    const int32_t total = count > 0 ? stored : 2;
    state.dash_array = static_cast<float*>(vl_alloc_array(static_cast<size_t>(total), sizeof(float)));
    if (!state.dash_array) return;
    state.dash_count = total;
    if (count == 0) {
      state.dash_array[0] = state.dash_array[1] = 3;
    } else {
      for (int32_t i = 0; i < count; ++i) state.dash_array[i] = pdf_object_array::get_number(dashes, i);
      if (stored > count) state.dash_array[count] = state.dash_array[count - 1];
    }
  }
  const vl_float_rect rect = get_rect();
  // The stroke lies half on each side of the path, so the path is moved inward to keep the border
  // inside the rectangle. With width 2, a rectangle from 10 to 110 is stroked along 11 and 109 and
  // covers exactly 10 to 110.
  const float half = width / 2;
  vl_path_data path;
  if (!path.append_rect(rect.left + half, rect.bottom + half, rect.right - half, rect.top - half)) return;
  (void)device->draw_path(&path, matrix, &state, 0, border_color(annot_dict), 0);
}

// Counts parses, not requests: a cache hit does not raise it, and clearing the cache does not
// reset it.
int32_t pdf_annot::get_parse_count() {
  vl_lock_guard guard(lock);
  return parse_count;
}

namespace {

// Maps the form's box (through its own matrix) onto the annotation's
// rectangle, then follows the caller's matrix.
vl_matrix placement_matrix(const pdf_form_xobject* form, const vl_float_rect& rect, const vl_matrix* matrix) {
  vl_float_rect box = pdf_object_dictionary::get_rect(form->dictionary, "BBox");
  pdf_object_dictionary::get_matrix(form->dictionary, "Matrix").transform_rect(box);
  // Taken as left minus right, like the rectangle's width below, so the two signs cancel in the
  // quotient.
  const float box_width = box.left - box.right;
  const float box_height = box.bottom - box.top;
  // A box with almost no width or height is not scaled in that direction, which avoids dividing by
  // nearly zero.
  const float sx = (box_width > -0.001f && box_width < 0.001f) ? 1 : (rect.left - rect.right) / box_width;
  const float sy = (box_height > -0.001f && box_height < 0.001f) ? 1 : (rect.bottom - rect.top) / box_height;
  // The offset brings the scaled corner of the box onto the rectangle's corner. A box from 10 to
  // 60 and a rectangle from 100 to 200 give scale 2 and offset 100 - 10 * 2 = 80, so 10 maps to
  // 100 and 60 to 200.
  vl_matrix placed(sx, 0, 0, sy, rect.left - box.left * sx, rect.bottom - box.bottom * sy);
  if (matrix) placed.concat(*matrix);
  return placed;
}

}  // namespace

// Returns 1 once the form has been handed to the renderer and 0 when there is no device or no
// form. display_pass takes the 0 as its cue to draw the border instead.
int32_t pdf_annot::draw_appearance(const pdf_page* page, vl_render_device* device, const vl_matrix* matrix,
                                   int32_t mode, const pdf_render_options* options) {
  if (!device) return 0;
  pdf_form_xobject* form = get_ap_form(page, mode);
  if (!form) return 0;
  const vl_matrix placed = placement_matrix(form, get_rect(), matrix);
  pdf_document* doc = list ? list->get_document() : nullptr;
  if (!doc && page) doc = page->document;
  // This context lives only for the call, while the form stays in the annotation's cache.
  pdf_render_context context(doc, page ? page->page_resources : nullptr, page ? page->render_cache : nullptr);
  context.draw_layer(device, form, &placed, options);
  return 1;
}

// Places the form as draw_appearance does but appends it as a layer instead of drawing it. It uses
// the normal mode only, and an annotation without an appearance adds nothing, not even a border.
int32_t pdf_annot::add_to_render_context(const pdf_page* page, pdf_render_context* context, const vl_matrix* matrix) {
  if (!context) return 0;
  pdf_form_xobject* form = get_ap_form(page, pdf_annot_mode_normal);
  if (!form) return 0;
  const vl_matrix placed = placement_matrix(form, get_rect(), matrix);
  return context->append_layer(form, &placed) ? 1 : 0;
}

int32_t pdf_annot::get_cached_form_count() {
  vl_lock_guard guard(lock);
  return cache.get_count();
}

// Finds the stream to draw for a mode. The "AP" entry is either the stream itself or a dictionary
// of streams by state name, in which case "AS" selects one. A check box with the states Yes and
// Off, no "AS" and a "V" of Yes gets the Yes stream.
pdf_object_stream* pdf_annot_get_appearance_stream(pdf_object_dictionary* annot_dict, int32_t mode) {
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(annot_dict, "AP"));
  if (!ap) return nullptr;
  vl_bytestring key = mode_key(mode);
  // A missing rollover or down appearance falls back to the normal one.
  if (!pdf_object_dictionary::key_exist(ap, key.view())) key = vl_bytestring(vl_bytestring_view("N"));
  pdf_object* value = pdf_object_dictionary::get_element_value(ap, key.view());
  if (pdf_object_stream* stream = pdf_as_stream(value)) return stream;
  pdf_object_dictionary* states = pdf_as_dictionary(value);
  if (!states) return nullptr;
  vl_bytestring state = pdf_object_dictionary::get_string(annot_dict, "AS");
  if (state.is_empty()) {
    // A check box without "AS" shows the state its field's value names.
    vl_bytestring v;
    // The annotation's own "V" wins even if it names no state; the parent is asked only when the
    // key is absent.
    if (pdf_object_dictionary::key_exist(annot_dict, "V")) {
      v = pdf_object_dictionary::get_string(annot_dict, "V");
    } else {
      v = pdf_object_dictionary::get_string(pdf_object_dictionary::get_dict(annot_dict, "Parent"), "V");
    }
    // A value that is not among the states counts as "Off". This applies only without "AS": an
    // "AS" that names an unknown state is not replaced.
    if (!v.is_empty() && pdf_object_dictionary::key_exist(states, v.view())) {
      state = v;
    } else {
      state = vl_bytestring(vl_bytestring_view("Off"));
    }
  }
  return pdf_as_stream(pdf_object_dictionary::get_element_value(states, state.view()));
}

// ---- pdf_annotlist ----------------------------------------------------------------------

pdf_annotlist::pdf_annotlist(const pdf_page* page) {
  // A null page gives an empty list without a document.
  if (!page) return;
  page_dict = page->dictionary;
  document = page->document;
  load();
}

// The list owns its annotations, and deleting them also frees their cached forms.
pdf_annotlist::~pdf_annotlist() {
  for (pdf_annot* annot : annots) vl_delete(annot);
  annots.remove_all();
}

bool pdf_annotlist::need_appearances(pdf_document* doc) {
  if (!doc) return false;
  pdf_object_dictionary* acroform =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(doc->get_root(), "AcroForm"));
  pdf_object* value = pdf_object_dictionary::get_element_value(acroform, "NeedAppearances");
  // Only a boolean true counts; another type of value is taken as no.
  return value && value->type == pdf_type_boolean && static_cast<pdf_object_boolean*>(value)->value != 0;
}

namespace {

// A rich-text field's value is drawn rich by the reader above the engine;
// once it has a normal appearance, a plain one would only replace it.
bool rich_text_drawn(pdf_object_dictionary* widget) {
  constexpr int32_t ff_rich_text = 0x2000000;
  // Type and flags are looked up as inheritable attributes, because a widget may leave them to its
  // parent field.
  if (pdf_object::get_string(pdf_formfield::get_inheritable_attr(widget, "FT", 0)).view() != vl_bytestring_view("Tx"))
    return false;
  if (!(pdf_object::get_integer(pdf_formfield::get_inheritable_attr(widget, "Ff", 0)) & ff_rich_text)) return false;
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  return pdf_object_dictionary::get_element_value(ap, "N") != nullptr;
}

}  // namespace

// Builds the list from the page's array. An element that fails clears valid and is left out, but
// loading goes on with the next one.
void pdf_annotlist::load() {
  if (!page_dict) return;
  pdf_object_array* array = pdf_object_dictionary::get_array(page_dict, "Annots");
  if (!array) return;
  const bool regenerate = need_appearances(document);
  const int32_t count = pdf_object_array::get_count(array);
  for (int32_t i = 0; i < count; ++i) {
    // The element may be a reference, so it is resolved before the type test. Elements that are
    // not dictionaries are skipped, so list and array positions can differ.
    pdf_object* element = pdf_object_array::get_element(array, i);
    pdf_object_dictionary* dict = pdf_as_dictionary(pdf_object::get_direct(element));
    if (!dict) continue;
    if (dict->objnum == 0 && document) {
      // A direct annotation becomes indirect so that it can be referred to
      // (from "Popup", "IRT", the field tree and later saves).
      pdf_object_reference* ref = pdf_new_reference(document, 0);
      // Made before anything is moved, so a failure here leaves the array as it was.
      if (!ref) {
        valid = false;
        continue;
      }
      // The document takes over the dictionary, so the link to the array is cut first. If
      // registration fails, the link is restored and the array still holds the dictionary
      // directly.
      dict->parent = nullptr;
      const uint32_t number = document->add_indirect_object(dict);
      if (number == 0) {
        dict->parent = array;
        pdf_object::destroy(ref);
        valid = false;
        continue;
      }
      ref->ref_objnum = number;
      ref->parent = array;
      // Replaces the direct dictionary without destroying it, as it now belongs to the document.
      array->elements[i] = ref;
      pdf_object::set_modified(array);
    }
    auto* annot = vl_new<pdf_annot>(dict, this);
    if (!annot || !annots.add(annot)) {
      vl_delete(annot);
      valid = false;
      continue;
    }
    // The form asks viewers to build its widget appearances; without a form
    // object no reviewer marks are shown. What the drawing changed is the
    // viewer's, not the document's: kept apart until the field changes, so
    // that neither a save nor a signature's check counts it.
    if (regenerate && pdf_object_dictionary::get_string(dict, "Subtype").view() == vl_bytestring_view("Widget") &&
        !rich_text_drawn(dict)) {
      // Has to exist before the appearance is generated in order to record those changes. The
      // numbers are passed on only if the record is complete.
      pdf_change_recorder recorder;
      (void)pdf_generate_widget_appearance(dict, document, nullptr);
      if (document && recorder.complete()) document->keep_viewer_drawing(dict->objnum, recorder.numbers());
    }
  }
}

// Null when index is out of range; the annotation stays owned by the list.
pdf_annot* pdf_annotlist::get_at(int32_t index) const {
  if (index < 0 || index >= annots.get_size()) return nullptr;
  return annots[index];
}

int32_t pdf_annotlist::index_of(const pdf_annot* annot) const {
  for (int32_t i = 0; i < annots.get_size(); ++i) {
    if (annots[i] == annot) return i;
  }
  return -1;
}

// True means that the list owns annot, even if the page's array could not be updated; false means
// that the caller still owns it. An annotation already in the list is not moved, but its entry in
// "Annots" is added if missing.
bool pdf_annotlist::insert_annot(int32_t index, pdf_annot* annot) {
  if (!annot) return false;
  if (index_of(annot) < 0) {
    const int32_t count = annots.get_size();
    // An index out of range, such as -1, appends.
    if (index < 0 || index > count) index = count;
    void* slot = annots.insert_space_at(index, 1);
    if (!slot) return false;
    annots[index] = annot;
    annot->list = this;
  }
  if (!page_dict || !annot->annot_dict) return true;
  pdf_object_array* array = pdf_object_dictionary::get_array(page_dict, "Annots");
  if (!array) {
    array = pdf_new_array();
    if (!array || !pdf_object_dictionary::set_at(page_dict, "Annots", array)) {
      // set_at releases what it could not store
      return true;
    }
  }
  // The page already refers to this dictionary, and a second entry would list it twice.
  if (find_array_element(array, annot->annot_dict) >= 0) return true;
  pdf_object_reference* ref = annot->new_reference();
  if (!ref) return true;
  // The array may be longer or shorter than the list, so index is clamped again there. A reference
  // that found no place has no owner and is destroyed.
  if (!insert_array_element(array, index, ref)) pdf_object::destroy(ref);
  return true;
}

void pdf_annotlist::remove_annot(int32_t index) {
  if (index < 0 || index >= annots.get_size()) return;
  pdf_annot* annot = annots[index];
  annots.remove_at(index);
  // "Annots" may hold elements the list skipped, so the element is found by
  // what it refers to rather than by the list index.
  pdf_object_array* array = pdf_object_dictionary::get_array(page_dict, "Annots");
  // Must come before annot is deleted, because the search reads its annot_dict.
  const int32_t at = find_array_element(array, annot->annot_dict);
  if (at >= 0) pdf_object_array::remove_at(array, at);
  vl_delete(annot);
}

// Draws either the widgets or the other annotations, in list order, so callers run it once for
// each kind they want. The result is the size of the list, not the number drawn.
int32_t pdf_annotlist::display_pass(const pdf_page* page, vl_render_device* device, pdf_render_context* context,
                                    bool printing, const vl_matrix* matrix, bool widget_pass,
                                    const pdf_render_options* options, const vl_rect* clip_box) {
  const int32_t count = annots.get_size();
  for (int32_t i = 0; i < count; ++i) {
    pdf_annot* annot = annots[i];
    pdf_object_dictionary* dict = annot->get_annot_dict();
    const bool widget = pdf_object_dictionary::get_string(dict, "Subtype").view() == vl_bytestring_view("Widget");
    if (widget != widget_pass) continue;
    const int32_t flags = pdf_object_dictionary::get_integer(dict, "F");
    if (flags & pdf_annot_flag_hidden) continue;
    if (printing ? !(flags & pdf_annot_flag_print) : (flags & pdf_annot_flag_noview) != 0) continue;
    // Optional content can hide an annotation, but it is checked only when the options bring an
    // oc_test.
    if (options && options->oc_test &&
        !options->oc_test->check_oc(pdf_object::get_dict(pdf_object_dictionary::get_element_value(dict, "OC")))) {
      continue;
    }
    // When layers are collected without a clip box, this test is skipped. Otherwise the rectangle
    // is mapped through the matrix, and annotations that are empty or outside the clip are passed
    // over before their appearance is parsed.
    if (clip_box || !context) {
      vl_float_rect box = annot->get_rect();
      if (matrix) matrix->transform_rect(box);
      vl_rect outer = box.get_outer_rect();
      if (clip_box) outer.intersect(*clip_box);
      if (outer.is_empty()) continue;
    }
    // A context takes precedence over a device. The border fallback exists only for direct
    // drawing.
    if (context) {
      (void)annot->add_to_render_context(page, context, matrix);
    } else if (device && !annot->draw_appearance(page, device, matrix, pdf_annot_mode_normal, options)) {
      annot->draw_border(device, matrix, options);
    }
  }
  return count;
}

// Draws at once, clipped to the device's current clip box. Widgets come second and so appear above
// other annotations they overlap.
void pdf_annotlist::display_on_device(const pdf_page* page, vl_render_device* device, const vl_matrix* matrix) {
  if (!device) return;
  const bool printing = device->device_class == 2;
  const vl_rect clip = device->clip_box;
  (void)display_pass(page, device, nullptr, printing, matrix, false, nullptr, &clip);
  (void)display_pass(page, device, nullptr, printing, matrix, true, nullptr, &clip);
}

// Collects layers in context instead of drawing, with no device and no clip box. Widgets are again
// added last, and can be left out. Both passes return the list size, so the result does not depend
// on include_widgets.
int32_t pdf_annotlist::display_annots(const pdf_page* page, pdf_render_context* context, bool printing,
                                      const vl_matrix* matrix, bool include_widgets, const pdf_render_options* options) {
  int32_t result = display_pass(page, nullptr, context, printing, matrix, false, options, nullptr);
  if (include_widgets) result = display_pass(page, nullptr, context, printing, matrix, true, options, nullptr);
  return result;
}
