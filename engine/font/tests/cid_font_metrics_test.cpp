// Composite fonts: "W"/"DW" widths (with the sorted-range search), vertical
// metrics, the Chinese TrueType widths, the Japan1 vertical adjustment,
// CIDToGIDMap glyphs, the Japan1 backslash and yen rule and the Unicode of
// codes by CMap coding.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <random>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_font_cid.h"
#include "engine/font/tests/pdf_font_test_support.h"

using namespace pdf_font_test;

namespace {

class cid_font_test : public font_test {
 protected:
  // The cast is unchecked, so pass a font known to be composite: one built from a Type0
  // dictionary, or one whose type the test has compared with PDF_FONT_CID.
  static pdf_cid_font* cid(const std::unique_ptr<loaded>& f) { return static_cast<pdf_cid_font*>(f->font); }
  // The encoding is pasted in as a name without its slash, and the descendant as the bare body of
  // its dictionary. A stream cannot be written this way, so tests that need one splice it into the
  // parsed dictionary before creating the font.
  static std::string type0(const std::string& encoding, const std::string& descendant) {
    return "<</Type/Font/Subtype/Type0/BaseFont/Test/Encoding/" + encoding + "/DescendantFonts[<<" + descendant +
           ">>]>>";
  }
};

TEST_F(cid_font_test, widths_from_w_and_dw) {
  // "W" mixes its two forms here: "1[500 600]" lists widths from CID 1 upwards, so 1 gives 500 and
  // 2 gives 600, while "10 20 300" gives one width to the CIDs 10 to 20, both ends included.
  auto f = load(type0("Identity-H", "/Subtype/CIDFontType2/BaseFont/Test/DW 700/W[1[500 600]10 20 300]"));
  ASSERT_NE(f->font, nullptr);
  EXPECT_EQ(f->font->get_type(), PDF_FONT_CID);
  // The CIDs 0, 3, 9 and 21 sit just outside the entries and must fall back to the 700 of "DW".
  struct row {
    uint32_t cid;
    int32_t width;
  } rows[] = {{0, 700}, {1, 500}, {2, 600}, {3, 700}, {9, 700}, {10, 300}, {15, 300}, {20, 300}, {21, 700}, {0xFFFF, 700}};
  for (const row& r : rows) EXPECT_EQ(f->font->get_char_width(r.cid), r.width) << r.cid;
  auto no_dw = load(type0("Identity-H", "/Subtype/CIDFontType2/BaseFont/Test"));
  // Without "DW" the default width is 1000.
  EXPECT_EQ(no_dw->font->get_char_width(7), 1000);
}

TEST_F(cid_font_test, width_arrays_parse_and_stop_on_bad_shapes) {
  struct row {
    const char* array;
    // Values per record: 1 for the widths of "W", 3 for the vertical metrics of "W2". A record is
    // first CID, last CID, then that many values, so the seven numbers listed from CID 3 make two
    // records and the seventh is dropped.
    int32_t per;
    std::vector<int32_t> records;
  } rows[] = {
      {"[1[500 600]10 20 300]", 1, {1, 1, 500, 2, 2, 600, 10, 20, 300}},
      {"[0 4294967295 250]", 1, {0, -1, 250}},
      {"[5 6[100]7 7 9]", 1, {}},  // a sub-array after two numbers ends the parse
      {"[1 2 300 5[100]6 6[1]]", 1, {1, 2, 300, 5, 5, 100}},
      {"[[100]]", 1, {}},
      {"[3[1 2 3 4 5 6 7]]", 3, {3, 3, 1, 2, 3, 4, 4, 4, 5, 6}},
      {"[1 2 -1000 500 880]", 3, {1, 2, -1000, 500, 880}},
  };
  // A shape the parser rejects ends the parse but keeps the records before it: "6 6[1]" leaves
  // both 1 2 300 and 5 5 100 in place. The bound 4294967295 comes out as -1 in the 32-bit records.
  for (const row& r : rows) {
    pdf_object* array = parse(r.array);
    ASSERT_NE(array, nullptr);
    pdf_int_array out;
    pdf_parse_cid_widths(pdf_object::get_array(array), out, r.per);
    // A non-fatal check, so that a failing row still reaches the destroy below; the test owns the
    // parsed array.
    EXPECT_EQ(std::vector<int32_t>(out.data, out.data + out.count), r.records) << r.array;
    pdf_object::destroy(array);
  }
  // Enormous ranges are records, not expansions.
  auto f = load(type0("Identity-H", "/Subtype/CIDFontType2/W[0 2000000000 250 -5 -1 9]"));
  ASSERT_NE(f->font, nullptr);
  // Code 65535 lies inside 0 to 2000000000, which takes three integers in the records whatever its
  // length.
  EXPECT_EQ(f->font->get_char_width(65535), 250);
}

TEST_F(cid_font_test, sorted_ranges_search_agrees_with_the_scan) {
  // The fixed seed gives the same arrays on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string sorted = "[";
  std::string unsorted = "[";
  int32_t next = 0;
  for (int32_t i = 0; i < 2000; ++i) {
    // A gap of 0 to 4 and a length of 1 to 4 CIDs keep the ranges ascending and apart: from next =
    // 0, draws of 3 and 2 give 3 to 5, and the following range starts at 6 or later.
    int32_t first = next + static_cast<int32_t>(random() % 5);
    int32_t last = first + static_cast<int32_t>(random() % 4);
    next = last + 1;
    sorted += std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(100 + i) + " ";
    // These ranges start anywhere below 10000 and may overlap, so the order of the records decides
    // which width a CID gets.
    int32_t a = static_cast<int32_t>(random() % 10000);
    unsorted += std::to_string(a) + " " + std::to_string(a + static_cast<int32_t>(random() % 50)) + " " +
                std::to_string(100 + i) + " ";
  }
  sorted += "]";
  unsorted += "]";
  auto s = load(type0("Identity-H", "/Subtype/CIDFontType2/DW 1/W" + sorted));
  auto u = load(type0("Identity-H", "/Subtype/CIDFontType2/DW 1/W" + unsorted));
  ASSERT_TRUE(s->font && u->font);
  // The two flags show that the fonts differ in the way they can be searched; were they equal, the
  // loop below would exercise one kind of lookup twice.
  EXPECT_TRUE(cid(s)->w_sorted);
  EXPECT_FALSE(cid(u)->w_sorted);
  for (pdf_cid_font* font : {cid(s), cid(u)}) {
    const int32_t* r = font->w_ranges.data;
    // The unsorted ranges end at 10048 at the latest (9999 + 49), so the last codes tried on that
    // font must get the default.
    for (uint32_t c = 0; c < 12000; c += 7) {
      // The "DW" of both fonts. Listed widths start at 100, so a miss cannot pass for a hit.
      int32_t expected = 1;
      // The reference result: a plain scan in which the first record holding the CID wins, which
      // settles overlaps.
      for (int32_t i = 0; i + 2 < font->w_ranges.count; i += 3) {
        if (static_cast<int32_t>(c) >= r[i] && static_cast<int32_t>(c) <= r[i + 1]) {
          expected = r[i + 2];
          break;
        }
      }
      ASSERT_EQ(font->get_char_width(c), expected) << c;
    }
  }
}

TEST_F(cid_font_test, vertical_metrics) {
  auto f = load(type0("Identity-V", "/Subtype/CIDFontType2/DW 900"));
  ASSERT_NE(f->font, nullptr);
  EXPECT_TRUE(f->font->is_vertical());
  for (uint16_t c : {0, 5, 4000}) {
    // With no "DW2" the vertical advance is -1000 and the origin height 880. The horizontal origin
    // is half the character's width, here 900 / 2 = 450.
    EXPECT_EQ(cid(f)->get_vertical_origin(c), -1000);
    int16_t vx = 0;
    int16_t vy = 0;
    cid(f)->get_vertical_metrics(c, vx, vy);
    EXPECT_EQ(vx, 450);
    EXPECT_EQ(vy, 880);
  }
  // A "W2" entry gives the advance, then the origin's x and y. CID 10 uses the list form, CIDs 20
  // to 30 the range form, and "DW2" gives the origin height 800 and the advance -900 for the rest.
  auto w2 = load(type0("Identity-V", "/Subtype/CIDFontType2/DW2[800 -900]/W2[10[-500 250 770]20 30 -600 300 700]"));
  ASSERT_NE(w2->font, nullptr);
  int16_t vx = 0;
  int16_t vy = 0;
  EXPECT_EQ(cid(w2)->get_vertical_origin(10), -500);
  cid(w2)->get_vertical_metrics(10, vx, vy);
  EXPECT_EQ(vx, 250);
  EXPECT_EQ(vy, 770);
  EXPECT_EQ(cid(w2)->get_vertical_origin(25), -600);
  EXPECT_EQ(cid(w2)->get_vertical_origin(11), -900);
  cid(w2)->get_vertical_metrics(11, vx, vy);
  // CID 11 is in no "W2" entry: x is half of the default width 1000, y comes from "DW2".
  EXPECT_EQ(vx, 500);
  EXPECT_EQ(vy, 800);
  auto short_dw2 = load(type0("Identity-V", "/Subtype/CIDFontType2/DW2[700]"));
  // A "DW2" that is present but too short reads its absent advance as 0, not as the default -1000.
  EXPECT_EQ(cid(short_dw2)->get_vertical_origin(1), 0);
  // Horizontal fonts keep the defaults whatever "W2" says.
  auto horizontal = load(type0("Identity-H", "/Subtype/CIDFontType2/W2[1 1 -5 5 5]"));
  EXPECT_FALSE(horizontal->font->is_vertical());
  // The "W2" entry for CID 1 would give -5 if it were read.
  EXPECT_EQ(cid(horizontal)->get_vertical_origin(1), -1000);
}

TEST_F(cid_font_test, chinese_truetype_widths) {
  vl_set_ansi_codepage(936);
  auto f = load("<</Type/Font/Subtype/TrueType/BaseFont/#BA#DA#CC#E5>>");
  ASSERT_NE(f->font, nullptr);
  // The dictionary says TrueType, yet the font comes back as a composite one, which is why
  // two-byte codes work below.
  ASSERT_EQ(f->font->get_type(), PDF_FONT_CID);
  // Printable single-byte codes are half an em wide (500), a control code has no width, and a
  // two-byte code takes the full 1000.
  EXPECT_EQ(f->font->get_char_width(0x41), 500);
  EXPECT_EQ(f->font->get_char_width(0x7E), 500);
  EXPECT_EQ(f->font->get_char_width(0x1F), 0);
  EXPECT_EQ(f->font->get_char_width(0xB0A1), 1000);
  const uint8_t text[] = {'A', 0xB0, 0xA1, 'b'};
  // The four bytes are three characters, because 0xB0 takes 0xA1 as its second byte.
  EXPECT_EQ(f->font->count_chars(text, 4), 3);
  EXPECT_EQ(f->font->unicode_of_code(0xB0A1), 0x554A);
}

TEST_F(cid_font_test, japan1_vertical_table) {
  int32_t count = 0;
  const pdf_cid_vertical_row* rows = pdf_japan1_vertical_table(count);
  ASSERT_EQ(count, 154);
  int32_t turns = 0;
  int32_t shifts = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (i) {
      // Strictly ascending, so no CID appears twice.
      EXPECT_LT(rows[i - 1].cid, rows[i].cid);
    }
    // The first four numbers are a matrix in which 127 stands for 1, the last two a shift on the
    // same scale.
    const int8_t* m = rows[i].m;
    if (m[0] == 0 && m[1] == -127 && m[2] == 127 && m[3] == 0) ++turns;
    if (m[0] == 127 && m[1] == 0 && m[2] == 0 && m[3] == 127) ++shifts;
    // These ranges hold 1 + 53 + 100 = 154 CIDs. With 154 rows and no duplicates, each CID in them
    // has exactly one row.
    bool in_ranges = rows[i].cid == 97 || (rows[i].cid >= 7887 && rows[i].cid <= 7939) ||
                     (rows[i].cid >= 8720 && rows[i].cid <= 8819);
    EXPECT_TRUE(in_ranges) << rows[i].cid;
  }
  // 129 quarter turns and 24 plain shifts leave one row of the 154: CID 97, whose matrix mirrors
  // the glyph horizontally.
  EXPECT_EQ(turns, 129);
  EXPECT_EQ(shifts, 24);
  auto find = [&](uint16_t c) -> std::vector<int> {
    for (int32_t i = 0; i < count; ++i)
      if (rows[i].cid == c) return std::vector<int>(rows[i].m, rows[i].m + 6);
    // An empty result for an absent CID makes the comparison fail instead of reading outside the
    // table.
    return {};
  };
  EXPECT_EQ(find(7887), (std::vector<int>{127, 0, 0, 127, 76, 89}));
  EXPECT_EQ(find(7889), (std::vector<int>{0, -127, 127, 0, 17, 127}));
  EXPECT_EQ(find(97), (std::vector<int>{-127, 0, 0, 127, 55, 0}));
}

