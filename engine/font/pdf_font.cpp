/*
 * Builds font objects from PDF font dictionaries and supplies the behaviour that the font classes
 * share. create_from_dict picks a class from the Subtype, fills in the common fields and runs
 * load, which hands over to load_font. Descriptor loading opens an embedded font program when
 * there is one, and complete_metrics derives a missing box, ascent or descent from the face or the
 * character boxes. Text lookups in both directions try the ToUnicode map first and then the font's
 * own encoding. Standard fonts are made once and shared through the font globals, and the last
 * function publishes the entry points that other layers call.
 */
#include "engine/font/pdf_font.h"

#include <cstring>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_memory.h"
#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_font_adder.h"
#include "engine/font/pdf_font_cid.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/font/pdf_font_simple.h"
#include "engine/font/pdf_font_text.h"
#include "engine/font/pdf_font_type3.h"
#include "engine/font/pdf_tounicode.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_font_mapper.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// Accepts a dictionary or a stream, directly or through a reference; a stream yields its attached
// dictionary. Null for other types, so callers need no type check of their own.
pdf_object_dictionary* pdf_font_dict_of(pdf_object* object) {
  pdf_object* direct = pdf_object::get_direct(object);
  if (!direct || (direct->type != pdf_type_dictionary && direct->type != pdf_type_stream)) return nullptr;
  return pdf_object::get_dict(direct);
}

// Converts font units to thousandths of an em, adding half an em to round: 1001 units at 2048 per
// em give (1001000 + 1024) / 2048 = 489. The product is formed in 64 bits so it cannot overflow.
// An em size of 0 returns the value unscaled instead of dividing by zero.
int32_t pdf_font_scale_units(int32_t value, int32_t units_per_em) {
  if (units_per_em == 0) return value;
  return static_cast<int16_t>((int64_t{value} * 1000 + units_per_em / 2) / units_per_em);
}

// A constructor cannot report failure, so a failed codec allocation leaves text_codec null and
// create_from_dict discards the font. The codec points back at this font and is deleted with it.
pdf_font::pdf_font() {
  text_codec = vl_new<pdf_font_text_codec>();
  if (text_codec) {
    text_codec->decode = pdf_font_decode_text;
    text_codec->encode = pdf_font_encode_text;
    text_codec->font = this;
  }
}

pdf_font::~pdf_font() {
  vl_delete(text_codec);
  vl_delete(to_unicode);
  base_font.release();
  // The face reads the program's bytes: it goes before them.
  face.~vl_font();
  ::new (&face) vl_font();
  vl_delete(own_font_file_);
}

// Base rule: one byte is one code. Outside the text the result is 0, but position still moves on,
// so a loop driven by it makes progress.
uint32_t pdf_font::get_next_char(const uint8_t* bytes, int32_t length, int32_t& position) const {
  if (!bytes || position < 0 || position >= length) {
    ++position;
    return 0;
  }
  return bytes[position++];
}

int32_t pdf_font::count_chars(const uint8_t*, int32_t length) const { return length; }

// Keeps the low byte only: code 0x141 is written as 0x41.
int32_t pdf_font::append_char_code(uint8_t* out, uint32_t code) const {
  out[0] = static_cast<uint8_t>(code);
  return 1;
}

int32_t pdf_font::get_char_size(uint32_t) const { return 1; }

int32_t pdf_font::get_char_face_width(uint32_t code) {
  if (!face.face) return 0;
  int32_t glyph = glyph_from_char_code(code);
  // A negative index and 0xFFFF both mean that the code has no glyph, which counts as width 0.
  if (glyph < 0 || glyph == 0xFFFF) return 0;
  return face.get_glyph_width(static_cast<uint32_t>(glyph));
}

void pdf_font::append_char(vl_bytestring& out, uint32_t code) const {
  // Room for the longest CMap code and its terminator.
  uint8_t buffer[8] = {};
  int32_t count = append_char_code(buffer, code);
  // A single byte is appended by count, so code 0 still adds its zero byte and is not taken for an
  // empty string.
  if (count == 1) {
    (void)out.concat(1, reinterpret_cast<const char*>(buffer));
    return;
  }
  // A count of -1 means the length was not given, so it is measured up to the first zero byte. The
  // buffer starts zeroed and the scan stops at its end.
  if (count == -1) count = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(buffer), sizeof buffer));
  if (count < 1) return;
  if (count > static_cast<int32_t>(sizeof buffer)) count = sizeof buffer;
  (void)out.concat(count, reinterpret_cast<const char*>(buffer));
}


