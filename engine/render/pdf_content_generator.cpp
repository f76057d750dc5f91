/*
 * Turns the object list of a page or form back into PDF content stream operators and stores them
 * as that page's or form's content. generate_content drives the run. For each object,
 * write_objects looks up resource names, settles the clip, opens or closes the text block, then
 * lets the state writers and one object writer print. The tracked state records mirror what the
 * output has set so far, so the state writers print only differences; they have to be released
 * whenever a Q in the output undoes those operators. Errors collect in failed, which is read
 * before the target stream is touched.
 */
#include "engine/render/pdf_content_generator.h"

#include <cstdio>
#include <cstring>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_lock.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/font/pdf_font.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_pageobject.h"

// One shared instance for the whole program, handed out by reference so that it can be filled in
// from outside. A hook may be unset: both users test the function pointer first, and without it a
// shading object is skipped and a pattern colour is written without its pattern.
pdf_content_generator_hooks& pdf_get_content_generator_hooks() {
  static pdf_content_generator_hooks hooks;
  return hooks;
}

// The row order is a contract: rows 0 to 4 are the case numbers in extgstate_key_differs,
// extgstate_key_value and extgstate_matches, so moving a row means changing all three. The flag
// says whether extgstate_matches compares the key's value; a listed key with false is passed over
// there, while an unlisted key rejects the entry.
const pdf_extgstate_key pdf_extgstate_key_table[pdf_extgstate_key_count] = {
    {"BM", true},   {"SMask", true}, {"CA", true},  {"ca", true},   {"AIS", true}, {"SA", false},
    {"TK", false},  {"OP", false},   {"op", false}, {"OPM", false}, {"BG", false}, {"BG2", false},
    {"UCR", false}, {"UCR2", false}, {"TR", false}, {"TR2", false}, {"HT", false},
};

namespace {

// Indexed by rendering_intent, so the order matters; write_general_state maps a value outside 0 to
// 3 to the first name.
const char* const intent_names[4] = {"RelativeColorimetric", "AbsoluteColorimetric", "Saturation",
                                     "Perceptual"};

// Decides who writes the "Tm" of a text object. When true, write_text_state prints the text matrix
// as it is; when false, write_objects first prints the ctm as a "cm" and write_text_object prints
// a text matrix with that ctm divided out. A missing text state counts as plain.
bool plain_stroke_matrix(const pdf_textstate_data* text) {
  return !text || (text->ctm[0] == 1.0f && text->ctm[3] == 1.0f);
}

// The stored a, c, b, d order as a matrix without translation.
vl_matrix matrix_of(const float stored[4]) {
  // The two middle entries trade places: stored {1, 2, 3, 4} gives a = 1, b = 3, c = 2, d = 4.
  return vl_matrix(stored[0], stored[2], stored[1], stored[3], 0, 0);
}

// With both off-diagonal entries 0 this reads the same in the stored order and in the a, b, c, d
// order, so it can stand in for either.
const float identity_2x2[4] = {1, 0, 0, 1};

// Gives -1 for a key the table does not list, which extgstate_matches takes as a reason to refuse
// the entry.
int32_t row_of_key(vl_bytestring_view key) {
  for (int32_t row = 0; row < pdf_extgstate_key_count; ++row) {
    if (key == vl_bytestring_view(pdf_extgstate_key_table[row].key)) return row;
  }
  return -1;
}

}  // namespace

// Kind 0 stands for a page and kind 1 for a form. generate_content uses it to choose the target
// stream and to decide whether the form matrix has to be cancelled.
pdf_content_generator::pdf_content_generator(pdf_page* page) : holder(page), kind(0) {
  (void)graph_state.get_modify();
  (void)text_state.get_modify();
  (void)general_state.get_modify();
  (void)color_state.get_modify();
}

pdf_content_generator::pdf_content_generator(pdf_form_xobject* form) : holder(form), kind(1) {
  (void)graph_state.get_modify();
  (void)text_state.get_modify();
  (void)general_state.get_modify();
  (void)color_state.get_modify();
}

pdf_content_generator::~pdf_content_generator() {
  content_marks.release();
  color_state.release();
  general_state.release();
  text_state.release();
  graph_state.release();
  clip.release();
}

// ---- small writers ----------------------------------------------------------------------

void pdf_content_generator::put(vl_binary_buf& buffer, vl_bytestring_view text) {
  // A failed append is only recorded, not returned. The writers carry on without checking, and
  // generate_content throws the whole buffer away at the end if the flag is set.
  if (!buffer.append_view(text)) failed = true;
}

void pdf_content_generator::put_float(vl_binary_buf& buffer, float value) {
  if (!buffer.append_float(value)) failed = true;
}

void pdf_content_generator::put_int(vl_binary_buf& buffer, int32_t value) {
  char digits[16];
  // The longest result, "-2147483648", takes 11 characters and a terminator, so 16 bytes hold
  // every int32_t.
  const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  if (!buffer.append_bytes(digits, static_cast<uint32_t>(n))) failed = true;
}

void pdf_content_generator::put_name(vl_binary_buf& buffer, vl_bytestring_view name) {
  put(buffer, "/");
  vl_bytestring encoded = pdf_name_encode(vl_bytestring(name));
  // Encoding can only keep or lengthen a name, as when a space becomes "#20", so a shorter result
  // is a usable sign of failure.
  if (encoded.get_length() < name.get_length()) failed = true;  // the copy ran out of memory
  put(buffer, encoded.view());
}

void pdf_content_generator::put_matrix(vl_binary_buf& buffer, const vl_matrix& matrix) {
  if (!vl_binary_buf_append_matrix(buffer, matrix)) failed = true;
}

void pdf_content_generator::put_buffer(vl_binary_buf& buffer, const vl_binary_buf& other) {
  if (!buffer.append_bytes(other.data, other.size)) failed = true;
}

vl_bytestring pdf_content_generator::name_resource(pdf_object* object, vl_bytestring_view category) {
  // An empty name has two meanings. Here there was nothing to name, failed stays as it was, and
  // the caller may skip the object or fall back; further down an empty name also sets failed and
  // so ends the run.
  if (!object || !holder || !holder->document) return vl_bytestring();
  vl_bytestring name = holder->realize_resource(object, category, nullptr);
  // With an object and a document, naming fails only when memory does.
  if (name.is_empty()) failed = true;
  return name;
}

// ---- driver -----------------------------------------------------------------------------

