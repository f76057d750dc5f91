// Substitution: name rules, the mapper's choices over the test folder's
// fonts and the built-in programs, and the shared face cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/font/vl_builtin_fonts.h"
#include "engine/font/vl_font.h"
#include "engine/font/vl_font_cache.h"
#include "engine/font/vl_font_manager.h"
#include "engine/font/vl_font_mapper.h"
#include "font_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Checks how a requested font name turns into a FreeType face, from bare name lookups up to whole
// fonts that share one cache entry. The name and built-in program tests call free functions, the
// mapper tests go through a fixture that collects every face it gets and releases it before the
// engine stops, and the sharing tests load complete fonts and follow their reference counts. The
// manager's face cache, keyed by text, is the state they have in common. The built-in font folder
// is process-wide, so a test that redirects it sets it back to null before it ends. The last part
// feeds a mapper by hand through a fake accessor.
std::string str(const vl_bytestring& s) { return std::string(s.c_str(), static_cast<size_t>(s.get_length())); }

class font_names : public vl_engine_test {};

// The subset tag is whatever stands before the first plus sign, whatever its length: "AB+CD+Ef"
// loses "AB+" and keeps the second plus. A plus in first place has no tag before it and stays.
// Blanks, hyphens and commas go, and bytes above ASCII such as \xc8 pass through unchanged.
TEST_F(font_names, normalize_removes_separators_subset_tags_and_case) {
  struct row {
    const char* in;
    const char* out;
  };
  const row rows[] = {
      {"Times New Roman", "timesnewroman"}, {"Arial-Bold,Italic", "arialbolditalic"},
      {"ABCDEF+Arial", "arial"},            {"+Arial", "+arial"},
      {"AB+CD+Ef", "cd+ef"},                {"", ""},
      {"MS-Mincho\xc8", "msmincho\xc8"},
  };
  for (const row& r : rows) EXPECT_EQ(str(vl_normalize_font_name(r.in)), r.out) << r.in;
}

// Indexes run in fours per family: Courier from 0, Helvetica from 4, Times from 8, each as
// regular, bold, bold italic, italic; Symbol is 12 and ZapfDingbats 13. So
// "TimesNewRomanPSMT,Italic" is 8 + 3 = 11. Case is ignored but blanks are not, which is why
// "Arial Bold" gives -1 although "arial,bold" gives 5.
TEST_F(font_names, standard_aliases_give_canonical_indexes) {
  struct row {
    const char* alias;
    int32_t index;
  };
  const row rows[] = {{"Arial", 4},          {"arial,bold", 5},          {"CourierNewPS-BoldItalicMT", 2},
                      {"TIMESNEWROMAN", 8},  {"TimesNewRomanPSMT,Italic", 11}, {"SymbolMT", 12},
                      {"ZapfDingbats", 13},  {"Helvetica-Oblique", 7},   {"Arial Bold", -1},
                      {"", -1},              {"Courier-Roman", -1}};
  for (const row& r : rows) EXPECT_EQ(vl_find_standard_font(r.alias), r.index) << r.alias;
  EXPECT_STREQ(vl_standard_font_name(10), "Times-BoldItalic");
  EXPECT_EQ(vl_standard_font_name(14), nullptr);
}

TEST_F(font_names, collection_member_index_by_offset) {
  // Bytes 8 to 11 hold the member count, big-endian, and the offset table starts at byte 12, so
  // three offsets fill the 24 bytes exactly.
  uint8_t header[24] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 3};
  const uint32_t offsets[3] = {24, 0x1000, 0x2345};
  // Writes each offset high byte first: 0x2345 lands in bytes 20 to 23 as 00 00 23 45.
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) header[12 + i * 4 + b] = static_cast<uint8_t>(offsets[i] >> (24 - 8 * b));
  EXPECT_EQ(vl_ttc_face_index(header, sizeof header, 0x2345), 2);
  EXPECT_EQ(vl_ttc_face_index(header, sizeof header, 0x1000), 1);
  // An offset that is not in the table selects member 0, the same answer as for the first member,
  // so the result alone does not tell a miss from a hit.
  EXPECT_EQ(vl_ttc_face_index(header, sizeof header, 77), 0);
  // A count larger than the header holds reads only what is there.
  header[11] = 200;
  EXPECT_EQ(vl_ttc_face_index(header, sizeof header, 0x2345), 2);
  // Ten bytes end before the count is complete, so nothing can be looked up and the answer is 0.
  EXPECT_EQ(vl_ttc_face_index(header, 10, 24), 0);
}

