// Terminal fields: kinds and public types, flags, names, inherited
// attributes, actions, maximum length, visible widgets, default-appearance font.
#include <gtest/gtest.h>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

class formfield_test : public vl_engine_test {};

TEST_F(formfield_test, kind_and_public_type_follow_ft_and_ff) {
  struct row {
    const char* ft;
    int32_t ff;
    int32_t kind;
    int32_t type;
  };
  const row rows[] = {
      {"Btn", 0x8000 | 0x10000, 2, 3}, {"Btn", 0x10000, 1, 1},     {"Btn", 0, 3, 2},
      {"Tx", 0, 4, 6},                 {"Tx", 0x2000000, 5, 6},    {"Tx", 0x100000 | 0x2000000, 6, 6},
      {"Ch", 0, 7, 5},                 {"Ch", 0x20000, 8, 4},      {"Sig", 0, 9, 7},
      {"Zz", 0, 0, 0},                 {nullptr, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.ft ? r.ft : "-") + " " + std::to_string(r.ff));
    mem_form m;
    pdf_object_dictionary* parent = m.node(nullptr, "p");
    pdf_object_dictionary* d = m.node(parent, "f", true);
    // FT and Ff on the parent: both are inherited.
    if (r.ft) mem_form::set_name(parent, "FT", r.ft);
    if (r.ff) (void)pdf_object_dictionary::set_at_integer(parent, "Ff", r.ff);
    pdf_interform form(&m.doc);
    pdf_formfield* f = form.get_field_by_dict(d);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_kind(), r.kind);
    EXPECT_EQ(f->get_field_type(), r.type);
    EXPECT_EQ(f->get_field_flags(), uint32_t(r.ff));
  }
}

TEST_F(formfield_test, flag_writers_write_only_changes) {
  mem_form m;
  pdf_object_dictionary* parent = m.node(nullptr, "p");
  (void)pdf_object_dictionary::set_at_integer(parent, "Ff", 0x1);
  pdf_object_dictionary* d = m.text_field(parent, "f");
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field_by_dict(d);
  EXPECT_EQ(f->get_field_flags(), 0x1u);
  EXPECT_TRUE(f->is_read_only());
  f->set_field_flags(0x1);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(d, "Ff"));
  EXPECT_FALSE(form.is_changed());
  f->set_read_only(true);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(d, "Ff"));
  f->set_read_only(false);
  EXPECT_EQ(pdf_object_dictionary::get_integer(d, "Ff"), 0);
  EXPECT_FALSE(f->is_read_only());
  EXPECT_FALSE(form.is_changed());  // read-only changes do not mark the form
  f->set_field_flags(0x2000000);
  EXPECT_EQ(f->get_kind(), pdf_formfield::kind_rich_text);
  EXPECT_TRUE(form.is_changed());
}

TEST_F(formfield_test, inheritance_reaches_33_dictionaries_and_names_skip_empty_parts) {
  mem_form m;
  std::vector<pdf_object_dictionary*> chain;
  pdf_object_dictionary* parent = nullptr;
  for (int i = 0; i < 34; ++i) {
    parent = m.node(parent, "x");
    chain.push_back(parent);
  }
  pdf_object_dictionary* leaf = chain.back();
  (void)pdf_object_dictionary::set_at_integer(chain[1], "Q33", 1);  // 33rd counted from the leaf
  (void)pdf_object_dictionary::set_at_integer(chain[0], "Q34", 1);  // 34th
  EXPECT_NE(pdf_formfield::get_inheritable_attr(leaf, "Q33", 0), nullptr);
  EXPECT_EQ(pdf_formfield::get_inheritable_attr(leaf, "Q34", 0), nullptr);

  mem_form n;
  pdf_object_dictionary* a = n.node(nullptr, "a");
  pdf_object_dictionary* mid = n.node(a, "");
  pdf_object_dictionary* c = n.node(mid, "c");
  EXPECT_EQ(u8(pdf_formfield::get_full_name(c)), "a.c");
  EXPECT_TRUE(pdf_formfield::get_full_name(nullptr).is_empty());
  // A "Parent" loop ends.
  (void)pdf_object_dictionary::set_at_reference(a, "Parent", &n.doc, c->objnum);
  EXPECT_FALSE(pdf_formfield::get_full_name(c).is_empty());
  EXPECT_EQ(pdf_formfield::get_inheritable_attr(c, "Nope", 0), nullptr);
}

