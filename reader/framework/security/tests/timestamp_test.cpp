// The RFC 3161 client against loopback servers: `openssl ts -reply` behind
// a small HTTP server, misbehaving servers, HTTPS and Basic credentials.
#include <openssl/bn.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstring>

#include "reader/framework/security/rf_pki_http.h"
#include "reader/framework/security/rf_timestamp.h"
#include "security_test_support.h"

using namespace sec_test;

namespace {

// One overload per OpenSSL type lets the single ts_ptr template own both requests and replies.
// Owning another type through it needs a further overload here, or the unique_ptr will not
// compile.
struct ts_free {
  void operator()(TS_REQ* p) const { TS_REQ_free(p); }
  void operator()(TS_RESP* p) const { TS_RESP_free(p); }
};
template <class T>
using ts_ptr = std::unique_ptr<T, ts_free>;

// Used as a C string: make_request passes strlen and FieldsAndNonces builds a QByteArray from the
// pointer, so the terminating zero is outside the digest on both sides.
const char kData[] = "signature value bytes";

// Two calls for the same data still give different requests, because the nonce is fresh each time.
// The tests rely on this to get a reply that matches the data but not the request.
ts_ptr<TS_REQ> make_request(const char* data = kData) {
  return ts_ptr<TS_REQ>(RF_CreateTimeStampRequest(EVP_sha256(), data, std::strlen(data)));
}

std::string der_of(TS_REQ* request) {
  // A null pointer makes i2d_TS_REQ allocate the buffer itself, so the bytes are copied into the
  // string before OPENSSL_free releases it. The length is passed explicitly because DER may
  // contain zero bytes.
  unsigned char* der = nullptr;
  int length = i2d_TS_REQ(request, &der);
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// Shared by tsa_reply and resigned_reply, which both write into the fixture's one directory. The
// atomic increment keeps the file stems distinct even when server handlers run on different
// threads.
std::atomic<int> g_file_counter{0};

// `openssl ts -reply` for a DER request; empty on failure.
std::string tsa_reply(const test_pki& pki, const std::string& request_der) {
  const QString stem = QString("ts%1").arg(g_file_counter++);
  write_file(pki.path(stem + ".tsq"), QByteArray::fromStdString(request_der));
  // The file names are relative because openssl runs inside pki.dir_; write_file and read_file
  // reach the same files through pki.path.
  if (!run("openssl", {"ts", "-reply", "-config", "tsa.cnf", "-queryfile", stem + ".tsq", "-out", stem + ".tsr"},
           pki.dir_))
    return std::string();
  return read_file(pki.path(stem + ".tsr")).toStdString();
}

// The TSA's token re-signed with another key (through `openssl cms`), put
// into a granted reply.
std::string resigned_reply(const test_pki& pki, const std::string& request_der, const QString& signer) {
  // Starting from a genuine reply to the same request keeps its imprint and nonce, so the
  // signature is what differs in the result.
  std::string good = tsa_reply(pki, request_der);
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(good.data());
  // An empty string from a failed tsa_reply does not parse either, so that failure also ends in
  // the empty return below.
  TS_RESP* response = d2i_TS_RESP(nullptr, &cursor, static_cast<long>(good.size()));
  if (!response) return std::string();
  unsigned char* der = nullptr;
  // The TSTInfo still belongs to the response, so it has to be encoded before TS_RESP_free.
  int length = i2d_TS_TST_INFO(TS_RESP_get_tst_info(response), &der);
  TS_RESP_free(response);
  const QString stem = QString("cms%1").arg(g_file_counter++);
  write_file(pki.path(stem + ".tst"), QByteArray(reinterpret_cast<const char*>(der), length));
  OPENSSL_free(der);
  // -nodetach keeps the TSTInfo inside the signature and -binary stops text conversion of its DER
  // bytes. -cades adds the signing certificate attribute that time-stamp verification looks for,
  // and the content type marks the payload as a TSTInfo instead of plain data.
  if (!run("openssl", {"cms", "-sign", "-binary", "-nodetach", "-cades", "-md", "sha256", "-econtent_type",
                       "id-smime-ct-TSTInfo", "-in", stem + ".tst", "-signer", signer + ".pem", "-inkey",
                       signer + ".key", "-outform", "DER", "-out", stem + ".p7"},
           pki.dir_))
    return std::string();
  QByteArray token = read_file(pki.path(stem + ".p7"));
  QByteArray tst = read_file(pki.path(stem + ".tst"));
  const unsigned char* token_cursor = reinterpret_cast<const unsigned char*>(token.constData());
  const unsigned char* tst_cursor = reinterpret_cast<const unsigned char*>(tst.constData());
  // The CMS output is read back as PKCS7 because that is the type in which a TS_RESP holds its
  // token.
  PKCS7* p7 = d2i_PKCS7(nullptr, &token_cursor, token.size());
  TS_TST_INFO* info = d2i_TS_TST_INFO(nullptr, &tst_cursor, tst.size());
  TS_RESP* resigned = TS_RESP_new();
  TS_STATUS_INFO* status = TS_STATUS_INFO_new();
  TS_STATUS_INFO_set_status(status, TS_STATUS_GRANTED);
  // This call stores a copy, which is why status is freed right after it. TS_RESP_set_tst_info
  // below takes over p7 and info instead, so those two are released by TS_RESP_free and must not
  // be freed here.
  TS_RESP_set_status_info(resigned, status);
  TS_STATUS_INFO_free(status);
  TS_RESP_set_tst_info(resigned, p7, info);
  unsigned char* out = nullptr;
  // The encoding consists of the status and the token; info reaches the client as the content
  // signed inside the token.
  int out_length = i2d_TS_RESP(resigned, &out);
  std::string bytes(reinterpret_cast<const char*>(out), static_cast<size_t>(out_length));
  OPENSSL_free(out);
  TS_RESP_free(resigned);
  return bytes;
}

// Sends the body in pieces of at most 100 bytes. A 250-byte body becomes chunks of 100, 100 and 50
// bytes, announced in hexadecimal as 64, 64 and 32.
http_reply chunked(const std::string& body, bool keep_open) {
  http_reply reply;
  reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The strict comparison matters when the length is a multiple of 100: one more round would write
  // a chunk of size 0, which ends the body early.
  for (size_t at = 0; at < body.size(); at += 100) {
    std::string part = body.substr(at, 100);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", part.size());
    // The size counts the data alone, neither the extension after the semicolon nor the line ends.
    // A reader that takes the whole line as the number, or forgets the CRLF after the data, loses
    // its place.
    reply.bytes += std::string(size) + ";ext=1\r\n" + part + "\r\n";
  }
  // The zero chunk, a trailer field and a blank line end the message. With keep_open set, this is
  // the client's sole sign that the body is complete.
  reply.bytes += "0\r\nX-Trailer: 1\r\n\r\n";
  reply.keep_open = keep_open;
  return reply;
}

// Shortens the time-stamp limit for one scope. The limits are global to the process, so restoring
// them in the destructor also covers a test that leaves early through an ASSERT.
class short_limits {
 public:
  explicit short_limits(int ms) : saved_(RF_GetPkiLimits()) {
    // Working on a copy changes timestamp_ms alone and passes the other limits back as they were.
    RF_PkiLimits limits = saved_;
    limits.timestamp_ms = ms;
    RF_SetPkiLimits(limits);
  }
  ~short_limits() { RF_SetPkiLimits(saved_); }

 private:
  // Written back whole, so a change made to any other limit while this object lives is undone as
  // well.
  RF_PkiLimits saved_;
};

}  // namespace

TEST(TimeStampRequest, FieldsAndNonces) {
  ts_ptr<TS_REQ> first = make_request();
  ts_ptr<TS_REQ> second = make_request();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(TS_REQ_get_version(first.get()), 1);
  // Asks the TSA to put its certificate into the token, so the signer can be checked from the
  // reply itself.
  EXPECT_EQ(TS_REQ_get_cert_req(first.get()), 1);
  // With no policy named, the TSA is free to apply its own.
  EXPECT_EQ(TS_REQ_get_policy_id(first.get()), nullptr);
  TS_MSG_IMPRINT* imprint = TS_REQ_get_msg_imprint(first.get());
  X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
  const ASN1_OBJECT* oid = nullptr;
  // Starts at a value that is no ASN.1 type, so the check below passes only if X509_ALGOR_get0
  // filled it in. The expected result is an explicit NULL parameter, which differs from an absent
  // one.
  int parameter_type = -1;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&oid, &parameter_type, &parameter, algorithm);
  EXPECT_EQ(OBJ_obj2nid(oid), NID_sha256);
  EXPECT_EQ(parameter_type, V_ASN1_NULL);
  ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)), ASN1_STRING_length(digest)),
            QCryptographicHash::hash(QByteArray(kData), QCryptographicHash::Sha256));

  // The nonces are borrowed from their requests; just the BIGNUM converted from one below needs
  // freeing.
  const ASN1_INTEGER* nonce_a = TS_REQ_get_nonce(first.get());
  const ASN1_INTEGER* nonce_b = TS_REQ_get_nonce(second.get());
  ASSERT_TRUE(nonce_a && nonce_b);
  EXPECT_NE(ASN1_INTEGER_cmp(nonce_a, nonce_b), 0);
  BIGNUM* value = ASN1_INTEGER_to_BN(nonce_a, nullptr);
  // An upper bound instead of an exact size, because BN_num_bytes ignores leading zero bytes: a
  // random 8-byte nonce that starts with a zero byte counts as 7.
  EXPECT_LE(BN_num_bytes(value), 8);
  EXPECT_FALSE(BN_is_negative(value));
  BN_free(value);

  // Null data, a zero length and a null digest are each refused with a null result, one bad
  // argument at a time.
  EXPECT_EQ(RF_CreateTimeStampRequest(EVP_sha256(), nullptr, 4), nullptr);
  EXPECT_EQ(RF_CreateTimeStampRequest(EVP_sha256(), kData, 0), nullptr);
  EXPECT_EQ(RF_CreateTimeStampRequest(nullptr, kData, 4), nullptr);

  // An outside decoder reads it as a request.
  SEC_REQUIRE_TOOL("openssl");
  // The tool check comes after the checks made through the library, so those have run whether or
  // not openssl is installed. This test has no fixture, hence a directory of its own.
  QTemporaryDir dir;
  write_file(dir.path() + "/q.tsq", QByteArray::fromStdString(der_of(first.get())));
  QByteArray text;
  ASSERT_TRUE(run("openssl", {"ts", "-query", "-in", "q.tsq", "-text"}, dir.path(), &text));
  EXPECT_TRUE(text.contains("Version: 1")) << text.constData();
  EXPECT_TRUE(text.contains("Certificate required: yes"));
  EXPECT_TRUE(text.contains("Hash Algorithm: sha256"));
}

