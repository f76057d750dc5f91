// PKCS#11 modules of USB keys and smart cards: loading (dlopen), the
// process-wide registry keyed by manufacturer ID, and the three object
// searches the seal store, the token login and the signing step use.
//
// A library image may be reached through several records (the same path
// configured twice, a symbolic link, a module another component initialised
// first). Each image keeps a count of its records; C_Finalize runs only when
// the last record of an image goes, and only when this layer initialised it.
// Attribute values read from a token are bounded (IDs 256 bytes, values
// 1 MiB); an unavailable or larger length is refused before any allocation.
#pragma once

#include <p11-kit/pkcs11.h>

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

inline constexpr CK_ULONG RF_PKCS11_MAX_VALUE = 1u << 20;
inline constexpr CK_ULONG RF_PKCS11_MAX_ID = 256;

class CRF_Pkcs11Module {
 public:
  // Loads, initialises and describes the module at `path`; null on failure
  // (everything acquired is released again).
  static CRF_Pkcs11Module* Load(const vl_widestring& path);
  // Releases the record: finalises the module when it was the image's last
  // record and this layer initialised it, closes the library, frees the record.
  static void Unload(CRF_Pkcs11Module* module);

  // Manufacturer ID of the library information, 32 characters as stored
  // (trailing blanks kept).
  vl_widestring GetManufacturerId() const;

  vl_widestring path;
  void* module_handle = nullptr;
  CK_FUNCTION_LIST_PTR function_list = nullptr;
  CK_INFO library_info{};
  // Whether C_Initialize asked the module for OS locking (token calls may
  // then run off the GUI thread).
  bool os_locking = false;

 private:
  CRF_Pkcs11Module() = default;
};

class CRF_SecurityProvider {
 public:
  CRF_SecurityProvider() = default;
  // Unloads every registered module.
  ~CRF_SecurityProvider();
  CRF_SecurityProvider(const CRF_SecurityProvider&) = delete;
  CRF_SecurityProvider& operator=(const CRF_SecurityProvider&) = delete;

  // Every "location" of "provider" under "app.signature.pkcs11" (through the
  // security host); sets the initialised flag.
  void LoadConfiguredModules();
  // True when the module loaded and has a manufacturer ID. The first module of
  // an ID is registered; a later one of the same ID is released again.
  bool AddModule(const vl_widestring& path);
  // Registered module of a manufacturer ID, or null.
  CRF_Pkcs11Module* GetModule(const vl_widestring& manufacturer_id) const;
  // Registered modules in registration order.
  std::vector<CRF_Pkcs11Module*> GetModules() const;
  // Drops and unloads the module registered under the ID (settings dialog detach).
  bool RemoveModule(const vl_widestring& manufacturer_id);

  int32_t initialised = 0;

 private:
  struct entry {
    vl_widestring id;
    CRF_Pkcs11Module* module;
  };
  mutable std::mutex mutex_;
  std::vector<entry> modules_;
};

// The process-wide registry: created and loaded on first use; null after
// RF_ReleaseSecurityProvider until asked for again.
CRF_SecurityProvider* RF_GetSecurityProvider();
// The registry if it exists (never creates it).
CRF_SecurityProvider* RF_PeekSecurityProvider();
// Application teardown: finalises and unloads every module, frees the registry.
void RF_ReleaseSecurityProvider();

// CKA_ID of an object; empty when it has none or it is out of bounds.
vl_bytestring RF_Pkcs11GetObjectId(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                   CK_OBJECT_HANDLE object);
// Reads CKA_VALUE of `object` (bounded); false when unavailable.
bool RF_Pkcs11ReadValue(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_TYPE type, CK_ULONG max_length, vl_binary_buf& out);
// Appends the value of the first data object with the label and private flag.
bool RF_Pkcs11ReadDataObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, bool private_object,
                             const vl_widestring& label, vl_binary_buf& out);
// First private key with the ID, 0 when none.
CK_OBJECT_HANDLE RF_Pkcs11FindPrivateKey(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                         const vl_bytestring& key_id);
// A fixed-width Cryptoki text field as stored (UTF-8, trailing blanks kept).
vl_widestring RF_Pkcs11FieldText(const CK_UTF8CHAR* field, size_t width);
