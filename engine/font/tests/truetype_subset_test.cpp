// The reduced TrueType program embedded with composite fonts: the glyph ids
// of the original stay, the wanted glyphs (and the parts of a composite
// one) keep their outlines and advances, every other glyph is empty. The
// original file read by FreeType is the reference.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/font/tests/font_test_support.h"
#include "engine/font/vl_truetype_subset.h"

namespace {

class truetype_subset_test : public font_test {
 protected:
  std::vector<std::string> fonts() const override { return {"DejaVuSans.ttf"}; }
};

struct outline {
  int points = -1;
  long advance = -1;
};

outline outline_of(FT_Face face, FT_UInt glyph) {
  outline out;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return out;
  out.points = face->glyph->outline.n_points;
  out.advance = face->glyph->advance.x;
  return out;
}

TEST_F(truetype_subset_test, keeps_glyph_ids_and_only_the_wanted_outlines) {
  const std::string path = path_of("DejaVuSans.ttf");
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face original = nullptr;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &original), 0);
  // U+00C1 is a composite glyph (A and the acute) in DejaVu Sans.
  const FT_UInt omega = FT_Get_Char_Index(original, 0x03A9), a_acute = FT_Get_Char_Index(original, 0x00C1),
                b = FT_Get_Char_Index(original, 'B');
  ASSERT_NE(omega, 0u);
  ASSERT_NE(a_acute, 0u);
  vl_array<uint32_t> wanted;
  ASSERT_TRUE(wanted.add(omega));
  ASSERT_TRUE(wanted.add(a_acute));
  vl_binary_buf program;
  ASSERT_TRUE(vl_truetype_subset(path.c_str(), 0, wanted, program));
  const size_t original_size = font_test_support::read_bytes(path).size();
  EXPECT_LT(program.size, original_size / 2);

  FT_Face subset = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, program.data, FT_Long(program.size), 0, &subset), 0);
  EXPECT_EQ(subset->num_glyphs, original->num_glyphs);
  for (FT_UInt glyph : {omega, a_acute, FT_UInt(0)}) {
    const outline kept = outline_of(subset, glyph), source = outline_of(original, glyph);
    EXPECT_GT(source.points, 0) << glyph;
    EXPECT_EQ(kept.points, source.points) << glyph;
    EXPECT_EQ(kept.advance, source.advance) << glyph;
  }
  EXPECT_GT(outline_of(original, b).points, 0);
  EXPECT_EQ(outline_of(subset, b).points, 0) << "a glyph nobody asked for is empty";
  FT_Done_Face(subset);
  FT_Done_Face(original);
  FT_Done_FreeType(library);
}

TEST_F(truetype_subset_test, refuses_what_is_no_truetype_program) {
  vl_array<uint32_t> wanted;
  ASSERT_TRUE(wanted.add(1));
  vl_binary_buf program;
  const std::string text = (folder / "not_a_font.ttf").string();
  {
    std::ofstream out(text);
    out << "no font here, just text of some length";
  }
  EXPECT_FALSE(vl_truetype_subset(text.c_str(), 0, wanted, program));
  EXPECT_FALSE(vl_truetype_subset((folder / "missing.ttf").string().c_str(), 0, wanted, program));
  // A cut copy of a real program: its tables reach past the end.
  std::vector<uint8_t> bytes = font_test_support::read_bytes(path_of("DejaVuSans.ttf"));
  bytes.resize(bytes.size() / 3);
  const std::string cut = (folder / "cut.ttf").string();
  {
    std::ofstream out(cut, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  vl_array<uint32_t> late;
  ASSERT_TRUE(late.add(5000));
  EXPECT_FALSE(vl_truetype_subset(cut.c_str(), 0, late, program));
}

}  // namespace
