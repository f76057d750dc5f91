// The field name tree: registering, replacing, removing and tearing down
// fields by full name, and the lookups by name and running index.
#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/pdf_field_tree.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Opaque field stand-ins: the tree never looks inside a field.
pdf_formfield* F(int n) { return reinterpret_cast<pdf_formfield*>(static_cast<uintptr_t>(0x1000 + n * 16)); }
vl_widestring W(const std::u16string& s) { return vl_widestring(vl_widestring_view(s)); }
std::u16string name_of(const pdf_field_tree_node* node) { return std::u16string(node->short_name.view().to_std()); }

class field_tree_test : public vl_counted_engine_test {};

TEST_F(field_tree_test, registering_builds_one_node_per_part) {
  pdf_field_tree tree;
  EXPECT_TRUE(tree.set_field(W(u"a.b"), F(1)));
  EXPECT_TRUE(tree.set_field(W(u"a.c"), F(2)));
  pdf_field_tree_node* root = tree.get_root();
  ASSERT_EQ(root->children.get_size(), 1);
  pdf_field_tree_node* a = root->children[0];
  EXPECT_EQ(name_of(a), u"a");
  EXPECT_EQ(a->parent, root);
  // Nothing was registered under a itself, so its node is only a path step and holds no field
  // until a name that ends there, such as a..b below, gives it one.
  EXPECT_EQ(a->field, nullptr);
  ASSERT_EQ(a->children.get_size(), 2);
  EXPECT_EQ(name_of(a->children[0]), u"b");
  EXPECT_EQ(name_of(a->children[1]), u"c");
  EXPECT_EQ(a->children[1]->field, F(2));

  // a..b and a. stop at the empty part: both land on a.
  EXPECT_TRUE(tree.set_field(W(u"a..b"), F(3)));
  EXPECT_EQ(a->field, F(3));
  EXPECT_EQ(a->children.get_size(), 2);
  // A leading "." or an empty name registers nothing.
  EXPECT_FALSE(tree.set_field(W(u".a"), F(4)));
  EXPECT_FALSE(tree.set_field(W(u""), F(4)));
  EXPECT_EQ(root->field, nullptr);
  EXPECT_EQ(root->children.get_size(), 1);
  // Replacement and exact comparison.
  EXPECT_TRUE(tree.set_field(W(u"a.b"), F(5)));
  EXPECT_EQ(tree.get_field(W(u"a.b")), F(5));
  EXPECT_EQ(a->children.get_size(), 2);
  // Letter case counts: A becomes a second child of the root beside a, and each keeps its own
  // field.
  EXPECT_TRUE(tree.set_field(W(u"A"), F(6)));
  EXPECT_EQ(root->children.get_size(), 2);
  EXPECT_EQ(tree.get_field(W(u"A")), F(6));
  EXPECT_EQ(tree.get_field(W(u"a")), F(3));
}

TEST_F(field_tree_test, lookups_by_name) {
  pdf_field_tree tree;
  ASSERT_TRUE(tree.set_field(W(u"x.y.z"), F(1)));
  struct row {
    const char16_t* name;
    bool node;
    pdf_formfield* field;
  };
  // Node and field are separate answers: x.y exists only as a path step, so its node is found but
  // its field is null. x..q stops at the empty part and gives x, .x stops before any part and
  // gives the root, yet an empty name gives no node.
  const row rows[] = {
      {u"x.y.z", true, F(1)}, {u"x.y", true, nullptr}, {u"x..q", true, nullptr}, {u"x.q", false, nullptr},
      {u"", false, nullptr},  {u"X", false, nullptr},  {u".x", true, nullptr},  // the root
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name)));
    EXPECT_EQ(tree.find_node(W(r.name)) != nullptr, r.node);
    EXPECT_EQ(tree.get_field(W(r.name)), r.field);
  }
  EXPECT_EQ(tree.find_node(W(u".x")), tree.get_root());
}

TEST_F(field_tree_test, removing_fields) {
  pdf_field_tree tree;
  ASSERT_TRUE(tree.set_field(W(u"a.b"), F(1)));
  ASSERT_TRUE(tree.set_field(W(u"a.c"), F(2)));
  ASSERT_TRUE(tree.set_field(W(u"a.b.d"), F(3)));
  ASSERT_TRUE(tree.set_field(W(u"a.b.e"), F(4)));
  long before = memory->live_blocks;
  EXPECT_EQ(tree.remove_field(W(u"a.b")), F(1));  // children b.d, b.e go with it
  EXPECT_LT(memory->live_blocks, before);
  pdf_field_tree_node* a = tree.get_root()->children[0];
  ASSERT_EQ(a->children.get_size(), 1);
  EXPECT_EQ(name_of(a->children[0]), u"c");
  EXPECT_EQ(tree.get_field(W(u"a.b.d")), nullptr);
  // Null is the answer for names without a node here, and also for a removed node that held no
  // field, as the deep-name test shows.
  EXPECT_EQ(tree.remove_field(W(u"x.y")), nullptr);
  EXPECT_EQ(tree.remove_field(W(u"a.q")), nullptr);
  EXPECT_EQ(tree.remove_field(W(u"")), nullptr);
  EXPECT_EQ(tree.remove_field(W(u".a")), nullptr);  // never the root
  EXPECT_EQ(tree.get_field(W(u"a.c")), F(2));
}

