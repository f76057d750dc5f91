#include "reader/framework/security/rf_pkcs11.h"

#include <dlfcn.h>

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <map>

#include "reader/framework/security/rf_security_host.h"

namespace {

// Records per library image (dlopen handle), and whether this layer ran its
// C_Initialize.
struct image_state {
  int records = 0;
  bool initialised_here = false;
};
std::mutex g_images_mutex;
std::map<void*, image_state> g_images;

std::mutex g_provider_mutex;
CRF_SecurityProvider* g_provider = nullptr;

std::string to_local_path(const vl_widestring& path) {
  vl_bytestring utf8 = path.to_utf8();
  return std::string(utf8.c_str(), static_cast<size_t>(utf8.get_length()));
}

}  // namespace

vl_widestring RF_Pkcs11FieldText(const CK_UTF8CHAR* field, size_t width) {
  return vl_widestring::from_utf8(reinterpret_cast<const char*>(field), static_cast<int32_t>(width));
}

CRF_Pkcs11Module* CRF_Pkcs11Module::Load(const vl_widestring& path) {
  const std::string file = to_local_path(path);
  if (file.empty()) return nullptr;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  auto get_function_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR functions = nullptr;
  if (!get_function_list || get_function_list(&functions) != CKR_OK || !functions) {
    dlclose(handle);
    return nullptr;
  }

  std::unique_lock<std::mutex> lock(g_images_mutex);
  image_state& image = g_images[handle];
  bool counted = false;
  auto release = [&] {
    if (counted) --image.records;
    if (image.records == 0) {
      if (image.initialised_here) functions->C_Finalize(nullptr);
      g_images.erase(handle);
    }
    dlclose(handle);
  };
  if (image.records == 0) {
    const CK_RV rv = functions->C_Initialize(nullptr);
    if (rv == CKR_OK) {
      image.initialised_here = true;
    } else if (rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
      // Someone else's initialisation is used, never finalised here.
      release();
      return nullptr;
    }
  }
  ++image.records;
  counted = true;

  // Records are made and freed only by Load and Unload.
  std::unique_ptr<CRF_Pkcs11Module> module(new CRF_Pkcs11Module());
  if (functions->C_GetInfo(&module->library_info) != CKR_OK) {
    release();
    return nullptr;
  }
  module->module_handle = handle;
  module->function_list = functions;
  module->path = path;
  return module.release();
}

void CRF_Pkcs11Module::Unload(CRF_Pkcs11Module* module) {
  if (!module) return;
  {
    std::lock_guard<std::mutex> lock(g_images_mutex);
    auto found = g_images.find(module->module_handle);
    if (found != g_images.end() && --found->second.records == 0) {
      if (found->second.initialised_here && module->function_list) module->function_list->C_Finalize(nullptr);
      g_images.erase(found);
    }
    if (module->module_handle) dlclose(module->module_handle);
  }
  delete module;
}

vl_widestring CRF_Pkcs11Module::GetManufacturerId() const {
  return RF_Pkcs11FieldText(library_info.manufacturerID, sizeof library_info.manufacturerID);
}

CRF_SecurityProvider::~CRF_SecurityProvider() {
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) CRF_Pkcs11Module::Unload(it->module);
}

void CRF_SecurityProvider::LoadConfiguredModules() {
  QStringList locations;
  if (IRF_SecurityHost* host = RF_GetSecurityHost())
    locations = host->GetPreferenceChildAttributes(QStringLiteral("app.signature.pkcs11"),
                                                   QStringLiteral("provider"), QStringLiteral("location"));
  for (const QString& location : locations) {
    if (location.isEmpty()) continue;
    const QByteArray utf8 = location.toUtf8();
    AddModule(vl_widestring::from_utf8(utf8.constData(), utf8.size()));
  }
  initialised = 1;
}

bool CRF_SecurityProvider::AddModule(const vl_widestring& path) {
  CRF_Pkcs11Module* module = CRF_Pkcs11Module::Load(path);
  if (!module) return false;
  const vl_widestring id = module->GetManufacturerId();
  bool blank = true;
  for (int32_t i = 0; i < id.get_length(); ++i)
    if (id.c_str()[i] != u' ') blank = false;
  if (id.is_empty() || blank) {
    CRF_Pkcs11Module::Unload(module);
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (const entry& existing : modules_) {
    if (existing.id == id) {
      // The first module of a manufacturer stays; this record goes at once
      // (its image stays initialised while the registered record holds it).
      lock.unlock();
      CRF_Pkcs11Module::Unload(module);
      return true;
    }
  }
  modules_.push_back({id, module});
  return true;
}

CRF_Pkcs11Module* CRF_SecurityProvider::GetModule(const vl_widestring& manufacturer_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const entry& existing : modules_)
    if (existing.id == manufacturer_id) return existing.module;
  return nullptr;
}

