// The render status: colour modes, object colours, the object loop with its
// stop object and clip test, clips and form XObjects, drawn onto a bitmap.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/vl_render_device.h"
#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_renderer.h"
#include "engine/render/tests/content_ops_support.h"
#include "tests/support/vl_render_oracle.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The MediaBox set in SetUp is also 100 by 100, so one page point covers one bitmap pixel and the
// tests can use page coordinates as pixel positions. Changing one of the two sizes breaks that.
constexpr int32_t page_size = 100;

// Draws parsed page content onto a white bitmap and reads single pixels back. render() does the
// usual parse, init and draw in one go; tests that need a stop object, a narrowed clip or
// hand-built objects repeat those steps themselves. render() does not clear the bitmap, so a
// second drawing in the same test needs its own clear.
class renderer_core_test : public document_test {
 protected:
  void SetUp() override {
    document_test::SetUp();
    // Real colour states and spaces instead of the parser doubles.
    pdf_color_register_ops();
    // These registrations are global hooks, so they are in place before a test parses content with
    // colour operators in it.
    vl_render_register_color_hooks();
    pdf_object_dictionary::set_at(page_dict, "MediaBox", ops::parse("[0 0 100 100]"));
    parts = std::make_unique<drawing>();
    ASSERT_TRUE(parts->bitmap.create(page_size, page_size, VL_DIB_ARGB));
    // Opaque white is the background that the tests read as "nothing was drawn here".
    parts->bitmap.clear(0xFFFFFFFF);
    ASSERT_TRUE(parts->device.attach(&parts->bitmap, 0, 0, nullptr, false));
  }
  // The drawing parts hold engine memory: they go before the engine.
  void TearDown() override {
    parts.reset();
    document_test::TearDown();
  }

  // Parses the content and draws the whole page at 72 dpi onto the bitmap.
  pdf_render_status& render(const std::string& content, const pdf_pageobject* stop = nullptr,
                            const pdf_render_options* options = nullptr) {
    // The page is parsed anew from the given content, so object pointers have to be fetched with
    // object() after this call.
    pdf_page& p = parse_page(content);
    vl_matrix m;
    p.get_display_matrix(m, 0, 0, page_size, page_size, 0);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a reference.
    EXPECT_TRUE(parts->status.init(0, nullptr, &parts->device, nullptr, stop, nullptr, nullptr, options, 0, false, false,
                            nullptr, 0));
    // Saving before and restoring after the drawing keeps clips set by the page's objects from
    // reaching the next drawing on the same device.
    parts->device.save_state();
    parts->status.render_object_list(&p, m);
    parts->device.restore_state(false);
    return parts->status;
  }
  // Pixel at page point (x, y) (y up).
  uint32_t at(int x, int y) const { return parts->bitmap.get_pixel(x, page_size - 1 - y) & 0xFFFFFF; }
  // The index counts from zero in the order of the page's object list and is not range-checked
  // here.
  pdf_pageobject* object(int i) const { return objects_of(*page)[static_cast<size_t>(i)]; }

  // The order of the members matters: they are destroyed in reverse, so the status goes before the
  // device it was given and the device before the bitmap it is attached to.
  struct drawing {
    vl_dib bitmap;
    vl_render_device device;
    pdf_render_status status;
  };
  // Held through a pointer so that TearDown can destroy the parts early; plain members would live
  // until the fixture itself is destroyed, after TearDown has run.
  std::unique_ptr<drawing> parts;
};

// Colours in the table are written 0xAARRGGBB, whereas the fore and back colours in the options
// have red in the lowest byte.
struct color_case {
  int32_t mode;
  uint32_t in;
  uint32_t out;
};

