// The text operators of the content interpreter: text state, text position
// and the text objects made by the showing operators.
#include "engine/render/pdf_content_text.h"

#include <new>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject.h"

namespace {

bool is_type3(pdf_font* font) {
  const pdf_font_ops& ops = pdf_get_font_ops();
  return font && ops.is_type3_font && ops.is_type3_font(font);
}

float font_size_of(const pdf_interpreter_state& state) {
  return state.states.text_state ? state.states.text_state->font_size : 0;
}

}  // namespace

void pdf_content_interpreter::handle_begin_text() {
  current->text_matrix = vl_matrix();
  update_text_matrix();
  // text_pos is where the next glyph goes, text_line the start of the current line that the
  // line-moving operators count from; a text object begins with both at zero.
  current->text_pos_x = current->text_pos_y = 0;
  current->text_line_x = current->text_line_y = 0;
}

void pdf_content_interpreter::handle_end_text() {
  const int32_t count = text_clips.get_size();
  if (count == 0) return;
  // Glyphs shown in a clipping mode form the clip at "ET" whatever mode is
  // current by then.
  auto** texts =
      static_cast<pdf_pageobject_text**>(vl_alloc_array(static_cast<size_t>(count), sizeof(pdf_pageobject_text*)));
  // The list holds clones made by show_text. They pass to the clip path, or are destroyed here
  // when the array cannot be allocated, so the list must be emptied either way.
  if (texts) {
    for (int32_t k = 0; k < count; ++k) texts[k] = text_clips[k];
    // The clip takes the objects; it destroys them itself when it refuses.
    static_cast<void>(current->states.clip_path.append_texts(texts, count));
    vl_free(texts);
  } else {
    for (int32_t k = 0; k < count; ++k) pdf_pageobject_destroy(text_clips[k]);
  }
  text_clips.remove_all();
}

void pdf_content_interpreter::handle_char_spacing() {
  if (pdf_textstate_data* t = current->states.text_state.get_modify()) t->char_space = get_number_operand(0);
}

void pdf_content_interpreter::handle_word_spacing() {
  if (pdf_textstate_data* t = current->states.text_state.get_modify()) t->word_space = get_number_operand(0);
}

void pdf_content_interpreter::handle_leading() { current->text_leading = get_number_operand(0); }
void pdf_content_interpreter::handle_rise() { current->text_rise = get_number_operand(0); }

void pdf_content_interpreter::handle_horz_scale() {
  if (operand_count() != 1) return;
  current->text_horz_scale = get_number_operand(0) / 100;
  update_text_matrix();
}

void pdf_content_interpreter::handle_render_mode() {
  const int32_t mode = get_integer_operand();
  if (mode < 0 || mode > 7) return;
  if (pdf_textstate_data* t = current->states.text_state.get_modify()) t->render_mode = mode;
}

void pdf_content_interpreter::handle_set_font() {
  const float size = operand_kind(0) == 2 || operand_kind(0) == 0 ? get_number_operand(0) : 0;
  pdf_textstate_data* t = current->states.text_state.get_modify();
  if (!t) return;
  // The size is stored before the font is looked up, so it takes effect even when no font is found
  // and the earlier font stays.
  t->font_size = size;
  pdf_font* font = find_font(get_string_operand(1));
  if (font) {
    // find_font may not touch the text state, but get the record again in
    // case it was shared meanwhile.
    if (pdf_textstate_data* again = current->states.text_state.get_modify()) again->font = font;
  }
}

pdf_font* pdf_content_interpreter::find_font(const vl_bytestring& name) {
  const pdf_font_ops& ops = pdf_get_font_ops();
  pdf_object_dictionary* dict = pdf_as_dictionary(find_resource("Font", name));
  if (!dict) {
    // The flag is passed on with the metrics of a glyph procedure when the content parser
    // finishes; a stock font stands in if there is one.
    resource_missing = 1;
    return ops.get_stock_font ? ops.get_stock_font(document, "Helvetica") : nullptr;
  }
  // The loader goes through the document's font cache (under its lock).
  pdf_font* font = ops.load_font ? ops.load_font(document, dict) : nullptr;
  if (font && is_type3(font) && ops.set_type3_resources) ops.set_type3_resources(font, resources);
  return font;
}

