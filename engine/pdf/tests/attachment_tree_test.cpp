// The embedded-files name tree: collecting pairs through "Kids" (flat,
// nested, with "Limits", cyclic, too deep), generated keys in search order,
// insertion into the covering leaf with widened "Limits", and removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/tests/attachment_test_support.h"

using namespace attachtest;
using pdftest::open_bytes;
using pdftest::opened;

namespace {

// Builds small PDFs as text, opens them with the engine and checks how the embedded-files name
// tree is walked, extended and pruned. Most tests collect the keys, add a specification, look it
// up through the engine's key search, then remove it and compare the keys again. Collecting and
// searching are checked separately because a key in the wrong place could still be listed. A table
// of tree shapes drives the first test, and the Limits test picks its tree from that table by
// position, so the table's order matters.
class attachment_tree_test : public vl_engine_test {};

// Converts the keys to UTF-8 strings, so that whole lists can be compared at once and gtest prints
// them readably on failure.
std::vector<std::string> keys_of(const pdf_name_list& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.get_count(); ++i) out.push_back(U(list.get_at(i)));
  return out;
}

// Uses a new accessor on each call, so the result reflects the document as it stands and not an
// object the test has been holding.
std::vector<std::string> names_of(pdf_document* doc) {
  pdf_name_list names;
  pdf_embedded_files(doc).get_names(names);
  return keys_of(names);
}

// Every key is found by the engine's key search.
void expect_searchable(pdf_document* doc) {
  // The keys come from a full walk of the tree and are then looked up one by one. A key stored out
  // of order, or outside the Limits of its node, can pass the walk and still be missed by the
  // lookup.
  pdf_embedded_files files(doc);
  pdf_name_list names;
  files.get_names(names);
  for (int32_t i = 0; i < names.get_count(); ++i) {
    int32_t index = 0;
    EXPECT_NE(pdf_name_tree::search_node(files.get_root(), names.get_at(i), index, 0), nullptr) << U(names.get_at(i));
  }
}

// The tree is spliced in as PDF text, so it may be a direct dictionary or a reference such as "30
// 0 R".
std::string catalog_with_tree(const std::string& tree) {
  return "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles " + tree + " >> >>";
}

// Objects 10..19 are file specifications the trees refer to.
opened open_tree(const std::vector<std::pair<int, std::string>>& nodes, const std::string& root) {
  pdftest::builder b;
  b.object(1, catalog_with_tree(root));
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  for (int n = 10; n < 20; ++n) b.object(n, "<< /Type /Filespec /F (f" + std::to_string(n) + ".txt) >>");
  // Node numbers must stay clear of 1, 2 and 10 to 19, which are already written above. The tables
  // use 30 and up, the depth test 100 and up.
  for (auto& [n, text] : nodes) b.object(n, text);
  b.xref_table("/Root 1 0 R");
  return open_bytes(b.file());
}

// One tree shape: nodes are pairs of object number and object text, and root is the text placed
// after /EmbeddedFiles. The label is more than a trace message, since the test compares it with
// "limits" to choose the expected key.
struct tree_case {
  const char* label;
  std::vector<std::pair<int, std::string>> nodes;
  std::string root;
  std::vector<std::string> keys;  // in tree order
};

// In each case the first key must refer to object 10, and object 10 must occur once, because the
// test checks the first value and later expects one removal for it. "flat" also holds a direct
// specification. In "cycle" nodes 30 and 31 list themselves and 31 lists 30, yet x must be
// collected once.
const tree_case k_trees[] = {
    {"flat", {}, "<< /Names [(a) 10 0 R (b) << /F (direct.txt) >> (c) 11 0 R] >>", {"a", "b", "c"}},
    {"kids",
     {{30, "<< /Kids [31 0 R 32 0 R] >>"}, {31, "<< /Names [(a) 10 0 R] >>"}, {32, "<< /Names [(m) 11 0 R (n) 12 0 R] >>"}},
     "30 0 R",
     {"a", "m", "n"}},
    {"limits",
     {{30, "<< /Kids [31 0 R 33 0 R] >>"},
      {31, "<< /Limits [(Untitled Object 1) (Untitled Object 3)] /Kids [32 0 R] >>"},
      {32, "<< /Limits [(Untitled Object 1) (Untitled Object 3)] /Names [(Untitled Object 1) 10 0 R (Untitled Object 3) "
           "11 0 R] >>"},
      {33, "<< /Limits [(Zeta) (Zulu)] /Names [(Zeta) 12 0 R (Zulu) 13 0 R] >>"}},
     "30 0 R",
     {"Untitled Object 1", "Untitled Object 3", "Zeta", "Zulu"}},
    {"cycle",
     {{30, "<< /Kids [31 0 R 30 0 R] >>"}, {31, "<< /Kids [32 0 R 30 0 R 31 0 R] >>"}, {32, "<< /Names [(x) 10 0 R] >>"}},
     "30 0 R",
     {"x"}},
};