void pdf_font::destroy(pdf_font* font) { vl_delete(font); }

// ---- factory ---------------------------------------------------------------------------------

namespace {

// GBK bytes of the Chinese face names that TrueType dictionaries use
// without a program.
constexpr uint8_t k_cjk_names[5][4] = {
    {0xCB, 0xCE, 0xCC, 0xE5},  // song ti
    {0xBF, 0xAC, 0xCC, 0xE5},  // kai ti
    {0xBA, 0xDA, 0xCC, 0xE5},  // hei ti
    {0xB7, 0xC2, 0xCB, 0xCE},  // fang song
    {0xD0, 0xC2, 0xCB, 0xCE},  // xin song
};

// Decides whether a TrueType dictionary is to be handled as a CID font: the name must begin with
// one of the listed byte sequences, the ANSI code page must be 936 or 950, and the descriptor must
// have no FontFile2. With an embedded program the font stays an ordinary TrueType font.
bool is_cjk_truetype(pdf_object_dictionary* dict) {
  // The name first: the code page is read from the environment each time.
  vl_bytestring base = pdf_object_dictionary::get_string(dict, "BaseFont");
  // The comparison below reads four bytes, so shorter names are turned away first.
  if (base.get_length() < 4) return false;
  bool match = false;
  for (const auto& name : k_cjk_names)
    if (std::memcmp(base.bytes(), name, 4) == 0) match = true;
  if (!match) return false;
  int32_t cp = vl_get_ansi_codepage();
  if (cp != 936 && cp != 950) return false;
  pdf_object_dictionary* descriptor = pdf_font_dict_of(pdf_object_dictionary::get_element(dict, "FontDescriptor"));
  return !pdf_object_dictionary::key_exist(descriptor, "FontFile2");
}

}  // namespace

// Returns null without a dictionary, when memory runs out or when loading fails. The dictionary is
// not freed here, even on failure; it stays with the caller and must outlive the font, which keeps
// a pointer to it.
pdf_font* pdf_font::create_from_dict(pdf_document* document, pdf_object_dictionary* dict) {
  if (!dict) return nullptr;
  vl_bytestring subtype = pdf_object_dictionary::get_string(dict, "Subtype");
  pdf_font* font = nullptr;
  int32_t type = PDF_FONT_TYPE1;
  if (subtype.equal("TrueType")) {
    if (is_cjk_truetype(dict)) {
      font = vl_new<pdf_cid_font>();
      type = PDF_FONT_CID;
    } else {
      font = vl_new<pdf_truetype_font>();
      type = PDF_FONT_TRUETYPE;
    }
  } else if (subtype.equal("Type3")) {
    font = vl_new<pdf_type3_font>();
    type = PDF_FONT_TYPE3;
  } else if (subtype.equal("Type0")) {
    font = vl_new<pdf_cid_font>();
    type = PDF_FONT_CID;
  } else {
    // Any other Subtype, a missing one included, is treated as Type 1, matching the initial value
    // of type.
    font = vl_new<pdf_type1_font>();
  }
  if (!font) return nullptr;
  if (!font->text_codec) {
    vl_delete(font);
    return nullptr;
  }
  // These fields must be set before load: it reads font_dict, and descriptor loading chooses by
  // document who holds the font program.
  font->type_code = type;
  font->document = document;
  font->font_dict = dict;
  if (!font->load()) {
    vl_delete(font);
    return nullptr;
  }
  return font;
}

bool pdf_font::load() {
  base_font = pdf_object_dictionary::get_string(font_dict, "BaseFont");
  return load_font();
}

