#include "engine/form/pdf_widget_appearance.h"

#include <initializer_list>
#include <utility>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_dr_fonts.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_vt_chars.h"
#include "engine/form/pdf_vt_fontmap.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/widgets/pdw_color.h"

namespace {

constexpr uint32_t ff_multiline = 0x1000;
constexpr uint32_t ff_password = 0x2000;
constexpr uint32_t ff_combo = 0x20000;
constexpr uint32_t ff_push_button = 0x10000;
constexpr uint32_t ff_comb = 0x1000000;

const CPDW_Color beveled_left_top(CPDW_Color::kind_gray, 1.0f);
const CPDW_Color beveled_right_bottom(CPDW_Color::kind_gray, 0.5f);
const CPDW_Color inset_left_top(CPDW_Color::kind_gray, 0.5f);
const CPDW_Color inset_right_bottom(CPDW_Color::kind_gray, 0.75f);
const CPDW_Color checked_background(CPDW_Color::kind_rgb, 255.0f / 255, 243.0f / 255, 123.0f / 255);
const CPDW_Color selection_color(CPDW_Color::kind_rgb, 0, 0.2f, 113.0f / 255);
const CPDW_Color selected_text_color(CPDW_Color::kind_gray, 1.0f);

pdf_object* inherited(const pdf_object_dictionary* widget, const char* key) {
  return pdf_formfield::get_inheritable_attr(widget, key, 0);
}

vl_float_rect reordered(vl_float_rect r) {
  r.normalize();
  return r;
}

// A dictionary entry that is the container's own: an indirect value (which
// other streams may share) is replaced by a direct copy first.
pdf_object_dictionary* own_dict_entry(pdf_object_dictionary* container, const char* key) {
  pdf_object* entry = pdf_object_dictionary::get_element(container, key);
  pdf_object_dictionary* value = pdf_object::get_dict(entry);
  if (!value || (entry->type == pdf_type_dictionary && entry->objnum == 0)) return value;
  pdf_object* copy = pdf_object::clone(value, false);
  if (!copy || !pdf_object_dictionary::set_at(container, key, copy)) return nullptr;
  return pdf_as_dictionary(copy);
}

// "Font" dictionary of a resources dictionary (made when missing) gets the
// font under name. An entry of that name that is another font is replaced:
// the stream must draw in the font its "Tf" selected, not in whatever an
// earlier appearance kept under the same name.
void put_font_into_resources(pdf_document* doc, pdf_object_dictionary* resources, const vl_bytestring& name,
                             pdf_object_dictionary* font_dict) {
  if (!resources || name.is_empty() || !font_dict) return;
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(resources, "Font");
  if (!fonts) {
    fonts = pdf_new_dictionary();
    if (!fonts || !pdf_object_dictionary::set_at(resources, "Font", fonts)) return;
  }
  if (pdf_object_dictionary::key_exist(fonts, name.view())) {
    if (pdf_object_dictionary::get_dict(fonts, name.view()) == font_dict) return;
    fonts = own_dict_entry(resources, "Font");
    if (!fonts) return;
  }
  if (font_dict->objnum != 0) {
    (void)pdf_object_dictionary::set_at_reference(fonts, name.view(), doc, font_dict->objnum);
  } else {
    (void)pdf_object_dictionary::set_at(fonts, name.view(), pdf_object::clone(font_dict, false));
  }
}

// The stream's "Resources": a copy of the AcroForm's "DR" when it has none
// (an empty one without "DR"), and the field font in its "Font".
pdf_object_dictionary* prepare_resources(pdf_document* doc, pdf_object_dictionary* stream_dict,
                                         pdf_object_dictionary* acroform, const vl_bytestring& name,
                                         pdf_object_dictionary* font_dict) {
  pdf_object_dictionary* resources = pdf_object_dictionary::get_dict(stream_dict, "Resources");
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(resources, "Font");
  if (resources && !name.is_empty() && pdf_object_dictionary::key_exist(fonts, name.view()) &&
      pdf_object_dictionary::get_dict(fonts, name.view()) != font_dict)
    resources = own_dict_entry(stream_dict, "Resources");  // about to change: made the stream's own
  if (!resources) {
    pdf_object* copy = pdf_object::clone(pdf_object_dictionary::get_dict(acroform, "DR"), false);
    if (!copy || copy->type != pdf_type_dictionary) {
      pdf_object::destroy(copy);
      copy = pdf_new_dictionary();
    }
    if (!copy || !pdf_object_dictionary::set_at(stream_dict, "Resources", copy)) return nullptr;
    resources = static_cast<pdf_object_dictionary*>(copy);
  }
  put_font_into_resources(doc, resources, name, font_dict);
  return resources;
}

// The font the widget's current normal appearance keeps under name.
pdf_object_dictionary* previous_appearance_font(pdf_object_dictionary* widget, const vl_bytestring& name) {
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  pdf_object_stream* normal = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  if (!normal) return nullptr;
  pdf_object_dictionary* resources = pdf_object_dictionary::get_dict(normal->dict, "Resources");
  pdf_object_dictionary* font = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(resources, "Font"),
                                                                name.view());
  // Only a real font dictionary; anything else would load as nothing.
  return font && pdf_object_dictionary::get_string(font, "Type").view() == vl_bytestring_view("Font") ? font : nullptr;
}

