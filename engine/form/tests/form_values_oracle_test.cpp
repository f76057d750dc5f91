// Values set through the form model on the shapes real forms take (one name
// on several dictionaries, no "DR", text the DA font cannot encode), saved,
// then read back by pdftk and drawn by pdftoppm and by our renderer: every
// widget shows the value that the data holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/font/pdf_font.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/tests/form_render_support.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/form/vl_engine.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_render_oracle.h"

using namespace formtest;

namespace {

constexpr int page_w = 240, page_h = 120;

class form_values_oracle_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vl_engine_startup()); }
  void TearDown() override { vl_engine_shutdown(); }
};

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// One page with widgets placed by the test; the AcroForm's "DA" is Helvetica
// under "Helv", its "DR" only when asked for.
struct page_form {
  mem_form m;
  pdf_object_dictionary* page = nullptr;

  explicit page_form(bool with_dr) {
    page = m.doc.create_new_page(0);
    (void)pdf_object_dictionary::set_at_rect(page, "MediaBox", vl_float_rect(0, page_w, 0, page_h));
    (void)pdf_object_dictionary::set_at(page, "Annots", pdf_new_array());
    (void)pdf_object_dictionary::set_at_string(m.acroform, "DA", b("/Helv 0 Tf 0 g"));
    if (!with_dr) return;
    pdf_object_dictionary* helv = pdf_new_dictionary();
    mem_form::set_name(helv, "Type", "Font");
    mem_form::set_name(helv, "Subtype", "Type1");
    mem_form::set_name(helv, "BaseFont", "Helvetica");
    mem_form::set_name(helv, "Encoding", "WinAnsiEncoding");
    (void)m.doc.add_indirect_object(helv);
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_reference(fonts, "Helv", &m.doc, helv->objnum);
    pdf_object_dictionary* dr = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at(dr, "Font", fonts);
    (void)pdf_object_dictionary::set_at(m.acroform, "DR", dr);
  }
  // A top-level field that is its own widget, rectangle in page space.
  pdf_object_dictionary* widget(const char* ft, const char* name, vl_float_rect rect, uint32_t flags = 0) {
    pdf_object_dictionary* w = m.node(nullptr, name, true);
    mem_form::set_name(w, "FT", ft);
    (void)pdf_object_dictionary::set_at_rect(w, "Rect", rect);
    (void)pdf_object_dictionary::set_at_integer(w, "F", 4);
    if (flags) (void)pdf_object_dictionary::set_at_integer(w, "Ff", int32_t(flags));
    (void)pdf_object_dictionary::set_at_reference(w, "P", &m.doc, page->objnum);
    (void)pdf_object_array::add_reference(pdf_object_dictionary::get_array(page, "Annots"), &m.doc, w->objnum);
    return w;
  }
};

// Grey levels (0 black .. 255 white) of a page_w x page_h rendering, rows
// from the top.
using grey_page = std::vector<uint8_t>;

