/*
 * Fills the 256-entry tables of simple fonts: glyph, Unicode value, width and box for each
 * one-byte code. load_simple reads the descriptor, widths and encoding, finds a substitute face
 * when no program is embedded, and then either builds the glyph map or parks what is needed to
 * build it later. Methods that read the map call ensure_glyph_map first, which runs the parked
 * work once under the engine lock. Widths and boxes not known from the document are measured on
 * demand by load_char_metrics, with -1 marking an entry not yet filled.
 */
#include "engine/font/pdf_font_simple.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/base/vl_memory.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/font/vl_font_mapper.h"
#include "engine/font/vl_freetype.h"
#include "engine/pdf/pdf_object.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Selects a charmap by its platform and encoding ids: 3,1 is Windows Unicode, 3,0 Windows Symbol
// and 1,0 Macintosh Roman. When the face has no such map, its current one stays selected.
bool select_map(FT_Face face, int32_t platform, int32_t encoding) {
  for (int32_t i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map->platform_id == platform && map->encoding_id == encoding) return FT_Set_Charmap(face, map) == 0;
  }
  return false;
}

// The result 0 covers a missing name, a face without glyph names and a name the face lacks, so
// callers can go straight on to their next fallback.
uint32_t glyph_of_name(FT_Face face, const char* name) {
  if (!name || !FT_HAS_GLYPH_NAMES(face)) return 0;
  return FT_Get_Name_Index(face, const_cast<char*>(name));
}

// The first glyph of code and its Microsoft Symbol private-use prefixes.
uint32_t symbol_glyph(FT_Face face, uint32_t code) {
  // Code 0x41 is tried as 0x41, 0xF041, 0xF141 and 0xF241, in that order.
  for (uint32_t prefix : {0u, 0xF000u, 0xF100u, 0xF200u}) {
    uint32_t glyph = FT_Get_Char_Index(face, prefix + code);
    if (glyph) return glyph;
  }
  return 0;
}

// Every code's glyph through the selected symbol map; whether any was found.
bool fill_symbol_glyphs(FT_Face face, uint16_t* glyphs) {
  bool found = false;
  for (uint32_t code = 0; code < 256; ++code) {
    uint32_t glyph = symbol_glyph(face, code);
    // Entries are written even where nothing is found, so after a false result all 256 hold 0 and
    // no longer the 0xFFFF mark.
    glyphs[code] = static_cast<uint16_t>(glyph);
    if (glyph) found = true;
  }
  return found;
}

bool is_name(const char* name, const char* what) { return name && std::strcmp(name, what) == 0; }

uint16_t unicode_of_name(const char* name) {
  return name ? static_cast<uint16_t>(pdf_unicode_from_glyph_name(vl_bytestring_view(name))) : 0;
}

// The glyph-name Unicode of every code of a predefined encoding, worked out
// once: the name search is the costly part of loading a font.
struct name_unicode_tables {
  // Row 0 is never filled; it lets the encoding number serve as the index directly. Row 8 stays
  // zero because that encoding has no glyph names.
  uint16_t values[9][256] = {};
  name_unicode_tables() {
    for (int32_t number = 1; number <= 8; ++number)
      for (int32_t code = 0; code < 256; ++code) values[number][code] = unicode_of_name(pdf_get_glyph_name(number, nullptr, code));
  }
};

// The Unicode of a code's glyph name (as pdf_get_glyph_name gives it).
uint16_t unicode_of_code_name(int32_t encoding, const vl_bytestring* differences, uint32_t code, const char* name) {
  if (!name) return 0;
  // A name that comes from "Differences" belongs to this font alone, so it is looked up afresh and
  // not taken from the shared tables.
  if ((differences && !differences[code].is_empty()) || encoding < 1 || encoding > 8) return unicode_of_name(name);
  // Built by the first call that gets here; the language makes other threads wait until the
  // constructor is done.
  static const name_unicode_tables tables;
  return tables.values[encoding][code];
}

