/*
 * Loads a page's geometry and inherited attributes, drives the parsing of its content, gives
 * resources names in the resource dictionary, and caches colour spaces and images for the
 * document. A page needs load first, because it sets the document, dictionary and resources that
 * the other steps read. parse_content then advances the parser, over several calls if need be, and
 * release_content takes the page back to unparsed. Page objects, parsers, fonts and images are
 * reached through a table of hooks whose entries may be null, so each is tested before it is
 * called.
 */
#include "engine/pdf/pdf_page.h"

#include <algorithm>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_icc.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

// Bounds the climb through "Parent", so a chain that loops (A to B and back to A) still ends.
constexpr int32_t max_inherit_levels = 1000;
// Bounds the recursion of get_colorspace_at through one-element arrays and default colour spaces
// that lead to one another.
constexpr int32_t max_colorspace_nesting = 32;

// Resolves a reference first and accepts a stream as well as a dictionary, giving the stream's own
// dictionary. Null or another type gives null.
pdf_object_dictionary* as_dict(pdf_object* object) {
  pdf_object* value = pdf_object::get_direct(object);
  if (!value || (value->type != pdf_type_dictionary && value->type != pdf_type_stream)) return nullptr;
  return pdf_object::get_dict(value);
}

// Matches text anywhere in a key, not just as the whole key: "F1" is found in "F10" and in "XF1".
// The walk ends when the position becomes 0.
bool any_key_contains(const pdf_object_dictionary* dict, vl_bytestring_view text) {
  int32_t position = pdf_object_dictionary::get_start_position(dict);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, value);
    if (key.to_std().find(text.to_std()) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// ---- resource names ---------------------------------------------------------------------

pdf_resource_name_allocator::pdf_resource_name_allocator() { (void)names.init_hash_table(17); }

// The map holds plain void pointers, so the entries have to be cast and deleted here before it is
// emptied.
pdf_resource_name_allocator::~pdf_resource_name_allocator() {
  vl_map_position position = names.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    names.get_next_assoc(position, key, value);
    vl_delete(static_cast<entry*>(value));
  }
  names.remove_all();
}

// The first call for a category finds a base and returns it; later calls append the counter
// without searching the dictionary. With fonts F0 and F1 present the results are F2, then F21, F22
// and so on.
vl_bytestring pdf_resource_name_allocator::next_name(pdf_object_dictionary* category_dict,
                                                     vl_bytestring_view category) {
  vl_bytestring name;
  if (auto* known = static_cast<entry*>(names.get_value(category))) {
    (void)name.format("%s%d", known->base.c_str(), known->counter);
    ++known->counter;
    return name;
  }
  const char letter = category.is_empty() ? 'R' : category.data()[0];
  for (int32_t n = 0;; ++n) {
    if (!name.format("%c%d", letter, n)) return vl_bytestring();
    // The base must not occur inside any present key. That is what lets later calls append digits
    // without a search: no key present now can equal the base plus a counter.
    if (!any_key_contains(category_dict, name.view())) break;
  }
  auto* fresh = vl_new<entry>();
  if (!fresh) return vl_bytestring();
  fresh->base = name;
  // The entry belongs to the map once it is stored. If storing fails it is deleted here and no
  // name is given out.
  if (!names.set_at(category, fresh)) {
    vl_delete(fresh);
    return vl_bytestring();
  }
  return name;
}

// ---- page objects holder ----------------------------------------------------------------

pdf_page_objects::pdf_page_objects() = default;

// release_objects keeps the name allocator when the holder does not own its objects, so it is
// deleted here for that case; otherwise the pointer is already null.
pdf_page_objects::~pdf_page_objects() {
  release_objects();
  vl_delete(resource_names);
  resource_names = nullptr;
}

