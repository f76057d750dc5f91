// Generated widget appearances: text fields (automatic size, vertical
// centring, comb cells, passwords), rotation, borders, combo and list boxes,
// shared streams, reviewer marks, missing fonts and the failure paths; the
// saved result is checked by outside readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/font/pdf_font.h"
#include "engine/font/vl_font_manager.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_vt.h"
#include "engine/form/pdf_widget_appearance.h"
#include "engine/form/tests/form_render_support.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/form/vl_engine.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_font_ops_register.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_ppm.h"
#include "tests/support/vl_oracle_tool.h"

using namespace formtest;

namespace {

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

class widget_appearance_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vl_engine_startup()); }
  void TearDown() override { vl_engine_shutdown(); }
};

// One operator of a content stream with its operands.
struct op {
  std::string name;
  std::vector<std::string> args;
  // A missing operand gives NAN, which fails the tolerance checks instead of reading past the end.
  // An operand that is not numeric, such as a font name, makes stof throw.
  float num(size_t i) const { return i < args.size() ? std::stof(args[i]) : NAN; }
};

// Operands gather in current until an operator word closes it: "/F1 12 Tf" becomes one op named Tf
// with the arguments "/F1" and "12". Operands with no operator after them are dropped. It knows
// just what the generated streams need: strings, names, numbers and array brackets, not hex
// strings or inline images.
std::vector<op> parse_ops(const std::string& text) {
  std::vector<op> out;
  op current;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '(') {
      size_t j = i + 1;
      int depth = 1;
      // The opening bracket is kept as a mark that the operand is a string; shown() takes it off
      // again.
      std::string s = "(";
      while (j < text.size() && depth > 0) {
        // The character after a backslash is taken as it stands, so an escaped bracket doesn't
        // change the depth. Octal escapes are not decoded: their digits stay in the text.
        if (text[j] == '\\' && j + 1 < text.size()) {
          s += text[j + 1];
          j += 2;
          continue;
        }
        // Balanced inner brackets belong to the string; only the one that brings the depth back to
        // 0 ends it, and that one is not stored.
        if (text[j] == '(') ++depth;
        if (text[j] == ')') --depth;
        if (depth > 0) s += text[j];
        ++j;
      }
      current.args.push_back(s);
      i = j;
    } else {
      size_t j = i;
      while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != '(') ++j;
      std::string word = text.substr(i, j - i);
      i = j;
      // The word can't be empty: the character it starts at is neither a space nor an opening
      // bracket.
      const char f = word[0];
      // An operand is recognised by its first character alone. Whatever else comes is an operator,
      // including ones such as "f*" and "BMC".
      if (f == '/' || f == '-' || f == '.' || std::isdigit(static_cast<unsigned char>(f)) || f == '[' || f == ']') {
        current.args.push_back(word);
      } else {
        current.name = word;
        out.push_back(current);
        current = op();
      }
    }
  }
  return out;
}

// The shown strings in order (without the leading bracket).
std::vector<std::string> shown(const std::vector<op>& ops) {
  std::vector<std::string> out;
  // Only Tj counts as shown text; strings in a TJ array would not be reported.
  for (const op& o : ops)
    if (o.name == "Tj" && !o.args.empty()) out.push_back(o.args[0].substr(1));
  return out;
}
// nth counts matching operators from 0, and it is decremented only on a name match because of the
// short circuit. The result points into the caller's vector, so that vector must outlive it; null
// means there are too few matches.
const op* find_op(const std::vector<op>& ops, const std::string& name, size_t nth = 0) {
  for (const op& o : ops)
    if (o.name == name && nth-- == 0) return &o;
  return nullptr;
}
size_t count_op(const std::vector<op>& ops, const std::string& name) {
  size_t n = 0;
  for (const op& o : ops) n += o.name == name;
  return n;
}

// A form whose AcroForm "DR" holds Helvetica as "Helv".
struct form_fixture {
  mem_form m;
  // Borrowed: the dictionary is added to the document of m. Tests compare against this pointer to
  // see which font a stream refers to.
  pdf_object_dictionary* helv = nullptr;

  // The font becomes an indirect object before the "Font" dictionary refers to it, because the
  // reference needs its object number. The AcroForm "DA" set last applies to widgets that get no
  // "DA" of their own.
  form_fixture() {
    pdf_object_dictionary* dr = pdf_new_dictionary();
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    helv = pdf_new_dictionary();
    mem_form::set_name(helv, "Type", "Font");
    mem_form::set_name(helv, "Subtype", "Type1");
    mem_form::set_name(helv, "BaseFont", "Helvetica");
    mem_form::set_name(helv, "Encoding", "WinAnsiEncoding");
    (void)m.doc.add_indirect_object(helv);
    (void)pdf_object_dictionary::set_at_reference(fonts, "Helv", &m.doc, helv->objnum);
    (void)pdf_object_dictionary::set_at(dr, "Font", fonts);
    (void)pdf_object_dictionary::set_at(m.acroform, "DR", dr);
    (void)pdf_object_dictionary::set_at_string(m.acroform, "DA", b("/Helv 12 Tf 0 g"));
  }
  // Makes a top-level field that is its own widget. The rectangle's arguments are left, right,
  // bottom, top.
  pdf_object_dictionary* widget(const char* ft, const char* name, vl_float_rect rect) {
    pdf_object_dictionary* w = m.node(nullptr, name, true);
    mem_form::set_name(w, "FT", ft);
    (void)pdf_object_dictionary::set_at_rect(w, "Rect", rect);
    return w;
  }
  static void set_da(pdf_object_dictionary* w, const char* da) {
    (void)pdf_object_dictionary::set_at_string(w, "DA", b(da));
  }
  static void set_value(pdf_object_dictionary* w, const char* v) {
    (void)pdf_object_dictionary::set_at_string(w, "V", b(v));
  }
  // Gives the stream under "AP" and "N", following a reference. An "N" that is missing or is a
  // dictionary of states gives no stream.
  static pdf_object_stream* normal(pdf_object_dictionary* w) {
    return pdf_as_stream(pdf_object_dictionary::get_element_value(
        pdf_object_dictionary::get_dict(w, "AP"), "N"));
  }
  // Reads the buffer without decoding, which works because the generated content is stored as
  // plain text. With no stream the result is empty, so text checks fail rather than crash.
  static std::string data(pdf_object_dictionary* w) {
    pdf_object_stream* s = normal(w);
    return s && s->data_buffer ? std::string(reinterpret_cast<char*>(s->data_buffer), size_t(s->data_length)) : "";
  }
  static std::vector<op> ops(pdf_object_dictionary* w) { return parse_ops(data(w)); }
};

// Metrics per unit of font size, taken from the font itself so that expected positions follow the
// real font. The descent is negative.
float helvetica_ascent() { return pdf_font::create_standard_font("Helvetica")->get_ascent() / 1000.0f; }
float helvetica_descent() { return pdf_font::create_standard_font("Helvetica")->get_descent() / 1000.0f; }

