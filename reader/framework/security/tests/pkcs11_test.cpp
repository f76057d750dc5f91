// PKCS#11 module loading and the registry with the test double, and the
// object searches against a SoftHSM2 token written by pkcs11-tool.
#include <dlfcn.h>

#include <QFile>

#include "reader/framework/security/rf_pkcs11.h"
#include "security_test_support.h"

using namespace sec_test;

namespace {

// The double's controls, through a handle of the test's own (which also keeps
// the library and its counters alive between loads).
struct double_module {
  explicit double_module(const QString& path) : path(path) {
    handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    configure = reinterpret_cast<void (*)(const char*, int, int)>(dlsym(handle, "double_configure"));
    set_certificate = reinterpret_cast<void (*)(const unsigned char*, int)>(dlsym(handle, "double_set_certificate"));
    counter = reinterpret_cast<int (*)(int)>(dlsym(handle, "double_counter"));
  }
  ~double_module() {
    if (handle) dlclose(handle);
  }
  QString path;
  void* handle = nullptr;
  void (*configure)(const char*, int, int) = nullptr;
  void (*set_certificate)(const unsigned char*, int) = nullptr;
  int (*counter)(int) = nullptr;
};

struct provider_reset {
  ~provider_reset() { RF_ReleaseSecurityProvider(); }
};

}  // namespace

TEST(Pkcs11Modules, RegistryKeepsTheFirstOfAManufacturerAndFinalisesOnlyOwnedImages) {
  QTemporaryDir dir;
  const QString copy = dir.path() + "/libcopy_double.so";
  ASSERT_TRUE(QFile::copy(RF_PKCS11_DOUBLE, copy));
  double_module first(RF_PKCS11_DOUBLE);
  double_module second(copy);
  ASSERT_TRUE(first.configure && second.configure);
  first.configure("Double Maker", 0, -1);
  second.configure("Double Maker", 0, -1);

  fake_host host;
  // The same library twice, then another image of the same manufacturer.
  host.children.insert("app.signature.pkcs11", {RF_PKCS11_DOUBLE, "", RF_PKCS11_DOUBLE, copy});
  host_scope scope(&host);
  {
    provider_reset reset;
    CRF_SecurityProvider* provider = RF_GetSecurityProvider();
    EXPECT_EQ(provider->initialised, 1);
    ASSERT_EQ(provider->GetModules().size(), 1u);
    CRF_Pkcs11Module* module = provider->GetModules()[0];
    EXPECT_EQ(QString::fromUtf16(module->GetManufacturerId().c_str()),
              QString("Double Maker").leftJustified(32, ' '));
    EXPECT_EQ(module->path, wide(RF_PKCS11_DOUBLE));
    // The duplicate record of the registered image did not finalise it.
    EXPECT_EQ(first.counter(1), 0);
    EXPECT_EQ(first.counter(4), 1);
    CK_ULONG count = 0;
    EXPECT_EQ(module->function_list->C_GetSlotList(CK_TRUE, nullptr, &count), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(count, 1u);
    // The other image was initialised here and released at once.
    EXPECT_EQ(second.counter(0), 1);
    EXPECT_EQ(second.counter(1), 1);
    EXPECT_EQ(provider->GetModule(module->GetManufacturerId()), module);
  }
  EXPECT_EQ(first.counter(1), 1);
  EXPECT_EQ(first.counter(4), 0);
  EXPECT_EQ(RF_PeekSecurityProvider(), nullptr);
}

TEST(Pkcs11Modules, ModulesThatCannotServeAreReleased) {
  double_module module(RF_PKCS11_DOUBLE);
  struct row {
    const char* name;
    const char* manufacturer;
    int mode;
    bool loads;
    bool adds;
  } rows[] = {
      {"C_GetInfo fails", "Double Maker", 1, false, false},
      {"blank manufacturer", "", 0, true, false},
      {"serves", "Double Maker", 0, true, true},
  };
  for (const row& r : rows) {
    module.configure(r.manufacturer, r.mode, -1);
    CRF_Pkcs11Module* loaded = CRF_Pkcs11Module::Load(wide(RF_PKCS11_DOUBLE));
    EXPECT_EQ(loaded != nullptr, r.loads) << r.name;
    CRF_Pkcs11Module::Unload(loaded);
    EXPECT_EQ(module.counter(4), 0) << r.name;  // finalised again
    CRF_SecurityProvider provider;
    EXPECT_EQ(provider.AddModule(wide(RF_PKCS11_DOUBLE)), r.adds) << r.name;
  }
  EXPECT_EQ(CRF_Pkcs11Module::Load(wide("/nonexistent/libnothing.so")), nullptr);
  EXPECT_EQ(CRF_Pkcs11Module::Load(vl_widestring()), nullptr);
}

TEST(Pkcs11Modules, AttributeLengthsAreBoundedBeforeAnyFetch) {
  double_module module(RF_PKCS11_DOUBLE);
  const unsigned char certificate[] = {0x30, 0x03, 0x02, 0x01, 0x05};
  module.set_certificate(certificate, sizeof certificate);
  struct row {
    const char* name;
    int mode;
    bool readable;
  } rows[] = {{"plain", 0, true}, {"unavailable", 2, false}, {"2 GiB", 4, false}};
  for (const row& r : rows) {
    module.configure("Double Maker", r.mode, -1);
    CRF_Pkcs11Module* loaded = CRF_Pkcs11Module::Load(wide(RF_PKCS11_DOUBLE));
    ASSERT_TRUE(loaded) << r.name;
    CK_FUNCTION_LIST_PTR functions = loaded->function_list;
    vl_binary_buf value;
    EXPECT_EQ(RF_Pkcs11ReadValue(functions, 100, 1, CKA_VALUE, RF_PKCS11_MAX_VALUE, value), r.readable) << r.name;
    EXPECT_EQ(RF_Pkcs11GetObjectId(functions, 100, 1).is_empty(), !r.readable) << r.name;
    // Only the plain case ever asked for the bytes.
    EXPECT_EQ(module.counter(3) > 0, r.readable) << r.name;
    if (r.readable) {
      EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(value.data), value.size),
                QByteArray(reinterpret_cast<const char*>(certificate), sizeof certificate));
    }
    CRF_Pkcs11Module::Unload(loaded);
  }
}

