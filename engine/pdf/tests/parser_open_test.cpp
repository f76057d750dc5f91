// Opening files: header search, version, "startxref", the root checks,
// revisions, raw object bytes, object streams, security-handler selection
// and the reader's single owner.
#include <gtest/gtest.h>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_global_context.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_securityhandler.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

class parser_open : public vl_engine_test {};

// Swaps the word after the last startxref for the given replacement and returns the changed copy.
// The file must hold startxref with a bare newline right after it and another newline after the
// number, as neither search result is checked.
std::string with_startxref_word(std::string file, const std::string& replacement) {
  // The searched text is ten characters long, so at + 10 is the first character of the number.
  // Searching from the back picks the newest revision's entry.
  size_t at = file.rfind("startxref\n");
  size_t line_end = file.find('\n', at + 10);
  return file.replace(at + 10, line_end - (at + 10), replacement);
}

TEST_F(parser_open, header_may_start_up_to_1024_bytes_in_and_offsets_count_from_it) {
  struct row {
    size_t junk;
    int32_t code;
  };
  // The rows sit on both sides of the limit: with 1024 junk bytes the header is still found, with
  // 1025 the open gives code 2.
  for (row r : {row{0, 0}, row{1, 0}, row{1024, 0}, row{1025, 2}}) {
    builder b = simple_document("1.7", std::string(r.junk, 'J'));
    b.xref_table("/Root 1 0 R /Info 9 0 R");
    opened o = open_bytes(b.file());
    EXPECT_EQ(o.code, r.code) << r.junk;
    // A refused file has no header offset or document to compare, so the remaining checks run for
    // opened files only.
    if (r.code != 0) continue;
    EXPECT_EQ(o.parser->get_header_offset(), int32_t(r.junk));
    // Opened from the tables, not by repair: the offsets were taken relative to the header.
    EXPECT_NE(o.parser->get_last_xref_offset(), 0);
    EXPECT_EQ(o.doc()->get_page_count(), 3);
    // The builder's offsets count from the header too, so with 1024 junk bytes object 3 still has
    // the same offset as with none.
    EXPECT_EQ(o.parser->get_object_offset(3), int32_t(b.offset_of(3)));
    EXPECT_EQ(str(pdf_object_dictionary::get_string(o.doc()->get_info(), "Title")), "Test");
  }
}

TEST_F(parser_open, version_is_major_times_ten_plus_minor) {
  // The first element spells out std::pair because the braces after it take their type from it. As
  // a worked case, "1.4" gives 1 * 10 + 4 = 14, and "2.0" shows that a minor version of zero still
  // yields two digits.
  for (auto [text, version] : {std::pair{"1.7", 17}, {"2.0", 20}, {"1.4", 14}}) {
    builder b = simple_document(text);
    b.xref_table("/Root 1 0 R");
    opened o = open_bytes(b.file());
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.parser->get_file_version(), version);
  }
}

TEST_F(parser_open, garbage_and_empty_input_give_format_error) {
  // Four ways to have no header: nothing at all, text without a signature, 3000 bytes that go past
  // the 1024-byte search, and a signature cut off after three characters.
  for (std::string bytes : {std::string(), std::string("hello"), std::string(3000, '%'), std::string("%PD")}) {
    opened o = open_bytes(bytes);
    EXPECT_EQ(o.code, 2);
  }
  // A header and nothing else: repair finds no trailer.
  EXPECT_EQ(open_bytes("%PDF-1.7\n1 0 obj << >> endobj\n").code, 2);
}

// Sets apart two kinds of bad startxref: a word that is not a number ends the open with code 2,
// while a number that leads to no table still lets repair rebuild one.
TEST_F(parser_open, startxref_followed_by_non_number_fails_without_repair) {
  builder b = simple_document();
  b.xref_table("/Root 1 0 R");
  EXPECT_EQ(open_bytes(with_startxref_word(b.file(), "abc")).code, 2);
  // A wrong number is repaired.
  opened o = open_bytes(with_startxref_word(b.file(), "7"));
  ASSERT_EQ(o.code, 0);
  // An offset of 0 is the mark of a repaired file. The other tests rely on the reverse, a nonzero
  // offset, to show that the tables were read normally.
  EXPECT_EQ(o.parser->get_last_xref_offset(), 0);
  EXPECT_EQ(o.doc()->get_page_count(), 3);
}

