/*
 * Keeps the seals a user can sign with, each joining a certificate, a picture and a key held in a
 * PKCS#12 file or on a PKCS#11 token, and opens them by password or PIN. CRF_SealStore owns the
 * seals by name; a load adds new ones and drops those whose source has gone. CRF_Seal::Unlock
 * tries a cached secret, then prompts, and goes through OpenPfx or LoginToken. One token login may
 * stay held, tracked by a global pointer, and is released before the next login. The store is
 * changed on the GUI thread, with a recursive mutex for readers elsewhere.
 */
#include "reader/framework/security/rf_seal.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <memory>
#include <mutex>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_image_attribute.h"
#include "engine/codec/vl_png_module.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_security_host.h"

namespace {

// Map key with the exact UTF-16 content, so names that differ only in case are different seals.
std::u16string key_of(const vl_widestring& name) {
  return std::u16string(name.c_str(), static_cast<size_t>(name.get_length()));
}

QString qt_text(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), text.get_length());
}

vl_widestring wide_text(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return vl_widestring::from_utf8(utf8.constData(), utf8.size());
}

// clear() only resets the length and leaves the characters in memory. OPENSSL_cleanse overwrites
// them in a way the compiler may not drop, so it has to run first, while the size is still known.
void wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

// Covers the whole capacity, not just the size, because bytes of earlier, longer content may lie
// beyond the current end.
void wipe(vl_binary_buf& bytes) {
  if (bytes.data && bytes.capacity) OPENSSL_cleanse(bytes.data, bytes.capacity);
  bytes.release();
}

// PKCS#12 files of older tools use RC2 and 3DES, which OpenSSL 3 keeps in its
// legacy provider. They are parsed in a library context of their own, so the
// rest of the process keeps the default algorithms only.
OSSL_LIB_CTX* pkcs12_context() {
  // Built once, on first use. A failure is remembered as null, so OpenPfx then refuses for the
  // rest of the process.
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* created = OSSL_LIB_CTX_new();
    // "default" is loaded by name because OpenSSL stops loading it by itself once another provider
    // is loaded explicitly.
    if (created && (!OSSL_PROVIDER_load(created, "default") || !OSSL_PROVIDER_load(created, "legacy"))) {
      OSSL_LIB_CTX_free(created);
      created = nullptr;
    }
    return created;
  }();
  return context;
}

// Looks the module up afresh at each call instead of keeping its pointer, so null comes back once
// the provider or module is gone. It does not create a provider.
CK_FUNCTION_LIST_PTR token_functions(const vl_widestring& module_key) {
  if (module_key.is_empty()) return nullptr;
  CRF_SecurityProvider* provider = RF_PeekSecurityProvider();
  CRF_Pkcs11Module* module = provider ? provider->GetModule(module_key) : nullptr;
  return module ? module->function_list : nullptr;
}

// C_OpenSession / C_CloseSession in one scope.
class token_session {
 public:
  // Null functions or a failed open leave the handle invalid, which valid() reports. The handle is
  // reset after a failure because the module may have written to it.
  token_session(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot) : functions_(functions) {
    if (functions_ &&
        functions_->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &handle_) != CKR_OK)
      handle_ = CK_INVALID_HANDLE;
  }
  ~token_session() {
    if (valid()) functions_->C_CloseSession(handle_);
  }
  // A copy would close the same session twice.
  token_session(const token_session&) = delete;
  token_session& operator=(const token_session&) = delete;
  bool valid() const { return handle_ != CK_INVALID_HANDLE; }
  CK_SESSION_HANDLE get() const { return handle_; }
  // The session is the caller's from now on.
  CK_SESSION_HANDLE release() { return std::exchange(handle_, CK_INVALID_HANDLE); }

 private:
  CK_FUNCTION_LIST_PTR functions_;
  CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

// Token flags read before a prompt; 0 when they cannot be read.
CK_FLAGS token_flags(const CRF_Seal& seal) {
  // With 0 the prompt appears without a warning, and the login itself then reports what is wrong.
  CK_FUNCTION_LIST_PTR functions = token_functions(seal.module_key);
  CK_TOKEN_INFO info{};
  if (!functions || functions->C_GetTokenInfo(seal.slot, &info) != CKR_OK) return 0;
  return info.flags;
}

QString tr(const char* text) { return QCoreApplication::translate("CRF_Seal", text); }

}  // namespace

