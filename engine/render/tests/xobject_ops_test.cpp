// Form XObjects placed by "Do": nesting, self-placement, fan-out, group
// states, boxes and blending; and "sh" through a pattern double.
#include <string>
#include <vector>

#include "engine/render/tests/content_ops_support.h"

namespace {

// The doubles below pass addresses of this type off as pdf_shading_pattern pointers, and only
// get_shading_type casts one back to read it.
struct fake_shading {
  int32_t type;
};
// Types 2 and 4 are the axial and the free-form triangle mesh shading of PDF. Static storage keeps
// the addresses valid for page objects that outlive a test body.
fake_shading axial{2}, mesh{4};
doubles::fake_pattern shading_pattern{2, false};

class xobject_ops_test : public document_test {
 protected:
  // A form stream with its own empty resources; returns its number.
  uint32_t add_form(const std::string& content, const std::string& extra = "") {
    // The Resources dictionary is present but empty, so a form finds only what a test adds through
    // form_resources. The extra text goes in just before the closing brackets and must consist of
    // complete key and value pairs.
    return add_stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << >> " + extra + ">>",
                      content);
  }
  // Gives the dictionary inside the form's own stream. Passed as the last argument of
  // page_resource, it makes the entry land in the form instead of the page; this has to happen
  // before the content runs.
  pdf_object_dictionary* form_resources(uint32_t objnum) {
    auto* s = pdf_as_stream(doc->get_indirect_object(objnum));
    return pdf_object_dictionary::get_dict(s->dict, "Resources");
  }
  // Null stands for both an index past the end and an object of another kind, which lets the
  // nesting test use it as its loop condition.
  static pdf_pageobject_form* form_at(const pdf_page_objects& h, size_t i) {
    auto list = objects_of(h);
    return i < list.size() && list[i]->kind == pdf_pageobject_kind_form ? static_cast<pdf_pageobject_form*>(list[i])
                                                                        : nullptr;
  }
};

TEST_F(xobject_ops_test, form_is_parsed_in_form_space_and_boxed_by_the_ctm) {
  // The Matrix moves x from 10..30 to 15..35. The page's CTM then maps that to 2 * 15 + 100 = 130
  // and 2 * 35 + 100 = 170, and y from 10..30 to 120..160.
  page_resource("XObject", "Fm", add_form("10 10 20 20 re f", "/Matrix [1 0 0 1 5 0]"));
  run_in_doc("2 0 0 2 100 100 cm /Fm Do");
  pdf_pageobject_form* form = form_at(*holder, 0);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->matrix, vl_matrix(2, 0, 0, 2, 100, 100));
  auto inner = objects_of(*form->form);
  ASSERT_EQ(inner.size(), 1u);
  // The path lies in form space moved by the form's Matrix only.
  const vl_float_rect path_box = inner[0]->get_box();
  EXPECT_FLOAT_EQ(path_box.left, 15);
  EXPECT_FLOAT_EQ(path_box.right, 35);
  // It is inside the BBox clip, so the clean-up dropped the clip.
  EXPECT_FALSE(inner[0]->clip_path);
  const vl_float_rect box = form->get_box();
  EXPECT_FLOAT_EQ(box.left, 130);
  EXPECT_FLOAT_EQ(box.right, 170);
  EXPECT_FLOAT_EQ(box.bottom, 120);
  EXPECT_FLOAT_EQ(box.top, 160);
  EXPECT_EQ(form->form->parse_state, 2);
}

TEST_F(xobject_ops_test, form_resources_do_not_fall_back_to_the_page) {
  page_resource("XObject", "Im", add_stream("<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                            "/BitsPerComponent 8 >>",
                                            "x"));
  // The name Im exists on the page only. The lookup inside the form must fail without ending the
  // parse, so the rectangle after it is the single object.
  page_resource("XObject", "Fm", add_form("/Im Do 0 0 1 1 re f"));
  run_in_doc("/Fm Do");
  auto inner = objects_of(*form_at(*holder, 0)->form);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]->kind, pdf_pageobject_kind_path);
}

