/*
 * Keeps the fonts that interactive form fields draw with in the "Font" dictionary of the form's
 * "DR" resources. A request first searches the fonts already there; only when none fits is one
 * made from a standard, native or installed face, entered by reference, and its key handed back
 * for use in a "DA" string. The helpers that enter fonts create a missing form dictionary through
 * pdf_init_form_dict, so the caller's acroform pointer may change from null during a call. Font
 * dictionaries get their object number before they are referenced from "DR", and fonts are loaded
 * through the document.
 */
#include "engine/form/pdf_dr_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_adder.h"
#include "engine/font/pdf_font_embed.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_font_mapper.h"
#include "engine/font/vl_freetype.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_form_resources.h"
#include "engine/form/pdf_vt_chars.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

// Lookup only: it creates nothing, and the callers take null to mean that there are no form fonts.
// pdf_make_dr_fonts is the counterpart that adds the missing levels.
pdf_object_dictionary* dr_fonts(const pdf_object_dictionary* acroform) {
  return pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
}

// Only dictionaries of "Type" "Font" count as fonts.
pdf_object_dictionary* font_dict_of(pdf_object* entry) {
  // The entry may be a reference or the dictionary itself; both end at the same object here, which
  // lets callers compare dictionaries by pointer.
  pdf_object_dictionary* d = pdf_as_dictionary(pdf_object::get_direct(entry));
  if (!d) return nullptr;
  pdf_object* type = pdf_object_dictionary::get_element_value(d, "Type");
  if (!type || type->type != pdf_type_name) return nullptr;
  return pdf_object::get_string(type).view() == vl_bytestring_view("Font") ? d : nullptr;
}

// Lets "Times New Roman" and "TimesNewRoman" compare equal, and keeps spaces out of generated
// resource keys. Only the space character is dropped, not tabs or other white space.
vl_bytestring without_spaces(vl_bytestring_view text) {
  vl_bytestring out;
  for (int32_t i = 0; i < text.get_length(); ++i) {
    const char c = static_cast<char>(text.at(i));
    if (c != ' ') out += vl_bytestring_view(&c, 1);
  }
  return out;
}

// Bytes that cannot stand as they are in a written name: controls, space, delimiters and
// everything from 0x7F up. '#' belongs to them because it starts an escape itself.
bool is_name_special(uint8_t c) {
  if (c >= 0x80 || c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': case '#':
      return true;
    default: return false;
  }
}

// Same content, references followed (a font added again gets new numbers
// for its descriptor and program): numbers by value, streams by decoded bytes.
bool same_content(const pdf_object* a, const pdf_object* b, int depth) {
  // Bounds the recursion, since references may lead back to an object already being compared.
  // Anything nested deeper counts as different, which at worst adds a font a second time and never
  // merges two that were not fully compared.
  if (depth > 8) return false;
  a = pdf_object::get_direct(a);
  b = pdf_object::get_direct(b);
  // Also covers two nulls, so a key that both font dictionaries lack counts as agreement.
  if (a == b) return true;
  if (!a || !b || a->type != b->type) return false;
  switch (a->type) {
    case pdf_type_array: {
      const auto* x = static_cast<const pdf_object_array*>(a);
      const auto* y = static_cast<const pdf_object_array*>(b);
      if (pdf_object_array::get_count(x) != pdf_object_array::get_count(y)) return false;
      for (int32_t i = 0; i < pdf_object_array::get_count(x); ++i)
        if (!same_content(pdf_object_array::get_element(x, i), pdf_object_array::get_element(y, i),
                          depth + 1))
          return false;
      return true;
    }
    case pdf_type_dictionary: {
      const auto* x = static_cast<const pdf_object_dictionary*>(a);
      const auto* y = static_cast<const pdf_object_dictionary*>(b);
      // With equal counts, finding each key of x in y is enough to prove the key sets equal; no
      // second walk over y is needed.
      if (pdf_object_dictionary::get_count(x) != pdf_object_dictionary::get_count(y)) return false;
      int32_t position = pdf_object_dictionary::get_start_position(x);
      while (position) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(x, position, key, value);
        // Needed besides the value comparison: a null value in x would otherwise match a key that
        // y does not have.
        if (!pdf_object_dictionary::key_exist(y, key)) return false;
        if (!same_content(value, pdf_object_dictionary::get_element(y, key), depth + 1)) return false;
      }
      return true;
    }
    case pdf_type_stream: {
      const auto* x = static_cast<const pdf_object_stream*>(a);
      const auto* y = static_cast<const pdf_object_stream*>(b);
      pdf_stream_acc ax, ay;
      ax.load_all_data(x);
      ay.load_all_data(y);
      // The sizes are compared first so that memcmp stays within both buffers, and it is not
      // called for empty data, where the pointers may be null.
      return ax.get_size() == ay.get_size() &&
             (ax.get_size() == 0 || std::memcmp(ax.get_data(), ay.get_data(), ax.get_size()) == 0);
    }
    default:
      return pdf_object::is_identical(a, b);
  }
}