// ---- Pictures ---------------------------------------------------------------

vl_dib* RF_LoadPngBitmap(const uint8_t* data, size_t size, float* dpi_x, float* dpi_y) {
  // Decodes a PNG into a new four-byte-per-pixel bitmap owned by the caller; null on any failure,
  // in which case the dpi outputs stay untouched. The signature is checked first, so other data
  // never reaches the decoder.
  if (!data || size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) return nullptr;
  vl_codec_module_mgr* modules = vl_codec_modules();
  vl_png_module* png = modules ? modules->png_module : nullptr;
  if (!png) return nullptr;
  vl_image_attribute attribute;
  vli_png_progressive_decoder* decoder = png->create_decoder_from_memory(data, size, &attribute);
  if (!decoder) return nullptr;
  std::unique_ptr<vli_png_progressive_decoder, void (*)(vli_png_progressive_decoder*)> owned(
      decoder, vl_png_decoder_destroy);
  // Widened to 64 bits before multiplying: 70000 by 70000 pixels would overflow 32 bits and could
  // slip under the limit.
  const int64_t pixels = static_cast<int64_t>(decoder->get_width()) * decoder->get_height();
  if (decoder->get_width() <= 0 || decoder->get_height() <= 0 ||
      pixels * 4 > static_cast<int64_t>(RF_SEAL_MASK_ALLOCATION_LIMIT_MB) * 1024 * 1024)
    return nullptr;
  // Eight-bit BGRA rows, which is the byte order of a 0x220 bitmap; samples
  // unchanged (screen gamma matching the usual file gamma).
  decoder->set_screen_gamma(1.0 / 0.45455);
  decoder->set_strip_16();
  decoder->set_palette_to_rgb();
  decoder->set_expand_gray();
  decoder->set_expand_to_rgb();
  decoder->set_trns_to_alpha();
  decoder->set_bgr();
  // Images without alpha get a fourth byte of 0xFF, that is, opaque. Otherwise they would have
  // three channels and fail the check below.
  decoder->set_filler(0xFF, 1);
  // The row copy relies on exactly four bytes per pixel, so any other layout is refused here.
  if (!decoder->apply_transforms() || decoder->get_bit_depth() != 8 || decoder->get_channels() != 4 ||
      decoder->get_row_bytes() != decoder->get_width() * 4)
    return nullptr;
  const uint8_t* pixels_in = decoder->read_image();
  if (!pixels_in) return nullptr;
  rf_ossl_ptr<vl_dib> dib(vl_new<vl_dib>());
  if (!dib || !dib->create(decoder->get_width(), decoder->get_height(), VL_DIB_ARGB)) return nullptr;
  // Copied row by row, as the bitmap's scanlines are addressed through get_scanline and need not
  // be spaced like the decoder's rows.
  for (int32_t y = 0; y < dib->height; ++y)
    std::memcpy(dib->get_scanline(y), pixels_in + static_cast<size_t>(y) * decoder->get_row_bytes(),
                static_cast<size_t>(decoder->get_row_bytes()));
  double x_dpi = 0, y_dpi = 0;
  if (attribute.resolution_unit == vl_resolution_unit_metre) {
    // PNG stores pixels per metre: 11811 / 39.37008 gives about 300 dpi. Without a unit or with a
    // zero value, each axis falls back to 300 on its own.
    x_dpi = attribute.x_resolution / 39.37008;
    y_dpi = attribute.y_resolution / 39.37008;
  } else if (attribute.resolution_unit == vl_resolution_unit_inch) {
    x_dpi = attribute.x_resolution;
    y_dpi = attribute.y_resolution;
  }
  if (dpi_x) *dpi_x = x_dpi > 0 ? static_cast<float>(x_dpi) : 300.0f;
  if (dpi_y) *dpi_y = y_dpi > 0 ? static_cast<float>(y_dpi) : 300.0f;
  return dib.release();
}

// ---- Seals --------------------------------------------------------------------

CRF_Seal::CRF_Seal(const vl_widestring& name, int32_t kind) : name(name), kind(kind) {}

