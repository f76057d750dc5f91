/*
 * Turns two ranges of a file into a detached PKCS#7 signature in hex text, and writes bytes at a
 * file offset through a replaceable writer. SG_SignByteRanges drives the signing: it hashes the
 * ranges, has either a PKCS#11 token or the seal's in-memory key sign, then adds a time stamp if a
 * server is configured, and encodes last. That order matters, because the time stamp covers the
 * finished signature value and the encoding must include it. The two replaceable hooks, for
 * time-stamp settings and region writing, are plain globals where null selects the built-in
 * default.
 */
#include "reader/modules/Signature/sg_signing.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/base/vl_memory.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/security/rf_timestamp.h"

namespace {

// One stateless deleter serves all the OpenSSL types held by `owned`; the pointer type picks the
// overload. A further type needs its own overload here before `owned` can hold it.
struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
  void operator()(TS_REQ* p) const { TS_REQ_free(p); }
  void operator()(TS_RESP* p) const { TS_RESP_free(p); }
  void operator()(ASN1_STRING* p) const { ASN1_STRING_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
template <class T>
using owned = std::unique_ptr<T, Pkcs7Free>;

// Null means the preferences are read through DefaultTimestampSettings.
SG_TimestampSettingsSource g_timestampSource = nullptr;
SG_RegionWriter g_regionWriter = nullptr;

// Hashes the ranges as one continuous message, in array order, so swapping two ranges changes the
// digest. A range of length zero is skipped before its pointer is used.
bool Sha256(const size_t* lengths, const uint8_t* const* ranges, int count, uint8_t out[32]) {
  owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  for (int i = 0; i < count; ++i)
    if (lengths[i] && EVP_DigestUpdate(context.get(), ranges[i], lengths[i]) != 1) return false;
  unsigned int size = 0;
  return EVP_DigestFinal_ex(context.get(), out, &size) == 1 && size == 32;
}

// Content type data, signing time now and the message digest.
bool AddSignedAttributes(PKCS7_SIGNER_INFO* signer, const uint8_t digest[32]) {
  // OBJ_nid2obj returns an object from OpenSSL's built-in table, so unlike the two values below
  // there is nothing to free on failure.
  if (PKCS7_add_signed_attribute(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data)) != 1)
    return false;
  ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
  // A successful add hands the value to the attribute, so it is freed here only when the add did
  // not happen. The digest value below follows the same rule.
  if (!now || PKCS7_add_signed_attribute(signer, NID_pkcs9_signingTime, V_ASN1_UTCTIME, now) != 1) {
    ASN1_TIME_free(now);
    return false;
  }
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  if (!value || ASN1_OCTET_STRING_set(value, digest, 32) != 1 ||
      PKCS7_add_signed_attribute(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, value) != 1) {
    ASN1_OCTET_STRING_free(value);
    return false;
  }
  return true;
}

// The seal's certificate first, then its CA certificates in stored order.
bool AddCertificates(PKCS7* p7, CRF_Seal* seal) {
  // PKCS7_add_certificate takes its own reference, so the seal keeps its certificates and can sign
  // again.
  if (PKCS7_add_certificate(p7, seal->certificate) != 1) return false;
  for (int i = 0; i < sk_X509_num(seal->ca_certificates); ++i)
    if (PKCS7_add_certificate(p7, sk_X509_value(seal->ca_certificates, i)) != 1) return false;
  return true;
}

// The content must exist before it can be marked detached, since the call looks at the content
// type. The result names the data type but carries no bytes, so a verifier has to supply the file
// ranges itself.
bool MakeDetached(PKCS7* p7) {
  return PKCS7_content_new(p7, NID_pkcs7_data) == 1 && PKCS7_set_detached(p7, 1) == 1;
}

// Builds the SignedData with a SignerInfo signed by the token.
PKCS7* SignWithToken(CRF_Seal* seal, const uint8_t digest[32]) {
  owned<PKCS7> p7(PKCS7_new());
  if (!p7 || PKCS7_set_type(p7.get(), NID_pkcs7_signed) != 1) return nullptr;
  // The certificate's public key fixes the algorithms (RSA: rsaEncryption
  // with NULL parameters); the private key stays on the token.
  EVP_PKEY* publicKey = X509_get0_pubkey(seal->certificate);
  // The token is later asked for CKM_RSA_PKCS, so a certificate with another kind of key, such as
  // an elliptic curve one, is turned away before the token is touched.
  if (!publicKey || EVP_PKEY_get_base_id(publicKey) != EVP_PKEY_RSA) return nullptr;
  PKCS7_SIGNER_INFO* signer = PKCS7_SIGNER_INFO_new();
  if (!signer) return nullptr;
  // Until PKCS7_add_signer succeeds the signer belongs to this function, hence the explicit free;
  // after that, freeing p7 frees it too.
  if (PKCS7_SIGNER_INFO_set(signer, seal->certificate, publicKey, EVP_sha256()) != 1 ||
      PKCS7_add_signer(p7.get(), signer) != 1) {
    PKCS7_SIGNER_INFO_free(signer);
    return nullptr;
  }
  // Owned by p7 from here.
  if (!AddSignedAttributes(signer, digest) || !AddCertificates(p7.get(), seal) || !MakeDetached(p7.get()))
    return nullptr;
  unsigned char* attributes = nullptr;
  // With signed attributes present, the signature covers their encoding and reaches the document
  // only through the message digest attribute. PKCS7_ATTR_SIGN encodes them under the SET tag that
  // PKCS#7 prescribes for hashing, not the tag they have inside the SignerInfo. Adding or changing
  // a signed attribute after this point would invalidate the signature.
  const int attributesLength =
      ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer->auth_attr), &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
  if (attributesLength <= 0) return nullptr;
  uint8_t hash[32];
  const size_t length = static_cast<size_t>(attributesLength);
  const uint8_t* range = attributes;
  const bool hashed = Sha256(&length, &range, 1, hash);
  OPENSSL_free(attributes);
  if (!hashed) return nullptr;
  // The token's mechanism only pads and applies the key; it does not hash or name the hash
  // algorithm. Both therefore have to be in the data sent.
  const std::string digestInfo = SG_MakeSha256DigestInfo(hash);
  vl_binary_buf signature;
  if (!SG_TokenSignDigestInfo(seal, reinterpret_cast<const uint8_t*>(digestInfo.data()), digestInfo.size(),
                              signature) ||
      !signature.size)
    return nullptr;
  if (ASN1_STRING_set(signer->enc_digest, signature.data, static_cast<int>(signature.size)) != 1) return nullptr;
  return p7.release();
}