// Two font dictionaries are one resource when their kind, base font,
// encoding and font program (with descendants and descriptor) agree.
bool same_font_resource(const pdf_object_dictionary* a, const pdf_object_dictionary* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // These two are compared before the keys below, so fonts of another kind or name are told apart
  // before any stream has to be decoded.
  for (const char* key : {"Subtype", "BaseFont"})
    if (!pdf_object::is_identical(pdf_object_dictionary::get_element_value(a, key),
                                  pdf_object_dictionary::get_element_value(b, key)))
      return false;
  for (const char* key :
       {"Encoding", "DescendantFonts", "FontDescriptor", "ToUnicode", "Widths", "FirstChar"})
    if (!same_content(pdf_object_dictionary::get_element(a, key), pdf_object_dictionary::get_element(b, key),
                      0))
      return false;
  return true;
}

}  // namespace

// Works byte by byte and adds no leading slash: "A B" becomes "A#20B" (0x20 gives the digits 2 and
// 0), and "#" becomes "#23". A multi-byte character is written as one escape for each of its
// bytes.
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

// Fills in only what is absent: an existing "DR" or "DA" is left as it is. The calls to
// pdf_add_font_to_dr below can lead back here only with a null acroform, and by then it is set, so
// the two functions do not recurse into each other.
void pdf_init_form_dict(pdf_object_dictionary*& acroform, pdf_document* document, int32_t native_charset) {
  if (!document) return;
  if (!acroform) {
    pdf_object_dictionary* created = pdf_new_dictionary();
    if (!created) return;
    // Until this succeeds the new dictionary belongs to this function, hence the destroy on 0.
    // Afterwards it belongs to the document and must not be freed here.
    const uint32_t objnum = document->add_indirect_object(created);
    if (objnum == 0) {
      pdf_object::destroy(created);
      return;
    }
    // acroform is assigned only once the catalog refers to the dictionary, so a caller that still
    // sees null knows that there is no usable form.
    if (!pdf_object_dictionary::set_at_reference(document->get_root(), "AcroForm", document, objnum)) return;
    acroform = created;
  }
  vl_bytestring default_name;
  bool font_added = false;
  if (!pdf_object_dictionary::key_exist(acroform, "DR")) {
    pdf_font* helvetica = pdf_add_standard_form_font("Helvetica", document);
    if (helvetica) {
      // Left empty on purpose: an empty name asks pdf_add_font_to_dr to derive the key from the
      // base font and to accept an equal font.
      vl_bytestring name;
      if (pdf_add_font_to_dr(document, acroform, helvetica, name, native_charset)) {
        default_name = name;
        font_added = true;
      }
    }
    if (native_charset != 0) {
      pdf_logfont record;
      vl_bytestring face = get_native_font_face(native_charset, record);
      // When the native face is Helvetica itself, the font added above already serves. Otherwise
      // the native font becomes the default and its key replaces Helvetica's, although Helvetica
      // stays in "DR".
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
  // With the key "Helv" the string becomes "/Helv 0 Tf 0 g"; without an added font it is just "0
  // g". A size of 0 stands for automatic sizing in form fields. When "DR" existed beforehand no
  // font was added here, so the short form is written.
  if (font_added) {
    da = vl_bytestring_view("/");
    // "DA" holds content stream syntax while the "DR" key is stored unescaped, so the key must be
    // escaped to be read back as the same name.
    da += pdf_encode_name_syntax(default_name.view()).view();
    da += vl_bytestring_view(" 0 Tf");
    da += vl_bytestring_view(" ");
  }
  da += vl_bytestring_view("0 g");
  (void)pdf_object_dictionary::set_at_string(acroform, "DA", da);
}

// Gives "DR"/"Font", creating either level as needed. dr_out may be null and is written only on
// success, so callers must check the result before using it.
pdf_object_dictionary* pdf_make_dr_fonts(pdf_object_dictionary* acroform, pdf_object_dictionary** dr_out) {
  if (!acroform) return nullptr;
  pdf_object_dictionary* dr = pdf_object_dictionary::get_dict(acroform, "DR");
  if (!dr) {
    dr = pdf_new_dictionary();
    if (!dr || !pdf_object_dictionary::set_at(acroform, "DR", dr)) return nullptr;
  }
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(dr, "Font");
  if (!fonts) {
    fonts = pdf_new_dictionary();
    if (!fonts || !pdf_object_dictionary::set_at(dr, "Font", fonts)) return nullptr;
  }
  if (dr_out) *dr_out = dr;
  return fonts;
}

namespace {

// same_resource: a dictionary with the same program and encoding counts too.
bool find_font_in_dr(const pdf_object_dictionary* acroform, const pdf_font* font, vl_bytestring& name,
                     bool same_resource) {
  if (!font) return false;
  pdf_object_dictionary* fonts = dr_fonts(acroform);
  if (!fonts) return false;
  // The first match in dictionary order wins, and name is untouched when there is none;
  // pdf_add_font_to_dr relies on that to keep the wanted name for its new key.
  int32_t position = pdf_object_dictionary::get_start_position(fonts);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(fonts, position, key, value);
    pdf_object_dictionary* d = font_dict_of(value);
    const pdf_object_dictionary* own = font->get_font_dict();
    // A font without a numbered dictionary is found by its copy; any other by
    // its program and encoding, so one face is not added again and again.
    if (d && (d == own || (own && own->objnum == 0 && pdf_object_dictionary::is_identical(d, own)) ||
              (same_resource && same_font_resource(d, own)))) {
      name = vl_bytestring(key);
      return true;
    }
  }
  return false;
}

}  // namespace

bool pdf_find_font_in_dr(const pdf_object_dictionary* acroform, const pdf_font* font, vl_bytestring& name) {
  return find_font_in_dr(acroform, font, name, true);
}

// name goes both ways: on entry the wanted key or empty, on success the key really used. The two
// can differ, because the font may already be listed under another key, so callers must go on with
// the returned one. For a base font "Helvetica", the name "Helv" rules out a merely equal font,
// while "Helvetica" or an empty name allows it.
bool pdf_add_font_to_dr(pdf_document* document, pdf_object_dictionary*& acroform, pdf_font* font,
                        vl_bytestring& name, int32_t native_charset) {
  if (!font || !document) return false;
  if (!acroform) pdf_init_form_dict(acroform, document, native_charset);
  if (!acroform) return false;
  // A name of the caller's own (a DA's font name the resources lack) is
  // wanted as it stands; otherwise an equal font already there serves.
  const bool any_name =
      name.is_empty() || without_spaces(name.view()) == without_spaces(font->get_base_font().view());
  if (find_font_in_dr(acroform, font, name, any_name)) return true;
  pdf_object_dictionary* font_dict = font->get_font_dict();
  if (!font_dict) return false;
  if (font_dict->objnum == 0) {
    // A dictionary without a number belongs to somebody else (the shared
    // standard fonts of the font globals, or a container): the document
    // gets a copy of its own, so that neither closing it nor the globals'
    // teardown frees what the other still holds.
    pdf_object* copy = pdf_object::clone(font_dict, false);
    if (!copy) return false;
    if (document->add_indirect_object(copy) == 0) {
      pdf_object::destroy(copy);
      return false;
    }
    font_dict = static_cast<pdf_object_dictionary*>(copy);
  }
  pdf_object_dictionary* dr = nullptr;
  // "DR" itself is needed besides its fonts, because the key is generated against the whole
  // resource dictionary.
  pdf_object_dictionary* fonts = pdf_make_dr_fonts(acroform, &dr);
  if (!fonts) return false;
  // The name is only a prefix for the generator, so the final key may differ from it.
  vl_bytestring prefix = without_spaces(name.is_empty() ? font->get_base_font().view() : name.view());
  vl_bytestring key = pdf_generate_new_resource_name(dr, prefix);
  if (!pdf_object_dictionary::set_at_reference(fonts, key.view(), document, font_dict->objnum)) return false;
  name = key;
  return true;
}

pdf_font* pdf_get_form_font_by_name(const vl_bytestring& name, const pdf_object_dictionary* acroform,
                                    pdf_document* document) {
  if (!acroform || !document) return nullptr;
  // The name arrives as written in a "DA" string, while "DR" keys are stored unescaped; this
  // undoes what pdf_encode_name_syntax does.
  vl_bytestring decoded = pdf_name_decode_string(name);
  if (decoded.is_empty()) return nullptr;
  pdf_object_dictionary* d = font_dict_of(pdf_object_dictionary::get_element(dr_fonts(acroform), decoded.view()));
  return d ? document->load_font(d) : nullptr;
}

// Compares base fonts with the spaces removed on both sides. font and name are written only on a
// match, so the caller's values survive a failed search.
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

namespace {

// The first DR font that wanted accepts, with its key.
template <typename Wanted>
pdf_font* find_dr_font(const pdf_object_dictionary* acroform, pdf_document* document, vl_bytestring& name,
                       Wanted wanted) {
  // Each entry has to be loaded before it can be tested, as wanted looks at the font rather than
  // its dictionary. Entries that are no font or fail to load are passed over, and name changes
  // only on a match.
  pdf_object_dictionary* fonts = dr_fonts(acroform);
  if (!fonts || !document) return nullptr;
  int32_t position = pdf_object_dictionary::get_start_position(fonts);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(fonts, position, key, value);
    pdf_object_dictionary* d = font_dict_of(value);
    pdf_font* font = d ? document->load_font(d) : nullptr;
    if (!font || !wanted(font)) continue;
    name = vl_bytestring(key);
    return font;
  }
  return nullptr;
}

}  // namespace

