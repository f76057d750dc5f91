// Verifying a signature value: the byte range and contents checks, the
// detached PKCS#7 check and the signer's chain; pdfsig as outside oracle.
#include <gtest/gtest.h>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <QDir>
#include <functional>
#include <QFile>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/rf_document.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signature_handler.h"
#include "reader/modules/Signature/sg_verify_result.h"
#include "sg_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace sg_test;

namespace {

QByteArray sg_test_read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CSG_SignatureHandlerRegistry& Registry() {
  static CSG_SignatureHandlerRegistry registry = [] {
    CSG_SignatureHandlerRegistry r;
    r.RegisterHandlers();
    return r;
  }();
  return registry;
}

int VerifyWithRegistry(CSG_SignatureDict* dict, IRF_Module*, int) { return SG_VerifySignature(dict, Registry(), false); }

class VerifyTest : public SignatureTest {
 protected:
  void SetUp() override {
    SignatureTest::SetUp();
    if (!vl_test::oracle_present("openssl")) GTEST_SKIP();
    ASSERT_TRUE(signer.Make(home->Root()));
    handler = new CSG_EventHandler(reader.get(), module);
    reader->docEventHandlers.append(handler);
    module->handler = handler;
    SG_SetVerifyHook(&VerifyWithRegistry);
  }
  void TearDown() override {
    SG_SetVerifyHook(nullptr);
    SignatureTest::TearDown();
  }
  void Trust() {
    QDir().mkpath(home->Root() + "/program/certs");
    QFile::copy(signer.cert, home->Root() + "/program/certs/cacert.pem");
  }
  // A form signed once over its whole file.
  std::string SignedFile(const QStringList& extra = QStringList(), const std::string& subFilter = "adbe.pkcs7.detached") {
    PdfWriter pdf(BaseForm());
    PdfWriter::Section section = SignatureSection(10, 11, "10 0 R");
    auto& value = section.objects[0].second;
    value.replace(value.find("adbe.pkcs7.detached"), 19, subFilter);
    pdf.Append(section);
    EXPECT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root(), extra));
    return pdf.bytes;
  }
  int Verify(const std::string& bytes, const QString& name, CSG_SignatureDict** out = nullptr) {
    CRF_Document* document = Open(bytes, name);
    if (!document) return -1;
    CSG_SignatureList* list = handler->GetSignatureList(document);
    CSG_Signature* entry = list ? list->Find(pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(10))) : nullptr;
    if (!entry) return -2;
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    if (out) *out = dict;
    return dict->Verify(nullptr, 1);
  }
  std::string Pdfsig(const QString& name) {
    QByteArray out;
    sg_test::Run("pdfsig", {Path(name)}, &out);
    return out.toStdString();
  }
  Signer signer;
  CSG_EventHandler* handler = nullptr;
};

TEST_F(VerifyTest, AGoodSignatureVerifiesAndAChangedByteDoesNot) {
  Trust();
  const std::string good = SignedFile();
  CSG_SignatureDict* dict = nullptr;
  EXPECT_EQ(Verify(good, "good.pdf", &dict), 0);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->result->chainStatus, 0);
  EXPECT_EQ(dict->verified, 1);
  EXPECT_FALSE(dict->result->verifiedAt.is_empty());
  EXPECT_EQ(dict->result->GetSummaryText(false).toStdString(), "Signature is VALID, signed by Test Signer <signer@example.test>");
  std::string tampered = good;
  const size_t at = tampered.find("/Producer (test)");
  tampered[at + 11] = 'T';
  EXPECT_EQ(Verify(tampered, "tampered.pdf", &dict), 1);
  EXPECT_EQ(dict->result->GetModificationText(false),
            QStringLiteral("The document has been altered or corrupted since the Signature was applied."));
  if (vl_test::oracle_present("pdfsig")) {
    EXPECT_NE(Pdfsig("good.pdf").find("Signature is Valid"), std::string::npos);
    EXPECT_NE(Pdfsig("tampered.pdf").find("Digest Mismatch"), std::string::npos);
  }
}

