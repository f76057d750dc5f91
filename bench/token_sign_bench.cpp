// One C_Sign (CKM_RSA_PKCS) over a 51-byte SHA-256 DigestInfo on a SoftHSM2
// token: through the registry's module record, and through a bare dlopen of
// the same module.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <vector>

#include "engine/form/vl_engine.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "security_bench_support.h"

namespace {

using namespace bench_security;

// Measures the cost of one RSA signature on a software token reached by two routes. The first row
// to run builds a temporary token with a 2048-bit key pair, which both rows then use and which is
// deleted at exit. Each row obtains a PKCS #11 function list in its own way and passes it to the
// same sign_loop, which logs in through prepare, signs repeatedly and closes the session, so the
// timed calls are the same in both.
struct token_setup {
  token_setup() {
    dir = make_temp_dir();
    ok = !dir.empty() && make_token(dir) &&
         shell(std::string("pkcs11-tool --module ") + kSoftHsm +
               " --token-label bench --login --pin 123456 --keypairgen --key-type rsa:2048 --id 01 --label k");
  }
  ~token_setup() { shell("rm -rf " + dir); }
  std::string dir;
  bool ok = false;
};

token_setup& setup() {
  static const bool started = vl_engine_startup();  // engine strings need the context
  (void)started;
  static token_setup instance;
  return instance;
}

// Opens a session on the first token, logs in and finds the key.
bool prepare(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE* session, CK_OBJECT_HANDLE* key) {
  CK_ULONG count = 0;
  // The first call, with no buffer, asks for the number of slots holding a token; the second fills
  // the list and may change count, hence the second check.
  if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count < 1) return false;
  std::vector<CK_SLOT_ID> slot_ids(count);
  if (f->C_GetSlotList(CK_TRUE, slot_ids.data(), &count) != CKR_OK || count < 1) return false;
  const CK_SLOT_ID slot = slot_ids[0];
  if (f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, session) != CKR_OK) return false;
  if (f->C_Login(*session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("123456")), 6) != CKR_OK)
    return false;
  *key = RF_Pkcs11FindPrivateKey(f, *session, vl_bytestring(vl_bytestring_view("\x01", 1)));
  return *key != 0;
}

void sign_loop(benchmark::State& state, CK_FUNCTION_LIST_PTR f) {
  CK_SESSION_HANDLE session = 0;
  CK_OBJECT_HANDLE key = 0;
  if (!prepare(f, &session, &key)) {
    state.SkipWithError("token set-up");
    return;
  }
  // 51 bytes are a 19-byte DigestInfo prefix and a 32-byte digest. Filler will do, because
  // CKM_RSA_PKCS pads and signs its input without parsing it.
  std::vector<CK_BYTE> digest_info(51, 0x5A);
  std::vector<CK_BYTE> signature(512);
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  for (auto _ : state) {
    // C_Sign overwrites length with the signature's size, 256 for this key, so the buffer's 512 is
    // set again each time.
    CK_ULONG length = signature.size();
    // A successful C_Sign ends the operation, so each signature needs its own C_SignInit, and both
    // calls are timed.
    if (f->C_SignInit(session, &mechanism, key) != CKR_OK ||
        f->C_Sign(session, digest_info.data(), digest_info.size(), signature.data(), &length) != CKR_OK) {
      state.SkipWithError("C_Sign failed");
      break;
    }
    benchmark::DoNotOptimize(signature.data());
  }
  f->C_Logout(session);
  f->C_CloseSession(session);
}

void BM_SignThroughModuleRecord(benchmark::State& state) {
  if (!setup().ok) {
    state.SkipWithError("SoftHSM2 and pkcs11-tool needed");
    return;
  }
  CRF_SecurityProvider provider;
  const QByteArray path(kSoftHsm);
  if (!provider.AddModule(vl_widestring::from_utf8(path.constData(), path.size())) || provider.GetModules().empty()) {
    state.SkipWithError("module");
    return;
  }
  sign_loop(state, provider.GetModules()[0]->function_list);
}
BENCHMARK(BM_SignThroughModuleRecord);

void BM_SignThroughBareDlopen(benchmark::State& state) {
  if (!setup().ok) {
    state.SkipWithError("SoftHSM2 and pkcs11-tool needed");
    return;
  }
  void* handle = dlopen(kSoftHsm, RTLD_NOW | RTLD_LOCAL);
  auto get_list = handle ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList")) : nullptr;
  CK_FUNCTION_LIST_PTR f = nullptr;
  if (!get_list || get_list(&f) != CKR_OK || f->C_Initialize(nullptr) != CKR_OK) {
    state.SkipWithError("bare module");
    if (handle) dlclose(handle);
    return;
  }
  sign_loop(state, f);
  // The function list points into the module, so C_Finalize has to run before dlclose, which may
  // unmap it.
  f->C_Finalize(nullptr);
  dlclose(handle);
}
BENCHMARK(BM_SignThroughBareDlopen);

}  // namespace