TEST_F(parser_open, startxref_beyond_the_backward_search_is_repaired) {
  builder b = simple_document();
  b.xref_table("/Root 1 0 R");
  // The two paddings lie on either side of the backward search's reach: behind 4000 spaces
  // startxref is still found, behind 4200 it is not.
  std::string near = b.file() + std::string(4000, ' ');
  opened o1 = open_bytes(near);
  ASSERT_EQ(o1.code, 0);
  EXPECT_NE(o1.parser->get_last_xref_offset(), 0);
  std::string far = b.file() + std::string(4200, ' ');
  opened o2 = open_bytes(far);
  ASSERT_EQ(o2.code, 0);
  EXPECT_EQ(o2.doc()->get_page_count(), 3);
  // The scan took the number after the trailer's "startxref".
  EXPECT_EQ(o2.parser->get_last_xref_offset(), o1.parser->get_last_xref_offset());
}

// The catalog must be an indirect object. Repair does not help here, since the trailer it finds
// holds the same direct dictionary.
TEST_F(parser_open, direct_root_dictionary_is_refused_after_repair) {
  builder b = simple_document();
  b.xref_table("/Root << /Type /Catalog /Pages 2 0 R >>");
  EXPECT_EQ(open_bytes(b.file()).code, 2);
}

TEST_F(parser_open, unloadable_catalog_sends_the_parse_to_repair) {
  // The table points the catalog at another object's header.
  builder b = simple_document();
  b.xref_table("/Root 1 0 R");
  std::string file = b.file();
  char wrong[48], right[48];
  std::snprintf(right, sizeof right, "%010zu 00000 n", b.offset_of(1));
  std::snprintf(wrong, sizeof wrong, "%010zu 00000 n", b.offset_of(2));
  file.replace(file.find(right), 16, wrong);
  opened o = open_bytes(file);
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(o.doc()->get_page_count(), 3);
  // Opening with three pages is not enough: object 1 must have moved from the false offset in the
  // table back to the place where its header stands.
  EXPECT_EQ(o.parser->get_object_offset(1), int32_t(b.offset_of(1)));
}

// A file saved once and updated twice.
builder three_revisions() {
  builder b = simple_document();
  // Closes the first revision. Each further xref_table call closes another, so objects written
  // between two calls belong to the later one.
  b.xref_table("/Root 1 0 R /Info 9 0 R");
  b.object(9, "<< /Title (Second) >>");
  b.xref_table("/Root 1 0 R /Info 9 0 R");
  // Object 9 now exists three times with different titles, so the title read back tells which
  // revision won.
  b.object(9, "<< /Title (Third) >>");
  b.object(10, "<< /Extra true >>");
  b.xref_table("/Root 1 0 R /Info 9 0 R");
  return b;
}

TEST_F(parser_open, revisions_end_after_each_eof_newest_first) {
  builder b = three_revisions();
  std::string file = b.file();
  opened o = open_bytes(file);
  ASSERT_EQ(o.code, 0);
  // The newest copy of object 9 must hide the two older ones.
  EXPECT_EQ(str(pdf_object_dictionary::get_string(o.doc()->get_info(), "Title")), "Third");
  vl_array<int32_t> ends;
  o.parser->get_revision_offsets(ends);
  ASSERT_EQ(ends.get_size(), 3);
  // An end offset points just past the marker, so the five characters before it are the marker
  // itself.
  for (int32_t end : ends) EXPECT_EQ(file.substr(size_t(end) - 5, 5), "%%EOF");
  // The file's last byte is the newline after the marker. It does not count as part of the
  // revision, hence the minus one.
  EXPECT_EQ(ends[0], int32_t(file.size()) - 1);
  EXPECT_GT(ends[0], ends[1]);
  EXPECT_GT(ends[1], ends[2]);
  // Three revisions give two older trailers, because the current trailer is not in that list.
  EXPECT_EQ(o.parser->get_older_trailers().get_size(), 2);
}