grey_page ours(const std::string& bytes) {
  grey_page out;
  vl_dib bitmap;
  if (!draw_first_page_annotations(bytes, page_w, page_h, bitmap)) return out;
  for (int y = 0; y < page_h; ++y)
    for (int x = 0; x < page_w; ++x) {
      const uint32_t p = bitmap.get_pixel(x, y);
      out.push_back(uint8_t(((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3));
    }
  return out;
}

grey_page theirs(const std::string& pdf) {
  grey_page out;
  vl_oracle::temp_dir dir("f38_pdftoppm");
  vl_oracle::image page;
  if (!vl_oracle::draw_outside(vl_oracle::renderer::pdftoppm, dir, pdf, 72, page) || page.width != page_w ||
      page.height != page_h)
    return out;
  for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
    out.push_back(uint8_t((page.rgb[i] + page.rgb[i + 1] + page.rgb[i + 2]) / 3));
  return out;
}

// Dark pixels inside a rectangle given in page space, its border excluded.
int ink(const grey_page& page, vl_float_rect r) {
  if (page.size() != size_t(page_w) * page_h) return -1;
  int n = 0;
  for (int y = page_h - int(r.top) + 3; y < page_h - int(r.bottom) - 3; ++y)
    for (int x = int(r.left) + 3; x < int(r.right) - 3; ++x) n += page[size_t(y) * page_w + x] < 128;
  return n;
}

// The document saved in full to a temporary file; its path.
std::string saved(pdf_document* doc, const std::string& name) {
  auto bytes = writertest::save(doc, 0);
  EXPECT_TRUE(bytes);
  const std::string path = pdftest::temp_path(name);
  pdftest::write_file(path, bytes ? *bytes : std::string());
  return path;
}

// Every field set to value, the file saved, page 1 drawn by us and by
// pdftoppm; a field that does not take the value fails the test.
struct drawn {
  grey_page mine, other;
};
drawn fill_save_draw(page_form& f, const char16_t* value, const std::string& name) {
  drawn out;
  pdf_interform form(&f.m.doc);
  form.set_generate_appearances(true);
  for (int32_t i = 0; i < form.count_fields(); ++i)
    EXPECT_EQ(form.get_field(i)->set_value(w(value), false, false, false), pdf_formfield::set_done) << i;
  const std::string pdf = saved(&f.m.doc, name);
  out.mine = ours(pdftest::read_file(pdf));
  out.other = theirs(pdf);
  std::remove(pdf.c_str());
  return out;
}

TEST_F(form_values_oracle_test, one_name_on_three_dictionaries_reads_and_draws_the_value_everywhere) {
  VL_REQUIRE_TOOL("pdftk");
  VL_REQUIRE_TOOL("pdftoppm");
  page_form f(true);
  const vl_float_rect rects[] = {vl_float_rect(10, 230, 85, 110), vl_float_rect(10, 230, 50, 75),
                                 vl_float_rect(10, 230, 15, 40)};
  for (const vl_float_rect& r : rects) (void)pdf_object_dictionary::set_at_string(f.widget("Tx", "Comment", r), "V", b(""));
  pdf_interform form(&f.m.doc);
  form.set_generate_appearances(true);
  ASSERT_EQ(form.count_fields(), 1);
  ASSERT_EQ(form.get_field(0)->set_value(w(u"Test ÄÖ 123"), false, false, false), pdf_formfield::set_done);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(f.m.acroform, "NeedAppearances"));
  const std::string pdf = saved(&f.m.doc, "f38_comment.pdf");

  const std::string dump = pdftest::run("pdftk '" + pdf + "' dump_data_fields_utf8 2>/dev/null").value_or("");
  int values = 0;
  for (size_t at = dump.find("FieldValue: Test ÄÖ 123\n"); at != std::string::npos;
       at = dump.find("FieldValue: Test ÄÖ 123\n", at + 1))
    ++values;
  EXPECT_EQ(values, 3) << dump;

  const grey_page mine = ours(pdftest::read_file(pdf)), other = theirs(pdf);
  for (const vl_float_rect& r : rects) {
    EXPECT_GT(ink(mine, r), 60) << "ours, widget at " << r.bottom;
    EXPECT_GT(ink(other, r), 60) << "pdftoppm, widget at " << r.bottom;
    EXPECT_NEAR(ink(mine, r), ink(other, r), ink(other, r) * 0.3 + 10);
  }
  std::remove(pdf.c_str());
}

// pdf-lib's shape: no "DR". Text, comb, multi-line, password, combo and list
// fields all draw their new values, alike in both renderers.
TEST_F(form_values_oracle_test, form_without_default_resources_draws_every_kind) {
  VL_REQUIRE_TOOL("pdftoppm");
  page_form f(false);
  struct row {
    const char* ft;
    uint32_t flags;
    const char16_t* value;
    vl_float_rect rect;
  } rows[] = {{"Tx", 0, u"Name", vl_float_rect(10, 110, 90, 110)},
              {"Tx", 0x1000000, u"12345", vl_float_rect(130, 230, 90, 110)},
              {"Tx", 0x1000, u"one two three four five", vl_float_rect(10, 110, 50, 80)},
              {"Tx", 0x2000, u"secret", vl_float_rect(130, 230, 55, 75)},
              {"Ch", 0x20000, u"beta", vl_float_rect(10, 110, 10, 30)},
              {"Ch", 0, u"beta", vl_float_rect(130, 230, 5, 45)}};
  for (const row& r : rows) {
    pdf_object_dictionary* wd = f.widget(r.ft, ("f" + std::to_string(&r - rows)).c_str(), r.rect, r.flags);
    if (r.flags & 0x1000000) (void)pdf_object_dictionary::set_at_integer(wd, "MaxLen", 5);
    if (std::string(r.ft) == "Ch") {
      pdf_object_array* opt = pdf_new_array();
      (void)pdf_object_array::add_string(opt, b("alpha"));
      (void)pdf_object_array::add_string(opt, b("beta"));
      (void)pdf_object_dictionary::set_at(wd, "Opt", opt);
    }
  }
  pdf_interform form(&f.m.doc);
  form.set_generate_appearances(true);
  for (const row& r : rows) {
    pdf_formfield* field = form.get_field(int32_t(&r - rows));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->set_value(w(r.value), false, false, false), pdf_formfield::set_done);
  }
  const std::string pdf = saved(&f.m.doc, "f38_pdflib.pdf");
  const grey_page mine = ours(pdftest::read_file(pdf)), other = theirs(pdf);
  for (const row& r : rows) {
    EXPECT_GT(ink(mine, r.rect), 20) << "ours " << (&r - rows);
    EXPECT_GT(ink(other, r.rect), 20) << "pdftoppm " << (&r - rows);
    EXPECT_NEAR(ink(mine, r.rect), ink(other, r.rect), ink(other, r.rect) * 0.35 + 15) << (&r - rows);
  }
  std::remove(pdf.c_str());
}