vl_bytestring pdf_content_generator::name_font_resource(pdf_object_dictionary* dict) {
  // A null dictionary ends up here too and comes back as an empty name without an error, which
  // makes prepare_object skip the text.
  if (!dict || dict->objnum != 0) return name_resource(dict, "Font");
  if (!holder || !holder->document) return vl_bytestring();
  // A font's dictionary without a number stays its font's (the shared
  // standard fonts of the font globals outlive every document): the
  // resources get a copy, which the document takes over or which goes again
  // when an equal entry is there already. Handing over the font's own would
  // let the document's close free what the font still holds.
  pdf_object* copy = pdf_object::clone(dict, false);
  if (!copy) {
    failed = true;
    return vl_bytestring();
  }
  pdf_object* used = nullptr;
  vl_bytestring name = holder->realize_resource(copy, "Font", &used);
  // Both tests are needed before freeing the copy: if it is the object in use, the resources refer
  // to it, and if it has received a number, the document owns it. What is left is a copy nobody
  // took, either because an equal entry was found or because naming failed.
  if (used != copy && copy->objnum == 0) pdf_object::destroy(copy);
  if (name.is_empty()) failed = true;
  return name;
}

// Returns false without replacing the existing content when a write failed or no target stream is
// found. Resources named on the way stay in the holder even then.
bool pdf_content_generator::generate_content() {
  if (!holder) return false;
  failed = false;
  vl_binary_buf buffer(output_step);
  if (kind == 1) {
    vl_matrix matrix = pdf_object_dictionary::get_matrix(holder->dictionary, "Matrix");
    // Painting a form applies its Matrix entry to the content, so the stream starts with the
    // inverse to cancel it: a Matrix that scales by 2 has determinant 4 and yields "0.5 0 0 0.5 0
    // 0 cm". The products are taken in double so that small float entries do not underflow to a
    // false zero.
    const double det = static_cast<double>(matrix.a) * matrix.d - static_cast<double>(matrix.b) * matrix.c;
    if (det != 0) matrix = matrix.get_inverse();
    put_matrix(buffer, matrix);
    put(buffer, " cm q ");
  }
  write_objects(buffer);
  // The clip level was opened inside the form's own "q", so its "Q" has to come before the one
  // that closes the form.
  if (clip_open) put(buffer, "Q ");
  clip_open = false;
  if (kind == 1) put(buffer, "Q");
  if (failed) return false;

  pdf_object_stream* target = nullptr;
  if (kind == 1) {
    target = holder->form_stream;
  } else if (holder->document) {
    target = holder->document->prepare_page_contents(holder->dictionary);
  }
  if (!target) return false;
  // The size is read before detach gives the storage away. Size 0 with null data is a valid
  // result: a holder with nothing to draw gets an empty stream, and only a non-empty size without
  // data counts as an error.
  const int32_t size = static_cast<int32_t>(buffer.size);
  uint8_t* data = buffer.detach();
  if (size > 0 && !data) return false;
  return pdf_object_stream::set_data(target, data, size, true);
}

// Looks up the resource names before any byte of the object is written, because an object that
// cannot be named must leave no half-written operators behind. False means skip the object; it is
// an error only if failed was set as well. Both names are cleared first so that none is left from
// an earlier object.
bool pdf_content_generator::prepare_object(pdf_pageobject* object) {
  object_name = vl_bytestring();
  font_name = vl_bytestring();
  switch (object->kind) {
    case pdf_pageobject_kind_text: {
      // Text needs its font to turn codes into bytes and to name it in "Tf".
      pdf_textstate_data* text = object->text_state.get();
      if (!text || !text->font) return false;
      font_name = name_font_resource(text->font->get_font_dict());
      return !font_name.is_empty();
    }
    case pdf_pageobject_kind_image: {
      auto* image = static_cast<pdf_pageobject_image*>(object);
      const vl_matrix& m = image->matrix;
      // An image squeezed to zero width or height draws nothing, and write_image_object returns on
      // the same test. Leaving here keeps an unused image out of the resources, while the object's
      // state is still written.
      if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return true;
      if (!image->image || !image->image->stream) return false;
      // An inline image carries its data in the content stream, so it needs no resource name.
      if (image->image->is_inline) return true;
      object_name = name_resource(image->image->stream, "XObject");
      return !object_name.is_empty();
    }
    case pdf_pageobject_kind_shading: {
      auto* shading = static_cast<pdf_pageobject_shading*>(object);
      const pdf_content_generator_hooks& hooks = pdf_get_content_generator_hooks();
      pdf_object* source =
          shading->shading && hooks.shading_object ? hooks.shading_object(shading->shading) : nullptr;
      object_name = name_resource(source, "Shading");
      return !object_name.is_empty();
    }
    case pdf_pageobject_kind_form: {
      auto* form = static_cast<pdf_pageobject_form*>(object);
      object_name = name_resource(form->form ? form->form->form_stream : nullptr, "XObject");
      return !object_name.is_empty();
    }
    default:
      return true;
  }
}

void pdf_content_generator::write_objects(vl_binary_buf& buffer) {
  // A failure ends the walk early, since the buffer will be discarded anyway.
  for (vl_ptr_list::node* node = holder->objects.head; node && !failed; node = node->next) {
    auto* object = static_cast<pdf_pageobject*>(node->data);
    if (!object) continue;
    // An object whose resource cannot be named would write "/" and an empty
    // name; a text object without font has no bytes to show. Skip either.
    if (!prepare_object(object)) continue;
    const bool is_text = object->kind == pdf_pageobject_kind_text;
    write_clip_path(buffer, object->clip_path);
    if (last_object_kind == 1 && is_text) {
      const pdf_textstate_data* own = object->text_state.get();
      const float* own_ctm = own ? own->ctm : identity_2x2;
      pdf_textstate_data* tracked = text_state.get_modify();
      if (!tracked) {
        failed = true;
        return;
      }
      // Text objects in a row share one "BT" block as long as their ctm is the same, because the
      // "cm" for it stands before the "BT" and cannot be changed inside. The comparison is by
      // bytes, so 0 and -0 count as different, which costs only a new block.
      if (std::memcmp(own_ctm, tracked->ctm, sizeof tracked->ctm) != 0) {
        put(buffer, "ET\nQ\n");
        reset_states();
        last_object_kind = 0;
      }
    } else if (last_object_kind == 1) {
      // The "Q" takes back whatever was set since the "q" in front of the text, so the four
      // records no longer describe the output. The clip record stays, because the clip's own "q"
      // lies outside the text's and is still in force.
      put(buffer, "ET\nQ\n");
      graph_state.release();
      color_state.release();
      text_state.release();
      general_state.release();
    }
    if (last_object_kind != 1 && is_text) {
      // The order q, cm, BT matters: "cm" is not allowed inside a text object, and the "q" lets
      // the later "Q" remove the matrix again.
      put(buffer, "q\n");
      auto* text = static_cast<pdf_pageobject_text*>(object);
      if (!plain_stroke_matrix(text->text_state.get())) write_text_ctm(buffer, text);
      begin_text(buffer);
    }
    // Set before write_object runs, because write_text_state reads it to tell whether a text block
    // is open and a "Tm" may be written.
    last_object_kind = object->kind;
    vl_binary_buf scratch;
    write_object(scratch, object, false);
    put_buffer(buffer, scratch);
  }
  // Marks are left open between objects in case the next one shares them, so those of the last
  // object still need one "EMC" each.
  if (content_marks) {
    for (int32_t i = 0; i < content_marks->count; ++i) put(buffer, "EMC ");
  }
  content_marks.release();
  if (last_object_kind == 1) put(buffer, "ET\nQ\n");
  last_object_kind = 0;
}