TEST_F(xobject_ops_test, nesting_stops_below_level_eighteen) {
  // F1 places F2 ... places F19; each draws one rectangle first.
  std::vector<uint32_t> forms(20);
  // Entry 0 stays unused so that the index equals the nesting level.
  for (int i = 19; i >= 1; --i) forms[i] = add_form("0 0 1 1 re f /Next Do");
  // Every form calls its successor by the same name, which works because each has its own
  // Resources. F19 gets no entry, being the end of the chain.
  for (int i = 1; i < 19; ++i) page_resource("XObject", "Next", forms[i + 1], form_resources(forms[i]));
  page_resource("XObject", "F1", forms[1]);
  run_in_doc("/F1 Do");
  const pdf_page_objects* h = holder;
  int depth = 0;
  // On the page the form is the first object; inside a form it comes second, after the rectangle.
  while (pdf_pageobject_form* f = form_at(*h, h == holder ? 0 : 1)) {
    ++depth;
    h = f->form;
    SCOPED_TRACE(depth);
    // Levels 1 to 17 hold a rectangle and the next form. Level 18 still exists as an object but
    // its content was not parsed, so its list is empty and the walk ends there.
    EXPECT_EQ(objects_of(*h).size(), depth <= 17 ? 2u : 0u);
  }
  EXPECT_EQ(depth, 18);
}

TEST_F(xobject_ops_test, a_form_placing_itself_is_refused) {
  const uint32_t self = add_form("0 0 1 1 re f /Me Do");
  // The form needs its own name in its own resources, otherwise the inner Do would fail as a
  // missing name and the recursion check would go untested.
  page_resource("XObject", "Me", self, form_resources(self));
  page_resource("XObject", "Me", self);
  // Through another form as well: A -> B -> A.
  const uint32_t a = add_form("/B Do");
  // The rectangle follows the refused Do, so finding it in B also shows that parsing goes on after
  // the refusal.
  const uint32_t b = add_form("/A Do 0 0 1 1 re f");
  page_resource("XObject", "B", b, form_resources(a));
  page_resource("XObject", "A", a, form_resources(b));
  page_resource("XObject", "A", a);
  run_in_doc("/Me Do /A Do");
  pdf_pageobject_form* me = form_at(*holder, 0);
  ASSERT_NE(me, nullptr);
  ASSERT_EQ(objects_of(*me->form).size(), 1u);  // the rectangle, no second copy of itself
  pdf_pageobject_form* fa = form_at(*holder, 1);
  ASSERT_NE(fa, nullptr);
  pdf_pageobject_form* fb = form_at(*fa->form, 0);
  ASSERT_NE(fb, nullptr);
  auto in_b = objects_of(*fb->form);
  ASSERT_EQ(in_b.size(), 1u);
  EXPECT_EQ(in_b[0]->kind, pdf_pageobject_kind_path);
}

TEST_F(xobject_ops_test, fan_out_forms_stay_bounded) {
  // Each of 17 levels places the next one twice: 2^17 placements of the last.
  std::vector<uint32_t> forms(18);
  // The chain is 17 forms deep, the last level the nesting test still sees parsed, so the depth
  // limit does not cut the fan-out short.
  forms[17] = add_form("0 0 1 1 re f");
  for (int i = 16; i >= 1; --i) {
    forms[i] = add_form("/N Do /N Do");
    page_resource("XObject", "N", forms[i + 1], form_resources(forms[i]));
  }
  page_resource("XObject", "F", forms[1]);
  // The object budget is what bounds the work (a wall-clock bound would only
  // measure the machine's load); bench/ times it.
  run_in_doc("/F Do");
  EXPECT_LE(interpreter->objects_made, pdf_content_interpreter::max_objects_per_parse);
  // The page itself places one form; the rest of the objects belong to the nested holders.
  EXPECT_EQ(objects().size(), 1u);
}