// Returns a shared font that callers must not delete; the globals keep it for later calls. Null
// when the name maps to none of the 14 slots or the globals do not exist.
pdf_font* pdf_font::create_standard_font(vl_bytestring_view name) {
  int32_t index = vl_find_standard_font(name);
  if (index < 0 || index > 13) return nullptr;
  pdf_font_globals* globals = pdf_get_font_globals();
  if (!globals) return nullptr;
  // Held from the slot check to the store, so two threads cannot both create the same font.
  vl_lock_guard guard(g_vl_context->lock);
  if (globals->std_fonts[index]) return globals->std_fonts[index];
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  const char* canonical = vl_standard_font_name(index);
  bool ok = pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring(vl_bytestring_view("Font"))) &&
            pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring(vl_bytestring_view("Type1"))) &&
            pdf_object_dictionary::set_at_name(dict, "BaseFont", vl_bytestring(vl_bytestring_view(canonical))) &&
            pdf_object_dictionary::set_at_name(dict, "Encoding",
                                               vl_bytestring(vl_bytestring_view("WinAnsiEncoding")));
  if (!ok) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  // Without a document, an embedded program would be held by the font itself. On failure the
  // dictionary is still ours to free.
  pdf_font* font = create_from_dict(nullptr, dict);
  if (!font) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  // The font owns its made-up dictionary: it is freed with the font globals.
  globals->std_fonts[index] = font;
  globals->font_destroy = [](pdf_font* f) {
    // The pointer is read before the font goes, and the dictionary is freed last because the font
    // refers to it.
    pdf_object_dictionary* d = f ? f->font_dict : nullptr;
    pdf_font::destroy(f);
    pdf_object::destroy(d);
  };
  return font;
}

// ---- descriptor and metrics ----------------------------------------------------------------

void pdf_font::load_font_descriptor(pdf_object_dictionary* descriptor) {
  if (!descriptor) return;
  flags = pdf_object_dictionary::key_exist(descriptor, "Flags")
              ? static_cast<uint32_t>(pdf_object_dictionary::get_integer(descriptor, "Flags"))
              : PDF_FONT_NONSYMBOLIC;
  // Only a negative angle counts as italic, and it sets the flag even if Flags lacks it; zero or
  // positive angles are ignored.
  if (pdf_object_dictionary::key_exist(descriptor, "ItalicAngle")) {
    int32_t angle = pdf_object_dictionary::get_integer(descriptor, "ItalicAngle");
    if (angle < 0) {
      italic_angle = angle;
      flags |= PDF_FONT_ITALIC;
    }
  }
  stem_v = pdf_object_dictionary::get_integer(descriptor, "StemV");
  ascent = pdf_object_dictionary::get_integer(descriptor, "Ascent");
  descent = pdf_object_dictionary::get_integer(descriptor, "Descent");
  // Some files give the depth below the baseline as a positive number: 212 becomes -212, while
  // values up to 10 are kept as they are.
  if (descent > 10) descent = -descent;
  if (pdf_object_array* box = pdf_object_dictionary::get_array(descriptor, "FontBBox")) {
    font_box.left = pdf_object_array::get_integer(box, 0);
    font_box.bottom = pdf_object_array::get_integer(box, 1);
    font_box.right = pdf_object_array::get_integer(box, 2);
    font_box.top = pdf_object_array::get_integer(box, 3);
  }
  pdf_object_stream* program = nullptr;
  // The first key that holds a stream wins; the later ones are not looked at.
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    pdf_object* object = pdf_object::get_direct(pdf_object_dictionary::get_element(descriptor, key));
    if (object && object->type == pdf_type_stream) {
      program = static_cast<pdf_object_stream*>(object);
      break;
    }
  }
  if (!program) return;
  pdf_stream_acc* acc = nullptr;
  // A document supplies the decoded program; a font without one decodes its own copy and frees it
  // in the destructor.
  if (document) {
    acc = document->load_font_file(program);
  } else {
    own_font_file_ = vl_new<pdf_stream_acc>();
    if (own_font_file_) own_font_file_->load_all_data(program);
    acc = own_font_file_;
  }
  if (!acc || !acc->get_data() || acc->get_size() == 0 || !face.load_embedded(acc->get_data(), acc->get_size(), 0)) {
    // A program FreeType refuses: the font goes on as a substituted one.
    vl_delete(own_font_file_);
    // Cleared because the destructor deletes this pointer too. A program obtained from the
    // document is not deleted here.
    own_font_file_ = nullptr;
    return;
  }
  {
    vl_lock_guard engine(vl_engine_lock());
    vl_ft_set_64_ppem(face.face);
  }
  // Set only once the face has opened, so a refused program never appears as the font's file.
  font_file = acc;
}