// Destroys a parser still in progress before the objects, then empties the list. Without
// owns_objects the list is emptied but the page objects themselves stay alive. A second call finds
// nothing left to do, which the destructors rely on. parse_state is not touched; release_content
// resets it.
void pdf_page_objects::release_objects() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  if (content_parser && hooks.content_destroy) hooks.content_destroy(content_parser);
  content_parser = nullptr;
  if (owns_objects) {
    for (vl_ptr_list::node* n = objects.head; n; n = n->next) {
      if (n->data && hooks.pageobject_destroy) hooks.pageobject_destroy(static_cast<pdf_pageobject*>(n->data));
    }
    vl_delete(resource_names);
    resource_names = nullptr;
  }
  objects.remove_all();
}

vl_float_rect pdf_page_objects::calc_bounding_box() const {
  if (objects.is_empty()) return vl_float_rect();
  // Starts inverted, with left above right and bottom above top, so that the first box replaces
  // all four sides. An empty list has already returned a default rectangle.
  vl_float_rect result(1000000.0f, -1000000.0f, 1000000.0f, -1000000.0f);
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  for (vl_ptr_list::node* n = objects.head; n; n = n->next) {
    if (!hooks.pageobject_get_box || !n->data) continue;
    const vl_float_rect box_of = hooks.pageobject_get_box(static_cast<const pdf_pageobject*>(n->data));
    if (box_of.left < result.left) result.left = box_of.left;
    if (box_of.bottom < result.bottom) result.bottom = box_of.bottom;
    if (box_of.right > result.right) result.right = box_of.right;
    if (box_of.top > result.top) result.top = box_of.top;
  }
  return result;
}

// Adds flags to those already set and never clears one. "I" and "K" count just when they are true
// booleans; a number 1 in their place is ignored.
void pdf_page_objects::load_transparency() {
  pdf_object_dictionary* group = pdf_object_dictionary::get_dict(dictionary, "Group");
  if (!group) return;
  if (!pdf_object_dictionary::get_string(group, "S").equal("Transparency")) return;
  transparency |= pdf_transparency_group;
  pdf_object* isolated = pdf_object_dictionary::get_element_value(group, "I");
  pdf_object* knockout = pdf_object_dictionary::get_element_value(group, "K");
  if (isolated && isolated->type == pdf_type_boolean && pdf_object::get_integer(isolated)) {
    transparency |= pdf_transparency_isolated;
  }
  if (knockout && knockout->type == pdf_type_boolean && pdf_object::get_integer(knockout)) {
    transparency |= pdf_transparency_knockout;
  }
}

