/*
 * Builds PDF font dictionaries for a document, either from a standard font name or from an
 * installed system font, and gives them to the document's font loader. A standard font is first
 * searched for among the fonts the document already has. An installed font is loaded into FreeType
 * from its raw bytes, and the metrics source turns byte codes into Unicode values, then glyphs,
 * then advances in thousandths of an em. The charset chooses the dictionary's shape: a composite
 * font for four East Asian charsets, a simple TrueType font for the others. Objects change owner
 * as they are attached or added to the document, so the order of the steps decides what a failure
 * path must still destroy.
 */
#include "engine/font/pdf_font_adder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_widestring.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_font_mapper.h"
#include "engine/font/vl_freetype.h"
#include "engine/font/vl_systemfont.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"

#include "engine/font/pdf_font_codepages.inc"

// The one table of hooks through which this code reads a pdf_font without including its class. The
// callers below test each hook before calling it, so a hook that is not set means a skipped step
// or a default.
pdf_font_services& pdf_get_font_services() {
  static pdf_font_services services;
  return services;
}

namespace {

// A run of single-byte codes first..last, both included, whose CIDs are consecutive from cid.
struct cjk_range {
  int32_t cid, first, last;
};
// What a composite font needs for one charset: the CMap name, the CIDSystemInfo values and the
// runs of codes to measure. Only the first range_count entries of ranges are read.
struct cjk_row {
  int32_t charset;
  const char* cmap;
  const char* ordering;
  int32_t supplement;
  cjk_range ranges[4];
  int32_t range_count;
};
// Runs are split where the CIDs stop being consecutive. For charset 128, codes 32 to 125 take CIDs
// 231 to 324, while code 126 has CID 631 and so needs its own entry.
const cjk_row k_cjk_rows[4] = {
    {128, "90ms-RKSJ-H", "Japan1", 5, {{231, 32, 125}, {326, 160, 160}, {327, 161, 223}, {631, 126, 126}}, 4},
    {129, "KSCms-UHC-H", "Korea1", 2, {{1, 32, 126}}, 1},
    {134, "GBK-EUC-H", "GB1", 2, {{7716, 32, 32}, {814, 33, 126}}, 2},
    {136, "ETenms-B5-H", "CNS1", 4, {{1, 32, 126}}, 1},
};

// The tables hold codes from 0x80 up, so callers index them with code - 0x80. A null result also
// matters: it tells callers that the charset needs another rule.
const uint16_t* code_page_of(int32_t charset) {
  switch (charset) {
    case 222: return k_cp874;
    case 238: return k_cp1250;
    case 204: return k_cp1251;
    case 161: return k_cp1253;
    case 162: return k_cp1254;
    case 177: return k_cp1255;
    case 178: return k_cp1256;
    case 186: return k_cp1257;
    default: return nullptr;
  }
}

// Stores a new value; false (nothing changed) when it could not be made.
bool put(pdf_object_dictionary* dict, vl_bytestring_view key, pdf_object* value) {
  // A null value counts as failure, which lets callers chain puts with && and nest the
  // constructors without checking each one.
  return value && pdf_object_dictionary::set_at(dict, key, value);
}

vl_bytestring name_bytes(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// Adds a direct object to the document; its number, 0 (object destroyed)
// on failure.
uint32_t add_indirect(pdf_document* document, pdf_object* object) {
  if (!object) return 0;
  uint32_t number = document->add_indirect_object(object);
  if (number == 0) pdf_object::destroy(object);
  return number;
}

// Passed as the table tag, it asks the accessor for the whole collection file; tag 0 asks for the
// font's own data.
constexpr uint32_t k_tag_ttcf = 0x74746366;

}  // namespace

// The face of an installed font, loaded from its bytes.
class pdf_font_metrics_source {
 public:
  pdf_font_metrics_source() = default;
  // The order matters: FreeType reads a memory face from the caller's buffer for as long as the
  // face lives, so data is freed last, and the face goes before its library.
  ~pdf_font_metrics_source() {
    if (face) vl_ft_done_face(face);
    if (library) vl_ft_destroy_library(library);
    vl_free(data);
  }
  pdf_font_metrics_source(const pdf_font_metrics_source&) = delete;
  pdf_font_metrics_source& operator=(const pdf_font_metrics_source&) = delete;