TEST(renderer_colors, translate_color_by_mode) {
  pdf_render_options options;
  options.fore_color = 0x00332211;  // r 0x11, g 0x22, b 0x33
  // The channels are r 0xAA, g 0xBB, b 0xCC, so a translation that mixes up the byte order shows
  // as 0xCCBBAA in the results.
  options.back_color = 0x00CCBBAA;
  // Mode 0 passes colours through, and mode 3 expects opaque white even for an input with alpha 0.
  // In the mode 1 grey case the step is 153 * 128 / 255 = 76.8, cut to 76, which added to 17, 34
  // and 51 gives 0x5D, 0x6E and 0x7F.
  const color_case cases[] = {
      {0, 0x80123456, 0x80123456},
      {2, 0x7F141414, 0x7F112233},  // near black -> fore, alpha kept
      {2, 0x40E6E6E6, 0x40AABBCC},  // near white -> back
      {2, 0xFFC81E1E, 0xFFC81E1E},  // saturated red stays
      {2, 0xFF808080, 0xFF808080},  // mid grey stays
      {1, 0xFF000000, 0xFF112233},  // black -> fore
      {1, 0x80FFFFFF, 0x80AABBCC},  // white -> back
      {1, 0xFF808080, 0xFF5D6E7F},  // gray 128: 0x11 + (0xAA-0x11)*128/255 = 93
      {3, 0x00123456, 0xFFFFFFFF},
  };
  for (const color_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << std::hex << c.in);
    // No init is needed here: the translation is exercised with nothing but the options set.
    pdf_render_status st;
    options.color_mode = c.mode;
    st.options = options;
    EXPECT_EQ(st.translate_color(c.in), c.out);
  }
}

// Fill and stroke have different colours and different alphas, so swapping either pair would be
// noticed. Alpha times 255 is 127.5 and 63.75; the expected 0x80 and 0x40 would fail if the
// fraction were simply cut off.
TEST_F(renderer_core_test, object_colours_carry_alpha_and_no_colour_draws_nothing) {
  pdf_object_dictionary* gs = ops::dict("<< /Type /ExtGState /ca 0.5 /CA 0.25 >>");
  page_resource("ExtGState", "G", add(gs));
  render("0 0 1 rg 0 1 0 RG /G gs 10 10 20 20 re B");
  ASSERT_EQ(page->get_object_count(), 1);
  EXPECT_EQ(parts->status.get_fill_argb(object(0), false), 0x800000FFu);
  EXPECT_EQ(parts->status.get_stroke_argb(object(0)), 0x4000FF00u);
  // Half-transparent blue over white.
  EXPECT_EQ(at(20, 20), 0x7F7FFFu);

  pdf_colorstate_holder* colors = object(0)->color_state.get_modify();
  ASSERT_TRUE(colors && colors->colors);
  // A fill reference of -1 stands for a missing colour. The result has to be zero in the alpha
  // byte too, which sets it apart from opaque black, 0xFF000000.
  colors->colors->fill_ref = -1;
  EXPECT_EQ(parts->status.get_fill_argb(object(0), false), 0u);
}

// The rectangle spans x 10 to 40 and y 20 to 60. The samples keep a small distance from most
// edges, so the test pins down position and size without depending on how a boundary pixel is
// covered.
TEST_F(renderer_core_test, a_filled_rectangle_lands_on_its_pixels) {
  render("1 0 0 rg 10 20 30 40 re f");
  EXPECT_EQ(at(11, 21), 0xFF0000u);
  EXPECT_EQ(at(38, 58), 0xFF0000u);
  EXPECT_EQ(at(9, 30), 0xFFFFFFu);
  EXPECT_EQ(at(41, 30), 0xFFFFFFu);
  EXPECT_EQ(at(20, 61), 0xFFFFFFu);
  EXPECT_EQ(at(20, 18), 0xFFFFFFu);
}

TEST_F(renderer_core_test, objects_without_colour_take_the_initial_black) {
  render("10 10 20 20 re f");
  EXPECT_EQ(at(20, 20), 0u);
}

// render() parses and draws in one call, but the stop pointer exists only once the content is
// parsed, so the steps are written out here.
TEST_F(renderer_core_test, the_stop_object_ends_the_render_undrawn) {
  set_contents("1 0 0 rg 0 0 50 100 re f 0 0 1 rg 50 0 50 100 re f 0 1 0 rg 0 0 100 10 re f");
  load_page().parse_content();
  ASSERT_EQ(page->get_object_count(), 3);
  // The middle object of three is the stop, which gives one object to be drawn before it and one
  // to be left out after it.
  pdf_pageobject* stop = object(1);
  vl_matrix m;
  page->get_display_matrix(m, 0, 0, page_size, page_size, 0);
  ASSERT_TRUE(parts->status.init(0, nullptr, &parts->device, nullptr, stop, nullptr, nullptr, nullptr, 0, false, false,
                          nullptr, 0));
  parts->device.save_state();
  parts->status.render_object_list(page, m);
  parts->device.restore_state(false);
  EXPECT_TRUE(parts->status.stopped);
  EXPECT_EQ(at(25, 50), 0xFF0000u);
  EXPECT_EQ(at(75, 50), 0xFFFFFFu);  // the stop object
  // Both the blue half and the green strip would cover this pixel, so white shows that neither was
  // drawn.
  EXPECT_EQ(at(75, 5), 0xFFFFFFu);   // after it
}

