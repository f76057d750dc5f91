// The engine's model of one PDF font dictionary: text bytes to char codes,
// char codes to glyphs, widths, boxes and Unicode text, and the FreeType face
// (embedded program or substitute) that draws the glyphs. The kinds are in
// pdf_font_simple.h (Type1, TrueType), pdf_font_type3.h and pdf_font_cid.h.
//
// Names used elsewhere for the same operations: create_standard_font is the
// renderer's "get_stock_font", is_vertical its "is_vert_writing" and
// count_chars its "count_char".
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "engine/font/vl_font.h"

class pdf_document;
class pdf_stream_acc;
class pdf_tounicode_map;
struct pdf_object;
struct pdf_object_dictionary;
struct pdf_font;

// Descriptor flags the engine reads.
enum : uint32_t {
  PDF_FONT_FIXED_PITCH = 0x1,
  PDF_FONT_SERIF = 0x2,
  PDF_FONT_SYMBOLIC = 0x4,
  PDF_FONT_SCRIPT = 0x8,
  PDF_FONT_NONSYMBOLIC = 0x20,
  PDF_FONT_ITALIC = 0x40,
  PDF_FONT_ALL_CAP = 0x10000,
  PDF_FONT_FORCE_BOLD = 0x40000,
};

// Font kinds (type codes).
enum : int32_t {
  PDF_FONT_TYPE1 = 1,
  PDF_FONT_TRUETYPE = 2,
  PDF_FONT_TYPE3 = 3,
  PDF_FONT_CID = 4,
};

// The text conversions a font offers: bytes to wide text and back.
struct pdf_font_text_codec {
  void (*decode)(vl_widestring& out, const pdf_font_text_codec* codec, vl_bytestring_view in) = nullptr;
  void (*encode)(vl_bytestring& out, const pdf_font_text_codec* codec, vl_widestring_view in) = nullptr;
  pdf_font* font = nullptr;
};

struct pdf_font {
 public:
  pdf_font();
  virtual ~pdf_font();
  pdf_font(const pdf_font&) = delete;
  pdf_font& operator=(const pdf_font&) = delete;

  // Whether char codes carry enough to recover Unicode text.
  virtual bool is_unicode_compatible() const { return false; }
  // The char code at position (advanced past it).
  virtual uint32_t get_next_char(const uint8_t* bytes, int32_t length, int32_t& position) const;
  virtual int32_t count_chars(const uint8_t* bytes, int32_t length) const;
  // Writes the code's bytes (room for 4); their count, or -1 when `out`
  // holds a zero-terminated sequence.
  virtual int32_t append_char_code(uint8_t* out, uint32_t code) const;
  virtual int32_t get_char_size(uint32_t code) const;
  // Glyph index in the face; -1 none.
  virtual int32_t glyph_from_char_code(uint32_t code) = 0;
  // Advance in 1/1000 text space.
  virtual int32_t get_char_width(uint32_t code, int32_t level = 0) = 0;
  // The face's advance of the code's glyph; 0 without face or glyph.
  virtual int32_t get_char_face_width(uint32_t code);
  // Glyph box {left, top, right, bottom} in 1/1000 units; left == right: none.
  virtual void get_char_bbox(uint32_t code, vl_rect& box, int32_t level = 0) = 0;
  // Vertical writing (composite fonts only; callers test the type first).
  virtual bool is_vertical() const { return false; }
  virtual bool load_font() = 0;
  // The kind's own Unicode of a code; 0 unknown.
  virtual uint16_t unicode_of_code(uint32_t code) = 0;
  // The kind's code of a Unicode value; none: -1 simple fonts, 0 composite.
  virtual int32_t code_of_unicode(uint32_t unicode) = 0;

  // The factory: the kind by "Subtype"; null when loading fails.
  static pdf_font* create_from_dict(pdf_document* document, pdf_object_dictionary* dict);
  // The process-wide font of a standard name or alias (case ignored), made
  // once and kept in the font globals; null for other names.
  static pdf_font* create_standard_font(vl_bytestring_view name);
  static void destroy(pdf_font* font);

  bool load();
  void load_font_descriptor(pdf_object_dictionary* descriptor);
  void complete_metrics();
  // Text of a code: the ToUnicode map first, then the kind's rule.
  vl_widestring unicode_from_char_code(uint32_t code);
  int32_t char_code_from_unicode(uint32_t unicode);
  // Appends the code's bytes to `out`.
  void append_char(vl_bytestring& out, uint32_t code) const;
  bool is_type3_like() const { return type_code == PDF_FONT_TYPE3 || font_file != nullptr; }
  bool is_embedded() const { return font_file != nullptr; }

  int32_t get_type() const { return type_code; }
  uint32_t get_flags() const { return flags; }
  const vl_rect& get_font_box() const { return font_box; }
  int32_t get_ascent() const { return ascent; }
  int32_t get_descent() const { return descent; }
  int32_t get_italic_angle() const { return italic_angle; }
  int32_t get_stem_v() const { return stem_v; }
  const vl_bytestring& get_base_font() const { return base_font; }
  pdf_object_dictionary* get_font_dict() const { return font_dict; }
  pdf_document* get_document() const { return document; }
  vl_font& get_face() { return face; }
  const pdf_tounicode_map* get_tounicode() const { return to_unicode; }
  const pdf_font_text_codec* get_text_codec() const { return text_codec; }

  pdf_document* document = nullptr;
  vl_font face;
  pdf_font_text_codec* text_codec = nullptr;
  int32_t type_code = 0;
  vl_bytestring base_font;
  pdf_stream_acc* font_file = nullptr;
  pdf_object_dictionary* font_dict = nullptr;
  pdf_tounicode_map* to_unicode = nullptr;
  int32_t to_unicode_loaded = 0;
  uint32_t flags = PDF_FONT_NONSYMBOLIC;
  vl_rect font_box;
  int32_t stem_v = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t italic_angle = 0;

 protected:
  void load_tounicode();

 private:
  // Font program read for a font without document (standard fonts, tests).
  pdf_stream_acc* own_font_file_ = nullptr;
};

// The dictionary of a dictionary or of a stream; null otherwise.
pdf_object_dictionary* pdf_font_dict_of(pdf_object* object);
// Scales font units to 1000 per em, rounded; a units-per-em of 0 leaves the value.
int32_t pdf_font_scale_units(int32_t value, int32_t units_per_em);

// Fills the engine's hook tables with the font classes (the document's font
// loader and what the font adder reads of a loaded font).
void pdf_font_register_services();
