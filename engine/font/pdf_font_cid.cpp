/*
 * Loads composite fonts and answers per-character questions about them: glyph, width, box,
 * vertical metrics and Unicode value. Loading picks the CMap first, then the character collection,
 * the face and the width tables; the later lookups rely on all of these. A text code goes through
 * the CMap to a CID, and the CID then indexes the width and vertical records, the CIDToGIDMap or
 * the collection's Unicode table. With a substitute face the glyph is found through Unicode
 * instead. Work on the FreeType face is done under the shared engine lock, and boxes of codes
 * below 256 are cached in the font.
 */
#include "engine/font/pdf_font_cid.h"

#include <array>
#include <cstring>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_memory.h"
#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/font/vl_freetype.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace {

// Vertical forms of Adobe-Japan1 for substituted faces: CID 97 mirrored,
// the ideographic comma and full stop shifted, brackets and dashes turned a
// quarter, small kana shifted toward the upper right.
constexpr std::array<pdf_cid_vertical_row, 154> make_japan1_vertical() {
  // The size must match what the loops write: 1 row for CID 97, 53 for 7887 to 7939 and 100 for
  // 8720 to 8819 make 154. Rows are written in rising CID order because get_vertical_transform
  // searches them by halving.
  std::array<pdf_cid_vertical_row, 154> rows{};
  int32_t n = 0;
  rows[n++] = {97, {-127, 0, 0, 127, 55, 0}};
  for (int32_t cid = 7887; cid <= 7939; ++cid) {
    // Three groups share this loop: 7887 and 7888 are shifted, 7889 to 7917 are turned, and 7918
    // to 7939 are shifted by a smaller amount.
    if (cid <= 7888)
      rows[n++] = {static_cast<uint16_t>(cid), {127, 0, 0, 127, 76, 89}};
    else if (cid <= 7917)
      rows[n++] = {static_cast<uint16_t>(cid), {0, -127, 127, 0, 17, 127}};
    else
      rows[n++] = {static_cast<uint16_t>(cid), {127, 0, 0, 127, 16, 16}};
  }
  for (int32_t cid = 8720; cid <= 8819; ++cid) rows[n++] = {static_cast<uint16_t>(cid), {0, -127, 127, 0, 17, 127}};
  return rows;
}
constexpr std::array<pdf_cid_vertical_row, 154> k_japan1_vertical = make_japan1_vertical();

// Gives the Windows code page that belongs to a character collection, as a hint for choosing a
// substitute face. An unknown collection gives 0.
int32_t code_page_of_charset(int32_t charset) {
  switch (charset) {
    case PDF_CIDSET_GB1: return 936;
    case PDF_CIDSET_CNS1: return 950;
    case PDF_CIDSET_JAPAN1: return 932;
    case PDF_CIDSET_KOREA1: return 949;
    case PDF_CIDSET_UCS: return 1200;
    default: return 0;
  }
}

// Gives the code page for converting single codes to and from Unicode. Codings without a code page
// of their own fall back to the system's ANSI code page, so results for them depend on the
// machine.
int32_t code_page_of_coding(int32_t coding) {
  switch (coding) {
    case PDF_CMAP_CODING_GB: return 936;
    case PDF_CMAP_CODING_BIG5: return 950;
    case PDF_CMAP_CODING_JIS: return 932;
    case PDF_CMAP_CODING_KOREAN: return 949;
    default: return vl_get_ansi_codepage();
  }
}

}  // namespace

const pdf_cid_vertical_row* pdf_japan1_vertical_table(int32_t& count) {
  count = static_cast<int32_t>(k_japan1_vertical.size());
  return k_japan1_vertical.data();
}

pdf_int_array::~pdf_int_array() { vl_free(data); }

bool pdf_int_array::add(int32_t value) {
  if (count == capacity) {
    // Capacity starts at 16 and doubles, so a long "W" array needs few reallocations.
    int32_t grown = capacity ? capacity * 2 : 16;
    auto* bigger = static_cast<int32_t*>(vl_realloc(data, static_cast<size_t>(grown) * sizeof(int32_t)));
    // The result is kept apart until it is known to be good, so a failed call leaves data, count
    // and capacity as they were.
    if (!bigger) return false;
    data = bigger;
    capacity = grown;
  }
  data[count++] = value;
  return true;
}

