/*
 * Turns page or form content into objects on the holder by a state machine: status tells whether
 * work remains, phase which step is next, and position counts loaded streams in phase 1 but
 * consumed bytes in phase 2. A page with an array of streams loads one stream per pass and joins
 * them before interpreting; a form decodes its stream and builds its interpreter while starting,
 * so it enters at phase 2. A start must come before continue_parse, which does nothing at status 0
 * or 2. Failures end at status 2 too, so that value does not prove success.
 */
#include "engine/render/pdf_content_parser.h"

#include <cstring>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/render/pdf_color_seam.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/render/pdf_render_constants.h"

namespace {

// Half away from zero, clamped to the int range.
int32_t round_metric(float value) {
  // Scales by 1000 in double, then truncates: 0.0126 becomes 12.6, then 13.1, then 13, and -0.0126
  // gives -13.
  const double x = static_cast<double>(value) * 1000.0;
  const double r = x > 0 ? x + 0.5 : x - 0.5;
  // NaN is unequal to itself; both range tests below would let it through to an undefined cast.
  if (!(r == r)) return 0;
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(r);
}

pdf_object* contents_of(pdf_page_objects* page) {
  return pdf_object::get_direct(pdf_object_dictionary::get_element(page->dictionary, "Contents"));
}

// A limit of 0 in the module manager counts as not set and gives the default of 256 << 20, that is
// 268435456 bytes.
uint64_t content_stream_limit() {
  const pdf_module_mgr* modules = g_vl_context ? g_vl_context->pdf_modules : nullptr;
  return modules && modules->content_stream_limit ? modules->content_stream_limit : uint64_t{256} << 20;
}

// Decodes content data up to `limit` bytes; a longer stream is cut there and
// the cut reported as a warning.
void load_content(pdf_stream_acc* acc, const pdf_object* stream, uint64_t limit) {
  // A page whose streams have used up the shared budget passes 0 here; it is raised to 1 so that
  // the accessor is never given 0 as its limit.
  acc->set_output_limit(limit ? limit : 1);
  acc->load_all_data(stream);
  if (!acc->is_truncated()) return;
  const pdf_module_mgr* modules = g_vl_context ? g_vl_context->pdf_modules : nullptr;
  if (modules && modules->diagnostic_hook) modules->diagnostic_hook(2, "Content stream truncated at the size limit");
}

}  // namespace

pdf_content_parser::~pdf_content_parser() {
  vl_delete(interpreter);
  free_accessors();
  vl_delete(stream_acc);
  vl_free(joined_);
}

// Relies on stream_count still being the length of the table, and clears the pointer so that the
// destructor's call after join_streams does nothing.
void pdf_content_parser::free_accessors() {
  if (!stream_accs) return;
  for (int32_t i = 0; i < stream_count; ++i) vl_delete(stream_accs[i]);
  vl_free(stream_accs);
  stream_accs = nullptr;
}

void pdf_content_parser::start_page(pdf_page* page) {
  // A second start on a running (or finished) parser is ignored.
  if (status != 0) return;
  holder = page;
  if (!page || !page->dictionary || !page->document) {
    status = 2;
    return;
  }
  status = 1;
  phase = 1;
  position = 0;
  streams_loaded_ = 0;
  pdf_object* contents = contents_of(page);
  if (contents && contents->type == pdf_type_stream) {
    stream_acc = vl_new<pdf_stream_acc>();
    if (!stream_acc) {
      status = 2;
      return;
    }
    load_content(stream_acc, contents, content_stream_limit());
    // With stream_count and position both 0, the first pass of phase 1 goes straight to taking the
    // data from stream_acc.
    stream_count = 0;
    return;
  }
  pdf_object_array* array = pdf_as_array(contents);
  const int32_t n = pdf_object_array::get_count(array);
  if (!array || n <= 0) {
    status = 2;
    return;
  }
  stream_accs = static_cast<pdf_stream_acc**>(vl_alloc_array(static_cast<size_t>(n), sizeof(pdf_stream_acc*)));
  if (!stream_accs) {
    status = 2;
    return;
  }
  // Slots not yet loaded must be null, since the parser can be destroyed between passes and
  // free_accessors walks the whole table.
  std::memset(stream_accs, 0, sizeof(pdf_stream_acc*) * static_cast<size_t>(n));
  stream_count = n;
}

