// Copy-on-write handles, ExtGState application, clips and the matrix text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/render/tests/content_parser_doubles.h"

namespace {

using graphic_state_test = render_test;

// A handle starts empty and get_modify creates its record on first use with count 1. The test then
// follows the count: 1 for a alone, 2 once b is assigned, and 1 on each side after b asks to
// modify.
TEST_F(graphic_state_test, handles_share_until_modified) {
  pdf_generalstate_ref a;
  pdf_generalstate_data* record = a.get_modify();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(a.get_modify(), record);  // count 1: the record itself
  EXPECT_STREQ(record->blend_mode, "Normal");
  EXPECT_EQ(record->fill_alpha, 1.0f);

  pdf_generalstate_ref b;
  b.assign(a);
  EXPECT_EQ(record->ref_count, 2);
  // The record is shared at count 2, so b receives a copy and gives up its reference to the
  // original. That leaves a as sole owner of the first record, with its values untouched.
  pdf_generalstate_data* copy = b.get_modify();
  EXPECT_NE(copy, record);
  EXPECT_EQ(record->ref_count, 1);
  EXPECT_EQ(copy->ref_count, 1);

  a.assign(a);  // self-assignment keeps the record alive
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), record);
  // Dropping the old reference before taking the new one would bring the count from 1 to 0 and
  // free the record, leaving a pointing at dead memory. A count of 2 would mean the old reference
  // was never given back.
  EXPECT_EQ(record->ref_count, 1);
  EXPECT_STREQ(a->blend_mode, "Normal");
}

TEST_F(graphic_state_test, handle_order_clip_first) {
  pdf_graphic_states s;
  // Members are destroyed in reverse order: general, text, colour, graph, clip.
  auto addr = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  // Members with the same access sit at rising addresses in declaration order, so these
  // comparisons pin the declaration order. C++ destroys members in the reverse of it, which means
  // that moving a member in the struct changes the destruction order and fails here.
  EXPECT_LT(addr(&s.clip_path), addr(&s.graph_state));
  EXPECT_LT(addr(&s.graph_state), addr(&s.color_state));
  EXPECT_LT(addr(&s.color_state), addr(&s.text_state));
  EXPECT_LT(addr(&s.text_state), addr(&s.general_state));
}

TEST_F(graphic_state_test, shared_copy_is_deep) {
  pdf_graphic_state_ref a;
  ASSERT_NE(a.get_modify(), nullptr);
  a->dash_count = 1;
  // The buffer must come from vl_alloc because the record takes charge of it; the test itself
  // never frees it.
  a->dash_array = static_cast<float*>(vl_alloc(sizeof(float)));
  a->dash_array[0] = 3;
  pdf_graphic_state_ref b(a);
  EXPECT_EQ(a->ref_count, 2);
  pdf_graphic_state_data* copy = b.get_modify();
  ASSERT_NE(copy, nullptr);
  // A plain pointer copy would leave two records holding one buffer, so a change to one dash
  // pattern would show up in the other. The value check that follows makes sure the new buffer was
  // filled as well.
  ASSERT_NE(copy->dash_array, a->dash_array);
  EXPECT_EQ(copy->dash_array[0], 3);
  // emplace starts fresh whatever the count.
  pdf_graphic_state_ref c(a);
  // By now b has its own record, so a and c share the first one at count 2. emplace gives c a
  // record with default values instead of a copy, and a's count falls back to 1.
  pdf_graphic_state_data* fresh = c.emplace();
  EXPECT_EQ(fresh->dash_count, 0);
  EXPECT_EQ(fresh->line_width, 1.0f);
  EXPECT_EQ(fresh->miter_limit, 10.0f);
  EXPECT_EQ(a->ref_count, 1);
}

// This fixture is used in place of render_test because the test needs the counting allocator
// behind memory to make an allocation fail at a chosen point.
class graphic_state_memory_test : public vl_counted_engine_test {};

