// The edit engine over a form widget's fonts: its text operators against
// the engine's own widget generator, the writer's modes, fullness, copies,
// measuring and comb sizes.
#include <gtest/gtest.h>

#include <string>

#include "engine/font/pdf_font.h"
#include "engine/form/pdf_vt_writers.h"
#include "engine/form/pdf_widget_appearance.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/edit/tests/widgets_test_support.h"
#include "reader/framework/edit/vle_edit.h"

using namespace widgettest;

namespace {

// The tests put a text widget on a test form, build a font map from it, lay text out in a
// CVLE_Edit over the widget's rectangle, and compare the result with an independent answer. That
// answer is the stream the engine generates for the same widget, operator strings written by hand,
// or arithmetic on the rectangle. Most tests get their edit from builder_edit, and the measuring
// test sets one up itself. The font map is handed over by address and declared before the edit, so
// it outlives it.
std::string s(const vl_bytestring& v) { return bytes(v); }

// The text operators of a generated appearance: what stands between the
// colour operator after "BT" and "ET".
std::string generated_text(pdf_object_dictionary* widget) {
  // An absent or empty normal appearance gives "", which the caller turns into a failure carrying
  // the row's name.
  pdf_object_stream* normal =
      pdf_as_stream(pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(widget, "AP"), "N"));
  if (!normal || !normal->data_buffer) return "";
  const std::string data(reinterpret_cast<char*>(normal->data_buffer), size_t(normal->data_length));
  // The search for the line end starts after "BT\n" itself, or it would stop at that newline. In
  // "BT\n0 g\n2 5 Td\n" it finds the newline at 6, so the text starts at 7 with the "Td" line. The
  // last operator keeps its newline, as the edit's own stream does.
  const size_t bt = data.find("BT\n");
  if (bt == std::string::npos) return "";
  const size_t start = data.find('\n', bt + 3) + 1;  // after the colour line
  return data.substr(start, data.find("ET\n", start) - start);
}

// Members are initialised in the order they are declared, so layout has to stay above edit, whose
// initialiser reads it.
struct edit_fixture {
  pdf_vt* layout = vl_new<pdf_vt>();
  CVLE_Edit edit{layout, true};
};

class vle_edit_test : public engine_fonts_test {
 protected:
  // The edit set up for a text widget as the form layer's builder does,
  // over the client rectangle of a width-1 solid border.
  std::unique_ptr<edit_fixture> builder_edit(pdf_object_dictionary* w, CRF_FontMap& map, const char16_t* text,
                                             int32_t flags, int32_t max_len) {
    auto f = std::make_unique<edit_fixture>();
    CVLE_Edit& e = f->edit;
    e.SetRefreshEnabled(false, false);
    e.SetFontMap(&map);
    vl_float_rect rect = pdf_object_dictionary::get_rect(w, "Rect");
    rect.normalize();
    // The plate starts from the origin wherever the widget lies on the page, and loses 1 on each
    // side. The order is left, right, bottom, top: a widget of 160 by 22 gives (1, 159, 1, 21).
    // Normalising first keeps the differences from being negative.
    e.SetLayoutRect(vl_float_rect(1, rect.right - rect.left - 1, 1, rect.top - rect.bottom - 1), true);
    e.SetHorizontalAlignment(0, true);
    // Only single-line text is centred vertically; multi-line text keeps the edit's default
    // alignment and wraps.
    if (flags & 0x1000) {
      e.SetMultiLine(true, true);
      e.SetAutoWrap(true, true);
    } else {
      e.SetVerticalAlignment(1, true);
    }
    if (flags & 0x2000) e.SetPasswordChar(u'*', true);
    // The same maximum length means a number of cells for a comb and a character limit otherwise.
    // Zero sets neither.
    if (max_len > 0) {
      if (flags & 0x1000000) {
        e.SetCombCells(max_len, true);
      } else {
        e.SetCharLimit(max_len, true);
      }
    }
    e.SetFontSize(12, true);
    // The text goes in last, once the plate, limits and size are set and the edit is initialised.
    e.Initialize();
    e.SetText(text, true);
    return f;
  }
};

