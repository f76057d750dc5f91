/*
 * Builds, shares and changes the copy-on-write records behind a page's graphic states, and applies
 * extended graphics state dictionaries to the interpreter's current state. Saving a state copies
 * handles and raises counts; the first change through get_modify installs a private record from
 * the matching make_copy, or returns null and leaves the shared record in place. Code that changes
 * a record therefore goes through get_modify first and gives up on null. A copy must start with a
 * count of 1, because get_modify installs it without counting again. Path handles and content
 * marks live in raw memory, so they are constructed and destroyed by hand.
 */
#include "engine/render/pdf_graphic_states.h"

#include <new>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_global_context.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_color_seam.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject.h"

// ---- records ---------------------------------------------------------------

pdf_path_record* pdf_path_record::make_copy(const pdf_path_record& source) {
  pdf_path_record* copy = vl_new<pdf_path_record>();
  if (!copy) return nullptr;
  // An empty source skips the point allocation and yields an empty record, so a null result is
  // left to mean failure.
  if (source.point_count > 0) {
    if (!copy->set_point_count(source.point_count)) {
      vl_delete(copy);
      return nullptr;
    }
    std::memcpy(copy->points, source.points, sizeof(vl_path_point) * static_cast<size_t>(source.point_count));
  }
  return copy;
}

// Entries of the colour operation table may be null. Without a create entry the holder keeps null
// colours, and the two colour setters then change nothing.
pdf_colorstate_holder::pdf_colorstate_holder() {
  const pdf_color_ops& ops = pdf_get_color_ops();
  if (ops.create) colors = ops.create();
}

pdf_colorstate_holder::~pdf_colorstate_holder() {
  const pdf_color_ops& ops = pdf_get_color_ops();
  if (colors && ops.destroy) ops.destroy(colors);
}

// Copies the colour record first and the holder second, so that the holder can adopt a finished
// record. A source without colours, or a table without a copy entry, gives a holder with null
// colours rather than a failure.
pdf_colorstate_holder* pdf_colorstate_holder::make_copy(const pdf_colorstate_holder& source) {
  const pdf_color_ops& ops = pdf_get_color_ops();
  pdf_colorstate_data* colors = nullptr;
  if (source.colors && ops.copy) {
    colors = ops.copy(source.colors);
    if (!colors) return nullptr;
  }
  pdf_colorstate_holder* copy = vl_new<pdf_colorstate_holder>(colors);
  // The copied record has no owner until a holder adopts it, so it must be destroyed here when the
  // holder could not be made.
  if (!copy && colors && ops.destroy) ops.destroy(colors);
  return copy;
}

// The colour is written after get_modify has separated this handle from others sharing the record.
// A null handle gets a new holder, whose constructor creates the default colours. The second
// argument of set_color selects fill (true) or stroke (false).
void pdf_colorstate_ref::set_fill_color(pdf_colorspace* space, const float* components, int32_t count) {
  const pdf_color_ops& ops = pdf_get_color_ops();
  pdf_colorstate_holder* data = get_modify();
  if (data && data->colors && ops.set_color) ops.set_color(data->colors, true, space, components, count);
}

void pdf_colorstate_ref::set_stroke_color(pdf_colorspace* space, const float* components, int32_t count) {
  const pdf_color_ops& ops = pdf_get_color_ops();
  pdf_colorstate_holder* data = get_modify();
  if (data && data->colors && ops.set_color) ops.set_color(data->colors, false, space, components, count);
}

pdf_textstate_data* pdf_textstate_data::make_copy(const pdf_textstate_data& source) {
  pdf_textstate_data* copy = vl_new<pdf_textstate_data>();
  if (!copy) return nullptr;
  *copy = source;
  // The assignment above also copied the source's count. Left at, say, 3, it would never fall
  // below 1 when the single new handle lets go, and the record would leak.
  copy->ref_count = 1;
  return copy;
}

