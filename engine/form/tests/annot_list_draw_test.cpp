// Drawing a page's annotations: the two passes with the visibility flags,
// optional content and the clip box, appearance placement, the form cache
// across draws, render-context layers and appearances regenerated on load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/form/pdf_annot_list.h"
#include "engine/form/tests/annot_test_support.h"
#include "engine/form/vl_engine.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_render_context.h"
#include "engine/render/pdf_renderer.h"

namespace {

using annottest::b;

// Each test gets a freshly started engine. Page, list and bitmaps are locals of the test body, so
// they are destroyed before TearDown shuts the engine down.
class annot_draw_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vl_engine_startup()); }
  void TearDown() override { vl_engine_shutdown(); }
};

// All three colours are opaque ARGB, so none equals 0, the value the bitmaps are cleared to. A
// pixel reading 0 was therefore not painted.
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t blue = 0xFF0000FFu;
constexpr uint32_t green = 0xFF00FF00u;

struct draw_page : annottest::mem_page {
  // A stream filling its 10x10 box with a colour ("r g b").
  pdf_object_stream* fill_stream(const char* rgb, vl_float_rect bbox = vl_float_rect(0, 10, 0, 10)) {
    // The content paints a fixed 10x10 square whatever bbox is, so bbox only affects placement.
    // With the default box, a 20x20 annotation rectangle shows the square at twice its size, which
    // is why the tests can probe the middle of the rectangle.
    pdf_object_dictionary* sd = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_rect(sd, "BBox", bbox);
    return add_stream(sd, std::string(rgb) + " rg 0 0 10 10 re f");
  }
  // An annotation over rect whose "AP" "N" is stream (none when null).
  pdf_object_dictionary* annot(const char* subtype, vl_float_rect rect, pdf_object_stream* normal, int32_t flags = -1) {
    pdf_object_dictionary* d = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_name(d, "Subtype", b(subtype));
    (void)pdf_object_dictionary::set_at_rect(d, "Rect", rect);
    // A negative value leaves "F" out altogether, which is a different input from an "F" of 0.
    if (flags >= 0) (void)pdf_object_dictionary::set_at_integer(d, "F", flags);
    // Without a stream no "AP" is written at all, so the caller can add its own or exercise the
    // border fallback.
    if (normal) {
      pdf_object_dictionary* ap = pdf_new_dictionary();
      (void)pdf_object_dictionary::set_at_reference(ap, "N", &doc, normal->objnum);
      (void)pdf_object_dictionary::set_at(d, "AP", ap);
    }
    return list_annot(d);
  }
};

// A 200x100 target with an identity matrix in mind: page point (20, 20) is read back as pixel (20,
// 20), with no flip of the y axis.
struct bitmap_device {
  vl_render_device device;
  explicit bitmap_device(int32_t device_class = 1) {
    // A constructor cannot hold a fatal gtest assertion, because those return from the function,
    // so this one is an EXPECT.
    EXPECT_TRUE(device.create(200, 100, VL_DIB_ARGB, 0, nullptr));
    device.target->clear(0);
    // The class decides which flags count: in these tests 1 behaves as a screen and 2 as a
    // printer.
    device.device_class = device_class;
  }
  uint32_t at(int32_t x, int32_t y) const { return device.target->get_pixel(x, y); }
};