// The state goes first because a painting operator uses the values in force when it is reached.
// as_clip matters only to write_text_state: it forces the "Tm" and holds back the "Tr", so the "7
// Tr" printed by write_clip_path stays in effect.
void pdf_content_generator::write_object(vl_binary_buf& buffer, pdf_pageobject* object, bool as_clip) {
  write_color_state(buffer, object->color_state);
  write_graph_state(buffer, object->graph_state);
  write_text_state(buffer, object, as_clip);
  write_general_state(buffer, object->general_state);
  write_content_marks(buffer, object->content_marks);
  switch (object->kind) {
    case pdf_pageobject_kind_text:
      write_text_object(buffer, static_cast<pdf_pageobject_text*>(object));
      break;
    case pdf_pageobject_kind_path:
      write_path_object(buffer, static_cast<pdf_pageobject_path*>(object));
      break;
    case pdf_pageobject_kind_image:
      write_image_object(buffer, static_cast<pdf_pageobject_image*>(object));
      break;
    case pdf_pageobject_kind_shading:
      write_shading_object(buffer, static_cast<pdf_pageobject_shading*>(object));
      break;
    case pdf_pageobject_kind_form:
      write_form_object(buffer, static_cast<pdf_pageobject_form*>(object));
      break;
    default:
      break;
  }
}

void pdf_content_generator::begin_text(vl_binary_buf& buffer) {
  put(buffer, "BT\n");
  // "BT" puts the text position back to the origin, and write_text_object measures its next "TD"
  // from these two values.
  text_x = 0;
  text_y = 0;
  if (!text_state) return;
  pdf_textstate_data* tracked = text_state.get_modify();
  if (!tracked) {
    failed = true;
    return;
  }
  // Forget font and matrix so the next text object writes "Tf" and "Tm" again.
  std::memcpy(tracked->matrix, identity_2x2, sizeof tracked->matrix);
  // A null font differs from any real one, which is what makes write_text_state print "Tf" again.
  // If no record is tracked at all, the early return above suffices, since the state writers then
  // print everything.
  tracked->font = nullptr;
  tracked->font_size = 0;
}

// For the state writers a released record means that nothing is known about the output, so the
// next object prints its full state. The content marks are left out on purpose: "q" and "Q" do not
// open or close marked content.
void pdf_content_generator::reset_states() {
  clip.release();
  graph_state.release();
  color_state.release();
  text_state.release();
  general_state.release();
}

void pdf_content_generator::write_text_ctm(vl_binary_buf& buffer, const pdf_pageobject_text* object) {
  const pdf_textstate_data* text = object->text_state.get();
  const float* s = text ? text->ctm : identity_2x2;
  // The stored a, c, b, d order is turned into the a, b, c, d order "cm" expects, so stored {2, 0,
  // 1, 2} prints as "2 1 0 2 0 0 cm".
  const float values[4] = {s[0], s[2], s[1], s[3]};
  for (float v : values) {
    put_float(buffer, v);
    put(buffer, " ");
  }
  put(buffer, "0 0 cm\n");
}

void pdf_content_generator::write_clip_path(vl_binary_buf& buffer, const pdf_clippath_ref& object_clip) {
  // Clips are compared by record, not by content. Objects sharing a record stay in one clip level,
  // while an equal clip in another record is written anew.
  if (object_clip.get() == clip.get()) return;
  vl_binary_buf scratch;
  // An open text block sits inside the clip level and has to be unwound first; path clipping
  // operators are not allowed between "BT" and "ET" either. This goes straight to the output
  // buffer, ahead of the scratch text that is appended at the end.
  if (last_object_kind == 1) {
    put(buffer, "ET\nQ\n");
    last_object_kind = 0;
    reset_states();
  }
  if (!object_clip) {
    // The clip level ends: every state it held goes with it.
    if (clip_open) put(buffer, "Q ");
    clip_open = false;
    reset_states();
    return;
  }
  // One level per clip: replace an open one, else open it.
  put(scratch, clip_open ? "Q q " : "q ");
  // The new "q" level starts from the state outside the old clip, so nothing printed under that
  // clip may be assumed any longer.
  reset_states();
  clip_open = true;
  const pdf_clippath_data* data = object_clip.get();
  for (int32_t i = 0; i < data->path_count; ++i) {
    const pdf_path_record* path = data->paths[i].get();
    // A path of a single point encloses no area, so an empty clip path hides everything that
    // follows. Leaving it out would do the opposite and show everything.
    if (!path || path->point_count == 0) {
      put(scratch, "0 0 m W n ");
      continue;
    }
    write_path(scratch, data->paths[i]);
    // Fill type 2 selects the nonzero winding rule and any other value the even-odd rule. Each "W"
    // narrows the clip already in force, so several paths clip to their intersection.
    put(scratch, data->fill_types[i] == 2 ? "W n\n" : "W* n\n");
  }
  if (data->text_count > 0) {
    begin_text(scratch);
    put(scratch, "7 Tr ");
    for (int32_t i = 0; i < data->text_count; ++i) {
      pdf_pageobject_text* text = data->texts[i];
      // A null entry ends a group. Text shown in mode 7 adds up until "ET", which then clips to
      // the union of the group; a new "BT" follows only when more entries are left.
      if (!text) {
        put(scratch, "ET\n");
        if (i + 1 < data->text_count) begin_text(scratch);
        continue;
      }
      if (!prepare_object(text)) continue;
      write_object(scratch, text, true);
    }
    pdf_textstate_data* tracked = text_state.get_modify();
    if (tracked) {
      // write_object left the text's own record tracked, with its own render mode, although the
      // output is at mode 7. Recording 7 makes a following text with another mode print its "Tr".
      tracked->render_mode = 7;
    } else {
      failed = true;
    }
  }
  put_buffer(buffer, scratch);
  // Comes last because reset_states above releases the clip record along with the others.
  clip.assign(object_clip);
}

// ---- object writers ---------------------------------------------------------------------