TEST_F(graphic_state_memory_test, failed_copy_returns_null_and_keeps_handle) {
  pdf_generalstate_ref a;
  pdf_generalstate_data* record = a.get_modify();
  ASSERT_NE(record, nullptr);
  pdf_generalstate_ref b(a);
  // Setting the limit to the number of allocations made so far makes the next one fail. It has to
  // come after a and b are set up, since their record needs memory too.
  memory->fail_after = memory->allocations;
  EXPECT_EQ(b.get_modify(), nullptr);
  // A failed copy must not detach the handle or change the count. Callers have to check get_modify
  // for null, but the handle stays readable with the shared values, and the count remains 2.
  EXPECT_EQ(b.get(), record);
  EXPECT_EQ(record->ref_count, 2);
  pdf_clippath_ref clip;
  // This clip has no record yet, so append_path must allocate one first and reports the failure as
  // false.
  EXPECT_FALSE(clip.append_path(pdf_path_ref(), 2, false));
  // Failures are switched off again before the fixture is torn down.
  memory->fail_after = -1;
}

TEST_F(graphic_state_test, ext_gstate_through_interpreter_leaves_objects_alone) {
  pdf_object_dictionary* gs = pdf_new_dictionary();
  pdf_object_dictionary::set_at_number(gs, "ca", 0.5f);
  add_resource("ExtGState", "G0", gs);
  run("/G0 gs 0 0 m 10 10 l S 0 0 m 5 5 l S");
  auto list = objects();
  ASSERT_EQ(list.size(), 2u);
  pdf_generalstate_data* shared = list[0]->general_state.get();
  ASSERT_NE(shared, nullptr);
  // No operator between the two strokes changes the general state, so both paths hold the same
  // record rather than equal copies.
  EXPECT_EQ(shared, list[1]->general_state.get());
  EXPECT_EQ(shared->ref_count, 3);  // two objects and the interpreter

  pdf_object_dictionary* second = pdf_new_dictionary();
  pdf_object_dictionary::set_at_number(second, "ca", 0.25f);
  // The call works on the state the run left behind. Its record is shared by three holders, so the
  // new alpha must go into a copy; writing in place would change two paths that are already on the
  // page.
  state().process_ext_gstate(second, interpreter);
  EXPECT_NE(state().states.general_state.get(), shared);
  EXPECT_EQ(state().states.general_state->fill_alpha, 0.25f);
  EXPECT_EQ(shared->fill_alpha, 0.5f);
  // The interpreter moved to its own copy, so 3 - 1 = 2 references remain, one for each path
  // object.
  EXPECT_EQ(shared->ref_count, 2);
  // Unlike gs, which went into the page resources, this dictionary was never put in a container,
  // so the test destroys it.
  pdf_object::destroy(second);
}

// One blend mode case. The entries are put in a new dictionary, blend_type is the number expected
// in the general state afterwards, and message says whether exactly one diagnostic should be
// counted.
struct ext_case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> entries;  // key, value: "/Name", number, "[/A /B]"
  int32_t blend_type;
  bool message;
};

// Turns the short text form of a table entry into a new object that the caller owns. The words
// true and false are tested first because everything that is neither a name nor an array ends up
// in std::stof, which throws on text that is not a number.
pdf_object* make_value(const std::string& text) {
  if (text == "true") return pdf_new_boolean(true);
  if (text == "false") return pdf_new_boolean(false);
  if (text[0] == '/') return pdf_new_name(vl_bytestring(vl_bytestring_view(text.c_str() + 1)));
  if (text[0] == '[') {
    pdf_object_array* array = pdf_new_array();
    size_t p = 1;
    // For "[/Multiply /Screen]" the first slash is at 1 and the end at 10, giving the eight
    // letters of Multiply. The next slash is at 11 and the end at 18, giving Screen. From 18 no
    // slash is found and the loop stops.
    while (p < text.size()) {
      size_t slash = text.find('/', p);
      if (slash == std::string::npos) break;
      size_t end = text.find_first_of(" ]", slash);
      pdf_object_array::add_name(array, vl_bytestring(vl_bytestring_view(text.substr(slash + 1, end - slash - 1))));
      p = end;
    }
    return array;
  }
  return pdf_new_real(std::stof(text));
}

