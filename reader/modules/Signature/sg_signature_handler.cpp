/*
 * Checks a signature against the bytes of its file and turns the findings into one status.
 * SG_VerifySignature picks a handler by "SubFilter", has SG_CheckByteRange prove the signed
 * ranges, and passes these to the handler, which tests the cryptographic signature and the
 * signer's chain. Only when the signature holds is the signed revision compared with the current
 * document. The handler fills the CSG_VerifyResult owned by the dictionary, and SG_VerifySignature
 * then settles its final status. File data is streamed in chunks, and a check that cannot be
 * completed counts as failed.
 */
#include "reader/modules/Signature/sg_signature_handler.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"

#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/modules/Signature/sg_revision_compare.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
// Frees a whole chain, so a digest BIO takes the sink pushed behind it along.
struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};

struct DibFree {
  void operator()(vl_dib* dib) const { vl_delete(dib); }
};

// A real number such as 10.0 does not pass, even when its value is whole.
bool IsInteger(const pdf_object* object) {
  return object && object->type == pdf_type_number && static_cast<const pdf_object_number*>(object)->is_integer;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Streams the pieces through the digest BIO in bounded chunks: no buffer of
// the file's size.
bool FeedPieces(BIO* bio, vli_stream_reader* file, const std::vector<SG_ByteRange>& pieces) {
  // A piece of 100000 bytes goes through as 65536 and then 34464. A failed read or a short write
  // ends the run with false, and the digest is then of no use.
  std::vector<uint8_t> chunk(1 << 16);
  for (const SG_ByteRange& piece : pieces) {
    for (int64_t done = 0; done < piece.length;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(piece.length - done, static_cast<int64_t>(chunk.size())));
      if (!file->read_block(static_cast<int32_t>(piece.offset + done), chunk.data(), n)) return false;
      if (BIO_write(bio, chunk.data(), n) != n) return false;
      done += n;
    }
  }
  return true;
}

// A digest BIO into a null sink.
BIO* DigestChain(const EVP_MD* md) {
  // The sink swallows the data, so that writing to the chain does nothing but update the digest.
  // The caller owns the chain; on failure both parts are freed here, and BIO_free accepts null.
  BIO* chain = BIO_new(BIO_f_md());
  BIO* sink = BIO_new(BIO_s_null());
  if (!chain || !sink || BIO_set_md(chain, md) != 1) {
    BIO_free(chain);
    BIO_free(sink);
    return nullptr;
  }
  return BIO_push(chain, sink);
}

// The first signer's signature over the pieces, checked through CMS, which
// knows the parameters of RSA-PSS and ECDSA: the message digest attribute
// against the streamed pieces and the signature over the signed attributes
// (or over the digest itself when there are none).
bool SignatureMatches(const uint8_t* contents, int32_t length, X509* signer, vli_stream_reader* file,
                      const std::vector<SG_ByteRange>& pieces) {
  // d2i moves the pointer it is given, so it gets a copy.
  const uint8_t* cursor = contents;
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &cursor, length);
  if (!cms) return false;
  bool ok = false;
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  CMS_SignerInfo* info = sk_CMS_SignerInfo_num(infos) > 0 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
  if (info && CMS_is_detached(cms) == 1) {
    // Takes its own reference to the certificate, so the signer is still valid for the caller
    // after the CMS structure is freed.
    CMS_SignerInfo_set1_signer_cert(info, signer);
    // Detached: the digest chain ends in a null sink.
    std::unique_ptr<BIO, BioFree> chain(CMS_dataInit(cms, nullptr));
    // The order matters: verify_content takes its digest from the chain and so needs all pieces
    // written before it. A negative attribute count means that there are no signed attributes; the
    // separate check of them is then skipped, and verify_content tests the signature against the
    // digest directly.
    ok = chain && FeedPieces(chain.get(), file, pieces) &&
         (CMS_signed_get_attr_count(info) < 0 || CMS_SignerInfo_verify(info) == 1) &&
         CMS_SignerInfo_verify_content(info, chain.get()) == 1;
  }
  CMS_ContentInfo_free(cms);
  return ok;
}

