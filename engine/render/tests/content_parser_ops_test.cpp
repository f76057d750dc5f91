// The interpreter: operand stack, dispatch, paths, painting, clips, colour
// operators and hostile content.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/render/pdf_color.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/tests/content_parser_doubles.h"

namespace {

using content_parser_test = render_test;
using doubles::fake_colors;

// Both ends are included, and the trailing space lets a test append an operator directly.
std::string numbers(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + " ";
  return s;
}

// Operand 0 is the newest. Of 1 to 17 the ring drops the 1, so index 15 holds 2. "cm" then reads
// the newest six, 12 to 17, and leaves the stack empty.
TEST_F(content_parser_test, operand_ring_keeps_last_sixteen) {
  run(numbers(1, 17));
  ASSERT_EQ(interpreter->operand_count(), 16);
  EXPECT_EQ(interpreter->get_number_operand(0), 17.0f);
  EXPECT_EQ(interpreter->get_number_operand(15), 2.0f);
  EXPECT_EQ(interpreter->get_number_operand(16), 0.0f);  // beyond the stack reads 0
  run(numbers(1, 17) + "cm");
  EXPECT_EQ(state().ctm, vl_matrix(12, 13, 14, 15, 16, 17));
  EXPECT_EQ(interpreter->operand_count(), 0);
}

TEST_F(content_parser_test, operand_kinds_and_conversions) {
  const std::string n32(32, 'N'), n33(33, 'N');
  // Counted from the top, the operands are: 2.5 at 0, 5 at 1, (str) at 2, /A#42 at 3, the 33-byte
  // name at 4 and the 32-byte one at 5. The escape #42 is the letter B, hence "AB" below.
  run("/" + n32 + " /" + n33 + " /A#42 (str) 5 2.5");
  ASSERT_EQ(interpreter->operand_count(), 6);
  EXPECT_EQ(interpreter->operand_kind(5), 4);  // 32 bytes inline
  EXPECT_EQ(interpreter->operand_kind(4), 0);  // 33 bytes: a name object
  EXPECT_EQ(interpreter->get_string_operand(4).view(), vl_bytestring_view(n33));
  EXPECT_EQ(interpreter->operand_kind(3), 4);
  EXPECT_EQ(interpreter->get_string_operand(3).view(), vl_bytestring_view("AB"));
  EXPECT_EQ(interpreter->get_number_operand(2), 0.0f);      // a string read as a number
  EXPECT_TRUE(interpreter->get_string_operand(1).is_empty());  // a number read as a string
  // Asking for an object converts the operand in place: its kind becomes 0, and a second request
  // returns the same pointer instead of building another object.
  pdf_object* number = interpreter->get_object_operand(0);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(interpreter->operand_kind(0), 0);
  EXPECT_EQ(pdf_object::get_number(number), 2.5f);
  EXPECT_EQ(interpreter->get_object_operand(0), number);
  pdf_object* name = interpreter->get_object_operand(3);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->type, pdf_type_name);
  EXPECT_EQ(pdf_object::get_string(name).view(), vl_bytestring_view("AB"));
}

TEST_F(content_parser_test, dispatch_by_packed_name) {
  // Needed although the content is empty: it creates the interpreter that the dispatch calls use.
  run("");
  // True means that the name is known, not that the operator had usable operands; there are none
  // here.
  EXPECT_TRUE(pdf_dispatch_operator(*interpreter, "BDC", 3));
  EXPECT_FALSE(pdf_dispatch_operator(*interpreter, "BDCx", 4));
  EXPECT_FALSE(pdf_dispatch_operator(*interpreter, "Bx", 2));
  EXPECT_TRUE(pdf_dispatch_operator(*interpreter, "\"", 1));
  EXPECT_TRUE(pdf_dispatch_operator(*interpreter, "y", 1));
  // Characters fill the 32-bit value from the top byte down, so "BT" is 0x42540000 and the unused
  // low bytes are zero.
  EXPECT_EQ(pdf_pack_operator("BT", 2), ('B' << 24) | ('T' << 16));
  // Unknown keyword clears the operands before it.
  run("0 0 m q Q 1 2 foo 3 4 l S");
  // Had "foo" left 1 and 2 on the stack, "l" would have met four numbers instead of two.
  ASSERT_NE(path_at(0), nullptr);
  auto pts = points_of(path_at(0)->path);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1].x, 3.0f);
  EXPECT_EQ(pts[1].y, 4.0f);
}

