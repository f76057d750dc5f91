// Full and incremental saves: layout of the output, identifiers, what is
// copied and what re-serialised, streams, failures and free entries.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/vl_stream_file.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace writertest;

namespace {

// Adds nothing to vl_engine_test but its own suite name. Tests that need allocations to fail on
// demand use writer_file_test instead.
class writer_test : public vl_engine_test {};

// The saved bytes checked by qpdf and opened again, with the offsets of
// their revisions (call under ASSERT_NO_FATAL_FAILURE).
void reopen_with_revisions(const std::string& out, opened& again, vl_array<int32_t>& revisions) {
  EXPECT_QPDF_CLEAN(out);
  again = open_bytes(out);
  // A failed ASSERT returns from this helper only. Without the caller's wrapper the test would go
  // on to read a document that did not parse.
  ASSERT_EQ(again.code, 0);
  again.parser->get_revision_offsets(revisions);
}

// Fetching an object also loads it, and that decides how a full save treats it: a loaded object is
// serialised anew, one not loaded is copied from the source as stored. Calling this before a save
// can therefore change the expected bytes.
pdf_object_dictionary* dict_of(pdf_document* doc, uint32_t n) {
  return pdf_as_dictionary(doc->get_indirect_object(n));
}

// With raw set the result is the data as stored, before any filter. An /ASCIIHexDecode stream
// gives "48656C6C6F>" raw and "Hello" decoded.
std::string stream_text(pdf_object* object, bool raw = false) {
  pdf_stream_acc acc;
  acc.load_all_data(object, raw);
  // The length is passed along because stream data may hold zero bytes, and the string is built
  // here because it must outlive acc.
  return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
}

// The two "ID" strings of a trailer text, hexadecimal.
std::vector<std::string> trailer_ids(const std::string& trailer) {
  // The search is plain text, with no parsing of the array: "/ID[<AA><BB>]" gives {"AA", "BB"}.
  // The result is empty unless two strings are found, so callers check for a size of 2 before they
  // index it.
  const size_t id = trailer.find("/ID");
  if (id == std::string::npos) return {};
  std::vector<std::string> out;
  size_t at = id;
  for (int i = 0; i < 2; ++i) {
    const size_t open = trailer.find('<', at);
    // When there is no "<" the npos is handed on to close, so the one test below covers both a
    // lacking opening and a lacking closing bracket.
    const size_t close = open == std::string::npos ? open : trailer.find('>', open);
    if (close == std::string::npos) return {};
    out.push_back(trailer.substr(open + 1, close - open - 1));
    // Going on behind the ">" is what makes the second turn find the second string and not the
    // first again.
    at = close + 1;
  }
  return out;
}

// Pins the outer layout of a file without a source: header, classic table, trailer and end marker.
// The numbers follow the order of creation, with the catalog at 1 and the information dictionary
// at 3.
TEST_F(writer_test, document_made_in_memory_saves_in_full) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  ASSERT_NE(doc.create_new_page(0), nullptr);
  auto out = save(&doc, 0);
  ASSERT_TRUE(out);
  // Ten bytes of version line, five of a comment holding four bytes above 127, and a line end: 10
  // + 5 + 2 = 17. High bytes this early tell transfer tools that the file is binary.
  EXPECT_EQ(out->substr(0, 17), std::string("%PDF-1.7\r\n%\xA1\xB3\xC5\xD7\r\n", 17));
  EXPECT_NE(out->find("1 0 obj\r\n"), std::string::npos);
  EXPECT_NE(out->find("xref\r\n0 "), std::string::npos);
  const std::string trailer = last_trailer(*out);
  EXPECT_NE(trailer.find("/Root 1 0 R"), std::string::npos);
  EXPECT_NE(trailer.find("/Info 3 0 R"), std::string::npos);
  // "Size" is one past the highest object number, because entry 0 counts too.
  EXPECT_NE(trailer.find("/Size " + std::to_string(doc.get_last_objnum() + 1)), std::string::npos);
  auto ids = trailer_ids(trailer);
  ASSERT_EQ(ids.size(), 2u);
  // 32 hexadecimal digits are a 16-byte identifier. With no source there is no earlier identifier
  // to keep, so both halves are the same.
  EXPECT_EQ(ids[0].size(), 32u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(out->substr(out->size() - 7), "%%EOF\r\n");
  EXPECT_QPDF_CLEAN(*out);

  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(again.doc()->get_page_count(), 1);

  // Same seed, same bytes; another seed, another identifier.
  EXPECT_EQ(save(&doc, 0, 7), out);
  EXPECT_NE(trailer_ids(last_trailer(*save(&doc, 0, 8)))[0], ids[0]);
}

// A full save's table is one subsection from 0: a number without an
// object gets a free entry instead of a hole between subsections.
TEST_F(writer_test, missing_object_one_gets_a_free_entry_in_the_one_subsection) {
  // This must come before create_new_doc, which takes its numbers from the counter.
  pdf_document doc;
  doc.set_last_objnum(1);  // numbering starts at 2
  ASSERT_TRUE(doc.create_new_doc());
  auto out = save(&doc, 0);
  ASSERT_TRUE(out);
  // The new document's three objects get 2, 3 and 4, so the table runs from 0 to 4, five entries.
  // The head of the free list has generation 65535, the unused number 1 has generation 0.
  EXPECT_NE(out->find("xref\r\n0 5\r\n0000000000 65535 f\r\n0000000000 00000 f\r\n"), std::string::npos);
  // This would be the heading of a second subsection, had the table been split around number 1.
  EXPECT_EQ(out->find("\r\n2 3\r\n"), std::string::npos);
  EXPECT_QPDF_CLEAN(*out);
}

// An update leaves the source as a prefix and adds only the changed objects, a table for them and
// a trailer that points back to the table before.
TEST_F(writer_test, incremental_update_appends_changed_objects_and_a_table) {
  auto b = twelve_objects();
  // The offset of the source's table is kept because the update's /Prev has to name exactly this
  // position.
  const size_t xref_at = b.xref_table("/Root 1 0 R /Info 5 0 R");
  const std::string source = b.file();
  auto src = open_bytes(source);
  ASSERT_EQ(src.code, 0);
  pdf_document* doc = src.doc();
  // Two neighbours and a distant number: 5 and 6 share the subsection "5 2", while 12 needs one of
  // its own, "12 1".
  for (uint32_t n : {5u, 6u})
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict_of(doc, n), "Changed", 1));
  ASSERT_TRUE(pdf_object_array::add_integer(pdf_as_array(doc->get_indirect_object(12)), 4));
  // Loaded but unchanged: not written again.
  ASSERT_NE(dict_of(doc, 7), nullptr);

  auto out = save(doc, pdf_creator_incremental);
  ASSERT_TRUE(out);
  ASSERT_GT(out->size(), source.size());
  EXPECT_EQ(out->substr(0, source.size()), source);
  const std::string added = out->substr(source.size());
  // rfind with position 0 can match only at the very start, so this is a prefix test: the first
  // changed object follows the source directly.
  EXPECT_EQ(added.rfind("5 0 obj\r\n", 0), 0u) << added.substr(0, 40);
  EXPECT_NE(added.find("6 0 obj"), std::string::npos);
  EXPECT_NE(added.find("12 0 obj"), std::string::npos);
  EXPECT_EQ(added.find("7 0 obj"), std::string::npos);
  EXPECT_NE(added.find("xref\r\n5 2\r\n"), std::string::npos);
  EXPECT_NE(added.find("\r\n12 1\r\n"), std::string::npos);
  const std::string trailer = last_trailer(*out);
  EXPECT_NE(trailer.find("/Prev " + std::to_string(xref_at)), std::string::npos);
  // No object was added, so the size stays at 12 + 1 although the update lists only three objects.
  EXPECT_NE(trailer.find("/Size 13"), std::string::npos);
  EXPECT_NE(trailer.find("/Root 1 0 R"), std::string::npos);
  opened again;
  vl_array<int32_t> revisions;
  ASSERT_NO_FATAL_FAILURE(reopen_with_revisions(*out, again, revisions));
  EXPECT_EQ(revisions.get_size(), 2);
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict_of(again.doc(), 6), "Changed"), 1);
  EXPECT_EQ(pdf_object_array::get_count(pdf_as_array(again.doc()->get_indirect_object(12))), 4);
}