TEST_F(cid_font_test, japan1_substitute_moves_vertical_variants) {
  const std::string descendant = "/Subtype/CIDFontType0/BaseFont/Mincho/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)/Supplement 6>>";
  auto f = load(type0("Identity-H", descendant));
  ASSERT_NE(f->font, nullptr);
  ASSERT_EQ(cid(f)->get_charset(), PDF_CIDSET_JAPAN1);
  ASSERT_NE(cid(f)->get_vertical_transform(7887), nullptr);
  // 7886 lies just before a run of rows, so it has no transform.
  EXPECT_EQ(cid(f)->get_vertical_transform(7886), nullptr);
  // The box before the shift, as the font measures glyphs.
  vl_rect raw;
  int32_t glyph = f->font->glyph_from_char_code(7887);
  // Without a face or a glyph, or with a tricky face, the raw box keeps its initial value and the
  // comparisons below are made against that.
  if (FT_Face face = f->font->get_face().face; face && glyph >= 0 && !FT_IS_TRICKY(face)) {
    // Unscaled loading gives metrics in font units, which the helper converts with the face's
    // units per em.
    ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE), 0);
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    int32_t upem = face->units_per_EM;
    raw.left = pdf_font_scale_units(static_cast<int32_t>(m.horiBearingX), upem);
    raw.right = pdf_font_scale_units(static_cast<int32_t>(m.horiBearingX + m.width), upem);
    raw.bottom = pdf_font_scale_units(static_cast<int32_t>(m.horiBearingY - m.height), upem);
    // The top is raised by a 64th of the bearing: 1280 becomes 1300 before scaling.
    raw.top = pdf_font_scale_units(static_cast<int32_t>(m.horiBearingY + m.horiBearingY / 64), upem);
  }
  vl_rect box;
  f->font->get_char_bbox(7887, box);
  // The row of CID 7887 shifts by 76 and 89: 76 * 1000 / 127 is 598 and 89 * 1000 / 127 is 700.
  // The tolerance of 1 absorbs rounding.
  EXPECT_NEAR(box.left, raw.left + 598, 1);
  EXPECT_NEAR(box.right, raw.right + 598, 1);
  EXPECT_NEAR(box.bottom, raw.bottom + 700, 1);
  EXPECT_NEAR(box.top, raw.top + 700, 1);
  // An embedded font is not adjusted.
  auto other = load(type0("Identity-H", "/Subtype/CIDFontType0/BaseFont/Gothic"));
  // This descendant names no character collection, and the same code then gets no transform.
  EXPECT_EQ(cid(other)->get_vertical_transform(7887), nullptr);
}

