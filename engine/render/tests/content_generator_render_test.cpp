// Page objects written back as a content stream draw the same page: our
// render of the objects parsed from a fixture file against pdftoppm's
// render of the file saved with the generated content.
#include <string>
#include <vector>

#include "engine/pdf/pdf_creator.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/tests/render_oracle_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using oracle::stream;

class content_generator_render_test : public oracle::engine_test {};

TEST_F(content_generator_render_test, generated_content_renders_like_the_original_objects) {
  VL_REQUIRE_TOOL("pdftoppm");
  // The gs operators stand outside q and Q, so they stay in force to the end. /A halves fill
  // opacity for one rectangle, then /B puts fill back to 1 and sets stroke to 0.4, so the form and
  // the image after it paint with full fill.
  const std::string content =
      "0.9 0.9 0.8 rg 0 0 200 200 re f "
      "q 1 0 0 1 10 10 cm 0.2 0.4 0.8 rg 0 0 60 40 re f 0.8 0.1 0.1 RG 4 w 0 0 m 60 40 l S Q "
      "q 6 w 1 J 1 j [8 4] 2 d 0.1 0.5 0.2 RG 90 20 m 120 60 150 0 180 40 c S Q "
      "q 20 80 80 80 re W n 60 120 m 110 170 l 10 170 l h W* n 1 0.5 0 rg 0 0 200 200 re f Q "
      "/A gs 0 0 1 rg 60 90 80 60 re f /B gs 0.3 0.3 0.3 RG 8 w 70 100 m 130 140 l S "
      "/Tag BMC q 2 0 0 2 110 110 cm /F Do Q EMC "
      "q 40 0 0 30 140 150 cm /I Do Q";
  // Two by two RGB pixels take 12 bytes. The length is passed because the data holds zero bytes,
  // which would end a plain C string.
  const std::string image_data("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12);
  // The four extra objects stand in the order of the references 5 to 8 in the resources, so moving
  // one means renumbering A, B, F and I.
  const std::string pdf = oracle::one_page_pdf(
      200, 200, content, "/ExtGState<</A 5 0 R/B 6 0 R>>/XObject<</F 7 0 R/I 8 0 R>>",
      {"<</ca 0.5>>", "<</CA 0.4/ca 1>>",
       stream("/Type/XObject/Subtype/Form/BBox[0 0 40 40]",
              "0.6 0 0.6 rg 0 0 40 40 re f 1 1 0 rg 10 10 20 20 re f"),
       stream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8",
              image_data)});
  oracle::temp_dir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string original = dir.file("original.pdf");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // open reads the file.
  std::ofstream(original, std::ios::binary) << pdf;
  ASSERT_NE(open(original), nullptr);
  // Drawn before the generator touches the document, so this picture comes from the parsed
  // objects. At 72 dpi one point is one pixel, hence the width of 200.
  const oracle::image ours = render_page(72);
  ASSERT_EQ(ours.width, 200);

  {
    // Replaces the page's content inside doc, which the writer below then saves.
    pdf_content_generator generator(page);
    ASSERT_TRUE(generator.generate_content());
  }
  const std::string generated = dir.file("generated.pdf");
  {
    pdf_creator writer(doc);
    ASSERT_EQ(writer.create_to_file(generated.c_str(), 0), 1);
  }
  const std::vector<oracle::image> theirs = oracle::outside_renders(dir, generated, 72);
  ASSERT_FALSE(theirs.empty());
  // The first outside render is pdftoppm's.
  const oracle::agreement a = oracle::compare(ours, theirs.front(), 16);
  EXPECT_GE(a.near_share, 0.99) << "mean difference " << a.mean;
}

}  // namespace
