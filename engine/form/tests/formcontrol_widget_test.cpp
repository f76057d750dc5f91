// Widget controls: rectangle, highlighting, "MK" characteristics, icon fit,
// actions, default appearance, alignment and the default-appearance font.
#include <gtest/gtest.h>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

class formcontrol_test : public vl_engine_test {};

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

pdf_object_array* numbers(std::initializer_list<float> values) {
  pdf_object_array* a = pdf_new_array();
  for (float v : values) (void)pdf_object_array::add_number(a, v);
  return a;
}

pdf_object_dictionary* mk_of(pdf_object_dictionary* widget) {
  pdf_object_dictionary* mk = pdf_object_dictionary::get_dict(widget, "MK");
  if (!mk) {
    mk = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at(widget, "MK", mk);
  }
  return mk;
}

TEST_F(formcontrol_test, mk_colours_by_array_length) {
  struct row {
    std::initializer_list<float> values;
    int32_t type;
    uint32_t argb;
  };
  const row rows[] = {
      {{0.5f}, 1, 0xFF7F7F7Fu},          {{0, 0, 0, 1}, 3, 0xFF000000u}, {{0, 0, 0}, 2, 0xFF000000u},
      {{1, 1}, 0, 0u},                   {{1, 0.5f, 0}, 2, 0xFFFF7F00u}, {{0.2f, 0, 0, 0}, 3, 0xFFCCFFFFu},
      {{3.0f}, 1, 0xFFFFFFFFu},  // out of range is held to the byte
  };
  for (const row& r : rows) {
    mem_form m;
    pdf_object_dictionary* w = m.text_field(nullptr, "t");
    (void)pdf_object_dictionary::set_at(mk_of(w), "BG", numbers(r.values));
    pdf_interform form(&m.doc);
    pdf_formcontrol* c = form.get_control(w);
    ASSERT_NE(c, nullptr);
    int32_t type = -1;
    EXPECT_EQ(c->get_mk_color("BG", type), r.argb);
    EXPECT_EQ(type, r.type);
    float comps[4] = {9, 9, 9, 9};
    int32_t otype = -1;
    c->get_mk_original_color("BG", otype, comps);
    EXPECT_EQ(otype, r.type);
    int32_t i = 0;
    for (float v : r.values) {
      EXPECT_FLOAT_EQ(comps[i], r.type ? v : 0.0f);
      EXPECT_FLOAT_EQ(c->get_mk_color_component(i, "BG"), v);
      ++i;
    }
    for (; i < 4; ++i) EXPECT_FLOAT_EQ(comps[i], 0.0f);
    EXPECT_FLOAT_EQ(c->get_mk_color_component(7, "BG"), 0.0f);
    int32_t none = -1;
    EXPECT_EQ(c->get_mk_color("BC", none), 0u);
    EXPECT_EQ(none, 0);
  }
}

TEST_F(formcontrol_test, highlighting_rect_and_mk_scalars) {
  const std::pair<const char*, int32_t> rows[] = {{"N", 0}, {"I", 1}, {"O", 2}, {"P", 3}, {"T", 4}, {"Z", 1}, {nullptr, 1}};
  for (const auto& r : rows) {
    mem_form m;
    pdf_object_dictionary* w = m.text_field(nullptr, "t");
    if (r.first) mem_form::set_name(w, "H", r.first);
    pdf_interform form(&m.doc);
    EXPECT_EQ(form.get_control(w)->get_highlighting_mode(), r.second) << (r.first ? r.first : "-");
  }
  mem_form m;
  pdf_object_dictionary* w = m.text_field(nullptr, "t");
  (void)pdf_object_dictionary::set_at(w, "Rect", numbers({100, 50, 10, 5}));
  pdf_object_dictionary* mk = mk_of(w);
  (void)pdf_object_dictionary::set_at_integer(mk, "TP", 3);
  (void)pdf_object_dictionary::set_at(mk, "CA", pdf_object_string::create_from_unicode(u"Go"));
  pdf_interform form(&m.doc);
  pdf_formcontrol* c = form.get_control(w);
  vl_float_rect rc = c->get_rect();
  EXPECT_FLOAT_EQ(rc.left, 10);
  EXPECT_FLOAT_EQ(rc.right, 100);
  EXPECT_FLOAT_EQ(rc.bottom, 5);
  EXPECT_FLOAT_EQ(rc.top, 50);
  EXPECT_EQ(c->get_text_position(), 3);
  EXPECT_EQ(c->get_rotation(), 0);
  EXPECT_TRUE(c->has_mk_entry("CA"));
  EXPECT_FALSE(c->has_mk_entry("RC"));
  EXPECT_EQ(u8(c->get_mk_caption("CA")), "Go");
  (void)pdf_object_dictionary::set_at(w, "Rect", numbers({1, 2, 3}));
  rc = c->get_rect();
  EXPECT_FLOAT_EQ(rc.left + rc.right + rc.top + rc.bottom, 0);
}