TEST_F(attachment_tree_test, collect_add_and_remove_over_a_table_of_trees) {
  for (const tree_case& t : k_trees) {
    SCOPED_TRACE(t.label);
    opened f = open_tree(t.nodes, t.root);
    ASSERT_EQ(f.code, 0);
    pdf_document* doc = f.doc();
    pdf_embedded_files files(doc);
    ASSERT_NE(files.get_root(), nullptr);

    pdf_name_list keys;
    vl_array<pdf_object*> values;
    EXPECT_EQ(pdf_name_tree_collect(files.get_root(), &keys, &values), int32_t(t.keys.size()));
    EXPECT_EQ(keys_of(keys), t.keys);
    ASSERT_EQ(values.get_size(), int32_t(t.keys.size()));
    vl_array<pdf_object*> again;
    // The accessors must agree with the bare walk, and names and values must have equal counts,
    // since callers pair them by position.
    EXPECT_EQ(files.get_values(again), int32_t(t.keys.size()));
    pdf_name_list names;
    EXPECT_EQ(files.get_names(names), again.get_size());
    // Values as stored: references stay references.
    pdf_object* first = values.get_data()[0];
    EXPECT_EQ(first->type, pdf_type_reference);
    EXPECT_EQ(pdf_object::get_dict(first)->objnum, 10u);

    // A new specification goes under the first free generated key.
    const uint32_t number = pdf_filespec::create_embedded_file(doc);
    pdf_object_dictionary* spec = pdf_object::get_dict(doc->get_indirect_object(number));
    ASSERT_TRUE(files.add_file(spec));
    std::vector<std::string> after = names_of(doc);
    EXPECT_EQ(after.size(), t.keys.size() + 1);
    // In "limits" the numbers 1 and 3 are taken, so the first free one is 2. The other trees hold
    // no generated keys and start at 1.
    const std::string expected_key =
        std::string(t.label) == std::string("limits") ? "Untitled Object 2" : "Untitled Object 1";
    EXPECT_EQ(std::count(after.begin(), after.end(), expected_key), 1);
    expect_searchable(doc);
    int32_t index = 0;
    // Resolving the stored value must give the very same dictionary, which shows that the tree
    // refers to the specification and does not hold a copy.
    EXPECT_EQ(pdf_object::get_dict(pdf_name_tree::search_node(files.get_root(), W(expected_key), index, 0)), spec);

    // Removing it restores the old keys; a second removal finds nothing.
    EXPECT_EQ(files.remove_file(spec), 1);
    EXPECT_EQ(names_of(doc), t.keys);
    EXPECT_EQ(files.remove_file(spec), 0);
    expect_searchable(doc);
    // An entry below "Kids" goes too.
    pdf_object_dictionary* old = pdf_object::get_dict(doc->get_indirect_object(10));
    EXPECT_EQ(files.remove_file(old), 1);
    // In "cycle" x was the sole key, so the count drops from 1 to 0 and the search check that
    // follows has nothing to look up.
    EXPECT_EQ(names_of(doc).size(), t.keys.size() - 1);
    expect_searchable(doc);
  }
}