TEST_F(field_tree_test, deep_names_are_built_and_freed_completely) {
  // The tree lives in the inner block, so its destructor has run before the final count is
  // compared with this one.
  long baseline = memory->live_blocks;
  {
    pdf_field_tree tree;
    std::u16string deep;
    // Joins 1000 one-letter parts, a to z and then a again, into 1999 characters. The first part
    // is a, so b.c below opens a second branch at the root.
    for (int i = 0; i < 1000; ++i) deep += (i ? u"." : u"") + std::u16string(1, char16_t(u'a' + i % 26));
    ASSERT_TRUE(tree.set_field(W(deep), F(1)));
    ASSERT_TRUE(tree.set_field(W(u"b.c"), F(2)));
    EXPECT_EQ(tree.get_field(W(deep)), F(1));
    // Deeper than 32: not counted, but still in the depth-first order.
    EXPECT_EQ(pdf_field_tree_node::count_fields(tree.get_root(), 0), 1);
    // The branch under a was registered first, so position 0 is the deep field, although the count
    // above covers b.c alone.
    int32_t index = 0;
    EXPECT_EQ(pdf_field_tree_node::get_field_at(tree.get_root(), index), F(1));
    // Removing a mid node frees every level below it.
    std::u16string mid = deep.substr(0, 2 * 40 - 1);
    long with_all = memory->live_blocks;
    EXPECT_EQ(tree.remove_field(W(mid)), nullptr);
    EXPECT_LT(memory->live_blocks, with_all - 900);
    EXPECT_EQ(tree.get_field(W(deep)), nullptr);
    ASSERT_TRUE(tree.set_field(W(deep), F(1)));
  }  // remove_all on destruction
  EXPECT_EQ(memory->live_blocks, baseline);
}

TEST_F(field_tree_test, counting_and_enumeration) {
  pdf_field_tree tree;
  ASSERT_TRUE(tree.set_field(W(u"p.q"), F(1)));
  ASSERT_TRUE(tree.set_field(W(u"p.q.hidden"), F(9)));  // below a field: not counted
  ASSERT_TRUE(tree.set_field(W(u"p.r"), F(2)));
  ASSERT_TRUE(tree.set_field(W(u"s"), F(3)));
  EXPECT_EQ(pdf_field_tree_node::count_fields(tree.get_root(), 0), 3);
  // Starting at level 33, past the limit of 32, the count is 0 even for a root with three fields
  // below it.
  EXPECT_EQ(pdf_field_tree_node::count_fields(tree.get_root(), 33), 0);
  pdf_formfield* order[] = {F(1), F(2), F(3)};
  for (int32_t i = 0; i < 3; ++i) {
    // get_field_at takes the index by reference and counts it down, so the loop hands it a copy.
    int32_t index = i;
    EXPECT_EQ(pdf_field_tree_node::get_field_at(tree.get_root(), index), order[i]);
  }
  int32_t index = 3;
  EXPECT_EQ(pdf_field_tree_node::get_field_at(tree.get_root(), index), nullptr);
  EXPECT_EQ(index, 0);  // three fields passed
}

TEST_F(field_tree_test, allocation_failures_leave_a_consistent_tree) {
  // Each round moves the failure point one allocation further, counted from just after the tree is
  // made, so the failure reaches a later stage of building the path.
  for (long n = 0; n < 12; ++n) {
    long baseline = memory->live_blocks;
    {
      pdf_field_tree tree;
      memory->fail_after = memory->allocations + n;
      bool ok = tree.set_field(W(u"alpha.beta.gamma"), F(1));
      // Lifted before the lookups, because each of them builds a name string of its own.
      memory->fail_after = -1;
      if (ok) {
        EXPECT_EQ(tree.get_field(W(u"alpha.beta.gamma")), F(1));
      } else {
        EXPECT_EQ(tree.get_field(W(u"alpha.beta.gamma")), nullptr);
      }
    }
    EXPECT_EQ(memory->live_blocks, baseline) << n;
  }
}

}  // namespace