TEST_F(formfield_test, alternate_name_and_actions) {
  mem_form m;
  pdf_object_dictionary* parent = m.node(nullptr, "p");
  (void)pdf_object_dictionary::set_at(parent, "TU", pdf_object_string::create_from_unicode(u"Visit date"));
  pdf_object_dictionary* d = m.text_field(parent, "f");
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field_by_dict(d);
  EXPECT_EQ(u8(f->get_alternate_name()), "Visit date");
  f->set_alternate_name(w(u"Visit date"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(d, "TU"));
  EXPECT_FALSE(form.is_changed());
  f->set_alternate_name(w(u"Datum \u00FC"));
  EXPECT_EQ(u8(f->get_alternate_name()), "Datum \xC3\xBC");
  EXPECT_TRUE(form.is_changed());

  EXPECT_EQ(f->get_additional_action(), nullptr);
  pdf_object_dictionary* aa = pdf_new_dictionary();
  f->set_additional_action(aa);
  EXPECT_NE(aa->objnum, 0u);
  EXPECT_NE(pdf_as_reference(pdf_object_dictionary::get_element(d, "AA")), nullptr);
  EXPECT_EQ(f->get_additional_action(), aa);
  f->set_additional_action(nullptr);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(d, "AA"));
}

TEST_F(formfield_test, max_len_reads_field_parent_then_widgets_and_writes_text_only) {
  mem_form m;
  pdf_object_dictionary* text = m.node(nullptr, "t");
  mem_form::set_name(text, "FT", "Tx");
  pdf_object_dictionary* w1 = m.node(text, nullptr, true);
  pdf_object_dictionary* w2 = m.node(text, nullptr, true);
  (void)pdf_object_dictionary::set_at_integer(w2, "MaxLen", 7);
  pdf_object_dictionary* box = m.node(nullptr, "b", true);
  mem_form::set_name(box, "FT", "Btn");
  (void)pdf_object_dictionary::set_at_integer(box, "MaxLen", 3);
  pdf_interform form(&m.doc);
  pdf_formfield* t = form.get_field_by_dict(text);
  ASSERT_EQ(t->count_controls(), 2);
  (void)w1;
  EXPECT_EQ(t->get_max_len(), 7);
  t->set_max_len(12);
  EXPECT_EQ(t->get_max_len(), 12);
  form.set_changed(false);
  t->set_max_len(0);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(text, "MaxLen"));
  EXPECT_TRUE(form.is_changed());

  form.set_changed(false);
  pdf_formfield* b = form.get_field_by_dict(box);
  b->set_max_len(0);
  EXPECT_EQ(pdf_object_dictionary::get_integer(box, "MaxLen"), 3);
  EXPECT_FALSE(form.is_changed());
}

TEST_F(formfield_test, visible_control_needs_flags_and_a_rectangle) {
  struct row {
    int32_t f;
    bool rect;
    vl_float_rect r;
    bool visible;
  };
  const row rows[] = {
      {4, true, {0, 10, 0, 10}, true},  {2, true, {0, 10, 0, 10}, false}, {1, true, {0, 10, 0, 10}, false},
      {0x20, true, {0, 10, 0, 10}, false}, {4, false, {}, false},          {4, true, {10, 0, 10, 0}, true},
      {4, true, {0, 0, 0, 10}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.f);
    mem_form m;
    pdf_object_dictionary* d = m.text_field(nullptr, "t");
    (void)pdf_object_dictionary::set_at_integer(d, "F", r.f);
    if (r.rect)
      (void)pdf_object_dictionary::set_at_rect(d, "Rect", r.r);
    else
      (void)pdf_object_dictionary::remove_at(d, "Rect");
    pdf_interform form(&m.doc);
    EXPECT_EQ(form.get_field(0)->has_visible_control(), r.visible);
  }
}

