// Pages and form XObjects: boxes, rotation and matrices, inherited
// attributes, display matrices, resource naming, bounding boxes,
// transparency flags, and the content-parser / page-object hooks (test
// doubles here).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_form_xobject.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

// Builds tiny PDFs in memory, loads pages and forms from them, and checks the values derived: box,
// rotation, matrices, resources, transparency. Page objects and content parsing are replaced
// through pdf_get_doc_hooks, a global table of functions; tests put lambdas there and cast small
// structs to the opaque engine types. The table outlives a test, so the fixture resets it on
// teardown, or the next test would run with these doubles. Rectangles are written left, right,
// bottom, top, unlike the left, bottom, right, top of PDF arrays.
class page_geometry : public vl_engine_test {
 protected:
  void TearDown() override {
    pdf_get_doc_hooks() = pdf_doc_hooks();
    vl_engine_test::TearDown();
  }
};

// A one-page file whose page dictionary holds `page_keys` and whose parent
// holds `parent_keys`.
opened one_page(const std::string& page_keys, const std::string& parent_keys = "") {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + parent_keys + " >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R " + page_keys + " >>");
  // Object 4 has no effect unless the keys passed in name it as Resources. With it, F2 is the
  // first free font name and Courier is the font that can be reused.
  b.object(4, "<< /Font << /F0 5 0 R /F1 6 0 R >> >>");
  b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  b.xref_table("/Root 1 0 R");
  return open_bytes(b.file());
}

void expect_matrix(const vl_matrix& m, std::array<float, 6> want) {
  EXPECT_FLOAT_EQ(m.a, want[0]);
  EXPECT_FLOAT_EQ(m.b, want[1]);
  EXPECT_FLOAT_EQ(m.c, want[2]);
  EXPECT_FLOAT_EQ(m.d, want[3]);
  EXPECT_FLOAT_EQ(m.e, want[4]);
  EXPECT_FLOAT_EQ(m.f, want[5]);
}

TEST_F(page_geometry, rotation_sizes_and_page_matrix) {
  struct row {
    std::string rotate;
    int32_t quarter;
    float width, height;
    std::array<float, 6> matrix;
  };
  // The quarter is Rotate / 90, cut to a whole number and brought into 0 to 3: 45 gives 0, 450
  // gives 5 and so 1, -90 gives 3. Odd quarters swap width and height. The matrix for 90 sends (x,
  // y) to (y, 612 - x), so the lower left corner moves to the upper left.
  const std::vector<row> rows = {
      {"", 0, 612, 792, {1, 0, 0, 1, 0, 0}},
      {"/Rotate 90", 1, 792, 612, {0, -1, 1, 0, 0, 612}},
      {"/Rotate 180", 2, 612, 792, {-1, 0, 0, -1, 612, 792}},
      {"/Rotate 270", 3, 792, 612, {0, 1, -1, 0, 792, 0}},
      {"/Rotate -90", 3, 792, 612, {0, 1, -1, 0, 792, 0}},
      {"/Rotate 45", 0, 612, 792, {1, 0, 0, 1, 0, 0}},
      {"/Rotate 450", 1, 792, 612, {0, -1, 1, 0, 0, 612}},
  };
  for (const row& r : rows) {
    opened o = one_page(r.rotate + " /MediaBox [0 0 612 792]");
    ASSERT_EQ(o.code, 0);
    pdf_page page;
    page.load(o.doc(), o.doc()->get_page(0));
    EXPECT_EQ(page.rotation, r.quarter) << r.rotate;
    EXPECT_FLOAT_EQ(page.width, r.width) << r.rotate;
    EXPECT_FLOAT_EQ(page.height, r.height) << r.rotate;
    expect_matrix(page.page_matrix, r.matrix);
  }
}

