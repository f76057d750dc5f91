// Lookups by running index and by name stay right across structure edits:
// after every edit each node of the tree answers count_fields, get_field_at
// and the form's count_fields / get_field exactly as a plain recursive walk
// written here does (inserting, replacing, renaming, deleting, kids added
// below a terminal field, names deeper than the counting limit).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/tests/interform_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

class field_lookup_order_test : public vl_engine_test {};

// Reference walks over the read-only node views.

// The first field on every path below the node, with its level below the
// node, depth-first in child order.
void ref_first_fields(const pdf_field_tree_node* node, int32_t level,
                      std::vector<std::pair<pdf_formfield*, int32_t>>& out) {
  if (node->field) {
    out.emplace_back(node->field, level);
    return;
  }
  for (pdf_field_tree_node* child : node->children) ref_first_fields(child, level + 1, out);
}

int32_t ref_count(const pdf_field_tree_node* node, int32_t depth) {
  std::vector<std::pair<pdf_formfield*, int32_t>> all;
  ref_first_fields(node, 0, all);
  int32_t n = 0;
  for (const auto& [field, level] : all)
    if (depth + level <= 32) ++n;
  return n;
}

int32_t level_of(const pdf_field_tree_node* node) {
  int32_t level = 0;
  for (const pdf_field_tree_node* up = node->parent; up; up = up->parent) ++level;
  return level;
}

std::string full_name_of(const pdf_field_tree_node* node) {
  std::string name;
  for (const pdf_field_tree_node* up = node; up && up->parent; up = up->parent)
    name = u8(up->short_name) + (name.empty() ? "" : "." + name);
  return name;
}

void every_node(const pdf_field_tree_node* node, std::vector<const pdf_field_tree_node*>& out) {
  out.push_back(node);
  for (pdf_field_tree_node* child : node->children) every_node(child, out);
}

// Every node of the tree answers the static lookups as the reference walk.
void expect_tree_lookups(const pdf_field_tree& tree, const std::string& step) {
  std::vector<const pdf_field_tree_node*> nodes;
  every_node(tree.get_root(), nodes);
  for (const pdf_field_tree_node* node : nodes) {
    SCOPED_TRACE(step + " at '" + full_name_of(node) + "'");
    std::vector<std::pair<pdf_formfield*, int32_t>> all;
    ref_first_fields(node, 0, all);
    const int32_t level = level_of(node);
    for (int32_t depth : {0, level, 5, 32, 33}) EXPECT_EQ(pdf_field_tree_node::count_fields(node, depth), ref_count(node, depth)) << depth;
    const int32_t n = static_cast<int32_t>(all.size());
    for (int32_t i = -1; i <= n + 1; ++i) {
      int32_t index = i;
      pdf_formfield* found = pdf_field_tree_node::get_field_at(node, index);
      const bool inside = i >= 0 && i < n;
      EXPECT_EQ(found, inside ? all[size_t(i)].first : nullptr) << i;
      // The running index: 0 at the field found, else lowered by every field passed.
      EXPECT_EQ(index, inside ? 0 : i - n) << i;
    }
  }
}

// The form's lookups by name and index: the fields at most 32 levels below
// the root, under the node of that name.
void expect_form_lookups(pdf_interform& form, const std::string& step) {
  expect_tree_lookups(form.get_field_tree(), step);
  std::vector<const pdf_field_tree_node*> nodes;
  every_node(form.get_field_tree().get_root(), nodes);
  for (const pdf_field_tree_node* node : nodes) {
    const std::string name = full_name_of(node);
    if (node != form.get_field_tree().get_root() && form.get_field_tree().find_node(w8(name)) != node) continue;
    SCOPED_TRACE(step + " by name '" + name + "'");
    std::vector<std::pair<pdf_formfield*, int32_t>> all;
    ref_first_fields(node, 0, all);
    const int32_t level = level_of(node);
    std::vector<pdf_formfield*> expected;
    if (level <= 32)
      for (const auto& [field, below] : all)
        if (level + below <= 32) expected.push_back(field);
    const vl_widestring key = w8(name);
    ASSERT_EQ(form.count_fields(key), int32_t(expected.size()));
    for (int32_t i = -1; i <= int32_t(expected.size()); ++i)
      EXPECT_EQ(form.get_field(i, key), i >= 0 && i < int32_t(expected.size()) ? expected[size_t(i)] : nullptr) << i;
  }
}

