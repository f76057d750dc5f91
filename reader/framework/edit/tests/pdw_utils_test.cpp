// Widget faces drawn by the drawing utilities: the decimal point under a
// comma locale set by Qt, the faces rendered by our page renderer against
// pdftoppm, mark sizes measured in pixels, and push-button layouts.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/render/pdf_render_context.h"
#include "reader/framework/edit/pdw_utils.h"
#include "reader/framework/edit/tests/widgets_test_support.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "tests/support/vl_render_oracle.h"

using namespace widgettest;

namespace {

std::string s(const vl_bytestring& v) { return bytes(v); }

const CPDW_Color black(CPDW_Color::kind_gray, 0);
const CPDW_Color white(CPDW_Color::kind_gray, 1);
const CPDW_Color gray(CPDW_Color::kind_gray, 0.5f);
const CPDW_Color red(CPDW_Color::kind_rgb, 0.8f, 0.1f, 0.1f);
const CPDW_Color blue(CPDW_Color::kind_rgb, 0.1f, 0.2f, 0.9f);
const CPDW_Color paper(CPDW_Color::kind_rgb, 0.85f, 0.9f, 0.8f);

// Adds two helpers to the font fixture: an icon that lives in the in-memory document, and a
// renderer that reads a finished file back from disk.
class pdw_utils_test : public engine_fonts_test {
 protected:
  // A 10 x 10 icon form named "ImgA", an object of the form's document.
  pdf_object_stream* icon_form() {
    pdf_object_dictionary* dict = pdf_new_dictionary();
    pdf_object_stream* icon = pdf_new_stream(nullptr, 0, dict);
    dict->parent = icon;
    (void)pdf_object_dictionary::set_at_rect(dict, "BBox", vl_float_rect(0, 10, 0, 10));
    (void)pdf_object_dictionary::set_at_string(dict, "Name", b("ImgA"));
    (void)m->doc.add_indirect_object(icon);
    // The icon was added to the document, so the tests use the pointer without destroying it.
    return icon;
  }
  // Page 1 of a file drawn by our renderer at dpi onto white.
  vl_oracle::image render_ours(const std::string& path, int dpi) {
    // A failed step returns this empty image, and the size comparison in
    // faces_render_like_pdftoppm then fails.
    vl_oracle::image out;
    vl_file_streamreader* reader = vl_file_streamreader_create(path.c_str());
    if (!reader) return out;
    pdf_parser* parser = vl_new<pdf_parser>();
    pdf_page* page = nullptr;
    if (parser->start_parse(reader) == 0) {
      pdf_document* doc = parser->get_document();
      page = vl_new<pdf_page>();
      page->load(doc, doc->get_page(0));
      page->parse_content();
      // Points become pixels, rounded to the nearest: a page 360 points wide at 144 dpi gives 720.
      const int w = static_cast<int>(page->width * dpi / 72 + 0.5f);
      const int h = static_cast<int>(page->height * dpi / 72 + 0.5f);
      vl_dib bitmap;
      if (bitmap.create(w, h, VL_DIB_RGB)) {
        vl_matrix m;
        page->get_display_matrix(m, 0, 0, w, h, 0);
        pdf_render_context context(page);
        if (context.append_layer(page, &m) && context.render_to_bitmap(&bitmap, nullptr, nullptr, nullptr))
          out = vl_oracle::to_image(bitmap);
      }
      page->release_objects();
    }
    // The page was loaded from the parser's document, so it goes before the parser.
    vl_delete(page);
    vl_delete(parser);
    return out;
  }
};

// Compiles the de_DE locale into folder when the machine lacks it.
bool comma_locale_available(const std::string& folder) {
  // On success the comma locale stays in force, so the caller has to set "C" again before it goes
  // on.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  std::filesystem::create_directories(folder);
  const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  // A non-zero exit alone is not taken as failure, since localedef can report warnings and still
  // write the locale. The compiled file decides.
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder + "/de_DE.UTF-8/LC_NUMERIC")) return false;
  // glibc looks up locales in this folder, so the variable must be set before the second
  // setlocale. The test removes it at its end.
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// Checks that the stream writers ignore the process's numeric locale. PDF numbers need a point,
// and a comma would break the operators.
TEST_F(pdw_utils_test, numbers_keep_a_point_after_qt_sets_a_comma_locale) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::string folder = ::testing::TempDir() + "vl_widgets_locale_" + std::to_string(getpid());
  const bool available = comma_locale_available(folder);
  // Back to the plain locale, so that the comma seen below comes from QCoreApplication and not
  // from the availability check.
  std::setlocale(LC_NUMERIC, "C");
  VL_REQUIRE_ORACLE(available, "the de_DE locale (package locales)");
  // QCoreApplication takes the locale from the environment.
  const std::string saved_all = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  // LC_ALL overrides LC_NUMERIC, so it has to go for the next line to take effect. Its saved value
  // is put back at the end.
  unsetenv("LC_ALL");
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  {
    int argc = 1;
    char name[] = "pdw_utils_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    char probe[16];
    // Shows that the C library really prints a comma now. Without this probe the checks below
    // could pass under a point locale and prove nothing.
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the comma locale is in force";
    // The second argument picks the fill operator ("g") when true and the stroke operator ("RG")
    // when false. A zero is written as a bare "0".
    EXPECT_EQ(s(CPDW_Utils::GetColorStream(gray, true)), "0.500000 g\n");
    EXPECT_EQ(s(CPDW_Utils::GetColorStream(CPDW_Color(CPDW_Color::kind_rgb, 1, 0, 0), false)), "1.000000 0 0 RG\n");
    // The rectangle's arguments run left, right, bottom, top: (1, 11, 2, 7) starts at x 1, y 2 and
    // is 11 - 1 = 10 wide and 7 - 2 = 5 high.
    EXPECT_EQ(s(CPDW_Utils::GetRectFillStream(vl_float_rect(1, 11, 2, 7), CPDW_Color(CPDW_Color::kind_rgb, 0, 0, 1))),
              "q\n0 0 1.000000 rg\n1.000000 2.000000 10.000000 5.000000 re f\nQ\n");
    const std::string border =
        s(CPDW_Utils::GetBorderStream(vl_float_rect(0, 20.5f, 0, 10), 1.5f, black, white, gray, pdf_border_beveled,
                                      CPDW_Dash{}));
    // These operators use no commas, so one found here would be a decimal comma. The next check
    // makes sure that a fractional number was written at all.
    EXPECT_EQ(border.find(','), std::string::npos) << border;
    EXPECT_NE(border.find("20.500000"), std::string::npos);
  }
  // The locale and the environment belong to the whole process, so they are reset for the tests
  // that follow.
  std::setlocale(LC_ALL, "C");
  unsetenv("LC_NUMERIC");
  unsetenv("LOCPATH");
  if (!saved_all.empty()) setenv("LC_ALL", saved_all.c_str(), 1);
  // With an error code remove_all does not throw, and the folder may not exist when the machine
  // already had the locale.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// A grid of faces, each in a 60 x 50 cell, drawn by us and by pdftoppm.