void pdf_content_interpreter::handle_move_text() {
  // The move counts from the start of the line, not from the end of the text shown: from (72,
  // 700), "0 -14 Td" leads to (72, 686) however long the line was.
  current->text_line_x += get_number_operand(1);
  current->text_line_y += get_number_operand(0);
  current->text_pos_x = current->text_line_x;
  current->text_pos_y = current->text_line_y;
}

void pdf_content_interpreter::handle_move_text_leading() {
  handle_move_text();
  // The leading is the vertical move with its sign turned: "0 -14 TD" sets 14, and the next line
  // then goes down by another 14.
  current->text_leading = -get_number_operand(0);
}

void pdf_content_interpreter::handle_next_line() {
  current->text_line_y -= current->text_leading;
  current->text_pos_x = current->text_line_x;
  current->text_pos_y = current->text_line_y;
}

void pdf_content_interpreter::handle_text_matrix() {
  // Operands are counted back from the last one: in "1 0 0 1 72 700 Tm" index 5 is the first 1 and
  // index 0 is 700.
  current->text_matrix = vl_matrix(get_number_operand(5), get_number_operand(4), get_number_operand(3),
                                   get_number_operand(2), get_number_operand(1), get_number_operand(0));
  update_text_matrix();
  // The new origin lies in the matrix itself, so both positions restart at zero.
  current->text_pos_x = current->text_pos_y = 0;
  current->text_line_x = current->text_line_y = 0;
}

void pdf_content_interpreter::handle_show_text() {
  vl_bytestring text = get_string_operand(0);
  if (text.is_empty()) return;
  show_text(&text, nullptr, 1, 0);
}

void pdf_content_interpreter::handle_next_line_show() {
  handle_next_line();
  handle_show_text();
}

void pdf_content_interpreter::handle_next_line_show_spacing() {
  if (pdf_textstate_data* t = current->states.text_state.get_modify()) {
    // The string is operand 0, so the spacings before it are 2 and 1. They must be set before it
    // is shown, and they stay in force afterwards.
    t->word_space = get_number_operand(2);
    t->char_space = get_number_operand(1);
  }
  handle_next_line_show();
}

void pdf_content_interpreter::handle_show_text_array() {
  pdf_object_array* array = pdf_as_array(pdf_object::get_direct(get_object_operand(0)));
  if (!array) return;
  const int32_t n = pdf_object_array::get_count(array);
  int32_t strings = 0;
  for (int32_t i = 0; i < n; ++i) {
    pdf_object* e = pdf_object_array::get_element_value(array, i);
    if (e && e->type == pdf_type_string) ++strings;
  }
  const float size = font_size_of(*current);
  const float scale = current->text_horz_scale;
  if (strings == 0) {
    // Numbers alone move the position, scaled horizontally like any other
    // text-space displacement.
    for (int32_t i = 0; i < n; ++i) {
      pdf_object* e = pdf_object_array::get_element_value(array, i);
      const float value = e && e->type == pdf_type_number ? pdf_object::get_number(e) : 0;
      // Positive numbers move back: 250 at size 12 and scale 1 changes the position by -3.
      current->text_pos_x -= value * size / 1000 * scale;
    }
    return;
  }
  auto* texts = static_cast<vl_bytestring*>(vl_alloc_array(static_cast<size_t>(strings), sizeof(vl_bytestring)));
  auto* kern = static_cast<float*>(vl_alloc_array(static_cast<size_t>(strings), sizeof(float)));
  if (!texts || !kern) {
    vl_free(texts);
    vl_free(kern);
    return;
  }
  // The array is raw memory; the strings must be constructed before the assignments below, and all
  // of them destroyed at the end, also those left unused because a string was empty.
  for (int32_t k = 0; k < strings; ++k) new (&texts[k]) vl_bytestring();
  int32_t k = 0;
  float initial = 0;
  for (int32_t i = 0; i < n; ++i) {
    pdf_object* e = pdf_object_array::get_element_value(array, i);
    if (e && e->type == pdf_type_string) {
      vl_bytestring s = pdf_object::get_string(e);
      if (s.is_empty()) continue;
      texts[k] = s;
      kern[k] = 0;
      ++k;
      continue;
    }
    const float value = e && e->type == pdf_type_number ? pdf_object::get_number(e) : 0;
    // Adjacent numbers add up on the string before them, or on initial when none is kept yet: [5
    // (A) 120 30 (B) -50] gives initial 5 and kern 150 and -50.
    if (k > 0)
      kern[k - 1] += value;
    else
      initial += value;
  }
  show_text(texts, kern, k, initial);
  for (int32_t j = 0; j < strings; ++j) texts[j].~vl_bytestring();
  vl_free(texts);
  vl_free(kern);
}