// Halves move away from zero, 0.5 to 1 and -0.5 to -1, while 2.49 goes down to 2. Values outside
// the int32_t range stop at its ends, and "J" and "j" store the result without limiting it to the
// styles PDF defines.
TEST_F(content_parser_test, integer_operands_round_half_away) {
  struct row {
    const char* value;
    int32_t cap;
  };
  // The lowest value is written as a subtraction because 2147483648 does not fit an int literal.
  const row rows[] = {{"0.5", 1}, {"-0.5", -1}, {"2.49", 2}, {"99999999999.0", 2147483647}, {"-99999999999.0", -2147483647 - 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    run(std::string(r.value) + " J " + r.value + " j");
    ASSERT_TRUE(state().states.graph_state);
    EXPECT_EQ(state().states.graph_state->line_cap, r.cap);
    EXPECT_EQ(state().states.graph_state->line_join, r.cap);
  }
}

// Level 17 is the deepest that still draws. At 18 the content is reported as fully consumed but
// makes no object, so a caller can't tell the refusal from the return value.
TEST_F(content_parser_test, nesting_limit) {
  const std::string content = "0 0 m 10 10 l S";
  EXPECT_EQ(run(content, 18), content.size());
  EXPECT_TRUE(objects().empty());
  EXPECT_EQ(run(content, 17), content.size());
  EXPECT_EQ(objects().size(), 1u);
}

// Expected result of one path. Flags are 6 for a move, 2 for a line and 4 for a curve point, with
// 1 added on the point that closes the figure, so 3 is a closing line. Fill is 0 for none, 1 for
// even-odd and 2 for nonzero winding.
struct path_case {
  const char* name;
  const char* content;
  std::vector<vl_path_point> points;
  int32_t fill;
  int32_t stroke;
};

// Path operators directly after "m" are read as a run, which "q Q" breaks up. In a run, "c" takes
// the first six numbers and drops the rest, and missing ones count as zero: "7 c" gives (7,0),
// (0,0), (0,0).
TEST_F(content_parser_test, path_construction) {
  // On closing, "h" adds a line back to the start only if the last point is elsewhere; otherwise
  // it just marks that point, turning flag 2 into 3. "b*" adds the closing point even when it
  // repeats the last one. "v" uses the current point as its first control point, and "y" uses its
  // end point as the second, hence the doubled entries. "1 2 3 4 re" is x, y, width, height, so
  // the far corner is (4,6).
  const path_case cases[] = {
      {"second_move_wins", "0 0 m 10 10 m 20 20 l S", {{10, 10, 6}, {20, 20, 2}}, 0, 1},
      {"close_adds_line", "0 0 m 10 0 l h S", {{0, 0, 6}, {10, 0, 2}, {0, 0, 3}}, 0, 1},
      {"close_marks_last", "0 0 m 10 0 l 0 0 l h f", {{0, 0, 6}, {10, 0, 2}, {0, 0, 3}}, 2, 0},
      {"b_star_always_adds", "0 0 m 10 0 l 0 0 l b*", {{0, 0, 6}, {10, 0, 2}, {0, 0, 2}, {0, 0, 3}}, 1, 1},
      {"final_move_dropped", "0 0 m 5 5 l 9 9 m f", {{0, 0, 6}, {5, 5, 2}}, 2, 0},
      {"run_curve_drops_extra", "0 0 m 1 2 3 4 5 6 7 8 c S", {{0, 0, 6}, {1, 2, 4}, {3, 4, 4}, {5, 6, 4}}, 0, 1},
      {"run_missing_numbers_zero", "0 0 m 5 5 l 7 c S", {{0, 0, 6}, {5, 5, 2}, {7, 0, 4}, {0, 0, 4}, {0, 0, 4}}, 0, 1},
      {"rect", "1 2 3 4 re B", {{1, 2, 6}, {4, 2, 2}, {4, 6, 2}, {1, 6, 2}, {1, 2, 3}}, 2, 1},
      {"v_and_y", "0 0 m 1 1 2 2 v 3 3 4 4 y f*",
       {{0, 0, 6}, {0, 0, 4}, {1, 1, 4}, {2, 2, 4}, {3, 3, 4}, {4, 4, 4}, {4, 4, 4}}, 1, 0},
      {"main_loop_curve", "0 0 m q Q 1 2 3 4 5 6 c F", {{0, 0, 6}, {1, 2, 4}, {3, 4, 4}, {5, 6, 4}}, 2, 0},
      {"line_before_move_dropped", "5 5 l 0 0 m 1 1 l s", {{0, 0, 6}, {1, 1, 2}, {0, 0, 3}}, 0, 1},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs add to the holder, so without this the checks on object 0 would look at the first case
    // again.
    holder->release_objects();
    run(c.content);
    ASSERT_EQ(objects().size(), 1u);
    pdf_pageobject_path* path = path_at(0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->fill_mode, c.fill);
    EXPECT_EQ(path->stroke, c.stroke);
    auto pts = points_of(path->path);
    // Fatal on purpose: the loop indexes both lists by the length of one.
    ASSERT_EQ(pts.size(), c.points.size());
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_EQ(pts[i].x, c.points[i].x) << i;
      EXPECT_EQ(pts[i].y, c.points[i].y) << i;
      EXPECT_EQ(pts[i].flags, c.points[i].flags) << i;
    }
  }
}