void pdf_content_parser::start_form(pdf_form_xobject* form, const pdf_interpreter_state* parent_states,
                                    pdf_type3_char* type3_record, int32_t nesting_level) {
  if (status != 0) return;
  type3 = type3_record;
  holder = form;
  if (!form || !form->form_stream) {
    status = 2;
    return;
  }
  pdf_object_dictionary* dict = form->dictionary;
  vl_matrix m = pdf_object_dictionary::get_matrix(dict, "Matrix");
  if (parent_states) m.concat(parent_states->ctm);

  vl_float_rect box;
  pdf_path_ref clip;
  pdf_object_array* bbox = pdf_object_dictionary::get_array(dict, "BBox");
  if (bbox) {
    vl_float_rect r = pdf_object_array::get_rect(bbox);
    r.normalize();
    pdf_path_record* record = clip.get_modify();
    if (!record || !record->append_rect(r.left, r.bottom, r.right, r.top)) {
      status = 2;
      return;
    }
    // The clip's own points are transformed, so a rotated form keeps a rotated clip outline; box
    // goes through transform_rect as a rectangle and is what the interpreter is started with.
    for (int32_t k = 0; k < record->point_count; ++k) m.transform_point(record->points[k].x, record->points[k].y);
    box = r;
    m.transform_rect(box);
  }

  pdf_object* own = pdf_object::get_direct(pdf_object_dictionary::get_element(dict, "Resources"));
  pdf_object_dictionary* res = own && (own->type == pdf_type_dictionary || own->type == pdf_type_stream)
                                   ? pdf_object::get_dict(own)
                                   : form->page_resources;

  interpreter = vl_new<pdf_content_interpreter>();
  if (!interpreter || !interpreter->start(form->document, form->page_resources, form, res, nesting_level, box)) {
    status = 2;
    return;
  }
  interpreter->form_stream = form->form_stream;
  // The content that placed this form (set around the nested parse) keeps
  // the chain and the object budget.
  interpreter->parent = pdf_placing_interpreter();
  pdf_interpreter_state* state = interpreter->current;
  if (parent_states) {
    state->copy_from(*parent_states);
  } else {
    state->states.general_state.emplace();
    state->states.graph_state.emplace();
    state->states.text_state.emplace();
    state->states.color_state.emplace();
  }
  // Must follow the copy above: ctm has to be the form's combined matrix, not the parent's, and
  // the clip has to be added to the inherited clip path rather than be overwritten by it.
  state->ctm = m;
  if (bbox) state->states.clip_path.append_path(clip, vl_fill_winding, true);
  // A transparency group is composited as a whole with the outer blend mode, soft mask and alpha,
  // so its content starts from neutral values; keeping the inherited ones would apply them twice.
  // The 7 bytes copied are "Normal" with its terminating zero.
  if (form->transparency & pdf_transparency_group) {
    if (pdf_generalstate_data* g = state->states.general_state.get_modify()) {
      std::memcpy(g->blend_mode, "Normal", 7);
      g->blend_type = 0;
      g->soft_mask = nullptr;
      g->stroke_alpha = 1.0f;
      g->fill_alpha = 1.0f;
    }
  }
  stream_acc = vl_new<pdf_stream_acc>();
  if (!stream_acc) {
    status = 2;
    return;
  }
  load_content(stream_acc, form->form_stream, content_stream_limit());
  data = stream_acc->get_data();
  size = stream_acc->get_size();
  status = 1;
  phase = 2;
  position = 0;
}