// The object pointers are copied as they stand, so both records refer to the same document
// objects. That is correct because the record has no destructor that frees them.
pdf_generalstate_data* pdf_generalstate_data::make_copy(const pdf_generalstate_data& source) {
  pdf_generalstate_data* copy = vl_new<pdf_generalstate_data>();
  if (!copy) return nullptr;
  *copy = source;
  // Resets the count taken over from the source, since the copy has one handle.
  copy->ref_count = 1;
  return copy;
}

// ---- clip ------------------------------------------------------------------

pdf_clippath_data::~pdf_clippath_data() {
  if (paths) {
    // Capacity is not stored but derived from the count: 9 paths mean 16 slots. The spare slots
    // hold constructed null handles, so the whole capacity is destroyed, not just the used part.
    int32_t capacity = (path_count + 7) / 8 * 8;
    for (int32_t i = 0; i < capacity; ++i) paths[i].~pdf_path_ref();
    vl_free(paths);
  }
  vl_free(fill_types);
  // The list includes the null separators between groups, so null entries are passed on here too.
  for (int32_t i = 0; i < text_count; ++i) pdf_pageobject_destroy(texts[i]);
  vl_free(texts);
}

namespace {

// A handle array of `capacity` null handles.
pdf_path_ref* new_path_array(int32_t capacity) {
  // The memory comes back raw. Each slot must become a null handle before assign is called on it,
  // because assign releases the slot's old record and would otherwise follow a garbage pointer.
  auto* array = static_cast<pdf_path_ref*>(vl_alloc_array(static_cast<size_t>(capacity), sizeof(pdf_path_ref)));
  if (!array) return nullptr;
  for (int32_t i = 0; i < capacity; ++i) ::new (&array[i]) pdf_path_ref();
  return array;
}

// Here capacity is the number of handles to destroy. A caller may pass fewer than were allocated
// if the rest are null, as their destructors do nothing.
void free_path_array(pdf_path_ref* array, int32_t capacity) {
  if (!array) return;
  for (int32_t i = 0; i < capacity; ++i) array[i].~pdf_path_ref();
  vl_free(array);
}

}  // namespace

// Copies the arrays but shares the path records by count, while text objects are cloned because
// the list owns them outright. Changing a path in the copy therefore still needs get_modify on
// that path's own handle.
pdf_clippath_data* pdf_clippath_data::make_copy(const pdf_clippath_data& source) {
  pdf_clippath_data* copy = vl_new<pdf_clippath_data>();
  if (!copy) return nullptr;
  if (source.path_count > 0) {
    int32_t capacity = (source.path_count + 7) / 8 * 8;
    copy->paths = new_path_array(capacity);
    copy->fill_types = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(capacity)));
    if (!copy->paths || !copy->fill_types) {
      // path_count is still 0 at this point, so the destructor would compute a capacity of 0. The
      // handles are freed here with the real capacity and the pointer is cleared to stop a second
      // free; fill_types is left to the destructor.
      free_path_array(copy->paths, capacity);
      copy->paths = nullptr;
      vl_delete(copy);
      return nullptr;
    }
    std::memset(copy->fill_types, 0, static_cast<size_t>(capacity));
    for (int32_t i = 0; i < source.path_count; ++i) {
      copy->paths[i].assign(source.paths[i]);
      copy->fill_types[i] = source.fill_types[i];
    }
    copy->path_count = source.path_count;
  }
  if (source.text_count > 0) {
    copy->texts = static_cast<pdf_pageobject_text**>(
        vl_alloc_array(static_cast<size_t>(source.text_count), sizeof(pdf_pageobject_text*)));
    if (!copy->texts) {
      vl_delete(copy);
      return nullptr;
    }
    for (int32_t i = 0; i < source.text_count; ++i) {
      pdf_pageobject_text* text = source.texts[i];
      copy->texts[i] = text ? static_cast<pdf_pageobject_text*>(text->clone()) : nullptr;
      // The count grows with each filled slot, so if a later clone fails, the destructor visits
      // the slots written so far and no uninitialised ones.
      copy->text_count = i + 1;
      // A null slot is an error if the source had an object there; a null source entry is a group
      // separator and is kept.
      if (text && !copy->texts[i]) {
        vl_delete(copy);
        return nullptr;
      }
    }
  }
  return copy;
}