// Compares whole operator strings, so a different number format, operator order or line break
// fails a row even where the drawing would look the same.
TEST_F(vle_edit_test, text_operators_equal_the_engine_generator) {
  struct row {
    const char* what;
    const char* value;
    const char16_t* text;
    int32_t flags;
    int32_t max_len;
    vl_float_rect rect;
  } rows[] = {
      {"single line", "Hello (world)", u"Hello (world)", 0, 0, vl_float_rect(0, 160, 0, 22)},
      {"multi-line wrapping", "one two three four five six seven", u"one two three four five six seven", 0x1000, 0,
       vl_float_rect(0, 80, 0, 60)},
      {"comb", "12345", u"12345", 0x1000000, 6, vl_float_rect(0, 122, 0, 20)},
      {"password", "secret", u"secret", 0x2000, 0, vl_float_rect(0, 100, 0, 20)},
  };
  for (const row& r : rows) {
    // A fresh form for each row keeps an appearance generated for one widget away from the next.
    make_form();
    pdf_object_dictionary* w = text_widget("t", r.rect, r.value, r.flags, r.max_len);
    pdf_interform* f = load_form();
    // This has to run before generated_text, which reads back the appearance it writes into the
    // widget.
    ASSERT_TRUE(pdf_generate_widget_appearance(w, &m->doc, f)) << r.what;
    const std::string expected = generated_text(w);
    ASSERT_FALSE(expected.empty()) << r.what;
    CRF_FontMap map(f, w, "N");
    map.Initialize();
    auto e = builder_edit(w, map, r.text, r.flags, r.max_len);
    // A comb places each character in its own cell, so it is written in cell mode. The edit holds
    // the clear password, and the substitute makes the stream show asterisks as the generator
    // does.
    const bool comb = (r.flags & 0x1000000) != 0;
    const char16_t substitute = (r.flags & 0x2000) ? u'*' : 0;
    EXPECT_EQ(s(CVLE_Edit::GetEditAppearanceStream(&e->edit, {0, 0}, nullptr, !comb, substitute)), expected)
        << r.what;
  }
}

TEST_F(vle_edit_test, appearance_stream_modes) {
  make_form();
  pdf_object_dictionary* w = text_widget("t", vl_float_rect(0, 200, 0, 80));
  CRF_FontMap map(load_form(), w, "N");
  map.Initialize();
  auto f = builder_edit(w, map, u"ab\r\ncd", 0x1000, 0);
  CVLE_Edit& e = f->edit;
  const std::string continuous = s(CVLE_Edit::GetEditAppearanceStream(&e, {0, 0}, nullptr, true, 0));
  // Two lines: one string each, a "Td" before each, one font selection.
  EXPECT_NE(continuous.find("/Helv 12.000000 Tf\n(ab) Tj\n"), std::string::npos) << continuous;
  EXPECT_NE(continuous.find("(cd) Tj\n"), std::string::npos);
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(continuous, " Td\n"), 2u);
  EXPECT_EQ(count(continuous, " Tj\n"), 2u);
  // Cell mode: one Td and one Tj per character.
  const std::string cells = s(CVLE_Edit::GetEditAppearanceStream(&e, {0, 0}, nullptr, false, 0));
  // Four and not five: the break between the lines takes up an index but draws nothing.
  EXPECT_EQ(count(cells, " Tj\n"), 4u);
  EXPECT_EQ(count(cells, " Td\n"), 4u);
  // A substitute replaces every character.
  EXPECT_NE(s(CVLE_Edit::GetEditAppearanceStream(&e, {0, 0}, nullptr, true, u'*')).find("(**) Tj\n"),
            std::string::npos);
  // A range writes only its characters: indexes 1 to 4 are "b", the break and "c".
  pdf_vt* vt = e.GetVariableText();
  // Places lie between characters: 1 is behind "a", 2 behind "b", 3 behind the break and 4 behind
  // "c".
  const pdf_vt_range range{vt->index_to_place(1), vt->index_to_place(4)};
  const std::string part = s(CVLE_Edit::GetEditAppearanceStream(&e, {0, 0}, &range, true, 0));
  EXPECT_NE(part.find("(b) Tj\n"), std::string::npos) << part;
  EXPECT_NE(part.find("(c) Tj\n"), std::string::npos) << part;
  // A bare "a" can be searched for because neither the operators nor the font name Helv contains
  // that letter.
  EXPECT_EQ(part.find("a"), std::string::npos) << part;
  EXPECT_EQ(part.find("(cd)"), std::string::npos) << part;
  // The origin shifts the first "Td" (the others are relative).
  const std::string moved = s(CVLE_Edit::GetEditAppearanceStream(&e, {0, 7}, nullptr, true, 0));
  // The stream opens with "x y Td", so the text behind the first space starts with y, and stof
  // stops at the space after it.
  const float y0 = std::stof(continuous.substr(continuous.find(' ') + 1));
  const float y1 = std::stof(moved.substr(moved.find(' ') + 1));
  EXPECT_NEAR(y1 - y0, 7, 1e-4);
  // The map form of the font selection names the resource of the index.
  EXPECT_EQ(s(CVLE_Edit::GetFontSelectStream(&map, 0, 12)), "/Helv 12.000000 Tf\n");
  // An index without a font, no map and a size of zero each select nothing and give an empty
  // string.
  EXPECT_EQ(s(CVLE_Edit::GetFontSelectStream(&map, 7, 12)), "");
  EXPECT_EQ(s(CVLE_Edit::GetFontSelectStream(nullptr, 0, 12)), "");
  EXPECT_EQ(s(CVLE_Edit::GetFontSelectStream(&map, 0, 0)), "");
  EXPECT_EQ(continuous.find(" Tc\n"), std::string::npos);
  EXPECT_EQ(continuous.find(" Tz\n"), std::string::npos);
  // Spacing and scaling come before the first string they affect.
  vt->char_space = 1.5f;
  vt->horizontal_scale = 80;
  (void)vt->rearrange_all();
  const std::string spaced = s(CVLE_Edit::GetEditAppearanceStream(&e, {0, 0}, nullptr, true, 0));
  EXPECT_NE(spaced.find("/Helv 12.000000 Tf\n1.500000 Tc\n80.000000 Tz\n(ab) Tj\n"), std::string::npos) << spaced;
  // Once for two lines: the spacing stays in force, so an unchanged value is not written again.
  EXPECT_EQ(count(spaced, " Tc\n"), 1u);
}