// Flattens both notations of the array into records of n + 2 integers. With n = 1, [10 [500 600]
// 20 30 700] becomes {10, 10, 500}, {11, 11, 600}, {20, 30, 700}. With n = 3, [120 [-1000 500
// 880]] becomes {120, 120, -1000, 500, 880}. Records found before malformed input or a failed
// allocation are kept, and a record cut short at the end is skipped by the lookups.
void pdf_parse_cid_widths(const pdf_object_array* array, pdf_int_array& out, int32_t n) {
  // The upper limit on n keeps n + 2 numbers within the five slots of the buffer below.
  if (!array || n < 1 || n > 3) return;
  int32_t numbers[5] = {};
  int32_t held = 0;
  int32_t count = pdf_object_array::get_count(array);
  for (int32_t i = 0; i < count; ++i) {
    pdf_object* element = pdf_object::get_direct(pdf_object_array::get_element(array, i));
    if (!element) continue;
    if (element->type == pdf_type_array) {
      // An inner array must follow exactly one number, its first CID. Anything else means the
      // sequence is out of step, so parsing stops there.
      if (held != 1) return;
      auto* sub = static_cast<pdf_object_array*>(element);
      int32_t sub_count = pdf_object_array::get_count(sub);
      int32_t cid = numbers[0];
      // Each group of n values describes one CID, so the CID is written as both first and last.
      // Values left over at the end that do not fill a group are ignored.
      for (int32_t j = 0; j + n <= sub_count; j += n, ++cid) {
        if (!out.add(cid) || !out.add(cid)) return;
        for (int32_t k = 0; k < n; ++k)
          if (!out.add(pdf_object_array::get_integer(sub, j + k))) return;
      }
      held = 0;
      continue;
    }
    if (element->type != pdf_type_number) continue;
    numbers[held++] = pdf_object::get_integer(element);
    // First CID, last CID and n values are now complete, which is the range notation.
    if (held == n + 2) {
      for (int32_t k = 0; k < held; ++k)
        if (!out.add(numbers[k])) return;
      held = 0;
    }
  }
}

int32_t pdf_cid_charset_of_ordering(vl_bytestring_view ordering) {
  if (ordering == vl_bytestring_view("GB1")) return PDF_CIDSET_GB1;
  if (ordering == vl_bytestring_view("CNS1")) return PDF_CIDSET_CNS1;
  if (ordering == vl_bytestring_view("Japan1")) return PDF_CIDSET_JAPAN1;
  if (ordering == vl_bytestring_view("Korea1")) return PDF_CIDSET_KOREA1;
  if (ordering == vl_bytestring_view("UCS")) return PDF_CIDSET_UCS;
  return PDF_CIDSET_UNKNOWN;
}

pdf_cid_font::pdf_cid_font() {
  // A right edge of -1 marks a cache entry as not yet computed; get_char_bbox tests for it.
  for (vl_rect& box : char_boxes) box = vl_rect(0, 0, -1, 0);
}

pdf_cid_font::~pdf_cid_font() {
  vl_free(half_widths);
  // A predefined CMap or a Unicode map comes from the shared cache and must outlive this font, so
  // only a CMap parsed from the font's own stream is deleted.
  if (own_cmap) vl_delete(cmap);
  vl_delete(cid_to_gid);
}

// Text can be converted if a loaded CMap comes with a filled Unicode table of its collection, or
// if the CMap's coding is known and a code page can do it.
bool pdf_cid_font::is_unicode_compatible() const {
  if (!cmap) return false;
  if (cmap->loaded && cid_unicode && cid_unicode->count > 0) return true;
  return cmap->coding != PDF_CMAP_CODING_NONE;
}

