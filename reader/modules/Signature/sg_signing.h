// Making a signature value: a detached PKCS#7 SignedData over the byte
// ranges of a written file (SHA-256), signed with a software key or a
// PKCS#11 token, with an optional RFC 3161 time stamp of its signature value;
// and the patch that writes "ByteRange" and "Contents" into the file's
// placeholders in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/vl_binary_buf.h"

class CRF_Seal;

// Bytes of DER the "Contents" placeholder takes (twice as many hex digits).
inline constexpr int kSG_ContentsSize = 20480;
inline constexpr int kSG_MaxSignatureDer = kSG_ContentsSize / 2;
// The "ByteRange" placeholder text.
inline constexpr const char kSG_ByteRangePlaceholder[] = "1234567890123456789012345678901234";

// How one signing went beyond success or failure.
struct SG_SignOutcome {
  // A time-stamp server is configured but gave no usable token.
  bool timestampMissing = false;
  // The signature would not fit the placeholder.
  bool tooLarge = false;
  // Set by failures the user must be told about.
  std::string error;
};

// The time-stamp settings ("app.signature.timestamp.*"), read from the
// application's preferences by default.
struct SG_TimestampSettings {
  std::string url;
  std::string user;
  std::string password;  // never logged
};
// Null: the application's preferences.
using SG_TimestampSettingsSource = bool (*)(SG_TimestampSettings& out);
void SG_SetTimestampSettingsSource(SG_TimestampSettingsSource source);
SG_TimestampSettings SG_ReadTimestampSettings();

// The upper-case hexadecimal DER of the signature over the ranges (count 2);
// out is freshly allocated through the engine allocator (vl_free), outLength
// is twice the DER length. False on any failure (nothing allocated).
bool SG_SignByteRanges(const size_t* lengths, const uint8_t* const* ranges, int count, CRF_Seal* seal, char*& out,
                       size_t& outLength, SG_SignOutcome* outcome = nullptr);

// The DigestInfo a token signs for a SHA-256 hash: SEQUENCE { SEQUENCE {
// OID 2.16.840.1.101.3.4.2.1, NULL }, OCTET STRING hash } (51 bytes).
std::string SG_MakeSha256DigestInfo(const uint8_t hash[32]);

// Signs data (a DigestInfo) with the seal's token key through CKM_RSA_PKCS
// and appends the signature; false on any token failure.
bool SG_TokenSignDigestInfo(CRF_Seal* seal, const uint8_t* data, size_t length, vl_binary_buf& out);

// Where the patch writes the two regions of the file (tests replace it to
// fail a write). Answers false on a short or failed write.
using SG_RegionWriter = bool (*)(int fd, const void* bytes, size_t length, int64_t offset);
void SG_SetRegionWriter(SG_RegionWriter writer);
bool SG_WriteRegion(int fd, const void* bytes, size_t length, int64_t offset);