TEST_F(parser_open, indirect_binary_gives_the_stored_bytes) {
  builder b = simple_document();
  b.xref_table("/Root 1 0 R");
  std::string file = b.file();
  opened o = open_bytes(file);
  ASSERT_EQ(o.code, 0);
  for (int n : {1, 4, 6}) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    o.parser->get_indirect_binary(uint32_t(n), bytes, size);
    ASSERT_NE(bytes, nullptr);
    // The expected text runs from the object's own header up to the next object's header, so the
    // white space between them is included. This works because the chosen objects are followed in
    // the file by the one with the next higher number.
    size_t from = b.offset_of(n);
    size_t to = b.offset_of(n + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), file.substr(from, to - from));
    // The buffer belongs to the caller and goes back through vl_free.
    vl_free(bytes);
  }
  // Both outputs start with values that are plainly not empty, so the test notices if a lookup of
  // the unknown object 4000 leaves them untouched.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 7;
  o.parser->get_indirect_binary(4000, bytes, size);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(parser_open, objects_in_range_skip_pairs_split_by_comments) {
  builder b = simple_document();
  // Without the comment between them, 77 and "0 obj" would read as an object header. Number 77
  // must therefore be absent from the list below.
  b.raw("77 % not a header\n0 obj\n");
  b.object(10, "(x)");
  b.xref_table("/Root 1 0 R");
  std::string file = b.file();
  opened o = open_bytes(file);
  ASSERT_EQ(o.code, 0);
  vl_array<uint32_t> numbers;
  vl_array<int32_t> offsets;
  // The last two arguments are a start offset and a length, here covering the whole file.
  ASSERT_TRUE(o.parser->list_objects_in_range(numbers, offsets, 0, int32_t(file.size())));
  std::vector<uint32_t> got(numbers.begin(), numbers.end());
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The two arrays run in parallel: offsets[i] belongs to numbers[i].
  for (int32_t i = 0; i < numbers.get_size(); ++i) EXPECT_EQ(offsets[i], int32_t(b.offset_of(int(numbers[i]))));
  // A window over objects 3 and 4 only.
  vl_array<uint32_t> some;
  vl_array<int32_t> where;
  // The length is the distance from object 3 to object 5 less one byte, so the window closes
  // before the header of 5 begins.
  ASSERT_TRUE(o.parser->list_objects_in_range(some, where, int32_t(b.offset_of(3)),
                                              int32_t(b.offset_of(5) - b.offset_of(3) - 1)));
  EXPECT_EQ(std::vector<uint32_t>(some.begin(), some.end()), (std::vector<uint32_t>{3, 4}));
  // A start beyond the end of the file is refused with false instead of giving an empty list.
  EXPECT_FALSE(o.parser->list_objects_in_range(some, where, int32_t(file.size()) + 1, 10));
}

// Objects 11 and 12 live in object stream 10; the header of 10 lists 11
// twice (the first copy counts).
builder with_object_stream(std::map<int, std::array<uint32_t, 3>> entries = {}) {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Extra 11 0 R /More 12 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
  std::string objects = "<< /Name (first) >> << /Name (second) >> [1 2 3]";
  // Pairs of object number and offset within the objects text. The first dictionary with its space
  // takes 20 characters and the second takes 21, so the second copy of 11 starts at 20 and the
  // array at 41. Changing the objects text means changing these numbers.
  std::string header = "11 0 11 20 12 41 ";
  // /First is the length of the header, 17 characters here, so the offsets above count from the
  // first object.
  b.stream_object(10, "/Type /ObjStm /N 3 /First " + std::to_string(header.size()), header + objects);
  // Each entry reads as type 2 (held in an object stream), stream number, index in that stream.
  // Object 12 is the third pair of the header, so its index is 2, not 1. A caller that passes its
  // own entries replaces both.
  if (entries.empty()) entries = {{11, {2, 10, 0}}, {12, {2, 10, 2}}};
  b.xref_stream(13, "/Root 1 0 R", entries);
  return b;
}