bool pdf_clippath_ref::append_path(const pdf_path_ref& path, uint8_t fill_mode, bool merge) {
  pdf_clippath_data* clip = get_modify();
  if (!clip) return false;
  // Clips intersect, so a rectangle that wholly contains the next path adds nothing to the result.
  // For example, a page-sized rectangle followed by a small box inside it can be reduced to the
  // box.
  if (merge && clip->path_count > 0 && path) {
    pdf_path_ref& last = clip->paths[clip->path_count - 1];
    // Points 0 and 2 are read as opposite corners, hence the minimum of three points. They can
    // come in either order, so the rectangle is normalized before the containment test.
    if (last && last->is_rect() && last->point_count >= 3) {
      const vl_path_point* p = last->points;
      vl_float_rect rect(p[0].x, p[2].x, p[0].y, p[2].y);
      rect.normalize();
      vl_float_rect box = path->get_bounding_box();
      if (rect.contains(box)) {
        // Releasing the handle leaves a null slot, which keeps the rule that slots past path_count
        // are null.
        last.release();
        --clip->path_count;
      }
    }
  }
  // A count that is a multiple of 8 means that the arrays are full or not yet allocated. Counts 0
  // and 8 lead to capacities 8 and 16; count 5 uses the free slot. This must agree with the
  // rounding in the destructor and in make_copy.
  if (clip->path_count % 8 == 0) {
    int32_t capacity = clip->path_count + 8;
    pdf_path_ref* paths = new_path_array(capacity);
    auto* types = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(capacity)));
    if (!paths || !types) {
      // Either allocation may have succeeded alone, so both are given back. The old arrays have
      // not been touched yet.
      free_path_array(paths, capacity);
      vl_free(types);
      return false;
    }
    std::memset(types, 0, static_cast<size_t>(capacity));
    for (int32_t i = 0; i < clip->path_count; ++i) {
      paths[i].assign(clip->paths[i]);
      types[i] = clip->fill_types[i];
    }
    // Destroying the used handles is enough, since the slots after them are null. The path records
    // survive because the new array already holds a count on them.
    free_path_array(clip->paths, clip->path_count);
    vl_free(clip->fill_types);
    clip->paths = paths;
    clip->fill_types = types;
  }
  clip->paths[clip->path_count].assign(path);
  clip->fill_types[clip->path_count] = fill_mode;
  ++clip->path_count;
  return true;
}

bool pdf_clippath_ref::append_texts(pdf_pageobject_text** texts, int32_t count) {
  auto destroy_all = [&] {
    for (int32_t i = 0; i < count; ++i) pdf_pageobject_destroy(texts[i]);
  };
  // A negative count is turned down before any object is taken over or the record is made private.
  if (count < 0) return false;
  pdf_clippath_data* clip = get_modify();
  if (!clip || clip->text_count + count > max_text_entries) {
    destroy_all();
    return false;
  }
  // The extra entry is the null that ends the group. A list of 3 entries (two texts and a null)
  // that receives 2 more texts grows to 6.
  int32_t length = clip->text_count + count + 1;
  auto* list = static_cast<pdf_pageobject_text**>(
      vl_alloc_array(static_cast<size_t>(length), sizeof(pdf_pageobject_text*)));
  if (!list) {
    destroy_all();
    return false;
  }
  // The pointers move to the new list without cloning, so just the old array is freed below, not
  // the objects. The caller's array itself is not kept.
  for (int32_t i = 0; i < clip->text_count; ++i) list[i] = clip->texts[i];
  for (int32_t i = 0; i < count; ++i) list[clip->text_count + i] = texts[i];
  list[length - 1] = nullptr;
  vl_free(clip->texts);
  clip->texts = list;
  clip->text_count = length;
  return true;
}