// The hook is a plain function with no argument for user data, so the counter has to live outside
// the test. Each case resets it before applying its dictionary.
int messages = 0;
void count_message(int32_t level, const char* text) {
  // Both level and text must match, so other diagnostics raised along the way do not disturb the
  // count.
  if (level == 2 && std::string(text) == "Unsupported Blend Type") ++messages;
}

TEST_F(graphic_state_test, blend_modes) {
  // Names are not compared as a whole: "ColorBurx" gives 7 like ColorBurn, "Coloured" gives 23
  // like Color, and "Normalish" gives 0 without a message. An array is decided here by its first
  // name, Multiply. A stricter matcher would change these results.
  const ext_case cases[] = {
      {"array", {{"BM", "[/Multiply /Screen]"}}, 1, false},
      {"burn", {{"BM", "/ColorBurn"}}, 7, false},
      {"dodge", {{"BM", "/ColorDodge"}}, 6, false},
      {"color", {{"BM", "/Color"}}, 23, false},
      {"colo_nine", {{"BM", "/ColorBurx"}}, 7, false},  // nine letters: the burn rule
      {"made_up", {{"BM", "/Coloured"}}, 23, false},
      {"norm", {{"BM", "/Normalish"}}, 0, false},
      {"hue", {{"BM", "/Hue"}}, 21, false},
      {"unknown", {{"BM", "/Fancy"}}, 0, true},
  };
  g_vl_context->pdf_modules->diagnostic_hook = count_message;
  for (const ext_case& c : cases) {
    SCOPED_TRACE(c.name);
    messages = 0;
    // The flag lives on the holder, not in the graphics state, so a bit set by one case would
    // still be there for the next one.
    holder->transparency = 0;
    pdf_object_dictionary* gs = pdf_new_dictionary();
    for (auto& [k, v] : c.entries) pdf_object_dictionary::set_at(gs, vl_bytestring_view(k), make_value(v));
    // Empty content draws nothing but leaves an interpreter with a current state, which the direct
    // call below needs.
    run("");
    state().process_ext_gstate(gs, interpreter);
    EXPECT_EQ(state().states.general_state->blend_type, c.blend_type);
    EXPECT_EQ(messages, c.message ? 1 : 0);
    // The blending flag is expected only for types above 1. The array case ends at 1 and must
    // leave it clear, while ColorBurn with 7 must set it.
    EXPECT_EQ((holder->transparency & pdf_holder_uses_blending) != 0, c.blend_type > 1);
    pdf_object::destroy(gs);
  }
  // Without a callback an unknown name is still just normal.
  g_vl_context->pdf_modules->diagnostic_hook = nullptr;
  EXPECT_EQ(pdf_blend_type_from_name("Fancy"), 0);
  // Sixteen characters keep the previous mode.
  pdf_object_dictionary* gs = pdf_new_dictionary();
  // Screen is applied first so that keeping the mode (2) can be told apart from falling back to
  // Normal (0). Setting BM again replaces the value in the same dictionary.
  pdf_object_dictionary::set_at(gs, "BM", make_value("/Screen"));
  state().process_ext_gstate(gs, interpreter);
  pdf_object_dictionary::set_at(gs, "BM", make_value("/SixteenCharsLong"));
  state().process_ext_gstate(gs, interpreter);
  EXPECT_EQ(state().states.general_state->blend_type, 2);
  EXPECT_STREQ(state().states.general_state->blend_mode, "Screen");
  pdf_object::destroy(gs);
}

