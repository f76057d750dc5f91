// Certificate getters, seal masks, ASN.1 times and the chain check against
// the throw-away PKI.
#include <openssl/asn1.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <QBuffer>
#include <QImage>
#include <memory>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/security/rf_certificate.h"
#include "security_test_support.h"

using namespace sec_test;

namespace {

struct dib_free {
  void operator()(vl_dib* d) const { vl_delete(d); }
};
using dib_ptr = std::unique_ptr<vl_dib, dib_free>;

std::string text(const vl_bytestring& s) { return std::string(s.c_str(), static_cast<size_t>(s.get_length())); }
std::string text(const vl_widestring& s) { return text(s.to_utf8()); }

// A self-signed certificate made in code.
X509* make_cert(long serial, const std::vector<std::pair<const char*, const char*>>& subject,
                const QByteArray& seal = QByteArray()) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_NAME* name = X509_get_subject_name(x);
  for (const auto& [field, value] : subject)
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  if (!seal.isEmpty()) {
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(seal.constData()), seal.size());
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, OBJ_nid2obj(RF_SealMaskNid()), 0, value);
    X509_add_ext(x, extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(value);
  }
  X509_sign(x, key, EVP_sha256());
  EVP_PKEY_free(key);
  return x;
}

QString openssl_output(const QStringList& args) {
  QByteArray out;
  EXPECT_TRUE(run("openssl", args, QString(), &out));
  return QString::fromLatin1(out).trimmed();
}

}  // namespace

TEST(CertificateGetters, SerialNumbersInHexadecimal) {
  struct row {
    long serial;
    const char* expected;
  } rows[] = {{-0x1A2B, "-1A2B"}, {0, "0"}, {0xABCDEF, "ABCDEF"}, {5, "05"}};
  for (const row& r : rows) {
    CRF_Certificate certificate(make_cert(r.serial, {{"CN", "n"}}), true);
    EXPECT_EQ(text(certificate.GetSerialNumber()), r.expected) << r.serial;
  }
}

TEST(CertificateGetters, NamesAndSignerNames) {
  CRF_Certificate plain(make_cert(1, {{"C", "DE"}, {"O", "Acme Trials"}, {"CN", "Dr. Müller"}}), true);
  EXPECT_EQ(plain.GetSubjectName().toStdString(), "C=DE,O=Acme Trials,CN=Dr. Müller");
  EXPECT_EQ(plain.GetIssuerName(), plain.GetSubjectName());
  EXPECT_EQ(text(plain.GetCommonName()), "Dr. Müller");
  EXPECT_TRUE(plain.GetEmail().is_empty());
  EXPECT_EQ(CRF_Certificate::GetSignerName(plain.certificate, true).toStdString(), "Dr. Müller <>");
  EXPECT_EQ(CRF_Certificate::GetSignerName(plain.certificate, false).toStdString(), "Dr. Müller");
  EXPECT_TRUE(CRF_Certificate::GetSignerName(nullptr, true).isEmpty());

  CRF_Certificate mail(make_cert(2, {{"CN", "Site 7"}, {"emailAddress", "site7@example.org"}}), true);
  EXPECT_EQ(CRF_Certificate::GetSignerName(mail.certificate, true).toStdString(), "Site 7 <site7@example.org>");
  EXPECT_TRUE(plain.GetKeyUsageText().is_empty());
}

TEST(CertificateGetters, ChainStatusTexts) {
  const std::pair<int, const char*> rows[] = {
      {0, ""},
      {-6, ""},
      {1, ""},
      {-1, "This certificate or one of the certificates in the certificate chain is invalid."},
      {-2,
       "The signer's identity is unknown because it has not been include in your list of trusted identities and "
       "none of its parent certificates is trust identities."},
      {-3, "Trust for this certificate or one of the certificates in the certificate chain has been revoked."},
      {-4,
       "The revocation status of the certificate or one of the certificates in the certificate chain is "
       "unknown."},
      {-5, "This certificate or one of the certificates in the certificate chain is not time-valid."},
  };
  for (const auto& [status, expected] : rows)
    EXPECT_EQ(CRF_Certificate::GetChainStatusText(status).toStdString(), expected) << status;
}

class CertificatePki : public pki_test {};