  // Each size is asked for first with a null buffer, then the bytes are fetched and the count
  // compared. On false, whatever was already allocated stays in the members for the destructor.
  bool load(vli_systemfont_accessor* fonts, void* font, int32_t font_charset) {
    charset = font_charset;
    uint32_t member_size = fonts->get_font_data(font, 0, nullptr, 0);
    // An sfnt header alone takes 12 bytes, so less cannot be a font.
    if (member_size < 12) return false;
    uint32_t whole = fonts->get_font_data(font, k_tag_ttcf, nullptr, 0);
    int32_t index = 0;
    if (whole >= 12) {
      // A collection member: FreeType needs the whole file and the index
      // of the member whose table directory the accessor reports.
      data = static_cast<uint8_t*>(vl_alloc(whole));
      // Room for the sfnt header and 64 table records of 16 bytes, 1036 bytes in all. This start
      // of the member serves as its fingerprint, because the records hold the checksums and
      // offsets of its tables.
      uint8_t head[12 + 16 * 64];
      uint32_t head_size = member_size < sizeof head ? member_size : static_cast<uint32_t>(sizeof head);
      auto* member = static_cast<uint8_t*>(vl_alloc(member_size));
      bool ok = data && member && fonts->get_font_data(font, k_tag_ttcf, data, whole) == whole &&
                fonts->get_font_data(font, 0, member, member_size) == member_size;
      if (ok) std::memcpy(head, member, head_size);
      vl_free(member);
      if (!ok) return false;
      size = whole;
      // A collection header stores its member count big-endian at byte 8, and the 32-bit member
      // offsets follow from byte 12.
      uint32_t count = static_cast<uint32_t>(data[8]) << 24 | data[9] << 16 | data[10] << 8 | data[11];
      index = -1;
      // The second condition stops a count larger than the file from reading past it: with 20
      // bytes, only entries 0 and 1 are read.
      for (uint32_t i = 0; i < count && 16 + i * 4 <= whole; ++i) {
        const uint8_t* p = data + 12 + i * 4;
        uint32_t offset = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        // head_size <= whole is tested first because the subtraction is unsigned and would wrap
        // otherwise. The first member that matches wins.
        if (head_size <= whole && offset <= whole - head_size && std::memcmp(data + offset, head, head_size) == 0) {
          index = static_cast<int32_t>(i);
          break;
        }
      }
      // No member matched, and opening another one would give the metrics of a different face.
      if (index < 0) return false;
    } else {
      data = static_cast<uint8_t*>(vl_alloc(member_size));
      if (!data || fonts->get_font_data(font, 0, data, member_size) != member_size) return false;
      size = member_size;
    }
    library = vl_ft_create_library();
    if (!library) return false;
    face = vl_ft_new_memory_face(library, data, size, index);
    // Only scalable faces have outline metrics.
    return face && FT_IS_SCALABLE(face) && face->units_per_EM > 0;
  }

  // Converts font units to thousandths of an em, rounding halves away from zero. The cast cuts
  // toward zero, so the 0.5 must follow the sign: at 2048 units per em, 1139 gives 556 and -434
  // gives -212. Needs a face that load() accepted, as that check keeps units_per_EM above 0.
  int32_t scale(FT_Long value) const {
    double v = static_cast<double>(value) * 1000.0 / face->units_per_EM;
    return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
  }

  // Advance in thousandths of an em of a Unicode value (the default glyph
  // when the face has none).
  int32_t width_of(uint32_t unicode) {
    // The charmap choice and the glyph slot are state of the face, so the lock covers everything
    // from the lookup to the reading of the advance.
    vl_lock_guard guard(vl_ft_face_lock(face));
    FT_UInt glyph = FT_Get_Char_Index(face, unicode);
    // Symbol charmaps usually place their glyphs at 0xF000 plus the code, so 0x41 is looked up as
    // 0xF041. The Unicode charmap is then selected again, because the next call starts its lookup
    // with whatever charmap is active.
    if (glyph == 0 && charset == 2) {
      if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) glyph = FT_Get_Char_Index(face, 0xF000 + unicode);
      (void)FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    }
    // FT_LOAD_NO_SCALE keeps the advance in font units, which is what scale() expects. A glyph
    // that fails to load counts as width 0.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_TRANSFORM) != 0) return 0;
    return scale(face->glyph->metrics.horiAdvance);
  }