// Non-white-space bytes after the last revision's end.
bool TrailingBytes(pdf_parser* parser) {
  // When the answer cannot be had, because there is no file, no usable revision end or a failed
  // read, the result is true, so the caller treats the file as changed. White space and zero bytes
  // after the end are tolerated.
  vli_stream_reader* file = parser->get_file_reader();
  vl_array<int32_t> ends;
  parser->get_revision_offsets(ends);
  int32_t last = 0;
  for (int32_t e : ends) last = std::max(last, e);
  const int64_t size = file ? file->get_size() : 0;
  if (last <= 0 || last > size) return true;
  std::vector<uint8_t> chunk(4096);
  for (int64_t at = last; at < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(size - at, static_cast<int64_t>(chunk.size())));
    if (!file->read_block(static_cast<int32_t>(at), chunk.data(), n)) return true;
    for (int32_t i = 0; i < n; ++i)
      if (!std::isspace(chunk[static_cast<size_t>(i)]) && chunk[static_cast<size_t>(i)] != 0) return true;
    at += n;
  }
  return false;
}

// The RFC 3161 token of the signer, over the signature value: 0 none, 1
// verified (its authority signs time stamps, is bound to the token and
// chains to the trust store at the token's time), 2 present but not verified.
bool VerifyTimeStamp(PKCS7_SIGNER_INFO* info, X509_STORE* trust, CSG_VerifyResult* result) {
  ASN1_TYPE* attribute = PKCS7_get_attribute(info, NID_id_smime_aa_timeStampToken);
  if (!attribute) return false;
  // Set before anything is checked, so each later return with false leaves "present but not
  // verified". Only the last step changes it to 1.
  result->timeStampStatus = 2;
  if (attribute->type != V_ASN1_SEQUENCE || !trust) return false;
  const unsigned char* cursor = attribute->value.sequence->data;
  std::unique_ptr<PKCS7, Pkcs7Free> token(d2i_PKCS7(nullptr, &cursor, attribute->value.sequence->length));
  if (!token || !PKCS7_type_is_signed(token.get())) return false;
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(token.get());
  PKCS7_SIGNER_INFO* tsaInfo = sk_PKCS7_SIGNER_INFO_num(infos) > 0 ? sk_PKCS7_SIGNER_INFO_value(infos, 0) : nullptr;
  X509* authority = tsaInfo ? PKCS7_cert_from_signer_info(token.get(), tsaInfo) : nullptr;
  if (!authority) return false;
  X509_STORE_add_cert(result->timeStampCertificates, authority);
  // The signer's signature value is what the time stamp covers, not the document's bytes; the
  // token's imprint is tested against it.
  const ASN1_OCTET_STRING* value = info->enc_digest;
  TS_VERIFY_CTX* context = TS_VERIFY_CTX_new();
  BIO* data = value ? BIO_new_mem_buf(value->data, value->length) : nullptr;
  // Freeing the context drops one reference to the store, which belongs to the reader, so one is
  // taken for it here. This test comes last, so the failure path has no reference to give back.
  if (!context || !data || !X509_STORE_up_ref(trust)) {
    BIO_free(data);
    TS_VERIFY_CTX_free(context);
    return false;
  }
  // The context owns what it is given.
  TS_VERIFY_CTX_set_flags(context, TS_VFY_VERSION | TS_VFY_DATA | TS_VFY_SIGNATURE | TS_VFY_SIGNER);
  TS_VERIFY_CTX_set_data(context, data);
  TS_VERIFY_CTX_set_store(context, trust);
  const bool tokenOk = TS_RESP_verify_token(context, token.get()) == 1;
  TS_VERIFY_CTX_free(context);
  if (!tokenOk) return false;
  TS_TST_INFO* tst = PKCS7_to_TS_TST_INFO(token.get());
  if (!tst) return false;
  // Stored before the chain check, which uses it as its date. If that check fails the time stays
  // in the result with status 2, so the time alone proves nothing.
  result->timeStampTime = RF_Asn1TimeToDateTime(TS_TST_INFO_get_time(tst));
  TS_TST_INFO_free(tst);
  STACK_OF(X509)* certificates = token->d.sign ? token->d.sign->cert : nullptr;
  if (RF_VerifyCertificateChain(trust, authority, certificates, &result->timeStampTime, true) != RF_CHAIN_VALID)
    return false;
  result->timeStampStatus = 1;
  return true;
}