TEST_F(graphic_state_test, ext_gstate_entries) {
  pdf_object_dictionary* tr_fn = pdf_new_dictionary();
  pdf_object_dictionary* tr2_fn = pdf_new_dictionary();
  pdf_object_dictionary* mask = pdf_new_dictionary();
  // The entries are inserted in the order written, which lets two cases swap TR and TR2. A case
  // with no expect function is one of those two and gets the shared transfer function check in the
  // loop.
  struct check {
    const char* name;
    std::vector<std::pair<std::string, pdf_object*>> entries;
    std::function<void(const pdf_generalstate_data&)> expect;
  };
  auto num = [](float v) { return static_cast<pdf_object*>(pdf_new_real(v)); };
  // Each dictionary destroys its values, and the two functions are used by two cases each. Cloning
  // gives every case its own object and leaves the originals for the test to destroy at the end.
  auto ref = [](pdf_object* o) { return pdf_object::clone(o, false); };
  run("2 0 0 2 5 5 cm");
  // Taken by value after a scale by 2 and a shift by 5, so it differs from the identity matrix
  // that a new general state starts with. Otherwise the soft mask case could pass without the
  // matrix being stored.
  const vl_matrix ctm = state().ctm;
  std::vector<check> checks;
  checks.push_back({"tr_then_tr2", {{"TR", ref(tr_fn)}, {"TR2", ref(tr2_fn)}}, nullptr});
  checks.push_back({"tr2_then_tr", {{"TR2", ref(tr2_fn)}, {"TR", ref(tr_fn)}}, nullptr});
  checks.push_back({"tr_identity", {{"TR", pdf_new_name(vl_bytestring(vl_bytestring_view("Identity")))}},
                    [](const pdf_generalstate_data& g) { EXPECT_EQ(g.transfer_func, nullptr); }});
  // OP alone sets both flags. The next case shows that an explicit op wins for fills: OP true with
  // op false gives stroke 1 and fill 0.
  checks.push_back({"op_only",
                    {{"OP", pdf_new_boolean(true)}},
                    [](const pdf_generalstate_data& g) {
                      EXPECT_EQ(g.stroke_overprint, 1);
                      EXPECT_EQ(g.fill_overprint, 1);
                    }});
  checks.push_back({"op_and_fill_false",
                    {{"op", pdf_new_boolean(false)}, {"OP", pdf_new_boolean(true)}},
                    [](const pdf_generalstate_data& g) {
                      EXPECT_EQ(g.stroke_overprint, 1);
                      EXPECT_EQ(g.fill_overprint, 0);
                    }});
  // Alphas are clamped to the range 0 to 1: 1.5 becomes 1 and -0.2 becomes 0.
  checks.push_back({"alphas",
                    {{"CA", num(1.5f)}, {"ca", num(-0.2f)}},
                    [](const pdf_generalstate_data& g) {
                      EXPECT_EQ(g.stroke_alpha, 1.0f);
                      EXPECT_EQ(g.fill_alpha, 0.0f);
                    }});
  // None clears the mask, yet the current matrix is still recorded in both matrix fields.
  checks.push_back({"smask_none",
                    {{"SMask", pdf_new_name(vl_bytestring(vl_bytestring_view("None")))}},
                    [ctm](const pdf_generalstate_data& g) {
                      EXPECT_EQ(g.soft_mask, nullptr);
                      EXPECT_EQ(g.smask_matrix, ctm);
                      EXPECT_EQ(g.matrix, ctm);
                    }});
  // The mask is used by this case alone, so it goes in without a clone and is destroyed with the
  // dictionary. That is why it is not among the objects destroyed at the end.
  checks.push_back({"smask_dict", {{"SMask", mask}}, [](const pdf_generalstate_data& g) {
                      ASSERT_NE(g.soft_mask, nullptr);
                      EXPECT_EQ(g.soft_mask->type, pdf_type_dictionary);
                    }});
  checks.push_back({"lines_and_intent",
                    {{"LW", num(3)}, {"RI", pdf_new_name(vl_bytestring(vl_bytestring_view("Perceptual")))}},
                    [](const pdf_generalstate_data& g) { EXPECT_EQ(g.rendering_intent, 3); }});
  for (check& c : checks) {
    SCOPED_TRACE(c.name);
    pdf_object_dictionary* gs = pdf_new_dictionary();
    for (auto& [k, v] : c.entries) pdf_object_dictionary::set_at(gs, vl_bytestring_view(k), v);
    // A new record for each case keeps values set by the previous dictionary out of this one's
    // checks.
    state().states.general_state.emplace();
    state().process_ext_gstate(gs, interpreter);
    const pdf_generalstate_data& g = *state().states.general_state.get();
    if (c.expect) {
      c.expect(g);
    } else {
      // Either order ends with the TR2 value.
      ASSERT_NE(g.transfer_func, nullptr);
      EXPECT_TRUE(pdf_object::is_identical(g.transfer_func, tr2_fn));
      // Both functions are empty dictionaries, so equal content cannot show which one was chosen.
      // Comparing pointers with the TR2 value does, and it also shows that the state refers to the
      // dictionary's own object.
      EXPECT_EQ(g.transfer_func, pdf_object_dictionary::get_element_value(gs, "TR2"));
    }
    // The line width is stored in the graph state, while the expect functions receive only the
    // general state, so it is checked here by case name.
    if (std::string(c.name) == "lines_and_intent") {
      EXPECT_EQ(state().states.graph_state->line_width, 3.0f);
    }
    // The state can point into gs, so gs must stay alive until all checks of the case are done.
    pdf_object::destroy(gs);
  }
  pdf_object::destroy(tr_fn);
  pdf_object::destroy(tr2_fn);
}

