// The installed-font accessor (scan, enumeration, GDI-like choices and
// fallbacks, table reads) and the charset and name-table helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/font/vl_font_mapper.h"
#include "engine/font/vl_systemfont.h"
#include "font_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// The length is passed along, so bytes after an embedded zero are kept and comparisons see the
// whole string.
std::string str(const vl_bytestring& s) { return std::string(s.c_str(), static_cast<size_t>(s.get_length())); }

class systemfont_test : public font_test {
 protected:
  // The face a request ends up with: its answered name, family and style.
  struct choice {
    // Stays false when map_font returns no font. The other fields except exact then keep their
    // defaults and say nothing about a face.
    bool made = false;
    std::string answered;
    std::string family;
    int32_t weight = 0;
    bool italic = false;
    int32_t charset = -1;
    bool exact = false;
  };
  // Asks for a font and describes it in two ways: by the name and charset the accessor answers,
  // and by the family and style FreeType reads from the font's data. The two may differ, since
  // "Arial" can be answered with Liberation Sans data.
  choice map(int32_t weight, bool italic, int32_t charset, int32_t pitch, const char* name) {
    choice c;
    bool exact = false;
    void* font = fontinfo()->map_font(weight, italic, charset, pitch, name, exact);
    c.exact = exact;
    if (!font) return c;
    c.made = true;
    vl_bytestring answered;
    EXPECT_TRUE(fontinfo()->get_face_name(font, answered));
    c.answered = str(answered);
    EXPECT_TRUE(fontinfo()->get_font_charset(font, c.charset));
    // The family of the data behind the handle.
    uint32_t size = fontinfo()->get_font_data(font, 0, nullptr, 0);
    std::vector<uint8_t> data(size);
    EXPECT_EQ(fontinfo()->get_font_data(font, 0, data.data(), size), size);
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    // With the collection tag the same call covers the whole collection file. A result of 0 means
    // that the font is not part of a collection.
    uint32_t collection = fontinfo()->get_font_data(font, 0x74746366, nullptr, 0);
    std::vector<uint8_t> whole(collection);
    int index = 0;
    if (collection) {
      EXPECT_EQ(fontinfo()->get_font_data(font, 0x74746366, whole.data(), collection), collection);
      // A member's data runs from its start to the end of the file, so the difference of the sizes
      // is its offset: 1000 bytes in the file and 900 from the member on give 100. The helper
      // turns this offset into the face index.
      index = vl_ttc_face_index(whole.data(), collection, collection - size);
      // Table offsets in a collection count from the start of the file, so FreeType needs the
      // whole file and the index, not the member's part alone.
      data = whole;
    }
    // The face reads from data without copying it, so the vector must not change until
    // FT_Done_Face. If the face cannot be opened, family stays empty and weight 0, and the
    // callers' comparisons fail.
    if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), index, &face) == 0) {
      c.family = face->family_name;
      // FreeType's style flags only tell bold from not bold, so the weight is either 700 or 400,
      // and the tables of expected choices use just these two.
      c.weight = face->style_flags & FT_STYLE_FLAG_BOLD ? 700 : 400;
      c.italic = face->style_flags & FT_STYLE_FLAG_ITALIC;
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    // The handle is released only after the last read through it.
    fontinfo()->delete_font(font);
    return c;
  }
};

