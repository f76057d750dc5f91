// Name trees (counting, positional access, key search with limits),
// named destinations, page indices of destinations, and file-specification
// paths in both directions.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/pdf/pdf_dest.h"
#include "engine/pdf/pdf_filespec_path.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_syntax.h"
#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

class nametree_test : public vl_engine_test {};

// Builds a complete PDF in memory from numbered object texts and opens it. The trailer names
// object 1 as the root, so each list has to put its catalog there.
opened open_objects(const std::vector<std::pair<int, std::string>>& objects) {
  builder b;
  for (auto& [n, text] : objects) b.object(n, text);
  b.xref_table("/Root 1 0 R");
  return open_bytes(b.file());
}

vl_widestring W(const std::string& s) { return vl_widestring::from_utf8(s.data(), int32_t(s.size())); }
std::string U(const vl_widestring& s) { return str(s.to_utf8()); }
// Fetches a dictionary by object number, which lets a test start a name tree at a node the catalog
// does not point to.
pdf_object_dictionary* obj(pdf_document* doc, uint32_t n) { return pdf_object::get_dict(doc->get_indirect_object(n)); }

TEST_F(nametree_test, counting_positions_and_search) {
  // Object 3 is the root and each kid below it bends one rule: a key without a value, a key
  // outside its limits, unsorted names, and a node with both Names and Kids.
  opened f = open_objects({
      {1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>"},
      {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
      {3, "<< /Kids [4 0 R 5 0 R 6 0 R 7 0 R] >>"},
      {4, "<< /Limits [(a) (c)] /Names [(a) 1 (b) 2 (c)] >>"},           // 5 elements: 2 pairs
      {5, "<< /Limits [(m) (n)] /Names [(m) 3 (z) 4] >>"},               // z outside its limits
      {6, "<< /Names [(q) 5 (p) 6 (r) 7] >>"},                          // unsorted
      {7, "<< /Names [(s) 8] /Kids [8 0 R] >>"},                        // Names wins over Kids
      {8, "<< /Names [(t) 9] >>"},
  });
  ASSERT_EQ(f.code, 0);
  pdf_document* doc = f.doc();
  pdf_name_tree tree(doc, "Dests");
  ASSERT_NE(tree.get_root(), nullptr);
  // The last key of node 4 has no partner and is dropped, and node 8 is not reached because its
  // parent has Names, which leaves 8 pairs.
  EXPECT_EQ(tree.get_count(), 2 + 2 + 3 + 1);
  const char* keys[] = {"a", "b", "m", "z", "q", "p", "r", "s"};
  // The values were numbered in tree order, so position i must give i + 1. Keys such as z and p
  // are reachable by position although the search below misses them.
  for (int i = 0; i < 8; ++i) {
    vl_widestring key;
    pdf_object* value = tree.get_value_at(i, key);
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(U(key), keys[i]);
    EXPECT_EQ(pdf_object::get_integer(value), i + 1);
  }
  vl_widestring key;
  EXPECT_EQ(tree.get_value_at(8, key), nullptr);  // the fifth element of node 4 is never a pair

  struct row {
    const char* key;
    int value;  // 0: not found
  };
  // The search trusts the order and the limits: z lies beyond the upper limit n of its node, p
  // stands behind the greater q, and t is in the kid hidden by Names.
  const row rows[] = {{"a", 1}, {"b", 2}, {"c", 0}, {"m", 3}, {"z", 0}, {"q", 5}, {"p", 0}, {"r", 7}, {"s", 8}, {"t", 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.key);
    pdf_object* value = tree.lookup_value(W(r.key));
    EXPECT_EQ(value ? pdf_object::get_integer(value) : 0, r.value);
  }
  int32_t index = 0;
  // The index counts only pairs the search has walked past, so it differs from the position 7 that
  // get_value_at uses for the same key.
  EXPECT_NE(pdf_name_tree::search_node(tree.get_root(), W("s"), index, 0), nullptr);
  EXPECT_EQ(index, 3);  // nodes 4 and 5 rejected by their limits, node 6 passed (3 pairs)
}

TEST_F(nametree_test, one_element_limits_and_depth) {
  opened f = open_objects({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
      {3, "<< /Limits [()] /Names [() 1 (a) 2] >>"},
  });
  ASSERT_EQ(f.code, 0);
  pdf_name_tree tree(obj(f.doc(), 3));
  EXPECT_NE(tree.lookup_value(W("")), nullptr);
  // The key has a value in Names but falls outside the limits of the node, so it is not looked at.
  EXPECT_EQ(tree.lookup_value(W("a")), nullptr);
  // The second argument is the depth; one past the limit of 32, the node counts as empty.
  EXPECT_EQ(pdf_name_tree::count_node(tree.get_root(), 33), 0);
  EXPECT_EQ(pdf_name_tree(f.doc(), "Dests").get_root(), nullptr);
}

TEST_F(nametree_test, self_listing_kids_end_quickly) {
  // Every node lists itself many times and the next level as well: a walk
  // that visits kids blindly would take 20^32 steps.
  std::vector<std::pair<int, std::string>> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                      {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
  // Levels 0 to 39 become objects 10 to 49. Each inner node lists itself and its successor ten
  // times, which makes 20 kids, and the last one is the leaf.
  for (int level = 0; level < 40; ++level) {
    int n = 10 + level;
    std::string kids;
    for (int k = 0; k < 10; ++k) kids += std::to_string(n) + " 0 R " + std::to_string(n + 1) + " 0 R ";
    objects.push_back({n, level == 39 ? "<< /Names [(k) 42] >>" : "<< /Kids [" + kids + "] >>"});
  }
  opened f = open_objects(objects);
  ASSERT_EQ(f.code, 0);
  pdf_name_tree tree(obj(f.doc(), 10));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tree.get_count(), 0);  // the leaf sits deeper than 32
  EXPECT_EQ(tree.lookup_value(W("k")), nullptr);
  vl_widestring key;
  EXPECT_EQ(tree.get_value_at(0, key), nullptr);
  // Object 20 is level 10, so the leaf at level 39 is 29 steps down and within the limit.
  pdf_name_tree shallow(obj(f.doc(), 20));  // leaf at depth 29 from here
  // The count is 1 although each parent lists its successor ten times, so repeated kids must not
  // be counted again.
  EXPECT_EQ(shallow.get_count(), 1);
  ASSERT_NE(shallow.lookup_value(W("k")), nullptr);
  EXPECT_EQ(pdf_object::get_integer(shallow.get_value_at(0, key)), 42);
  // The time bound covers the walks from both roots, the failing ones included; a steady clock is
  // not disturbed by changes of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(nametree_test, named_destinations_and_page_index) {
  opened f = open_objects({
      {1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 6 0 R >> /Dests << /old [4 0 R /Fit] /odd 5 >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R >>"},
      {5, "(not a destination)"},
      {6, "<< /Names [(arr) [4 0 R /XYZ 0 0 0] (dict) << /D [3 0 R /Fit] >> (nod) << /D 7 >> (num) [3 /Fit]] >>"},
  });
  ASSERT_EQ(f.code, 0);
  pdf_document* doc = f.doc();
  pdf_name_tree tree(doc, "Dests");
  // Answers -1 when no destination array was found, so that case stays apart from a destination
  // that resolves to page 0.
  auto page_of = [&](const char* name) {
    pdf_object_array* a = tree.lookup_named_dest(doc, vl_bytestring(vl_bytestring_view(name)));
    return a ? pdf_dest(a).get_page_index(doc) : -1;
  };
  EXPECT_EQ(page_of("arr"), 1);
  EXPECT_EQ(page_of("dict"), 0);
  EXPECT_EQ(page_of("nod"), -1);   // "D" not an array
  // The number is passed on as it stands, even though this document has just two pages.
  EXPECT_EQ(page_of("num"), 3);    // a page number
  EXPECT_EQ(page_of("old"), 1);    // only in the catalog "Dests"
  EXPECT_EQ(page_of("odd"), -1);
  EXPECT_EQ(page_of("missing"), -1);
  // A destination without an array answers 0, not -1, which is why the helper above tests for a
  // null array itself.
  EXPECT_EQ(pdf_dest().get_page_index(doc), 0);
}

TEST_F(nametree_test, file_path_conversions) {
  struct row {
    const char16_t* pdf;
    const char16_t* windows;
  };
  // A first part of one letter is a drive, so /D/dir becomes D:\dir, while a longer one such as
  // /server becomes a network path with two backslashes. Two leading slashes give a single
  // backslash.
  const row decode_rows[] = {
      {u"", u""}, {u"/", u""}, {u"/D/dir/f.pdf", u"D:\\dir\\f.pdf"}, {u"//server/share", u"\\server\\share"},
      {u"/server/share", u"\\\\server\\share"}, {u"dir/f.pdf", u"dir\\f.pdf"},
  };
  for (const row& r : decode_rows)
    EXPECT_EQ(U(pdf_decode_file_path(vl_widestring(vl_widestring_view(r.pdf)))), U(vl_widestring(vl_widestring_view(r.windows))));
  // Both D:\dir and D:f lose the colon and gain a leading slash, so the encoded form no longer
  // tells whether the path was relative to the drive.
  const row encode_rows[] = {
      {u"/D/dir/f.pdf", u"D:\\dir\\f.pdf"}, {u"/server/share", u"\\\\server\\share"}, {u"/D/f", u"D:f"},
      {u"//dir/f", u"\\dir\\f"}, {u"a/b", u"a\\b"}, {u"", u"x"},
  };
  for (const row& r : encode_rows)
    EXPECT_EQ(U(pdf_encode_file_path(vl_widestring(vl_widestring_view(r.windows)))), U(vl_widestring(vl_widestring_view(r.pdf))));
  // Round trips.
  for (const char16_t* p : {u"D:\\dir\\f.pdf", u"\\\\server\\share", u"\\dir\\f", u"rel\\f"}) {
    vl_widestring w{vl_widestring_view(p)};
    EXPECT_EQ(U(pdf_decode_file_path(pdf_encode_file_path(w))), U(w));
  }
  // The colon is turned into a slash just like the backslash.
  EXPECT_EQ(U(pdf_file_path_to_slash(u"a\\b:c")), "a/b/c");
  EXPECT_EQ(U(pdf_file_path_to_backslash(u"a/b")), "a\\b");
}

TEST_F(nametree_test, file_specifications) {
  struct row {
    const char* object;
    bool ok;
    const char* path;
  };
  // The rows fix the order of preference: DOS goes before Unix and UF before F. A URL file system
  // keeps its text unconverted, a bare string is a path by itself, and a dictionary without a path
  // entry fails.
  const row rows[] = {
      {"<< /FS /URL /F (http://x.org/a/b) >>", true, "http://x.org/a/b"},
      {"<< /Unix (/D/dir/f.pdf) >>", true, "D:\\dir\\f.pdf"},
      {"<< /DOS (a/b) /Unix (/u) >>", true, "a\\b"},
      {"<< /Type /Filespec >>", false, ""},
      {"<< /UF (/C/u.pdf) /F (/C/f.pdf) >>", true, "C:\\u.pdf"},
      {"<< /F (/C/f.pdf) >>", true, "C:\\f.pdf"},
      {"(/E/x.pdf)", true, "E:\\x.pdf"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.object);
    opened f = open_objects({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                             {3, r.object}});
    ASSERT_EQ(f.code, 0);
    vl_widestring path;
    EXPECT_EQ(pdf_filespec_get_path(f.doc()->get_indirect_object(3), path), r.ok);
    // Checked for the failing row too, where the path must still be empty.
    EXPECT_EQ(U(path), r.path);
  }
  vl_widestring path;
  // A null object has to be refused like a specification without a path.
  EXPECT_FALSE(pdf_filespec_get_path(nullptr, path));
}

}  // namespace
