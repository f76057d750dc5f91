/*
 * Writes laid-out variable text and widget borders as content-stream operators, reads colours from
 * default appearance strings and arrays, and finds out whether an appearance stream is referenced
 * more than once. Text goes from the layout's iterator through pdf_generate_vt_text_stream, which
 * asks the font map for resource names and character codes. The sharing test runs the widget walk
 * and, for each widget reached, the walk over its appearance entries; both report through a
 * callback and a context pointer.
 */
#include "engine/form/pdf_vt_writers.h"

#include <initializer_list>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_vt_fontmap.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_simple_parser.h"

void pdf_append_number_row(vl_binary_buf& out, std::initializer_list<float> numbers, const char* literal) {
  bool first = true;
  for (float n : numbers) {
    if (!first) out.append_byte(' ');
    out.append_float(n);
    first = false;
  }
  out.append_view(literal);
}

void pdf_append_bytes(vl_binary_buf& out, const vl_bytestring& bytes) { out.append_view(bytes.view()); }

namespace {

bool same_point(const vl_float_point& a, const vl_float_point& b) {
  return pdf_vt_float_equal(a.x, b.x) && pdf_vt_float_equal(a.y, b.y);
}

// Td moves relative to the start of the current text line, so previous keeps the absolute position
// last written. From (10, 700) to (10, 686) the operands are 0 and -14. When a move is skipped
// previous stays as it was, so small differences are not lost but count in the next move.
void append_move(vl_binary_buf& out, vl_float_point& previous, const vl_float_point& to) {
  if (same_point(previous, to)) return;
  pdf_append_number_row(out, {to.x - previous.x, to.y - previous.y}, " Td\n");
  previous = to;
}

}  // namespace

vl_bytestring pdf_vt_font_select_stream(pdfi_vt_fontmapper* map, int32_t font_index, float size) {
  if (!map) return vl_bytestring();
  vl_bytestring name;
  map->get_font_alias(name, font_index);
  // The alias is a dictionary key; in content it is written in name syntax.
  return CVLE_EditStreams::GetFontSelectStream(pdf_name_encode(name).view(), size);
}

vl_bytestring pdf_vt_get_word_string(pdfi_vt_fontmapper* map, int32_t font_index, char32_t ch,
                                     char16_t substitute_char) {
  vl_bytestring out;
  // A substitute replaces the character whatever it is, and only its low byte is written, without
  // asking the map for a font.
  if (substitute_char != 0) {
    const char byte = static_cast<char>(substitute_char & 0xFF);
    (void)out.assign_view(vl_bytestring_view(&byte, 1));
    return out;
  }
  pdf_font* font = map ? map->get_font(font_index) : nullptr;
  if (!font) return out;
  const vl_bytestring_view base = font->get_base_font().view();
  // These two fonts take the low byte of the character as the code itself: U+F0B7 is written as
  // byte 0xB7.
  if (base == vl_bytestring_view("Symbol") || base == vl_bytestring_view("ZapfDingbats")) {
    const char byte = static_cast<char>(ch & 0xFF);
    (void)out.assign_view(vl_bytestring_view(&byte, 1));
    return out;
  }
  // Only a character no face shows reaches a font without a code for it
  // (the font map gives every other one a face that has it): code 0, the
  // font's missing glyph, stands for it.
  const int32_t code = font->char_code_from_unicode(ch);
  font->append_char(out, code == -1 ? 0u : static_cast<uint32_t>(code));
  return out;
}