// A standard Helvetica in WinAnsi encoding, an object of the document,
// entered under name into fonts.
pdf_object_dictionary* add_helvetica(pdf_document* document, pdf_object_dictionary* fonts, const vl_bytestring& name) {
  pdf_object_dictionary* helvetica = pdf_new_dictionary();
  if (!helvetica) return nullptr;
  (void)pdf_object_dictionary::set_at_name(helvetica, "Type", vl_bytestring(vl_bytestring_view("Font")));
  (void)pdf_object_dictionary::set_at_name(helvetica, "Subtype", vl_bytestring(vl_bytestring_view("Type1")));
  (void)pdf_object_dictionary::set_at_name(helvetica, "BaseFont", vl_bytestring(vl_bytestring_view("Helvetica")));
  (void)pdf_object_dictionary::set_at_name(helvetica, "Encoding", vl_bytestring(vl_bytestring_view("WinAnsiEncoding")));
  const uint32_t number = document->add_indirect_object(helvetica);
  if (number == 0) {
    pdf_object::destroy(helvetica);
    return nullptr;
  }
  if (!pdf_object_dictionary::set_at_reference(fonts, name.view(), document, number)) return nullptr;
  return helvetica;
}

// Border and background settings of the widget.
struct border_settings {
  int32_t style = pdf_border_solid;
  float width = 1;
  int32_t dash[3] = {3, 0, 0};
  CPDW_Color border;
  CPDW_Color background;
  CPDW_Color left_top;
  CPDW_Color right_bottom;
};

border_settings read_border(pdf_object_dictionary* widget, pdf_interform* form) {
  border_settings s;
  if (pdf_object_dictionary* bs = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "BS"))) {
    if (pdf_object_dictionary::key_exist(bs, "W")) s.width = pdf_object_dictionary::get_number(bs, "W");
    if (pdf_object_array* d = pdf_object_dictionary::get_array(bs, "D")) {
      for (int32_t i = 0; i < 3; ++i) s.dash[i] = pdf_object_array::get_integer(d, i);
    }
    // Beveled and inset borders fill a band of twice the width, lit from
    // the top left and shaded at the bottom right.
    auto lit = [&s](int32_t style, const CPDW_Color& left_top, const CPDW_Color& right_bottom) {
      s.style = style;
      s.width *= 2;
      s.left_top = left_top;
      s.right_bottom = right_bottom;
    };
    const vl_bytestring style = pdf_object_dictionary::get_string(bs, "S");
    switch (style.at(0)) {
      case 'B':
        lit(pdf_border_beveled, beveled_left_top, beveled_right_bottom);
        break;
      case 'D':
        s.style = pdf_border_dashed;
        break;
      case 'I':
        lit(pdf_border_inset, inset_left_top, inset_right_bottom);
        break;
      case 'U':
        s.style = pdf_border_underline;
        break;
      default:
        s.style = pdf_border_solid;
        break;
    }
  }
  pdf_object_dictionary* mk = pdf_object_dictionary::get_dict(widget, "MK");
  s.border = pdf_color_from_array(pdf_object_dictionary::get_array(mk, "BC"));
  s.background = pdf_color_from_array(pdf_object_dictionary::get_array(mk, "BG"));
  if (form) {
    pdf_formcontrol* control = form->get_control(widget);
    if (control && control->get_field() && control->get_field()->is_checked()) s.background = checked_background;
  }
  return s;
}