// The login goes first: it clears the global holder pointer, which a later LoginToken of another
// seal would otherwise follow to a deleted object. Then the owned picture, certificate, key and CA
// stack are freed and the secrets overwritten.
CRF_Seal::~CRF_Seal() {
  ReleaseTokenLogin();
  if (image) vl_delete(image);
  X509_free(certificate);
  EVP_PKEY_free(private_key);
  sk_X509_pop_free(ca_certificates, X509_free);
  wipe(key_file_bytes);
  wipe(fingerprint_password);
  for (std::string& item : fingerprint_templates) wipe(item);
}

// Loads the picture from image_path on first need and keeps it. A failed load is not remembered,
// so the next call reads the file again. The seal still owns the returned bitmap.
vl_dib* CRF_Seal::GetImage() {
  if (image || image_path.is_empty()) return image;
  QFile file(qt_text(image_path));
  if (!file.open(QIODevice::ReadOnly) ||
      file.size() > static_cast<qint64>(RF_SEAL_MASK_ALLOCATION_LIMIT_MB) * 1024 * 1024)
    return nullptr;
  const QByteArray bytes = file.readAll();
  float x = 300, y = 300;
  vl_dib* loaded = RF_LoadPngBitmap(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                    static_cast<size_t>(bytes.size()), &x, &y);
  if (loaded) SetImage(loaded, x, y);
  return image;
}

// Takes ownership of `picture` and deletes the previous one. Passing the picture already set only
// updates the resolution.
void CRF_Seal::SetImage(vl_dib* picture, float x, float y) {
  if (image && image != picture) vl_delete(image);
  image = picture;
  dpi_x = x;
  dpi_y = y;
}

// Parses into local variables and replaces the seal's key, certificate and CA stack only after
// full success, so a wrong password leaves an earlier opened key usable. An empty password is
// tried; a null one is refused.
bool CRF_Seal::OpenPfx(const char* password) {
  if (!key_file_bytes.size || !password) return false;
  OSSL_LIB_CTX* context = pkcs12_context();
  if (!context) return false;
  // The PKCS#12 code takes the thread's default context.
  OSSL_LIB_CTX* previous = OSSL_LIB_CTX_set0_default(context);
  const unsigned char* cursor = key_file_bytes.data;
  PKCS12* p12 = d2i_PKCS12(nullptr, &cursor, static_cast<long>(key_file_bytes.size));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cas = nullptr;
  // PKCS12_parse also succeeds on files lacking a key or a matching certificate; both are required
  // here.
  const bool parsed = p12 && PKCS12_parse(p12, password, &key, &cert, &cas) == 1 && key && cert;
  PKCS12_free(p12);
  // Restored before any return, since other OpenSSL calls on this thread would otherwise run in
  // the PKCS#12 context.
  OSSL_LIB_CTX_set0_default(previous);
  ERR_clear_error();
  if (!parsed) {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(cas, X509_free);
    return false;
  }
  EVP_PKEY_free(private_key);
  X509_free(certificate);
  sk_X509_pop_free(ca_certificates, X509_free);
  private_key = key;
  certificate = cert;
  ca_certificates = cas;
  return true;
}

namespace {

// The seal whose token login is held: a token takes one login per process,
// so a held one stands in the way of any other seal's login until released.
std::mutex g_heldLoginMutex;
CRF_Seal* g_heldLoginSeal = nullptr;

}  // namespace

// May be called when nothing is held. The global pointer is cleared in a scope of its own, so the
// mutex is not kept during the calls into the module.
void CRF_Seal::ReleaseTokenLogin() {
  {
    std::lock_guard<std::mutex> lock(g_heldLoginMutex);
    if (g_heldLoginSeal == this) g_heldLoginSeal = nullptr;
  }
  if (!held_session_) return;
  // Only through the module still loaded: a released provider finalised it,
  // which ended its sessions and logins.
  if (held_functions_ && token_functions(module_key) == held_functions_) {
    held_functions_->C_Logout(held_session_);
    held_functions_->C_CloseSession(held_session_);
  }
  // Cleared even when the module is gone, as the old handle has no meaning for a module loaded
  // later.
  held_session_ = 0;
  held_functions_ = nullptr;
}

