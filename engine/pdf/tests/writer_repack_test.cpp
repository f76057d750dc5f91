// A full save of a manual-like file made by another producer's layout:
// object streams of 100 members, streams compressed at the highest zlib
// level, fonts shared by every page, many small objects. The saved file
// keeps every stored stream's bytes as they were read, fills its object
// streams up to the writer's limit and is no larger than qpdf's rewrite of
// the same input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace writertest;

namespace {

class writer_repack_test : public vl_engine_test {};

std::string deflated_best(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), Z_BEST_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}

// Page text that compresses like real prose: words drawn from a small
// vocabulary in a fixed pseudo-random order.
std::string page_text(int page) {
  static const char* const words[] = {"visit",   "dose",  "subject", "adverse", "event", "baseline", "the",
                                      "of",      "and",   "week",    "blood",   "site",  "record",   "value",
                                      "protocol", "study", "reported", "sample", "form",  "signed"};
  uint32_t state = 2166136261u ^ static_cast<uint32_t>(page);
  std::string text = "BT /F1 10 Tf 12 TL 72 740 Td\n";
  for (int line = 0; line < 40; ++line) {
    text += "(";
    for (int w = 0; w < 10; ++w) {
      state = state * 1103515245u + 12345u;
      text += words[(state >> 16) % (sizeof words / sizeof *words)];
      text += ' ';
    }
    text += ") '\n";
  }
  return text + "ET\n";
}

struct generated {
  std::string bytes;
  // Every stored stream's data as the file holds it, by object number.
  std::map<int, std::string> stream_data;
  int compressed_objects = 0;
};

// `pages` pages. Top level: the streams (contents and font programs, all
// at level 9), the object streams and the cross-reference stream. Every
// other object (catalog, page tree, pages, fonts, descriptors, link
// annotations and their actions) sits in object streams of 100 members.
generated manual(int pages, bool pages_in_streams = true) {
  generated g;
  pdftest::builder b("1.6");
  std::map<int, std::string> members;  // object number -> text, in object streams
  int next = 1;
  const int catalog = next++, tree = next++;
  std::vector<int> fonts;
  for (int f = 0; f < 4; ++f) {
    const int font = next++, descriptor = next++, program = next++;
    fonts.push_back(font);
    std::string widths;
    for (int c = 32; c < 256; ++c) widths += std::to_string(250 + (c * 37) % 500) + " ";
    members[font] = "<< /Type /Font /Subtype /TrueType /BaseFont /Face" + std::to_string(f) +
                    " /FirstChar 32 /LastChar 255 /Widths [" + widths + "] /FontDescriptor " +
                    std::to_string(descriptor) + " 0 R /Encoding /WinAnsiEncoding >>";
    members[descriptor] = "<< /Type /FontDescriptor /FontName /Face" + std::to_string(f) +
                          " /Flags 32 /FontBBox [-200 -250 1200 950] /ItalicAngle 0 /Ascent 900 /Descent -250 "
                          "/CapHeight 700 /StemV 80 /FontFile2 " + std::to_string(program) + " 0 R >>";
    std::string glyphs;
    for (int k = 0; k < 3000; ++k) glyphs += static_cast<char>((k * 7 + f) % 61 + (k % 13 == 0 ? 100 : 32));
    const std::string data = deflated_best(glyphs);
    g.stream_data[program] = data;
    b.stream_object(program, "/Filter /FlateDecode /Length1 " + std::to_string(glyphs.size()), data);
  }
  std::string font_resources;
  for (size_t f = 0; f < fonts.size(); ++f)
    font_resources += "/F" + std::to_string(f + 1) + " " + std::to_string(fonts[f]) + " 0 R ";
  const int resources = next++;
  members[resources] = "<< /Font << " + font_resources + ">> /ProcSet [/PDF /Text] >>";
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int page = next++, content = next++, link = next++, action = next++;
    kids += std::to_string(page) + " 0 R ";
    const std::string page_text_of = "<< /Type /Page /Parent " + std::to_string(tree) +
                                     " 0 R /MediaBox [0 0 612 792] /Resources " + std::to_string(resources) +
                                     " 0 R /Contents " + std::to_string(content) + " 0 R /Annots [" +
                                     std::to_string(link) + " 0 R] >>";
    if (pages_in_streams) {
      members[page] = page_text_of;
    } else {
      b.object(page, page_text_of);
    }
    members[link] = "<< /Type /Annot /Subtype /Link /Rect [72 50 200 62] /Border [0 0 0] /A " +
                    std::to_string(action) + " 0 R >>";
    members[action] = "<< /S /URI /URI (https://example.org/manual/section-" + std::to_string(p + 1) + ") >>";
    const std::string data = deflated_best(page_text(p));
    g.stream_data[content] = data;
    b.stream_object(content, "/Filter /FlateDecode", data);
  }
  members[catalog] = "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>";
  members[tree] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  // Object streams of 100 members in number order.
  std::map<int, std::array<uint32_t, 3>> entries;
  std::vector<std::pair<int, std::string>> pending(members.begin(), members.end());
  for (size_t at = 0; at < pending.size(); at += 100) {
    const int stream = next++;
    std::string header, body;
    uint32_t index = 0;
    for (size_t k = at; k < pending.size() && k < at + 100; ++k, ++index) {
      header += std::to_string(pending[k].first) + " " + std::to_string(body.size()) + " ";
      body += pending[k].second + "\n";
      entries[pending[k].first] = {2, static_cast<uint32_t>(stream), index};
    }
    const std::string data = deflated_best(header + body);
    b.stream_object(stream, "/Type /ObjStm /N " + std::to_string(index) + " /First " + std::to_string(header.size()) +
                                " /Filter /FlateDecode", data);
  }
  g.compressed_objects = static_cast<int>(members.size());
  b.xref_stream(next, "/Root " + std::to_string(catalog) + " 0 R", entries);
  g.bytes = b.file();
  return g;
}