// The flag values combine bits: 2 hides, 4 allows printing and 0x20 suppresses the screen. So 6 is
// hidden although printable, and 0x24 shows up on the printer only. An annotation without "F" is
// the reverse: screen only.
TEST_F(annot_draw_test, passes_follow_flags_and_draw_widgets_last) {
  struct row {
    const char* what;
    const char* subtype;
    int32_t flags;  // -1: no "F"
    bool on_screen;
    bool printed;
  } rows[] = {
      {"no F", "Square", -1, true, false},
      {"print", "Square", 4, true, true},
      {"hidden", "Widget", 6, false, false},
      {"no-view", "Widget", 0x20, false, false},
      {"no-view with print", "Widget", 0x24, false, true},
      {"widget print", "Widget", 4, true, true},
  };
  for (const row& r : rows) {
    // Each row is drawn on both device classes with a new page and list, so no cached form or
    // earlier paint carries over.
    for (int32_t device_class : {1, 2}) {
      draw_page m;
      m.annot(r.subtype, vl_float_rect(10, 30, 10, 30), m.fill_stream("1 0 0"), r.flags);
      pdf_annotlist list(&m.page);
      bitmap_device out(device_class);
      vl_matrix identity;
      list.display_on_device(&m.page, &out.device, &identity);
      const bool expected = device_class == 2 ? r.printed : r.on_screen;
      EXPECT_EQ(out.at(20, 20), expected ? red : 0u) << r.what << " class " << device_class;
    }
  }
  // A widget listed first still covers the other annotation drawn at its place.
  draw_page m;
  // All three carry the print flag and are drawn on the screen class. Drawn in plain list order,
  // the blue square would end up over the red widget at (20, 20); red there shows that widgets
  // come in a later pass.
  m.annot("Widget", vl_float_rect(10, 30, 10, 30), m.fill_stream("1 0 0"), 4);
  m.annot("Square", vl_float_rect(10, 30, 10, 30), m.fill_stream("0 0 1"), 4);
  // This square has its place to itself, so its blue pixel proves that the pass for other
  // annotations ran at all.
  m.annot("Square", vl_float_rect(50, 70, 10, 30), m.fill_stream("0 0 1"), 4);
  pdf_annotlist list(&m.page);
  bitmap_device out;
  vl_matrix identity;
  list.display_on_device(&m.page, &out.device, &identity);
  EXPECT_EQ(out.at(20, 20), red);
  EXPECT_EQ(out.at(60, 20), blue);
  EXPECT_EQ(out.at(40, 20), 0u);
}