// Proves the PIN with a real login, then requires the private key and a picture. `rv` carries the
// token's own answer, so a result of RF_LOGIN_NO_KEY or RF_LOGIN_NO_PICTURE comes with CKR_OK
// there. With `keep`, a full success leaves the session logged in for signing; in all other cases
// the login ends before returning.
int32_t CRF_Seal::LoginToken(const char* pin, CK_RV* rv, bool keep) {
  if (rv) *rv = CKR_GENERAL_ERROR;
  CK_FUNCTION_LIST_PTR functions = token_functions(module_key);
  if (!functions) return RF_LOGIN_REFUSED;
  // An empty PIN is never sent: it would only count against the retry limit.
  if (!pin || !*pin) {
    if (rv) *rv = CKR_ARGUMENTS_BAD;
    return RF_LOGIN_REFUSED;
  }
  // A login held from an earlier unlock (of this seal or another) would make
  // the token refuse this one as already made: the PIN is proved anew.
  {
    CRF_Seal* holder = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_heldLoginMutex);
      holder = g_heldLoginSeal;
    }
    // Called after the lock is dropped: ReleaseTokenLogin takes the same mutex, which is not
    // recursive, and would deadlock.
    if (holder) holder->ReleaseTokenLogin();
  }
  token_session session(functions, slot);
  if (!session.valid()) return RF_LOGIN_REFUSED;
  const CK_RV login = functions->C_Login(session.get(), CKU_USER,
                                         reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)),
                                         static_cast<CK_ULONG>(std::strlen(pin)));
  if (rv) *rv = login;
  // Already logged in by another session proves nothing about this PIN.
  if (login != CKR_OK) return RF_LOGIN_REFUSED;
  int32_t result = RF_LOGIN_OK;
  // Has to follow the login, since PKCS#11 shows private objects only to a logged-in user.
  if (!RF_Pkcs11FindPrivateKey(functions, session.get(), key_id)) {
    result = RF_LOGIN_NO_KEY;
  } else if (!GetImage()) {
    vl_binary_buf bytes;
    float x = 300, y = 300;
    vl_dib* picture = nullptr;
    // The token is asked for a picture only when neither the certificate nor image_path supplied
    // one.
    if (RF_Pkcs11ReadDataObject(functions, session.get(), true, label, bytes))
      picture = RF_LoadPngBitmap(bytes.data, bytes.size, &x, &y);
    if (picture) {
      SetImage(picture, x, y);
    } else {
      result = RF_LOGIN_NO_PICTURE;
    }
  }
  if (keep && result == RF_LOGIN_OK) {
    held_functions_ = functions;
    // release() disarms the session's destructor, which would otherwise close the session just
    // handed to the seal.
    held_session_ = session.release();
    std::lock_guard<std::mutex> lock(g_heldLoginMutex);
    g_heldLoginSeal = this;
    return result;
  }
  // Logs out while the session is still open; the destructor closes it afterwards.
  functions->C_Logout(session.get());
  return result;
}

// More than a test: for a PKCS#12 seal, success also loads the key into the seal. For a token the
// login is not kept, and a login held by any seal is dropped on the way.
bool CRF_Seal::VerifyPassword(const std::string& password) {
  if (kind == RF_SEAL_TOKEN) return LoginToken(password.c_str()) == RF_LOGIN_OK;
  if (!key_file_bytes.size) return false;
  return OpenPfx(password.c_str());
}