TEST(font_builtin, fourteen_programs_read_from_the_installed_package) {
  // Null selects the default folder, which undoes whatever an earlier test in the same process may
  // have set.
  vl_set_builtin_font_folder(nullptr);
  EXPECT_STREQ(vl_builtin_font_folder(), "/usr/share/fonts/opentype/urw-base35");
  ASSERT_STREQ(vl_builtin_font_error(), "");
  ASSERT_EQ(vl_builtin_font_count(), 14);
  ASSERT_NE(vl_builtin_font_program(12), nullptr);
  EXPECT_STREQ(vl_builtin_font_program(12)->name, "StandardSymbolsPS");
  EXPECT_STREQ(vl_builtin_font_program(13)->name, "D050000L");
  for (int i = 0; i < 14; ++i) {
    const vl_builtin_font* program = vl_builtin_font_program(i);
    ASSERT_NE(program, nullptr) << i;
    // "OTTO" is the signature of an OpenType font with CFF outlines.
    EXPECT_EQ(std::memcmp(program->data, "OTTO", 4), 0) << i;
    // The very bytes of the installed file.
    const auto file = font_test_support::read_bytes(std::string("/usr/share/fonts/opentype/urw-base35/") +
                                                    program->name + ".otf");
    // The sizes must agree before the comparison below, which reads file.size() bytes from both
    // buffers.
    ASSERT_EQ(file.size(), program->size) << i;
    EXPECT_EQ(std::memcmp(file.data(), program->data, file.size()), 0) << i;
    // Read once: the same bytes on every call.
    EXPECT_EQ(vl_builtin_font_program(i)->data, program->data) << i;
  }
  EXPECT_EQ(vl_builtin_font_program(14), nullptr);
  EXPECT_EQ(vl_builtin_font_program(-1), nullptr);
  EXPECT_NE(std::strstr(vl_builtin_font_licence(), "Font exception"), nullptr);
}

TEST(font_builtin, missing_folder_names_the_package_and_loads_nothing) {
  // mkdtemp writes the unique name over the X characters, so the pattern has to be a writable
  // array and not a pointer to a literal.
  char pattern[] = "/tmp/vl_builtin_fonts_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  // A folder with only some of the programs loads none of them.
  std::filesystem::copy_file("/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
                             folder + "/NimbusMonoPS-Regular.otf");
  // Fetched while the default folder is still set; the pointer is used again at the end to show
  // that it outlives two changes of folder.
  const vl_builtin_font* before = vl_builtin_font_program(4);
  ASSERT_NE(before, nullptr);
  vl_set_builtin_font_folder(folder.c_str());
  // Program 0 is the one file the folder does have, yet it is refused as well: loading is all or
  // nothing.
  EXPECT_EQ(vl_builtin_font_program(0), nullptr);
  EXPECT_EQ(vl_builtin_font_program(4), nullptr);
  const std::string error = vl_builtin_font_error();
  EXPECT_NE(error.find("fonts-urw-base35"), std::string::npos) << error;
  // The message gives the full path of the first absent file in index order. Index 0 was copied,
  // so index 1, the bold one, is named.
  EXPECT_NE(error.find(folder + "/NimbusMonoPS-Bold.otf"), std::string::npos) << error;
  // Once the files are there, setting the folder again reads them.
  for (const char* name : {"NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
                           "NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-BoldItalic", "NimbusSans-Italic",
                           "NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-BoldItalic",
                           "NimbusRoman-Italic", "StandardSymbolsPS", "D050000L"})
    std::filesystem::copy_file(std::string("/usr/share/fonts/opentype/urw-base35/") + name + ".otf",
                               folder + "/" + name + ".otf");
  // The path is the same as before, but setting it again drops the remembered failure and starts a
  // new read.
  vl_set_builtin_font_folder(folder.c_str());
  EXPECT_STREQ(vl_builtin_font_error(), "");
  EXPECT_NE(vl_builtin_font_program(13), nullptr);
  // Programs handed out for the default folder stay valid.
  vl_set_builtin_font_folder(nullptr);
  // Going back to the default folder yields the same data pointer as at the start, so fonts built
  // on those bytes are not left dangling by a change of folder.
  EXPECT_EQ(vl_builtin_font_program(4)->data, before->data);
  std::filesystem::remove_all(folder);
}

