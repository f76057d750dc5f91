#include "engine/form/pdf_dr_fonts.h"

#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_adder.h"
#include "engine/form/pdf_form_resources.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"

namespace {

pdf_object_dictionary* dr_fonts(const pdf_object_dictionary* acroform) {
  return pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
}

// Only dictionaries of "Type" "Font" count as fonts.
pdf_object_dictionary* font_dict_of(pdf_object* entry) {
  pdf_object_dictionary* d = pdf_as_dictionary(pdf_object::get_direct(entry));
  if (!d) return nullptr;
  pdf_object* type = pdf_object_dictionary::get_element_value(d, "Type");
  if (!type || type->type != pdf_type_name) return nullptr;
  return pdf_object::get_string(type).view() == vl_bytestring_view("Font") ? d : nullptr;
}

vl_bytestring without_spaces(vl_bytestring_view text) {
  vl_bytestring out;
  for (int32_t i = 0; i < text.get_length(); ++i) {
    const char c = static_cast<char>(text.at(i));
    if (c != ' ') out += vl_bytestring_view(&c, 1);
  }
  return out;
}

bool is_name_special(uint8_t c) {
  if (c >= 0x80 || c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': case '#':
      return true;
    default: return false;
  }
}

}  // namespace

vl_bytestring pdf_encode_name_syntax(vl_bytestring_view name) {
  static const char hex[] = "0123456789ABCDEF";
  vl_bytestring out;
  for (int32_t i = 0; i < name.get_length(); ++i) {
    const uint8_t c = name.at(i);
    if (is_name_special(c)) {
      const char e[3] = {'#', hex[c >> 4], hex[c & 15]};
      out += vl_bytestring_view(e, 3);
    } else {
      const char ch = static_cast<char>(c);
      out += vl_bytestring_view(&ch, 1);
    }
  }
  return out;
}

void pdf_init_form_dict(pdf_object_dictionary*& acroform, pdf_document* document, int32_t native_charset) {
  if (!document) return;
  if (!acroform) {
    pdf_object_dictionary* created = pdf_new_dictionary();
    if (!created) return;
    const uint32_t objnum = document->add_indirect_object(created);
    if (objnum == 0) {
      pdf_object::destroy(created);
      return;
    }
    if (!pdf_object_dictionary::set_at_reference(document->get_root(), "AcroForm", document, objnum)) return;
    acroform = created;
  }
  vl_bytestring default_name;
  bool font_added = false;
  if (!pdf_object_dictionary::key_exist(acroform, "DR")) {
    pdf_font* helvetica = pdf_add_standard_form_font("Helvetica", document);
    if (helvetica) {
      vl_bytestring name;
      if (pdf_add_font_to_dr(document, acroform, helvetica, name, native_charset)) {
        default_name = name;
        font_added = true;
      }
    }
    if (native_charset != 0) {
      pdf_logfont record;
      vl_bytestring face = get_native_font_face(native_charset, record);
      if (!helvetica || face.view() != vl_bytestring_view("Helvetica")) {
        // Without the native font no default font counts as added.
        font_added = false;
        pdf_font* native = pdf_add_native_font(native_charset, document);
        vl_bytestring name;
        if (native && pdf_add_font_to_dr(document, acroform, native, name, native_charset)) {
          default_name = name;
          font_added = true;
        }
      }
    }
  }
  if (pdf_object_dictionary::key_exist(acroform, "DA")) return;
  vl_bytestring da;
  if (font_added) {
    da = vl_bytestring_view("/");
    da += pdf_encode_name_syntax(default_name.view()).view();
    da += vl_bytestring_view(" 0 Tf");
    da += vl_bytestring_view(" ");
  }
  da += vl_bytestring_view("0 g");
  (void)pdf_object_dictionary::set_at_string(acroform, "DA", da);
}

bool pdf_find_font_in_dr(const pdf_object_dictionary* acroform, const pdf_font* font, vl_bytestring& name) {
  if (!font) return false;
  pdf_object_dictionary* fonts = dr_fonts(acroform);
  if (!fonts) return false;
  int32_t position = pdf_object_dictionary::get_start_position(fonts);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(fonts, position, key, value);
    pdf_object_dictionary* d = font_dict_of(value);
    if (d && d == font->get_font_dict()) {
      name = vl_bytestring(key);
      return true;
    }
  }
  return false;
}