// Works in three steps: make sure the resource and category dictionaries exist, look for an
// identical entry to reuse, and otherwise make the object indirect and store a reference under a
// fresh name. An empty result means failure, and out_object is then null.
vl_bytestring pdf_page_objects::realize_resource(pdf_object* object, vl_bytestring_view category,
                                                 pdf_object** out_object) {
  if (out_object) *out_object = nullptr;
  if (!object || !document || category.is_empty()) return vl_bytestring();
  if (!resources) {
    pdf_object_dictionary* fresh = pdf_new_dictionary();
    // An object number of 0 means that registration failed, so the new dictionary is still ours to
    // destroy.
    if (!fresh || document->add_indirect_object(fresh) == 0) {
      pdf_object::destroy(fresh);
      return vl_bytestring();
    }
    resources = fresh;
    // A form's new resources stay its own; just a holder without a form stream also takes them as
    // the page resources.
    if (!page_resources && !form_stream) page_resources = fresh;
    (void)pdf_object_dictionary::set_at_reference(dictionary, "Resources", document, fresh->objnum);
  }
  pdf_object_dictionary* category_dict = as_dict(pdf_object_dictionary::get_element(resources, category));
  if (!category_dict) {
    category_dict = pdf_new_dictionary();
    if (!category_dict || !pdf_object_dictionary::set_at(resources, category, category_dict)) return vl_bytestring();
  }
  const int32_t count = get_object_count();
  // The flag stays set even if the count later drops, so a holder that has begun to use the
  // allocator keeps using it.
  if (count > many_objects) had_many_objects = true;
  if (!had_many_objects) {
    int32_t position = pdf_object_dictionary::get_start_position(category_dict);
    while (position) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(category_dict, position, key, value);
      pdf_object* direct = pdf_object::get_direct(value);
      if (direct && pdf_object::is_identical(direct, object)) {
        // The object found may be a different one from the argument, equal in content, so the
        // caller should go on with out_object. If an equal font is stored as F3, the result is
        // "F3" and nothing is added.
        if (out_object) *out_object = direct;
        return vl_bytestring(key);
      }
    }
  }
  // The category dictionary stores a reference, which needs an object number, so a direct object
  // is registered first.
  if (object->objnum == 0 && document->add_indirect_object(object) == 0) return vl_bytestring();
  if (category == "Font") {
    document->make_objects_indirect(object, false, true);
  } else if (category == "XObject") {
    pdf_object_dictionary* dict = pdf_object::get_dict(object);
    if (pdf_object_dictionary::get_string(dict, "Subtype").equal("Image")) {
      pdf_object* space = pdf_object_dictionary::get_element_value(dict, "ColorSpace");
      // A colour space given by name needs no entry of its own; one given as an array or other
      // object is made indirect and listed too.
      if (space && space->type != pdf_type_name) {
        if (space->objnum == 0) {
          // A direct colour space becomes indirect before it is shared.
          if (document->add_indirect_object(space) != 0) {
            // The document now holds the colour space by number, so it is detached from the image
            // dictionary before a reference takes its place there.
            space->parent = nullptr;
            (void)pdf_object_dictionary::set_at_reference(dict, "ColorSpace", document, space->objnum);
          }
        }
        // Also enters the image's colour space under "ColorSpace". This call goes one level deep,
        // since that category makes no further call, and the image is still named if it fails.
        if (space->objnum != 0) (void)realize_resource(space, "ColorSpace", nullptr);
      }
      document->make_objects_indirect(object, false, false);
    }
  } else if (category == "ColorSpace") {
    document->make_objects_indirect(object, false, false);
  } else if (category == "Pattern" || category == "Shading") {
    document->make_objects_indirect(object, false, true);
  }

  vl_bytestring name;
  if (had_many_objects) {
    if (!resource_names) resource_names = vl_new<pdf_resource_name_allocator>();
    if (!resource_names) return vl_bytestring();
    name = resource_names->next_name(category_dict, category);
  } else if (category == "XObject") {
    vl_bytestring subtype = pdf_object_dictionary::get_string(pdf_object::get_dict(object), "Subtype");
    // XObject names show the subtype: an image gets Im0, a form FRM0. With Im0 and Im1 taken, the
    // loop below stops at Im2.
    const char* prefix = subtype.equal("Image") ? "Im" : subtype.equal("Form") ? "FRM" : subtype.equal("PS") ? "PS" : "X";
    for (int32_t n = 0;; ++n) {
      if (!name.format("%s%d", prefix, n)) return vl_bytestring();
      if (!pdf_object_dictionary::key_exist(category_dict, name.view())) break;
    }
  } else {
    for (int32_t n = 0;; ++n) {
      // Other categories use their first letter, so a font gets F0 and a pattern P0, with n rising
      // until the key is free.
      if (!name.format("%c%d", category.data()[0], n)) return vl_bytestring();
      if (!pdf_object_dictionary::key_exist(category_dict, name.view())) break;
    }
  }
  if (name.is_empty() ||
      !pdf_object_dictionary::set_at_reference(category_dict, name.view(), document, object->objnum)) {
    return vl_bytestring();
  }
  if (out_object) *out_object = object;
  return name;
}

// Runs the parser once. When it reports that it is done, the state becomes 2 and the parser is
// destroyed; otherwise it is kept for the next call to resume.
void pdf_page_objects::run_content_parser() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  if (!content_parser || !hooks.content_continue) return;
  hooks.content_continue(content_parser);
  if (hooks.content_get_state && hooks.content_get_state(content_parser) == pdf_content_parser_done) {
    parse_state = 2;
    if (hooks.content_destroy) hooks.content_destroy(content_parser);
    content_parser = nullptr;
  }
}