// Greek in a WinAnsi Helvetica form: pdftoppm and our renderer both show
// the word in the text field and the combo box.
TEST_F(form_values_oracle_test, greek_value_shows_in_both_renderers) {
  VL_REQUIRE_TOOL("pdftoppm");
  VL_REQUIRE_ORACLE(std::ifstream("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").good(), "fonts-dejavu-core");
  page_form f(true);
  const vl_float_rect text_rect(10, 230, 70, 100), combo_rect(10, 230, 20, 50);
  (void)f.widget("Tx", "country", text_rect);
  (void)f.widget("Ch", "choice", combo_rect, 0x20000);
  const drawn pages = fill_save_draw(f, u"Ελλάδα", "f38_greek.pdf");
  for (const vl_float_rect& r : {text_rect, combo_rect}) {
    EXPECT_GT(ink(pages.mine, r), 80) << "ours";
    EXPECT_GT(ink(pages.other, r), 80) << "pdftoppm";
  }
}

// A combo box whose option pairs "F" with "₣ (Franc)": U+20A3 is in no
// charset's form font, so an installed face that has it draws the display
// text, in both renderers.
TEST_F(form_values_oracle_test, combo_shows_a_display_text_beyond_every_charset) {
  VL_REQUIRE_TOOL("pdftoppm");
  VL_REQUIRE_ORACLE(std::ifstream("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").good(), "fonts-dejavu-core");
  page_form f(true);
  const vl_float_rect rect(10, 230, 40, 80);
  pdf_object_dictionary* wd = f.widget("Ch", "currency", rect, 0x20000);
  (void)pdf_object_dictionary::set_at_string(wd, "DA", b("/Helv 20 Tf 0 g"));
  pdf_object_array* opt = pdf_new_array();
  pdf_object_array* pair = pdf_new_array();
  (void)pdf_object_array::add_string(pair, b("F"));
  (void)pdf_object_array::add_object(pair, pdf_object_string::create_from_unicode(u"\u20A3 (Franc)"));
  (void)pdf_object_array::add_object(opt, pair);
  (void)pdf_object_dictionary::set_at(wd, "Opt", opt);
  pdf_interform form(&f.m.doc);
  form.set_generate_appearances(true);
  ASSERT_EQ(form.get_field(0)->set_value(w(u"F"), false, false, false), pdf_formfield::set_done);
  const std::string pdf = saved(&f.m.doc, "f38_franc.pdf");
  const grey_page mine = ours(pdftest::read_file(pdf)), other = theirs(pdf);
  // "F" alone would leave far less ink than the display text.
  EXPECT_GT(ink(mine, rect), 250) << "ours";
  EXPECT_GT(ink(other, rect), 250) << "pdftoppm";
  EXPECT_NEAR(ink(mine, rect), ink(other, rect), ink(other, rect) * 0.3);
  std::remove(pdf.c_str());
}