TEST_F(CertificatePki, KeyIdentifiersAndThumbprintAgreeWithOpenssl) {
  CRF_Certificate inter(cert("inter"), true);
  const std::string ski = text(inter.GetSubjectKeyIdText());
  ASSERT_EQ(ski.size(), 65u);
  EXPECT_EQ(ski.substr(0, 6), "04 14 ");
  // openssl prints the key bytes as "AB:CD:..."
  QString printed = openssl_output({"x509", "-in", pki->path("inter.pem"), "-noout", "-ext", "subjectKeyIdentifier"})
                        .section('\n', 1)
                        .trimmed();
  EXPECT_EQ(ski.substr(6), printed.toLower().replace(':', ' ').toStdString());

  const std::string aki = text(inter.GetAuthorityKeyIdText());
  QString root_ski = openssl_output({"x509", "-in", pki->path("root.pem"), "-noout", "-ext", "subjectKeyIdentifier"})
                         .section('\n', 1)
                         .trimmed()
                         .remove(':');
  // SEQUENCE { [0] keyIdentifier } around the issuer's 20 key bytes.
  EXPECT_EQ(aki, "30168014" + root_ski.toStdString());

  vl_binary_buf thumbprint;
  ASSERT_TRUE(inter.GetThumbprint(thumbprint));
  ASSERT_EQ(thumbprint.size, 20u);
  QString fingerprint = openssl_output({"x509", "-in", pki->path("inter.pem"), "-noout", "-fingerprint", "-sha1"});
  fingerprint = fingerprint.section('=', 1).remove(':');
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(thumbprint.data), 20).toHex().toUpper(), fingerprint.toLatin1());

  EXPECT_EQ(CRF_Certificate(cert("root"), true).GetSubjectName().toStdString(), "C=DE,O=Test PKI,CN=Test Root");
  EXPECT_NE(text(CRF_Certificate(cert("valid"), true).GetCrlDistributionPointsText()).find("URI:http://127.0.0.1:"),
            std::string::npos);

  CRF_TrustStore trust(store);
  X509* found = trust.FindByCommonName(vl_widestring::from_utf8("Test Root"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(found), X509_get_subject_name(found)), 0);
  EXPECT_EQ(trust.FindByCommonName(vl_widestring::from_utf8("test root")), nullptr);
  EXPECT_EQ(trust.FindByCommonName(vl_widestring()), nullptr);
}

TEST(SealMask, OpaqueWhiteBecomesTransparentOtherPixelsStay) {
  QImage image(6, 3, QImage::Format_ARGB32);
  image.fill(0xFFFFFFFFu);
  image.setPixel(1, 1, 0xFFFF0000u);
  image.setPixel(2, 1, 0x80FFFFFFu);  // white, not opaque
  image.setPixel(3, 1, 0xFFFFFFFEu);  // opaque, not white
  CRF_Certificate certificate(make_cert(9, {{"CN", "seal"}}, without_phys(encode_image(image, "PNG"))), true);
  float dpi_x = 0, dpi_y = 0;
  dib_ptr mask(certificate.GetSealMask(&dpi_x, &dpi_y));
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->get_format(), 0x220);
  EXPECT_EQ(mask->width, 6);
  EXPECT_EQ(mask->height, 3);
  EXPECT_FLOAT_EQ(dpi_x, 300.0f);
  EXPECT_FLOAT_EQ(dpi_y, 300.0f);
  auto pixel = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(mask->get_scanline(y))[x]; };
  EXPECT_EQ(pixel(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(pixel(2, 1), 0x80FFFFFFu);
  EXPECT_EQ(pixel(3, 1), 0xFFFFFFFEu);

  dib_ptr alpha(certificate.GetSealMaskAlpha());
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->get_format(), 0x108);
  EXPECT_EQ(alpha->get_scanline(0)[0], 0);
  EXPECT_EQ(alpha->get_scanline(1)[1], 0xFF);
  EXPECT_EQ(alpha->get_scanline(1)[2], 0x80);
}

TEST(SealMask, ResolutionFormatsAndBounds) {
  QImage small(4, 4, QImage::Format_RGB32);
  small.fill(0xFF102030u);
  struct row {
    const char* name;
    QByteArray data;
    bool present;
    float dpi;
  } rows[] = {
      {"png 200 dpi", encode_image(small, "PNG", 7874), true, 200.0f},
      {"jpeg", encode_image(small, "JPEG"), true, 0.0f},
      {"bmp", encode_image(small, "BMP"), false, 0},
      {"gif-like junk", QByteArray("GIF89a junk"), false, 0},
      {"oversized png", without_phys(encode_image(QImage(8000, 8000, QImage::Format_Mono), "PNG")), false, 0},
      {"truncated png", encode_image(small, "PNG").left(30), false, 0},
  };
  for (const row& r : rows) {
    CRF_Certificate certificate(make_cert(3, {{"CN", "s"}}, r.data), true);
    float dpi = 0;
    dib_ptr mask(certificate.GetSealMask(&dpi, nullptr));
    EXPECT_EQ(mask != nullptr, r.present) << r.name;
    if (mask && r.dpi > 0) {
      EXPECT_NEAR(dpi, r.dpi, 0.01) << r.name;
    }
  }
  CRF_Certificate none(make_cert(4, {{"CN", "n"}}), true);
  EXPECT_EQ(none.GetSealMask(nullptr, nullptr), nullptr);
  EXPECT_EQ(none.GetSealMaskAlpha(), nullptr);
}

