// Fonts a document adds for itself: standard fonts by alias with reuse of
// cached fonts, and dictionaries describing installed faces from their
// FreeType metrics (single-byte charsets, code-page encodings, East Asian
// Type0 fonts). The font objects and the glyph-name and encoding helpers
// of the font layer are test doubles here.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/font/pdf_font_adder.h"
#include "engine/font/tests/font_test_support.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The stand-in of a loaded font: what the adder reads of one.
struct fake_font {
  // 1 is Type1, 2 TrueType and 3 Type3; any other subtype, Type0 included, becomes 4.
  int32_t type = 0;
  // Stays false unless a test sets it by hand.
  bool type3_like = false;
  std::string base;
  // Borrowed from the document, so it must not be read once the document is deleted.
  pdf_object_dictionary* dict = nullptr;
  // While this is false the table service answers null, as for a font without a table of its own.
  bool has_table = false;
  uint16_t table[256] = {};
};
// Owns each fake font made by create_fake, because the destroy hook does nothing. The list has to
// be emptied after the document that uses the fonts is gone.
std::vector<fake_font*> g_made;
// The pdf_font pointers in these tests really point to fake_font objects, so they may only be read
// through this cast.
const fake_font* F(const pdf_font* f) { return reinterpret_cast<const fake_font*>(f); }

// Copies by length, so the result doesn't depend on a terminator.
std::string S(const vl_bytestring& s) { return std::string(s.c_str(), size_t(s.get_length())); }
vl_bytestring B(const std::string& s) { return vl_bytestring(vl_bytestring_view(s)); }

// Reads the dictionary like the font layer would; "Encoding" names the
// table (the test's encoding double records it in a string).
pdf_font* create_fake(pdf_document*, pdf_object_dictionary* dict) {
  auto* f = new fake_font;
  std::string subtype = S(pdf_object_dictionary::get_string(dict, "Subtype"));
  f->type = subtype == "Type1" ? 1 : subtype == "TrueType" ? 2 : subtype == "Type3" ? 3 : 4;
  f->base = S(pdf_object_dictionary::get_string(dict, "BaseFont"));
  f->dict = dict;
  std::string enc = S(pdf_object_dictionary::get_string(dict, "Encoding"));
  // Undoes what the encoding service below writes: "table:100" gives a table with 100 at code 0
  // and 355 at code 255. Any other encoding, such as WinAnsiEncoding, leaves the font without a
  // table.
  if (enc.rfind("table:", 0) == 0) {
    f->has_table = true;
    for (int i = 0; i < 256; ++i) f->table[i] = uint16_t(std::stoi(enc.substr(6)) + i);
  }
  // Registered before it is handed out, so the font is freed even if a test stops early.
  g_made.push_back(f);
  return reinterpret_cast<pdf_font*>(f);
}

