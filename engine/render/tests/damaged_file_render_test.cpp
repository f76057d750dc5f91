// A file with 1 KB of garbage inserted in its middle (every later offset
// shifted, "startxref" pointing into the garbage's wake) opens through the
// repair scan and draws every page as pdftoppm draws it.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/tests/text_render_support.h"

namespace {

using namespace textrender;

class damaged_file_render_test : public text_render_test {
 protected:
  // Page `index` (0-based) drawn by us onto a w x h bitmap.
  std::unique_ptr<target> draw(int index, int w, int h) {
    page = std::make_unique<pdf_page>();
    page->load(file.doc(), file.doc()->get_page(index), true);
    page->parse_content();
    auto t = make_target(w, h);
    pdf_render_status status;
    render(*t, status);
    return t;
  }
};

const uint32_t k_colours[3] = {0xCC3311, 0x11AA44, 0x2255EE};

// Three pages, each a coloured square at its own place and a line of text.
std::string three_pages() {
  pdftest::builder b("1.4");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 120 120] "
              "/Resources << /Font << /F1 9 0 R >> >> >>");
  for (int i = 0; i < 3; ++i) {
    const uint32_t c = k_colours[i];
    char colour[48];
    std::snprintf(colour, sizeof colour, "%.3f %.3f %.3f rg", (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0,
                  (c & 0xFF) / 255.0);
    const std::string content = std::string(colour) + " " + std::to_string(10 + 30 * i) +
                                " 40 40 40 re f 0 g BT /F1 10 Tf 10 10 Td (Page " + std::to_string(i + 1) +
                                ") Tj ET";
    b.object(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    b.stream_object(4 + 2 * i, "", content);
  }
  b.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.xref_table("/Root 1 0 R");
  return b.file();
}

}  // namespace

TEST_F(damaged_file_render_test, garbage_in_the_middle_opens_by_repair_and_draws_every_page) {
  std::string bytes = three_pages();
  std::string garbage;
  // Sixteen lines of binary bytes, as a broken transfer leaves them.
  for (int i = 0; i < 1024; ++i) garbage += i % 64 == 63 ? '\n' : static_cast<char>(0x80 + (i * 37) % 0x7F);
  const size_t middle = bytes.find("5 0 obj");  // between the first and second page
  ASSERT_NE(middle, std::string::npos);
  bytes.insert(middle, garbage);

  file = pdftest::open_bytes(bytes);
  ASSERT_EQ(file.code, 0);
  EXPECT_TRUE(file.parser->used_repair_scan());
  ASSERT_EQ(file.doc()->get_page_count(), 3);

  VL_REQUIRE_TOOL("pdftoppm");
  vl_oracle::temp_dir dir("vl_damaged");
  ASSERT_TRUE(dir.write("page.pdf", bytes));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "page " << i + 1);
    auto ours = draw(i, 120, 120);
    const std::string n = std::to_string(i + 1);
    ASSERT_EQ(std::system(("pdftoppm -r 72 -f " + n + " -l " + n + " -singlefile '" + dir.file("page.pdf") + "' '" +
                           dir.file("p") + "' 2>/dev/null")
                              .c_str()),
              0);
    vl_oracle::image theirs;
    ASSERT_TRUE(vl_read_ppm(dir.file("p.ppm"), theirs.width, theirs.height, theirs.rgb));
    const vl_oracle::image mine = vl_oracle::to_image(ours->bitmap);
    // The page's own square, in its colour, where pdftoppm has it.
    const int x = 30 + 30 * i, y = 120 - 60;
    EXPECT_EQ(rgb_at(ours->bitmap, x, y), k_colours[i]);
    EXPECT_GE(vl_oracle::compare(mine, theirs, 16).near_share, 0.98);
    EXPECT_LE(vl_oracle::compare(mine, theirs, 16).mean, 3.0);
  }
}
