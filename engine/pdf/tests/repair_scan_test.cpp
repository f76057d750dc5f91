// The repair scan over files without usable cross-reference data: which
// byte sequences count as object headers, trailers and "xref", how copies
// and trailers merge, and that hostile bytes neither overflow nor hang.
#include <gtest/gtest.h>

#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

// Adds nothing to the engine setup it inherits. Its tests compose a file as text, open it and
// compare offsets, trailer values or the page count; a count of 1 over kPages shows that catalog,
// page tree and page were linked.
class repair_scan : public vl_engine_test {};

// Objects 1 to 3 are taken here, so added text uses other numbers unless it means to supply
// another copy. The 10 by 20 MediaBox tells this page from a later copy with another size.
const std::string kPages =
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>\nendobj\n";
const std::string kTrailer = "trailer\n<< /Size 4 /Root 1 0 R >>\n";

// A file with no startxref at all, so the scan runs at once.
opened scan(const std::string& middle, const std::string& tail = kTrailer) {
  // rel() rebuilds the same text up to the end of the middle part, so a change to the order or the
  // header line here must be made there too.
  return open_bytes("%PDF-1.7\n" + kPages + middle + tail);
}

// Gives the offset from the start of the file, not of the middle part: the header line takes 9
// bytes, so object 1 lies at 9. The first match counts, so a plain "3 0 obj" would find the copy
// in kPages.
size_t rel(const std::string& middle, const std::string& needle) {
  return std::string("%PDF-1.7\n" + kPages + middle).find(needle);
}

TEST_F(repair_scan, finds_the_objects_of_a_file_without_tables) {
  opened o = scan("");
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(o.doc()->get_page_count(), 1);
  EXPECT_EQ(o.parser->get_xref_entry_type(3), pdf_xref_in_file);
  EXPECT_EQ(o.parser->get_last_xref_offset(), 0);
}

TEST_F(repair_scan, header_shapes) {
  struct row {
    std::string middle;
    uint32_t objnum;
    std::string at;  // text whose offset the entry must have; empty: no entry
  };
  // Each row is opened as a file of its own. In the first two, the entry starts at the digits of
  // the object number, after the letters or the stray "1 0" in front. The highest object number
  // expected to be entered is 16777216, 2 to the power 24.
  const std::vector<row> rows = {
      {"abc12 0 obj\n(a)\nendobj\n", 12, "12 0 obj"},
      {"1 0 22 0 obj\n(b)\nendobj\n", 22, "22 0 obj"},
      {"12obj\n(c)\nendobj\n", 12, ""},
      {"(13 0 obj)\n", 13, ""},
      {"% 14 0 obj\n", 14, ""},
      {"<31 35 20 30 20 6f 62 6a> 15 0 R\n", 15, ""},
      {"<3136 0 obj>\n", 16, ""},
      // Escapes are not honoured: the string ends at the escaped ")".
      {"(a\\) 17 0 obj\n(x)\nendobj\n", 17, "17 0 obj"},
      {"(nested (18 0 obj) still inside)\n", 18, ""},
      {"16777216 0 obj\n(e)\nendobj\n", 16777216, "16777216 0 obj"},
      {"16777217 0 obj\n(f)\nendobj\n", 16777217, ""},
  };
  for (const row& r : rows) {
    opened o = scan(r.middle);
    ASSERT_EQ(o.code, 0) << r.middle;
    // Offset 0 can stand for "no entry" because the file starts with its %PDF line, so no object
    // lies there.
    if (r.at.empty()) {
      EXPECT_EQ(o.parser->get_object_offset(r.objnum), 0) << r.middle;
    } else {
      EXPECT_EQ(o.parser->get_object_offset(r.objnum), int32_t(rel(r.middle, r.at))) << r.middle;
    }
  }
}

TEST_F(repair_scan, long_digit_runs_saturate) {
  std::string digits(5000, '9');
  opened o = scan(digits + " 0 obj\n(x)\nendobj\n6 " + digits + " obj\n(y)\nendobj\n");
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(o.doc()->get_page_count(), 1);
  // An entry made under a saturated number would push the count far past 16.
  EXPECT_LE(o.parser->get_xref_entry_count(), 16);
}

