// Saves of unchanged and damaged sources: an incremental save without
// changes appends nothing; a source that needed the repair scan refuses an
// incremental save; a full save writes real stream lengths, drops repeated
// keys and lists objects up to the highest, so qpdf finds nothing to warn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace writertest;

namespace {

class writer_damaged_test : public vl_engine_test {};

pdf_object_dictionary* dict_at(pdf_document* doc, uint32_t objnum) {
  return pdf_as_dictionary(doc->get_indirect_object(objnum));
}

TEST_F(writer_damaged_test, incremental_save_without_changes_appends_nothing) {
  auto classic = twelve_objects();
  classic.xref_table("/Root 1 0 R /Info 5 0 R");
  auto streams = twelve_objects();
  streams.xref_stream(13, "/Root 1 0 R /Info 5 0 R");
  for (const std::string& source : {classic.file(), streams.file()}) {
    auto src = open_bytes(source);
    ASSERT_EQ(src.code, 0);
    (void)src.doc()->get_indirect_object(6);  // loaded, not changed
    pdf_creator writer(src.doc());
    vl_memory_streamwriter sink;
    writer.set_sink(&sink);
    ASSERT_EQ(writer.create(pdf_creator_incremental), 1);
    EXPECT_EQ(writer.get_error(), pdf_creator::save_error_none);
    const std::string out(reinterpret_cast<const char*>(sink.buffer.data), sink.buffer.size);
    EXPECT_EQ(out, source);
    EXPECT_EQ(out.find("xref\r\ntrailer"), std::string::npos);
    EXPECT_QPDF_CLEAN(out);
  }
}

TEST_F(writer_damaged_test, incremental_save_of_a_repaired_source_needs_a_full_save) {
  auto b = twelve_objects();
  b.object(13, "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> /ByteRange [0 0 0 0] >>");
  b.xref_table("/Root 1 0 R");
  const std::string whole = b.file();
  struct row {
    const char* name;
    std::string bytes;
  };
  const row rows[] = {
      // Cut before "startxref": a truncated signed file.
      {"truncated", whole.substr(0, whole.rfind("startxref"))},
      {"startxref off target", whole.substr(0, whole.rfind("startxref")) + "startxref\n12\n%%EOF\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto src = open_bytes(r.bytes);
    ASSERT_EQ(src.code, 0);
    ASSERT_TRUE(src.parser->used_repair_scan());
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict_at(src.doc(), 6), "Changed", 1));
    {
      pdf_creator writer(src.doc());
      vl_memory_streamwriter sink;
      writer.set_sink(&sink);
      EXPECT_EQ(writer.create(pdf_creator_incremental), 0);
      EXPECT_EQ(writer.get_error(), pdf_creator::save_error_needs_full_save);
      EXPECT_STREQ(writer.get_error_message(), "the document needs a full save");
      // Into a sink that already holds the source: nothing is appended.
      pdf_creator appender(src.doc());
      vl_memory_streamwriter holding;
      ASSERT_TRUE(holding.write(r.bytes.data(), static_cast<int32_t>(r.bytes.size())));
      appender.set_sink(&holding);
      EXPECT_EQ(appender.create(pdf_creator_incremental | pdf_creator_no_original), 0);
      EXPECT_EQ(appender.get_error(), pdf_creator::save_error_needs_full_save);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(holding.buffer.data), holding.buffer.size), r.bytes);
    }
    // A file target is left as it was.
    const std::string path = temp("repaired_target.pdf");
    pdftest::write_file(path, r.bytes);
    {
      pdf_creator writer(src.doc());
      EXPECT_EQ(writer.create_to_file(path.c_str(), pdf_creator_incremental), 0);
      EXPECT_EQ(writer.get_error(), pdf_creator::save_error_needs_full_save);
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), r.bytes);
    std::remove(path.c_str());
    // The full save works and keeps the change.
    auto full = save(src.doc(), 0);
    ASSERT_TRUE(full);
    EXPECT_QPDF_CLEAN(*full);
    auto again = open_bytes(*full);
    ASSERT_EQ(again.code, 0);
    EXPECT_FALSE(again.parser->used_repair_scan());
    EXPECT_EQ(pdf_object_dictionary::get_integer(dict_at(again.doc(), 6), "Changed"), 1);
  }
}

// qpdf's own findings on the damaged source, then none on our full save.
TEST_F(writer_damaged_test, full_save_mends_lengths_repeated_keys_and_size) {
  VL_REQUIRE_TOOL("qpdf");
  struct row {
    const char* name;
    std::string qpdf_finding;  // what qpdf --check says of the source
    std::string bytes;
    const char* size;  // the highest object number + 1
  };
  // Catalog 1, pages 2, page 3 and `more` objects from 4, a classic table.
  auto file = [](const std::string& catalog, const std::string& page, std::vector<std::string> more = {},
                 int size = -1) {
    pdftest::builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog + ">>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + page + ">>");
    for (size_t i = 0; i < more.size(); ++i) b.object(4 + static_cast<int>(i), more[i]);
    b.xref_table("/Root 1 0 R", size);
    return b.file();
  };
  const row rows[] = {
      {"wrong Length", "stream length",
       file("", "/Contents 4 0 R ", {"<< /Length 10 >>\nstream\n0 0 1 rg 20 20 100 100 re f\nendstream"}),
       "/Size 5"},
      {"repeated key", "duplicate", file("/PageMode /UseNone /PageMode /UseOutlines ", "/Rotate 0 /Rotate 90 "),
       "/Size 4"},
      {"inflated Size", "", file("", "", {}, 40), "/Size 4"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const check_result before = qpdf_check(r.bytes);
    if (!r.qpdf_finding.empty()) {
      EXPECT_NE(before.output.find(r.qpdf_finding), std::string::npos) << before.output;
    }
    auto src = open_bytes(r.bytes);
    ASSERT_EQ(src.code, 0);
    auto out = save(src.doc(), 0);
    ASSERT_TRUE(out);
    const check_result after = qpdf_check(*out);
    EXPECT_TRUE(after.ok) << after.output;
    // "Size" is the highest object number + 1.
    EXPECT_NE(last_trailer(*out).find(r.size), std::string::npos) << last_trailer(*out);
    auto again = open_bytes(*out);
    ASSERT_EQ(again.code, 0);
    if (std::string(r.name) == "repeated key") {
      // The later value stays, as when the source was read.
      EXPECT_EQ(pdf_object_dictionary::get_string(again.doc()->get_root(), "PageMode").c_str(),
                std::string("UseOutlines"));
      EXPECT_EQ(pdf_object_dictionary::get_integer(again.doc()->get_page(0), "Rotate"), 90);
      EXPECT_EQ(count_of(*out, "/PageMode"), 1);
    }
  }
}

}  // namespace