TEST_F(cid_font_test, japan1_yen_takes_the_backslash_glyph) {
  const std::string descendant = "/Subtype/CIDFontType2/BaseFont/Gothic/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)/Supplement 6>>";
  auto f = load(type0("Identity-H", descendant));
  ASSERT_NE(f->font, nullptr);
  const pdf_cid_unicode_map* map = cid(f)->cid_unicode;
  ASSERT_NE(map, nullptr);
  uint16_t yen = 0;
  uint16_t backslash = 0;
  // The CIDs are taken from the map instead of being fixed here. The scan starts at 1 because 0
  // means "not found yet".
  for (uint32_t c = 1; c < map->count && (!yen || !backslash); ++c) {
    if (!yen && map->unicode_from_cid(static_cast<uint16_t>(c)) == 0xA5) yen = static_cast<uint16_t>(c);
    if (!backslash && map->unicode_from_cid(static_cast<uint16_t>(c)) == 0x5C) backslash = static_cast<uint16_t>(c);
  }
  ASSERT_NE(yen, 0);
  FT_Face face = f->font->get_face().face;
  ASSERT_NE(face, nullptr);
  int32_t glyph = f->font->glyph_from_char_code(yen);
  ASSERT_NE(face->charmap, nullptr);
  // FT_Get_Char_Index reads through the selected charmap, so the expected glyphs hold only if that
  // is the Unicode one.
  ASSERT_EQ(face->charmap->encoding, FT_ENCODING_UNICODE);
  // The yen sign's CID takes the glyph of U+005C, and a backslash CID, if the map has one, takes
  // the glyph of the slash, U+002F.
  EXPECT_EQ(glyph, static_cast<int32_t>(FT_Get_Char_Index(face, 0x5C)));
  if (backslash) {
    EXPECT_EQ(f->font->glyph_from_char_code(backslash), static_cast<int32_t>(FT_Get_Char_Index(face, 0x2F)));
  }
}