TEST_F(systemfont_test, scan_records_families_styles_and_charsets) {
  vl_win32_fontinfo* info = fontinfo();
  ASSERT_NE(info, nullptr);
  // Six files, the collection with three members.
  ASSERT_EQ(info->face_count(), 8);
  const vl_installed_face* sans_bold = nullptr;
  const vl_installed_face* mono = nullptr;
  const vl_installed_face* zenhei = nullptr;
  for (int i = 0; i < info->face_count(); ++i) {
    const vl_installed_face* f = info->face_at(i);
    // Family names are compared exactly. This keeps the collection's other members, such as the
    // "Sharp" one, from being taken for WenQuanYi Zen Hei.
    if (str(f->family) == "Liberation Sans" && f->weight == 700) sans_bold = f;
    if (str(f->family) == "Liberation Mono") mono = f;
    if (str(f->family) == "WenQuanYi Zen Hei") zenhei = f;
  }
  // The pointers stay null when a face is missing, so this has to stop the test before they are
  // used.
  ASSERT_TRUE(sans_bold && mono && zenhei);
  EXPECT_TRUE(mono->fixed_pitch && mono->italic && mono->weight == 700);
  EXPECT_FALSE(sans_bold->fixed_pitch);
  EXPECT_TRUE(sans_bold->has_charset(0));
  EXPECT_TRUE(sans_bold->has_charset(204));  // Cyrillic
  EXPECT_TRUE(zenhei->collection);
  EXPECT_TRUE(zenhei->has_charset(134));
  EXPECT_TRUE(zenhei->has_charset(136));
}

TEST_F(systemfont_test, enumeration_skips_vertical_names_and_repeats_with_the_next_charset) {
  vl_font_mapper filled(nullptr);
  vl_win32_fontinfo* info = fontinfo();
  // The accessor reports each face to the mapper it is given, and the mapper collects the names
  // read below.
  ASSERT_TRUE(info->enum_fonts(&filled));
  const vl_bytestring_array& names = filled.installed_faces();
  std::vector<std::string> all;
  for (int i = 0; i < names.get_size(); ++i) all.push_back(str(names[i]));
  // Looks for the exact, case-sensitive name.
  auto has = [&](const char* n) { return std::find(all.begin(), all.end(), n) != all.end(); };
  EXPECT_TRUE(has("Liberation Sans"));
  EXPECT_TRUE(has("WenQuanYi Zen Hei Sharp"));
  // Windows names the installed stand-ins answer to.
  EXPECT_TRUE(has("Arial"));
  EXPECT_TRUE(has("Courier New"));
  EXPECT_TRUE(has("SimSun"));

  // The callback itself, on a fresh mapper.
  vl_font_mapper fresh(nullptr);
  // This enumeration also makes fresh the receiver of the direct on_enum_face calls below, which
  // take no mapper. The counts are read after it, so they leave out the installed fonts.
  ASSERT_TRUE(info->enum_fonts(&fresh));
  int before = fresh.installed_faces().get_size();
  int charsets_before = fresh.charset_count();
  const uint8_t otto[4] = {'O', 'T', 'T', 'O'};
  const uint8_t type1[4] = {'%', '!', 'P', 'S'};
  // The leading "@" marks a name for vertical writing. It is skipped whatever the other arguments
  // say.
  info->on_enum_face("@Vertical", 222, true, nullptr, 0);
  // A face announced with false is judged by its first bytes: "%!PS" is turned away here, while
  // "OTTO", the start of an OpenType font with PostScript outlines, is accepted below.
  info->on_enum_face("Device Face", 77, false, type1, 4);
  EXPECT_EQ(fresh.installed_faces().get_size(), before);
  info->on_enum_face("OpenType Device", 78, false, otto, 4);
  info->on_enum_face("OpenType Device", 79, false, nullptr, 0);  // repeated name, next charset
  // The four calls add one name but two charset entries, because a repeated name is not listed
  // again while its charset still is.
  EXPECT_EQ(fresh.installed_faces().get_size(), before + 1);
  EXPECT_EQ(fresh.charset_count(), charsets_before + 2);
  EXPECT_EQ(str(fresh.charset_face_at(fresh.charset_count() - 1)), "OpenType Device");
}

