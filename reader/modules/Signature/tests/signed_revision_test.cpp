// Signed revisions of a file and the scan of an incremental section.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <climits>
#include <functional>
#include <set>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/document/rf_document.h"
#include "sg_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace sg_test;

namespace {

class SignedRevisionTest : public SignatureTest {
 protected:
  // Opens the file and finds its one signed revision, bound to field 10 and
  // value 11 (call under ASSERT_NO_FATAL_FAILURE).
  void FindTheOneSignature(const PdfWriter& pdf, CSG_SignedRevision*& entry);
};

// A file signed three times, each signature in its own section.
PdfWriter ThreeSignatures() {
  PdfWriter pdf(BaseForm());
  pdf.Append(SignatureSection(10, 11, "10 0 R"));
  pdf.Append(SignatureSection(12, 13, "10 0 R 12 0 R"));
  pdf.Append(SignatureSection(14, 15, "10 0 R 12 0 R 14 0 R"));
  return pdf;
}

TEST_F(SignedRevisionTest, ThreeSignaturesGiveThreeEntriesInFileOrderWithProgress) {
  PdfWriter pdf = ThreeSignatures();
  CRF_Document* document = Open(pdf.bytes);
  ASSERT_NE(document, nullptr);
  QProgressBar* bar = reader->CreateProgressBar();
  QList<int> values;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { values << value; });
  CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->GetAt(i)->endOffset, pdf.revisionEnds[static_cast<size_t>(i + 1)]);
    EXPECT_EQ(list->GetAt(i)->fieldObjNum, static_cast<uint32_t>(10 + 2 * i));
    EXPECT_EQ(list->GetAt(i)->valueObjNum, static_cast<uint32_t>(11 + 2 * i));
    EXPECT_FALSE(list->GetAt(i)->severalSignatures);
    // Each revision sees only its prefix.
    EXPECT_EQ(list->GetAt(i)->parser->get_file_length(), pdf.revisionEnds[static_cast<size_t>(i + 1)]);
  }
  EXPECT_EQ(list->FindRevision(12, 13), 1);
  EXPECT_EQ(list->FindRevision(12, 11), -1);
  EXPECT_EQ(list->FindRevision(0, 13), -1);
  // One step per revision (four: the unsigned first one too), then reset.
  EXPECT_EQ(bar->format(), QStringLiteral("Loading file all versions...%p%"));
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(values.mid(0, 5), QList<int>({0, 1, 2, 3, 4}));
  EXPECT_FALSE(bar->isVisible());
  // The same list on the next call.
  EXPECT_EQ(CSG_SignedRevisionList::Get(document), list);
}

TEST_F(SignedRevisionTest, NoListWithoutSignatureModule) {
  PdfWriter pdf = ThreeSignatures();
  CRF_Document* document = Open(pdf.bytes);
  ASSERT_NE(document, nullptr);
  reader->modules.remove("module_signature");
  EXPECT_EQ(CSG_SignedRevisionList::Get(document), nullptr);
  EXPECT_EQ(CSG_SignedRevisionList::Get(nullptr), nullptr);
  reader->modules.insert("module_signature", module);
}

// The engine reads a chain of cross-reference streams from a file that
// starts with one.
PdfWriter::Section StreamBase(PdfWriter::Section base) {
  base.xrefStream = true;
  base.xrefNumber = 40;
  return base;
}

// A signature (field 10, value 11) whose value, field and form sit in one
// object stream of a section that ends in a cross-reference stream.
PdfWriter::Section PackedSignatureSection(const std::string& value, const std::string& fieldType,
                                          const std::string& formExtra) {
  PdfWriter::Section section;
  section.packed = {{11, value},
                    {10, "<< /FT " + fieldType +
                             " /T (sig) /V 11 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>"},
                    {4, "<< /Fields [10 0 R]" + formExtra + " >>"}};
  section.packedNumber = 20;
  section.xrefStream = true;
  section.xrefNumber = 21;
  return section;
}

void SignedRevisionTest::FindTheOneSignature(const PdfWriter& pdf, CSG_SignedRevision*& entry) {
  CRF_Document* document = Open(pdf.bytes);
  ASSERT_NE(document, nullptr);
  CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 1);
  entry = list->GetAt(0);
  EXPECT_EQ(entry->fieldObjNum, 10u);
  EXPECT_EQ(entry->valueObjNum, 11u);
}

