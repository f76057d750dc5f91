/*
 * Keeps an indexed list of font entries, so that layout can name a font by a small number, and
 * adds entries when a name or a character needs one. A lookup by name goes through FindFontIndex
 * to AddFont, which makes the font, settles its resource name against the form's "DR" and appends
 * it through AddFontEntry. A lookup by character in GetWordFontIndex tries the listed fonts first,
 * then a face of the character set, then an installed face that covers the character. Failed
 * searches are remembered until Clear, and entries are appended at the end, so an index stays
 * valid until then.
 */
#include "reader/framework/edit/vle_fontmap.h"

#include <algorithm>
#include <string>

#include "engine/font/pdf_font.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_dr_fonts.h"
#include "engine/form/pdf_form_resources.h"
#include "engine/form/pdf_vt_chars.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {

constexpr const char* standard_fonts[] = {
    "Courier",     "Courier-Bold",     "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Times-Roman", "Times-Bold",
    "Times-Italic", "Times-BoldItalic", "Symbol",              "ZapfDingbats"};

// Null without a document. The callers test the result as well, since a document need not have an
// "AcroForm".
pdf_object_dictionary* acroform_of(pdf_document* document) {
  if (!document) return nullptr;
  return pdf_object::get_dict(pdf_object_dictionary::get_element_value(document->get_root(), "AcroForm"));
}

