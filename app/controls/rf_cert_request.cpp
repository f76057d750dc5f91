/*
 * Makes an RSA key and a signed PKCS#10 request, and later joins the issued certificate and that
 * key into a PKCS#12 bundle. The batch variant turns a user record into a subject, a seal bitmap
 * and a digest choice, then goes through the same request builder that takes those values
 * directly. Request and key leave as PEM byte arrays, so the caller holds the key until the bundle
 * is made and wipes it afterwards. OpenSSL objects sit in owning pointers, which lets the early
 * returns release them.
 */
#include "app/controls/rf_cert_request.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "app/controls/rf_seal_mask.h"
#include "reader/framework/security/rf_certificate.h"

namespace {

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using ReqPtr = std::unique_ptr<X509_REQ, Freer<X509_REQ, X509_REQ_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Freer<PKCS12, PKCS12_free>>;
using OctetPtr = std::unique_ptr<ASN1_OCTET_STRING, Freer<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Frees the elements together with the stack, so an extension belongs to the list once it is
// pushed.
struct ExtensionsFree {
  void operator()(STACK_OF(X509_EXTENSION) * list) const {
    sk_X509_EXTENSION_pop_free(list, X509_EXTENSION_free);
  }
};
using ExtensionsPtr = std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionsFree>;

// The array also holds a terminating zero, so its sizeof is 63; kAlphabetSize must stay the count
// of characters alone.
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kAlphabetSize = 62;
constexpr int kPasswordLength = 8;
constexpr float kDefaultSealPoints = 18.0f;

// A read-only memory BIO over the bytes (no copy).
BioPtr ReadBio(const QByteArray& bytes) {
  // The BIO points into the caller's array, which must stay alive and unchanged while the BIO is
  // read.
  return BioPtr(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

// The BIO's bytes; with `secret` its buffer is wiped before the BIO goes.
QByteArray TakeBytes(BioPtr& bio, bool secret) {
  // BIO_get_mem_ptr lends the BIO's own buffer, so the bytes are copied out before the reset frees
  // it. The copy goes by length, as DER data may contain zero bytes.
  BUF_MEM* memory = nullptr;
  BIO_get_mem_ptr(bio.get(), &memory);
  QByteArray out;
  if (memory && memory->length > 0) {
    out = QByteArray(memory->data, static_cast<int>(memory->length));
    if (secret) OPENSSL_cleanse(memory->data, memory->length);
  }
  bio.reset();
  return out;
}

// Never asks for a passphrase: a key that needs one is unreadable here
// (OpenSSL's default would prompt on the terminal).
int NoPassphrase(char*, int, int, void*) { return -1; }

// Appends one entry at the end of the name, so the order of calls is the order in the subject. The
// library checks the text against the field's limits, counted in characters: a CN of 64 two-byte
// letters is 128 bytes of UTF-8 and still fits.
bool AddEntry(X509_NAME* name, const char* field, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const int added = X509_NAME_add_entry_by_txt(
      name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(utf8.constData()),
      static_cast<int>(utf8.size()), -1, 0);
  // A refused optional entry is normal here; its error must not stay queued for a later OpenSSL
  // call to find.
  if (added != 1) ERR_clear_error();
  return added == 1;
}

void AddConfExtension(STACK_OF(X509_EXTENSION) * list, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
  if (!extension) {
    ERR_clear_error();  // left out, as the library could not build it
    return;
  }
  // A successful push hands the extension to the list; only after a failed one is it still ours to
  // free.
  if (!sk_X509_EXTENSION_push(list, extension)) X509_EXTENSION_free(extension);
}

// The BMP bytes become the extension's value as they are, with no inner ASN.1 type around them.
// The extension is not critical (the 0), so software that does not know it may ignore it. It takes
// a copy of the value, which is why the octet string can be freed here.
void AddSealExtension(STACK_OF(X509_EXTENSION) * list, const QByteArray& bmp) {
  OctetPtr value(ASN1_OCTET_STRING_new());
  if (!value || !ASN1_OCTET_STRING_set(value.get(), reinterpret_cast<const unsigned char*>(bmp.constData()),
                                       static_cast<int>(bmp.size()))) {
    ERR_clear_error();
    return;
  }
  X509_EXTENSION* extension = X509_EXTENSION_create_by_NID(nullptr, RF_SealMaskNid(), 0, value.get());
  if (!extension) {
    ERR_clear_error();
    return;
  }
  if (!sk_X509_EXTENSION_push(list, extension)) X509_EXTENSION_free(extension);
}

}  // namespace

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be
// released. The bytes are overwritten in place, so the array must own writable memory and not wrap
// a literal.
void RF_WipeBytes(QByteArray& bytes) {
  // Every copy of the array shares this buffer: all of them are wiped.
  if (!bytes.isEmpty()) OPENSSL_cleanse(const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  bytes.clear();
}

bool RF_MakeCertRequest(const RF_CertSubject& subject, const QByteArray& sealBmp,
                        RF_CertDigest digest, QByteArray& requestPem, QByteArray& privateKeyPem) {
  KeyPtr key(EVP_RSA_gen(2048));  // public exponent 65537
  ReqPtr request(X509_REQ_new());
  // Version 0 encodes v1, the version PKCS#10 defines.
  if (!key || !request || !X509_REQ_set_version(request.get(), 0) ||
      !X509_REQ_set_pubkey(request.get(), key.get())) {
    ERR_clear_error();
    return false;
  }

  // The name is part of the request and must not be freed separately.
  X509_NAME* name = X509_REQ_get_subject_name(request.get());
  if (!AddEntry(name, "CN", subject.commonName)) return false;
  AddEntry(name, "O", subject.orgName);
  AddEntry(name, "OU", subject.orgUnitName);
  AddEntry(name, "C", subject.countryName);
  AddEntry(name, "ST", subject.provinceName);
  AddEntry(name, "L", subject.localityName);
  AddEntry(name, "emailAddress", subject.emailAddress);

  ExtensionsPtr extensions(sk_X509_EXTENSION_new_null());
  if (!extensions) return false;
  AddConfExtension(extensions.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddConfExtension(extensions.get(), NID_netscape_cert_type, "client,email");
  if (!sealBmp.isEmpty()) AddSealExtension(extensions.get(), sealBmp);
  // The extensions are copied into the request's attributes. This has to come before signing,
  // since the signature covers them.
  if (sk_X509_EXTENSION_num(extensions.get()) > 0 &&
      !X509_REQ_add_extensions(request.get(), extensions.get()))
    ERR_clear_error();

  const EVP_MD* md = digest == RF_CertDigest::Sha1 ? EVP_sha1() : EVP_sha256();
  BioPtr requestBio(BIO_new(BIO_s_mem()));
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  // Signing comes first in the chain, so only a signed request is written out. X509_REQ_sign
  // returns the signature's size, hence the test for zero or less.
  if (X509_REQ_sign(request.get(), key.get(), md) <= 0 || !requestBio || !keyBio ||
      !PEM_write_bio_X509_REQ(requestBio.get(), request.get()) ||
      !PEM_write_bio_PKCS8PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    ERR_clear_error();
    if (keyBio) {
      // A failed write may have left part of the key in the BIO, so both that buffer and this copy
      // are wiped.
      QByteArray partial = TakeBytes(keyBio, true);
      RF_WipeBytes(partial);
    }
    return false;
  }
  requestPem = TakeBytes(requestBio, false);
  privateKeyPem = TakeBytes(keyBio, true);
  return !requestPem.isEmpty() && !privateKeyPem.isEmpty();
}

int RF_MakeUserCertRequest(const QString& fontFamily, const QVariantMap& user,
                           QByteArray& requestPem, QByteArray& privateKeyPem) {
  RF_CertSubject subject;
  subject.commonName = user.value(QStringLiteral("CommonName")).toString();
  if (subject.commonName.isEmpty()) return RF_CERT_USER_INFO_MISSED;
  // A common name the library refuses (over 64 characters) is as missing as
  // an empty one: no certificate without its holder's name.
  {
    // Tried on a scratch name first: RF_MakeCertRequest answers a refused name and a library
    // failure alike with false, and the batch needs -1 for the one and -3 for the other. It also
    // saves drawing a seal for nothing.
    X509_NAME* name = X509_NAME_new();
    const bool accepted = name && AddEntry(name, "CN", subject.commonName);
    X509_NAME_free(name);
    if (!accepted) return RF_CERT_USER_INFO_MISSED;
  }
  // A key missing from the record gives an empty text, and the entry is then left out of the
  // subject.
  subject.orgName = user.value(QStringLiteral("OrgName")).toString();
  subject.orgUnitName = user.value(QStringLiteral("OrgUnitName")).toString();
  subject.countryName = user.value(QStringLiteral("CountryName")).toString();
  subject.provinceName = user.value(QStringLiteral("ProvinceName")).toString();
  subject.localityName = user.value(QStringLiteral("LocalityName")).toString();
  subject.emailAddress = user.value(QStringLiteral("EmailAddress")).toString();

  // A record without a usable size draws at the makers' start value.
  const int points = user.value(QStringLiteral("fontSize")).toInt();
  const double size = points > 0 ? points : kDefaultSealPoints;
  const QByteArray bmp =
      RF_ImageToBmp(RF_RenderSealMask(subject.commonName, fontFamily, size, QColor(Qt::black)));
  // A BMP of exactly the limit passes. An empty one passes too and gives a request without the
  // seal extension.
  if (bmp.size() > RF_SEAL_MASK_MAX_BMP_BYTES) return RF_CERT_SEAL_TOO_LARGE;

  // Only the value 1024 selects SHA-1; a missing or different strength gives SHA-256.
  const RF_CertDigest digest = user.value(QStringLiteral("encryptStrength")).toInt() == 1024
                                   ? RF_CertDigest::Sha1
                                   : RF_CertDigest::Sha256;
  if (!RF_MakeCertRequest(subject, bmp, digest, requestPem, privateKeyPem))
    return RF_CERT_REQUEST_FAILED;
  return RF_CERT_OK;
}

// The bundle is emptied first, so a failure never leaves an earlier one in the caller's hands.
int RF_MakePkcs12(const QByteArray& certificatePem, const QByteArray& privateKeyPem,
                  const QString& password, QByteArray& bundle) {
  bundle.clear();
  BioPtr certBio = ReadBio(certificatePem);
  CertPtr certificate(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, NoPassphrase, nullptr)
                              : nullptr);
  if (!certificate) {
    ERR_clear_error();
    return RF_CERT_PKCS12_FAILED;
  }
  BioPtr keyBio = ReadBio(privateKeyPem);
  KeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassphrase, nullptr) : nullptr);
  if (!key) {
    ERR_clear_error();
    return RF_CERT_PKCS12_FAILED;
  }
  // The local 8-bit encoding is UTF-8 here; the generated passwords are ASCII.
  QByteArray secret = password.toUtf8();
  // The null arguments mean no friendly name and no further certificates; the zeros choose the
  // library's default algorithms and iteration counts. The call also fails when the key does not
  // belong to the certificate, which ends as -5.
  Pkcs12Ptr p12(PKCS12_create(secret.constData(), nullptr, key.get(), certificate.get(), nullptr,
                              0, 0, 0, 0, 0));
  // Wiped before the result is looked at, so the failure path is covered as well. The caller's
  // QString is untouched.
  RF_WipeBytes(secret);
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!p12 || !out || i2d_PKCS12_bio(out.get(), p12.get()) != 1) {
    ERR_clear_error();
    return RF_CERT_PKCS12_FAILED;
  }
  bundle = TakeBytes(out, false);
  return bundle.isEmpty() ? RF_CERT_PKCS12_FAILED : RF_CERT_OK;
}

QString RF_GenerateCertPassword() {
  // Bytes from 248 upwards are drawn again: 248 = 4 x 62 keeps every
  // character equally likely.
  constexpr int kUnbiasedBelow = 256 - 256 % kAlphabetSize;
  // Each accepted byte gives one character by its remainder: 200 % 62 is 14, the letter "e".
  // Without the redraw, 248 to 255 would fall on "0" to "7" and give those eight five chances in
  // 256 instead of four. One pool of 32 bytes is normally enough for eight characters; otherwise
  // it is refilled.
  QString out;
  unsigned char pool[32];
  while (out.size() < kPasswordLength) {
    // A failure drops the characters collected so far, so no shortened password gets out.
    if (RAND_bytes(pool, sizeof pool) != 1) {
      OPENSSL_cleanse(pool, sizeof pool);
      return QString();
    }
    for (unsigned char byte : pool) {
      if (out.size() == kPasswordLength) break;
      if (byte < kUnbiasedBelow) out += QLatin1Char(kAlphabet[byte % kAlphabetSize]);
    }
  }
  OPENSSL_cleanse(pool, sizeof pool);
  return out;
}