// A source that ends right after its "%%EOF" (as pdf-lib writes files):
// the update begins on a line of its own, so the source's marker stays a
// word and each revision ends where its own marker does. A source that
// ends with a line end gets none added.
TEST_F(writer_test, update_of_a_source_without_a_final_line_end_starts_on_a_new_line) {
  for (const bool line_end : {false, true}) {
    SCOPED_TRACE(line_end ? "source ends with a line end" : "source ends at its %%EOF");
    auto b = twelve_objects();
    b.xref_table("/Root 1 0 R /Info 5 0 R");
    std::string source = b.file();
    while (!source.empty() && (source.back() == '\n' || source.back() == '\r')) source.pop_back();
    // The builder's own line ends are stripped first, so that both rows start from the same bytes
    // and differ only in the line end added next.
    ASSERT_EQ(source.substr(source.size() - 5), "%%EOF");
    if (line_end) source += "\n";
    auto src = open_bytes(source);
    ASSERT_EQ(src.code, 0);
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict_of(src.doc(), 6), "Changed", 1));
    auto out = save(src.doc(), pdf_creator_incremental);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->substr(0, source.size()), source);
    const std::string added = out->substr(source.size());
    // Without a final line end the update brings one line feed of its own. With one, the object
    // header is the first thing added.
    EXPECT_EQ(added.rfind(line_end ? "6 0 obj\r\n" : "\n6 0 obj\r\n", 0), 0u) << added.substr(0, 40);
    opened again;
    vl_array<int32_t> revisions;
    ASSERT_NO_FATAL_FAILURE(reopen_with_revisions(*out, again, revisions));
    ASSERT_EQ(revisions.get_size(), 2);
    std::vector<int32_t> ends = {revisions[0], revisions[1]};
    // Sorted so that the checks below hold in whatever order the parser lists the revisions.
    std::sort(ends.begin(), ends.end());
    // The end of the source's "%%EOF", then the end of the update's.
    const int32_t source_end = static_cast<int32_t>(source.size()) - (line_end ? 1 : 0);
    EXPECT_EQ(ends[0], source_end);
    // The 5 is the length of "%%EOF", so the offset lies just behind the marker and before the
    // line end that follows it.
    EXPECT_EQ(ends[1], static_cast<int32_t>(out->rfind("%%EOF") + 5));
    EXPECT_EQ(pdf_object_dictionary::get_integer(dict_of(again.doc(), 6), "Changed"), 1);
  }
}