pdf_formfield* F(intptr_t n) { return reinterpret_cast<pdf_formfield*>(n * 16); }

std::string deep_name(const std::string& head, int parts) {
  std::string name = head;
  for (int i = 1; i < parts; ++i) name += ".p" + std::to_string(i);
  return name;
}

TEST_F(field_lookup_order_test, tree_edits_keep_the_order_of_a_fresh_walk) {
  pdf_field_tree tree;
  struct edit {
    const char* what;
    std::function<void()> apply;
  };
  const std::vector<edit> edits = {
      {"flat fields", [&] { for (int i = 0; i < 30; ++i) ASSERT_TRUE(tree.set_field(w8("f" + std::to_string(i)), F(i + 1))); }},
      {"group after them", [&] { ASSERT_TRUE(tree.set_field(w8("g.a"), F(100))); }},
      {"insert into the earlier group", [&] { ASSERT_TRUE(tree.set_field(w8("g.b"), F(101))); }},
      {"nested under an inner node", [&] { ASSERT_TRUE(tree.set_field(w8("g.c.d"), F(102))); }},
      {"replace a field", [&] { ASSERT_TRUE(tree.set_field(w8("f3"), F(300))); }},
      {"kids below a terminal field", [&] {
         ASSERT_TRUE(tree.set_field(w8("f5.kid"), F(500)));
         ASSERT_TRUE(tree.set_field(w8("f5.kid2.x"), F(501)));
       }},
      {"deep name past the counting limit", [&] { ASSERT_TRUE(tree.set_field(w8(deep_name("g.deep", 40)), F(600))); }},
      {"field after the deep one", [&] { ASSERT_TRUE(tree.set_field(w8("g.z"), F(601))); }},
      {"remove a flat field", [&] { EXPECT_EQ(tree.remove_field(w8("f7")), F(8)); }},
      {"remove a group member", [&] { EXPECT_EQ(tree.remove_field(w8("g.b")), F(101)); }},
      {"remove the terminal with kids", [&] { EXPECT_EQ(tree.remove_field(w8("f5")), F(6)); }},
      {"re-add a removed name at the end", [&] { ASSERT_TRUE(tree.set_field(w8("f7"), F(700))); }},
      {"clear an inner node's field", [&] {
         ASSERT_TRUE(tree.set_field(w8("g.c"), F(800)));
         tree.clear_node_field(tree.find_node(w8("g.c")));
       }},
      {"detach a subtree", [&] {
         pdf_field_tree_node* node = tree.find_node(w8("g.c"));
         ASSERT_NE(node, nullptr);
         tree.detach_node(node);
         pdf_field_tree::remove_node(node, 0);
       }},
      {"remove everything", [&] { tree.remove_all(); }},
      {"fill again", [&] { for (int i = 0; i < 12; ++i) ASSERT_TRUE(tree.set_field(w8("h" + std::to_string(i % 3) + ".n" + std::to_string(i)), F(900 + i))); }},
  };
  for (const edit& e : edits) {
    e.apply();
    expect_tree_lookups(tree, e.what);
  }
  // Names still resolve through the wide node after its removals.
  EXPECT_EQ(tree.get_field(w8("h2.n11")), F(911));
  EXPECT_EQ(tree.find_node(w8("g")), nullptr);
}

TEST_F(field_lookup_order_test, lookups_during_removals_from_a_wide_node) {
  // Lookups between the removals must not answer from an order made before them.
  pdf_field_tree tree;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(tree.set_field(w8("f" + std::to_string(i)), F(i + 1)));
  for (int i = 0; i < 40; i += 3) {
    int32_t index = 0;
    ASSERT_NE(pdf_field_tree_node::get_field_at(tree.get_root(), index), nullptr);
    EXPECT_EQ(tree.remove_field(w8("f" + std::to_string(i))), F(i + 1));
    EXPECT_EQ(tree.get_field(w8("f" + std::to_string(i))), nullptr);
    if (i + 1 < 40) {
      EXPECT_EQ(tree.get_field(w8("f" + std::to_string(i + 1))), F(i + 2));
    }
    expect_tree_lookups(tree, "after removing f" + std::to_string(i));
  }
}