TEST_F(formfield_test, remove_control_drops_the_widget_its_kid_and_its_opt) {
  mem_form m;
  pdf_object_dictionary* box = m.node(nullptr, "box");
  mem_form::set_name(box, "FT", "Btn");
  pdf_object_array* opt = pdf_new_array();
  (void)pdf_object_array::add_string(opt, vl_bytestring(vl_bytestring_view("A")));
  (void)pdf_object_array::add_string(opt, vl_bytestring(vl_bytestring_view("B")));
  (void)pdf_object_dictionary::set_at(box, "Opt", opt);
  m.node(box, nullptr, true);
  pdf_object_dictionary* w2 = m.node(box, nullptr, true);
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  pdf_formcontrol* second = f->get_control(1);
  f->remove_control(second);
  EXPECT_EQ(f->count_controls(), 1);
  EXPECT_EQ(pdf_object_array::get_count(opt), 1);
  EXPECT_EQ(bytes(pdf_object_array::get_string(opt, 0)), "A");
  pdf_object_array* kids = pdf_object_dictionary::get_array(box, "Kids");
  ASSERT_EQ(pdf_object_array::get_count(kids), 1);
  EXPECT_NE(pdf_object_array::get_dict(kids, 0), w2);
  EXPECT_TRUE(form.is_changed());
}

TEST_F(formfield_test, appearance_refresh_reports_a_widget_it_cannot_generate) {
  mem_form m;
  m.text_field(nullptr, "t");
  pdf_object_dictionary* box = m.node(nullptr, "b", true);
  mem_form::set_name(box, "FT", "Btn");
  pdf_interform form(&m.doc);
  pdf_formfield* t = form.get_field_by_dict(pdf_object_array::get_dict(m.fields, 0));
  EXPECT_TRUE(t->update_appearances());  // switch off: nothing to do
  form.set_generate_appearances(true);
  EXPECT_FALSE(t->update_appearances());  // no DA, no DR: nothing to lay out with
  EXPECT_TRUE(form.get_field_by_dict(box)->update_appearances());  // buttons are skipped
}

// ---- default-appearance font ----

struct fake_font {
  int tag;
};
fake_font g_font{1};
pdf_font* fake_create(pdf_document*, pdf_object_dictionary*) { return reinterpret_cast<pdf_font*>(&g_font); }
void fake_destroy(pdf_font*) {}

TEST_F(formfield_test, default_appearance_font_comes_from_dr) {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  pdf_doc_hooks saved = hooks;
  hooks.font_create_from_dict = fake_create;
  hooks.font_destroy = fake_destroy;
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    mem_form m;
    pdf_object_dictionary* dr = pdf_new_dictionary();
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    if (present) {
      pdf_object_dictionary* helv = pdf_new_dictionary();
      mem_form::set_name(helv, "BaseFont", "Helvetica");
      (void)pdf_object_dictionary::set_at(fonts, "Helv", helv);
    }
    (void)pdf_object_dictionary::set_at(dr, "Font", fonts);
    (void)pdf_object_dictionary::set_at(m.acroform, "DR", dr);
    (void)pdf_object_dictionary::set_at_string(m.acroform, "DA", vl_bytestring(vl_bytestring_view("/Helv 9 Tf 0 g")));
    m.text_field(nullptr, "t");
    pdf_interform form(&m.doc);
    pdf_formfield* f = form.get_field(0);
    EXPECT_EQ(f->get_font() != nullptr, present);
    EXPECT_FLOAT_EQ(f->get_font_size(), present ? 9.0f : 0.0f);
  }
  hooks = saved;
}

}  // namespace