uint32_t pdf_cid_font::get_next_char(const uint8_t* bytes, int32_t length, int32_t& position) const {
  if (!cmap) return pdf_font::get_next_char(bytes, length, position);
  return cmap->get_next_char(bytes, length, position);
}

int32_t pdf_cid_font::count_chars(const uint8_t* bytes, int32_t length) const {
  return cmap ? cmap->count_chars(bytes, length) : length;
}

int32_t pdf_cid_font::append_char_code(uint8_t* out, uint32_t code) const {
  if (!cmap) return pdf_font::append_char_code(out, code);
  return cmap->append_char(out, code);
}

int32_t pdf_cid_font::get_char_size(uint32_t code) const {
  if (!cmap) return 1;
  switch (cmap->coding_scheme) {
    case PDF_CMAP_TWO_BYTES: return 2;
    case PDF_CMAP_MIXED_BYTES:
    case PDF_CMAP_MIXED_RANGES:
      // The byte count is judged from the value of the code alone: 0x41 takes one byte, 0x8140
      // two.
      return code < 0x100 ? 1 : code < 0x10000 ? 2 : code < 0x1000000 ? 3 : 4;
    default: return 1;
  }
}

bool pdf_cid_font::is_vertical() const { return cmap && cmap->vertical; }

uint16_t pdf_cid_font::cid_from_char_code(uint32_t code) const {
  // Without a CMap the code itself serves as CID, cut to 16 bits.
  return cmap ? cmap->cid_from_char_code(code) : static_cast<uint16_t>(code);
}

// ---- loading ---------------------------------------------------------------------------------

