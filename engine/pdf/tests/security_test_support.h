// Shared by the security handler tests: a small PKI made with OpenSSL (a CA
// and two recipients it issued), recipient envelopes, classic test files,
// hex text and a shell runner.
#pragma once

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/pdf/tests/parser_test_support.h"

namespace sectest {

using bytes = std::vector<uint8_t>;

struct identity {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

inline EVP_PKEY* new_rsa_key() { return EVP_RSA_gen(2048); }

inline X509* issue(EVP_PKEY* subject_key, const char* common_name, long serial, X509* issuer,
                   EVP_PKEY* issuer_key) {
  X509* c = X509_new();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), 0);
  X509_gmtime_adj(X509_getm_notAfter(c), 3600L * 24 * 365);
  X509_set_pubkey(c, subject_key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  X509_sign(c, issuer_key ? issuer_key : subject_key, EVP_sha256());
  return c;
}

// A CA and two recipients it issued (same issuer, serials 1001 and 1002),
// made once per test program.
struct pki {
  identity ca, first, second;
  pki() {
    ca.key = new_rsa_key();
    ca.certificate = issue(ca.key, "Trial CA", 1, nullptr, nullptr);
    first.key = new_rsa_key();
    first.certificate = issue(first.key, "Investigator One", 1001, ca.certificate, ca.key);
    second.key = new_rsa_key();
    second.certificate = issue(second.key, "Investigator Two", 1002, ca.certificate, ca.key);
  }
};

inline pki& shared_pki() {
  static pki* instance = new pki();  // lives to the end of the process
  return *instance;
}

inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// An envelope by OpenSSL's CMS call for the given recipients.
inline bytes cms_envelope(const bytes& content, std::vector<X509*> recipients) {
  STACK_OF(X509)* certs = sk_X509_new_null();
  for (X509* c : recipients) sk_X509_push(certs, c);
  BIO* in = BIO_new_mem_buf(content.data(), int(content.size()));
  CMS_ContentInfo* cms = CMS_encrypt(certs, in, EVP_aes_128_cbc(), CMS_BINARY);
  bytes out;
  if (cms) {
    unsigned char* der = nullptr;
    int n = i2d_CMS_ContentInfo(cms, &der);
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
  }
  BIO_free(in);
  sk_X509_free(certs);
  return out;
}

// A classic file of the numbered objects, its trailer with /Size and the
// given entries.
inline std::string classic_pdf(const std::vector<std::string>& objects, const std::string& trailer_entries) {
  pdftest::builder b;
  for (size_t i = 0; i < objects.size(); ++i) b.object(int(i + 1), objects[i]);
  b.xref_table(trailer_entries);
  return b.file();
}

inline std::string hex(const bytes& b) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t x : b) {
    out += digits[x >> 4];
    out += digits[x & 15];
  }
  return out;
}

}  // namespace sectest
