// Object streams and cross-reference streams: membership, where a stream
// is cut, the final section's index, chained sections of large updates,
// ascending index pairs and the trailer keys.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace writertest;

namespace {

// Saves small PDFs with the object-stream flag and checks the result on two levels: the raw bytes,
// searched for exact strings, and the objects got back by parsing the output again. Sources come
// from many_objects, closed with a classic table or, through stream_source, a cross-reference
// stream. Tests that need objects rewritten load or change them before save. xref_streams then
// pulls the heads of the cross-reference streams out of the saved bytes, and numbers_of splits
// their index text into pairs.
class objstream_test : public vl_engine_test {};

constexpr uint32_t with_streams = pdf_creator_object_streams;

std::string decoded(pdf_object* object) {
  pdf_stream_acc acc;
  acc.load_all_data(object);
  // The explicit length keeps zero bytes, which cross-reference rows contain; a copy from the bare
  // pointer would end at the first one.
  return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
}

// Catalog 1, pages 2, page 3, content 4, a number 5, a signature 6, then
// `count` plain dictionaries from 7 on (each with `padding` bytes of text).
pdftest::builder many_objects(int count, size_t padding = 0, const std::string& version = "1.4") {
  pdftest::builder b(version);
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  b.stream_object(4, "", "0 1 0 rg 5 5 50 50 re f");
  // Objects 5 and 6 are exceptions: like the catalog, the page and the content stream they are
  // expected to stay outside object streams, while the page-tree node and the numbered
  // dictionaries go in.
  b.object(5, "42");
  b.object(6, "<< /Type /Sig /Contents <00112233> >>");
  for (int i = 0; i < count; ++i)
    b.object(7 + i, "<< /Item " + std::to_string(i) + " /Text (" + std::string(padding, 'x') + ") >>");
  return b;
}

struct xref_stream_head {
  uint32_t num = 0;
  std::string index;
  uint32_t size = 0;
  uint32_t widths[3] = {};
};

std::vector<xref_stream_head> xref_streams(const std::string& bytes) {
  std::vector<xref_stream_head> out;
  // The match relies on the writer's exact bytes: CRLF after obj, Type first, W straight after it.
  // With another key order or spacing the scan finds nothing, and the checks on the number of
  // heads fail.
  const std::string marker = " 0 obj\r\n<</Type /XRef/W[";
  for (size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) {
    // The match starts at the space after the object number, so the scan walks back over the
    // digits: for "460 0 obj" it stops at the 4 and reads 460.
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(bytes[start - 1]))) --start;
    xref_stream_head h;
    h.num = uint32_t(std::stoul(bytes.substr(start, at - start)));
    std::sscanf(bytes.c_str() + at + marker.size(), "%u %u %u", &h.widths[0], &h.widths[1], &h.widths[2]);
    // The added lengths are those of the literals: 8 for "]/Index[", 7 for "]/Size ". The 12
    // characters taken for Size may run into the next key, as stoul stops at the first non-digit.
    const size_t index_at = bytes.find("]/Index[", at) + 8;
    const size_t close = bytes.find(']', index_at);
    h.index = bytes.substr(index_at, close - index_at);
    if (bytes.compare(close, 7, "]/Size ") == 0) h.size = uint32_t(std::stoul(bytes.substr(close + 7, 12)));
    out.push_back(h);
  }
  return out;
}

// Index text is a run of pairs, first number and count: "0 461" gives {0, 461}, which covers 0 to
// 460.
std::vector<int> numbers_of(const std::string& text) {
  std::vector<int> v;
  std::istringstream in(text);
  int n;
  while (in >> n) v.push_back(n);
  return v;
}

