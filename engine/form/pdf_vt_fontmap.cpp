/*
 * Maps font indexes to fonts and resource names for generated text, and answers width, ascent,
 * descent and font-choice queries from that map. pdf_vt_provider picks an index by probing the map
 * through get_font, and that probing is what loads the fallback and enters fonts into the
 * resources. The flags fallback_tried_ and extra_entered_ keep those steps from being repeated.
 */
#include "engine/form/pdf_vt_fontmap.h"

#include "engine/font/pdf_font.h"
#include "engine/font/vl_systemfont.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

pdf_vt_fontmap::pdf_vt_fontmap(pdf_document* document, pdf_object_dictionary* resources, pdf_font* field_font,
                               const vl_bytestring& field_font_name)
    : document_(document), resources_(resources), field_font_(field_font), field_font_name_(field_font_name) {}

pdf_vt_fontmap::~pdf_vt_fontmap() {
  field_font_name_.release();
  fallback_font_name_.release();
  given_name_.release();
  for (vl_bytestring& name : extra_names_) name.release();
}

bool pdf_vt_font_shows(pdf_font* font, char32_t ch) {
  if (!font) return false;
  const int32_t code = font->char_code_from_unicode(ch);
  return code != -1 && !(code == 0 && font->get_type() == PDF_FONT_CID);
}

pdf_font* pdf_vt_fontmap::get_font(int32_t font_index) {
  if (font_index == 0) return field_font_;
  if (font_index == 1) {
    if (!fallback_font_) load_fallback_font();
    return fallback_font_;
  }
  const int32_t extra = font_index - 2;
  if (extra < 0 || extra >= extra_count_) return nullptr;
  // The flag is set before the attempt, so entering is tried once even when enter_resource returns
  // without writing anything.
  if (!extra_entered_[extra]) {
    extra_entered_[extra] = true;
    enter_resource(extra_fonts_[extra], extra_names_[extra]);
  }
  return extra_fonts_[extra];
}

// Returns the index to use with get_font: the first font gets 2, the eighth 9. A font added before
// keeps its first index and name; the new name is then dropped.
int32_t pdf_vt_fontmap::add_extra_font(pdf_font* font, const vl_bytestring& name) {
  if (!font) return -1;
  for (int32_t i = 0; i < extra_count_; ++i)
    if (extra_fonts_[i] == font) return i + 2;
  if (extra_count_ == max_extra_fonts) return -1;
  extra_fonts_[extra_count_] = font;
  extra_names_[extra_count_] = name;
  extra_entered_[extra_count_] = false;
  return 2 + extra_count_++;
}

void pdf_vt_fontmap::enter_resource(pdf_font* font, const vl_bytestring& name) {
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(resources_, "Font");
  pdf_object_dictionary* font_dict = font ? font->get_font_dict() : nullptr;
  // The entry is written as an indirect reference, so a font dictionary with object number 0
  // cannot be entered.
  if (!fonts || name.is_empty() || !font_dict || font_dict->objnum == 0) return;
  // The stream names this font under that name: an entry of the name that
  // holds another font (an embedded one since grown and replaced in DR) is
  // set to this one.
  if (pdf_object_dictionary::get_dict(fonts, name.view()) == font_dict) return;
  (void)pdf_object_dictionary::set_at_reference(fonts, name.view(), document_, font_dict->objnum);
}

void pdf_vt_fontmap::get_font_alias(vl_bytestring& out, int32_t font_index) {
  if (font_index == 0) {
    out = field_font_name_;
  } else if (font_index == 1) {
    if (!fallback_font_) load_fallback_font();
    out = fallback_font_name_;
  } else if (font_index - 2 >= 0 && font_index - 2 < extra_count_) {
    (void)get_font(font_index);
    out = extra_names_[font_index - 2];
  } else {
    out.release();
  }
}

void pdf_vt_fontmap::load_fallback_font() {
  if (fallback_tried_ || !document_) return;
  // Marked before the search so a failed one is not repeated; fallback_font_ then stays null and
  // get_font(1) keeps returning null.
  fallback_tried_ = true;
  pdf_object_dictionary* acroform =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(document_->get_root(), "AcroForm"));
  vl_bytestring name = given_name_;
  const int32_t charset = fallback_charset_ >= 0 ? fallback_charset_ : GetNativeCharset();
  pdf_font* font = given_font_ ? given_font_ : pdf_interform::get_native_form_font(acroform, document_, charset, name);
  if (!font) return;
  enter_resource(font, name);
  fallback_font_ = font;
  fallback_font_name_ = name;
}

int32_t pdf_vt_provider::get_char_width(int32_t font_index, char32_t ch, int32_t) {
  pdf_font* font = map_ ? map_->get_font(font_index) : nullptr;
  if (!font) return 0;
  // A character the font has no code for is drawn as its missing glyph
  // (code 0).
  const int32_t code = font->char_code_from_unicode(ch);
  // pdf_vt_get_word_string also writes code 0 for such a character, so measured and drawn text
  // stay in step.
  return font->get_char_width(code == -1 ? 0u : static_cast<uint32_t>(code), 0);
}

int32_t pdf_vt_provider::get_type_ascent(int32_t font_index) {
  pdf_font* font = map_ ? map_->get_font(font_index) : nullptr;
  return font ? font->get_ascent() : 0;
}

int32_t pdf_vt_provider::get_type_descent(int32_t font_index) {
  pdf_font* font = map_ ? map_->get_font(font_index) : nullptr;
  return font ? font->get_descent() : 0;
}

// Tries the field font, the fallback, then the extras, and ignores the charset and preferred index
// passed in. The order has side effects: get_font(1) starts the fallback search, and probing an
// extra enters it into the resources even if it lacks the character. -1 means no font shows it.
int32_t pdf_vt_provider::get_word_font_index(char32_t ch, int32_t, int32_t) {
  if (!map_) return -1;
  if (pdf_vt_font_shows(map_->get_font(0), ch)) return 0;
  if (pdf_vt_font_shows(map_->get_font(1), ch)) return 1;
  // The extra faces of a map that has them, in order.
  for (int32_t i = 2; i < 2 + pdf_vt_fontmap::max_extra_fonts; ++i) {
    pdf_font* font = map_->get_font(i);
    // Extras are stored without gaps and never null, so the first null marks their end.
    if (!font) break;
    if (pdf_vt_font_shows(font, ch)) return i;
  }
  return -1;
}

bool pdf_vt_provider::is_latin_word_char(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch == u'-' || ch == u'\'';
}