void pdf_content_generator::write_text_object(vl_binary_buf& buffer, pdf_pageobject_text* object) {
  if (object->item_count <= 0) return;
  const pdf_textstate_data* text = object->text_state.get();
  if (!text || !text->font) return;
  const vl_matrix t = matrix_of(text->matrix);
  if (!plain_stroke_matrix(text)) {
    const vl_matrix s = matrix_of(text->ctm);
    const double det = static_cast<double>(s.a) * s.d - static_cast<double>(s.b) * s.c;
    // The ctm already went out as a "cm", so it is divided out of the text matrix here: a text
    // matrix scaling by 6 under a ctm scaling by 2 gives a "Tm" scaling by 3. A ctm without an
    // inverse is replaced by the default matrix. The translation is cleared because the "TD" below
    // carries the position.
    vl_matrix product = t;
    product.concat(det != 0 ? s.get_inverse() : vl_matrix());
    product.e = 0;
    product.f = 0;
    put_matrix(buffer, product);
    put(buffer, " Tm ");
    text_x = 0;
    text_y = 0;
  }
  float x = object->origin_x;
  float y = object->origin_y;
  // The "Tm" holds no translation, so the origin is taken back through the text matrix and
  // expressed in text space. With a scale of 10, an origin of (100, 50) becomes (10, 5) and is
  // written as "10 5 TD" when the text position is at 0, 0.
  t.get_inverse().transform_point(x, y);
  put_float(buffer, x - text_x);
  put(buffer, " ");
  put_float(buffer, y - text_y);
  put(buffer, " TD");
  text_x = x;
  text_y = y;
  put(buffer, "[");
  // Bytes of successive codes gather here and are flushed as one string when an adjustment or the
  // end comes. With one-byte codes, the items A, B, an adjustment of -120 and C become
  // "[(AB)-120(C)]TJ". The value of item i is at positions[i - 1], since positions starts with the
  // second item.
  vl_bytestring pending;
  bool previous_kerning = false;
  for (int32_t i = 0; i < object->item_count; ++i) {
    const uint32_t code = object->item_code(i);
    if (code == pdf_pageobject_text::kerning_code) {
      // The first item has no position entry: a leading adjustment is dropped.
      if (i == 0) continue;
      if (!pending.is_empty()) {
        vl_bytestring literal = pdf_encode_string(pending.view(), false);
        if (literal.is_empty()) failed = true;
        put(buffer, literal.view());
        previous_kerning = false;
      }
      // Two adjustments in a row need a separator, or -10 and 20 would run together as "-1020".
      // Between a string and a number the closing parenthesis already separates them.
      if (previous_kerning) put(buffer, " ");
      put_float(buffer, object->positions[i - 1]);
      pending = vl_bytestring();
      previous_kerning = true;
      continue;
    }
    const int32_t before = pending.get_length();
    text->font->append_char(pending, code);
    if (pending.get_length() == before) {
      // Nothing appended: a code without bytes, or memory ran out.
      uint8_t probe[8] = {};
      // The probe asks the font how many bytes the code has. None means that there was nothing to
      // append and the code is skipped; any other count means that the append itself failed.
      if (text->font->append_char_code(probe, code) != 0) failed = true;
    }
    previous_kerning = false;
  }
  if (!pending.is_empty()) {
    vl_bytestring literal = pdf_encode_string(pending.view(), false);
    if (literal.is_empty()) failed = true;
    put(buffer, literal.view());
  }
  put(buffer, "]TJ\n");
}

void pdf_content_generator::write_path_object(vl_binary_buf& buffer, pdf_pageobject_path* object) {
  const bool placed = !object->matrix.is_identity();
  // The matrix is needed only for this path, so "q" and "Q" enclose it. The object's state was
  // printed before the "q" and therefore outlives the "Q", which keeps the tracked records true.
  if (placed) {
    put(buffer, "q ");
    put_matrix(buffer, object->matrix);
    put(buffer, " cm ");
  }
  write_path(buffer, object->path);
  const char* paint = nullptr;
  if (object->stroke) {
    // Fill mode 1 is even-odd, 2 is nonzero winding, and any other value means no fill. With
    // neither stroke nor fill the path still has to be ended, which "n" does without painting.
    paint = object->fill_mode == 1 ? "B*\n" : object->fill_mode == 2 ? "B\n" : "S\n";
  } else {
    paint = object->fill_mode == 1 ? "f*\n" : object->fill_mode == 2 ? "f\n" : "n\n";
  }
  put(buffer, paint);
  if (placed) put(buffer, "Q ");
}

void pdf_content_generator::write_path(vl_binary_buf& buffer, const pdf_path_ref& path_ref) {
  const pdf_path_record* path = path_ref.get();
  if (!path) return;
  const vl_path_point* p = path->points;
  const int32_t n = path->point_count;
  // Points 0 and 2 are opposite corners, so (10, 20) and (110, 70) become "10 20 100 50 re". Width
  // or height may come out negative, which "re" accepts.
  if (n >= 4 && path->is_rect()) {
    put_float(buffer, p[0].x);
    put(buffer, " ");
    put_float(buffer, p[0].y);
    put(buffer, " ");
    put_float(buffer, p[2].x - p[0].x);
    put(buffer, " ");
    put_float(buffer, p[2].y - p[0].y);
    put(buffer, " re\n");
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    put_float(buffer, p[i].x);
    put(buffer, " ");
    put_float(buffer, p[i].y);
    // The masked bits give the kind of point, while the lowest bit says that the figure closes
    // here and adds an "h". For a curve the closing bit is read from its third point, the end
    // point.
    const int32_t point_kind = p[i].flags & VL_PT_KIND;
    if (point_kind == VL_PT_MOVETO) {
      put(buffer, " m\n");
    } else if (point_kind == VL_PT_LINETO) {
      put(buffer, (p[i].flags & 1) ? " l h\n" : " l\n");
    } else if (point_kind == VL_PT_BEZIERTO && i + 2 < n) {
      // A curve takes this point and the next two, all checked to be inside the array above.
      // Moving i on by 2, plus the loop's own step, lands on the point after the curve.
      for (int32_t k = 1; k <= 2; ++k) {
        put(buffer, " ");
        put_float(buffer, p[i + k].x);
        put(buffer, " ");
        put_float(buffer, p[i + k].y);
      }
      put(buffer, (p[i + 2].flags & 1) ? " c h\n" : " c\n");
      i += 2;
    } else {
      // A curve cut short has no end point: draw to where it got.
      put(buffer, " l\n");
    }
  }
}

void pdf_content_generator::write_image_object(vl_binary_buf& buffer, pdf_pageobject_image* object) {
  const vl_matrix& m = object->matrix;
  if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return;
  if (!object->image || !object->image->stream) return;
  // An image mask is painted in the current fill colour, so the colour is printed even if
  // write_color_state has just done so. It stands before the "q" and so stays in force after the
  // image, as the tracked record says.
  if (const pdf_colorstate_holder* colors = object->color_state.get()) {
    if (colors->colors) put(buffer, get_color_operator(colors->colors->fill, false).view());
  }
  put(buffer, "q ");
  put_matrix(buffer, m);
  put(buffer, " cm ");
  if (object->image->is_inline) {
    put(buffer, "\n");
    write_inline_image(buffer, object);
    put(buffer, " Q\n");
    return;
  }
  put_name(buffer, object_name.view());
  put(buffer, " Do Q\n");
}