void pdf_clippath_ref::transform(const vl_matrix& m) {
  pdf_clippath_data* clip = get_modify();
  if (!clip) return;
  for (int32_t i = 0; i < clip->path_count; ++i) {
    // A private clip record still shares its path records with the clip it was copied from.
    // Without this second get_modify the points of other page objects would move too.
    pdf_path_record* path = clip->paths[i].get_modify();
    if (!path) continue;
    for (int32_t k = 0; k < path->point_count; ++k) {
      vl_path_point& p = path->points[k];
      // Both coordinates are saved first because p.x is overwritten before p.y is computed. With a
      // matrix of 2 0 0 2 10 5, the point (3, 4) becomes (16, 13).
      float x = p.x;
      float y = p.y;
      p.x = m.a * x + m.c * y + m.e;
      p.y = m.b * x + m.d * y + m.f;
    }
  }
  for (int32_t i = 0; i < clip->text_count; ++i) {
    if (clip->texts[i]) clip->texts[i]->transform(m);
  }
}

// Intersects the bounding boxes of all paths, then intersects that with one box per text group.
// Within a group the text boxes are united, because the glyphs of a group clip together as one
// shape. The result is a bounding box, so the real clip area may be smaller. A null handle gives a
// default rectangle.
vl_float_rect pdf_clippath_ref::get_clip_box() const {
  vl_float_rect box;
  const pdf_clippath_data* clip = get();
  if (!clip) return box;
  bool have_box = false;
  bool empty = false;
  auto intersect_into = [&](vl_float_rect other) {
    // Once two boxes fail to meet, the result stays empty. The flag is needed because the stored
    // default rectangle could otherwise take part in later intersections like a real one.
    if (empty) return;
    vl_float_rect a = box;
    a.normalize();
    other.normalize();
    float l = a.left > other.left ? a.left : other.left;
    float r = a.right < other.right ? a.right : other.right;
    float b = a.bottom > other.bottom ? a.bottom : other.bottom;
    float t = a.top < other.top ? a.top : other.top;
    // Touching edges still count as an overlap. Ranges 0 to 100 and 50 to 150 give 50 to 100,
    // while 0 to 10 and 20 to 30 give a left of 20 above a right of 10, which is empty.
    if (l > r || b > t) {
      box = vl_float_rect();
      empty = true;
    } else {
      box = vl_float_rect(l, r, b, t);
    }
  };
  if (clip->path_count > 0) {
    for (int32_t i = 0; i < clip->path_count; ++i) {
      vl_float_rect path_box = clip->paths[i] ? clip->paths[i]->get_bounding_box() : vl_float_rect();
      if (i == 0) {
        box = path_box;
        box.normalize();
      } else {
        intersect_into(path_box);
      }
    }
    have_box = true;
  }
  vl_float_rect group;
  bool group_started = false;
  for (int32_t i = 0; i < clip->text_count; ++i) {
    const pdf_pageobject_text* text = clip->texts[i];
    if (text) {
      vl_rect outer = text->get_box().get_outer_rect();
      // The integer rectangle's top is passed as the bottom of the float rectangle, whose
      // constructor takes left, right, bottom, top.
      vl_float_rect r(static_cast<float>(outer.left), static_cast<float>(outer.right),
                      static_cast<float>(outer.top), static_cast<float>(outer.bottom));
      if (!group_started) {
        group = r;
        group_started = true;
      } else {
        if (r.left < group.left) group.left = r.left;
        if (r.right > group.right) group.right = r.right;
        if (r.bottom < group.bottom) group.bottom = r.bottom;
        if (r.top > group.top) group.top = r.top;
      }
      continue;
    }
    // A null entry closes the group. The first group becomes the box itself if there were no
    // paths, since there is nothing to intersect it with yet.
    if (have_box) {
      intersect_into(group);
    } else {
      box = group;
      have_box = true;
    }
    group = vl_float_rect();
    group_started = false;
  }
  return box;
}

