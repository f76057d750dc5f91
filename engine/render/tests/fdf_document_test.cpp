/*
 * Feeds small FDF texts to the parser and checks the objects, root and written bytes that result,
 * then exchanges files with pdftk as an outside check. Text goes in through a reader that
 * parse_file takes over, and comes back as plain strings made from engine buffers or single
 * objects. The fixture notes how many engine blocks are live after set-up, so a test that asks for
 * leaks must first destroy its documents and let its buffers go out of scope. The out-of-memory
 * tests share the allocator's fail_after limit and switch it off again straight after the call
 * under test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_fdf_document.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// A reader in engine memory over a copy of text, as parse_file takes over.
vli_stream_reader* reader_of(const std::string& text) {
  // The extra byte keeps the request above zero for an empty text, which the table does parse. The
  // reader is still told the true size, so that byte is never part of the input.
  auto* bytes = static_cast<uint8_t*>(vl_alloc(text.size() + 1));
  if (!bytes) return nullptr;
  std::memcpy(bytes, text.data(), text.size());
  // The block must go when the reader goes, since the tests have no pointer left to free it and
  // leaked() would count it.
  return vl_new<vl_memory_streamreader>(bytes, static_cast<int32_t>(text.size()), true);
}

std::string text_of(const vl_binary_buf& buffer) {
  // The length comes from the buffer, not from a terminator, so stream data with zero bytes would
  // compare in full.
  return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

// Lets tests compare whole objects as text. The writer puts a space before a number, so the
// integer 42 reads as " 42" in the expected values.
std::string object_text(const pdf_object* object) {
  vl_binary_buf buffer;
  pdf_write_object_text(buffer, object);
  return text_of(buffer);
}

// There is no cross-reference table, so the parser has to find object 1 and the trailer from the
// text itself.
const std::string kMinimal =
    "%FDF-1.2\n1 0 obj\n<</FDF <</Fields []>>>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n";

class fdf_document_test : public vl_counted_engine_test {
 protected:
  void SetUp() override {
    vl_counted_engine_test::SetUp();
    // Must follow the base SetUp: taken earlier, the blocks of the engine context would later
    // count as leaked.
    baseline = memory->live_blocks;  // what the context itself holds
  }
  // Counts engine blocks, not bytes, and includes those of any document or buffer still alive in
  // the calling test.
  long leaked() const { return memory->live_blocks - baseline; }
  long baseline = 0;
};

TEST_F(fdf_document_test, minimal_file_parses_with_object_one_as_root) {
  pdf_fdf_document* doc = pdf_fdf_document::parse_file(reader_of(kMinimal));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->get_object_count(), 1);
  ASSERT_NE(doc->root, nullptr);
  EXPECT_EQ(doc->get_root_objnum(), 1u);
  // Pointer equality, not equal content: root is the registered object itself, so destroying the
  // document must release it once only.
  EXPECT_EQ(static_cast<pdf_object*>(doc->root), doc->get_registered_object(1));
  // Building the dictionary while parsing must not leave it marked as changed.
  EXPECT_EQ(doc->root->modified, 0);
  pdf_object_dictionary* fdf = pdf_object_dictionary::get_dict(doc->root, "FDF");
  ASSERT_NE(fdf, nullptr);
  pdf_object_array* fields = pdf_object_dictionary::get_array(fdf, "Fields");
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(pdf_object_array::get_count(fields), 0);
  pdf_fdf_document::destroy(doc);
  EXPECT_EQ(leaked(), 0);
}

// One row of the table: a complete FDF text and what parsing it must give. The fields objects and
// object_2 are looked at only when parses is true.
struct parse_case {
  const char* name;
  std::string text;
  bool parses;
  int32_t objects;       // registered objects when it parses
  const char* object_2;  // expected text of object 2 ("" when absent)
};

// Each row runs as a test of its own with a fresh fixture and baseline, so a leak is charged to
// the row that caused it.
class fdf_parse_table : public fdf_document_test, public ::testing::WithParamInterface<parse_case> {};

TEST_P(fdf_parse_table, reads_objects_and_root_as_the_file_gives_them) {
  const parse_case& c = GetParam();
  pdf_fdf_document* doc = pdf_fdf_document::parse_file(reader_of(c.text));
  if (!c.parses) {
    EXPECT_EQ(doc, nullptr);
  } else {
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->get_object_count(), c.objects);
    pdf_object* second = doc->get_registered_object(2);
    // Tests the first character: an empty expected text means that object 2 must not be registered
    // at all.
    if (*c.object_2) {
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(object_text(second), c.object_2);
    } else {
      EXPECT_EQ(second, nullptr);
    }
    pdf_fdf_document::destroy(doc);
  }
  // On failure the reader is released too: nothing stays behind.
  EXPECT_EQ(leaked(), 0);
}

// The object count is of distinct registered numbers: the first row has three object blocks but
// expects 2, since the later block numbered 2 takes the place of the earlier. The overflow row
// uses 99999999999, well above 4294967295, the largest 32-bit number. The lambda turns the row's
// name into the test's suffix, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, fdf_parse_table,
    ::testing::Values(
        parse_case{"later_object_replaces_earlier",
                   "%FDF-1.2\n1 0 obj\n<<>>\nendobj\n2 0 obj\n(old)\nendobj\n2 0 obj\n(new)\nendobj\n"
                   "trailer\n<</Root 1 0 R>>\n",
                   true, 2, "(new)"},
        parse_case{"object_zero_read_not_registered",
                   "%FDF-1.2\n0 0 obj\n(zero)\nendobj\n1 0 obj\n<<>>\nendobj\ntrailer\n<</Root 1 0 R>>\n",
                   true, 1, ""},
        parse_case{"generation_other_than_zero_accepted",
                   "%FDF-1.2\n1 0 obj\n<<>>\nendobj\n2 7 obj\n42\nendobj\ntrailer\n<</Root 1 0 R>>\n", true,
                   2, " 42"},
        parse_case{
            "root_as_stream_dictionary",
            "%FDF-1.2\n1 0 obj\n<</Length 3>>stream\nabc\nendstream\nendobj\ntrailer\n<</Root 1 0 R>>\n",
            true, 1, ""},
        parse_case{"no_trailer", "%FDF-1.2\n1 0 obj\n<<>>\nendobj\n", false, 0, ""},
        parse_case{"trailer_not_a_dictionary", "%FDF-1.2\n1 0 obj\n<<>>\nendobj\ntrailer\n[1 0 R]\n", false,
                   0, ""},
        parse_case{"root_not_a_dictionary", "%FDF-1.2\n1 0 obj\n(text)\nendobj\ntrailer\n<</Root 1 0 R>>\n",
                   false, 0, ""},
        parse_case{"root_missing_object", "%FDF-1.2\n1 0 obj\n<<>>\nendobj\ntrailer\n<</Root 9 0 R>>\n",
                   false, 0, ""},
        parse_case{"missing_endobj_stops_before_trailer",
                   "%FDF-1.2\n1 0 obj\n<<>>\n2 0 obj\n<<>>\nendobj\ntrailer\n<</Root 1 0 R>>\n", false, 0,
                   ""},
        parse_case{"missing_obj_keyword", "%FDF-1.2\n1 0 <<>>\nendobj\ntrailer\n<</Root 1 0 R>>\n", false, 0,
                   ""},
        parse_case{"negative_object_number", "%FDF-1.2\n-1 0 obj\n<<>>\nendobj\ntrailer\n<</Root 1 0 R>>\n",
                   false, 0, ""},
        parse_case{"overflowing_object_number",
                   "%FDF-1.2\n99999999999 0 obj\n<<>>\nendobj\ntrailer\n<</Root 99999999999 0 R>>\n", false,
                   0, ""},
        parse_case{"fractional_object_number",
                   "%FDF-1.2\n1.5 0 obj\n<<>>\nendobj\ntrailer\n<</Root 1 0 R>>\n", false, 0, ""},
        parse_case{"empty_file", "", false, 0, ""},
        parse_case{"truncated_object", "%FDF-1.2\n1 0 obj\n<</FDF <</Fields [", false, 0, ""}),
    [](const ::testing::TestParamInfo<parse_case>& info) { return std::string(info.param.name); });

TEST_F(fdf_document_test, null_reader_gives_null) {
  EXPECT_EQ(pdf_fdf_document::parse_file(nullptr), nullptr);
}

// The trailer holds the root dictionary itself instead of a reference, so the document has to keep
// it after the trailer is gone. Object 1 is a plain string here, which makes 2 the next free
// number for the root.
TEST_F(fdf_document_test, direct_root_dictionary_outlives_the_trailer) {
  pdf_fdf_document* doc = pdf_fdf_document::parse_file(
      reader_of("%FDF-1.2\n1 0 obj\n(x)\nendobj\ntrailer\n<</Root <</FDF <</F (a.pdf)>>>>>>\n%%EOF\n"));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->root, nullptr);
  // The root is now a registered object of its own (read under ASan: no use after free).
  EXPECT_EQ(doc->get_root_objnum(), 2u);
  EXPECT_EQ(static_cast<pdf_object*>(doc->root), doc->get_registered_object(2));
  pdf_object_dictionary* fdf = pdf_object_dictionary::get_dict(doc->root, "FDF");
  EXPECT_EQ(std::string(pdf_object_dictionary::get_string(fdf, "F").c_str()), "a.pdf");
  {
    // The inner block ends the buffer's life before leaked() is asked; otherwise its memory would
    // be counted.
    vl_binary_buf out;
    ASSERT_TRUE(doc->write_buf(out));
    // The root that had no number in the input is written as a normal object, and the trailer now
    // refers to it by that number.
    EXPECT_NE(text_of(out).find("2 0 obj\r\n"), std::string::npos);
    EXPECT_NE(text_of(out).find("<</Root 2 0 R>>"), std::string::npos);
  }
  pdf_fdf_document::destroy(doc);
  EXPECT_EQ(leaked(), 0);
}

// The export path: a root dictionary registered as object 1 with an "FDF"
// dictionary for the form data.
pdf_fdf_document* new_export_document() {
  auto* doc = vl_new<pdf_fdf_document>();
  if (!doc) return nullptr;
  auto* root = vl_new<pdf_object_dictionary>();
  auto* fdf = vl_new<pdf_object_dictionary>();
  // The order matters: the root is registered first and, in a new document, must get number 1,
  // which the layout tests expect. Only then is the form data dictionary attached to it.
  if (!root || !fdf || doc->add_indirect_object(root) != 1 ||
      !pdf_object_dictionary::set_at(root, "FDF", fdf)) {
    ADD_FAILURE() << "export document";
    // The document is returned with root not set, so the caller can still destroy it; the test has
    // already been marked as failed.
    return doc;
  }
  doc->root = root;
  return doc;
}

TEST_F(fdf_document_test, export_document_is_written_in_the_fixed_layout) {
  pdf_fdf_document* doc = new_export_document();
  ASSERT_NE(doc, nullptr);
  pdf_object_dictionary* fdf = pdf_object_dictionary::get_dict(doc->root, "FDF");
  ASSERT_TRUE(pdf_object_dictionary::set_at_string(fdf, "F", vl_bytestring("form.pdf"), false));
  // Taken after "F" is set, so the expected file below holds the dictionary's final content.
  const std::string root_text = object_text(doc->root);
  vl_binary_buf out;
  // Bytes already in the buffer must survive: write_buf appends and does not start the buffer
  // afresh.
  ASSERT_TRUE(out.append_bytes("keep", 4));
  ASSERT_TRUE(doc->write_buf(out));
  // The comparison is byte for byte, so the CR LF line ends and the empty line before the trailer
  // are part of what is fixed.
  EXPECT_EQ(text_of(out), "keep%FDF-1.2\r\n1 0 obj\r\n" + root_text +
                              "\r\nendobj\r\n\r\ntrailer\r\n<</Root 1 0 R>>\r\n%%EOF\r\n");
  pdf_fdf_document::destroy(doc);
}

TEST_F(fdf_document_test, objects_are_written_in_ascending_order_with_generation_zero) {
  std::string text = "%FDF-1.2\n";
  // Numbers far apart and out of order land in the map's buckets in another order.
  for (int n : {2000, 5, 1013, 1, 3000, 2}) {
    // Each object but the first holds its own number as its value, so objects that change places
    // would show. Object 1 must be a dictionary because it is the root. The input generation is 3
    // throughout, to prove that it is not carried over.
    text += std::to_string(n) + " 3 obj\n" + (n == 1 ? "<</FDF <<>>>>" : std::to_string(n)) + "\nendobj\n";
  }
  text += "trailer\n<</Root 1 0 R>>\n";
  pdf_fdf_document* doc = pdf_fdf_document::parse_file(reader_of(text));
  ASSERT_NE(doc, nullptr);
  vl_binary_buf out;
  ASSERT_TRUE(doc->write_buf(out));
  const std::string written = text_of(out);
  size_t last = 0;
  // Walks the numbers in ascending order and requires that the offsets never go back. The line
  // break in the search text keeps a short number from matching the tail of a longer one.
  for (int n : {1, 2, 5, 1013, 2000, 3000}) {
    const size_t at = written.find("\r\n" + std::to_string(n) + " 0 obj\r\n");
    const size_t first = written.rfind("%FDF-1.2\r\n" + std::to_string(n) + " 0 obj\r\n", 0);
    const size_t found = at != std::string::npos ? at : first;
    ASSERT_NE(found, std::string::npos) << n;
    EXPECT_GE(found, last) << n;
    last = found;
  }
  EXPECT_EQ(written.find(" 3 obj"), std::string::npos);
  EXPECT_EQ(written.find("xref"), std::string::npos);
  // Our own parser reads the output back to the same objects.
  pdf_fdf_document* again = pdf_fdf_document::parse_file(reader_of(written));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->get_object_count(), 6);
  // Both documents must still be alive here, as the same object is turned into text from each.
  EXPECT_EQ(object_text(again->get_registered_object(1013)), object_text(doc->get_registered_object(1013)));
  pdf_fdf_document::destroy(again);
  pdf_fdf_document::destroy(doc);
}

TEST_F(fdf_document_test, stream_objects_are_written_with_their_data) {
  pdf_fdf_document* doc = pdf_fdf_document::parse_file(reader_of(
      "%FDF-1.2\n1 0 obj\n<</FDF <<>>>>\nendobj\n2 0 obj\n<</Length 5>>stream\nhello\nendstream\nendobj\n"
      "trailer\n<</Root 1 0 R>>\n"));
  ASSERT_NE(doc, nullptr);
  vl_binary_buf out;
  ASSERT_TRUE(doc->write_buf(out));
  // The input used bare line feeds; the output has CR LF around the data. The five bytes of
  // "hello" stay as they were.
  EXPECT_NE(text_of(out).find("stream\r\nhello\r\nendstream\r\nendobj\r\n"), std::string::npos);
  pdf_fdf_document::destroy(doc);
}

TEST_F(fdf_document_test, without_root_nothing_is_written) {
  auto* doc = vl_new<pdf_fdf_document>();
  ASSERT_NE(doc, nullptr);
  // One object is registered so that the missing root is the only reason for writing nothing.
  ASSERT_NE(doc->add_indirect_object(vl_new<pdf_object_dictionary>()), 0u);
  vl_binary_buf out;
  EXPECT_FALSE(doc->write_buf(out));
  EXPECT_EQ(out.size, 0u);
  vl_memory_streamwriter writer;
  // The two writers answer differently without a root: write_buf gives false, write_to_stream
  // gives true and leaves the stream at size 0.
  EXPECT_TRUE(doc->write_to_stream(&writer));  // an empty block, as written
  EXPECT_EQ(writer.get_size(), 0);
  pdf_fdf_document::destroy(doc);
}

TEST_F(fdf_document_test, write_buf_out_of_memory_leaves_buffer_unchanged) {
  for (long fail = 0; fail < 40; ++fail) {
    pdf_fdf_document* doc = new_export_document();
    ASSERT_NE(doc, nullptr);
    vl_binary_buf out;
    ASSERT_TRUE(out.append_bytes("x", 1));
    // The limit is a point in the running total of allocations, so the current total is added:
    // with 120 made so far and fail at 3, it becomes 123. Setting it after the document is built
    // makes the failure hit write_buf alone.
    memory->fail_after = memory->allocations + fail;
    const bool ok = doc->write_buf(out);
    memory->fail_after = -1;
    // Both results are accepted, as a high limit may never be reached. What counts is all or
    // nothing: a failed write leaves just the "x", a successful one puts the file after it.
    if (!ok) {
      EXPECT_EQ(text_of(out), "x") << fail;
    } else {
      EXPECT_EQ(text_of(out).rfind("x%FDF-1.2\r\n", 0), 0u) << fail;
    }
    pdf_fdf_document::destroy(doc);
  }
}

// A writer whose write or flush fails on request.
class failing_writer final : public vli_stream_writer {
 public:
  bool fail_write = false;
  bool fail_flush = false;
  int flushes = 0;
  std::string data;
  // Does nothing because the test keeps the writer on the stack.
  void destroy(uint32_t) override {}
  int32_t get_size() override { return static_cast<int32_t>(data.size()); }
  int32_t get_position() override { return static_cast<int32_t>(data.size()); }
  // Moving the position and writing at an offset are both refused, so the successful case also
  // shows that write_to_stream gets by with plain sequential writes.
  bool set_position(int32_t) override { return false; }
  bool write(const void* bytes, int32_t n) override {
    // Refuses before storing, so a failed write leaves data empty.
    if (fail_write) return false;
    data.append(static_cast<const char*>(bytes), static_cast<size_t>(n));
    return true;
  }
  bool write_block(int32_t, const void*, int32_t) override { return false; }
  int32_t flush() override {
    // Counted before the result is chosen, so a flush that fails is counted as well.
    ++flushes;
    return fail_flush ? -1 : 0;
  }
};

TEST_F(fdf_document_test, write_to_stream_reports_write_and_flush_failures) {
  pdf_fdf_document* doc = new_export_document();
  ASSERT_NE(doc, nullptr);
  vl_binary_buf expected;
  ASSERT_TRUE(doc->write_buf(expected));
  // A failed write must not be followed by a flush, hence 0 flushes in the second case. A failed
  // flush comes after a complete write, so the third case still finds all the data but reports
  // false.
  struct {
    bool fail_write, fail_flush, result;
    int flushes;
  } cases[] = {{false, false, true, 1}, {true, false, false, 0}, {false, true, false, 1}};
  for (const auto& c : cases) {
    failing_writer writer;
    writer.fail_write = c.fail_write;
    writer.fail_flush = c.fail_flush;
    EXPECT_EQ(doc->write_to_stream(&writer), c.result);
    EXPECT_EQ(writer.flushes, c.flushes);
    if (!c.fail_write) {
      EXPECT_EQ(writer.data, text_of(expected));
    }
  }
  EXPECT_FALSE(doc->write_to_stream(nullptr));
  pdf_fdf_document::destroy(doc);
}

TEST_F(fdf_document_test, parse_survives_allocation_failures) {
  const std::string text =
      "%FDF-1.2\n1 0 obj\n<</FDF <</Fields [<</T (a)/V (1)>> <</T (b)/V /Off>>]>>>>\nendobj\n"
      "trailer\n<</Root 1 0 R>>\n";
  for (long fail = 0; fail < 80; ++fail) {
    // A new reader is needed in each round because parse_file takes over the one it is given,
    // whether it succeeds or not.
    vli_stream_reader* reader = reader_of(text);
    ASSERT_NE(reader, nullptr);
    memory->fail_after = memory->allocations + fail;
    pdf_fdf_document* doc = pdf_fdf_document::parse_file(reader);
    memory->fail_after = -1;
    // The document may be null or complete, depending on where the failure fell. Neither result is
    // checked; the only demand is that no block stays behind.
    pdf_fdf_document::destroy(doc);
    EXPECT_EQ(leaked(), 0) << fail;
  }
}

// A one-page form with two text fields, written as test text.
std::string form_pdf() {
  // The position gives the object number: entry 0 is object 1, so "4 0 R" and "5 0 R" mean the
  // last two entries, the text fields.
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 10 100 30] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (site) /Rect [10 50 100 70] /P 3 0 R >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Must be noted before the object is appended, since the table needs the offset of its first
    // byte.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // One more entry than there are objects: number 0 is the head of the free list, so five objects
  // give a size of 6.
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // A table entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
    // space and a line feed. Readers find entries by that fixed width.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Returns what the command printed. The exit status is dropped and a command that can't be started
// gives an empty string, so callers judge by the text; error output is included only if the
// command redirects it.
std::string run_tool(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[512];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);
  return output;
}

// A file that can't be opened gives an empty string, which the pdftk test takes as failure.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Outside oracle: pdftk fills a form from our FDF, and our parser reads the
// FDF pdftk generates.
TEST_F(fdf_document_test, pdftk_fills_from_our_output_and_we_read_its_output) {
  VL_REQUIRE_TOOL("pdftk");
  // This has to be a writable array, because mkdtemp replaces the X characters in place with the
  // name it chose.
  char dir_template[] = "/tmp/fdf_oracle_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  { std::ofstream(dir + "/form.pdf", std::ios::binary) << form_pdf(); }
  pdf_fdf_document* doc = new_export_document();
  ASSERT_NE(doc, nullptr);
  pdf_object_dictionary* fdf = pdf_object_dictionary::get_dict(doc->root, "FDF");
  pdf_object_array* fields = pdf_new_array();
  // The array is attached while still empty and filled afterwards through the same pointer, so the
  // dictionary must hold this very array.
  ASSERT_TRUE(pdf_object_dictionary::set_at(fdf, "Fields", fields));
  const char* values[2][2] = {{"name", "Alice Example"}, {"site", "Site 42"}};
  for (const auto& v : values) {
    pdf_object_dictionary* field = pdf_new_dictionary();
    ASSERT_TRUE(pdf_object_dictionary::set_at_string(field, "T", vl_bytestring(v[0]), false));
    ASSERT_TRUE(pdf_object_dictionary::set_at_string(field, "V", vl_bytestring(v[1]), false));
    ASSERT_TRUE(pdf_object_array::add(fields, field, nullptr));
  }
  vl_binary_buf out;
  ASSERT_TRUE(doc->write_buf(out));
  { std::ofstream(dir + "/out.fdf", std::ios::binary) << text_of(out); }
  pdf_fdf_document::destroy(doc);
  // The second command runs only if the filling succeeded. Error output is merged in, so that a
  // failed check can show what pdftk complained about.
  const std::string dump =
      run_tool("pdftk '" + dir + "/form.pdf' fill_form '" + dir + "/out.fdf' output '" + dir +
               "/filled.pdf' 2>&1 && pdftk '" + dir + "/filled.pdf' dump_data_fields_utf8 2>&1");
  EXPECT_NE(dump.find("FieldValue: Alice Example"), std::string::npos) << dump;
  EXPECT_NE(dump.find("FieldValue: Site 42"), std::string::npos) << dump;

  (void)run_tool("pdftk '" + dir + "/filled.pdf' generate_fdf output '" + dir + "/x.fdf' 2>&1");
  const std::string generated = read_file(dir + "/x.fdf");
  ASSERT_FALSE(generated.empty());
  pdf_fdf_document* parsed = pdf_fdf_document::parse_file(reader_of(generated));
  ASSERT_NE(parsed, nullptr) << generated;
  pdf_object_array* named =
      pdf_object_dictionary::get_array(pdf_object_dictionary::get_dict(parsed->root, "FDF"), "Fields");
  ASSERT_NE(named, nullptr);
  // Each name gets a semicolon after it, so the checks below match up to the end of a name and do
  // not depend on the order in which pdftk lists the fields.
  std::string names;
  for (int32_t i = 0; i < pdf_object_array::get_count(named); ++i) {
    names +=
        std::string(pdf_object_dictionary::get_string(pdf_object_array::get_dict(named, i), "T").c_str()) +
        ";";
  }
  EXPECT_NE(names.find("name;"), std::string::npos) << names;
  EXPECT_NE(names.find("site;"), std::string::npos) << names;
  pdf_fdf_document::destroy(parsed);
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
