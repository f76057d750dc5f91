// The size of a full save of a large file made of object streams and
// cross-reference streams: already-compressed streams keep their stored
// bytes and the non-stream objects go back into object streams, so the
// output is no larger than 1.1 x the input nor than qpdf's rewrite.
#include <gtest/gtest.h>

#include <string>

#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace writertest;

namespace {

class writer_size_test : public vl_engine_test {};

std::string deflated(const std::string& text) {
  uint8_t* packed = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(pdf_deflate_all(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                              &packed, &size));
  std::string out(reinterpret_cast<const char*>(packed), size);
  vl_free(packed);
  return out;
}

// `pages` pages, each with a compressed content stream, a font resource
// shared by all and an annotation of its own; written by our writer with
// object streams, as the input.
std::string generated_document(int pages) {
  pdftest::builder b("1.5");
  const int first_page = 10;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(first_page + 3 * i) + " 0 R ";
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  b.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    const int n = first_page + 3 * i;
    b.object(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                "/Contents " + std::to_string(n + 1) + " 0 R /Annots [" + std::to_string(n + 2) + " 0 R] >>");
    std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + " of the study) Tj ET\n";
    for (int k = 0; k < 20; ++k) text += "72 " + std::to_string(700 - 12 * k) + " m 540 " + std::to_string(700 - 12 * k) + " l S\n";
    const std::string data = deflated(text);
    b.object(n + 1, "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
                        "\nendstream");
    b.object(n + 2, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Visit " + std::to_string(i) +
                        ") /P " + std::to_string(n) + " 0 R >>");
  }
  b.xref_table("/Root 1 0 R");
  auto src = open_bytes(b.file());
  EXPECT_EQ(src.code, 0);
  auto packed = save(src.doc(), pdf_creator_object_streams);
  EXPECT_TRUE(packed);
  return packed.value_or("");
}

}  // namespace

TEST_F(writer_size_test, full_save_of_an_object_stream_file_keeps_its_size) {
  const std::string input = generated_document(2000);
  ASSERT_GT(input.size(), 100000u);
  ASSERT_NE(input.find("/Type /ObjStm"), std::string::npos);
  auto src = open_bytes(input);
  ASSERT_EQ(src.code, 0);
  ASSERT_EQ(src.doc()->get_page_count(), 2000);
  auto out = save(src.doc(), 0);
  ASSERT_TRUE(out);
  EXPECT_LE(out->size(), input.size() * 11 / 10) << "input " << input.size();
  EXPECT_NE(out->find("/Type /ObjStm"), std::string::npos);
  auto again = open_bytes(*out);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(again.doc()->get_page_count(), 2000);

  VL_REQUIRE_TOOL("qpdf");
  const std::string in_path = temp("size_in.pdf"), qpdf_path = temp("size_qpdf.pdf");
  pdftest::write_file(in_path, input);
  ASSERT_TRUE(run("qpdf '" + in_path + "' '" + qpdf_path + "' >/dev/null 2>&1; test -s '" + qpdf_path + "'"));
  std::ifstream q(qpdf_path, std::ios::binary | std::ios::ate);
  const auto qpdf_size = static_cast<size_t>(q.tellg());
  std::remove(in_path.c_str());
  std::remove(qpdf_path.c_str());
  EXPECT_LE(out->size(), qpdf_size) << "qpdf wrote " << qpdf_size << ", input " << input.size();
  EXPECT_QPDF_CLEAN(*out);
}

// The object table and the writer's maps grow with the document and keep
// their keys in an order of their own: a save after the objects were loaded
// from the first to the last writes the same bytes as a save after they
// were loaded from the last to the first, with and without object streams.
TEST_F(writer_size_test, the_bytes_written_do_not_depend_on_the_order_the_maps_were_filled_in) {
  const std::string input = generated_document(2000);
  for (const uint32_t flags : {0u, static_cast<uint32_t>(pdf_creator_object_streams)}) {
    SCOPED_TRACE(flags);
    std::optional<std::string> outputs[2];
    for (int descending = 0; descending < 2; ++descending) {
      auto source = open_bytes(input);
      ASSERT_EQ(source.code, 0);
      const uint32_t last = source.doc()->get_last_objnum();
      ASSERT_GT(last, 6000u);
      for (uint32_t i = 1; i <= last; ++i) (void)source.doc()->get_indirect_object(descending ? last + 1 - i : i);
      outputs[descending] = save(source.doc(), flags);
      ASSERT_TRUE(outputs[descending]);
    }
    EXPECT_EQ(outputs[0]->size(), outputs[1]->size());
    EXPECT_TRUE(*outputs[0] == *outputs[1]) << "the two saves differ";
  }
}
