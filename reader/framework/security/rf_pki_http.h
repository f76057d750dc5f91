// The small HTTP transport of the PKI exchanges (CRL download, OCSP, RFC 3161
// time stamps), on OpenSSL sockets with TLS when the URL asks for it.
//
// Every exchange is bounded: connection set-up, the whole exchange and the
// body size have limits, so a dead, silent or endless server ends in a
// failure, never a hang. Requests say "Connection: close"; replies are read
// by Content-Length, as chunked bodies, or until the peer closes. HTTPS peers
// are verified against the system CAs and the reader's trust store, host name
// included. Called on the GUI thread, the exchange runs on a worker thread
// while the GUI thread keeps processing (non-input) events.
#pragma once

#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct RF_PkiLimits {
  int connect_ms = 1000;           // connection set-up
  int revocation_ms = 10000;       // one CRL or OCSP exchange
  int timestamp_ms = 15000;        // one time-stamp exchange
  size_t crl_body_max = 64u << 20;
  size_t ocsp_body_max = 1u << 20;
  size_t timestamp_body_max = 1u << 20;
};
// Process-wide limits (tests shorten them).
RF_PkiLimits RF_GetPkiLimits();
void RF_SetPkiLimits(const RF_PkiLimits& limits);

struct RF_HttpUrl {
  std::string host;
  std::string port;  // the scheme's default when the URL has none
  std::string path;  // "/" when the URL has none; query kept
  bool tls = false;
};
// http:// and https:// URLs only.
bool RF_ParseHttpUrl(const std::string& url, RF_HttpUrl* out);

struct RF_HttpExchange {
  RF_HttpUrl url;
  // Host to connect to (the URL's host unless a mapping replaced it).
  std::string connect_host;
  // Request head and body, sent as they are.
  std::string request;
  int timeout_ms = 10000;
  size_t max_body = 1u << 20;
};
// Runs the exchange; true when the status is 200 and the whole body (no more
// than max_body) arrived. The body is returned in `body`.
bool RF_HttpTransfer(const RF_HttpExchange& exchange, std::string* body);

// Starts a non-blocking connect of `bio` (host and port set) and waits for it
// at most the connect limit; true when connected.
bool RF_ConnectWithTimeout(BIO* bio);

// Runs `work` to completion. On the GUI thread of a running application it
// runs on a worker thread while a local event loop (user input excluded)
// keeps the GUI alive; elsewhere it runs directly.
void RF_RunOffGuiThread(const std::function<void()>& work);