// ---- page -------------------------------------------------------------------------------

pdf_page::~pdf_page() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  if (render_cache && hooks.render_cache_destroy) hooks.render_cache_destroy(render_cache);
  render_cache = nullptr;
  release_objects();
}

// The nearest value wins: a "Rotate" on the page hides one on its parent. A dictionary that names
// itself as parent ends the search at once, and longer loops end at the level limit.
pdf_object* pdf_page::get_page_attr(vl_bytestring_view key) const {
  pdf_object_dictionary* dict = dictionary;
  for (int32_t level = 0; dict && level < max_inherit_levels; ++level) {
    if (pdf_object* value = pdf_object_dictionary::get_element_value(dict, key)) return value;
    pdf_object_dictionary* parent = as_dict(pdf_object_dictionary::get_element(dict, "Parent"));
    if (parent == dict) return nullptr;
    dict = parent;
  }
  return nullptr;
}

// Without a dictionary the page becomes 100 by 100 with no resources, and box, rotation and matrix
// are left as they were. An existing render cache is kept.
void pdf_page::load(pdf_document* doc, pdf_object_dictionary* page_dict, bool with_render_cache) {
  document = doc;
  dictionary = page_dict;
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  if (with_render_cache && !render_cache && hooks.render_cache_create) render_cache = hooks.render_cache_create(this);
  if (!page_dict) {
    width = height = 100;
    resources = page_resources = nullptr;
    return;
  }
  resources = page_resources = as_dict(get_page_attr("Resources"));
  // Gives quarter turns from 0 to 3. 450 becomes 5, then 1; -90 becomes -1, which is raised to 3.
  // An angle that is not a multiple of 90 is cut towards zero, so 45 counts as 0.
  int32_t quarter = pdf_object::get_integer(get_page_attr("Rotate")) / 90 % 4;
  if (quarter < 0) quarter += 4;
  rotation = quarter;

  pdf_object* media = get_page_attr("MediaBox");
  pdf_object* crop = get_page_attr("CropBox");
  if (!crop) crop = media;
  if (!crop) {
    // With neither box present the page is US Letter, 612 by 792 points.
    box = vl_float_rect(0, 612, 0, 792);
  } else {
    box = pdf_object_array::get_rect(pdf_as_array(crop));
    box.normalize();
    // A box that is not an array of four numbers counts as empty; the
    // visible box never reaches outside the media box.
    if (media) box.intersect(pdf_object_array::get_rect(pdf_as_array(media)));
  }
  // Width and height are those of the page as turned, so an odd number of quarter turns swaps
  // them. The display matrix divides by these values.
  if (rotation % 2) {
    width = box.top - box.bottom;
    height = box.right - box.left;
  } else {
    width = box.right - box.left;
    height = box.top - box.bottom;
  }
  // Each matrix moves the box to the origin after turning it, so the result spans 0 to width and 0
  // to height. For a 612 by 792 box and one turn, (0, 0) goes to (0, 612) and (612, 792) goes to
  // (792, 0).
  switch (rotation) {
    case 0:
      page_matrix = vl_matrix(1, 0, 0, 1, -box.left, -box.bottom);
      break;
    case 1:
      page_matrix = vl_matrix(0, -1, 1, 0, -box.bottom, box.right);
      break;
    case 2:
      page_matrix = vl_matrix(-1, 0, 0, -1, box.right, box.top);
      break;
    default:
      page_matrix = vl_matrix(0, 1, -1, 0, box.top, -box.left);
      break;
  }
  // A page starts out isolated, and this assignment must come before load_transparency, which adds
  // to it. A group with "I" false therefore leaves the page isolated.
  transparency = pdf_transparency_isolated;
  load_transparency();
}

