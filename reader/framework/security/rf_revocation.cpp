/*
 * Asks CRLs and OCSP responders whether certificates of an already built chain are revoked, and
 * turns the answers into a small code plus the flags of RF_RevocationInfo. RF_CheckCrl walks the
 * chain from the leaf upwards and hands each certificate with its issuer to check_level, which
 * takes a CRL from the context's store or downloads one, checks it and looks up the serial number.
 * RF_CheckOcsp covers the leaf alone: it posts one request and verifies the reply against the same
 * store. Both rely on the chain that X509_verify_cert left in the context.
 */
#include "reader/framework/security/rf_revocation.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <memory>

#include "engine/base/vl_file_replace.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_pki_http.h"
#include "reader/framework/security/rf_security_host.h"

namespace {

// Where a line of a printed extension points to.
bool line_endpoint(const std::string& line, RF_HttpUrl* url) {
  // "URI:" is looked for first; the rest of that line is parsed as a URL. Text after "IP:" is
  // taken as a bare host on port 80 with path "/" and no TLS. On false, `url` may be partly
  // filled.
  size_t at = line.find("URI:");
  if (at != std::string::npos) return RF_ParseHttpUrl(line.substr(at + 4), url);
  at = line.find("IP:");
  if (at == std::string::npos) return false;
  url->host = line.substr(at + 3);
  while (!url->host.empty() && (url->host.back() == ' ' || url->host.back() == '\r')) url->host.pop_back();
  url->port = "80";
  url->path = "/";
  url->tls = false;
  return !url->host.empty();
}

// OpenSSL prints each access entry with its method first, such as "OCSP - URI:" or "CA Issuers -
// URI:". Matching at position 0 keeps a CA issuers entry out even when its URL contains "OCSP".
bool names_ocsp(X509* certificate) {
  for (const std::string& line : RF_ReadExtensionLines(certificate, NID_info_access))
    if (line.rfind("OCSP", 0) == 0) return true;
  return false;
}

// The DER attempt moves `cursor`, not the body, so the PEM attempt starts from the first byte
// again. An empty body fails both ways and leaves `*out` null.
bool crl_from_body(const std::string& body, X509_CRL** out) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(body.data());
  X509_CRL* crl = d2i_X509_CRL(nullptr, &cursor, static_cast<long>(body.size()));
  if (!crl) {
    rf_ossl_ptr<BIO> bio(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
    if (bio) crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr);
  }
  // A failed DER attempt leaves errors on the thread's queue even when PEM then succeeds; later
  // OpenSSL calls would report them as their own.
  ERR_clear_error();
  *out = crl;
  return crl != nullptr;
}

// The issuer name is compared as well as the signature, so a CRL issued under another name with
// the same key is refused. The key is borrowed from the certificate and must not be freed.
bool crl_signed_by(X509_CRL* crl, X509* issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  const bool ok = key && X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) == 0 &&
                  X509_CRL_verify(crl, key) == 1;
  ERR_clear_error();
  return ok;
}

bool certificate_signed_by(X509* subject, X509* issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  const bool ok = key && X509_verify(subject, key) == 1;
  ERR_clear_error();
  return ok;
}

enum class level_result { not_revoked, revoked, failed, missing };