TEST_F(graphic_state_test, ext_gstate_font_and_dash) {
  pdf_object_dictionary* font = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(font, "Type", vl_bytestring(vl_bytestring_view("Font")));
  pdf_object_array* entry = pdf_new_array();
  pdf_object_array::add_object(entry, font);
  pdf_object_array::add_number(entry, 12);
  pdf_object_array* dash = pdf_new_array();
  pdf_object_array* pattern = pdf_new_array();
  pdf_object_array::add_number(pattern, 3);
  pdf_object_array::add_number(pattern, 1);
  pdf_object_array::add_object(dash, pattern);
  pdf_object_array::add_number(dash, 2);
  pdf_object_dictionary* gs = pdf_new_dictionary();
  // Font is [dictionary 12] and D is [[3 1] 2], a pattern followed by its phase. From here gs owns
  // the whole tree, so one destroy at the end frees all of it.
  pdf_object_dictionary::set_at(gs, "Font", entry);
  pdf_object_dictionary::set_at(gs, "D", dash);
  run("");
  state().process_ext_gstate(gs, interpreter);
  EXPECT_EQ(state().states.text_state->font, doubles::as_font(&doubles::simple_font));
  EXPECT_EQ(state().states.text_state->font_size, 12.0f);
  EXPECT_EQ(interpreter->resource_missing, 0);
  // The count is the length of the inner array, 2, and not that of the outer one, which happens to
  // be 2 as well; the values 3 and phase 2 tell them apart.
  ASSERT_EQ(state().states.graph_state->dash_count, 2);
  EXPECT_EQ(state().states.graph_state->dash_array[0], 3.0f);
  EXPECT_EQ(state().states.graph_state->dash_phase, 2.0f);

  // Not a font dictionary: the standard font and the missing flag.
  pdf_object_array* bad = pdf_new_array();
  pdf_object_array::add_number(bad, 1);
  // This replaces the earlier Font entry in the same dictionary. The dash entry is still there and
  // is applied a second time.
  pdf_object_dictionary::set_at(gs, "Font", bad);
  state().process_ext_gstate(gs, interpreter);
  EXPECT_EQ(state().states.text_state->font, doubles::as_font(&doubles::stock_helvetica));
  EXPECT_EQ(interpreter->resource_missing, 1);
  pdf_object::destroy(gs);
}