// Fixture for direct mapper calls. Each result is kept in a list, null ones included, because a
// face handed out by the mapper has to be released through the manager.
class font_mapper_test : public font_test {
 protected:
  FT_Face substitute(const char* name, bool truetype, uint32_t flags, int32_t weight, int32_t angle,
                     int32_t code_page, vl_subst_font& subst) {
    // Held over both the library check and the lookup, since find_substitute_font works on the
    // manager's shared face cache.
    vl_lock_guard guard(manager()->lock);
    // Without a FreeType library no face can be opened; the caller then sees null, just as for a
    // name without a match.
    if (!manager()->get_library()) return nullptr;
    FT_Face face = mapper()->find_substitute_font(name, truetype, flags, weight, angle, code_page, &subst);
    faces.push_back(face);
    return face;
  }
  // Faces go back before the base class shuts the engine down, because release_face needs the
  // manager to be alive.
  void TearDown() override {
    for (FT_Face face : faces)
      if (face) manager()->release_face(face);
    font_test::TearDown();
  }
  std::vector<FT_Face> faces;
};

TEST_F(font_mapper_test, truetype_arial_bold_maps_to_the_installed_bold_face) {
  vl_subst_font subst;
  FT_Face face = substitute("Arial,Bold", true, 0, 0, 0, 0, subst);
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->family_name, "Liberation Sans");
  EXPECT_TRUE(face->style_flags & FT_STYLE_FLAG_BOLD);
  EXPECT_EQ(str(subst.family), "Arial");
  // An alias counts as an exact match: Liberation Sans stands in for Arial, while subst.family
  // keeps the name "Arial".
  EXPECT_TRUE(subst.flags & VL_SUBST_EXACT);
  EXPECT_EQ(subst.weight, 0);  // bold by itself: nothing to synthesise
  EXPECT_EQ(subst.italic_angle, 0);
  // The face is filed under the substituted family, the weight and N for upright, not under the
  // name that was asked for or the file's own family name.
  EXPECT_NE(manager()->face_cache.get_value("Arial,700,N"), nullptr);
}

// The test folder has no italic Liberation Sans and no oblique DejaVu Sans, so the mapper settles
// for an upright face and records the missing slant in italic_angle for the renderer to apply.
TEST_F(font_mapper_test, italic_request_on_an_upright_face_gets_a_synthetic_slant) {
  struct row {
    const char* name;
    int32_t angle;
    int32_t expected;
  };
  // Standard names reset the given angle, so only -12 can come out of them.
  const row rows[] = {{"Arial,Italic", 0, -12}, {"Arial,Italic", -20, -12}};
  for (const row& r : rows) {
    vl_subst_font subst;
    FT_Face face = substitute(r.name, true, 0, 0, r.angle, 0, subst);
    ASSERT_NE(face, nullptr);
    // Confirms that the face really is upright; with a true italic face a recorded slant would
    // tilt the glyphs twice.
    EXPECT_FALSE(face->style_flags & FT_STYLE_FLAG_ITALIC);
    EXPECT_EQ(subst.italic_angle, r.expected) << r.name << " " << r.angle;
  }
  // A non-standard installed name keeps the italic of the PDF flags and the given angle rules.
  struct plain {
    int32_t angle;
    int32_t expected;
  };
  for (const plain& p : {plain{0, -12}, plain{-3, -12}, plain{-20, -12}}) {
    vl_subst_font subst;
    // Found installed: the angle is reset to 0, so the slant is the default.
    ASSERT_NE(substitute("DejaVuSans,Italic", false, 0, 0, p.angle, 0, subst), nullptr);
    EXPECT_EQ(subst.italic_angle, p.expected);
  }
}