// Decides one level. A CRL in the store is preferred to a download, and the loop runs at most
// twice: a stale store CRL is replaced by a download once, and `downloaded` ends the second round.
// `missing` means there was nowhere to ask; `failed` means a source existed but gave no usable
// CRL.
level_result check_level(X509_STORE_CTX* context, X509* subject, X509* issuer, const pdf_datetime* time) {
  rf_ossl_ptr<X509_CRL> crl;
  bool downloaded = false;
  {
    rf_ossl_ptr<X509_OBJECT> object(X509_OBJECT_new());
    if (object && X509_STORE_CTX_get_by_subject(context, X509_LU_CRL, X509_get_subject_name(issuer),
                                                object.get()) == 1) {
      X509_CRL* found = X509_OBJECT_get0_X509_CRL(object.get());
      // The object drops its own reference at the end of this block, so the CRL needs one more to
      // outlive it.
      if (found && X509_CRL_up_ref(found) == 1) crl.reset(found);
    }
    ERR_clear_error();
  }
  if (!crl) {
    if (RF_ReadExtensionLines(subject, NID_crl_distribution_points).empty()) return level_result::missing;
    X509_CRL* fetched = nullptr;
    if (!RF_DownloadCrl(subject, issuer, &fetched)) return level_result::failed;
    crl.reset(fetched);
    downloaded = true;
  }
  for (;;) {
    if (!certificate_signed_by(subject, issuer) || !crl_signed_by(crl.get(), issuer)) return level_result::failed;
    // X509_cmp_time gives -1 for a time not after now, 1 for a later one and 0 on error. Anything
    // but -1 therefore refuses a CRL issued in the future or with an unreadable date.
    if (X509_cmp_time(X509_CRL_get0_lastUpdate(crl.get()), nullptr) != -1) return level_result::failed;
    const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl.get());
    // A CRL without a next update has no expiry to test; it is used as it is and not written to
    // the cache.
    if (!next_update) break;
    const int next = X509_cmp_time(next_update, nullptr);
    if (next == 0) return level_result::failed;
    if (next > 0) {
      // Only a download that is still in date is cached; one accepted below for an earlier
      // verification time is not.
      if (downloaded) RF_SaveCrlToCache(crl.get());
      break;
    }
    // Past its next update: still good for a verification time at or before
    // that moment; otherwise a fresh one is fetched, once.
    pdf_datetime reference;
    if (time) {
      reference = *time;
    } else {
      reference.set_from_seconds_utc(vl_get_utc_seconds());
    }
    // With a next update at 12:00, a verification time of 11:00 or 12:00 keeps this CRL, while
    // 12:01 calls for a fresh one. A fresh one that is itself past its next update ends in
    // `failed`.
    if (!reference.is_later_than(RF_Asn1TimeToDateTime(next_update))) break;
    if (downloaded) return level_result::failed;
    X509_CRL* fetched = nullptr;
    if (!RF_DownloadCrl(subject, issuer, &fetched)) return level_result::failed;
    crl.reset(fetched);
    downloaded = true;
  }
  X509_REVOKED* entry = nullptr;
  // OpenSSL returns 2 for an entry marked removeFromCRL, a lifted hold, so only 1 counts as
  // revoked.
  if (X509_CRL_get0_by_serial(crl.get(), &entry, X509_get0_serialNumber(subject)) != 1 || !entry)
    return level_result::not_revoked;
  if (!time) return level_result::revoked;
  const pdf_datetime revoked_at = RF_Asn1TimeToDateTime(X509_REVOKED_get0_revocationDate(entry));
  // A certificate revoked at 12:00 passes for a verification time of 11:59 and is revoked from
  // 12:00 on.
  return pdf_datetime::is_later_or_equal(*time, revoked_at) ? level_result::revoked : level_result::not_revoked;
}

}  // namespace

// Prints the first extension with this NID into a memory BIO and splits the text. A null
// certificate, an absent extension or one OpenSSL cannot print gives an empty list, which callers
// read as "names no source".
std::vector<std::string> RF_ReadExtensionLines(X509* certificate, int nid) {
  std::vector<std::string> lines;
  if (!certificate) return lines;
  const int index = X509_get_ext_by_NID(certificate, nid, -1);
  if (index < 0) return lines;
  rf_ossl_ptr<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || X509V3_EXT_print(bio.get(), X509_get_ext(certificate, index), 0, 0) <= 0) return lines;
  BIO_write(bio.get(), "\n", 1);
  char line[512];
  while (BIO_gets(bio.get(), line, sizeof line) > 0) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    // Inserting at the front turns printed lines A, B, C into C, B, A, which is also the order in
    // which sources are tried. Cutting the indentation lets callers match a prefix at position 0.
    lines.insert(lines.begin(), text.substr(text.find_first_not_of(" \t")));
  }
  return lines;
}

