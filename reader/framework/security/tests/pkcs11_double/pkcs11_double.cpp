// A PKCS#11 module for tests: one slot with one certificate and its key, and
// switches for the failures a real token cannot be made to show (C_GetInfo
// failing, unavailable or huge attribute lengths, a locked PIN). Control and
// counters are exported as plain C functions the test finds with dlsym.
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

enum : int {
  kFailGetInfo = 1,
  kAttributeUnavailable = 2,
  kAttributeHuge = 4,
};

struct state {
  bool initialised = false;
  int mode = 0;
  std::string manufacturer = "Double Maker";
  std::vector<unsigned char> certificate;
  int failures_before_lock = -1;  // -1: never locks
  int failures = 0;
  bool locked = false;
  int initialize_calls = 0;
  int finalize_calls = 0;
  int login_calls = 0;
  int value_fetches = 0;  // C_GetAttributeValue calls with a buffer
  std::vector<CK_OBJECT_HANDLE> pending;
} g;

const char kPin[] = "4321";
const unsigned char kId[] = {0x01};

void pad(CK_UTF8CHAR* field, size_t width, const std::string& text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

CK_RV initialize(CK_VOID_PTR) {
  ++g.initialize_calls;
  if (g.initialised) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  g.initialised = true;
  return CKR_OK;
}

CK_RV finalize(CK_VOID_PTR) {
  ++g.finalize_calls;
  if (!g.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  g.initialised = false;
  return CKR_OK;
}

CK_RV get_info(CK_INFO_PTR info) {
  if (g.mode & kFailGetInfo) return CKR_FUNCTION_FAILED;
  std::memset(info, 0, sizeof *info);
  info->cryptokiVersion = {2, 40};
  pad(info->manufacturerID, sizeof info->manufacturerID, g.manufacturer);
  pad(info->libraryDescription, sizeof info->libraryDescription, "test double");
  return CKR_OK;
}

CK_RV get_slot_list(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  if (!list) {
    *count = 1;
    return CKR_OK;
  }
  if (*count < 1) return CKR_BUFFER_TOO_SMALL;
  list[0] = 7;
  *count = 1;
  return CKR_OK;
}

CK_RV get_token_info(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  if (slot != 7) return CKR_SLOT_ID_INVALID;
  std::memset(info, 0, sizeof *info);
  pad(info->label, sizeof info->label, "Double Token");
  pad(info->manufacturerID, sizeof info->manufacturerID, g.manufacturer);
  pad(info->serialNumber, sizeof info->serialNumber, "DBL0000000000001");
  info->flags = CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED;
  if (g.locked) {
    info->flags |= CKF_USER_PIN_LOCKED;
  } else if (g.failures_before_lock >= 0 && g.failures == g.failures_before_lock - 1) {
    info->flags |= CKF_USER_PIN_FINAL_TRY;
  } else if (g.failures > 0) {
    info->flags |= CKF_USER_PIN_COUNT_LOW;
  }
  return CKR_OK;
}

CK_RV open_session(CK_SLOT_ID slot, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
  if (slot != 7) return CKR_SLOT_ID_INVALID;
  *session = 100;
  return CKR_OK;
}

CK_RV close_session(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  ++g.login_calls;
  if (g.locked) return CKR_PIN_LOCKED;
  if (length == std::strlen(kPin) && std::memcmp(pin, kPin, length) == 0) {
    g.failures = 0;
    return CKR_OK;
  }
  ++g.failures;
  if (g.failures_before_lock >= 0 && g.failures >= g.failures_before_lock) g.locked = true;
  return CKR_PIN_INCORRECT;
}

CK_RV logout(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV find_init(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR search, CK_ULONG count) {
  g.pending.clear();
  for (CK_ULONG i = 0; i < count; ++i) {
    if (search[i].type != CKA_CLASS) continue;
    const CK_OBJECT_CLASS wanted = *static_cast<CK_OBJECT_CLASS*>(search[i].pValue);
    if (wanted == CKO_CERTIFICATE) g.pending.push_back(1);
    if (wanted == CKO_PRIVATE_KEY) g.pending.push_back(2);
  }
  return CKR_OK;
}

CK_RV find(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count) {
  *count = 0;
  while (*count < max && !g.pending.empty()) {
    objects[(*count)++] = g.pending.front();
    g.pending.erase(g.pending.begin());
  }
  return CKR_OK;
}

CK_RV find_final(CK_SESSION_HANDLE) {
  g.pending.clear();
  return CKR_OK;
}

CK_RV get_attribute(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ATTRIBUTE& attribute = attributes[i];
    const unsigned char* value = nullptr;
    CK_ULONG length = 0;
    if (attribute.type == CKA_VALUE && object == 1) {
      value = g.certificate.data();
      length = g.certificate.size();
    } else if (attribute.type == CKA_ID) {
      value = kId;
      length = sizeof kId;
    } else {
      attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      return CKR_ATTRIBUTE_TYPE_INVALID;
    }
    if (!attribute.pValue) {
      if (g.mode & kAttributeUnavailable) {
        attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      } else if (g.mode & kAttributeHuge) {
        attribute.ulValueLen = 0x7fffffff;
      } else {
        attribute.ulValueLen = length;
      }
      continue;
    }
    ++g.value_fetches;
    if (attribute.ulValueLen < length) return CKR_BUFFER_TOO_SMALL;
    std::memcpy(attribute.pValue, value, length);
    attribute.ulValueLen = length;
  }
  return CKR_OK;
}

CK_FUNCTION_LIST g_functions = [] {
  CK_FUNCTION_LIST list{};
  list.version = {2, 40};
  list.C_Initialize = initialize;
  list.C_Finalize = finalize;
  list.C_GetInfo = get_info;
  list.C_GetSlotList = get_slot_list;
  list.C_GetTokenInfo = get_token_info;
  list.C_OpenSession = open_session;
  list.C_CloseSession = close_session;
  list.C_Login = login;
  list.C_Logout = logout;
  list.C_FindObjectsInit = find_init;
  list.C_FindObjects = find;
  list.C_FindObjectsFinal = find_final;
  list.C_GetAttributeValue = get_attribute;
  return list;
}();

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  *list = &g_functions;
  return CKR_OK;
}

__attribute__((visibility("default"))) void double_configure(const char* manufacturer, int mode,
                                                             int failures_before_lock) {
  g.manufacturer = manufacturer;
  g.mode = mode;
  g.failures_before_lock = failures_before_lock;
  g.failures = 0;
  g.locked = false;
  g.initialize_calls = g.finalize_calls = g.login_calls = g.value_fetches = 0;
}

__attribute__((visibility("default"))) void double_set_certificate(const unsigned char* der, int length) {
  g.certificate.assign(der, der + length);
}

// 0 initialise, 1 finalise, 2 login, 3 value fetches, 4 initialised now.
__attribute__((visibility("default"))) int double_counter(int which) {
  switch (which) {
    case 0: return g.initialize_calls;
    case 1: return g.finalize_calls;
    case 2: return g.login_calls;
    case 3: return g.value_fetches;
    default: return g.initialised ? 1 : 0;
  }
}
}