// Maps page space to the device rectangle x, y, w, h, with rotate as further quarter turns,
// negative ones included. A page of zero width or height leaves out unchanged.
void pdf_page::get_display_matrix(vl_matrix& out, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rotate) const {
  if (width == 0 || height == 0) return;
  rotate %= 4;
  if (rotate < 0) rotate += 4;
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  // p0, p1 and p2 are the device positions of the turned page's origin, its right end at (width,
  // 0) and its upper end at (0, height). Device y grows downwards, so without rotation p0 is the
  // lower left corner at y + h.
  vl_float_point p0, p1, p2;
  switch (rotate) {
    case 0:
      p0 = {fx, fy + fh};
      p1 = {fx + fw, fy + fh};
      p2 = {fx, fy};
      break;
    case 1:
      p0 = {fx, fy};
      p1 = {fx, fy + fh};
      p2 = {fx + fw, fy};
      break;
    case 2:
      p0 = {fx + fw, fy};
      p1 = {fx, fy};
      p2 = {fx + fw, fy + fh};
      break;
    default:
      p0 = {fx + fw, fy + fh};
      p1 = {fx + fw, fy};
      p2 = {fx, fy + fh};
      break;
  }
  // The columns are the steps per page unit along each axis. A 600 by 800 page shown in 300 by 400
  // at (0, 0) gives 0.5, 0, 0, -0.5, 0, 400, so the page's top right (600, 800) lands on (300, 0).
  const vl_matrix m((p1.x - p0.x) / width, (p1.y - p0.y) / width, (p2.x - p0.x) / height, (p2.y - p0.y) / height,
                    p0.x, p0.y);
  // The page matrix has to act first, because m expects coordinates already turned and moved to
  // the origin.
  out = page_matrix;
  out.concat(m);
}

// Starts a parser when the page is unparsed and resumes it in state 1. In state 2 the parser is
// null and the call does nothing. If no parser can be started the state stays 0, so a later call
// tries again.
void pdf_page::parse_content() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  if (parse_state != 1 && parse_state != 2) {
    if (!hooks.content_start_page) return;
    content_parser = hooks.content_start_page(this);
    if (!content_parser) return;
    parse_state = 1;
  }
  run_content_parser();
}

void pdf_page::release_content() {
  release_objects();
  parse_state = 0;
}

// ---- document page data -----------------------------------------------------------------

pdf_doc_page_data::pdf_doc_page_data() {
  (void)fonts.init_hash_table(17);
  (void)colorspaces.init_hash_table(17);
  (void)patterns.init_hash_table(17);
  (void)images.init_hash_table(17);
  (void)icc_profiles.init_hash_table(17);
  (void)font_files.init_hash_table(17);
}

pdf_doc_page_data::~pdf_doc_page_data() { clear(document); }

pdf_colorspace* pdf_doc_page_data::get_colorspace(pdf_object* object, pdf_object_dictionary* resources) {
  return get_colorspace_at(object, resources, 0);
}