class font_add_test : public font_test {
 protected:
  // The faces that the tests ask for by name. The paths of these files also feed the independent
  // width measurement.
  std::vector<std::string> fonts() const override {
    return {"LiberationSerif-Regular.ttf", "LiberationSerif-BoldItalic.ttf", "LiberationSans-Regular.ttf",
            "DejaVuSans.ttf", "wqy-microhei.ttc"};
  }
  void SetUp() override {
    // The base fixture comes first, and the document is made last, when the hooks and services are
    // in place.
    font_test::SetUp();
    pdf_doc_hooks& hooks = pdf_get_doc_hooks();
    hooks.font_create_from_dict = create_fake;
    // The document must not free these fonts, since g_made does.
    hooks.font_destroy = [](pdf_font*) {};
    pdf_font_services& s = pdf_get_font_services();
    s.get_type = [](const pdf_font* f) { return F(f)->type; };
    s.is_type3_like = [](const pdf_font* f) { return F(f)->type3_like; };
    s.get_base_font = [](const pdf_font* f) { return B(F(f)->base); };
    s.get_font_dict = [](const pdf_font* f) { return F(f)->dict; };
    // A null answer tells the adder that the font has no table to compare.
    s.get_unicode_table = [](const pdf_font* f) { return F(f)->has_table ? F(f)->table : nullptr; };
    // Tables of the tests are runs table[i] = first + i: the encoding
    // double writes the first value.
    s.encoding_from_table = [](const uint16_t* t) -> pdf_object* {
      // Keeps only the first value, so two tables that start alike give the same string. The tests
      // therefore use runs with different starts.
      return pdf_new_string(B("table:" + std::to_string(t[0])));
    };
    // Derives the name from the value alone, so 0x402 always gives "uni0402" and the expected
    // names don't depend on a glyph list.
    s.glyph_name_from_unicode = [](uint32_t u) {
      char name[16];
      std::snprintf(name, sizeof name, "uni%04X", u);
      return B(name);
    };
    doc = new pdf_document();
    ASSERT_TRUE(doc->create_new_doc());
  }
  void TearDown() override {
    // The document goes first, while its hooks are installed and the fake fonts still exist.
    // Resetting the hooks and services afterwards keeps these functions from reaching other tests.
    delete doc;
    for (fake_font* f : g_made) delete f;
    g_made.clear();
    pdf_get_doc_hooks() = pdf_doc_hooks();
    pdf_get_font_services() = pdf_font_services();
    font_test::TearDown();
  }

  // Asks for an installed face as a logfont and returns the dictionary made for it, or null when
  // no font came back. The dictionary belongs to the document.
  pdf_object_dictionary* installed(const char* face, int32_t charset, int32_t weight = 400, bool italic = false,
                                   uint8_t pitch_family = 0) {
    pdf_logfont lf;
    // Cuts a long name to the array and always terminates it.
    std::snprintf(lf.face_name, sizeof lf.face_name, "%s", face);
    lf.charset = uint8_t(charset);
    lf.weight = weight;
    lf.italic = italic;
    lf.pitch_and_family = pitch_family;
    pdf_font* font = pdf_document_fonts::add_font_from_logfont(doc, lf, fontinfo());
    return font ? F(font)->dict : nullptr;
  }

  pdf_document* doc = nullptr;
};

// Independent measurement: FreeType on the file, codes through iconv.
std::vector<int> measured_widths(const std::string& path, const char* code_page, int first, int last) {
  FT_Library lib;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  // Index 0 takes the first face of the file, which matters for a collection such as
  // wqy-microhei.ttc.
  EXPECT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  // The little-endian form lets the converted bytes be read directly as a uint32_t on a
  // little-endian machine, and it puts no byte order mark in front.
  iconv_t cd = iconv_open("UTF-32LE", code_page);
  std::vector<int> out;
  for (int code = first; code <= last; ++code) {
    // One byte is one character here, so the function suits single-byte code pages and the ASCII
    // part of CP936.
    char in = char(code);
    uint32_t u = 0;
    char* ip = &in;
    char* op = reinterpret_cast<char*>(&u);
    size_t il = 1, ol = 4;
    // Resets the converter, so a code that failed leaves no state behind for the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A code with no character counts as value 0 and is measured as whatever glyph the face gives
    // for that, normally the missing glyph.
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) u = 0;
    // Without scaling the metrics stay in font units, and no pixel size has to be set.
    FT_Load_Glyph(face, FT_Get_Char_Index(face, u), FT_LOAD_NO_SCALE);
    // Converts to thousandths of the em, the unit of PDF widths: an advance of 1139 in a 2048-unit
    // face gives 556.15 and is rounded to 556.
    out.push_back(int(std::lround(face->glyph->metrics.horiAdvance * 1000.0 / face->units_per_EM)));
  }
  iconv_close(cd);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