STACK_OF(X509)* RF_BuildIssuerChain(X509_STORE_CTX* context) {
  STACK_OF(X509)* verified = context ? X509_STORE_CTX_get0_chain(context) : nullptr;
  if (!verified) return nullptr;
  STACK_OF(X509)* issuers = sk_X509_new_null();
  if (!issuers) return nullptr;
  // Starts at 1 to leave out the leaf: leaf, CA, root gives CA, root. A chain of the leaf alone
  // gives an empty stack, not null. Each entry takes its own reference because the context keeps
  // its chain.
  for (int i = 1; i < sk_X509_num(verified); ++i) {
    X509* certificate = sk_X509_value(verified, i);
    if (X509_up_ref(certificate) != 1 || !sk_X509_push(issuers, certificate)) {
      X509_free(certificate);
      sk_X509_pop_free(issuers, X509_free);
      return nullptr;
    }
  }
  return issuers;
}

// Tries the points one by one and moves on after a bad URL, a failed transfer, an unreadable body
// or a wrong signature. The CRL's dates are not looked at here; check_level does that.
bool RF_DownloadCrl(X509* subject, X509* issuer, X509_CRL** out) {
  *out = nullptr;
  const RF_PkiLimits limits = RF_GetPkiLimits();
  for (const std::string& line : RF_ReadExtensionLines(subject, NID_crl_distribution_points)) {
    RF_HttpExchange exchange;
    // Only plain HTTP distribution points are fetched: a CRL is signed data,
    // and fetching one over TLS would need a chain check of its own.
    if (!line_endpoint(line, &exchange.url) || exchange.url.tls) continue;
    exchange.connect_host = exchange.url.host;
    exchange.request = "GET " + exchange.url.path + " HTTP/1.0\r\nHost: " + exchange.url.host + ":" +
                       exchange.url.port + "\r\nAccept: application/x-pkcs7-crl\r\nConnection: close\r\n\r\n";
    exchange.timeout_ms = limits.revocation_ms;
    exchange.max_body = limits.crl_body_max;
    std::string body;
    if (!RF_HttpTransfer(exchange, &body)) continue;
    X509_CRL* crl = nullptr;
    if (!crl_from_body(body, &crl)) continue;
    if (!crl_signed_by(crl, issuer)) {
      X509_CRL_free(crl);
      continue;
    }
    *out = crl;
    return true;
  }
  return false;
}

// The name is the issuer's name hash as OpenSSL's hashed directories use it: 0x1a2b becomes
// 00001a2b.r0. The suffix is fixed, so a newer CRL of that issuer takes the place of the earlier
// one.
void RF_SaveCrlToCache(X509_CRL* crl) {
  const QString data_folder = RF_SecurityUserDataFolder();
  if (!crl || data_folder.isEmpty()) return;
  const QString folder = data_folder + QStringLiteral("/certs");
  if (!QDir().mkpath(folder)) return;
  int ok = 0;
  const unsigned long hash = X509_NAME_hash_ex(X509_CRL_get_issuer(crl), nullptr, nullptr, &ok);
  // The hash value alone cannot signal an error, hence the separate flag.
  if (!ok) return;
  const QString path = QString::asprintf("%s/%08lx.r0", folder.toLocal8Bit().constData(), hash);
  rf_ossl_ptr<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509_CRL(bio.get(), crl) != 1) return;
  char* pem = nullptr;
  // `pem` points into the BIO's own buffer, so the BIO must live until the bytes are written.
  const long length = BIO_get_mem_data(bio.get(), &pem);
  // The earlier file is kept as ".old" when that name is free; otherwise the
  // file is simply replaced.
  if (QFile::exists(path)) QFile::rename(path, path + QStringLiteral(".old"));
  // Written under a fresh name and renamed over the cache name: a link at
  // that name is replaced, never followed to write its target; the cache
  // stays private (0600). A cache that cannot be written is only a later
  // download.
  if (length > 0)
    (void)vl_replace_file_bytes(QFile::encodeName(path).constData(), pem, static_cast<size_t>(length), 0600,
                                vl_file_mode_rule::asked);
}