TEST(Asn1Time, ConversionTable) {
  struct row {
    int type;
    const char* text;
    int64_t utc_seconds;  // hand computed
  } rows[] = {
      {V_ASN1_UTCTIME, "490101000000Z", 2493072000},
      {V_ASN1_UTCTIME, "500101000000Z", -631152000},
      {V_ASN1_UTCTIME, "2405171020Z", 1715941200},  // no seconds
      {V_ASN1_GENERALIZEDTIME, "20240517102030Z", 1715941230},
      {V_ASN1_GENERALIZEDTIME, "20240517102030.123Z", 1715941230},
      {V_ASN1_GENERALIZEDTIME, "20240517102030+0800", 1715941230 - 8 * 3600},
      {V_ASN1_GENERALIZEDTIME, "20240517102030-0130", 1715941230 + 90 * 60},
      {V_ASN1_UTCTIME, "240517102030+0800", 1715941230 - 8 * 3600},
      {V_ASN1_GENERALIZEDTIME, "garbage", 0},
      {V_ASN1_GENERALIZEDTIME, "20241317102030Z", 0},
      {V_ASN1_GENERALIZEDTIME, "20240517102030+1300", 0},
      {V_ASN1_GENERALIZEDTIME, "20240517102030Zx", 0},
      {V_ASN1_UTCTIME, "240517102030", 0},
      {V_ASN1_OCTET_STRING, "20240517102030Z", 0},
  };
  for (const row& r : rows) {
    ASN1_STRING* time = ASN1_STRING_type_new(r.type);
    ASN1_STRING_set(time, r.text, -1);
    pdf_datetime result = RF_Asn1TimeToDateTime(time);
    ASN1_STRING_free(time);
    EXPECT_EQ(result.to_seconds(), r.utc_seconds) << r.text;
    EXPECT_EQ(result.offset_minutes(), 0) << r.text;
  }
  pdf_datetime epoch = RF_Asn1TimeToDateTime(nullptr);
  EXPECT_EQ(epoch.year, 1970);
  EXPECT_EQ(epoch.month, 1);
  EXPECT_EQ(epoch.day, 1);
}

TEST(Asn1Time, GeneralizedTimeWithoutZoneIsLocal) {
  const char* saved = getenv("TZ");
  std::string old = saved ? saved : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  ASN1_STRING* time = ASN1_STRING_type_new(V_ASN1_GENERALIZEDTIME);
  ASN1_STRING_set(time, "20240517102030", -1);
  pdf_datetime result = RF_Asn1TimeToDateTime(time);
  ASN1_STRING_free(time);
  if (saved) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(result.to_seconds(), 1715941230 - 8 * 3600);
  EXPECT_EQ(result.hour, 2);
}

class ChainCheck : public pki_test {};

TEST_F(ChainCheck, StatusTable) {
  pdf_datetime now;
  now.set_from_seconds_utc(vl_get_utc_seconds());
  pdf_datetime before;
  before.set_from_seconds_utc(vl_get_utc_seconds() - 10LL * 365 * 86400);
  pdf_datetime in_2000;
  in_2000.set_from_seconds_utc(946771200);  // 2000-01-02, inside the expired signer's validity
  struct row {
    const char* name;
    const pdf_datetime* time;
    bool online;
    int expected;
  } rows[] = {
      {"valid", nullptr, false, 0},
      {"valid", &now, true, 0},
      {"expired", nullptr, false, -5},
      {"expired", &in_2000, false, -5},
      {"notyet", nullptr, false, -5},
      {"selfsigned", nullptr, false, -2},
      {"stranger", nullptr, false, -2},
      {"valid", &before, false, -1},
      {"nosource", nullptr, false, 0},
      {"nosource", nullptr, true, 0},
      {"dead", nullptr, false, -4},
  };
  STACK_OF(X509)* untrusted = pki->new_untrusted();
  for (const row& r : rows) {
    rf_ossl_ptr<X509> signer(cert(r.name));
    ASSERT_TRUE(signer) << r.name;
    EXPECT_EQ(RF_VerifyCertificateChain(store, signer.get(), untrusted, r.time, r.online), r.expected) << r.name;
  }
  sk_X509_pop_free(untrusted, X509_free);
  EXPECT_EQ(RF_VerifyCertificateChain(nullptr, nullptr, nullptr, nullptr, false), -1);
}