// ---- content marks ---------------------------------------------------------

pdf_contentmark_data::~pdf_contentmark_data() {
  for (int32_t i = 0; i < count; ++i) {
    pdf_contentmark_item& item = items[i];
    // Kind 2 is the one kind that owns its dictionary; kind 1 borrows it and kind 3 stores a
    // number.
    if (item.kind == 2 && pdf_object::is_direct(item.dict)) pdf_object::destroy(item.dict);
    item.~pdf_contentmark_item();
  }
  vl_free(items);
}

bool pdf_contentmark_data::reserve(int32_t n) {
  if (n <= capacity) return true;
  // Capacity goes 4, 8, 16 and so on, or straight to n if doubling is not enough. The items are
  // moved one by one instead of by memcpy because each holds a string object.
  int32_t grown = capacity < 4 ? 4 : capacity * 2;
  if (grown < n) grown = n;
  auto* fresh = static_cast<pdf_contentmark_item*>(
      vl_alloc_array(static_cast<size_t>(grown), sizeof(pdf_contentmark_item)));
  if (!fresh) return false;
  for (int32_t i = 0; i < count; ++i) {
    ::new (&fresh[i]) pdf_contentmark_item(static_cast<pdf_contentmark_item&&>(items[i]));
    items[i].~pdf_contentmark_item();
  }
  vl_free(items);
  items = fresh;
  capacity = grown;
  return true;
}

pdf_contentmark_data* pdf_contentmark_data::make_copy(const pdf_contentmark_data& source) {
  pdf_contentmark_data* copy = vl_new<pdf_contentmark_data>();
  if (!copy) return nullptr;
  if (!copy->reserve(source.count)) {
    vl_delete(copy);
    return nullptr;
  }
  for (int32_t i = 0; i < source.count; ++i) {
    const pdf_contentmark_item& from = source.items[i];
    pdf_contentmark_item* to = ::new (&copy->items[i]) pdf_contentmark_item();
    // Counted as soon as it is constructed, so that vl_delete on a failed copy also destroys this
    // item.
    copy->count = i + 1;
    to->tag = from.tag;
    to->kind = from.kind;
    to->mcid = from.mcid;
    to->dict = from.dict;
    if (from.kind == 2 && from.dict) {
      to->dict = pdf_as_dictionary(pdf_object::clone(from.dict, false));
      if (!to->dict) {
        // Kind 2 promises an owned dictionary. Resetting it keeps the destructor from examining
        // the null pointer left by the failed clone.
        to->kind = 0;
        vl_delete(copy);
        return nullptr;
      }
    }
  }
  return copy;
}

// Chooses how the mark holds its properties. If the dictionary has an MCID, just that number is
// kept; otherwise an inline dictionary is cloned so that the mark owns it, and any other is
// borrowed and must outlive the mark. A null dictionary leaves a mark with a tag alone. The count
// rises last, so a failure adds no mark.
bool pdf_contentmark_data::add_mark(const vl_bytestring& tag, pdf_object_dictionary* dict, bool is_inline) {
  if (!reserve(count + 1)) return false;
  pdf_contentmark_item item;
  item.tag = tag;
  if (dict) {
    if (pdf_object_dictionary::key_exist(dict, "MCID")) {
      item.kind = 3;
      item.mcid = pdf_object_dictionary::get_integer(dict, "MCID");
    } else if (is_inline) {
      item.dict = pdf_as_dictionary(pdf_object::clone(dict, false));
      if (!item.dict) return false;
      item.kind = 2;
    } else {
      item.dict = dict;
      item.kind = 1;
    }
  }
  ::new (&items[count]) pdf_contentmark_item(static_cast<pdf_contentmark_item&&>(item));
  ++count;
  return true;
}