bool pdf_add_font_to_dr(pdf_document* document, pdf_object_dictionary*& acroform, pdf_font* font,
                        vl_bytestring& name, int32_t native_charset) {
  if (!font || !document) return false;
  if (!acroform) pdf_init_form_dict(acroform, document, native_charset);
  if (!acroform) return false;
  if (pdf_find_font_in_dr(acroform, font, name)) return true;
  pdf_object_dictionary* font_dict = font->get_font_dict();
  if (!font_dict) return false;
  if (font_dict->objnum == 0 && document->add_indirect_object(font_dict) == 0) return false;
  pdf_object_dictionary* dr = pdf_object_dictionary::get_dict(acroform, "DR");
  if (!dr) {
    dr = pdf_new_dictionary();
    if (!dr || !pdf_object_dictionary::set_at(acroform, "DR", dr)) return false;
  }
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(dr, "Font");
  if (!fonts) {
    fonts = pdf_new_dictionary();
    if (!fonts || !pdf_object_dictionary::set_at(dr, "Font", fonts)) return false;
  }
  vl_bytestring prefix = without_spaces(name.is_empty() ? font->get_base_font().view() : name.view());
  vl_bytestring key = pdf_generate_new_resource_name(dr, prefix);
  if (!pdf_object_dictionary::set_at_reference(fonts, key.view(), document, font_dict->objnum)) return false;
  name = key;
  return true;
}

pdf_font* pdf_get_form_font_by_name(const vl_bytestring& name, const pdf_object_dictionary* acroform,
                                    pdf_document* document) {
  if (!acroform || !document) return nullptr;
  vl_bytestring decoded = pdf_name_decode_string(name);
  if (decoded.is_empty()) return nullptr;
  pdf_object_dictionary* d = font_dict_of(pdf_object_dictionary::get_element(dr_fonts(acroform), decoded.view()));
  return d ? document->load_font(d) : nullptr;
}

bool pdf_find_form_font_by_base_name(const pdf_object_dictionary* acroform, pdf_document* document,
                                     const vl_bytestring& base_name, pdf_font*& font, vl_bytestring& name) {
  pdf_object_dictionary* fonts = dr_fonts(acroform);
  if (!fonts || !document) return false;
  const vl_bytestring wanted = without_spaces(base_name.view());
  int32_t position = pdf_object_dictionary::get_start_position(fonts);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(fonts, position, key, value);
    pdf_object_dictionary* d = font_dict_of(value);
    if (!d) continue;
    pdf_font* candidate = document->load_font(d);
    if (!candidate || without_spaces(candidate->get_base_font().view()).view() != wanted.view()) continue;
    font = candidate;
    name = vl_bytestring(key);
    return true;
  }
  return false;
}

pdf_font* pdf_find_form_font_by_charset(const pdf_object_dictionary* acroform, pdf_document* document, int32_t charset,
                                        vl_bytestring& name) {
  pdf_object_dictionary* fonts = dr_fonts(acroform);
  if (!fonts || !document) return nullptr;
  int32_t position = pdf_object_dictionary::get_start_position(fonts);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(fonts, position, key, value);
    pdf_object_dictionary* d = font_dict_of(value);
    pdf_font* font = d ? document->load_font(d) : nullptr;
    const vl_subst_font* subst = font ? font->get_face().subst : nullptr;
    if (!subst || subst->charset != charset) continue;
    name = vl_bytestring(key);
    return font;
  }
  return nullptr;
}

pdf_font* pdf_get_native_form_font(pdf_object_dictionary*& acroform, pdf_document* document, int32_t charset,
                                   vl_bytestring& name, int32_t native_charset) {
  if (!document) return nullptr;
  if (!acroform) pdf_init_form_dict(acroform, document, native_charset);
  if (!acroform) return nullptr;
  if (pdf_font* font = pdf_find_form_font_by_charset(acroform, document, charset, name)) return font;
  pdf_logfont record;
  vl_bytestring face = get_native_font_face(charset, record);
  pdf_font* font = nullptr;
  if (!face.is_empty() && pdf_find_form_font_by_base_name(acroform, document, face, font, name)) return font;
  font = pdf_add_native_font(charset, document);
  if (!font) return nullptr;
  vl_bytestring added;
  if (!pdf_add_font_to_dr(document, acroform, font, added, native_charset)) return nullptr;
  name = added;
  return font;
}