CSG_VerifyResult* StartResult(CSG_SignatureHandler* handler, CSG_SignatureDict* dict,
                              std::unique_ptr<CSG_VerifyResult>& slot) {
  // A new result replaces whatever the slot held. It starts at status 1, so a handler that returns
  // early leaves a failed signature behind without having to say so. The returned pointer is owned
  // by the slot.
  slot = std::make_unique<CSG_VerifyResult>();
  CSG_VerifyResult* result = slot.get();
  result->handler = handler;
  result->serverAddress = dict->GetServer();
  result->clientHost = dict->GetHost();
  dict->GetSigningTime(result->signingTime);
  result->signerCertificates = X509_STORE_new();
  result->status = 1;
  return result;
}

// Signed data with at least one signer information, else null.
PKCS7* ParseSigned(const uint8_t* contents, int32_t length) {
  const uint8_t* cursor = contents;
  // Both handlers take the first signer information without testing for it, and rely on the count
  // checked here. The caller owns the returned structure.
  std::unique_ptr<PKCS7, Pkcs7Free> p7(contents && length > 0 ? d2i_PKCS7(nullptr, &cursor, length) : nullptr);
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7.get())) <= 0)
    return nullptr;
  return p7.release();
}

// The signer information's digest. Broken digests are refused; SHA-1 is
// accepted for existing files and named weak.
const EVP_MD* SignerDigest(PKCS7_SIGNER_INFO* info, CSG_VerifyResult* result) {
  X509_ALGOR* algorithm = nullptr;
  // Callers use the returned digest only as a yes or no. The lookup also gives null for an
  // algorithm OpenSSL does not provide, and that too ends the verification with status 1.
  PKCS7_SIGNER_INFO_get0_algs(info, nullptr, &algorithm, nullptr);
  const int nid = algorithm ? OBJ_obj2nid(algorithm->algorithm) : NID_undef;
  if (nid == NID_md5 || nid == NID_md4 || nid == NID_md2 || nid == NID_undef) return nullptr;
  result->weakDigest = nid == NID_sha1;
  return EVP_get_digestbynid(nid);
}

// A signer the user trusts directly is an anchor of its own: its dates are
// checked (at the verification time), never its issuers or revocation.
int32_t CheckTrustedAnchor(X509_STORE* trust, X509* signer) {
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  if (!context) return RF_CHAIN_INVALID;
  int32_t status = RF_CHAIN_INVALID;
  if (X509_STORE_CTX_init(context, trust, signer, nullptr) == 1) {
    // With this flag the chain may end at a certificate found in the store even when it is not
    // self-signed. Without it, a trusted signer issued by an unknown authority would be refused
    // for its missing issuer.
    X509_STORE_CTX_set_flags(context, X509_V_FLAG_PARTIAL_CHAIN);
    if (X509_verify_cert(context) == 1) {
      status = RF_CHAIN_VALID;
    } else {
      const int error = X509_STORE_CTX_get_error(context);
      status = error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID ? RF_CHAIN_NOT_TIME_VALID
                                                                                             : RF_CHAIN_INVALID;
    }
  }
  X509_STORE_CTX_free(context);
  return status;
}

// The signer's chain, always checked. Only a verified time stamp dates the
// check; the claimed, unsigned "M" never moves it (a key revoked today would
// otherwise pass with an older "M").
int32_t CheckSignerChain(PKCS7* p7, PKCS7_SIGNER_INFO* info, X509* signer, CRF_Reader* reader,
                         CSG_VerifyResult* result, bool onlineCheck) {
  X509_STORE* trust = reader ? reader->GetX509Store() : nullptr;
  // Runs before the test for a store and a signer, so the time stamp status is recorded even when
  // the chain cannot be judged. With a null info, as the SHA-1 handler passes, no time stamp is
  // looked for and the chain check gets no date.
  const pdf_datetime* chainTime = info && VerifyTimeStamp(info, trust, result) ? &result->timeStampTime : nullptr;
  if (!trust || !signer) return RF_CHAIN_NOT_TRUSTED;
  if (result->IsSignerTrusted(reader)) return CheckTrustedAnchor(trust, signer);
  STACK_OF(X509)* certificates = p7 && PKCS7_type_is_signed(p7) && p7->d.sign ? p7->d.sign->cert : nullptr;
  return RF_VerifyCertificateChain(trust, signer, certificates, chainTime, onlineCheck);
}

}  // namespace

// ---- the byte range