std::vector<CRF_Pkcs11Module*> CRF_SecurityProvider::GetModules() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CRF_Pkcs11Module*> list;
  for (const entry& existing : modules_) list.push_back(existing.module);
  return list;
}

bool CRF_SecurityProvider::RemoveModule(const vl_widestring& manufacturer_id) {
  CRF_Pkcs11Module* module = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(modules_.begin(), modules_.end(),
                              [&](const entry& existing) { return existing.id == manufacturer_id; });
    if (found == modules_.end()) return false;
    module = found->module;
    modules_.erase(found);
  }
  CRF_Pkcs11Module::Unload(module);
  return true;
}

CRF_SecurityProvider* RF_GetSecurityProvider() {
  std::lock_guard<std::mutex> lock(g_provider_mutex);
  if (!g_provider) {
    g_provider = new CRF_SecurityProvider();
    g_provider->LoadConfiguredModules();
  }
  return g_provider;
}

CRF_SecurityProvider* RF_PeekSecurityProvider() {
  std::lock_guard<std::mutex> lock(g_provider_mutex);
  return g_provider;
}

void RF_ReleaseSecurityProvider() {
  CRF_SecurityProvider* provider = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_provider_mutex);
    provider = g_provider;
    g_provider = nullptr;
  }
  delete provider;
}

bool RF_Pkcs11ReadValue(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_TYPE type, CK_ULONG max_length, vl_binary_buf& out) {
  if (!functions) return false;
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  if (functions->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK) return false;
  // A length the token cannot give, or one past the bound, is refused before
  // anything is allocated for it.
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > max_length) return false;
  if (attribute.ulValueLen == 0) return true;
  std::vector<uint8_t> value(attribute.ulValueLen, 0);
  attribute.pValue = value.data();
  if (functions->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK) return false;
  if (attribute.ulValueLen > value.size()) return false;
  return out.append_bytes(value.data(), static_cast<uint32_t>(attribute.ulValueLen));
}

vl_bytestring RF_Pkcs11GetObjectId(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                   CK_OBJECT_HANDLE object) {
  vl_binary_buf id;
  if (!RF_Pkcs11ReadValue(functions, session, object, CKA_ID, RF_PKCS11_MAX_ID, id)) return vl_bytestring();
  return id.get_bytestring();
}

bool RF_Pkcs11ReadDataObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, bool private_object,
                             const vl_widestring& label, vl_binary_buf& out) {
  if (!functions) return false;
  CK_OBJECT_CLASS data_class = CKO_DATA;
  CK_BBOOL on_token = CK_TRUE;
  CK_BBOOL is_private = private_object ? CK_TRUE : CK_FALSE;
  vl_bytestring utf8 = label.to_utf8();
  CK_ATTRIBUTE search[] = {
      {CKA_CLASS, &data_class, sizeof data_class},
      {CKA_TOKEN, &on_token, sizeof on_token},
      {CKA_PRIVATE, &is_private, sizeof is_private},
      {CKA_LABEL, const_cast<char*>(utf8.c_str()), static_cast<CK_ULONG>(utf8.get_length())},
  };
  if (functions->C_FindObjectsInit(session, search, 4) != CKR_OK) return false;
  CK_OBJECT_HANDLE object = 0;
  CK_ULONG found = 0;
  bool ok = functions->C_FindObjects(session, &object, 1, &found) == CKR_OK && found == 1;
  functions->C_FindObjectsFinal(session);
  if (!ok) return false;
  const uint32_t before = out.size;
  if (!RF_Pkcs11ReadValue(functions, session, object, CKA_VALUE, RF_PKCS11_MAX_VALUE, out)) {
    out.size = before;
    return false;
  }
  return out.size > before;
}

CK_OBJECT_HANDLE RF_Pkcs11FindPrivateKey(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                         const vl_bytestring& key_id) {
  if (!functions) return 0;
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_BBOOL on_token = CK_TRUE;
  CK_ATTRIBUTE search[] = {
      {CKA_CLASS, &key_class, sizeof key_class},
      {CKA_TOKEN, &on_token, sizeof on_token},
      {CKA_ID, const_cast<char*>(key_id.c_str()), static_cast<CK_ULONG>(key_id.get_length())},
  };
  if (functions->C_FindObjectsInit(session, search, 3) != CKR_OK) return 0;
  CK_OBJECT_HANDLE object = 0;
  CK_ULONG found = 0;
  if (functions->C_FindObjects(session, &object, 1, &found) != CKR_OK || found != 1) object = 0;
  functions->C_FindObjectsFinal(session);
  return object;
}