TEST_F(field_lookup_order_test, form_edits_keep_the_order_of_a_fresh_walk) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  for (int i = 0; i < 12; ++i) m.text_field(nullptr, ("t" + std::to_string(i)).c_str());
  pdf_object_dictionary* visit = m.node(nullptr, "visit");
  m.text_field(visit, "date");
  m.text_field(visit, "weight");
  pdf_interform form(&m.doc);
  expect_form_lookups(form, "loaded");
  ASSERT_EQ(names_of(form).size(), 14u);
  // The whole form enumerated by index once, so later answers could come
  // from what that enumeration left behind.
  for (int32_t i = 0; i < form.count_fields(); ++i) ASSERT_NE(form.get_field(i), nullptr);

  auto new_widget = [&](const char* t) {
    pdf_object_dictionary* widget = pdf_new_dictionary();
    (void)m.doc.add_indirect_object(widget);
    (void)pdf_object_dictionary::set_at_name(widget, "Subtype", vl_bytestring(vl_bytestring_view("Widget")));
    mem_form::set_name(widget, "FT", "Tx");
    if (t) (void)pdf_object_dictionary::set_at(widget, "T", pdf_object_string::create_from_unicode(w8(t).view()));
    return widget;
  };
  auto control_of = [&](const char* name) {
    pdf_formfield* field = form.get_field(0, w8(name));
    return field ? field->get_control(0) : nullptr;
  };

  pdf_formfield* created = form.create_field_for_widget(new_widget(nullptr), w8("visit.pulse"));
  ASSERT_NE(created, nullptr);
  expect_form_lookups(form, "created visit.pulse");
  EXPECT_EQ(form.get_field(2, w8("visit")), created);

  pdf_formcontrol* control = control_of("t4");
  ASSERT_NE(control, nullptr);
  vl_widestring to = w8("visit.t4");
  ASSERT_TRUE(form.rename_control(control, to));
  expect_form_lookups(form, "renamed t4 into visit");
  EXPECT_EQ(form.count_fields(w8("t4")), 0);
  EXPECT_EQ(u8(form.get_field(3, w8("visit"))->get_full_name()), "visit.t4");

  control = control_of("t9");
  ASSERT_NE(control, nullptr);
  to = w8("t0");
  ASSERT_TRUE(form.rename_control(control, to));  // merged into t0
  expect_form_lookups(form, "merged t9 into t0");
  EXPECT_EQ(form.get_field(0, w8("t0"))->count_controls(), 2);

  pdf_formfield* doomed = form.get_field(0, w8("t2"));
  form.delete_field(doomed);
  expect_form_lookups(form, "deleted t2");
  EXPECT_EQ(form.count_fields(w8("t2")), 0);

  pdf_formfield* weight = form.get_field(0, w8("visit.weight"));
  ASSERT_NE(form.add_control_to_field(weight, new_widget("second")), nullptr);
  expect_form_lookups(form, "second widget for visit.weight");

  // A field named below a terminal one: the terminal still counts once and
  // the new field is reachable only by its name.
  pdf_formfield* t1 = form.get_field(0, w8("t1"));
  pdf_formfield* below = form.create_field_for_widget(new_widget(nullptr), w8("t1.kid"));
  if (below) {
    expect_form_lookups(form, "field below terminal t1");
    EXPECT_EQ(form.get_field(0, w8("t1")), t1);
    EXPECT_EQ(form.get_field_tree().get_field(w8("t1.kid")), below);
  }

  pdf_formfield* date = form.get_field(0, w8("visit.date"));
  form.delete_field(date);
  pdf_formfield* pulse = form.get_field(0, w8("visit.pulse"));
  form.delete_field(pulse);
  expect_form_lookups(form, "deleted two of visit");

}

}  // namespace