  // The Unicode value of a single-byte code under the face's charset.
  uint32_t unicode_of(int32_t code) const {
    if (code < 0x80) return static_cast<uint32_t>(code);
    // Half-width katakana lie in one block in the same order: code 177 becomes 0xFF61 + 16 =
    // 0xFF71.
    if (charset == 128 && code >= 161 && code <= 223) return 0xFF61u + static_cast<uint32_t>(code - 161);
    if (const uint16_t* table = code_page_of(charset)) return table[code - 0x80];
    if (charset == 2 || charset == 128 || charset == 129 || charset == 134 || charset == 136)
      return static_cast<uint32_t>(code);
    // Charsets without a rule above are read as Windows-1252, where a zero entry falls back to the
    // code itself.
    return k_cp1252[code - 0x80] ? k_cp1252[code - 0x80] : static_cast<uint32_t>(code);
  }

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  int32_t charset = 0;
};

const char* pdf_document_fonts::lookup_standard_alias(const char* name) {
  if (!name) return nullptr;
  return vl_standard_font_name(vl_find_standard_font(vl_bytestring_view(name)));
}

// Returns a font already in the document when one fits, otherwise adds a new Type1 dictionary
// without widths. Without unicode_table, the encoding of a candidate is not compared.
pdf_font* pdf_document_fonts::add_standard_font(pdf_document* document, const char* name,
                                                const uint16_t* unicode_table) {
  const char* standard = lookup_standard_alias(name);
  if (!document || !standard) return nullptr;
  const pdf_font_services& s = pdf_get_font_services();
  vl_bytestring base = name_bytes(standard);
  // A font of the document to reuse.
  if (pdf_doc_page_data* cache = document->get_page_data(); cache && s.get_base_font && s.get_type) {
    // Walks the whole page-data cache. A candidate must have the same base name, be a Type1 font
    // that is_type3_like does not claim, and carry no "Widths", since own widths could differ from
    // the standard metrics.
    vl_map_position position = cache->fonts.get_start_position();
    while (position) {
      void* key = nullptr;
      void* value = nullptr;
      cache->fonts.get_next_assoc(position, key, value);
      auto* font = static_cast<pdf_font*>(value);
      if (!font || !s.get_base_font(font).equal(base.view())) continue;
      if ((s.is_type3_like && s.is_type3_like(font)) || s.get_type(font) != 1) continue;
      // The cache is keyed by font dictionary, so the key stands in when the hook is not set.
      pdf_object_dictionary* dict = s.get_font_dict ? s.get_font_dict(font) : static_cast<pdf_object_dictionary*>(key);
      if (pdf_object_dictionary::key_exist(dict, "Widths")) continue;
      if (unicode_table) {
        // Both tables have 256 entries, compared as a whole. A font without a table cannot be
        // shown to match and is passed over.
        const uint16_t* table = s.get_unicode_table ? s.get_unicode_table(font) : nullptr;
        if (!table || std::memcmp(table, unicode_table, 256 * sizeof(uint16_t)) != 0) continue;
      }
      return font;
    }
  }
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  bool ok = put(dict, "Type", pdf_new_name(name_bytes("Font"))) &&
            put(dict, "Subtype", pdf_new_name(name_bytes("Type1"))) &&
            put(dict, "BaseFont", pdf_new_name(base));
  if (ok && unicode_table && s.encoding_from_table) {
    pdf_object* encoding = s.encoding_from_table(unicode_table);
    // StandardEncoding needs no "Encoding" entry: the builder gives null for it.
    if (encoding)
      ok = pdf_object_dictionary::set_at(dict, "Encoding", encoding);
    else
      ok = std::memcmp(unicode_table, pdf_get_predefined_encoding(PDF_ENCODING_STANDARD), 256 * sizeof(uint16_t)) == 0;
  }
  // Until it is added, the dictionary belongs to this function. The failure of add_indirect below
  // needs no such cleanup, as that call destroys the object itself.
  if (!ok) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  if (add_indirect(document, dict) == 0) return nullptr;
  return document->load_font(dict);
}