// The handlers below use pki without capturing it, which works because it has static storage. They
// also run openssl in its directory while the client is waiting for the reply.
class TimeStampExchange : public pki_test {};

TEST_F(TimeStampExchange, OpensslTsaTokenIsAcceptedAndTheWireTextIsExact) {
  // The reply is made from the bytes that arrived, so its imprint and nonce match only if the
  // request came through intact.
  http_server tsa([](const http_request& request) {
    return http_server::ok(tsa_reply(*pki, request.body), "application/timestamp-reply");
  });
  ts_ptr<TS_REQ> request = make_request();
  ts_ptr<TS_RESP> response(RF_SendTimeStampRequest(tsa.url("/tsa/stamp"), "", "", request.get()));
  ASSERT_TRUE(response);
  ASSERT_EQ(tsa.requests().size(), 1u);
  const http_request sent = tsa.requests()[0];
  // The prefix fixes the order of the first lines as well as their text, and Host has to carry the
  // port because it is not the default one.
  const std::string expected_start = "POST /tsa/stamp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(tsa.port()) +
                                     "\r\nContent-Type: application/timestamp-query\r\n";
  EXPECT_EQ(sent.raw.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(sent.header("Connection"), "close");
  EXPECT_EQ(sent.header("Content-Length"), std::to_string(der_of(request.get()).size()));
  EXPECT_EQ(sent.header("Authorization"), "");
  // The request is encoded again after the call, so this also shows that sending left it
  // unchanged.
  EXPECT_EQ(sent.body, der_of(request.get()));

  // openssl agrees that the returned reply answers the request.
  unsigned char* der = nullptr;
  int length = i2d_TS_RESP(response.get(), &der);
  write_file(pki->path("client.tsr"), QByteArray(reinterpret_cast<const char*>(der), length));
  OPENSSL_free(der);
  write_file(pki->path("client.tsq"), QByteArray::fromStdString(der_of(request.get())));
  QByteArray verdict;
  // With -queryfile openssl compares the imprint and nonce too, besides checking the signature
  // chain up to root.pem.
  ASSERT_TRUE(run("openssl", {"ts", "-verify", "-in", "client.tsr", "-queryfile", "client.tsq", "-CAfile", "root.pem"},
                  pki->dir_, &verdict));
  EXPECT_TRUE(verdict.contains("Verification: OK"));

  // A URL without a path posts to "/".
  ts_ptr<TS_RESP> root_path(RF_SendTimeStampRequest(tsa.url(""), "", "", request.get()));
  EXPECT_TRUE(root_path);
  EXPECT_EQ(tsa.requests().back().path, "/");
}

TEST_F(TimeStampExchange, BadServersGiveNullWithinTheLimit) {
  // The silent and endless-head servers never finish a reply, so those rows end through this limit
  // and not through anything the server does.
  short_limits limits(1500);
  struct row {
    const char* name;
    std::function<http_reply(const http_request&)> reply;
  } rows[] = {
      {"404", [](const http_request&) { return http_server::status(404); }},
      {"endless head", [](const http_request&) { http_reply r; r.endless_head = true; return r; }},
      {"silent", [](const http_request&) { http_reply r; r.silent = true; return r; }},
      {"garbage", [](const http_request&) { return http_server::ok("not a reply"); }},
      {"truncated", [](const http_request& request) {
         http_reply r = http_server::ok(tsa_reply(*pki, request.body));
         // Cuts the finished HTTP text, so the end of the body is lost. The subtraction needs at
         // least 10 bytes, which the response head supplies even if tsa_reply returned nothing.
         r.bytes.resize(r.bytes.size() - 10);
         return r;
       }},
  };
  ts_ptr<TS_REQ> request = make_request();
  for (const row& r : rows) {
    http_server server(r.reply);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(RF_SendTimeStampRequest(server.url("/"), "", "", request.get()), nullptr) << r.name;
    // Far above the 1500 ms limit on purpose: it shows that the call ends and leaves room for a
    // slow machine, without measuring the limit exactly.
    EXPECT_LT(timer.elapsed(), 10000) << r.name;
  }
  // Nobody listening, and a scheme that is not HTTP.
  EXPECT_EQ(RF_SendTimeStampRequest("http://127.0.0.1:" + std::to_string(free_port()) + "/", "", "", request.get()),
            nullptr);
  // Neither string is an HTTP URL, so both calls must give null without any server being involved.
  EXPECT_EQ(RF_SendTimeStampRequest("ftp://127.0.0.1/x", "", "", request.get()), nullptr);
  EXPECT_EQ(RF_SendTimeStampRequest("not a url", "", "", request.get()), nullptr);
}

TEST_F(TimeStampExchange, KeepAliveAndChunkedRepliesAreRead) {
  // Each server keeps the connection open after its reply: a client that
  // read until close would run into the limit and give null.
  short_limits limits(3000);
  http_server keep_alive([](const http_request& request) {
    http_reply reply = http_server::ok(tsa_reply(*pki, request.body));
    reply.keep_open = true;
    return reply;
  });
  http_server chunked_server(
      [](const http_request& request) { return chunked(tsa_reply(*pki, request.body), true); });
  ts_ptr<TS_REQ> request = make_request();
  EXPECT_TRUE(ts_ptr<TS_RESP>(RF_SendTimeStampRequest(keep_alive.url("/"), "", "", request.get())));
  EXPECT_TRUE(ts_ptr<TS_RESP>(RF_SendTimeStampRequest(chunked_server.url("/"), "", "", request.get())));
}

TEST_F(TimeStampExchange, RepliesThatDoNotAnswerTheRequestAreRejected) {
  // The "other imprint" request also has a nonce of its own, while "other nonce" repeats the data
  // and differs in the nonce alone. "re-signed by the TSA" is the control for resigned_reply: its
  // acceptance shows that a rebuilt reply is well formed, so the two rejections after it come down
  // to the signer.
  struct row {
    const char* name;
    // Receives the DER of the request the server got. The rows for a foreign imprint or nonce
    // ignore it and answer a request of their own.
    std::function<std::string(const std::string&)> body;
    bool accepted;
  } rows[] = {
      {"good", [](const std::string& der) { return tsa_reply(*pki, der); }, true},
      {"other imprint",
       [](const std::string&) { return tsa_reply(*pki, der_of(make_request("other data").get())); }, false},
      {"other nonce", [](const std::string&) { return tsa_reply(*pki, der_of(make_request().get())); }, false},
      {"re-signed by the TSA", [](const std::string& der) { return resigned_reply(*pki, der, "tsa"); }, true},
      {"signed without timeStamping", [](const std::string& der) { return resigned_reply(*pki, der, "plain"); },
       false},
      {"signed by an untrusted CA", [](const std::string& der) { return resigned_reply(*pki, der, "stranger"); },
       false},
  };
  for (const row& r : rows) {
    // Captures r by reference, which holds because the server is destroyed at the end of the same
    // iteration.
    http_server server([&](const http_request& request) { return http_server::ok(r.body(request.body)); });
    ts_ptr<TS_REQ> request = make_request();
    ts_ptr<TS_RESP> response(RF_SendTimeStampRequest(server.url("/"), "", "", request.get()));
    EXPECT_EQ(response != nullptr, r.accepted) << r.name;
  }
  // Without a trust store nothing can be verified.
  host.trust = nullptr;
  // Gives the same kind of reply as the "good" row, so the null result comes from the missing
  // trust store.
  http_server server([](const http_request& request) { return http_server::ok(tsa_reply(*pki, request.body)); });
  ts_ptr<TS_REQ> request = make_request();
  EXPECT_EQ(RF_SendTimeStampRequest(server.url("/"), "", "", request.get()), nullptr);
}

TEST_F(TimeStampExchange, CredentialsGoAsBasicOverHttpAndHttps) {
  // One handler serves three servers, so they differ in transport and certificate but not in what
  // they answer.
  auto reply = [](const http_request& request) { return http_server::ok(tsa_reply(*pki, request.body)); };
  http_server plain(reply);
  http_server secure(reply, pki->path("tls.pem"), pki->path("tls.key"));
  http_server untrusted(reply, pki->path("stranger.pem"), pki->path("stranger.key"));
  // Basic joins user and password with a colon and splits at the first one, so a password may
  // contain colons itself. The literal goes into Base64 byte for byte, which fixes the encoding of
  // the non-ASCII letter too.
  const std::string expected =
      "Basic " + QByteArray("investigator:pa:ss wörd").toBase64().toStdString();
  for (http_server* server : {&plain, &secure}) {
    ts_ptr<TS_REQ> request = make_request();
    ts_ptr<TS_RESP> response(RF_SendTimeStampRequest(server->url("/ts"), "investigator", "pa:ss wörd", request.get()));
    EXPECT_TRUE(response) << server->url();
    // A single request means the credentials went out at once, without waiting for the server to
    // ask for them.
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].header("Authorization"), expected);
  }
  ts_ptr<TS_REQ> request = make_request();
  // The server would give a valid reply, so null here comes from its certificate. The loop that
  // follows also passes when no request was recorded, as when the handshake stops the client
  // first.
  EXPECT_EQ(RF_SendTimeStampRequest(untrusted.url("/ts"), "investigator", "secret", request.get()), nullptr);
  // The credentials never reached the unverified peer.
  for (const http_request& sent : untrusted.requests()) EXPECT_EQ(sent.raw.find("Authorization"), std::string::npos);
}

