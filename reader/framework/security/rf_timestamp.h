// RFC 3161 time-stamp client: the request for a digest of given data, and
// the exchange with the configured time-stamp server over HTTP or HTTPS.
//
// A reply is returned only after it was verified: status granted, imprint
// equal to the digest sent, nonce equal to the request's, and a signature by
// a certificate with the timeStamping extended key usage that chains to the
// reader's trust store. Anything else gives null.
#pragma once

#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <cstddef>
#include <string>

// Version 1, imprint of `data` under `digest` (NULL parameters), a random
// nonce of at most 64 bits, certReq true. Null without data.
TS_REQ* RF_CreateTimeStampRequest(const EVP_MD* digest, const void* data, size_t length);

// The request's HTTP text (head and DER body) for `url`; credentials, when a
// user name is given, go as HTTP Basic. Empty when the request cannot be encoded.
std::string RF_BuildTimeStampHttpRequest(const std::string& path, const std::string& host,
                                         const std::string& port, const std::string& user,
                                         const std::string& password, TS_REQ* request);

// Posts `request` to `url` and returns the verified reply (caller frees), or
// null. `trust` defaults to the reader's trust store.
TS_RESP* RF_SendTimeStampRequest(const std::string& url, const std::string& user, const std::string& password,
                                 TS_REQ* request, X509_STORE* trust = nullptr);

// The verification RF_SendTimeStampRequest applies to a reply.
bool RF_VerifyTimeStampResponse(TS_REQ* request, TS_RESP* response, X509_STORE* trust);