// Reads the top-level elements as integers, so it suits flat arrays such as "Widths".
std::vector<int> ints(pdf_object_array* a) {
  std::vector<int> out;
  for (int32_t i = 0; i < pdf_object_array::get_count(a); ++i) out.push_back(pdf_object_array::get_integer(a, i));
  return out;
}

TEST_F(font_add_test, standard_aliases) {
  struct row {
    const char* alias;
    const char* standard;
  };
  // Letter case doesn't matter and a style may follow a comma, but "Arial Bold" with a space is no
  // alias, and neither are the empty name and "Helv".
  const row rows[] = {{"arial,bold", "Helvetica-Bold"}, {"ARIALMT", "Helvetica"}, {"TimesNewRomanPSMT,Italic", "Times-Italic"},
                      {"couriernewps-bolditalicmt", "Courier-BoldOblique"}, {"SymbolMT", "Symbol"},
                      {"ZapfDingbats", "ZapfDingbats"}, {"Arial Bold", nullptr}, {"", nullptr}, {"Helv", nullptr}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.alias);
    const char* got = pdf_document_fonts::lookup_standard_alias(r.alias);
    // Null is spelled out on both sides, so a missing alias shows up readably in a failure.
    EXPECT_STREQ(got ? got : "(null)", r.standard ? r.standard : "(null)");
    pdf_font* font = pdf_document_fonts::add_standard_font(doc, r.alias, nullptr);
    EXPECT_EQ(font != nullptr, r.standard != nullptr);
    // The font carries the standard name, not the alias it was asked for.
    if (font) { EXPECT_EQ(F(font)->base, r.standard); }
  }
}

TEST_F(font_add_test, standard_font_dictionary_and_reuse) {
  uint16_t table[256];
  // A run starting at 100, which the encoding service turns into "table:100".
  for (int i = 0; i < 256; ++i) table[i] = uint16_t(100 + i);
  pdf_font* a = pdf_document_fonts::add_standard_font(doc, "Helvetica", table);
  ASSERT_NE(a, nullptr);
  pdf_object_dictionary* dict = F(a)->dict;
  // A nonzero number shows that the dictionary was added to the document as an indirect object.
  EXPECT_NE(dict->objnum, 0u);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "Type")), "Font");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "Subtype")), "Type1");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "BaseFont")), "Helvetica");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "Encoding")), "table:100");
  // "Arial" resolves to Helvetica before the search, so both the name and the table match the
  // first font.
  EXPECT_EQ(pdf_document_fonts::add_standard_font(doc, "Arial", table), a);  // same table: reused
  uint16_t other[256];
  for (int i = 0; i < 256; ++i) other[i] = uint16_t(7 + i);
  pdf_font* b = pdf_document_fonts::add_standard_font(doc, "Helvetica", other);
  EXPECT_NE(b, a);
  // Without a table any cached Helvetica without "Widths" will do.
  pdf_font* c = pdf_document_fonts::add_standard_font(doc, "Helvetica", nullptr);
  EXPECT_TRUE(c == a || c == b);
  // Fonts with "Widths" (as read from a file), Type3-like ones and other
  // names are never reused.
  pdf_document fresh;
  // A separate document starts with no cached fonts, so neither of the two above can be picked.
  ASSERT_TRUE(fresh.create_new_doc());
  pdf_object_dictionary* from_file = pdf_new_dictionary();
  ASSERT_TRUE(pdf_object_dictionary::set_at_name(from_file, "Subtype", B("Type1")));
  ASSERT_TRUE(pdf_object_dictionary::set_at_name(from_file, "BaseFont", B("Helvetica")));
  // The array is empty: the presence of the key alone must prevent reuse.
  ASSERT_TRUE(pdf_object_dictionary::set_at(from_file, "Widths", pdf_new_array()));
  ASSERT_NE(fresh.add_indirect_object(from_file), 0u);
  // Puts the font into the document's cache through create_fake, as if it had been read from a
  // file.
  pdf_font* cached = fresh.load_font(from_file);
  ASSERT_NE(cached, nullptr);
  pdf_font* made = pdf_document_fonts::add_standard_font(&fresh, "Helvetica", nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, cached);
  // Without a table no encoding is written, which leaves the font's built-in one in force.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(F(made)->dict, "Encoding"));
  // The same font would otherwise qualify for reuse, so this flag alone must make the next call
  // build another.
  const_cast<fake_font*>(F(made))->type3_like = true;
  EXPECT_NE(pdf_document_fonts::add_standard_font(&fresh, "Helvetica", nullptr), made);
}

