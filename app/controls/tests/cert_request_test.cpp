// Key pair, signing request, PKCS#12 bundle and bundle passwords, checked
// with the openssl command line.
#include "app/controls/rf_cert_request.h"

#include <gtest/gtest.h>

#include <openssl/objects.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <thread>

#include "app/controls/rf_seal_mask.h"
#include "app/controls/tests/controls_test_support.h"
#include "reader/framework/security/rf_certificate.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

const QString kFont = QStringLiteral("DejaVu Sans");
const char kSealOid[] = "2.16.840.1.411325.1.2";

RF_CertSubject FullSubject() {
  RF_CertSubject s;
  s.commonName = QStringLiteral("张三");
  s.orgName = QStringLiteral("Example Hospital");
  s.orgUnitName = QStringLiteral("Cardiology");
  s.countryName = QStringLiteral("CN");
  s.provinceName = QStringLiteral("Zhejiang");
  s.localityName = QStringLiteral("Hangzhou");
  s.emailAddress = QStringLiteral("zhang@example.org");
  return s;
}

QVariantMap UserRecord(const RF_CertSubject& s, int strength, int fontSize = 18) {
  return {{"CommonName", s.commonName},     {"OrgName", s.orgName},
          {"OrgUnitName", s.orgUnitName},   {"CountryName", s.countryName},
          {"ProvinceName", s.provinceName}, {"LocalityName", s.localityName},
          {"EmailAddress", s.emailAddress}, {"encryptStrength", strength},
          {"fontSize", fontSize}};
}

// What openssl says of a request.
struct RequestView {
  bool verified = false;
  QString text;     // req -text
  QString subject;  // short names, "," between entries, UTF-8
  QStringList extensionObjects;  // OBJECTs inside the extension request, in order
  QByteArray sealValue;          // the seal extension's OCTET STRING contents
  bool keyUsageCritical = false;
};

class CertRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    LogCapture::Clear();
  }

  RequestView Inspect(const QByteArray& pem) {
    RequestView view;
    EXPECT_TRUE(WriteFile(dir.path(), "r.pem", pem));
    const OpensslRun text = RunOpenssl(dir.path(), {"req", "-in", "r.pem", "-noout", "-verify", "-text"});
    view.text = QString::fromUtf8(text.out);
    view.verified = text.ok && view.text.contains("verify OK");
    view.subject = QString::fromUtf8(
        RunOpenssl(dir.path(), {"req", "-in", "r.pem", "-noout", "-subject", "-nameopt",
                                "utf8,sep_comma_plus,sname"})
            .out)
                       .trimmed();
    view.subject.remove(0, view.subject.indexOf('=') + 1);
    const QStringList lines =
        QString::fromUtf8(RunOpenssl(dir.path(), {"asn1parse", "-in", "r.pem"}).out).split('\n');
    EXPECT_TRUE(RunOpenssl(dir.path(), {"req", "-in", "r.pem", "-outform", "DER", "-out", "r.der"}).ok);
    QFile derFile(dir.path() + QStringLiteral("/r.der"));
    const QByteArray der = derFile.open(QIODevice::ReadOnly) ? derFile.readAll() : QByteArray();
    bool inside = false;
    for (int i = 0; i < lines.size(); ++i) {
      const QString& line = lines[i];
      if (!line.contains("OBJECT")) continue;
      const QString object = line.mid(line.lastIndexOf(':') + 1).trimmed();
      if (object == "Extension Request") {
        inside = true;
        continue;
      }
      if (!inside) continue;
      if (object.contains("WithRSAEncryption")) break;
      view.extensionObjects.append(object);
      if (object == "X509v3 Key Usage") view.keyUsageCritical = lines.value(i + 1).contains("BOOLEAN");
      if (object == kSealOid) {
        // "offset:d=N  hl=H l=L prim: OCTET STRING": the contents are the L
        // bytes after the H header bytes at that offset of the DER.
        static const QRegularExpression octet(
            QStringLiteral("^\\s*(\\d+):d=\\d+\\s+hl=(\\d+)\\s+l=\\s*(\\d+)\\s+prim:\\s+OCTET STRING"));
        const QRegularExpressionMatch m = octet.match(lines.value(i + 1));
        if (m.hasMatch())
          view.sealValue = der.mid(m.captured(1).toInt() + m.captured(2).toInt(), m.captured(3).toInt());
      }
    }
    return view;
  }

  QTemporaryDir dir;
};

