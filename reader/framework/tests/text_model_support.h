// Test support for the page text model: an engine fixture, a simple font
// double with fixed widths, and builders for text objects and pages.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/font/pdf_font.h"
#include "engine/form/vl_engine.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_font_seam.h"
#include "engine/render/pdf_pageobject.h"
#include "reader/framework/text/pdf_textpage.h"

namespace textmodel {

// Single-byte font: every code 500 units wide (space 250 unless set), Unicode
// the code itself unless mapped or switched off.
struct fake_font : pdf_font {
  // Overrides by char code; a code without an entry takes default_width. A test fills these before
  // it builds a run or model.
  std::map<uint32_t, int32_t> widths;
  std::map<uint32_t, uint16_t> unicode;
  bool no_unicode = false;
  int32_t default_width = 500;

  fake_font() {
    type_code = PDF_FONT_TYPE1;
    // The order is left, top, right, bottom. At size 10 this puts the box 8 above and 2 below the
    // baseline, so text at y 700 has boxes from 698 to 708.
    font_box = vl_rect(0, 800, 600, -200);
    widths[32] = 250;
  }
  int32_t glyph_from_char_code(uint32_t code) override { return static_cast<int32_t>(code); }
  int32_t get_char_width(uint32_t code, int32_t) override {
    auto it = widths.find(code);
    return it == widths.end() ? default_width : it->second;
  }
  void get_char_bbox(uint32_t, vl_rect& box, int32_t) override { box = vl_rect(0, 700, 500, 0); }
  bool load_font() override { return true; }
  // The switch wins over the map, and 0 stands for a code without Unicode.
  uint16_t unicode_of_code(uint32_t code) override {
    if (no_unicode) return 0;
    auto it = unicode.find(code);
    return it == unicode.end() ? static_cast<uint16_t>(code) : it->second;
  }
  int32_t code_of_unicode(uint32_t u) override { return static_cast<int32_t>(u); }
};

// Routes the engine's font calls to the virtual methods of the font they are given, so a double
// that overrides a method is seen by the engine too. The table is shared by the whole process; a
// test that needs further entries sets them after this call.
inline void install_font_ops() {
  pdf_font_ops& ops = pdf_get_font_ops();
  // Starts from a default table so that no entry set by an earlier test stays behind.
  ops = pdf_font_ops();
  ops.count_char = [](pdf_font* f, const uint8_t* b, int32_t n) { return f->count_chars(b, n); };
  ops.get_next_char = [](pdf_font* f, const uint8_t* b, int32_t n, int32_t& o) {
    return f->get_next_char(b, n, o);
  };
  ops.get_char_size = [](pdf_font* f, uint32_t c) { return f->get_char_size(c); };
  ops.get_char_width = [](pdf_font* f, uint32_t c, int32_t l) { return f->get_char_width(c, l); };
  ops.get_char_bbox = [](pdf_font* f, uint32_t c, vl_rect& r, int32_t l) { f->get_char_bbox(c, r, l); };
  ops.unicode_from_char_code = [](pdf_font* f, uint32_t c) { return f->unicode_from_char_code(c); };
  ops.is_cid_font = [](pdf_font* f) { return f->get_type() == PDF_FONT_CID; };
  ops.is_vert_writing = [](pdf_font* f) { return f->is_vertical(); };
}

class text_model_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vl_engine_startup());
    install_font_ops();
    font = new fake_font();
  }
  void TearDown() override {
    // The page goes before the font because its text objects hold pointers to it. The font table
    // is cleared while the engine is still running.
    page.reset();
    delete font;
    pdf_get_font_ops() = pdf_font_ops();
    vl_engine_shutdown();
  }

  // A text object at (x, y): strings with kerning adjustments between them.
  pdf_pageobject_text* make_text(const std::vector<std::string>& strings, float x, float y, float size = 10,
                                 std::vector<float> kern = {}, pdf_font* with = nullptr) {
    // The new object belongs to no page yet: the caller adds it to a page or form, or destroys it.
    auto* text = vl_new<pdf_pageobject_text>();
    pdf_textstate_data* ts = text->text_state.get_modify();
    ts->font = with ? with : font;
    ts->font_size = size;
    std::vector<vl_bytestring> segments;
    for (const auto& s : strings) segments.emplace_back(vl_bytestring_view(s));
    // kern[i] is the adjustment after string i, so a list that is given needs one value per
    // string, with 0 for the last.
    if (kern.empty()) kern.assign(strings.size(), 0);
    EXPECT_TRUE(text->set_segments(segments.data(), kern.data(), static_cast<int32_t>(segments.size())));
    text->origin_x = x;
    text->origin_y = y;
    // Positions follow from the font, size and segments set above. A test that changes the text
    // state afterwards has to call this again.
    text->calc_char_positions(1, nullptr, nullptr, 0);
    return text;
  }
  pdf_pageobject_text* text(const std::string& s, float x, float y, float size = 10) {
    return make_text({s}, x, y, size);
  }

  pdf_page& new_page(float width = 612, float height = 792) {
    // Destroys the page before it, so a model built over that page must be gone or no longer used.
    page = std::make_unique<pdf_page>();
    // The order here is left, right, bottom, top, unlike the vl_rect of the font box.
    page->box = vl_float_rect(0, width, 0, height);
    page->width = width;
    page->height = height;
    return *page;
  }
  void add(pdf_pageobject* object) { page->objects.add_tail(object); }

  static std::string narrow(const vl_widestring& w) {
    std::string out;
    for (int32_t i = 0; i < w.get_length(); ++i) {
      char16_t u = w.at(i);
      // One char out per UTF-16 unit, so lengths stay comparable and an unexpected non-ASCII unit
      // shows up as '?'.
      out += u < 128 ? static_cast<char>(u) : '?';
    }
    return out;
  }

  fake_font* font = nullptr;
  std::unique_ptr<pdf_page> page;
};

}  // namespace textmodel