TEST_F(font_add_test, serif_bold_italic_single_byte_font) {
  // Weight 700 and the italic flag choose the file as well as the ",BoldItalic" suffix.
  pdf_object_dictionary* dict = installed("Liberation Serif", 0, 700, true, 0x10 | 2);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "Subtype")), "TrueType");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "BaseFont")), "LiberationSerif,BoldItalic");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "Encoding")), "WinAnsiEncoding");
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "FirstChar"), 32);
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "LastChar"), 255);
  std::vector<int> widths = ints(pdf_object_dictionary::get_array(dict, "Widths"));
  // Codes 32 to 255 inclusive make 255 - 32 + 1 = 224 widths.
  ASSERT_EQ(widths.size(), 224u);
  EXPECT_EQ(widths, measured_widths(path_of("LiberationSerif-BoldItalic.ttf"), "CP1252", 32, 255));
  pdf_object_dictionary* fd = pdf_object_dictionary::get_dict(dict, "FontDescriptor");
  ASSERT_NE(fd, nullptr);
  // The descriptor flags add up from nonsymbolic 32, italic 64 and serif 2.
  EXPECT_EQ(pdf_object_dictionary::get_integer(fd, "Flags"), 32 + 64 + 2);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(fd, "FontName")), "LiberationSerif,BoldItalic");
  EXPECT_EQ(pdf_object_dictionary::get_integer(fd, "StemV"), 140);
  // PDF counts the angle counterclockwise from the vertical, so a face leaning to the right has a
  // negative one.
  EXPECT_LT(pdf_object_dictionary::get_integer(fd, "ItalicAngle"), 0);
  pdf_object_array* box = pdf_object_dictionary::get_array(fd, "FontBBox");
  ASSERT_EQ(pdf_object_array::get_count(box), 4);
  // The box is left, bottom, right, top, so the ascent equals element 3 and the descent element 1.
  EXPECT_EQ(pdf_object_dictionary::get_integer(fd, "Ascent"), pdf_object_array::get_integer(box, 3));
  EXPECT_EQ(pdf_object_dictionary::get_integer(fd, "Descent"), pdf_object_array::get_integer(box, 1));
  // Checked only as a plausible range in thousandths of the em.
  EXPECT_GT(pdf_object_dictionary::get_integer(fd, "CapHeight"), 500);
  EXPECT_LT(pdf_object_dictionary::get_integer(fd, "CapHeight"), 800);
}