bool pdf_cid_font::load_font() {
  if (pdf_object_dictionary::get_string(font_dict, "Subtype").equal("TrueType")) return load_cjk_truetype();
  pdf_object_array* descendants = pdf_object_dictionary::get_array(font_dict, "DescendantFonts");
  if (!descendants || pdf_object_array::get_count(descendants) != 1) return false;
  pdf_object_dictionary* cid_dict = pdf_font_dict_of(pdf_object_array::get_element(descendants, 0));
  if (!cid_dict) return false;
  base_font = pdf_object_dictionary::get_string(cid_dict, "BaseFont");
  load_font_descriptor(pdf_font_dict_of(pdf_object_dictionary::get_element(cid_dict, "FontDescriptor")));
  pdf_object* enc = pdf_object::get_direct(pdf_object_dictionary::get_element(font_dict, "Encoding"));
  if (!enc) return false;
  cid_font_type0 = pdf_object_dictionary::get_string(cid_dict, "Subtype").equal("CIDFontType0") ? 1 : 0;
  if (enc->type == pdf_type_name) {
    pdf_font_globals* globals = pdf_get_font_globals();
    if (!globals) return false;
    cmap = globals->cmap_cache.get_predefined_cmap(pdf_object::get_string(enc));
  } else if (enc->type == pdf_type_stream) {
    auto* own = vl_new<pdf_cmap>();
    if (!own) return false;
    cmap = own;
    // Ownership is noted before the stream is parsed, so the destructor also frees the CMap when
    // parsing fails.
    own_cmap = true;
    pdf_stream_acc acc;
    acc.load_all_data(enc);
    if (!own->load_stream(acc.get_data(), acc.get_size())) return false;
  }
  if (!cmap) return false;
  charset = cmap->charset;
  // A CMap that names no collection leaves the choice to the descendant's "Ordering", for example
  // "Japan1".
  if (charset == PDF_CIDSET_UNKNOWN) {
    pdf_object_dictionary* info = pdf_font_dict_of(pdf_object_dictionary::get_element(cid_dict, "CIDSystemInfo"));
    charset = pdf_cid_charset_of_ordering(pdf_object_dictionary::get_string(info, "Ordering").view());
  }
  if (charset != PDF_CIDSET_UNKNOWN)
    if (pdf_font_globals* globals = pdf_get_font_globals()) cid_unicode = globals->cmap_cache.get_cid_unicode_map(charset);
  // The substitute face is loaded further down, so this charmap choice concerns only a face that
  // is already there.
  if (face.face) {
    FT_Face f = face.face;
    vl_lock_guard engine(vl_engine_lock());
    if (cid_font_type0) {
      FT_Select_Charmap(f, FT_ENCODING_UNICODE);
    } else {
      FT_Encoding wanted = FT_ENCODING_UNICODE;
      switch (cmap->coding) {
        case PDF_CMAP_CODING_GB: wanted = FT_ENCODING_PRC; break;
        case PDF_CMAP_CODING_BIG5: wanted = FT_ENCODING_BIG5; break;
        case PDF_CMAP_CODING_JIS: wanted = FT_ENCODING_SJIS; break;
        case PDF_CMAP_CODING_KOREAN: wanted = FT_ENCODING_JOHAB; break;
        default: break;
      }
      // FT_Select_Charmap returns 0 on success. The charmap of the CMap's coding is tried first,
      // then Unicode, and as a last resort the first one the face has.
      if (FT_Select_Charmap(f, wanted) != 0 && FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0 && f->num_charmaps > 0)
        FT_Set_Charmap(f, f->charmaps[0]);
    }
  }
  default_width = pdf_object_dictionary::key_exist(cid_dict, "DW")
                      ? static_cast<int16_t>(pdf_object_dictionary::get_integer(cid_dict, "DW"))
                      : 1000;
  if (pdf_object_array* w = pdf_object_dictionary::get_array(cid_dict, "W")) pdf_parse_cid_widths(w, w_ranges, 1);
  // Binary search is allowed only if each range is well formed and starts after the previous one
  // ends; data[i - 2] is the last CID of the previous record. Ranges 1-5 and 6-9 pass, 1-5 and 5-9
  // do not, and then the linear search lets the first match win. An empty table counts as sorted.
  w_sorted = true;
  for (int32_t i = 0; i + 2 < w_ranges.count; i += 3) {
    if (w_ranges.data[i] > w_ranges.data[i + 1] || (i >= 3 && w_ranges.data[i] <= w_ranges.data[i - 2])) {
      w_sorted = false;
      break;
    }
  }
  if (!font_file)
    face.load_substitute(base_font.view(), !cid_font_type0, flags, stem_v * 5, italic_angle, code_page_of_charset(charset),
                         is_vertical());
  // The map holds glyph numbers of one particular font program, so it is used only with the
  // embedded program or a substitute marked as an exact match. With another face the numbers would
  // pick unrelated glyphs.
  if (!cid_font_type0 && (font_file || (face.subst && (face.subst->flags & VL_SUBST_EXACT)))) {
    pdf_object* map = pdf_object::get_direct(pdf_object_dictionary::get_element(cid_dict, "CIDToGIDMap"));
    if (map && map->type == pdf_type_stream) {
      cid_to_gid = vl_new<pdf_stream_acc>();
      if (cid_to_gid) cid_to_gid->load_all_data(map);
    } else if (map && map->type == pdf_type_name && pdf_object::get_string(map).equal("Identity") && font_file) {
      identity = 1;
    }
  }
  complete_metrics();
  // "DW2" holds the origin's height first and the vertical advance second. Without it the defaults
  // 880 and -1000 stay.
  if (is_vertical()) {
    if (pdf_object_array* w2 = pdf_object_dictionary::get_array(cid_dict, "W2")) pdf_parse_cid_widths(w2, w2_ranges, 3);
    if (pdf_object_array* values = pdf_object_dictionary::get_array(cid_dict, "DW2")) {
      dw2[0] = static_cast<int16_t>(pdf_object_array::get_integer(values, 0));
      dw2[1] = static_cast<int16_t>(pdf_object_array::get_integer(values, 1));
    }
  }
  return true;
}