// With pdf_creator_no_original the writer leaves out the source bytes, but its offsets must still
// count them. The sink then ends up with the same file as an ordinary update. The document is
// saved twice here, so the first save has to leave object 6 marked as changed.
TEST_F(writer_test, update_into_a_sink_that_holds_the_source_already) {
  auto b = twelve_objects();
  b.xref_table("/Root 1 0 R /Info 5 0 R");
  const std::string source = b.file();
  auto src = open_bytes(source);
  ASSERT_EQ(src.code, 0);
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict_of(src.doc(), 6), "Changed", 1));
  auto appended = save(src.doc(), pdf_creator_incremental);
  ASSERT_TRUE(appended);
  vl_memory_streamwriter sink;
  // The source has to be in the sink before the save, as the offsets in the new table are those of
  // the joined file.
  ASSERT_TRUE(sink.write(source.data(), int32_t(source.size())));
  pdf_creator writer(src.doc());
  // This is the seed that save uses when none is given. With another one the identifiers would
  // differ and the comparison of bytes would fail.
  writer.set_id_seed(7);
  writer.set_sink(&sink);
  ASSERT_EQ(writer.create(pdf_creator_incremental | pdf_creator_no_original), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.buffer.data), sink.buffer.size), *appended);
}

// Object 1 is next to entry 0, so the head of the free list joins its subsection: "0 3" covers the
// head and the changed objects 1 and 2.
TEST_F(writer_test, update_of_object_one_opens_at_the_free_head) {
  auto b = twelve_objects();
  b.xref_table("/Root 1 0 R");
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  ASSERT_TRUE(
      pdf_object_dictionary::set_at_name(dict_of(src.doc(), 1), "PageMode", vl_bytestring("UseNone")));
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict_of(src.doc(), 2), "Extra", 1));
  auto out = save(src.doc(), pdf_creator_incremental);
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("xref\r\n0 3\r\n0000000000 65535 f\r\n"), std::string::npos);
  EXPECT_QPDF_CLEAN(*out);
}

// The first identifier stays with a document through its saves, the second is made anew each time.
// A source with one string only still comes out with two.
TEST_F(writer_test, identifiers_follow_the_source_id) {
  struct row {
    const char* id;  // trailer text
    uint32_t flags;
    bool first_kept, second_kept;
  };
  const row rows[] = {
      {"/ID [<00112233445566778899AABBCCDDEEFF>]", 0, true, false},
      {"/ID [<00112233445566778899AABBCCDDEEFF><FFEEDDCCBBAA99887766554433221100>]", 0, true, false},
      // Unencrypted update: the second element is new all the same.
      {"/ID [<00112233445566778899AABBCCDDEEFF><FFEEDDCCBBAA99887766554433221100>]", pdf_creator_incremental,
       true, false},
  };
  for (const row& r : rows) {
    auto b = twelve_objects();
    b.xref_table(std::string("/Root 1 0 R ") + r.id);
    auto src = open_bytes(b.file());
    ASSERT_EQ(src.code, 0);
    // Gives the update something to write. The full saves in the other rows do not depend on it.
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict_of(src.doc(), 6), "Changed", 1));
    auto out = save(src.doc(), r.flags);
    ASSERT_TRUE(out);
    auto ids = trailer_ids(last_trailer(*out));
    ASSERT_EQ(ids.size(), 2u) << r.id;
    // Comparing the result of == with the row's flag lets one line check both a kept and a
    // replaced identifier.
    EXPECT_EQ(ids[0] == "00112233445566778899AABBCCDDEEFF", r.first_kept) << r.id;
    EXPECT_EQ(ids[1] == "FFEEDDCCBBAA99887766554433221100", r.second_kept) << r.id;
    EXPECT_EQ(ids[1].size(), 32u);
    EXPECT_NE(ids[1], ids[0]);
    EXPECT_QPDF_CLEAN(*out);
  }
}