pdf_colorspace* pdf_doc_page_data::get_colorspace_at(pdf_object* object, pdf_object_dictionary* resources,
                                                     int32_t level) {
  // The outermost call has level 0, so levels up to 32 are resolved and deeper ones give null.
  if (level > max_colorspace_nesting) return nullptr;
  pdf_object* value = pdf_object::get_direct(object);
  if (!value) return nullptr;
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  if (document) {
    vl_lock_guard wait(document->get_lock());
  }
  if (value->type == pdf_type_name) {
    const vl_bytestring& name = static_cast<pdf_object_name*>(value)->name;
    pdf_colorspace* stock = hooks.colorspace_get_stock ? hooks.colorspace_get_stock(name.c_str(), name.get_length()) : nullptr;
    if (stock && resources && hooks.colorspace_get_family) {
      pdf_object_dictionary* spaces = as_dict(pdf_object_dictionary::get_element(resources, "ColorSpace"));
      const int32_t family = hooks.colorspace_get_family(stock);
      // Families 1, 2 and 3 can be replaced by a default from the page's resources; other stock
      // spaces are returned as they are.
      const char* key = family == 1 ? "DefaultGray" : family == 2 ? "DefaultRGB" : family == 3 ? "DefaultCMYK" : nullptr;
      pdf_object* replacement = key ? pdf_object_dictionary::get_element_value(spaces, key) : nullptr;
      // Passing null resources stops the replacement from being replaced in turn. If "DefaultRGB"
      // is itself the name DeviceRGB, the inner call returns the stock space instead of looking up
      // "DefaultRGB" again.
      if (replacement) return get_colorspace_at(replacement, nullptr, level + 1);
    }
    return stock;
  }
  pdf_object_array* array = pdf_as_array(value);
  if (!array) return nullptr;
  const int32_t count = pdf_object_array::get_count(array);
  if (count == 0) return nullptr;
  // An array of one element, such as [/DeviceRGB], means the same as the element. The resources
  // are passed on so that defaults still apply.
  if (count == 1) return get_colorspace_at(pdf_object_array::get_element_value(array, 0), resources, level + 1);
  void* cached = nullptr;
  // The key is the array's address, so two arrays with equal content are loaded separately. A
  // failed load is not stored and is tried again on the next request.
  if (colorspaces.lookup(array, cached)) return static_cast<pdf_colorspace*>(cached);
  pdf_colorspace* space = hooks.colorspace_load ? hooks.colorspace_load(document, array) : nullptr;
  // A space that could not be cached would have no owner, so it is released here unless it is
  // shared. A cached one is released by clear.
  if (space && !colorspaces.set_at(array, space)) {
    if (hooks.colorspace_release && !(hooks.colorspace_is_shared && hooks.colorspace_is_shared(space))) {
      hooks.colorspace_release(space);
    }
    return nullptr;
  }
  return space;
}

pdf_image* pdf_doc_page_data::find_image(uint32_t objnum) const {
  return pdf_find_by_number(images_by_number, images, objnum);
}

bool pdf_doc_page_data::add_image(uint32_t objnum, pdf_image* image) {
  // The map comes first because it owns the image; on failure the array is left alone and the
  // image stays with the caller.
  if (!images.set_at(pdf_indirect_objects::key_of(objnum), image)) return false;
  // Past the table's bound (or without memory for it) the map alone answers.
  (void)pdf_place_by_number(images_by_number, objnum, image, images.get_count(),
                            document ? int64_t{document->get_last_objnum()} + 1 : 0);
  return true;
}

void pdf_doc_page_data::clear(pdf_document* /*doc*/) {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  // Releases the non-null values, then empties the map, so a second clear, such as the one from
  // the destructor, releases nothing twice.
  auto each = [](vl_map_ptr_to_ptr& map, auto&& release) {
    vl_map_position position = map.get_start_position();
    while (position) {
      void* key = nullptr;
      void* value = nullptr;
      map.get_next_assoc(position, key, value);
      if (value) release(value);
    }
    map.remove_all();
  };
  each(fonts, [&](void* v) {
    if (hooks.font_destroy) hooks.font_destroy(static_cast<pdf_font*>(v));
  });
  each(patterns, [&](void* v) {
    if (hooks.pattern_destroy) hooks.pattern_destroy(static_cast<pdf_pattern*>(v));
  });
  // The array holds the same pointers as the map without owning them, so it is emptied before the
  // images are destroyed.
  images_by_number.remove_all();
  each(images, [&](void* v) {
    if (hooks.image_destroy) hooks.image_destroy(static_cast<pdf_image*>(v));
  });
  each(colorspaces, [&](void* v) {
    auto* space = static_cast<pdf_colorspace*>(v);
    // Shared colour spaces can be in the map too, but they are not this cache's to release; just
    // their entries go.
    if (hooks.colorspace_is_shared && hooks.colorspace_is_shared(space)) return;
    if (hooks.colorspace_release) hooks.colorspace_release(space);
  });
  each(icc_profiles, [](void* v) {
    auto* record = static_cast<pdf_icc_record*>(v);
    // The transform is reached through the record, so it is destroyed before the record is
    // deleted.
    vl_icc_destroy_transform(record->transform);
    vl_delete(record);
  });
  each(font_files, [](void* v) { vl_delete(static_cast<pdf_stream_acc*>(v)); });
}