void free_names(vl_bytestring*& names) {
  if (!names) return;
  // The strings were constructed in place in raw memory, so their destructors have to run by hand
  // before the block is freed. Clearing the caller's pointer makes a second call do nothing.
  for (int32_t i = 0; i < 256; ++i) names[i].~vl_bytestring();
  vl_free(names);
  names = nullptr;
}

}  // namespace

pdf_simple_font::pdf_simple_font() {
  for (int32_t i = 0; i < 256; ++i) {
    // The marks the other methods test for: 0xFFFF means no glyph, -1 a width or box not yet
    // known.
    glyphs[i] = 0xFFFF;
    widths[i] = -1;
    boxes[i] = vl_rect(-1, -1, -1, -1);
  }
}

pdf_simple_font::~pdf_simple_font() {
  free_differences();
  // A font destroyed before anything read its map still holds its names here.
  free_names(pending_differences_);
}

void pdf_simple_font::free_differences() { free_names(differences); }

void pdf_simple_font::ensure_glyph_map() const {
  // Once the map is built, readers pass without a lock. This acquire load pairs with the release
  // store in build_pending_glyph_map, so whoever sees false also sees the filled tables.
  if (!glyph_map_pending_.load(std::memory_order_acquire)) return;
  vl_lock_guard engine(vl_engine_lock());
  // Another thread may have built the map while this one waited for the lock. Relaxed order is
  // enough here because the lock already orders the two threads.
  if (!glyph_map_pending_.load(std::memory_order_relaxed)) return;
  // Fonts are made by vl_new and never const: the tables are filled in place.
  const_cast<pdf_simple_font*>(this)->build_pending_glyph_map();
}

// Runs with the engine lock held by ensure_glyph_map, and load_glyph_map takes that lock again, so
// it has to be one that the same thread can enter twice.
void pdf_simple_font::build_pending_glyph_map() {
  FT_Face f = face.face;
  {
    vl_lock_guard guard(vl_ft_face_lock(f));
    // The map reads through the face's current charmap where it selects
    // none: give it the one it would have found at load.
    if (load_charmap_ && f->charmap != load_charmap_) (void)FT_Set_Charmap(f, load_charmap_);
    // load_glyph_map reads the names from differences, so they are moved back for the build and
    // freed right after it.
    differences = pending_differences_;
    pending_differences_ = nullptr;
    load_glyph_map();
    free_differences();
  }
  // This has to come last: readers that see false use the tables without any lock.
  glyph_map_pending_.store(false, std::memory_order_release);
}

bool pdf_simple_font::is_unicode_compatible() const {
  return encoding != PDF_ENCODING_BUILTIN && encoding != PDF_ENCODING_ADOBE_SYMBOL &&
         encoding != PDF_ENCODING_ZAPFDINGBATS;
}

int32_t pdf_simple_font::glyph_from_char_code(uint32_t code) {
  ensure_glyph_map();
  uint16_t glyph = glyphs[code & 0xFF];
  return glyph == 0xFFFF ? -1 : glyph;
}

int32_t pdf_simple_font::get_char_width(uint32_t code, int32_t) {
  code &= 0xFF;
  if (widths[code] == -1) {
    load_char_metrics(static_cast<int32_t>(code));
    // Nothing could be measured, so 0 is stored to keep later calls from trying again. Codes
    // outside a "Widths" array without "MissingWidth" end here too, since widths are measured only
    // when no_widths is set.
    if (widths[code] == -1) widths[code] = 0;
  }
  return widths[code];
}

void pdf_simple_font::get_char_bbox(uint32_t code, vl_rect& box, int32_t) {
  code &= 0xFF;
  // The left edge alone serves as the mark; a box whose real left edge is -1 is simply measured
  // again.
  if (boxes[code].left == -1) load_char_metrics(static_cast<int32_t>(code));
  box = boxes[code];
}

uint16_t pdf_simple_font::unicode_of_code(uint32_t code) {
  ensure_glyph_map();
  return unicodes[code & 0xFF];
}