TEST_F(formcontrol_test, rotation_and_icon_writers_write_only_changes) {
  mem_form m;
  pdf_object_dictionary* w = m.text_field(nullptr, "t");
  pdf_interform form(&m.doc);
  pdf_formcontrol* c = form.get_control(w);
  c->set_rotation(0);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(w, "MK"));
  EXPECT_FALSE(form.is_changed());
  c->set_mk_icon(nullptr, "I");
  EXPECT_FALSE(pdf_object_dictionary::key_exist(w, "MK"));
  EXPECT_FALSE(form.is_changed());

  c->set_rotation(90);
  EXPECT_EQ(c->get_rotation(), 90);
  EXPECT_TRUE(form.is_changed());

  pdf_object_stream* direct = pdf_new_stream(nullptr, 0, pdf_new_dictionary());
  c->set_mk_icon(direct, "I");  // not indirect: refused
  EXPECT_EQ(c->get_mk_icon("I"), nullptr);
  pdf_object::destroy(direct);

  pdf_object_stream* icon = pdf_new_stream(nullptr, 0, pdf_new_dictionary());
  ASSERT_NE(m.doc.add_indirect_object(icon), 0u);
  form.set_changed(false);
  c->set_mk_icon(icon, "I");
  EXPECT_EQ(c->get_mk_icon("I"), icon);
  EXPECT_NE(pdf_as_reference(pdf_object_dictionary::get_element(pdf_object_dictionary::get_dict(w, "MK"), "I")), nullptr);
  EXPECT_TRUE(form.is_changed());
  form.set_changed(false);
  c->set_mk_icon(icon, "I");
  EXPECT_FALSE(form.is_changed());
  c->set_mk_icon(nullptr, "I");
  EXPECT_EQ(c->get_mk_icon("I"), nullptr);
  EXPECT_FALSE(c->has_mk_entry("I"));
  EXPECT_TRUE(form.is_changed());
}

TEST_F(formcontrol_test, icon_fit) {
  EXPECT_EQ(pdf_iconfit().get_scale_method(), 0);
  EXPECT_TRUE(pdf_iconfit().is_proportional_scale());
  const std::pair<const char*, int32_t> rows[] = {{"A", 0}, {"B", 1}, {"S", 2}, {"N", 3}, {"Q", 0}, {nullptr, 0}};
  for (const auto& r : rows) {
    pdf_object_dictionary* fit = pdf_new_dictionary();
    if (r.first) mem_form::set_name(fit, "SW", r.first);
    EXPECT_EQ(pdf_iconfit(fit).get_scale_method(), r.second);
    pdf_object::destroy(fit);
  }
  mem_form m;
  pdf_object_dictionary* w = m.text_field(nullptr, "t");
  pdf_object_dictionary* fit = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(fit, "A", numbers({0.2f}));
  (void)pdf_object_dictionary::set_at(mk_of(w), "IF", fit);
  pdf_interform form(&m.doc);
  pdf_iconfit f = form.get_control(w)->get_icon_fit();
  float x = 0, y = 0;
  f.get_icon_position(x, y);
  EXPECT_FLOAT_EQ(x, 0.2f);
  EXPECT_FLOAT_EQ(y, 0.5f);
  EXPECT_TRUE(f.is_proportional_scale());
  mem_form::set_name(fit, "S", "A");
  EXPECT_FALSE(f.is_proportional_scale());
  mem_form::set_name(fit, "S", "P");
  EXPECT_TRUE(f.is_proportional_scale());
  (void)pdf_object_dictionary::set_at(fit, "A", numbers({0.1f, 0.9f}));
  f.get_icon_position(x, y);
  EXPECT_FLOAT_EQ(y, 0.9f);
}