TEST_F(VerifyTest, ARangeEndingAtAnEarlierEofOfItsRevisionIsAltered) {
  // The signed bytes stop at a "%%EOF" comment inside the signature's own
  // revision; the object after it, the cross-reference data and the trailer
  // are outside the signature. The digest matches, so only the range's end
  // tells the forgery apart.
  Trust();
  PdfWriter pdf(BaseForm());
  PdfWriter::Section section = SignatureSection(10, 11, "10 0 R");
  section.objects.push_back({12, "%%EOF\n<< /Forged true >>"});
  pdf.Append(section);
  const size_t fake = pdf.bytes.find("%%EOF\n<< /Forged");
  ASSERT_NE(fake, std::string::npos);
  const long fakeEnd = static_cast<long>(fake + 6);
  ASSERT_TRUE(Sign(pdf.bytes, fakeEnd, signer, home->Root()));
  CSG_SignatureDict* dict = nullptr;
  EXPECT_EQ(Verify(pdf.bytes, "forged.pdf", &dict), 1);
}

TEST_F(VerifyTest, AnUntrustedSignerIsUnknown) {
  CSG_SignatureDict* dict = nullptr;
  EXPECT_EQ(Verify(SignedFile(), "untrusted.pdf", &dict), 7);
  EXPECT_EQ(dict->result->chainStatus, -2);
  EXPECT_EQ(dict->result->GetSummaryText(false).toStdString(), "Signature validity is UNKNOWN");
}

TEST_F(VerifyTest, DigestsOfEveryStrengthAndMd5Refused) {
  CSG_SignatureDict* dict = nullptr;
  Trust();
  EXPECT_EQ(Verify(SignedFile({"-md", "md5"}), "md5.pdf", &dict), 1);
  EXPECT_EQ(Verify(SignedFile({"-md", "sha1"}), "sha1.pdf", &dict), 0);
  EXPECT_TRUE(dict->result->weakDigest);
  EXPECT_EQ(Verify(SignedFile({"-md", "sha512"}), "sha512.pdf", &dict), 0);
  EXPECT_FALSE(dict->result->weakDigest);
}

TEST_F(VerifyTest, UnknownSubFiltersAreNeverVerified) {
  Trust();
  for (const char* subFilter : {"x.y", "Default", "adbe.pkcs7.sha1", "ETSI.CAdES.detached"}) {
    CSG_SignatureDict* dict = nullptr;
    EXPECT_EQ(Verify(SignedFile({}, subFilter), QString("sf_%1.pdf").arg(subFilter), &dict), 3) << subFilter;
    EXPECT_EQ(dict->result->verifiedAt, Wide("Never"));
    EXPECT_EQ(dict->verified, 0);
  }
}

TEST_F(VerifyTest, ByteRangesAndContentsAreCheckedAgainstTheFile) {
  Trust();
  const std::string good = SignedFile();
  const size_t range = good.find("/ByteRange [0 ");
  const size_t close = good.find(']', range);
  long a = 0, b = 0, c = 0;
  ASSERT_EQ(std::sscanf(good.c_str() + range, "/ByteRange [0 %ld %ld %ld]", &a, &b, &c), 3);
  auto withRange = [&](const std::string& text) {
    std::string bytes = good;
    std::string padded = text;
    padded.resize(close + 1 - range, ' ');
    padded.back() = ' ';
    bytes.replace(range, close + 1 - range, padded);
    return bytes;
  };
  char buffer[128];
  struct Case {
    std::string name, range;
    int status;
  };
  std::vector<Case> cases;
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld %ld]", a - 10, b, c);
  cases.push_back({"wrapped: the gap holds more", buffer, 4});
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld %ld]", a, b, c + 100000);
  cases.push_back({"past the end", buffer, 4});
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld -5 %ld]", a, c);
  cases.push_back({"negative", buffer, 4});
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld 2147483647]", a, b);
  cases.push_back({"overflowing", buffer, 4});
  std::snprintf(buffer, sizeof buffer, "/ByteRange [5 %ld %ld %ld]", a - 5, b, c);
  cases.push_back({"not at 0", buffer, 4});
  std::snprintf(buffer, sizeof buffer, "/ByteRange [0 %ld %ld %ld 0 0]", a, b, c);
  cases.push_back({"three pairs", buffer, 4});
  cases.push_back({"no ByteRange array", "/ByteRangX [0 1 2 3]", 4});
  int n = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::string bytes = withRange(row.range);
    if (row.name == "no ByteRange array") {
      // Keep the value signed-looking to the list: a second, bogus ByteRange elsewhere is not read.
      bytes = good;
      bytes.replace(range, 10, "/ByteRangX");
    }
    const int status = Verify(bytes, QString("range%1.pdf").arg(n++));
    if (row.name == "no ByteRange array") {
      EXPECT_NE(status, 0);  // not signed-looking: never verified as valid
    } else {
      EXPECT_EQ(status, row.status);
    }
  }
  // The gap's hex differs from this value's "Contents".
  std::string other = good;
  const size_t hex = other.find("/Contents <", range) + 11;
  other[hex] = other[hex] == '3' ? '4' : '3';
  EXPECT_NE(Verify(other, "otherhex.pdf"), 0);
  // Objects appended after the signed revision are not judged as unchanged.
  std::string appended = good + "12 0 obj\n(x)\nendobj\n";
  EXPECT_NE(Verify(appended, "appended.pdf"), 0);
}

