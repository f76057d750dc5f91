// Owning pointers for the OpenSSL objects and engine bitmaps of this layer:
// rf_ossl_ptr<T> frees with T's own free function.
#pragma once

#include <openssl/bio.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

class vl_dib;

// Overloads let one deleter serve all the types; a type without one fails to compile. Many of
// these objects are reference counted and freeing drops one reference, so a borrowed pointer, as
// from a get0 call, must not be put in without taking a reference first.
struct RF_OpenSslDeleter {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
  void operator()(X509_CRL* p) const { X509_CRL_free(p); }
  void operator()(X509_OBJECT* p) const { X509_OBJECT_free(p); }
  void operator()(X509_ALGOR* p) const { X509_ALGOR_free(p); }
  // Releases each certificate as well as the stack, so a stack that merely borrows its
  // certificates does not belong in here.
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
  // Frees the whole chain: a BIO pushed onto another must not keep an owner of its own.
  void operator()(BIO* p) const { BIO_free_all(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
  void operator()(SSL* p) const { SSL_free(p); }
  void operator()(OCSP_REQUEST* p) const { OCSP_REQUEST_free(p); }
  void operator()(OCSP_RESPONSE* p) const { OCSP_RESPONSE_free(p); }
  void operator()(OCSP_BASICRESP* p) const { OCSP_BASICRESP_free(p); }
  void operator()(OCSP_CERTID* p) const { OCSP_CERTID_free(p); }
  void operator()(TS_REQ* p) const { TS_REQ_free(p); }
  void operator()(TS_RESP* p) const { TS_RESP_free(p); }
  void operator()(TS_MSG_IMPRINT* p) const { TS_MSG_IMPRINT_free(p); }
  void operator()(TS_VERIFY_CTX* p) const { TS_VERIFY_CTX_free(p); }
  // Engine bitmaps (vl_delete).
  void operator()(vl_dib* p) const;
};
template <class T>
using rf_ossl_ptr = std::unique_ptr<T, RF_OpenSslDeleter>;