// Handles a plain TrueType dictionary as a GBK font: no descendant, "W" or CIDToGIDMap is read,
// and the CMap and collection are fixed.
bool pdf_cid_font::load_cjk_truetype() {
  base_font = pdf_object_dictionary::get_string(font_dict, "BaseFont");
  load_font_descriptor(pdf_font_dict_of(pdf_object_dictionary::get_element(font_dict, "FontDescriptor")));
  charset = PDF_CIDSET_GB1;
  cid_font_type0 = 0;
  pdf_font_globals* globals = pdf_get_font_globals();
  if (!globals) return false;
  cmap = globals->cmap_cache.get_predefined_cmap(vl_bytestring(vl_bytestring_view("GBK-EUC-H")));
  if (!cmap) return false;
  cid_unicode = globals->cmap_cache.get_cid_unicode_map(PDF_CIDSET_GB1);
  if (!font_file) face.load_substitute(base_font.view(), true, flags, stem_v * 5, italic_angle, 936, is_vertical());
  complete_metrics();
  default_width = 1000;
  half_widths = static_cast<uint16_t*>(vl_alloc_array(128, sizeof(uint16_t)));
  if (!half_widths) return false;
  // Codes 32 to 126 are half an em wide and other codes below 128 have no width. Codes from 128 on
  // get the default width of 1000.
  for (int32_t i = 0; i < 128; ++i) half_widths[i] = i >= 32 && i <= 126 ? 500 : 0;
  return true;
}

// ---- glyphs and metrics ------------------------------------------------------------------

uint16_t pdf_cid_font::select_charmap_for_unicode(uint32_t, uint16_t unicode) {
  FT_Face f = face.face;
  if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) == 0) return unicode;
  for (int32_t i = 0; i < f->num_charmaps; ++i) {
    int32_t code = pdf_char_code_from_charmap_unicode(f->charmaps[i]->encoding, unicode);
    if (code) {
      FT_Set_Charmap(f, f->charmaps[i]);
      return static_cast<uint16_t>(code);
    }
  }
  if (f->num_charmaps > 0) FT_Set_Charmap(f, f->charmaps[0]);
  return unicode;
}

// Returns a glyph index, or -1 when there is none. The first half uses the embedded program or an
// explicit map, where CIDs lead to glyphs directly; the second half finds a glyph in a substitute
// face through Unicode.
int32_t pdf_cid_font::glyph_from_char_code(uint32_t code) {
  uint16_t cid = cid_from_char_code(code);
  if (font_file || cid_to_gid) {
    if (!face.face) return -1;
    if (cid_font_type0) return cid;
    if (cid_to_gid) {
      uint32_t offset = uint32_t{cid} * 2;
      // The map has two bytes per CID, high byte first: CID 5 is read at offset 10, and bytes 0x01
      // 0x2C give glyph 300. A map too short for the CID gives no glyph.
      if (!cid_to_gid->get_data() || cid_to_gid->get_size() < offset + 2) return -1;
      const uint8_t* p = cid_to_gid->get_data() + offset;
      return p[0] << 8 | p[1];
    }
    if (!cmap || (!cmap->direct_map && !cmap->builtin) || cmap->coding == PDF_CMAP_CODING_NONE) return cid;
    FT_Face f = face.face;
    if (f->charmap && f->charmap->encoding == FT_ENCODING_UNICODE) {
      // The text is fetched before the lock is taken, so the lock covers only the FreeType call.
      vl_widestring text = unicode_from_char_code(code);
      if (text.is_empty()) return -1;
      vl_lock_guard engine(vl_engine_lock());
      return static_cast<int32_t>(FT_Get_Char_Index(f, text.at(0)));
    }
    vl_lock_guard engine(vl_engine_lock());
    return static_cast<int32_t>(FT_Get_Char_Index(f, code));
  }
  uint32_t unicode = 0;
  if (identity) {
    if (flags & PDF_FONT_SYMBOLIC) return cid;
    vl_widestring text = unicode_from_char_code(code);
    if (text.is_empty()) return cid;
    unicode = text.at(0);
    if (unicode == 0) return code ? static_cast<int32_t>(code) : -1;
  } else {
    unicode = charset == PDF_CIDSET_UCS ? cid : cid_unicode ? cid_unicode->unicode_from_cid(cid) : 0;
    // When the collection yields nothing, the code is converted through the CMap's coding. If that
    // fails too, a nonzero code is itself returned as the glyph index.
    if (cid == 0 || !cid_unicode || unicode == 0) {
      unicode = unicode_of_code(code);
      if (unicode == 0) return code ? static_cast<int32_t>(code) : -1;
    }
  }
  // The two cases must stay exclusive: a yen sign, 0xA5, becomes 0x5C and must not go on to become
  // 0x2F.
  if (charset == PDF_CIDSET_JAPAN1) {
    if (unicode == 0x5C)
      unicode = 0x2F;
    else if (unicode == 0xA5)
      unicode = 0x5C;
  }
  if (!face.face) return static_cast<int32_t>(unicode);
  FT_Face f = face.face;
  vl_lock_guard engine(vl_engine_lock());
  unicode = select_charmap_for_unicode(code, static_cast<uint16_t>(unicode));
  if (!f->charmap) return static_cast<int32_t>(unicode);
  uint32_t glyph = FT_Get_Char_Index(f, unicode);
  // FreeType returns index 0 for a character the charmap lacks, which is reported here as no
  // glyph.
  return glyph ? static_cast<int32_t>(glyph) : -1;
}