TEST_F(renderer_core_test, clips_restrict_and_an_empty_clip_hides_everything) {
  // The red fill covers the whole page and is cut down to the lower left quarter by the clip; the
  // blue square lies outside that quarter and needs Q to have removed it.
  render("q 0 0 50 50 re W n 1 0 0 rg 0 0 100 100 re f Q 0 0 1 rg 60 60 10 10 re f");
  EXPECT_EQ(at(25, 25), 0xFF0000u);
  EXPECT_EQ(at(75, 25), 0xFFFFFFu);
  EXPECT_EQ(at(25, 75), 0xFFFFFFu);
  EXPECT_EQ(at(65, 65), 0x0000FFu);  // after Q the clip is gone

  // One empty path in the clip hides what is drawn under it.
  parts->bitmap.clear(0xFFFFFFFF);
  pdf_render_status hidden;
  ASSERT_TRUE(hidden.init(0, nullptr, &parts->device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false,
                          nullptr, 0));
  pdf_pageobject* rect = object(0);
  // The parsed 50 by 50 clip is dropped first, so the empty path alone decides the outcome.
  rect->clip_path.release();
  pdf_path_ref empty;
  // Asking for a modifiable path creates a real path without points, as opposed to a reference
  // that holds nothing.
  ASSERT_NE(empty.get_modify(), nullptr);
  ASSERT_TRUE(rect->clip_path.append_path(empty, 2, false));
  vl_matrix m;
  page->get_display_matrix(m, 0, 0, page_size, page_size, 0);
  parts->device.save_state();
  // Drawing this one object, not the list, keeps the blue square off the freshly cleared bitmap.
  hidden.render_single_object(rect, m);
  parts->device.restore_state(false);
  // Every seventh pixel in both directions gives 225 samples, spread over the area the unclipped
  // red fill would cover.
  for (int y = 0; y < page_size; y += 7)
    for (int x = 0; x < page_size; x += 7) ASSERT_EQ(at(x, y), 0xFFFFFFu) << x << "," << y;
}

// The squares span x 0 to 10, 10 to 20 and 30 to 40, against a clip of 0 to 10: one inside, one
// sharing an edge, one clear of it.
TEST_F(renderer_core_test, objects_outside_the_clip_rect_are_skipped_touching_ones_drawn) {
  pdf_page& p = parse_page("1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 0 10 10 re f 0 1 0 rg 30 0 10 10 re f");
  vl_matrix m;
  p.get_display_matrix(m, 0, 0, page_size, page_size, 0);
  // The state is saved before the clip is narrowed, so the restore below takes the narrow clip
  // away again.
  parts->device.save_state();
  ASSERT_TRUE(parts->device.set_clip_rect(vl_rect(0, 0, 10, 100)));
  // The clip box is refreshed after the change so that the object loop compares against the new
  // clip.
  parts->device.refresh_clip_box();
  ASSERT_TRUE(parts->status.init(0, nullptr, &parts->device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false,
                          nullptr, 0));
  parts->status.render_object_list(&p, m);
  parts->device.restore_state(false);
  EXPECT_EQ(at(5, 5), 0xFF0000u);
  // The square touching the clip's edge was handed over, the one beyond
  // it was not.
  EXPECT_EQ(parts->status.current_object, object(1));
  EXPECT_EQ(at(35, 5), 0xFFFFFFu);
}

TEST_F(renderer_core_test, form_xobjects_draw_through_nested_statuses) {
  page_resource("XObject", "F",
                add_stream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] >>",
                           "0 0 10 10 re f 0 1 0 rg 5 5 5 5 re f"));
  // The form matrix doubles and the cm moves by 10, so the 10-unit box lands on 10 to 30 and the
  // green square, 5 to 10 in the form, on 20 to 30.
  render("1 0 0 rg q 1 0 0 1 10 10 cm /F Do Q");
  // Inherited red from the placing content, then the form's own green.
  EXPECT_EQ(at(12, 12), 0xFF0000u);
  EXPECT_EQ(at(25, 25), 0x00FF00u);
  EXPECT_EQ(at(31, 12), 0xFFFFFFu);
}