TEST_F(vle_edit_test, full_and_clone) {
  make_form();
  pdf_object_dictionary* w = text_widget("t", vl_float_rect(0, 60, 0, 20));
  CRF_FontMap map(load_form(), w, "N");
  map.Initialize();
  // Full means either that the text overflows the plate or that the limit or the cells are used
  // up. The plate here is 58 wide, 60 less the border.
  struct row {
    const char* what;
    const char16_t* text;
    int32_t flags;
    int32_t max_len;
    bool full;
  } rows[] = {
      {"fits", u"abc", 0, 0, false},
      {"overflows", u"a text far too long for sixty points", 0, 0, true},
      {"limit reached", u"abcd", 0, 4, true},
      {"below limit", u"abc", 0, 4, false},
      {"cells filled", u"12345", 0x1000000, 5, true},
      {"cells left", u"1234", 0x1000000, 5, false},
  };
  for (const row& r : rows) {
    auto f = builder_edit(w, map, r.text, r.flags, r.max_len);
    EXPECT_EQ(f->edit.IsFull(), r.full) << r.what;
  }
  // An automatic size never overflows.
  auto f = builder_edit(w, map, rows[1].text, 0, 0);
  // The same text that was full at 12 points fits once the size may shrink.
  f->edit.SetRefreshEnabled(true, false);
  f->edit.SetAutoFontSize(true, true);
  EXPECT_FALSE(f->edit.IsFull());

  auto original = builder_edit(w, map, u"abc", 0, 0);
  std::unique_ptr<CVLE_Edit> copy = original->edit.Clone();
  ASSERT_NE(copy, nullptr);
  // The copy needs a layout of its own; with a shared one, the SetText below would change the
  // original too.
  ASSERT_NE(copy->GetVariableText(), original->edit.GetVariableText());
  const std::string before = s(CVLE_Edit::GetEditAppearanceStream(&original->edit, {0, 0}, nullptr, true, 0));
  EXPECT_EQ(s(CVLE_Edit::GetEditAppearanceStream(copy.get(), {0, 0}, nullptr, true, 0)), before);
  EXPECT_EQ(copy->GetVerticalAlignment(), 1);
  copy->SetText(u"a text far too long for sixty points", true);
  EXPECT_TRUE(copy->IsFull());
  EXPECT_FALSE(original->edit.IsFull());
  EXPECT_EQ(s(CVLE_Edit::GetEditAppearanceStream(&original->edit, {0, 0}, nullptr, true, 0)), before);
}