TEST_F(font_add_test, styles_flags_and_charsets) {
  struct row {
    const char* face;
    int32_t charset, weight;
    bool italic;
    uint8_t pitch_family;
    const char* base;
    int32_t flags;
    const char* encoding;  // "" none, "dict" a reference to a dictionary
  };
  // The first two rows mark the border of bold: weight 500 is still regular and 501 gets the
  // suffix. Charset 2 swaps the nonsymbolic flag 32 for symbolic 4, and charset 77 gets no
  // encoding.
  const row rows[] = {
      {"Liberation Sans", 0, 500, false, 0, "LiberationSans", 32, "WinAnsiEncoding"},
      {"Liberation Sans", 0, 501, false, 0, "LiberationSans,Bold", 32, "WinAnsiEncoding"},
      {"Liberation Sans", 1, 400, true, 1, "LiberationSans,Italic", 32 + 64 + 1, "WinAnsiEncoding"},
      {"Liberation Sans", 2, 400, false, 0x40, "LiberationSans", 4 + 8, "WinAnsiEncoding"},
      {"Liberation Sans", 77, 400, false, 0, "LiberationSans", 32, ""},
      {"DejaVu Sans", 204, 400, false, 0, "DejaVuSans", 32, "dict"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.face) + " " + std::to_string(r.charset) + " " + std::to_string(r.weight));
    pdf_object_dictionary* dict = installed(r.face, r.charset, r.weight, r.italic, r.pitch_family);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "BaseFont")), r.base);
    pdf_object_dictionary* fd = pdf_object_dictionary::get_dict(dict, "FontDescriptor");
    EXPECT_EQ(pdf_object_dictionary::get_integer(fd, "Flags"), r.flags);
    // Fetches the element without following a reference, so the check below can see whether the
    // dictionary is stored indirectly.
    pdf_object* enc = pdf_object_dictionary::get_element(dict, "Encoding");
    if (std::string(r.encoding) == "dict") {
      ASSERT_NE(pdf_as_reference(enc), nullptr);
    } else {
      EXPECT_EQ(S(pdf_object::get_string(enc)), r.encoding);
    }
  }
}

TEST_F(font_add_test, code_page_encodings) {
  pdf_object_dictionary* dict = installed("DejaVu Sans", 204);
  ASSERT_NE(dict, nullptr);
  // Unlike get_element, this follows the reference to the dictionary itself.
  pdf_object_dictionary* enc = pdf_object_dictionary::get_dict(dict, "Encoding");
  ASSERT_NE(enc, nullptr);
  EXPECT_NE(enc->objnum, 0u);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(enc, "BaseEncoding")), "WinAnsiEncoding");
  pdf_object_array* diff = pdf_object_dictionary::get_array(enc, "Differences");
  // One starting number plus a name for each of the 128 codes from 0x80 to 0xFF. The name of code
  // c is therefore at index 1 + c - 0x80, which is 25 for 0x98.
  ASSERT_EQ(pdf_object_array::get_count(diff), 129);
  EXPECT_EQ(pdf_object_array::get_integer(diff, 0), 128);
  EXPECT_EQ(S(pdf_object_array::get_string(diff, 1)), "uni0402");
  EXPECT_EQ(S(pdf_object_array::get_string(diff, 1 + 0x98 - 0x80)), ".notdef");  // hole in 1251
  EXPECT_EQ(S(pdf_object_array::get_string(diff, 1 + 0xC0 - 0x80)), "uni0410");
  // The hole at 0x98 has a width too: both sides take the advance the face gives for no character.
  EXPECT_EQ(ints(pdf_object_dictionary::get_array(dict, "Widths")),
            measured_widths(path_of("DejaVuSans.ttf"), "CP1251", 32, 255));

  // Greek: the measured advances, not doubled.
  pdf_object_dictionary* greek = installed("DejaVu Sans", 161);
  ASSERT_NE(greek, nullptr);
  EXPECT_EQ(ints(pdf_object_dictionary::get_array(greek, "Widths")),
            measured_widths(path_of("DejaVuSans.ttf"), "CP1253", 32, 255));
  pdf_object_array* gdiff = pdf_object_dictionary::get_array(pdf_object_dictionary::get_dict(greek, "Encoding"), "Differences");
  EXPECT_EQ(S(pdf_object_array::get_string(gdiff, 1 + 0xC1 - 0x80)), "uni0391");  // Alpha
  // Code 0xAA is a hole in code page 1253.
  EXPECT_EQ(S(pdf_object_array::get_string(gdiff, 1 + 0xAA - 0x80)), ".notdef");
}