TEST_F(objstream_test, full_save_packs_eligible_objects_and_indexes_every_number) {
  auto b = many_objects(450);
  b.xref_table("/Root 1 0 R");
  const std::string source = b.file();
  auto src = open_bytes(source);
  ASSERT_EQ(src.code, 0);
  // Loaded objects are re-serialised (and so packed); stored ones are copied.
  for (uint32_t k = 7; k <= 456; ++k) ASSERT_NE(src.doc()->get_indirect_object(k), nullptr);
  ASSERT_NE(src.doc()->get_indirect_object(5), nullptr);
  ASSERT_NE(src.doc()->get_indirect_object(6), nullptr);
  auto out = save(src.doc(), with_streams);
  ASSERT_TRUE(out);
  // The source says 1.4, but object streams and cross-reference streams came with PDF 1.5, so the
  // header has to be raised. The trailer keys move into the cross-reference stream's dictionary.
  EXPECT_EQ(out->substr(0, 8), "%PDF-1.5");
  EXPECT_EQ(out->find("trailer"), std::string::npos);
  // The page-tree node and 450 dictionaries: 200 + 200 + 51.
  EXPECT_EQ(count_of(*out, "/Type /ObjStm /N 200/"), 2);
  EXPECT_EQ(count_of(*out, "/Type /ObjStm /N 51/"), 1);
  auto heads = xref_streams(*out);
  ASSERT_EQ(heads.size(), 1u);
  // Numbers run on from the source's last, 456: object streams 457 to 459, the cross-reference
  // stream 460. Index is then "0 461" and Size 461, one above the highest number.
  const uint32_t n = heads[0].num;
  EXPECT_EQ(heads[0].index, "0 " + std::to_string(n + 1));
  EXPECT_EQ(heads[0].size, n + 1);
  EXPECT_EQ(n, 456u + 3u + 1u);  // three object streams, then the cross-reference stream
  EXPECT_QPDF_CLEAN(*out);
  if (have_tool("pdftoppm")) {
    EXPECT_EQ(render(*out), render(source));
  }

  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  pdf_parser* p = again.parser.get();
  for (uint32_t k : {1u, 3u, 4u, 5u, 6u}) EXPECT_EQ(p->get_xref_entry_type(k), pdf_xref_in_file) << k;
  // With 200 members to a stream and numbers taken in order, node 2 and 7 to 205 fill the first
  // stream, so 206 and 207 lie in the second and 456 in the third.
  for (uint32_t k : {2u, 7u, 206u, 207u, 456u})
    EXPECT_EQ(p->get_xref_entry_type(k), pdf_xref_in_object_stream) << k;
  EXPECT_EQ(
      pdf_object_dictionary::get_integer(pdf_as_dictionary(again.doc()->get_indirect_object(300)), "Item"),
      293);
  // The entries themselves, in the narrowest widths (offsets below 64 KB,
  // indexes below 256): object 0 free, one row per number.
  EXPECT_EQ(std::vector<uint32_t>(heads[0].widths, heads[0].widths + 3), std::vector<uint32_t>({1, 2, 1}));
  // A row is 1 + 2 + 1 = 4 bytes, so row n starts at byte 4 * n, and its first byte is the entry
  // type, 1 for an object at a file offset. With n = 460 the data is 1844 bytes long.
  const std::string rows = decoded(again.doc()->get_indirect_object(n));
  ASSERT_EQ(rows.size(), size_t(4 * (n + 1)));
  EXPECT_EQ(rows.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(rows[4 * n], 1);  // the stream itself
  if (have_tool("qpdf")) {
    const std::string path = temp("xref.pdf");
    pdftest::write_file(path, *out);
    auto shown = run("qpdf --show-xref '" + path + "'");
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find("7/0: compressed; stream = "), std::string::npos) << shown->substr(0, 400);
    std::remove(path.c_str());
  }
}