struct DigestCase {
  bool userRecord;
  int strength;  // user record: encryptStrength; window: 1024 is its "1024 bits" choice
  const char* signature;
};

class CertRequestDigest : public CertRequestTest, public testing::WithParamInterface<DigestCase> {};

TEST_P(CertRequestDigest, Rsa2048KeyAndTheChosenDigest) {
  VL_REQUIRE_TOOL("openssl");
  const DigestCase& c = GetParam();
  QByteArray request, key;
  if (c.userRecord) {
    ASSERT_EQ(RF_MakeUserCertRequest(kFont, UserRecord(FullSubject(), c.strength), request, key), 0);
  } else {
    ASSERT_TRUE(RF_MakeCertRequest(FullSubject(), QByteArray(),
                                   c.strength == 1024 ? RF_CertDigest::Sha1 : RF_CertDigest::Sha256,
                                   request, key));
  }
  const RequestView view = Inspect(request);
  EXPECT_TRUE(view.verified) << view.text.toStdString();
  EXPECT_TRUE(view.text.contains("Public-Key: (2048 bit)"));
  EXPECT_TRUE(view.text.contains("Exponent: 65537 (0x10001)"));
  EXPECT_TRUE(view.text.contains(QStringLiteral("Signature Algorithm: %1").arg(c.signature)))
      << view.text.toStdString();
  EXPECT_TRUE(view.text.contains("Version: 1 (0x0)"));

  // The key: unencrypted PKCS#8, and the request's own.
  EXPECT_TRUE(key.startsWith("-----BEGIN PRIVATE KEY-----\n"));
  ASSERT_TRUE(WriteFile(dir.path(), "k.pem", key));
  const OpensslRun fromKey = RunOpenssl(dir.path(), {"pkey", "-in", "k.pem", "-pubout", "-passin", "pass:"});
  const OpensslRun fromRequest = RunOpenssl(dir.path(), {"req", "-in", "r.pem", "-noout", "-pubkey"});
  ASSERT_TRUE(fromKey.ok);
  EXPECT_EQ(fromKey.out, fromRequest.out);
}

INSTANTIATE_TEST_SUITE_P(Table, CertRequestDigest,
                         testing::Values(DigestCase{false, 2048, "sha256WithRSAEncryption"},
                                         DigestCase{false, 1024, "sha1WithRSAEncryption"},
                                         DigestCase{true, 2048, "sha256WithRSAEncryption"},
                                         DigestCase{true, 1024, "sha1WithRSAEncryption"},
                                         DigestCase{true, 0, "sha256WithRSAEncryption"}));

struct SubjectCase {
  const char* label;
  const char* country;
  const char* email;
  const char* organisation;
  const char* expected;
};

class CertRequestSubject : public CertRequestTest, public testing::WithParamInterface<SubjectCase> {};