// An old appearance whose resources keep Symbol under "F1" while "DR" has
// Helvetica there: the new text draws exactly like the same text in a
// widget that never had an appearance, in both renderers.
TEST_F(form_values_oracle_test, stale_resource_names_do_not_change_the_font) {
  VL_REQUIRE_TOOL("pdftoppm");
  page_form f(true);
  pdf_object_dictionary* fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(f.m.acroform, "DR"), "Font");
  (void)pdf_object_dictionary::set_at(fonts, "F1", pdf_object::clone(pdf_object_dictionary::get_element(fonts, "Helv"), false));
  const vl_float_rect old_rect(10, 230, 70, 100), fresh_rect(10, 230, 20, 50);
  pdf_object_dictionary* old_widget = f.widget("Tx", "old", old_rect);
  pdf_object_dictionary* fresh_widget = f.widget("Tx", "fresh", fresh_rect);
  for (pdf_object_dictionary* wd : {old_widget, fresh_widget})
    (void)pdf_object_dictionary::set_at_string(wd, "DA", b("/F1 14 Tf 0 g"));
  pdf_object_dictionary* symbol = add_symbol_font(f.m.doc);
  pdf_object_dictionary* old_fonts = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(old_fonts, "F1", &f.m.doc, symbol->objnum);
  pdf_object_dictionary* resources = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(resources, "Font", old_fonts);
  pdf_object_dictionary* sd = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(sd, "Resources", resources);
  const std::string old_text = "BT /F1 14 Tf 2 8 Td (Old) Tj ET";
  pdf_object_stream* old = pdf_new_stream(nullptr, 0, sd);
  sd->parent = old;
  ASSERT_TRUE(pdf_object_stream::set_data(old, reinterpret_cast<const uint8_t*>(old_text.data()), int32_t(old_text.size()), false));
  (void)f.m.doc.add_indirect_object(old);
  pdf_object_dictionary* ap = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(ap, "N", &f.m.doc, old->objnum);
  (void)pdf_object_dictionary::set_at(old_widget, "AP", ap);

  const drawn pages = fill_save_draw(f, u"Hello Form", "f38_resources.pdf");
  for (const grey_page* page : {&pages.mine, &pages.other}) {
    const int fresh = ink(*page, fresh_rect);
    EXPECT_GT(fresh, 60);
    EXPECT_NEAR(ink(*page, old_rect), fresh, fresh * 0.03 + 2) << (page == &pages.mine ? "ours" : "pdftoppm");
  }
}

// No font has a glyph for a noncharacter: the value is kept and the new
// appearance shows it, the noncharacter as the field font's missing glyph
// (code 0), so no viewer is left with the old appearance.
TEST_F(form_values_oracle_test, text_no_font_shows_is_drawn_with_the_missing_glyph) {
  page_form f(true);
  pdf_object_dictionary* wd = f.widget("Tx", "code", vl_float_rect(10, 230, 70, 100));
  pdf_interform form(&f.m.doc);
  form.set_generate_appearances(true);
  pdf_formfield* field = form.get_field(0);
  EXPECT_EQ(field->set_value(w(u"A\uFDD0B"), false, false, false), pdf_formfield::set_done);
  EXPECT_EQ(u8(pdf_object_dictionary::get_unicode_text(wd, "V")), "A\uFDD0B");
  EXPECT_FALSE(field->is_appearance_stale());
  EXPECT_FALSE(pdf_object_dictionary::key_exist(f.m.acroform, "NeedAppearances"));
  pdf_object_stream* normal = pdf_as_stream(
      pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(wd, "AP"), "N"));
  ASSERT_NE(normal, nullptr);
  pdf_stream_acc data;
  data.load_all_data(normal);
  const std::string content(reinterpret_cast<const char*>(data.get_data()), data.get_size());
  const size_t a = content.find("(A"), b = content.find("B) Tj");
  ASSERT_NE(a, std::string::npos) << content;
  ASSERT_NE(b, std::string::npos) << content;
  // Between the two letters: the one byte of code 0, escaped or raw.
  const std::string between = content.substr(a + 2, b - a - 2);
  EXPECT_TRUE(between == std::string(1, '\0') || between == "\\000" || between == "\\0") << between;
}

}  // namespace

