// Against outside tools: files rewritten by qpdf (object streams,
// linearized, encrypted) and damaged copies of them must give the page
// count, boxes and rotation that pdfinfo reports, and the stream data that
// qpdf decrypts. Skipped when the tools are not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>

#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_securityhandler.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

class parser_oracle : public vl_engine_test {
 protected:
  // The tool checks sit in SetUp so that a skip there also keeps the test body from running.
  void SetUp() override {
    vl_engine_test::SetUp();
    VL_REQUIRE_TOOL("qpdf");
    VL_REQUIRE_TOOL("pdfinfo");
  }
};

// Pages with varied boxes and rotations, some inherited, in a two-level tree.
std::string varied_document() {
  builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Both attributes here are defaults for the whole tree. Object 8 takes its box from this node,
  // object 5 its rotation of 90.
  b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 612 792] /Rotate 90 >>");
  // Replaces the inherited box but not the rotation, so object 5 ends up with 300 by 400 turned by
  // 90, its two values coming from different levels.
  b.object(3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 /MediaBox [0 0 300 400] >>");
  b.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 2 >>");
  b.object(5, "<< /Type /Page /Parent 3 0 R /Contents 10 0 R >>");
  // An explicit rotation of 0 must win over the inherited 90 and not be taken for a missing entry.
  b.object(6, "<< /Type /Page /Parent 3 0 R /Rotate 0 /CropBox [10 10 200 300] /Contents 11 0 R >>");
  b.object(7, "<< /Type /Page /Parent 3 0 R /Rotate 270 /MediaBox [0 0 500 500] /Contents 12 0 R >>");
  b.object(8, "<< /Type /Page /Parent 4 0 R /Rotate 180 /Contents 10 0 R >>");
  // A negative angle has to be normalised: -90 is the same turn as 270. The box also starts away
  // from the origin.
  b.object(9, "<< /Type /Page /Parent 4 0 R /Rotate -90 /MediaBox [50 50 250 150] /Contents 11 0 R >>");
  for (int n = 10; n <= 12; ++n) {
    // The object number goes into the drawing, 100 to 120, so the three streams differ and a
    // mix-up between them would show.
    std::string content = "q 1 0 0 RG 10 10 m 100 " + std::to_string(n * 10) + " l S Q";
    b.stream_object(n, "", content);
  }
  b.object(13, "<< /Title (Oracle) >>");
  b.xref_table("/Root 1 0 R /Info 13 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]");
  return b.file();
}

// What pdfinfo reports for one page: boxes in the order left, bottom, right, top, and the rotation
// in degrees.
struct page_facts {
  float media[4];
  float crop[4];
  int rotation;
};

std::vector<page_facts> pdfinfo_facts(const std::string& path, int count) {
  // The elements start out zeroed, so a page that pdfinfo does not list shows up as a mismatch and
  // not as random numbers.
  std::vector<page_facts> facts(static_cast<size_t>(count));
  // The path stands in single quotes for the shell and so must not contain one itself.
  auto out = run("pdfinfo -box -f 1 -l " + std::to_string(count) + " '" + path + "' 2>/dev/null");
  if (!out) return {};
  std::istringstream lines(*out);
  std::string line;
  while (std::getline(lines, line)) {
    int page = 0;
    char kind[16] = {};
    float v[4];
    int rotation = 0;
    // Box lines give six values. A rotation line also matches at first, with "rot" as the kind,
    // but runs out of numbers early and so falls through to the second pattern. The width of 15
    // leaves room for the terminator in kind.
    if (std::sscanf(line.c_str(), "Page %d %15[A-Za-z]: %f %f %f %f", &page, kind, &v[0], &v[1], &v[2], &v[3]) == 6 &&
        page >= 1 && page <= count) {
      // Pages count from 1 in the output and from 0 in the vector. Other boxes, such as the trim
      // box, give null and are dropped.
      float* into = std::string(kind) == "MediaBox" ? facts[size_t(page - 1)].media
                    : std::string(kind) == "CropBox" ? facts[size_t(page - 1)].crop
                                                     : nullptr;
      if (into) std::copy(v, v + 4, into);
    } else if (std::sscanf(line.c_str(), "Page %d rot: %d", &page, &rotation) == 2 && page >= 1 && page <= count) {
      facts[size_t(page - 1)].rotation = rotation;
    }
  }
  return facts;
}

