/*
 * Chooses unused resource names for fonts and adds fonts to a document by standard name, by
 * charset or by face name. For a charset, get_native_font_face tries a list of faces against the
 * installed ones and fills a font record, from which pdf_add_native_font builds the font; charset
 * 0 takes a shortcut to the standard Helvetica. Nothing here changes the form's resources: the
 * name generator only reads them, and placing the font under the name is left to the caller.
 */
#include "engine/form/pdf_form_resources.h"

#include <cstring>

#include "engine/font/pdf_font_adder.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/font/vl_systemfont.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {

constexpr int32_t min_name_length = 4;
// The longest name a reader must accept.
constexpr int32_t max_name_length = 127;

}  // namespace

vl_bytestring pdf_generate_new_resource_name(const pdf_object_dictionary* resources, const vl_bytestring& prefix) {
  const vl_bytestring_view base =
      prefix.is_empty() ? vl_bytestring_view(pdf_default_font_name_prefix) : prefix.view();
  const int32_t base_length = base.get_length();
  vl_bytestring name;
  // The first candidate has exactly four characters, padded with digits by position: "Helvetica"
  // gives "Helv", "F" gives "F123".
  for (int32_t i = 0; i < min_name_length; ++i) {
    const char c = i < base_length ? static_cast<char>(base.at(i)) : static_cast<char>('0' + i % 10);
    name += vl_bytestring_view(&c, 1);
  }
  const pdf_object_dictionary* fonts =
      resources ? pdf_object::get_dict(pdf_object_dictionary::get_element(resources, "Font")) : nullptr;
  if (!fonts) return name;
  // Serves first as an index into the prefix, moving by two, then as the source of digits. With
  // "Helv" taken, "Helvetica" goes on to "Helve", "Helvei", "Helveia" and "Helveia0".
  int32_t counter = min_name_length;
  // Each round adds a character, so the loop ends once the name is longer
  // than every key.
  while (pdf_object_dictionary::key_exist(fonts, name.view())) {
    if (name.get_length() >= max_name_length) {
      // Too long to grow further: the first characters and a number, the
      // first free one (there are fewer keys than numbers).
      const vl_bytestring stem(vl_bytestring_view(name.c_str(), min_name_length));
      for (uint32_t n = 1;; ++n) {
        (void)name.format("%s%u", stem.c_str(), n);
        if (!pdf_object_dictionary::key_exist(fonts, name.view())) return name;
      }
    }
    char c;
    if (counter < base_length) {
      c = static_cast<char>(base.at(counter));
      counter += 2;
    } else {
      c = static_cast<char>('0' + counter % 10);
      counter += 1;
    }
    name += vl_bytestring_view(&c, 1);
  }
  return name;
}

vl_bytestring pdf_get_form_default_appearance(const pdf_object_dictionary* acroform) {
  return acroform ? pdf_object_dictionary::get_string(acroform, "DA") : vl_bytestring();
}

pdf_font* pdf_add_standard_form_font(const char* name, pdf_document* document) {
  if (!name || !*name || !document) return nullptr;
  // ZapfDingbats has its own symbol encoding, so it gets no table.
  const uint16_t* table = std::strcmp(name, "ZapfDingbats") == 0 ? nullptr : pdf_get_predefined_encoding(1);
  return pdf_document_fonts::add_standard_font(document, name, table);
}

namespace {

// A face that would leave no room for the closing zero is refused, not cut short, and the record
// then stays as it was. Clearing the whole array first removes the rest of a longer earlier name.
bool set_face(pdf_logfont& record, vl_bytestring_view face) {
  const int32_t capacity = static_cast<int32_t>(sizeof(record.face_name));
  if (face.get_length() >= capacity) return false;
  std::memset(record.face_name, 0, sizeof(record.face_name));
  if (face.get_length() > 0) std::memcpy(record.face_name, face.data(), static_cast<size_t>(face.get_length()));
  return true;
}

}  // namespace

// An empty face is a request for whichever face has the charset, and its name is written into the
// record. A named face is only checked, and the record is left alone. Names starting with "@",
// which Windows uses for vertical writing, are turned down.
bool find_installed_font(pdf_logfont& record) {
  const vl_bytestring_view face(record.face_name);
  if (face.at(0) == '@') return false;
  if (face.is_empty()) {
    vl_widestring any = vl_find_face_by_charset(record.charset);
    if (any.is_empty()) return false;
    vl_bytestring name = any.to_utf8();
    return set_face(record, name.view());
  }
  return vl_face_exists(record.charset, vl_widestring::from_utf8(face.data(), face.get_length()));
}

// Charset 0 returns before the record is filled, so a caller has to check for "Helvetica" before
// using it. Otherwise the record is written only on success. Charset 128, for example, tries MS
// Mincho, Arial Unicode MS, Microsoft Sans Serif and last, through the empty name, whatever face
// has that charset.
vl_bytestring get_native_font_face(int32_t charset, pdf_logfont& record) {
  if (charset == 0) return vl_bytestring(vl_bytestring_view("Helvetica"));
  pdf_logfont probe;
  probe.charset = static_cast<uint8_t>(charset);
  const char* preferred = charset == 128 ? "MS Mincho" : charset == 134 ? "SimSun" : charset == 136 ? "MingLiU" : nullptr;
  bool found = preferred && set_face(probe, preferred) && find_installed_font(probe);
  for (const char* fallback : {"Arial Unicode MS", "Microsoft Sans Serif", ""}) {
    if (found) break;
    // Each try starts from a fresh record, so nothing of a failed one carries over.
    probe = pdf_logfont();
    probe.charset = static_cast<uint8_t>(charset);
    found = set_face(probe, fallback) && find_installed_font(probe);
  }
  if (!found) return vl_bytestring();
  record = probe;
  return vl_bytestring(vl_bytestring_view(record.face_name));
}

pdf_font* pdf_add_native_font(int32_t charset, pdf_document* document) {
  if (!document) return nullptr;
  pdf_logfont record;
  vl_bytestring face = get_native_font_face(charset, record);
  if (face.is_empty()) return nullptr;
  // Compared by name because the record holds nothing useful for charset 0.
  if (face.view() == vl_bytestring_view("Helvetica")) return pdf_add_standard_form_font("Helvetica", document);
  return pdf_document_fonts::add_font_from_logfont(document, record);
}

pdf_font* pdf_add_font_by_face_name(const vl_bytestring& face, pdf_document* document, int32_t charset) {
  if (face.is_empty() || !document) return nullptr;
  if (charset == 1) charset = GetNativeCharset();
  vl_widestring wide = vl_widestring::from_utf8(face.c_str(), face.get_length());
  pdf_logfont_w logfont;
  logfont.charset = static_cast<uint8_t>(charset);
  const int32_t capacity = static_cast<int32_t>(sizeof(logfont.face_name) / sizeof(logfont.face_name[0]));
  // One element stays free for the closing zero, so a name that fills the array is refused. The
  // loop below copies no terminator itself.
  if (wide.is_empty() || wide.get_length() >= capacity) return nullptr;
  for (int32_t i = 0; i < wide.get_length(); ++i) logfont.face_name[i] = wide.c_str()[i];
  return pdf_document_fonts::add_windows_font(document, logfont);
}