TEST_F(font_mapper_test, unknown_style_word_searches_the_whole_name) {
  vl_subst_font subst;
  // "Sans" is no style word: the whole "DejaVu-Sans" is the family and is found.
  FT_Face face = substitute("DejaVu-Sans", false, 0, 0, 0, 0, subst);
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->family_name, "DejaVu Sans");
  EXPECT_TRUE(subst.flags & VL_SUBST_EXACT);
  vl_subst_font semibold;
  // "Semibold" is not split off as a style here, and no installed face has the whole name, so
  // there is no fallback to plain DejaVu Sans.
  EXPECT_EQ(substitute("DejaVuSans-Semibold", false, 0, 0, 0, 0, semibold), nullptr);
  // The search key has to be normalised already; the answer is the installed spelling, blank
  // included.
  EXPECT_EQ(str(mapper()->find_installed_face("dejavusans")), "DejaVu Sans");
  EXPECT_TRUE(mapper()->find_installed_face("dejavusanssemibold").is_empty());
}

// Flag 0x4 is the symbolic bit of a PDF font descriptor. The retry leaves VL_SUBST_NONSYMBOLIC set
// even when it finds nothing, so a caller can see it took place. A request without the bit has no
// retry and no mark.
TEST_F(font_mapper_test, unmatched_symbolic_font_is_retried_non_symbolic) {
  vl_subst_font subst;
  EXPECT_EQ(substitute("NoSuchSymbols", false, 0x4, 0, 0, 0, subst), nullptr);
  EXPECT_TRUE(subst.flags & VL_SUBST_NONSYMBOLIC);
  vl_subst_font plain;
  EXPECT_EQ(substitute("NoSuchSymbols", false, 0, 0, 0, 0, plain), nullptr);
  EXPECT_FALSE(plain.flags & VL_SUBST_NONSYMBOLIC);
}

TEST_F(font_mapper_test, symbol_and_dingbats_use_the_built_in_programs) {
  vl_subst_font symbol;
  FT_Face face = substitute("Symbol", false, 0x4, 0, 0, 0, symbol);
  ASSERT_NE(face, nullptr);
  // The record carries its own family name for the substitute, which differs from the program's
  // name, "StandardSymbolsPS".
  EXPECT_EQ(str(symbol.family), "StandardSymL");
  EXPECT_EQ(symbol.charset, 2);
  vl_subst_font dingbats;
  FT_Face second = substitute("ZapfDingbats", false, 0x4, 0, 0, 0, dingbats);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(str(dingbats.family), "Dingbats");
  EXPECT_EQ(dingbats.charset, 2);
  vl_subst_font again;
  // The same face pointer now stands twice in the fixture's list, and TearDown releases it once
  // per entry, matching the two requests.
  EXPECT_EQ(substitute("Symbol", false, 0x4, 0, 0, 0, again), face);  // made once and kept
}

TEST_F(font_mapper_test, without_accessor_standard_names_get_built_in_faces) {
  // With no accessor there are no installed fonts to search, so just the built-in programs can
  // answer.
  mapper()->set_system_font_info(nullptr);
  const char* const expected[12] = {"Nimbus Mono PS", "Nimbus Mono PS", "Nimbus Mono PS", "Nimbus Mono PS",
                                    "Nimbus Sans",    "Nimbus Sans",    "Nimbus Sans",    "Nimbus Sans",
                                    "Nimbus Roman",   "Nimbus Roman",   "Nimbus Roman",   "Nimbus Roman"};
  for (int i = 0; i < 12; ++i) {
    vl_subst_font subst;
    FT_Face face = substitute(vl_standard_font_name(i), false, 0, 0, 0, 0, subst);
    ASSERT_NE(face, nullptr) << i;
    EXPECT_STREQ(face->family_name, expected[i]);
    // The position within a family is i % 4, in the order regular, bold, bold italic, italic.
    // Index 6 gives 2, so it must be both bold and italic; index 7 gives 3 and is italic alone.
    EXPECT_EQ(static_cast<bool>(face->style_flags & FT_STYLE_FLAG_BOLD), i % 4 == 1 || i % 4 == 2) << i;
    EXPECT_EQ(static_cast<bool>(face->style_flags & FT_STYLE_FLAG_ITALIC), i % 4 >= 2) << i;
  }
  vl_subst_font other;
  // The mapper itself returns null for a name that is not standard; the fallback by flags happens
  // one level up, in vl_font::load_substitute.
  EXPECT_EQ(substitute("Garamond", false, 0, 0, 0, 0, other), nullptr);
}