// A variable text over the provider, ready for set_text.
void start_vt(pdf_vt& vt, pdf_vt_provider& provider, const vl_float_rect& plate, float font_size) {
  vt.provider = &provider;
  vt.plate = plate;
  if (pdf_vt_float_equal(font_size, 0)) {
    vt.auto_font_size = true;
  } else {
    vt.font_size = font_size;
  }
}

// Text of an option: the string itself, or element 1 of a pair.
vl_widestring option_text(pdf_object* option) {
  pdf_object* value = pdf_object::get_direct(option);
  if (!value) return vl_widestring();
  if (value->type == pdf_type_string || value->type == pdf_type_name) return pdf_object::get_unicode_text(value);
  if (value->type == pdf_type_array) {
    return pdf_object::get_unicode_text(
        pdf_object_array::get_element_value(static_cast<pdf_object_array*>(value), 1));
  }
  return vl_widestring();
}

// The text a text field or combo box shows: its value; a combo box shows
// the display text of the option whose export value the value is.
vl_widestring shown_text(pdf_object_dictionary* widget, int32_t kind) {
  const vl_widestring value = pdf_object::get_unicode_text(inherited(widget, "V"));
  if (kind != pdf_vt_appearance_combo) return value;
  pdf_object_array* options = pdf_object::get_array(inherited(widget, "Opt"));
  for (int32_t i = 0; i < pdf_object_array::get_count(options); ++i) {
    pdf_object_array* pair = pdf_object::get_array(pdf_object_array::get_element(options, i));
    if (!pair) continue;
    if (pdf_object::get_unicode_text(pdf_object_array::get_element_value(pair, 0)).equal(value.view()))
      return option_text(pair);
  }
  return value;
}

// The fallback font of a text: the form font of a charset, or a font found
// for the text itself.
struct fallback_choice {
  int32_t charset = 0;
  pdf_font* font = nullptr;  // found here when no charset's form font shows the text
  vl_bytestring name;
  // Faces for what neither the field font nor the fallback shows (Greek after
  // Chinese): the form font of each such character's charset, then one
  // installed face for the rest.
  pdf_font* extra_fonts[pdf_vt_fontmap::max_extra_fonts] = {};
  vl_bytestring extra_names[pdf_vt_fontmap::max_extra_fonts];
  int32_t extra_count = 0;
  bool add_extra(pdf_font* font, const vl_bytestring& name) {
    if (!font) return false;
    for (int32_t i = 0; i < extra_count; ++i)
      if (extra_fonts[i] == font) return true;
    if (extra_count == pdf_vt_fontmap::max_extra_fonts) return false;
    extra_fonts[extra_count] = font;
    extra_names[extra_count++] = name;
    return true;
  }
  void give_to(pdf_vt_fontmap& map) const {
    map.set_fallback_charset(charset);
    if (font) map.set_fallback_font(font, name);
    for (int32_t i = 0; i < extra_count; ++i) (void)map.add_extra_font(extra_fonts[i], extra_names[i]);
  }
};