// Mixed scripts no one installed face holds (Chinese with Greek): each run
// goes to a face that shows it, so pdftotext reads every character back and
// nothing is written as a substitute byte.
TEST_F(form_values_oracle_test, mixed_scripts_are_written_in_a_face_for_each_run) {
  VL_REQUIRE_TOOL("pdftotext");
  VL_REQUIRE_ORACLE(std::ifstream("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").good(), "fonts-dejavu-core");
  const char16_t* const values[] = {u"Fi\u00E8vre \u53D1\u70E7 \u03C0\u03C5\u03C1\u03B5\u03C4\u03CC\u03C2",
                                    u"\u738B\u5C0F\u660E \u03A0\u03B1\u03C0\u03B1\u03B4\u03CC\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2",
                                    u"\u03AC\u03AD\u03AF \u5F20"};
  for (const char16_t* value : values) {
    page_form f(true);
    const vl_float_rect rect(10, 230, 70, 100);
    (void)f.widget("Tx", "name", rect);
    pdf_interform form(&f.m.doc);
    form.set_generate_appearances(true);
    ASSERT_EQ(form.get_field(0)->set_value(w(value), false, false, false), pdf_formfield::set_done);
    const std::string pdf = saved(&f.m.doc, "mixed_scripts.pdf");
    const std::string txt = pdf + ".txt";
    // pdftotext's box: top-left origin, 72 dpi.
    const std::string command = "pdftotext -enc UTF-8 -r 72 -x 10 -y " + std::to_string(page_h - 100) +
                                " -W 220 -H 30 '" + pdf + "' '" + txt + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string text = pdftest::read_file(txt);
    std::string expected = vl_widestring::construct(value).to_utf8().c_str();
    auto strip = [](std::string s) {
      std::string out;
      for (char c : s)
        if (c != ' ' && c != '\n' && c != '\f') out += c;
      return out;
    };
    EXPECT_EQ(strip(text), strip(expected));
    std::remove(txt.c_str());
    std::remove(pdf.c_str());
  }
}

namespace {

const char* const hanamin_b = "/usr/share/fonts/truetype/hanazono/HanaMinB.ttf";

// The text pdftotext reads inside the box (page space), spaces and breaks
// dropped.
std::string text_in_box(const std::string& pdf, vl_float_rect r) {
  const std::string txt = pdf + ".txt";
  const std::string command = "pdftotext -enc UTF-8 -r 72 -x " + std::to_string(int(r.left)) + " -y " +
                              std::to_string(page_h - int(r.top)) + " -W " + std::to_string(int(r.right - r.left)) +
                              " -H " + std::to_string(int(r.top - r.bottom)) + " '" + pdf + "' '" + txt + "'";
  if (std::system(command.c_str()) != 0) return "(pdftotext failed)";
  std::string out;
  for (char c : pdftest::read_file(txt))
    if (c != ' ' && c != '\n' && c != '\f') out += c;
  std::remove(txt.c_str());
  return out;
}

pdf_object_dictionary* dr_font_dict(page_form& f) {
  return pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(f.m.acroform, "DR"), "Font");
}

}  // namespace

