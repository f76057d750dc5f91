// Transparency in the renderer (and transfer functions of fill colours):
// blend modes over a backdrop, group alpha of form groups, luminosity and
// alpha soft masks with backdrop colours and transfer functions, a soft mask
// used inside its own group, an image's own mask taking precedence, and
// whole pages compared with pdftoppm and mutool.
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/tests/render_oracle_support.h"
#include "engine/render/tests/render_probe_driver.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using oracle::stream;

struct probe {
  int x, y;  // page points, y up, on a 100 x 100 page drawn at 72 dpi
  uint32_t rgb;
};

struct page_case {
  const char* name;
  std::string content;
  std::string resources;
  std::vector<std::string> extra;  // objects 5, 6, ...
  std::vector<probe> probes;
};

// ExtGState 5 with a soft mask whose group is object 6.
std::string mask_state(const std::string& mask_entries) {
  return "<</Type/ExtGState/SMask<<" + mask_entries + "/G 6 0 R>>>>";
}
std::string mask_group(const std::string& content, const std::string& extra_entries = "") {
  return stream(
      "/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Group<</S/Transparency/CS/DeviceRGB>>" + extra_entries,
      content);
}

std::vector<page_case> pixel_cases() {
  const std::string backdrop = "0.8 0.4 0.2 rg 0 0 100 100 re f /B gs 0.5 0.6 1 rg 25 25 50 50 re f";
  const std::string masked = "/S gs 1 0 0 rg 0 0 100 100 re f";
  const std::string red_image = stream(
      "/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB"
      "/BitsPerComponent 8",
      std::string("\xFF\0\0\xFF\0\0\xFF\0\0\xFF\0\0", 12));
  return {
      // Fill colours pass through the state's transfer functions: one for
      // all channels, or one per channel.
      {"transfer",
       "/T gs 1 0.5 0.25 rg 0 0 100 100 re f",
       "/ExtGState<</T 5 0 R>>",
       {"<</TR<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>>>"},
       {{50, 50, 0x0080C0}}},
      {"transfer per channel",
       "/T gs 1 0.5 0.25 rg 0 0 100 100 re f",
       "/ExtGState<</T 5 0 R>>",
       {"<</TR[<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>> <</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N "
        "1>>"
        " <</FunctionType 2/Domain[0 1]/C0[0]/C1[0]/N 1>>]>>"},
       {{50, 50, 0x008000}}},
      // Separable blends of 8-bit values: B = (204, 102, 51), S = (128, 153, 255).
      {"multiply",
       backdrop,
       "/ExtGState<</B 5 0 R>>",
       {"<</BM/Multiply>>"},
       {{50, 50, 0x663D33}, {10, 10, 0xCC6633}}},
      {"screen", backdrop, "/ExtGState<</B 5 0 R>>", {"<</BM/Screen>>"}, {{50, 50, 0xE6C2FF}}},
      // Drawn as one group: the overlap shows only the upper square.
      {"group alpha",
       "/G gs /F Do",
       "/ExtGState<</G 5 0 R>>/XObject<</F 6 0 R>>",
       {"<</ca 0.5>>", stream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Group<</S/Transparency>>",
                              "1 0 0 rg 0 0 60 60 re f 0 0 1 rg 40 40 60 60 re f")},
       {{20, 20, 0xFF8080}, {50, 50, 0x8080FF}, {80, 80, 0x8080FF}}},
      // Uncovered parts of a luminosity group are black: masked out.
      {"luminosity",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity"), mask_group("1 g 0 0 50 100 re f")},
       {{25, 50, 0xFF0000}, {75, 50, 0xFFFFFF}}},
      // An RGB group's luminosity weighs red 0.30, green 0.59, blue 0.11:
      // masks of 76, 150 and 28 over the red fill on white leave green and
      // blue at 255 - mask.
      {"luminosity of RGB colours",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity"),
        mask_group("1 0 0 rg 0 0 34 100 re f 0 1 0 rg 34 0 33 100 re f 0 0 1 rg 67 0 33 100 re f")},
       {{16, 50, 0xFFB3B3}, {50, 50, 0xFF6969}, {84, 50, 0xFFE3E3}}},
      {"luminosity of an RGB backdrop colour",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity/BC[0 0 1]"), mask_group("1 0 0 rg 0 0 50 100 re f")},
       {{25, 50, 0xFFB3B3}, {75, 50, 0xFFE3E3}}},
      {"luminosity with BC",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity/BC[1 1 1]"), mask_group("0 g 0 0 50 100 re f")},
       {{25, 50, 0xFFFFFF}, {75, 50, 0xFF0000}}},
      {"luminosity inverted by TR",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity/TR<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>"),
        mask_group("1 g 0 0 50 100 re f")},
       {{25, 50, 0xFFFFFF}, {75, 50, 0xFF0000}}},
      // Transfer outputs beyond 1 clamp instead of wrapping as bytes; a
      // function that fails when called leaves the mask as drawn.
      {"luminosity TR above one",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity/TR<</FunctionType 2/Domain[0 1]/C0[1.5]/C1[1.5]/N 1>>"),
        mask_group("0 g 0 0 50 100 re f")},
       {{25, 50, 0xFF0000}, {75, 50, 0xFF0000}}},
      {"luminosity TR failing",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity/TR 7 0 R"), mask_group("1 g 0 0 50 100 re f"),
        stream("/FunctionType 4/Domain[0 1]/Range[0 1]", "{pop}")},
       {{25, 50, 0xFF0000}, {75, 50, 0xFFFFFF}}},
      // A group that is no stream: no mask.
      {"group not a stream",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity"), "<</Type/XObject>>"},
       {{25, 50, 0xFF0000}, {75, 50, 0xFF0000}}},
      // Alpha groups start transparent.
      {"alpha",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Alpha"), mask_group("0 g 0 0 50 100 re f")},
       {{25, 50, 0xFF0000}, {75, 50, 0xFFFFFF}}},
      // Any other subtype is luminosity: black shapes mask everything.
      {"unknown subtype",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Shape"), mask_group("0 g 0 0 50 100 re f")},
       {{25, 50, 0xFFFFFF}, {75, 50, 0xFFFFFF}}},
      // The group paints with the mask it defines: refused inside, so the
      // group draws unmasked once.
      {"mask inside its own group",
       masked,
       "/ExtGState<</S 5 0 R>>",
       {mask_state("/S/Luminosity"),
        mask_group("/S gs 1 g 0 0 50 100 re f", "/Resources<</ExtGState<</S 5 0 R>>>>")},
       {{25, 50, 0xFF0000}, {75, 50, 0xFFFFFF}}},
      // The state's mask hides everything; an image's own mask replaces it.
      {"image with own mask",
       "/S gs q 100 0 0 100 0 0 cm /I Do Q",
       "/ExtGState<</S 5 0 R>>/XObject<</I 7 0 R>>",
       {mask_state("/S/Luminosity"), mask_group("0 g 0 0 100 100 re f"),
        stream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8/SMask 8 "
               "0 R",
               std::string("\xFF\0\0\xFF\0\0\xFF\0\0\xFF\0\0", 12)),
        stream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
               "\xFF\xFF\xFF\xFF")},
       {{50, 50, 0xFF0000}}},
      {"image under the state's mask",
       "/S gs q 100 0 0 100 0 0 cm /I Do Q",
       "/ExtGState<</S 5 0 R>>/XObject<</I 7 0 R>>",
       {mask_state("/S/Luminosity"), mask_group("0 g 0 0 100 100 re f"), red_image},
       {{50, 50, 0xFFFFFF}}},
  };
}