TEST_F(systemfont_test, standard_face_table_and_exact_family_choices) {
  // For the standard PDF names the style comes from the name: "Courier-BoldOblique" asked with 400
  // and upright gives bold italic, and "Helvetica" asked with 700 gives 400. These rows are exact.
  // Other names match a family regardless of case, follow the requested weight and are not exact.
  struct row {
    const char* requested;
    int32_t weight;
    bool italic;
    const char* answered;
    const char* family;
    int32_t got_weight;
    bool got_italic;
    bool exact;
  };
  const row rows[] = {
      {"Courier-BoldOblique", 400, false, "Courier New", "Liberation Mono", 700, true, true},
      {"Helvetica-Bold", 400, false, "Arial", "Liberation Sans", 700, false, true},
      {"Helvetica", 700, false, "Arial", "Liberation Sans", 400, false, true},
      {"Times-Roman", 400, false, "Times New Roman", "Liberation Serif", 400, false, true},
      {"arial", 700, false, "Arial", "Liberation Sans", 700, false, false},
      {"liberation sans", 400, false, "Liberation Sans", "Liberation Sans", 400, false, false},
  };
  for (const row& r : rows) {
    choice c = map(r.weight, r.italic, 0, 0, r.requested);
    ASSERT_TRUE(c.made) << r.requested;
    EXPECT_EQ(c.answered, r.answered) << r.requested;
    EXPECT_EQ(c.family, r.family) << r.requested;
    EXPECT_EQ(c.weight, r.got_weight) << r.requested;
    EXPECT_EQ(c.italic, r.got_italic) << r.requested;
    EXPECT_EQ(c.exact, r.exact) << r.requested;
  }
  // A Latin name nothing answers to gives no font.
  EXPECT_FALSE(map(400, false, 0, 0, "Garamond").made);
  // get_font gives null even for a name that map_font answers.
  EXPECT_EQ(fontinfo()->get_font("Arial"), nullptr);
}

TEST_F(systemfont_test, east_asian_fallback_choices) {
  // Names outside ASCII are written as bytes in the charset's own code page, Shift-JIS for 128 and
  // GBK for 134. Words in the name decide first: "PGothic" leads to the proportional face and
  // "Gothic" to the plain one. Without a known word the charset's default applies, and for 134 the
  // weight chooses between SimHei at 700 and SimSun at 400.
  struct row {
    int32_t charset;
    const char* requested;
    int32_t weight;
    int32_t pitch;
    const char* answered;
  };
  const row rows[] = {
      {129, "Batang Old", 400, 0, "Gulim"},
      {136, "MSungStd-Light", 400, 0, "MingLiU"},
      {136, "Unknown TC", 400, 0, "PMingLiU"},
      {128, "Foo PGothic", 400, 0, "MS PGothic"},
      {128, "Foo\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", 400, 0, "MS PGothic"},  // Ｐゴシック
      {128, "Foo UI Gothic", 400, 0, "MS UI Gothic"},
      {128, "HGSGothicM", 400, 0, "MS PGothic"},
      {128, "Some Gothic", 400, 0, "MS Gothic"},
      {128, "\x96\xbe\x92\xa9", 400, 0, "MS Mincho"},  // 明朝
      {128, "X PMincho", 400, 0, "MS PMincho"},
      {128, "heiseimin-w3", 400, 0, "MS Mincho"},
      {128, "Jun101-Light", 400, 0, "MS Gothic"},
      {128, "Plain", 700, 0, "MS PMincho"},  // charset 128 forces the roman pitch
      {134, "Unknown SC", 700, 0, "SimHei"},
      {134, "Unknown SC", 400, 0, "SimSun"},
      {134, "Unknown SC", 700, 0x10, "SimHei"},  // 134 forces the default pitch
      {134, "\xba\xda Ti", 400, 0, "SimHei"},     // 黑
      {134, "STKaiTi", 400, 0, "SimSun"},        // no KaiTi installed
  };
  for (const row& r : rows) {
    choice c = map(r.weight, false, r.charset, r.pitch, r.requested);
    ASSERT_TRUE(c.made) << r.requested;
    // The answer is a Windows face name even when another installed font supplies the data, so
    // only the name and charset are compared here, not the family.
    EXPECT_EQ(c.answered, r.answered) << r.requested << " charset " << r.charset;
    EXPECT_EQ(c.charset, r.charset) << r.requested;
  }
}

