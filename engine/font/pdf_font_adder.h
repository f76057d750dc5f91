// Fonts a document adds for itself: Type1 dictionaries of the fourteen
// standard fonts (reached through 88 common aliases), and dictionaries that
// describe an installed font from its metrics (TrueType with "Widths" and an
// encoding for single-byte charsets, Type0 with a CIDFontType2 descendant
// for the four East Asian charsets). No font program is embedded.
//
// The installed-font lookup goes through the system-font accessor of the
// font mapper (vl_win32_fontinfo); metrics come from FreeType, scaled to
// 1000 units per em.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

class pdf_document;
class vli_systemfont_accessor;
struct pdf_font;
struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;

// What this layer reads of a loaded font and the encoding helpers of the
// font layer; filled by the font layer when it starts (tests fill doubles).
// An empty entry counts as "no answer".
struct pdf_font_services {
  int32_t (*get_type)(const pdf_font* font) = nullptr;  // 1 Type1, 2 TrueType, 3 Type3, 4 CID
  bool (*is_type3_like)(const pdf_font* font) = nullptr;
  vl_bytestring (*get_base_font)(const pdf_font* font) = nullptr;
  pdf_object_dictionary* (*get_font_dict)(const pdf_font* font) = nullptr;
  // 256 Unicode values, one per character code, or null.
  const uint16_t* (*get_unicode_table)(const pdf_font* font) = nullptr;
  // A new "Encoding" object for a table of 256 Unicode values, or null.
  pdf_object* (*encoding_from_table)(const uint16_t* table) = nullptr;
  // The glyph name of a Unicode value, empty when none.
  vl_bytestring (*glyph_name_from_unicode)(uint32_t unicode) = nullptr;
};
pdf_font_services& pdf_get_font_services();

// The font description the installed-font path works from (the fields of a
// Windows LOGFONT it uses). Faces longer than 31 bytes do not fit.
struct pdf_logfont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t weight = 400;
  bool italic = false;
  uint8_t charset = 0;
  uint8_t pitch_and_family = 0;  // pitch bits 0-1 (1 fixed), family bits 4-7 (0x10 roman, 0x40 script)
  char face_name[32] = {};
};
struct pdf_logfont_w {
  int32_t height = 0;
  int32_t width = 0;
  int32_t weight = 400;
  bool italic = false;
  uint8_t charset = 0;
  uint8_t pitch_and_family = 0;
  char16_t face_name[32] = {};
};

// Metrics of one installed face, the stand-in of a device context with the
// font selected.
class pdf_font_metrics_source;

class pdf_document_fonts {
 public:
  // The standard name of an alias (case ignored), or null.
  static const char* lookup_standard_alias(const char* name);
  // A standard font by alias, reusing a cached Type1 font of the same name
  // without "Widths" (and the same table when one is given).
  static pdf_font* add_standard_font(pdf_document* document, const char* name, const uint16_t* unicode_table);
  // An installed font; `fonts` is the system-font accessor (null: the font
  // manager's). Null when the face has no outline metrics or the name does
  // not fit.
  static pdf_font* add_windows_font(pdf_document* document, const pdf_logfont_w& logfont,
                                    vli_systemfont_accessor* fonts = nullptr);
  static pdf_font* add_font_from_logfont(pdf_document* document, pdf_logfont& logfont,
                                         vli_systemfont_accessor* fonts = nullptr);
  // Appends the widths of the codes first..last to "W": "start end width"
  // when all are equal (start is W's last element), else an array. False
  // when no memory.
  static bool append_cid_widths(pdf_font_metrics_source& metrics, int32_t first, int32_t last, pdf_object_array* w);
  // The font dictionary of an installed font without loading it (the
  // dictionary is added to the document); null on failure.
  static pdf_object_dictionary* make_installed_font_dict(pdf_document* document, pdf_logfont& logfont,
                                                         vli_systemfont_accessor* fonts);
};
