// The outline walk (including damaged, cyclic outlines), titles,
// destinations and actions of items; titles and destinations compared with
// mutool's reading of the same file.
#include <gtest/gtest.h>

#include <functional>

#include "engine/pdf/pdf_bookmark.h"
#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

class bookmark_test : public vl_engine_test {};

std::string U(const vl_widestring& s) { return str(s.to_utf8()); }

// mutool resolves only string destinations by name: the oracle file uses a
// string where the other tests use a name.
std::string outline_file(bool name_dest = true) {
  // Objects 3, 4 and 5 are the pages, in that order, so a destination's page number is its object
  // number minus 2: [4 0 R /Fit] is page 2. Items 11, 12 and 13 are siblings under 10, and 14 is
  // the only child of 11.
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 30 0 R >> >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
  for (int i = 0; i < 3; ++i) b.object(3 + i, "<< /Type /Page /Parent 2 0 R >>");
  b.object(10, "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 3 >>");
  // The newline and tab are real control bytes in the file. The walk expects one space for each,
  // "First line end".
  b.object(11, "<< /Title (First\nline\tend) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /Fit] /First 14 0 R /Last 14 0 R /Count 1 >>");
  // The hex title starts with the byte order mark FEFF, so it is read as UTF-16BE: 0053 0065 0063
  // 0020 004B gives "Sec K".
  b.object(12, "<< /Title <FEFF0053006500630020004B> /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /Dest " + std::string(name_dest ? "/named" : "(named)") + " >>");
  // This item has both a destination and an action, so the two getters can be checked on one
  // dictionary. "strdest" resolves to object 5, which is page 3.
  b.object(13, "<< /Title (Third) /Parent 10 0 R /Prev 12 0 R /Dest (strdest) /A << /S /Named /N /NextPage >> >>");
  b.object(14, "<< /Title (Child) /Parent 11 0 R /Dest [5 0 R /XYZ 0 0 0] >>");
  // The two entries cover both shapes a named destination may take: a bare array, and a dictionary
  // holding the array under /D. The keys stand in sorted order, as a name tree requires.
  b.object(30, "<< /Names [(named) [3 0 R /Fit] (strdest) << /D [5 0 R /Fit] >>] >>");
  b.xref_table("/Root 1 0 R");
  return b.file();
}

// Titles with the depth and page of each item, depth-first.
std::vector<std::string> walk(pdf_document* doc) {
  std::vector<std::string> out;
  // One tree serves the whole walk. The walk keeps no list of visited items itself, so on a cyclic
  // outline it depends on this tree returning null instead of an item it has already handed out.
  pdf_bookmark_tree tree(doc);
  std::function<void(pdf_object_dictionary*, int)> visit = [&](pdf_object_dictionary* first, int depth) {
    // Siblings are followed by the loop and children by recursion, so the call depth equals the
    // nesting of the outline. That suits the small outlines passed here; the 100,000-deep one is
    // walked with its own stack instead.
    for (pdf_object_dictionary* item = first; item; item = tree.get_next_sibling(item)) {
      pdf_bookmark bm(item);
      pdf_dest dest = bm.get_dest(doc);
      // One leading space per level, then the title, then the page counted from 1. A null
      // destination prints as "p-", which keeps it apart from a page number.
      out.push_back(std::string(size_t(depth), ' ') + U(bm.get_title()) + " p" +
                    (dest.is_null() ? std::string("-") : std::to_string(dest.get_page_index(doc) + 1)));
      visit(tree.get_first_child(item), depth + 1);
      // Once the list has passed 1000 entries this level returns. The outer levels come to the
      // same check right after their own child visit, so they return too.
      if (out.size() > 1000) return;
    }
  };
  // A null item asks for the first top-level item of the outline.
  visit(tree.get_first_child(nullptr), 0);
  return out;
}

TEST_F(bookmark_test, walk_titles_destinations_and_actions) {
  opened f = open_bytes(outline_file());
  ASSERT_EQ(f.code, 0);
  // Depth-first order puts the child between its parent and the parent's next sibling. "Sec K" is
  // on page 1 because its name is looked up among the /Dests names and leads to object 3.
  std::vector<std::string> want = {"First line end p2", " Child p3", "Sec K p1", "Third p3"};
  EXPECT_EQ(walk(f.doc()), want);
  pdf_object_dictionary* third = pdf_object::get_dict(f.doc()->get_indirect_object(13));
  EXPECT_EQ(str(pdf_object_dictionary::get_string(pdf_bookmark(third).get_action(), "S")), "Named");
  pdf_object_dictionary* first = pdf_object::get_dict(f.doc()->get_indirect_object(11));
  EXPECT_EQ(pdf_bookmark(first).get_action(), nullptr);
  // An array "Dest" is returned as it is.
  EXPECT_EQ(pdf_bookmark(first).get_dest(f.doc()).get_array(), pdf_object_dictionary::get_array(first, "Dest"));
  // A bookmark made without a dictionary must answer with a null destination and an empty title.
  EXPECT_TRUE(pdf_bookmark().get_dest(f.doc()).is_null());
  EXPECT_EQ(U(pdf_bookmark().get_title()), "");
}