// The list order matters below: index 0 is the plain square, 1 and 2 the check boxes, 3 the dashed
// frame and 4 the frame of zero width.
TEST_F(annot_draw_test, appearance_fallbacks_and_border_without_appearance) {
  draw_page m;
  // "AP" without "D": mode 2 draws "N".
  m.annot("Square", vl_float_rect(10, 30, 10, 30), m.fill_stream("1 0 0"));
  // A check box with state appearances and no "AS": its field's "V" names the state, else "Off".
  auto check_box = [&](float x, const char* value) {
    // The parent must have an object number before the widget can point to it, since "Parent" is
    // stored as a reference by number.
    pdf_object_dictionary* parent = pdf_new_dictionary();
    (void)m.doc.add_indirect_object(parent);
    if (value) (void)pdf_object_dictionary::set_at_name(parent, "V", b(value));
    // Passing no stream keeps annot from writing "AP", so the state dictionary can be put under
    // "N" here instead of a single stream.
    pdf_object_dictionary* d = m.annot("Widget", vl_float_rect(x, x + 20, 10, 30), nullptr);
    (void)pdf_object_dictionary::set_at_reference(d, "Parent", &m.doc, parent->objnum);
    pdf_object_dictionary* ap = pdf_new_dictionary();
    pdf_object_dictionary* states = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_reference(states, "On", &m.doc, m.fill_stream("0 1 0")->objnum);
    (void)pdf_object_dictionary::set_at_reference(states, "Off", &m.doc, m.fill_stream("0 0 1")->objnum);
    (void)pdf_object_dictionary::set_at(ap, "N", states);
    (void)pdf_object_dictionary::set_at(d, "AP", ap);
  };
  check_box(40, "On");
  check_box(70, nullptr);
  // No appearance at all: "Border" [0 0 1 [2]] strokes a dashed frame; [0 0 0] nothing.
  pdf_object_dictionary* dashed = m.annot("Square", vl_float_rect(100, 180, 10, 30), nullptr);
  // The third number of "Border" is the line width and an array in fourth place gives the dash
  // lengths. Here that means width 1 with runs of 2.
  pdf_object_array* border = pdf_new_array();
  for (float v : {0.0f, 0.0f, 1.0f}) (void)pdf_object_array::add_number(border, v);
  pdf_object_array* dash = pdf_new_array();
  (void)pdf_object_array::add_number(dash, 2);
  (void)pdf_object_array::add_object(border, dash);
  (void)pdf_object_dictionary::set_at(dashed, "Border", border);
  pdf_object_dictionary* plain = m.annot("Square", vl_float_rect(100, 180, 50, 70), nullptr);
  pdf_object_array* zero = pdf_new_array();
  for (float v : {0.0f, 0.0f, 0.0f}) (void)pdf_object_array::add_number(zero, v);
  (void)pdf_object_dictionary::set_at(plain, "Border", zero);

  pdf_annotlist list(&m.page);
  ASSERT_EQ(list.get_count(), 5);
  bitmap_device out;
  vl_matrix identity;
  // The result tells whether an appearance was drawn: 1 here, and 0 below for the annotation that
  // has only a border.
  EXPECT_EQ(list.get_at(0)->draw_appearance(&m.page, &out.device, &identity, pdf_annot_mode_down, nullptr), 1);
  EXPECT_EQ(out.at(20, 20), red);
  EXPECT_EQ(list.get_at(3)->draw_appearance(&m.page, &out.device, &identity, pdf_annot_mode_normal, nullptr), 0);
  // The direct call above left red on the bitmap. Clearing it makes the checks that follow depend
  // on display_on_device alone.
  out.device.target->clear(0);
  list.display_on_device(&m.page, &out.device, &identity);
  EXPECT_EQ(out.at(50, 20), green);
  EXPECT_EQ(out.at(80, 20), blue);
  // The dashed bottom edge (y 10..11) has painted and unpainted runs.
  int32_t painted = 0;
  // The loop samples 76 columns and stays clear of the corners, where the vertical edges would
  // count too. A solid line would give 76 and equal runs of 2 about half of that, so the bounds 10
  // and 66 leave room for antialiasing.
  for (int32_t x = 102; x < 178; ++x) painted += out.at(x, 10) != 0;
  EXPECT_GT(painted, 10);
  EXPECT_LT(painted, 66);
  for (int32_t x = 100; x < 180; ++x) EXPECT_EQ(out.at(x, 50), 0u) << x;
}