// Converts the wide face name to bytes and goes on with the narrow structure. The name may fill
// all 32 units without a terminator, hence the bounded count.
pdf_font* pdf_document_fonts::add_windows_font(pdf_document* document, const pdf_logfont_w& logfont,
                                               vli_systemfont_accessor* fonts) {
  int32_t units = 0;
  while (units < 32 && logfont.face_name[units]) ++units;
  vl_bytestring face = vl_bytestring::from_unicode(logfont.face_name, units);
  // At most 31 bytes leave room for the terminator in the narrow field. A name that converts to
  // nothing is refused, while one that was empty from the start is let through.
  if (face.get_length() > 31 || (units && face.is_empty())) return nullptr;
  pdf_logfont narrow;
  narrow.height = logfont.height;
  narrow.width = logfont.width;
  narrow.weight = logfont.weight;
  narrow.italic = logfont.italic;
  narrow.charset = logfont.charset;
  narrow.pitch_and_family = logfont.pitch_and_family;
  std::memcpy(narrow.face_name, face.c_str(), static_cast<size_t>(face.get_length()));
  return add_font_from_logfont(document, narrow, fonts);
}

// Appends the widths of codes first..last to a "W" array whose last element must already be the
// run's starting CID. Equal widths take the form "start end width", others "start [w1 w2 ...]".
// For the run {1, 32, 126} with every width 500, the array goes from "1" to "1 95 500".
bool pdf_document_fonts::append_cid_widths(pdf_font_metrics_source& metrics, int32_t first, int32_t last,
                                           pdf_object_array* w) {
  if (!w || last < first) return false;
  int32_t count = last - first + 1;
  auto* widths = static_cast<int32_t*>(vl_alloc_array(static_cast<size_t>(count), sizeof(int32_t)));
  if (!widths) return false;
  bool equal = true;
  for (int32_t i = 0; i < count; ++i) {
    widths[i] = metrics.width_of(metrics.unicode_of(first + i));
    if (widths[i] != widths[0]) equal = false;
  }
  bool ok = false;
  if (equal) {
    // Reads back the starting CID that the caller has just added, to work out the last CID of the
    // run.
    int32_t n = pdf_object_array::get_count(w);
    int32_t start = n ? pdf_object_array::get_integer(w, n - 1) : 0;
    ok = pdf_object_array::add_integer(w, start + (last - first)) && pdf_object_array::add_integer(w, widths[0]);
  } else if (pdf_object_array* list = pdf_new_array()) {
    ok = true;
    for (int32_t i = 0; ok && i < count; ++i) ok = pdf_object_array::add_integer(list, widths[i]);
    if (ok)
      ok = pdf_object_array::add_object(w, list);  // releases the list on failure
    else
      pdf_object::destroy(list);
  }
  vl_free(widths);
  pdf_object::set_modified(w);
  return ok;
}