// The member that crosses the limit still belongs to the stream it fills; the cut comes after it.
// One text of 100000 bytes stays below the limit and two reach it, which gives 3 + 2 + 1 for the
// six packed objects.
TEST_F(objstream_test, a_member_that_reaches_the_size_limit_starts_a_new_stream) {
  auto b = many_objects(5, 100000);
  b.xref_table("/Root 1 0 R");
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  for (uint32_t k = 7; k <= 11; ++k) ASSERT_NE(src.doc()->get_indirect_object(k), nullptr);
  auto out = save(src.doc(), with_streams);
  ASSERT_TRUE(out);
  // The small page-tree node and two texts; two texts; the last one.
  EXPECT_EQ(count_of(*out, "/Type /ObjStm /N 3/"), 1);
  EXPECT_EQ(count_of(*out, "/Type /ObjStm /N 2/"), 1);
  EXPECT_EQ(count_of(*out, "/Type /ObjStm /N 1/"), 1);
  EXPECT_QPDF_CLEAN(*out);
}

TEST_F(objstream_test, made_in_memory_with_object_streams) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  ASSERT_NE(doc.create_new_page(0), nullptr);
  auto out = save(&doc, with_streams);
  ASSERT_TRUE(out);
  auto heads = xref_streams(*out);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(out->find("/Root 1 0 R"), std::string::npos);
  EXPECT_NE(out->find("/Info 3 0 R"), std::string::npos);
  EXPECT_QPDF_CLEAN(*out);
  if (have_tool("mutool")) {
    const std::string t = mutool_trailer(*out);
    EXPECT_NE(t.find("/Root 1 0 R"), std::string::npos) << t;
    EXPECT_NE(t.find("/Type /XRef"), std::string::npos) << t;
  }
}

// A source with cross-reference streams, "DecodeParms" in its trailer.
std::string stream_source(int count) {
  auto b = many_objects(count, 0, "1.5");
  b.xref_stream(7 + count, "/Root 1 0 R /DecodeParms << /Columns 7 >>");
  return b.file();
}

TEST_F(objstream_test, large_update_is_written_as_chained_sections) {
  const int count = 10050;
  const std::string source = stream_source(count);
  auto src = open_bytes(source);
  ASSERT_EQ(src.code, 0);
  ASSERT_TRUE(src.parser->is_xref_stream());
  pdf_document* doc = src.doc();
  for (int i = 0; i < count; ++i) {
    auto* d = pdf_as_dictionary(doc->get_indirect_object(uint32_t(7 + i)));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(d, "Changed", i));
  }
  auto out = save(doc, pdf_creator_incremental | with_streams);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->substr(0, source.size()), source);
  const std::string added = out->substr(source.size());
  auto heads = xref_streams(added);
  ASSERT_GE(heads.size(), 2u);
  // Only the last section carries the trailer keys; none copies DecodeParms
  // of the source trailer.
  const size_t last = added.rfind("/Type /XRef");
  EXPECT_EQ(added.substr(0, last).find("/Root"), std::string::npos);
  EXPECT_NE(added.substr(last).find("/Root 1 0 R"), std::string::npos);
  // Copied source keys would put Columns 7 right before Root. The count below then allows one
  // DecodeParms for each section, its own, and no more.
  EXPECT_EQ(added.find("/Columns 7>>/Root"), std::string::npos);
  EXPECT_EQ(count_of(added, "/DecodeParms"), int(heads.size()));
  for (const auto& h : heads) {
    auto v = numbers_of(h.index);
    ASSERT_EQ(v.size() % 2, 0u);
    // A pair's last number is first + count - 1, and the next pair must start above it: after "7
    // 200" the next first number is 207 or more.
    for (size_t i = 2; i < v.size(); i += 2) EXPECT_GT(v[i], v[i - 2] + v[i - 1] - 1) << h.index;
  }
  EXPECT_QPDF_CLEAN(*out);
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  for (int i : {0, 4999, 10049})
    EXPECT_EQ(pdf_object_dictionary::get_integer(
                  pdf_as_dictionary(again.doc()->get_indirect_object(uint32_t(7 + i))), "Changed"),
              i);
}

