// The fonts a generated widget appearance is written in: the field's font
// (index 0) and a fallback font of the system's native character set, or of
// the charset the text needs (index 1, loaded on first use), under their resource names, and the
// variable-text metric provider that answers from them.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_object.h"
#include "engine/form/pdf_vt.h"

class pdf_document;
struct pdf_font;
struct pdf_object_dictionary;

// Font-map interface; slots in declaration order.
class pdfi_vt_fontmapper {
 public:
  virtual pdf_font* get_font(int32_t font_index) = 0;
  virtual void get_font_alias(vl_bytestring& out, int32_t font_index) = 0;
  virtual ~pdfi_vt_fontmapper() = default;
};

class pdf_vt_fontmap : public pdfi_vt_fontmapper {
 public:
  // resources: the appearance stream's "Resources" (may be null); the field
  // font is not owned.
  pdf_vt_fontmap(pdf_document* document, pdf_object_dictionary* resources, pdf_font* field_font,
                 const vl_bytestring& field_font_name);
  ~pdf_vt_fontmap() override;
  pdf_vt_fontmap(const pdf_vt_fontmap&) = delete;
  pdf_vt_fontmap& operator=(const pdf_vt_fontmap&) = delete;

  pdf_font* get_font(int32_t font_index) override;
  void get_font_alias(vl_bytestring& out, int32_t font_index) override;

  // Finds (or adds to the AcroForm "DR") the form font of the fallback
  // charset and references it from the resources' "Font" dictionary.
  void load_fallback_font();
  // The charset the fallback font is looked up for (the system's native one
  // unless set); only before the fallback is first used.
  void set_fallback_charset(int32_t charset) { fallback_charset_ = charset; }
  // A fallback font found by the caller, used instead of searching (it is
  // still entered into the resources on first use).
  void set_fallback_font(pdf_font* font, const vl_bytestring& name) {
    given_font_ = font;
    given_name_ = name;
  }

  // Whether a fallback was searched for (tests and the generator's bench).
  bool fallback_tried() const { return fallback_tried_; }

  // Further faces for characters neither the field font nor the fallback
  // shows (Greek after Chinese): indices 2, 3, ... in the order added,
  // entered into the resources on first use. -1 when the map is full.
  static constexpr int32_t max_extra_fonts = 8;
  int32_t add_extra_font(pdf_font* font, const vl_bytestring& name);
  int32_t extra_font_count() const { return extra_count_; }

 private:
  pdf_document* document_;
  pdf_object_dictionary* resources_;
  pdf_font* field_font_;
  vl_bytestring field_font_name_;
  pdf_font* fallback_font_ = nullptr;
  vl_bytestring fallback_font_name_;
  // One search only: a document without any native font would otherwise be
  // asked again for every character.
  bool fallback_tried_ = false;
  int32_t fallback_charset_ = -1;
  pdf_font* given_font_ = nullptr;
  vl_bytestring given_name_;
  pdf_font* extra_fonts_[max_extra_fonts] = {};
  vl_bytestring extra_names_[max_extra_fonts];
  bool extra_entered_[max_extra_fonts] = {};
  int32_t extra_count_ = 0;
  void enter_resource(pdf_font* font, const vl_bytestring& name);
};

// Whether the font has a code and glyph slot for the character: a composite
// font's code 0 is its missing glyph, never a character it shows.
bool pdf_vt_font_shows(pdf_font* font, char32_t ch);

class pdf_vt_provider : public vl_object, public pdfi_vt_provider {
 public:
  explicit pdf_vt_provider(pdfi_vt_fontmapper* map) : map_(map) {}
  ~pdf_vt_provider() override { map_ = nullptr; }
  pdf_vt_provider(const pdf_vt_provider&) = delete;
  pdf_vt_provider& operator=(const pdf_vt_provider&) = delete;

  int32_t get_char_width(int32_t font_index, char32_t ch, int32_t word_style) override;
  int32_t get_type_ascent(int32_t font_index) override;
  int32_t get_type_descent(int32_t font_index) override;
  int32_t get_word_font_index(char32_t ch, int32_t charset, int32_t preferred_font_index) override;
  bool is_latin_word_char(char16_t ch) override;
  int32_t get_default_font_index() override { return 0; }

 private:
  pdfi_vt_fontmapper* map_;
};