TEST_F(widget_appearance_test, one_line_value_is_centred_without_clip) {
  form_fixture f;
  pdf_object_dictionary* w = f.widget("Tx", "t", vl_float_rect(0, 100, 0, 20));
  f.set_value(w, "Hi");
  // No interactive form is passed: the widget, the document and the AcroForm entries are enough
  // for plain generation.
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
  const std::vector<op> ops = f.ops(w);
  EXPECT_EQ(shown(ops), std::vector<std::string>{"Hi"});
  // The text fits its box, so no clip may be written; the overflow case in the comb test shows the
  // opposite.
  EXPECT_EQ(find_op(ops, "W"), nullptr);
  const op* td = find_op(ops, "Td");
  ASSERT_NE(td, nullptr);
  // Content box 1..19 (the solid border's width); the line's box is centred in it.
  const float a = 12 * helvetica_ascent(), d = 12 * helvetica_descent();
  EXPECT_NEAR(td->num(0), 1, 0.01);
  // The middle of the content box is at 10. A line reaches from baseline + d to baseline + a, so
  // centring it puts the baseline at 10 - (a + d) / 2. With round metrics of a = 9 and d = -3 that
  // would be 7.
  EXPECT_NEAR(td->num(1), 10 - (a + d) / 2, 0.01);
  const std::string text = f.data(w);
  // The colour from the form's "DA" stands inside the text object, and the whole text lies between
  // q and Q within the marked content.
  EXPECT_NE(text.find("/Tx BMC\nq\nBT\n0 g\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ET\nQ\nEMC\n"), std::string::npos);
  pdf_object_dictionary* sd = f.normal(w)->dict;
  EXPECT_EQ(pdf_object_dictionary::get_rect(sd, "BBox"), vl_float_rect(0, 100, 0, 20));
  // The field font is in the stream's resources.
  EXPECT_EQ(pdf_object_dictionary::get_dict(
                pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(sd, "Resources"), "Font"), "Helv"),
            f.helv);
}

TEST_F(widget_appearance_test, size_zero_takes_the_largest_automatic_size_that_fits) {
  form_fixture f;
  pdf_object_dictionary* w = f.widget("Tx", "t", vl_float_rect(0, 120, 0, 30));
  // Size 0 in the "DA" asks for an automatic size. The blue after it must survive into the stream,
  // which the last check looks for.
  f.set_da(w, "/Helv 0 Tf 0 0 1 rg");
  f.set_value(w, "A long value that needs a small size");
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
  const std::vector<op> ops = f.ops(w);
  const op* tf = find_op(ops, "Tf");
  ASSERT_NE(tf, nullptr);
  const float size = tf->num(1);
  // Stays -1 unless the written size is an entry of the table, so the next assertion rejects sizes
  // made up in between.
  int index = -1;
  for (int i = 0; i < pdf_vt::auto_font_size_count; ++i)
    if (std::fabs(pdf_vt_auto_font_sizes[i] - size) < 0.001f) index = i;
  ASSERT_GE(index, 0) << size;
  // The value's width at this size fits the 118-wide content box, at the next size it does not.
  pdf_font* font = pdf_font::create_standard_font("Helvetica");
  const std::string value = "A long value that needs a small size";
  float em = 0;
  // Sums the advances at size 1, so multiplying by a font size gives the line's width. The cast to
  // uint8_t keeps the char from becoming a negative code.
  for (char c : value) em += font->get_char_width(uint32_t(font->char_code_from_unicode(uint8_t(c)))) / 1000.0f;
  // The box is 120 - 2 = 118 wide; the extra 0.01 allows for float rounding.
  EXPECT_LE(em * size, 118.01f);
  // There has to be a larger entry, or the next check could not show that the chosen size is the
  // largest that fits.
  ASSERT_LT(index + 1, pdf_vt::auto_font_size_count);
  EXPECT_GT(em * pdf_vt_auto_font_sizes[index + 1], 118);
  EXPECT_NE(f.data(w).find("BT\n0 0 1.000000 rg\n"), std::string::npos);
}

TEST_F(widget_appearance_test, comb_password_and_overflow) {
  form_fixture f;
  // A width of 102 leaves 100 inside the border, so MaxLen 5 gives cells of exactly 20.
  pdf_object_dictionary* comb = f.widget("Tx", "comb", vl_float_rect(0, 102, 0, 20));
  (void)pdf_object_dictionary::set_at_integer(comb, "Ff", 0x1000000);
  (void)pdf_object_dictionary::set_at_integer(comb, "MaxLen", 5);
  f.set_value(comb, "nnn");
  ASSERT_TRUE(pdf_generate_widget_appearance(comb, &f.m.doc, nullptr));
  std::vector<op> ops = f.ops(comb);
  // One position per character written; the two unused cells add none.
  EXPECT_EQ(count_op(ops, "Td"), 3u);
  EXPECT_EQ(shown(ops), (std::vector<std::string>{"n", "n", "n"}));
  // Five cells over the 100-wide content box: each next (equally wide) char is 20 further right.
  ASSERT_NE(find_op(ops, "Td", 1), nullptr);
  // Td is relative to the position before, so the distance between neighbouring cells can be read
  // directly. It equals the cell width only because the characters are equally wide.
  EXPECT_NEAR(find_op(ops, "Td", 1)->num(0), 20, 0.01);
  EXPECT_NEAR(find_op(ops, "Td", 2)->num(0), 20, 0.01);

  pdf_object_dictionary* password = f.widget("Tx", "pw", vl_float_rect(0, 100, 0, 20));
  (void)pdf_object_dictionary::set_at_integer(password, "Ff", 0x2000);
  f.set_value(password, "secret");
  ASSERT_TRUE(pdf_generate_widget_appearance(password, &f.m.doc, nullptr));
  // Six letters become six asterisks in a single string, and none of the letters reaches the
  // stream.
  EXPECT_EQ(shown(f.ops(password)), std::vector<std::string>{"******"});

  // A value wider than the box is clipped to the content box.
  pdf_object_dictionary* wide = f.widget("Tx", "wide", vl_float_rect(0, 30, 0, 20));
  f.set_value(wide, "much too wide for this box");
  ASSERT_TRUE(pdf_generate_widget_appearance(wide, &f.m.doc, nullptr));
  // The clip is the rectangle less 1 on each side, 30 - 2 = 28 by 20 - 2 = 18. It has to stand
  // before BT so that it covers the text.
  EXPECT_NE(f.data(wide).find("q\n1.000000 1.000000 28.000000 18.000000 re\nW\nn\nBT\n"), std::string::npos)
      << f.data(wide);
}

