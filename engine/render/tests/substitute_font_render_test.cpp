// Text in fonts whose programs are not embedded: each line draws with a
// substitute from the installed fonts (or the standard faces) at its place
// and with the widths of its "Widths" array, as pdftoppm draws it.
#include <string>
#include <vector>

#include "engine/font/vl_systemfont.h"
#include "engine/render/tests/text_render_support.h"

namespace {

using namespace textrender;

class substitute_font_render_test : public text_render_test {
 protected:
  void SetUp() override {
    // Only the font packages the tests install.
    vl_set_default_font_folders(
        "/usr/share/fonts/truetype/liberation2:/usr/share/fonts/truetype/dejavu:/usr/share/fonts/opentype/urw-base35");
    text_render_test::SetUp();
  }
  void TearDown() override {
    text_render_test::TearDown();
    vl_set_default_font_folders(nullptr);
  }
};

struct line_case {
  const char* name;
  std::string font;  // the font dictionary, object 5 + index
};

// Ten widths of 600 for "HHHHHHHHHH" (code 72), so each line is 10 x 600 /
// 1000 x 12 = 72 points wide whatever the substitute's own widths.
const std::string k_widths = "/FirstChar 72/LastChar 72/Widths[600]";

std::vector<line_case> line_cases() {
  const std::string sans_descriptor =
      "/FontDescriptor<</Type/FontDescriptor/FontName/%s/Flags 32/FontBBox[0 -200 1000 900]/ItalicAngle 0"
      "/Ascent 900/Descent -200/CapHeight 700/StemV 80>>";
  auto with = [](std::string text, const char* name) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
  };
  return {
      {"Type1 Helvetica", "<</Type/Font/Subtype/Type1/BaseFont/Helvetica" + k_widths + ">>"},
      {"Type1 Arial", "<</Type/Font/Subtype/Type1/BaseFont/Arial" + k_widths + ">>"},
      {"TrueType Arial,Bold", "<</Type/Font/Subtype/TrueType/BaseFont/Arial,Bold" + k_widths +
                                  with(sans_descriptor, "Arial,Bold") + ">>"},
      {"TrueType ArialMT", "<</Type/Font/Subtype/TrueType/BaseFont/ArialMT" + k_widths + ">>"},
      {"Type1 Futura-Heavy", "<</Type/Font/Subtype/Type1/BaseFont/Futura-Heavy" + k_widths +
                                 "/FontDescriptor<</Type/FontDescriptor/FontName/Futura-Heavy/Flags 32"
                                 "/FontBBox[0 -200 1000 900]/ItalicAngle 0/Ascent 900/Descent -200"
                                 "/CapHeight 700/StemV 160/FontWeight 800>>>>"},
      {"TrueType Folio-ExtraBold", "<</Type/Font/Subtype/TrueType/BaseFont/Folio-ExtraBold" + k_widths +
                                       "/FontDescriptor<</Type/FontDescriptor/FontName/Folio-ExtraBold/Flags 262176"
                                       "/FontBBox[0 -200 1000 900]/ItalicAngle 0/Ascent 900/Descent -200"
                                       "/CapHeight 700/StemV 180>>>>"},
      {"Type1 no descriptor", "<</Type/Font/Subtype/Type1/BaseFont/NoSuchFace-Regular" + k_widths + ">>"},
      {"CID ArialMT", "<</Type/Font/Subtype/Type0/BaseFont/ArialMT/Encoding/Identity-H/DescendantFonts[<<"
                      "/Type/Font/Subtype/CIDFontType2/BaseFont/ArialMT/CIDSystemInfo<</Registry(Adobe)"
                      "/Ordering(Identity)/Supplement 0>>/DW 600" +
                          with(sans_descriptor, "ArialMT") + ">>]>>"},
      {"CID Futura-Heavy without descriptor",
       "<</Type/Font/Subtype/Type0/BaseFont/Futura-Heavy/Encoding/Identity-H/DescendantFonts[<<"
       "/Type/Font/Subtype/CIDFontType0/BaseFont/Futura-Heavy/CIDSystemInfo<</Registry(Adobe)"
       "/Ordering(Identity)/Supplement 0>>/DW 600>>]>>"},
  };
}

}  // namespace

TEST_F(substitute_font_render_test, every_line_draws_in_its_box_with_its_widths) {
  const std::vector<line_case> lines = line_cases();
  std::string content = "0 g";
  std::string resources = "/Font<<";
  std::vector<std::string> objects;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = "/F" + std::to_string(i);
    resources += name + " " + std::to_string(5 + i) + " 0 R";
    objects.push_back(lines[i].font);
    const int baseline = 280 - 30 * static_cast<int>(i);
    const bool cid = lines[i].font.find("Type0") != std::string::npos;
    content += " BT " + name + " 12 Tf 20 " + std::to_string(baseline) + " Td " +
               (cid ? std::string("<002B002B002B002B002B002B002B002B002B002B>") : std::string("(HHHHHHHHHH)")) +
               " Tj ET";
  }
  resources += ">>";
  const std::string pdf = build_pdf(200, 300, resources, content, objects);
  auto t = render_page(pdf, 200, 300);
  // pdftoppm at 72 dpi shows the same lines in the same boxes.
  VL_REQUIRE_TOOL("pdftoppm");
  vl_oracle::temp_dir dir("vl_subst_font");
  ASSERT_TRUE(dir.write("page.pdf", pdf));
  vl_oracle::image theirs;
  ASSERT_TRUE(vl_oracle::draw_outside(vl_oracle::renderer::pdftoppm, dir, dir.file("page.pdf"), 72, theirs));
  ASSERT_EQ(theirs.width, 200);
  ASSERT_EQ(theirs.height, 300);
  vl_dib peer;
  ASSERT_TRUE(peer.create(200, 300, VL_DIB_RGB));
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint8_t* p = &theirs.rgb[(static_cast<size_t>(y) * 200 + x) * 3];
      peer.set_pixel(x, y, 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  for (const vl_dib* bitmap : {static_cast<const vl_dib*>(&t->bitmap), static_cast<const vl_dib*>(&peer)}) {
    SCOPED_TRACE(bitmap == &peer ? "pdftoppm" : "ours");
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i].name);
      const int baseline = 300 - (280 - 30 * static_cast<int>(i));  // rows from the top
      // Caps of 12 points stand on the baseline: ink in x 20..92 above it.
      EXPECT_GT(ink_in(*bitmap, 20, baseline - 10, 92, baseline), 60) << "no text";
      // Nothing beyond the line's 72-point advance nor below the baseline.
      EXPECT_EQ(ink_in(*bitmap, 94, baseline - 14, 200, baseline + 3), 0) << "wider than its widths";
      EXPECT_EQ(ink_in(*bitmap, 0, baseline - 14, 19, baseline + 3), 0) << "left of its place";
      // Ten capitals at 7.2-point steps: the last starts near x 84.8.
      EXPECT_GT(ink_in(*bitmap, 85, baseline - 10, 92, baseline), 4) << "the last letter is not at its place";
    }
  }
}