// The rectangle is 100x20 with its corner at (10, 20). A 50x10 box scales by 100/50 = 2 and 20/10
// = 2. When that box starts at (5, 5), the scaled corner lies at (10, 10), so the shift drops to
// 10 - 10 = 0 and 20 - 10 = 10.
TEST_F(annot_draw_test, placement_fits_the_box_to_the_rectangle) {
  struct row {
    vl_float_rect bbox;
    vl_matrix expected;
  } rows[] = {
      {vl_float_rect(0, 50, 0, 10), vl_matrix(2, 0, 0, 2, 10, 20)},
      {vl_float_rect(5, 55, 5, 15), vl_matrix(2, 0, 0, 2, 0, 10)},
      {vl_float_rect(0, 0, 0, 20), vl_matrix(1, 0, 0, 1, 10, 20)},  // zero width scales by 1
  };
  for (const row& r : rows) {
    draw_page m;
    m.annot("Square", vl_float_rect(10, 110, 20, 40), m.fill_stream("1 0 0", r.bbox));
    pdf_annotlist list(&m.page);
    // The layer's matrix is inspected instead of pixels, which gives exact numbers and works for
    // the box of zero width as well.
    pdf_render_context context(&m.page);
    const vl_matrix caller(1, 0, 0, 1, 3, 4);
    ASSERT_EQ(list.get_at(0)->add_to_render_context(&m.page, &context, &caller), 1);
    ASSERT_EQ(context.get_layer_count(), 1);
    // The caller's shift of (3, 4) is joined to the fit, so a placement that ignored the caller's
    // matrix would fail on each row.
    vl_matrix expected = r.expected;
    expected.concat(caller);
    EXPECT_EQ(context.get_layer(0).matrix, expected) << r.bbox.left << " " << r.bbox.right;
  }
  // The form's own matrix turns its box before fitting: a quarter turn of 10x20.
  draw_page m;
  // The matrix maps (x, y) to (10 - y, x), so the 20x10 box becomes 10 wide and 20 high, from (0,
  // 0). That equals the size of the rectangle, leaving scale 1 and a shift of (10, 10). Fitting
  // the unturned box would give scales 0.5 and 2.
  pdf_object_stream* s = m.fill_stream("1 0 0", vl_float_rect(0, 20, 0, 10));
  (void)pdf_object_dictionary::set_at_matrix(s->dict, "Matrix", vl_matrix(0, 1, -1, 0, 10, 0));
  m.annot("Square", vl_float_rect(10, 20, 10, 30), s);
  pdf_annotlist list(&m.page);
  pdf_render_context context(&m.page);
  // A null caller matrix is accepted and leaves the fit alone.
  ASSERT_EQ(list.get_at(0)->add_to_render_context(&m.page, &context, nullptr), 1);
  EXPECT_EQ(context.get_layer(0).matrix, vl_matrix(1, 0, 0, 1, 10, 10));
}

// Hides optional content whose dictionary is the given one.
class hide_one final : public pdf_optional_content_test {
 public:
  explicit hide_one(const pdf_object_dictionary* d) : hidden(d) {}
  // The comparison is by address, so it works only if the "OC" reference resolves to the very
  // dictionary given to the constructor. Zero hides the content.
  int32_t check_oc(const pdf_object_dictionary* oc) override { return oc == hidden ? 0 : 1; }
  const pdf_object_dictionary* hidden;
};

TEST_F(annot_draw_test, context_passes_optional_content_and_clip_box) {
  draw_page m;
  // The layer gets an object number so that "OC" can refer to it and the test object can recognise
  // it by pointer.
  pdf_object_dictionary* layer = pdf_new_dictionary();
  (void)m.doc.add_indirect_object(layer);
  pdf_object_dictionary* in_hidden_layer = m.annot("Square", vl_float_rect(10, 30, 10, 30), m.fill_stream("1 0 0"));
  (void)pdf_object_dictionary::set_at_reference(in_hidden_layer, "OC", &m.doc, layer->objnum);
  m.annot("Square", vl_float_rect(40, 60, 10, 30), m.fill_stream("1 0 0"));
  m.annot("Square", vl_float_rect(500, 520, 10, 30), m.fill_stream("1 0 0"));  // off the clip box
  m.annot("Widget", vl_float_rect(70, 90, 10, 30), m.fill_stream("1 0 0"));
  m.annot("Widget", vl_float_rect(100, 120, 10, 30), nullptr);  // nothing to append
  pdf_annotlist list(&m.page);
  hide_one test(layer);
  pdf_render_options options;
  // The options keep only a pointer, so the test object has to live as long as they are used.
  options.oc_test = &test;

  pdf_render_context others(&m.page);
  // The result is 5, the length of the list, although fewer layers are appended. Of the three
  // squares one is hidden by its layer, which leaves two.
  EXPECT_EQ(list.display_annots(&m.page, &others, false, nullptr, false, &options), 5);
  EXPECT_EQ(others.get_layer_count(), 2);  // no clip test without a clip box
  pdf_render_context all(&m.page);
  (void)list.display_annots(&m.page, &all, false, nullptr, true, &options);
  // Asking for widgets adds one layer to the two squares: the widget without an appearance
  // contributes none.
  EXPECT_EQ(all.get_layer_count(), 3);
  const vl_rect clip(0, 0, 200, 100);
  pdf_render_context clipped(&m.page);
  // The box ends at x = 200, so the square at 500 drops out and only the one at 40 remains. The
  // returned count stays 5.
  EXPECT_EQ(list.display_pass(&m.page, nullptr, &clipped, false, nullptr, false, &options, &clip), 5);
  EXPECT_EQ(clipped.get_layer_count(), 1);
  // The context draws what was appended.
  bitmap_device out;
  clipped.render(&out.device, nullptr, nullptr, nullptr);
  EXPECT_EQ(out.at(50, 20), red);
  EXPECT_EQ(out.at(20, 20), 0u);
}