void pdf_content_generator::write_inline_image(vl_binary_buf& buffer, pdf_pageobject_image* object) {
  pdf_object_stream* stream = object->image->stream;
  put(buffer, "BI");
  // Works on a copy because the keys are abbreviated and some removed below, while the image's own
  // dictionary has to stay as it is.
  pdf_object* copy = stream->dict ? pdf_object::clone(stream->dict, false) : nullptr;
  if (stream->dict && !copy) failed = true;
  if (auto* dict = pdf_as_dictionary(copy)) {
    pdf_inline_abbreviate_object(dict);
    for (const char* key : {"Type", "Subtype", "Length"}) (void)pdf_object_dictionary::remove_at(dict, key);
    int32_t position = pdf_object_dictionary::get_start_position(dict);
    while (position) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(dict, position, key, value);
      put(buffer, " ");
      put_name(buffer, key);
      write_inline_value(buffer, value);
    }
  }
  if (copy && pdf_object::is_direct(copy)) pdf_object::destroy(copy);
  put(buffer, " ID\n");
  const int32_t length = stream->data_length;
  if (length > 0) {
    // The data sits either in memory or in the source file. In both cases the stored bytes are
    // copied without decoding.
    if (stream->generation == -1 || !stream->file_reader) {
      if (stream->data_buffer && !buffer.append_bytes(stream->data_buffer, static_cast<uint32_t>(length)))
        failed = true;
    } else {
      auto* bytes = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(length)));
      if (!bytes) {
        failed = true;
      } else {
        if (stream->file_reader->read_block(stream->file_offset, bytes, length)) {
          if (!buffer.append_bytes(bytes, static_cast<uint32_t>(length))) failed = true;
        }
        vl_free(bytes);
      }
    }
  }
  put(buffer, "\nEI ");
}

// Numbers, booleans, names, null and references get a leading space, since they would otherwise
// merge with what comes before. Strings, arrays and dictionaries bring their own delimiters. A
// type without a case, such as a stream, writes nothing.
void pdf_content_generator::write_inline_value(vl_binary_buf& buffer, const pdf_object* object) {
  if (!object) return;
  switch (object->type) {
    case pdf_type_boolean:
    case pdf_type_number:
      put(buffer, " ");
      put(buffer, pdf_object::get_string(object).view());
      break;
    case pdf_type_string: {
      const auto* string = static_cast<const pdf_object_string*>(object);
      vl_bytestring text = pdf_encode_string(string->bytes.view(), string->hex != 0);
      if (text.is_empty()) failed = true;
      put(buffer, text.view());
      break;
    }
    case pdf_type_name:
      put(buffer, " ");
      put_name(buffer, static_cast<const pdf_object_name*>(object)->name.view());
      break;
    case pdf_type_array: {
      const auto* array = static_cast<const pdf_object_array*>(object);
      put(buffer, "[");
      for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i) {
        const pdf_object* element = pdf_object_array::get_element(array, i);
        // An element with its own number is written as a reference, for example " 12 0 R", and
        // only unnumbered elements are written out in full. The dictionary case below does the
        // same.
        if (element && element->objnum != 0) {
          put(buffer, " ");
          put_int(buffer, static_cast<int32_t>(element->objnum));
          put(buffer, " 0 R");
        } else {
          write_inline_value(buffer, element);
        }
      }
      put(buffer, "]");
      break;
    }
    case pdf_type_dictionary: {
      const auto* dict = static_cast<const pdf_object_dictionary*>(object);
      put(buffer, "<<");
      int32_t position = pdf_object_dictionary::get_start_position(dict);
      while (position) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, position, key, value);
        put_name(buffer, key);
        if (value && value->objnum != 0) {
          put(buffer, " ");
          put_int(buffer, static_cast<int32_t>(value->objnum));
          put(buffer, " 0 R ");
        } else {
          write_inline_value(buffer, value);
        }
      }
      put(buffer, ">>");
      break;
    }
    case pdf_type_null:
      put(buffer, " null");
      break;
    case pdf_type_reference:
      put(buffer, " ");
      put_int(buffer, static_cast<int32_t>(static_cast<const pdf_object_reference*>(object)->ref_objnum));
      put(buffer, " 0 R");
      break;
    default:
      break;
  }
}

void pdf_content_generator::write_shading_object(vl_binary_buf& buffer, pdf_pageobject_shading* object) {
  // "sh" fills the whole current clip area and takes no path. The "q" and "Q" keep the matrix from
  // reaching later objects.
  put(buffer, "q ");
  put_matrix(buffer, object->matrix);
  put(buffer, " cm ");
  put_name(buffer, object_name.view());
  put(buffer, " sh Q\n");
}

void pdf_content_generator::write_form_object(vl_binary_buf& buffer, pdf_pageobject_form* object) {
  put(buffer, "q ");
  put_matrix(buffer, object->matrix);
  put(buffer, " cm ");
  put_name(buffer, object_name.view());
  put(buffer, " Do Q\n");
}

// ---- state writers ----------------------------------------------------------------------