pdf_font* pdf_find_form_font_by_charset(const pdf_object_dictionary* acroform, pdf_document* document, int32_t charset,
                                        vl_bytestring& name) {
  return find_dr_font(acroform, document, name, [charset](pdf_font* font) {
    // A font without a substitution record cannot match, whatever characters it holds;
    // pdf_get_native_form_font then goes on to search by face name.
    const vl_subst_font* subst = font->get_face().subst;
    return subst && subst->charset == charset;
  });
}

// Goes from cheapest to most lasting: a "DR" font of the charset, then one with the native face's
// name, and only then a new font added to the document.
pdf_font* pdf_get_native_form_font(pdf_object_dictionary*& acroform, pdf_document* document, int32_t charset,
                                   vl_bytestring& name, int32_t native_charset) {
  if (!document) return nullptr;
  if (!acroform) pdf_init_form_dict(acroform, document, native_charset);
  if (!acroform) return nullptr;
  if (pdf_font* font = pdf_find_form_font_by_charset(acroform, document, charset, name)) return font;
  pdf_logfont record;
  vl_bytestring face = get_native_font_face(charset, record);
  pdf_font* font = nullptr;
  // An empty face is not searched for, since it would match any font whose base name is empty.
  if (!face.is_empty() && pdf_find_form_font_by_base_name(acroform, document, face, font, name)) return font;
  font = pdf_add_native_font(charset, document);
  if (!font) return nullptr;
  // A fresh empty name rather than the caller's, whose old content would be taken as the wanted
  // key; it also leaves name alone on failure.
  vl_bytestring added;
  if (!pdf_add_font_to_dr(document, acroform, font, added, native_charset)) return nullptr;
  name = added;
  return font;
}