TEST_F(parser_open, object_stream_members_load_and_report_the_stream_offset) {
  builder b = with_object_stream();
  std::string file = b.file();
  opened o = open_bytes(file);
  ASSERT_EQ(o.code, 0);
  EXPECT_TRUE(o.parser->is_xref_stream());
  pdf_document* doc = o.doc();
  pdf_object_dictionary* first = pdf_object::get_dict(doc->get_indirect_object(11));
  ASSERT_NE(first, nullptr);
  // The name "second" here would mean that the later duplicate of 11 had replaced the first.
  EXPECT_EQ(str(pdf_object_dictionary::get_string(first, "Name")), "first");
  EXPECT_EQ(pdf_object_array::get_count(pdf_as_array(doc->get_indirect_object(12))), 3);
  // An object inside a stream has no file position of its own, so it reports that of stream 10,
  // the same value that 10 gives for itself.
  EXPECT_EQ(o.parser->get_object_offset(11), int32_t(b.offset_of(10)));
  EXPECT_EQ(o.parser->get_object_offset(10), int32_t(b.offset_of(10)));
  EXPECT_EQ(o.parser->get_xref_entry_type(10), pdf_xref_object_stream);
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  o.parser->get_indirect_binary(11, bytes, size);
  ASSERT_NE(bytes, nullptr);
  // The stored text of a member runs up to the offset of the next one, 0 to 20 here, so the
  // separating space is part of it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "<< /Name (first) >> ");
  vl_free(bytes);
  o.parser->get_indirect_binary(12, bytes, size);
  ASSERT_NE(bytes, nullptr);
  // The last member has no successor and ends with the stream's data, so nothing follows the
  // bracket.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "[1 2 3]");
  vl_free(bytes);
}

// Loading 11 needs stream 10, and loading 10 leads back to 10, directly or by way of 20. The
// lookup has to notice the circle and give null instead of recursing without end.
TEST_F(parser_open, object_streams_that_contain_themselves_give_null) {
  // 10 claims to be inside itself; 20 and 10 claim each other.
  for (auto entries : {std::map<int, std::array<uint32_t, 3>>{{10, {2, 10, 0}}, {11, {2, 10, 0}}},
                       std::map<int, std::array<uint32_t, 3>>{{10, {2, 20, 0}}, {20, {2, 10, 0}}, {11, {2, 10, 0}}}}) {
    builder b = with_object_stream(entries);
    opened o = open_bytes(b.file());
    // Refusing such a file is as good as opening it. The lookups matter only once it has opened.
    if (o.code != 0) continue;
    EXPECT_EQ(o.doc()->get_indirect_object(11), nullptr);
    // In the first case nothing defines object 20, so null is the answer there as well.
    EXPECT_EQ(o.doc()->get_indirect_object(20), nullptr);
  }
}

TEST_F(parser_open, id_array_and_reference_id) {
  builder b = simple_document();
  b.object(10, "[<0102> (second)]");
  b.xref_table("/Root 1 0 R /ID 10 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  // The hex string <0102> stands for two bytes, 1 and 2, while the second element is a literal
  // string. Both forms must arrive decoded.
  EXPECT_EQ(str(o.doc()->get_file_id1()), "\x01\x02");
  EXPECT_EQ(str(o.doc()->get_file_id2()), "second");
  // The reference was replaced by the array itself.
  EXPECT_EQ(pdf_object_dictionary::get_element(o.parser->get_trailer(), "ID")->type, pdf_type_array);
}

// The stream is fetched before the parser gets another reader, and the same pointer is used
// throughout. This shows that neither a failed nor a successful re-parse may free the objects
// already handed out.
TEST_F(parser_open, reparse_failure_keeps_loaded_streams_readable) {
  builder b = simple_document();
  b.xref_table("/Root 1 0 R");
  opened o = open_bytes(b.file());
  ASSERT_EQ(o.code, 0);
  auto* stream = pdf_as_stream(o.doc()->get_indirect_object(6));
  ASSERT_NE(stream, nullptr);
  // The re-parse after a failed save hands over a new reader that is not a PDF.
  EXPECT_EQ(o.parser->start_parse(make_reader("not a pdf at all"), true), 2);
  ASSERT_NE(o.doc(), nullptr);
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), "BT /F1 12 Tf (page 0) Tj ET");
  // And a successful re-parse re-binds the stream.
  std::string again = b.file();
  // The new reader holds the same bytes as the first file, so the same text must come back from
  // the stream.
  EXPECT_EQ(o.parser->start_parse(make_reader(again), true), 0);
  acc.load_all_data(stream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), "BT /F1 12 Tf (page 0) Tj ET");
}