int32_t pdf_cid_font::get_char_width(uint32_t code, int32_t) {
  // The table exists only for fonts set up by load_cjk_truetype, and it is indexed by code, not by
  // CID.
  if (half_widths && code < 128) return half_widths[code];
  uint16_t cid = cid_from_char_code(code);
  const int32_t* r = w_ranges.data;
  int32_t records = w_ranges.count / 3;
  // A CID that falls between two ranges ends the search with low above high and gets the default
  // width. With no records high starts at -1, so the null data pointer is not read.
  if (w_sorted) {
    int32_t low = 0;
    int32_t high = records - 1;
    while (low <= high) {
      int32_t mid = low + (high - low) / 2;
      if (cid < r[mid * 3])
        high = mid - 1;
      else if (cid > r[mid * 3 + 1])
        low = mid + 1;
      else
        return static_cast<int16_t>(r[mid * 3 + 2]);
    }
    return default_width;
  }
  for (int32_t i = 0; i < records; ++i)
    if (cid >= r[i * 3] && cid <= r[i * 3 + 1]) return static_cast<int16_t>(r[i * 3 + 2]);
  return default_width;
}

const int8_t* pdf_cid_font::get_vertical_transform(uint16_t cid) const {
  // The table is meant for substitute faces of the Japan1 collection; glyphs of an embedded
  // program are left as they are.
  if (charset != PDF_CIDSET_JAPAN1 || font_file) return nullptr;
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(k_japan1_vertical.size()) - 1;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    if (k_japan1_vertical[mid].cid == cid) return k_japan1_vertical[mid].m;
    if (k_japan1_vertical[mid].cid < cid)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return nullptr;
}