// The in-memory counterpart of SignWithToken, yielding the same structure. PKCS7_SIGNER_INFO_sign
// comes last because it encodes and hashes the signed attributes itself, so they must be complete
// by then.
PKCS7* SignWithKey(CRF_Seal* seal, const uint8_t digest[32]) {
  if (!seal->private_key) return nullptr;
  owned<PKCS7> p7(PKCS7_new());
  if (!p7 || PKCS7_set_type(p7.get(), NID_pkcs7_signed) != 1) return nullptr;
  PKCS7_SIGNER_INFO* signer = PKCS7_add_signature(p7.get(), seal->certificate, seal->private_key, EVP_sha256());
  if (!signer || !AddSignedAttributes(signer, digest) || !AddCertificates(p7.get(), seal) ||
      !MakeDetached(p7.get()) || PKCS7_SIGNER_INFO_sign(signer) != 1)
    return nullptr;
  return p7.release();
}

// A verified time-stamp token over the SHA-256 of the signature value, as
// the signer's unsigned attribute; false when none could be had.
bool AddTimestamp(PKCS7_SIGNER_INFO* signer, const SG_TimestampSettings& settings) {
  const ASN1_OCTET_STRING* value = signer->enc_digest;
  owned<TS_REQ> request(RF_CreateTimeStampRequest(EVP_sha256(), ASN1_STRING_get0_data(value),
                                                  static_cast<size_t>(ASN1_STRING_length(value))));
  if (!request) return false;
  owned<TS_RESP> response(RF_SendTimeStampRequest(settings.url, settings.user, settings.password, request.get()));
  // The token still belongs to the response, so it is copied out as DER below and not freed here.
  PKCS7* token = response ? TS_RESP_get_token(response.get()) : nullptr;
  if (!token) return false;
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(token, &der);
  if (length <= 0) return false;
  // The attribute value is the token's whole DER encoding, stored as a ready-made SEQUENCE so that
  // it is written out unchanged.
  owned<ASN1_STRING> sequence(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
  const bool set = sequence && ASN1_STRING_set(sequence.get(), der, length) == 1;
  OPENSSL_free(der);
  if (!set) return false;
  // Unsigned attributes are outside the bytes the signature covers, which is why this can be added
  // after signing.
  if (PKCS7_add_attribute(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, sequence.get()) != 1)
    return false;
  (void)sequence.release();  // owned by the attribute
  return true;
}

// An empty URL is a valid answer meaning no time stamp is wanted, so it returns true. False is
// kept for the case where there are no preferences to read. User and password are read only when
// the login preference is on.
bool DefaultTimestampSettings(SG_TimestampSettings& out) {
  CRF_App* app = RF_GetApp();
  CRF_Preferences* preferences = app ? app->GetPreferences() : nullptr;
  if (!preferences) return false;
  auto text = [&](const char* key) {
    const vl_widestring value = preferences->GetString(vl_bytestring_view(key), vl_widestring_view());
    return QString::fromUtf16(value.c_str(), value.get_length()).toLocal8Bit().toStdString();
  };
  out.url = text("app.signature.timestamp.url");
  if (out.url.empty()) return true;
  if (preferences->GetBool(vl_bytestring_view("app.signature.timestamp.requirelogin"))) {
    out.user = text("app.signature.timestamp.user");
    QByteArray password = RF_GetTimestampPassword(preferences).toLocal8Bit();
    out.password.assign(password.constData(), static_cast<size_t>(password.size()));
    OPENSSL_cleanse(password.data(), static_cast<size_t>(password.size()));
  }
  return true;
}

// pwrite may store less than asked, so the loop moves on by what was written: of 100 bytes at
// offset 500, a write of 60 leaves 40 to go at offset 560. An interrupted call is repeated, and a
// result of zero counts as failure so that the loop cannot spin. The descriptor's own file
// position does not move.
bool DefaultRegionWriter(int fd, const void* bytes, size_t length, int64_t offset) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (length) {
    const ssize_t written = ::pwrite(fd, at, length, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
    length -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

}  // namespace

void SG_SetTimestampSettingsSource(SG_TimestampSettingsSource source) { g_timestampSource = source; }

SG_TimestampSettings SG_ReadTimestampSettings() {
  SG_TimestampSettings settings;
  // A source that fails may have filled in some fields, so everything is reset. The empty URL that
  // results makes SG_SignByteRanges leave out the time stamp.
  if (!(g_timestampSource ? g_timestampSource(settings) : DefaultTimestampSettings(settings))) settings = {};
  // Without a login no credentials go out, whatever is configured.
  return settings;
}

void SG_SetRegionWriter(SG_RegionWriter writer) { g_regionWriter = writer; }

bool SG_WriteRegion(int fd, const void* bytes, size_t length, int64_t offset) {
  return (g_regionWriter ? g_regionWriter : DefaultRegionWriter)(fd, bytes, length, offset);
}

// The result is always 51 bytes: the 19 fixed ones followed by the 32 of the hash. It holds zero
// bytes, so use its size and never treat it as a C string.
std::string SG_MakeSha256DigestInfo(const uint8_t hash[32]) {
  static const uint8_t prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  std::string info(reinterpret_cast<const char*>(prefix), sizeof prefix);
  info.append(reinterpret_cast<const char*>(hash), 32);
  return info;
}

bool SG_TokenSignDigestInfo(CRF_Seal* seal, const uint8_t* data, size_t length, vl_binary_buf& out) {
  // The login that unlocking held serves this one signing (its session keeps
  // the token logged in, so none is sent here) and ends with it.
  struct heldLogin {
    CRF_Seal* seal;
    // Declared first, this guard is destroyed last, after the logout and the session close below.
    // It also runs on every early return, so a failed attempt gives up the held login as well.
    ~heldLogin() {
      if (seal) seal->ReleaseTokenLogin();
    }
  } releaseHeld{seal};
  CRF_SecurityProvider* provider = RF_GetSecurityProvider();
  CRF_Pkcs11Module* module = provider && seal ? provider->GetModule(seal->module_key) : nullptr;
  CK_FUNCTION_LIST_PTR f = module ? module->function_list : nullptr;
  if (!f) return false;
  CK_ULONG count = 0;
  if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) return false;
  std::unique_ptr<CK_SLOT_ID[]> slotList(new CK_SLOT_ID[count]);
  if (f->C_GetSlotList(CK_TRUE, slotList.get(), &count) != CKR_OK) return false;
  CK_SESSION_HANDLE session = 0;
  if (f->C_OpenSession(seal->slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK)
    return false;
  struct closer {
    CK_FUNCTION_LIST_PTR f;
    CK_SESSION_HANDLE s;
    ~closer() { f->C_CloseSession(s); }
  } sessionGuard{f, session};
  // Logged in already (another session of this process holds the login):
  // nothing to send.
  CK_SESSION_INFO sessionInfo{};
  // Either user state will do, since PKCS#11 login state is shared by all sessions an application
  // has with a token.
  const bool loggedIn = f->C_GetSessionInfo(session, &sessionInfo) == CKR_OK &&
                        (sessionInfo.state == CKS_RO_USER_FUNCTIONS || sessionInfo.state == CKS_RW_USER_FUNCTIONS);
  if (!loggedIn) {
    // The PIN that unlocking proved, cached under the token's serial. Without
    // one nothing is sent: an empty or guessed PIN only costs the user a try.
    CRF_SealStore* store = nullptr;
    if (CRF_App* app = RF_GetApp(); app && app->activeReader) store = app->activeReader->GetCertificateStore();
    std::string pin = store && !seal->token_serial.is_empty() ? store->GetCachedPin(seal->token_serial) : std::string();
    if (pin.empty()) return false;
    const CK_RV login = f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                                   static_cast<CK_ULONG>(pin.size()));
    // Wiped before the login result is examined, so both outcomes leave this copy of the PIN
    // cleared.
    OPENSSL_cleanse(pin.data(), pin.size());
    if (login != CKR_OK && login != CKR_USER_ALREADY_LOGGED_IN) return false;
  }
  // The login ends with the session (the last one of this process on the token).
  struct logout {
    CK_FUNCTION_LIST_PTR f;
    CK_SESSION_HANDLE s;
    bool active;
    // This guard is declared after the session guard and so runs before it, while the session
    // handle is still open. When the login was found already in place, it is inactive and leaves
    // that login alone.
    ~logout() {
      if (active) f->C_Logout(s);
    }
  } logoutGuard{f, session, !loggedIn};
  const CK_OBJECT_HANDLE key = RF_Pkcs11FindPrivateKey(f, session, seal->key_id);
  if (!key) return false;
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  if (f->C_SignInit(session, &mechanism, key) != CKR_OK) return false;
  // One-part C_Sign: CKM_RSA_PKCS is a single-part mechanism, and tokens
  // (SoftHSM2 among them) refuse C_SignUpdate for it.
  CK_BYTE signature[512];
  // Carries the buffer's capacity in and the signature's length out. An RSA signature is as long
  // as the modulus, so 512 bytes hold keys of up to 4096 bits.
  CK_ULONG size = sizeof signature;
  if (f->C_Sign(session, const_cast<CK_BYTE_PTR>(data), static_cast<CK_ULONG>(length), signature, &size) != CKR_OK ||
      size > sizeof signature)
    return false;
  return out.append_bytes(signature, static_cast<uint32_t>(size));
}

// On success `out` receives a zero-terminated buffer from vl_alloc that passes to the caller; on
// failure it stays null with length 0. Exactly two ranges are accepted, the parts of the file
// before and after the gap left for the signature. `outcome` may be null.
bool SG_SignByteRanges(const size_t* lengths, const uint8_t* const* ranges, int count, CRF_Seal* seal, char*& out,
                       size_t& outLength, SG_SignOutcome* outcome) {
  out = nullptr;
  outLength = 0;
  SG_SignOutcome ignored;
  SG_SignOutcome& result = outcome ? *outcome : ignored;
  if (!seal || !seal->certificate || count != 2) return false;
  uint8_t digest[32];
  if (!Sha256(lengths, ranges, count, digest)) return false;
  owned<PKCS7> p7(seal->kind == RF_SEAL_TOKEN ? SignWithToken(seal, digest) : SignWithKey(seal, digest));
  if (!p7) {
    result.error = "signing";
    return false;
  }
  const SG_TimestampSettings settings = SG_ReadTimestampSettings();
  if (!settings.url.empty()) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    // A missing time stamp does not fail the signing; the signature is still returned and the
    // outcome flag lets the caller report it.
    if (!signer || !AddTimestamp(signer, settings)) result.timestampMissing = true;
  }
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(p7.get(), &der);
  if (length <= 0) return false;
  // Checked on the binary length, before the hex text doubles it and before anything is allocated
  // for the text.
  if (length > kSG_MaxSignatureDer) {
    OPENSSL_free(der);
    result.tooLarge = true;
    result.error = "size";
    return false;
  }
  auto* text = static_cast<char*>(vl_alloc(static_cast<size_t>(length) * 2 + 1));
  if (!text) {
    OPENSSL_free(der);
    return false;
  }
  static const char digits[] = "0123456789ABCDEF";
  // Each byte becomes two uppercase digits, high half first: 0x3A gives "3" then "A". A signature
  // of 2000 bytes thus yields 4000 characters, and outLength reports 4000 without the terminator.
  for (int i = 0; i < length; ++i) {
    text[2 * i] = digits[der[i] >> 4];
    text[2 * i + 1] = digits[der[i] & 15];
  }
  text[2 * length] = 0;
  OPENSSL_free(der);
  out = text;
  outLength = static_cast<size_t>(length) * 2;
  return true;
}