TEST_F(widget_appearance_test, rotation_sets_matrix_and_box) {
  // A row holds the "R" entry and the matrix and box expected for a widget 100 wide and 20 high.
  struct row {
    int r;
    // The matrix puts the turned box back onto the upright rectangle. For 90, x becomes 100 - y
    // and y becomes x: the box corner (0, 0) lands on (100, 0) and (20, 100) on (0, 20).
    vl_matrix matrix;
    // A quarter turn swaps width and height, so the content is laid out in a box 20 wide and 100
    // high. An angle that is no multiple of 90 gives the identity matrix and an empty box.
    vl_float_rect bbox;
  } rows[] = {
      {0, vl_matrix(), vl_float_rect(0, 100, 0, 20)},
      {90, vl_matrix(0, 1, -1, 0, 100, 0), vl_float_rect(0, 20, 0, 100)},
      {180, vl_matrix(-1, 0, 0, -1, 100, 20), vl_float_rect(0, 100, 0, 20)},
      {270, vl_matrix(0, -1, 1, 0, 0, 20), vl_float_rect(0, 20, 0, 100)},
      {-90, vl_matrix(0, -1, 1, 0, 0, 20), vl_float_rect(0, 20, 0, 100)},  // the same turn as 270
      {450, vl_matrix(0, 1, -1, 0, 100, 0), vl_float_rect(0, 20, 0, 100)},
      {45, vl_matrix(), vl_float_rect(0, 0, 0, 0)},
  };
  for (const row& x : rows) {
    // A new form per row, so that no stream or "MK" entry from the row before is reused.
    form_fixture f;
    pdf_object_dictionary* w = f.widget("Tx", "t", vl_float_rect(0, 100, 0, 20));
    pdf_object_dictionary* mk = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_integer(mk, "R", x.r);
    (void)pdf_object_dictionary::set_at(w, "MK", mk);
    // Generation succeeds for a field with no value, and also for the angle of 45.
    ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
    pdf_object_dictionary* sd = f.normal(w)->dict;
    const vl_matrix m = pdf_object_dictionary::get_matrix(sd, "Matrix");
    EXPECT_TRUE(m.a == x.matrix.a && m.b == x.matrix.b && m.c == x.matrix.c && m.d == x.matrix.d &&
                m.e == x.matrix.e && m.f == x.matrix.f)
        << x.r;
    EXPECT_EQ(pdf_object_dictionary::get_rect(sd, "BBox"), x.bbox) << x.r;
  }
}

TEST_F(widget_appearance_test, beveled_border_frames_and_insets_by_twice_the_width) {
  form_fixture f;
  pdf_object_dictionary* w = f.widget("Tx", "t", vl_float_rect(0, 100, 0, 20));
  f.set_value(w, "x");
  // Width 1 with style "B" is drawn with twice that width, 2: half of it for the frame and half
  // for the bevel inside it.
  pdf_object_dictionary* bs = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_integer(bs, "W", 1);
  mem_form::set_name(bs, "S", "B");
  (void)pdf_object_dictionary::set_at(w, "BS", bs);
  pdf_object_dictionary* mk = pdf_new_dictionary();
  // One element makes the border gray and three make the background RGB, the same count rule as
  // for other colour arrays.
  pdf_object_array* bc = pdf_new_array();
  (void)pdf_object_array::add_number(bc, 0);
  (void)pdf_object_dictionary::set_at(mk, "BC", bc);
  pdf_object_array* bg = pdf_new_array();
  for (float c : {1.0f, 1.0f, 0.0f}) (void)pdf_object_array::add_number(bg, c);
  (void)pdf_object_dictionary::set_at(mk, "BG", bg);
  (void)pdf_object_dictionary::set_at(w, "MK", mk);
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
  const std::string text = f.data(w);
  // The stream must begin with the background. It is painted in its own q and Q, so its yellow
  // does not carry over to the border, whose white bevel follows.
  EXPECT_EQ(text.rfind("q\n1.000000 1.000000 0 rg\n0 0 100.000000 20.000000 re f\nQ\nq\n1.000000 g\n", 0), 0u)
      << text;
  // The frame is the ring between the full rectangle and one set in by 1, half the doubled width.
  // The bevel checked next therefore starts at 1.
  EXPECT_NE(text.find("0 g\n0 0 100.000000 20.000000 re\n1.000000 1.000000 98.000000 18.000000 re f*\n"),
            std::string::npos);
  EXPECT_NE(text.find("1.000000 1.000000 m\n1.000000 19.000000 l\n"), std::string::npos);
  const std::vector<op> ops = parse_ops(text);
  const op* td = find_op(ops, "Td");
  ASSERT_NE(td, nullptr);
  // The text starts behind the full doubled width, at 2 and not at 1.
  EXPECT_NEAR(td->num(0), 2, 0.01);
}

TEST_F(widget_appearance_test, combo_box_button_and_arrow) {
  struct row {
    vl_float_rect rect;
    // The arrow is left out when the button is too low for it, but the button's face is still
    // drawn.
    bool arrow;
    // The face is 13 wide and ends at the content box's right edge: 99 - 13 = 86. For the box 10
    // wide that is 9 - 13 = -4, so the button reaches past the left side.
    float face_left;
    // The text may use what lies left of the button: 86 - 1 = 85. In the narrow case this goes
    // negative, -4 - 1 = -5, and is written like that.
    float clip_width;
  } rows[] = {
      {vl_float_rect(0, 100, 0, 20), true, 86, 85},
      {vl_float_rect(0, 10, 0, 20), true, -4, -5},  // narrower than the button
      {vl_float_rect(0, 100, 0, 8), false, 86, 85},  // button 6 high
  };
  for (const row& x : rows) {
    form_fixture f;
    pdf_object_dictionary* w = f.widget("Ch", "c", x.rect);
    (void)pdf_object_dictionary::set_at_integer(w, "Ff", 0x20000);
    f.set_value(w, "Yes");
    ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
    const std::vector<op> ops = f.ops(w);
    // The button is as high as the content box, the rectangle less 1 at the top and 1 at the
    // bottom.
    const float h = x.rect.top - 2;
    EXPECT_EQ(shown(ops), std::vector<std::string>{"Yes"});
    const op* clip = find_op(ops, "re");  // the text clip comes first (no background)
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->num(0), 1, 0.001);
    EXPECT_NEAR(clip->num(2), x.clip_width, 0.001);
    bool face = false;
    // The face is looked for by its left edge, width and height among all rectangles, so the check
    // does not depend on how many others are written before it.
    for (const op& o : ops)
      if (o.name == "re" && o.args.size() == 4 && std::fabs(o.num(0) - x.face_left) < 0.001 &&
          std::fabs(o.num(2) - 13) < 0.001 && std::fabs(o.num(3) - h) < 0.001)
        face = true;
    EXPECT_TRUE(face) << f.data(w);
    EXPECT_NE(f.data(w).find("0.862745 0.862745 0.862745 rg\n"), std::string::npos);
    // The leading space is what tells the arrow's fill colour from the "0 g" of the text, which
    // has none. Changing the spacing in the writer would break this check.
    EXPECT_EQ(f.data(w).find("\n 0 g\n") != std::string::npos, x.arrow) << f.data(w);
  }
}