TEST_F(pdw_utils_test, faces_render_like_pdftoppm) {
  // Writes the faces into one PDF page, draws it with both renderers and compares them cell by
  // cell. The size of the marks is then measured in our image.
  make_form();
  CVLE_FontMap map(&m->doc);
  // The alias of index 0 is read next and becomes the font's resource name in the page, so
  // Helvetica must be there.
  ASSERT_EQ(map.FindFontIndex(b("Helvetica")), 0);
  vl_bytestring helvetica_alias;
  map.get_font_alias(helvetica_alias, 0);

  // A push-button icon (object 6 of the file).
  const std::string icon_content = "0.2 0.6 0.2 rg 0 0 10 10 re f 1 1 0 rg 3 3 4 4 re f";
  // The writer takes only the name and the "BBox" from this form. What gets drawn is object 6 of
  // the file, which has the same box and the content above.
  pdf_object_stream* icon = icon_form();

  // 50 x 40 points with its centre at (30, 25), which leaves a margin of 5 points on each side of
  // the 60 x 50 cell.
  const vl_float_rect box(5, 55, 5, 45);
  const CPDW_Dash solid{3, 0, 0}, dashed{3, 3, 0};
  auto border = [&](int32_t style, float width) {
    return s(CPDW_Utils::GetRectFillStream(box, paper)) +
           s(CPDW_Utils::GetBorderStream(box, width, black, white, gray, style, style == 1 ? dashed : solid));
  };
  auto circle_border = [&](int32_t style, float width) {
    return s(CPDW_Utils::GetCircleFillStream(box, paper)) +
           s(CPDW_Utils::GetCircleBorderStream(box, width, black, white, gray, style, style == 1 ? dashed : solid));
  };
  // The order matters below: entries 11 to 14 are the check, cross, star and diamond marks that
  // get measured. A face inserted before them would shift those numbers.
  const std::vector<std::string> faces = {
      s(CPDW_Utils::GetRectFillStream(box, blue)),
      border(pdf_border_solid, 2),
      border(pdf_border_dashed, 2),
      border(pdf_border_beveled, 4),
      border(pdf_border_inset, 4),
      border(pdf_border_underline, 2),
      s(CPDW_Utils::GetCircleFillStream(box, blue)),
      circle_border(pdf_border_solid, 2),
      circle_border(pdf_border_dashed, 2),
      circle_border(pdf_border_beveled, 4),
      circle_border(pdf_border_inset, 4),
      s(CPDW_Utils::GetCheckBoxMarkStream(box, CPDW_Utils::mark_check, red)),
      s(CPDW_Utils::GetCheckBoxMarkStream(box, CPDW_Utils::mark_cross, red)),
      s(CPDW_Utils::GetRadioButtonMarkStream(box, CPDW_Utils::mark_star, red)),
      s(CPDW_Utils::GetCheckBoxMarkStream(box, CPDW_Utils::mark_diamond, red)),
      s(CPDW_Utils::GetDropButtonStream(vl_float_rect(20, 40, 5, 45))),
      s(CPDW_Utils::GetPushButtonStream(box, &map, nullptr, nullptr, formtest::w(u"OK"), black, 14,
                                        CPDW_Utils::layout_caption)),
      // The icon scaled to the 40-point height lands on whole pixels; the
      // caption stands over it.
      s(CPDW_Utils::GetPushButtonStream(box, &map, icon, nullptr, formtest::w(u"Go"), blue, 10,
                                        CPDW_Utils::layout_caption_over)),
  };
  constexpr int columns = 6, cell_w = 60, cell_h = 50;
  // Rounds up, so a last row that is partly filled still counts: 18 faces give (18 + 5) / 6 = 3
  // rows.
  const int rows = (int(faces.size()) + columns - 1) / columns;
  std::string content;
  for (size_t i = 0; i < faces.size(); ++i) {
    ASSERT_FALSE(faces[i].empty()) << i;
    // PDF's y axis points up, so the first row gets the largest y. Face 7 is in column 1 and row 1
    // and lands at x 60, y (3 - 1 - 1) * 50 = 50.
    const int x = int(i % columns) * cell_w, y = (rows - 1 - int(i / columns)) * cell_h;
    // Each face has its own "q" and "Q", so the shifts do not add up from cell to cell.
    content += "q 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " cm\n" + faces[i] + "Q\n";
  }
  // The objects are numbered in list order, which makes the font 5 and the icon 6. The resource
  // names must match the ones the faces use: the map's alias and "ImgA".
  const std::string pdf = vl_oracle::classic_pdf(
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + std::to_string(columns * cell_w) + " " +
           std::to_string(rows * cell_h) + "]/Contents 4 0 R/Resources<</Font<</" + bytes(helvetica_alias) +
           " 5 0 R>>/XObject<</ImgA 6 0 R>>>>>>",
       vl_oracle::stream("", content), "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
       vl_oracle::stream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]", icon_content)});
  vl_oracle::temp_dir dir("vl_widget_faces");
  ASSERT_TRUE(dir.write("faces.pdf", pdf));
  VL_REQUIRE_TOOL("pdftoppm");
  // Two pixels per point, so a cell is 120 x 100 pixels.
  constexpr int dpi = 144, scale = dpi / 72;
  vl_oracle::image theirs;
  ASSERT_TRUE(vl_oracle::draw_outside(vl_oracle::renderer::pdftoppm, dir, dir.file("faces.pdf"), dpi, theirs));
  const vl_oracle::image ours = render_ours(dir.file("faces.pdf"), dpi);
  // The loops below index both images with our width, so different sizes must stop the test here.
  ASSERT_TRUE(vl_oracle::same_size(ours, theirs)) << ours.width << " x " << ours.height;

  for (size_t i = 0; i < faces.size(); ++i) {
    // Image rows count from the top, so the row number is used directly here and not flipped as in
    // the page content.
    const int x0 = int(i % columns) * cell_w * scale, y0 = int(i / columns) * cell_h * scale;
    long long total = 0;
    long long ink = 0;
    // Start values outside any cell, which the first ink pixel replaces.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    for (int y = y0; y < y0 + cell_h * scale; ++y)
      for (int x = x0; x < x0 + cell_w * scale; ++x) {
        const size_t p = size_t(y) * size_t(ours.width) + size_t(x);
        for (int c = 0; c < 3; ++c) total += std::abs(int(ours.rgb[p * 3 + c]) - int(theirs.rgb[p * 3 + c]));
        // A pixel counts as ink when one channel is below 250, which leaves the faintest smoothing
        // at the edges out of the measured box.
        if (ours.rgb[p * 3] < 250 || ours.rgb[p * 3 + 1] < 250 || ours.rgb[p * 3 + 2] < 250) {
          ++ink;
          left = std::min(left, x - x0);
          right = std::max(right, x - x0);
          top = std::min(top, y - y0);
          bottom = std::max(bottom, y - y0);
        }
      }
    // The average difference per colour channel over 120 * 100 * 3 = 36000 values. The limit of 3
    // out of 255 allows for different edge smoothing.
    const double mean = double(total) / double(cell_w * scale * cell_h * scale * 3);
    EXPECT_LE(mean, 3.0) << "face " << i;
    // Two blank cells would agree perfectly, so something must have been drawn.
    EXPECT_GT(ink, 0) << "face " << i;
    // Marks: check and cross fill the 40-point square, star and diamond
    // two thirds of it (26.7 points), centred at (30, 25).
    if (i >= 11 && i <= 14) {
      // At two pixels per point this is 80 pixels for check and cross and about 53.3 for star and
      // diamond.
      const double side = (i <= 12 ? 40.0 : 40.0 * 2 / 3) * scale;
      EXPECT_NEAR(right - left + 1, side, 2.5) << "face " << i;
      // right is the last ink pixel, so 1 is added to get the outer edge. The expected centre is
      // 30 * 2 = 60 pixels from the cell's left side.
      EXPECT_NEAR((left + right + 1) / 2.0, 30.0 * scale, 1.5) << "face " << i;
      // The star is lower than wide.
      if (i != 13) {
        EXPECT_NEAR(bottom - top + 1, side, 2.5) << "face " << i;
      }
    }
  }
}

