/*
 * Connects the security layer to the application and its readers. One host object answers
 * application-wide questions, while a binding per seal store answers those about its reader. Small
 * adapter functions fill the hook tables through which the reader core creates, loads, clears and
 * destroys stores without calling the security code directly. RF_InstallSecurityLayer registers
 * all of this, and from then on a reader's first request for its store runs create_store and then
 * load_store. RF_RemoveSecurityLayer takes the registrations back.
 */
#include "reader/framework/security/binding/rf_security_binding.h"

#include "reader/framework/security/binding/rf_finger_monitor_thread.h"

#include <QStandardPaths>
#include <memory>

#include "engine/pdf/vl_xml_element.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/security/rf_security_host.h"

namespace {

QString qt_text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Holds no state and looks the application up on every call, so the one static instance can exist
// before and after it. Without an application the answers are neutral: empty text, false, null,
// the caller's fallback or scale 1.
class app_host final : public IRF_SecurityHost {
 public:
  QString GetAppFolder() const override {
    CRF_App* app = RF_GetApp();
    return app ? app->applicationFolder : QString();
  }
  QString GetUserDataFolder() const override {
    return RF_GetApp() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : QString();
  }
  bool IsClientMode() const override {
    CRF_App* app = RF_GetApp();
    return app && app->hosted;
  }
  QString GetOcspUrl() const override {
    CRF_App* app = RF_GetApp();
    return app ? app->ocspUrl : QString();
  }
  // An unmapped host gives an empty text, not the host itself.
  QString MapDomain(const QString& host) const override {
    CRF_App* app = RF_GetApp();
    return app ? app->domainMapping.value(host) : QString();
  }
  // This is the active reader's own store, possibly built by this call; the reader keeps it, so
  // the caller must not free it.
  x509_store_st* GetTrustStore() const override {
    CRF_App* app = RF_GetApp();
    return app && app->activeReader ? app->activeReader->GetX509Store() : nullptr;
  }
  void WriteLog(int32_t kind, const QString& text) override {
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it is.
    RF_WriteLog(static_cast<int>(kind), "%s", text.toUtf8().constData());
  }
  QString GetPreferenceString(const QString& key, const QString& fallback) const override {
    CRF_App* app = RF_GetApp();
    CRF_Preferences* preferences = app ? app->GetPreferences() : nullptr;
    if (!preferences) return fallback;
    // Kept in a named variable because the view passed below only points into it.
    const QByteArray utf8 = key.toUtf8();
    const vl_widestring value = preferences->GetString(vl_bytestring_view(utf8.constData(), utf8.size()),
                                                       vl_widestring_view(reinterpret_cast<const char16_t*>(fallback.utf16()), fallback.size()));
    return qt_text(value);
  }
  // Collects the attribute from the matching children in their order. Children without it are
  // skipped, so three children with one lacking it give two values, and positions need not match.
  QStringList GetPreferenceChildAttributes(const QString& key, const QString& child,
                                           const QString& attribute) const override {
    QStringList values;
    CRF_App* app = RF_GetApp();
    CRF_Preferences* preferences = app ? app->GetPreferences() : nullptr;
    const QByteArray key_utf8 = key.toUtf8();
    vl_xml_element* node =
        preferences ? preferences->GetNode(vl_bytestring_view(key_utf8.constData(), key_utf8.size()), false) : nullptr;
    if (!node) return values;
    const QByteArray tag = child.toUtf8();
    const QByteArray name = attribute.toUtf8();
    const vl_bytestring_view tag_view(tag.constData(), tag.size());
    for (int32_t i = 0; i < node->count_elements(vl_bytestring_view(), tag_view); ++i) {
      vl_xml_element* element = node->get_element(vl_bytestring_view(), tag_view, i);
      vl_widestring value;
      if (element && element->get_attr_value(vl_bytestring_view(), vl_bytestring_view(name.constData(), name.size()),
                                             value))
        values << qt_text(value);
    }
    return values;
  }
  float GetScaleX() const override {
    CRF_App* app = RF_GetApp();
    return app ? app->scaleX : 1.0f;
  }
  float GetScaleY() const override {
    CRF_App* app = RF_GetApp();
    return app ? app->scaleY : 1.0f;
  }
};

// Reads the reader's fields at each call, so a changed user id or cache setting shows at the next
// question. The reader is not owned and must outlive the binding.
class reader_binding final : public IRF_SealReader {
 public:
  explicit reader_binding(CRF_Reader* reader) : reader_(reader) {}
  int32_t GetSealSources() const override { return reader_->certificateSources; }
  QString GetUserIdentity() const override { return qt_text(reader_->userId); }
  bool GetCacheUserPass() const override { return reader_->cacheUserPass != 0; }
  bool GetCachePassForOthers() const override { return reader_->cachePassForOthers != 0; }
  quintptr GetHostWindowId() const override { return 0; }
  QWidget* GetMainWidget() const override { return reader_->mainWidget; }
  void SendHostEvent(const QString& name, const QStringList& arguments) override {
    reader_->RaiseHostEvent(name, arguments);
  }
  CRF_SealStore* GetSealStore() override { return store; }
  IRF_PasswordSource* GetPasswordSource() override { return nullptr; }
  // Null until create_store fills it in.
  CRF_SealStore* store = nullptr;

 private:
  CRF_Reader* reader_;
};

app_host g_app_host;

CRF_SecurityProvider* create_provider() { return RF_GetSecurityProvider(); }
void destroy_provider(CRF_SecurityProvider*) { RF_ReleaseSecurityProvider(); }

CRF_SealStore* create_store(CRF_Reader* reader) {
  // The cast holds because RF_CreateReaderSealBinding makes nothing but a reader_binding; change
  // both together.
  auto* binding = static_cast<reader_binding*>(RF_CreateReaderSealBinding(reader));
  auto* store = new CRF_SealStore(binding);
  // Store and binding need each other, so the link back is set only after construction; the
  // store's constructor still sees a null store here.
  binding->store = store;
  // The store now owns its binding, so deleting the store in destroy_store is enough.
  store->owned_reader.reset(binding);
  return store;
}
void load_store(CRF_SealStore* store) {
  // The token seals need the registry; it is created on first use.
  if (CRF_App* app = RF_GetApp()) app->GetSecurityProvider();
  store->Load();
}
void clear_store_passwords(CRF_SealStore* store) { store->ClearPasswords(); }
void destroy_store(CRF_SealStore* store) { delete store; }

}  // namespace

// The caller owns the result.
IRF_SealReader* RF_CreateReaderSealBinding(CRF_Reader* reader) { return new reader_binding(reader); }

void RF_InstallSecurityLayer() {
  RF_SetSecurityHost(&g_app_host);
  // The signing and handwriting dialogs watch the fingerprint reader.
  RF_SetFingerMonitorFactory(&RF_FingerMonitorThread::Create);
  RF_SetSecurityProviderHooks({&create_provider, &destroy_provider});
  // The order must follow the members of the hook table. Three of these functions share one
  // signature, so the compiler would not notice a swap.
  RF_SetSealStoreHooks({&create_store, &load_store, &clear_store_passwords, &destroy_store});
}

// Only unregisters. Stores already made are not deleted and GetCertificateStore still returns
// them, but a reader without one now gets null.
void RF_RemoveSecurityLayer() {
  RF_SetFingerMonitorFactory(nullptr);
  RF_SetSealStoreHooks(CRF_SealStoreHooks{});
  RF_SetSecurityProviderHooks(CRF_SecurityProviderHooks{});
  RF_SetSecurityHost(nullptr);
}