// Gives the glyph box in 1/1000 em, empty when there is no glyph or it cannot be loaded. The level
// argument has no effect.
void pdf_cid_font::get_char_bbox(uint32_t code, vl_rect& box, int32_t) {
  if (code < 256 && char_boxes[code].right != -1) {
    box = char_boxes[code];
    return;
  }
  // Without a face the box would come from an external glyph provider; none
  // is installed, so such glyphs have no box.
  box = vl_rect();
  // glyph_from_char_code takes the engine lock itself, so it is called before the lock is taken
  // here.
  int32_t glyph = glyph_from_char_code(code);
  if (face.face && glyph >= 0) {
    FT_Face f = face.face;
    vl_lock_guard engine(vl_engine_lock());
    // Tricky fonts build their outlines with TrueType instructions, so the unscaled outline is not
    // usable. The glyph is loaded at the face's current size and its pixel box is scaled back.
    if (FT_IS_TRICKY(f)) {
      if (FT_Load_Glyph(f, static_cast<FT_UInt>(glyph), FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH) == 0) {
        FT_BBox cbox;
        FT_Outline_Get_CBox(&f->glyph->outline, &cbox);
        int32_t xppem = f->size ? f->size->metrics.x_ppem : 0;
        int32_t yppem = f->size ? f->size->metrics.y_ppem : 0;
        if (xppem > 0 && yppem > 0) {
          // Outline coordinates are in 1/64 pixel. Low edges are rounded down and high edges up so
          // that the box covers the glyph: at 64 pixels per em, an xMax of 1000 becomes 16 pixels
          // and then 250.
          auto down = [](FT_Pos v) { return static_cast<int32_t>(v >> 6); };
          auto up = [](FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); };
          box.left = down(cbox.xMin) * 1000 / xppem;
          box.bottom = down(cbox.yMin) * 1000 / yppem;
          box.right = up(cbox.xMax) * 1000 / xppem;
          box.top = up(cbox.yMax) * 1000 / yppem;
          // Whole-pixel rounding can push the box past the font's own limits, so top and bottom
          // are held to the ascender and descender.
          int32_t asc = pdf_font_scale_units(f->ascender, f->units_per_EM);
          int32_t desc = pdf_font_scale_units(f->descender, f->units_per_EM);
          if (box.top > asc) box.top = asc;
          if (box.bottom < desc) box.bottom = desc;
        }
      }
    } else if (FT_Load_Glyph(f, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE) == 0) {
      const FT_Glyph_Metrics& m = f->glyph->metrics;
      int32_t upem = f->units_per_EM;
      box.left = pdf_font_scale_units(static_cast<int32_t>(m.horiBearingX), upem);
      box.right = pdf_font_scale_units(static_cast<int32_t>(m.horiBearingX + m.width), upem);
      box.bottom = pdf_font_scale_units(static_cast<int32_t>(m.horiBearingY - m.height), upem);
      // The top is raised by 1/64 of the bearing: 640 font units count as 650.
      box.top = pdf_font_scale_units(static_cast<int32_t>(m.horiBearingY + m.horiBearingY / 64), upem);
    }
  }
  if (const int8_t* t = get_vertical_transform(cid_from_char_code(code))) {
    // Matrix entries are in 1/127, and the last two are also scaled to the 1000-unit em. For CID
    // 97, 55 becomes a shift of about 433.
    vl_matrix matrix(t[0] / 127.0f, t[1] / 127.0f, t[2] / 127.0f, t[3] / 127.0f, t[4] / 127.0f * 1000,
                     t[5] / 127.0f * 1000);
    // The two rectangle types order their edges differently: the float one takes left, right,
    // bottom, top, the integer one left, top, right, bottom.
    vl_float_rect r(static_cast<float>(box.left), static_cast<float>(box.right), static_cast<float>(box.bottom),
                    static_cast<float>(box.top));
    matrix.transform_rect(r);
    box = vl_rect(static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
                  static_cast<int32_t>(r.bottom));
  }
  if (code < 256) {
    // The box is narrowed to 16 bits before it is both returned and cached, so the first call and
    // later ones agree.
    box = vl_rect(static_cast<int16_t>(box.left), static_cast<int16_t>(box.top), static_cast<int16_t>(box.right),
                  static_cast<int16_t>(box.bottom));
    char_boxes[code] = box;
  }
}

// A "W2" record is {first, last, advance, vx, vy}, and the first one containing the CID wins.
// Otherwise the advance comes from "DW2".
int16_t pdf_cid_font::get_vertical_origin(uint16_t cid) const {
  const int32_t* r = w2_ranges.data;
  for (int32_t i = 0; i + 4 < w2_ranges.count; i += 5)
    if (cid >= r[i] && cid <= r[i + 1]) return static_cast<int16_t>(r[i + 2]);
  return dw2[1];
}

void pdf_cid_font::get_vertical_metrics(uint16_t cid, int16_t& vx, int16_t& vy) const {
  const int32_t* r = w2_ranges.data;
  for (int32_t i = 0; i + 4 < w2_ranges.count; i += 5) {
    if (cid >= r[i] && cid <= r[i + 1]) {
      vx = static_cast<int16_t>(r[i + 3]);
      vy = static_cast<int16_t>(r[i + 4]);
      return;
    }
  }
  // Without a record the origin sits at half the default width and at the "DW2" height: 500 and
  // 880 with the default values.
  vx = static_cast<int16_t>(default_width / 2);
  vy = dw2[0];
}