TEST_F(SignedRevisionTest, ASignatureValueInAnObjectStreamOfItsSectionIsFound) {
  PdfWriter pdf(StreamBase(BaseForm()));
  pdf.Append(PackedSignatureSection(SignatureValue(), "/Sig", " /SigFlags 3"));
  CSG_SignedRevision* entry = nullptr;
  ASSERT_NO_FATAL_FAILURE(FindTheOneSignature(pdf, entry));
}

// An object stream of a section is searched as the open document holds it
// decoded (the form and page sit in the same stream, so opening decoded
// it): a value in it is bound however its type is spelled, and a first
// section whose stream spells no "Sig" makes no entry of its own while the
// signature after it is still bound with the right start.
TEST_F(SignedRevisionTest, ObjectStreamsTheDocumentHoldsDecodedAreJudgedByTheirData) {
  // Escaped, the stream's data holds no "Sig" at all: only its "#" tells.
  const struct {
    const char* name;
    std::string valueType, fieldType, formExtra;  // no value type: the value is written loose
  } cases[] = {{"plain", "/Sig", "/Sig", " /SigFlags 3"},
               {"escaped", "/#53ig", "/S#69g", ""},
               {"loose after a packed first section", "", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfWriter::Section base = StreamBase(BaseForm());
    base.packed = base.objects;
    base.objects.clear();
    base.packedNumber = 30;
    PdfWriter pdf(base);
    PdfWriter::Section section;
    if (!c.valueType.empty()) {
      std::string value = SignatureValue();
      value.replace(value.find("/Sig"), 4, c.valueType);
      section = PackedSignatureSection(value, c.fieldType, c.formExtra);
    } else {
      section = SignatureSection(10, 11, "10 0 R");
      section.xrefStream = true;
      section.xrefNumber = 21;
    }
    pdf.Append(section);
    CSG_SignedRevision* entry = nullptr;
    ASSERT_NO_FATAL_FAILURE(FindTheOneSignature(pdf, entry));
    EXPECT_EQ(entry->previousEnd, pdf.revisionEnds[0]);
    EXPECT_EQ(entry->endOffset, pdf.revisionEnds[1]);
  }
}

TEST_F(SignedRevisionTest, ARevisionThatDoesNotParseIsSkippedAndTheNextStartsAtItsEnd) {
  PdfWriter pdf(BaseForm());
  pdf.Append(SignatureSection(10, 11, "10 0 R"));
  // A second section whose trailer names no catalog: its prefix alone
  // does not open, while the whole file (whose last trailer does) does.
  PdfWriter::Section broken = SignatureSection(12, 13, "10 0 R 12 0 R");
  broken.omitRoot = true;
  pdf.Append(broken);
  pdf.Append(SignatureSection(14, 15, "10 0 R 14 0 R"));
  CRF_Document* document = Open(pdf.bytes);
  ASSERT_NE(document, nullptr);
  CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetAt(0)->valueObjNum, 11u);
  EXPECT_EQ(list->GetAt(1)->valueObjNum, 15u);
  EXPECT_EQ(list->GetAt(1)->previousEnd, pdf.revisionEnds[2]);
}

// Sections that cannot add a value (no object that could spell "Sig") are
// not parsed; a value whose names spell it with "#" escapes, after such a
// section, and one after a plain fill are still bound.
TEST_F(SignedRevisionTest, ValuesAfterSectionsWithoutOneAreFoundHoweverTheirNamesAreSpelled) {
  PdfWriter pdf(BaseForm("8 0 R"));
  PdfWriter::Section fill;
  fill.objects = {{8, "<< /FT /Tx /T (note) /V (filled) /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /P 3 0 R >>"}};
  pdf.Append(fill);
  PdfWriter::Section escaped;
  escaped.objects = {
      {11, "<< /Type /#53ig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0000000000 "
           "0000000000 0000000000] /Contents <" + std::string(64, '0') + "> >>"},
      {10, "<< /FT /S#69g /T (esc) /V 11 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>"},
      {4, "<< /Fields [8 0 R 10 0 R] >>"}};
  pdf.Append(escaped);
  pdf.Append(fill);
  pdf.Append(SignatureSection(12, 13, "8 0 R 10 0 R 12 0 R"));
  CRF_Document* document = Open(pdf.bytes);
  ASSERT_NE(document, nullptr);
  CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetAt(0)->valueObjNum, 11u);
  EXPECT_EQ(list->GetAt(0)->endOffset, pdf.revisionEnds[2]);
  EXPECT_EQ(list->GetAt(0)->previousEnd, pdf.revisionEnds[1]);
  EXPECT_EQ(list->GetAt(1)->valueObjNum, 13u);
  EXPECT_EQ(list->GetAt(1)->endOffset, pdf.revisionEnds[4]);
  EXPECT_EQ(list->GetAt(1)->previousEnd, pdf.revisionEnds[3]);
}