TEST_F(systemfont_test, table_reads_stay_inside_the_file) {
  bool exact = false;
  void* font = fontinfo()->map_font(400, false, 1, 0, "DejaVu Sans", exact);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(fontinfo()->get_font_data(font, 0x74746366, nullptr, 0), 0u);  // not a collection
  // The tag is the table's four letters with the first in the highest byte: 6E 61 6D 65 is "name".
  uint32_t size = fontinfo()->get_font_data(font, 0x6E616D65, nullptr, 0);
  // The header of a name table alone takes 6 bytes, so a table with any record is longer.
  ASSERT_GT(size, 6u);
  std::vector<uint8_t> table(size);
  ASSERT_EQ(fontinfo()->get_font_data(font, 0x6E616D65, table.data(), size), size);
  // Record 6 is the PostScript name, which has no spaces, and record 1 is the family name.
  EXPECT_EQ(str(vl_truetype_name_record(table.data(), size, 6)), "DejaVuSans");
  EXPECT_EQ(str(vl_truetype_name_record(table.data(), size, 1)), "DejaVu Sans");
  EXPECT_EQ(fontinfo()->get_font_data(font, 0x51525354, nullptr, 0), 0u);  // no such table
  uint8_t head[4];
  // A buffer smaller than the font gets just the part that fits, here the first four bytes. A
  // TrueType file begins with 00 01.
  EXPECT_EQ(fontinfo()->get_font_data(font, 0, head, 4), 4u);
  EXPECT_EQ(head[0], 0);
  EXPECT_EQ(head[1], 1);
  fontinfo()->delete_font(font);
}

TEST_F(systemfont_test, face_helpers) {
  EXPECT_FALSE(vl_find_face_by_charset(134).is_empty());
  EXPECT_TRUE(vl_find_face_by_charset(222).is_empty());  // nothing Thai here
  // No file carries this name. It exists because an installed font answers to it.
  EXPECT_TRUE(vl_face_exists(0, vl_widestring::from_ascii("Arial")));
  EXPECT_TRUE(vl_face_exists(134, vl_widestring::from_ascii("WenQuanYi Zen Hei")));
  // The font is installed but does not cover charset 134, so name and charset must both fit.
  EXPECT_FALSE(vl_face_exists(134, vl_widestring::from_ascii("DejaVu Sans")));
  EXPECT_FALSE(vl_face_exists(0, vl_widestring::from_ascii("@Arial")));
  // On a Western system the PostScript name is the name itself.
  vl_widestring name = vl_widestring::from_ascii("WenQuanYi Zen Hei");
  EXPECT_TRUE(vl_get_font_postscript_name(name) == name);
  // The code page changes the result for the same name: under 936 the PostScript name is looked up
  // in the font, which gives the form without spaces.
  vl_set_ansi_codepage(936);
  vl_widestring ps = vl_get_font_postscript_name(name);
  EXPECT_EQ(str(ps.to_utf8()), "WenQuanYiZenHei");
}

TEST(font_charsets, native_charset_follows_the_ansi_code_page) {
  // Each pair is a code page and the charset expected for it. Code pages 1252 and 437 both give 0,
  // the Western charset.
  const int32_t table[][2] = {{874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},
                              {1250, 238}, {1251, 204}, {1253, 161}, {1254, 162}, {1255, 177},
                              {1256, 178}, {1257, 186}, {1258, 163}, {1361, 130}, {1252, 0},
                              {437, 0}};
  for (const auto& row : table) {
    vl_set_ansi_codepage(row[0]);
    EXPECT_EQ(GetNativeCharset(), row[1]) << row[0];
  }
  // The code page set here outlasts the test, so it goes back to 0 to keep later tests from
  // depending on the last row.
  vl_set_ansi_codepage(0);
}