TEST_F(page_geometry, boxes_default_inherit_and_clip) {
  struct row {
    std::string page_keys, parent_keys;
    vl_float_rect box;
  };
  // The crop box is cut to the media box: x from -50..80 to 0..80, y from 50..300 to 50..100.
  // Reversed corners are put in order, and boxes that do not meet give an empty one. The 612 by
  // 792 default is for a page with no MediaBox at all; one of the wrong type gives an empty box.
  const std::vector<row> rows = {
      {"", "", {0, 612, 0, 792}},
      {"", "/MediaBox [10 20 110 220]", {10, 110, 20, 220}},
      {"/MediaBox [0 0 100 100] /CropBox [-50 50 80 300]", "", {0, 80, 50, 100}},
      {"/MediaBox [100 100 0 0]", "", {0, 100, 0, 100}},
      {"/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", "", {0, 0, 0, 0}},
      {"/MediaBox 5", "", {0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    opened o = one_page(r.page_keys, r.parent_keys);
    ASSERT_EQ(o.code, 0);
    pdf_page page;
    page.load(o.doc(), o.doc()->get_page(0));
    EXPECT_EQ(page.box, r.box) << r.page_keys << r.parent_keys;
  }
  pdf_page no_dict;
  // With no dictionary the size is 100 by 100, not the 612 by 792 of a page that lacks a box.
  no_dict.load(nullptr, nullptr);
  EXPECT_EQ(no_dict.width, 100);
  EXPECT_EQ(no_dict.height, 100);
}

TEST_F(page_geometry, inherited_attributes_and_parent_loops) {
  opened o = one_page("", "/Resources 4 0 R /Rotate 180");
  ASSERT_EQ(o.code, 0);
  pdf_page page;
  page.load(o.doc(), o.doc()->get_page(0));
  EXPECT_EQ(page.rotation, 2);
  EXPECT_EQ(page.resources, pdf_object::get_dict(o.doc()->get_indirect_object(4)));
  EXPECT_EQ(page.page_resources, page.resources);
  // A page whose "Parent" chain comes back to it.
  builder b;
  // Pages points straight at the page, and 3 and 7 name each other as Parent. The walk up the
  // chain has to end all the same; it then reports the attribute as not found, and the box falls
  // back to its default.
  b.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.object(3, "<< /Type /Page /Parent 7 0 R >>");
  b.object(7, "<< /Type /Pages /Parent 3 0 R >>");
  b.xref_table("/Root 1 0 R");
  opened loop = open_bytes(b.file());
  ASSERT_EQ(loop.code, 0);
  pdf_page looped;
  looped.load(loop.doc(), loop.doc()->get_page(0));
  EXPECT_EQ(looped.get_page_attr("Resources"), nullptr);
  EXPECT_EQ(looped.box, vl_float_rect(0, 612, 0, 792));
}

// Points are row vectors, so the x result uses a and c, the y result b and d. The inverse and the
// order of concatenation tested below both depend on this.
vl_float_point apply(const vl_matrix& m, float x, float y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

TEST_F(page_geometry, display_matrix_maps_displayed_corners) {
  for (std::string page_rotate : {"", "/Rotate 90", "/Rotate 180", "/Rotate 270"}) {
    opened o = one_page(page_rotate + " /MediaBox [10 20 310 420]");
    ASSERT_EQ(o.code, 0);
    pdf_page page;
    page.load(o.doc(), o.doc()->get_page(0));
    // Page-space points that the page matrix sends to the displayed corners.
    const vl_matrix& pm = page.page_matrix;
    const float det = pm.a * pm.d - pm.b * pm.c;
    // Inverse of the page matrix, to get page-space points from displayed ones. The media box
    // starts at (10, 20), so without rotation the matrix is a shift by (-10, -20) and unrotate(0,
    // 0) returns (10, 20).
    auto unrotate = [&](float u, float v) {
      float x = u - pm.e, y = v - pm.f;
      return vl_float_point{(pm.d * x - pm.c * y) / det, (-pm.b * x + pm.a * y) / det};
    };
    const vl_float_point ll = unrotate(0, 0), lr = unrotate(page.width, 0), ul = unrotate(0, page.height);
    const int x = 5, y = 7, w = 200, h = 300;
    // Device y grows downwards: unrotated, the lower left corner lands at (x, y + h) = (5, 307)
    // and the upper left at (5, 7). Each further row turns the picture a quarter clockwise. Three
    // corners are enough, as three points not on a line fix an affine map.
    const std::array<std::array<vl_float_point, 3>, 4> want = {{
        {{{x, y + h}, {x + w, y + h}, {x, y}}},
        {{{x, y}, {x, y + h}, {x + w, y}}},
        {{{x + w, y}, {x, y}, {x + w, y + h}}},
        {{{x + w, y + h}, {x + w, y}, {x, y + h}}},
    }};
    for (int rotate = -4; rotate < 8; ++rotate) {
      vl_matrix m;
      page.get_display_matrix(m, x, y, w, h, rotate);
      // The remainder of a negative number is zero or negative in C++, so 4 is added before the
      // second one: -1 gives 3, -4 gives 0.
      const auto& p = want[size_t(((rotate % 4) + 4) % 4)];
      for (auto [point, target] : {std::pair{ll, p[0]}, {lr, p[1]}, {ul, p[2]}}) {
        vl_float_point got = apply(m, point.x, point.y);
        EXPECT_NEAR(got.x, target.x, 1e-3) << page_rotate << " " << rotate;
        EXPECT_NEAR(got.y, target.y, 1e-3) << page_rotate << " " << rotate;
      }
    }
  }
  pdf_page empty;
  empty.width = 0;
  vl_matrix untouched(9, 9, 9, 9, 9, 9);
  empty.get_display_matrix(untouched, 0, 0, 10, 10, 0);
  EXPECT_EQ(untouched, vl_matrix(9, 9, 9, 9, 9, 9));
}

TEST_F(page_geometry, matrix_concat_is_this_followed_by_other) {
  vl_matrix m(1, 2, 3, 4, 5, 6);
  m.concat(vl_matrix(7, 8, 9, 10, 11, 12));
  // The product is {25, 28, 57, 64, 100, 112} and sends (1, 1) to (182, 204). Step by step the
  // first matrix gives (9, 12) and the second takes that to (182, 204) as well; in the other order
  // the result differs.
  expect_matrix(m, {1 * 7 + 2 * 9, 1 * 8 + 2 * 10, 3 * 7 + 4 * 9, 3 * 8 + 4 * 10, 5 * 7 + 6 * 9 + 11,
                    5 * 8 + 6 * 10 + 12});
  vl_float_point p = apply(m, 1, 1);
  vl_float_point q = apply(vl_matrix(7, 8, 9, 10, 11, 12), apply(vl_matrix(1, 2, 3, 4, 5, 6), 1, 1).x,
                           apply(vl_matrix(1, 2, 3, 4, 5, 6), 1, 1).y);
  EXPECT_FLOAT_EQ(p.x, q.x);
  EXPECT_FLOAT_EQ(p.y, q.y);
}

pdf_object_dictionary* font_dict(const char* base) {
  // The dictionary starts out direct and belongs to the caller, who has to destroy it unless
  // realize_resource takes it into the document.
  pdf_object_dictionary* d = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_name(d, "Type", vl_bytestring(vl_bytestring_view("Font")));
  (void)pdf_object_dictionary::set_at_name(d, "Subtype", vl_bytestring(vl_bytestring_view("Type1")));
  (void)pdf_object_dictionary::set_at_name(d, "BaseFont", vl_bytestring(vl_bytestring_view(base)));
  return d;
}

pdf_object_stream* xobject(const char* subtype, pdf_object* colour_space = nullptr) {
  pdf_object_dictionary* d = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_name(d, "Subtype", vl_bytestring(vl_bytestring_view(subtype)));
  if (colour_space) (void)pdf_object_dictionary::set_at(d, "ColorSpace", colour_space);
  pdf_object_stream* s = pdf_new_stream(nullptr, 0, d);
  d->parent = s;
  return s;
}

TEST_F(page_geometry, realize_resource_reuses_and_names) {
  opened o = one_page("/Resources 4 0 R");
  ASSERT_EQ(o.code, 0);
  pdf_page page;
  page.load(o.doc(), o.doc()->get_page(0));
  pdf_object* out = nullptr;
  // Same content as F1: its key.
  pdf_object_dictionary* courier = font_dict("Courier");
  // A dictionary equal in content to F1 is not added: the existing name comes back, out points at
  // object 6, and courier stays with the caller, hence the destroy. times is new, so it gets an
  // object number and is not destroyed here.
  EXPECT_EQ(str(page.realize_resource(courier, "Font", &out)), "F1");
  EXPECT_EQ(out, o.doc()->get_indirect_object(6));
  pdf_object::destroy(courier);
  pdf_object_dictionary* times = font_dict("Times-Roman");
  EXPECT_EQ(str(page.realize_resource(times, "Font", &out)), "F2");
  EXPECT_EQ(out, times);
  EXPECT_NE(times->objnum, 0u);
  // An image with a direct colour space: both become indirect resources.
  pdf_object_array* cs = pdf_new_array();
  (void)pdf_object_array::add_name(cs, vl_bytestring(vl_bytestring_view("ICCBased")));
  pdf_object_stream* image = xobject("Image", cs);
  // The direct colour space becomes an indirect object, and the image keeps a reference to it. It
  // is also entered in the page's ColorSpace resources, hence the one entry counted at the end.
  // The next image has no colour space, so it is not equal to this one and gets Im1.
  EXPECT_EQ(str(page.realize_resource(image, "XObject", &out)), "Im0");
  EXPECT_NE(cs->objnum, 0u);
  EXPECT_EQ(pdf_object_dictionary::get_element(image->dict, "ColorSpace")->type, pdf_type_reference);
  EXPECT_EQ(str(page.realize_resource(xobject("Image"), "XObject", &out)), "Im1");
  EXPECT_EQ(str(page.realize_resource(xobject("Form"), "XObject", &out)), "FRM0");
  EXPECT_EQ(str(page.realize_resource(xobject("PS"), "XObject", &out)), "PS0");
  EXPECT_EQ(str(page.realize_resource(xobject("Other"), "XObject", &out)), "X0");
  pdf_object_dictionary* cs_dict = pdf_object_dictionary::get_dict(page.resources, "ColorSpace");
  EXPECT_EQ(pdf_object_dictionary::get_count(cs_dict), 1);
}

TEST_F(page_geometry, resources_are_created_when_missing) {
  opened o = one_page("");
  ASSERT_EQ(o.code, 0);
  pdf_page page;
  page.load(o.doc(), o.doc()->get_page(0));
  ASSERT_EQ(page.resources, nullptr);
  pdf_object* out = nullptr;
  // The first call has to create the resource dictionary and set it on the page as a reference.
  // The second must find that same dictionary, or its name would be F0 again.
  EXPECT_EQ(str(page.realize_resource(font_dict("A"), "Font", &out)), "F0");
  ASSERT_NE(page.resources, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_element(o.doc()->get_page(0), "Resources")->type, pdf_type_reference);
  EXPECT_EQ(str(page.realize_resource(font_dict("B"), "Font", &out)), "F1");
}

TEST_F(page_geometry, many_page_objects_use_the_name_allocator) {
  opened o = one_page("/Resources 4 0 R");
  ASSERT_EQ(o.code, 0);
  pdf_page page;
  page.load(o.doc(), o.doc()->get_page(0));
  page.owns_objects = 0;  // the stand-in objects are not real page objects
  static int dummy;
  for (int i = 0; i <= pdf_page_objects::many_objects; ++i) ASSERT_NE(page.objects.add_tail(&dummy), nullptr);
  pdf_object* out = nullptr;
  pdf_object_dictionary* same = font_dict("Courier");
  // No search for an identical resource any more: a new name even for F1's twin.
  EXPECT_EQ(str(page.realize_resource(same, "Font", &out)), "F2");
  // The allocator holds on to its first free stem, F2, and appends a counter to it, instead of
  // moving on to F3.
  EXPECT_EQ(str(page.realize_resource(font_dict("X"), "Font", &out)), "F21");
  EXPECT_EQ(str(page.realize_resource(font_dict("Y"), "Font", &out)), "F22");
  // A fresh category starts from the first free stem.
  EXPECT_EQ(str(page.realize_resource(xobject("Image"), "XObject", &out)), "X0");
  EXPECT_EQ(str(page.realize_resource(xobject("Image"), "XObject", &out)), "X01");
}

TEST_F(page_geometry, name_allocator_avoids_substrings_of_keys) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  for (const char* key : {"F0", "F1", "AF2x"}) (void)pdf_object_dictionary::set_at_integer(dict, key, 1);
  pdf_resource_name_allocator names;
  // F0 and F1 are taken and F2 occurs inside AF2x, so F3 is the first stem. As no key contains F3,
  // no name that starts with it can clash. The dictionary does not change between the calls, so
  // F31 and F32 come from state kept in names.
  EXPECT_EQ(str(names.next_name(dict, "Font")), "F3");
  EXPECT_EQ(str(names.next_name(dict, "Font")), "F31");
  EXPECT_EQ(str(names.next_name(dict, "Font")), "F32");
  EXPECT_EQ(str(names.next_name(dict, "Pattern")), "P0");
  pdf_object::destroy(dict);
}

// Page objects of the tests: a box and a counter of destructions.
struct fake_object {
  vl_float_rect box;
};
int g_destroyed = 0;

// The casts hold only while each object in a list was made as a fake_object with new: destroy
// deletes it, and clone allocates a separate copy for the new list.
void install_object_hooks() {
  pdf_doc_hooks& h = pdf_get_doc_hooks();
  h.pageobject_get_box = [](const pdf_pageobject* o) { return reinterpret_cast<const fake_object*>(o)->box; };
  h.pageobject_destroy = [](pdf_pageobject* o) {
    ++g_destroyed;
    delete reinterpret_cast<fake_object*>(o);
  };
  h.pageobject_clone = [](const pdf_pageobject* o) {
    return reinterpret_cast<pdf_pageobject*>(new fake_object(*reinterpret_cast<const fake_object*>(o)));
  };
}

TEST_F(page_geometry, bounding_box_and_release) {
  install_object_hooks();
  g_destroyed = 0;
  {
    pdf_page page;
    EXPECT_EQ(page.calc_bounding_box(), vl_float_rect());
    (void)page.objects.add_tail(new fake_object{{10, 20, 5, 50}});
    (void)page.objects.add_tail(new fake_object{{-5, 15, 30, 60}});
    EXPECT_EQ(page.calc_bounding_box(), vl_float_rect(-5, 20, 5, 60));
    // Boxes beyond the starting extremes leave them.
    (void)page.objects.add_tail(new fake_object{{2e6f, 3e6f, 2e6f, 3e6f}});
    EXPECT_EQ(page.calc_bounding_box(), vl_float_rect(-5, 3e6f, 5, 3e6f));
  }
  // Counted after the block, because it is the page's destructor that releases the three objects
  // through the hook.
  EXPECT_EQ(g_destroyed, 3);
}

TEST_F(page_geometry, transparency_groups) {
  struct row {
    std::string group;
    uint32_t page_flags;
  };
  for (row r : {row{"", 0x200}, row{"/Group << /S /Transparency >>", 0x300},
                row{"/Group << /S /Transparency /I true /K true >>", 0x700},
                row{"/Group << /S /Other /K true >>", 0x200}, row{"/Group << /S /Transparency /K false >>", 0x300}}) {
    opened o = one_page(r.group);
    ASSERT_EQ(o.code, 0);
    pdf_page page;
    page.load(o.doc(), o.doc()->get_page(0));
    EXPECT_EQ(page.transparency, r.page_flags) << r.group;
  }
}

TEST_F(page_geometry, form_xobject_holder_resources_group_and_clone) {
  install_object_hooks();
  g_destroyed = 0;
  builder b = simple_document();
  b.stream_object(10, "/Subtype /Form /Resources << /Font << >> >> /Group << /S /Transparency /K true >>", "");
  b.stream_object(11, "/Subtype /Form", "");
  b.object(12, "<< /XObject << >> >>");
  b.xref_table("/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  pdf_document* doc = o.doc();
  auto* page_resources = pdf_object::get_dict(doc->get_indirect_object(12));
  // The stream's own Resources win; without them, as in object 11, the page's are used. The flags
  // do not start at 0x200 as for a page: group and K give 0x100 + 0x400 = 0x500, and no group
  // gives 0.
  pdf_form_xobject own(doc, page_resources, pdf_as_stream(doc->get_indirect_object(10)));
  EXPECT_NE(own.resources, page_resources);
  EXPECT_EQ(own.page_resources, page_resources);
  EXPECT_EQ(own.transparency, 0x500u);
  pdf_form_xobject borrowed(doc, page_resources, pdf_as_stream(doc->get_indirect_object(11)));
  EXPECT_EQ(borrowed.resources, page_resources);
  EXPECT_EQ(borrowed.transparency, 0u);
  (void)own.objects.add_tail(new fake_object{{1, 2, 3, 4}});
  (void)own.objects.add_tail(new fake_object{{5, 6, 7, 8}});
  pdf_form_xobject* copy = own.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_object_count(), 2);
  EXPECT_EQ(copy->calc_bounding_box(), own.calc_bounding_box());
  EXPECT_EQ(copy->form_stream, own.form_stream);
  // The clone has its own copies of the two objects but shares the form stream. Deleting it
  // destroys two; the originals belong to own and go at the end of the test, while the hooks are
  // still set.
  vl_delete(copy);
  EXPECT_EQ(g_destroyed, 2);
}

// A content parser that finishes after a set number of steps.
struct fake_parser {
  int steps_left;
  int state;
};
int g_parsers_destroyed = 0;

TEST_F(page_geometry, parse_content_runs_the_content_parser_to_completion) {
  pdf_doc_hooks& h = pdf_get_doc_hooks();
  h.content_start_page = [](pdf_page*) { return reinterpret_cast<pdf_content_parser*>(new fake_parser{2, 1}); };
  // The level serves as the step count, so the form below, parsed at level 5, is still unfinished
  // when its block ends.
  h.content_start_form = [](pdf_form_xobject*, pdf_graphic_states*, const vl_matrix*, int32_t, int32_t level) {
    return reinterpret_cast<pdf_content_parser*>(new fake_parser{level, 1});
  };
  h.content_continue = [](pdf_content_parser* p) {
    auto* f = reinterpret_cast<fake_parser*>(p);
    if (--f->steps_left <= 0) f->state = pdf_content_parser_done;
  };
  h.content_get_state = [](const pdf_content_parser* p) { return reinterpret_cast<const fake_parser*>(p)->state; };
  h.content_destroy = [](pdf_content_parser* p) {
    ++g_parsers_destroyed;
    delete reinterpret_cast<fake_parser*>(p);
  };
  g_parsers_destroyed = 0;
  opened o = one_page("");
  ASSERT_EQ(o.code, 0);
  pdf_page page;
  page.load(o.doc(), o.doc()->get_page(0));
  page.parse_content();
  // The fake needs two continue steps. It must stay alive between the calls, as the second one
  // resumes it, and be destroyed once when it reports done.
  EXPECT_EQ(page.parse_state, 1);
  EXPECT_NE(page.content_parser, nullptr);
  page.parse_content();
  EXPECT_EQ(page.parse_state, 2);
  EXPECT_EQ(page.content_parser, nullptr);
  EXPECT_EQ(g_parsers_destroyed, 1);
  page.parse_content();  // parsed: nothing more
  EXPECT_EQ(g_parsers_destroyed, 1);
  // A form left half parsed is cleaned up by its destructor.
  {
    pdf_form_xobject form(o.doc(), nullptr, nullptr);
    form.parse_content(nullptr, nullptr, 0, 5);
    EXPECT_EQ(form.parse_state, 1);
  }
  EXPECT_EQ(g_parsers_destroyed, 2);
  // Without a content layer nothing is parsed.
  pdf_get_doc_hooks() = pdf_doc_hooks();
  // The form's block had to close before the hooks were cleared, since its destructor releases the
  // parser through content_destroy. With an empty table the state stays 0 and does not move to 2,
  // the value for parsed.
  pdf_page bare;
  bare.load(o.doc(), o.doc()->get_page(0));
  bare.parse_content();
  EXPECT_EQ(bare.parse_state, 0);
}

}  // namespace