// A stand-in handler registered under a filter name of its own: RC4 with a
// fixed key, metadata encryption as configured.
struct test_handler final : pdf_securityhandler {
  // These switches are static because the parser creates the handler through the callback, and the
  // test has no instance to configure before the open. They outlast a test, so whoever changes one
  // has to set it back to true.
  static inline bool metadata_encrypted = true;
  static inline bool init_result = true;
  uint8_t key[5] = {1, 2, 3, 4, 5};
  bool on_init(pdf_parser*, pdf_object_dictionary*) override { return init_result; }
  // Differs from the all-ones value of a file without encryption, so a test can tell that the
  // answer came from this handler.
  uint32_t get_permissions() override { return 0xFFFFF0C4u; }
  bool is_owner() override { return false; }
  bool get_crypt_info(int32_t& cipher, const uint8_t*& k, int32_t& length) override {
    cipher = pdf_cipher_rc4;
    // Lends a pointer to the member array instead of a copy, so the key is valid only while the
    // handler lives. Its length is given in bytes: 5 bytes make a 40-bit key.
    k = key;
    length = 5;
    return true;
  }
  bool is_metadata_encrypted() override { return metadata_encrypted; }
  pdf_crypthandler* create_crypt_handler() override { return vl_new<pdf_crypthandler_general>(); }
};

pdf_securityhandler* make_test_handler(void*) { return vl_new<test_handler>(); }

// Builds a file that names the given filter in its encryption dictionary while its contents stay
// plain text. It suits tests of which handler gets chosen, not tests of decrypted data.
builder encrypted_with(const std::string& filter) {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R >>");
  // The metadata stream is object 4, the number that the selection test expects to be exempt.
  b.stream_object(4, "/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
  b.object(5, "<< /Filter /" + filter + " /V 1 /R 2 >>");
  b.xref_table("/Root 1 0 R /Encrypt 5 0 R /ID [<00> <00>]");
  return b;
}

TEST_F(parser_open, security_handler_selection_and_metadata_exemption) {
  ASSERT_TRUE(g_vl_context->pdf_modules->register_security_handler("TestFilter", make_test_handler, nullptr));
  struct row {
    bool metadata_encrypted;
    uint32_t expected_metadata_objnum;
  };
  // Only "EncryptMetadata" false (the handler answering false) leaves the
  // metadata stream in the clear.
  for (row r : {row{true, 0}, row{false, 4}}) {
    // Has to be set before the open, since the handler is asked while the file is being parsed.
    test_handler::metadata_encrypted = r.metadata_encrypted;
    opened o = open_bytes(encrypted_with("TestFilter").file());
    ASSERT_EQ(o.code, 0);
    // A metadata_objnum of 0 means that no stream is exempt from decryption.
    EXPECT_EQ(o.parser->get_syntax_parser()->metadata_objnum, r.expected_metadata_objnum);
    EXPECT_NE(o.parser->get_crypt_handler(), nullptr);
    EXPECT_EQ(o.parser->get_permissions(), 0xFFFFF0C4u);
  }
  test_handler::metadata_encrypted = true;
  test_handler::init_result = false;
  // Two causes share code 4: a handler that refuses to initialise, and a filter name that nobody
  // has registered.
  EXPECT_EQ(open_bytes(encrypted_with("TestFilter").file()).code, 4);
  test_handler::init_result = true;
  EXPECT_EQ(open_bytes(encrypted_with("NobodyHandlesThis").file()).code, 4);
  g_vl_context->pdf_modules->unregister_security_handler("TestFilter");

  opened plain = open_bytes([] {
    builder b = simple_document();
    b.xref_table("/Root 1 0 R");
    return b.file();
  }());
  ASSERT_EQ(plain.code, 0);
  // Without encryption there is no handler to ask, and all 32 permission bits are set.
  EXPECT_EQ(plain.parser->get_permissions(), 0xFFFFFFFFu);
  EXPECT_EQ(plain.parser->get_security_handler(), nullptr);
}

TEST_F(parser_open, missing_handler_callback_is_asked_once) {
  static int calls = 0;
  // The initialiser above runs once per process, so the count is also reset here for repeated runs
  // of the test.
  calls = 0;
  // The hook registers the handler while the parser is looking for it, and the lookup must then
  // succeed within the same open. One call for one missing name is the limit.
  g_vl_context->pdf_modules->handler_loader_hook = [](const char* name) {
    ++calls;
    if (std::string(name) == "LateFilter") {
      (void)g_vl_context->pdf_modules->register_security_handler("LateFilter", make_test_handler, nullptr);
    }
  };
  EXPECT_EQ(open_bytes(encrypted_with("LateFilter").file()).code, 0);
  EXPECT_EQ(calls, 1);
  // The hook would otherwise stay in place for files opened later.
  g_vl_context->pdf_modules->handler_loader_hook = nullptr;
  g_vl_context->pdf_modules->unregister_security_handler("LateFilter");
}

}  // namespace