void pdf_contentmark_data::delete_mark(int32_t index) {
  if (index < 0 || index >= count) return;
  pdf_contentmark_item& item = items[index];
  if (item.kind == 2 && pdf_object::is_direct(item.dict)) pdf_object::destroy(item.dict);
  item.~pdf_contentmark_item();
  // Closes the gap while keeping the order. Each step builds into a slot whose item has already
  // been destroyed, then destroys the slot it moved from: deleting index 0 of 3 moves 1 to 0 and 2
  // to 1.
  for (int32_t i = index; i + 1 < count; ++i) {
    ::new (&items[i]) pdf_contentmark_item(static_cast<pdf_contentmark_item&&>(items[i + 1]));
    items[i + 1].~pdf_contentmark_item();
  }
  --count;
}

// ---- state sets --------------------------------------------------------------

void pdf_graphic_states::copy_from(const pdf_graphic_states& other) {
  // Each assign raises a count and copies no record, which is what makes saving a state cheap.
  clip_path.assign(other.clip_path);
  graph_state.assign(other.graph_state);
  color_state.assign(other.color_state);
  text_state.assign(other.text_state);
  general_state.assign(other.general_state);
}

void pdf_interpreter_state::copy_from(const pdf_interpreter_state& other) {
  states.copy_from(other.states);
  text_matrix = other.text_matrix;
  ctm = other.ctm;
  text_pos_x = other.text_pos_x;
  text_pos_y = other.text_pos_y;
  text_line_x = other.text_line_x;
  text_line_y = other.text_line_y;
  text_leading = other.text_leading;
  text_rise = other.text_rise;
  text_horz_scale = other.text_horz_scale;
}

void pdf_interpreter_state::set_line_dash(float phase, float scale, const pdf_object_array* array) {
  pdf_graphic_state_data* graph = states.graph_state.get_modify();
  if (!graph) return;
  // The new dashes are complete before the old array is freed. With scale 2, a pattern of 3 1 and
  // phase 1 are stored as 6 2 and phase 2. An empty pattern clears the dash array and sets the
  // count to 0.
  int32_t count = pdf_object_array::get_count(array);
  float* dashes = nullptr;
  if (count > 0) {
    dashes = static_cast<float*>(vl_alloc_array(static_cast<size_t>(count), sizeof(float)));
    if (!dashes) return;  // keep the old dash rather than a half-made one
    for (int32_t i = 0; i < count; ++i) dashes[i] = pdf_object_array::get_number(array, i) * scale;
  }
  graph->dash_phase = phase * scale;
  vl_free(graph->dash_array);
  graph->dash_array = dashes;
  graph->dash_count = count > 0 ? count : 0;
}

bool pdf_state_name_matches(vl_bytestring_view key, vl_bytestring_view name) {
  int32_t kl = key.get_length();
  int32_t nl = name.get_length();
  // Long keys match on four characters, so "Multiply" matches "Mult". Shorter keys must match in
  // full, which keeps "TR" apart from "TR2" and "SM" apart from "SMask".
  if (kl >= 4) return nl >= 4 && std::memcmp(key.data(), name.data(), 4) == 0;
  return kl == nl && std::memcmp(key.data(), name.data(), static_cast<size_t>(kl)) == 0;
}

