// A PKCS#11 module that forwards every call to the module named by
// SG_P11_SHIM_TARGET and counts the logins it sees, so a test can show how
// often, and with what length of PIN, the signing path logs in. A test that
// runs the signing in a program of its own names a file in SG_P11_SHIM_LOG:
// each login then appends the line "login <PIN length>" to it (never the PIN).
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

CK_FUNCTION_LIST forwarded{};
CK_FUNCTION_LIST_PTR target = nullptr;
void* targetHandle = nullptr;
std::atomic<int> logins{0};
std::atomic<int> emptyLogins{0};

CK_RV CountingLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  ++logins;
  if (length == 0) ++emptyLogins;
  if (const char* log = std::getenv("SG_P11_SHIM_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "login %lu\n", static_cast<unsigned long>(length));
      std::fclose(file);
    }
  }
  return target->C_Login(session, user, pin, length);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  if (!target) {
    const char* path = std::getenv("SG_P11_SHIM_TARGET");
    targetHandle = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto* get = targetHandle ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(targetHandle, "C_GetFunctionList")) : nullptr;
    if (!get || get(&target) != CKR_OK || !target) return CKR_GENERAL_ERROR;
    forwarded = *target;
    forwarded.C_Login = &CountingLogin;
  }
  *list = &forwarded;
  return CKR_OK;
}

__attribute__((visibility("default"))) int sg_p11_shim_logins() { return logins; }
__attribute__((visibility("default"))) int sg_p11_shim_empty_logins() { return emptyLogins; }
__attribute__((visibility("default"))) void sg_p11_shim_reset() {
  logins = 0;
  emptyLogins = 0;
}

}  // extern "C"