// For leaf, CA, root it checks the leaf against the CA, then the CA against the root; the root
// itself has no issuer to ask. The first revoked or failed level ends the walk, so levels above it
// stay unchecked.
int32_t RF_CheckCrl(X509_STORE_CTX* context, const pdf_datetime* verification_time, RF_RevocationInfo* info) {
  RF_RevocationInfo local;
  if (!info) info = &local;
  X509* leaf = context ? X509_STORE_CTX_get0_cert(context) : nullptr;
  if (!leaf) return -2;
  info->ocsp_source_named = names_ocsp(leaf);
  rf_ossl_ptr<STACK_OF(X509)> issuers(RF_BuildIssuerChain(context));
  if (!issuers) {
    info->crl_source_failed = true;
    return -2;
  }
  X509* subject = leaf;
  bool leaf_unchecked = false;
  for (int i = 0; i < sk_X509_num(issuers.get()); ++i) {
    X509* issuer = sk_X509_value(issuers.get(), i);
    switch (check_level(context, subject, issuer, verification_time)) {
      case level_result::revoked:
        return -4;
      case level_result::failed:
        info->crl_source_failed = true;
        return -2;
      case level_result::missing:
        // A level that names no CRL is not checked by CRL; for the leaf the
        // OCSP check may still decide.
        info->crl_source_missing = true;
        if (i == 0) leaf_unchecked = true;
        break;
      case level_result::not_revoked:
        break;
    }
    subject = issuer;
  }
  // A leaf without a source yields -2 only after the higher levels were walked, since one of them
  // may still give -4. A missing source higher up is only flagged and leaves the result at 0.
  return leaf_unchecked ? -2 : 0;
}