TEST_F(attachment_tree_test, limits_are_widened_on_the_path_and_tightened_on_removal) {
  // Position 2 is the "limits" tree: root 30 leads to 31, whose leaf 32 holds the generated keys,
  // and to leaf 33 with Zeta and Zulu.
  const tree_case& t = k_trees[2];
  opened f = open_tree(t.nodes, t.root);
  ASSERT_EQ(f.code, 0);
  pdf_document* doc = f.doc();
  pdf_embedded_files files(doc);
  // Reads the Limits of object n afresh on each call and joins them as "lower|upper", so one
  // comparison covers both ends.
  auto limits_of = [&](uint32_t n) {
    pdf_object_array* limits = pdf_object_dictionary::get_array(pdf_object::get_dict(doc->get_indirect_object(n)), "Limits");
    return U(pdf_object::get_unicode_text(pdf_object_array::get_element_value(limits, 0))) + "|" +
           U(pdf_object::get_unicode_text(pdf_object_array::get_element_value(limits, 1)));
  };
  std::vector<pdf_object_dictionary*> specs;
  // The eight additions take 2 and then 4 to 10, so specs[0] has key 2, specs[1] key 4, specs[6]
  // key 9 and specs[7] key 10.
  for (int i = 0; i < 8; ++i) {
    specs.push_back(pdf_object::get_dict(doc->get_indirect_object(pdf_filespec::create_embedded_file(doc))));
    ASSERT_TRUE(files.add_file(specs.back()));
  }
  // Keys 2, 4..10 were free; "Untitled Object 10" sorts before "... 2".
  EXPECT_EQ(limits_of(31), "Untitled Object 1|Untitled Object 9");
  // The upper end grows from 3 to 9, not 10, because keys compare as text. The lower end stays at
  // 1, as "Untitled Object 1" is a prefix of "Untitled Object 10" and sorts before it.
  EXPECT_EQ(limits_of(32), "Untitled Object 1|Untitled Object 9");
  EXPECT_EQ(limits_of(33), "Zeta|Zulu");
  const std::vector<std::string> expected = {"Untitled Object 1", "Untitled Object 10", "Untitled Object 2",
                                             "Untitled Object 3", "Untitled Object 4",  "Untitled Object 5",
                                             "Untitled Object 6", "Untitled Object 7",  "Untitled Object 8",
                                             "Untitled Object 9", "Zeta",               "Zulu"};
  EXPECT_EQ(names_of(doc), expected);
  expect_searchable(doc);

  // Taking out the greatest key of a leaf tightens its Limits and its parent's.
  EXPECT_EQ(files.remove_file(specs[6]), 1);  // "Untitled Object 9"
  // With 9 gone the greatest remaining key is 8, since 10 sorts between 1 and 2. Leaf 32 and its
  // parent 31 must both follow.
  EXPECT_EQ(limits_of(32), "Untitled Object 1|Untitled Object 8");
  EXPECT_EQ(limits_of(31), "Untitled Object 1|Untitled Object 8");
  // Emptying a leaf takes it out of its parent's "Kids".
  for (uint32_t n : {12u, 13u}) EXPECT_EQ(files.remove_file(pdf_object::get_dict(doc->get_indirect_object(n))), 1);
  // Objects 12 and 13 were the two entries of leaf 33, so the "Kids" of node 30 shrink from two
  // references to one.
  EXPECT_EQ(pdf_object_array::get_count(pdf_object_dictionary::get_array(pdf_object::get_dict(doc->get_indirect_object(30)), "Kids")), 1);
  expect_searchable(doc);
}

TEST_F(attachment_tree_test, add_file_creates_the_tree_and_keys_stay_in_search_order) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_embedded_files files(&doc);
  // A new document has no tree, and reading or removing must cope with that by reporting zero.
  EXPECT_EQ(files.get_root(), nullptr);
  pdf_name_list none;
  EXPECT_EQ(files.get_names(none), 0);
  EXPECT_EQ(files.remove_file(nullptr), 0);

  std::vector<pdf_object_dictionary*> specs;
  // Twelve additions reach two-digit numbers, where the order of creation and the search order
  // part: 10, 11 and 12 belong between 1 and 2.
  for (int i = 0; i < 12; ++i) {
    specs.push_back(pdf_object::get_dict(doc.get_indirect_object(pdf_filespec::create_embedded_file(&doc))));
    ASSERT_TRUE(files.add_file(specs.back()));
  }
  pdf_object_dictionary* names = pdf_object_dictionary::get_dict(doc.get_root(), "Names");
  ASSERT_NE(names, nullptr);
  pdf_object_dictionary* root = pdf_object_dictionary::get_dict(names, "EmbeddedFiles");
  // The accessor was made before the tree existed and must still find the root that add_file
  // created.
  ASSERT_EQ(root, files.get_root());
  ASSERT_NE(pdf_object_dictionary::get_array(root, "Names"), nullptr);
  std::vector<std::string> keys = names_of(&doc);
  ASSERT_EQ(keys.size(), 12u);
  // Strictly less, so a duplicate key fails as well as a misplaced one. The comparison uses the
  // engine's own wide strings.
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(W(keys[i - 1]).compare(W(keys[i]).view()), 0) << keys[i];
  for (int n = 1; n <= 12; ++n) {
    const std::string key = "Untitled Object " + std::to_string(n);
    int32_t index = 0;
    // Keys were handed out in counting order, so key n belongs to specs[n - 1] wherever it sits in
    // the tree.
    EXPECT_EQ(pdf_object::get_dict(pdf_name_tree::search_node(root, W(key), index, 0)), specs[n - 1]) << key;
  }
  // A freed key is the next one handed out.
  EXPECT_EQ(files.remove_file(specs[4]), 1);
  pdf_object_dictionary* extra = pdf_object::get_dict(doc.get_indirect_object(pdf_filespec::create_embedded_file(&doc)));
  ASSERT_TRUE(files.add_file(extra));
  int32_t index = 0;
  // Removing specs[4] freed number 5, which is lower than the next unused number 13, so the new
  // specification must be found under 5.
  EXPECT_EQ(pdf_object::get_dict(pdf_name_tree::search_node(root, W("Untitled Object 5"), index, 0)), extra);
  // Direct specifications cannot be referred to.
  pdf_object_dictionary* direct = pdf_new_dictionary();
  EXPECT_FALSE(files.add_file(direct));
  // A refused dictionary still belongs to the caller, who has to destroy it.
  pdf_object::destroy(direct);
  EXPECT_FALSE(pdf_embedded_files(nullptr).add_file(extra));
}

