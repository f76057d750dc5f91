// The document over a parsed file: page tree walks (counting, finding,
// indexing, inserting) including hostile trees, content preparation, the
// form XObject test on raw bytes, the file status, and the caches that go
// through the upper layers' hooks (test doubles here).
#include <gtest/gtest.h>

#include <chrono>

#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

class document_tree : public vl_engine_test {
 protected:
  void TearDown() override {
    // The hooks are shared by the whole process, so what a test installs must not reach the next
    // one. Documents local to a test body are destroyed before this runs and still meet that
    // test's hooks when they release their objects.
    pdf_get_doc_hooks() = pdf_doc_hooks();
    vl_engine_test::TearDown();
  }
};

opened open_tree(const std::string& objects_text) {
  // objects_text: "N:content|N:content|..."; object 1 is the catalog.
  builder b;
  // The first colon of an item ends its number, and later colons belong to the content. A bar
  // always ends an item, so the content itself cannot hold one. A bar at the very end is accepted
  // and adds no empty item.
  size_t start = 0;
  while (start < objects_text.size()) {
    size_t bar = objects_text.find('|', start);
    if (bar == std::string::npos) bar = objects_text.size();
    std::string item = objects_text.substr(start, bar - start);
    size_t colon = item.find(':');
    b.object(std::stoi(item.substr(0, colon)), item.substr(colon + 1));
    start = bar + 1;
  }
  // /Info names object 99, which no caller defines, so these documents open with a dangling
  // reference there.
  b.xref_table("/Root 1 0 R /Info 99 0 R");
  return open_bytes(b.file());
}

// Ends with a bar so that further objects can be appended directly.
const char* kCatalog = "1:<< /Type /Catalog /Pages 2 0 R >>|";

TEST_F(document_tree, out_of_range_counts_are_recounted_and_written_back) {
  // Too large, zero, negative and not a number: each makes the root's count unusable, and node 3
  // has none.
  for (std::string count : {"70000", "0", "-1", "(x)"}) {
    opened o = open_tree(std::string(kCatalog) + "2:<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + count +
                         " >>|3:<< /Type /Pages /Kids [5 0 R 6 0 R 7 0 R] >>|4:<< /Type /Page /Parent 2 0 R >>|"
                         "5:<< /Type /Page >>|6:<< /Type /Page >>|7:<< /Type /Page >>");
    ASSERT_EQ(o.code, 0) << count;
    EXPECT_EQ(o.doc()->get_page_count(), 4) << count;
    // The recount gives 3 pages under node 3 plus page 4 itself. Both nodes get their own total,
    // the one with a wrong count and the one without.
    EXPECT_EQ(pdf_object_dictionary::get_integer(o.doc()->get_pages_root(), "Count"), 4);
    EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object::get_dict(o.doc()->get_indirect_object(3)), "Count"), 3);
    // Node 3 comes first with pages 5, 6 and 7 at indexes 0 to 2, so page 4 is at index 3.
    EXPECT_EQ(o.doc()->get_page(3)->objnum, 4u);
    EXPECT_EQ(o.doc()->get_page(2)->objnum, 7u);
  }
  // A root without "Kids" is the one page.
  opened single = open_tree(std::string(kCatalog) + "2:<< /Type /Page /MediaBox [0 0 5 5] >>");
  ASSERT_EQ(single.code, 0);
  EXPECT_EQ(single.doc()->get_page_count(), 1);
  EXPECT_EQ(single.doc()->get_page(0)->objnum, 2u);
}