#include "engine/base/vl_stream_file.h"
#include "engine/pdf/pdf_doc_hooks.h"
#include "engine/pdf/pdf_page.h"

namespace {

class parser_reload : public vl_engine_test {};

TEST_F(parser_reload, reload_file_keeps_the_document_and_rebinds_streams) {
  builder first = simple_document();
  first.xref_table("/Root 1 0 R");
  const std::string path_a = temp_path("reload_a.pdf");
  write_file(path_a, first.file());
  // The saved copy: the same objects, every one at a larger offset.
  const std::string path_b = temp_path("reload_b.pdf");
  {
    builder b;
    // A comment line of 101 bytes, newline included, pushes the objects behind it to larger
    // offsets than in the first file.
    b.raw(std::string(100, '%') + "\n");
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
    // Page i is object 3 + i and its content is object 6 + i, matching the first file. The numbers
    // have to agree, because the reload ties loaded objects to the new file by number.
    for (int i = 0; i < 3; ++i) b.object(3 + i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(6 + i) + " 0 R >>");
    for (int i = 0; i < 3; ++i) b.stream_object(6 + i, "", "BT /F1 12 Tf (page " + std::to_string(i) + ") Tj ET");
    b.xref_table("/Root 1 0 R");
    write_file(path_b, b.file());
  }
  vl_file_streamreader* reader = vl_file_streamreader_create(path_a.c_str());
  ASSERT_NE(reader, nullptr);
  auto* parser = vl_new<pdf_parser>();
  ASSERT_EQ(parser->start_parse(reader), 0);
  pdf_document* doc = parser->get_document();
  auto* stream = pdf_as_stream(doc->get_indirect_object(7));
  ASSERT_NE(stream, nullptr);
  // Noted before the reload, because the same stream object is changed in place and its old offset
  // would be lost.
  const int32_t old_offset = stream->file_offset;
  // Widens byte by byte, which gives the right name as long as the temporary path is plain ASCII.
  std::u16string wide(path_b.begin(), path_b.end());
  ASSERT_TRUE(parser->reload_file(vl_widestring(vl_widestring_view(wide.c_str(), int32_t(wide.size()))), true));
  EXPECT_EQ(parser->get_document(), doc);
  // The same pointer has to come back: the reload updates the loaded object and does not build
  // another one.
  EXPECT_EQ(doc->get_indirect_object(7), stream);
  EXPECT_NE(stream->file_offset, old_offset);
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), "BT /F1 12 Tf (page 1) Tj ET");
  // A path that cannot be opened fails and keeps everything.
  EXPECT_FALSE(parser->reload_file(vl_widestring(vl_widestring_view(u"/nonexistent/x.pdf")), false));
  // The reader was handed over in start_parse, so the test deletes the parser and does not touch
  // the reader.
  vl_delete(parser);
}