TEST_F(attachment_tree_test, walks_stop_at_depth_32) {
  // A chain of nodes 100 -> 101 -> ... with a leaf at each end of interest.
  auto chain = [](int levels) {
    // Nodes 100 to 100 + levels - 1 each have a single kid, and the leaf is object 100 + levels.
    // Counting the root as depth 0, the leaf therefore lies at depth levels.
    std::vector<std::pair<int, std::string>> nodes;
    for (int i = 0; i < levels; ++i)
      nodes.push_back({100 + i, "<< /Kids [" + std::to_string(101 + i) + " 0 R] >>"});
    nodes.push_back({100 + levels, "<< /Names [(deep) 10 0 R] >>"});
    return nodes;
  };
  // 32 is the last depth reached and 33 the first one refused, while 60 lies well past the limit.
  // The second number is the expected count for both collecting and removing.
  for (auto [levels, found] : {std::pair{32, 1}, std::pair{33, 0}, std::pair{60, 0}}) {
    SCOPED_TRACE(levels);
    opened f = open_tree(chain(levels), "100 0 R");
    ASSERT_EQ(f.code, 0);
    pdf_embedded_files files(f.doc());
    pdf_name_list keys;
    EXPECT_EQ(pdf_name_tree_collect(files.get_root(), &keys, nullptr), found);
    pdf_object_dictionary* spec = pdf_object::get_dict(f.doc()->get_indirect_object(10));
    EXPECT_EQ(files.remove_file(spec), found);
    // Below the limit there is no leaf to take the key.
    pdf_object_dictionary* fresh = pdf_object::get_dict(f.doc()->get_indirect_object(11));
    // Object 11 is a specification that open_tree wrote but the chain does not use. At 32 levels
    // the removal above has just taken the last key, and adding must still succeed.
    EXPECT_EQ(files.add_file(fresh), levels <= 32);
  }
  EXPECT_EQ(pdf_name_tree_collect(nullptr, nullptr, nullptr), 0);
}

TEST_F(attachment_tree_test, trees_under_streams_and_odd_arrays) {
  // Built by hand because open_tree writes "Names" as a dictionary inside the catalog, while this
  // case needs it to be a separate object.
  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Names 3 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.stream_object(3, "/EmbeddedFiles 4 0 R", "");  // "Names" given as a stream
  // Five elements make two pairs and a key without a value. The odd one must not show up in the
  // names.
  b.object(4, "<< /Names [(a) 10 0 R (b) 11 0 R (stray)] >>");
  b.object(10, "<< /Type /Filespec >>");
  b.object(11, "<< /Type /Filespec >>");
  b.xref_table("/Root 1 0 R");
  opened f = open_bytes(b.file());
  ASSERT_EQ(f.code, 0);
  pdf_embedded_files files(f.doc());
  EXPECT_EQ(names_of(f.doc()), (std::vector<std::string>{"a", "b"}));
  pdf_object_dictionary* spec = pdf_object::get_dict(f.doc()->get_indirect_object(
      pdf_filespec::create_embedded_file(f.doc())));
  ASSERT_TRUE(files.add_file(spec));
  // Capital letters sort before small ones, so the generated key goes in front of "a" and not at
  // the end.
  EXPECT_EQ(names_of(f.doc()), (std::vector<std::string>{"Untitled Object 1", "a", "b"}));
  expect_searchable(f.doc());
}

}  // namespace