TEST(font_charsets, charset_of_a_character) {
  // Some characters settle the charset alone: Hangul 0xAC00 gives 129 under code page 1252. Han
  // characters are shared, so 0x4E00 gives 129 under 949 but 134 under 1252. 0x41 gives 0 even
  // with 134 as the default, and 0x2603, which belongs to no script's range, takes the charset of
  // code page 1251, which is 204.
  struct row {
    int32_t code_page;
    uint32_t c;
    int32_t default_charset;
    int32_t charset;
  };
  const row rows[] = {
      {1252, 0xAC00, 1, 129},  {949, 0x4E00, 1, 129},   {1252, 0x4E00, 134, 134}, {1252, 0x4E00, 1, 134},
      {932, 0x3000, 1, 128},   {1252, 0x41, 134, 0},    {1252, 0x3042, 1, 128},   {1252, 0x31F0, 1, 128},
      {1252, 0x1100, 1, 129},  {1252, 0x0E01, 1, 222},  {1252, 0x03A9, 1, 161},   {1252, 0x0627, 1, 178},
      {1252, 0x0141, 1, 238},  {1252, 0x0416, 1, 204},  {1252, 0x05D0, 1, 177},   {1252, 0xFE70, 1, 178},
      {1252, 0x1E00, 1, 163},  {1252, 0x7F, 1, 0},      {1252, 0xE9, 1, 0},       {1251, 0x2603, 1, 204},
      {950, 0x9FFF, 1, 136},   {1252, 0x0416, 204, 204},
  };
  for (const row& r : rows) {
    vl_set_ansi_codepage(r.code_page);
    EXPECT_EQ(vl_get_charset_of_unicode(r.c, r.default_charset), r.charset) << std::hex << r.c;
  }
  vl_set_ansi_codepage(0);
}

class name_table_test : public vl_engine_test {
 protected:
  // A "name" table with records {platform, encoding, language, id, text}.
  struct record {
    uint16_t platform, encoding, id;
    std::string text;
  };
  static std::vector<uint8_t> build(const std::vector<record>& records) {
    std::vector<uint8_t> t;
    // Numbers in a font file are stored high byte first.
    auto put16 = [&t](uint32_t v) {
      t.push_back(static_cast<uint8_t>(v >> 8));
      t.push_back(static_cast<uint8_t>(v));
    };
    put16(0);
    put16(static_cast<uint32_t>(records.size()));
    // The text storage begins after the 6-byte header and 12 bytes per record, at 30 for two
    // records.
    put16(static_cast<uint32_t>(6 + 12 * records.size()));
    std::string storage;
    for (const record& r : records) {
      put16(r.platform);
      put16(r.encoding);
      // The language is written as 0 for each record, so tests cannot tell records apart by it.
      put16(0);
      put16(r.id);
      put16(static_cast<uint32_t>(r.text.size()));
      // Offsets count from the start of the storage, so the current size is taken before this
      // record's text is added to it.
      put16(static_cast<uint32_t>(storage.size()));
      storage += r.text;
    }
    t.insert(t.end(), storage.begin(), storage.end());
    return t;
  }
  // Gives the form in which Unicode and Windows records hold their text. Units are written one by
  // one, so a surrogate pair becomes four bytes.
  static std::string utf16be(const std::u16string& s) {
    std::string out;
    for (char16_t u : s) {
      out += static_cast<char>(u >> 8);
      out += static_cast<char>(u & 0xFF);
    }
    return out;
  }
};

TEST_F(name_table_test, reads_mac_roman_and_windows_unicode_records) {
  std::vector<uint8_t> t = build({{0, 3, 6, utf16be(u"Unicode")},
                                  {1, 0, 6, "MacName"},
                                  {3, 1, 4, utf16be(u"Caf\u00e9 Full")},
                                  {3, 1, 6, utf16be(u"WinName")}});
  // Three records have id 6. The Mac Roman one wins although the Unicode record comes first.
  EXPECT_EQ(str(vl_truetype_name_record(t.data(), static_cast<uint32_t>(t.size()), 6)), "MacName");
  vl_set_ansi_codepage(1252);
  // Only a Windows record has id 4. Its UTF-16 text is converted to the ANSI code page, where
  // U+00E9 is the single byte 0xE9 in 1252.
  EXPECT_EQ(str(vl_truetype_name_record(t.data(), static_cast<uint32_t>(t.size()), 4)), "Caf\xe9 Full");
  vl_set_ansi_codepage(0);
  EXPECT_TRUE(vl_truetype_name_record(t.data(), static_cast<uint32_t>(t.size()), 9).is_empty());
}