int32_t pdf_simple_font::code_of_unicode(uint32_t unicode) {
  ensure_glyph_map();
  if (unicode > 0xFFFF) return -1;
  const auto wanted = static_cast<uint16_t>(unicode);
#if defined(__SSE2__)
  // The first code that maps to it, eight codes compared per step (layout
  // asks this for every character several times over).
  const __m128i key = _mm_set1_epi16(static_cast<short>(wanted));
  // 32 steps of eight codes cover the table; the load is an unaligned one, so the array needs no
  // special placement.
  for (int32_t base = 0; base < 256; base += 8) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unicodes + base));
    const auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(codes, key)));
    // Each matching 16-bit value sets two mask bits, hence the halving: a first match in the
    // fourth value sets bits 6 and 7, and 6 / 2 gives 3, so base 64 returns code 67. The lowest
    // code wins, as in the plain loop.
    if (hits) return base + std::countr_zero(hits) / 2;
  }
#else
  for (int32_t code = 0; code < 256; ++code)
    if (unicodes[code] == wanted) return code;
#endif
  return -1;
}

void pdf_simple_font::load_char_metrics(int32_t code) {
  if (!face.face || code < 0 || code > 255) return;
  // Comes before the glyph is read, as the entry may still hold its starting mark while the map is
  // pending.
  ensure_glyph_map();
  uint16_t glyph = glyphs[code];
  if (glyph == 0xFFFF) {
    // In a substitute face a code without a glyph borrows the box, and if needed the width, of the
    // space. Excluding 32 itself ends the recursion.
    if (!font_file && code != 32) {
      load_char_metrics(32);
      boxes[code] = boxes[32];
      if (no_widths) widths[code] = widths[32];
    }
    return;
  }
  FT_Face f = face.face;
  // FreeType loads into the one glyph slot of the face, so the lock must stay held until the
  // metrics have been read from it.
  vl_lock_guard engine(vl_engine_lock());
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE) != 0) return;
  const FT_Glyph_Metrics& m = f->glyph->metrics;
  int32_t upem = f->units_per_EM;
  auto scale = [upem](FT_Pos v) { return pdf_font_scale_units(static_cast<int32_t>(v), upem); };
  // Vertical values grow upward, so the lower edge is the top bearing minus the height.
  vl_rect box(scale(m.horiBearingX), scale(m.horiBearingY), scale(m.horiBearingX + m.width),
              scale(m.horiBearingY - m.height));
  if (no_widths) {
    int32_t advance = scale(m.horiAdvance);
    if (widths[code] == -1) {
      widths[code] = static_cast<int16_t>(advance);
    } else if (advance != 0 && type_code != PDF_FONT_TYPE3 && !font_file) {
      // A known width (Courier's 600): the substitute's box follows it.
      box.left = box.left * widths[code] / advance;
      box.right = box.right * widths[code] / advance;
    }
  }
  boxes[code] = box;
}

int32_t pdf_simple_font::load_base14_name() {
  int32_t index = vl_find_standard_font(base_font.view());
  // An alias is replaced by the standard name itself, so later comparisons such as the one with
  // "Symbol" see one spelling.
  if (index >= 0) base_font = vl_bytestring_view(vl_standard_font_name(index));
  return index;
}

