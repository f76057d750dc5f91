// The outcome of verifying one signature and every text, icon and overlay
// level the user sees about it.
#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_widestring.h"

class CRF_Reader;
class CSG_SignatureHandler;
struct x509_store_st;

// Modification flags of a verification.
inline constexpr uint32_t SG_MOD_FORM_DATA = 0x01;
inline constexpr uint32_t SG_MOD_ANNOTS = 0x02;
inline constexpr uint32_t SG_MOD_FORM_ATTRIBUTES = 0x04;
inline constexpr uint32_t SG_MOD_APPROVE_SIGN = 0x08;
inline constexpr uint32_t SG_MOD_OTHER = 0x10;
inline constexpr uint32_t SG_MOD_CLEAR_SIGN = 0x20;
inline constexpr uint32_t SG_MOD_ATTACHMENTS = 0x40;

class CSG_VerifyResult {
 public:
  CSG_VerifyResult();
  ~CSG_VerifyResult();
  CSG_VerifyResult(const CSG_VerifyResult&) = delete;
  CSG_VerifyResult& operator=(const CSG_VerifyResult&) = delete;

  bool IsSignerOwnSeal(CRF_Reader* reader) const;
  QString GetSignerName(bool withEmail) const;
  bool IsSignerTrusted(CRF_Reader* reader) const;
  QString GetSummaryText(bool certified) const;
  QPixmap GetListIcon(bool certified) const;
  int GetOverlayLevel() const;
  QString GetModificationText(bool certified) const;
  QString GetModificationDetail(bool certified) const;
  QString GetModificationSummary() const;
  QPixmap GetValidityIcon() const;
  QString GetIdentityText() const;
  QString GetIdentityDetail(CRF_Reader* reader, bool certified) const;
  QPixmap GetIdentityIcon() const;
  QString GetSealMaskText() const;
  QPixmap GetSealMaskIcon() const;
  QString GetTimeText() const;
  QString GetTimeDetail() const;
  QPixmap GetTimeIcon() const;

  // Resource pictures at 32 by 32: 0 valid, 1 unknown, 2 invalid.
  static QPixmap Icon(int kind);

  CSG_SignatureHandler* handler = nullptr;  // borrowed
  vl_widestring serverAddress;
  vl_widestring clientHost;
  pdf_datetime signingTime;
  vl_widestring verifiedAt;
  int32_t status = 0;
  uint32_t modificationFlags = 0;
  int32_t chainStatus = 0;
  int32_t sealMaskStatus = 0;
  int32_t timeStampStatus = 0;
  pdf_datetime timeStampTime;
  x509_store_st* signerCertificates = nullptr;     // owned
  x509_store_st* timeStampCertificates = nullptr;  // owned
  int32_t permission = 3;
  // The signature's digest is SHA-1: accepted for existing files, named weak.
  bool weakDigest = false;
  // The signature value verified over its ranges: the signer's identity is
  // then what the certificate's check says, whatever changed afterwards.
  bool valueVerified = false;
  // The "SubFilter" of a signature this program has no verification for
  // (status 3); empty otherwise.
  vl_bytestring unverifiedFormat;
  // "This signature's format (...) is not verified by this program." for
  // such a signature; empty otherwise.
  QString GetFormatText() const;

 private:
  // The signature's value verified (whatever its chain): only then is
  // there a signer to name.
  bool SignerVerified() const;
  bool ChainUndecided() const { return chainStatus == -2 || chainStatus == -4; }
  bool MaskUnextracted() const { return sealMaskStatus == 1; }
};