TEST_F(repair_scan, later_complete_copy_wins_and_broken_copies_do_not_replace) {
  std::string middle =
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox ) >>\nendobj\n"  // unparsable: ignored
      "20 0 obj\n<< /Broken ) >>\nendobj\n";                                // unparsable but new: entered
  opened o = scan(middle);
  ASSERT_EQ(o.code, 0);
  // The needle runs on into the MediaBox numbers because the header and the keys before them also
  // occur in kPages.
  EXPECT_EQ(o.parser->get_object_offset(3), int32_t(rel(middle, "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40]")));
  EXPECT_EQ(o.parser->get_object_offset(20), int32_t(rel(middle, "20 0 obj")));
  vl_float_rect box = pdf_object_dictionary::get_rect(o.doc()->get_page(0), "MediaBox");
  EXPECT_EQ(box.right, 30);
}

TEST_F(repair_scan, stream_data_is_jumped_over) {
  std::string data = "trailer << /Root 99 0 R >> 21 0 obj (fake) endobj xref 0";
  // Long enough to reach past the scan's 4096-byte block as well.
  std::string big = data + std::string(9000, 'z') + data;
  for (const std::string& d : {data, big}) {
    // Length is exact, which lets the scan jump from the stream keyword to endstream. The short
    // data has 56 bytes, the long one 56 + 9000 + 56 = 9112, more than two blocks, with decoys at
    // both ends.
    std::string middle = "5 0 obj\n<< /Length " + std::to_string(d.size()) + " >>\nstream\n" + d + "\nendstream\nendobj\n";
    opened o = scan(middle);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.parser->get_object_offset(21), 0);
    EXPECT_EQ(o.parser->get_root_objnum(), 1u);
    EXPECT_EQ(o.doc()->get_page_count(), 1);
  }
}

TEST_F(repair_scan, trailers_merge_and_unknown_roots_are_dropped) {
  // The second trailer has no Root, so the first one's must survive it. The third names an object
  // 77 that does not exist, and its Info is not to replace object 4 either.
  std::string tail = kTrailer +
                     "4 0 obj\n<< /Title (Info) >>\nendobj\n"
                     "trailer\n<< /Info 4 0 R /Size 5 >>\n"
                     "trailer\n<< /Root 77 0 R /Info 1 0 R >>\n";
  opened o = scan("", tail);
  ASSERT_EQ(o.code, 0);
  pdf_object_dictionary* trailer = o.parser->get_trailer();
  EXPECT_EQ(pdf_object_dictionary::get_integer(trailer, "Size"), 5);
  EXPECT_EQ(o.parser->get_root_objnum(), 1u);
  EXPECT_EQ(str(pdf_object_dictionary::get_string(o.doc()->get_info(), "Title")), "Info");
}

TEST_F(repair_scan, xref_stream_after_its_catalog_becomes_the_trailer) {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R >>");
  b.xref_stream(4, "/Root 1 0 R", {}, false);  // no startxref
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(str(pdf_object_dictionary::get_string(o.parser->get_trailer(), "Type")), "XRef");
  EXPECT_EQ(o.doc()->get_page_count(), 1);
}

TEST_F(repair_scan, xref_keyword_bounds_the_last_object) {
  for (std::string keyword : {"xref\n0 1\n", "xref0 1\n"}) {
    std::string file = "%PDF-1.7\n" + kPages + "4 0 obj\n(last)\nendobj\n" + keyword + kTrailer;
    opened o = open_bytes(file);
    ASSERT_EQ(o.code, 0);
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    o.parser->get_indirect_binary(4, bytes, size);
    ASSERT_NE(bytes, nullptr) << keyword;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "4 0 obj\n(last)\nendobj\n") << keyword;
    vl_free(bytes);
  }
}

TEST_F(repair_scan, damaged_files_open) {
  builder b = simple_document();
  b.xref_table("/Root 1 0 R /Info 9 0 R");
  std::string good = b.file();
  // The leading newline in the pattern keeps the search from matching the tail of "startxref";
  // adding 1 steps over it to the x.
  size_t xref_at = good.rfind("\nxref\n") + 1;
  std::string table_overwritten = good;
  // Overwriting in place keeps the length, so startxref still leads to this spot but finds no
  // table. The trailer stays and can name the catalog.
  for (size_t i = xref_at; i < good.rfind("trailer"); ++i) table_overwritten[i] = 'X';
  std::string no_startxref = good.substr(0, good.rfind("startxref"));
  std::string truncated = good.substr(0, xref_at + 30);
  for (const std::string& f : {table_overwritten, no_startxref}) {
    opened o = open_bytes(f);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.doc()->get_page_count(), 3);
    EXPECT_EQ(str(pdf_object_dictionary::get_string(o.doc()->get_info(), "Title")), "Test");
  }
  // The tail with the trailer is gone: nothing names the catalog.
  EXPECT_EQ(open_bytes(truncated).code, 2);
}

}  // namespace