TEST_F(renderer_core_test, forms_nested_past_the_depth_limit_draw_nothing) {
  // Build a 40-deep chain of form objects by hand, each holding one filled
  // square and the next form.
  pdf_page& p = parse_page("0 0 1 1 re f");
  vl_matrix m;
  p.get_display_matrix(m, 0, 0, page_size, page_size, 0);
  // The page's own one-pixel square serves as the template for all levels and is itself level 0.
  pdf_pageobject* square = object(0);
  std::vector<pdf_form_xobject*> forms;
  pdf_page_objects* outer = page;
  for (int depth = 1; depth <= 40; ++depth) {
    auto* form = vl_new<pdf_form_xobject>(doc, page_res, nullptr);
    auto* fobj = vl_new<pdf_pageobject_form>();
    fobj->copy_from(*square);
    fobj->form = form;
    // A form object built by hand has no box from the parser. It gets the whole page, so the clip
    // test cannot skip it and hide the effect of the depth limit.
    fobj->set_box(vl_float_rect(0, 100, 0, 100));
    ASSERT_TRUE(outer->objects.add_tail(fobj) != nullptr);
    pdf_pageobject* copy = square->clone();
    ASSERT_NE(copy, nullptr);
    // Each level's square sits one column to the right.
    copy->transform(vl_matrix(1, 0, 0, 1, static_cast<float>(depth), 0));
    // The square goes in before the next round appends the following form to the same list, so
    // each level draws itself before it descends.
    ASSERT_TRUE(form->objects.add_tail(copy) != nullptr);
    outer = form;
  }
  ASSERT_TRUE(parts->status.init(0, nullptr, &parts->device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false,
                          nullptr, 0));
  parts->device.save_state();
  parts->status.render_object_list(page, m);
  parts->device.restore_state(false);
  // Level n (form depth n) draws its square at x = n; levels 0..32 draw.
  for (int x = 0; x <= 39; ++x) {
    SCOPED_TRACE(x);
    // Columns 0 to 32 are the page plus 32 forms. Columns 33 to 39 have squares in the chain too,
    // and white there shows that the deeper forms were not drawn.
    EXPECT_EQ(at(x, 0), x <= 32 ? 0u : 0xFFFFFFu);
  }
}

}  // namespace

namespace {

// Hides the optional content whose dictionary carries /Hidden true.
class hide_marked final : public pdf_optional_content_test {
 public:
  // Zero hides and one shows. The answer depends on the key being present, whatever its value.
  int32_t check_oc(const pdf_object_dictionary* oc) override {
    ++asked;
    return pdf_object_dictionary::get_element_value(oc, "Hidden") ? 0 : 1;
  }
  // Counts each question, hidden or visible, so a test can tell that an unrelated mark was not
  // asked about.
  int asked = 0;
};

TEST_F(renderer_core_test, optional_content_hides_marked_objects_and_forms) {
  page_resource("Properties", "Off", add(ops::dict("<< /Type /OCG /Hidden true >>")));
  page_resource("Properties", "On", add(ops::dict("<< /Type /OCG >>")));
  uint32_t off_group = add(ops::dict("<< /Type /OCG /Hidden true >>"));
  uint32_t form = add_stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>", "0 0 1 rg 0 80 10 10 re f");
  // The form's dictionary points to its group by reference. This tests a form's own entry, which
  // is separate from marks in the page content.
  pdf_object_dictionary::set_at_reference(pdf_object::get_dict(doc->get_indirect_object(form)), "OC", doc, off_group);
  page_resource("XObject", "F", form);
  const std::string content =
      "/OC /Off BDC 1 0 0 rg 0 0 10 10 re f EMC /OC /On BDC 0 1 0 rg 20 0 10 10 re f EMC "
      "/Tag BDC 0 0 1 rg 40 0 10 10 re f EMC /F Do";
  hide_marked test;
  pdf_render_options options;
  options.oc_test = &test;
  render(content, nullptr, &options);
  EXPECT_EQ(at(5, 5), 0xFFFFFFu);
  EXPECT_EQ(at(25, 5), 0x00FF00u);
  EXPECT_EQ(at(45, 5), 0x0000FFu);  // a mark that is not "OC" is not asked about
  EXPECT_EQ(at(5, 85), 0xFFFFFFu);  // the form's own "OC"
  // One question each for the marks /Off and /On, and one for the form.
  EXPECT_EQ(test.asked, 3);

  // Without a test everything is visible.
  parts->bitmap.clear(0xFFFFFFFF);
  // A new status with no options draws the already parsed objects, so the difference in the result
  // comes from the missing test alone.
  pdf_render_status all;
  ASSERT_TRUE(all.init(0, nullptr, &parts->device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false,
                       nullptr, 0));
  vl_matrix m;
  page->get_display_matrix(m, 0, 0, page_size, page_size, 0);
  parts->device.save_state();
  all.render_object_list(page, m);
  parts->device.restore_state(false);
  EXPECT_EQ(at(5, 5), 0xFF0000u);
  EXPECT_EQ(at(5, 85), 0x0000FFu);
}

}  // namespace

