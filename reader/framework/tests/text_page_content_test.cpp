// The page text model over objects made by the content interpreter from a
// content stream, checked against pdftotext on the same content.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_content_lexer.h"
#include "reader/framework/tests/text_model_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Feeds a content stream to the engine's content interpreter and checks the text model built over
// the page objects that come out. One test compares with fixed strings; the other wraps the same
// stream in a small PDF file and compares with what pdftotext reads from it. Both resolve the font
// F1 to one standard Helvetica, through a resource dictionary and a replaced font loader. The base
// SetUp has to run first because it resets the font table, and TearDown drops the page before the
// resources it was parsed with.
class text_page_content_test : public textmodel::text_model_test {
 protected:
  void SetUp() override {
    text_model_test::SetUp();
    helvetica = pdf_font::create_standard_font("Helvetica");
    ASSERT_NE(helvetica, nullptr);
    stock = helvetica;
    // Both arguments are ignored, so whatever font dictionary is asked for, Helvetica comes back.
    // The lambda captures nothing and reaches the font through the static member.
    pdf_get_font_ops().load_font = [](pdf_document*, pdf_object_dictionary*) { return stock; };
    resources = pdf_new_dictionary();
    pdf_object_dictionary* fonts = pdf_new_dictionary();
    const char* font_text = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    pdf_content_lexer lexer(reinterpret_cast<const uint8_t*>(font_text),
                            static_cast<uint32_t>(std::strlen(font_text)));
    // The operator "/F1 12 Tf" looks its font up under Font, then F1, in the resources. Only the
    // outer dictionary is destroyed by name in TearDown.
    pdf_object_dictionary::set_at(fonts, "F1", lexer.read_object(true, false));
    pdf_object_dictionary::set_at(resources, "Font", fonts);
  }
  void TearDown() override {
    page.reset();
    pdf_object::destroy(resources);
    text_model_test::TearDown();
  }
  // Parses content onto a new letter page and builds its model.
  std::unique_ptr<CRF_TextPage> model_of(const std::string& content) {
    // Replaces the page, so a model from an earlier call must not be used after this.
    new_page();
    pdf_content_interpreter interpreter;
    EXPECT_TRUE(interpreter.start(nullptr, resources, page.get(), resources, 0, vl_float_rect()));
    interpreter.parse(reinterpret_cast<const uint8_t*>(content.data()), static_cast<uint32_t>(content.size()),
                      0);
    // Built after parsing, since the constructor walks the objects that are on the page at that
    // moment.
    return std::make_unique<CRF_TextPage>(page.get(), 0);
  }
  // Objects are numbered by their place in the list, from 1, and the references between them (2 0
  // R, 5 0 R) are written out by hand, so inserting or moving an entry means renumbering them.
  // Length counts the content alone, without the newline before endstream.
  static std::string pdf_with(const std::string& content) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
      // Taken before the object is appended, so it points at the object's number. The first is 9,
      // the size of the header line.
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // Five objects give "0 6", since entry 0 is the head of the free list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      char line[32];
      // A cross-reference entry is exactly 20 bytes: 10 digits, a space, 5 digits, a space, the
      // letter, then a space and a newline. Without the space before the newline, readers that
      // seek by entry size would go astray.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }
  static std::string run_tool(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // If the shell can't be started the result is empty, which then fails the comparison with the
    // model's text.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  // Line breaks become one space, runs of spaces one space, ends trimmed.
  static std::string normalise(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\r' || c == '\n' || c == '\f' || c == '\t') c = ' ';
      // An empty result counts as ending in a space, which is what drops leading ones: " a \r\nb"
      // becomes "a b".
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  static inline pdf_font* stock = nullptr;
  pdf_font* helvetica = nullptr;
  pdf_object_dictionary* resources = nullptr;
};

// Td moves relative to the line's start, so "record" begins at 72 + 90 = 162 and the last line at
// 660 - 14 = 646. Negative TJ numbers move right: at size 12, -600 opens 7.2 points and -250 opens
// 3, both wide enough to become a space.
const char* const content =
    "BT /F1 12 Tf 72 700 Td (Patient visit) Tj 90 0 Td (record) Tj ET\n"
    "BT /F1 12 Tf 72 680 Td [(Blood) -600 (pressure) -250 (normal)] TJ ET\n"
    "BT /F1 10 Tf 72 660 Td (Follow-up in two weeks.) Tj 0 -14 Td (Signed by the investigator) Tj ET\n";

TEST_F(text_page_content_test, content_stream_text_becomes_runs) {
  auto model = model_of(content);
  // Five show operators make four lines, as the first two share a baseline.
  EXPECT_EQ(model->CountLines(), 4);
  EXPECT_EQ(narrow(model->GetAllText()),
            "Patient visit record\r\nBlood pressure normal\r\nFollow-up in two weeks.\r\nSigned by the "
            "investigator");
  int32_t first = 0, last = 0;
  // Text unit 48 is the second "l" of "Follow-up", which starts at 45. The two line breaks before
  // it take four text units but no chars, so its char index is 44. The hyphen doesn't split the
  // word.
  ASSERT_TRUE(model->GetWordRange(model->GetCharIndexFromTextIndex(48), first, last));
  EXPECT_EQ(narrow(model->GetText(first, last - first + 1)), "Follow-up");
  auto search = std::unique_ptr<CRF_TextSearch, void (*)(CRF_TextSearch*)>(
      nullptr, [](CRF_TextSearch* s) { vl_delete(s); });
  CRF_TextSearchRequest request;
  // The space in the pattern isn't in the stream: it comes from the -250 adjustment, so a match
  // proves that the search runs over the model's text.
  request.pattern = vl_widestring(vl_widestring_view(u"pressure normal"));
  search.reset(model->CreateSearch(&request));
  CRF_TextRange match;
  ASSERT_TRUE(model->FindNext(search.get(), match));
  // match.last is inclusive, hence the + 1.
  EXPECT_EQ(narrow(model->GetText(match.first, match.last - match.first + 1)), "pressure normal");
}

TEST_F(text_page_content_test, reading_order_and_word_boxes_agree_with_pdftotext) {
  VL_REQUIRE_TOOL("pdftotext");
  const std::string path = ::testing::TempDir() + "text_page_oracle.pdf";
  {
    // The inner scope closes the stream, so the whole file is on disk before the tool opens it.
    std::ofstream f(path, std::ios::binary);
    f << pdf_with(content);
  }
  auto model = model_of(content);
  // The raw mode keeps content stream order instead of rebuilding a layout, which is the order the
  // model uses too.
  const std::string raw = run_tool("pdftotext -raw -q '" + path + "' -");
  EXPECT_EQ(normalise(raw), normalise(narrow(model->GetAllText())));

  // Every pdftotext word box holds the boxes of the same word's chars.
  const std::string bbox = run_tool("pdftotext -bbox -q '" + path + "' -");
  const std::string all = narrow(model->GetAllText());
  int words = 0;
  size_t from = 0;
  for (size_t pos = bbox.find("<word "); pos != std::string::npos; pos = bbox.find("<word ", pos + 1)) {
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // All four numbers must be read; a changed output format stops the test here instead of
    // comparing zeros.
    ASSERT_EQ(std::sscanf(bbox.c_str() + pos, "<word xMin=\"%f\" yMin=\"%f\" xMax=\"%f\" yMax=\"%f\">", &xmin,
                          &ymin, &xmax, &ymax),
              4);
    const size_t open = bbox.find('>', pos) + 1;
    // The word's text runs from the end of its tag to the next "<". Markup entities aren't
    // decoded, so the content has to stay free of characters such as "&".
    const std::string word = bbox.substr(open, bbox.find('<', open) - open);
    // pdftotext measures y downwards from the page top, the model upwards from the bottom. On this
    // 792-point page the tool's ymax becomes the lower edge.
    const float x0 = xmin, y0 = 792 - ymax, x1 = xmax, y1 = 792 - ymin;
    const size_t at = all.find(word, from);
    ASSERT_NE(at, std::string::npos) << word;
    // Searching goes on behind the word just found, so a repeated word matches its next occurrence
    // and a word out of order fails.
    from = at + word.size();
    const int32_t c0 = model->GetCharIndexFromTextIndex(static_cast<int32_t>(at));
    const int32_t c1 = model->GetCharIndexFromTextIndex(static_cast<int32_t>(at + word.size() - 1));
    vl_array<vl_float_rect> boxes;
    ASSERT_GE(model->GetCharRangeRects(c0, c1 - c0 + 1, boxes), 1) << word;
    for (const vl_float_rect& b : boxes) {
      // Horizontally the edges may differ by one point.
      EXPECT_GE(b.left, x0 - 1) << word;
      EXPECT_LE(b.right, x1 + 1) << word;
      // Vertically both boxes straddle the same baseline.
      EXPECT_LT(b.bottom, y1) << word;
      EXPECT_GT(b.top, y0) << word;
    }
    ++words;
  }
  // The content has 14 words. Without this check, output holding no word tags would pass with
  // nothing compared.
  EXPECT_GT(words, 10);
  std::remove(path.c_str());
}

}  // namespace