TEST_F(document_tree, get_page_skips_by_count_and_caches_pages_passed) {
  opened o = open_tree(std::string(kCatalog) +
                       "2:<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>|"
                       "3:<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>|"
                       "4:<< /Type /Pages /Kids [7 0 R 8 0 R] /Count 2 >>|"
                       "5:<< /Type /Page >>|6:<< /Type /Page >>|7:<< /Type /Page >>|8:<< /Type /Page >>");
  ASSERT_EQ(o.code, 0);
  pdf_document* doc = o.doc();
  ASSERT_EQ(doc->get_page_count(), 4);
  EXPECT_EQ(doc->get_page(3)->objnum, 8u);
  // Asking for index 3 steps over node 3 by its count of 2 without looking inside, so entries 0
  // and 1 stay 0. In node 4 the walk passes page 7 on the way to 8 and records it.
  EXPECT_EQ(doc->get_page_list_entry(2), 7u);
  EXPECT_EQ(doc->get_page_list_entry(0), 0u);
  EXPECT_EQ(doc->get_page_list_entry(1), 0u);
  // Looks up by object number. Page 6 lies in the node skipped before, so it has to be found by a
  // walk and not from the recorded entries.
  EXPECT_EQ(doc->get_page_index(6), 1);
  EXPECT_EQ(doc->get_page_index(8), 3);
  // Object 3 exists but is a tree node, not a page, so it has no index.
  EXPECT_EQ(doc->get_page_index(3), -1);
  EXPECT_EQ(doc->get_page(4), nullptr);
  EXPECT_EQ(doc->get_page(-1), nullptr);
}

TEST_F(document_tree, self_listing_and_cyclic_trees_finish) {
  // 2 lists itself; 10 and 11 list each other and the root many times.
  opened o = open_tree(std::string(kCatalog) +
                       "2:<< /Type /Pages /Kids [2 0 R 10 0 R 10 0 R 11 0 R] >>|"
                       "10:<< /Type /Pages /Kids [2 0 R 11 0 R 11 0 R 10 0 R 3 0 R] >>|"
                       "11:<< /Type /Pages /Kids [10 0 R 2 0 R 10 0 R 4 0 R] >>|"
                       "3:<< /Type /Page >>|4:<< /Type /Page >>");
  ASSERT_EQ(o.code, 0);
  // Pages 3 and 4 are reachable by many paths, and each is counted once.
  EXPECT_EQ(o.doc()->get_page_count(), 2);
  EXPECT_NE(o.doc()->get_page(0), nullptr);
  // Only that page 4 is found matters; its index depends on where the walk breaks the cycles.
  EXPECT_GE(o.doc()->get_page_index(4), 0);
  EXPECT_EQ(o.doc()->get_page_index(77), -1);

  // Twenty nodes, each listing every other node three times and no counts:
  // a walk without a visited set would take exponential time.
  std::string text = kCatalog;
  // Nodes 2 to 21 each list 60 children, themselves included. Only node 21 also lists a page,
  // object 30, so the whole graph holds a single page.
  for (int n = 2; n < 22; ++n) {
    std::string kids;
    for (int rep = 0; rep < 3; ++rep)
      for (int m = 2; m < 22; ++m) kids += std::to_string(m) + " 0 R ";
    text += std::to_string(n) + ":<< /Type /Pages /Kids [" + kids + (n == 21 ? "30 0 R" : "") + "] >>|";
  }
  text += "30:<< /Type /Page >>";
  auto started = std::chrono::steady_clock::now();
  opened big = open_tree(text);
  ASSERT_EQ(big.code, 0);
  EXPECT_EQ(big.doc()->get_page_count(), 1);
  EXPECT_EQ(big.doc()->get_page_index(30), 0);
  // Object 31 does not exist. A failed search has to cover the whole graph, which makes it the
  // slow case.
  EXPECT_EQ(big.doc()->get_page_index(31), -1);
  // The limit covers building, opening, counting and both searches. It is wide enough for a slow
  // machine and far below what a walk along every path would need.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(document_tree, deep_chains_stop_at_the_nesting_limits) {
  // 1500 nested nodes with a page at the bottom and no valid counts.
  std::string text = kCatalog;
  // Node n lists only node n + 1, from 2 to 1501, and the page is object 1502.
  for (int n = 2; n < 1502; ++n) text += std::to_string(n) + ":<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1 >>|";
  text += "1502:<< /Type /Page >>";
  opened o = open_tree(text);
  ASSERT_EQ(o.code, 0);
  // The count agrees with the root's /Count of 1, although the page itself lies too deep to be
  // fetched below.
  EXPECT_EQ(o.doc()->get_page_count(), 1);
  EXPECT_EQ(o.doc()->get_page(0), nullptr);  // deeper than 1024 levels
  EXPECT_EQ(o.doc()->get_page_index(1502), -1);
}