// Needs at least two certificates in the chain, as the request identifies the leaf by its issuer's
// name and key. Every doubt ends in -3; only a verified, current answer gives 0 or -4.
int32_t RF_CheckOcsp(X509_STORE_CTX* context, const pdf_datetime* verification_time, RF_RevocationInfo* info) {
  RF_RevocationInfo local;
  if (!info) info = &local;
  X509* certificate = context ? X509_STORE_CTX_get0_cert(context) : nullptr;
  STACK_OF(X509)* chain = context ? X509_STORE_CTX_get0_chain(context) : nullptr;
  if (!certificate || !chain || sk_X509_num(chain) < 2) return -3;
  X509* issuer = sk_X509_value(chain, 1);
  if (!certificate_signed_by(certificate, issuer)) return -3;

  const std::vector<std::string> lines = RF_ReadExtensionLines(certificate, NID_info_access);
  info->ocsp_source_named = names_ocsp(certificate);
  if (lines.empty()) return -3;

  rf_ossl_ptr<OCSP_CERTID> id(OCSP_cert_to_id(EVP_sha1(), certificate, issuer));
  rf_ossl_ptr<OCSP_REQUEST> request(OCSP_REQUEST_new());
  if (!id || !request) return -3;
  // The request takes ownership of the ID it is given, so it gets a copy; `id` is needed again to
  // find the answer in the reply.
  OCSP_CERTID* request_id = OCSP_CERTID_dup(id.get());
  if (!request_id || !OCSP_request_add0_id(request.get(), request_id)) {
    OCSP_CERTID_free(request_id);
    return -3;
  }
  // A null value with length -1 makes OpenSSL generate a random nonce of its default length.
  if (OCSP_request_add1_nonce(request.get(), nullptr, -1) != 1) return -3;
  unsigned char* der = nullptr;
  const int der_length = i2d_OCSP_REQUEST(request.get(), &der);
  if (der_length <= 0) return -3;
  const std::string request_der(reinterpret_cast<const char*>(der), static_cast<size_t>(der_length));
  OPENSSL_free(der);

  const QString configured_url = RF_SecurityOcspUrl();
  const RF_PkiLimits limits = RF_GetPkiLimits();
  rf_ossl_ptr<OCSP_RESPONSE> response;
  for (const std::string& line : lines) {
    RF_HttpExchange exchange;
    // A configured URL replaces those in the certificate, yet the loop still runs once per printed
    // line, so that one URL is retried as many times at most. The domain mapping applies only to
    // hosts from the certificate.
    if (!configured_url.isEmpty()) {
      if (!RF_ParseHttpUrl(configured_url.toStdString(), &exchange.url)) continue;
    } else {
      if (line.rfind("OCSP", 0) != 0 || !line_endpoint(line, &exchange.url)) continue;
      const QString mapped = RF_SecurityMapDomain(QString::fromStdString(exchange.url.host));
      if (!mapped.isEmpty()) exchange.url.host = mapped.toStdString();
    }
    exchange.connect_host = exchange.url.host;
    exchange.request = "POST " + exchange.url.path + " HTTP/1.0\r\nHost: " + exchange.url.host + ":" +
                       exchange.url.port +
                       "\r\nContent-Type: application/ocsp-request\r\nAccept: application/ocsp-response\r\n"
                       "Connection: close\r\nContent-Length: " +
                       std::to_string(request_der.size()) + "\r\n\r\n" + request_der;
    exchange.timeout_ms = limits.revocation_ms;
    exchange.max_body = limits.ocsp_body_max;
    std::string body;
    if (!RF_HttpTransfer(exchange, &body)) continue;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(body.data());
    response.reset(d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(body.size())));
    ERR_clear_error();
    // The first reply that parses ends the search, even if its status then proves unsuccessful.
    if (response) break;
  }
  if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) return -3;
  rf_ossl_ptr<OCSP_BASICRESP> basic(OCSP_response_get1_basic(response.get()));
  if (!basic) return -3;
  // A nonce that came back must be ours; a responder that echoes none is
  // bounded by the validity check below.
  const int nonce = OCSP_check_nonce(request.get(), basic.get());
  // 1 means equal nonces and -1 a nonce in the request only; 0 means that they differ.
  if (nonce != 1 && nonce != -1) return -3;
  X509_STORE* store = X509_STORE_CTX_get0_store(context);
  // The chain only supplies candidate certificates for the responder's signature; trust comes from
  // the store.
  const int verified = OCSP_basic_verify(basic.get(), chain, store, 0);
  ERR_clear_error();
  if (verified <= 0) return -3;
  int status = -1, reason = -1;
  ASN1_GENERALIZEDTIME *revoked_at = nullptr, *this_update = nullptr, *next_update = nullptr;
  if (OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revoked_at, &this_update, &next_update) != 1)
    return -3;
  // Allows 300 seconds of clock difference and sets no maximum age: a reply dated four minutes
  // ahead passes, one dated six minutes ahead does not.
  if (OCSP_check_validity(this_update, next_update, 300, -1) != 1) {
    ERR_clear_error();
    return -3;
  }
  if (status == V_OCSP_CERTSTATUS_GOOD) {
    qDebug("OCSP verify success");
    return 0;
  }
  if (status == V_OCSP_CERTSTATUS_REVOKED) {
    if (!verification_time) return -4;
    return pdf_datetime::is_later_or_equal(*verification_time, RF_Asn1TimeToDateTime(revoked_at)) ? -4 : 0;
  }
  qDebug("OCSP verify failed");
  return -3;
}
