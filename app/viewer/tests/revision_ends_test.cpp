// Where the revisions of a file end, found in its bytes: every "%%EOF" whose
// "startxref" names a cross-reference section inside the prefix, that
// section's "Prev" and "XRefStm" inside it too.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/viewer/tests/revision_fixtures.h"
#include "app/viewer/vellum_revisions.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

std::vector<size_t> Ends(const std::string& pdf) { return VellumRevisionEnds(std::string_view(pdf)); }

// A three-page file written by the engine tests' builder, its section a
// classic table or a cross-reference stream.
std::string PlainPdf(bool stream = false) {
  pdftest::builder b = pdftest::simple_document();
  if (stream)
    b.xref_stream(10, "/Root 1 0 R");
  else
    b.xref_table("/Root 1 0 R");
  return b.file();
}

TEST(RevisionEndsTest, WordHybridFileHasThreeRevisions) {
  for (bool chained : {true, false}) {
    SCOPED_TRACE(chained);
    const RevisionedPdf word = WordHybridPdf("BT /F1 12 Tf 72 700 Td (Hello) Tj ET", chained);
    ASSERT_EQ(word.ends.size(), 3u);
    EXPECT_EQ(Ends(word.bytes), word.ends);
  }
}

TEST(RevisionEndsTest, LinearizedFilesFirstPageMarkerEndsNoRevision) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (bool objectStreams : {false, true}) {
    SCOPED_TRACE(objectStreams);
    const RevisionedPdf linearized = LinearizedPdf(PlainPdf(), objectStreams, folder.path());
    ASSERT_FALSE(linearized.bytes.empty());
    // With tables three markers: the first page's, the linearized file's
    // end, the update's; qpdf writes no first-page marker with streams.
    size_t markers = 0;
    for (size_t at = linearized.bytes.find("%%EOF"); at != std::string::npos;
         at = linearized.bytes.find("%%EOF", at + 1))
      ++markers;
    EXPECT_EQ(markers, objectStreams ? 2u : 3u);
    EXPECT_EQ(Ends(linearized.bytes), linearized.ends);
  }
}

// Each condition on both sides: a plain file's one revision, then the same
// with its "startxref", "Prev" or "XRefStm" named past the marker, or its
// section not a cross-reference section.
TEST(RevisionEndsTest, MarkerEndsARevisionOnlyWhenItsSectionLiesBeforeIt) {
  const std::string plain = PlainPdf();
  const size_t end = LastEndMarker(plain);
  ASSERT_EQ(Ends(plain), std::vector<size_t>{end});
  const size_t startxref = plain.rfind("startxref");
  const size_t table = std::stoul(plain.substr(startxref + 9));
  const size_t trailer = plain.rfind("trailer");
  auto withStartxref = [&](const std::string& value) {
    return plain.substr(0, startxref) + "startxref\n" + value + "\n%%EOF\n";
  };
  auto withTrailerKey = [&](const std::string& key) {
    return plain.substr(0, trailer) + "trailer\n<< " + key + plain.substr(plain.find("<<", trailer) + 2);
  };
  struct Row {
    const char* name;
    std::string pdf;
    size_t expected;  // 0: no revision
  } rows[] = {
      {"startxref at the table", withStartxref(std::to_string(table)), 1},
      {"startxref at the marker", withStartxref(std::to_string(startxref)), 0},
      {"startxref not a number", withStartxref("x"), 0},
      {"startxref at an object", withStartxref(std::to_string(plain.find("1 0 obj"))), 0},
      {"no startxref", plain.substr(0, startxref) + "%%EOF\n", 0},
      {"Prev before it", withTrailerKey("/Prev " + std::to_string(table - 1)), 1},
      {"Prev past it", withTrailerKey("/Prev " + std::to_string(plain.size() + 50)), 0},
      {"Prev not a number", withTrailerKey("/Prev /X"), 0},
      {"XRefStm before it", withTrailerKey("/XRefStm 9"), 1},
      {"XRefStm past it", withTrailerKey("/XRefStm " + std::to_string(plain.size() + 50)), 0},
      {"a longer key", withTrailerKey("/PrevX " + std::to_string(plain.size() + 50)), 1},
      {"a cross-reference stream", PlainPdf(true), 1},
      {"a stream whose Prev lies past it",
       [] {
         std::string pdf = PlainPdf(true);
         const size_t type = pdf.find("/Type /XRef");
         return pdf.replace(type, 11, "/Type /XRef /Prev 99999");
       }(),
       0},
      {"a stream of another type",
       [] {
         std::string pdf = PlainPdf(true);
         return pdf.replace(pdf.find("/Type /XRef"), 11, "/Type /XRefX");
       }(),
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<size_t> ends = Ends(row.pdf);
    if (row.expected == 0) {
      EXPECT_TRUE(ends.empty());
    } else {
      EXPECT_EQ(ends, std::vector<size_t>{LastEndMarker(row.pdf)});
    }
  }
}

// A file of more markers than any real file has revisions: the newest 4096
// are judged, and a file of exactly that many keeps them all.
TEST(RevisionEndsTest, OnlyTheNewestMarkersAreJudged) {
  const std::string plain = PlainPdf();
  const std::string again = plain.substr(plain.rfind("startxref"));
  for (size_t count : {4096u, 4097u, 5000u}) {
    SCOPED_TRACE(count);
    std::string pdf = plain;
    std::vector<size_t> all{pdf.size()};
    while (all.size() < count) {
      pdf += again;
      all.push_back(pdf.size());
    }
    const std::vector<size_t> ends = Ends(pdf);
    ASSERT_EQ(ends.size(), 4096u);
    EXPECT_EQ(ends.front(), all[count - 4096] - 1);  // each marker ends before its line feed
    EXPECT_EQ(ends.back(), all.back() - 1);
  }
}

}  // namespace