// Builds an open path from x, y pairs: the first point is a move, the rest are lines, and no
// closing segment is added. The list must hold an even number of values, because each round reads
// two.
pdf_path_ref make_path(std::initializer_list<float> xy) {
  pdf_path_ref path;
  pdf_path_record* r = path.get_modify();
  auto it = xy.begin();
  bool first = true;
  while (it != xy.end()) {
    float x = *it++;
    float y = *it++;
    r->point_count++;
    (void)r->reserve(r->point_count);
    r->points[r->point_count - 1] = {x, y, first ? VL_PT_MOVETO : VL_PT_LINETO};
    first = false;
  }
  return path;
}

pdf_path_ref make_rect(float l, float b, float r, float t) {
  pdf_path_ref path;
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one.
  EXPECT_TRUE(path.get_modify()->append_rect(l, b, r, t));
  return path;
}

TEST_F(graphic_state_test, clip_merge_and_box) {
  {
    pdf_clippath_ref clip;
    ASSERT_TRUE(clip.append_path(make_rect(0, 0, 100, 100), 2, true));
    // The triangle lies inside the rectangle, so with merging on it takes the rectangle's place
    // and the count stays 1. The clip keeps the same path record, not a copy.
    pdf_path_ref inside = make_path({10, 10, 50, 10, 50, 50});
    ASSERT_TRUE(clip.append_path(inside, 2, true));
    ASSERT_EQ(clip->path_count, 1);
    EXPECT_EQ(clip->paths[0].get(), inside.get());
  }
  {
    pdf_clippath_ref clip;
    ASSERT_TRUE(clip.append_path(make_rect(0, 0, 100, 100), 2, true));
    // The point at x = 150 lies outside the rectangle, so neither path can stand for both and the
    // clip keeps the two, each with its own fill type.
    ASSERT_TRUE(clip.append_path(make_path({10, 10, 150, 10, 50, 50}), 1, true));
    ASSERT_EQ(clip->path_count, 2);
    EXPECT_EQ(clip->fill_types[1], 1);
    vl_float_rect box = clip.get_clip_box();
    // The rectangle spans 0 to 100 both ways and the triangle's bounds are 10 to 150 by 10 to 50.
    // Their overlap is left 10, right 100, bottom 10, top 50, in the order the constructor takes
    // them.
    EXPECT_EQ(box, vl_float_rect(10, 100, 10, 50));
  }
  {
    pdf_clippath_ref clip;
    ASSERT_TRUE(clip.append_path(make_rect(0, 0, 10, 10), 2, false));
    // This rectangle does not meet the first, so the overlap is already empty. If empty were
    // mistaken for "no box yet", the third rectangle would bring back 5 to 25.
    ASSERT_TRUE(clip.append_path(make_rect(20, 20, 30, 30), 2, false));
    ASSERT_TRUE(clip.append_path(make_rect(5, 5, 25, 25), 2, false));  // stays empty once empty
    EXPECT_EQ(clip.get_clip_box(), vl_float_rect());
  }
  {
    // Growth past eight paths keeps every path, and a copy shares them.
    pdf_clippath_ref clip;
    // Each rectangle lies inside the one before, with right edges from 100 down to 84, so merging
    // would fold them together. Passing false keeps all 17.
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(clip.append_path(make_rect(0, 0, 100.0f - i, 100), 2, false));
    pdf_clippath_ref other(clip);
    pdf_clippath_data* mine = other.get_modify();
    ASSERT_NE(mine, clip.get());
    EXPECT_EQ(mine->path_count, 17);
    EXPECT_EQ(mine->paths[16].get(), clip->paths[16].get());
    // The two clips have separate records by now but still share their paths. The transform must
    // copy a path before moving it: x becomes 0 + 5 = 5 here and stays 0 in the other clip.
    other.transform(vl_matrix(1, 0, 0, 1, 5, 0));
    EXPECT_NE(mine->paths[16].get(), clip->paths[16].get());
    EXPECT_EQ(mine->paths[16]->points[0].x, 5.0f);
    EXPECT_EQ(clip->paths[16]->points[0].x, 0.0f);
  }
}