std::string two_level_tree() {
  // Pages 5, 6, 7 and 8 have the indexes 0 to 3. Every node below the root has its /Parent, which
  // insertion needs for raising the counts on the way up.
  return std::string(kCatalog) +
         "2:<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>|"
         "3:<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>|"
         "4:<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 >>|"
         "5:<< /Type /Page /Parent 3 0 R >>|6:<< /Type /Page /Parent 3 0 R >>|"
         "7:<< /Type /Page /Parent 4 0 R >>|8:<< /Type /Page /Parent 4 0 R >>";
}

TEST_F(document_tree, create_new_page_appends_or_inserts_with_counts) {
  opened o = open_tree(two_level_tree());
  ASSERT_EQ(o.code, 0);
  pdf_document* doc = o.doc();
  pdf_object_dictionary* root = doc->get_pages_root();
  // At the page count: appended to the root's own "Kids".
  pdf_object_dictionary* last = doc->create_new_page(4);
  // An index equal to the page count is valid and means append. The root then has three children,
  // the two nodes and the new page, and its count goes from 4 to 5.
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(pdf_object_array::get_count(pdf_object_dictionary::get_array(root, "Kids")), 3);
  EXPECT_EQ(pdf_object_dictionary::get_integer(root, "Count"), 5);
  EXPECT_EQ(pdf_object_dictionary::get_dict(last, "Parent"), root);
  EXPECT_EQ(doc->get_page(4), last);
  // Inside: before the page now at index 3 (object 8), in node 4.
  pdf_object_dictionary* inner = doc->create_new_page(3);
  ASSERT_NE(inner, nullptr);
  pdf_object_dictionary* node4 = pdf_object::get_dict(doc->get_indirect_object(4));
  // Both nodes above the new page are raised by one: node 4 from 2 to 3 and the root from 5 to 6.
  // Without the second step the lookups that skip by count would go wrong.
  EXPECT_EQ(pdf_object_dictionary::get_integer(node4, "Count"), 3);
  EXPECT_EQ(pdf_object_dictionary::get_integer(root, "Count"), 6);
  EXPECT_EQ(pdf_object_dictionary::get_dict(inner, "Parent"), node4);
  EXPECT_EQ(doc->get_page_count(), 6);
  // Pages recorded by index before must move along: object 8 was at 3 and is now at 4.
  EXPECT_EQ(doc->get_page(3), inner);
  EXPECT_EQ(doc->get_page(4)->objnum, 8u);
  EXPECT_EQ(doc->get_page_index(inner->objnum), 3);
  // There are 6 pages now, so 6 would still append, while 7 and -1 lie outside the range and give
  // null.
  EXPECT_EQ(doc->create_new_page(7), nullptr);
  EXPECT_EQ(doc->create_new_page(-1), nullptr);
}