TEST_F(xobject_ops_test, object_budget_ends_the_parse_as_done) {
  // A page that would make more objects than the budget stops at it.
  std::string content;
  // The trailing space keeps the last operator of one copy apart from the first number of the
  // next.
  for (int i = 0; i < 200; ++i) content += "0 0 1 1 re f ";
  run_in_doc(content);
  EXPECT_EQ(objects().size(), 200u);
  // The counter is preset and parse is called directly, so exactly five more rectangles fit: 200 +
  // 5 = 205 in the same holder.
  interpreter->objects_made = pdf_content_interpreter::max_objects_per_parse - 5;
  const uint32_t used = interpreter->parse(reinterpret_cast<const uint8_t*>(content.data()),
                                           static_cast<uint32_t>(content.size()), 0);
  EXPECT_EQ(objects().size(), 205u);
  EXPECT_EQ(interpreter->stop, 1);
  // The return value is the number of bytes consumed, which shows that the parse ended before the
  // end of the content.
  EXPECT_LT(used, content.size());
}

TEST_F(xobject_ops_test, transparency_group_forms_get_their_own_general_state) {
  page_resource("XObject", "G", add_form("0 0 1 1 re f", "/Group << /S /Transparency >>"));
  page_resource("XObject", "P", add_form("0 0 1 1 re f"));
  run_in_doc("/G Do /P Do");
  pdf_pageobject* in_group = objects_of(*form_at(*holder, 0)->form).at(0);
  // Neither the page nor the form runs "gs", so the state can only come from the transparency
  // group.
  ASSERT_TRUE(in_group->general_state);
  EXPECT_EQ(in_group->general_state->blend_type, 0);
  EXPECT_STREQ(in_group->general_state->blend_mode, "Normal");
  EXPECT_FLOAT_EQ(in_group->general_state->fill_alpha, 1.0f);
  EXPECT_FLOAT_EQ(in_group->general_state->stroke_alpha, 1.0f);
  EXPECT_EQ(in_group->general_state->soft_mask, nullptr);
}

TEST_F(xobject_ops_test, blending_in_a_form_marks_the_placing_holder) {
  const uint32_t f = add_form("/B gs 0 0 1 1 re f");
  pdf_object_dictionary* gs = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(gs, "BM", vl_bytestring("Screen"));
  page_resource("ExtGState", "B", add(gs), form_resources(f));
  page_resource("XObject", "F", f);
  run_in_doc("/F Do");
  // The "gs" ran inside the form, yet the flag is checked on the page, the holder that placed it.
  EXPECT_TRUE(holder->transparency & pdf_holder_uses_blending);
}

TEST_F(xobject_ops_test, states_pass_into_the_form) {
  page_resource("XObject", "F", add_form("0 0 1 1 re S"));
  run_in_doc("7 w 2 0 0 2 0 0 cm /F Do");
  pdf_pageobject* inner = objects_of(*form_at(*holder, 0)->form).at(0);
  ASSERT_TRUE(inner->graph_state);
  // The width arrives as set, 7 and not 14, although the CTM doubles lengths.
  EXPECT_FLOAT_EQ(inner->graph_state->line_width, 7);
  // The CTM stays with the form object, not with its content.
  EXPECT_EQ(static_cast<pdf_pageobject_path*>(inner)->matrix, vl_matrix());
}

TEST_F(xobject_ops_test, text_parameters_of_the_graphics_state_reach_the_form) {
  page_resource("XObject", "F", add_form("/F1 10 Tf BT (ab) Tj ET"));
  // Rise and scaling belong to the graphics state and outlive "ET"; the translation by 40 belongs
  // to the text matrix and does not.
  run_in_doc("BT 3 Ts 50 Tz 12 TL 1 0 0 1 40 40 Tm ET /F Do");
  pdf_pageobject* inner = objects_of(*form_at(*holder, 0)->form).at(0);
  ASSERT_EQ(inner->kind, pdf_pageobject_kind_text);
  auto* text = static_cast<pdf_pageobject_text*>(inner);
  EXPECT_FLOAT_EQ(text->origin_x, 0);  // the text matrix starts afresh at "BT"
  EXPECT_FLOAT_EQ(text->origin_y, 3);  // the rise is inherited
  EXPECT_FLOAT_EQ(text->get_box().right, 5);  // two glyphs of 5 at 50% scaling
}

