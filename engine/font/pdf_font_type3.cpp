/*
 * Turns glyph procedures into cached records with a width and a box in thousandths of text space.
 * load_font reads the font-wide tables first; load_char then parses a procedure on demand, with
 * the new record as the thread's current glyph so that set_d0 or set_d1 can fill it. Once the
 * parse ends, load_char applies the font matrix to those raw values and stores the record. The
 * width and box getters both go through load_char, so asking for a measure may run a parse.
 */
#include "engine/font/pdf_font_type3.h"

#include <cmath>

#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"

namespace {

thread_local pdf_type3_char* t_current_glyph = nullptr;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; the cast alone would truncate
// toward zero.
int32_t round_away(float v) { return static_cast<int32_t>(v > 0 ? v + 0.5f : v - 0.5f); }

// Makes a record current for the parse of its procedure; nested glyph
// parses restore the outer one.
class current_glyph_scope {
 public:
  explicit current_glyph_scope(pdf_type3_char* glyph) : previous_(t_current_glyph) { t_current_glyph = glyph; }
  ~current_glyph_scope() { t_current_glyph = previous_; }
  current_glyph_scope(const current_glyph_scope&) = delete;
  current_glyph_scope& operator=(const current_glyph_scope&) = delete;

 private:
  pdf_type3_char* previous_;
};

}  // namespace

pdf_type3_char* pdf_type3_current_glyph() { return t_current_glyph; }

pdf_type3_char::~pdf_type3_char() {
  vl_delete(form);
  vl_delete(rendered);
}

void pdf_type3_char::set_d0(float wx, float) {
  // Leaves the box untouched; load_char takes the bounds of the parsed content when the box is
  // empty.
  colored = 1;
  width = round_away(wx * 1000);
}

void pdf_type3_char::set_d1(float wx, float, float llx, float lly, float urx, float ury) {
  colored = 0;
  width = round_away(wx * 1000);
  // The rectangle takes left, top, right, bottom, so the upper y goes second. The factor of 1000
  // keeps three decimals in integers until load_char scales them.
  box = vl_rect(round_away(llx * 1000), round_away(ury * 1000), round_away(urx * 1000), round_away(lly * 1000));
}

pdf_type3_font::pdf_type3_font() = default;

pdf_type3_font::~pdf_type3_font() {
  for (pdf_type3_char*& glyph : glyph_cache) {
    vl_delete(glyph);
    glyph = nullptr;
  }
}

bool pdf_type3_font::load_font() {
  pdf_object* res = pdf_object::get_direct(pdf_object_dictionary::get_element(font_dict, "Resources"));
  if (res && res->type == pdf_type_dictionary) resources = static_cast<pdf_object_dictionary*>(res);
  float xscale = 1;
  float yscale = 1;
  if (pdf_object_array* matrix = pdf_object_dictionary::get_array(font_dict, "FontMatrix")) {
    font_matrix = pdf_object_array::get_matrix(matrix);
    // The matrix has to be read before the box and the widths, which both use these factors. With
    // a factor of 0.001, a width of 500 becomes 500 * 0.001 * 1000 = 500.
    xscale = font_matrix.a;
    yscale = font_matrix.d;
  }
  if (pdf_object_array* bbox = pdf_object_dictionary::get_array(font_dict, "FontBBox")) {
    font_box.left = round_away(pdf_object_array::get_number(bbox, 0) * xscale * 1000);
    font_box.bottom = round_away(pdf_object_array::get_number(bbox, 1) * yscale * 1000);
    font_box.right = round_away(pdf_object_array::get_number(bbox, 2) * xscale * 1000);
    font_box.top = round_away(pdf_object_array::get_number(bbox, 3) * yscale * 1000);
  }
  int32_t first = pdf_object_dictionary::get_integer(font_dict, "FirstChar");
  pdf_object_array* width_array = pdf_object_dictionary::get_array(font_dict, "Widths");
  // Codes below 0 are outside the table.
  if (width_array && first <= 255) {
    int32_t count = pdf_object_array::get_count(width_array);
    if (count > 256) count = 256;
    // Clips the array at code 255: with a first code of 32, at most 224 widths are used.
    if (first + count > 256) count = 256 - first;
    for (int32_t i = 0; i < count; ++i) {
      if (first + i < 0) continue;
      type3_widths[first + i] = round_away(pdf_object_array::get_number(width_array, i) * xscale * 1000);
    }
  }
  char_procs = pdf_object_dictionary::get_dict(font_dict, "CharProcs");
  pdf_object* enc = pdf_object_dictionary::get_element(font_dict, "Encoding");
  bool go_on = true;
  // A reference that resolves to nothing skips the encoding step altogether, which differs from
  // having no Encoding entry: that still calls load_encoding with null.
  if (enc && enc->type == pdf_type_reference && !pdf_object::get_direct(enc)) go_on = false;
  if (go_on) {
    load_encoding(enc, encoding, differences, false, false);
    if (differences) {
      for (int32_t code = 0; code < 256; ++code) {
        uint16_t unicode = differences[code].is_empty()
                               ? 0
                               : static_cast<uint16_t>(pdf_unicode_from_glyph_name(differences[code].view()));
        // load_glyph_map does nothing for these fonts, so the Unicode table is filled here. A code
        // whose name is empty or has no Unicode value stands for itself.
        unicodes[code] = unicode ? unicode : static_cast<uint16_t>(code);
      }
    }
  }
  complete_metrics();
  return true;
}