// ---- Unicode -----------------------------------------------------------------------------

uint16_t pdf_cid_font::unicode_of_code(uint32_t code) {
  int32_t coding = cmap ? cmap->coding : PDF_CMAP_CODING_NONE;
  if (coding == PDF_CMAP_CODING_UCS2 || coding == PDF_CMAP_CODING_UTF16) return static_cast<uint16_t>(code);
  if (coding == PDF_CMAP_CODING_IDENTITY) {
    if (!cid_unicode || code > 0xFFFF) return 0;
    return cid_unicode->unicode_from_cid(static_cast<uint16_t>(code));
  }
  if (cmap && cmap->loaded && cid_unicode && cid_unicode->count > 0)
    return cid_unicode->unicode_from_cid(cid_from_char_code(code));
  char bytes[2];
  size_t count = 0;
  // The code is split into the bytes it had in the text, high byte first: 0xB0A1 becomes 0xB0
  // 0xA1, while a code below 256 stays a single byte.
  if (code < 256) {
    bytes[count++] = static_cast<char>(code);
  } else {
    bytes[count++] = static_cast<char>(code >> 8);
    bytes[count++] = static_cast<char>(code);
  }
  vl_string_data* text = vl_codepage_to_utf16(code_page_of_coding(coding), bytes, count);
  uint16_t unicode = 0;
  // Only a result of exactly one UTF-16 unit fits the return type. An empty or longer one counts
  // as not found.
  if (text && text->length == 1) unicode = text->units<char16_t>()[0];
  vl_string_data::drop(text);
  return unicode;
}

// Reverse of unicode_of_code; 0 means the character has no code here.
int32_t pdf_cid_font::code_of_unicode(uint32_t unicode) {
  int32_t coding = cmap ? cmap->coding : PDF_CMAP_CODING_NONE;
  if (coding == PDF_CMAP_CODING_UCS2 || coding == PDF_CMAP_CODING_UTF16) return static_cast<int32_t>(unicode);
  if (coding == PDF_CMAP_CODING_NONE) return 0;
  // No code page and no 16-bit collection table holds a character beyond
  // the basic plane: cut to 16 bits it would name another one.
  if (unicode > 0xFFFF) return 0;
  int32_t code_page = code_page_of_coding(coding);
  if (coding == PDF_CMAP_CODING_IDENTITY) {
    if (!cid_unicode || (cid_unicode->count == 0 && cid_unicode->charset != PDF_CIDSET_UCS)) return 0;
    // The table runs from CID to Unicode, so the reverse is a scan over up to 65536 entries, and
    // the lowest matching CID wins. The counter is 32 bits wide because a 16-bit one would wrap to
    // 0 and never end the loop.
    for (uint32_t cid = 0; cid <= 0xFFFF; ++cid)
      if (cid_unicode->unicode_from_cid(static_cast<uint16_t>(cid)) == unicode) return static_cast<int32_t>(cid);
    code_page = vl_get_ansi_codepage();
  }
  char16_t unit = static_cast<char16_t>(unicode);
  vl_string_data* bytes = vl_utf16_to_codepage(code_page, &unit, 1);
  int32_t code = 0;
  if (bytes && bytes->length == 1) code = static_cast<uint8_t>(bytes->units<char>()[0]);
  // Two bytes are joined high byte first, as unicode_of_code splits them: 0xB0 0xA1 gives 45217.
  // The casts to unsigned matter because char may be signed, and bytes from 0x80 up would then
  // count as negative.
  if (bytes && bytes->length == 2)
    code = static_cast<uint8_t>(bytes->units<char>()[0]) * 256 + static_cast<uint8_t>(bytes->units<char>()[1]);
  vl_string_data::drop(bytes);
  return code;
}