class shading_ops_test : public xobject_ops_test {
 protected:
  void SetUp() override {
    xobject_ops_test::SetUp();
    pdf_pattern_ops& ops = pdf_get_pattern_ops();
    // These lambdas capture nothing and reach their data through statics. A dictionary with the
    // key Bad plays a resource that exists but yields no pattern.
    ops.get_pattern = [](pdf_document*, pdf_object* o, bool shading) -> pdf_pattern* {
      if (!shading) return nullptr;
      return pdf_object_dictionary::key_exist(pdf_object::get_dict(o), "Bad")
                 ? nullptr
                 : reinterpret_cast<pdf_pattern*>(&shading_pattern);
    };
    // The choice is made at load time, so a test sets next_mesh before it runs the content.
    ops.load_shading = [](pdf_pattern*) -> pdf_shading_pattern* {
      return reinterpret_cast<pdf_shading_pattern*>(next_mesh ? &mesh : &axial);
    };
    ops.get_shading_type = [](const pdf_shading_pattern* s) { return reinterpret_cast<const fake_shading*>(s)->type; };
    // The mesh covers 0..10 on both axes before the given matrix maps it.
    ops.mesh_bbox = [](const pdf_shading_pattern*, const vl_matrix& m, vl_float_rect& box) {
      box = vl_float_rect(0, 10, 0, 10);
      m.transform_rect(box);
      return true;
    };
    pdf_object_dictionary* sh = pdf_new_dictionary();
    pdf_object_dictionary::set_at_integer(sh, "ShadingType", 2);
    page_resource("Shading", "S", add(sh));
    pdf_object_dictionary* bad = pdf_new_dictionary();
    pdf_object_dictionary::set_at_boolean(bad, "Bad", true);
    page_resource("Shading", "Bad", add(bad));
    // The flag is static and would otherwise carry over from the previous test.
    next_mesh = false;
  }
  void TearDown() override {
    pdf_pattern_ops& ops = pdf_get_pattern_ops();
    // The table is reached by reference and outlives the fixture, so the doubles are taken out
    // again.
    ops.load_shading = nullptr;
    ops.get_shading_type = nullptr;
    ops.mesh_bbox = nullptr;
    xobject_ops_test::TearDown();
  }
  static inline bool next_mesh = false;
};

TEST_F(shading_ops_test, sh_boxes) {
  // The "n" ends the path without painting: the clip takes effect for the second "sh" but adds no
  // object, hence two in the list.
  run_in_doc("/S sh 10 10 50 50 re W n /S sh");
  auto list = objects();
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list[0]->kind, pdf_pageobject_kind_shading);
  EXPECT_EQ(static_cast<pdf_pageobject_shading*>(list[0])->shading, reinterpret_cast<pdf_shading_pattern*>(&axial));
  EXPECT_FLOAT_EQ(list[0]->get_box().right, 100);  // the interpreter's box
  EXPECT_FLOAT_EQ(list[1]->get_box().left, 10);    // the clip's box
  EXPECT_FLOAT_EQ(list[1]->get_box().top, 60);
  EXPECT_TRUE(list[1]->clip_path);
  EXPECT_FALSE(list[0]->color_state);
  next_mesh = true;
  // Without this the first run's two shadings would still be counted below.
  holder->release_objects();
  // The scale maps the mesh box 0..10 to 0..20, which is smaller than the interpreter's box of 100
  // and so decides the result.
  run_in_doc("2 0 0 2 0 0 cm /S sh");
  ASSERT_EQ(objects().size(), 1u);
  EXPECT_FLOAT_EQ(objects()[0]->get_box().right, 20);  // cut to the mapped mesh box
}

TEST_F(shading_ops_test, sh_failures) {
  run_in_doc("/Nope sh");
  EXPECT_EQ(interpreter->resource_missing, 1);
  run_in_doc("/Bad sh");
  // Here the name is found and only the pattern fails to load, which does not count as missing.
  // The 0 also shows that the flag from the run before is not kept.
  EXPECT_EQ(interpreter->resource_missing, 0);
  EXPECT_TRUE(objects().empty());
}

}  // namespace