TEST_F(vle_edit_test, vertical_alignment_places_the_free_height) {
  make_form();
  pdf_object_dictionary* w = text_widget("t", vl_float_rect(0, 100, 0, 40));
  CRF_FontMap map(load_form(), w, "N");
  map.Initialize();
  auto f = builder_edit(w, map, u"x", 0, 0);
  CVLE_Edit& e = f->edit;
  // The widget's 100 by 40 less the border of 1, as builder_edit sets it.
  const vl_float_rect plate(1, 99, 1, 39);
  float heights[3];
  for (int32_t a = 0; a < 3; ++a) {
    e.SetVerticalAlignment(a, true);
    const vl_float_rect c = e.GetContentRect();
    heights[a] = c.top - c.bottom;
    // Content 14 high in this plate of 38 leaves 24 free, so its top would be at 39, 27 or 15 for
    // the three alignments.
    const float free = (plate.top - plate.bottom) - heights[a];
    // top: flush with the plate's top; middle: half the free height above; bottom: flush below.
    const float expected_top = a == 0 ? plate.top : (a == 1 ? plate.top - free / 2 : plate.bottom + heights[a]);
    EXPECT_NEAR(c.top, expected_top, 1e-3) << a;
  }
  // Alignment moves the content but must not change its height.
  EXPECT_NEAR(heights[0], heights[2], 1e-4);
}

TEST_F(vle_edit_test, measuring_and_comb_size) {
  make_form();
  pdf_object_dictionary* w = text_widget("t", vl_float_rect(0, 100, 0, 40));
  CRF_FontMap map(load_form(), w, "N");
  map.Initialize();
  const vl_float_rect rect(0, 50, 0, 200);
  const char16_t* text = u"several words wrapped at fifty points";
  const vl_float_rect measured = RF_MeasureEditText(&map, 10, text, rect);
  // builder_edit does not fit here, as it takes off a border and fixes the size at 12. These
  // settings must match what RF_MeasureEditText uses, because the rectangles are compared exactly.
  edit_fixture f;
  f.edit.SetFontMap(&map);
  f.edit.SetLayoutRect(rect, false);
  f.edit.SetMultiLine(true, false);
  f.edit.SetAutoWrap(true, false);
  f.edit.SetFontSize(10, false);
  f.edit.Initialize();
  f.edit.SetText(text, true);
  EXPECT_EQ(measured, f.edit.GetContentRect());
  EXPECT_LE(measured.right - measured.left, 50.01f);
  EXPECT_GT(measured.top - measured.bottom, 20);  // several lines

  // The widest glyph over a fifth of 100 points, or the line over the height.
  pdf_font* font = map.get_font(0);
  ASSERT_NE(font, nullptr);
  // Widths and line height are in thousandths of the font size. With both at 1000, five cells in
  // 100 by 40 allow 20 by width and 40 by height, so width decides. Two cells in 100 by 10 allow
  // 50 and 10, so height decides.
  int32_t widest = 0;
  for (uint32_t code = 0; code < 256; ++code) widest = std::max(widest, font->get_char_width(code, 0));
  const int32_t line = font->get_ascent() - font->get_descent();
  EXPECT_NEAR(CPDW_Edit::GetCombAutoFontSize(font, vl_float_rect(0, 100, 0, 40), 5), 20.0f * 1000 / widest, 1e-3);
  EXPECT_NEAR(CPDW_Edit::GetCombAutoFontSize(font, vl_float_rect(0, 100, 0, 10), 2), 10.0f * 1000 / line, 1e-3);
  // No cells, no width or no font gives a size of 0.
  EXPECT_EQ(CPDW_Edit::GetCombAutoFontSize(font, vl_float_rect(0, 100, 0, 40), 0), 0);
  EXPECT_EQ(CPDW_Edit::GetCombAutoFontSize(font, vl_float_rect(0, 0, 0, 40), 5), 0);
  EXPECT_EQ(CPDW_Edit::GetCombAutoFontSize(nullptr, vl_float_rect(0, 100, 0, 40), 5), 0);
}

}  // namespace
