// Certificates: a small holder over an OpenSSL X509 answering what dialogs,
// the seal store and the signature handlers ask (names, serial, extension
// texts, key identifiers, thumbprint, the seal-mask picture), the reader's
// trust store, and the one chain check of the suite.
//
// Chain status codes (RF_VerifyCertificateChain):
//    0 valid and not revoked        -3 revoked
//   -1 invalid                      -4 revocation status unknown
//   -2 signer not trusted           -5 not time-valid
// A chain that cannot be checked is never reported as 0.
#pragma once

#include <openssl/ossl_typ.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QString>
#include <memory>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/security/rf_openssl_ptr.h"

class vl_dib;

enum : int32_t {
  RF_CHAIN_VALID = 0,
  RF_CHAIN_INVALID = -1,
  RF_CHAIN_NOT_TRUSTED = -2,
  RF_CHAIN_REVOKED = -3,
  RF_CHAIN_REVOCATION_UNKNOWN = -4,
  RF_CHAIN_NOT_TIME_VALID = -5,
};

// Largest seal picture accepted from a certificate, in bytes of decoded
// pixels (the picture comes from any certificate, also one inside a file).
inline constexpr int RF_SEAL_MASK_ALLOCATION_LIMIT_MB = 32;

class CRF_Certificate {
 public:
  CRF_Certificate() = default;
  // owned: the holder frees the certificate when it goes.
  CRF_Certificate(X509* certificate, bool owned) : owned(owned ? 1 : 0), certificate(certificate) {}
  ~CRF_Certificate();
  CRF_Certificate(const CRF_Certificate&) = delete;
  CRF_Certificate& operator=(const CRF_Certificate&) = delete;

  // Upper-case hexadecimal, "-" in front of a negative serial, "0" for zero.
  vl_bytestring GetSerialNumber() const;
  vl_widestring GetCommonName() const;
  vl_widestring GetEmail() const;
  vl_widestring GetIssuerCommonName() const;
  // "C=DE,O=Example,CN=Name": short names in stored order, no blanks.
  QString GetSubjectName() const;
  QString GetIssuerName() const;
  // Extension texts as OpenSSL prints them; null when the extension is absent.
  vl_widestring GetKeyUsageText() const;
  vl_widestring GetExtendedKeyUsageText() const;
  vl_widestring GetAuthorityInfoAccessText() const;
  vl_widestring GetCrlDistributionPointsText() const;
  // Raw extension value (with its own tag and length) as hexadecimal:
  // lower case blank-separated / upper case without separators.
  vl_bytestring GetSubjectKeyIdText() const;
  vl_bytestring GetAuthorityKeyIdText() const;
  // Replaces `out` with the DER encoding.
  bool GetDer(vl_binary_buf& out) const;
  // Appends the 20-byte SHA-1 of the DER encoding.
  bool GetThumbprint(vl_binary_buf& out) const;
  // The seal picture of extension "mw_seal_mask" as a new 0x220 bitmap
  // (opaque white made fully transparent) and its resolution in dpi; null when
  // absent, not PNG or JPEG, or larger than RF_SEAL_MASK_ALLOCATION_LIMIT_MB.
  // Free the result with vl_delete.
  vl_dib* GetSealMask(float* dpi_x, float* dpi_y) const;
  // The alpha channel of the seal mask as a new 0x108 bitmap, or null.
  vl_dib* GetSealMaskAlpha() const;

  // Common name, with " <mail>" when `with_email` is set; empty for null.
  static QString GetSignerName(X509* certificate, bool with_email);
  // Explanation of chain status -1 to -5; empty for any other value.
  static QString GetChainStatusText(int32_t status);

  int32_t owned = 0;
  X509* certificate = nullptr;
};

// The reader's trust anchors: one X509_STORE.
class CRF_TrustStore {
 public:
  explicit CRF_TrustStore(X509_STORE* store = nullptr) : store(store) {}
  // First certificate whose subject common name equals `name` exactly; owned by the store.
  X509* FindByCommonName(const vl_widestring& name) const;
  // Adds every certificate and revocation list of the PEM bytes; the number
  // added, 0 for empty or unreadable bytes (or no store).
  int AddPemData(const QByteArray& pem);

  X509_STORE* store = nullptr;
};

// The process-wide object identifier of "mw_seal_mask" (registered on first use).
int RF_SealMaskNid();

vl_widestring RF_Asn1StringToWide(const ASN1_STRING* text);
// UTC date of an ASN.1 time; 1970-01-01 00:00:00 when it is not valid.
pdf_datetime RF_Asn1TimeToDateTime(const ASN1_TIME* time);

// Checks `certificate` against `store` with the untrusted intermediates
// (may be null), at the verification time when given, and folds the CRL and
// (with `online_check`) OCSP results into a chain status.
int32_t RF_VerifyCertificateChain(X509_STORE* store, X509* certificate, STACK_OF(X509)* untrusted,
                                  const pdf_datetime* verification_time, bool online_check);