// In continuous mode pending gathers the codes of one font, flush turns them into one show
// operator in line_text, and line_text joins result when the line changes. Otherwise each word is
// shown by its own operator directly in result, after a move if its position differs.
vl_bytestring pdf_generate_vt_text_stream(pdfi_vt_fontmapper* map, pdf_vt_iterator* iterator,
                                          const vl_float_point& offset, bool continuous, char16_t substitute_char,
                                          const pdf_vt_range* range) {
  if (!iterator || !iterator->owner) return vl_bytestring();
  pdf_vt* vt = iterator->owner;
  vl_binary_buf result;
  vl_binary_buf line_text;
  vl_binary_buf pending;
  vl_float_point previous;
  // No font is selected yet; -1 differs from the indexes of real fonts, so the first word with one
  // writes a font selection.
  int32_t current_font = -1;
  // A range is walked between the canonical places of its indexes, the ones
  // the forward walk passes through.
  pdf_vt_place place = range ? vt->index_to_place(vt->place_to_index(range->begin)) : vt->index_to_place(0);
  pdf_vt_place previous_place;
  bool have_previous_place = false;
  iterator->set_place(place);
  // The loop steps before it reads, so the word at the starting place is left out and the one at
  // the end place is included.
  const pdf_vt_place end = range ? vt->index_to_place(vt->place_to_index(range->end)) : vt->get_end_place();

  // Spacing and scaling of the layout, once before the first string.
  bool spacing_written = false;
  auto show = [&](vl_binary_buf& out, vl_bytestring_view bytes) {
    const vl_bytestring shown = CVLE_EditStreams::GetShowTextStream(bytes);
    if (shown.is_empty()) return;
    if (!spacing_written) {
      spacing_written = true;
      // 0 and 100 are the PDF defaults for Tc and Tz, so those values need no operator.
      if (vt->char_space != 0) pdf_append_number_row(out, {vt->char_space}, " Tc\n");
      if (vt->horizontal_scale != 100) pdf_append_number_row(out, {float(vt->horizontal_scale)}, " Tz\n");
    }
    pdf_append_bytes(out, shown);
  };
  auto flush = [&]() {
    if (pending.size == 0) return;
    show(line_text, vl_bytestring_view(pending.data, int32_t(pending.size)));
    pending.clear();
  };

  // Each step moves forward (the iterator's place is advanced), so the walk
  // ends at the end place; the step cap only guards a place that no longer
  // moves.
  int32_t steps_left = vt->get_total_chars() + 4 * (vt->get_section_count() + 1) + 16;
  // With 10 characters in one section of two lines the cap is 10 + 8 + 16 + 2 = 36 steps.
  for (int32_t s = 0; s < vt->get_section_count(); ++s) steps_left += vt->get_section(s)->get_line_count();
  while (place < end && steps_left-- > 0) {
    const pdf_vt_place next = vt->get_next_place(place);
    if (next == place) break;
    place = next;
    iterator->set_place(place);
    pdf_vt_word_desc word;
    const bool has_word = iterator->get_word(word);
    if (continuous) {
      if (!have_previous_place || place.section != previous_place.section || place.line != previous_place.line) {
        // Flushed first because pending still belongs to the line being closed; line_text then
        // holds the rest of that line and can move to result.
        flush();
        result.append_bytes(line_text.data, line_text.size);
        line_text.clear();
        vl_float_point start;
        if (has_word) {
          start = {word.x + offset.x, word.y + offset.y};
        } else {
          // When the place that opens the line has no word, the line's own position is used.
          pdf_vt_line_desc line;
          (void)iterator->get_line(line);
          start = {line.x + offset.x, line.y + offset.y};
        }
        append_move(line_text, previous, start);
      }
      if (has_word && !word.pair_tail) {
        if (word.font_index != current_font) {
          // The gathered codes belong to the previous font and must be shown before the selection
          // changes it.
          flush();
          pdf_append_bytes(line_text, pdf_vt_font_select_stream(map, word.font_index, word.font_size));
          current_font = word.font_index;
        }
        pdf_append_bytes(pending, pdf_vt_get_word_string(map, current_font, word.code, substitute_char));
      }
    } else if (has_word && !word.pair_tail) {
      append_move(result, previous, {word.x + offset.x, word.y + offset.y});
      if (word.font_index != current_font) {
        pdf_append_bytes(result, pdf_vt_font_select_stream(map, word.font_index, word.font_size));
        current_font = word.font_index;
      }
      show(result, pdf_vt_get_word_string(map, current_font, word.code, substitute_char).view());
    }
    previous_place = place;
    have_previous_place = true;
  }
  if (continuous) {
    // No line change follows the last line, so it is moved to result here.
    flush();
    result.append_bytes(line_text.data, line_text.size);
  }
  return result.get_bytestring();
}

vl_bytestring pdf_generate_border_stream(const vl_float_rect& rect, float width, const CPDW_Color& border,
                                         const CPDW_Color& left_top, const CPDW_Color& right_bottom, int32_t style,
                                         const int32_t dash[3]) {
  const CPDW_Dash pattern = dash ? CPDW_Dash{dash[0], dash[1], dash[2]} : CPDW_Dash{};
  return CPDW_CoreUtils::GetBorderOperators(rect, width, border, left_top, right_bottom, style, pattern);
}

// Takes the first operator found in the order g, rg, k, not in the order of the string. For "0 0 1
// rg" the g probe fails, rg matches with three operands, and c becomes 0, 0, 1, 0. With none of
// them the default CPDW_Color is returned.
CPDW_Color pdf_da_get_color(vl_bytestring_view da) {
  struct probe {
    const char* op;
    int32_t count;
    int32_t kind;
  };
  static constexpr probe probes[] = {
      {"g", 1, CPDW_Color::kind_gray}, {"rg", 3, CPDW_Color::kind_rgb}, {"k", 4, CPDW_Color::kind_cmyk}};
  for (const probe& p : probes) {
    pdf_simple_parser parser(da);
    if (!parser.find_tag_param(p.op, p.count)) continue;
    float c[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < p.count; ++i) c[i] = vl_atof(parser.get_word());
    return CPDW_Color(p.kind, c[0], c[1], c[2], c[3]);
  }
  return CPDW_Color();
}