TEST_F(SignedRevisionTest, TwoSignatureValuesInOneSectionBindTheFirstInFileOrder) {
  PdfWriter pdf(BaseForm());
  PdfWriter::Section section;
  // Numbers descend while offsets ascend: file order is not number order.
  section.objects = {
      {21, SignatureValue()},
      {20, "<< /FT /Sig /T (b) /V 21 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>"},
      {11, SignatureValue()},
      {10, "<< /FT /Sig /T (a) /V 11 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>"},
      {4, "<< /Fields [10 0 R 20 0 R] >>"}};
  pdf.Append(section);
  CRF_Document* document = Open(pdf.bytes);
  ASSERT_NE(document, nullptr);
  CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetAt(0)->valueObjNum, 21u);
  EXPECT_TRUE(list->GetAt(0)->severalSignatures);
}

TEST_F(SignedRevisionTest, RevisionEndsMatchTheRangesPdfsigReports) {
  if (!vl_test::oracle_present("pdfsig") || !vl_test::oracle_present("openssl")) GTEST_SKIP();
  Signer signer;
  ASSERT_TRUE(signer.Make(home->Root()));
  PdfWriter pdf(BaseForm());
  for (int i = 0; i < 2; ++i) {
    pdf.Append(SignatureSection(10 + 2 * i, 11 + 2 * i, i == 0 ? "10 0 R" : "10 0 R 12 0 R"));
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
  }
  CRF_Document* document = Open(pdf.bytes, QStringLiteral("signed.pdf"));
  ASSERT_NE(document, nullptr);
  CSG_SignedRevisionList* list = CSG_SignedRevisionList::Get(document);
  ASSERT_NE(list, nullptr);
  QByteArray out;
  sg_test::Run("pdfsig", {Path(QStringLiteral("signed.pdf"))}, &out);
  std::vector<long> ends;
  QRegularExpression ranges(QStringLiteral("Signed Ranges: \\[\\d+ - \\d+\\], \\[\\d+ - (\\d+)\\]"));
  for (auto it = ranges.globalMatch(QString::fromUtf8(out)); it.hasNext();) ends.push_back(it.next().captured(1).toLong());
  ASSERT_EQ(ends.size(), 2u) << out.constData();
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetAt(0)->endOffset, ends[0]);
  EXPECT_EQ(list->GetAt(1)->endOffset, ends[1]);
}

// ---- the section scan

std::set<uint32_t> Numbers(const CSG_SectionObjects& objects) {
  std::set<uint32_t> out;
  for (const auto& [number, entry] : objects.Entries()) out.insert(number);
  return out;
}

struct ScanCase {
  const char* name;
  // Builds the file; the scanned section is the last one.
  std::function<void(PdfWriter&)> build;
  std::set<uint32_t> expected;
};