TEST_F(annot_draw_test, second_draw_reuses_the_cached_forms) {
  draw_page m;
  m.annot("Square", vl_float_rect(10, 30, 10, 30), m.fill_stream("1 0 0"));
  m.annot("Widget", vl_float_rect(40, 60, 10, 30), m.fill_stream("0 0 1"));
  pdf_annotlist list(&m.page);
  vl_matrix identity;
  // The count is summed over both annotations, so 2 means one parse for each.
  auto parses = [&] { return list.get_at(0)->get_parse_count() + list.get_at(1)->get_parse_count(); };
  for (int pass = 0; pass < 3; ++pass) {
    // A new bitmap for every pass makes the blue pixel proof that a cached form is really drawn,
    // and not left over from the pass before.
    bitmap_device out;
    list.display_on_device(&m.page, &out.device, &identity);
    EXPECT_EQ(out.at(50, 20), blue);
    EXPECT_EQ(parses(), 2) << pass;
  }
  // Only the widget's cache is dropped, so one more parse follows and the square keeps its form: 2
  // + 1 = 3. Clearing does not reset the parse count.
  list.get_at(1)->clear_cached_forms();
  bitmap_device out;
  list.display_on_device(&m.page, &out.device, &identity);
  EXPECT_EQ(parses(), 3);
}

// The same page is built with the flag true and false; building the list is the step that draws
// the missing appearances.
TEST_F(annot_draw_test, need_appearances_regenerates_widgets_on_load) {
  for (bool need : {true, false}) {
    draw_page m;
    pdf_object_dictionary* acroform = pdf_new_dictionary();
    (void)m.doc.add_indirect_object(acroform);
    (void)pdf_object_dictionary::set_at_reference(m.doc.get_root(), "AcroForm", &m.doc, acroform->objnum);
    (void)pdf_object_dictionary::set_at_boolean(acroform, "NeedAppearances", need);
    (void)pdf_object_dictionary::set_at_string(acroform, "DA", b("/Helv 10 Tf 0 g"));
    // The default appearance names Helv but the font dictionary is left empty, so generation has
    // to supply the font itself.
    pdf_object_dictionary* dr = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at(dr, "Font", pdf_new_dictionary());
    (void)pdf_object_dictionary::set_at(acroform, "DR", dr);
    pdf_object_dictionary* text = m.annot("Widget", vl_float_rect(10, 110, 10, 30), nullptr);
    (void)pdf_object_dictionary::set_at_name(text, "FT", b("Tx"));
    (void)pdf_object_dictionary::set_at_string(text, "V", b("abc"));
    // The square also lacks an appearance, yet it is no widget and must stay without one in both
    // rounds.
    pdf_object_dictionary* square = m.annot("Square", vl_float_rect(10, 110, 40, 60), nullptr);
    pdf_annotlist list(&m.page);
    EXPECT_EQ(pdf_annot_get_appearance_stream(text, pdf_annot_mode_normal) != nullptr, need);
    EXPECT_FALSE(pdf_object_dictionary::key_exist(square, "AP"));
    if (need) {
      // Helvetica was added under the DA's name.
      EXPECT_NE(pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(dr, "Font"), "Helv"), nullptr);
    }
  }
}

}  // namespace
