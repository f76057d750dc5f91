// CRL and OCSP checks through loopback servers: the CRL server of the
// fixture, `openssl ocsp`, and an OCSP responder made here for the replies
// the openssl tool cannot give (stale, wrong nonce).
#include <openssl/ocsp.h>
#include <openssl/pem.h>

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_revocation.h"
#include "security_test_support.h"
#include "tests/support/vl_planted_link.h"

using namespace sec_test;

namespace {

// Takes UTC seconds, the unit that revocation_time returns, so a test can add an offset first and
// convert afterwards.
pdf_datetime at_seconds(int64_t seconds) {
  pdf_datetime time;
  time.set_from_seconds_utc(seconds);
  return time;
}

// A store context after a successful X509_verify_cert of `name`.
struct verified_context {
  // The context borrows leaf and untrusted without copying them, so this struct takes both over
  // and keeps them alive. Callers pass a freshly loaded certificate and a new stack and do not
  // free them; the store stays the caller's.
  verified_context(X509_STORE* store, X509* leaf, STACK_OF(X509)* untrusted) : leaf(leaf), untrusted(untrusted) {
    context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, leaf, untrusted);
    // X509_verify_cert can also return a negative value on an internal error, so only 1 counts as
    // success.
    ok = X509_verify_cert(context) == 1;
  }
  // The context goes first because it still points at the leaf and at the stack.
  ~verified_context() {
    X509_STORE_CTX_free(context);
    X509_free(leaf);
    sk_X509_pop_free(untrusted, X509_free);
  }
  X509_STORE_CTX* context;
  X509* leaf;
  STACK_OF(X509)* untrusted;
  bool ok = false;
};

// Every mode gives a correctly signed reply. Only the status, the validity window or the nonce
// differs, so a refusal can be put down to that one thing.
enum class ocsp_mode { good, stale, wrong_nonce, revoked };

// Answers an OCSP request signed by the fixture's responder certificate.
http_reply ocsp_answer(const test_pki& pki, const http_request& request, ocsp_mode mode, int64_t revoked_at = 0) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(request.body.data());
  // d2i moves the cursor forward, hence the separate pointer. Bytes that are no OCSP request give
  // null, which is answered with 400 below.
  OCSP_REQUEST* query = d2i_OCSP_REQUEST(nullptr, &cursor, static_cast<long>(request.body.size()));
  if (!query || OCSP_request_onereq_count(query) < 1) {
    OCSP_REQUEST_free(query);
    return http_server::status(400);
  }
  // The id belongs to the query, and the nonce is copied from the query too, so the query is freed
  // only after the reply has been built.
  OCSP_CERTID* id = OCSP_onereq_get0_id(OCSP_request_onereq_get0(query, 0));
  OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
  const bool stale = mode == ocsp_mode::stale;
  // A stale reply was valid from two days ago until one day ago, so its window closed 86400
  // seconds back. The other modes run from one minute ago to one hour ahead.
  ASN1_TIME* this_update = X509_gmtime_adj(nullptr, stale ? -2 * 86400 : -60);
  ASN1_TIME* next_update = X509_gmtime_adj(nullptr, stale ? -86400 : 3600);
  ASN1_TIME* revocation = mode == ocsp_mode::revoked ? ASN1_TIME_set(nullptr, static_cast<time_t>(revoked_at)) : nullptr;
  // OpenSSL reads the reason and the revocation time only for a revoked status, so the other modes
  // pass -1 and null.
  OCSP_basic_add1_status(basic, id, mode == ocsp_mode::revoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
                         mode == ocsp_mode::revoked ? 1 : -1, revocation, this_update, next_update);
  // Status and times stay those of a good reply here, so the nonce alone can cause a refusal.
  if (mode == ocsp_mode::wrong_nonce) {
    unsigned char other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    OCSP_basic_add1_nonce(basic, other, sizeof other);
  } else {
    OCSP_copy_nonce(basic, query);
  }
  X509* signer = load_cert(pki.path("responder.pem"));
  EVP_PKEY* key = load_key(pki.path("responder.key"));
  // The signature covers status, times and nonce, so signing comes after all of them. With no
  // flags set, OpenSSL puts the signer's certificate into the reply, where the client can find it.
  OCSP_basic_sign(basic, signer, key, EVP_sha256(), nullptr, 0);
  // The response holds an encoded copy of the basic response, so both are freed separately below.
  OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
  unsigned char* der = nullptr;
  // With a null der, i2d allocates the buffer itself. It is copied into body and then released
  // with OPENSSL_free.
  int length = i2d_OCSP_RESPONSE(response, &der);
  std::string body(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  OCSP_RESPONSE_free(response);
  OCSP_BASICRESP_free(basic);
  OCSP_REQUEST_free(query);
  ASN1_TIME_free(this_update);
  ASN1_TIME_free(next_update);
  ASN1_TIME_free(revocation);
  X509_free(signer);
  EVP_PKEY_free(key);
  return http_server::ok(body, "application/ocsp-response");
}