TEST_F(SignedRevisionTest, TheSectionScanCountsByRoleAndFollowsTheCrossReferenceData) {
  auto base = [] {
    PdfWriter::Section first = BaseForm();
    first.objects[0].second = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Metadata 6 0 R >>";
    first.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>";
    first.objects[4].second = "<< /Producer (test) /ModRecords 8 0 R >>";
    first.objects.push_back({6, "<< /Type /Metadata /Subtype /XML /Length 3 >>\nstream\nabc\nendstream"});
    first.objects.push_back({7, "<< /Length 3 >>\nstream\nq Q\nendstream"});
    first.objects.push_back({8, "<< /Type /ModRecords /Length 2 >>\nstream\nr1\nendstream"});
    // An older copy of object 9 that the table no longer names.
    first.objects.push_back({9, "(old)"});
    first.objects.push_back({9, "(new)"});
    return first;
  };
  const std::vector<ScanCase> cases = {
      {"own cross-reference stream skipped (streams from the start)",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.objects = {{30, "(added)"}};
         s.xrefStream = true;
         s.xrefNumber = 31;
         pdf.Append(s);
       },
       {30}},
      {"catalog Metadata stream skipped",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.objects = {{6, "<< /Type /Metadata /Subtype /XML /Length 3 >>\nstream\nxyz\nendstream"}};
         pdf.Append(s);
       },
       {}},
      {"new audit-record stream skipped, Info counted",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.objects = {{32, "<< /Length 2 >>\nstream\nr2\nendstream"},
                      {5, "<< /Producer (test) /ModRecords [8 0 R 32 0 R] >>"}};
         pdf.Append(s);
       },
       {5}},
      {"content stream labelled Metadata counted",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.objects = {{7, "<< /Type /Metadata /Length 7 >>\nstream\n0 0 m S\nendstream"}};
         pdf.Append(s);
       },
       {7}},
      {"changed existing audit-record stream counted",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.objects = {{8, "<< /Type /ModRecords /Length 2 >>\nstream\nXX\nendstream"}};
         pdf.Append(s);
       },
       {8}},
      {"free entry without header counted",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.extra = {{9, {0, 'f'}}};
         s.objects = {{30, "(x)"}};
         pdf.Append(s);
       },
       {9, 30}},
      {"entry redirected into the signed part counted, one re-listed in place not",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         const long old9 = static_cast<long>(pdf.bytes.find("9 0 obj\n(old)"));
         s.extra = {{9, {old9, 'n'}}, {3, {pdf.OffsetOf(3), 'n'}}};
         s.objects = {{30, "(x)"}};
         pdf.Append(s);
       },
       {9, 30}},
      {"object stream without N gives nothing",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.packed = {{33, "(a)"}};
         s.packedNumber = 34;
         s.omitN = true;
         pdf.Append(s);  // the classic table lists no packed object by type 2
       },
       {}},
      {"object stream with N beyond its pairs stops at the end (streams from the start)",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.packed = {{33, "(a)"}, {35, "(b)"}};
         s.packedNumber = 34;
         s.claimedN = 1000000;
         s.xrefStream = true;
         s.xrefNumber = 36;
         pdf.Append(s);
       },
       {33, 35}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool streams = std::string(c.name).find("stream") != std::string::npos &&
                         std::string(c.name).find("(streams") != std::string::npos;
    PdfWriter pdf(streams ? StreamBase(base()) : base());
    const long start = pdf.revisionEnds.back();
    c.build(pdf);
    CRF_Document* document = Open(pdf.bytes, QStringLiteral("scan.pdf"));
    if (!document) WriteFile(QStringLiteral("/tmp/sg_scan_fail.pdf"), pdf.bytes);
    ASSERT_NE(document, nullptr);
    // The previous revision, parsed over its prefix.
    auto* window = vl_new<vl_sub_stream_reader>(document->GetParser()->get_file_reader(), 0,
                                                static_cast<int32_t>(start));
    pdf_parser previous;
    ASSERT_EQ(previous.start_parse(window), pdf_parse_success);
    CSG_SectionObjects objects;
    SG_ScanSection(document->GetParser(), static_cast<int32_t>(start), static_cast<int32_t>(pdf.bytes.size()),
                   &previous, objects);
    EXPECT_EQ(Numbers(objects), c.expected);
    previous.close_parser(false);
    reader->CloseDocument(document);
  }
}

// The memory reader refuses every range that leaves its block, also where
// position plus length passes the 32-bit range.
TEST(SimpleMemoryReader, RangesNearTheLimitAreRefusedWithoutReading) {
  static const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  pdf_simple_memory_reader small(block, 8);
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_TRUE(small.read_block(4, out, 4));
  EXPECT_EQ(out[0], 5);
  EXPECT_FALSE(small.read_block(5, out, 4));
  EXPECT_EQ(out[0], 5);
  EXPECT_TRUE(small.set_position(6));
  EXPECT_FALSE(small.read(out, 4));
  EXPECT_EQ(small.get_position(), 6);
  EXPECT_EQ(small.get_buffer(), nullptr);
  EXPECT_EQ(small.clone(), nullptr);
  EXPECT_EQ(small.close(), -1);
  EXPECT_FALSE(small.reopen("x", 0));
  // A block claimed to reach INT32_MAX: reads that would wrap fail first.
  pdf_simple_memory_reader large(block, INT32_MAX);
  EXPECT_FALSE(large.read_block(INT32_MAX - 2, out, 4));
  EXPECT_FALSE(large.read_block(INT32_MAX, out, 1));
  EXPECT_FALSE(large.read_block(4, out, -1));
  EXPECT_TRUE(large.set_position(INT32_MAX - 1));
  EXPECT_FALSE(large.read(out, INT32_MAX));
  EXPECT_EQ(large.get_position(), INT32_MAX - 1);
}

}  // namespace
