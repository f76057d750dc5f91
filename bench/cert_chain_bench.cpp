// RF_VerifyCertificateChain offline on a three-level chain (root, intermediate,
// signer; no revocation sources, so nothing leaves the process) against a bare
// X509_verify_cert on the same store and chain.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "reader/framework/security/rf_certificate.h"

namespace {

// Measures what RF_VerifyCertificateChain costs on top of OpenSSL's plain chain verification. The
// fixture creates three P-256 keys and certificates in memory, puts only the root into the trusted
// store and offers the intermediate as an untrusted helper. It is built once, before the first
// timed loop, and both benchmarks borrow its store, leaf and stack. Every pass checks its result,
// where success is 1 from OpenSSL and 0 from RF_VerifyCertificateChain.
struct chain_fixture {
  chain_fixture() {
    EVP_PKEY* root_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    EVP_PKEY* inter_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    EVP_PKEY* leaf_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    // Issuers come first, because make() copies the issuer's subject name. The root has no issuer
    // and is signed with its own key.
    root = make("Bench Root", nullptr, root_key, root_key, true);
    inter = make("Bench Intermediate", root, inter_key, root_key, true);
    leaf = make("Bench Signer", inter, leaf_key, inter_key, false);
    // The certificates hold their own references to the public keys and are already signed, so the
    // keys can go.
    EVP_PKEY_free(root_key);
    EVP_PKEY_free(inter_key);
    EVP_PKEY_free(leaf_key);
    store = X509_STORE_new();
    X509_STORE_add_cert(store, root);
    untrusted = sk_X509_new_null();
    // Pushing does not take a reference. The extra one belongs to the stack and is dropped by
    // sk_X509_pop_free, while the destructor's X509_free(inter) drops the fixture's own.
    X509_up_ref(inter);
    sk_X509_push(untrusted, inter);
  }
  ~chain_fixture() {
    sk_X509_pop_free(untrusted, X509_free);
    X509_STORE_free(store);
    X509_free(root);
    X509_free(inter);
    X509_free(leaf);
  }

  static X509* make(const char* name, X509* issuer, EVP_PKEY* key, EVP_PKEY* signing_key, bool ca) {
    X509* x = X509_new();
    // The field counts from zero, so 2 means version 3, which extensions require.
    X509_set_version(x, 2);
    // Keeps the low 24 bits of the object's address, a non-negative number that fits a long:
    // 0x55d0a1b2c3d0 gives 0xB2C3D0.
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(reinterpret_cast<uintptr_t>(x) & 0xFFFFFF));
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // The subject must be set before this, as a self-signed certificate reuses it as issuer.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(x));
    // Valid from an hour ago until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    X509_EXTENSION* constraints =
        X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    // The certificate stores a copy, so the extension is freed right after.
    X509_add_ext(x, constraints, -1);
    X509_EXTENSION_free(constraints);
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(x, signing_key, EVP_sha256());
    return x;
  }

  X509* root = nullptr;
  X509* inter = nullptr;
  X509* leaf = nullptr;
  X509_STORE* store = nullptr;
  STACK_OF(X509)* untrusted = nullptr;
};

chain_fixture& fixture() {
  static chain_fixture instance;
  return instance;
}

void BM_BareVerifyCert(benchmark::State& state) {
  chain_fixture& f = fixture();
  for (auto _ : state) {
    // A context is prepared for one verification, so its creation and release are timed with it.
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, f.store, f.leaf, f.untrusted);
    int ok = X509_verify_cert(context);
    benchmark::DoNotOptimize(ok);
    X509_STORE_CTX_free(context);
    if (ok != 1) state.SkipWithError("chain did not verify");
  }
}
BENCHMARK(BM_BareVerifyCert);

void BM_VerifyCertificateChainOffline(benchmark::State& state) {
  chain_fixture& f = fixture();
  for (auto _ : state) {
    int status = RF_VerifyCertificateChain(f.store, f.leaf, f.untrusted, nullptr, false);
    benchmark::DoNotOptimize(status);
    if (status != 0) state.SkipWithError("chain status not 0");
  }
}
BENCHMARK(BM_VerifyCertificateChainOffline);

}  // namespace