TEST_F(widget_appearance_test, list_box_rows_from_top_index_with_selection) {
  form_fixture f;
  // Content box 1..41 high: three 12-point rows fit from the top, the fourth starts below.
  pdf_object_dictionary* w = f.widget("Ch", "l", vl_float_rect(0, 100, 0, 42));
  pdf_object_array* opt = pdf_new_array();
  // Eight plain options take the indices 0 to 7, so the pair added below is option 8.
  for (const char* o : {"o0", "o1", "o2", "o3", "o4", "o5", "o6", "o7"}) (void)pdf_object_array::add_string(opt, b(o));
  pdf_object_array* pair = pdf_new_array();
  (void)pdf_object_array::add_string(pair, b("x"));
  (void)pdf_object_array::add_string(pair, b("shown"));
  (void)pdf_object_array::add_object(opt, pair);
  (void)pdf_object_dictionary::set_at(w, "Opt", opt);
  (void)pdf_object_dictionary::set_at_integer(w, "TI", 3);
  // The selection is given by option index, not by visible row: 4 is the second row shown when the
  // list starts at 3.
  pdf_object_array* sel = pdf_new_array();
  (void)pdf_object_array::add_integer(sel, 4);
  (void)pdf_object_dictionary::set_at(w, "I", sel);
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
  const std::string text = f.data(w);
  const std::vector<op> ops = parse_ops(text);
  const std::vector<std::string> rows = shown(ops);
  ASSERT_GE(rows.size(), 3u) << text;
  EXPECT_EQ(rows[0], "o3");
  EXPECT_EQ(rows[1], "o4");
  EXPECT_EQ(rows[2], "o5");
  // The box is 40 high for rows of 12, so a fourth row may be drawn in part but a fifth, which
  // would be "o7", may not.
  EXPECT_LE(rows.size(), 4u);
  EXPECT_EQ(text.find("(o7)"), std::string::npos);
  // The selected row's bar is painted in its own q and Q. The row's text then follows in a
  // separate text object in white, as the next check shows.
  EXPECT_NE(text.find("q\n0 0.200000 0.443137 rg\n"), std::string::npos);
  EXPECT_NE(text.find("Q\nBT\n1.000000 g\n"), std::string::npos);
  // The clip to the content box comes before all rows, because the last row may reach below it.
  EXPECT_EQ(text.rfind("/Tx BMC\nq\n1.000000 1.000000 98.000000 40.000000 re\nW\nn\n", 0), 0u) << text;

  // An option pair shows its second element.
  (void)pdf_object_dictionary::set_at_integer(w, "TI", 8);
  // Starting at option 8, the last one, leaves a single row. Its text must be "shown" and not the
  // export value "x". The stream was rewritten, so no earlier rows remain.
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
  EXPECT_EQ(shown(f.ops(w)), std::vector<std::string>{"shown"});
}

TEST_F(widget_appearance_test, shared_stream_is_replaced_only_with_a_form) {
  form_fixture f;
  pdf_object_dictionary* a = f.widget("Tx", "a", vl_float_rect(0, 100, 0, 20));
  pdf_object_dictionary* c = f.widget("Tx", "c", vl_float_rect(0, 100, 0, 20));
  f.set_value(a, "new");
  // The old stream holds a mere content comment, which makes it easy to see whether its data was
  // touched.
  pdf_object_stream* shared = pdf_new_stream(nullptr, 0, pdf_new_dictionary());
  shared->dict->parent = shared;
  ASSERT_TRUE(pdf_object_stream::set_data(shared, reinterpret_cast<const uint8_t*>("% old"), 5, false));
  (void)f.m.doc.add_indirect_object(shared);
  // Both widgets refer to the same object number, so writing into that stream for a would change
  // what c shows.
  for (pdf_object_dictionary* w : {a, c}) {
    pdf_object_dictionary* ap = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_reference(ap, "N", &f.m.doc, shared->objnum);
    (void)pdf_object_dictionary::set_at(w, "AP", ap);
  }
  pdf_interform form(&f.m.doc);
  // The form is passed because sharing is looked up through it; pdf_is_ap_stream_shared answers
  // false without one.
  ASSERT_TRUE(pdf_generate_widget_appearance(a, &f.m.doc, &form));
  EXPECT_NE(f.normal(a), shared);
  EXPECT_EQ(f.normal(c), shared);
  // Comparing the pointer alone would not show an overwrite in place, so the old data is checked
  // as well.
  EXPECT_EQ(f.data(c), "% old");
  EXPECT_EQ(shown(f.ops(a)), std::vector<std::string>{"new"});
  // Now unshared: regenerating a again writes into its own stream.
  pdf_object_stream* own = f.normal(a);
  ASSERT_TRUE(pdf_generate_widget_appearance(a, &f.m.doc, &form));
  // Once the stream belongs to a alone it is reused, so repeated updates do not add a new object
  // each time.
  EXPECT_EQ(f.normal(a), own);
}

TEST_F(widget_appearance_test, reviewer_checked_background_only_with_a_form) {
  form_fixture f;
  pdf_object_dictionary* w = f.widget("Tx", "t", vl_float_rect(0, 100, 0, 20));
  pdf_interform form(&f.m.doc);
  pdf_formcontrol* control = form.get_control(w);
  ASSERT_NE(control, nullptr);
  // The mark is set on the field with a user id, a name and a date. It is not part of the widget's
  // own colours: no "MK" is present here.
  control->get_field()->set_checked(true, w8("u1"), w8("User"), b("D:20260101000000Z"));
  // The highlight covers the full rectangle and is closed by Q, so the text colour that follows is
  // unaffected.
  const std::string yellow = "q\n1.000000 0.952941 0.482353 rg\n0 0 100.000000 20.000000 re f\nQ\n";
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, &form));
  EXPECT_EQ(f.data(w).rfind(yellow, 0), 0u) << f.data(w);
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
  // Without a form the mark is not looked up. The text colour is written with "g", so an "rg"
  // could only come from the highlight, and the earlier one must be gone too.
  EXPECT_EQ(f.data(w).find("rg\n"), std::string::npos) << f.data(w);
}

TEST_F(widget_appearance_test, missing_resource_font_becomes_helvetica_in_acroform_dr) {
  form_fixture f;
  pdf_object_dictionary* w = f.widget("Tx", "t", vl_float_rect(0, 100, 0, 20));
  // In a PDF name "#20" stands for a space, so the resource key to look for is "Fx A".
  f.set_da(w, "/Fx#20A 10 Tf");
  f.set_value(w, "v");
  // The widget's own DR lacks the name too: the AcroForm's is tried next and gets it.
  pdf_object_dictionary* own_dr = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(own_dr, "Font", pdf_new_dictionary());
  (void)pdf_object_dictionary::set_at(w, "DR", own_dr);
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
  pdf_object_dictionary* fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(f.m.acroform, "DR"), "Font");
  pdf_object_dictionary* added = pdf_object_dictionary::get_dict(fonts, "Fx A");
  ASSERT_NE(added, nullptr);
  // An object number shows that the font was added as an indirect object, so streams can refer to
  // the same one.
  EXPECT_NE(added->objnum, 0u);
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(added, "BaseFont")), "Helvetica");
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(added, "Encoding")), "WinAnsiEncoding");
  // The widget's own "DR" stays as it was; the new font is entered in one place only, the
  // AcroForm's.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(pdf_object_dictionary::get_dict(own_dr, "Font"), "Fx A"));
  // The content names it in name syntax.
  EXPECT_NE(f.data(w).find("/Fx#20A 10.000000 Tf\n"), std::string::npos) << f.data(w);
}