TEST_F(cid_font_test, cid_to_gid_map_glyphs) {
  auto f = std::make_unique<loaded>();
  f->dict = parse_dict(type0("Identity-H", "/Subtype/CIDFontType2/BaseFont/DejaVuSans/FontDescriptor<</Flags 4>>"));
  // The streams must be in the dictionary before the font is created from it, hence the steps by
  // hand instead of load().
  put(f->dict, "DescendantFonts/FontDescriptor/FontFile2", make_stream(program("DejaVuSans.ttf")));
  // Two bytes per CID, high byte first: bytes 2 and 3 give CID 1 glyph 36, bytes 6 and 7 give CID
  // 3 glyph 0x102. Ten bytes cover the CIDs 0 to 4, and a CID past the end gives -1.
  put(f->dict, "DescendantFonts/CIDToGIDMap",
      make_stream(std::vector<uint8_t>{0, 0, 0, 36, 0, 37, 1, 2, 0x12, 0x34}));
  f->font = pdf_font::create_from_dict(nullptr, f->dict);
  ASSERT_NE(f->font, nullptr);
  ASSERT_TRUE(f->font->is_embedded());
  struct row {
    uint32_t cid;
    int32_t glyph;
  } rows[] = {{0, 0}, {1, 36}, {2, 37}, {3, 0x102}, {4, 0x1234}, {5, -1}, {0xFFFF, -1}};
  for (const row& r : rows) EXPECT_EQ(f->font->glyph_from_char_code(r.cid), r.glyph) << r.cid;

  // "Identity" on an embedded program: CID = glyph.
  auto identity = std::make_unique<loaded>();
  identity->dict = parse_dict(
      type0("Identity-H", "/Subtype/CIDFontType2/BaseFont/DejaVuSans/CIDToGIDMap/Identity/FontDescriptor<</Flags 4>>"));
  put(identity->dict, "DescendantFonts/FontDescriptor/FontFile2", make_stream(program("DejaVuSans.ttf")));
  identity->font = pdf_font::create_from_dict(nullptr, identity->dict);
  ASSERT_NE(identity->font, nullptr);
  EXPECT_EQ(cid(identity)->identity, 1);
  EXPECT_EQ(identity->font->glyph_from_char_code(36), 36);
  vl_rect box;
  identity->font->get_char_bbox(36, box);
  // A box with some width shows that an outline was measured.
  EXPECT_LT(box.left, box.right);
  EXPECT_GT(identity->font->get_font_box().top, 0);
}