namespace {

// A simple font places the characters in its upper half.
constexpr int32_t simple_font_chars = 128;
// More distinct characters than that in one field's text are not looked
// for in one face.
constexpr int32_t max_covered_chars = 4096;

// The distinct characters of text at or above U+0080 (a surrogate pair is
// one), in order; false when there are more than max_covered_chars.
bool upper_chars(const vl_widestring& text, vl_array<uint32_t>& out) {
  const int32_t length = text.get_length();
  for (int32_t i = 0; i < length;) {
    // Moves i on by one character, which is why the loop has no step of its own. Text made only of
    // characters below U+0080 leaves out empty, and the caller treats that as nothing to cover.
    const uint32_t ch = pdf_vt_next_code_point(text.c_str(), length, i);
    if (ch < 0x80) continue;
    bool known = false;
    for (uint32_t c : out) known = known || c == ch;
    if (known) continue;
    if (out.get_size() == max_covered_chars || !out.add(ch)) return false;
  }
  return true;
}

// Each character needs both a code and a real glyph. Code 0 is refused for composite fonts only,
// and glyph 0 is the missing glyph. A null font gives false, so load results can be passed
// unchecked; an empty list would give true, so callers must rule it out.
bool font_shows(pdf_font* font, const vl_array<uint32_t>& chars) {
  if (!font) return false;
  for (uint32_t ch : chars) {
    const int32_t code = font->char_code_from_unicode(ch);
    if (code == -1 || (code == 0 && font->get_type() == PDF_FONT_CID) ||
        font->glyph_from_char_code(static_cast<uint32_t>(code)) <= 0)
      return false;
  }
  return true;
}

// The first regular installed face whose character map has every
// character, with each one's advance in 1/1000 em; without one, the first
// upright face of a weight near regular (HanaMinB, the Extension B face,
// is "Medium", 500).
const vl_installed_face* find_covering_face(const vl_array<uint32_t>& chars, vl_array<int32_t>& widths) {
  vl_font_manager* manager = vl_get_font_manager();
  auto* info = manager && manager->default_mapper
                   ? dynamic_cast<vl_win32_fontinfo*>(manager->default_mapper->get_system_font_info())
                   : nullptr;
  if (!info) return nullptr;
  FT_Library library = vl_ft_create_library();
  if (!library) return nullptr;
  const vl_installed_face* found = nullptr;
  // Two sweeps in one loop: with 10 faces, i from 0 to 9 takes weight 400 only, and 10 to 19
  // visits the same faces again for weights 300 to 500 other than 400. A regular face thus wins
  // over a near one wherever it is listed.
  for (int32_t i = 0; !found && i < 2 * info->face_count(); ++i) {
    const bool near_regular = i >= info->face_count();
    const vl_installed_face* candidate = info->face_at(near_regular ? i - info->face_count() : i);
    // The length limit also protects make_simple_covering_font, which copies the family into a
    // logfont's face name without checking it.
    if (!candidate || candidate->italic || candidate->family.is_empty() || candidate->family.get_length() > 31)
      continue;
    if (near_regular ? candidate->weight == 400 || candidate->weight < 300 || candidate->weight > 500
                     : candidate->weight != 400)
      continue;
    FT_Face face = nullptr;
    if (FT_New_Face(library, candidate->path.c_str(), candidate->face_index, &face) != 0) continue;
    // Clears the advances a rejected face left behind, so that widths[k] belongs to chars[k] of
    // the face found. The units test keeps the division below from dividing by zero.
    bool all = face->units_per_EM > 0 && widths.set_size(0);
    for (int32_t k = 0; all && k < chars.get_size(); ++k) {
      const FT_UInt glyph = FT_Get_Char_Index(face, chars[k]);
      // Unscaled loading gives the advance in font units: 1024 in a face of 2048 units per em
      // becomes 500.
      all = glyph != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0 &&
            widths.add(static_cast<int32_t>(face->glyph->advance.x * 1000 / face->units_per_EM));
    }
    FT_Done_Face(face);
    if (all) found = candidate;
  }
  vl_ft_destroy_library(library);
  return found;
}

// The simple TrueType font of the face whose encoding places the characters
// (at most 128, all in the basic plane) from code 128 on by glyph name.
pdf_font* make_simple_covering_font(pdf_document* document, const vl_installed_face& face,
                                    const vl_array<uint32_t>& chars, const vl_array<int32_t>& widths) {
  pdf_logfont record;
  std::memcpy(record.face_name, face.family.c_str(), static_cast<size_t>(face.family.get_length()));
  pdf_object_dictionary* dict = pdf_document_fonts::make_installed_font_dict(document, record, nullptr);
  if (!dict) return nullptr;
  pdf_object_dictionary* encoding = pdf_new_dictionary();
  pdf_object_array* differences = pdf_new_array();
  const pdf_font_services& services = pdf_get_font_services();
  // "Differences" starts with 128 and the names follow in order, so chars[k] gets code 128 + k;
  // codes below keep their WinAnsi meaning.
  bool ok = encoding && differences && pdf_object_array::add_integer(differences, 128) &&
            pdf_object_dictionary::set_at_name(encoding, "BaseEncoding", vl_bytestring(vl_bytestring_view("WinAnsiEncoding")));
  pdf_object_array* dict_widths = pdf_object_dictionary::get_array(dict, "Widths");
  for (int32_t k = 0; ok && k < chars.get_size(); ++k) {
    vl_bytestring glyph = services.glyph_name_from_unicode ? services.glyph_name_from_unicode(chars[k]) : vl_bytestring();
    if (glyph.is_empty()) {
      char uni[8];
      // U+0105 gives "uni0105", seven characters and the terminator, which just fills the buffer.
      // This holds because the caller sends characters above U+FFFF to the composite font.
      std::snprintf(uni, sizeof uni, "uni%04X", static_cast<unsigned>(chars[k]));
      glyph = vl_bytestring(vl_bytestring_view(uni));
    }
    ok = pdf_object_array::add_name(differences, glyph);
    // The index takes "Widths" to start at code 32: code 128 is element 96. Numbers are changed in
    // place; an element that is missing or no number is skipped.
    if (pdf_object_number* width = pdf_as_number(pdf_object_array::get_element(dict_widths, 128 + k - 32))) {
      width->is_integer = 1;
      width->integer = widths[k];
    }
  }
  if (ok) ok = pdf_object_dictionary::set_at(encoding, "Differences", differences);
  else pdf_object::destroy(differences);
  if (!ok || !pdf_object_dictionary::set_at(dict, "Encoding", encoding)) {
    if (!ok) pdf_object::destroy(encoding);
    return nullptr;
  }
  // Loaded last, when the encoding and widths are final, so that the font is built from the
  // finished dictionary.
  return document->load_font(dict);
}

// The DR key and font of an embedded composite font of the face (one this
// layer wrote: "Identity-H", base name "TAG+face"); empty when none.
pdf_font* find_embedded_font_of_face(const pdf_object_dictionary* acroform, pdf_document* document,
                                     const vl_installed_face& face, vl_bytestring& key) {
  const vl_bytestring wanted = pdf_embedded_font_face_name(face);
  return find_dr_font(acroform, document, key, [&wanted](pdf_font* font) {
    pdf_object_dictionary* dict = font->get_font_dict();
    const vl_bytestring base = font->get_base_font();
    // The 7 is a six-character tag and the '+': for the face "Foo", "ABCDEF+Foo" has 10 characters
    // with '+' at index 6. The length test must come first, as it guarantees that index 6 exists.
    return font->get_type() == PDF_FONT_CID && base.get_length() == wanted.get_length() + 7 && base.c_str()[6] == '+' &&
           base.right(wanted.get_length()) == wanted &&
           pdf_object_dictionary::get_string(dict, "Encoding").view() == vl_bytestring_view("Identity-H");
  });
}

// The characters the font's glyph codes ("W" of its descendant) stand for.
bool add_font_chars(pdf_font* font, vl_array<uint32_t>& chars) {
  // Recovers the characters of an earlier embedded font from the codes its widths list, so that a
  // replacement can cover them too. For example "5 [500 600] 9 11 1000" names the codes 5, 6, 9,
  // 10 and 11. False means that the limit was passed or memory ran out, and chars is then
  // incomplete.
  pdf_object_dictionary* descendant = pdf_object_array::get_dict(
      pdf_object_dictionary::get_array(font->get_font_dict(), "DescendantFonts"), 0);
  pdf_object_array* w = pdf_object_dictionary::get_array(descendant, "W");
  const int32_t count = pdf_object_array::get_count(w);
  // Both forms of "W": "first [w1 w2 ...]" and "first last w".
  for (int32_t i = 0; i + 1 < count;) {
    const int32_t first = pdf_object_array::get_integer(w, i);
    const pdf_object_array* run = pdf_object::get_array(pdf_object_array::get_element_value(w, i + 1));
    int32_t n = 0;
    if (run) {
      n = pdf_object_array::get_count(run);
      i += 2;
    } else {
      if (i + 2 >= count) break;
      // Codes are two bytes: a range beyond them names nothing more.
      const int32_t last = std::min(pdf_object_array::get_integer(w, i + 1), int32_t{0xFFFF});
      // A negative or reversed range counts as empty. The cap on last keeps a damaged entry from
      // making the loop below run through billions of codes.
      n = first >= 0 && last >= first ? last - first + 1 : 0;
      i += 3;
    }
    for (int32_t k = 0; k < n; ++k) {
      const vl_widestring text = font->unicode_from_char_code(static_cast<uint32_t>(first + k));
      int32_t at = 0;
      if (text.is_empty()) continue;
      // Only the first character is taken when a code stands for several; codes without Unicode
      // text were skipped above.
      const uint32_t ch = pdf_vt_next_code_point(text.c_str(), text.get_length(), at);
      bool known = false;
      for (uint32_t c : chars) known = known || c == ch;
      if (!known && (chars.get_size() == max_covered_chars || !chars.add(ch))) return false;
    }
  }
  return true;
}

}  // namespace