TEST_F(TimeStampExchange, TheGuiThreadKeepsProcessingWhileWaiting) {
  short_limits limits(1500);
  http_server silent([](const http_request&) {
    http_reply reply;
    reply.silent = true;
    return reply;
  });
  bool fired = false;
  // The test runs no event loop of its own, so the timer can fire only if RF_SendTimeStampRequest
  // processes events while it waits. At 10 ms it is due long before the 1500 ms limit.
  QTimer::singleShot(10, [&] { fired = true; });
  ts_ptr<TS_REQ> request = make_request();
  EXPECT_EQ(RF_SendTimeStampRequest(silent.url("/"), "", "", request.get()), nullptr);
  EXPECT_TRUE(fired);
}

TEST(PkiUrls, DefaultsAndRefusals) {
  // Without a port, http gives "80" and https "443", and the scheme may be in capitals. A missing
  // path becomes "/", while a query stays part of the path, as in "/a?b=c".
  struct row {
    const char* url;
    bool ok;
    const char* host;
    const char* port;
    const char* path;
    bool tls;
  } rows[] = {
      {"http://tsa.example/stamp", true, "tsa.example", "80", "/stamp", false},
      {"http://tsa.example", true, "tsa.example", "80", "/", false},
      {"https://tsa.example:8443/a?b=c", true, "tsa.example", "8443", "/a?b=c", true},
      {"HTTPS://127.0.0.1", true, "127.0.0.1", "443", "/", true},
      {"ftp://tsa.example/", false, "", "", "", false},
      {"http://", false, "", "", "", false},
      {"", false, "", "", "", false},
  };
  for (const row& r : rows) {
    RF_HttpUrl url;
    // An ASSERT, because the fields compared below mean nothing when parsing gave the wrong
    // verdict.
    ASSERT_EQ(RF_ParseHttpUrl(r.url, &url), r.ok) << r.url;
    // Nothing is promised about the fields of a refused URL, so the empty strings in those rows
    // are never compared.
    if (!r.ok) continue;
    EXPECT_EQ(url.host, r.host) << r.url;
    EXPECT_EQ(url.port, r.port) << r.url;
    EXPECT_EQ(url.path, r.path) << r.url;
    EXPECT_EQ(url.tls, r.tls) << r.url;
  }
}