// Objects 7 and 8 have the same form in the source, so the way they come out shows which path each
// took. The two blanks inside the note must survive on both paths, the blanks between the tokens
// only in the copy.
TEST_F(writer_test, full_save_copies_stored_objects_and_reserialises_loaded_ones) {
  auto b = twelve_objects();
  b.xref_table("/Root 1 0 R /Info 5 0 R");
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  pdf_document* doc = src.doc();
  ASSERT_NE(dict_of(doc, 7), nullptr);  // loaded
  auto out = save(doc, 0);
  ASSERT_TRUE(out);
  // Stored text byte for byte (two blanks inside) for an object not loaded.
  EXPECT_NE(out->find("8 0 obj\n<< /Index 8 /Note (stored  text  8) >>\nendobj"), std::string::npos);
  // The loaded one in the writer's own form.
  EXPECT_EQ(out->find("<< /Index 7 /Note"), std::string::npos);
  EXPECT_NE(out->find("7 0 obj\r\n<</Index 7/Note(stored  text  7)>>\r\nendobj\r\n"), std::string::npos);
  EXPECT_QPDF_CLEAN(*out);
  // A second opinion besides qpdf, asked only where the tool is installed. A save that changes no
  // content must draw the same pages.
  if (have_tool("pdftoppm")) {
    EXPECT_EQ(render(*out), render(b.file()));
  }
  if (have_tool("mutool")) {
    const std::string t = mutool_trailer(*out);
    EXPECT_NE(t.find("/Root 1 0 R"), std::string::npos) << t;
    EXPECT_NE(t.find("/ID"), std::string::npos) << t;
  }
}

// Stored text cannot be copied here. The page tree refers to its page as "3 1 R", and that
// reference would lead nowhere once object 3 is written with generation 0, so each object is
// loaded and its references are written anew.
TEST_F(writer_test, generation_in_use_reserialises_everything_with_generation_zero) {
  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 1 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>", 1);
  b.stream_object(4, "", "0 0 m 10 10 l S");
  b.xref_table("/Root 1 0 R");
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  ASSERT_TRUE(src.parser->is_generation_in_use());
  pdf_document* doc = src.doc();
  // Makes sure that object 4 is not loaded yet. Otherwise the same question after the save would
  // say nothing about what the save left behind.
  ASSERT_EQ(doc->get_registered_object(4), nullptr);
  auto out = save(doc, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->find(" 1 obj"), std::string::npos);
  EXPECT_NE(out->find("3 0 obj\r\n"), std::string::npos);
  EXPECT_NE(out->find("4 0 obj\r\n"), std::string::npos);
  // Loaded only to be written: not left in the map.
  EXPECT_EQ(doc->get_registered_object(4), nullptr);
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  // The stream's data has to come through as well, although the stream was loaded only for the
  // time of writing.
  EXPECT_EQ(stream_text(again.doc()->get_indirect_object(4)), "0 0 m 10 10 l S");
}

// Three cases in one file: a stream without a filter is deflated, one with a filter keeps its
// stored bytes, and XML metadata is written decoded and without a filter.
TEST_F(writer_test, streams_are_deflated_kept_or_decoded_as_their_filters_ask) {
  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  // The parameters have no filter to belong to. If they stayed once the writer adds /FlateDecode,
  // a reader would undo a predictor that was never applied, so they have to go.
  b.stream_object(4, "/DecodeParms << /Predictor 2 >>", "0 0 m 50 50 l S");
  b.stream_object(5, "/Filter /ASCIIHexDecode", "48656C6C6F>");
  b.stream_object(6, "/Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode", "3C783E3C2F783E>");
  b.object(7, "<< /Type /Metadata /Subtype /XML >>");
  b.xref_table("/Root 1 0 R");
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  pdf_document* doc = src.doc();
  // A stream not loaded would be copied as it stands, and none of the choices about filters would
  // be made.
  for (uint32_t n = 4; n <= 6; ++n) ASSERT_NE(doc->get_indirect_object(n), nullptr);  // re-serialised
  auto out = save(doc, 0);
  ASSERT_TRUE(out);
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  pdf_document* d2 = again.doc();
  auto* content = pdf_as_stream(d2->get_indirect_object(4));
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_string(content->dict, "Filter").c_str(), std::string("FlateDecode"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(content->dict, "DecodeParms"));
  EXPECT_EQ(stream_text(content), "0 0 m 50 50 l S");
  auto* hex = pdf_as_stream(d2->get_indirect_object(5));
  // The raw bytes show that nothing was encoded again, the decoded text below that the filter
  // entry still fits them.
  EXPECT_EQ(stream_text(hex, true), "48656C6C6F>");
  EXPECT_EQ(stream_text(hex), "Hello");
  auto* meta = pdf_as_stream(d2->get_indirect_object(6));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(meta->dict, "Filter"));
  EXPECT_EQ(stream_text(meta, true), "<x></x>");
  EXPECT_NE(out->find("stream\r\n<x></x>\r\nendstream"), std::string::npos);
  EXPECT_QPDF_CLEAN(*out);
}