// The number of entries alone selects the colour space; a count such as 0 or 2 gives the default
// CPDW_Color.
CPDW_Color pdf_color_from_array(const pdf_object_array* array) {
  const int32_t count = pdf_object_array::get_count(array);
  auto n = [&](int32_t i) { return pdf_object_array::get_number(array, i); };
  switch (count) {
    case 1:
      return CPDW_Color(CPDW_Color::kind_gray, n(0));
    case 3:
      return CPDW_Color(CPDW_Color::kind_rgb, n(0), n(1), n(2));
    case 4:
      return CPDW_Color(CPDW_Color::kind_cmyk, n(0), n(1), n(2), n(3));
    default:
      return CPDW_Color();
  }
}

namespace {

// Appearance dictionaries are small; the dictionaries one widget's walk has
// entered are kept here, so shared or cyclic entries are entered once and
// a hostile "AP" cannot make the walk long.
struct visited_dicts {
  static constexpr int32_t capacity = 64;
  const pdf_object_dictionary* items[capacity];
  int32_t count = 0;
  // False when seen before or when the set is full.
  bool enter(const pdf_object_dictionary* dict) {
    for (int32_t i = 0; i < count; ++i)
      if (items[i] == dict) return false;
    if (count == capacity) return false;
    items[count++] = dict;
    return true;
  }
};

void visit_refs_in(const pdf_object_dictionary* dict, pdf_ap_reference_visitor visit, void* context,
                   visited_dicts& visited, int32_t depth) {
  if (!dict || depth > pdf_interform::max_depth || !visited.enter(dict)) return;
  int32_t position = pdf_object_dictionary::get_start_position(dict);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, value);
    pdf_object* target = pdf_object::get_direct(value);
    if (!target) continue;
    // Reporting does not depend on the visited set, so an object named by two entries is reported
    // twice, though a dictionary is entered once. Direct objects have number 0 and are passed
    // over; streams are reported but not descended into.
    if (target->objnum) visit(target->objnum, context);
    if (target->type == pdf_type_dictionary) {
      visit_refs_in(static_cast<pdf_object_dictionary*>(target), visit, context, visited, depth + 1);
    }
  }
}

// False once the walk is to stop.
bool visit_widgets_in_tree(const pdf_field_tree_node* node, pdf_form_widget_visitor visit, void* context,
                           int32_t depth) {
  // A missing or too deep node returns true, so its siblings are still visited; false is kept for
  // a visitor that asks to stop.
  if (!node || depth > pdf_field_tree::max_depth) return true;
  // A node with a field ends the descent: its controls are visited and its children are not.
  if (node->field) {
    for (int32_t c = 0; c < node->field->count_controls(); ++c) {
      pdf_formcontrol* control = node->field->get_control(c);
      if (control && control->get_widget() && !visit(control->get_widget(), context)) return false;
    }
    return true;
  }
  for (int32_t i = 0; i < node->children.get_size(); ++i) {
    if (!visit_widgets_in_tree(node->children[i], visit, context, depth + 1)) return false;
  }
  return true;
}

// References to one object, up to more than one.
struct shared_count {
  uint32_t objnum;
  int32_t count = 0;
};

}  // namespace

void pdf_visit_ap_references(const pdf_object_dictionary* widget, pdf_ap_reference_visitor visit, void* context) {
  pdf_object* ap = widget ? pdf_object_dictionary::get_element_value(widget, "AP") : nullptr;
  if (!ap) return;
  if (ap->type == pdf_type_dictionary) {
    // The set is new for each call, so two widgets that refer to one AP dictionary each report the
    // streams in it.
    visited_dicts visited;
    visit_refs_in(static_cast<pdf_object_dictionary*>(ap), visit, context, visited, 0);
  } else if (ap->objnum) {
    visit(ap->objnum, context);
  }
}

void pdf_visit_form_widgets(pdf_interform* form, pdf_form_widget_visitor visit, void* context) {
  if (form) visit_widgets_in_tree(form->get_field_tree().get_root(), visit, context, 0);
}

// Counts references, not widgets: one widget naming the stream under two entries already makes it
// shared. Object number 0 is refused, since it marks a direct object, which no reference can name.
bool pdf_is_ap_stream_shared(pdf_interform* form, uint32_t objnum) {
  if (!form || objnum == 0) return false;
  shared_count shared{objnum};
  pdf_visit_form_widgets(
      form,
      [](pdf_object_dictionary* widget, void* context) {
        pdf_visit_ap_references(
            widget,
            [](uint32_t found, void* inner) {
              auto* counted = static_cast<shared_count*>(inner);
              if (found == counted->objnum) ++counted->count;
            },
            context);
        // Two references settle the answer, so the tree walk stops there; the current widget's own
        // entries are still walked to the end.
        return static_cast<shared_count*>(context)->count <= 1;
      },
      &shared);
  return shared.count > 1;
}