// Chooses the fallback (the charset of the first character the field font
// has no code for; the system's native one when it has them all) and says
// whether the field font and the fallback show every character. Printable
// ASCII is taken as shown: every text font has it, and looking each
// character up would cost as much as the layout itself.
bool fonts_cover_text(pdf_document* document, pdf_font* font, const vl_bytestring& font_name,
                      const vl_widestring& text, fallback_choice& fallback) {
  fallback.charset = GetNativeCharset();
  const char16_t* units = text.c_str();
  const int32_t length = text.get_length();
  // Characters, not UTF-16 units: a surrogate pair is looked up whole.
  int32_t first = 0;
  for (int32_t next = 0; first < length; first = next) {
    const char32_t ch = pdf_vt_next_code_point(units, length, next);
    if (ch >= 0x80 && font->char_code_from_unicode(ch) == -1) break;
  }
  if (first == length) return true;
  {
    int32_t at = first;
    fallback.charset = vl_get_charset_of_unicode(pdf_vt_next_code_point(units, length, at), 1);
  }
  // The characters at or above U+0080 the faces chosen so far do not show.
  auto missing = [&](vl_array<char32_t>* out) {
    pdf_vt_fontmap probe(document, nullptr, font, font_name);
    fallback.give_to(probe);
    pdf_vt_provider provider(&probe);
    bool all = true;
    for (int32_t i = first; i < length;) {
      const char32_t ch = pdf_vt_next_code_point(units, length, i);
      if (ch < 0x80 || provider.get_word_font_index(ch, 0, 0) >= 0) continue;
      all = false;
      if (!out) break;
      bool known = false;
      for (char32_t seen : *out) known = known || seen == ch;
      if (!known && !out->add(ch)) break;
    }
    return !all;
  };
  if (!missing(nullptr)) return true;
  // No charset's form font has them (U+20A3, for one): an installed face
  // that has them all.
  pdf_object_dictionary* acroform =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(document->get_root(), "AcroForm"));
  vl_bytestring covering_name;
  if (pdf_font* covering = pdf_get_covering_form_font(acroform, document, text, covering_name, GetNativeCharset())) {
    fallback.font = covering;
    fallback.name = covering_name;
    if (!missing(nullptr)) return true;
    fallback.font = nullptr;
    fallback.name = vl_bytestring();
  }
  // Mixed scripts no one face has (Chinese and Greek): the first character's
  // charset stays the fallback; each character it cannot show brings the form
  // font of its own charset, and one installed face takes what is left.
  vl_array<char32_t> rest;
  if (!missing(&rest)) return true;
  vl_array<int32_t> tried;
  for (char32_t ch : rest) {
    const int32_t charset = vl_get_charset_of_unicode(ch, 1);
    bool seen = charset == fallback.charset;
    for (int32_t t : tried) seen = seen || t == charset;
    if (seen || !tried.add(charset)) continue;
    vl_bytestring name;
    pdf_font* face = pdf_interform::get_native_form_font(acroform, document, charset, name);
    if (pdf_vt_font_shows(face, ch)) (void)fallback.add_extra(face, name);
  }
  vl_array<char32_t> left;
  if (!missing(&left)) return true;
  // The text of what is left, pairs written as pairs again.
  vl_widestring left_text;
  for (char32_t ch : left) {
    char16_t pair[2];
    int32_t n = 1;
    if (ch > 0xFFFF) {
      pair[0] = static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
      pair[1] = static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
      n = 2;
    } else {
      pair[0] = static_cast<char16_t>(ch);
    }
    left_text += vl_widestring::construct(pair, n).view();
  }
  if (pdf_font* covering = pdf_get_covering_form_font(acroform, document, left_text, covering_name, GetNativeCharset()))
    (void)fallback.add_extra(covering, covering_name);
  return !missing(nullptr);
}

bool is_selected(const pdf_object_array* selection, int32_t index) {
  const int32_t count = pdf_object_array::get_count(selection);
  for (int32_t i = 0; i < count; ++i) {
    pdf_object* item = pdf_object_array::get_element_value(selection, i);
    if (item && item->type == pdf_type_number && pdf_object::get_integer(item) == index) return true;
  }
  return false;
}

void write_text_field(vl_binary_buf& out, pdf_object_dictionary* widget, pdf_vt_fontmap& map,
                      pdf_vt_provider& provider, const vl_float_rect& content_box, float font_size,
                      const CPDW_Color& da_color) {
  const float cl = content_box.left, cr = content_box.right, cb = content_box.bottom, ct = content_box.top;
  const vl_widestring text = shown_text(widget, pdf_vt_appearance_text);
  const uint32_t flags = static_cast<uint32_t>(pdf_object::get_integer(inherited(widget, "Ff")));
  const int32_t max_len = pdf_object::get_integer(inherited(widget, "MaxLen"));
  const bool comb = (flags & ff_comb) != 0;
  const bool multiline = (flags & ff_multiline) != 0;
  pdf_vt vt;
  start_vt(vt, provider, vl_float_rect(cl, cr, cb, ct), font_size);
  vt.alignment = pdf_object::get_integer(inherited(widget, "Q"));
  if (multiline) {
    vt.multiline = true;
    vt.auto_return = true;
  }
  if (flags & ff_password) vt.substitute_char = u'*';
  if (comb) {
    vt.char_array = max_len;
  } else {
    vt.char_limit = max_len;
  }
  if (!vt.initialize()) return;
  vt.set_text(text.c_str());
  (void)vt.rearrange_all();
  const vl_float_rect content = vt.get_content_rect();
  const float offset_y = multiline ? 0 : ((content.top - content.bottom) - (ct - cb)) * 0.5f;
  const vl_bytestring ops =
      pdf_generate_vt_text_stream(&map, vt.get_iterator(), {0, offset_y}, !comb, vt.substitute_char);
  if (ops.is_empty()) return;
  out.append_view("/Tx BMC\nq\n");
  if (pdf_vt_float_greater(content.right - content.left, cr - cl) ||
      pdf_vt_float_greater(content.top - content.bottom, ct - cb)) {
    pdf_append_number_row(out, {cl, cb, cr - cl, ct - cb}, " re\nW\nn\n");
  }
  out.append_view("BT\n");
  pdf_append_bytes(out, CPDW_CoreUtils::GetColorStream(da_color, true));
  pdf_append_bytes(out, ops);
  out.append_view("ET\nQ\nEMC\n");
}