TEST_F(content_parser_test, painting_and_states) {
  run("2 0 0 2 10 10 cm 3 w 0 0 m 10 0 l S 0 0 m 5 5 l n");
  ASSERT_EQ(objects().size(), 1u);  // "n" paints nothing
  pdf_pageobject_path* path = path_at(0);
  EXPECT_EQ(path->matrix, vl_matrix(2, 0, 0, 2, 10, 10));
  ASSERT_TRUE(path->graph_state);
  EXPECT_EQ(path->graph_state->line_width, 3.0f);
  // The same record, not an equal copy: painting shares the current state with the object.
  EXPECT_EQ(path->graph_state.get(), state().states.graph_state.get());
  EXPECT_FALSE(path->text_state);
  EXPECT_FALSE(path->color_state);  // never set: shares the null handle
  // Box: (0,0)-(10,0) widened by 1.5, mapped by the matrix.
  EXPECT_FLOAT_EQ(path->box_left, 7);
  // The half line width of 1.5 is added before the matrix applies: (10 + 1.5) * 2 + 10 = 33.
  // Likewise the bottom is -1.5 * 2 + 10 = 7 and the top 1.5 * 2 + 10 = 13.
  EXPECT_FLOAT_EQ(path->box_right, 33);
  EXPECT_FLOAT_EQ(path->box_bottom, 7);
  EXPECT_FLOAT_EQ(path->box_top, 13);
}

