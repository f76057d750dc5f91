/*
 * Turns an installed TrueType face and a list of characters into a composite PDF font.
 * pdf_make_embedded_cid_font first reads everything it needs through FreeType into a sorted list
 * of glyph entries and closes the face, then produces the subset program and the text map from
 * that list. The PDF objects are added from the bottom up, streams, descriptor, descendant, then
 * the Type0 dictionary, because each one refers to the earlier ones by object number. Until a
 * container or the document has taken an object, the failure paths here must destroy it.
 */
#include "engine/font/pdf_font_embed.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/font/vl_freetype.h"
#include "engine/font/vl_systemfont.h"
#include "engine/font/vl_truetype_subset.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {

// One kept glyph: its id, which is also its character code, the first code point that led to it,
// and its advance in thousandths of the em.
struct glyph_entry {
  uint32_t glyph;
  uint32_t unicode;
  int32_t width;
};

vl_bytestring bytes(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// A null value counts as failure, so creating and storing an object can be chained with && and
// checked once at the end.
bool put(pdf_object_dictionary* dict, const char* key, pdf_object* value) {
  return value && pdf_object_dictionary::set_at(dict, vl_bytestring_view(key), value);
}

// Adds the object; its number, or 0 (object destroyed).
uint32_t add_indirect(pdf_document* document, pdf_object* object) {
  if (!object) return 0;
  const uint32_t number = document->add_indirect_object(object);
  if (number == 0) pdf_object::destroy(object);
  return number;
}

// A stream of the data (copied) with the dictionary; its number, or 0.
uint32_t add_stream(pdf_document* document, const uint8_t* data, uint32_t size, pdf_object_dictionary* dict) {
  // Null is accepted so that a caller can pass a freshly made dictionary without checking it
  // first.
  if (!dict) return 0;
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  if (!stream) {
    pdf_object::destroy(dict);
    return 0;
  }
  // From here on the failure path destroys only the stream, which now holds the dictionary.
  dict->parent = stream;
  if (!pdf_object_stream::set_data(stream, data, static_cast<int32_t>(size), false)) {
    pdf_object::destroy(stream);
    return 0;
  }
  return add_indirect(document, stream);
}

// The "ToUnicode" CMap of the glyphs: one bfchar per glyph, UTF-16BE.
bool write_to_unicode(const vl_array<glyph_entry>& glyphs, vl_binary_buf& out) {
  bool ok = out.append_view(
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
  // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
  // and 50.
  for (int32_t start = 0; ok && start < glyphs.get_size(); start += 100) {
    const int32_t n = std::min(100, glyphs.get_size() - start);
    char line[64];
    std::snprintf(line, sizeof line, "%d beginbfchar\n", n);
    ok = out.append_view(vl_bytestring_view(line));
    for (int32_t i = start; ok && i < start + n; ++i) {
      const uint32_t u = glyphs[i].unicode;
      if (u < 0x10000) {
        std::snprintf(line, sizeof line, "<%04X> <%04X>\n", glyphs[i].glyph, u);
      } else {
        // Characters beyond the basic plane become a surrogate pair: for U+1F600 v is 0xF600,
        // which gives D83D (0xD800 + 0x3D) and DE00 (0xDC00 + 0x200).
        const uint32_t v = u - 0x10000;
        std::snprintf(line, sizeof line, "<%04X> <%04X%04X>\n", glyphs[i].glyph, 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      }
      ok = out.append_view(vl_bytestring_view(line));
    }
    ok = ok && out.append_view("endbfchar\n");
  }
  return ok && out.append_view("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
}

}  // namespace

vl_bytestring pdf_embedded_font_face_name(const vl_installed_face& face) {
  // The family name stands in when the face has no PostScript name; spaces are taken out of
  // either.
  vl_bytestring name = face.postscript_name.is_empty() ? face.family : face.postscript_name;
  (void)name.remove(' ');
  return name;
}

pdf_object_dictionary* pdf_make_embedded_cid_font(pdf_document* document, const vl_installed_face& face,
                                                  const vl_array<uint32_t>& code_points) {
  if (!document || face.path.is_empty()) return nullptr;
  FT_Library library = vl_ft_create_library();
  if (!library) return nullptr;
  vl_array<glyph_entry> glyphs;
  vl_array<uint32_t> glyph_ids;
  int32_t bbox[4] = {0, 0, 0, 0};
  int32_t ascent = 0, descent = 0;
  bool ok = true;
  FT_Face ft = nullptr;
  // The order matters: ft may be read only once opening has succeeded. A zero em size is refused
  // because the scaling below divides by it.
  if (FT_New_Face(library, face.path.c_str(), face.face_index, &ft) != 0 || !ft->units_per_EM ||
      !FT_IS_SFNT(ft)) {
    ok = false;
  } else {
    const int32_t upem = ft->units_per_EM;
    // Font units to thousandths of the em, cut toward zero: with 2048 units per em, 1434 becomes
    // 700 and -434 becomes -211.
    auto scale = [upem](FT_Pos v) { return static_cast<int32_t>(v * 1000 / upem); };
    bbox[0] = scale(ft->bbox.xMin);
    bbox[1] = scale(ft->bbox.yMin);
    bbox[2] = scale(ft->bbox.xMax);
    bbox[3] = scale(ft->bbox.yMax);
    ascent = scale(ft->ascender);
    descent = scale(ft->descender);
    for (int32_t i = 0; ok && i < code_points.get_size(); ++i) {
      const FT_UInt glyph = FT_Get_Char_Index(ft, code_points[i]);
      // Codes are two bytes: a glyph id above that cannot be written.
      if (glyph == 0 || glyph > 0xFFFF) continue;
      // Several characters can share a glyph, and since the code is the glyph id there is room for
      // one entry only. The first code point wins and is the one the text map gives back.
      bool known = false;
      for (const glyph_entry& e : glyphs) known = known || e.glyph == glyph;
      if (known) continue;
      // Unscaled loading gives the advance in font units. A glyph that fails to load stays in the
      // font with width 0.
      const int32_t width =
          FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE) == 0 ? static_cast<int32_t>(ft->glyph->advance.x * 1000 / upem) : 0;
      ok = glyphs.add(glyph_entry{glyph, code_points[i], width}) && glyph_ids.add(glyph);
    }
  }
  // The face goes before the library it was opened from; only plain numbers are used from here on.
  if (ft) FT_Done_Face(ft);
  vl_ft_destroy_library(library);
  if (!ok || glyphs.is_empty()) return nullptr;
  // The runs in "W" need ascending ids, and the tag below depends on the order, so sorting also
  // makes the tag independent of the order of the characters in the text.
  std::sort(glyphs.begin(), glyphs.end(), [](const glyph_entry& a, const glyph_entry& b) { return a.glyph < b.glyph; });

  vl_binary_buf program;
  if (!vl_truetype_subset(face.path.c_str(), face.collection ? face.member_offset : 0, glyph_ids, program)) return nullptr;
  vl_binary_buf cmap;
  if (!write_to_unicode(glyphs, cmap)) return nullptr;

  // A tag of the glyph set, as subset names carry.
  uint32_t hash = 2166136261u;
  // An FNV-1a step over whole glyph ids, wrapping at 32 bits. Only the ids enter it, so the same
  // set of glyphs gives the same tag again.
  for (const glyph_entry& e : glyphs) hash = (hash ^ e.glyph) * 16777619u;
  char tag[8];
  for (int i = 0; i < 6; ++i) {
    // Takes base-26 digits, lowest first: a hash of 27 gives "BBAAAA".
    tag[i] = static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  tag[6] = '+';
  tag[7] = 0;
  vl_bytestring base = bytes(tag);
  base += pdf_embedded_font_face_name(face).view();

  pdf_object_dictionary* file_dict = pdf_new_dictionary();
  if (!file_dict || !put(file_dict, "Length1", pdf_new_integer(static_cast<int32_t>(program.size)))) {
    pdf_object::destroy(file_dict);
    return nullptr;
  }
  const uint32_t file_number = add_stream(document, program.data, program.size, file_dict);
  const uint32_t cmap_number = add_stream(document, cmap.data, cmap.size, pdf_new_dictionary());
  if (!file_number || !cmap_number) return nullptr;

  pdf_object_dictionary* descriptor = pdf_new_dictionary();
  pdf_object_array* box = pdf_new_array();
  ok = descriptor && box;
  for (int32_t v : bbox) ok = ok && pdf_object_array::add_integer(box, v);
  // The box is not yet part of the descriptor here, so both are destroyed separately; after set_at
  // below only the descriptor may be.
  if (!ok) {
    pdf_object::destroy(descriptor);
    pdf_object::destroy(box);
    return nullptr;
  }
  ok = pdf_object_dictionary::set_at(descriptor, "FontBBox", box) &&  // releases the box on failure
       put(descriptor, "Type", pdf_new_name(bytes("FontDescriptor"))) && put(descriptor, "FontName", pdf_new_name(base)) &&
       put(descriptor, "Flags", pdf_new_integer(4)) && put(descriptor, "ItalicAngle", pdf_new_integer(0)) &&
       put(descriptor, "Ascent", pdf_new_integer(ascent)) && put(descriptor, "Descent", pdf_new_integer(descent)) &&
       put(descriptor, "CapHeight", pdf_new_integer(ascent)) && put(descriptor, "StemV", pdf_new_integer(80)) &&
       pdf_object_dictionary::set_at_reference(descriptor, "FontFile2", document, file_number);
  // add_indirect destroys the descriptor itself when it fails, so the next line destroys it only
  // if it was never handed over. The descendant and the final dictionary follow the same pattern.
  const uint32_t descriptor_number = ok ? add_indirect(document, descriptor) : 0;
  if (!ok) pdf_object::destroy(descriptor);
  if (!descriptor_number) return nullptr;

  // Advances: "g [w]" per glyph, runs of neighbours in one array.
  pdf_object_array* w = pdf_new_array();
  ok = w != nullptr;
  // Glyphs 5, 6, 7 and 10 become 5 [w5 w6 w7] 10 [w10].
  for (int32_t i = 0; ok && i < glyphs.get_size();) {
    pdf_object_array* run = pdf_new_array();
    ok = run && pdf_object_array::add_integer(w, static_cast<int32_t>(glyphs[i].glyph));
    int32_t j = i;
    // The test holds at once for j == i, so each successful pass takes at least one glyph and the
    // outer loop moves on.
    while (ok && j < glyphs.get_size() && glyphs[j].glyph == glyphs[i].glyph + static_cast<uint32_t>(j - i))
      ok = pdf_object_array::add_integer(run, glyphs[j++].width);
    if (ok) {
      ok = pdf_object_array::add_object(w, run);  // releases the run on failure
    } else {
      pdf_object::destroy(run);
    }
    i = j;
  }
  pdf_object_dictionary* info = pdf_new_dictionary();
  ok = ok && info && put(info, "Registry", pdf_new_string(bytes("Adobe"))) &&
       put(info, "Ordering", pdf_new_string(bytes("Identity"))) && put(info, "Supplement", pdf_new_integer(0));
  pdf_object_dictionary* descendant = ok ? pdf_new_dictionary() : nullptr;
  if (!descendant) {
    pdf_object::destroy(w);
    pdf_object::destroy(info);
    return nullptr;
  }
  // set_at releases what it cannot store.
  const bool w_ok = pdf_object_dictionary::set_at(descendant, "W", w);
  // Stored even if "W" failed: skipping this call would leave info without an owner, as the
  // cleanup below destroys only the descendant.
  const bool info_ok = pdf_object_dictionary::set_at(descendant, "CIDSystemInfo", info);
  ok = w_ok && info_ok && put(descendant, "Type", pdf_new_name(bytes("Font"))) && put(descendant, "Subtype", pdf_new_name(bytes("CIDFontType2"))) &&
       put(descendant, "BaseFont", pdf_new_name(base)) && put(descendant, "DW", pdf_new_integer(1000)) &&
       put(descendant, "CIDToGIDMap", pdf_new_name(bytes("Identity"))) &&
       pdf_object_dictionary::set_at_reference(descendant, "FontDescriptor", document, descriptor_number);
  const uint32_t descendant_number = ok ? add_indirect(document, descendant) : 0;
  if (!ok) pdf_object::destroy(descendant);
  if (!descendant_number) return nullptr;

  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_array* descendants = pdf_new_array();
  ok = dict && descendants && pdf_object_array::add_reference(descendants, document, descendant_number);
  if (!ok) {
    pdf_object::destroy(dict);
    pdf_object::destroy(descendants);
    return nullptr;
  }
  ok = pdf_object_dictionary::set_at(dict, "DescendantFonts", descendants) && put(dict, "Type", pdf_new_name(bytes("Font"))) &&
       put(dict, "Subtype", pdf_new_name(bytes("Type0"))) && put(dict, "BaseFont", pdf_new_name(base)) &&
       put(dict, "Encoding", pdf_new_name(bytes("Identity-H"))) &&
       pdf_object_dictionary::set_at_reference(dict, "ToUnicode", document, cmap_number);
  if (!ok || add_indirect(document, dict) == 0) {
    if (!ok) pdf_object::destroy(dict);
    return nullptr;
  }
  // The document holds the dictionary by now, so the caller must not destroy it.
  return dict;
}