// Maps the logfont to an installed face, measures it, and builds the font dictionary and then its
// descriptor. It changes the caller's logfont. The returned dictionary is already an indirect
// object of the document, so the caller must not destroy it.
pdf_object_dictionary* pdf_document_fonts::make_installed_font_dict(pdf_document* document, pdf_logfont& logfont,
                                                                    vli_systemfont_accessor* fonts) {
  if (!document) return nullptr;
  if (!fonts) {
    vl_font_manager* manager = vl_get_font_manager();
    fonts = manager && manager->default_mapper ? manager->default_mapper->get_system_font_info() : nullptr;
  }
  if (!fonts) return nullptr;
  logfont.height = -1000;
  logfont.width = 0;
  // Makes sure the name ends inside its field, because it is used as a C string below.
  logfont.face_name[31] = 0;
  // Stays the requested charset even when the face is found only by the second lookup with charset
  // 1, so the encoding and the dictionary's shape still follow the request.
  const int32_t charset = logfont.charset;
  bool exact = false;
  void* font = fonts->map_font(logfont.weight, logfont.italic, charset, logfont.pitch_and_family, logfont.face_name,
                               exact);
  // A charset no installed face declares (Mac, for one): the face by its
  // name, as the system's font creation would still give one.
  if (!font && charset != 1) font = fonts->map_font(logfont.weight, logfont.italic, 1, logfont.pitch_and_family,
                                                    logfont.face_name, exact);
  if (!font) return nullptr;
  // Gives the font handle back on every return path. It is declared before metrics and therefore
  // runs after the FreeType face is gone.
  struct font_release {
    vli_systemfont_accessor* fonts;
    void* font;
    ~font_release() { fonts->delete_font(font); }
  } release{fonts, font};
  pdf_font_metrics_source metrics;
  if (!metrics.load(fonts, font, charset)) return nullptr;
  FT_Face face = metrics.face;

  // The values are the descriptor flags: 64 italic, 1 fixed pitch, 2 serif, 8 script. The low two
  // bits of pitch_and_family hold the pitch and the high four the family, so they are masked
  // separately.
  int32_t flags = 0;
  if (logfont.italic) flags |= 64;
  if ((logfont.pitch_and_family & 3) == VL_FIXED_PITCH) flags |= 1;
  if ((logfont.pitch_and_family & 0xF0) == VL_FF_ROMAN) flags |= 2;
  if ((logfont.pitch_and_family & 0xF0) == VL_FF_SCRIPT) flags |= 8;
  const cjk_row* cjk = nullptr;
  for (const cjk_row& row : k_cjk_rows)
    if (row.charset == charset) cjk = &row;

  vl_bytestring base;
  if (cjk) {
    // For the composite charsets the base name is name record 6, the PostScript name. The
    // requested face name is used when the table or the record cannot be had.
    uint32_t size = fonts->get_font_data(font, 0x6E616D65 /* name */, nullptr, 0);
    auto* table = size ? static_cast<uint8_t*>(vl_alloc(size)) : nullptr;
    if (table && fonts->get_font_data(font, 0x6E616D65, table, size) == size)
      base = vl_truetype_name_record(table, size, 6);
    vl_free(table);
  }
  if (base.is_empty()) base = vl_bytestring(vl_bytestring_view(logfont.face_name));

  int32_t italic_angle = 0, cap_height = 0;
  {
    vl_lock_guard guard(vl_ft_face_lock(face));
    // italicAngle is 16.16 fixed point, and the division drops the fraction toward zero: -12.5
    // degrees becomes -12.
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
      italic_angle = static_cast<int32_t>(post->italicAngle / 65536);  // tenths / 10 in whole degrees
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // The OS/2 table has sCapHeight only from version 2 on. Older tables, or a zero there, fall
    // back to the ascender.
    cap_height = os2 && os2->version >= 2 && os2->sCapHeight ? metrics.scale(os2->sCapHeight)
                                                             : metrics.scale(face->ascender);
  }
  const int32_t bbox[4] = {metrics.scale(face->bbox.xMin), metrics.scale(face->bbox.yMin),
                           metrics.scale(face->bbox.xMax), metrics.scale(face->bbox.yMax)};
  // An estimate from the weight, not a measurement: 400 gives 80 and 700 gives 140.
  const int32_t stem_v = logfont.weight / 5;
  (void)base.remove(' ');

  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict || !put(dict, "Type", pdf_new_name(name_bytes("Font")))) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  // In a composite font the descriptor belongs to the descendant, so the branch below redirects
  // this pointer.
  pdf_object_dictionary* described = dict;  // receives the font descriptor
  bool ok = true;
  if (cjk) {
    flags |= 32;
    // All four objects are created before any is attached, so a failed allocation can destroy them
    // one by one with no risk of freeing something twice.
    pdf_object_dictionary* descendant = pdf_new_dictionary();
    pdf_object_array* w = pdf_new_array();
    pdf_object_dictionary* info = pdf_new_dictionary();
    pdf_object_array* descendants = pdf_new_array();
    if (!descendant || !w || !info || !descendants) {
      for (pdf_object* o : {static_cast<pdf_object*>(descendant), static_cast<pdf_object*>(w),
                            static_cast<pdf_object*>(info), static_cast<pdf_object*>(descendants), static_cast<pdf_object*>(dict)})
        pdf_object::destroy(o);
      return nullptr;
    }
    // The starting CID must go in right before each call, because append_cid_widths takes it from
    // the end of the array.
    for (int32_t i = 0; ok && i < cjk->range_count; ++i)
      ok = pdf_object_array::add_integer(w, cjk->ranges[i].cid) &&
           append_cid_widths(metrics, cjk->ranges[i].first, cjk->ranges[i].last, w);
    ok = ok && put(dict, "Subtype", pdf_new_name(name_bytes("Type0"))) &&
         put(dict, "BaseFont", pdf_new_name(base)) &&
         put(dict, "Encoding", pdf_new_name(name_bytes(cjk->cmap)));
    // Attached even when ok is already false: the array then belongs to the descendant, and
    // destroying that is enough. The info and descendants containers below are attached in the
    // same way for the same reason.
    bool w_ok = pdf_object_dictionary::set_at(descendant, "W", w);
    ok = ok && w_ok && put(descendant, "Type", pdf_new_name(name_bytes("Font"))) &&
         put(descendant, "Subtype", pdf_new_name(name_bytes("CIDFontType2"))) &&
         put(descendant, "BaseFont", pdf_new_name(base)) &&
         put(info, "Registry", pdf_new_string(name_bytes("Adobe"))) &&
         put(info, "Ordering", pdf_new_string(name_bytes(cjk->ordering))) &&
         put(info, "Supplement", pdf_new_integer(cjk->supplement));
    bool info_ok = pdf_object_dictionary::set_at(descendant, "CIDSystemInfo", info);
    bool list_ok = pdf_object_dictionary::set_at(dict, "DescendantFonts", descendants);
    // The descendant must be an indirect object, since "DescendantFonts" refers to it by number.
    uint32_t number = ok && info_ok && list_ok ? add_indirect(document, descendant) : 0;
    if (number == 0) {
      // When add_indirect was called and failed, it has already destroyed the descendant. Only
      // when the call was skipped is that still to be done here.
      if (!(ok && info_ok && list_ok)) pdf_object::destroy(descendant);
      pdf_object::destroy(dict);
      return nullptr;
    }
    // The array already hangs in dict, so adding to it now completes the composite font.
    ok = pdf_object_array::add_reference(descendants, document, number);
    described = descendant;
  } else {
    // At most one of these two gets set: a predefined encoding name, or the number of an encoding
    // object. With neither, as for a charset without a code page, the dictionary gets no
    // "Encoding".
    vl_bytestring encoding_name;
    uint32_t encoding_ref = 0;
    if (charset == 0 || charset == 1) {
      flags |= 32;
      encoding_name = name_bytes("WinAnsiEncoding");
    } else if (charset == 2) {
      flags |= 4;
      encoding_name = name_bytes("WinAnsiEncoding");
    } else if (const uint16_t* table = code_page_of(charset)) {
      flags |= 32;
      pdf_object_dictionary* encoding = pdf_new_dictionary();
      pdf_object_array* differences = pdf_new_array();
      const pdf_font_services& s = pdf_get_font_services();
      // The leading 128 sets the code of the first name, and each further name takes the next
      // code, so table entry 64 names code 192.
      bool enc_ok = encoding && differences && pdf_object_array::add_integer(differences, 128);
      for (int32_t i = 0; enc_ok && i < 128; ++i) {
        vl_bytestring glyph = table[i] && s.glyph_name_from_unicode ? s.glyph_name_from_unicode(table[i]) : vl_bytestring();
        // A name must be added even for an undefined entry, or all later names would move down by
        // one code.
        enc_ok = pdf_object_array::add_name(differences, glyph.is_empty() ? name_bytes(".notdef") : glyph);
      }
      enc_ok = enc_ok && put(encoding, "BaseEncoding", pdf_new_name(name_bytes("WinAnsiEncoding")));
      bool diff_ok = false;
      if (enc_ok)
        diff_ok = pdf_object_dictionary::set_at(encoding, "Differences", differences);  // releases on failure
      else
        pdf_object::destroy(differences);
      // diff_ok tells who cleans up: once add_indirect has been called, it deals with the encoding
      // itself, so the next line destroys it only when the call was not made.
      encoding_ref = diff_ok ? add_indirect(document, encoding) : 0;
      if (!diff_ok) pdf_object::destroy(encoding);
      if (encoding_ref == 0) ok = false;
    } else {
      flags |= 32;
    }
    // The style goes into the name after its spaces have been removed: weight 700 with italic
    // gives "Name,BoldItalic". A weight of exactly 500 adds no bold. The descriptor's "FontName"
    // gets the same suffixed name.
    if (logfont.weight > 500)
      base += vl_bytestring_view(logfont.italic ? ",BoldItalic" : ",Bold");
    else if (logfont.italic)
      base += vl_bytestring_view(",Italic");
    // Holds 224 entries, one for each code from 32 to 255. The loop bounds must agree with
    // "FirstChar" and "LastChar" below, because readers index the array by code - FirstChar.
    pdf_object_array* widths = pdf_new_array();
    ok = ok && widths;
    // The measured advances (Greek faces included: doubling them would lay
    // text out twice as wide as the font draws it).
    for (int32_t code = 32; ok && code <= 255; ++code)
      ok = pdf_object_array::add_integer(widths, metrics.width_of(metrics.unicode_of(code)));
    if (ok)
      ok = pdf_object_dictionary::set_at(dict, "Widths", widths);  // releases the array on failure
    else
      pdf_object::destroy(widths);
    ok = ok && put(dict, "Subtype", pdf_new_name(name_bytes("TrueType"))) &&
         put(dict, "BaseFont", pdf_new_name(base)) &&
         put(dict, "FirstChar", pdf_new_integer(32)) &&
         put(dict, "LastChar", pdf_new_integer(255));
    if (ok && !encoding_name.is_empty()) ok = put(dict, "Encoding", pdf_new_name(encoding_name));
    if (ok && encoding_ref) ok = put(dict, "Encoding", pdf_new_reference(document, encoding_ref));
  }
  // A dictionary that add_indirect failed to add is already destroyed, so only the case where it
  // was not tried is cleaned up here.
  if (!ok || add_indirect(document, dict) == 0) {
    if (!ok) pdf_object::destroy(dict);
    return nullptr;
  }
  // From here on the document holds dict, so the failure paths below destroy only descriptor parts
  // not yet handed over and leave dict alone.
  pdf_object_dictionary* descriptor = pdf_new_dictionary();
  pdf_object_array* box = pdf_new_array();
  bool d_ok = descriptor && box && put(descriptor, "Type", pdf_new_name(name_bytes("FontDescriptor"))) &&
              put(descriptor, "FontName", pdf_new_name(base)) &&
              put(descriptor, "Flags", pdf_new_integer(flags));
  // Order is left, bottom, right, top, as a PDF rectangle expects. The loop does nothing further
  // once an add has failed.
  for (int32_t v : bbox) d_ok = d_ok && pdf_object_array::add_integer(box, v);
  bool box_ok = false;
  if (d_ok)
    box_ok = pdf_object_dictionary::set_at(descriptor, "FontBBox", box);  // releases the box on failure
  else
    pdf_object::destroy(box);
  // Ascent and descent are the top and bottom of the face's bounding box, not its ascender and
  // descender, so bbox[1] is normally negative.
  d_ok = box_ok && put(descriptor, "ItalicAngle", pdf_new_integer(italic_angle)) &&
         put(descriptor, "Ascent", pdf_new_integer(bbox[3])) &&
         put(descriptor, "Descent", pdf_new_integer(bbox[1])) &&
         put(descriptor, "CapHeight", pdf_new_integer(cap_height)) &&
         put(descriptor, "StemV", pdf_new_integer(stem_v));
  if (!d_ok) {
    pdf_object::destroy(descriptor);
    return nullptr;
  }
  // The descriptor becomes an indirect object first, because the font refers to it by number.
  uint32_t number = add_indirect(document, descriptor);
  if (number == 0 || !put(described, "FontDescriptor", pdf_new_reference(document, number)))
    return nullptr;
  return dict;
}

// Passes logfont by reference, so the caller sees the changes made while the dictionary is built.
// The dictionary is complete, descriptor included, before the document loads a font from it.
pdf_font* pdf_document_fonts::add_font_from_logfont(pdf_document* document, pdf_logfont& logfont,
                                                    vli_systemfont_accessor* fonts) {
  pdf_object_dictionary* dict = make_installed_font_dict(document, logfont, fonts);
  return dict ? document->load_font(dict) : nullptr;
}