namespace {

// Shared by the file for the outside renderers and the page built in the fixture, so both draw the
// same form.
const char form_content[] = "0 0.5 0 rg 0 0 40 40 re f 1 1 0 rg 10 10 20 20 re f";

// Objects are numbered by their place in the list, from 1: page 3, contents 4, form 5. Inserting
// one means changing the references. The form's box and matrix must match those given to the
// fixture's page in the test below.
std::string make_pdf(const std::string& content) {
  return vl_oracle::classic_pdf(
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 144 144]/Contents 4 0 R/Resources<</XObject<</F 5 0 R>>>>>>",
       vl_oracle::stream("", content),
       vl_oracle::stream("/Type/XObject/Subtype/Form/BBox[0 0 40 40]/Matrix[1 0 0 1 55 5]", form_content)});
}

TEST_F(renderer_core_test, paths_clips_and_forms_agree_with_outside_renderers) {
  VL_REQUIRE_ORACLE(vl_test::any_oracle_present({"pdftoppm", "mutool"}), "pdftoppm or mutool");
  const std::vector<vl_oracle::renderer> renderers = vl_oracle::installed_renderers();
  const std::string content =
      "0.2 0.4 0.8 rg 5 60 40 30 re f "
      "6 w 1 J 1 j 0.8 0.1 0.1 RG 10 10 m 40 40 l 45 10 l S "
      "3 w 0 J 0 j [6 3] 0 d 0 0 0 RG 5 95 m 95 95 l S [] 0 d "
      "q 50 50 45 45 re W n 70 70 m 100 70 l 70 100 l h W n 1 0.5 0 rg 50 50 50 50 re f Q "
      "q 0.5 w 2 J 2 j 0 0.6 0.6 RG 0.9 0.9 0.6 rg 20 45 m 35 55 50 35 60 48 c 40 50 l h B Q "
      "/F Do";
  set_contents(content);
  page_resource("XObject", "F",
                add_stream("<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Matrix [1 0 0 1 55 5] >>",
                           form_content));
  // 144 points: whole pixels at both resolutions.
  pdf_object_dictionary::set_at(page_dict, "MediaBox", ops::parse("[0 0 144 144]"));
  load_page().parse_content();
  vl_oracle::temp_dir dir("renderer_oracle");
  ASSERT_TRUE(dir.write("page.pdf", make_pdf(content)));
  for (int dpi : {72, 150}) {
    SCOPED_TRACE(dpi);
    // Multiplying first keeps this exact: 144 * 150 / 72 is 300, while 150 / 72 in integers would
    // be 2 and give 288.
    const int size = 144 * dpi / 72;
    std::vector<vl_oracle::image> theirs;
    ASSERT_EQ(vl_oracle::draw_all(renderers, dir, dir.file("page.pdf"), dpi, size, size, theirs), "");
    vl_dib target;
    ASSERT_TRUE(target.create(size, size, VL_DIB_RGB));
    target.clear(0xFFFFFFFF);
    // The fixture's own device is tied to the 100-pixel bitmap, so each resolution gets its own
    // bitmap, device and status.
    vl_render_device device;
    ASSERT_TRUE(device.attach(&target, 0, 0, nullptr, false));
    pdf_render_status status;
    ASSERT_TRUE(status.init(0, nullptr, &device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, false,
                            nullptr, 0));
    vl_matrix m;
    page->get_display_matrix(m, 0, 0, size, size, 0);
    device.save_state();
    status.render_object_list(page, m);
    device.restore_state(false);
    const vl_oracle::image ours = vl_oracle::to_image(target);
    for (const vl_oracle::image& other : theirs) EXPECT_LE(vl_oracle::compare(ours, other, 16).mean, 3.0);
    // Two limits work together: the mean catches a slight shift over the whole picture, this count
    // catches a small area that is badly off. At 72 dpi 20321 of 20736 pixels have to be near.
    EXPECT_GE(vl_oracle::near_count(ours, theirs, 16), static_cast<size_t>(size * size * 98 / 100));
  }
}

}  // namespace