bool pdf_content_parser::join_streams() {
  // 64-bit sum: a crafted array must not wrap the buffer size.
  uint64_t total = 0;
  // Each stream needs its size plus one separator byte, so streams of 10 and 5 bytes give 17. A
  // null slot counts as empty.
  for (int32_t i = 0; i < stream_count; ++i) total += uint64_t{stream_accs[i] ? stream_accs[i]->get_size() : 0u} + 1;
  if (total > 0x7FFFFFFFu) return false;
  joined_ = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(total ? total : 1)));
  if (!joined_) return false;
  uint32_t at = 0;
  for (int32_t i = 0; i < stream_count; ++i) {
    if (stream_accs[i] && stream_accs[i]->get_size() > 0) {
      std::memcpy(joined_ + at, stream_accs[i]->get_data(), stream_accs[i]->get_size());
      at += stream_accs[i]->get_size();
    }
    joined_[at++] = ' ';  // keeps tokens of neighbouring streams apart
  }
  // The copies are complete; on the failure returns above the accessors stay for the destructor.
  free_accessors();
  data = joined_;
  size = static_cast<uint32_t>(total);
  return true;
}

// A page inherits no states, so it starts from fresh ones with fill and stroke in black.
bool pdf_content_parser::create_page_interpreter() {
  interpreter = vl_new<pdf_content_interpreter>();
  if (!interpreter ||
      !interpreter->start(holder->document, holder->resources, holder, holder->resources, 0, holder->box))
    return false;
  pdf_interpreter_state* state = interpreter->current;
  state->states.general_state.emplace();
  state->states.graph_state.emplace();
  state->states.text_state.emplace();
  state->states.color_state.emplace();
  const pdf_color_ops& ops = pdf_get_color_ops();
  pdf_colorspace* gray = ops.get_stock ? ops.get_stock(1) : nullptr;
  const float black = 0;
  state->states.color_state.set_fill_color(gray, &black, 1);
  state->states.color_state.set_stroke_color(gray, &black, 1);
  if (pdf_colorstate_holder* colors = state->states.color_state.get_modify()) {
    if (colors->colors && ops.set_colorref) {
      ops.set_colorref(colors->colors, true, 0);
      ops.set_colorref(colors->colors, false, 0);
    }
  }
  return true;
}

// The pause is asked only after a pass, so a call on a running parser makes progress even if the
// pause object wants to stop every time.
void pdf_content_parser::continue_parse(vli_pause* pause) {
  while (status == 1) {
    if (phase == 1) {
      // Here position is the index of the next stream; it reaches stream_count when the array is
      // loaded, and at once for a single stream.
      if (static_cast<int32_t>(position) == stream_count) {
        if (stream_count > 0) {
          if (!join_streams()) {
            status = 2;
            return;
          }
        } else {
          data = stream_acc ? stream_acc->get_data() : nullptr;
          size = stream_acc ? stream_acc->get_size() : 0;
        }
        phase = 2;
        position = 0;
      } else {
        pdf_object_array* array = pdf_as_array(contents_of(holder));
        pdf_object* element = pdf_object_array::get_element_value(array, static_cast<int32_t>(position));
        // The streams of one page share the limit.
        const uint64_t limit = content_stream_limit();
        auto* acc = vl_new<pdf_stream_acc>();
        if (acc) {
          // The remaining budget shrinks with each stream: with a limit of 100 and 70 bytes
          // loaded, the next may give 30.
          load_content(acc, element, streams_loaded_ < limit ? limit - streams_loaded_ : 0);
          streams_loaded_ += acc->get_size();
        }
        stream_accs[position] = acc;
        ++position;
      }
    }
    if (phase == 2) {
      if (!interpreter && !create_page_interpreter()) {
        status = 2;
        return;
      }
      if (position < size) {
        position += interpreter->parse(data + position, size - position, objects_per_pass);
        if (interpreter->stop) phase = 3;
      } else {
        phase = 3;
      }
    }
    if (phase == 3) {
      finish();
      return;
    }
    if (pause && pause->need_to_pause_now()) return;
  }
}