// Metadata is normally written decoded. When decoding fails, the filter entry must stay with the
// bytes it describes: dropping it would present undecodable data as plain XML.
TEST_F(writer_test, metadata_whose_chain_fails_keeps_its_stored_bytes) {
  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.stream_object(3, "/Type /Metadata /Subtype /XML /Filter /FlateDecode", "this is not deflated");
  b.xref_table("/Root 1 0 R");
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  ASSERT_NE(src.doc()->get_indirect_object(3), nullptr);
  auto out = save(src.doc(), 0);
  ASSERT_TRUE(out);
  auto again = open_bytes(*out);
  auto* meta = pdf_as_stream(again.doc()->get_indirect_object(3));
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_string(meta->dict, "Filter").c_str(), std::string("FlateDecode"));
  EXPECT_EQ(stream_text(meta, true), "this is not deflated");
}

// Without flags the source's version is kept. Object streams came with PDF 1.5, so asking for them
// lifts 1.3 to 1.5, while 1.6 is high enough already.
TEST_F(writer_test, header_declares_major_and_minor_version) {
  struct row {
    const char* source;
    uint32_t flags;
    const char* header;
  };
  const row rows[] = {{"2.0", 0, "%PDF-2.0"},
                      {"1.4", 0, "%PDF-1.4"},
                      {"1.3", pdf_creator_object_streams, "%PDF-1.5"},
                      {"1.6", pdf_creator_object_streams, "%PDF-1.6"}};
  for (const row& r : rows) {
    auto b = twelve_objects(r.source);
    b.xref_table("/Root 1 0 R");
    auto src = open_bytes(b.file());
    ASSERT_EQ(src.code, 0);
    auto out = save(src.doc(), r.flags);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->substr(0, 8), r.header) << r.source;
    EXPECT_QPDF_CLEAN(*out);
  }
}

TEST_F(writer_test, removed_and_unloadable_objects_become_free_entries) {
  auto b = twelve_objects();
  b.xref_table("/Root 1 0 R /Info 5 0 R");
  std::string bytes = b.file();
  // Object 10's entry points into the middle of nothing useful.
  const std::string entry = std::to_string(b.offset_of(10));
  // A table entry is found by its full text, with the offset padded to ten digits: an offset of
  // 815 is looked up as "0000000815 00000 n".
  const std::string padded = std::string(10 - entry.size(), '0') + entry + " 00000 n";
  const size_t at = bytes.find(padded);
  ASSERT_NE(at, std::string::npos);
  // Ten digits replace ten digits, so no byte behind them moves and the other offsets and
  // startxref stay right.
  bytes.replace(at, 10, "0000000003");
  auto src = open_bytes(bytes);
  ASSERT_EQ(src.code, 0);
  pdf_document* doc = src.doc();
  pdf_object* removed = doc->get_indirect_object(9);
  ASSERT_NE(removed, nullptr);
  // Marks the loaded object as removed by its number alone. The writer has to notice this itself,
  // as delete_indirect_object is not called.
  removed->objnum = pdf_deleted_objnum;
  auto out = save(doc, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->find("9 0 obj"), std::string::npos);
  EXPECT_EQ(out->find("10 0 obj"), std::string::npos);
  // An object that could not be written must not be listed as in use at offset 0.
  EXPECT_EQ(out->find(" 00000 n\r\n0000000000 00000 n"), std::string::npos);
  // The two are objects 9 and 10. The head of the free list does not match, because its generation
  // is 65535 and not 0.
  EXPECT_EQ(count_of(*out, "0000000000 00000 f\r\n"), 2);
  EXPECT_QPDF_CLEAN(*out);
}