TEST_F(font_add_test, chinese_type0_font) {
  pdf_object_dictionary* dict = installed("WenQuanYi Micro Hei", 134);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "Subtype")), "Type0");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "Encoding")), "GBK-EUC-H");
  std::string base = S(pdf_object_dictionary::get_string(dict, "BaseFont"));
  // Spaces are taken out of the face name, but something must remain of it.
  EXPECT_EQ(base.find(' '), std::string::npos);
  EXPECT_FALSE(base.empty());
  pdf_object_array* list = pdf_object_dictionary::get_array(dict, "DescendantFonts");
  ASSERT_EQ(pdf_object_array::get_count(list), 1);
  // The descendant font has to be an indirect object; get_dict below then resolves the reference.
  ASSERT_NE(pdf_as_reference(pdf_object_array::get_element(list, 0)), nullptr);
  pdf_object_dictionary* cid = pdf_object_array::get_dict(list, 0);
  ASSERT_NE(cid, nullptr);
  EXPECT_EQ(S(pdf_object_dictionary::get_string(cid, "Subtype")), "CIDFontType2");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(cid, "BaseFont")), base);
  pdf_object_dictionary* info = pdf_object_dictionary::get_dict(cid, "CIDSystemInfo");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(info, "Registry")), "Adobe");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(info, "Ordering")), "GB1");
  EXPECT_EQ(pdf_object_dictionary::get_integer(info, "Supplement"), 2);
  EXPECT_NE(pdf_object_dictionary::get_dict(cid, "FontDescriptor"), nullptr);
  // The descriptor belongs to the descendant font, so the Type0 dictionary itself must not have
  // one.
  EXPECT_EQ(pdf_object_dictionary::get_dict(dict, "FontDescriptor"), nullptr);

  pdf_object_array* w = pdf_object_dictionary::get_array(cid, "W");
  // Space is measured by itself because its CID does not adjoin those of the other ASCII
  // characters.
  std::vector<int> space = measured_widths(path_of("wqy-microhei.ttc"), "CP936", 32, 32);
  std::vector<int> ascii = measured_widths(path_of("wqy-microhei.ttc"), "CP936", 33, 126);
  // Three elements for the space, then a start and either a list of widths or an end and a width,
  // so five is the least there can be.
  ASSERT_GE(pdf_object_array::get_count(w), 5);
  EXPECT_EQ(pdf_object_array::get_integer(w, 0), 7716);
  EXPECT_EQ(pdf_object_array::get_integer(w, 1), 7716);  // one code: start, start + 0, width
  EXPECT_EQ(pdf_object_array::get_integer(w, 2), space[0]);
  EXPECT_EQ(pdf_object_array::get_integer(w, 3), 814);
  // The writer picks the form by the widths: equal ones shrink to start, end, width, while
  // differing ones follow the start as an array.
  bool all_equal = std::all_of(ascii.begin(), ascii.end(), [&](int v) { return v == ascii[0]; });
  if (all_equal) {
    // Codes 33 to 126 span 93 steps, so the range ends at 814 + 93 = 907.
    EXPECT_EQ(pdf_object_array::get_integer(w, 4), 814 + 93);
    EXPECT_EQ(pdf_object_array::get_integer(w, 5), ascii[0]);
  } else {
    EXPECT_EQ(ints(pdf_object::get_array(pdf_object_array::get_element(w, 4))), ascii);
  }
}