TEST_F(objstream_test, update_index_pairs_are_ascending) {
  // More than 200 members: the first object stream's number is opened as a
  // pair before the numbers of the later members.
  const int count = 300;
  const std::string source = stream_source(count);
  auto src = open_bytes(source);
  ASSERT_EQ(src.code, 0);
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(
        pdf_as_dictionary(src.doc()->get_indirect_object(uint32_t(7 + i))), "Changed", 1));
  // Changing the catalog adds number 1, which lies apart from 7 to 306, so Index needs at least
  // two pairs and must begin with 1.
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(src.doc()->get_root(), "Changed", 1));
  auto out = save(src.doc(), pdf_creator_incremental | with_streams);
  ASSERT_TRUE(out);
  auto heads = xref_streams(out->substr(source.size()));
  ASSERT_EQ(heads.size(), 1u);
  auto v = numbers_of(heads[0].index);
  ASSERT_GE(v.size(), 4u);
  for (size_t i = 2; i < v.size(); i += 2) EXPECT_GE(v[i], v[i - 2] + v[i - 1]) << heads[0].index;
  EXPECT_EQ(v[0], 1);
  EXPECT_QPDF_CLEAN(*out);
}

// Without the flag no objects are packed, yet the new section takes the form of the source's: a
// stream, linked back by Prev.
TEST_F(objstream_test, update_of_stream_source_without_flag_8_continues_with_a_stream_section) {
  const std::string source = stream_source(20);
  auto src = open_bytes(source);
  ASSERT_EQ(src.code, 0);
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(pdf_as_dictionary(src.doc()->get_indirect_object(9)),
                                                    "Changed", 1));
  auto out = save(src.doc(), pdf_creator_incremental);
  ASSERT_TRUE(out);
  const std::string added = out->substr(source.size());
  EXPECT_EQ(added.find("trailer"), std::string::npos);
  EXPECT_EQ(added.find("/ObjStm"), std::string::npos);
  // rfind with position 0 can match only at the start, so the appended bytes must open with the
  // changed object itself, with no separator before it.
  EXPECT_EQ(added.rfind("9 0 obj\r\n", 0), 0u);
  EXPECT_EQ(xref_streams(added).size(), 1u);
  EXPECT_NE(added.find("/Prev "), std::string::npos);
  EXPECT_QPDF_CLEAN(*out);
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(
      pdf_object_dictionary::get_integer(pdf_as_dictionary(again.doc()->get_indirect_object(9)), "Changed"),
      1);
}

TEST_F(objstream_test, full_save_of_a_stream_source_repacks_members_and_drops_old_streams) {
  pdftest::builder b("1.5");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(
      3,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ExtGState << /G 5 0 R >> >> >>");
  const std::string first = "<< /Type /ExtGState /CA 0.5 >> ";
  // An object stream opens with pairs of number and offset, the offsets counted from First. The
  // dictionary text is 31 bytes long, so the pairs read "5 0 6 31 " and First is 9.
  const std::string members = "5 0 6 " + std::to_string(first.size()) + " ";
  b.stream_object(4, "/Type /ObjStm /N 2 /First " + std::to_string(members.size()),
                  members + first + "(member six)");
  b.xref_stream(7, "/Root 1 0 R", {{5, {2, 4, 0}}, {6, {2, 4, 1}}});
  auto src = open_bytes(b.file());
  ASSERT_EQ(src.code, 0);
  auto out = save(src.doc(), with_streams);
  ASSERT_TRUE(out);
  // Members 5 and 6 move to a new object stream. Had the old stream 4 been copied as well, the
  // count would be 2; its number must read back as free.
  EXPECT_EQ(count_of(*out, "/Type /ObjStm"), 1);
  EXPECT_QPDF_CLEAN(*out);
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(again.parser->get_xref_entry_type(4), pdf_xref_free);
  // Nothing refers to object 6, so its survival shows that a full save keeps unreferenced members
  // too.
  EXPECT_EQ(pdftest::str(pdf_object::get_string(again.doc()->get_indirect_object(6))), "member six");
}

}  // namespace