// Deletion has to work from three states: known only to the table, loaded, and added since the
// file was opened. A full save then writes none of these objects.
TEST_F(writer_test, deleted_objects_are_free_entries_of_a_full_save) {
  auto b = twelve_objects();
  b.xref_table("/Root 1 0 R /Info 5 0 R");
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  pdf_document* doc = src.doc();
  // One object never loaded, one loaded, one added in this session.
  ASSERT_NE(doc->get_indirect_object(8), nullptr);
  pdf_object_dictionary* added = pdf_new_dictionary();
  ASSERT_NE(added, nullptr);
  const uint32_t fresh = doc->add_indirect_object(added);
  // The source's numbers end at 12. Number 13 therefore lies past the source's table, and once
  // deleted it needs no free entry in the output.
  ASSERT_EQ(fresh, 13u);
  EXPECT_TRUE(doc->delete_indirect_object(7));
  EXPECT_TRUE(doc->delete_indirect_object(8));
  EXPECT_TRUE(doc->delete_indirect_object(fresh));
  EXPECT_TRUE(doc->delete_indirect_object(7));  // once deleted, stays deleted
  EXPECT_EQ(doc->get_indirect_object(7), nullptr);
  EXPECT_EQ(doc->get_indirect_object(8), nullptr);
  EXPECT_EQ(doc->get_indirect_object(fresh), nullptr);
  // Nothing to delete: the table stays as it was.
  EXPECT_FALSE(doc->delete_indirect_object(0));
  EXPECT_FALSE(doc->delete_indirect_object(pdf_deleted_objnum));
  EXPECT_FALSE(doc->delete_indirect_object(500));
  // A refused deletion must not leave a placeholder behind under the unknown number.
  EXPECT_EQ(doc->get_registered_object(500), nullptr);
  auto out = save(doc, 0);
  ASSERT_TRUE(out);
  // The leading line feed ties the match to a whole number. A plain "7 0 obj" would also match
  // inside "17 0 obj".
  for (const char* header : {"\n7 0 obj", "\n8 0 obj", "\n13 0 obj"}) EXPECT_EQ(out->find(header), std::string::npos) << header;
  EXPECT_NE(out->find("\n6 0 obj"), std::string::npos);
  // Entry 0 and the two deleted file numbers are free.
  EXPECT_EQ(count_of(*out, " f\r\n"), 3);
  EXPECT_QPDF_CLEAN(*out);
}

TEST_F(writer_test, failing_sink_fails_the_save_at_every_point) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  ASSERT_NE(doc.create_new_page(0), nullptr);
  // A complete save comes first to learn the size, from which the failure points are worked out.
  auto whole = save(&doc, 0);
  ASSERT_TRUE(whole);
  const long long size = static_cast<long long>(whole->size());
  // Every write refused, a failure half-way, and one in the very last block.
  for (long long fail_at : {0LL, size / 2, size - 1}) {
    failing_sink sink(fail_at);
    pdf_creator writer(&doc);
    writer.set_sink(&sink);
    EXPECT_EQ(writer.create(0), 0) << fail_at;
    // Stage -1 goes with the result 0 and shows that the writer stopped and is not waiting to be
    // continued.
    EXPECT_EQ(writer.get_stage(), -1);
  }
  failing_sink flush_fails(0, true);
  pdf_creator writer(&doc);
  writer.set_sink(&flush_fails);
  EXPECT_EQ(writer.create(0), 0);
  EXPECT_EQ(writer.get_stage(), -1);
  // No sink at all.
  pdf_creator unsunk(&doc);
  EXPECT_EQ(unsunk.create(0), 0);
}

// With the progressive flag create only prepares the save, and 1 means that it was accepted. The
// bytes come in continue_save, which gives 0 when the save is complete and -1 when nothing is left
// to do.
TEST_F(writer_test, progressive_save_runs_in_continue_save) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  vl_memory_streamwriter sink;
  pdf_creator writer(&doc);
  writer.set_id_seed(7);
  writer.set_sink(&sink);
  ASSERT_EQ(writer.create(pdf_creator_progressive), 1);
  EXPECT_EQ(sink.buffer.size, 0u);
  EXPECT_EQ(writer.continue_save(), 0);
  EXPECT_EQ(writer.continue_save(), -1);  // idle
  const std::string out(reinterpret_cast<const char*>(sink.buffer.data), sink.buffer.size);
  // The same seed on both sides makes this a comparison of whole files: saving in steps must not
  // change a byte.
  EXPECT_EQ(out, *save(&doc, 0, 7));
}

// A folder that cannot be opened gives an empty list. The entries "." and ".." stay in, which does
// no harm as the lists are only compared with each other.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, so two lists of the same folder are comparable only once sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// The base class brings the memory object, whose allocation count and fail_after let a test make
// allocations fail from a chosen point on.
class writer_file_test : public vl_counted_engine_test {};