TEST_F(bookmark_test, matches_mutool) {
  VL_REQUIRE_TOOL("mutool");
  std::string path = temp_path("outline.pdf");
  write_file(path, outline_file(false));
  std::optional<std::string> shown = run("mutool show " + path + " outline 2>/dev/null");
  // The file is removed before the result is checked, because a failing ASSERT leaves the function
  // at once and would leave the file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(shown.has_value());
  // mutool prints each item as: <marker> <tabs>"title"<tab>#page=N...
  std::vector<std::string> theirs;
  std::istringstream lines(*shown);
  for (std::string line; std::getline(lines, line);) {
    // The first and the last quote of the line bound the title, so quotes inside a title do not
    // cut it short. Lines with no quote or just one are skipped as not being items.
    size_t q1 = line.find('"'), q2 = line.rfind('"');
    if (q1 == std::string::npos || q2 == q1) continue;
    size_t tabs = 0;
    for (size_t i = 0; i < q1; ++i) tabs += line[i] == '\t';
    size_t page = line.find("page=", q2);
    // Takes the digits after "page=". With "page=" at 20 and the next non-digit at 27, the count
    // is 27 - 20 - 5 = 2 digits. If the digits end the line, the search gives npos, the count
    // becomes huge and substr cuts it at the end of the line.
    std::string number = page == std::string::npos ? "-" : line.substr(page + 5, line.find_first_not_of("0123456789", page + 5) - page - 5);
    std::string title = line.substr(q1 + 1, q2 - q1 - 1);
    for (const char* escape : {"\\n", "\\t"})  // mutool escapes control characters; we show spaces
      for (size_t at; (at = title.find(escape)) != std::string::npos;) title.replace(at, 2, " ");
    // A top-level title stands after one tab, so tabs - 1 is the depth: two tabs give the single
    // leading space that walk() writes for a child.
    theirs.push_back(std::string(tabs - 1, ' ') + title + " p" + number);
  }
  opened f = open_bytes(outline_file(false));
  ASSERT_EQ(f.code, 0);
  // On a mismatch mutool's raw output is printed as well, to show whether the reading or the line
  // splitting differs.
  EXPECT_EQ(walk(f.doc()), theirs) << *shown;
}

TEST_F(bookmark_test, cycles_and_missing_outlines_end_the_walk) {
  struct row {
    const char* name;
    // Each pair is an object number and its body. Object 2, the empty page tree, is the same for
    // all rows and is added in the loop.
    std::vector<std::pair<int, std::string>> objects;
    std::vector<std::string> want;
  };
  // No item here has a destination, so the titles end in "p-". In the last row B leads back to A
  // through /First and to the outline root through /Next; neither may appear in the result again.
  const row rows[] = {
      {"no outlines", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}, {}},
      {"next is itself",
       {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>"}, {10, "<< /First 11 0 R >>"},
        {11, "<< /Title (A) /Next 11 0 R >>"}},
       {"A p-"}},
      {"longer next cycle",
       {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>"}, {10, "<< /First 11 0 R >>"},
        {11, "<< /Title (A) /Next 12 0 R >>"}, {12, "<< /Title (B) /Next 13 0 R >>"}, {13, "<< /Title (C) /Next 11 0 R >>"}},
       {"A p-", "B p-", "C p-"}},
      {"first leads back up",
       {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>"}, {10, "<< /First 11 0 R >>"},
        {11, "<< /Title (A) /First 12 0 R >>"}, {12, "<< /Title (B) /First 11 0 R /Next 10 0 R >>"}},
       {"A p-", " B p-"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    builder b;
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    for (auto& [n, text] : r.objects) b.object(n, text);
    b.xref_table("/Root 1 0 R");
    opened f = open_bytes(b.file());
    ASSERT_EQ(f.code, 0);
    EXPECT_EQ(walk(f.doc()), r.want);
  }
}

// A hundred thousand items, as siblings or each the child of the one
// before, the last leading back to the first: every item once, then the
// walk ends.
std::string long_outline(int count, bool nested) {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "<< /Type /Outlines /First 10 0 R >>");
  const char* link = nested ? "/First" : "/Next";
  for (int i = 0; i < count; ++i) {
    // Item i is object 10 + i, so the item after it is 11 + i. With count 3 the links run 10 to
    // 11, 11 to 12, and 12 back to 10.
    const int next = i + 1 < count ? 11 + i : 10;  // the last one back to the first
    b.object(10 + i, "<< /Title (" + std::to_string(i) + ") " + link + " " + std::to_string(next) + " 0 R >>");
  }
  b.xref_table("/Root 1 0 R");
  return b.file();
}

TEST_F(bookmark_test, long_outlines_hand_out_every_item_once) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested" : "siblings");
    opened f = open_bytes(long_outline(100000, nested));
    ASSERT_EQ(f.code, 0);
    pdf_bookmark_tree tree(f.doc());
    int count = 0;
    // The sum reaches 4,999,950,000, which does not fit in 32 bits.
    int64_t sum = 0;
    // Depth-first without recursion: the nested outline is 100,000 deep.
    std::vector<pdf_object_dictionary*> pending{tree.get_first_child(nullptr)};
    while (!pending.empty()) {
      pdf_object_dictionary* item = pending.back();
      pending.pop_back();
      // Missing siblings and children are pushed as null and dropped here, so the two pushes below
      // need no test.
      if (!item) continue;
      ++count;
      sum += std::stoi(U(pdf_bookmark(item).get_title()));
      // The sibling goes in first, so the child is popped first and the order stays depth-first.
      // In the nested outline the null siblings pile up in this vector, on the heap, instead of as
      // call frames.
      pending.push_back(tree.get_next_sibling(item));
      pending.push_back(tree.get_first_child(item));
    }
    EXPECT_EQ(count, 100000);
    // The count alone would miss one item handed out twice in place of another: title 5 twice and
    // 6 never still counts 100,000, but the sum is one too low.
    EXPECT_EQ(sum, int64_t{100000} * 99999 / 2);  // each title 0 .. 99999 once
  }
}

}  // namespace