vl_bytestring pdf_content_generator::get_color_operator(const pdf_color& color, bool stroke) {
  // Returns the finished operator text, such as "/DeviceRGB cs 1 0 0 scn " for a red fill, or an
  // empty string if there is no colour to express. Putting an empty string changes nothing, so the
  // colour set before stays in force.
  pdf_colorspace* space = color.space;
  if (!space || !color.buffer) return vl_bytestring();
  vl_binary_buf text;
  vl_bytestring name;
  pdf_colorspace_ext* ext = pdf_colorspace_cast(space);
  if (ext && ext->array) {
    name = name_resource(ext->array, "ColorSpace");
  }
  if (name.is_empty()) {
    // Device families by name; a space without a listable object falls back
    // to the device space of its component count rather than "/ cs".
    int32_t family = space->family;
    // The fallback goes by component count alone: a space with 3 components is written as
    // DeviceRGB. A count such as 2 has no device space, so the function then returns an empty
    // string.
    if (family != pdf_colorspace::family_device_gray && family != pdf_colorspace::family_device_rgb &&
        family != pdf_colorspace::family_device_cmyk && family != pdf_colorspace::family_pattern) {
      family = space->components == 1   ? pdf_colorspace::family_device_gray
               : space->components == 3 ? pdf_colorspace::family_device_rgb
               : space->components == 4 ? pdf_colorspace::family_device_cmyk
                                        : 0;
    }
    switch (family) {
      case pdf_colorspace::family_device_gray:
        name = vl_bytestring("DeviceGray");
        break;
      case pdf_colorspace::family_device_rgb:
        name = vl_bytestring("DeviceRGB");
        break;
      case pdf_colorspace::family_device_cmyk:
        name = vl_bytestring("DeviceCMYK");
        break;
      case pdf_colorspace::family_pattern:
        name = vl_bytestring("Pattern");
        break;
      default:
        return vl_bytestring();  // nothing the stream could name
    }
  }
  put_name(text, name.view());
  put(text, stroke ? " CS " : " cs ");
  if (space->family == pdf_colorspace::family_pattern) {
    const auto* record = static_cast<const pdf_pattern_color_record*>(color.buffer);
    const pdf_content_generator_hooks& hooks = pdf_get_content_generator_hooks();
    pdf_object* source =
        record->pattern && hooks.pattern_object ? hooks.pattern_object(record->pattern) : nullptr;
    vl_bytestring pattern_name = name_resource(source, "Pattern");
    if (pattern_name.is_empty()) return text.get_bytestring();
    // An uncoloured pattern takes its colour from the base space, and those components precede the
    // pattern name, as in "1 0 0 /P1 scn". The second bound in the loop keeps the index within the
    // record's fixed number of components.
    pdf_colorspace_ext* base = ext ? ext->get_base() : nullptr;
    if (base && record->count > 0) {
      for (int32_t i = 0; i < base->components && i < pdf_pattern_color_record::max_components; ++i) {
        put(text, vl_bytestring::format_float(record->components[i]).view());
        put(text, " ");
      }
    }
    put_name(text, pattern_name.view());
    put(text, " ");
  } else {
    // For all spaces other than Pattern the buffer is a plain float array with one value per
    // component; a pattern colour keeps a pdf_pattern_color_record there instead, so the family
    // has to be tested before the cast.
    const auto* values = static_cast<const float*>(color.buffer);
    for (int32_t i = 0; i < space->components; ++i) {
      put(text, vl_bytestring::format_float(values[i]).view());
      put(text, " ");
    }
  }
  put(text, stroke ? "SCN " : "scn ");
  return text.get_bytestring();
}

// The scheme is shared with the graph, text and general state writers. The same record again, or
// none, prints nothing; without a tracked record everything is printed; otherwise only fields that
// differ are. The object's record then becomes the tracked one.
void pdf_content_generator::write_color_state(vl_binary_buf& buffer, const pdf_colorstate_ref& record) {
  const pdf_colorstate_holder* own = record.get();
  if (!own || own == color_state.get()) return;
  const pdf_colorstate_data* tracked = color_state ? color_state->colors : nullptr;
  if (own->colors) {
    if (!tracked || !tracked->fill.equals(own->colors->fill)) {
      put(buffer, get_color_operator(own->colors->fill, false).view());
    }
    if (!tracked || !tracked->stroke.equals(own->colors->stroke)) {
      put(buffer, get_color_operator(own->colors->stroke, true).view());
    }
  }
  color_state.assign(record);
}

void pdf_content_generator::write_graph_state(vl_binary_buf& buffer, const pdf_graphic_state_ref& record) {
  const pdf_graphic_state_data* own = record.get();
  const pdf_graphic_state_data* tracked = graph_state.get();
  if (!own || own == tracked) return;
  if (!tracked || tracked->line_cap != own->line_cap) {
    put_int(buffer, own->line_cap);
    put(buffer, " J ");
  }
  bool dash_differs =
      !tracked || tracked->dash_count != own->dash_count || tracked->dash_phase != own->dash_phase;
  // Reached only when a tracked record exists and has the same dash count, so both arrays can be
  // compared over that length.
  if (!dash_differs && own->dash_count != 0 &&
      std::memcmp(tracked->dash_array, own->dash_array,
                  sizeof(float) * static_cast<size_t>(own->dash_count)) != 0) {
    dash_differs = true;
  }
  if (dash_differs) {
    // A dash count of 0 still has to be written: "[] 0 d" is how a solid line is restored after a
    // dashed one.
    put(buffer, "[");
    for (int32_t i = 0; i < own->dash_count; ++i) {
      put_float(buffer, own->dash_array[i]);
      put(buffer, " ");
    }
    put(buffer, "] ");
    put_float(buffer, own->dash_phase);
    put(buffer, " d ");
  }
  if (!tracked || tracked->line_join != own->line_join) {
    put_int(buffer, own->line_join);
    put(buffer, " j ");
  }
  if (!tracked || tracked->line_width != own->line_width) {
    put_float(buffer, own->line_width);
    put(buffer, " w ");
  }
  if (!tracked || tracked->miter_limit != own->miter_limit) {
    put_float(buffer, own->miter_limit);
    put(buffer, " M ");
  }
  graph_state.assign(record);
}

void pdf_content_generator::write_text_state(vl_binary_buf& buffer, pdf_pageobject* object, bool as_clip) {
  const pdf_textstate_data* own = object->text_state.get();
  const pdf_textstate_data* tracked = text_state.get();
  if (!own || own == tracked) return;
  if (own->font && (!tracked || tracked->font != own->font || tracked->font_size != own->font_size)) {
    vl_bytestring name = font_name;
    // prepare_object normally supplies the name for a text object. Other objects can carry a text
    // state with a font too, and for those the font is named here.
    if (name.is_empty()) name = name_font_resource(own->font->get_font_dict());
    if (!name.is_empty()) {
      put_name(buffer, name.view());
      put(buffer, " ");
      put_float(buffer, own->font_size);
      put(buffer, " Tf ");
    }
  }
  if (!tracked || tracked->char_space != own->char_space) {
    put_float(buffer, own->char_space);
    put(buffer, " Tc ");
  }
  if (!tracked || tracked->word_space != own->word_space) {
    put_float(buffer, own->word_space);
    put(buffer, " Tw ");
  }
  // "Tm" is valid only inside a text block, so it is limited to text objects and clip texts.
  // Values are put back into a, b, c, d order. With a ctm that is not plain, write_text_object
  // prints the "Tm" instead.
  if ((last_object_kind == 1 || as_clip) && plain_stroke_matrix(own)) {
    const float values[4] = {own->matrix[0], own->matrix[2], own->matrix[1], own->matrix[3]};
    for (int32_t i = 0; i < 4; ++i) {
      put_float(buffer, values[i]);
      put(buffer, i < 3 ? " " : " 0 0 Tm ");
    }
    text_x = 0;
    text_y = 0;
  }
  if (!as_clip && (!tracked || tracked->render_mode != own->render_mode)) {
    int32_t mode = own->render_mode;
    // Modes 4 to 7 are modes 0 to 3 plus adding the text to the clip. Only the painting part is
    // kept, so 6 becomes 2 and 7 becomes 3; clipping by text is written separately by
    // write_clip_path.
    if (mode >= 4 && mode <= 7) mode -= 4;
    put_int(buffer, mode);
    put(buffer, " Tr ");
  }
  text_state.assign(object->text_state);
}