// Moves an allocation failure step by step through a save to a file. Until a save succeeds, the
// old file must be intact and the folder unchanged, so the target may be replaced only by a
// complete result.
TEST_F(writer_file_test, failed_file_save_leaves_the_old_file_and_no_partial_file) {
  const std::string dir = temp("dir");
  ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  const std::string target = dir + "/out.pdf";
  pdftest::write_file(target, "old contents");
  const auto before = files_in(dir);
  bool succeeded = false;
  // The limit grows by three allocations a turn until a save gets through, and each turn opens a
  // new document so that no failed attempt affects the next.
  for (long n = 0; n < 400 && !succeeded; n += 3) {
    auto b = twelve_objects();
    b.xref_table("/Root 1 0 R");
    auto src = open_bytes(b.file());
    ASSERT_EQ(src.code, 0);
    // One loaded object makes the save serialise as well as copy, so failures can strike on both
    // paths.
    ASSERT_NE(src.doc()->get_indirect_object(6), nullptr);
    pdf_creator writer(src.doc());
    // fail_after is compared with the running total, so the allocations made so far are added:
    // with 120 made and n at 6 the limit is 126.
    memory->fail_after = memory->allocations + n;
    const int32_t result = writer.create_to_file(target.c_str(), 0);
    // Lifts the limit before the checks, which would otherwise run under it too.
    memory->fail_after = -1;
    if (result) {
      succeeded = true;
      EXPECT_QPDF_CLEAN(pdftest::read_file(target));
    } else {
      EXPECT_EQ(pdftest::read_file(target), "old contents") << n;
      // The writer still exists here, so a partial file has to be gone when create_to_file returns
      // and not only when the writer is destroyed.
      EXPECT_EQ(files_in(dir), before) << n;
    }
  }
  // Guards against a loop that ends at its bound with failures only, in which case a complete save
  // was never seen.
  EXPECT_TRUE(succeeded);
  // The names are the same after the success too: the result took the place of the old file and
  // left no helper file beside it.
  EXPECT_EQ(files_in(dir), before);
  // A folder that does not exist: nothing written, failure reported.
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_creator writer(&doc);
  EXPECT_EQ(writer.create_to_file((dir + "/missing/out.pdf").c_str(), 0), 0);
  (void)!system(("rm -rf '" + dir + "'").c_str());
}

// The parser reads from the very file that is the target. Overwriting it in place would destroy
// objects that are still to be copied, and later reads through the open document as well.
TEST_F(writer_test, full_save_over_its_own_source_file) {
  const std::string path = temp("own.pdf");
  auto b = twelve_objects();
  b.xref_table("/Root 1 0 R /Info 5 0 R");
  pdftest::write_file(path, b.file());
  {
    auto* reader = vl_file_streamreader_create(path.c_str());
    ASSERT_NE(reader, nullptr);
    pdf_parser parser;
    ASSERT_EQ(parser.start_parse(reader), 0);
    pdf_document* doc = parser.get_document();
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict_of(doc, 6), "Changed", 1));
    pdf_creator writer(doc);
    ASSERT_EQ(writer.create_to_file(path.c_str(), 0), 1);
    // The parser still reads the old bytes.
    EXPECT_NE(dict_of(doc, 8), nullptr);
  }
  // The block above has ended, so parser and writer are gone and this reads what is now stored
  // under the path.
  const std::string written = pdftest::read_file(path);
  EXPECT_NE(written.find("8 0 obj\n<< /Index 8 /Note (stored  text  8) >>"), std::string::npos);
  EXPECT_QPDF_CLEAN(written);
  auto again = open_bytes(written);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict_of(again.doc(), 6), "Changed"), 1);
  std::remove(path.c_str());
}