// Returns -1 both when the tool fails and when its output has no page count, which callers take to
// mean that the file is unreadable.
int pdfinfo_pages(const std::string& path) {
  auto out = run("pdfinfo '" + path + "' 2>/dev/null");
  if (!out) return -1;
  size_t at = out->find("Pages:");
  // Skips the six characters of "Pages:"; atoi passes over the blanks that follow.
  return at == std::string::npos ? -1 : std::atoi(out->c_str() + at + 6);
}

// Opens the file with the parser and compares it page by page with pdfinfo. A failing ASSERT
// leaves just this function, so the calling test goes on with its next file.
void expect_same_pages(const std::string& path, const std::string& label) {
  const std::string bytes = read_file(path);
  const int count = pdfinfo_pages(path);
  opened o = open_bytes(bytes);
  if (count < 0) {
    // Poppler could not read it either; ours must fail cleanly or open.
    if (o.code == 0) {
      ASSERT_NE(o.doc(), nullptr) << label;
      EXPECT_GE(o.doc()->get_page_count(), 0) << label;
    }
    return;
  }
  ASSERT_EQ(o.code, 0) << label;
  ASSERT_EQ(o.doc()->get_page_count(), count) << label;
  std::vector<page_facts> facts = pdfinfo_facts(path, count);
  ASSERT_EQ(int(facts.size()), count) << label;
  for (int i = 0; i < count; ++i) {
    pdf_page page;
    page.load(o.doc(), o.doc()->get_page(i));
    ASSERT_NE(page.dictionary, nullptr) << label << " page " << i;
    // The page keeps its rotation in quarter turns, so 3 stands for 270 degrees.
    EXPECT_EQ(page.rotation * 90, facts[size_t(i)].rotation) << label << " page " << i;
    // The box may come from a parent node, so it is looked up as a page attribute and not in the
    // page's own dictionary. Normalising puts the corners in the order that the comparison
    // expects.
    vl_float_rect media = pdf_object_array::get_rect(pdf_as_array(page.get_page_attr("MediaBox")));
    media.normalize();
    // The tolerance is there because pdfinfo prints its numbers with two decimals.
    EXPECT_NEAR(media.left, facts[size_t(i)].media[0], 0.01) << label << " page " << i;
    EXPECT_NEAR(media.bottom, facts[size_t(i)].media[1], 0.01) << label << " page " << i;
    EXPECT_NEAR(media.right, facts[size_t(i)].media[2], 0.01) << label << " page " << i;
    EXPECT_NEAR(media.top, facts[size_t(i)].media[3], 0.01) << label << " page " << i;
    // The page's working box is held against the crop box. For a page without one pdfinfo repeats
    // the media box, and ours must fall back in the same way.
    EXPECT_NEAR(page.box.left, facts[size_t(i)].crop[0], 0.01) << label << " page " << i;
    EXPECT_NEAR(page.box.bottom, facts[size_t(i)].crop[1], 0.01) << label << " page " << i;
    EXPECT_NEAR(page.box.right, facts[size_t(i)].crop[2], 0.01) << label << " page " << i;
    EXPECT_NEAR(page.box.top, facts[size_t(i)].crop[3], 0.01) << label << " page " << i;
  }
}