// A character beyond the basic plane (U+20BB7, CJK Extension B) needs a
// face that has it; a simple font cannot address it, so the face goes in
// as an embedded composite font (two-byte glyph codes, "ToUnicode"): both
// renderers draw it and pdftotext reads it back, alone and among basic-plane
// Chinese drawn in another face.
TEST_F(form_values_oracle_test, characters_beyond_the_basic_plane_are_embedded_drawn_and_read_back) {
  VL_REQUIRE_TOOL("pdftotext");
  VL_REQUIRE_TOOL("pdftoppm");
  VL_REQUIRE_ORACLE(std::ifstream(hanamin_b).good(), "fonts-hanazono");
  const vl_float_rect rect(10, 230, 70, 100);
  for (const char16_t* value : {u"\U00020BB7", u"\u738B\U00020BB7\u660E", u"a\U00020BB7b"}) {
    const std::string label = vl_widestring::construct(value).to_utf8().c_str();
    page_form f(true);
    (void)f.widget("Tx", "name", rect);
    pdf_interform form(&f.m.doc);
    form.set_generate_appearances(true);
    ASSERT_EQ(form.get_field(0)->set_value(w(value), false, false, false), pdf_formfield::set_done) << label;
    const std::string pdf = saved(&f.m.doc, "beyond_bmp.pdf");
    EXPECT_EQ(text_in_box(pdf, rect), label);
    const std::string bytes = pdftest::read_file(pdf);
    EXPECT_NE(bytes.find("/Identity-H"), std::string::npos) << label;
    // HanaMinA has this one of Extension B already (HanaMinB the rest).
    EXPECT_NE(bytes.find("+HanaMin"), std::string::npos) << label;
    // The program is reduced to the glyphs used: the saved file stays far
    // below the 30 MB face.
    EXPECT_LT(bytes.size(), 60000u) << label;
    if (vl_test::tool_installed("qpdf")) {
      EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' > /dev/null").c_str()), 0) << label;
    }
    std::remove(pdf.c_str());
  }
  // A second change brings a character the embedded font lacks: the font
  // grows (a new one under the same name) and the new appearance draws
  // with it, not with the old one its resources named.
  {
    page_form f(true);
    (void)f.widget("Tx", "name", rect);
    pdf_interform form(&f.m.doc);
    form.set_generate_appearances(true);
    ASSERT_EQ(form.get_field(0)->set_value(w(u"\U00020BB7"), false, false, false), pdf_formfield::set_done);
    ASSERT_EQ(form.get_field(0)->set_value(w(u"\U0002000B\U00020BB7"), false, false, false), pdf_formfield::set_done);
    const std::string pdf = saved(&f.m.doc, "beyond_bmp_grown.pdf");
    EXPECT_EQ(text_in_box(pdf, rect), "\U0002000B\U00020BB7");
    std::remove(pdf.c_str());
    const drawn d = [&] {
      page_form g(true);
      (void)g.widget("Tx", "name", rect);
      pdf_interform first(&g.m.doc);
      first.set_generate_appearances(true);
      EXPECT_EQ(first.get_field(0)->set_value(w(u"\U00020BB7"), false, false, false), pdf_formfield::set_done);
      return fill_save_draw(g, u"\U0002000B", "beyond_bmp_grown_ink.pdf");
    }();
    EXPECT_GT(ink(d.mine, rect), 20);
    EXPECT_GT(ink(d.other, rect), 20);
  }
  // Ink for every character: each one alone in a field of its own.
  for (const char16_t* value : {u"\U00020BB7", u"\u738B", u"\u660E"}) {
    page_form f(true);
    (void)f.widget("Tx", "name", rect);
    const drawn d = fill_save_draw(f, value, "beyond_bmp_ink.pdf");
    EXPECT_GT(ink(d.mine, rect), 20) << vl_widestring::construct(value).to_utf8().c_str();
    EXPECT_GT(ink(d.other, rect), 20) << vl_widestring::construct(value).to_utf8().c_str();
  }
}

// 100 changes of one field in mixed scripts with characters beyond the
// basic plane: the resources keep one font per face (the composite font of
// the supplementary face is replaced under its name as it grows), and the
// saved file stays within a tenth of a single change's.
TEST_F(form_values_oracle_test, many_edits_keep_one_font_per_face_in_the_resources) {
  VL_REQUIRE_ORACLE(std::ifstream(hanamin_b).good(), "fonts-hanazono");
  const char16_t* const values[] = {u"\u738B\U00020BB7\u660E", u"\u03C0\u03C5\u03C1\u03B5\u03C4\u03CC\u03C2 \U00020BB7",
                                    u"A\u011Fr\u0131 \U0002000B", u"\U00020BB7\U0002000B\u738B"};
  auto run = [&](int edits, int& font_count) {
    page_form f(true);
    (void)f.widget("Tx", "name", vl_float_rect(10, 230, 70, 100));
    pdf_interform form(&f.m.doc);
    form.set_generate_appearances(true);
    for (int i = 0; i < edits; ++i)
      EXPECT_EQ(form.get_field(0)->set_value(w(values[i % 4]), false, false, false), pdf_formfield::set_done) << i;
    font_count = pdf_object_dictionary::get_count(dr_font_dict(f));
    auto bytes = writertest::save(&f.m.doc, 0);
    return bytes ? bytes->size() : size_t(0);
  };
  int single_fonts = 0, many_fonts = 0;
  // One round of the four texts brings every face once.
  const size_t single = run(4, single_fonts);
  const size_t many = run(100, many_fonts);
  EXPECT_EQ(many_fonts, single_fonts);
  EXPECT_LE(many, single + single / 10) << single;
}