TEST_F(content_parser_test, clipping) {
  // A path of one point still clips, and its empty box leaves nothing visible. That differs from
  // "W" with no path at all, tested next, which sets no clip.
  run("0 0 m W n");
  ASSERT_TRUE(state().states.clip_path);
  ASSERT_EQ(state().states.clip_path->path_count, 1);
  EXPECT_EQ(state().states.clip_path.get_clip_box(), vl_float_rect());
  EXPECT_TRUE(objects().empty());

  run("W n");
  EXPECT_FALSE(state().states.clip_path);

  // Clip points go to device space; the path object keeps the earlier clip.
  run("2 0 0 2 0 0 cm 0 0 m 10 0 l 10 10 l h W f");
  ASSERT_EQ(objects().size(), 1u);
  // "W" takes effect only after the painting operator that ends the path, so the object painted by
  // "f" is not clipped by its own outline.
  EXPECT_FALSE(objects()[0]->clip_path);
  ASSERT_TRUE(state().states.clip_path);
  // The matrix doubles the points, so 0 to 10 in user space becomes 0 to 20.
  EXPECT_EQ(state().states.clip_path.get_clip_box(), vl_float_rect(0, 20, 0, 20));
  auto object_points = points_of(path_at(0)->path);
  EXPECT_EQ(object_points[1].x, 10.0f);  // the object's own path is untouched

  // q/Q restores the clip.
  run("q 0 0 10 10 re W n Q");
  EXPECT_FALSE(state().states.clip_path);
}

TEST_F(content_parser_test, save_restore_and_unbalanced) {
  // The one "Q" undoes only the inner "q", bringing the width back from 7 to 5; the outer save is
  // still open, hence one entry left.
  run("q 5 w q 7 w Q");
  EXPECT_EQ(state().states.graph_state->line_width, 5.0f);
  EXPECT_EQ(interpreter->saved_states.get_size(), 1);
  // "Q" with nothing saved is ignored, and the operators after it still work.
  run("Q Q 2 w");
  EXPECT_EQ(state().states.graph_state->line_width, 2.0f);
}

// Saves beyond max_saved_states are not stored but must still be counted. Otherwise the single "Q"
// would pop a real entry and undo "3 w", which was set after all the saves.
TEST_F(content_parser_test, endless_saves_stay_bounded) {
  std::string content;
  content.reserve(20000000 + 16);
  for (int i = 0; i < 10000000; ++i) content += "q\n";
  content += "3 w Q 0 0 m 1 1 l S";
  run(content);
  EXPECT_EQ(interpreter->saved_states.get_size(), pdf_content_interpreter::max_saved_states);
  EXPECT_EQ(objects().size(), 1u);
  EXPECT_EQ(path_at(0)->graph_state->line_width, 3.0f);  // that "Q" matched an ignored "q"
}

TEST_F(content_parser_test, malformed_operators_are_skipped) {
  // Operators with a wrong operand count are dropped whole: "l" with three numbers, "rg" with two,
  // "K" with six. Only "5 5 l" and "0.5 g" remain, so the path has two points and the stroke
  // colour was never set.
  run("1 2 3 l 0 0 m q Q 1 2 3 l 5 5 l 1 2 rg 1 0 0 1 2 3 K 0.5 g S");
  ASSERT_EQ(objects().size(), 1u);
  auto pts = points_of(path_at(0)->path);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1].x, 5.0f);
  auto* colors = doubles::as_colors(path_at(0)->color_state->colors);
  EXPECT_EQ(colors->fill.space, &doubles::gray);
  EXPECT_EQ(colors->fill.v[0], 0.5f);
  EXPECT_EQ(colors->stroke.space, nullptr);
  EXPECT_EQ(interpreter->stop, 0);
}

