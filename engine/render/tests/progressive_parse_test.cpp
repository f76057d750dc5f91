// Progressive parsing of page and form content: passes, pauses, joined
// "Contents" arrays, the clip clean-up, group states and Type 3 metrics.
#include <string>
#include <vector>

#include "engine/base/vl_pause.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/tests/content_ops_support.h"
#include "tests/support/vl_test_pause.h"

namespace {

// Each line makes one path object, so n is also the object count a test can expect.
std::string rects(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "0 0 1 1 re f\n";
  return s;
}

// The -1 defaults tell "never reported" apart from the reported values 0 and 1.
struct type3_record {
  int32_t colored = -1, missing = -1, width = 0;
  vl_rect box;
  int calls = 0;
};
// Global because the hook lambda captures nothing and needs a fixed place to write to.
type3_record last_metrics;

// The fixture routes the Type 3 metrics hook into last_metrics, so a test can run a glyph
// procedure and then read what was reported.
class progressive_parse_test : public document_test {
 protected:
  void SetUp() override {
    document_test::SetUp();
    // Cleared for each test, otherwise the call count would carry over from an earlier one.
    last_metrics = type3_record();
    pdf_font_ops& ops = pdf_get_font_ops();
    ops.store_type3_metrics = [](pdf_type3_char*, int32_t colored, int32_t missing, int32_t width,
                                 const vl_rect& box) {
      last_metrics.colored = colored;
      last_metrics.missing = missing;
      last_metrics.width = width;
      last_metrics.box = box;
      ++last_metrics.calls;
    };
  }
  void TearDown() override {
    // The hook table is shared beyond this fixture, so the recorder is taken out again.
    pdf_get_font_ops().store_type3_metrics = nullptr;
    document_test::TearDown();
  }
  // Parses a form stream's content completely as a glyph procedure.
  void parse_glyph(const std::string& content) {
    pdf_object_stream* s = pdf_as_stream(doc->get_indirect_object(add_stream("<< >>", content)));
    pdf_form_xobject form(doc, page_res, s);
    pdf_content_parser parser;
    // Only the address of marker matters: it gives the parser a non-null glyph to pass on, and the
    // recording hook ignores that argument. It must not be read as a real glyph.
    int marker = 0;
    parser.start_form(&form, nullptr, reinterpret_cast<pdf_type3_char*>(&marker), 0);
    parser.continue_parse(nullptr);
    EXPECT_EQ(parser.status, 2);
    form.release_objects();
  }
};

TEST_F(progressive_parse_test, a_pause_cuts_the_work_into_passes_of_one_hundred_objects) {
  set_contents(rects(250));
  pdf_page& p = load_page();
  pdf_content_parser parser;
  parser.start_page(&p);
  ASSERT_EQ(parser.status, 1);
  always_pause pause;
  // The third pass draws the last 50 rectangles but leaves the status at 1. It takes a fourth
  // call, which adds no object, to finish.
  const int expected[] = {100, 200, 250, 250};
  for (int call = 0; call < 4; ++call) {
    SCOPED_TRACE(call);
    parser.continue_parse(&pause);
    EXPECT_EQ(p.get_object_count(), expected[call]);
    EXPECT_EQ(parser.status, call < 3 ? 1 : 2);
  }
  EXPECT_EQ(pause.asked, 3);  // never asked after the finishing pass
  // Continuing a finished parse is allowed and does not consult the pause.
  parser.continue_parse(&pause);
  EXPECT_EQ(pause.asked, 3);
  p.release_objects();
}

TEST_F(progressive_parse_test, without_a_pause_the_page_parses_in_one_call) {
  pdf_page& p = parse_page(rects(250));
  EXPECT_EQ(p.get_object_count(), 250);
  EXPECT_EQ(p.parse_state, 2);
  EXPECT_EQ(p.content_parser, nullptr);
}

TEST_F(progressive_parse_test, contents_arrays_load_one_stream_per_pass_and_keep_tokens_apart) {
  // "1" ends the first stream, "0" begins the second: joined they stay two
  // numbers, so "re" reads 0 10 1 0.
  set_contents(std::vector<std::string>{"0 0 10 1", "0 re f"});
  pdf_page& p = load_page();
  pdf_content_parser parser;
  parser.start_page(&p);
  always_pause pause;
  parser.continue_parse(&pause);  // first stream
  // Nothing can be interpreted yet, as the first two calls each load just one stream.
  EXPECT_EQ(p.get_object_count(), 0);
  parser.continue_parse(&pause);  // second stream
  parser.continue_parse(&pause);  // join and interpret
  ASSERT_EQ(p.get_object_count(), 1);
  parser.continue_parse(&pause);
  EXPECT_EQ(parser.status, 2);
  // A rectangle of width 1 and height 0 at y 10. Had the streams been glued into "0 0 10 10 re",
  // bottom would be 0 and right would be 10.
  const vl_float_rect box = objects_of(p).at(0)->get_box();
  EXPECT_FLOAT_EQ(box.bottom, 10);
  EXPECT_FLOAT_EQ(box.top, 10);
  EXPECT_FLOAT_EQ(box.right, 1);
  p.release_objects();
}

TEST_F(progressive_parse_test, pages_with_nothing_to_parse_end_at_once) {
  const struct {
    const char* name;
    pdf_object* contents;
  } rows[] = {
      {"empty array", pdf_new_array()},
      {"absent", nullptr},
      {"number", pdf_new_integer(4)},
      {"array of non-streams", ops::parse("[1 2 (x)]")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row replaces the entry set by the row before, so one page dictionary serves all the
    // cases.
    pdf_object_dictionary::set_at(page_dict, "Contents", r.contents);
    pdf_page& p = load_page();
    pdf_content_parser parser;
    parser.start_page(&p);
    parser.continue_parse(nullptr);
    EXPECT_EQ(parser.status, 2);
    EXPECT_EQ(p.get_object_count(), 0);
  }
  pdf_content_parser orphan;
  orphan.start_page(nullptr);
  // Without a page the start alone sets the finished status; no continue call is needed.
  EXPECT_EQ(orphan.status, 2);
}

TEST_F(progressive_parse_test, a_second_start_is_ignored) {
  set_contents(rects(3));
  pdf_page& p = load_page();
  pdf_content_parser parser;
  parser.start_page(&p);
  parser.start_page(&p);
  parser.continue_parse(nullptr);
  // Two starts still give one run of the content: three rectangles, three objects.
  EXPECT_EQ(p.get_object_count(), 3);
  p.release_objects();
}

TEST_F(progressive_parse_test, page_starts_with_gray_black) {
  pdf_page& p = parse_page("0 0 1 1 re f");
  auto list = objects_of(p);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(list[0]->color_state);
  const doubles::fake_colors* c = doubles::as_colors(list[0]->color_state->colors);
  // The content sets no colour, so these are the initial ones. Spaces are compared by address
  // against the double's gray.
  EXPECT_EQ(c->fill.space, &doubles::gray);
  EXPECT_EQ(c->stroke.space, &doubles::gray);
  EXPECT_EQ(c->fill.ref, 0);
  EXPECT_TRUE(list[0]->general_state);
  p.release_objects();
}

// A rectangular clip is dropped from objects it cannot cut. Against the clip 0..100, the square
// 10..30 loses it, 90..110 keeps it, and 0..100 loses it because touching the edge counts as
// inside. The last square lies within the triangle but keeps its clip, since only rectangles are
// simplified.
TEST_F(progressive_parse_test, clip_clean_up) {
  pdf_page& p = parse_page("0 0 100 100 re W n 10 10 20 20 re f 90 90 20 20 re f 0 0 100 100 re f "
                           "q 0 0 m 10 0 l 0 10 l h W n 1 1 1 1 re f Q");
  auto list = objects_of(p);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_FALSE(list[0]->clip_path);  // inside
  EXPECT_TRUE(list[1]->clip_path);   // sticks out
  EXPECT_FALSE(list[2]->clip_path);  // bounds included
  EXPECT_TRUE(list[3]->clip_path);   // not a rectangle
  p.release_objects();
}

TEST_F(progressive_parse_test, stop_flag_ends_the_parse_and_finishes) {
  set_contents(rects(250));
  pdf_page& p = load_page();
  pdf_content_parser parser;
  parser.start_page(&p);
  always_pause pause;
  parser.continue_parse(&pause);
  // Set between two calls, after 100 objects. The next call must end the parse, and the limit of
  // 200 allows it at most one more pass.
  parser.interpreter->stop = 1;
  parser.continue_parse(&pause);
  EXPECT_EQ(parser.status, 2);
  EXPECT_LE(p.get_object_count(), 200);
  p.release_objects();
}

TEST_F(progressive_parse_test, form_start_clips_to_the_bbox_mapped_by_the_matrix) {
  // The box corners are given in reverse order and must be put right first: 0..10, doubled by the
  // form matrix to 0..20, then moved by the parent's 100 to 100..120.
  pdf_object_stream* s = pdf_as_stream(doc->get_indirect_object(
      add_stream("<< /BBox [10 10 0 0] /Matrix [2 0 0 2 0 0] >>", "0 0 20 20 re f 1 1 2 2 re f")));
  pdf_form_xobject form(doc, page_res, s);
  pdf_interpreter_state parent;
  parent.ctm = vl_matrix(1, 0, 0, 1, 100, 0);
  pdf_content_parser parser;
  parser.start_form(&form, &parent, nullptr, 0);
  EXPECT_EQ(parser.status, 1);
  EXPECT_EQ(parser.phase, 2);
  EXPECT_FLOAT_EQ(parser.interpreter->bbox.left, 100);
  EXPECT_FLOAT_EQ(parser.interpreter->bbox.right, 120);
  EXPECT_EQ(parser.interpreter->current->ctm, vl_matrix(2, 0, 0, 2, 100, 0));
  parser.continue_parse(nullptr);
  auto list = objects_of(form);
  ASSERT_EQ(list.size(), 2u);
  // In form units the clip is 0..10, so the square 0..20 is cut and keeps it, while 1..3 lies
  // inside and loses it.
  EXPECT_TRUE(list[0]->clip_path);
  EXPECT_FALSE(list[1]->clip_path);
  form.release_objects();
}

// Metrics are reported in thousandths: 0.6 becomes 600, and the box -0.05 -0.1 0.55 0.7 becomes
// left -50, top 700, right 550, bottom -100. The d1 operator reports an uncoloured glyph and d0 a
// coloured one.
TEST_F(progressive_parse_test, type3_metrics) {
  parse_glyph("0.6 0 -0.05 -0.1 0.55 0.7 d1 0 0 1 1 re f");
  EXPECT_EQ(last_metrics.calls, 1);
  EXPECT_EQ(last_metrics.width, 600);
  EXPECT_EQ(last_metrics.box, vl_rect(-50, 700, 550, -100));
  EXPECT_EQ(last_metrics.colored, 0);
  EXPECT_EQ(last_metrics.missing, 0);
  parse_glyph("0.5 0 d0 /Nope gs");
  EXPECT_EQ(last_metrics.colored, 1);
  // The unknown resource is named after d0, so the hook has to run later than the width operator
  // to report it.
  EXPECT_EQ(last_metrics.missing, 1);
  EXPECT_EQ(last_metrics.width, 500);
  // Rounding away from zero, clamped to the int range.
  parse_glyph("-0.0006 0 0.0006 0 9999999 1 d1");
  // -0.0006 scales to -0.6 and rounds to -1, and 0.0006 gives 1. The right edge would be
  // 9999999000, beyond the range, so it stops at the largest int.
  EXPECT_EQ(last_metrics.width, -1);
  EXPECT_EQ(last_metrics.box.left, 1);
  EXPECT_EQ(last_metrics.box.right, 2147483647);
}

TEST_F(progressive_parse_test, hooks_drive_page_and_form_parses) {
  page_resource("XObject", "F", add_stream("<< /Subtype /Form /BBox [0 0 5 5] >>", "0 0 1 1 re f"));
  pdf_page& p = parse_page("/F Do 0 0 1 1 re f");
  auto list = objects_of(p);
  // The form counts as one object of the page; its rectangle is held in the form's own list.
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list[0]->kind, pdf_pageobject_kind_form);
  EXPECT_EQ(static_cast<pdf_pageobject_form*>(list[0])->form->get_object_count(), 1);
  p.release_objects();
}

}  // namespace

