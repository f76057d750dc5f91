// The font base and factory: kinds by "Subtype", the Chinese TrueType rule,
// descriptor reading, the standard fonts by name, ToUnicode text, the code
// bytes of append_char, and the hooks the font layer fills.
#include <gtest/gtest.h>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_font.h"
#include "engine/font/pdf_font_adder.h"
#include "engine/font/pdf_font_cid.h"
#include "engine/font/pdf_font_encoding.h"
#include "engine/font/pdf_font_simple.h"
#include "engine/font/tests/pdf_font_test_support.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_document.h"
#include "engine/font/vl_systemfont.h"
#include "tests/support/vl_engine_fixture.h"

using namespace pdf_font_test;

namespace {

// Narrows each unit to one char, so it suits ASCII results alone: U+20AC would come back as the
// single byte 0xAC.
std::string W(const vl_widestring& s) {
  std::string out;
  for (int32_t i = 0; i < s.get_length(); ++i) out += static_cast<char>(s.at(i));
  return out;
}

class pdf_font_factory_test : public font_test {};

// A dictionary with no Subtype at all, and the MMType1 and Type1C variants, are expected to load
// as the Type1 kind. The TrueType and Type0 rows carry no embedded program and must still give a
// font.
TEST_F(pdf_font_factory_test, kind_follows_subtype) {
  struct row {
    const char* dict;
    int32_t type;
  } rows[] = {
      {"<</Type/Font/BaseFont/Helvetica>>", PDF_FONT_TYPE1},
      {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", PDF_FONT_TYPE1},
      {"<</Type/Font/Subtype/MMType1/BaseFont/Helvetica>>", PDF_FONT_TYPE1},
      {"<</Type/Font/Subtype/Type1C/BaseFont/Helvetica>>", PDF_FONT_TYPE1},
      {"<</Type/Font/Subtype/TrueType/BaseFont/Arial>>", PDF_FONT_TRUETYPE},
      {"<</Type/Font/Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]/CharProcs<<>>>>", PDF_FONT_TYPE3},
      {"<</Type/Font/Subtype/Type0/BaseFont/X/Encoding/Identity-H"
       "/DescendantFonts[<</Subtype/CIDFontType2/BaseFont/X>>]>>",
       PDF_FONT_CID},
  };
  for (const row& r : rows) {
    auto f = load(r.dict);
    ASSERT_NE(f->font, nullptr) << r.dict;
    EXPECT_EQ(f->font->get_type(), r.type) << r.dict;
    // Compared as pointers: the font refers to the very dictionary it was made from, and its text
    // codec points back to the font itself.
    EXPECT_EQ(f->font->get_font_dict(), f->dict);
    EXPECT_EQ(f->font->get_text_codec()->font, f->font);
  }
}

// The #xx escapes in a PDF name stand for single bytes, so this BaseFont is the four bytes CB CE
// CC E5. The composite kind needs that name, code page 936 or 950, and a descriptor without
// FontFile2, all together.
TEST_F(pdf_font_factory_test, chinese_truetype_without_program_becomes_composite_on_chinese_systems) {
  const std::string dict = "<</Type/Font/Subtype/TrueType/BaseFont/#CB#CE#CC#E5/FontDescriptor<</Flags 32>>>>";
  struct row {
    int32_t code_page;
    bool program;
    // The last two rows each break one condition: 936 with an embedded program and 1252 without
    // one both stay TrueType.
    int32_t type;
  } rows[] = {{936, false, PDF_FONT_CID}, {950, false, PDF_FONT_CID}, {936, true, PDF_FONT_TRUETYPE},
              {1252, false, PDF_FONT_TRUETYPE}};
  for (const row& r : rows) {
    vl_set_ansi_codepage(r.code_page);
    auto f = std::make_unique<loaded>();
    // Parsed anew for each row because put changes the dictionary. A shared one would carry the
    // third row's FontFile2 into the 1252 row, which would then stay TrueType for the wrong
    // reason. The program has to be in place before create_from_dict runs.
    f->dict = parse_dict(dict);
    if (r.program) put(f->dict, "FontDescriptor/FontFile2", make_stream(program("DejaVuSans.ttf")));
    f->font = pdf_font::create_from_dict(nullptr, f->dict);
    ASSERT_NE(f->font, nullptr);
    EXPECT_EQ(f->font->get_type(), r.type) << r.code_page << " " << r.program;
    if (r.type == PDF_FONT_CID) {
      auto* cid = static_cast<pdf_cid_font*>(f->font);
      ASSERT_NE(cid->get_cmap(), nullptr);
      // Code page 950 is held to the same GBK-EUC-H map and GB1 charset as 936.
      EXPECT_EQ(std::string(cid->get_cmap()->name.c_str()), "GBK-EUC-H");
      EXPECT_EQ(cid->get_charset(), PDF_CIDSET_GB1);
    }
  }
  // Another name stays TrueType on a Chinese system.
  vl_set_ansi_codepage(936);
  auto other = load("<</Type/Font/Subtype/TrueType/BaseFont/SimSun>>");
  ASSERT_NE(other->font, nullptr);
  EXPECT_EQ(other->font->get_type(), PDF_FONT_TRUETYPE);
}

// The first three break DescendantFonts: two entries, none, and a number where a dictionary
// belongs. The last two break Encoding: missing, and a number. Such a composite font is refused
// outright, with no fallback to another kind.
TEST_F(pdf_font_factory_test, failed_loads_give_null) {
  for (const char* text : {
           "<</Subtype/Type0/Encoding/Identity-H/DescendantFonts[<</Subtype/CIDFontType2>> <</Subtype/CIDFontType2>>]>>",
           "<</Subtype/Type0/Encoding/Identity-H/DescendantFonts[]>>",
           "<</Subtype/Type0/Encoding/Identity-H/DescendantFonts[5]>>",
           "<</Subtype/Type0/DescendantFonts[<</Subtype/CIDFontType2>>]>>",
           "<</Subtype/Type0/Encoding 12/DescendantFonts[<</Subtype/CIDFontType2>>]>>",
       }) {
    auto f = load(text);
    EXPECT_EQ(f->font, nullptr) << text;
  }
  // A null dictionary is accepted as an argument and gives a null font.
  EXPECT_EQ(pdf_font::create_from_dict(nullptr, nullptr), nullptr);
}

TEST_F(pdf_font_factory_test, descriptor_values) {
  auto f = load(
      "<</Subtype/TrueType/BaseFont/Arial/FontDescriptor<</Descent 200/Ascent 700/ItalicAngle 12/StemV 80"
      "/FontBBox[-10 -220 990 900]>>>>");
  ASSERT_NE(f->font, nullptr);
  // A positive Descent is negated, 200 to -200; the slanted font below shows that a value already
  // negative, -5, is kept.
  EXPECT_EQ(f->font->get_descent(), -200);
  EXPECT_EQ(f->font->get_ascent(), 700);
  // A positive ItalicAngle, 12 here, is read as 0 and sets no italic flag, while the -12 further
  // down is kept and does set it.
  EXPECT_EQ(f->font->get_italic_angle(), 0);
  EXPECT_EQ(f->font->get_flags() & PDF_FONT_ITALIC, 0u);
  // This descriptor has no Flags entry, and the result is exactly the nonsymbolic bit.
  EXPECT_EQ(f->font->get_flags(), uint32_t{PDF_FONT_NONSYMBOLIC});
  EXPECT_EQ(f->font->get_stem_v(), 80);
  vl_rect box = f->font->get_font_box();
  EXPECT_EQ(box.left, -10);
  EXPECT_EQ(box.bottom, -220);
  EXPECT_EQ(box.right, 990);
  EXPECT_EQ(box.top, 900);

  auto slanted = load("<</Subtype/TrueType/BaseFont/Arial/FontDescriptor<</Flags 34/ItalicAngle -12/Descent -5/FontBBox[0 -5 500 700]>>>>");
  ASSERT_NE(slanted->font, nullptr);
  EXPECT_EQ(slanted->font->get_italic_angle(), -12);
  // The negative angle ORs the italic bit in on top of the dictionary's own 34.
  EXPECT_EQ(slanted->font->get_flags(), 34u | PDF_FONT_ITALIC);
  EXPECT_EQ(slanted->font->get_descent(), -5);

  // Malformed descriptors leave the defaults.
  for (const char* text : {"<</Subtype/TrueType/BaseFont/Arial/FontDescriptor 7>>",
                           "<</Subtype/TrueType/BaseFont/Arial/FontDescriptor<</FontBBox 3/Flags/Bad>>>>"}) {
    // The first text has a number as the whole descriptor, the second a number for the box and a
    // name for the flags. Neither may stop the font from loading.
    auto bad = load(text);
    ASSERT_NE(bad->font, nullptr) << text;
    EXPECT_FALSE(bad->font->is_embedded());
  }
}

TEST_F(pdf_font_factory_test, refused_program_is_dropped_and_substituted) {
  auto good = std::make_unique<loaded>();
  good->dict = parse_dict("<</Subtype/TrueType/BaseFont/DejaVuSans/FontDescriptor<</Flags 32>>>>");
  put(good->dict, "FontDescriptor/FontFile2", make_stream(program("DejaVuSans.ttf")));
  good->font = pdf_font::create_from_dict(nullptr, good->dict);
  ASSERT_NE(good->font, nullptr);
  EXPECT_TRUE(good->font->is_embedded());
  EXPECT_TRUE(good->font->is_type3_like());
  // The face record carries its own embedded mark, 1 for a face from the font's stream and 0 for a
  // substitute, and it has to agree with is_embedded().
  EXPECT_EQ(good->font->get_face().embedded, 1);

  auto bad = std::make_unique<loaded>();
  bad->dict = parse_dict("<</Subtype/TrueType/BaseFont/Arial/FontDescriptor<</Flags 32>>>>");
  // These bytes form no font format. The load still succeeds, but the font must end up as if no
  // program had been given, with a face found by substitution.
  put(bad->dict, "FontDescriptor/FontFile2", make_stream(std::string("this is no font program at all")));
  bad->font = pdf_font::create_from_dict(nullptr, bad->dict);
  ASSERT_NE(bad->font, nullptr);
  EXPECT_FALSE(bad->font->is_embedded());
  EXPECT_FALSE(bad->font->is_type3_like());
  ASSERT_NE(bad->font->get_face().face, nullptr);  // the substitute
  EXPECT_EQ(bad->font->get_face().embedded, 0);
}

TEST_F(pdf_font_factory_test, standard_fonts_by_alias_are_shared) {
  // Names match without regard to case, and an alias leads to the same object as the standard
  // name, so the three spellings here yield one pointer. No document owns these fonts, and the
  // test does not destroy them.
  pdf_font* font = pdf_font::create_standard_font("arial,bolditalic");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::string(font->get_base_font().c_str()), "Helvetica-BoldOblique");
  EXPECT_EQ(font->get_document(), nullptr);
  EXPECT_EQ(pdf_font::create_standard_font("ARIAL,BOLDITALIC"), font);
  EXPECT_EQ(pdf_font::create_standard_font("Helvetica-BoldOblique"), font);
  pdf_font* times = pdf_font::create_standard_font("TimesNewRomanPSMT");
  ASSERT_NE(times, nullptr);
  EXPECT_NE(times, font);
  EXPECT_EQ(std::string(times->get_base_font().c_str()), "Times-Roman");
  // An unknown or empty name gives null here, not a substitute face.
  EXPECT_EQ(pdf_font::create_standard_font("NoSuchFont"), nullptr);
  EXPECT_EQ(pdf_font::create_standard_font(""), nullptr);
  // WinAnsi: code 0x80 is the euro sign.
  EXPECT_EQ(W(font->unicode_from_char_code(0x41)), "A");
  // Compared as a unit, since W would cut 0x20AC down to 0xAC.
  EXPECT_EQ(font->unicode_from_char_code(0x80).at(0), u'\u20AC');
}

TEST_F(pdf_font_factory_test, tounicode_entries_then_encoding) {
  auto f = std::make_unique<loaded>();
  f->dict = parse_dict("<</Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  // Code 0x41 maps to two units, 0066 and 0069, so one code can give more than one character. Code
  // 0x42 has no entry, which makes the fallback to the encoding visible.
  put(f->dict, "ToUnicode",
      make_stream(std::string("begincmap 2 beginbfchar <41> <00660069> <43> <0058> endbfchar endcmap")));
  f->font = pdf_font::create_from_dict(nullptr, f->dict);
  ASSERT_NE(f->font, nullptr);
  EXPECT_EQ(W(f->font->unicode_from_char_code(0x41)), "fi");
  EXPECT_EQ(W(f->font->unicode_from_char_code(0x43)), "X");
  EXPECT_EQ(W(f->font->unicode_from_char_code(0x42)), "B");  // from the encoding
  // Tested after the lookups above because the map is read on first use.
  ASSERT_NE(f->font->get_tounicode(), nullptr);
  // The reverse lookup uses both sources too: X gives 0x43 from the map, although WinAnsi holds it
  // at 0x58. B is found through the encoding, and U+4E2D is in neither, so it gives -1.
  EXPECT_EQ(f->font->char_code_from_unicode('X'), 0x43);
  EXPECT_EQ(f->font->char_code_from_unicode('B'), 0x42);
  EXPECT_EQ(f->font->char_code_from_unicode(0x4E2D), -1);

  // A ToUnicode entry that is no stream leaves the font without a map.
  auto plain = load("<</Subtype/Type1/BaseFont/Helvetica/ToUnicode<</A 1>>>>");
  ASSERT_NE(plain->font, nullptr);
  EXPECT_EQ(W(plain->font->unicode_from_char_code(0x41)), "A");
  EXPECT_EQ(plain->font->get_tounicode(), nullptr);
}

// The font decides how many bytes a code takes. The simple font writes one; Identity-H writes two,
// high byte first, so 0x0041 becomes 00 41; GBK-EUC-H writes one or two by the code, 41 for 0x41
// but B0 A1 for 0xB0A1.
TEST_F(pdf_font_factory_test, append_char_writes_the_code_bytes) {
  auto simple = load("<</Subtype/Type1/BaseFont/Helvetica>>");
  auto cid = load("<</Subtype/Type0/BaseFont/X/Encoding/Identity-H/DescendantFonts[<</Subtype/CIDFontType2>>]>>");
  auto gbk = load("<</Subtype/Type0/BaseFont/X/Encoding/GBK-EUC-H/DescendantFonts[<</Subtype/CIDFontType2>>]>>");
  ASSERT_TRUE(simple->font && cid->font && gbk->font);
  struct row {
    pdf_font* font;
    uint32_t code;
    std::string bytes;
  } rows[] = {
      {simple->font, 0x41, "\x41"},
      {simple->font, 0x00, std::string(1, '\0')},
      {cid->font, 0x1234, "\x12\x34"},
      {cid->font, 0x0041, std::string("\0\x41", 2)},
      {gbk->font, 0x41, "\x41"},
      {gbk->font, 0xB0A1, "\xB0\xA1"},
  };
  for (const row& r : rows) {
    // Starting from "<" shows that append_char adds to the string and leaves earlier content
    // alone.
    vl_bytestring out(vl_bytestring_view("<"));
    r.font->append_char(out, r.code);
    // The length is passed explicitly because c_str() alone would end at the zero byte that codes
    // 0x00 and 0x0041 write.
    EXPECT_EQ(std::string(out.c_str(), static_cast<size_t>(out.get_length())), "<" + r.bytes) << std::hex << r.code;
  }
}

TEST_F(pdf_font_factory_test, hooks_reach_the_font_classes) {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  // The hooks are compared by address, so they have to be these very functions; a wrapper around
  // them would fail here.
  EXPECT_EQ(hooks.font_create_from_dict, &pdf_font::create_from_dict);
  EXPECT_EQ(hooks.font_destroy, &pdf_font::destroy);
  // The document's cache loads and owns the font.
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* dict = parse_dict("<</Type/Font/Subtype/TrueType/BaseFont/Arial/Encoding/WinAnsiEncoding>>");
  ASSERT_NE(dict, nullptr);
  // The dictionary joins the document before the font is loaded from it, and a non-zero object
  // number shows that it was taken. The test itself then frees neither the dictionary nor the
  // font.
  ASSERT_NE(doc.add_indirect_object(dict), 0u);
  pdf_font* font = doc.load_font(dict);
  ASSERT_NE(font, nullptr);
  // A second load of the same dictionary has to come from the cache, not make another font.
  EXPECT_EQ(doc.load_font(dict), font);
  EXPECT_EQ(font->get_document(), &doc);
  const pdf_font_services& s = pdf_get_font_services();
  // The pointers are tested before they are called, as a null one would crash the run instead of
  // failing the test.
  ASSERT_TRUE(s.get_type && s.get_base_font && s.get_unicode_table && s.encoding_from_table);
  EXPECT_EQ(s.get_type(font), PDF_FONT_TRUETYPE);
  EXPECT_EQ(std::string(s.get_base_font(font).c_str()), "Arial");
  // The table is indexed by character code; slot 0x80 holds the euro sign under WinAnsi.
  EXPECT_EQ(s.get_unicode_table(font)[0x80], 0x20AC);
}

TEST_F(pdf_font_factory_test, adder_takes_standard_encoding_without_entry) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  const uint16_t* standard = pdf_get_predefined_encoding(PDF_ENCODING_STANDARD);
  pdf_font* font = pdf_document_fonts::add_standard_font(&doc, "Helvetica", standard);
  ASSERT_NE(font, nullptr);
  // The standard table leaves no Encoding entry in the dictionary, so the choice has to be read
  // from the font object's own encoding value.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(font->get_font_dict(), "Encoding"));
  auto* simple = dynamic_cast<pdf_simple_font*>(font);
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(simple->get_encoding(), PDF_ENCODING_STANDARD);
  // Reused for the same table.
  EXPECT_EQ(pdf_document_fonts::add_standard_font(&doc, "Arial", standard), font);
  // WinAnsi gets its name.
  pdf_font* win = pdf_document_fonts::add_standard_font(&doc, "Courier", pdf_get_predefined_encoding(PDF_ENCODING_WINANSI));
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(std::string(pdf_object_dictionary::get_string(win->get_font_dict(), "Encoding").c_str()), "WinAnsiEncoding");
}

}  // namespace