TEST_F(widget_appearance_test, buttons_and_failures_write_nothing) {
  form_fixture f;
  // The field type and state stand on the group, and the kid has neither, so both have to be
  // inherited.
  pdf_object_dictionary* group = f.m.node(nullptr, "g");
  mem_form::set_name(group, "FT", "Btn");
  mem_form::set_name(group, "AS", "On");
  pdf_object_dictionary* kid = f.m.node(group, nullptr, true);
  // False here means that no appearance was drawn. The kid still receives the inherited state "On"
  // as its own "AS".
  EXPECT_FALSE(pdf_generate_widget_appearance(kid, &f.m.doc, nullptr));
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(kid, "AS")), "On");
  pdf_object_dictionary* push_group = f.m.node(nullptr, "p");
  mem_form::set_name(push_group, "FT", "Btn");
  mem_form::set_name(push_group, "AS", "On");
  (void)pdf_object_dictionary::set_at_integer(push_group, "Ff", 0x10000);
  pdf_object_dictionary* push = f.m.node(push_group, nullptr, true);
  EXPECT_FALSE(pdf_generate_widget_appearance(push, &f.m.doc, nullptr));
  // For a push button no state is handed down, so the kid gets no "AS" at all.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(push, "AS"));

  struct row {
    const char* what;
    // Changes the finished fixture so that generation must fail. The lambdas capture nothing,
    // which lets them convert to this plain function pointer.
    void (*spoil)(form_fixture&, pdf_object_dictionary*);
  } rows[] = {
      {"not a widget", [](form_fixture&, pdf_object_dictionary* w) { mem_form::set_name(w, "Subtype", "Link"); }},
      {"signature", [](form_fixture&, pdf_object_dictionary* w) { mem_form::set_name(w, "FT", "Sig"); }},
      {"no DA", [](form_fixture& f, pdf_object_dictionary*) { (void)pdf_object_dictionary::remove_at(f.m.acroform, "DA"); }},
      // A font name without its operator names no font, however short the text.
      {"DA without Tf", [](form_fixture&, pdf_object_dictionary* w) { form_fixture::set_da(w, "/Helv 12 0 g"); }},
      {"short DA without Tf", [](form_fixture&, pdf_object_dictionary* w) { form_fixture::set_da(w, "/H"); }},
      {"no AcroForm",
       [](form_fixture& f, pdf_object_dictionary*) { (void)pdf_object_dictionary::remove_at(f.m.doc.get_root(), "AcroForm"); }},
  };
  for (const row& r : rows) {
    // A new fixture per row keeps one row's damage from hiding in the result of the next.
    form_fixture g;
    pdf_object_dictionary* w = g.widget("Tx", "t", vl_float_rect(0, 100, 0, 20));
    r.spoil(g, w);
    EXPECT_FALSE(pdf_generate_widget_appearance(w, &g.m.doc, nullptr)) << r.what;
    // A failure must be found before the widget is changed: no empty "AP" may be left behind.
    EXPECT_FALSE(pdf_object_dictionary::key_exist(w, "AP")) << r.what;
  }
}

TEST_F(widget_appearance_test, field_update_regenerates_its_widgets) {
  form_fixture f;
  pdf_object_dictionary* parent = f.m.node(nullptr, "name");
  mem_form::set_name(parent, "FT", "Tx");
  (void)pdf_object_dictionary::set_at_string(parent, "V", b("Ann"));
  // Two unnamed kids of one named parent are two widgets of a single field, with type and value
  // inherited from the parent.
  pdf_object_dictionary* w1 = f.m.node(parent, nullptr, true);
  pdf_object_dictionary* w2 = f.m.node(parent, nullptr, true);
  pdf_interform form(&f.m.doc);
  pdf_formfield* field = form.get_field(0);
  ASSERT_NE(field, nullptr);
  // Appearances are generated by field changes only while this is switched on.
  form.set_generate_appearances(true);
  EXPECT_TRUE(field->update_appearances());
  EXPECT_EQ(shown(f.ops(w1)), std::vector<std::string>{"Ann"});
  EXPECT_EQ(shown(f.ops(w2)), std::vector<std::string>{"Ann"});
  // The same text is drawn twice, but into separate streams, as each widget needs a box of its
  // own.
  EXPECT_NE(f.normal(w1), f.normal(w2));
  EXPECT_FALSE(field->is_appearance_stale());
  EXPECT_FALSE(pdf_object_dictionary::key_exist(f.m.acroform, "NeedAppearances"));
  // A DA that names no font: the widgets keep their old streams, the field
  // says so, and viewers are told to draw the value themselves.
  (void)pdf_object_dictionary::set_at_string(f.m.acroform, "DA", b("0 g"));
  // The value is stored even though nothing can be drawn for it, and the return value reports the
  // difference instead of an outright failure.
  EXPECT_EQ(field->set_value(w(u"Bob"), false, false, false), pdf_formfield::set_done_appearance_stale);
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(parent, "V")), "Bob");
  // The widget keeps "Ann" while "V" already says "Bob". That mismatch is why the field is marked
  // stale and "NeedAppearances" is set.
  EXPECT_EQ(shown(f.ops(w1)), std::vector<std::string>{"Ann"});
  EXPECT_TRUE(field->is_appearance_stale());
  EXPECT_EQ(pdf_object_dictionary::get_integer(f.m.acroform, "NeedAppearances"), 1);
  (void)pdf_object_dictionary::set_at_string(f.m.acroform, "DA", b("/Helv 12 Tf 0 g"));
  // With a usable "DA" again, the next successful change redraws the widgets and clears the stale
  // mark.
  EXPECT_EQ(field->set_value(w(u"Cy"), false, false, false), pdf_formfield::set_done);
  EXPECT_FALSE(field->is_appearance_stale());
  EXPECT_EQ(shown(f.ops(w1)), std::vector<std::string>{"Cy"});
}

