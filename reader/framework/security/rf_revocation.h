// CRL and OCSP revocation checks run by RF_VerifyCertificateChain on the
// store context of a successful X509_verify_cert.
//
// CRL codes: 0 not revoked, -2 no verdict, -4 revoked.
// OCSP codes: 0 good, -3 no verdict, -4 revoked.
// With a verification time, a revocation counts only at or after that time.
// Network exchanges are bounded (10 s, CRL bodies 64 MiB) and never block
// the GUI thread's event processing.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "engine/base/pdf_datetime.h"

// What the checks learnt about the sources the chain names, so that a
// source that could not be consulted is told apart from no source at all.
struct RF_RevocationInfo {
  // Some level named a CRL source (or one was in the store) that gave no verdict.
  bool crl_source_failed = false;
  // Some level had neither a CRL in the store nor a distribution point.
  bool crl_source_missing = false;
  // The certificate names an OCSP responder.
  bool ocsp_source_named = false;
};

int32_t RF_CheckCrl(X509_STORE_CTX* context, const pdf_datetime* verification_time,
                    RF_RevocationInfo* info = nullptr);
int32_t RF_CheckOcsp(X509_STORE_CTX* context, const pdf_datetime* verification_time,
                     RF_RevocationInfo* info = nullptr);

// Fetches a CRL for `issuer` from the distribution points of `subject` (the
// level being checked); true when one signed by the issuer arrived. DER is
// tried first, PEM second. The CRL goes into `out` (caller frees).
bool RF_DownloadCrl(X509* subject, X509* issuer, X509_CRL** out);
// Writes "<user data>/certs/%08lx.r0" (PEM), keeping the previous file as ".old".
void RF_SaveCrlToCache(X509_CRL* crl);
// The issuers of the certificate under verification, direct issuer first:
// the context's verified chain minus the leaf (new stack; free with
// sk_X509_pop_free(..., X509_free)). Null when the context has no chain.
STACK_OF(X509)* RF_BuildIssuerChain(X509_STORE_CTX* context);
// Lines of extension `nid` as OpenSSL prints them, last printed line first.
std::vector<std::string> RF_ReadExtensionLines(X509* certificate, int nid);