TEST_P(CertRequestSubject, EntriesInOrderRefusedOptionalOnesLeftOut) {
  VL_REQUIRE_TOOL("openssl");
  const SubjectCase& c = GetParam();
  RF_CertSubject s = FullSubject();
  s.countryName = QString::fromUtf8(c.country);
  s.emailAddress = QString::fromUtf8(c.email);
  s.orgName = QString::fromUtf8(c.organisation);
  QByteArray request, key;
  ASSERT_TRUE(RF_MakeCertRequest(s, QByteArray(), RF_CertDigest::Sha256, request, key));
  const RequestView view = Inspect(request);
  EXPECT_TRUE(view.verified);
  EXPECT_EQ(view.subject, QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CertRequestSubject,
    testing::Values(
        SubjectCase{"all", "CN", "zhang@example.org", "Example Hospital",
                    "CN=张三,O=Example Hospital,OU=Cardiology,C=CN,ST=Zhejiang,L=Hangzhou,"
                    "emailAddress=zhang@example.org"},
        SubjectCase{"three-letter country", "CHN", "zhang@example.org", "Example Hospital",
                    "CN=张三,O=Example Hospital,OU=Cardiology,ST=Zhejiang,L=Hangzhou,"
                    "emailAddress=zhang@example.org"},
        SubjectCase{"empty e-mail", "CN", "", "Example Hospital",
                    "CN=张三,O=Example Hospital,OU=Cardiology,C=CN,ST=Zhejiang,L=Hangzhou"},
        SubjectCase{"empty organisation, one-letter country", "C", "zhang@example.org", "",
                    "CN=张三,OU=Cardiology,ST=Zhejiang,L=Hangzhou,emailAddress=zhang@example.org"}));

TEST_F(CertRequestTest, TwoExtensionsWithoutSealThreeWithTheBmpUnchanged) {
  VL_REQUIRE_TOOL("openssl");
  QByteArray request, key;
  ASSERT_TRUE(RF_MakeCertRequest(FullSubject(), QByteArray(), RF_CertDigest::Sha256, request, key));
  RequestView view = Inspect(request);
  EXPECT_EQ(view.extensionObjects, QStringList({"X509v3 Key Usage", "Netscape Cert Type"}));
  EXPECT_TRUE(view.keyUsageCritical);
  EXPECT_TRUE(view.text.contains(QRegularExpression("Key Usage: critical\\s+Digital Signature, Key Encipherment")));
  EXPECT_TRUE(view.text.contains(QRegularExpression("Netscape Cert Type: \\s+SSL Client, S/MIME")));

  const QByteArray bmp = RF_ImageToBmp(RF_RenderSealMask(QStringLiteral("张三"), kFont, 18, Qt::black));
  ASSERT_TRUE(bmp.startsWith("BM"));
  ASSERT_TRUE(RF_MakeCertRequest(FullSubject(), bmp, RF_CertDigest::Sha256, request, key));
  view = Inspect(request);
  EXPECT_TRUE(view.verified);
  EXPECT_EQ(view.extensionObjects, QStringList({"X509v3 Key Usage", "Netscape Cert Type", kSealOid}));
  EXPECT_EQ(view.sealValue, bmp);
  // Not critical: no BOOLEAN between the seal's OBJECT and its OCTET STRING.
  EXPECT_FALSE(view.text.contains(QStringLiteral("%1: critical").arg(kSealOid)));
}

TEST_F(CertRequestTest, A4096ByteSealGoesInWhole) {
  VL_REQUIRE_TOOL("openssl");
  QByteArray bmp(RF_SEAL_MASK_MAX_BMP_BYTES, '\x5a');
  bmp[0] = 'B';
  bmp[1] = 'M';
  QByteArray request, key;
  ASSERT_TRUE(RF_MakeCertRequest(FullSubject(), bmp, RF_CertDigest::Sha256, request, key));
  EXPECT_EQ(Inspect(request).sealValue, bmp);
}

// A drawn 1-bit BMP is 62 header bytes and rows padded to 4 bytes, so 4096
// and 4097 themselves cannot be drawn: the nearest drawable sizes on either
// side of the limit show it.
TEST_F(CertRequestTest, DrawnSealOverTheLimitGivesMinusTwo) {
  VL_REQUIRE_TOOL("openssl");
  int below = -1, above = -1;
  QString belowText, aboveText;
  int belowSize = 0, aboveSize = 0;
  // Names within the 64 characters a common name may have.
  for (int points = 8; points <= 14; ++points) {
    for (int wide = 1; wide <= 12; ++wide) for (int narrow = 0; narrow <= 40; narrow += 4) {
      const QString text = QString(wide, QLatin1Char('W')) + QString(narrow, QLatin1Char('i'));
      const int size = RF_ImageToBmp(RF_RenderSealMask(text, kFont, points, Qt::black)).size();
      if (size <= RF_SEAL_MASK_MAX_BMP_BYTES && size > below) {
        below = size;
        belowText = text;
        belowSize = points;
      } else if (size > RF_SEAL_MASK_MAX_BMP_BYTES && (above < 0 || size < above)) {
        above = size;
        aboveText = text;
        aboveSize = points;
      }
    }
  }
  ASSERT_GT(below, RF_SEAL_MASK_MAX_BMP_BYTES - 100);
  ASSERT_LT(above, RF_SEAL_MASK_MAX_BMP_BYTES + 100);
  QVariantMap user = UserRecord(FullSubject(), 2048, belowSize);
  user["CommonName"] = belowText;
  QByteArray request, key;
  ASSERT_EQ(RF_MakeUserCertRequest(kFont, user, request, key), 0);
  EXPECT_EQ(Inspect(request).sealValue.size(), below);
  user["CommonName"] = aboveText;
  user["fontSize"] = aboveSize;
  request.clear();
  key.clear();
  EXPECT_EQ(RF_MakeUserCertRequest(kFont, user, request, key), -2);
  EXPECT_TRUE(request.isEmpty());
  EXPECT_TRUE(key.isEmpty());
}

struct CommonNameCase {
  const char* label;
  int length;
  int code;
};

class CertRequestCommonName : public CertRequestTest, public testing::WithParamInterface<CommonNameCase> {};

TEST_P(CertRequestCommonName, EmptyOrRefusedNameMakesNoRequest) {
  const CommonNameCase& c = GetParam();
  QVariantMap user = UserRecord(FullSubject(), 2048, 5);
  user["CommonName"] = QString(c.length, QLatin1Char('n'));
  QByteArray request, key;
  EXPECT_EQ(RF_MakeUserCertRequest(kFont, user, request, key), c.code);
  EXPECT_EQ(request.isEmpty(), c.code != 0);
  RF_CertSubject s = FullSubject();
  s.commonName = user["CommonName"].toString();
  QByteArray windowRequest, windowKey;
  EXPECT_EQ(RF_MakeCertRequest(s, QByteArray(), RF_CertDigest::Sha256, windowRequest, windowKey), c.code == 0);
  EXPECT_EQ(windowKey.isEmpty(), c.code != 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CertRequestCommonName,
                         testing::Values(CommonNameCase{"empty", 0, -1}, CommonNameCase{"64", 64, 0},
                                         CommonNameCase{"65", 65, -1}, CommonNameCase{"200", 200, -1}));

TEST_F(CertRequestTest, SealObjectRegisteredOnceAcrossThreads) {
  VL_REQUIRE_TOOL("openssl");
  const QByteArray bmp = RF_ImageToBmp(RF_RenderSealMask(QStringLiteral("Seal"), kFont, 12, Qt::black));
  QByteArray requests[2], keys[2];
  bool made[2] = {false, false};
  std::thread first([&] { made[0] = RF_MakeCertRequest(FullSubject(), bmp, RF_CertDigest::Sha256, requests[0], keys[0]); });
  std::thread second([&] { made[1] = RF_MakeCertRequest(FullSubject(), bmp, RF_CertDigest::Sha1, requests[1], keys[1]); });
  first.join();
  second.join();
  ASSERT_TRUE(made[0] && made[1]);
  for (const QByteArray& request : requests) EXPECT_EQ(Inspect(request).sealValue, bmp);
  const int nid = RF_SealMaskNid();
  EXPECT_EQ(OBJ_txt2nid(kSealOid), nid);
  EXPECT_EQ(OBJ_sn2nid("mw_seal_mask"), nid);
  EXPECT_EQ(OBJ_ln2nid("mw_seal_mask"), nid);
  EXPECT_STREQ(OBJ_nid2sn(nid), "mw_seal_mask");
  EXPECT_STREQ(OBJ_nid2ln(nid), "mw_seal_mask");
}

// ---- PKCS#12

class Pkcs12Test : public CertRequestTest {
 protected:
  void SetUp() override {
    CertRequestTest::SetUp();
    VL_REQUIRE_TOOL("openssl");
    ASSERT_TRUE(TestCa::Get().ok);
    ASSERT_TRUE(RF_MakeCertRequest(FullSubject(), QByteArray(), RF_CertDigest::Sha256, request, key));
    certificate = TestCa::Get().Sign(request);
    ASSERT_TRUE(certificate.startsWith("-----BEGIN CERTIFICATE-----"));
  }
  QByteArray request, key, certificate;
};

TEST_F(Pkcs12Test, BundleOpensWithItsPassword) {
  const QString password = RF_GenerateCertPassword();
  QByteArray bundle;
  ASSERT_EQ(RF_MakePkcs12(certificate, key, password, bundle), 0);
  ASSERT_TRUE(WriteFile(dir.path(), "b.p12", bundle));
  const OpensslRun info =
      RunOpenssl(dir.path(), {"pkcs12", "-in", "b.p12", "-info", "-noout", "-passin", "pass:" + password});
  EXPECT_TRUE(info.ok) << info.out.toStdString();
  EXPECT_TRUE(info.out.contains("AES-256-CBC")) << info.out.toStdString();
  EXPECT_TRUE(info.out.contains("PBKDF2"));
  EXPECT_FALSE(RunOpenssl(dir.path(), {"pkcs12", "-in", "b.p12", "-info", "-noout", "-passin", "pass:wrong"}).ok);
  // The bundle's certificate and key are the ones given.
  const OpensslRun cert = RunOpenssl(dir.path(), {"pkcs12", "-in", "b.p12", "-nokeys", "-clcerts", "-passin",
                                                   "pass:" + password});
  EXPECT_TRUE(cert.out.contains(certificate.trimmed()));
  const OpensslRun keyOut = RunOpenssl(dir.path(), {"pkcs12", "-in", "b.p12", "-nocerts", "-nodes", "-passin",
                                                     "pass:" + password});
  EXPECT_TRUE(keyOut.out.contains(key.trimmed()));
}

struct Pkcs12FailureCase {
  const char* label;
  int which;  // 0 certificate garbage, 1 certificate empty, 2 key garbage, 3 key empty, 4 other key
};

class Pkcs12Failure : public Pkcs12Test, public testing::WithParamInterface<Pkcs12FailureCase> {};

TEST_P(Pkcs12Failure, MinusFiveAndNoBytes) {
  QByteArray cert = certificate, k = key;
  switch (GetParam().which) {
    case 0: cert = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"; break;
    case 1: cert.clear(); break;
    case 2: k = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"; break;
    case 3: k.clear(); break;
    case 4: {
      QByteArray otherRequest;
      ASSERT_TRUE(RF_MakeCertRequest(FullSubject(), QByteArray(), RF_CertDigest::Sha256, otherRequest, k));
      break;
    }
  }
  QByteArray bundle = "left over";
  EXPECT_EQ(RF_MakePkcs12(cert, k, QStringLiteral("abc12345"), bundle), -5);
  EXPECT_TRUE(bundle.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, Pkcs12Failure,
                         testing::Values(Pkcs12FailureCase{"certificate garbage", 0},
                                         Pkcs12FailureCase{"certificate empty", 1},
                                         Pkcs12FailureCase{"key garbage", 2}, Pkcs12FailureCase{"key empty", 3},
                                         Pkcs12FailureCase{"key of another request", 4}));

// ---- passwords

TEST(CertPassword, EightCharactersOfTheAlphabetEachCallNew) {
  const QString alphabet = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const QString first = RF_GenerateCertPassword();
  const QString second = RF_GenerateCertPassword();
  EXPECT_NE(first, second);
  for (const QString& password : {first, second}) {
    ASSERT_EQ(password.size(), 8);
    for (QChar c : password) EXPECT_TRUE(alphabet.contains(c)) << password.toStdString();
  }
}

// A modulo without rejection would make the first eight characters 25 %
// more likely (256 = 4 x 62 + 8); chi-square over 160000 characters with 61
// degrees of freedom stays below 120 (p < 1e-5) for a uniform draw, while
// that bias gives several hundred.
TEST(CertPassword, CharactersAreUniform) {
  std::map<QChar, int> counts;
  constexpr int kPasswords = 20000;
  for (int i = 0; i < kPasswords; ++i)
    for (QChar c : RF_GenerateCertPassword()) ++counts[c];
  ASSERT_EQ(counts.size(), 62u);
  const double expected = kPasswords * 8.0 / 62.0;
  double chi = 0;
  for (const auto& [c, n] : counts) chi += (n - expected) * (n - expected) / expected;
  EXPECT_LT(chi, 120.0);
}

}  // namespace

namespace {

TEST(CertWipe, EveryCopyOfTheBufferIsWiped) {
  QByteArray key("-----BEGIN PRIVATE KEY-----\nMIIE secret\n");
  const QByteArray copy = key;  // shares the buffer, as copies handed around do
  const int size = key.size();
  RF_WipeBytes(key);
  EXPECT_TRUE(key.isEmpty());
  EXPECT_EQ(copy, QByteArray(size, '\0'));
  QByteArray empty;
  RF_WipeBytes(empty);
  EXPECT_TRUE(empty.isEmpty());
}

}  // namespace