// A Qt message handler is a plain function that cannot capture anything, so the collected lines
// need a global. The test that uses it clears it first.
QStringList captured_debug;
void capture(QtMsgType, const QMessageLogContext&, const QString& text) { captured_debug << text; }

}  // namespace

class Revocation : public pki_test {};

// Checks the chain verdict on both sides of the revocation moment. In these rows 0 means accepted,
// -3 revoked and -4 that the revocation state could not be found out.
TEST_F(Revocation, RevokedBeforeTheSigningTimeThroughCrlAndOcsp) {
  ASSERT_TRUE(start_ocsp());
  STACK_OF(X509)* untrusted = pki->new_untrusted();
  struct row {
    const char* name;
    int64_t offset;  // signing time relative to the revocation
    bool with_time;
    bool online;
    int expected;
  } rows[] = {
      {"crl_revoked", 60, true, false, -3},   {"crl_revoked", -60, true, false, 0},
      {"crl_revoked", 0, false, false, -3},   {"crl_revoked", 60, true, true, -3},
      {"ocsp_revoked", 60, true, true, -3},   {"ocsp_revoked", -60, true, true, 0},
      {"ocsp_revoked", 0, false, true, -3},   {"ocsp_good", 0, false, true, 0},
      {"ocsp_revoked", 60, true, false, -4},  // named responder not consulted offline
      {"dead", 0, false, true, -4},
  };
  for (const row& r : rows) {
    rf_ossl_ptr<X509> signer(cert(r.name));
    // Certificates that were not revoked give -1, and the row then starts from the present time.
    // With a revocation at second 1000, an offset of -60 gives a signing time of 940, which is
    // still accepted.
    int64_t revoked = pki->revocation_time(r.name);
    pdf_datetime time = at_seconds((revoked > 0 ? revoked : vl_get_utc_seconds()) + r.offset);
    // Without a signing time the verifier gets null and the offset has no effect; a revoked
    // certificate then counts as revoked.
    EXPECT_EQ(RF_VerifyCertificateChain(store, signer.get(), untrusted, r.with_time ? &time : nullptr, r.online),
              r.expected)
        << r.name << " " << r.offset;
  }
  // One stack serves all rows. The verifier does not take it over, so it is freed once, after the
  // loop.
  sk_X509_pop_free(untrusted, X509_free);
}

// Runs the same two verdicts with the CRLs served as DER and then as PEM, and checks from the
// server's log that both levels were asked for.
TEST_F(Revocation, CrlInDerAndPemFromEachLevelsOwnDistributionPoint) {
  STACK_OF(X509)* untrusted = pki->new_untrusted();
  for (bool pem : {false, true}) {
    serve_pem = pem;
    // Without this, the paths logged in the DER pass would satisfy the path checks of the PEM
    // pass.
    crl_server->clear_requests();
    rf_ossl_ptr<X509> valid(cert("valid"));
    rf_ossl_ptr<X509> revoked(cert("crl_revoked"));
    EXPECT_EQ(RF_VerifyCertificateChain(store, valid.get(), untrusted, nullptr, false), 0) << pem;
    EXPECT_EQ(RF_VerifyCertificateChain(store, revoked.get(), untrusted, nullptr, false), -3) << pem;
    std::vector<std::string> paths;
    for (const http_request& request : crl_server->requests()) paths.push_back(request.path);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/inter.crl"), paths.end());
    // The intermediate names the root's CRL; the leaf does not.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/root.crl"), paths.end());
    // front() on an empty list is undefined, so this has to stop the test rather than just note a
    // failure.
    ASSERT_FALSE(crl_server->requests().empty());
    EXPECT_EQ(crl_server->requests().front().method, "GET");
  }
  sk_X509_pop_free(untrusted, X509_free);
}