TEST_F(font_add_test, failures) {
  pdf_logfont_w wide;
  const char16_t* long_name = u"An Installed Face Name Longer Than Thirty One";
  // Copies 32 characters and no zero, so the name has no end inside the array and must be refused.
  std::char_traits<char16_t>::copy(wide.face_name, long_name, 32);  // no room for the terminator
  EXPECT_EQ(pdf_document_fonts::add_windows_font(doc, wide, fontinfo()), nullptr);
  pdf_logfont_w ok;
  // Copies the 15 characters without a terminator, so the rest of the array has to be zero
  // already.
  std::char_traits<char16_t>::copy(ok.face_name, u"Liberation Sans", 15);
  pdf_font* font = pdf_document_fonts::add_windows_font(doc, ok, fontinfo());
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(F(font)->base, "LiberationSans");
  pdf_font* through_manager = pdf_document_fonts::add_windows_font(doc, ok);  // the font manager's accessor
  ASSERT_NE(through_manager, nullptr);
  EXPECT_EQ(F(through_manager)->base, "LiberationSans");
  // Without a font layer to load it the dictionary stays but no font comes back.
  pdf_get_doc_hooks().font_create_from_dict = nullptr;
  EXPECT_EQ(pdf_document_fonts::add_standard_font(doc, "Courier", nullptr), nullptr);
  EXPECT_EQ(pdf_document_fonts::add_standard_font(nullptr, "Courier", nullptr), nullptr);
}

}  // namespace

namespace {

// An accessor whose collection is shorter than the member it reports: the
// member search must stay inside the collection's bytes.
class short_collection_accessor : public vli_systemfont_accessor {
 public:
  void release() override {}
  bool enum_fonts(vl_font_mapper*) override { return true; }
  void* map_font(int32_t, bool, int32_t, int32_t, const char*, bool& exact) override {
    exact = true;
    // The accessor is its own font handle, since the caller only needs something that isn't null.
    return this;
  }
  void* get_font(const char*) override { return this; }
  // Table 0 asks for the whole font and 0x74746366, the bytes of "ttcf", for the collection. The
  // font has 200 bytes but the collection only 16, and that mismatch is the point of the test.
  uint32_t get_font_data(void*, uint32_t table, uint8_t* buffer, uint32_t size) override {
    std::vector<uint8_t> bytes;
    if (table == 0) {
      bytes.assign(200, 0x11);
    } else if (table == 0x74746366) {
      bytes = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // one member at offset 0
    } else {
      return 0;
    }
    // Copies only into a buffer that is large enough but returns the full size either way, so a
    // caller can ask for the size first with a null buffer.
    if (buffer && size >= bytes.size()) std::copy(bytes.begin(), bytes.end(), buffer);
    return static_cast<uint32_t>(bytes.size());
  }
  bool get_face_name(void*, vl_bytestring&) override { return false; }
  bool get_font_charset(void*, int32_t&) override { return false; }
  void delete_font(void*) override {}
};

TEST_F(font_add_test, collection_shorter_than_its_member_gives_no_font) {
  short_collection_accessor accessor;
  pdf_logfont logfont;
  std::strcpy(logfont.face_name, "Short");
  // The accessor reports an exact match, so the refusal has to come from what is read afterwards.
  EXPECT_EQ(pdf_document_fonts::make_installed_font_dict(doc, logfont, &accessor), nullptr);
}

TEST_F(font_add_test, japanese_type0_font_when_a_face_answers) {
  pdf_object_dictionary* dict = installed("WenQuanYi Micro Hei", 128);
  // The rest of the test needs a face that answers for this charset, which depends on the fonts at
  // hand.
  VL_REQUIRE_ORACLE(dict != nullptr, "fonts-wqy-microhei (a face for charset 128)");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(dict, "Encoding")), "90ms-RKSJ-H");
  pdf_object_dictionary* cid = pdf_object_array::get_dict(pdf_object_dictionary::get_array(dict, "DescendantFonts"), 0);
  pdf_object_dictionary* info = pdf_object_dictionary::get_dict(cid, "CIDSystemInfo");
  EXPECT_EQ(S(pdf_object_dictionary::get_string(info, "Ordering")), "Japan1");
  EXPECT_EQ(pdf_object_dictionary::get_integer(info, "Supplement"), 5);
  pdf_object_array* w = pdf_object_dictionary::get_array(cid, "W");
  ASSERT_GT(pdf_object_array::get_count(w), 0);
  EXPECT_EQ(pdf_object_array::get_integer(w, 0), 231);
  // Codes 160 and 126 are one-code ranges: start, start, width.
  std::vector<int> tail;
  // Flattens the array with -1 in place of nested width lists, so positions stay the same and a
  // list is not read as a number.
  for (int32_t i = 0; i < pdf_object_array::get_count(w); ++i)
    tail.push_back(pdf_object::get_array(pdf_object_array::get_element(w, i)) ? -1 : pdf_object_array::get_integer(w, i));
  auto at = std::find(tail.begin(), tail.end(), 326);
  ASSERT_NE(at, tail.end());
  EXPECT_EQ(at[1], 326);
  ASSERT_GE(tail.size(), 3u);
  // The last range is 631, 631, width, so its start is third from the end and its repeated start
  // second from the end.
  EXPECT_EQ(tail[tail.size() - 3], 631);
  EXPECT_EQ(tail[tail.size() - 2], 631);
  std::string base = S(pdf_object_dictionary::get_string(dict, "BaseFont"));
  EXPECT_EQ(base.find(' '), std::string::npos);
}

}  // namespace