void pdf_simple_font::load_encoding(pdf_object* object, int32_t& number, vl_bytestring*& names, bool embedded,
                                    bool truetype) {
  pdf_object* enc = pdf_object::get_direct(object);
  if (!enc) {
    if (truetype && base_font.equal("Symbol")) {
      number = PDF_ENCODING_MS_SYMBOL;
      return;
    }
    if (!embedded && number == PDF_ENCODING_BUILTIN) number = PDF_ENCODING_STANDARD;
    return;
  }
  if (enc->type == pdf_type_name) {
    // The two symbol sets keep their own encoding, whatever name the document gives.
    if (number == PDF_ENCODING_ADOBE_SYMBOL || number == PDF_ENCODING_ZAPFDINGBATS) return;
    if (truetype && (flags & PDF_FONT_SYMBOLIC) && base_font.equal("Symbol")) return;
    (void)pdf_get_encoding_by_name(pdf_object::get_string(enc).view(), number);
    return;
  }
  if (enc->type != pdf_type_dictionary) return;
  auto* dict = static_cast<pdf_object_dictionary*>(enc);
  if (number != PDF_ENCODING_ADOBE_SYMBOL && number != PDF_ENCODING_ZAPFDINGBATS) {
    pdf_object* base = pdf_object::get_direct(pdf_object_dictionary::get_element(dict, "BaseEncoding"));
    if (base && base->type == pdf_type_name)
      (void)pdf_get_encoding_by_name(pdf_object::get_string(base).view(), number);
  }
  // "Differences" only changes single codes, so the rest need a named base; an embedded font that
  // is not TrueType keeps its built-in encoding instead.
  if ((!embedded || truetype) && number == PDF_ENCODING_BUILTIN) number = PDF_ENCODING_STANDARD;
  pdf_object_array* diffs = pdf_object_dictionary::get_array(dict, "Differences");
  if (!diffs) return;
  if (!names) {
    names = static_cast<vl_bytestring*>(vl_alloc_array(256, sizeof(vl_bytestring)));
    if (!names) return;
    // The allocation is raw memory, and the assignments below need constructed strings to assign
    // to.
    for (int32_t i = 0; i < 256; ++i) ::new (&names[i]) vl_bytestring();
  }
  int32_t code = 0;
  int32_t count = pdf_object_array::get_count(diffs);
  for (int32_t i = 0; i < count; ++i) {
    pdf_object* element = pdf_object::get_direct(pdf_object_array::get_element(diffs, i));
    if (!element) continue;
    if (element->type == pdf_type_number) {
      code = pdf_object::get_integer(element);
      continue;
    }
    if (element->type != pdf_type_name) continue;
    // A number sets the next code and each name takes one: 65 /A /B 97 /a names codes 65, 66 and
    // 97. Names for codes outside the table are dropped but still counted.
    if (code >= 0 && code < 256) names[code] = pdf_object::get_string(element);
    ++code;
  }
}