void write_combo_box(vl_binary_buf& out, pdf_object_dictionary* widget, pdf_vt_fontmap& map,
                     pdf_vt_provider& provider, const vl_float_rect& content_box, float font_size,
                     const CPDW_Color& da_color) {
  const float cl = content_box.left, cr = content_box.right, cb = content_box.bottom, ct = content_box.top;
  const vl_widestring text = shown_text(widget, pdf_vt_appearance_combo);
  const vl_float_rect button = reordered(vl_float_rect(cr - 13, cr, cb, ct));
  vl_float_rect plate(cl, button.left, cb, ct);
  if (plate.left > plate.right) std::swap(plate.left, plate.right);
  pdf_vt vt;
  start_vt(vt, provider, plate, font_size);
  if (vt.initialize()) {
    vt.set_text(text.c_str());
    (void)vt.rearrange_all();
    const vl_float_rect content = vt.get_content_rect();
    const float offset_y = ((content.top - content.bottom) - (ct - cb)) * 0.5f;
    const vl_bytestring ops = pdf_generate_vt_text_stream(&map, vt.get_iterator(), {0, offset_y}, true, 0);
    if (!ops.is_empty()) {
      out.append_view("/Tx BMC\nq\n");
      pdf_append_number_row(out, {cl, cb, button.left - cl, ct - cb}, " re\nW\nn\n");
      out.append_view("BT\n");
      pdf_append_bytes(out, CPDW_CoreUtils::GetColorStream(da_color, true));
      pdf_append_bytes(out, ops);
      out.append_view("ET\nQ\nEMC\n");
    }
  }
  pdf_append_bytes(out, CPDW_CoreUtils::GetDropButtonStream(button));
}

void write_list_box(vl_binary_buf& out, pdf_object_dictionary* widget, pdf_vt_fontmap& map,
                    pdf_vt_provider& provider, const vl_float_rect& content_box, float font_size,
                    const CPDW_Color& da_color) {
  const float cl = content_box.left, cr = content_box.right, cb = content_box.bottom, ct = content_box.top;
  pdf_object_array* options = pdf_object::get_array(inherited(widget, "Opt"));
  pdf_object_array* selection = pdf_object::get_array(inherited(widget, "I"));
  const int32_t top_index = pdf_object::get_integer(inherited(widget, "TI"));
  const float row_font_size = pdf_vt_float_equal(font_size, 0) ? 12 : font_size;
  const int32_t count = pdf_object_array::get_count(options);
  vl_binary_buf rows;
  float y = ct;
  for (int32_t index = top_index < 0 ? 0 : top_index; index < count && !pdf_vt_float_less(y, cb); ++index) {
    const vl_widestring text = option_text(pdf_object_array::get_element(options, index));
    pdf_vt vt;
    start_vt(vt, provider, vl_float_rect(cl, cr, 0, 0), row_font_size);
    if (!vt.initialize()) break;
    vt.set_text(text.c_str());
    (void)vt.rearrange_all();
    const vl_float_rect content = vt.get_content_rect();
    const float row_height = content.top - content.bottom;
    const vl_bytestring ops = pdf_generate_vt_text_stream(&map, vt.get_iterator(), {0, y}, true, 0);
    if (is_selected(selection, index)) {
      rows.append_view("q\n");
      pdf_append_bytes(rows, CPDW_CoreUtils::GetColorStream(selection_color, true));
      pdf_append_number_row(rows, {cl, y - row_height, cr - cl, row_height}, " re f\n");
      rows.append_view("Q\nBT\n");
      pdf_append_bytes(rows, CPDW_CoreUtils::GetColorStream(selected_text_color, true));
    } else {
      rows.append_view("BT\n");
      pdf_append_bytes(rows, CPDW_CoreUtils::GetColorStream(da_color, true));
    }
    pdf_append_bytes(rows, ops);
    rows.append_view("ET\n");
    y -= row_height;
  }
  if (rows.size == 0) return;
  out.append_view("/Tx BMC\nq\n");
  pdf_append_number_row(out, {cl, cb, cr - cl, ct - cb}, " re\nW\nn\n");
  out.append_bytes(rows.data, rows.size);
  out.append_view("Q\nEMC\n");
}

}  // namespace