// A CRL that cannot be used must leave the state unknown, neither good nor revoked. RF_CheckCrl
// says so with -2, and the chain check turns that into -4.
TEST_F(Revocation, CrlNotSignedByTheIssuerGivesNoVerdict) {
  // The root's CRL served where the intermediate's belongs.
  crl_server->set_handler([](const http_request&) {
    return http_server::ok(read_file(pki->path("root.crl")).toStdString());
  });
  // The context is verified once and used again for the wrong CRL, the garbage and the 404. Only
  // the server's handler changes between the checks.
  verified_context checked(store, cert("crl_revoked"), pki->new_untrusted());
  ASSERT_TRUE(checked.ok);
  RF_RevocationInfo info;
  EXPECT_EQ(RF_CheckCrl(checked.context, nullptr, &info), -2);
  EXPECT_TRUE(info.crl_source_failed);
  rf_ossl_ptr<X509> signer(cert("crl_revoked"));
  STACK_OF(X509)* untrusted = pki->new_untrusted();
  EXPECT_EQ(RF_VerifyCertificateChain(store, signer.get(), untrusted, nullptr, false), -4);
  sk_X509_pop_free(untrusted, X509_free);

  // Garbage and a 404 give no verdict either.
  crl_server->set_handler([](const http_request&) { return http_server::ok("not a CRL"); });
  EXPECT_EQ(RF_CheckCrl(checked.context, nullptr, nullptr), -2);
  crl_server->set_handler([](const http_request&) { return http_server::status(404); });
  EXPECT_EQ(RF_CheckCrl(checked.context, nullptr, nullptr), -2);

  // A distribution point over HTTPS is not fetched at all.
  crl_server->set_handler(default_crl_reply);
  // The handler now serves proper CRLs again and the log is empty, so a request made for the HTTPS
  // address would show up below.
  crl_server->clear_requests();
  verified_context https_only(store, cert("https_crl"), pki->new_untrusted());
  ASSERT_TRUE(https_only.ok);
  EXPECT_EQ(RF_CheckCrl(https_only.context, nullptr, nullptr), -2);
  EXPECT_TRUE(crl_server->requests().empty());
}

// The cached file is named after the hash of the CRL issuer's name plus ".r0", the scheme of
// OpenSSL's hashed certificate folders. The test gets the hash from the openssl tool instead of
// trusting the code under test.
TEST_F(Revocation, CrlCacheGoesUnderTheUserDataFolder) {
  verified_context checked(store, cert("valid"), pki->new_untrusted());
  ASSERT_TRUE(checked.ok);
  EXPECT_EQ(RF_CheckCrl(checked.context, nullptr, nullptr), 0);
  QByteArray hash;
  ASSERT_TRUE(run("openssl", {"crl", "-in", pki->path("inter.crl.pem"), "-noout", "-hash"}, QString(), &hash));
  const QString cached = host.data_folder + "/certs/" + QString::fromLatin1(hash.trimmed()) + ".r0";
  ASSERT_TRUE(QFileInfo::exists(cached)) << cached.toStdString();
  // The server sends DER here, since SetUp switches serve_pem off, so the PEM header shows that
  // the download was converted before it was stored.
  EXPECT_TRUE(read_file(cached).startsWith("-----BEGIN X509 CRL-----"));
  EXPECT_FALSE(QFileInfo::exists(host.app_folder + "/certs"));
  // A second download keeps the first file as ".old".
  EXPECT_EQ(RF_CheckCrl(checked.context, nullptr, nullptr), 0);
  EXPECT_TRUE(QFileInfo::exists(cached + ".old"));
}

// The cache folder is in the data folder: a link planted at the cache name,
// with the ".old" name taken too, is replaced by the download; its target
// keeps its bytes.
class RevocationCacheLink : public Revocation, public testing::WithParamInterface<VL_LinkKind> {};

