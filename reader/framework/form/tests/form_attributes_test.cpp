// Form attributes from the document and the reader's globals, and data-set
// names qualified for the visit.
#include <gtest/gtest.h>

#include "reader/framework/form/rf_interform.h"
#include "reader/framework/tests/doc_test_support.h"

namespace {

// Takes UTF-8, so a test literal may hold characters outside ASCII.
vl_widestring W(const char* s) { return vl_widestring::from_utf8(s); }
// Builds the string from the explicit length rather than up to the first NUL, so text with a NUL
// inside would compare in full.
std::string U8(const vl_widestring& w) {
  const vl_bytestring b = w.to_utf8();
  return std::string(b.c_str(), size_t(b.get_length()));
}

// Gives each test its own reader, so a global set in one test is gone in the next.
class FormAttributesTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
  }
  void TearDown() override {
    // The reader goes before the base class cleans up, the reverse of the order in SetUp.
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // Writes the form with the trailer naming `info` as the information
  // dictionary and opens it; its form, null when the open failed.
  CRF_InterForm* OpenWithInfo(TestForm& pdf, int info, const char* name, const std::string& catalogExtra) {
    const QString path = Path(QString::fromUtf8(name));
    std::string bytes = pdf.Build(catalogExtra);
    // The insertion takes the first "/Root " in the file to be the trailer's, so no object written
    // earlier may contain that text. Without any match, replace would throw. With info 7, "/Root 1
    // 0 R" becomes "/Info 7 0 R /Root 1 0 R".
    bytes.replace(bytes.find("/Root "), 6, "/Info " + std::to_string(info) + " 0 R /Root ");
    if (!WriteFile(path, bytes)) return nullptr;
    CRF_Document* document = reader->OpenDocument(Wide(path), 0);
    return document ? document->GetInterForm(1) : nullptr;
  }
  std::unique_ptr<RecordingReader> reader;
};

// A name is qualified only when it has exactly one slash and both visit and sequence are
// non-empty; the two then go in at the slash. An empty part before the slash still counts, so "/X"
// with 3 and 4 gives "/3/4/X", while no slash or two slashes leave the name as it is.
TEST_F(FormAttributesTest, QualifiedNames) {
  struct Row {
    const char* name;
    const char* visit;
    const char* sequence;
    const char* result;
  };
  const Row rows[] = {
      {"AE/AETERM", "2", "1", "AE/2/1/AETERM"}, {"AETERM", "2", "1", "AETERM"},
      {"A/B/C", "2", "1", "A/B/C"},             {"AE/AETERM", "", "1", "AE/AETERM"},
      {"AE/AETERM", "2", "", "AE/AETERM"},      {"/X", "3", "4", "/3/4/X"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(U8(RF_QualifyDataSetName(W(r.name), W(r.visit), W(r.sequence))), r.result) << r.name;
}

TEST_F(FormAttributesTest, InfoEntriesAndTheReadersGlobals) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx");
  const int info = pdf.pdf.Add("<< /form_type (AE) /VISITNUM (3) /sequence (2) /fill_rule (once) >>");
  CRF_InterForm* form = OpenWithInfo(pdf, info, "attrs.pdf", std::string());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(U8(form->GetVisitNum()), "3");
  EXPECT_EQ(U8(form->GetSequenceIndex()), "2");
  EXPECT_EQ(U8(form->formType), "AE");
  EXPECT_EQ(U8(form->fillRule), "once");
  // Visit 3 and sequence 2 come from the form itself here, not from arguments as in the table of
  // QualifiedNames.
  EXPECT_EQ(U8(form->QualifyDataSetName(W("AE/AETERM"))), "AE/3/2/AETERM");
  // A set but empty global beats the document's value.
  reader->globalValues.insert(QStringLiteral("file_VISITNUM"), QString());
  EXPECT_EQ(U8(form->GetVisitNum()), "");
  // The empty visit also turns qualification off, although the sequence is still 2. The form was
  // opened before the global was set, so the visit must be looked up at the call and not kept from
  // the opening.
  EXPECT_EQ(U8(form->QualifyDataSetName(W("AE/AETERM"))), "AE/AETERM");
}

TEST_F(FormAttributesTest, XmpCustomEntriesWhereInfoLacksTheKey) {
  TestForm pdf;
  pdf.AddField(0, "a", "/FT /Tx");
  // Info names only the form type; the XMP packet holds all four keys,
  // as property elements and as Description attribute shorthand.
  const int info = pdf.pdf.Add("<< /form_type (CM) >>");
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdfx=\"http://ns.adobe.com/pdfx/1.3/\" pdfx:sequence=\"6\">"
      "<pdfx:form_type>AE</pdfx:form_type><pdfx:VISITNUM>5</pdfx:VISITNUM>"
      "<pdfx:fill_rule>repeat</pdfx:fill_rule></rdf:Description></rdf:RDF></x:xmpmeta>"
      "<?xpacket end=\"w\"?>";
  // The length counts the packet alone; the line breaks after "stream" and before "endstream" are
  // not part of it.
  const int metadata = pdf.pdf.Add("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
                                   " >>\nstream\n" + xmp + "\nendstream");
  CRF_InterForm* form = OpenWithInfo(pdf, info, "xmp-attrs.pdf", "/Metadata " + std::to_string(metadata) + " 0 R");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(U8(form->GetVisitNum()), "5");
  // The sequence is the one key written as an attribute of the Description, so this line covers
  // the shorthand, and the visit above covers the element form.
  EXPECT_EQ(U8(form->GetSequenceIndex()), "6");
  EXPECT_EQ(U8(form->formType), "CM");  // Info wins
  EXPECT_EQ(U8(form->fillRule), "repeat");
  // Both parts come from the XMP packet, so qualification works the same whichever source supplied
  // them.
  EXPECT_EQ(U8(form->QualifyDataSetName(W("AE/AETERM"))), "AE/5/6/AETERM");
}

}  // namespace