TEST_F(parser_oracle, rewritten_and_damaged_files_match_pdfinfo) {
  const std::string source = temp_path("varied.pdf");
  write_file(source, varied_document());
  // Checks the fixture first, so that a mistake in it is not taken for a parser failure.
  ASSERT_TRUE(run("qpdf --check '" + source + "' >/dev/null 2>&1").has_value()) << "our fixture is not valid";
  expect_same_pages(source, "plain");
  struct variant {
    std::string name, options;
  };
  for (const variant& v : {variant{"objstm", "--object-streams=generate"}, variant{"linear", "--linearize"},
                           variant{"linear_objstm", "--linearize --object-streams=generate"}}) {
    const std::string path = temp_path(v.name + ".pdf");
    ASSERT_TRUE(run("qpdf " + v.options + " '" + source + "' '" + path + "' 2>&1").has_value()) << v.name;
    expect_same_pages(path, v.name);
    const std::string good = read_file(path);
    opened check = open_bytes(good);
    ASSERT_EQ(check.code, 0) << v.name;
    // The stored offset counts from the header. Adding the header offset turns it into an index
    // into the file's bytes.
    const int32_t xref_at = check.parser->get_last_xref_offset() + check.parser->get_header_offset();

    // Damaged three ways.
    std::string overwritten = good;
    // Destroys the first 40 bytes of the newest cross-reference section, while startxref still
    // points there.
    for (size_t i = size_t(xref_at); i < size_t(xref_at) + 40 && i < good.size(); ++i) overwritten[i] = 'X';
    std::string no_startxref = good;
    size_t sx = no_startxref.rfind("startxref");
    // Nine blanks replace the nine letters, so no byte moves and the offsets in the file stay
    // right.
    no_startxref.replace(sx, 9, "         ");
    // Cuts 25 bytes into the section, so whatever followed it, the final startxref included, is
    // lost.
    std::string truncated = good.substr(0, size_t(xref_at) + 25);
    for (auto [label, bytes] : {std::pair{"overwritten", overwritten}, {"no_startxref", no_startxref},
                                {"truncated", truncated}}) {
      const std::string damaged = temp_path(v.name + "_" + label + ".pdf");
      write_file(damaged, bytes);
      expect_same_pages(damaged, v.name + "_" + label);
    }
  }
}

// Every stream of an encrypted file decrypts to what qpdf gives.
void expect_streams_match(const std::string& path, const std::string& password) {
  opened o = open_bytes(read_file(path), password);
  ASSERT_EQ(o.code, 0) << path << " " << password;
  ASSERT_NE(o.parser->get_security_handler(), nullptr);
  // The fixtures use "u" as user and "o" as owner password, so the handler should report an owner
  // just for the latter.
  EXPECT_EQ(o.parser->get_security_handler()->is_owner(), password == "o");
  int streams = 0;
  // Starts at 1 because entry 0 is the head of the free list and never an object.
  for (int32_t n = 1; n < o.parser->get_xref_entry_count(); ++n) {
    auto* stream = pdf_as_stream(o.doc()->get_indirect_object(uint32_t(n)));
    if (!stream) continue;
    // Cross-reference streams are not encrypted and belong to the file's structure, so they are
    // left out of the comparison.
    if (pdf_object_dictionary::get_string(stream->dict, "Type").equal("XRef")) continue;
    // The user password serves for both runs, as the decrypted data does not depend on which one
    // opened the file. The option also undoes the stream filters, as load_all_data does on our
    // side.
    auto want = run("qpdf --password=u --show-object=" + std::to_string(n) + " --filtered-stream-data '" + path + "'");
    ASSERT_TRUE(want.has_value()) << n;
    pdf_stream_acc acc;
    acc.load_all_data(stream);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), *want) << path << " " << n;
    ++streams;
  }
  // The source has three content streams, so a lower count means that the loop skipped some and
  // proved too little.
  EXPECT_GE(streams, 3);
  // Strings are encrypted as well as streams, so the title shows that they are decrypted too.
  EXPECT_EQ(str(pdf_object_dictionary::get_string(o.doc()->get_info(), "Title")), "Oracle");
}