// The composite font of the face already in "DR" has its advances as a
// range ("first last w", as other producers write "W"): the font that
// replaces it under its key as the text grows still has the characters of
// that range, so what other fields drew with it can be drawn again.
TEST_F(form_values_oracle_test, a_grown_font_keeps_the_characters_of_width_ranges) {
  VL_REQUIRE_ORACLE(std::ifstream(hanamin_b).good(), "fonts-hanazono");
  page_form f(true);
  (void)f.widget("Tx", "first", vl_float_rect(10, 230, 70, 100));
  (void)f.widget("Tx", "second", vl_float_rect(10, 230, 20, 50));
  pdf_interform form(&f.m.doc);
  form.set_generate_appearances(true);
  ASSERT_EQ(form.get_field(0)->set_value(w(u"\U00020BB7"), false, false, false), pdf_formfield::set_done);
  pdf_object_dictionary* fonts = dr_font_dict(f);
  std::string key;
  pdf_object_dictionary* embedded = nullptr;
  for (int32_t at = pdf_object_dictionary::get_start_position(fonts); at;) {
    vl_bytestring_view name;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(fonts, at, name, value);
    pdf_object_dictionary* dict = pdf_object::get_dict(pdf_object::get_direct(value));
    if (pdf_object_dictionary::get_string(dict, "Subtype").view() != vl_bytestring_view("Type0")) continue;
    key.assign(reinterpret_cast<const char*>(name.data()), size_t(name.get_length()));
    embedded = dict;
  }
  ASSERT_NE(embedded, nullptr);
  pdf_object_dictionary* descendant =
      pdf_object_array::get_dict(pdf_object_dictionary::get_array(embedded, "DescendantFonts"), 0);
  pdf_object_array* widths = pdf_object_dictionary::get_array(descendant, "W");
  // One glyph: "g [w]" becomes "g g w".
  ASSERT_EQ(pdf_object_array::get_count(widths), 2);
  const int32_t glyph = pdf_object_array::get_integer(widths, 0);
  const int32_t advance =
      pdf_object_array::get_integer(pdf_object::get_array(pdf_object_array::get_element_value(widths, 1)), 0);
  pdf_object_array* ranged = pdf_new_array();
  for (int32_t v : {glyph, glyph, advance}) ASSERT_TRUE(pdf_object_array::add_integer(ranged, v));
  ASSERT_TRUE(pdf_object_dictionary::set_at(descendant, "W", ranged));

  ASSERT_EQ(form.get_field(1)->set_value(w(u"\U0002000B"), false, false, false), pdf_formfield::set_done);
  pdf_object_dictionary* grown =
      pdf_object::get_dict(pdf_object::get_direct(pdf_object_dictionary::get_element(fonts, vl_bytestring_view(key.c_str()))));
  ASSERT_NE(grown, nullptr);
  ASSERT_NE(grown, embedded) << "the face's font is replaced under its key";
  pdf_font* font = f.m.doc.load_font(grown);
  ASSERT_NE(font, nullptr);
  for (uint32_t ch : {0x20BB7u, 0x2000Bu}) {
    const int32_t code = font->char_code_from_unicode(ch);
    EXPECT_GT(code, 0) << std::hex << ch;
    EXPECT_GT(font->glyph_from_char_code(static_cast<uint32_t>(code)), 0) << std::hex << ch;
  }
}