// Fills gaps left by the descriptor, so it has to run after it. A box of four zeros counts as
// missing.
void pdf_font::complete_metrics() {
  if (font_box.left == 0 && font_box.top == 0 && font_box.right == 0 && font_box.bottom == 0) {
    if (face.face) {
      FT_Face f = face.face;
      int32_t upem = f->units_per_EM;
      font_box.left = pdf_font_scale_units(static_cast<int32_t>(f->bbox.xMin), upem);
      font_box.bottom = pdf_font_scale_units(static_cast<int32_t>(f->bbox.yMin), upem);
      font_box.right = pdf_font_scale_units(static_cast<int32_t>(f->bbox.xMax), upem);
      font_box.top = pdf_font_scale_units(static_cast<int32_t>(f->bbox.yMax), upem);
      // When the box comes from the face, ascent and descent do too, replacing any descriptor
      // values.
      ascent = pdf_font_scale_units(f->ascender, upem);
      descent = pdf_font_scale_units(f->descender, upem);
    } else {
      bool first = true;
      for (uint32_t code = 0; code < 256; ++code) {
        vl_rect box;
        get_char_bbox(code, box, 0);
        if (box.left == box.right) continue;
        // The first non-empty box seeds the union. Starting from zeros would pin the left edge at
        // 0: boxes spanning 50 to 600 and 20 to 500 must give 20 to 600.
        if (first) {
          font_box = box;
          first = false;
          continue;
        }
        if (box.left < font_box.left) font_box.left = box.left;
        if (box.right > font_box.right) font_box.right = box.right;
        if (box.top > font_box.top) font_box.top = box.top;
        if (box.bottom < font_box.bottom) font_box.bottom = box.bottom;
      }
    }
  }
  // Only when both are zero are they measured, from the top of 'A' and the bottom of 'g'. A
  // character box without height falls back to the matching edge of the font box.
  if (ascent == 0 && descent == 0) {
    vl_rect box;
    get_char_bbox('A', box, 0);
    ascent = box.top == box.bottom ? font_box.top : box.top;
    get_char_bbox('g', box, 0);
    descent = box.top == box.bottom ? font_box.bottom : box.bottom;
  }
}

// ---- Unicode ----------------------------------------------------------------------------------

void pdf_font::load_tounicode() {
  if (to_unicode_loaded) return;
  // Set before the lookup, so a missing or unusable map is not searched for again on every call.
  to_unicode_loaded = 1;
  pdf_object* object = pdf_object::get_direct(pdf_object_dictionary::get_element(font_dict, "ToUnicode"));
  if (!object || object->type != pdf_type_stream) return;
  to_unicode = vl_new<pdf_tounicode_map>();
  if (to_unicode) to_unicode->load(object);
}

// An empty ToUnicode result falls through to the font's own encoding; an empty string means
// neither knows the code.
vl_widestring pdf_font::unicode_from_char_code(uint32_t code) {
  load_tounicode();
  if (to_unicode) {
    vl_widestring text = to_unicode->lookup(code);
    if (!text.is_empty()) return text;
  }
  uint16_t unicode = unicode_of_code(code);
  if (!unicode) return vl_widestring();
  char16_t unit = static_cast<char16_t>(unicode);
  return vl_widestring(vl_widestring_view(&unit, 1));
}

int32_t pdf_font::char_code_from_unicode(uint32_t unicode) {
  load_tounicode();
  if (to_unicode && to_unicode->entry_count() > 0) {
    uint32_t code = to_unicode->reverse_lookup(unicode);
    // Code 0 from the reverse lookup counts as not found, and the font's own encoding is asked
    // instead.
    if (code) return static_cast<int32_t>(code);
  }
  return code_of_unicode(unicode);
}

// ---- services ---------------------------------------------------------------------------------

void pdf_font_register_services() {
  pdf_font_services& s = pdf_get_font_services();
  s.get_type = [](const pdf_font* font) { return font->get_type(); };
  s.is_type3_like = [](const pdf_font* font) { return font->is_type3_like(); };
  s.get_base_font = [](const pdf_font* font) { return font->get_base_font(); };
  s.get_font_dict = [](const pdf_font* font) { return font->get_font_dict(); };
  s.get_unicode_table = [](const pdf_font* font) -> const uint16_t* {
    // Only simple fonts carry a table; for other classes the cast fails and the service returns
    // null.
    auto* simple = dynamic_cast<const pdf_simple_font*>(font);
    return simple ? simple->get_unicode_table() : nullptr;
  };
  s.encoding_from_table = pdf_build_encoding_dict;
  s.glyph_name_from_unicode = [](uint32_t unicode) { return pdf_unicode_to_glyph_name(static_cast<uint16_t>(unicode)); };
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  hooks.font_create_from_dict = pdf_font::create_from_dict;
  hooks.font_destroy = pdf_font::destroy;
}