bool pdf_generate_widget_appearance(pdf_object_dictionary* widget, pdf_document* document, pdf_interform* form) {
  if (!widget || !document) return false;
  if (pdf_object_dictionary::get_string(widget, "Subtype").view() != vl_bytestring_view("Widget")) return false;
  const vl_bytestring type = pdf_object::get_string(inherited(widget, "FT"));
  const uint32_t flags = static_cast<uint32_t>(pdf_object::get_integer(inherited(widget, "Ff")));
  if (type.view() == vl_bytestring_view("Tx")) {
    return pdf_generate_vt_appearance(document, form, widget, pdf_vt_appearance_text) != nullptr;
  }
  if (type.view() == vl_bytestring_view("Ch")) {
    const int32_t kind = (flags & ff_combo) ? pdf_vt_appearance_combo : pdf_vt_appearance_list;
    return pdf_generate_vt_appearance(document, form, widget, kind) != nullptr;
  }
  if (type.view() == vl_bytestring_view("Btn") && !(flags & ff_push_button)) {
    // A kid widget shows the state its field holds.
    pdf_object_dictionary* parent = pdf_object_dictionary::get_dict(widget, "Parent");
    if (!pdf_object_dictionary::key_exist(widget, "AS") && pdf_object_dictionary::key_exist(parent, "AS")) {
      (void)pdf_object_dictionary::set_at_name(widget, "AS", pdf_object_dictionary::get_string(parent, "AS"));
    }
  }
  return false;
}