bool SG_CheckByteRange(const pdf_object_dictionary* value, vli_stream_reader* file,
                       std::vector<SG_ByteRange>& pieces) {
  pieces.clear();
  const pdf_object_array* range = pdf_as_array(pdf_object_dictionary::get_element_value(value, "ByteRange"));
  if (!range || !file || pdf_object_array::get_count(range) != 4) return false;
  int64_t v[4];
  for (int32_t i = 0; i < 4; ++i) {
    const pdf_object* element = pdf_object_array::get_element_value(range, i);
    if (!IsInteger(element)) return false;
    v[i] = static_cast<const pdf_object_number*>(element)->integer;
  }
  const int64_t size = file->get_size();
  const int64_t a = v[1], b = v[2], c = v[3];
  // Compared without adding: a sum near 2^63 must not wrap into range.
  if (v[0] != 0 || a <= 0 || b <= a || c < 0 || b > size || c > size - b) return false;
  // The gap holds exactly this value's "Contents" as "<hex>".
  const vl_bytestring contents = pdf_object_dictionary::get_string(value, "Contents");
  const int64_t gap = b - a;
  if (gap != 2 + 2 * int64_t{contents.get_length()}) return false;
  // Allocated only after the gap matched the length of the parsed value, so a made-up range cannot
  // ask for a huge buffer.
  std::vector<uint8_t> bytes(static_cast<size_t>(gap));
  if (!file->read_block(static_cast<int32_t>(a), bytes.data(), static_cast<int32_t>(gap))) return false;
  if (bytes.front() != '<' || bytes.back() != '>') return false;
  const auto* raw = reinterpret_cast<const uint8_t*>(contents.c_str());
  // Each pair of digits must give the byte that the parser read: "30" at positions 1 and 2 must
  // equal raw[0] = 0x30. White space between the digits fails too, since HexValue returns -1 for
  // it.
  for (int32_t i = 0; i < contents.get_length(); ++i) {
    const int high = HexValue(bytes[1 + 2 * static_cast<size_t>(i)]);
    const int low = HexValue(bytes[2 + 2 * static_cast<size_t>(i)]);
    if (high < 0 || low < 0 || ((high << 4) | low) != raw[i]) return false;
  }
  // The signed part ends at a revision's end: "%%EOF" and at most one end-of-line.
  const int64_t end = b + c;
  // Seven bytes hold the five of the marker and a two-byte line end. After "%%EOF" and two line
  // feeds only one is dropped, so the last five characters are no longer the marker and the range
  // is refused.
  uint8_t tail[7] = {};
  const int64_t from = std::max<int64_t>(0, end - 7);
  const auto got = static_cast<int32_t>(end - from);
  if (got < 5 || !file->read_block(static_cast<int32_t>(from), tail, got)) return false;
  std::string text(reinterpret_cast<const char*>(tail), static_cast<size_t>(got));
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  else if (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  if (text.size() < 5 || text.compare(text.size() - 5, 5, "%%EOF") != 0) return false;
  pieces.push_back({0, a});
  pieces.push_back({b, c});
  return true;
}

// ---- handlers

bool CSG_AdobePPKLiteHandler::AcceptsDictionary(const pdf_object_dictionary* dict) {
  return pdf_object_dictionary::get_string(dict, "SubFilter") == "adbe.pkcs7.detached";
}

bool CSG_AdobePPKLiteHandler::SupportsSubFilter(const char* name) {
  return name && std::string(name) == "adbe.pkcs7.detached";
}

// Returns 0 only when the signature fits the pieces. The chain and the seal picture are reported
// in their own fields and do not change that value, so a good signature by an untrusted signer
// still returns 0 here.
int CSG_AdobePPKLiteHandler::Verify(CSG_Signature* signature, CSG_SignatureDict* dict, const uint8_t* contents,
                                    int32_t length, vli_stream_reader* file, const std::vector<SG_ByteRange>& pieces,
                                    bool onlineCheck, std::unique_ptr<CSG_VerifyResult>& slot) {
  CSG_VerifyResult* result = StartResult(this, dict, slot);
  // Must exist before CheckSignerChain, because VerifyTimeStamp adds the authority's certificate
  // to it.
  result->timeStampCertificates = X509_STORE_new();
  std::unique_ptr<PKCS7, Pkcs7Free> p7(ParseSigned(contents, length));
  if (!p7) return 1;
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
  // The certificate belongs to the parsed message, which therefore has to outlive each use of
  // `signer`.
  X509* signer = PKCS7_cert_from_signer_info(p7.get(), info);
  if (!signer) return 1;
  X509_STORE_add_cert(result->signerCertificates, signer);

  // Stops at a refused digest before any signature is computed, and sets weakDigest on the way.
  if (!SignerDigest(info, result)) return 1;
  result->status = SignatureMatches(contents, length, signer, file, pieces) ? 0 : 1;
  // The seal picture of a visible signature is compared with the signer's
  // certificate mask, when the certificate carries one.
  if (!SG_IsWidgetInvisible(signature)) {
    // Stays 1 when the certificate has no mask to compare with.
    result->sealMaskStatus = 1;
    CRF_Certificate holder(signer, false);
    std::unique_ptr<vl_dib, DibFree> mask(holder.GetSealMaskAlpha());
    if (mask) result->sealMaskStatus = RF_CompareSealMask(signature, dict, mask.get());
  }

  CRF_Document* document = signature ? signature->GetDocument() : nullptr;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  // Done even if the signature did not match, so the result describes the signer in both cases.
  result->chainStatus = CheckSignerChain(p7.get(), info, signer, reader, result, onlineCheck);
  return result->status;
}

bool CSG_SHA1Handler::AcceptsDictionary(const pdf_object_dictionary* dict) {
  return pdf_object_dictionary::get_string(dict, "SubFilter") == "adbe.pkcs7.sha1";
}

bool CSG_SHA1Handler::SupportsSubFilter(const char* name) { return name && std::string(name) == "adbe.pkcs7.sha1"; }

// Here the message carries its content, the 20-byte SHA-1 of the ranges, so there are two checks:
// the message's signature over that content, and the content against a digest computed from the
// file. Either alone would prove nothing about the document.
int CSG_SHA1Handler::Verify(CSG_Signature* signature, CSG_SignatureDict* dict, const uint8_t* contents,
                            int32_t length, vli_stream_reader* file, const std::vector<SG_ByteRange>& pieces,
                            bool onlineCheck, std::unique_ptr<CSG_VerifyResult>& slot) {
  CSG_VerifyResult* result = StartResult(this, dict, slot);
  std::unique_ptr<PKCS7, Pkcs7Free> p7(ParseSigned(contents, length));
  if (!p7 || PKCS7_get_detached(p7.get())) return 1;
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
  X509* signer = PKCS7_cert_from_signer_info(p7.get(), info);
  if (!signer) return 1;
  X509_STORE_add_cert(result->signerCertificates, signer);
  if (!SignerDigest(info, result)) return 1;
  // The message's own signature over its content (the chain comes below).
  std::unique_ptr<BIO, BioFree> content(BIO_new(BIO_s_mem()));
  // PKCS7_NOVERIFY leaves out only the chain of the signer's certificate; the signature itself is
  // still checked. The verified content is written to the memory BIO.
  if (!content || PKCS7_verify(p7.get(), nullptr, nullptr, nullptr, content.get(), PKCS7_NOVERIFY | PKCS7_BINARY) != 1)
    return 1;
  char* held = nullptr;
  // `held` points into the memory BIO and is not freed; it is valid as long as `content` lives.
  const long heldLength = BIO_get_mem_data(content.get(), &held);
  // The ranges' SHA-1, streamed from the file.
  std::unique_ptr<BIO, BioFree> chain(DigestChain(EVP_sha1()));
  if (!chain || !FeedPieces(chain.get(), file, pieces)) return 1;
  unsigned char digest[EVP_MAX_MD_SIZE];
  // Reading from a digest BIO finishes the digest, so this comes after all pieces were written.
  // Both lengths are tested before the comparison, which would otherwise read past a shorter
  // content.
  const int digestLength = BIO_gets(chain.get(), reinterpret_cast<char*>(digest), sizeof digest);
  result->status = digestLength == 20 && heldLength == 20 && std::memcmp(digest, held, 20) == 0 ? 0 : 1;
  // The content is a SHA-1 digest whatever the message's own digest is.
  result->weakDigest = true;
  CRF_Document* document = signature ? signature->GetDocument() : nullptr;
  result->chainStatus = CheckSignerChain(p7.get(), nullptr, signer, document ? document->GetReader() : nullptr,
                                         result, onlineCheck);
  return result->status;
}

// The map holds plain pointers to handlers owned by the vector, so a handler must not be removed
// from one without the other. The default handler is not in the map and Find does not return it.
void CSG_SignatureHandlerRegistry::RegisterHandlers() {
  defaultHandler = std::make_unique<CSG_SignatureHandler>();
  handlers.push_back(std::make_unique<CSG_AdobePPKLiteHandler>());
  handlers.push_back(std::make_unique<CSG_SHA1Handler>());
  for (const auto& handler : handlers) byName[handler->GetName().c_str()] = handler.get();
}

// The handlers are entered by GetName() and looked up by "SubFilter", so the two must be the same
// text, letter for letter.
CSG_SignatureHandler* CSG_SignatureHandlerRegistry::Find(const vl_bytestring& subFilter) const {
  auto found = byName.find(subFilter.c_str());
  return found == byName.end() ? nullptr : found->second;
}

// ---- one signature

int SG_VerifySignature(CSG_SignatureDict* dict, const CSG_SignatureHandlerRegistry& registry, bool onlineCheck) {
  if (!dict) return 3;
  dict->result.reset();
  CRF_Document* document = dict->GetDocument();
  pdf_parser* parser = document ? document->GetParser() : nullptr;
  vli_stream_reader* file = parser ? parser->get_file_reader() : nullptr;
  const vl_bytestring subFilter = pdf_object_dictionary::get_string(dict->value, "SubFilter");
  CSG_SignatureHandler* handler = registry.Find(subFilter);
  // The list's flags for this signature are refreshed on each way out from here on, after the
  // result is complete.
  auto finish = [&](int status) {
    if (CSG_SignatureList* list = dict->owner ? dict->owner->list : nullptr) list->UpdateSigFlags(dict->owner);
    return status;
  };
  // Nothing was checked on this path, so `verified` keeps its old value. The format is named only
  // when the handler is the reason, not when the file is missing.
  if (!handler || !handler->SupportsSubFilter(subFilter.c_str()) || !file) {
    dict->result = std::make_unique<CSG_VerifyResult>();
    dict->result->status = 3;
    dict->result->verifiedAt = vl_widestring::from_utf8("Never");
    if (!handler || !handler->SupportsSubFilter(subFilter.c_str()))
      dict->result->unverifiedFormat = subFilter.is_empty() ? vl_bytestring(vl_bytestring_view("none")) : subFilter;
    return finish(3);
  }
  std::vector<SG_ByteRange> pieces;
  const bool rangeOk = SG_CheckByteRange(dict->value, file, pieces);
  const vl_bytestring contents = pdf_object_dictionary::get_string(dict->value, "Contents");
  int handled = 1;
  if (rangeOk) {
    handled = handler->Verify(dict->owner, dict, reinterpret_cast<const uint8_t*>(contents.c_str()),
                              contents.get_length(), file, pieces, onlineCheck, dict->result);
  } else {
    dict->result = std::make_unique<CSG_VerifyResult>();
    dict->result->handler = handler;
  }
  dict->verified = 1;
  // Used without a null test, so each handler must fill the slot before its first return, as
  // StartResult does in both.
  CSG_VerifyResult* result = dict->result.get();
  if (!rangeOk) {
    result->status = 4;  // a wrapped, shifted or oversized range is a formatting error
  } else if (handled != 0) {
    result->status = 1;
  } else {
    result->valueVerified = true;
    // Non-white bytes after the last revision's end were never a revision
    // of the file: nothing there is judged as unchanged.
    uint32_t flags = 0;
    // This value stands when the comparison is not run, that is, when the file had to be repaired
    // to be read or has trailing bytes; the flags then say "other".
    int compared = CSG_RevisionComparer::kNotPermitted;
    if (!parser->used_repair_scan() && !TrailingBytes(parser)) {
      CSG_RevisionComparer comparer;
      compared = comparer.CompareSignatureWithCurrent(document, dict->owner);
      flags = comparer.GetModificationFlags();
    } else {
      flags = SG_MOD_OTHER;
    }
    // A comparison of 3 gives 5, and with a chain that is not valid 7. A comparison of 2 gives 1
    // and keeps it whatever the chain says, so a damaged document is not reported as a mere
    // question of trust.
    int status = compared == 1 ? 4 : compared == 2 ? 1 : compared == 3 ? 5 : 0;
    // 1 and 4 stand before 7 and 8.
    if ((status == 0 || status == 5) && result->chainStatus != 0) status = 7;
    result->status = status;
    result->modificationFlags = flags;
    result->permission = GetDocMDPPermissions(dict->value);
  }
  result->verifiedAt = vl_widestring::from_utf8(RF_FormatCurrentDisplayDate().c_str());
  return finish(result->status);
}