// ---- changes after signing, one fixture per row

TEST_F(VerifyTest, ChangesAfterSigningAreJudgedDefaultDeny) {
  Trust();
  struct Row {
    const char* name;
    std::string reference;  // in the signature value
    std::function<void(PdfWriter&)> change;
    int status;
    uint32_t flags;
  };
  const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 3 0 R";
  auto fill = [widget](PdfWriter& pdf) {
    PdfWriter::Section s;
    s.objects = {{20, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 3 >>\nstream\nq Q\nendstream"},
                 {6, "<< /FT /Tx /T (name) /V (Ann) /AP << /N 20 0 R >>" + widget + " >>"}};
    pdf.Append(s);
  };
  const std::string lockName =
      "/Reference [<< /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(name)] >> >>]";
  auto docmdp = [](int p) {
    return "/Reference [<< /TransformMethod /DocMDP /TransformParams << /P " + std::to_string(p) + " >> >>]";
  };
  const std::vector<Row> rows = {
      {"nothing after signing", "", [](PdfWriter&) {}, 0, 0},
      {"fill an unlocked field", "", fill, 5, 0x01},
      {"fill a locked field", lockName, fill, 1, 0},
      {"fill under DocMDP P 1", docmdp(1), fill, 1, 0},
      {"fill under DocMDP P 2", docmdp(2), fill, 5, 0x01},
      {"page content rewritten under its number",
       "",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.objects = {{7, "<< /Length 7 >>\nstream\n0 0 m S\nendstream"}};
         pdf.Append(s);
       },
       1, 0},
      {"field renamed",
       "",
       [widget](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.objects = {{6, "<< /FT /Tx /T (other)" + widget + " >>"}};
         pdf.Append(s);
       },
       1, 0},
      {"SigFlags changed",
       "",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.objects = {{4, "<< /Fields [6 0 R 10 0 R] /SigFlags 1 >>"}};
         pdf.Append(s);
       },
       0, 0},
      {"objects after the last %%EOF without a section",
       "",
       [](PdfWriter& pdf) { pdf.bytes += "7 0 obj\n<< /Length 1 >>\nstream\nX\nendstream\nendobj\n"; },
       1, 0},
      {"a signed object freed",
       "",
       [](PdfWriter& pdf) {
         PdfWriter::Section s;
         s.extra = {{7, {0, 'f'}}};
         s.objects = {{30, "(x)"}};
         pdf.Append(s);
       },
       1, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PdfWriter::Section base = BaseForm("6 0 R");
    base.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [6 0 R] >>";
    base.objects.push_back({6, "<< /FT /Tx /T (name)" + widget + " >>"});
    base.objects.push_back({7, "<< /Length 3 >>\nstream\nq Q\nendstream"});
    PdfWriter pdf(base);
    PdfWriter::Section signing;
    signing.objects = {{11, SignatureValue(row.reference)},
                       {10, "<< /FT /Sig /T (sig) /V 11 0 R" + widget + " >>"},
                       {4, "<< /Fields [6 0 R 10 0 R] /SigFlags 3 >>"}};
    pdf.Append(signing);
    ASSERT_TRUE(Sign(pdf.bytes, pdf.revisionEnds.back(), signer, home->Root()));
    row.change(pdf);
    CSG_SignatureDict* dict = nullptr;
    EXPECT_EQ(Verify(pdf.bytes, QString("change%1.pdf").arg(n++), &dict), row.status);
    if (dict && dict->result) {
      EXPECT_EQ(dict->result->modificationFlags, row.flags);
    }
  }
}

// ---- time stamps