TEST_F(parser_oracle, qpdf_encrypted_files_open_with_user_and_owner_password) {
  const std::string source = temp_path("plain_for_crypt.pdf");
  write_file(source, varied_document());
  struct variant {
    std::string name, options;
  };
  // The double dash ends qpdf's encryption options. The switch that permits weak ciphers is a
  // general option and so comes after it.
  for (const variant& v : {variant{"rc4_40", "40 -- --allow-weak-crypto"},
                           variant{"rc4_128", "128 --use-aes=n -- --allow-weak-crypto"},
                           variant{"aes_128", "128 --use-aes=y --"}, variant{"aes_256_r5", "256 --force-R5 --"}}) {
    const std::string path = temp_path(v.name + ".pdf");
    auto made = run("qpdf --encrypt u o " + v.options + " '" + source + "' '" + path + "' 2>&1");
    ASSERT_TRUE(made.has_value()) << v.name;
    expect_streams_match(path, "u");
    expect_streams_match(path, "o");
    // A password that is neither the user's nor the owner's gives code 3.
    EXPECT_EQ(open_bytes(read_file(path), "wrong").code, 3) << v.name;
  }
  // Revision 6 is refused like a wrong password.
  const std::string r6 = temp_path("aes_256_r6.pdf");
  ASSERT_TRUE(run("qpdf --encrypt u o 256 -- '" + source + "' '" + r6 + "' 2>&1").has_value());
  EXPECT_EQ(open_bytes(read_file(r6), "u").code, pdf_parse_unsupported_revision);
}

}  // namespace

namespace {

TEST_F(parser_oracle, metadata_stream_reads_clear_with_and_without_encrypt_metadata) {
  const std::string xmp = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
  builder b = simple_document();
  b.stream_object(10, "/Type /Metadata /Subtype /XML", xmp);
  // Writes object 1 again before the table is made, so that the catalog in use points to the
  // metadata stream.
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 10 0 R >>");
  b.xref_table("/Root 1 0 R /Info 9 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
  const std::string source = temp_path("with_metadata.pdf");
  write_file(source, b.file());
  // Covers both ciphers with the metadata encrypted and in the clear. The expected text is the
  // same each time: the parser must decrypt it in one case and leave it alone in the other.
  for (std::string options : {"128 --use-aes=y --", "128 --use-aes=y --cleartext-metadata --",
                              "256 --force-R5 --cleartext-metadata --", "256 --force-R5 --"}) {
    const std::string path = temp_path("metadata.pdf");
    ASSERT_TRUE(run("qpdf --encrypt u o " + options + " '" + source + "' '" + path + "' 2>&1").has_value()) << options;
    opened o = open_bytes(read_file(path), "u");
    ASSERT_EQ(o.code, 0) << options;
    // Takes the number from the reference, since qpdf may number objects differently from the
    // source file.
    pdf_object_reference* ref =
        pdf_as_reference(pdf_object_dictionary::get_element(o.doc()->get_root(), "Metadata"));
    ASSERT_NE(ref, nullptr);
    auto* stream = pdf_as_stream(o.doc()->get_indirect_object(ref->ref_objnum));
    ASSERT_NE(stream, nullptr);
    pdf_stream_acc acc;
    acc.load_all_data(stream);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size()), xmp) << options;
    // Other streams are still decrypted.
    pdf_stream_acc content;
    // Guards against an exemption that is too wide: the content of the first page must come out
    // decrypted even when the metadata is stored in the clear.
    content.load_all_data(pdf_as_stream(o.doc()->get_indirect_object(
        pdf_as_reference(pdf_object_dictionary::get_element(o.doc()->get_page(0), "Contents"))->ref_objnum)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.get_data()), content.get_size()),
              "BT /F1 12 Tf (page 0) Tj ET")
        << options;
  }
}

}  // namespace