TEST_F(document_tree, new_document_gets_pages) {
  pdf_document doc;
  ASSERT_TRUE(doc.is_valid());
  ASSERT_TRUE(doc.create_new_doc());
  EXPECT_NE(doc.get_info(), nullptr);
  EXPECT_EQ(doc.get_page_count(), 0);
  pdf_object_dictionary* first = doc.create_new_page(0);
  // Index 0 is used twice: in the empty tree it appends, and with one page present it inserts
  // before it. The page made second is therefore the first one.
  pdf_object_dictionary* front = doc.create_new_page(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(doc.get_page_count(), 2);
  EXPECT_EQ(doc.get_page(0), front);
  EXPECT_EQ(doc.get_page(1), first);
  EXPECT_EQ(pdf_object_dictionary::get_integer(doc.get_pages_root(), "Count"), 2);
}

TEST_F(document_tree, prepare_page_contents) {
  // Page index 0 has streams 10 to 12 to itself, indexes 1 and 2 share stream 13, and index 3 has
  // an empty array.
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
  b.object(3, "<< /Type /Page /Contents [10 0 R 11 0 R 12 0 R] >>");
  b.object(4, "<< /Type /Page /Contents [13 0 R 14 0 R] >>");
  b.object(5, "<< /Type /Page /Contents 13 0 R >>");
  b.object(6, "<< /Type /Page /Contents [] >>");
  // Each stream carries its own number, so a wrong or emptied stream shows in the compared text.
  for (int n = 10; n <= 14; ++n) b.stream_object(n, "", "q " + std::to_string(n) + " Q");
  b.xref_table("/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  pdf_document* doc = o.doc();
  auto data_of = [](pdf_object_stream* s) {
    pdf_stream_acc acc;
    acc.load_all_data(s);
    // The text is copied into the string here, because the accessor that holds the data ends with
    // the lambda.
    return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
  };
  pdf_object_stream* s = doc->prepare_page_contents(doc->get_page(0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->objnum, 10u);
  // The array of three is replaced by a single reference to its first stream, which is reused.
  EXPECT_EQ(pdf_as_reference(pdf_object_dictionary::get_element(doc->get_page(0), "Contents"))->ref_objnum, 10u);
  // The other two streams are emptied, so their old operators cannot be drawn any more.
  EXPECT_EQ(data_of(pdf_as_stream(doc->get_indirect_object(11))), "");
  EXPECT_EQ(data_of(pdf_as_stream(doc->get_indirect_object(12))), "");
  // Page 1's first stream is page 2's content: a new stream is made.
  pdf_object_stream* fresh = doc->prepare_page_contents(doc->get_page(1));
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->objnum, 13u);
  // Reusing stream 13 would have changed the other page that shows it. It must keep its text, and
  // the page at index 1 points to the new stream instead.
  EXPECT_EQ(data_of(pdf_as_stream(doc->get_indirect_object(13))), "q 13 Q");
  EXPECT_EQ(pdf_as_reference(pdf_object_dictionary::get_element(doc->get_page(1), "Contents"))->ref_objnum,
            fresh->objnum);
  // An empty array counts as no contents.
  pdf_object_stream* empty = doc->prepare_page_contents(doc->get_page(3));
  ASSERT_NE(empty, nullptr);
  // A stream is made and linked into the page, so a later reading of /Contents finds the same
  // object.
  EXPECT_EQ(pdf_object::get_direct(pdf_object_dictionary::get_element(doc->get_page(3), "Contents")), empty);
}

TEST_F(document_tree, form_xobject_test_reads_raw_bytes) {
  builder b = simple_document();
  // The word /Form stands in the stream's data, behind the dictionary. The test on raw bytes must
  // stop before the data, or this image would pass for a form.
  b.stream_object(10, "/Type /XObject /Subtype /Image /Width 1 /Height 1", "/Form in data");
  b.stream_object(11, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 m");
  b.stream_object(12, "/Subtype /Image /Width 1 /Height 1", "x");
  b.object(13, "(last)");
  b.xref_table("/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  pdf_document* doc = o.doc();
  int32_t flag = -1;
  // The return value tells whether the question could be decided, 1 for yes and 0 for no. The
  // answer itself goes to flag.
  EXPECT_EQ(doc->is_form_xobject(10, flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(doc->is_form_xobject(11, flag), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(doc->is_form_xobject(12, flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(doc->get_registered_object(11), nullptr);  // decided without parsing
  // The trailer's table follows the last object, so its end is known; the
  // "startxref" keyword is the largest known offset.
  EXPECT_EQ(doc->is_form_xobject(13, flag), 1);
  // A number the file does not have is decided as well: it is not a form.
  EXPECT_EQ(doc->is_form_xobject(5000, flag), 1);
  EXPECT_EQ(flag, 0);
  // After the object has been parsed the same question must get the same answer.
  ASSERT_NE(doc->get_indirect_object(11), nullptr);
  EXPECT_EQ(doc->is_form_xobject(11, flag), 1);
  EXPECT_EQ(flag, 1);
  // An object stored after the "startxref" keyword has the largest known
  // offset: its end is unknown, so the answer is undecided.
  std::string head = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                     "2 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"
                     "4 0 obj\n<< /Type /Page >>\nendobj\n";
  size_t xref_at = head.size();
  std::string table = "xref\n0 5\n0000000000 65535 f\r\n";
  auto line = [](size_t off) {
    // One table entry is exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter and
    // the two line-end bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%010zu 00000 n\r\n", off);
    return std::string(text);
  };
  std::string tail_object = "3 0 obj\n<< /Subtype /Form >>\nstream\nx\nendstream\nendobj\n";
  std::string trailer = "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  // As the entries have a fixed size, the length of the finished table is known before the four
  // remaining lines are written. That is needed because one of them holds the offset of object 3,
  // which lies behind the table and the trailer.
  size_t table_size = table.size() + 4 * 20;
  size_t object3_at = xref_at + table_size + trailer.size();
  // Entries go by object number, not by place in the file, so object 3 is third here although it
  // is stored last.
  table += line(head.find("1 0 obj")) + line(head.find("2 0 obj")) + line(object3_at) + line(head.find("4 0 obj"));
  opened r = open_bytes(head + table + trailer + tail_object);
  ASSERT_EQ(r.code, 0);
  ASSERT_NE(r.parser->get_last_xref_offset(), 0);
  EXPECT_EQ(r.doc()->is_form_xobject(3, flag), 0);
}

TEST_F(document_tree, file_status) {
  builder b = simple_document();
  b.object(9, "<< /FileStatus (2) >>");
  b.object(10, "<< /FileStatus (abc) >>");
  b.xref_table("/Root 1 0 R /Info 9 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(o.doc()->get_file_status(), 2);
  // The reason holds a character outside ASCII, so reading it back also checks the text encoding.
  o.doc()->set_file_status(1, vl_widestring(vl_widestring_view(u"Signed \u00e9")));
  EXPECT_EQ(str(pdf_object_dictionary::get_string(o.doc()->get_info(), "FileStatus")), "1");
  EXPECT_EQ(o.doc()->get_file_status(), 1);
  vl_widestring reason = pdf_object_dictionary::get_unicode_text(o.doc()->get_info(), "FileStatusReason");
  EXPECT_EQ(std::u16string(reason.c_str(), size_t(reason.get_length())), u"Signed \u00e9");
  // The status is stored as a string, "1", and not as a number, which is also the form it is read
  // from above.
  EXPECT_TRUE(pdf_object::get_direct(pdf_object_dictionary::get_element(o.doc()->get_info(), "FileStatus"))->type ==
              pdf_type_string);
  builder c = simple_document();
  c.object(9, "<< /FileStatus (abc) >>");
  c.xref_table("/Root 1 0 R /Info 9 0 R");
  opened d = open_bytes(c.file());
  // A status that is no number reads as 0, the same as a document without an Info dictionary
  // below.
  EXPECT_EQ(d.doc()->get_file_status(), 0);
  pdf_document bare;
  EXPECT_EQ(bare.get_file_status(), 0);
  bare.set_file_status(2, vl_widestring());  // no Info: nothing happens
}

TEST_F(document_tree, icc_profiles_and_font_files_are_cached) {
  // A block of zeros with only this text at offset 400 is taken as sRGB. Object 11 has the same
  // length without the text and is not, so the length alone does not decide.
  std::string srgb(3144, '\0');
  srgb.replace(400, 17, "sRGB IEC61966-2.1");
  builder b = simple_document();
  b.stream_object(10, "/N 3", srgb);
  b.stream_object(11, "/N 3", std::string(3144, 'x'));
  // The negative /Length2 must not affect the result: all 10 bytes of the stream are expected
  // back.
  b.stream_object(12, "/Length1 10 /Length2 -50 /Length3 3", "font bytes");
  b.xref_table("/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  pdf_document* doc = o.doc();
  auto* s10 = pdf_as_stream(doc->get_indirect_object(10));
  auto* s11 = pdf_as_stream(doc->get_indirect_object(11));
  pdf_icc_record* r10 = doc->load_icc_profile(s10, 3);
  ASSERT_NE(r10, nullptr);
  EXPECT_TRUE(r10->is_srgb);
  // An sRGB profile is recognised as such and gets no transform.
  EXPECT_EQ(r10->transform, nullptr);
  // Asking again for the same stream returns the same record and not a second one.
  EXPECT_EQ(doc->load_icc_profile(s10, 3), r10);
  pdf_icc_record* r11 = doc->load_icc_profile(s11, 3);
  ASSERT_NE(r11, nullptr);
  EXPECT_FALSE(r11->is_srgb);
  EXPECT_EQ(r11->transform, nullptr);  // not a profile
  pdf_stream_acc* font = doc->load_font_file(pdf_as_stream(doc->get_indirect_object(12)));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(font->get_data()), font->get_size()), "font bytes");
  EXPECT_EQ(doc->load_font_file(pdf_as_stream(doc->get_indirect_object(12))), font);
}

// Test doubles of the upper layers: counted objects.
struct fake_space {
  // Stands in for the colour space type, of which the document handles just pointers. The hooks
  // below cast them back; "shared" marks the built-in ones that must not be released.
  int family;
  bool shared;
};
int g_released = 0;
int g_loaded = 0;
fake_space g_gray{1, true}, g_rgb{2, true}, g_cmyk{3, true};

void install_colour_hooks() {
  // This is a reference to the process-wide table, so the assignments stay in force until TearDown
  // resets it.
  pdf_doc_hooks& h = pdf_get_doc_hooks();
  h.colorspace_get_stock = [](const char* name, int32_t) -> pdf_colorspace* {
    std::string n = name;
    if (n == "DeviceGray" || n == "G") return reinterpret_cast<pdf_colorspace*>(&g_gray);
    if (n == "DeviceRGB" || n == "RGB") return reinterpret_cast<pdf_colorspace*>(&g_rgb);
    if (n == "DeviceCMYK") return reinterpret_cast<pdf_colorspace*>(&g_cmyk);
    return nullptr;
  };
  h.colorspace_get_family = [](const pdf_colorspace* s) { return reinterpret_cast<const fake_space*>(s)->family; };
  // Ignores the array and makes a new object each time, so a second call shows both in the counter
  // and as a different pointer.
  h.colorspace_load = [](pdf_document*, pdf_object_array*) -> pdf_colorspace* {
    ++g_loaded;
    return reinterpret_cast<pdf_colorspace*>(new fake_space{2, false});
  };
  h.colorspace_is_shared = [](const pdf_colorspace* s) { return reinterpret_cast<const fake_space*>(s)->shared; };
  // Deletes what it is given. The built-in spaces are global objects and not from new, so one of
  // them arriving here would be an invalid delete.
  h.colorspace_release = [](pdf_colorspace* s) {
    ++g_released;
    delete reinterpret_cast<fake_space*>(s);
  };
}

TEST_F(document_tree, colour_spaces_honour_defaults_and_cache_arrays) {
  install_colour_hooks();
  // The counters are global and keep their values when the test is run again in one process.
  g_released = g_loaded = 0;
  builder b = simple_document();
  // The two defaults differ in kind: /DefaultRGB is an array that has to be loaded, /DefaultGray a
  // plain name that leads to a built-in space.
  b.object(10, "<< /ColorSpace << /DefaultRGB [/ICCBased 11 0 R] /DefaultGray /DeviceCMYK >> >>");
  b.object(11, "[/CalRGB << /WhitePoint [1 1 1] >>]");
  b.object(12, "[/DeviceRGB]");
  b.object(13, "[]");
  b.xref_table("/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  pdf_document* doc = o.doc();
  pdf_doc_page_data* data = doc->get_page_data();
  pdf_object_dictionary* resources = pdf_object::get_dict(doc->get_indirect_object(10));
  pdf_object_name rgb("DeviceRGB");
  pdf_object_name gray("DeviceGray");
  pdf_colorspace* plain = data->get_colorspace(&rgb, nullptr);
  // Without resources there are no defaults to look up, so the name gives the built-in space.
  EXPECT_EQ(plain, reinterpret_cast<pdf_colorspace*>(&g_rgb));
  pdf_colorspace* default_rgb = data->get_colorspace(&rgb, resources);
  ASSERT_NE(default_rgb, nullptr);
  EXPECT_NE(default_rgb, plain);
  EXPECT_EQ(data->get_colorspace(&rgb, resources), default_rgb);  // cached by array
  // Two lookups, one load: the second was answered from the cache.
  EXPECT_EQ(g_loaded, 1);
  // The default for gray is the name DeviceCMYK, so a request for gray gives the built-in CMYK
  // space.
  EXPECT_EQ(data->get_colorspace(&gray, resources), reinterpret_cast<pdf_colorspace*>(&g_cmyk));
  // An array with only a name in it counts as that name, so the built-in space comes back.
  EXPECT_EQ(data->get_colorspace(doc->get_indirect_object(12), nullptr), reinterpret_cast<pdf_colorspace*>(&g_rgb));
  // An empty array names no space and gives null, and so does the number below, which is neither a
  // name nor an array.
  EXPECT_EQ(data->get_colorspace(doc->get_indirect_object(13), nullptr), nullptr);
  pdf_object_number number(5);
  EXPECT_EQ(data->get_colorspace(&number, nullptr), nullptr);
  data->clear(doc);
  // Four different spaces were handed out, but only the loaded one belongs to the cache.
  EXPECT_EQ(g_released, 1);  // the shared built-in spaces are never released
}

TEST_F(document_tree, patterns_dispatch_by_type_and_cache) {
  static int tiling = 0, shading = 0, destroyed = 0;
  // Statics keep their values between runs of the test in one process, so they are set back each
  // time.
  tiling = shading = destroyed = 0;
  pdf_doc_hooks& h = pdf_get_doc_hooks();
  h.tiling_pattern_create = [](pdf_document*, pdf_object*, const vl_matrix& m, bool coloured) -> pdf_pattern* {
    ++tiling;
    // The matrix comes from the pattern's /Matrix, whose first number is 2. /PaintType 1 is the
    // coloured kind, hence the true flag.
    EXPECT_EQ(m.a, 2);
    EXPECT_TRUE(coloured);
    // The allocation only gives each pattern its own address, which the cache check compares. The
    // destroy hook below frees it.
    return reinterpret_cast<pdf_pattern*>(new int(1));
  };
  h.shading_pattern_create = [](pdf_document*, pdf_object*, bool) -> pdf_pattern* {
    ++shading;
    return reinterpret_cast<pdf_pattern*>(new int(2));
  };
  h.pattern_destroy = [](pdf_pattern* p) {
    ++destroyed;
    delete reinterpret_cast<int*>(p);
  };
  builder b = simple_document();
  b.stream_object(10, "/PatternType 1 /PaintType 1 /Matrix [2 0 0 2 0 0]", "");
  b.object(11, "<< /PatternType 2 /Shading << >> >>");
  b.object(12, "<< /PatternType 7 >>");
  b.xref_table("/Root 1 0 R");
  {
    // The inner block ends the document's life before the number of destroyed patterns is checked.
    opened o = open_bytes(b.file());
    ASSERT_EQ(o.code, 0);
    pdf_document* doc = o.doc();
    pdf_pattern* t = doc->load_pattern(doc->get_indirect_object(10), false);
    EXPECT_NE(t, nullptr);
    // The same object gives the same pattern, so the tiling counter stays at 1.
    EXPECT_EQ(doc->load_pattern(doc->get_indirect_object(10), false), t);
    EXPECT_NE(doc->load_pattern(doc->get_indirect_object(11), false), nullptr);
    // Type 7 is neither tiling nor shading, so a plain load gives null. With the second argument
    // true the type is not asked for and the object goes to the shading hook.
    EXPECT_EQ(doc->load_pattern(doc->get_indirect_object(12), false), nullptr);
    EXPECT_NE(doc->load_pattern(doc->get_indirect_object(12), true), nullptr);
    EXPECT_EQ(tiling, 1);
    // Two shading patterns: object 11 by its type and object 12 by the flag.
    EXPECT_EQ(shading, 2);
  }
  // One tiling and two shading patterns. The failed load of object 12 left nothing behind to
  // destroy.
  EXPECT_EQ(destroyed, 3);  // released with the document
}

TEST_F(document_tree, make_objects_indirect_walks_each_object_once) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  // font -> direct array [direct stream, direct dict, reference back to font]
  pdf_object_dictionary* font = pdf_new_dictionary();
  // The font must have its number first, because the references back to it made below are built
  // from font->objnum.
  ASSERT_NE(doc.add_indirect_object(font), 0u);
  pdf_object_array* array = pdf_new_array();
  pdf_object_dictionary* stream_dict = pdf_new_dictionary();
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, stream_dict);
  // The dictionary was made on its own, so its link to the stream that owns it is set by hand.
  stream_dict->parent = stream;
  ASSERT_TRUE(pdf_object_array::add_object(array, stream));
  pdf_object_dictionary* inner = pdf_new_dictionary();
  // This reference and the one in the array lead back to the font, so a walk that did not remember
  // where it had been would never end.
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(inner, "Back", &doc, font->objnum));
  ASSERT_TRUE(pdf_object_array::add_object(array, inner));
  ASSERT_TRUE(pdf_object_array::add_reference(array, &doc, font->objnum));
  ASSERT_TRUE(pdf_object_dictionary::set_at(font, "Parts", array));
  pdf_object_dictionary* descriptor = pdf_new_dictionary();
  ASSERT_TRUE(pdf_object_dictionary::set_at(font, "FontDescriptor", descriptor));
  const uint32_t before = doc.get_last_objnum();
  doc.make_objects_indirect(font, false, true);
  // stream, inner dictionary and descriptor: three new numbers.
  EXPECT_EQ(doc.get_last_objnum(), before + 3);
  EXPECT_EQ(pdf_object_array::get_element(array, 0)->type, pdf_type_reference);
  EXPECT_EQ(pdf_object_array::get_element(array, 1)->type, pdf_type_reference);
  EXPECT_EQ(pdf_object_dictionary::get_element(font, "FontDescriptor")->type, pdf_type_reference);
  EXPECT_NE(stream->objnum, 0u);
  // The reference leads to the very stream that was in the array before: it was moved, not copied,
  // so pointers held by callers stay valid.
  EXPECT_EQ(pdf_object_array::get_element_value(array, 0), stream);
  // Without dictionaries only streams are numbered (none left).
  doc.make_objects_indirect(font, false, false);
  // A second pass over the finished tree must add no numbers.
  EXPECT_EQ(doc.get_last_objnum(), before + 3);
}

}  // namespace