class document_caches : public vl_engine_test {
 protected:
  void TearDown() override {
    // The hooks are shared by the whole process, so they go back to their defaults before the base
    // class tears down.
    pdf_get_doc_hooks() = pdf_doc_hooks();
    vl_engine_test::TearDown();
  }
};

TEST_F(document_caches, fonts_and_images_are_cached_and_released_with_the_document) {
  static int made = 0, freed = 0;
  // Static counters can be used in the hooks without a capture, but they keep their values between
  // runs and need this reset.
  made = freed = 0;
  pdf_doc_hooks& h = pdf_get_doc_hooks();
  h.font_create_from_dict = [](pdf_document*, pdf_object_dictionary*) {
    ++made;
    // A heap int stands in for the font. The test never looks inside it, and the destroy hook
    // casts it back to the same type before deleting it.
    return reinterpret_cast<pdf_font*>(new int(1));
  };
  h.font_destroy = [](pdf_font* f) {
    ++freed;
    delete reinterpret_cast<int*>(f);
  };
  h.image_create = [](pdf_document*, pdf_object_stream*) {
    ++made;
    return reinterpret_cast<pdf_image*>(new int(2));
  };
  h.image_destroy = [](pdf_image* i) {
    ++freed;
    delete reinterpret_cast<int*>(i);
  };
  {
    builder b = simple_document();
    b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.stream_object(11, "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x");
    b.xref_table("/Root 1 0 R");
    opened o = open_bytes(b.file());
    ASSERT_EQ(o.code, 0);
    pdf_document* doc = o.doc();
    auto* font = pdf_object::get_dict(doc->get_indirect_object(10));
    pdf_font* f = doc->load_font(font);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(doc->load_font(font), f);
    // Null in gives null out, and the count below shows that the create hook did not run for it.
    EXPECT_EQ(doc->load_font(nullptr), nullptr);
    auto* image_stream = pdf_as_stream(doc->get_indirect_object(11));
    pdf_image* image = doc->load_image(image_stream);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(doc->load_image(image_stream), image);
    // Two creations, one font and one image, although each was asked for twice: the second request
    // was answered from the cache.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(freed, 0);
  }
  // The block above has ended and destroyed the opened document, which must release both cached
  // objects through the destroy hooks.
  EXPECT_EQ(freed, 2);
}

}  // namespace

// Object stream 10 holds objects with lower numbers (4 and 5), so its own
// entry comes after theirs; the stored text of object 3, just before it,
// still ends where 10 begins instead of running over it.
TEST_F(parser_open, stored_text_before_an_object_stream_ends_at_it) {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R /More 5 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
  // The first member with its space is 20 characters long, so object 5 starts at offset 20.
  const std::string header = "4 0 5 20 ";
  b.stream_object(10, "/Type /ObjStm /N 2 /First " + std::to_string(header.size()),
                  header + "<< /Name (first) >> [1 2 3]");
  // The returned position is where the cross-reference stream begins, which is also where the
  // stored text of object 10 has to end.
  const size_t xref_at = b.xref_stream(13, "/Root 1 0 R", {{4, {2, 10, 0}}, {5, {2, 10, 1}}});
  const std::string file = b.file();
  opened o = open_bytes(file);
  ASSERT_EQ(o.code, 0);
  ASSERT_EQ(o.parser->get_xref_entry_type(10), pdf_xref_object_stream);
  // Object 3 must stop at 10, and 10 must stop at the cross-reference stream. The members 4 and 5
  // lie between them by number but have no place of their own in the file.
  for (const auto& [number, end] : {std::pair{3, b.offset_of(10)}, std::pair{10, xref_at}}) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    o.parser->get_indirect_binary(uint32_t(number), bytes, size);
    ASSERT_NE(bytes, nullptr) << number;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size),
              file.substr(b.offset_of(number), end - b.offset_of(number)))
        << number;
    vl_free(bytes);
  }
}