pdf_object_dictionary* pdf_generate_vt_appearance(pdf_document* document, pdf_interform* form,
                                                  pdf_object_dictionary* widget, int32_t kind) {
  if (!document || !widget) return nullptr;
  pdf_object_dictionary* acroform =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(document->get_root(), "AcroForm"));
  if (!acroform) return nullptr;

  // Default appearance.
  vl_bytestring da = pdf_object::get_string(inherited(widget, "DA"));
  if (da.is_empty()) da = pdf_object_dictionary::get_string(acroform, "DA");
  if (da.is_empty()) return nullptr;
  float font_size = 0;
  const vl_bytestring font_name = pdf_default_appearance(da).get_font(font_size);
  const CPDW_Color da_color = pdf_da_get_color(da.view());

  // Resource font: the widget's own "DR", the AcroForm's "DR", the fonts of
  // the widget's previous appearance, and else a standard Helvetica added to
  // the document under the DA name (into the last "DR" looked at, or into a
  // new AcroForm "DR" where there is none, as pdf-lib's forms have).
  if (font_name.is_empty()) return nullptr;
  pdf_object_dictionary* own_dr = pdf_object_dictionary::get_dict(widget, "DR");
  pdf_object_dictionary* form_dr = pdf_object_dictionary::get_dict(acroform, "DR");
  pdf_object_dictionary* fonts = nullptr;
  pdf_object_dictionary* font_dict = nullptr;
  for (pdf_object_dictionary* dr : {own_dr, form_dr}) {
    pdf_object_dictionary* dr_fonts = pdf_object_dictionary::get_dict(dr, "Font");
    if (!dr_fonts) continue;
    fonts = dr_fonts;
    font_dict = pdf_object_dictionary::get_dict(dr_fonts, font_name.view());
    if (font_dict) break;
  }
  if (!font_dict) font_dict = previous_appearance_font(widget, font_name);
  if (!font_dict) {
    if (!fonts) fonts = pdf_make_dr_fonts(acroform);
    if (!fonts) return nullptr;
    font_dict = add_helvetica(document, fonts, font_name);
    if (!font_dict) return nullptr;
  }
  pdf_font* font = document->load_font(font_dict);
  if (!font) return nullptr;

  // The faces the text needs (a password field shows only its substitute).
  // A character no installed face shows is drawn as the field font's
  // missing glyph: the appearance still shows the new value, never the old.
  fallback_choice fallback;
  fallback.charset = GetNativeCharset();
  const bool password = (static_cast<uint32_t>(pdf_object::get_integer(inherited(widget, "Ff"))) & ff_password) != 0;
  if (kind != pdf_vt_appearance_list && !(kind == pdf_vt_appearance_text && password))
    (void)fonts_cover_text(document, font, font_name, shown_text(widget, kind), fallback);

  // Box and matrix.
  int32_t rotation = pdf_object_dictionary::get_integer(pdf_object_dictionary::get_dict(widget, "MK"), "R") % 360;
  // -90 is the same turn as 270; kept negative it would hide the field.
  if (rotation < 0) rotation += 360;
  const vl_float_rect rect = reordered(pdf_object_dictionary::get_rect(widget, "Rect"));
  const float w = rect.right - rect.left, h = rect.top - rect.bottom;
  vl_matrix matrix;
  vl_float_rect bbox;
  switch (rotation) {
    case 0:
      bbox = vl_float_rect(0, w, 0, h);
      break;
    case 90:
      matrix = vl_matrix(0, 1, -1, 0, w, 0);
      bbox = vl_float_rect(0, h, 0, w);
      break;
    case 180:
      matrix = vl_matrix(-1, 0, 0, -1, w, h);
      bbox = vl_float_rect(0, w, 0, h);
      break;
    case 270:
      matrix = vl_matrix(0, -1, 1, 0, 0, h);
      bbox = vl_float_rect(0, h, 0, w);
      break;
    default:
      break;
  }

  // Background and border.
  const border_settings border = read_border(widget, form);
  vl_binary_buf data;
  pdf_append_bytes(data, CPDW_CoreUtils::GetRectFillStream(bbox, border.background));
  pdf_append_bytes(data, CPDW_CoreUtils::GetBorderStream(bbox, border.width, border.border, border.left_top,
                                                         border.right_bottom, border.style,
                                                         CPDW_Dash{border.dash[0], border.dash[1], border.dash[2]}));
  const vl_float_rect content_box = reordered(vl_float_rect(bbox.left + border.width, bbox.right - border.width,
                                                            bbox.bottom + border.width, bbox.top - border.width));

  // Appearance stream.
  pdf_object_dictionary* ap = pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget, "AP"));
  if (!ap) {
    ap = pdf_new_dictionary();
    if (!ap || !pdf_object_dictionary::set_at(widget, "AP", ap)) return nullptr;
  }
  pdf_object_stream* normal = pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  if (!normal || (form && pdf_is_ap_stream_shared(form, normal->objnum))) {
    pdf_object_dictionary* stream_dict = pdf_new_dictionary();
    normal = stream_dict ? pdf_new_stream(nullptr, 0, stream_dict) : nullptr;
    if (!normal) {
      pdf_object::destroy(stream_dict);
      return nullptr;
    }
    stream_dict->parent = normal;
    const uint32_t number = document->add_indirect_object(normal);
    if (number == 0) {
      pdf_object::destroy(normal);
      return nullptr;
    }
    if (!pdf_object_dictionary::set_at_reference(ap, "N", document, number)) return nullptr;
  }
  pdf_object_dictionary* stream_dict = normal->dict;
  if (!stream_dict) return nullptr;
  (void)pdf_object_dictionary::set_at_matrix(stream_dict, "Matrix", matrix);
  (void)pdf_object_dictionary::set_at_rect(stream_dict, "BBox", bbox);
  pdf_object_dictionary* resources = prepare_resources(document, stream_dict, acroform, font_name, font_dict);

  // Text.
  pdf_vt_fontmap map(document, resources, font, font_name);
  fallback.give_to(map);
  pdf_vt_provider provider(&map);
  switch (kind) {
    case pdf_vt_appearance_text:
      write_text_field(data, widget, map, provider, content_box, font_size, da_color);
      break;
    case pdf_vt_appearance_combo:
      write_combo_box(data, widget, map, provider, content_box, font_size, da_color);
      break;
    case pdf_vt_appearance_list:
      write_list_box(data, widget, map, provider, content_box, font_size, da_color);
      break;
    default:
      break;
  }
  if (!pdf_object_stream::set_data(normal, data.data, static_cast<int32_t>(data.size), false)) return nullptr;
  (void)prepare_resources(document, stream_dict, acroform, font_name, font_dict);
  return stream_dict;
}