bool pdf_simple_font::load_simple() {
  pdf_object_dictionary* descriptor = pdf_font_dict_of(pdf_object_dictionary::get_element(font_dict, "FontDescriptor"));
  // Comes first because the steps below depend on the flags, stem width and font program taken
  // from the descriptor.
  load_font_descriptor(descriptor);
  pdf_object_array* width_array = pdf_object_dictionary::get_array(font_dict, "Widths");
  no_widths = width_array ? 0 : 1;
  if (width_array) {
    if (pdf_object_dictionary::key_exist(descriptor, "MissingWidth")) {
      auto missing = static_cast<int16_t>(pdf_object_dictionary::get_integer(descriptor, "MissingWidth"));
      // Fills the whole table first, so that the entries of "Widths" then replace the default for
      // the codes they cover.
      for (int16_t& w : widths) w = missing;
    }
    int32_t first = pdf_object_dictionary::get_integer(font_dict, "FirstChar");
    int32_t last = pdf_object_dictionary::get_integer(font_dict, "LastChar");
    if (first <= 255) {
      int32_t n = pdf_object_array::get_count(width_array);
      int64_t end = int64_t{first} + n;
      // A missing or too large "LastChar" is replaced by the last code the array covers:
      // "FirstChar" 32 with 95 widths ends at 126. The 64-bit sum keeps an extreme "FirstChar"
      // from overflowing.
      if (last <= 0 || last >= end) last = static_cast<int32_t>(end - 1);
      if (last > 255) last = 255;
      // Codes below 0 are outside the table.
      for (int32_t code = first < 0 ? 0 : first; code <= last; ++code) {
        int64_t i = int64_t{code} - first;
        widths[code] = static_cast<int16_t>(i < n ? pdf_object_array::get_integer(width_array, static_cast<int32_t>(i)) : 0);
      }
    }
  }
  if (!(flags & PDF_FONT_SYMBOLIC)) encoding = PDF_ENCODING_STANDARD;
  load_encoding(pdf_object_dictionary::get_element(font_dict, "Encoding"), encoding, differences, font_file != nullptr,
                type_code == PDF_FONT_TRUETYPE);
  if (font_file) {
    // Takes off a subset tag, so "ABCDEF+Name" becomes "Name".
    if (base_font.get_length() > 7 && base_font.at(6) == '+') base_font = base_font.mid(7, base_font.get_length() - 7);
  } else {
    if (!no_widths && !(flags & PDF_FONT_FIXED_PITCH)) {
      int32_t common = 0;
      bool fixed = true;
      for (int16_t w : widths) {
        // Zero and unset widths say nothing about pitch. If all the others agree, the font is
        // marked as fixed pitch so that the substitute is chosen accordingly.
        if (w == 0 || w == -1) continue;
        if (common == 0)
          common = w;
        else if (w != common)
          fixed = false;
      }
      if (fixed && common) flags |= PDF_FONT_FIXED_PITCH;
    }
    // Estimates a weight from the stem width: 80 gives 400, and both formulas meet at 700 for 140.
    int32_t weight = stem_v < 140 ? stem_v * 5 : stem_v * 4 + 140;
    face.load_substitute(base_font.view(), type_code == PDF_FONT_TRUETYPE, flags, weight, italic_angle, 0, false);
  }
  if (face.face && glyph_map_can_wait()) {
    // Most fonts are loaded for a few codes or none: the map waits for its
    // first reader.
    pending_differences_ = differences;
    differences = nullptr;
    // The shared face may have another charmap selected by the time the map is built, so the
    // current one is remembered.
    load_charmap_ = face.face->charmap;
    glyph_map_pending_.store(true, std::memory_order_release);
  } else {
    load_glyph_map();
    free_differences();
  }
  if (!face.face) return true;
  if (flags & PDF_FONT_ALL_CAP) {
    // A map built later would overwrite the glyphs copied below, so it must exist before the
    // copying starts.
    ensure_glyph_map();
    auto copy_upper = [this](int32_t from, int32_t to) {
      for (int32_t code = from; code <= to; ++code) {
        // An embedded font keeps its own lower-case glyph if it has one; a substitute always takes
        // the capital, for example 0x41 for 0x61.
        if (glyphs[code] == 0xFFFF || !font_file) glyphs[code] = glyphs[code - 0x20];
        if (get_char_width(static_cast<uint32_t>(code - 0x20), 0) != 0) {
          widths[code] = widths[code - 0x20];
          vl_rect box;
          get_char_bbox(static_cast<uint32_t>(code - 0x20), box, 0);
          boxes[code] = box;
        }
      }
    };
    // The ranges leave out 0xF7, the division sign, which has no capital 0x20 below it.
    copy_upper(0x61, 0x7A);
    copy_upper(0xE0, 0xF6);
    copy_upper(0xF8, 0xFD);
  }
  complete_metrics();
  return true;
}

// ---- Type1 -------------------------------------------------------------------------------

bool pdf_type1_font::load_font() {
  standard_index = load_base14_name();
  if (standard_index >= 0) {
    pdf_object_dictionary* descriptor =
        pdf_font_dict_of(pdf_object_dictionary::get_element(font_dict, "FontDescriptor"));
    if (pdf_object_dictionary::key_exist(descriptor, "Flags"))
      flags = static_cast<uint32_t>(pdf_object_dictionary::get_integer(descriptor, "Flags"));
    else
      flags = standard_index < 12 ? PDF_FONT_NONSYMBOLIC : PDF_FONT_SYMBOLIC;
    // Widths set here count as known: load_char_metrics keeps them and fits the substitute's box
    // to them. A "Widths" array in the document still replaces them in load_simple.
    if (standard_index < 4)
      for (int16_t& w : widths) w = 600;
    if (standard_index == 12)
      encoding = PDF_ENCODING_ADOBE_SYMBOL;
    else if (standard_index == 13)
      encoding = PDF_ENCODING_ZAPFDINGBATS;
    else if (flags & PDF_FONT_NONSYMBOLIC)
      encoding = PDF_ENCODING_STANDARD;
  }
  return load_simple();
}

