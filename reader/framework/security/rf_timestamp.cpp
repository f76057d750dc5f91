#include "reader/framework/security/rf_timestamp.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <memory>

#include "engine/base/rf_codec.h"
#include "reader/framework/security/rf_openssl_ptr.h"
#include "reader/framework/security/rf_pki_http.h"
#include "reader/framework/security/rf_security_host.h"

TS_REQ* RF_CreateTimeStampRequest(const EVP_MD* digest, const void* data, size_t length) {
  if (!digest || !data || length == 0) return nullptr;
  rf_ossl_ptr<TS_REQ> request(TS_REQ_new());
  if (!request || !TS_REQ_set_version(request.get(), 1)) return nullptr;

  rf_ossl_ptr<X509_ALGOR> algorithm(X509_ALGOR_new());
  if (!algorithm || !X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(EVP_MD_get_type(digest)), V_ASN1_NULL, nullptr))
    return nullptr;
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hash_length = 0;
  if (EVP_Digest(data, length, hash, &hash_length, digest, nullptr) != 1) return nullptr;
  rf_ossl_ptr<TS_MSG_IMPRINT> imprint(TS_MSG_IMPRINT_new());
  if (!imprint || !TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) ||
      !TS_MSG_IMPRINT_set_msg(imprint.get(), hash, static_cast<int>(hash_length)) ||
      !TS_REQ_set_msg_imprint(request.get(), imprint.get()))
    return nullptr;

  // 64 random bits from the CSPRNG; leading zero bytes drop out of the INTEGER.
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) == 1) {
    rf_ossl_ptr<BIGNUM> number(BN_bin2bn(random, sizeof random, nullptr));
    rf_ossl_ptr<ASN1_INTEGER> nonce(number ? BN_to_ASN1_INTEGER(number.get(), nullptr) : nullptr);
    if (!nonce || !TS_REQ_set_nonce(request.get(), nonce.get())) return nullptr;
  }
  if (!TS_REQ_set_cert_req(request.get(), 1)) return nullptr;
  return request.release();
}

std::string RF_BuildTimeStampHttpRequest(const std::string& path, const std::string& host,
                                         const std::string& port, const std::string& user,
                                         const std::string& password, TS_REQ* request) {
  unsigned char* der = nullptr;
  const int der_length = request ? i2d_TS_REQ(request, &der) : 0;
  if (der_length <= 0) return std::string();
  std::string text = "POST " + path + " HTTP/1.1\r\nHost: " + host + ":" + port +
                     "\r\nContent-Type: application/timestamp-query\r\nAccept: application/timestamp-reply\r\n"
                     "Pragma: no-cache\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(der_length) + "\r\n";
  if (!user.empty()) {
    std::string credentials = user + ":" + password;
    std::string encoded(RF_Base64EncodedSize(credentials.size()), '\0');
    encoded.resize(RF_Base64Encode(credentials.data(), credentials.size(), encoded.data()));
    text += "Authorization: Basic " + encoded + "\r\n";
    OPENSSL_cleanse(credentials.data(), credentials.size());
  }
  text += "\r\n";
  text.append(reinterpret_cast<const char*>(der), static_cast<size_t>(der_length));
  OPENSSL_free(der);
  return text;
}

bool RF_VerifyTimeStampResponse(TS_REQ* request, TS_RESP* response, X509_STORE* trust) {
  if (!request || !response || !trust) return false;
  rf_ossl_ptr<TS_VERIFY_CTX> context(TS_REQ_to_TS_VERIFY_CTX(request, nullptr));
  if (!context) return false;
  // The context frees its store: hand it a reference of its own.
  if (X509_STORE_up_ref(trust) != 1) return false;
  TS_VERIFY_CTX_set_store(context.get(), trust);
  // Version, imprint and nonce come from the request; the signature check
  // requires the timeStamping purpose of the signer.
  TS_VERIFY_CTX_add_flags(context.get(), TS_VFY_SIGNATURE);
  const bool ok = TS_RESP_verify_response(context.get(), response) == 1;
  ERR_clear_error();
  return ok;
}

TS_RESP* RF_SendTimeStampRequest(const std::string& url, const std::string& user, const std::string& password,
                                 TS_REQ* request, X509_STORE* trust) {
  if (!trust) trust = RF_SecurityTrustStore();
  if (!request || !trust) return nullptr;
  RF_HttpExchange exchange;
  if (!RF_ParseHttpUrl(url, &exchange.url)) return nullptr;
  exchange.connect_host = exchange.url.host;
  exchange.request =
      RF_BuildTimeStampHttpRequest(exchange.url.path, exchange.url.host, exchange.url.port, user, password, request);
  if (exchange.request.empty()) return nullptr;
  const RF_PkiLimits limits = RF_GetPkiLimits();
  exchange.timeout_ms = limits.timestamp_ms;
  exchange.max_body = limits.timestamp_body_max;
  std::string body;
  const bool sent = RF_HttpTransfer(exchange, &body);
  OPENSSL_cleanse(exchange.request.data(), exchange.request.size());
  if (!sent) return nullptr;
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(body.data());
  rf_ossl_ptr<TS_RESP> response(d2i_TS_RESP(nullptr, &cursor, static_cast<long>(body.size())));
  if (!response || !RF_VerifyTimeStampResponse(request, response.get(), trust)) {
    ERR_clear_error();
    return nullptr;
  }
  return response.release();
}
