// A full save of a manual-like file in another producer's layout keeps
// every stored stream's bytes as they were read, fills its object streams
// up to the writer's limit, carries nothing of the source's own object
// streams along, and is no larger than qpdf's rewrite of the same input
// but for the cross-reference stream.
#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/tests/manual_document.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace writertest;
using pdftest::census;
using pdftest::generated;
using pdftest::last_xref_stream_length;
using pdftest::manual;
using pdftest::qpdf_rewrite;
using pdftest::xref_census;

namespace {

class writer_repack_test : public vl_engine_test {};

}  // namespace

// Rows: which pages a viewer loaded before the save (none, every 7th, all):
// a page read from the file and one written anew end up alike.
TEST_F(writer_repack_test, full_save_copies_stream_data_and_fills_object_streams) {
  VL_REQUIRE_TOOL("qpdf");
  constexpr int pages = 1500;
  const generated input = manual(pages);
  const std::string theirs = qpdf_rewrite(input.bytes);
  ASSERT_FALSE(theirs.empty());
  const xref_census qpdf = census(theirs);
  ASSERT_TRUE(qpdf.read);
  for (const int loaded_every : {0, 7, 1}) {
    SCOPED_TRACE("pages loaded: every " + std::to_string(loaded_every));
    auto src = open_bytes(input.bytes);
    ASSERT_EQ(src.code, 0);
    for (int i = 0; loaded_every > 0 && i < pages; i += loaded_every) {
      ASSERT_NE(src.doc()->get_page(i), nullptr);
    }
    auto out = save(src.doc(), 0);
    ASSERT_TRUE(out);
    EXPECT_QPDF_CLEAN(*out);
    auto again = open_bytes(*out);
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(again.doc()->get_page_count(), pages);

    // Stored stream data (all at level 9) are the bytes that were read.
    int missing = 0;
    for (const auto& [number, data] : input.stream_data)
      if (out->find(data) == std::string::npos) ++missing;
    EXPECT_EQ(missing, 0) << "stored streams not copied byte for byte";

    // Every object the source kept in object streams is in one again (but
    // the catalog, which stays at top level), and every object stream but
    // the last holds the writer's limit.
    const xref_census ours = census(*out);
    ASSERT_TRUE(ours.read);
    const int members = input.compressed_objects - 1;
    EXPECT_EQ(static_cast<int>(ours.stream_of.size()), members);
    EXPECT_EQ(ours.stream_of.count(1), 0u);
    const int limit = pdf_creator::objects_per_stream_default;
    const int streams = static_cast<int>(ours.members_per_stream.size());
    EXPECT_EQ(streams, (members + limit - 1) / limit);
    int full = 0;
    for (const auto& [stream, count] : ours.members_per_stream) full += count == limit;
    EXPECT_EQ(full, streams - 1);
    // Nothing of the source's own object streams and cross-reference
    // stream is carried along inside the objects copied before them.
    EXPECT_EQ(count_of(*out, "/ObjStm"), streams);
    EXPECT_EQ(count_of(*out, "/XRef"), 1);
    EXPECT_EQ(ours.top_level.size(), input.stream_data.size() + streams + 2);

    std::printf("ours %zu bytes (%d object streams, %zu top level, cross-reference stream %zu); qpdf %zu bytes "
                "(%zu, %zu, %zu); input %zu\n",
                out->size(), streams, ours.top_level.size(), last_xref_stream_length(*out), theirs.size(),
                qpdf.members_per_stream.size(), qpdf.top_level.size(), last_xref_stream_length(theirs),
                input.bytes.size());
    // qpdf renumbers the objects in file order; with the kept numbers the
    // cross-reference stream is still small (narrow widths, rows of one
    // period of object kinds), and the whole file no larger than qpdf's.
    ASSERT_GT(last_xref_stream_length(*out), 0u);
    ASSERT_GT(last_xref_stream_length(theirs), 0u);
    EXPECT_LE(out->size(), theirs.size());
  }
}