void pdf_type1_font::load_glyph_map() {
  FT_Face f = face.face;
  if (!f) return;
  vl_lock_guard engine(vl_engine_lock());
  if (encoding == PDF_ENCODING_MACEXPERT || font_file || standard_index > 11) {
    // Prefers a charmap that is not Unicode, since the fallbacks below look up the raw code: if
    // the first map is Unicode, the second is taken.
    if (f->num_charmaps > 1)
      FT_Set_Charmap(f, f->charmaps[f->charmaps[0]->encoding == FT_ENCODING_UNICODE ? 1 : 0]);
    else if (f->num_charmaps == 1 && f->charmaps[0]->encoding != FT_ENCODING_UNICODE)
      FT_Set_Charmap(f, f->charmaps[0]);
    bool symbolic = (flags & PDF_FONT_SYMBOLIC) != 0;
    for (uint32_t code = 0; code < 256; ++code) {
      const char* name = pdf_get_glyph_name(encoding, differences, static_cast<int32_t>(code));
      if (!name) {
        // Without a name, a symbolic font asks its own charmap for the code, while in other fonts
        // the entry keeps its 0xFFFF mark.
        if (!symbolic) continue;
        uint32_t glyph = FT_Get_Char_Index(f, code);
        glyphs[code] = static_cast<uint16_t>(glyph);
        if (glyph) unicodes[code] = 0;
        continue;
      }
      unicodes[code] = unicode_of_code_name(encoding, differences, code, name);
      uint32_t glyph = glyph_of_name(f, name);
      if (glyph == 0 && !symbolic) {
        // These two draw nothing, so they become a space with no glyph; any other name the face
        // lacks falls back to the raw code.
        if (is_name(name, ".notdef") || is_name(name, "space")) {
          unicodes[code] = 32;
          glyph = 0xFFFF;
        } else {
          glyph = FT_Get_Char_Index(f, code);
        }
      }
      glyphs[code] = static_cast<uint16_t>(glyph);
    }
    return;
  }
  // A substitute face.
  if (select_map(f, 3, 0) && fill_symbol_glyphs(f, glyphs)) return;
  // Also reached when a symbol map exists but gave no glyph at all; named codes then overwrite the
  // zeros it left.
  FT_Select_Charmap(f, FT_ENCODING_UNICODE);
  // The built-in encoding has no names to go by in a substitute face, so the standard one supplies
  // them.
  if (encoding == PDF_ENCODING_BUILTIN) encoding = PDF_ENCODING_STANDARD;
  for (uint32_t code = 0; code < 256; ++code) {
    const char* name = pdf_get_glyph_name(encoding, differences, static_cast<int32_t>(code));
    if (!name) continue;
    unicodes[code] = unicode_of_code_name(encoding, differences, code, name);
    uint32_t glyph = FT_Get_Char_Index(f, unicodes[code]);
    if (glyph == 0 && is_name(name, ".notdef")) {
      unicodes[code] = 32;
      glyph = FT_Get_Char_Index(f, 32);
    }
    glyphs[code] = static_cast<uint16_t>(glyph);
  }
}

// ---- TrueType ----------------------------------------------------------------------------