namespace {

// Every kind, made again and again with the n-th allocation failing: a null
// or a working font, and no block left behind either way.
class pdf_font_memory_test : public ::testing::Test {
 protected:
  // Built in plain malloc memory, because it is itself the allocator that the global context is
  // then started with.
  vl_counting_memory_mgr* memory = nullptr;
  std::filesystem::path folder;
  void SetUp() override {
    // A writable array, since mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/vl_font_memory_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // A private folder with a single font keeps substitution independent of what else the machine
    // has installed.
    std::filesystem::copy_file(font_test_support::find_font("LiberationSans-Regular.ttf"),
                               folder / "LiberationSans-Regular.ttf");
    // The path belongs to a member, so the string stays alive until TearDown sets the folders back
    // to null.
    vl_set_default_font_folders(folder.c_str());
    // The third dictionary of the test has the four name bytes of the Chinese TrueType rule, which
    // needs this code page.
    vl_set_ansi_codepage(936);
    vl_font_register_hooks();
    void* block = std::malloc(sizeof(vl_counting_memory_mgr));
    ASSERT_NE(block, nullptr);
    memory = ::new (block) vl_counting_memory_mgr();
    ASSERT_TRUE(vl_global_context_init_with(memory));
  }
  void TearDown() override {
    // The context goes down first, while the font folder still exists; the folder is removed last.
    vl_global_context_shutdown();
    vl_set_default_font_folders(nullptr);
    vl_set_ansi_codepage(0);
    // With an error_code, remove_all reports a failure there and does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

TEST_F(pdf_font_memory_test, failed_allocations_leak_nothing) {
  std::vector<uint8_t> dejavu = program("DejaVuSans.ttf");
  // The dictionaries cover the simple, Type3 and composite load paths. The last one has two
  // descendants, which a composite font refuses, so it exercises the cleanup of a load that fails
  // even when memory suffices.
  const char* dicts[] = {
      "<</Subtype/Type1/BaseFont/Helvetica/Encoding<</Differences[32/space/a]>>/Widths[1 2]/FirstChar 32>>",
      "<</Subtype/TrueType/BaseFont/DejaVuSans/Encoding/WinAnsiEncoding/FontDescriptor<</Flags 32>>>>",
      "<</Subtype/TrueType/BaseFont/#CB#CE#CC#E5>>",
      "<</Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]/CharProcs<<>>/Encoding<</Differences[65/A]>>/FirstChar 65"
      "/Widths[500]>>",
      "<</Subtype/Type0/BaseFont/X/Encoding/Identity-V/DescendantFonts[<</Subtype/CIDFontType2/W[1[2 3]4 5 6]"
      "/W2[1 1 -5 5 5]/FontDescriptor<</Flags 4>>>>]>>",
      "<</Subtype/Type0/BaseFont/X/Encoding/GBK-EUC-H/DescendantFonts[<</Subtype/CIDFontType0>> 3]>>",
  };
  for (const char* text : dicts) {
    pdf_object_dictionary* dict = parse_dict(text);
    ASSERT_NE(dict, nullptr) << text;
    pdf_object* descriptor = pdf_object_dictionary::get_element(dict, "FontDescriptor");
    if (descriptor && pdf_object_dictionary::get_string(dict, "BaseFont").equal("DejaVuSans"))
      put(dict, "FontDescriptor/FontFile2", make_stream(dejavu));
    // Warm the shared caches (mapper lists, CMaps, substitute faces).
    pdf_font::destroy(pdf_font::create_from_dict(nullptr, dict));
    // Taken after the warm-up load, so blocks that the caches keep are already counted. Without
    // that load they would look like leaks in the first rounds. The dictionary is part of the
    // count too.
    long before = memory->live_blocks;
    // Later rounds may ask for a failure beyond what the load allocates; the load then simply
    // completes.
    for (long n = 0; n < 400; ++n) {
      // The limit is set against the running total: with 500 allocations made so far and n at 3 it
      // becomes 503, three allocations into this load.
      memory->fail_after = memory->allocations + n;
      pdf_font* font = pdf_font::create_from_dict(nullptr, dict);
      // Text and width lookups may allocate as well, so they run while the failure is still armed.
      if (font) {
        (void)font->unicode_from_char_code(0x41);
        (void)font->get_char_width(0x41);
      }
      // Also called with null when the load failed, and before the limit is lifted, so releasing
      // has to cope with refused allocations.
      pdf_font::destroy(font);
      memory->fail_after = -1;
      ASSERT_EQ(memory->live_blocks, before) << text << " failing allocation " << n;
    }
    // Freed after the rounds, since each of them loads from this same dictionary.
    pdf_object::destroy(dict);
  }
}

}  // namespace