namespace {

// The same fonts over a counting memory manager: every allocation of an
// addition may fail, and none leaks.
class font_add_memory_test : public font_add_test {
 protected:
  void SetUp() override {
    // The base sets up the hooks and a document under the usual memory manager. That document must
    // be deleted before the context it was allocated from shuts down, and the null pointer keeps
    // TearDown from deleting it twice.
    font_add_test::SetUp();
    delete doc;
    doc = nullptr;
    vl_global_context_shutdown();
    // The manager lives in a plain malloc block, outside the memory it counts.
    void* block = std::malloc(sizeof(vl_counting_memory_mgr));
    ASSERT_NE(block, nullptr);
    memory = ::new (block) vl_counting_memory_mgr();
    ASSERT_TRUE(vl_global_context_init_with(memory));
  }
  vl_counting_memory_mgr* memory = nullptr;
};

TEST_F(font_add_memory_test, additions_survive_allocation_failures) {
  // The three cases cover a single-byte font with an encoding dictionary, a Type0 font with its
  // descendant, and a standard font.
  auto attempt = [&](int which) -> bool {
    if (which == 0) return installed("Liberation Sans", 204, 700) != nullptr;
    if (which == 1) return installed("WenQuanYi Micro Hei", 134) != nullptr;
    return pdf_document_fonts::add_standard_font(doc, "Arial,Bold", nullptr) != nullptr;
  };
  for (int which = 0; which < 3; ++which) {
    doc = new pdf_document();
    ASSERT_TRUE(doc->create_new_doc());
    ASSERT_TRUE(attempt(which)) << which;  // warms the font scan
    // What this first addition leaves allocated outside the document is thereby part of every
    // later baseline.
    delete doc;
    doc = nullptr;
    bool succeeded = false;
    // Tries each of the first 200 failure points and then every seventh, which keeps long
    // additions affordable. The loop ends at the first addition that gets through.
    for (long n = 0; n < 3000 && !succeeded; n += (n < 200 ? 1 : 7)) {
      // Taken before the document exists and compared after it is deleted, so the document's own
      // blocks cancel out.
      long baseline = memory->live_blocks;
      doc = new pdf_document();
      ASSERT_TRUE(doc->create_new_doc());
      // Armed only after the document is complete, so the failure falls inside the addition.
      memory->fail_after = memory->allocations + n;
      succeeded = attempt(which);
      memory->fail_after = -1;
      delete doc;
      doc = nullptr;
      // Their dictionaries went with the document, so the fake fonts are dropped each round as
      // well.
      for (fake_font* f : g_made) delete f;
      g_made.clear();
      EXPECT_EQ(memory->live_blocks, baseline) << which << " " << n;
    }
    // Proves that the rounds reached past the last allocation; otherwise later failure points
    // would have gone untested.
    EXPECT_TRUE(succeeded) << which;
  }
}

}  // namespace