// Finds or makes one font that shows every character of text from U+0080 up. Null also when text
// has no such character, so the caller needs another font for plain ASCII. name is written only on
// success.
pdf_font* pdf_get_covering_form_font(pdf_object_dictionary*& acroform, pdf_document* document,
                                     const vl_widestring& text, vl_bytestring& name, int32_t native_charset) {
  if (!document) return nullptr;
  vl_array<uint32_t> chars;
  // Comes before the form dictionary is created, so text that needs no covering font leaves the
  // document unchanged.
  if (!upper_chars(text, chars) || chars.is_empty()) return nullptr;
  if (!acroform) pdf_init_form_dict(acroform, document, native_charset);
  if (!acroform) return nullptr;
  if (pdf_font* font = find_dr_font(acroform, document, name, [&chars](pdf_font* f) { return font_shows(f, chars); }))
    return font;
  vl_array<int32_t> widths;
  const vl_installed_face* face = find_covering_face(chars, widths);
  if (!face) return nullptr;
  // Codes 128 to 255 hold exactly 128 characters, so the 129th forces a composite font, as does a
  // single character such as U+20000.
  bool composite = chars.get_size() > simple_font_chars;
  for (uint32_t ch : chars) composite = composite || ch > 0xFFFF;
  if (!composite) {
    pdf_font* font = make_simple_covering_font(document, *face, chars, widths);
    // The face had the characters, but the loaded font must also reach them through its encoding.
    // Testing before the font is added keeps one that fails out of "DR".
    if (!font_shows(font, chars)) return nullptr;
    vl_bytestring added;
    if (!pdf_add_font_to_dr(document, acroform, font, added, native_charset)) return nullptr;
    name = added;
    return font;
  }
  // A simple font cannot address a character beyond the basic plane: the
  // face is embedded as a composite font. One of the face already in DR is
  // replaced under its key by one with its characters and the new ones, so
  // the resources keep one font per face however often the text changes
  // (appearances written earlier keep the old one by reference).
  vl_bytestring key;
  pdf_font* previous = find_embedded_font_of_face(acroform, document, *face, key);
  // Kept apart from chars: the new font gets the old characters too, but the test below asks only
  // for those of this text.
  vl_array<uint32_t> all;
  for (uint32_t ch : chars)
    if (!all.add(ch)) return nullptr;
  // Gives up rather than replacing the old font by one that lacks characters other fields may use.
  if (previous && !add_font_chars(previous, all)) return nullptr;
  pdf_object_dictionary* dict = pdf_make_embedded_cid_font(document, *face, all);
  pdf_font* font = dict ? document->load_font(dict) : nullptr;
  if (!font_shows(font, chars)) return nullptr;
  if (previous) {
    pdf_object_dictionary* fonts = dr_fonts(acroform);
    // Reusing the key keeps "DA" strings that name it valid; they now lead to the larger font.
    if (!fonts || !pdf_object_dictionary::set_at_reference(fonts, key.view(), document, dict->objnum)) return nullptr;
    name = key;
    return font;
  }
  // The plain face name differs from the tagged base font, so pdf_add_font_to_dr takes it as a
  // wanted name and the key is made without the tag.
  vl_bytestring added = pdf_embedded_font_face_name(*face);
  if (!pdf_add_font_to_dr(document, acroform, font, added, native_charset)) return nullptr;
  name = added;
  return font;
}