TEST_P(RevocationCacheLink, ADownloadReplacesALinkAtTheCacheName) {
  verified_context checked(store, cert("valid"), pki->new_untrusted());
  ASSERT_TRUE(checked.ok);
  QByteArray hash;
  ASSERT_TRUE(run("openssl", {"crl", "-in", pki->path("inter.crl.pem"), "-noout", "-hash"}, QString(), &hash));
  ASSERT_TRUE(QDir().mkpath(host.data_folder + "/certs"));
  const QString cached = host.data_folder + "/certs/" + QString::fromLatin1(hash.trimmed()) + ".r0";
  const QString victim = host.data_folder + "/victim.pem";
  // The link must be in place before the check runs, as the download has to meet it at the very
  // name it wants to write.
  ASSERT_TRUE(VL_PlantLink(GetParam(), victim, cached, "the victim's own bytes"));
  {
    // The inner block closes the file, so the ".old" name is really taken on disk before the
    // download starts.
    QFile old(cached + ".old");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("taken");
  }
  EXPECT_EQ(RF_CheckCrl(checked.context, nullptr, nullptr), 0);
  // This is the check that counts for a hard link: isSymLink is false for one in any case, so only
  // the target's bytes show whether the download was written through it.
  EXPECT_EQ(VL_FileBytes(victim), "the victim's own bytes");
  EXPECT_FALSE(QFileInfo(cached).isSymLink());
  EXPECT_TRUE(VL_FileBytes(cached).startsWith("-----BEGIN X509 CRL-----"));
}

INSTANTIATE_TEST_SUITE_P(Links, RevocationCacheLink, testing::Values(VL_LinkKind::symbolic, VL_LinkKind::hard));

// Uses the real openssl responder for a good, a revoked and a sourceless certificate, and pins
// down the exact second at which a revocation starts to count.
TEST_F(Revocation, OcspAnswersFromOpensslResponder) {
  ASSERT_TRUE(start_ocsp());
  captured_debug.clear();
  // The handler is swapped in only around the good check, and the old one is put back before the
  // captured lines are examined.
  QtMessageHandler previous = qInstallMessageHandler(capture);
  {
    verified_context good(store, cert("ocsp_good"), pki->new_untrusted());
    ASSERT_TRUE(good.ok);
    EXPECT_EQ(RF_CheckOcsp(good.context, nullptr, nullptr), 0);
  }
  qInstallMessageHandler(previous);
  // contains on a string list compares whole entries, so the message must match this text exactly.
  EXPECT_TRUE(captured_debug.contains("OCSP verify success"));

  verified_context revoked(store, cert("ocsp_revoked"), pki->new_untrusted());
  ASSERT_TRUE(revoked.ok);
  const int64_t revoked_at = pki->revocation_time("ocsp_revoked");
  // The revocation second itself already counts as revoked. If the revocation is at second 1000,
  // signing at 1000 is refused and signing at 999 is accepted.
  pdf_datetime exactly = at_seconds(revoked_at);
  pdf_datetime before = at_seconds(revoked_at - 1);
  // RF_CheckOcsp has codes of its own: -4 is revoked and -3 is no verdict.
  // RF_VerifyCertificateChain uses -3 for revoked and -4 for unknown, so expected values cannot be
  // moved from one to the other.
  EXPECT_EQ(RF_CheckOcsp(revoked.context, &exactly, nullptr), -4);
  EXPECT_EQ(RF_CheckOcsp(revoked.context, &before, nullptr), 0);
  EXPECT_EQ(RF_CheckOcsp(revoked.context, nullptr, nullptr), -4);

  // Without an authority information access extension there is no verdict.
  verified_context none(store, cert("nosource"), pki->new_untrusted());
  EXPECT_EQ(RF_CheckOcsp(none.context, nullptr, nullptr), -3);
}

// The good row proves that the home-made responder is acceptable, so the two -3 rows can only come
// from the old window and the foreign nonce.
TEST_F(Revocation, OcspRepliesThatMustNotCount) {
  struct row {
    ocsp_mode mode;
    int expected;
  } rows[] = {{ocsp_mode::good, 0}, {ocsp_mode::stale, -3}, {ocsp_mode::wrong_nonce, -3}};
  // The ".invalid" domain is reserved and never resolves, so the responder is reachable only
  // through this mapping.
  host.domains.insert("ocsp.invalid", "127.0.0.1");
  for (const row& r : rows) {
    // Each row starts its own server on the port written into the certificate. The previous one
    // has to be gone by then, which the end of the loop body sees to.
    http_server responder([&](const http_request& request) { return ocsp_answer(*pki, request, r.mode); },
                          QString(), QString(), named_ocsp_port);
    verified_context checked(store, cert("ocsp_named"), pki->new_untrusted());
    ASSERT_TRUE(checked.ok);
    EXPECT_EQ(RF_CheckOcsp(checked.context, nullptr, nullptr), r.expected) << static_cast<int>(r.mode);
    // Exactly one request also means that a refused reply is not asked for again.
    ASSERT_EQ(responder.requests().size(), 1u);
    // The mapped host, with the port, is what the request names.
    EXPECT_EQ(responder.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(named_ocsp_port));
    EXPECT_EQ(responder.requests()[0].header("Content-Type"), "application/ocsp-request");
  }
  // Unmapped, "ocsp.invalid" cannot be reached: no verdict, and the chain's
  // revocation state is unknown.
  host.domains.clear();
  verified_context checked(store, cert("ocsp_named"), pki->new_untrusted());
  EXPECT_EQ(RF_CheckOcsp(checked.context, nullptr, nullptr), -3);
}

