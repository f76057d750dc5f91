// The local half of certificate making: a new RSA-2048 key and a PKCS#10
// request for it that carries the seal mask in the private extension
// "mw_seal_mask", the PKCS#12 bundle of key and issued certificate, and the
// bundle passwords.
//
// Everything stays in memory. Buffers that held a key or a password are
// wiped (OPENSSL_cleanse) before they are freed: use RF_WipeBytes on the
// caller's copies when a pipeline ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The subject texts, in the order they enter the subject: CN, O, OU, C, ST,
// L, emailAddress.
struct RF_CertSubject {
  QString commonName;
  QString orgName;
  QString orgUnitName;
  QString countryName;
  QString provinceName;
  QString localityName;
  QString emailAddress;
};

// The request's signature digest; the key is 2048 bits either way. Sha1 is
// the makers' "1024 bits" choice (and a user record's encryptStrength 1024),
// kept because authorities configured for it rely on it.
enum class RF_CertDigest { Sha256, Sha1 };

// Result codes of RF_MakeUserCertRequest (the batch pipeline's codes).
enum : int {
  RF_CERT_OK = 0,
  RF_CERT_USER_INFO_MISSED = -1,
  RF_CERT_SEAL_TOO_LARGE = -2,
  RF_CERT_REQUEST_FAILED = -3,
  RF_CERT_APPLY_FAILED = -4,
  RF_CERT_PKCS12_FAILED = -5,
  RF_CERT_UPLOAD_FAILED = -6,
  RF_CERT_MAKE_FAILED = -7,
  RF_CERT_USER_LIST_FAILED = -9,
};

// Overwrites the bytes (detaching first, so no shared copy is left behind
// unwiped by this call) and empties the array.
void RF_WipeBytes(QByteArray& bytes);

// Key and request from the subject and the seal BMP (no extension for an
// empty one). Optional subject entries the library refuses (empty, a
// country that is not two letters, ...) are left out; a common name that is
// empty or refused (longer than 64 characters) makes no request: a
// certificate without its holder's name is no use. False, nothing handed
// back, on that or on any library failure. The key comes back as
// unencrypted PKCS#8 PEM.
bool RF_MakeCertRequest(const RF_CertSubject& subject, const QByteArray& sealBmp,
                        RF_CertDigest digest, QByteArray& requestPem, QByteArray& privateKeyPem);

// The batch variant from a user record ("CommonName" and the other subject
// keys, "fontSize", "encryptStrength"): draws the seal from "CommonName" in
// the font family. 0; -1 for an empty or refused common name; -2 for a seal
// BMP over 4096 bytes; -3 when the library fails.
int RF_MakeUserCertRequest(const QString& fontFamily, const QVariantMap& user,
                           QByteArray& requestPem, QByteArray& privateKeyPem);

// The DER bundle of the certificate and key under the password (UTF-8;
// OpenSSL 3's defaults: AES-256-CBC, PBKDF2). 0, or -5 for an unreadable
// certificate or key (also an empty one) or a bundle the library refuses.
int RF_MakePkcs12(const QByteArray& certificatePem, const QByteArray& privateKeyPem,
                  const QString& password, QByteArray& bundle);

// Eight characters drawn uniformly from the 62 letters and digits with the
// system's secure random source. Empty only when that source fails.
QString RF_GenerateCertPassword();