int32_t pdf_blend_type_from_name(vl_bytestring_view name) {
  struct entry {
    const char* prefix;
    int32_t type;
  };
  static constexpr entry table[] = {
      {"Norm", 0}, {"Comp", 0}, {"Mult", 1},  {"Scre", 2},  {"Over", 3},  {"Dark", 4},
      {"Ligh", 5}, {"Hard", 8}, {"Soft", 9},  {"Diff", 10}, {"Excl", 11}, {"Hue", 21},
      {"Satu", 22}, {"Lumi", 24},
  };
  // Three modes share these four letters, so length tells them apart: ColorDodge has 10
  // characters, ColorBurn has 9, and other lengths are taken as Color. The prefix table could not
  // separate them.
  if (pdf_state_name_matches(name, "Colo")) {
    if (name.get_length() == 10) return 6;
    if (name.get_length() == 9) return 7;
    return 23;
  }
  for (const entry& e : table) {
    if (pdf_state_name_matches(name, e.prefix)) return e.type;
  }
  // An unknown name is reported if a hook is installed, then treated as Normal.
  if (g_vl_context && g_vl_context->pdf_modules && g_vl_context->pdf_modules->diagnostic_hook)
    g_vl_context->pdf_modules->diagnostic_hook(2, "Unsupported Blend Type");
  return 0;
}