// Two members of one collection file are different faces over the same bytes. The test rebuilds
// the cache key by hand to reach the single entry behind both.
TEST_F(font_mapper_test, collection_members_share_one_cached_entry) {
  std::vector<uint8_t> file = font_test_support::read_bytes(path_of("wqy-zenhei.ttc"));
  // The sum below reads 256 words of four bytes, which is the first 1024 bytes of the file.
  ASSERT_GT(file.size(), 1024u);
  // Unsigned, so the additions wrap at 32 bits without undefined behaviour. The key prints the
  // result as a signed number, which may therefore be negative.
  uint32_t sum = 0;
  for (int i = 0; i < 256; ++i)
    sum += static_cast<uint32_t>(file[i * 4]) << 24 | static_cast<uint32_t>(file[i * 4 + 1]) << 16 |
           static_cast<uint32_t>(file[i * 4 + 2]) << 8 | file[i * 4 + 3];
  char key[32];
  std::snprintf(key, sizeof key, "%d:%d", static_cast<int>(file.size()), static_cast<int>(sum));

  vl_subst_font first;
  FT_Face a = substitute("WenQuanYi Zen Hei", true, 0, 0, 0, 936, first);
  vl_subst_font second;
  FT_Face b = substitute("WenQuanYi Zen Hei Mono", true, 0, 0, 0, 936, second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_STREQ(a->family_name, "WenQuanYi Zen Hei");
  EXPECT_STREQ(b->family_name, "WenQuanYi Zen Hei Mono");
  // Code page 936, simplified Chinese, is reported as charset 134.
  EXPECT_EQ(first.charset, 134);
  auto* entry = static_cast<vl_cached_face*>(manager()->face_cache.get_value(key));
  ASSERT_NE(entry, nullptr) << key;
  EXPECT_EQ(entry->kind, vl_cached_face::collection);
  // One reference per open member. The bytes must stay until both faces are released.
  EXPECT_EQ(entry->refs, 2);
  EXPECT_EQ(manager()->cached_entry_count(), 1);
}

class font_sharing_test : public font_test {};

TEST_F(font_sharing_test, fonts_of_one_family_weight_and_style_share_a_face) {
  EXPECT_EQ(str(vl_font_manager::face_key("Arial", 700, false)), "Arial,700,N");
  EXPECT_EQ(str(vl_font_manager::face_key("Times New Roman", 400, true)), "Times New Roman,400,I");
  auto* one = vl_new<vl_font>();
  auto* two = vl_new<vl_font>();
  ASSERT_TRUE(one->load_substitute("Arial,Bold", true, 0, 0, 0, 0, false));
  // Both names lead to the family Arial at weight 700, so the second load finds the key
  // "Arial,700,N" and raises the count in place of opening the file again.
  ASSERT_TRUE(two->load_substitute("Helvetica-Bold", true, 0, 0, 0, 0, false));
  ASSERT_NE(one->face, nullptr);
  EXPECT_EQ(one->face, two->face);
  EXPECT_EQ(one->font_data, two->font_data);
  EXPECT_EQ(manager()->cached_entry_count(), 1);
  auto* entry = static_cast<vl_cached_face*>(manager()->face_cache.get_value("Arial,700,N"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->refs, 2);
  vl_font_cache* glyphs = vl_get_font_cache();
  ASSERT_NE(glyphs->get_face_cache(one), nullptr);
  // Glyph caches belong to the face and not to the font object, so both fonts draw from the same
  // rendered glyphs.
  EXPECT_EQ(glyphs->get_face_cache(one), glyphs->get_face_cache(two));
  vl_delete(one);
  // The entry may still be read here because the second font holds it. Once that font is deleted
  // too, the pointer must not be used.
  EXPECT_EQ(entry->refs, 1);
  EXPECT_GT(two->get_glyph_width(FT_Get_Char_Index(two->face, 'A')), 0);  // still alive
  EXPECT_EQ(glyphs->face_cache_count(), 1);
  vl_delete(two);
  EXPECT_EQ(manager()->cached_entry_count(), 0);
  // The released face's glyphs go with it.
  EXPECT_EQ(glyphs->face_cache_count(), 0);
}

// A name nothing installed answers to takes the standard face its flags
// and weight describe, so its text still draws.
TEST_F(font_sharing_test, unmatched_names_fall_back_to_the_standard_face_of_their_flags) {
  struct row {
    const char* name;
    uint32_t flags;
    int32_t weight, angle;
    const char* family;
    bool bold, italic;
  };
  // Each row gives its style by another route: weight 800 makes Futura bold and the angle -12
  // makes NoSuchSerif italic, while "Black" and "Italic" have just the name to go by. In the
  // flags, 1 is fixed pitch, 2 serif, 32 non-symbolic and 0x40000 forced bold.
  const row rows[] = {
      {"NoSuchFace", 0, 0, 0, "Nimbus Sans", false, false},
      {"Futura-Heavy", 32, 800, 0, "Nimbus Sans", true, false},
      {"Folio-ExtraBold", 0x40000 | 32, 0, 0, "Nimbus Sans", true, false},
      {"NoSuchSerif", 2 | 32, 400, -12, "Nimbus Roman", false, true},
      {"NoSuchMono-Italic", 1, 0, 0, "Nimbus Mono PS", false, true},
      {"NoSuchGrotesk-Black", 32, 0, 0, "Nimbus Sans", true, false},
  };
  for (const row& r : rows) {
    // Adds the requested name to any failure message below, since the checks themselves do not
    // print it.
    SCOPED_TRACE(r.name);
    vl_font font;
    EXPECT_TRUE(font.load_substitute(r.name, false, r.flags, r.weight, r.angle, 0, false));
    ASSERT_NE(font.face, nullptr);
    EXPECT_STREQ(font.face->family_name, r.family);
    EXPECT_EQ(static_cast<bool>(font.face->style_flags & FT_STYLE_FLAG_BOLD), r.bold);
    EXPECT_EQ(static_cast<bool>(font.face->style_flags & FT_STYLE_FLAG_ITALIC), r.italic);
    EXPECT_GT(font.get_glyph_width(FT_Get_Char_Index(font.face, 'H')), 0);
  }
}

// Without the standard font programs either, the font has no face and no
// glyphs (and nothing fails).
TEST_F(font_sharing_test, missing_face_leaves_a_font_without_glyphs) {
  vl_set_builtin_font_folder("/nonexistent/urw-base35");
  vl_font font;
  // The load reports success even though no face was found, so callers must test face and not the
  // return value.
  EXPECT_TRUE(font.load_substitute("NoSuchFace", false, 0, 0, 0, 0, false));
  // Put back straight after the load, before any check can end the test, so that later tests find
  // their programs again.
  vl_set_builtin_font_folder(nullptr);
  EXPECT_EQ(font.face, nullptr);
  ASSERT_NE(font.subst, nullptr);
  EXPECT_EQ(font.get_glyph_width(3), 0);
  EXPECT_EQ(font.get_glyph_path(3, 0), nullptr);
}

class font_counted_test : public font_test {
 protected:
  // Left empty on purpose: the test body runs the base SetUp itself and then restarts the engine
  // on another memory manager. TearDown is still inherited.
  void SetUp() override {}
};

TEST_F(font_counted_test, engine_memory_returns_after_fonts_and_caches_go) {
  // A counting manager sees FreeType's memory too: after the fonts are gone
  // only the long-lived records remain, and a second round adds nothing.
  font_test::SetUp();
  // The base SetUp has started the engine on its default memory. It has to stop before it can
  // start again with the counting manager.
  vl_global_context_shutdown();
  // Plain malloc supplies the manager's own storage, since the manager must exist before the
  // engine memory it serves; its block is therefore not part of the count.
  void* block = std::malloc(sizeof(vl_counting_memory_mgr));
  auto* memory = ::new (block) vl_counting_memory_mgr();
  ASSERT_TRUE(vl_global_context_init_with(memory));
  long long baseline = -1;
  for (int round = 0; round < 3; ++round) {
    auto* font = vl_new<vl_font>();
    ASSERT_TRUE(font->load_substitute("Times New Roman", true, 0, 0, 0, 0, false));
    ASSERT_NE(font->face, nullptr);
    vl_path_data* path = font->get_glyph_path(FT_Get_Char_Index(font->face, 'g'), 0);
    ASSERT_NE(path, nullptr);
    vl_delete(path);
    vl_delete(font);
    // Round 0 pays for records that are made once and kept, so the level is taken after round 1
    // and compared after round 2. Both readings come after the path and the font are deleted.
    if (round == 1) baseline = memory->live_bytes;
    if (round == 2) {
      EXPECT_EQ(memory->live_bytes, baseline);
    }
  }
}

}  // namespace

namespace {

// An accessor that knows one face with a non-ASCII name and a "name" table
// giving its PostScript name.
class fake_accessor final : public vli_systemfont_accessor {
 public:
  // Handed out byte for byte by get_font_data; the test fills it in.
  std::vector<uint8_t> name_table;
  int released = 0;
  int* deleted = nullptr;
  // Counts the call and frees nothing, which lets the accessor live on the test's stack.
  void release() override { ++released; }
  // Reports no faces of its own, so the mapper's list holds just what the test adds.
  bool enum_fonts(vl_font_mapper*) override { return true; }
  // The accessor's own address serves as the font handle, and get_font_data checks for it. Every
  // other name gets null.
  void* map_font(int32_t, bool, int32_t, int32_t, const char* face, bool&) override {
    return std::strcmp(face, "\xcb\xce\xcc\xe5") == 0 ? this : nullptr;
  }
  void* get_font(const char*) override { return nullptr; }
  uint32_t get_font_data(void* font, uint32_t table, uint8_t* buffer, uint32_t size) override {
    // 0x6E616D65 is the table tag "name" in ASCII; requests for other tables or other handles
    // report a size of 0.
    if (font != this || table != 0x6E616D65) return 0;
    if (buffer) std::memcpy(buffer, name_table.data(), std::min<size_t>(size, name_table.size()));
    // Returns the full size even when the buffer is null or shorter, so a caller can ask for the
    // size first and fetch the bytes afterwards.
    return static_cast<uint32_t>(name_table.size());
  }
  bool get_face_name(void*, vl_bytestring&) override { return false; }
  bool get_font_charset(void*, int32_t&) override { return false; }
  void delete_font(void*) override {
    if (deleted) ++*deleted;
  }
};

class installed_faces_test : public vl_engine_test {};

TEST_F(installed_faces_test, non_ascii_names_are_found_by_their_postscript_name) {
  fake_accessor accessor;
  int deleted = 0;
  accessor.deleted = &deleted;
  // These 18 bytes come before the text, and the 9 among them is the length of "SimSun-PS";
  // another name of a different length needs that byte changed too.
  accessor.name_table = {0, 0, 0, 1, 0, 18, 0, 1, 0, 0, 0, 0, 0, 6, 0, 9, 0, 0};
  for (char c : std::string("SimSun-PS")) accessor.name_table.push_back(static_cast<uint8_t>(c));
  {
    // The inner scope ends the mapper's life before the release count is checked, while the
    // accessor is still there to be called.
    vl_font_mapper mapper(nullptr);
    mapper.set_system_font_info(&accessor);
    mapper.add_installed_face("\xcb\xce\xcc\xe5", 134);
    mapper.add_installed_face("\xcb\xce\xcc\xe5", 136);  // same name again: its charset only
    mapper.add_installed_face("Plain", 0);
    // Three entries for two different names: the non-ASCII face also gets one for its PostScript
    // name, which comes first and starts with a blank. The repeated add contributes none.
    ASSERT_EQ(mapper.installed_faces().get_size(), 3);
    EXPECT_EQ(str(mapper.installed_faces()[0]), " SimSun-PS");
    // The handle opened to read the name table was given back, and the repeated name did not open
    // another.
    EXPECT_EQ(deleted, 1);
    // A match on the PostScript name returns the name the face was installed under, since that is
    // the one the accessor's map_font understands.
    EXPECT_EQ(str(mapper.find_installed_face("simsunps")), "\xcb\xce\xcc\xe5");
    EXPECT_EQ(str(mapper.find_installed_face("plain")), "Plain");
    EXPECT_TRUE(mapper.find_installed_face("nothing").is_empty());
    // The charset list is kept apart from the face list and does take the repeat: entries 0 and 1
    // are the same face under 134 and 136, and entry 2 is "Plain".
    ASSERT_EQ(mapper.charset_count(), 3);
    EXPECT_EQ(mapper.charset_at(1), 136);
    EXPECT_EQ(str(mapper.charset_face_at(1)), "\xcb\xce\xcc\xe5");
    EXPECT_EQ(str(mapper.charset_face_at(2)), "Plain");
  }
  EXPECT_EQ(accessor.released, 1);  // the mapper releases its accessor
}

}  // namespace
