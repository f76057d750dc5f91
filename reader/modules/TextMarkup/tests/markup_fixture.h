// The text-markup tests' document: pages of Helvetica text at known places
// (AFM widths give the character boxes), opened in a recording view with one
// page view per page (each page at device (0, 0)-(612, 792), y downwards).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/TextMarkup/ca_annot.h"
#include "reader/modules/TextMarkup/ca_module.h"

// "Hello world" at 20 points from x 100 on the baseline y 700, on every
// page; page 1 also holds "Turn" turned by 90 degrees from (300, 300).
inline constexpr float kSize = 20;
// OpenPages spells the size, the origin and the text out again in its content string, so a change
// here must be made there too.
inline constexpr float kBaseline = 700;
inline constexpr const char* kLine = "Hello world";

// Helvetica AFM widths of the line's characters.
inline float Width(char c) {
  // Widths are in thousandths of the font size. A character not listed counts as 0 and would put
  // its successors at a wrong x.
  switch (c) {
    case 'H': case 'w': return 722;
    case 'e': case 'o': case 'd': return 556;
    case 'l': return 222;
    case ' ': return 278;
    case 'r': return 333;
    case 'T': return 611;
    case 'u': case 'n': return 556;
  }
  return 0;
}

// Left edge of character i of the line in page space.
inline float CharLeft(int i) {
  // Starts at the x of the content's "Td". For i = 6 the widths before it sum to 2556, so the edge
  // is 100 + 2556 * 20 / 1000 = 151.12.
  float x = 100;
  for (int k = 0; k < i; ++k) x += Width(kLine[k]) * kSize / 1000;
  return x;
}
inline float CharRight(int i) { return CharLeft(i) + Width(kLine[i]) * kSize / 1000; }

