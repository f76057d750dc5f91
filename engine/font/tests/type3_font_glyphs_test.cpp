// Type3 fonts: widths and boxes in text space through "FontMatrix", glyph
// records made by parsing procedures (here with a small content double that
// understands numbers, "d0", "d1", a filling operator and Type3 text), the
// nesting limit and the Unicode values of "Differences" names.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "engine/font/pdf_font_type3.h"
#include "engine/font/tests/pdf_font_test_support.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_stream_acc.h"

using namespace pdf_font_test;

namespace {

// Parse state behind the opaque pdf_content_parser pointer. The start hook allocates it, the
// continue hook runs it, and the destroy hook deletes it. The engine may reach it only through the
// hooks, since the memory is no real parser.
struct fake_parser {
  pdf_form_xobject* form;
  int32_t level;
  bool done = false;
};
// Stands in a form's object list as a pdf_pageobject. Only the box and destroy hooks know its real
// type, so both must be installed while such objects exist.
struct fake_object {
  vl_float_rect box;
};

// Borrowed from the running test. While it is null, "show" does nothing.
pdf_type3_font* g_font = nullptr;
std::vector<std::pair<int32_t, bool>> g_shown;  // level asked, record given

// Interprets the whole stream in a single call: words are split at white space, numbers pile up as
// operands, and another word acts on them and then clears them.
void run(fake_parser* p) {
  pdf_stream_acc acc;
  acc.load_all_data(p->form->form_stream);
  std::string text(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
  std::istringstream in(text);
  std::vector<float> stack;
  std::string word;
  while (in >> word) {
    // Asked again for each word, because "show" may have loaded another glyph in between. Without
    // a current glyph, "d0" and "d1" have no effect.
    pdf_type3_char* glyph = pdf_type3_current_glyph();
    if (word == "d0" && stack.size() >= 2 && glyph) {
      glyph->set_d0(stack[stack.size() - 2], stack.back());
    } else if (word == "d1" && stack.size() >= 6 && glyph) {
      const float* v = &stack[stack.size() - 6];
      glyph->set_d1(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else if (word == "fill" && stack.size() >= 4) {
      const float* v = &stack[stack.size() - 4];
      // The operands come as left, bottom, right, top, but the constructor takes left, right,
      // bottom, top, hence the swapped middle indexes. "100 0 300 500 fill" gives a box from 100
      // to 300 across and from 0 to 500 up.
      auto* object = new fake_object{vl_float_rect(v[0], v[2], v[1], v[3])};
      // The list holds the object from here on; it is freed through the pageobject_destroy hook.
      p->form->objects.add_tail(object);
    } else if (word == "show") {
      if (g_font && !stack.empty()) {
        // Passes on the level this procedure runs at, which is how the font can count nesting. The
        // call may re-enter run for the shown glyph before it returns.
        pdf_type3_char* shown = g_font->load_char(static_cast<uint32_t>(stack.back()), p->level);
        // Recorded after the nested load has returned, so the deepest request comes first in the
        // list.
        g_shown.push_back({p->level, shown != nullptr});
      }
    } else if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) {
      stack.push_back(std::stof(word));
      // Skips the clearing below, which would otherwise drop the operand just pushed.
      continue;
    }
    // Unknown words clear the operands too, so leftovers never reach a later operator.
    stack.clear();
  }
  // The state hook reports this as done, which tells the engine to stop continuing the parse.
  p->done = true;
}

// Replaces the global content hooks with the small interpreter above for the length of one test.
// Fonts are locals of the test bodies, so their forms and drawn objects are gone before TearDown
// clears the destroy hooks.
class type3_font_test : public font_test {
 protected:
  void SetUp() override {
    font_test::SetUp();
    pdf_doc_hooks& hooks = pdf_get_doc_hooks();
    hooks.content_start_form = [](pdf_form_xobject* form, pdf_graphic_states*, const vl_matrix*, int32_t,
                                  int32_t level) {
      return reinterpret_cast<pdf_content_parser*>(new fake_parser{form, level});
    };
    hooks.content_continue = [](pdf_content_parser* p) { run(reinterpret_cast<fake_parser*>(p)); };
    hooks.content_get_state = [](const pdf_content_parser* p) {
      return reinterpret_cast<const fake_parser*>(p)->done ? pdf_content_parser_done : pdf_content_parser_parsing;
    };
    hooks.content_destroy = [](pdf_content_parser* p) { delete reinterpret_cast<fake_parser*>(p); };
    hooks.pageobject_destroy = [](pdf_pageobject* o) { delete reinterpret_cast<fake_object*>(o); };
    hooks.pageobject_get_box = [](const pdf_pageobject* o) { return reinterpret_cast<const fake_object*>(o)->box; };
    // The list is global and would otherwise still hold the requests of an earlier test.
    g_shown.clear();
  }
  void TearDown() override {
    // The font it pointed to died with the test body.
    g_font = nullptr;
    pdf_doc_hooks& hooks = pdf_get_doc_hooks();
    hooks.content_start_form = nullptr;
    hooks.content_continue = nullptr;
    hooks.content_get_state = nullptr;
    hooks.content_destroy = nullptr;
    hooks.pageobject_destroy = nullptr;
    hooks.pageobject_get_box = nullptr;
    font_test::TearDown();
  }

  // A Type3 font of the dictionary text with procedures by glyph name.
  std::unique_ptr<loaded> make(const std::string& dict, const std::vector<std::pair<std::string, std::string>>& procs) {
    auto f = std::make_unique<loaded>();
    f->dict = parse_dict(dict);
    EXPECT_NE(f->dict, nullptr);
    // The dictionary must exist before procedures are put under its path. Fonts made without
    // procedures get an empty one.
    if (!pdf_object_dictionary::key_exist(f->dict, "CharProcs")) {
      EXPECT_TRUE(pdf_object_dictionary::set_at(f->dict, "CharProcs", pdf_new_dictionary()));
    }
    for (auto& [name, content] : procs) put(f->dict, "CharProcs/" + name, make_stream(content));
    f->font = pdf_font::create_from_dict(nullptr, f->dict);
    EXPECT_NE(f->font, nullptr);
    return f;
  }
  // Unchecked cast: it holds only for dictionaries whose Subtype is Type3, as in the fonts made
  // here.
  static pdf_type3_font* t3(const std::unique_ptr<loaded>& f) { return static_cast<pdf_type3_font*>(f->font); }
};

// Left open on purpose: a test appends its own keys and the closing ">>". A text ending in ">>>>"
// closes "Encoding" first and then the font.
const std::string k_base =
    "<</Type/Font/Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]/FontBBox[0 -200 1000 900]";

TEST_F(type3_font_test, widths_through_the_font_matrix) {
  auto f = make(k_base + "/FirstChar 65/Widths[500 250.4]/Encoding<</Differences[65/A/B]>>>>", {});
  ASSERT_NE(f->font, nullptr);
  EXPECT_EQ(f->font->get_type(), PDF_FONT_TYPE3);
  EXPECT_EQ(f->font->get_char_width(65), 500);
  // Widths are whole thousandths of text space: 250.4 * 0.001 * 1000 is 250.4, kept as 250.
  EXPECT_EQ(f->font->get_char_width(66), 250);
  EXPECT_EQ(f->font->get_char_width(67), 0);  // no procedure either
  vl_rect box = f->font->get_font_box();
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, -200);
  EXPECT_EQ(box.right, 1000);
  EXPECT_EQ(box.top, 900);

  // "FirstChar" 250 keeps 6 of 10 widths; a negative one skips the codes below 0.
  auto tail = make(k_base + "/FirstChar 250/Widths[1 2 3 4 5 6 7 8 9 10]>>", {});
  // Codes end at 255, so 250 to 255 take the widths 1 to 6 and the last four are dropped.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(t3(tail)->type3_widths[250 + i], (i + 1) * 1);
  auto negative = make(k_base + "/FirstChar -2/Widths[1000 2000 3000 4000]>>", {});
  // The widths 1000 and 2000 belong to the codes -2 and -1, so code 0 starts with the third entry.
  EXPECT_EQ(t3(negative)->type3_widths[0], 3000);
  EXPECT_EQ(t3(negative)->type3_widths[1], 4000);
  EXPECT_EQ(t3(negative)->type3_widths[2], 0);
  // A matrix scaled by 2 doubles text-space widths; no matrix keeps identity.
  auto big = make("<</Subtype/Type3/FontMatrix[0.002 0 0 0.002 0 0]/FirstChar 0/Widths[500]>>", {});
  EXPECT_EQ(big->font->get_char_width(0), 1000);
  auto identity = make("<</Subtype/Type3/FirstChar 0/Widths[0.5]>>", {});
  // With the identity matrix a width of 0.5 is half a text-space unit, or 500 thousandths.
  EXPECT_EQ(identity->font->get_char_width(0), 500);
  EXPECT_TRUE(t3(identity)->get_font_matrix().is_identity());
}

// A FontMatrix that scales x and y differently: widths (from "Widths" and
// from d0/d1) follow the x scale, heights the y scale.
TEST_F(type3_font_test, widths_follow_the_x_scale_of_a_non_uniform_font_matrix) {
  struct row {
    const char* matrix;
    int32_t width_a, width_b;     // "Widths" 500 and 250 in text-space thousandths
    int32_t d0_width, d1_width;   // procedures' 750 and 600
    vl_rect d1_box;               // d1 box 10 -20 400 700
    vl_rect font_box;             // FontBBox 0 -200 1000 900
  };
  // vl_rect takes left, top, right, bottom. In the first row x doubles and y stays: the width 500
  // becomes 1000, and the d1 box 10 -20 400 700 becomes 20 -20 800 700. In the second row x halves
  // and y triples, so mixing up the two scales cannot pass unnoticed. The last row is the uniform
  // case for comparison.
  const row rows[] = {
      {"[0.002 0 0 0.001 0 0]", 1000, 500, 1500, 1200, vl_rect(20, 700, 800, -20), vl_rect(0, 900, 2000, -200)},
      {"[0.0005 0 0 0.003 0 0]", 250, 125, 375, 300, vl_rect(5, 2100, 200, -60), vl_rect(0, 2700, 500, -600)},
      {"[0.001 0 0 0.001 0 0]", 500, 250, 750, 600, vl_rect(10, 700, 400, -20), vl_rect(0, 900, 1000, -200)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.matrix);
    // Still open like k_base; the two fonts below differ only in whether "Widths" follows.
    const std::string head = std::string("<</Type/Font/Subtype/Type3/FontMatrix") + r.matrix +
                             "/FontBBox[0 -200 1000 900]/Encoding<</Differences[65/A/B/C/D]>>";
    auto widths = make(head + "/FirstChar 65/Widths[500 250]>>", {});
    EXPECT_EQ(widths->font->get_char_width('A'), r.width_a);
    EXPECT_EQ(widths->font->get_char_width('B'), r.width_b);
    const vl_rect box = widths->font->get_font_box();
    EXPECT_EQ(box.left, r.font_box.left);
    EXPECT_EQ(box.right, r.font_box.right);
    EXPECT_EQ(box.top, r.font_box.top);
    EXPECT_EQ(box.bottom, r.font_box.bottom);

    // Without "Widths" the procedures' own widths count.
    auto procs = make(head + ">>", {{"C", "750 0 d0"}, {"D", "600 0 10 -20 400 700 d1 10 -20 400 700 fill"}});
    // No load_char comes first: asking for the width is enough to have the procedure parsed.
    EXPECT_EQ(procs->font->get_char_width('C'), r.d0_width);
    EXPECT_EQ(procs->font->get_char_width('D'), r.d1_width);
    vl_rect glyph_box;
    procs->font->get_char_bbox('D', glyph_box);
    EXPECT_EQ(glyph_box.left, r.d1_box.left);
    EXPECT_EQ(glyph_box.right, r.d1_box.right);
    EXPECT_EQ(glyph_box.top, r.d1_box.top);
    EXPECT_EQ(glyph_box.bottom, r.d1_box.bottom);
  }
}

TEST_F(type3_font_test, glyph_records_from_d0_and_d1) {
  // "A" declares only a width with "d0", which marks a coloured glyph; "B" uses "d1", which adds a
  // box and marks an uncoloured one. "C" gives "d1" an empty box but fills an area.
  auto f = make(k_base + "/Encoding<</Differences[65/A/B/C/D]>>>>",
                {{"A", "750 0 d0"},
                 {"B", "600 0 10 -20 400 700 d1 10 -20 400 700 fill"},
                 {"C", "600 0 0 0 0 0 d1 100 0 300 500 fill"},
                 {"D", "(not an operator) Tj"}});
  ASSERT_NE(f->font, nullptr);
  pdf_type3_char* a = t3(f)->load_char('A', 0);
  // The font keeps the record in its cache, so the test holds a borrowed pointer and frees
  // nothing.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 750);
  EXPECT_EQ(a->form, nullptr);  // drew nothing
  EXPECT_EQ(a->colored, 1);
  EXPECT_EQ(f->font->get_char_width('A'), 750);
  EXPECT_EQ(t3(f)->load_char('A', 0), a);  // cached

  pdf_type3_char* b = t3(f)->load_char('B', 0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->form, nullptr);
  EXPECT_EQ(b->colored, 0);
  EXPECT_EQ(b->width, 600);
  EXPECT_EQ(b->box.left, 10);
  EXPECT_EQ(b->box.bottom, -20);
  EXPECT_EQ(b->box.right, 400);
  EXPECT_EQ(b->box.top, 700);
  vl_rect box;
  f->font->get_char_bbox('B', box);
  EXPECT_EQ(box.top, 700);

  // An empty "d1" box: the box of what the procedure drew.
  f->font->get_char_bbox('C', box);
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.bottom, 0);
  EXPECT_EQ(box.right, 300);
  EXPECT_EQ(box.top, 500);

  // Codes without procedure or name give nothing and are not cached.
  EXPECT_EQ(t3(f)->load_char('E', 0), nullptr);
  EXPECT_EQ(t3(f)->load_char(0x20, 0), nullptr);
  // The box still holds the 100 and 300 of "C", so the zeros below show that a missing glyph
  // overwrites the result instead of leaving it alone.
  f->font->get_char_bbox('E', box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 0);
  // Type3 glyphs are drawn by procedures, so there is no glyph index to return.
  EXPECT_EQ(f->font->glyph_from_char_code('A'), -1);
}

TEST_F(type3_font_test, nested_type3_text_stops_at_the_fourth_level) {
  // Each procedure shows the next letter (67 is "C"), and "F" shows "B" again, closing a circle
  // that only the nesting limit can break.
  auto f = make(k_base + "/Encoding<</Differences[66/B/C/D/E/F]>>>>",
                {{"B", "100 0 d0 67 show"}, {"C", "100 0 d0 68 show"}, {"D", "100 0 d0 69 show"},
                 {"E", "100 0 d0 70 show"}, {"F", "100 0 d0 66 show"}});
  // Set after the font is made, so "show" has no font to ask during loading.
  g_font = t3(f);
  pdf_type3_char* a = t3(f)->load_char('B', 0);
  ASSERT_NE(a, nullptr);
  // Loading "B" at level 0 runs its procedure at level 1, which asks for "C" at 1; "C" asks for
  // "D" at 2, "D" for "E" at 3, and "E" for "F" at 4, which is refused. The refusal affects "F"
  // alone: the outer four still get their records.
  std::vector<std::pair<int32_t, bool>> expected = {{4, false}, {3, true}, {2, true}, {1, true}};
  EXPECT_EQ(g_shown, expected);
  EXPECT_EQ(t3(f)->glyph_cache['F'], nullptr);
  EXPECT_EQ(t3(f)->load_char('F', 4), nullptr);
  EXPECT_NE(t3(f)->glyph_cache['E'], nullptr);
  // A cached record is handed out at level 3 without another parse.
  EXPECT_EQ(t3(f)->load_char('E', 3), t3(f)->glyph_cache['E']);
  EXPECT_EQ(a->width, 100);
}

TEST_F(type3_font_test, metrics_completed_from_glyph_boxes) {
  // Neither "FontBBox" nor "Widths" is given, so the metrics have to come from the d1 boxes. The
  // font box is their union: left is the smaller of 50 and 30, right the larger of 650 and 480.
  // The ascent is the top of "A" and the descent the bottom of "g".
  auto f = make("<</Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]/Encoding<</Differences[65/A 103/g]>>>>",
                {{"A", "700 0 50 0 650 720 d1"}, {"g", "500 0 30 -210 480 520 d1"}});
  ASSERT_NE(f->font, nullptr);
  vl_rect box = f->font->get_font_box();
  EXPECT_EQ(box.left, 30);
  EXPECT_EQ(box.right, 650);
  EXPECT_EQ(box.top, 720);
  EXPECT_EQ(box.bottom, -210);
  EXPECT_EQ(f->font->get_ascent(), 720);
  EXPECT_EQ(f->font->get_descent(), -210);
}

TEST_F(type3_font_test, unicode_from_differences_names) {
  // Names after a number take consecutive codes, so "foo" sits at 66. A code without a usable name
  // falls back to its own value, while "uni4E2D" carries its value in hex digits.
  auto f = make(k_base + "/Encoding<</Differences[65/A/foo 90/uni4E2D]>>>>", {});
  EXPECT_EQ(f->font->unicode_of_code(65), 'A');
  EXPECT_EQ(f->font->unicode_of_code(66), 66);     // no Unicode for the name
  EXPECT_EQ(f->font->unicode_of_code(67), 67);     // no name
  EXPECT_EQ(f->font->unicode_of_code(90), 0x4E2D);
  // A dangling "Encoding" reference stops loading there, successfully.
  auto dangling = std::make_unique<loaded>();
  dangling->dict = parse_dict(k_base + ">>");
  pdf_document* none = nullptr;
  // With a null document there is nothing to resolve object 99 against.
  ASSERT_TRUE(pdf_object_dictionary::set_at(dangling->dict, "Encoding", pdf_new_reference(nullptr, 99)));
  dangling->font = pdf_font::create_from_dict(none, dangling->dict);
  ASSERT_NE(dangling->font, nullptr);
}

TEST_F(type3_font_test, procedures_use_the_fallback_resources_without_their_own) {
  // Not "A" or "g": those are parsed while loading, for the ascent and descent.
  auto f = make(k_base + "/Encoding<</Differences[66/B]>>>>", {{"B", "100 0 0 0 50 50 d1 0 0 50 50 fill"}});
  // Remains the test's own: the font only borrows it, as the pointer comparison below shows.
  pdf_object_dictionary* page_resources = pdf_new_dictionary();
  // Must come before the first load of "B", because the record is cached with the resources its
  // form was given.
  t3(f)->set_page_resources(page_resources);
  pdf_type3_char* a = t3(f)->load_char('B', 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->form, nullptr);
  EXPECT_EQ(a->form->resources, page_resources);
  // Here the font dictionary has its own "Resources", and the form points to those.
  auto own = make(k_base + "/Resources<</Font<<>>>>/Encoding<</Differences[65/A]>>>>",
                  {{"A", "100 0 0 0 50 50 d1 0 0 50 50 fill"}});
  pdf_type3_char* b = t3(own)->load_char('A', 0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->form, nullptr);
  EXPECT_EQ(b->form->resources, t3(own)->get_resources());
  // The cached form of this font still points to the page resources, so the font has to go before
  // they are destroyed.
  f.reset();
  pdf_object::destroy(page_resources);
}

}  // namespace