// A full save keeps a source's object-stream members in object streams
// even without flag 8: written out one by one they would grow the file.
TEST_F(writer_test, objects_of_object_streams_stay_in_object_streams_without_flag_8) {
  pdftest::builder b("1.5");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(
      3,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ExtGState << /G 5 0 R >> >> >>");
  const std::string first = "<< /Type /ExtGState >> ";
  // An object stream opens with pairs of number and offset. The first member is 23 bytes long with
  // its blank, so this is "5 0 6 23 ", nine bytes, and /First is 9. The offsets count from there:
  // object 5 at 0, object 6 at 23.
  const std::string members = "5 0 6 " + std::to_string(first.size()) + " ";
  const std::string body = members + first + "<< /Note (member) >>";
  b.stream_object(4, "/Type /ObjStm /N 2 /First " + std::to_string(members.size()), body);
  // Type 2 entries name the object stream and the place within it: object 5 is member 0 of stream
  // 4 and object 6 is member 1.
  b.xref_stream(7, "/Root 1 0 R", {{5, {2, 4, 0}}, {6, {2, 4, 1}}});
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  // Without this the source would have been read some other way, and the test would say nothing
  // about members of object streams.
  ASSERT_TRUE(src.parser->is_xref_stream());
  auto out = save(src.doc(), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->find("5 0 obj <<"), std::string::npos);
  EXPECT_EQ(out->find("6 0 obj <<"), std::string::npos);
  // Exactly one: the members were packed again, and the source's own stream 4 was not copied
  // beside the new one.
  EXPECT_EQ(count_of(*out, "/Type /ObjStm"), 1);
  // A classic table has no entry type for an object inside a stream, so such a file needs a
  // cross-reference stream.
  EXPECT_NE(out->find("/Type /XRef"), std::string::npos);
  EXPECT_QPDF_CLEAN(*out);
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(pdf_object_dictionary::get_string(dict_of(again.doc(), 6), "Note").c_str(),
            std::string("member"));
}

// A repaired source saves in full to a clean file; an incremental save of
// it is refused (the document needs a full save).
TEST_F(writer_test, repaired_source_saves_to_a_clean_file) {
  auto b = twelve_objects();
  b.xref_table("/Root 1 0 R /Info 5 0 R", -1, false);
  // The last startxref is the one a reader follows, and 999999 lies far past the end of this small
  // file, so the parser has to find the objects by scanning.
  std::string bytes = b.file() + "startxref\n999999\n%%EOF\n";  // broken
  auto src = open_bytes(bytes);
  ASSERT_EQ(src.code, 0);
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict_of(src.doc(), 6), "Changed", 1));
  auto out = save(src.doc(), 0);
  ASSERT_TRUE(out);
  EXPECT_QPDF_CLEAN(*out);
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(again.doc()->get_page_count(), 1);
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict_of(again.doc(), 6), "Changed"), 1);
  // Asked after the full save, so this also shows that a full save does not make the open document
  // fit for an update.
  EXPECT_FALSE(save(src.doc(), pdf_creator_incremental));
}

}  // namespace

namespace {

// Numbers are given in runs and looked up singly. A slot starts at 0, keeps what is written to it,
// and a number outside the runs has no slot.
TEST_F(writer_test, offset_table_runs_hold_at_most_1024_slots_and_find_every_number) {
  pdf_object_offset_table table;
  ASSERT_TRUE(table.add_run(1, 3000));  // split into 1024 + 1024 + 952
  ASSERT_TRUE(table.add_run(5000, 2));
  ASSERT_TRUE(table.add_run(4000, 1));  // inserted between the others
  EXPECT_TRUE(table.add_run(-5, 3));    // ignored
  for (int32_t n = 1; n <= 3000; ++n) {
    int32_t* slot = table.get_slot(n);
    ASSERT_NE(slot, nullptr) << n;
    EXPECT_EQ(*slot, 0);
    *slot = n * 10;
  }
  // The order jumps between runs and across their edges (1024 and 1025, 2048 and 2049), so a
  // lookup must not depend on the one before it.
  for (int32_t n : {3000, 1, 1025, 2048, 2049, 1024}) EXPECT_EQ(*table.get_slot(n), n * 10) << n;
  // Each number lies just outside a run or below 1: the runs are 1 to 3000, 4000 alone, and 5000
  // to 5001.
  for (int32_t n : {-1, 0, 3001, 3999, 4001, 4999, 5002}) EXPECT_EQ(table.get_slot(n), nullptr) << n;
  EXPECT_NE(table.get_slot(4000), nullptr);
  EXPECT_NE(table.get_slot(5001), nullptr);
  table.clear();
  EXPECT_EQ(table.get_slot(1), nullptr);
}

}  // namespace

namespace {

// Between create_to_file and the end of continue_save the target must not exist, so that nobody
// can open a half-written file under its name.
TEST_F(writer_test, progressive_file_save_appears_only_when_complete) {
  const std::string path = temp("progressive.pdf");
  std::remove(path.c_str());
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  {
    pdf_creator writer(&doc);
    ASSERT_EQ(writer.create_to_file(path.c_str(), pdf_creator_progressive), 1);
    // Only the path is checked here. A helper file under another name may exist until the save
    // ends.
    EXPECT_FALSE(std::ifstream(path).good());
    ASSERT_EQ(writer.continue_save(), 0);
  }
  EXPECT_QPDF_CLEAN(pdftest::read_file(path));
  // Abandoned before completion: nothing at the target, no leftovers.
  std::remove(path.c_str());
  {
    // continue_save is not called, so the writer's destructor is the only place left that can
    // clean up.
    pdf_creator writer(&doc);
    ASSERT_EQ(writer.create_to_file(path.c_str(), pdf_creator_progressive), 1);
  }
  EXPECT_FALSE(std::ifstream(path).good());
  // Looks for names that begin with the target's path and ".save". If there are none, ls prints
  // only an error, which is discarded, and the empty result is the one expected.
  EXPECT_EQ(pdftest::run("ls '" + path + "'.save* 2>/dev/null").value_or(""), "");
}

}  // namespace