// Several top-level dictionaries of one full name (one widget each) are one
// field: a value reaches every dictionary and every widget shows it.
TEST_F(widget_appearance_test, a_field_of_several_dictionaries_shows_its_value_in_every_widget) {
  form_fixture f;
  pdf_object_dictionary* copies[3];
  for (int i = 0; i < 3; ++i) {
    // Steps of 30 with a height of 20 keep the three rectangles apart.
    copies[i] = f.widget("Tx", "Comment", vl_float_rect(0, 100, 30.0f * i, 30.0f * i + 20));
    f.set_value(copies[i], "old");
  }
  pdf_interform form(&f.m.doc);
  form.set_generate_appearances(true);
  // Fields are grouped by full name, so three dictionaries give one field with three controls, not
  // three fields.
  ASSERT_EQ(form.count_fields(), 1);
  pdf_formfield* field = form.get_field(0);
  ASSERT_EQ(field->count_controls(), 3);
  EXPECT_EQ(field->set_value(w(u"Test 123"), false, false, false), pdf_formfield::set_done);
  for (pdf_object_dictionary* copy : copies) {
    EXPECT_EQ(bytes(pdf_object_dictionary::get_string(copy, "V")), "Test 123");
    EXPECT_EQ(shown(f.ops(copy)), std::vector<std::string>{"Test 123"});
  }
  vl_widestring value;
  field->get_value(value, false);
  EXPECT_EQ(u8(value), "Test 123");
  // A file whose copies disagree: a refresh draws the field's value in all.
  f.set_value(copies[2], "stray");
  EXPECT_TRUE(field->update_appearances());
  EXPECT_EQ(shown(f.ops(copies[2])), std::vector<std::string>{"Test 123"});
  // A reset and a combo selection reach them too.
  (void)pdf_object_dictionary::set_at_string(copies[0], "DV", b("start"));
  // Only the first copy was given a default. The reset must use it as the value of all copies and
  // also write it as their "DV".
  EXPECT_TRUE(field->reset_field());
  for (pdf_object_dictionary* copy : copies) {
    EXPECT_EQ(bytes(pdf_object_dictionary::get_string(copy, "V")), "start");
    EXPECT_EQ(bytes(pdf_object_dictionary::get_string(copy, "DV")), "start");
  }
}

// pdf-lib writes forms without "DR": the DA's font becomes a Helvetica of a
// new "DR", and every kind of field shows its new value.
TEST_F(widget_appearance_test, form_without_default_resources_gets_helvetica) {
  form_fixture f;
  (void)pdf_object_dictionary::remove_at(f.m.acroform, "DR");
  (void)pdf_object_dictionary::set_at_string(f.m.acroform, "DA", b("/Helv 0 Tf 0 g"));
  struct row {
    const char* ft;
    // The field flags choose the case: comb, multiline, password or combo box; 0 is a plain text
    // field or a list box.
    uint32_t flags;
    const char* value;
    // One string that must be among those shown. In the comb row it is "1", because the five
    // digits are written one by one.
    const char* expected;
  } rows[] = {{"Tx", 0, "plain", "plain"},
              {"Tx", 0x1000000, "12345", "1"},
              {"Tx", 0x1000, "two words", "two words"},
              {"Tx", 0x2000, "secret", "******"},
              {"Ch", 0x20000, "b", "b"},
              {"Ch", 0, "b", "b"}};  // a list box shows its options, "b" selected
  std::vector<pdf_object_dictionary*> widgets;
  for (const row& r : rows) {
    // Numbered names keep the six fields apart; equal names would make them one field.
    pdf_object_dictionary* wd = f.widget(r.ft, ("f" + std::to_string(widgets.size())).c_str(),
                                         vl_float_rect(0, 150, 0, 40));
    (void)pdf_object_dictionary::set_at_integer(wd, "Ff", int32_t(r.flags));
    // A comb needs MaxLen to know its number of cells: five digits here fill five cells.
    if (r.flags & 0x1000000) (void)pdf_object_dictionary::set_at_integer(wd, "MaxLen", 5);
    if (std::string(r.ft) == "Ch") {
      pdf_object_array* opt = pdf_new_array();
      (void)pdf_object_array::add_string(opt, b("a"));
      (void)pdf_object_array::add_string(opt, b("b"));
      (void)pdf_object_dictionary::set_at(wd, "Opt", opt);
    }
    widgets.push_back(wd);
  }
  // The form is built once all widgets are in the document, so that it finds them.
  pdf_interform form(&f.m.doc);
  form.set_generate_appearances(true);
  for (size_t i = 0; i < widgets.size(); ++i) {
    // The lookup goes by dictionary, so the test doesn't rely on the order in which the form lists
    // its fields.
    pdf_formfield* field = form.get_field_by_dict(widgets[i]);
    ASSERT_NE(field, nullptr) << i;
    EXPECT_EQ(field->set_value(w8(rows[i].value), false, false, false), pdf_formfield::set_done) << i;
    const std::vector<std::string> texts = shown(f.ops(widgets[i]));
    // The whole list is searched because a list box also shows its unselected option "a".
    EXPECT_NE(std::find(texts.begin(), texts.end(), rows[i].expected), texts.end()) << i;
  }
  pdf_object_dictionary* helv =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(f.m.acroform, "DR"), "Font"), "Helv");
  ASSERT_NE(helv, nullptr);
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(helv, "BaseFont")), "Helvetica");
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(helv, "Encoding")), "WinAnsiEncoding");
  // All six streams must refer to the same dictionary: the first generation creates the font and
  // the others find it, instead of adding a Helvetica each.
  for (pdf_object_dictionary* wd : widgets) {
    pdf_object_dictionary* fonts =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(f.normal(wd)->dict, "Resources"), "Font");
    EXPECT_EQ(pdf_object_dictionary::get_dict(fonts, "Helv"), helv);
  }
}

// A stream whose old resources keep a symbol font under the DA's name gets
// the "DR" font under that name, in resources of its own.
TEST_F(widget_appearance_test, regenerated_stream_names_the_font_it_draws_with) {
  form_fixture f;
  pdf_object_dictionary* wd = f.widget("Tx", "t", vl_float_rect(0, 100, 0, 20));
  f.set_da(wd, "/Helv 10 Tf 0 g");
  f.set_value(wd, "Hello");
  // The stale state to repair: the old stream calls a symbol font "Helv", the very name the "DA"
  // uses for Helvetica.
  pdf_object_dictionary* symbol = add_symbol_font(f.m.doc);
  // Old resources shared with another stream, as an indirect object.
  pdf_object_dictionary* old_fonts = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(old_fonts, "Helv", &f.m.doc, symbol->objnum);
  // Being indirect, these resources may be in use by other streams, so correcting the entry in
  // place would change the font there.
  pdf_object_dictionary* old_resources = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(old_resources, "Font", old_fonts);
  (void)f.m.doc.add_indirect_object(old_resources);
  pdf_object_dictionary* sd = pdf_new_dictionary();
  pdf_object_stream* old = pdf_new_stream(nullptr, 0, sd);
  sd->parent = old;
  (void)pdf_object_dictionary::set_at_reference(sd, "Resources", &f.m.doc, old_resources->objnum);
  (void)f.m.doc.add_indirect_object(old);
  pdf_object_dictionary* ap = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(ap, "N", &f.m.doc, old->objnum);
  (void)pdf_object_dictionary::set_at(wd, "AP", ap);

  ASSERT_TRUE(pdf_generate_widget_appearance(wd, &f.m.doc, nullptr));
  pdf_object_dictionary* fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(f.normal(wd)->dict, "Resources"), "Font");
  // The text's bytes are coded for the "DR" font, so the name in the stream has to lead to that
  // font. With the symbol font a viewer would draw other glyphs.
  EXPECT_EQ(pdf_object_dictionary::get_dict(fonts, "Helv"), f.helv);
  EXPECT_EQ(pdf_object_dictionary::get_dict(old_fonts, "Helv"), symbol) << "the shared resources keep theirs";
  EXPECT_EQ(shown(f.ops(wd)), std::vector<std::string>{"Hello"});
}