// Page 0 uses the page view that the base fixture opens; the further pages get views made here.
// `views` lists both kinds by page index.
class MarkupTest : public FillerTest {
 protected:
  // extra: more content for a page (by index).
  void OpenPages(int pageCount, const std::map<int, std::string>& extra = {}) {
    TestPdf pdf;
    // Numbers are reserved first because every page names its parent before the list of kids is
    // known; both bodies are set after the loop.
    const int catalog = pdf.Reserve();
    const int pages = pdf.Reserve();
    // No widths are given: Helvetica is a standard font, so its built-in metrics apply and match
    // Width.
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // A CID font that writes vertically (no embedded program: substituted).
    const int cid = pdf.Add(
        "<< /Type /Font /Subtype /Type0 /BaseFont /VerticalSans /Encoding /Identity-V /DescendantFonts [<< /Type "
        "/Font /Subtype /CIDFontType2 /BaseFont /VerticalSans /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /DW 1000 /FontDescriptor << /Type /FontDescriptor /FontName /VerticalSans "
        "/Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 "
        ">> >>] >>");
    std::string kids;
    for (int i = 0; i < pageCount; ++i) {
      std::string content = "BT /F1 20 Tf 100 700 Td (Hello world) Tj ET\n";
      // The matrix 0 1 -1 0 makes "Turn" run upwards. The second font reads two bytes per code, so
      // the hexadecimal string holds four characters.
      if (i == 0) content += "BT /F1 20 Tf 0 1 -1 0 300 300 Tm (Turn) Tj ET\nBT /F2 20 Tf 450 600 Td <0024002500260027> Tj ET\n";
      if (const auto more = extra.find(i); more != extra.end()) content += more->second;
      const int stream = pdf.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                 "endstream");
      const int page = pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                               " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                               std::to_string(font) + " 0 R /F2 " + std::to_string(cid) + " 0 R >> >> /Contents " + std::to_string(stream) +
                               " 0 R >>");
      kids += std::to_string(page) + " 0 R ";
    }
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    // Must stay the last object added: the trailer's "/Info" uses the object count as this one's
    // number.
    pdf.Add("<< /Producer (markup tests) >>");
    const std::string bytes = pdf.Build(catalog, "/Info " + std::to_string(pdf.objects.size()) + " 0 R");
    const QString path = Path(QStringLiteral("text.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
    file.close();
    // The name that new marks must carry in "T".
    reader->userName = W("Dr. Quill");
    OpenFile(path);
    ASSERT_NE(document, nullptr);
    views.push_back(pageView.get());
    for (int i = 1; i < pageCount; ++i) {
      CRF_PageAnnotList* list = document->GetPageAnnotList(i);
      ASSERT_NE(list, nullptr);
      list->LoadAnnots();
      extraViews.push_back(std::make_unique<CRF_PageView>(view.get(), list, i));
      // Both lists keep plain pointers; extraViews owns the view.
      view->pageViews.append(extraViews.back().get());
      list->pageViews.append(extraViews.back().get());
      views.push_back(extraViews.back().get());
    }
  }

  // The page lists drop their pointers to the extra views before the base tears the document down,
  // and the views themselves go last. Page 0 is left to the base, which made its view.
  void TearDown() override {
    if (document)
      for (size_t i = 1; i < views.size(); ++i)
        if (CRF_PageAnnotList* list = document->PeekPageAnnotList(static_cast<int>(i))) list->pageViews.clear();
    FillerTest::TearDown();
    extraViews.clear();
  }

  CRF_PageAnnotList* List(int page) { return document->GetPageAnnotList(page); }

  // Also makes the tool current, so asking for another tool switches to it. An unknown name fails
  // the test without ending it and returns null, hence the callers' assertions.
  CCA_ToolHandler* Tool(const char* name) {
    auto* tool = dynamic_cast<CCA_ToolHandler*>(document->toolHandlers.value(QByteArray(name), nullptr));
    EXPECT_NE(tool, nullptr) << name;
    if (tool) document->SetCurrentToolHandler(tool);
    return tool;
  }

  // Device point in the leading or trailing half of character i of the line.
  static int X(int i, bool leading) {
    // Aims at a quarter or three quarters of the glyph, clear of its middle, and rounds to a whole
    // pixel. The "H" spans 100 to 114.44, which gives 104 or 111.
    const float left = CharLeft(i), right = CharRight(i);
    return static_cast<int>(leading ? left + (right - left) * 0.25f + 0.5f : left + (right - left) * 0.75f + 0.5f);
  }
  // Six units above the baseline, inside the glyphs: 792 - 706 = 86.
  static int Y() { return static_cast<int>(792 - (kBaseline + 6)); }

  // An annotation of the subtype with its dictionary entries set by the test.
  CCA_Annot* Make(const char* subtype, const vl_float_rect& rect) {
    // Goes on page 0. The cast gives null when the annotation is not of the module's class.
    return dynamic_cast<CCA_Annot*>(List(0)->CreateAnnot(subtype, rect));
  }


 public:
  // Public, like the helpers below, because free functions in the tests call some of them.
  static pdf_object_stream* Normal(CRF_Annot* annot) {
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(annot->GetAnnotDict(), "AP");
    return pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  }
  static std::string Content(CRF_Annot* annot) {
    pdf_object_stream* stream = Normal(annot);
    if (!stream || !stream->data_buffer) return {};
    // Built from the stored length, as stream data has no terminating zero to rely on.
    return std::string(reinterpret_cast<const char*>(stream->data_buffer), static_cast<size_t>(stream->data_length));
  }
  static std::vector<float> Numbers(pdf_object_dictionary* dict, const char* key) {
    std::vector<float> out;
    pdf_object_array* array = pdf_object_dictionary::get_array(dict, key);
    for (int i = 0; i < pdf_object_array::get_count(array); ++i) out.push_back(pdf_object_array::get_number(array, i));
    return out;
  }
  static void SetNumbers(pdf_object_dictionary* dict, const char* key, std::initializer_list<float> values) {
    pdf_object_array* array = pdf_new_array();
    for (float v : values) pdf_object_array::add_number(array, v);
    pdf_object_dictionary::set_at(dict, key, array);
  }
  static std::string Name(pdf_object_dictionary* dict, const char* key) {
    // Also used for values that are not names, such as dates and the "AIS" flag, which are
    // compared as text.
    return pdf_object_dictionary::get_string(dict, key).c_str();
  }
  // Annotations of the subtype on the page.
  std::vector<CRF_Annot*> Of(int page, const char* subtype) {
    std::vector<CRF_Annot*> out;
    for (CRF_Annot* annot : List(page)->GetAnnots()) {
      vl_bytestring type;
      annot->GetSubtype(type);
      if (type == subtype) out.push_back(annot);
    }
    return out;
  }

 protected:
  // Owns the views of page 1 and up.
  std::vector<std::unique_ptr<CRF_PageView>> extraViews;
  // Borrowed pointers; the index is the page index.
  std::vector<CRF_PageView*> views;
};