void pdf_content_generator::write_general_state(vl_binary_buf& buffer, const pdf_generalstate_ref& record) {
  const pdf_generalstate_data* own = record.get();
  const pdf_generalstate_data* tracked = general_state.get();
  if (!own || own == tracked) return;
  if (!tracked || tracked->rendering_intent != own->rendering_intent) {
    const int32_t intent =
        own->rendering_intent >= 0 && own->rendering_intent < 4 ? own->rendering_intent : 0;
    put_name(buffer, intent_names[intent]);
    put(buffer, " ri ");
  }
  if (!tracked || tracked->flatness != own->flatness) {
    put_float(buffer, own->flatness);
    put(buffer, " i ");
  }
  vl_bytestring name = get_extgstate_name(tracked, own);
  if (!name.is_empty()) {
    // A soft mask is placed by the matrix in force when "gs" runs, so the state's matrix is set
    // just for that operator and then undone by its inverse. A "q" and "Q" pair would not do,
    // because the "Q" would also take back the "gs".
    const bool placed = !own->matrix.is_identity();
    if (placed) {
      put(buffer, " ");
      put_matrix(buffer, own->matrix);
      put(buffer, " cm ");
    }
    put_name(buffer, name.view());
    put(buffer, " gs ");
    if (placed) {
      put(buffer, " ");
      put_matrix(buffer, own->matrix.get_inverse());
      put(buffer, " cm ");
    }
  }
  general_state.assign(record);
}

// A missing value counts as "None", while a reference that leads to no object does not.
bool pdf_content_generator::is_none_name(const pdf_object* object) {
  if (!object) return true;
  const pdf_object* direct = pdf_object::get_direct(object);
  return direct && direct->type == pdf_type_name &&
         static_cast<const pdf_object_name*>(direct)->name.equal("None");
}

// Without a previous state every row counts as different, so a full entry is needed after a reset.
// The blend mode comparison is bounded because the field is a fixed array, and soft masks are
// compared by pointer only.
int32_t pdf_content_generator::extgstate_key_differs(int32_t row, const pdf_generalstate_data* previous,
                                                     const pdf_generalstate_data* state) {
  if (!previous) return 1;
  switch (row) {
    case 0:
      return std::strncmp(previous->blend_mode, state->blend_mode, sizeof state->blend_mode) != 0;
    case 1:
      return previous->soft_mask != state->soft_mask;
    case 2:
      return previous->stroke_alpha != state->stroke_alpha;
    case 3:
      return previous->fill_alpha != state->fill_alpha;
    case 4:
      return previous->alpha_is_shape != state->alpha_is_shape;
    default:
      return 0;
  }
}

// Makes a new object for one table row, which the caller has to store or destroy. Null means that
// memory ran out or that the row has no value.
pdf_object* pdf_content_generator::extgstate_key_value(int32_t row, const pdf_generalstate_data* state) {
  switch (row) {
    case 0: {
      const size_t n = strnlen(state->blend_mode, sizeof state->blend_mode);
      return pdf_new_name(vl_bytestring(vl_bytestring_view(state->blend_mode, static_cast<int32_t>(n))));
    }
    case 1:
      // The entry gets its own copy, so the state keeps its mask. Without a mask "None" is written
      // explicitly, since leaving the key out would keep an earlier mask active.
      if (state->soft_mask) return pdf_object::clone(pdf_object::get_dict(state->soft_mask), false);
      return pdf_new_name(vl_bytestring("None"));
    case 2:
      return vl_new<pdf_object_number>(state->stroke_alpha);
    case 3:
      return vl_new<pdf_object_number>(state->fill_alpha);
    case 4:
      return pdf_new_boolean(state->alpha_is_shape != 0);
    default:
      return nullptr;
  }
}

// An existing entry can be reused if it passes two checks: its handled keys agree with the wanted
// state, and it holds each key that changed. If only the fill alpha changed, to 0.5, an entry with
// ca 0.5 fits, an empty one fails the second check, and one that also has a different CA fails the
// first.
bool pdf_content_generator::extgstate_matches(const pdf_object_dictionary* dict,
                                              const pdf_generalstate_data* previous,
                                              const pdf_generalstate_data* state) {
  int32_t position = pdf_object_dictionary::get_start_position(dict);
  while (position) {
    vl_bytestring_view key;
    pdf_object* raw = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, raw);
    if (key == vl_bytestring_view("Type")) continue;
    const int32_t row = row_of_key(key);
    // An unlisted key would make "gs" set something this code does not track, so the entry is
    // refused.
    if (row < 0) return false;
    if (!pdf_extgstate_key_table[row].handled) continue;
    pdf_object* value = pdf_object::get_direct(raw);
    switch (row) {
      case 0: {
        const size_t n = strnlen(state->blend_mode, sizeof state->blend_mode);
        if (!(pdf_object::get_string(value).view() ==
              vl_bytestring_view(state->blend_mode, static_cast<int32_t>(n)))) {
          return false;
        }
        break;
      }
      case 1: {
        pdf_object* mask = state->soft_mask;
        // Three ways to agree: the same object, equal content, or no mask on either side, where a
        // missing value and the name "None" mean the same.
        const bool value_none = !value || is_none_name(value);
        bool agree = value == mask;
        if (!agree && value && mask && !value_none) agree = pdf_object::is_identical(value, mask);
        if (!agree && value_none && !mask) agree = true;
        if (!agree) return false;
        break;
      }
      case 2:
        if (pdf_object::get_number(value) != state->stroke_alpha) return false;
        break;
      case 3:
        if (pdf_object::get_number(value) != state->fill_alpha) return false;
        break;
      case 4:
        if (pdf_object::get_integer(value) != state->alpha_is_shape) return false;
        break;
      default:
        break;
    }
  }
  for (int32_t row = 0; row < pdf_extgstate_handled_rows; ++row) {
    if (extgstate_key_differs(row, previous, state) &&
        !pdf_object_dictionary::key_exist(dict, pdf_extgstate_key_table[row].key)) {
      return false;
    }
  }
  return true;
}

pdf_object_dictionary* pdf_content_generator::get_extgstate_dict() {
  if (!holder->document) return nullptr;
  if (!holder->resources) {
    // Listed the way every other resource creates the dictionary.
    pdf_object_dictionary* fresh = pdf_new_dictionary();
    // Until the document has given it a number the new dictionary belongs to nobody else, so it is
    // destroyed here on failure. Afterwards it is the document's.
    if (!fresh || holder->document->add_indirect_object(fresh) == 0) {
      pdf_object::destroy(fresh);
      return nullptr;
    }
    holder->resources = fresh;
    if (!holder->page_resources && !holder->form_stream) holder->page_resources = fresh;
    if (!pdf_object_dictionary::set_at_reference(holder->dictionary, "Resources", holder->document,
                                                 fresh->objnum)) {
      return nullptr;
    }
  }
  pdf_object* entry = pdf_object_dictionary::get_element_value(holder->resources, "ExtGState");
  pdf_object_dictionary* dict =
      entry && (entry->type == pdf_type_dictionary || entry->type == pdf_type_stream)
          ? pdf_object::get_dict(entry)
          : nullptr;
  if (dict) return dict;
  dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  if (!pdf_object_dictionary::set_at(holder->resources, "ExtGState", dict)) return nullptr;
  return dict;
}