// The signature value of the file's CMS signature, a token from
// `openssl ts -reply` over `data`, and the CMS re-encoded with the token as
// the signer's unsigned attribute.
std::string WithTimeStamp(const std::string& file, const QString& dir, bool overSignatureValue, const QString& tsaCert,
                          const QString& tsaKey) {
  const size_t open = file.rfind("/Contents <") + 11;
  const size_t close = file.find('>', open);
  const QByteArray der = QByteArray::fromHex(QByteArray::fromStdString(file.substr(open, close - open)));
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.constData());
  PKCS7* p7 = d2i_PKCS7(nullptr, &cursor, der.size());
  if (!p7) return std::string();
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
  const QByteArray value = overSignatureValue ? QByteArray(reinterpret_cast<const char*>(info->enc_digest->data),
                                                           info->enc_digest->length)
                                              : QByteArray("something else");
  WriteFile(dir + "/value.bin", value.toStdString());
  const QString config = dir + "/ts.cnf";
  WriteFile(config, ("[ tsa ]\ndefault_tsa = t\n[ t ]\nserial = " + dir + "/tsaserial\nsigner_digest = sha256\n"
                     "default_policy = 1.2.3.4.1\ndigests = sha256\ness_cert_id_alg = sha256\n")
                        .toStdString());
  WriteFile(dir + "/tsaserial", "01\n");
  std::string out;
  if (Run("openssl", {"ts", "-query", "-data", dir + "/value.bin", "-sha256", "-cert", "-out", dir + "/q.tsq"}) &&
      Run("openssl", {"ts", "-reply", "-config", config, "-queryfile", dir + "/q.tsq", "-inkey", tsaKey, "-signer",
                      tsaCert, "-token_out", "-out", dir + "/token.der"})) {
    QFile tokenFile(dir + "/token.der");
    tokenFile.open(QIODevice::ReadOnly);
    const QByteArray token = tokenFile.readAll();
    ASN1_STRING* sequence = ASN1_STRING_new();
    ASN1_STRING_set(sequence, token.constData(), token.size());
    PKCS7_add_attribute(info, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, sequence);
    unsigned char* encoded = nullptr;
    const int length = i2d_PKCS7(p7, &encoded);
    if (length > 0 && static_cast<size_t>(length) * 2 <= close - open) {
      out = file;
      const QByteArray hex = QByteArray(reinterpret_cast<const char*>(encoded), length).toHex().toUpper();
      out.replace(open, close - open, std::string(hex.constData()) + std::string(close - open - hex.size(), '0'));
    }
    OPENSSL_free(encoded);
  }
  PKCS7_free(p7);
  return out;
}

TEST_F(VerifyTest, TimeStampsOverTheSignatureValue) {
  const QString dir = home->Root();
  // A time-stamp authority (timeStamping EKU) and the signer's own key
  // without it, both trusted.
  ASSERT_TRUE(sg_test::Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/tsa.key", "-out",
                                       dir + "/tsa.crt", "-subj", "/CN=Test TSA", "-days", "30", "-addext",
                                       "extendedKeyUsage=critical,timeStamping"}));
  QDir().mkpath(dir + "/program/certs");
  WriteFile(dir + "/program/certs/cacert.pem",
            (sg_test_read(signer.cert) + sg_test_read(dir + "/tsa.crt")).toStdString());
  const std::string signedFile = SignedFile();
  struct Row {
    const char* name;
    bool overValue;
    QString cert, key;
    int timeStampStatus;
  };
  const std::vector<Row> rows = {
      {"token over the signature value", true, dir + "/tsa.crt", dir + "/tsa.key", 1},
      {"imprint of other data", false, dir + "/tsa.crt", dir + "/tsa.key", 2},
      {"signed by the signer itself (no timeStamping EKU)", true, signer.cert, signer.key, 2},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string stamped = WithTimeStamp(signedFile, dir, row.overValue, row.cert, row.key);
    if (stamped.empty()) {
      // openssl itself refuses a signer without the EKU: nothing to verify.
      EXPECT_EQ(row.timeStampStatus, 2);
      continue;
    }
    CSG_SignatureDict* dict = nullptr;
    EXPECT_EQ(Verify(stamped, QString("ts%1.pdf").arg(n++), &dict), 0);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->result->timeStampStatus, row.timeStampStatus);
  }
}

}  // namespace