TEST_F(formcontrol_test, default_appearance_alignment_and_actions_inherit) {
  mem_form m;
  pdf_object_dictionary* parent = m.node(nullptr, "p");
  pdf_object_dictionary* field = m.node(parent, "f");
  mem_form::set_name(parent, "FT", "Tx");
  pdf_object_dictionary* w = m.node(field, nullptr, true);
  pdf_object_dictionary* w2 = m.node(field, nullptr, true);
  (void)pdf_object_dictionary::set_at_string(m.acroform, "DA", b("/Helv 0 Tf 0 g"));
  (void)pdf_object_dictionary::set_at_integer(m.acroform, "Q", 2);
  pdf_interform form(&m.doc);
  pdf_formcontrol* c = form.get_control(w);
  pdf_formcontrol* c2 = form.get_control(w2);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(bytes(c->get_default_appearance()), "/Helv 0 Tf 0 g");
  EXPECT_EQ(c->get_alignment(), 2);
  (void)pdf_object_dictionary::set_at_string(parent, "DA", b("/Cour 9 Tf"));
  (void)pdf_object_dictionary::set_at_integer(parent, "Q", 1);
  EXPECT_EQ(bytes(c->get_default_appearance()), "/Cour 9 Tf");
  EXPECT_EQ(c->get_alignment(), 1);
  (void)pdf_object_dictionary::set_at_string(w, "DA", b(""));
  (void)pdf_object_dictionary::set_at_integer(w, "Q", 0);
  EXPECT_EQ(bytes(c->get_default_appearance()), "");  // own empty DA shadows the field's
  EXPECT_EQ(c->get_alignment(), 0);
  EXPECT_EQ(bytes(c2->get_default_appearance()), "/Cour 9 Tf");

  form.set_changed(false);
  c->set_default_appearance(b(""));
  EXPECT_FALSE(form.is_changed());
  c->set_default_appearance(b("/Helv 12 Tf"));
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(w, "DA")), "/Helv 12 Tf");
  EXPECT_TRUE(form.is_changed());
  c->set_default_appearance(b(""));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(w, "DA"));

  // Actions: widget's own, else the field chain.
  EXPECT_EQ(c->get_action(), nullptr);
  pdf_object_dictionary* pa = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(parent, "A", pa);
  EXPECT_EQ(c->get_action(), pa);
  pdf_object_dictionary* wa = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(w, "A", wa);
  EXPECT_EQ(c->get_action(), wa);
  EXPECT_EQ(c2->get_action(), pa);

  pdf_object_dictionary* faa = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(field, "AA", faa);
  EXPECT_EQ(c->get_additional_action(), faa);
  form.set_changed(false);
  c->set_additional_action(faa);  // the current answer: nothing written
  EXPECT_FALSE(form.is_changed());
  EXPECT_FALSE(pdf_object_dictionary::key_exist(w, "AA"));
  pdf_object_dictionary* own = pdf_new_dictionary();
  c->set_additional_action(own);
  EXPECT_NE(own->objnum, 0u);
  EXPECT_EQ(c->get_additional_action(), own);
  EXPECT_TRUE(form.is_changed());
  EXPECT_EQ(c2->get_additional_action(), faa);
  c->set_additional_action(nullptr);
  EXPECT_EQ(c->get_additional_action(), faa);
}

// ---- default-appearance font ----

// The fake font is the font dictionary itself, so a test sees which one was loaded.
pdf_font* dict_font(pdf_document*, pdf_object_dictionary* dict) { return reinterpret_cast<pdf_font*>(dict); }
void no_destroy(pdf_font*) {}

pdf_object_dictionary* resources_with(const char* name, pdf_object_dictionary*& font) {
  pdf_object_dictionary* res = pdf_new_dictionary();
  pdf_object_dictionary* fonts = pdf_new_dictionary();
  font = pdf_new_dictionary();
  mem_form::set_name(font, "Type", "Font");
  mem_form::set_name(font, "BaseFont", name);
  (void)pdf_object_dictionary::set_at(fonts, name, font);
  (void)pdf_object_dictionary::set_at(res, "Font", fonts);
  return res;
}

TEST_F(formcontrol_test, default_font_from_field_form_then_page_resources) {
  pdf_doc_hooks& hooks = pdf_get_doc_hooks();
  pdf_doc_hooks saved = hooks;
  hooks.font_create_from_dict = dict_font;
  hooks.font_destroy = no_destroy;
  {
    mem_form m;
    pdf_object_dictionary* w = m.text_field(nullptr, "t");
    pdf_object_dictionary *ff = nullptr, *af = nullptr, *pf = nullptr;
    (void)pdf_object_dictionary::set_at(w, "DR", resources_with("FieldF", ff));
    (void)pdf_object_dictionary::set_at(m.acroform, "DR", resources_with("FormF", af));
    // The page's resources sit on its parent node: inherited.
    pdf_object_dictionary* node = pdf_new_dictionary();
    (void)m.doc.add_indirect_object(node);
    (void)pdf_object_dictionary::set_at(node, "Resources", resources_with("PageF", pf));
    pdf_object_dictionary* page = pdf_new_dictionary();
    (void)m.doc.add_indirect_object(page);
    (void)pdf_object_dictionary::set_at_reference(page, "Parent", &m.doc, node->objnum);
    (void)pdf_object_dictionary::set_at_reference(w, "P", &m.doc, page->objnum);
    pdf_interform form(&m.doc);
    pdf_formcontrol* c = form.get_control(w);
    const std::pair<const char*, pdf_object_dictionary*> rows[] = {
        {"/FieldF 9 Tf", ff}, {"/FormF 9 Tf", af}, {"/PageF 9 Tf", pf}, {"/None 9 Tf", nullptr}, {"0 g", nullptr}};
    for (const auto& r : rows) {
      c->set_default_appearance(b(r.first));
      EXPECT_EQ(reinterpret_cast<pdf_object_dictionary*>(c->get_default_font()), r.second) << r.first;
    }
  }
  hooks = saved;
}

}  // namespace