TEST_F(name_table_test, counts_and_offsets_beyond_the_table_give_nothing) {
  std::vector<uint8_t> t = build({{1, 0, 6, "MacName"}});
  uint32_t size = static_cast<uint32_t>(t.size());
  std::vector<uint8_t> many = t;
  // This is the low byte of the record count. Fifty records would need 606 bytes but the table has
  // 25. Id 9 does not match the one real record, so the search has to go on and stop at the end of
  // the table.
  many[3] = 50;  // 50 records claimed
  EXPECT_EQ(str(vl_truetype_name_record(many.data(), size, 9)), "");
  std::vector<uint8_t> far = t;
  // This is the high byte of the storage offset, which turns 18 into 0xFF12, far beyond the 25
  // bytes.
  far[4] = 0xFF;  // storage beyond the end
  EXPECT_TRUE(vl_truetype_name_record(far.data(), size, 6).is_empty());
  std::vector<uint8_t> long_text = t;
  // The record starts at 6 and its length field 8 bytes later, so this raises the length from 7 to
  // 0x1007, which is 4103.
  long_text[6 + 8] = 0x10;  // length 4096+
  EXPECT_TRUE(vl_truetype_name_record(long_text.data(), size, 6).is_empty());
  // Five bytes do not hold even the 6-byte header, so nothing may be read from it.
  EXPECT_TRUE(vl_truetype_name_record(t.data(), 5, 6).is_empty());
  EXPECT_TRUE(vl_truetype_name_record(nullptr, 0, 6).is_empty());
}

}  // namespace

namespace {

class systemfont_folders_test : public vl_engine_test {};

// By default the scan covers the system folders, the user's data folder and
// every XDG data folder's "fonts".
TEST_F(systemfont_folders_test, default_folders_include_the_xdg_data_folders) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/vl_xdg_fonts_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "data" / "fonts");
  const std::string source = font_test_support::find_font("LiberationSans-Regular.ttf");
  ASSERT_FALSE(source.empty());
  std::filesystem::copy_file(source, root / "data" / "fonts" / "Own.ttf");
  // Tells an unset variable from an empty one, since restoring must not turn the first into the
  // second. The value is copied because a later setenv may invalidate the pointer from getenv.
  auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return std::pair<bool, std::string>(v != nullptr, v ? v : "");
  };
  const auto dirs = keep("XDG_DATA_DIRS"), home = keep("HOME"), data_home = keep("XDG_DATA_HOME");
  // The list names the data folders without "fonts", which the scan has to append itself. The
  // system entry is kept to show that each folder of the list is visited.
  setenv("XDG_DATA_DIRS", ((root / "data").string() + ":/usr/share").c_str(), 1);
  // The new home is never created, so the fonts of the user running the tests stay out. With
  // XDG_DATA_HOME unset, the user's data folder has to follow from HOME.
  setenv("HOME", (root / "home").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  // Null selects the default folders. The call comes after the environment is changed and before
  // the accessor below is made.
  vl_set_default_font_folders(nullptr);
  {
    // A separate accessor is needed to see the changed environment. The block ends its life before
    // the variables are restored and the folder is removed.
    vl_win32_fontinfo info;
    bool own = false, system = false;
    for (int32_t i = 0; i < info.face_count(); ++i) {
      const std::string path = str(info.face_at(i)->path);
      own = own || path == (root / "data" / "fonts" / "Own.ttf").string();
      // rfind with position 0 can match only at the beginning, so this is a test for the path's
      // prefix.
      system = system || path.rfind("/usr/share/fonts/", 0) == 0;
    }
    EXPECT_TRUE(own);
    EXPECT_TRUE(system);
  }
  // A variable that was unset before is removed again, not set to an empty string.
  auto restore = [](const char* name, const std::pair<bool, std::string>& v) {
    if (v.first) {
      setenv(name, v.second.c_str(), 1);
    } else {
      unsetenv(name);
    }
  };
  restore("XDG_DATA_DIRS", dirs);
  restore("HOME", home);
  restore("XDG_DATA_HOME", data_home);
  std::filesystem::remove_all(root);
}

}  // namespace