void pdf_content_parser::finish() {
  if (type3 && interpreter) {
    // Metrics are handed over in thousandths, so 0.5 goes out as 500.
    const float* t3 = interpreter->type3_metrics;
    const vl_rect box(round_metric(t3[2]), round_metric(t3[5]), round_metric(t3[4]), round_metric(t3[3]));
    const pdf_font_ops& ops = pdf_get_font_ops();
    if (ops.store_type3_metrics)
      ops.store_type3_metrics(type3, interpreter->type3_colored, interpreter->resource_missing, round_metric(t3[0]),
                              box);
  }
  // An object that lies inside a single rectangular clip needs no clip.
  for (vl_ptr_list::node* n = holder ? holder->objects.head : nullptr; n; n = n->next) {
    auto* object = static_cast<pdf_pageobject*>(n->data);
    // A shading fills whatever its clip leaves open, so the clip defines its shape and must stay.
    if (!object || object->kind == pdf_pageobject_kind_shading) continue;
    const pdf_clippath_data* clip = object->clip_path.get();
    if (!clip || clip->path_count != 1 || clip->text_count != 0) continue;
    const pdf_path_record* path = clip->paths[0].get();
    if (!path || !path->is_rect() || path->point_count < 3) continue;
    // Points 0 and 2 are opposite corners of the rectangle; either may be the lower one, hence the
    // sorting below.
    const vl_path_point& p0 = path->points[0];
    const vl_path_point& p2 = path->points[2];
    const float min_x = p0.x < p2.x ? p0.x : p2.x;
    const float max_x = p0.x < p2.x ? p2.x : p0.x;
    const float min_y = p0.y < p2.y ? p0.y : p2.y;
    const float max_y = p0.y < p2.y ? p2.y : p0.y;
    const vl_float_rect box = object->get_box();
    // Touching edges count as inside: for a clip from 0 to 100 on both axes, a box from 10 to 100
    // loses its clip and one from 10 to 101 keeps it. The result does not depend on the box being
    // normalized.
    if (min_x <= box.left && min_x <= box.right && max_x >= box.left && max_x >= box.right && min_y <= box.bottom &&
        min_y <= box.top && max_y >= box.bottom && max_y >= box.top)
      object->clip_path.release();
  }
  status = 2;
}

// ---- document hooks ------------------------------------------------------------------

namespace {

pdf_content_parser* hook_start_page(pdf_page* page) {
  auto* parser = vl_new<pdf_content_parser>();
  if (parser) parser->start_page(page);
  return parser;
}

// The holder hands the placing content's graphic states; the matrix is the
// placing CTM (the identity for a form placed by "Do": its content is laid
// out in form space).
pdf_content_parser* hook_start_form(pdf_form_xobject* form, pdf_graphic_states* states, const vl_matrix* matrix,
                                    int32_t /*option*/, int32_t level) {
  auto* parser = vl_new<pdf_content_parser>();
  if (!parser) return nullptr;
  const pdf_font_ops& ops = pdf_get_font_ops();
  // Forms placed inside a glyph procedure are not the glyph's own content.
  pdf_type3_char* glyph =
      ops.current_type3_glyph && !pdf_placing_interpreter() ? ops.current_type3_glyph() : nullptr;
  pdf_content_interpreter* placing = pdf_placing_interpreter();
  // When the states handed in are those of the placing interpreter's own state, the whole state is
  // passed on, so matrix is not consulted.
  if (placing && placing->placing_state && states == &placing->placing_state->states) {
    parser->start_form(form, placing->placing_state, glyph, level);
  } else if (states) {
    pdf_interpreter_state parent;
    parent.states.copy_from(*states);
    if (matrix) parent.ctm = *matrix;
    parser->start_form(form, &parent, glyph, level);
  } else {
    parser->start_form(form, nullptr, glyph, level);
  }
  return parser;
}

void hook_continue(pdf_content_parser* parser) {
  if (parser) parser->continue_parse(nullptr);
}

// A null parser reports done, so a caller that polls after a failed start does not wait for it.
int32_t hook_state(const pdf_content_parser* parser) { return parser ? parser->status : pdf_content_parser_done; }

void hook_destroy(pdf_content_parser* parser) { vl_delete(parser); }

}  // namespace

void pdf_content_parser_install_hooks() {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  hooks.content_start_page = hook_start_page;
  hooks.content_start_form = hook_start_form;
  hooks.content_continue = hook_continue;
  hooks.content_get_state = hook_state;
  hooks.content_destroy = hook_destroy;
}