namespace {

class repair_fallback : public vl_engine_test {};

TEST_F(repair_fallback, catalog_in_an_object_stream_without_any_trailer) {
  // The catalog lives in object stream 5, which the cross-reference stream
  // describes; there is neither "trailer" nor "startxref".
  builder b;
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 60] >>");
  // An object stream begins with pairs of object number and offset, the offset counted from First.
  // Here object 1 lies at 0, and First is 4, the length of this header.
  std::string header = "1 0 ";
  b.stream_object(5, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()),
                  header + "<< /Type /Catalog /Pages 2 0 R >>");
  // Entry type 2 places object 1 in object stream 5 at index 0.
  b.xref_stream(6, "/Root 1 0 R", {{1, {2, 5, 0}}}, false);
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  EXPECT_TRUE(o.parser->is_xref_stream());
  EXPECT_EQ(o.doc()->get_page_count(), 1);
}

class parser_memory : public vl_counted_engine_test {};

TEST_F(parser_memory, every_failed_allocation_is_survived_without_leaks) {
  builder b = simple_document();
  b.xref_table("/Root 1 0 R /Info 9 0 R");
  const std::string good = b.file();
  const std::string damaged = good.substr(0, good.rfind("startxref"));
  for (const std::string* file : {&good, &damaged}) {
    const long baseline = memory->live_blocks;
    for (long n = 0;; ++n) {
      // The limit is set against a running total, so the count so far is added: with 200
      // allocations made and n = 3 it is 203.
      memory->fail_after = memory->allocations + n;
      auto* parser = vl_new<pdf_parser>();
      int32_t code = -1;
      if (parser) {
        vli_stream_reader* reader = make_reader(*file);
        if (reader) {
          code = parser->start_parse(reader);
          if (code == 0) {
            // The pages load while the limit still applies, so their results may be null and are
            // dropped; only the block count matters.
            for (int32_t i = 0; i < parser->get_document()->get_page_count(); ++i) (void)parser->get_document()->get_page(i);
          }
        }
        // Deleting the parser must release the reader as well, after a failed parse too; nothing
        // else here frees it.
        vl_delete(parser);
      }
      memory->fail_after = -1;
      EXPECT_EQ(memory->live_blocks, baseline) << "failing allocation " << n;
      // Succeeded with every allocation available from n on: done.
      if (code == 0) {
        EXPECT_GT(n, 50);  // the loop did reach the allocations of a whole open
        break;
      }
      ASSERT_LT(n, 100000) << "never opened";
    }
  }
}

}  // namespace

namespace {

// Whether the scan ran: the save logic needs it to refuse an incremental
// save over bytes whose revisions could not be read.
TEST_F(repair_scan, parser_reports_whether_the_scan_was_used) {
  builder sound = simple_document();
  sound.xref_table("/Root 1 0 R");
  builder stream_xref = simple_document();
  stream_xref.xref_stream(10, "/Root 1 0 R");
  builder bad_offset = simple_document();
  const size_t at = bad_offset.xref_table("/Root 1 0 R", -1, false);
  bad_offset.finish(at + 3);  // startxref points into the table
  builder no_catalog = simple_document();
  // This table is intact, so the row shows that a wrong root alone sets off the scan.
  no_catalog.xref_table("/Root 9 0 R");  // Info, not a catalog: pages are not found
  struct row {
    const char* name;
    std::string bytes;
    bool repaired;
  };
  const std::vector<row> rows = {
      {"classic table", sound.file(), false},
      {"cross-reference stream", stream_xref.file(), false},
      {"no startxref", "%PDF-1.7\n" + kPages + kTrailer, true},
      {"startxref off target", bad_offset.file(), true},
      {"root without pages", no_catalog.file(), true},
  };
  for (const row& r : rows) {
    opened o = open_bytes(r.bytes);
    ASSERT_EQ(o.code, 0) << r.name;
    EXPECT_EQ(o.parser->used_repair_scan(), r.repaired) << r.name;
  }
  // A new parse over a sound file forgets an earlier repair.
  opened o = open_bytes("%PDF-1.7\n" + kPages + kTrailer);
  // The flag must be set first, or the last check would prove nothing.
  ASSERT_TRUE(o.parser->used_repair_scan());
  ASSERT_EQ(o.parser->start_parse(make_reader(sound.file())), 0);
  EXPECT_FALSE(o.parser->used_repair_scan());
}

}  // namespace