void pdf_content_interpreter::show_text(const vl_bytestring* strings, const float* kern, int32_t count,
                                        float initial) {
  const float size = font_size_of(*current);
  const float scale = current->text_horz_scale;
  // Applied before the early return, so the position moves even without a font or a non-empty
  // string.
  if (initial != 0) current->text_pos_x -= initial * size / 1000 * scale;
  pdf_textstate_data* ts = current->states.text_state.get();
  if (count <= 0 || !ts || !ts->font) return;
  // For Type 3 fonts the mode is taken as 0, which rules out both the stroking and the clipping
  // branch below.
  const int32_t mode = is_type3(ts->font) ? 0 : ts->render_mode;

  auto* text = vl_new<pdf_pageobject_text>();
  if (!text) return;
  last_text = text;
  apply_states(text, true, true, true);
  // These are the modes that stroke the outline; the text records the matrix in force now, in the
  // order a, c, b, d.
  if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
    if (pdf_textstate_data* own = text->text_state.get_modify()) {
      own->ctm[0] = current->ctm.a;
      own->ctm[1] = current->ctm.c;
      own->ctm[2] = current->ctm.b;
      own->ctm[3] = current->ctm.d;
    }
  }
  if (!text->set_segments(strings, kern, count)) {
    last_text = nullptr;
    pdf_pageobject_destroy(text);
    return;
  }
  float x = current->text_pos_x;
  // The rise shifts only this object's origin; text_pos_y stays as it is, so later text is not
  // raised twice.
  float y = current->text_pos_y + current->text_rise;
  current->text_matrix.transform_point(x, y);
  current->ctm.transform_point(x, y);
  text->origin_x = x;
  text->origin_y = y;
  float dx = 0;
  float dy = 0;
  text->calc_char_positions(scale, &dx, &dy, level, text_metrics);
  current->text_pos_x += dx;
  current->text_pos_y += dy;
  if (mode >= 4) {
    // Modes 4 to 7 also add to the clip formed at the end of the text. The clip needs a clone,
    // because the original goes to the holder.
    if (pdf_pageobject* copy = text->clone()) {
      if (!text_clips.add(static_cast<pdf_pageobject_text*>(copy))) pdf_pageobject_destroy(copy);
    }
  }
  if (!holder || !holder->objects.add_tail(text)) {
    if (last_text == text) last_text = nullptr;
    pdf_pageobject_destroy(text);
  }
  // The number after the last string is applied to the position here: 200 at size 10 and scale 1
  // gives -2.
  if (kern && kern[count - 1] != 0) current->text_pos_x -= kern[count - 1] * size / 1000 * scale;
}