// Works in three steps: the cached secret, up to three prompts, then updating the cache. False
// means no source to ask, a cancelled prompt, used-up attempts or a token error for which another
// try is pointless.
bool CRF_Seal::Unlock(IRF_SealReader* reader, QWidget* anchor) {
  if (!reader) return false;
  CRF_SealStore* store = reader->GetSealStore();
  if (!store) return false;
  const bool token = kind == RF_SEAL_TOKEN;
  if (!token && !key_file_bytes.size) return false;

  const bool client = RF_SecurityIsClientMode();
  const bool own = !client || reader->GetUserIdentity() == qt_text(owner);
  const bool caching_allowed = own ? reader->GetCacheUserPass() : reader->GetCachePassForOthers();

  std::string password;
  bool opened = false;
  bool from_prompt = false;
  // Only client mode can forbid the cache; elsewhere it is consulted whatever the reader's setting
  // says. In client mode the setting depends on whether the seal's owner is the current user.
  if (!(client && !caching_allowed)) {
    password = token ? store->GetCachedPin(token_serial) : store->GetCachedPassword(name);
    // An empty cached PIN is not tried; an empty PKCS#12 password may be right.
    if (token) {
      opened = !password.empty() && LoginToken(password.c_str(), nullptr, true) == RF_LOGIN_OK;
    } else {
      // An unknown name yields an empty password, so a PKCS#12 file protected by an empty password
      // opens here without a prompt.
      opened = OpenPfx(password.c_str());
    }
    if (!opened) wipe(password);
  }

  IRF_PasswordSource* source = reader->GetPasswordSource();
  std::unique_ptr<IRF_PasswordSource> fallback;
  if (!source) {
    // The reader's own source is borrowed, while the dialog created here belongs to `fallback` and
    // ends with this call.
    fallback.reset(RF_CreateDialogPasswordSource(reader));
    source = fallback.get();
  }
  for (int attempt = 0; !opened && attempt < 3; ++attempt) {
    QString prompt = attempt == 0 ? tr("Please input your password") : tr("Please input your password again");
    if (token) {
      // The token's own counters decide before anything is tried.
      const CK_FLAGS flags = token_flags(*this);
      if (flags & CKF_USER_PIN_LOCKED) {
        source->ShowMessage(tr("The PIN of this key is locked. Ask the key's issuer to unlock it."));
        break;
      }
      if (flags & CKF_USER_PIN_FINAL_TRY) {
        prompt += QLatin1Char('\n') + tr("Last try: a wrong PIN now locks the key.");
      } else if (flags & CKF_USER_PIN_COUNT_LOW) {
        prompt += QLatin1Char('\n') + tr("A wrong PIN was entered before: few tries are left.");
      }
    }
    std::string entered;
    // A refused prompt ends the loop at once and does not count as an attempt to repeat.
    if (!source->AskPassword(prompt, anchor, &entered)) break;
    if (!token) {
      // An empty entry is tried for a PKCS#12 file. For a token it uses up one of the three
      // attempts without reaching the token.
      opened = OpenPfx(entered.c_str());
    } else if (!entered.empty()) {
      CK_RV rv = CKR_OK;
      const int32_t result = LoginToken(entered.c_str(), &rv, true);
      opened = result == RF_LOGIN_OK;
      // Only a wrong PIN leads to another prompt. Other errors show one message and stop. The
      // return code is tested before `result`, because the missing key and picture cases arrive
      // with CKR_OK.
      if (!opened && rv != CKR_PIN_INCORRECT) {
        QString message;
        if (rv == CKR_PIN_LOCKED) {
          message = tr("The PIN of this key is locked. Ask the key's issuer to unlock it.");
        } else if (rv == CKR_PIN_EXPIRED) {
          message = tr("The PIN of this key has expired. Change it with the key's own tool.");
        } else if (rv == CKR_PIN_LEN_RANGE) {
          message = tr("The PIN has the wrong length.");
        } else if (result == RF_LOGIN_NO_KEY) {
          message = tr("The key of this seal was not found on the token.");
        } else if (result == RF_LOGIN_NO_PICTURE) {
          message = tr("The seal picture was not found on the token.");
        } else {
          message = tr("The key could not be opened.");
        }
        source->ShowMessage(message);
        wipe(entered);
        break;
      }
    }
    if (opened) {
      password = std::move(entered);
      from_prompt = true;
    }
    wipe(entered);
  }
  if (!opened) return false;

  if (client && !caching_allowed) {
    store->SetCachedPassword(name, std::string());
  } else if (token) {
    store->SetCachedPin(token_serial, password);
  } else {
    store->SetCachedPassword(name, password);
  }
  // The host event carries the seal name and the entered password. It is sent only after a typed
  // entry, so an unlock from the cache stays silent.
  if (from_prompt)
    reader->SendHostEvent(QStringLiteral("certPassVerified"),
                          {qt_text(name), QString::fromUtf8(password.data(), static_cast<int>(password.size()))});
  wipe(password);
  return true;
}

// ---- Store ----------------------------------------------------------------------

CRF_SealStore::CRF_SealStore(IRF_SealReader* reader) : reader(reader) {}

// Clear asserts the GUI thread, so the store has to be destroyed there as well.
CRF_SealStore::~CRF_SealStore() {
  Clear();
  ClearPasswords();
}

// The lock is taken again by the two loaders and by Add, which works only because the mutex is
// recursive. Without a reader both sources are loaded.
void CRF_SealStore::Load() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int32_t sources = reader ? reader->GetSealSources() : (RF_SEAL_SOURCE_LOCAL | RF_SEAL_SOURCE_TOKEN);
  if (sources & RF_SEAL_SOURCE_TOKEN) LoadTokenSeals();
  if (sources & RF_SEAL_SOURCE_LOCAL) LoadLocalSeals();
}