TEST_F(cid_font_test, unicode_by_coding) {
  auto ucs = load(type0("UniGB-UCS2-H", "/Subtype/CIDFontType2/BaseFont/SimSun"));
  ASSERT_NE(ucs->font, nullptr);
  // In a UCS2 CMap the code is already the Unicode value, so both directions return it unchanged.
  EXPECT_EQ(ucs->font->unicode_of_code(0x4E2D), 0x4E2D);
  EXPECT_EQ(ucs->font->code_of_unicode(0x4E2D), 0x4E2D);
  EXPECT_TRUE(ucs->font->is_unicode_compatible());
  EXPECT_EQ(ucs->font->get_char_size(0x4E2D), 2);

  auto gb = load(type0("Identity-H", "/Subtype/CIDFontType2/CIDSystemInfo<</Ordering(GB1)>>"));
  ASSERT_NE(gb->font, nullptr);
  // Identity-H makes the code the CID, so its Unicode comes from the GB1 table, and the way back
  // has to find the CID in it.
  uint16_t unicode = gb->font->unicode_of_code(1);
  EXPECT_EQ(unicode, 0x20);  // GB1 CID 1 is the space
  EXPECT_EQ(gb->font->code_of_unicode(0x20), 1);

  auto unknown = load(type0("Identity-H", "/Subtype/CIDFontType2/CIDSystemInfo<</Ordering(Nothing)>>"));
  ASSERT_NE(unknown->font, nullptr);
  EXPECT_EQ(cid(unknown)->get_charset(), PDF_CIDSET_UNKNOWN);
  // An ordering that is not known leaves no table to convert with, and all three conversions
  // answer 0.
  EXPECT_EQ(unknown->font->unicode_of_code(0x41), 0);
  EXPECT_EQ(unknown->font->code_of_unicode(0x41), 0);
  EXPECT_EQ(unknown->font->char_code_from_unicode(0x41), 0);
}