// Greek in a WinAnsi Helvetica: the text and combo fields draw it in a form
// font of the Greek charset (added to "DR"), not as nothing.
TEST_F(widget_appearance_test, characters_the_da_font_lacks_use_a_form_font_of_their_charset) {
  for (const char* ft : {"Tx", "Ch"}) {
    form_fixture f;
    // Not called w as elsewhere, because that would hide the function w() that is used for the
    // Greek text below.
    pdf_object_dictionary* wd = f.widget(ft, "country", vl_float_rect(0, 150, 0, 24));
    if (std::string(ft) == "Ch") (void)pdf_object_dictionary::set_at_integer(wd, "Ff", 0x20000);
    pdf_interform form(&f.m.doc);
    form.set_generate_appearances(true);
    pdf_formfield* field = form.get_field(0);
    // The result must be set_done: a value outside the "DA" font's charset counts as fully drawn,
    // not as stale.
    ASSERT_EQ(field->set_value(w(u"Ελλάδα"), false, false, false), pdf_formfield::set_done) << ft;
    const std::vector<op> ops = f.ops(wd);
    const op* tf = find_op(ops, "Tf");
    ASSERT_NE(tf, nullptr) << ft;
    ASSERT_FALSE(tf->args.empty());
    // Takes the slash off, leaving the key under which the font was entered.
    const std::string name = tf->args[0].substr(1);
    EXPECT_NE(name, "Helv") << ft;
    pdf_object_dictionary* fonts =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(f.m.acroform, "DR"), "Font");
    pdf_object_dictionary* greek = pdf_object_dictionary::get_dict(fonts, name.c_str());
    ASSERT_NE(greek, nullptr) << ft << " " << name;
    pdf_object_dictionary* own =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(f.normal(wd)->dict, "Resources"), "Font");
    // The stream and the AcroForm's "DR" must share one dictionary, so the name means the same
    // font in both.
    EXPECT_EQ(pdf_object_dictionary::get_dict(own, name.c_str()), greek);
    pdf_font* font = f.m.doc.load_font(greek);
    ASSERT_NE(font, nullptr);
    // A result of -1 would mean that the font has no code for the letter. All six letters must
    // have one, accented ones included.
    for (char16_t ch : std::u16string(u"Ελλάδα")) EXPECT_NE(font->char_code_from_unicode(ch), -1) << ft;
    EXPECT_FALSE(shown(ops).empty());
  }
}

// A combo box shows the display text of the option its value exports.
TEST_F(widget_appearance_test, combo_box_shows_the_display_text_of_its_option) {
  // "F" is the export value of a pair and shows its second element. "X" matches no option and
  // "plain" is an option without a pair, so both are shown as they are.
  for (const auto& [value, expected] : {std::pair{"F", "Franc"}, std::pair{"X", "X"}, std::pair{"plain", "plain"}}) {
    form_fixture f;
    pdf_object_dictionary* wd = f.widget("Ch", "currency", vl_float_rect(0, 120, 0, 20));
    (void)pdf_object_dictionary::set_at_integer(wd, "Ff", 0x20000);
    pdf_object_array* opt = pdf_new_array();
    pdf_object_array* pair = pdf_new_array();
    (void)pdf_object_array::add_string(pair, b("F"));
    (void)pdf_object_array::add_string(pair, b("Franc"));
    (void)pdf_object_array::add_object(opt, pair);
    (void)pdf_object_array::add_string(opt, b("plain"));
    (void)pdf_object_dictionary::set_at(wd, "Opt", opt);
    f.set_value(wd, value);
    ASSERT_TRUE(pdf_generate_widget_appearance(wd, &f.m.doc, nullptr)) << value;
    EXPECT_EQ(shown(f.ops(wd)), std::vector<std::string>{expected}) << value;
  }
}

// Every allocation of a generation failing in turn: no crash, and nothing
// is left behind once the document is gone.
class widget_appearance_memory_test : public vl_counted_engine_test {
 protected:
  // This fixture does not go through vl_engine_startup, so it registers the codec, font, image and
  // render hooks itself before the base class sets up the counted engine.
  void SetUp() override {
    vl_codec_register_hooks();
    vl_font_register_hooks();
    pdf_image_install_hooks();
    vl_render_register_color_hooks();
    vl_render_register_content_hooks();
    vl_render_register_font_ops();
    vl_counted_engine_test::SetUp();
  }
};

TEST_F(widget_appearance_memory_test, failed_allocations_leave_no_blocks) {
  // Builds a document, generates three widgets with a failure fail_at allocations into the
  // generation, and returns how many succeeded. The document and form are locals, so they are gone
  // before the caller counts blocks.
  auto run = [&](long fail_at) {
    form_fixture f;
    pdf_object_dictionary* text = f.widget("Tx", "t", vl_float_rect(0, 100, 0, 20));
    f.set_value(text, "abc");
    pdf_object_dictionary* combo = f.widget("Ch", "c", vl_float_rect(0, 100, 0, 20));
    (void)pdf_object_dictionary::set_at_integer(combo, "Ff", 0x20000);
    f.set_value(combo, "x");
    pdf_object_dictionary* list = f.widget("Ch", "l", vl_float_rect(0, 100, 0, 40));
    pdf_object_array* opt = pdf_new_array();
    (void)pdf_object_array::add_string(opt, b("one"));
    (void)pdf_object_array::add_string(opt, b("two"));
    (void)pdf_object_dictionary::set_at(list, "Opt", opt);
    // A font name no resource has, so the failures also hit the path that adds a Helvetica to
    // "DR".
    f.set_da(list, "/Missing 9 Tf");
    pdf_interform form(&f.m.doc);
    // The limit is absolute, so the allocations made so far are added. Setting it only now keeps
    // the failure out of building the fixture and the form. A negative fail_at switches the
    // injection off.
    memory->fail_after = fail_at < 0 ? -1 : memory->allocations + fail_at;
    int written = 0;
    for (pdf_object_dictionary* w : {text, combo, list}) written += pdf_generate_widget_appearance(w, &f.m.doc, &form);
    // Switched off before the locals are destroyed, so that cleaning up does not run into the
    // injected failure.
    memory->fail_after = -1;
    return written;
  };
  ASSERT_EQ(run(-1), 3);  // warms the process-wide standard fonts
  // Taken after the first run, since the standard fonts created there outlive the document and
  // would otherwise look like a leak.
  const long baseline = memory->live_blocks;
  // The failure moves on by one allocation per run: 0 hits the first one of the generation, 1 the
  // next, and so on.
  for (long n = 0; n < 400; ++n) {
    const int written = run(n);
    EXPECT_EQ(memory->live_blocks, baseline) << n;
    // Losing the very first allocation must cost at least one widget; a result of 3 would mean
    // that the injection does not work.
    if (n == 0) {
      EXPECT_LT(written, 3);
    }
    // All three widgets written means that the failure no longer harms the generation, so later
    // positions are not tried.
    if (written == 3) {
      EXPECT_GT(n, 10);  // the injection reached well into the generation
      break;
    }
  }
}