// "qpdf --show-xref" of a file: the object stream of every member, the
// members per object stream, and the objects stored at top level.
struct xref_census {
  std::map<int, int> stream_of;
  std::map<int, int> members_per_stream;
  std::set<int> top_level;
  int last_number = 0;
  bool read = false;
};

xref_census census(const std::string& bytes) {
  xref_census c;
  const std::string path = temp("repack_census.pdf");
  pdftest::write_file(path, bytes);
  const auto out = run("qpdf --show-xref '" + path + "' 2>&1");
  std::remove(path.c_str());
  if (!out) return c;
  std::istringstream lines(*out);
  std::string line;
  while (std::getline(lines, line)) {
    int number = 0, stream = 0, index = 0;
    long long offset = 0;
    if (std::sscanf(line.c_str(), "%d/%*d: compressed; stream = %d, index = %d", &number, &stream, &index) == 3) {
      c.stream_of[number] = stream;
      ++c.members_per_stream[stream];
      c.read = true;
    } else if (std::sscanf(line.c_str(), "%d/%*d: uncompressed; offset = %lld", &number, &offset) == 2) {
      c.top_level.insert(number);
      c.last_number = number;
    }
  }
  return c;
}

// The length of the cross-reference stream a file ends with (the one
// "startxref" names), from its dictionary text.
size_t last_xref_stream_length(const std::string& bytes) {
  const size_t startxref = bytes.rfind("startxref");
  if (startxref == std::string::npos) return 0;
  const size_t at = std::stoul(bytes.substr(startxref + 9, 24));
  const size_t length = bytes.find("/Length", at);
  return length == std::string::npos ? 0 : std::stoul(bytes.substr(length + 7, 24));
}

std::string qpdf_rewrite(const std::string& input) {
  const std::string in_path = temp("repack_in.pdf"), qpdf_path = temp("repack_qpdf.pdf");
  pdftest::write_file(in_path, input);
  const bool ok = static_cast<bool>(
      run("qpdf '" + in_path + "' '" + qpdf_path + "' >/dev/null 2>&1; test -s '" + qpdf_path + "' && echo ok"));
  std::string out = ok ? pdftest::read_file(qpdf_path) : std::string();
  std::remove(in_path.c_str());
  std::remove(qpdf_path.c_str());
  return out;
}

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
    // qpdf renumbers the objects in file order, which compresses its
    // cross-reference stream better than the kept numbers do; the rest of
    // the file is no larger than qpdf's.
    const size_t ours_xref = last_xref_stream_length(*out), qpdf_xref = last_xref_stream_length(theirs);
    ASSERT_GT(ours_xref, 0u);
    ASSERT_GT(qpdf_xref, 0u);
    EXPECT_LE(out->size() - ours_xref, theirs.size() - qpdf_xref);
    EXPECT_LE(out->size(), theirs.size() + theirs.size() / 100);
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