class render_transparency_test : public oracle::engine_test {};

TEST_F(render_transparency_test, groups_blends_and_soft_masks_land_on_their_pixels) {
  oracle::temp_dir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const page_case& c : pixel_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("page.pdf");
    std::ofstream(path, std::ios::binary) << oracle::one_page_pdf(100, 100, c.content, c.resources, c.extra);
    ASSERT_NE(open(path), nullptr);
    const oracle::image ours = render_page(72);
    ASSERT_EQ(ours.width, 100);
    for (const probe& p : c.probes) {
      SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
      const uint8_t* px = &ours.rgb[(static_cast<size_t>(99 - p.y) * 100 + p.x) * 3];
      EXPECT_NEAR(px[0], static_cast<int>(p.rgb >> 16 & 0xFF), 2);
      EXPECT_NEAR(px[1], static_cast<int>(p.rgb >> 8 & 0xFF), 2);
      EXPECT_NEAR(px[2], static_cast<int>(p.rgb & 0xFF), 2);
    }
  }
}

// Text used as a clip on a device that cannot clip to text is drawn through
// a mask of the glyphs: the same pixels as the device's own text clip.
TEST_F(render_transparency_test, text_clips_become_glyph_masks_on_devices_without_text_clips) {
  oracle::temp_dir dir;
  const std::string path = dir.file("page.pdf");
  std::ofstream(path, std::ios::binary)
      << oracle::one_page_pdf(100, 100, "BT /F1 90 Tf 7 Tr 5 10 Td (IW) Tj ET 0 0.6 0 rg 0 0 100 100 re f",
                              "/Font<</F1 5 0 R>>", {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold>>"});
  ASSERT_NE(open(path), nullptr);
  page->parse_content();
  std::vector<oracle::image> renders;
  for (bool device_clips : {true, false}) {
    SCOPED_TRACE(device_clips);
    vl_dib bitmap;
    ASSERT_TRUE(bitmap.create(100, 100, VL_DIB_RGB));
    bitmap.clear(0xFFFFFFFF);
    vl_render_device device;
    ASSERT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
    if (!device_clips) {
      auto* probe = vl_new<probe_driver>(&bitmap);
      probe->caps_removed = VL_RC_TEXT_CLIP;
      device.set_device_driver(probe);
    }
    vl_matrix m;
    page->get_display_matrix(m, 0, 0, 100, 100, 0);
    pdf_render_context context(page);
    ASSERT_TRUE(context.append_layer(page, &m));
    context.render(&device, nullptr, nullptr, nullptr);
    renders.push_back(oracle::to_image(bitmap));
  }
  int green = 0, white = 0;
  for (size_t p = 0; p < renders[1].rgb.size(); p += 3) {
    green += renders[1].rgb[p] == 0 && renders[1].rgb[p + 1] == 153;
    white += renders[1].rgb[p] == 255 && renders[1].rgb[p + 1] == 255;
  }
  EXPECT_GT(green, 1000);
  EXPECT_GT(white, 1000);
  EXPECT_GE(oracle::compare(renders[1], renders[0], 16).near_share, 0.99);
}

std::string srgb_profile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  std::string bytes;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// Whole generated pages against the outside renderers at two resolutions.
TEST_F(render_transparency_test, generated_pages_agree_with_outside_renderers) {
  VL_REQUIRE_ORACLE(vl_test::any_oracle_present({"pdftoppm", "mutool"}), "pdftoppm or mutool");
  const std::string group_form =
      "/Type/XObject/Subtype/Form/BBox[0 0 144 144]/Group<</S/Transparency/CS/DeviceRGB>>";
  const std::vector<page_case> pages = {
      {"strokes",
       "8 w 0 J 0 j 0.8 0.1 0.1 RG 12 20 m 60 60 l 100 20 l S "
       "1 J 1 j 0.1 0.5 0.2 RG 12 60 m 60 100 l 100 60 l S "
       "2 J 2 j 0.1 0.2 0.8 RG 12 100 m 60 136 l 100 100 l S "
       "2 w 0 J [6 3] 0 d 0 0 0 RG 110 10 m 110 134 l S [9 3 2 3] 4 d 130 10 m 130 134 l S",
       "",
       {},
       {}},
      {"nested clips",
       "q 10 10 124 124 re W n 72 72 m 140 72 l 72 140 l h 30 30 m 72 30 l 30 72 l h W* n "
       "1 0.5 0 rg 0 0 144 144 re f Q q 20 90 100 40 re W n 112 110 m 112 132 94 150 72 150 c 50 150 32 132 "
       "32 110 c 32 88 50 70 72 70 c 94 70 112 88 112 110 c h 0 0.4 0.8 rg 0 0 144 144 re f Q",
       "",
       {},
       {}},
      {"forms",
       "1 0 0 rg q 1 0 0 1 10 10 cm /F Do Q q 0.5 0 0 0.5 80 80 cm /F Do Q /G gs /H Do",
       "/XObject<</F 5 0 R/H 6 0 R>>/ExtGState<</G 7 0 R>>",
       {stream("/Type/XObject/Subtype/Form/BBox[0 0 60 60]/Matrix[1 0 0 1 0 0]/Resources<</XObject<</I 8 0 "
               "R>>>>",
               "0 0 60 60 re f q 0.5 0 0 0.5 15 15 cm /I Do Q"),
        stream(group_form, "0 0.6 0 rg 20 70 60 60 re f 0 0 1 rg 50 90 60 40 re f"), "<</ca 0.6>>",
        stream("/Type/XObject/Subtype/Form/BBox[0 0 60 60]", "1 1 0 rg 0 0 60 60 re f")},
       {}},
      {"DeviceN and ICC colours",
       "/Sep cs 0.7 sc 0 0 72 72 re f /DN cs 0.2 0.9 sc 72 0 72 72 re f "
       "/ICC cs 0.9 0.3 0.1 sc 0 72 72 72 re f /ICC cs 0.1 0.6 0.7 sc 72 72 72 72 re f",
       "/ColorSpace<</Sep[/Separation/Spot/DeviceRGB<</FunctionType 2/Domain[0 1]/C0[1 1 1]/C1[0 0.4 0.8]/N "
       "1>>]"
       "/DN[/DeviceN[/A/B]/DeviceRGB 5 0 R]/ICC[/ICCBased 6 0 R]>>",
       {stream("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1]", "{exch 0.5}"),
        stream("/N 3/Alternate/DeviceRGB", srgb_profile())},
       {}},
      {"blend modes",
       "0.9 0.6 0.1 rg 0 0 144 72 re f 0.1 0.3 0.7 rg 0 72 144 72 re f "
       "/M gs 0.5 0.8 0.9 rg 8 8 60 128 re f /S gs 0.8 0.2 0.5 rg 76 8 60 60 re f "
       "/D gs 0.3 0.9 0.4 rg 76 76 60 60 re f",
       "/ExtGState<</M 5 0 R/S 6 0 R/D 7 0 R>>",
       {"<</BM/Multiply>>", "<</BM/Screen>>", "<</BM/Difference>>"},
       {}},
      {"soft masks",
       "0.9 0.9 0.3 rg 0 0 144 144 re f /L gs 0.7 0.1 0.2 rg 0 0 144 72 re f /A gs 0.1 0.2 0.8 rg 0 72 144 "
       "72 re f",
       "/ExtGState<</L 5 0 R/A 7 0 R>>",
       {"<</SMask<</S/Luminosity/G 6 0 R>>>>",
        stream(group_form, "1 g 10 10 60 50 re f 0.5 g 74 10 60 50 re f"), "<</SMask<</S/Alpha/G 8 0 R>>>>",
        stream(group_form + "/Resources<</ExtGState<</H 9 0 R>>>>",
               "0 g 40 90 20 20 re f /H gs 10 82 124 50 re f"),
        "<</ca 0.4>>"},
       {}},
  };
  oracle::temp_dir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const page_case& c : pages) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("page.pdf");
    std::ofstream(path, std::ios::binary) << oracle::one_page_pdf(144, 144, c.content, c.resources, c.extra);
    for (int dpi : {72, 150}) {
      SCOPED_TRACE(dpi);
      ASSERT_NE(open(path), nullptr);
      const oracle::image ours = render_page(dpi);
      const std::vector<oracle::image> theirs = oracle::outside_renders(dir, path, dpi);
      ASSERT_FALSE(theirs.empty());
      // The outside renderers differ from each other on some conversions
      // (mutool on this DeviceN page): the closest one sets the mean.
      double best = 1e9;
      for (const oracle::image& other : theirs) best = std::min(best, oracle::compare(ours, other, 16).mean);
      EXPECT_LE(best, 3.0);
      EXPECT_GE(oracle::near_any(ours, theirs, 16), 0.98);
    }
  }
}

}  // namespace