class SoftHsm : public softhsm_test {};

TEST_F(SoftHsm, ObjectSearchesFindWhatPkcs11ToolWrote) {
  ASSERT_TRUE(token.write_identity(*pki, "valid", "0a0b"));
  write_file(data->path() + "/public.bin", "public picture bytes");
  write_file(data->path() + "/private.bin", "private picture bytes");
  ASSERT_TRUE(token.write_data(data->path() + "/public.bin", "Siegel Müller", false));
  ASSERT_TRUE(token.write_data(data->path() + "/private.bin", "Siegel Müller", true));

  CRF_SecurityProvider provider;
  ASSERT_TRUE(provider.AddModule(wide(softhsm_token::module)));
  // The same library again: not registered, and the first stays usable.
  EXPECT_TRUE(provider.AddModule(wide(softhsm_token::module)));
  ASSERT_EQ(provider.GetModules().size(), 1u);
  CK_FUNCTION_LIST_PTR f = provider.GetModules()[0]->function_list;
  CK_ULONG count = 0;
  ASSERT_EQ(f->C_GetSlotList(CK_TRUE, nullptr, &count), static_cast<CK_RV>(CKR_OK));
  ASSERT_GE(count, 1u);
  std::vector<CK_SLOT_ID> slot_ids(count);
  ASSERT_EQ(f->C_GetSlotList(CK_TRUE, slot_ids.data(), &count), static_cast<CK_RV>(CKR_OK));
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(f->C_OpenSession(slot_ids[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
            static_cast<CK_RV>(CKR_OK));

  const vl_widestring label = wide("Siegel Müller");
  vl_binary_buf bytes;
  ASSERT_TRUE(RF_Pkcs11ReadDataObject(f, session, false, label, bytes));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes.data), bytes.size), "public picture bytes");
  vl_binary_buf hidden;
  EXPECT_FALSE(RF_Pkcs11ReadDataObject(f, session, true, label, hidden));  // not logged in
  EXPECT_FALSE(RF_Pkcs11ReadDataObject(f, session, false, wide("Siegel Muller"), hidden));

  ASSERT_EQ(f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("123456")), 6),
            static_cast<CK_RV>(CKR_OK));
  ASSERT_TRUE(RF_Pkcs11ReadDataObject(f, session, true, label, hidden));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(hidden.data), hidden.size), "private picture bytes");
  EXPECT_NE(RF_Pkcs11FindPrivateKey(f, session, vl_bytestring(vl_bytestring_view("\x0a\x0b", 2))), 0u);
  EXPECT_EQ(RF_Pkcs11FindPrivateKey(f, session, vl_bytestring(vl_bytestring_view("\x0a\x0c", 2))), 0u);

  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &cert_class, sizeof cert_class}};
  ASSERT_EQ(f->C_FindObjectsInit(session, search, 1), static_cast<CK_RV>(CKR_OK));
  CK_OBJECT_HANDLE object = 0;
  CK_ULONG found = 0;
  ASSERT_EQ(f->C_FindObjects(session, &object, 1, &found), static_cast<CK_RV>(CKR_OK));
  f->C_FindObjectsFinal(session);
  ASSERT_EQ(found, 1u);
  vl_bytestring id = RF_Pkcs11GetObjectId(f, session, object);
  EXPECT_EQ(std::string(id.c_str(), static_cast<size_t>(id.get_length())), std::string("\x0a\x0b", 2));
  f->C_Logout(session);
  f->C_CloseSession(session);
}