// Walks modules, slots and certificates without logging in, and makes one seal per certificate.
// Names still present keep their seal object, along with any login or picture it holds. Without a
// provider it returns early and leaves the earlier token seals in place.
void CRF_SealStore::LoadTokenSeals() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CRF_SecurityProvider* provider = RF_PeekSecurityProvider();
  if (!provider) return;
  std::vector<vl_widestring> seen;
  for (CRF_Pkcs11Module* module : provider->GetModules()) {
    CK_FUNCTION_LIST_PTR functions = module->function_list;
    CK_ULONG count = 0;
    if (functions->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) continue;
    std::vector<CK_SLOT_ID> slot_list(count);
    if (functions->C_GetSlotList(CK_TRUE, slot_list.data(), &count) != CKR_OK) continue;
    // The number of slots can shrink between the two calls; the second count says how many entries
    // were filled.
    slot_list.resize(std::min<size_t>(count, slot_list.size()));
    for (CK_SLOT_ID slot : slot_list) {
      CK_TOKEN_INFO info{};
      if (functions->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
      const vl_widestring token_label = RF_Pkcs11FieldText(info.label, sizeof info.label);
      // Keeps the full fixed-size field with its blank padding. The seal name and the PIN cache
      // key are built from this form, so a trimmed serial would not match them.
      const vl_bytestring serial(
          vl_bytestring_view(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber));
      token_session session(functions, slot);
      if (!session.valid()) continue;

      CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
      CK_BBOOL on_token = CK_TRUE;
      CK_ATTRIBUTE search[] = {{CKA_CLASS, &cert_class, sizeof cert_class},
                               {CKA_TOKEN, &on_token, sizeof on_token}};
      std::vector<CRF_Seal*> added;
      if (functions->C_FindObjectsInit(session.get(), search, 2) == CKR_OK) {
        for (;;) {
          CK_OBJECT_HANDLE object = 0;
          CK_ULONG found = 0;
          if (functions->C_FindObjects(session.get(), &object, 1, &found) != CKR_OK || found == 0) break;
          vl_binary_buf der;
          // `continue` is enough here: the next C_FindObjects call returns the following object.
          if (!RF_Pkcs11ReadValue(functions, session.get(), object, CKA_VALUE, RF_PKCS11_MAX_VALUE, der)) continue;
          const unsigned char* cursor = der.data;
          X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size));
          if (!certificate) {
            ERR_clear_error();
            continue;
          }
          CRF_Certificate holder(certificate, true);
          const vl_widestring common_name = holder.GetCommonName();
          // A common name "Stamp" on a token labelled "KEY" gives "Stamp---KEY:" followed by the
          // serial, which keeps the same certificate name on two tokens apart.
          const QString seal_name = qt_text(common_name) + QStringLiteral("---") + qt_text(token_label) +
                                    QLatin1Char(':') + QString::fromLatin1(serial.c_str(), serial.get_length());
          const vl_widestring name = wide_text(seal_name);
          // Recorded before the duplicate check, as RemoveUnseen would otherwise delete a seal
          // that is still on its token.
          seen.push_back(name);
          if (seals_.count(key_of(name))) continue;
          auto* seal = new CRF_Seal(name, RF_SEAL_TOKEN);
          // token_functions later finds the module by this value, so it has to be the one
          // GetModule accepts.
          seal->module_key = module->GetManufacturerId();
          seal->slot = slot;
          seal->token_serial = serial;
          seal->key_id = RF_Pkcs11GetObjectId(functions, session.get(), object);
          seal->label = common_name;
          float x = 300, y = 300;
          vl_dib* mask = holder.GetSealMask(&x, &y);
          seal->certificate = certificate;
          // The certificate now belongs to the seal, whose destructor frees it; leaving `owned`
          // set would free it twice. The mask has to be read before this hand-over.
          holder.owned = 0;
          Add(seal);
          if (mask) seal->SetImage(mask, x, y);
          added.push_back(seal);
        }
        // A session allows one object search at a time, so this one is ended before the picture
        // lookups below.
        functions->C_FindObjectsFinal(session.get());
      }
      for (CRF_Seal* seal : added) {
        if (seal->GetImage()) continue;
        vl_binary_buf bytes;
        if (!RF_Pkcs11ReadDataObject(functions, session.get(), false, seal->label, bytes)) continue;
        float x = 300, y = 300;
        if (vl_dib* picture = RF_LoadPngBitmap(bytes.data, bytes.size, &x, &y)) seal->SetImage(picture, x, y);
      }
    }
  }
  // Drops the seals of tokens that were pulled out since the last load.
  RemoveUnseen(seen, true);
}