// The saved file passes qpdf; pdftoppm and our renderer draw the generated
// appearance alike inside the widget's rectangle.
TEST_F(widget_appearance_test, saved_appearances_pass_outside_readers) {
  form_fixture f;
  pdf_object_dictionary* page = f.m.doc.create_new_page(0);
  ASSERT_NE(page, nullptr);
  (void)pdf_object_dictionary::set_at_rect(page, "MediaBox", vl_float_rect(0, 200, 0, 60));
  // The widget takes the rows 15 to 45 of a page 60 high. It lies equally far from top and bottom,
  // so the same row range holds when counted from the top.
  pdf_object_dictionary* w = f.widget("Tx", "name", vl_float_rect(10, 190, 15, 45));
  f.set_da(w, "/Helv 16 Tf 0 0 1 rg");
  f.set_value(w, "Hello 123");
  pdf_object_dictionary* mk = pdf_new_dictionary();
  pdf_object_array* bc = pdf_new_array();
  (void)pdf_object_array::add_number(bc, 0);
  (void)pdf_object_dictionary::set_at(mk, "BC", bc);
  (void)pdf_object_dictionary::set_at(w, "MK", mk);
  (void)pdf_object_dictionary::set_at_reference(w, "P", &f.m.doc, page->objnum);
  // The readers find the widget through the page's annotation list, so the reference is needed
  // besides the "P" entry.
  pdf_object_array* annots = pdf_new_array();
  (void)pdf_object_array::add_reference(annots, &f.m.doc, w->objnum);
  (void)pdf_object_dictionary::set_at(page, "Annots", annots);
  ASSERT_TRUE(pdf_generate_widget_appearance(w, &f.m.doc, nullptr));
  auto saved = writertest::save(&f.m.doc, 0);
  ASSERT_TRUE(saved);
  const std::string pdf = pdftest::temp_path("f1_widget_ap.pdf");
  pdftest::write_file(pdf, *saved);
  // The syntax check is made only where qpdf is installed; the rest of the test doesn't depend on
  // it.
  if (pdftest::have_tool("qpdf")) {
    EXPECT_TRUE(pdftest::run("qpdf --check '" + pdf + "' >/dev/null 2>&1"));
  }

  // Ours: the reopened file's page annotations onto white at 72 dpi.
  vl_dib bitmap;
  // Works from the saved bytes, not from the document in memory, so mistakes in saving show up
  // too.
  ASSERT_TRUE(draw_first_page_annotations(*saved, 200, 60, bitmap));

  // Ink of the text (blue, well away from the black frame) inside the content box.
  auto text_ink = [](auto pixel) {
    int n = 0;
    // The area starts 4 pixels in from the sides and 2 from the top and bottom of the widget,
    // which keeps the black frame out.
    for (int y = 17; y < 43; ++y)
      for (int x = 14; x < 186; ++x) {
        const uint32_t p = pixel(x, y);
        // Pixels are 0xRRGGBB. High blue with low red counts: white fails on red and black on
        // blue, so only clearly blue text pixels remain.
        n += (p & 0xFF) > 128 && (p >> 16 & 0xFF) < 128;
      }
    return n;
  };
  const int our_ink = text_ink([&](int x, int y) { return bitmap.get_pixel(x, y) & 0xFFFFFF; });
  EXPECT_GT(our_ink, 100);
  // The file is removed here because the next macro can end the test when the tool is missing,
  // before the removal further down is reached.
  if (!vl_test::tool_installed("pdftoppm")) std::remove(pdf.c_str());
  VL_REQUIRE_TOOL("pdftoppm");
  const std::string base = pdftest::temp_path("f1_widget_ap");
  // At 72 dpi one point is one pixel, which gives the 200 by 60 image asserted below. With
  // -singlefile the output name has no page number, so it is simply the base name with ".ppm".
  ASSERT_TRUE(pdftest::run("pdftoppm -r 72 -singlefile '" + pdf + "' '" + base + "' 2>/dev/null"));
  int pw = 0, ph = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(vl_read_ppm(base + ".ppm", pw, ph, rgb));
  std::remove((base + ".ppm").c_str());
  std::remove(pdf.c_str());
  ASSERT_EQ(pw, 200);
  ASSERT_EQ(ph, 60);
  auto theirs = [&](int x, int y) {
    // Three bytes per pixel in rows of 200, which is valid only because the size was asserted
    // first.
    const uint8_t* q = &rgb[(size_t(y) * 200 + x) * 3];
    return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
  };
  const int their_ink = text_ink(theirs);
  EXPECT_GT(their_ink, 100);
  // Renderers smooth glyph edges differently, so the amount of ink may differ by a quarter.
  EXPECT_NEAR(our_ink, their_ink, their_ink * 0.25) << "ours " << our_ink << " pdftoppm " << their_ink;
  // Within the widget rectangle (device rows 15..45 from the top) pixels agree.
  long total = 0;
  int near = 0, count = 0;
  // Covers 180 by 30 pixels, so count ends at 5400. The frame is included this time.
  for (int y = 15; y < 45; ++y)
    for (int x = 10; x < 190; ++x, ++count) {
      const uint32_t p = bitmap.get_pixel(x, y), q = theirs(x, y);
      int worst = 0;
      // Compares blue, green and red in turn; the top byte of our pixel is never looked at, so it
      // needs no mask.
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF));
        total += d;
        worst = std::max(worst, d);
      }
      // A pixel agrees when its worst channel is off by at most 48 of 255.
      near += worst <= 48;
    }
  // The mean difference per channel, over 5400 * 3 values. This limit catches a small shift of
  // everything, which the count of agreeing pixels would miss.
  EXPECT_LE(double(total) / (count * 3.0), 12.0);
  // Up to 7 percent may disagree, 378 of the 5400 pixels, which leaves room for glyph edges but
  // not for missing or misplaced text.
  EXPECT_GE(double(near) / count, 0.93);
}

}  // namespace