// Checks the layouts without rendering, by reading the positions back from the operators of the
// stream. Layouts are compared with each other where the exact number depends on the font.
TEST_F(pdw_utils_test, push_button_layouts_place_caption_and_icon) {
  make_form();
  CVLE_FontMap map(&m->doc);
  ASSERT_EQ(map.FindFontIndex(b("Helvetica")), 0);
  pdf_object_stream* icon = icon_form();
  const vl_float_rect rect(0, 100, 0, 60);
  const vl_widestring caption = formtest::w(u"Go");

  // Numbers of the "cm" before "/ImgA Do" and the first "Td" of the caption.
  struct placed {
    float scale_x = 0, scale_y = 0, x = 0, y = 0;
    float text_x = -1, text_y = -1;
    bool icon = false, text = false;
  };
  auto place = [](const std::string& face) {
    placed p;
    // The caption-only face has no icon matrix, so a "cm" counts only together with "/ImgA Do".
    const size_t cm = face.find(" cm\n");
    if (cm != std::string::npos && face.find("/ImgA Do") != std::string::npos) {
      p.icon = true;
      // Searching backwards from "cm" finds the icon's own "q" and not the one that opens the
      // face; the 2 skips "q" and its line break.
      const size_t start = face.rfind("q\n", cm) + 2;
      // The two zeros are literal text in the pattern, so a rotated or skewed matrix would stop
      // the scan after the first number.
      std::sscanf(face.c_str() + start, "%f 0 0 %f %f %f", &p.scale_x, &p.scale_y, &p.x, &p.y);
    }
    const size_t td = face.find(" Td\n");
    if (td != std::string::npos) {
      p.text = true;
      // The numbers start after the line break before "Td".
      std::sscanf(face.c_str() + face.rfind('\n', td) + 1, "%f %f", &p.text_x, &p.text_y);
    }
    return p;
  };

  // One row per layout, with the parts expected in its face. The layout number is also the index
  // into found.
  struct row {
    int32_t layout;
    bool icon, text;
  } rows[] = {{0, false, true}, {1, true, false}, {2, true, true}, {3, true, true},
              {4, true, true},  {5, true, true},  {6, true, true}};
  placed found[7];
  for (const row& r : rows) {
    const std::string face =
        s(CPDW_Utils::GetPushButtonStream(rect, &map, icon, nullptr, caption, black, 12, r.layout));
    // The 29 characters are "q", a line break, the four numbers of the rectangle and "re".
    ASSERT_EQ(face.substr(0, 29), "q\n0 0 100.000000 60.000000 re") << r.layout;
    EXPECT_NE(face.find(" re W n\n"), std::string::npos);
    EXPECT_EQ(face.substr(face.size() - 2), "Q\n");
    found[r.layout] = place(face);
    EXPECT_EQ(found[r.layout].icon, r.icon) << r.layout;
    EXPECT_EQ(found[r.layout].text, r.text) << r.layout;
  }
  // Icon only: scaled to the 60-point height (proportional), centred.
  EXPECT_NEAR(found[1].scale_x, 6, 1e-4);
  EXPECT_NEAR(found[1].scale_y, 6, 1e-4);
  // The factor is min(100 / 10, 60 / 10) = 6, so the icon is 60 wide and the left-over 40 is
  // halved to x = 20. No height is left over, so y is 0.
  EXPECT_NEAR(found[1].x, 20, 1e-3);
  EXPECT_NEAR(found[1].y, 0, 1e-3);
  // Caption below: the icon is lifted above the caption line, which is low;
  // caption above: the reverse.
  EXPECT_GT(found[2].y, 5);
  // The caption box is only as high as its text and sits at the bottom, and the icon starts at its
  // upper edge.
  EXPECT_LT(found[2].text_y, 20);
  // The icon box now starts at the bottom of the rectangle, and the height limits the scale, so
  // there is no vertical space left to share.
  EXPECT_NEAR(found[3].y, 0, 1e-3);
  EXPECT_GT(found[3].text_y, 40);
  // Caption right of the icon: the icon moves left; left of it: the text is left.
  EXPECT_LT(found[4].x, found[1].x);
  // A caption 16 wide, for instance, would leave the icon 84 points: x = (84 - 60) / 2 = 12 with
  // the caption right, and 16 + 12 = 28 with it left, against 20 for the icon alone.
  EXPECT_GT(found[4].text_x, 50);
  EXPECT_GT(found[5].x, found[1].x);
  EXPECT_LT(found[5].text_x, 50);
  // Over the icon: both in the whole rectangle.
  EXPECT_NEAR(found[6].x, found[1].x, 1e-3);
  // This layout does not lay the caption out again, so its baseline is that of the caption-only
  // face.
  EXPECT_NEAR(found[6].text_y, found[0].text_y, 1e-3);

  // Icon fit: never scaled, placed at the left bottom ("A" [0 0]).
  pdf_object_dictionary* fit = pdf_new_dictionary();
  // The same dictionary serves both icon fit checks; its entries are overwritten in between.
  mem_form::set_name(fit, "SW", "N");
  pdf_object_array* a = pdf_new_array();
  (void)pdf_object_array::add_number(a, 0);
  (void)pdf_object_array::add_number(a, 0);
  (void)pdf_object_dictionary::set_at(fit, "A", a);
  const placed fixed = place(s(CPDW_Utils::GetPushButtonStream(rect, &map, icon, fit, caption, black, 12, 1)));
  // The icon keeps its 10 x 10 size. The left-over 90 x 50 is multiplied by 0, so it stays in the
  // corner.
  EXPECT_NEAR(fixed.scale_x, 1, 1e-4);
  EXPECT_NEAR(fixed.x, 0, 1e-4);
  EXPECT_NEAR(fixed.y, 0, 1e-4);
  // Anamorphic, always: the icon fills the rectangle.
  mem_form::set_name(fit, "SW", "A");
  mem_form::set_name(fit, "S", "A");
  const placed stretched = place(s(CPDW_Utils::GetPushButtonStream(rect, &map, icon, fit, caption, black, 12, 1)));
  // Each side gets its own factor, 100 / 10 and 60 / 10. Nothing is left over, so the "A" position
  // from before has no effect.
  EXPECT_NEAR(stretched.scale_x, 10, 1e-4);
  EXPECT_NEAR(stretched.scale_y, 6, 1e-4);
  // This dictionary was not added to the document, so the test destroys it.
  pdf_object::destroy(fit);

  // Nothing to draw, and then a rectangle of zero width: both must give an empty string and not a
  // bare clip.
  EXPECT_EQ(s(CPDW_Utils::GetPushButtonStream(rect, &map, nullptr, nullptr, vl_widestring(), black, 12, 0)), "");
  EXPECT_EQ(s(CPDW_Utils::GetPushButtonStream(vl_float_rect(0, 0, 0, 10), &map, icon, nullptr, caption, black, 12, 2)),
            "");
}

}  // namespace
