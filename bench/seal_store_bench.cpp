// CRF_SealStore::Load of 50 local seal pairs (".cer" + ".pfx") and one
// SoftHSM2 token holding 5 certificates. A report: the store re-reads every
// file and token object on each load, as the signing dialogs ask it to.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>

#include "engine/form/vl_engine.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_seal.h"
#include "security_bench_support.h"

namespace {

using namespace bench_security;

// Times repeated Clear and Load of one seal store against real files and a real token. The set-up
// has a fixed order: temporary folder and token first, then write_pair for both kinds of seal,
// then the host that names the folder and the token module, and only then the store. The reader
// stub owns the store and answers its questions with constants, null or empty values.
class reader_stub : public IRF_SealReader {
 public:
  reader_stub() : store(this) {}
  int32_t GetSealSources() const override { return 7; }
  QString GetUserIdentity() const override { return QString(); }
  bool GetCacheUserPass() const override { return false; }
  bool GetCachePassForOthers() const override { return false; }
  quintptr GetHostWindowId() const override { return 0; }
  QWidget* GetMainWidget() const override { return nullptr; }
  void SendHostEvent(const QString&, const QStringList&) override {}
  CRF_SealStore* GetSealStore() override { return &store; }
  IRF_PasswordSource* GetPasswordSource() override { return nullptr; }
  CRF_SealStore store;
};

// A self-signed certificate and its key as PEM and PKCS#12 files.
bool write_pair(const std::string& base, const std::string& name) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* x = X509_new();
  // Versions count from zero here, so 2 means X.509 v3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // The subject must be complete by now, because the issuer takes a copy of it.
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  // Signing comes last: the signature covers the names, dates and key set above.
  X509_sign(x, key, EVP_sha256());
  bool ok = false;
  if (FILE* cer = std::fopen((base + ".cer").c_str(), "w")) {
    ok = PEM_write_X509(cer, x) == 1;
    std::fclose(cer);
  }
  PKCS12* p12 = PKCS12_create("pw", name.c_str(), key, x, nullptr, 0, 0, 0, 0, 0);
  if (FILE* pfx = std::fopen((base + ".pfx").c_str(), "wb")) {
    ok = ok && p12 && i2d_PKCS12_fp(pfx, p12) == 1;
    std::fclose(pfx);
  }
  // Only names that start with "token" go to the token too: "token3" gets id 03, while "Seal 3"
  // stops here.
  if (ok && name.rfind("token", 0) == 0) {
    ok = shell("openssl x509 -in " + base + ".cer -outform DER -out " + base + ".der") &&
         shell(std::string("pkcs11-tool --module ") + kSoftHsm + " --token-label bench --login --pin 123456 " +
               "--write-object " + base + ".der --type cert --id 0" + name.substr(5) + " --label " + name);
  }
  PKCS12_free(p12);
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

void BM_SealStoreLoad(benchmark::State& state) {
  // The library may call this function several times to settle the iteration count, so the engine
  // start is static and happens once.
  static bool started = vl_engine_startup();
  const std::string dir = make_temp_dir();
  if (!started || dir.empty() || !make_token(dir)) {
    state.SkipWithError("set-up failed (SoftHSM2 and pkcs11-tool needed)");
    return;
  }
  QDir().mkpath(QString::fromStdString(dir + "/seals"));
  for (int i = 0; i < 50; ++i)
    if (!write_pair(dir + "/seals/seal" + std::to_string(i), "Seal " + std::to_string(i))) {
      state.SkipWithError("seal files");
      return;
    }
  for (int i = 1; i <= 5; ++i)
    if (!write_pair(dir + "/token" + std::to_string(i), "token" + std::to_string(i))) {
      state.SkipWithError("token objects");
      return;
    }
  bench_host host;
  host.app_folder = QString::fromStdString(dir);
  host.modules = QStringList{QString::fromLatin1(kSoftHsm)};
  RF_SetSecurityHost(&host);
  // Asked for once here, so that any first-call work stays out of the timed loop.
  RF_GetSecurityProvider();
  {
    // The inner block ends the store's life before the provider is released and the host is unset.
    reader_stub reader;
    for (auto _ : state) {
      reader.store.Clear();
      reader.store.Load();
      // 50 file pairs plus 5 token certificates; fewer would mean a source was not fully read.
      if (reader.store.GetNames().size() != 55) state.SkipWithError("not 55 seals");
    }
  }
  RF_ReleaseSecurityProvider();
  RF_SetSecurityHost(nullptr);
  shell("rm -rf " + dir);
}
BENCHMARK(BM_SealStoreLoad)->Unit(benchmark::kMillisecond);

}  // namespace