TEST_F(content_parser_test, color_operators) {
  add_resource("ColorSpace", "DefaultRGB", pdf_new_name(vl_bytestring(vl_bytestring_view("CalRGB"))));
  // Nine numbers precede "sc" but CMYK takes four, so the newest four, 3 4 5 6, are used. This is
  // laxer than "rg" or "K", which reject a surplus. "RG" keeps the device space in spite of the
  // DefaultRGB entry.
  run("/DeviceCMYK cs 7 0 0 1 2 3 4 5 6 sc 1 0 0 RG");
  auto* colors = doubles::as_colors(state().states.color_state->colors);
  EXPECT_EQ(colors->fill.space, &doubles::cmyk);
  ASSERT_EQ(colors->fill.n, 4);
  EXPECT_EQ(colors->fill.v[0], 3.0f);
  EXPECT_EQ(colors->fill.v[3], 6.0f);
  EXPECT_EQ(colors->stroke.space, &doubles::rgb);
  EXPECT_EQ(colors->stroke.v[0], 1.0f);

  // Naming the space through "CS" does follow DefaultRGB, so the stroke gets calrgb here.
  run("/DeviceRGB CS 0.1 0.2 0.3 SC");
  colors = doubles::as_colors(state().states.color_state->colors);
  EXPECT_EQ(colors->stroke.space, &doubles::calrgb);
  EXPECT_EQ(interpreter->resource_missing, 0);

  // None of the three names exists. The earlier gray fill must survive, and resource_missing reads
  // 1 after three misses, so it can't be used as a count of them.
  run("0.5 g /Nope cs /Nope gs /Nope scn");
  colors = doubles::as_colors(state().states.color_state->colors);
  EXPECT_EQ(colors->fill.space, &doubles::gray);
  EXPECT_EQ(colors->fill.v[0], 0.5f);
  EXPECT_EQ(interpreter->resource_missing, 1);
  EXPECT_FALSE(state().states.general_state);

  add_resource("Pattern", "P0", pdf_new_dictionary());
  // The two numbers before the name travel with the pattern, so n is 2. "SCN" without a name is a
  // plain colour, and as no stroke space was chosen the double falls back to gray.
  run("0.2 0.4 /P0 scn 0.25 SCN");
  colors = doubles::as_colors(state().states.color_state->colors);
  EXPECT_EQ(colors->fill.space, &doubles::pattern_space);
  EXPECT_EQ(colors->fill.pattern, &doubles::coloured_tiling);
  EXPECT_EQ(colors->fill.n, 2);
  EXPECT_EQ(colors->fill.v[1], 0.4f);
  EXPECT_EQ(colors->fill.ref, 0xBFBFBF);
  EXPECT_EQ(colors->stroke.space, &doubles::gray);
  EXPECT_EQ(colors->stroke.v[0], 0.25f);
}

TEST_F(content_parser_test, objects_share_state_records) {
  std::string content = "1 0 0 RG 2 w ";
  for (int i = 0; i < 1000; ++i) content += "0 0 m 1 1 l S ";
  // Read before the run because the counter is global.
  const int before = doubles::live_colors;
  run(content);
  ASSERT_EQ(objects().size(), 1000u);
  EXPECT_EQ(doubles::live_colors - before, 1);
  // One reference for each of the 1000 paths plus one for the interpreter's current state. A
  // higher colour count or a lower number here would mean that records are copied per object.
  EXPECT_EQ(state().states.graph_state->ref_count, 1001);
}

TEST_F(content_parser_test, dash_and_type3_metrics) {
  run("[2 1] 3 d 1 2 d0");
  ASSERT_EQ(state().states.graph_state->dash_count, 2);
  EXPECT_EQ(state().states.graph_state->dash_phase, 3.0f);
  EXPECT_EQ(interpreter->type3_colored, 1);
  EXPECT_EQ(interpreter->type3_metrics[0], 1.0f);
  // "d" needs an array as its first operand. The 5 makes it do nothing, not even create the
  // graphics state record, which a fresh interpreter starts without.
  run("5 3 d 1 2 3 4 5 6 d1 0.5 i");
  EXPECT_FALSE(state().states.graph_state);  // not an array: no change
  EXPECT_EQ(interpreter->type3_colored, 0);
  EXPECT_EQ(interpreter->type3_metrics[5], 6.0f);
  EXPECT_EQ(state().states.general_state->flatness, 0.5f);
}