// A seal is a .cer file with a .pfx beside it, named after the certificate's common name. Pairs
// that cannot be used are skipped without stopping the load.
void CRF_SealStore::LoadLocalSeals() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const QString folder = RF_SecurityAppFolder() + QStringLiteral("/seals");
  QDir directory(folder);
  QFileInfoList files = directory.entryInfoList({QStringLiteral("*.cer")}, QDir::Files);
  // By name ignoring case; names equal but for case in their exact order.
  std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const int folded = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.fileName() < b.fileName();
  });
  std::vector<vl_widestring> seen;
  std::map<std::u16string, QString> first_file;
  for (const QFileInfo& file : files) {
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty()) continue;
    // The key is sought in the folder the link leads to, but under the listed name: a.cer linking
    // to b.cer in another folder looks for a.pfx in that folder.
    const QString key_path = QFileInfo(canonical).absolutePath() + QLatin1Char('/') + file.completeBaseName() +
                             QStringLiteral(".pfx");
    // Skipped before its name is recorded, so a seal loaded earlier goes away once its key file is
    // gone, unless another file gives the same name.
    if (!QFileInfo::exists(key_path)) continue;
    QFile cer(canonical);
    if (!cer.open(QIODevice::ReadOnly) || cer.size() > static_cast<qint64>(RF_PKCS11_MAX_VALUE)) continue;
    const QByteArray pem = cer.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    ERR_clear_error();
    if (!certificate) continue;
    CRF_Certificate holder(certificate, true);
    const vl_widestring name = holder.GetCommonName();
    if (name.is_empty()) continue;
    seen.push_back(name);
    auto first = first_file.find(key_of(name));
    if (first != first_file.end()) {
      // Two files of one common name: the first in listing order stays.
      RF_SecurityWriteLog(0, QStringLiteral("Seal file %1 ignored: %2 already names seal \"%3\"")
                                 .arg(canonical, first->second, qt_text(name)));
      continue;
    }
    first_file[key_of(name)] = canonical;
    // A seal already in the store is kept with its opened key, so a .pfx changed on disk is not
    // read again while the seal stays.
    if (seals_.count(key_of(name))) continue;
    QFile pfx(key_path);
    if (!pfx.open(QIODevice::ReadOnly) || pfx.size() > static_cast<qint64>(RF_PKCS11_MAX_VALUE)) continue;
    QByteArray key_bytes = pfx.readAll();
    auto* seal = new CRF_Seal(name, RF_SEAL_LOCAL);
    seal->key_file_bytes.append_bytes(key_bytes.constData(), static_cast<uint32_t>(key_bytes.size()));
    // The seal has its own copy, so the file's key bytes are overwritten here before the array is
    // freed.
    OPENSSL_cleanse(key_bytes.data(), static_cast<size_t>(key_bytes.size()));
    float x = 300, y = 300;
    vl_dib* mask = holder.GetSealMask(&x, &y);
    seal->certificate = certificate;
    holder.owned = 0;
    if (mask) seal->SetImage(mask, x, y);
    Add(seal);
  }
  RemoveUnseen(seen, false);
}

// The names are copied out first because Remove erases from names_, which would break a loop still
// running over it. The caller holds the lock.
void CRF_SealStore::RemoveUnseen(const std::vector<vl_widestring>& seen, bool token_kind) {
  std::vector<vl_widestring> gone;
  for (const vl_widestring& name : names_) {
    CRF_Seal* seal = seals_[key_of(name)];
    // Host-delivered seals stay until the store is cleared: they cannot be
    // reloaded from anywhere.
    const bool in_scope = token_kind ? seal->kind == RF_SEAL_TOKEN : seal->kind == RF_SEAL_LOCAL;
    if (in_scope && std::find(seen.begin(), seen.end(), name) == seen.end()) gone.push_back(name);
  }
  for (const vl_widestring& name : gone) Remove(name);
}