// Gives the name of an ExtGState entry that leads from the previous state to the new one, reusing
// an entry or adding one. An empty name means that no "gs" is needed, or that something failed, in
// which case failed is set.
vl_bytestring pdf_content_generator::get_extgstate_name(const pdf_generalstate_data* previous,
                                                        const pdf_generalstate_data* state) {
  bool any = false;
  for (int32_t row = 0; row < pdf_extgstate_handled_rows; ++row)
    any = any || extgstate_key_differs(row, previous, state);
  if (!any) return vl_bytestring();
  pdf_object_dictionary* ext_dict = holder ? get_extgstate_dict() : nullptr;
  if (!ext_dict) {
    failed = true;
    return vl_bytestring();
  }
  const int32_t object_count = holder->get_object_count();
  // The search walks through the whole ExtGState dictionary at every state change. Above the
  // object limit it is skipped, and each change gets a new entry even if an equal one exists.
  if (object_count <= pdf_page_objects::many_objects) {
    int32_t position = pdf_object_dictionary::get_start_position(ext_dict);
    while (position) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(ext_dict, position, key, value);
      pdf_object* direct = value;
      if (value && value->type == pdf_type_reference) {
        const auto* ref = static_cast<const pdf_object_reference*>(value);
        direct = holder->document->get_indirect_object(ref->ref_objnum);
      }
      if (!direct || (direct->type != pdf_type_dictionary && direct->type != pdf_type_stream)) continue;
      if (extgstate_matches(pdf_object::get_dict(direct), previous, state)) return vl_bytestring(key);
    }
  }
  vl_bytestring name;
  // The allocator is created once and stays with the holder, so later calls use it as well. If it
  // cannot be created, the counting loop below does the job.
  if (!holder->resource_names && object_count > pdf_page_objects::many_objects) {
    holder->resource_names = vl_new<pdf_resource_name_allocator>();
  }
  if (holder->resource_names) {
    name = holder->resource_names->next_name(ext_dict, "ExtGState");
  } else {
    // Tries E1, E2 and so on until a key is free; with E1 and E2 taken the result is E3.
    for (int32_t n = 1; n > 0; ++n) {
      if (!name.format("%c%d", 'E', n)) break;
      if (!pdf_object_dictionary::key_exist(ext_dict, name.view())) break;
    }
  }
  if (name.is_empty()) {
    failed = true;
    return vl_bytestring();
  }
  pdf_object_dictionary* fresh = pdf_new_dictionary();
  if (!fresh) {
    failed = true;
    return vl_bytestring();
  }
  // Only rows that differ go into the new entry, because "gs" leaves parameters without a key as
  // they are.
  for (int32_t row = 0; row < pdf_extgstate_handled_rows; ++row) {
    if (!extgstate_key_differs(row, previous, state)) continue;
    pdf_object* value = extgstate_key_value(row, state);
    // A value that could not be stored still belongs to this function, so it is destroyed
    // separately from the dictionary.
    if (!value || !pdf_object_dictionary::set_at(fresh, pdf_extgstate_key_table[row].key, value)) {
      pdf_object::destroy(value);
      pdf_object::destroy(fresh);
      failed = true;
      return vl_bytestring();
    }
  }
  if (holder->document->add_indirect_object(fresh) == 0) {
    pdf_object::destroy(fresh);
    failed = true;
    return vl_bytestring();
  }
  holder->document->make_objects_indirect(fresh, false, false);
  // The document has owned the new dictionary since it received its number, so a failure here does
  // not destroy it.
  if (!pdf_object_dictionary::set_at_reference(ext_dict, name.view(), holder->document, fresh->objnum)) {
    failed = true;
    return vl_bytestring();
  }
  return name;
}

// Marks nest like a stack, so only the common outer part can stay open. Going from A, B, C to A, D
// leaves A open, writes "EMC" twice and then opens D. An object without marks closes all that are
// open.
void pdf_content_generator::write_content_marks(vl_binary_buf& buffer, const pdf_contentmark_ref& record) {
  const pdf_contentmark_data* own = record.get();
  const pdf_contentmark_data* tracked = content_marks.get();
  if (own == tracked) return;
  const int32_t own_count = own ? own->count : 0;
  const int32_t tracked_count = tracked ? tracked->count : 0;
  int32_t prefix = 0;
  while (prefix < own_count && prefix < tracked_count) {
    const pdf_contentmark_item& a = own->items[prefix];
    const pdf_contentmark_item& b = tracked->items[prefix];
    // Two marks count as the same if tag and kind agree and, depending on the kind, the dictionary
    // pointer or the MCID does. Equal dictionaries in separate objects are treated as different
    // marks.
    if (!(a.tag.view() == b.tag.view()) || a.kind != b.kind) break;
    if ((a.kind == 1 || a.kind == 2) && a.dict != b.dict) break;
    if (a.kind == 3 && a.mcid != b.mcid) break;
    ++prefix;
  }
  for (int32_t i = prefix; i < tracked_count; ++i) put(buffer, "EMC ");
  for (int32_t i = prefix; i < own_count; ++i) {
    const pdf_contentmark_item& item = own->items[i];
    put_name(buffer, item.tag.view());
    put(buffer, " ");
    switch (item.kind) {
      case 1: {
        vl_bytestring name = name_resource(item.dict, "Properties");
        if (name.is_empty()) {
          // Nothing to refer to: keep the sequence balanced without properties.
          put(buffer, "BMC ");
        } else {
          put_name(buffer, name.view());
          put(buffer, " BDC ");
        }
        break;
      }
      case 2: {
        // The result of the call is not available here, so growth of the buffer is the sign of
        // success: even an empty dictionary would have added some bytes.
        const uint32_t before = buffer.size;
        pdf_write_object_text(buffer, item.dict);
        if (buffer.size == before) failed = true;
        put(buffer, " BDC ");
        break;
      }
      case 3:
        // With the tag P and an mcid of 3 the whole mark reads "/P <</MCID 3>> BDC".
        put(buffer, "<</MCID ");
        put_int(buffer, item.mcid);
        put(buffer, ">> BDC ");
        break;
      default:
        put(buffer, "BMC ");
        break;
    }
  }
  // Kept for the next object's comparison, and for write_objects, which closes whatever is still
  // open after the last one.
  content_marks.assign(record);
}