// The characters as UTF-16 (one beyond the basic plane as its pair).
vl_widestring text_of(const std::vector<char32_t>& chars) {
  std::u16string units;
  for (char32_t c : chars) {
    if (c > 0xFFFF) {
      // U+1F600 less 0x10000 is 0xF600: its top bits 0x3D give 0xD83D here, its low ten bits 0x200
      // give 0xDE00 on the next line.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return vl_widestring::construct(units.data(), static_cast<int32_t>(units.size()));
}

}  // namespace

CVLE_FontMap::CVLE_FontMap(pdf_document* document) : document_(document) {}

CVLE_FontMap::~CVLE_FontMap() = default;

pdf_font* CVLE_FontMap::get_font(int32_t font_index) {
  // The test for a negative index comes before the cast, which would turn -1 into a huge position.
  return font_index >= 0 && font_index < GetFontCount() ? fonts_[static_cast<size_t>(font_index)].font : nullptr;
}

void CVLE_FontMap::get_font_alias(vl_bytestring& out, int32_t font_index) {
  out = font_index >= 0 && font_index < GetFontCount() ? fonts_[static_cast<size_t>(font_index)].alias
                                                       : vl_bytestring();
}

int32_t CVLE_FontMap::GetCharset(int32_t font_index) const {
  return font_index >= 0 && font_index < GetFontCount() ? fonts_[static_cast<size_t>(font_index)].charset : -1;
}

vl_bytestring CVLE_FontMap::GetFontName(int32_t font_index) const {
  return font_index >= 0 && font_index < GetFontCount() ? fonts_[static_cast<size_t>(font_index)].name
                                                        : vl_bytestring();
}

int32_t CVLE_FontMap::FindFontIndex(const vl_bytestring& name) {
  const vl_bytestring wanted = name.is_empty() ? vl_bytestring(vl_bytestring_view("Helvetica")) : name;
  for (int32_t i = 0; i < GetFontCount(); ++i) {
    const entry& e = fonts_[static_cast<size_t>(i)];
    // The first entry that matches in any of the three ways wins, so an earlier font hides a later
    // one of the same base font.
    if (e.name == wanted || e.alias == wanted || (e.font && e.font->get_base_font() == wanted)) return i;
  }
  return AddFont(wanted, IsStandardFont(wanted.view()) ? charset_ansi : charset_default, 0);
}

int32_t CVLE_FontMap::AddFont(const vl_bytestring& name, int32_t charset, uint32_t flags) {
  for (int32_t i = 0; i < GetFontCount(); ++i) {
    const entry& e = fonts_[static_cast<size_t>(i)];
    // Compares with the name asked for, not the base font of the face that was found. A repeated
    // request therefore meets its entry even when the face is called something else. Fallback
    // faces are entered under an empty name, one for each character set.
    if (e.name == name && e.charset == charset) return i;
  }
  pdf_document* document = GetDocument();
  pdf_font* font = IsStandardFont(name.view()) ? AddStandardFont(document, name.view())
                                               : AddSystemFont(document, name.view(), charset);
  if (!font) return -1;
  vl_bytestring alias;
  // The order matters: a font already in "DR" keeps its name there, else it is added, and a name
  // of the map's own is made when both fail, as they do without an "AcroForm".
  if (!FindFontInDR(font, alias) && !AddFontToDR(font, alias)) alias = unique_alias(font->get_base_font());
  return AddFontEntry(font, alias, charset, name);
}

int32_t CVLE_FontMap::GetWordFontIndex(char32_t ch, int32_t charset, int32_t preferred_font_index) {
  // A lone half of a surrogate pair is no character: no face shows it, and
  // it is not searched for.
  if (ch >= 0xD800 && ch <= 0xDFFF) return -1;
  auto shows = [ch](pdf_font* font) {
    if (!font) return false;
    // A composite font answers 0 for a character its encoding lacks (Greek
    // with tonos in a GBK face): that face must not take it.
    const int32_t code = font->char_code_from_unicode(ch);
    return code != -1 && !(code == 0 && font->get_type() == PDF_FONT_CID);
  };
  // A preferred index outside the list gives a null font, which shows nothing, so -1 is allowed
  // here.
  if (shows(get_font(preferred_font_index))) return preferred_font_index;
  for (int32_t i = 0; i < GetFontCount(); ++i)
    if (shows(fonts_[static_cast<size_t>(i)].font)) return i;
  // A face of the character's own character set, searched once per set.
  const int32_t wanted = vl_get_charset_of_unicode(ch, charset > charset_default ? charset : charset_default);
  if (std::find(charsets_tried_.begin(), charsets_tried_.end(), wanted) == charsets_tried_.end()) {
    // Noted before the search, so a set whose face cannot be made is not tried again either.
    charsets_tried_.push_back(wanted);
    // The empty name asks AddSystemFont for the set's default face. That face stays in the list
    // even when it lacks this character, and may serve a later one.
    const int32_t index = AddFont(vl_bytestring(), wanted, 0);
    if (shows(get_font(index))) return index;
  }
  // No character set's face has it (U+20A3, U+0218, U+011F): an installed
  // face that does, the rule the engine's saved appearances follow, so the
  // reader draws what they draw.
  if (!covering_search_ || ch < 0x80 || std::find(uncovered_.begin(), uncovered_.end(), ch) != uncovered_.end())
    return -1;
  pdf_document* document = GetDocument();
  pdf_object_dictionary* acroform = acroform_of(document);
  vl_bytestring alias;
  pdf_font* covering = document && acroform
                           ? pdf_get_covering_form_font(acroform, document, text_of({ch}), alias, GetNativeCharset())
                           : nullptr;
  if (!shows(covering)) {
    // Also reached without a document or "AcroForm", where no covering face is looked for; the
    // character then stays marked until Clear.
    uncovered_.push_back(ch);
    return -1;
  }
  for (int32_t i = 0; i < GetFontCount(); ++i)
    if (fonts_[static_cast<size_t>(i)].font == covering) return i;
  return AddFontEntry(covering, alias, charset_default, covering->get_base_font());
}

// Works in two passes over the text: the first finds what is missing, the second runs after a
// common face was added. Null text does nothing.
void CVLE_FontMap::CoverSample(const char16_t* text) {
  if (!text) return;
  std::vector<char32_t> chars;
  int32_t length = 0;
  while (text[length]) ++length;
  chars.reserve(static_cast<size_t>(length));
  for (int32_t i = 0; i < length;) chars.push_back(pdf_vt_next_code_point(text, length, i));
  std::vector<char32_t> missing;
  // With the covering search off, the first pass can still add character set faces but no face for
  // a single character. It must be on again before the last loop, which finds separate faces where
  // no common one exists.
  covering_search_ = false;
  for (char32_t c : chars)
    if (c >= 0x80 && GetWordFontIndex(c, charset_default, 0) < 0 &&
        std::find(missing.begin(), missing.end(), c) == missing.end())
      missing.push_back(c);
  covering_search_ = true;
  pdf_document* document = GetDocument();
  pdf_object_dictionary* acroform = acroform_of(document);
  if (!missing.empty() && document && acroform) {
    vl_bytestring alias;
    pdf_font* covering = pdf_get_covering_form_font(acroform, document, text_of(missing), alias, GetNativeCharset());
    bool known = false;
    // A font already listed is not entered twice, which would give it two indexes.
    for (const entry& e : fonts_) known = known || e.font == covering;
    if (covering && !known) (void)AddFontEntry(covering, alias, charset_default, covering->get_base_font());
  }
  for (char32_t c : chars) (void)GetWordFontIndex(c, charset_default, 0);
}

// The three lists go together: with the old search marks left, an emptied map would not look for
// the faces it has just lost.
void CVLE_FontMap::Clear() {
  fonts_.clear();
  charsets_tried_.clear();
  uncovered_.clear();
}

bool CVLE_FontMap::FindFontInDR(pdf_font* font, vl_bytestring& name) {
  const pdf_object_dictionary* acroform = acroform_of(GetDocument());
  return font && acroform && pdf_find_font_in_dr(acroform, font, name);
}

bool CVLE_FontMap::AddFontToDR(pdf_font* font, vl_bytestring& name) {
  pdf_document* document = GetDocument();
  pdf_object_dictionary* acroform = acroform_of(document);
  if (!font || !acroform) return false;
  // The base font goes in as the proposed name; the call takes the name by reference and may
  // replace it.
  name = font->get_base_font();
  return pdf_add_font_to_dr(document, acroform, font, name, GetNativeCharset());
}

bool CVLE_FontMap::IsStandardFont(vl_bytestring_view name) {
  for (const char* standard : standard_fonts)
    if (name == vl_bytestring_view(standard)) return true;
  return false;
}

pdf_font* CVLE_FontMap::AddStandardFont(pdf_document* document, vl_bytestring_view name) {
  if (!document || !IsStandardFont(name)) return nullptr;
  const vl_bytestring text(name);
  return pdf_add_standard_form_font(text.c_str(), document);
}

pdf_font* CVLE_FontMap::AddSystemFont(pdf_document* document, vl_bytestring_view name, int32_t charset) {
  if (!document) return nullptr;
  // Replaced before both calls below, so neither is handed the placeholder value 1.
  if (charset == charset_default) charset = GetNativeCharset();
  if (name.is_empty()) return pdf_add_native_font(charset, document);
  return pdf_add_font_by_face_name(vl_bytestring(name), document, charset);
}

int32_t CVLE_FontMap::AddFontEntry(pdf_font* font, const vl_bytestring& alias, int32_t charset,
                                   const vl_bytestring& name) {
  if (!font) return -1;
  fonts_.push_back(entry{font, alias, name, charset});
  const int32_t index = GetFontCount() - 1;
  // Called after the entry is in the list, so an override can already read the font by this index.
  // The index was taken before, so it stays right if the override adds more fonts.
  OnFontAdded(index);
  return index;
}

// "Times New Roman" becomes "TimesNewRoman", then "TimesNewRoman1" and "TimesNewRoman2" while
// those before are taken. Only the aliases of this map are compared. The list is finite, so the
// loop ends.
vl_bytestring CVLE_FontMap::unique_alias(const vl_bytestring& base) const {
  // Spaces are not allowed in a resource name the map writes itself.
  vl_bytestring stem = base;
  (void)stem.remove(' ');
  if (stem.is_empty()) stem = vl_bytestring(vl_bytestring_view("F"));
  vl_bytestring alias = stem;
  for (int32_t n = 1;; ++n) {
    bool taken = false;
    for (const entry& e : fonts_) taken = taken || e.alias == alias;
    if (!taken) return alias;
    (void)alias.format("%s%d", stem.c_str(), n);
  }
}