namespace {

// The store changes on the GUI thread only (loader threads hand their seals
// over); readers on other threads go through WithSeals.
void AssertGuiThread() {
  // Checked in debug builds only, and skipped when no application object exists.
  const QCoreApplication* app = QCoreApplication::instance();
  Q_ASSERT_X(!app || QThread::currentThread() == app->thread(), "CRF_SealStore",
             "the seal store is changed off the GUI thread");
  (void)app;
}

}  // namespace

// Takes ownership of the seal. One with the same name is deleted and its place in names_ is
// reused, so the listing order stays; adding the same object again is harmless. Every name in
// names_ has an entry in seals_.
void CRF_SealStore::Add(CRF_Seal* seal) {
  if (!seal) return;
  AssertGuiThread();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++generation_;
  auto found = seals_.find(key_of(seal->name));
  if (found != seals_.end()) {
    if (found->second != seal) delete found->second;
    found->second = seal;
    return;
  }
  names_.push_back(seal->name);
  seals_[key_of(seal->name)] = seal;
}

// `name` must not refer to an element of names_, as it is read again after the erase. The
// generation advances even if no such seal exists.
void CRF_SealStore::Remove(const vl_widestring& name) {
  if (name.is_empty()) return;
  AssertGuiThread();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++generation_;
  auto at = std::find(names_.begin(), names_.end(), name);
  if (at != names_.end()) names_.erase(at);
  auto found = seals_.find(key_of(name));
  if (found != seals_.end()) {
    delete found->second;
    seals_.erase(found);
  }
}

// Deletes all seals, host-delivered ones included, but leaves cached passwords and PINs alone.
void CRF_SealStore::Clear() {
  AssertGuiThread();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++generation_;
  names_.clear();
  for (auto& [name, seal] : seals_) delete seal;
  seals_.clear();
}

std::vector<vl_widestring> CRF_SealStore::GetNames() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return names_;
}

// The lock ends with the call, so the pointer holds only until the store deletes that seal;
// threads other than the GUI thread use WithSeals.
CRF_Seal* CRF_SealStore::Find(const vl_widestring& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = seals_.find(key_of(name));
  return found == seals_.end() ? nullptr : found->second;
}

// The callback runs under the lock, so no seal can be deleted meanwhile, and the pointers must not
// be kept after it returns. The list follows names_, with null for a name without a seal. Calling
// the store's other readers from inside works because the mutex is recursive.
void CRF_SealStore::WithSeals(const std::function<void(const std::vector<CRF_Seal*>&)>& reader_function) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<CRF_Seal*> list;
  list.reserve(names_.size());
  for (const vl_widestring& name : names_) {
    auto found = seals_.find(key_of(name));
    list.push_back(found == seals_.end() ? nullptr : found->second);
  }
  reader_function(list);
}

std::string CRF_SealStore::GetCachedPassword(const vl_widestring& name) {
  if (name.is_empty()) return std::string();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Looking up an unknown name creates an empty entry, which GetPasswordEntryCount counts from
  // then on.
  return seal_passwords_[key_of(name)];
}

void CRF_SealStore::SetCachedPassword(const vl_widestring& name, const std::string& password) {
  if (name.is_empty()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string& slot = seal_passwords_[key_of(name)];
  // Overwritten before the assignment, which could otherwise move to a new buffer and leave the
  // old password in freed memory.
  wipe(slot);
  slot = password;
}

// Keyed by token, not by seal, so all seals on one token share a PIN. Unlike GetCachedPassword, an
// unknown serial adds no entry.
std::string CRF_SealStore::GetCachedPin(const vl_bytestring& token_serial) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = token_passwords_.find(std::string(token_serial.c_str(), static_cast<size_t>(token_serial.get_length())));
  return found == token_passwords_.end() ? std::string() : found->second;
}

void CRF_SealStore::SetCachedPin(const vl_bytestring& token_serial, const std::string& pin) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string& slot =
      token_passwords_[std::string(token_serial.c_str(), static_cast<size_t>(token_serial.get_length()))];
  wipe(slot);
  slot = pin;
}

// Empties the secrets but keeps the map entries, so GetPasswordEntryCount does not change.
void CRF_SealStore::ClearPasswords() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& [serial, pin] : token_passwords_) wipe(pin);
  for (auto& [name, password] : seal_passwords_) wipe(password);
}

size_t CRF_SealStore::GetPasswordEntryCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return token_passwords_.size() + seal_passwords_.size();
}