// The text objects are handed over to the clip by append_texts, so a batch must be passed on once
// and not freed by the test.
std::vector<pdf_pageobject_text*> make_texts(int n) {
  std::vector<pdf_pageobject_text*> out;
  for (int i = 0; i < n; ++i) {
    auto* t = vl_new<pdf_pageobject_text>();
    t->set_box(vl_float_rect(0, 10, 0, 10));
    out.push_back(t);
  }
  return out;
}

TEST_F(graphic_state_test, text_clip_limit) {
  pdf_clippath_ref clip;
  // 204 groups of four texts and one separator each: 1020 entries.
  for (int g = 0; g < 204; ++g) {
    auto texts = make_texts(4);
    ASSERT_TRUE(clip.append_texts(texts.data(), 4));
  }
  ASSERT_EQ(clip->text_count, 1020);
  // Taken at 1020 entries so that both sides of the limit start from the same count. The append on
  // clip then works on its own record and leaves this one at 1020.
  pdf_clippath_ref copy(clip);
  auto four = make_texts(4);
  ASSERT_TRUE(clip.append_texts(four.data(), 4));
  // Four texts and their separator still fit: 1020 + 4 + 1 = 1025. One text more is refused below,
  // and the refusal leaves the count as it was.
  EXPECT_EQ(clip->text_count, 1025);
  auto five = make_texts(5);
  EXPECT_FALSE(copy.append_texts(five.data(), 5));  // the five are destroyed (leak-checked under ASan)
  EXPECT_EQ(copy->text_count, 1020);
  EXPECT_EQ(clip.get_clip_box(), vl_float_rect(0, 10, 0, 10));
}

TEST_F(graphic_state_test, append_matrix_text) {
  vl_binary_buf buffer;
  ASSERT_TRUE(vl_binary_buf_append_matrix(buffer, vl_matrix()));
  // The ones are written with six decimals and the zeros as a bare 0, with single spaces between
  // and none at the end. The string is built from the stored size, so no terminator is needed.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.size), "1.000000 0 0 1.000000 0 0");
}

TEST_F(graphic_state_test, content_marks) {
  pdf_contentmark_ref marks;
  pdf_object_dictionary* props = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(props, "X", 1);
  pdf_object_dictionary* mcid = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(mcid, "MCID", 7);
  pdf_contentmark_data* d = marks.get_modify();
  ASSERT_TRUE(d->add_mark(vl_bytestring(vl_bytestring_view("Span")), nullptr, false));
  // Passing true makes the mark keep its own copy of props, hence kind 2 and a different pointer
  // below. With false, as for R, the mark keeps the caller's pointer and props must outlive it.
  ASSERT_TRUE(d->add_mark(vl_bytestring(vl_bytestring_view("P")), props, true));
  ASSERT_TRUE(d->add_mark(vl_bytestring(vl_bytestring_view("Q")), mcid, false));
  ASSERT_TRUE(d->add_mark(vl_bytestring(vl_bytestring_view("R")), props, false));
  EXPECT_EQ(d->items[0].kind, 0);
  EXPECT_EQ(d->items[1].kind, 2);
  EXPECT_NE(d->items[1].dict, props);
  EXPECT_EQ(d->items[2].kind, 3);
  EXPECT_EQ(d->items[2].mcid, 7);
  EXPECT_EQ(d->items[3].dict, props);
  pdf_contentmark_ref copy(marks);
  pdf_contentmark_data* c = copy.get_modify();
  ASSERT_NE(c, d);
  // Copying the record also copies a dictionary that the mark owns. Sharing it would have two
  // records freeing the same object.
  EXPECT_NE(c->items[1].dict, d->items[1].dict);
  // Removing index 1 closes the gap: the count goes from 4 to 3 and Q moves from index 2 to 1.
  d->delete_mark(1);
  ASSERT_EQ(d->count, 3);
  EXPECT_EQ(d->items[1].tag.view(), vl_bytestring_view("Q"));
  // Both handles go first because some marks still point at props and mcid, which are destroyed
  // next.
  marks.release();
  copy.release();
  pdf_object::destroy(props);
  pdf_object::destroy(mcid);
}

}  // namespace