int32_t pdf_type3_font::get_char_width(uint32_t code, int32_t level) {
  code &= 0xFF;
  // Zero in the table means no usable width was given, so the procedure's own width is used, at
  // the cost of a parse.
  if (type3_widths[code]) return type3_widths[code];
  pdf_type3_char* glyph = load_char(code, level);
  return glyph ? glyph->width : 0;
}

void pdf_type3_font::get_char_bbox(uint32_t code, vl_rect& box, int32_t level) {
  pdf_type3_char* glyph = load_char(code & 0xFF, level);
  box = glyph ? glyph->box : vl_rect();
}

pdf_type3_char* pdf_type3_font::load_char(uint32_t code, int32_t level) {
  // Each nested parse passes level + 1, so levels 0 to 3 run and a glyph that shows itself stops
  // at level 4.
  if (level > max_level) return nullptr;
  code &= 0xFF;
  if (glyph_cache[code]) return glyph_cache[code];
  const char* name = pdf_get_glyph_name(encoding, differences, static_cast<int32_t>(code));
  // Failures are not cached, so a code without a procedure is looked up again on each call.
  if (!name || !char_procs) return nullptr;
  pdf_object* proc = pdf_object::get_direct(pdf_object_dictionary::get_element(char_procs, vl_bytestring_view(name)));
  if (!proc || proc->type != pdf_type_stream) return nullptr;
  auto* glyph = vl_new<pdf_type3_char>();
  if (!glyph) return nullptr;
  // The resources are bound here, so fallback resources set later do not reach records that are
  // already cached.
  glyph->form = vl_new<pdf_form_xobject>(document, resources ? resources : fallback_resources,
                                         static_cast<pdf_object_stream*>(proc));
  if (!glyph->form) {
    vl_delete(glyph);
    return nullptr;
  }
  {
    current_glyph_scope scope(glyph);
    glyph->form->parse_content(nullptr, nullptr, 0, level + 1);
  }
  const vl_matrix& m = font_matrix;
  // Length of the matrix's first row, so a rotated font keeps its advance: a = 0.0006 and b =
  // 0.0008 give 0.001, and a raw width of 500000 becomes 500.
  float scale = m.a != 0 && m.b != 0 ? std::sqrt(m.a * m.a + m.b * m.b) : m.b != 0 ? std::fabs(m.b) : std::fabs(m.a);
  glyph->width = static_cast<int32_t>(std::lround(glyph->width * scale));
  vl_float_rect box(glyph->box.left / 1000.0f, glyph->box.right / 1000.0f, glyph->box.bottom / 1000.0f,
                    glyph->box.top / 1000.0f);
  // An empty or inverted box is replaced by the content's bounds. This must happen before the
  // transform, since both are in glyph space, and before an empty form is deleted below.
  if (!(box.left < box.right) || !(box.bottom < box.top)) box = glyph->form->calc_bounding_box();
  m.transform_rect(box);
  glyph->box = vl_rect(static_cast<int32_t>(std::lround(box.left * 1000)), static_cast<int32_t>(std::lround(box.top * 1000)),
                       static_cast<int32_t>(std::lround(box.right * 1000)),
                       static_cast<int32_t>(std::lround(box.bottom * 1000)));
  // The record stays cached without its form, so a blank glyph still supplies its width.
  if (glyph->form->get_object_count() == 0) {
    vl_delete(glyph->form);
    glyph->form = nullptr;
  }
  // A procedure that shows this code again parsed and stored a record of
  // its own; this outer one replaces it.
  vl_delete(glyph_cache[code]);
  glyph_cache[code] = glyph;
  return glyph;
}