void pdf_truetype_font::load_glyph_map() {
  FT_Face f = face.face;
  if (!f) return;
  vl_lock_guard engine(vl_engine_lock());
  const uint16_t* mac_roman = pdf_get_predefined_encoding(PDF_ENCODING_MACROMAN);
  bool plain = (encoding == PDF_ENCODING_WINANSI || encoding == PDF_ENCODING_MACROMAN) && !differences;
  if (plain || (flags & PDF_FONT_NONSYMBOLIC)) {
    enum { none, unicode_map, mac_map, symbol_map } map = none;
    // Windows Unicode comes first. Without it, a nonsymbolic font tries the Macintosh map before
    // the symbol map, and any other font the reverse.
    if (select_map(f, 3, 1))
      map = unicode_map;
    else if (flags & PDF_FONT_NONSYMBOLIC)
      map = select_map(f, 1, 0) ? mac_map : select_map(f, 3, 0) ? symbol_map : none;
    else
      map = select_map(f, 3, 0) ? symbol_map : select_map(f, 1, 0) ? mac_map : none;
    for (uint32_t code = 0; code < 256; ++code) {
      const char* name = pdf_get_glyph_name(encoding, differences, static_cast<int32_t>(code));
      if (!name) {
        // An embedded program shows its own glyph 0 for a nameless code; a substitute gets the
        // no-glyph mark, which load_char_metrics answers with the metrics of the space.
        glyphs[code] = font_file ? 0 : 0xFFFF;
        continue;
      }
      uint16_t unicode = unicode_of_code_name(encoding, differences, code, name);
      unicodes[code] = unicode;
      uint32_t glyph = 0;
      if (map == symbol_map) {
        glyph = symbol_glyph(f, code);
      } else if (map == unicode_map) {
        glyph = FT_Get_Char_Index(f, unicode);
      } else if (map == mac_map) {
        uint32_t mac = 0;
        // Searches the Macintosh table backwards, from Unicode value to code. It starts at 1
        // because 0 stands for not found, in which case the glyph name is tried.
        for (uint32_t c = 1; c < 256 && mac_roman && unicode; ++c)
          if (mac_roman[c] == unicode) {
            mac = c;
            break;
          }
        glyph = mac ? FT_Get_Char_Index(f, mac) : glyph_of_name(f, name);
      }
      // Last resorts when the chosen map gave nothing: the space glyph for ".notdef", otherwise
      // the glyph's name and then the raw code.
      if (glyph == 0 || glyph == 0xFFFF) {
        if (is_name(name, ".notdef")) {
          glyph = FT_Get_Char_Index(f, 32);
        } else {
          glyph = glyph_of_name(f, name);
          if (glyph == 0) glyph = FT_Get_Char_Index(f, code);
        }
      }
      glyphs[code] = static_cast<uint16_t>(glyph);
    }
    return;
  }
  if (select_map(f, 3, 0)) {
    if (fill_symbol_glyphs(f, glyphs)) {
      bool has_mac = false;
      for (int32_t i = 0; i < f->num_charmaps; ++i)
        if (f->charmaps[i]->platform_id == 1 && f->charmaps[i]->encoding_id == 0) has_mac = true;
      for (uint32_t code = 0; code < 256; ++code) {
        // The glyphs are settled by now; this only supplies the text values, from glyph names if
        // an encoding is known, or from the Macintosh table if the face also has such a map.
        if (encoding != PDF_ENCODING_BUILTIN)
          unicodes[code] = unicode_of_code_name(encoding, differences, code,
                                                pdf_get_glyph_name(encoding, differences, static_cast<int32_t>(code)));
        else if (has_mac && mac_roman)
          unicodes[code] = mac_roman[code];
      }
      return;
    }
  }
  if (select_map(f, 1, 0)) {
    bool found = false;
    for (uint32_t code = 0; code < 256; ++code) {
      uint32_t glyph = FT_Get_Char_Index(f, code);
      glyphs[code] = static_cast<uint16_t>(glyph);
      if (mac_roman) unicodes[code] = mac_roman[code];
      if (glyph) found = true;
    }
    // An embedded font keeps this map even if it yielded no glyphs; a substitute goes on to its
    // Unicode map.
    if (font_file || found) return;
  }
  if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) == 0) {
    const uint16_t* table = pdf_get_predefined_encoding(encoding);
    bool found = false;
    for (uint32_t code = 0; code < 256; ++code) {
      uint16_t unicode = 0;
      if (font_file) {
        // With an embedded program the code itself is taken as the Unicode value. A substitute
        // uses a "Differences" name first and the encoding's table second.
        unicode = static_cast<uint16_t>(code);
      } else if (differences && !differences[code].is_empty()) {
        unicode = static_cast<uint16_t>(pdf_unicode_from_glyph_name(differences[code].view()));
      } else if (table) {
        unicode = table[code];
      }
      unicodes[code] = unicode;
      uint32_t glyph = FT_Get_Char_Index(f, unicode);
      glyphs[code] = static_cast<uint16_t>(glyph);
      if (glyph) found = true;
    }
    if (found) return;
  }
  // No charmap helped, so the codes are used directly as glyph indices.
  for (uint32_t code = 0; code < 256; ++code) glyphs[code] = static_cast<uint16_t>(code);
}