// A loaded page goes back into an object stream only in a full save of a
// source that kept it in one; a source's top-level page and a page written
// by an update stay at top level.
TEST_F(writer_repack_test, loaded_page_goes_where_the_source_kept_it) {
  VL_REQUIRE_TOOL("qpdf");
  struct row {
    bool pages_in_streams;
    uint32_t flags;
    bool expect_in_stream;
  };
  for (const row& r : {row{true, 0, true}, row{false, 0, false}, row{true, pdf_creator_incremental, false}}) {
    SCOPED_TRACE(std::string(r.pages_in_streams ? "pages in object streams" : "pages at top level") +
                 (r.flags ? ", update" : ", full save"));
    const generated input = manual(3, r.pages_in_streams);
    auto src = open_bytes(input.bytes);
    ASSERT_EQ(src.code, 0);
    pdf_object_dictionary* page = src.doc()->get_page(1);
    ASSERT_NE(page, nullptr);
    const uint32_t number = page->objnum;
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(page, "Rotate", 90));
    pdf_object::set_modified(page);
    auto out = save(src.doc(), r.flags);
    ASSERT_TRUE(out);
    EXPECT_QPDF_CLEAN(*out);
    const xref_census c = census(*out);
    ASSERT_TRUE(c.read);
    EXPECT_EQ(c.stream_of.count(static_cast<int>(number)), r.expect_in_stream ? 1u : 0u);
    EXPECT_EQ(c.top_level.count(static_cast<int>(number)), r.expect_in_stream ? 0u : 1u);
    auto again = open_bytes(*out);
    ASSERT_EQ(again.code, 0);
    ASSERT_EQ(again.doc()->get_page_count(), 3);
    EXPECT_EQ(pdf_object_dictionary::get_integer(again.doc()->get_page(1), "Rotate"), 90);
  }
}

// The cross-reference stream of a full save: the narrowest widths, whole
// predictor rows of the manual's period (page, contents, link, action: 4
// entries), "Size" one past the highest number (the stream itself, after
// unused numbers that fill the last row); read alike by qpdf, pdftoppm and
// our parser.
TEST_F(writer_repack_test, cross_reference_stream_rows_follow_the_period_of_object_kinds) {
  const generated input = manual(30);
  auto src = open_bytes(input.bytes);
  ASSERT_EQ(src.code, 0);
  auto out = save(src.doc(), 0);
  ASSERT_TRUE(out);
  const size_t startxref = out->rfind("startxref");
  ASSERT_NE(startxref, std::string::npos);
  const std::string head = out->substr(std::stoul(out->substr(startxref + 9, 24)), 400);
  unsigned num = 0, w1 = 0, w2 = 0, w3 = 0, first = 0, count = 0, size = 0, columns = 0;
  ASSERT_EQ(std::sscanf(head.c_str(), "%u 0 obj\r\n<</Type /XRef/W[%u %u %u]/Index[%u %u]/Size %u", &num, &w1, &w2,
                        &w3, &first, &count, &size),
            7)
      << head;
  ASSERT_EQ(std::sscanf(head.c_str() + head.find("/Columns"), "/Columns %u", &columns), 1);
  EXPECT_EQ(w1, 1u);
  EXPECT_EQ(w2, 2u);  // offsets below 64 KB
  EXPECT_EQ(w3, 1u);  // indexes in object streams below 256
  EXPECT_EQ(columns, 4 * (w1 + w2 + w3));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, num + 1);
  EXPECT_EQ(size, num + 1);
  EXPECT_EQ(count % 4, 0u);
  EXPECT_QPDF_CLEAN(*out);
  if (have_tool("pdftoppm")) {
    EXPECT_EQ(render(*out), render(input.bytes));
  }
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  EXPECT_FALSE(again.parser->used_repair_scan());
  EXPECT_EQ(again.doc()->get_page_count(), 30);
  EXPECT_EQ(again.parser->get_xref_entry_type(num), pdf_xref_in_file);
  for (unsigned n = num - 1; n > 0 && again.parser->get_xref_entry_type(n) == pdf_xref_free; --n)
    EXPECT_EQ(again.doc()->get_indirect_object(n), nullptr) << n;
}