namespace {

float clamp_unit(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// A name value reads as "no function" (Identity and the like).
pdf_object* function_or_null(pdf_object* value) {
  pdf_object* direct = pdf_object::get_direct(value);
  return direct && direct->type == pdf_type_name ? nullptr : direct;
}

}  // namespace

// Walks the dictionary once and applies each known entry to the record that holds it; unknown keys
// are skipped. The general state is made private up front, while graph and text state are
// separated just when an entry changes them.
void pdf_interpreter_state::process_ext_gstate(pdf_object_dictionary* gs, pdf_content_interpreter* interpreter) {
  pdf_generalstate_data* general = states.general_state.get_modify();
  if (!general || !gs) return;
  // Entries arrive in the dictionary's own order, so the presence of the overriding keys is looked
  // up before the walk. With OP true and op false, fill overprint ends as false whichever comes
  // first.
  const bool has_fill_op = pdf_object_dictionary::key_exist(gs, "op");
  const bool has_bg2 = pdf_object_dictionary::key_exist(gs, "BG2");
  const bool has_ucr2 = pdf_object_dictionary::key_exist(gs, "UCR2");
  const bool has_tr2 = pdf_object_dictionary::key_exist(gs, "TR2");
  int32_t position = pdf_object_dictionary::get_start_position(gs);
  while (position) {
    vl_bytestring_view key;
    pdf_object* stored = nullptr;
    pdf_object_dictionary::get_next(gs, position, key, stored);
    pdf_object* value = pdf_object::get_direct(stored);
    auto is = [&](const char* name) { return pdf_state_name_matches(key, name); };
    if (is("LW")) {
      if (pdf_graphic_state_data* g = states.graph_state.get_modify()) g->line_width = pdf_object::get_number(value);
    } else if (is("LC")) {
      if (pdf_graphic_state_data* g = states.graph_state.get_modify()) g->line_cap = pdf_object::get_integer(value);
    } else if (is("LJ")) {
      if (pdf_graphic_state_data* g = states.graph_state.get_modify()) g->line_join = pdf_object::get_integer(value);
    } else if (is("ML")) {
      if (pdf_graphic_state_data* g = states.graph_state.get_modify()) g->miter_limit = pdf_object::get_number(value);
    } else if (is("D")) {
      pdf_object_array* dash = pdf_object::get_array(value);
      // The value is an array of a pattern array and a phase. If the first element is not an
      // array, the current dash stays.
      pdf_object_array* pattern = pdf_object::get_array(pdf_object_array::get_element_value(dash, 0));
      if (pattern) set_line_dash(pdf_object_array::get_number(dash, 1), 1.0f, pattern);
    } else if (is("RI")) {
      vl_bytestring intent = pdf_object::get_string(value);
      if (pdf_state_name_matches(intent.view(), "Abso"))
        general->rendering_intent = 1;
      else if (pdf_state_name_matches(intent.view(), "Satu"))
        general->rendering_intent = 2;
      else if (pdf_state_name_matches(intent.view(), "Perc"))
        general->rendering_intent = 3;
      else
        general->rendering_intent = 0;
    } else if (is("FL")) {
      general->flatness = pdf_object::get_number(value);
    } else if (is("SM")) {
      general->smoothness = pdf_object::get_number(value);
    } else if (is("SA")) {
      general->stroke_adjust = pdf_object::get_integer(value);
    } else if (is("AIS")) {
      general->alpha_is_shape = pdf_object::get_integer(value);
    } else if (is("TK")) {
      general->text_knockout = pdf_object::get_integer(value);
    } else if (is("OPM")) {
      general->overprint_mode = pdf_object::get_integer(value);
    } else if (is("OP")) {
      general->stroke_overprint = pdf_object::get_integer(value);
      if (!has_fill_op) general->fill_overprint = general->stroke_overprint;
    } else if (is("op")) {
      general->fill_overprint = pdf_object::get_integer(value);
    } else if (is("CA")) {
      general->stroke_alpha = clamp_unit(pdf_object::get_number(value));
    } else if (is("ca")) {
      general->fill_alpha = clamp_unit(pdf_object::get_number(value));
    } else if (is("BG2")) {
      general->black_generation = value;
    } else if (is("BG")) {
      if (!has_bg2) general->black_generation = value;
    } else if (is("UCR2")) {
      general->undercolor_removal = value;
    } else if (is("UCR")) {
      if (!has_ucr2) general->undercolor_removal = value;
    } else if (is("HT")) {
      general->halftone = value;
    } else if (is("TR2")) {
      general->transfer_func = function_or_null(value);
    } else if (is("TR")) {
      if (!has_tr2) general->transfer_func = function_or_null(value);
    } else if (is("SMask")) {
      pdf_object_dictionary* mask = pdf_as_dictionary(value);
      general->soft_mask = mask;
      // The mask is placed by the matrix in force when the entry is applied, so that matrix is
      // saved here; later changes to ctm must not move the mask.
      general->smask_matrix = ctm;
    } else if (is("BM")) {
      pdf_object* mode = value;
      // Where the value is an array of modes, its first element is taken and the rest are not
      // tried.
      if (pdf_object_array* array = pdf_as_array(value)) mode = pdf_object_array::get_element_value(array, 0);
      vl_bytestring name = pdf_object::get_string(mode);
      // blend_mode has 16 bytes, so 15 characters plus the terminator fit. A longer name leaves
      // both the previous name and type in place.
      if (name.get_length() <= 15) {
        std::memcpy(general->blend_mode, name.c_str(), static_cast<size_t>(name.get_length()));
        general->blend_mode[name.get_length()] = 0;
        general->blend_type = pdf_blend_type_from_name(name.view());
        if (general->blend_type > 1 && interpreter) interpreter->mark_blending();
      }
    } else if (is("Font")) {
      pdf_object_array* font_entry = pdf_object::get_array(value);
      pdf_textstate_data* text = states.text_state.get_modify();
      if (text && font_entry) {
        text->font_size = pdf_object_array::get_number(font_entry, 1);
        // The size is set even without an interpreter, but the font then stays as it was because
        // there is nothing to load it with.
        if (interpreter) text->font = interpreter->load_font_dict(pdf_object_array::get_dict(font_entry, 0));
      }
    }
  }
  general->matrix = ctm;
}

// Five values are each followed by a space and the sixth is written without one. A failed append
// stops at once, so the buffer may already hold part of the matrix when false is returned.
bool vl_binary_buf_append_matrix(vl_binary_buf& buffer, const vl_matrix& m) {
  const float values[5] = {m.a, m.b, m.c, m.d, m.e};
  for (float v : values) {
    if (!buffer.append_float(v) || !buffer.append_byte(' ')) return false;
  }
  return buffer.append_float(m.f);
}