TEST_F(cid_font_test, stream_cmap_belongs_to_the_font) {
  auto f = std::make_unique<loaded>();
  f->dict = parse_dict("<</Subtype/Type0/BaseFont/Test/DescendantFonts[<</Subtype/CIDFontType2/W[5[777]]>>]>>");
  put(f->dict, "Encoding",
      make_stream(std::string("begincmap 1 begincodespacerange <00> <FF> endcodespacerange "
                              "1 begincidrange <41> <5A> 5 endcidrange endcmap")));
  f->font = pdf_font::create_from_dict(nullptr, f->dict);
  ASSERT_NE(f->font, nullptr);
  EXPECT_TRUE(cid(f)->own_cmap);
  // 'A' is 0x41, the start of the range, so it maps to CID 5 and finds 777 in "W". 'B' becomes CID
  // 6, which has no entry and gets 1000: widths go by CID, not by code.
  EXPECT_EQ(cid(f)->cid_from_char_code('A'), 5);
  EXPECT_EQ(f->font->get_char_width('A'), 777);
  EXPECT_EQ(f->font->get_char_width('B'), 1000);
  const uint8_t text[] = {'A', 'B', 'C'};
  // The one-byte codespace makes three characters of three bytes.
  EXPECT_EQ(f->font->count_chars(text, 3), 3);
}

}  // namespace