TEST_F(content_parser_test, object_budget_stops_between_tokens) {
  const std::string content = "0 0 m 1 1 l S 0 0 m 2 2 l S 0 0 m 3 3 l S";
  // Built by hand because run() passes no budget and would replace the interpreter, while the
  // second parse must go on with the state of the first.
  interpreter = new pdf_content_interpreter();
  ASSERT_TRUE(interpreter->start(nullptr, resources, holder, resources, 0, vl_float_rect()));
  auto* data = reinterpret_cast<const uint8_t*>(content.data());
  uint32_t used = interpreter->parse(data, static_cast<uint32_t>(content.size()), 2);
  EXPECT_EQ(objects().size(), 2u);
  EXPECT_LT(used, content.size());
  // The return value of the first call is the offset where it stopped, so parsing resumes there; a
  // budget of 0 then reads to the end.
  interpreter->parse(data + used, static_cast<uint32_t>(content.size() - used), 0);
  EXPECT_EQ(objects().size(), 3u);
}

TEST_F(content_parser_test, hostile_bytes_never_crash) {
  const std::string sample =
      "q 1 0 0 1 5 5 cm /G0 gs [1 2] 0 d 0 0 m 10 0 l 5 5 10 10 15 0 c h W n 1 2 3 4 re f* "
      "/DeviceRGB cs 1 0 0 sc (text) Tj <414243> [1 (a) 2] << /A 1 >> BDC EMC Q 0 0 m";
  // Every prefix, from empty to complete, so the content ends once inside each token, string,
  // array and dictionary.
  for (size_t len = 0; len <= sample.size(); ++len) run(sample.substr(0, len));
  // The fixed seed produces the same junk on each run, so a failure can be repeated.
  std::mt19937 random(18);
  const char alphabet[] = "0123456789.-+ mlcvyhreWnSsfFBbqQ/[]<>()%{}\n#*Kk gGrRcsSCNd";
  for (int round = 0; round < 300; ++round) {
    std::string junk;
    // Lengths run from 0 to 399. About a quarter of the bytes can have any value; the rest come
    // from the alphabet, without its closing zero byte, so that real operators turn up often.
    const int n = static_cast<int>(random() % 400);
    for (int i = 0; i < n; ++i)
      junk += random() % 4 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % (sizeof(alphabet) - 1)];
    run(junk);
  }
  SUCCEED();
}

}  // namespace

// The colour operators over the real colour values and stock spaces.
namespace {

class content_parser_color_test : public render_test {
 protected:
  // Runs before SetUp, as the test framework constructs the fixture first.
  content_parser_color_test() { vl_render_register_color_hooks(); }
  void SetUp() override {
    render_test::SetUp();
    // Must follow the base set-up, which resets the whole colour table and fills it with doubles.
    pdf_color_register_ops();  // over the doubles installed by the fixture
  }
  // Refers to the record of the current state, so it must be fetched again after each run().
  const pdf_colorstate_data& colors() { return *state().states.color_state->colors; }
};

TEST_F(content_parser_color_test, references_of_real_colours) {
  run("1 0 0 rg 0.5 G");
  // Red sits in the lowest byte and blue in the third: pure red is 255, green 0xFF00 and blue
  // 0xFF0000. The gray 0.5 becomes 128 in each channel, 0x808080 or 8421504.
  EXPECT_EQ(colors().fill_ref, 255);
  EXPECT_EQ(colors().stroke_ref, 8421504);
  run("0 0 1 RG /DeviceCMYK cs 7 0 0 1 2 3 4 5 6 sc");
  ASSERT_NE(colors().fill.space, nullptr);
  EXPECT_EQ(colors().fill.space->family, pdf_colorspace::family_device_cmyk);
  const float* components = static_cast<const float*>(colors().fill.buffer);
  EXPECT_EQ(components[0], 3.0f);
  EXPECT_EQ(components[3], 6.0f);
  EXPECT_EQ(colors().stroke_ref, 0xFF0000);
  // Objects share the record; a later change copies it.
  run("1 0 0 rg 0 0 m 1 1 l f 0 1 0 rg 0 0 m 2 2 l f");
  auto list = objects();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->color_state->colors->fill_ref, 255);
  EXPECT_EQ(list[1]->color_state->colors->fill_ref, 0xFF00);
}

}  // namespace