namespace {

// Every allocation of a page parse made to fail in turn: the parse ends
// without leaking and without crashing.
class parse_memory_test : public vl_counted_engine_test {
 protected:
  // This fixture does not derive from document_test, so it installs the doubles and the image
  // hooks itself.
  void SetUp() override {
    vl_counted_engine_test::SetUp();
    doubles::install_all();
    pdf_image_install_hooks();
  }
};

TEST_F(parse_memory_test, failed_allocations_leave_no_leak) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* page_dict = doc.create_new_page(0);
  pdf_object_dictionary* res = ops::dict(
      "<< /Font << /F1 << /Type /Font >> >> /Properties << /P << /MCID 2 >> >> >>");
  const uint32_t form = doc.add_indirect_object(
      ops::stream("<< /Subtype /Form /BBox [0 0 9 9] /Group << /S /Transparency >> >>", "0 0 1 1 re f BT (f) Tj ET"));
  pdf_object_dictionary* xobjects = pdf_new_dictionary();
  pdf_object_dictionary::set_at_reference(xobjects, "Fm", &doc, form);
  pdf_object_dictionary::set_at(res, "XObject", xobjects);
  pdf_object_dictionary::set_at(page_dict, "Resources", res);
  pdf_object_array* contents = pdf_new_array();
  // The q that ends this stream is closed by the Q in the next one, so a saved state spans the
  // join and has to be freed when a failure falls in between.
  pdf_object_array::add_reference(
      contents, &doc,
      doc.add_indirect_object(ops::stream("", "/Span /P BDC /F1 12 Tf BT 7 Tr [(ab) 100 (c)] TJ ET EMC q")));
  pdf_object_array::add_reference(
      contents, &doc,
      doc.add_indirect_object(ops::stream("", " 0 0 50 50 re W n /Fm Do BI /W 1 /H 1 /CS /G /BPC 8 ID x EI Q")));
  pdf_object_dictionary::set_at(page_dict, "Contents", contents);

  // The count is read before the release, and the page is destroyed inside the call, so a balanced
  // run leaves no block behind.
  auto parse_once = [&] {
    pdf_page page;
    page.load(&doc, page_dict);
    page.parse_content();
    const int made = page.get_object_count();
    page.release_objects();
    return made;
  };
  // A run without failures measures how many allocations a parse makes, which sets the number of
  // rounds below.
  const long start = memory->allocations;
  ASSERT_EQ(parse_once(), 3);  // text, form, inline image
  const long needed = memory->allocations - start;
  ASSERT_GT(needed, 10);
  for (long fail = 0; fail <= needed; ++fail) {
    // Taken anew each round, so blocks that already existed, the document's included, do not count
    // as leaks.
    const long before = memory->live_blocks;
    // The limit is an absolute count, not a distance: with 500 allocations made and fail at 3 it
    // becomes 503, so it has to be computed again each round.
    memory->fail_after = memory->allocations + fail;
    const int made = parse_once();
    // Switched off before the checks, because a failed ASSERT returns at once and would otherwise
    // leave the failure armed.
    memory->fail_after = -1;
    ASSERT_EQ(memory->live_blocks, before) << fail;
    EXPECT_LE(made, 3);
  }
}

}  // namespace