// The responder address from the host's settings is used in place of the one in the certificate,
// and an HTTPS responder has to pass the trust check.
TEST_F(Revocation, OcspUrlSettingAndHttpsResponder) {
  // A TLS responder with a certificate of the trusted root for 127.0.0.1.
  http_server secure([&](const http_request& request) { return ocsp_answer(*pki, request, ocsp_mode::good); },
                     pki->path("tls.pem"), pki->path("tls.key"));
  host.ocsp_url = QString::fromStdString(secure.url("/ocsp"));
  verified_context checked(store, cert("ocsp_good"), pki->new_untrusted());
  ASSERT_TRUE(checked.ok);
  EXPECT_EQ(RF_CheckOcsp(checked.context, nullptr, nullptr), 0);
  // The certificate names another port, so a request arriving here proves that the setting was
  // followed.
  ASSERT_EQ(secure.requests().size(), 1u);
  EXPECT_EQ(secure.requests()[0].path, "/ocsp");

  // The same responder behind a certificate nobody trusts is not used.
  http_server untrusted_tls([&](const http_request& request) { return ocsp_answer(*pki, request, ocsp_mode::good); },
                            pki->path("stranger.pem"), pki->path("stranger.key"));
  host.ocsp_url = QString::fromStdString(untrusted_tls.url("/ocsp"));
  EXPECT_EQ(RF_CheckOcsp(checked.context, nullptr, nullptr), -3);
  // If the handshake fails, serve returns before it logs anything. If the client leaves just after
  // the handshake, an entry with no bytes is logged. Either way no OCSP request got through.
  EXPECT_TRUE(untrusted_tls.requests().empty() || untrusted_tls.requests()[0].raw.empty());
}

TEST_F(Revocation, ExtensionLinesComeLastPrintedFirst) {
  rf_ossl_ptr<X509> both(cert("both"));
  std::vector<std::string> lines = RF_ReadExtensionLines(both.get(), NID_crl_distribution_points);
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 is a test for the start of the string. The port changes from run to run,
  // so the rest is not compared.
  EXPECT_EQ(lines[0].rfind("URI:http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(lines[1], "Full Name:");
  EXPECT_TRUE(RF_ReadExtensionLines(both.get(), NID_key_usage + 100000).empty());
}

TEST_F(Revocation, CrlsInTheTrustStoreAreUsedBeforeAnyDownload) {
  // With every download answered by 404, a verdict can only come from the CRLs put into the store.
  crl_server->set_handler([](const http_request&) { return http_server::status(404); });
  crl_server->clear_requests();
  // A store of its own, because CRLs added to the suite's shared store would stay there and spare
  // later tests their downloads.
  X509_STORE* own = pki->new_store();
  for (const char* name : {"root.crl.pem", "inter.crl.pem"}) {
    QByteArray pem = read_file(pki->path(name));
    // The BIO reads the bytes in place, so pem must outlive it; being declared first, it is
    // destroyed last.
    rf_ossl_ptr<BIO> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    rf_ossl_ptr<X509_CRL> crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(crl);
    // The store takes its own reference, so the smart pointer may release the CRL at the end of
    // each pass.
    ASSERT_EQ(X509_STORE_add_crl(own, crl.get()), 1);
  }
  STACK_OF(X509)* untrusted = pki->new_untrusted();
  rf_ossl_ptr<X509> valid(cert("valid"));
  rf_ossl_ptr<X509> revoked(cert("crl_revoked"));
  EXPECT_EQ(RF_VerifyCertificateChain(own, valid.get(), untrusted, nullptr, false), 0);
  EXPECT_EQ(RF_VerifyCertificateChain(own, revoked.get(), untrusted, nullptr, false), -3);
  EXPECT_TRUE(crl_server->requests().empty());
  sk_X509_pop_free(untrusted, X509_free);
  X509_STORE_free(own);
}
