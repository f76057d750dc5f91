// Seals (a certificate, the means to use its key, and the signer's seal
// picture) and the reader's seal store: token seals, local seal files
// (".cer" + ".pfx" in the program's "/seals" folder) and seals the host
// delivered, with the password and PIN caches that unlocking keeps.
//
// The store has one mutex. Every change (Load, Add, Remove, Clear) takes it,
// and another thread (the fingerprint monitor) reads the seals only inside
// WithSeals, so it never sees a half-changed list.
//
// Passwords live only in memory: values are wiped (OPENSSL_cleanse) when
// replaced, cleared or freed, and never logged.
#pragma once

#include <atomic>

#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class QWidget;
class vl_dib;
class CRF_SealStore;

enum : int32_t { RF_SEAL_LOCAL = 0, RF_SEAL_DELIVERED = 1, RF_SEAL_TOKEN = 2 };
enum : int32_t { RF_SEAL_SOURCE_LOCAL = 1, RF_SEAL_SOURCE_TOKEN = 4 };

// Where unlocking asks for passwords and shows its refusals. The reader's
// default shows the input dialog or the signature pop-up; tests pass a fake.
class IRF_PasswordSource {
 public:
  virtual ~IRF_PasswordSource() = default;
  // Asks with `prompt` (anchored at `anchor` when given); false when cancelled.
  virtual bool AskPassword(const QString& prompt, QWidget* anchor, std::string* password) = 0;
  // A refusal the user must see ("Prompt" warning box).
  virtual void ShowMessage(const QString& text) = 0;
};

// What the seal store and unlocking need of the reader.
class IRF_SealReader {
 public:
  virtual ~IRF_SealReader() = default;
  // Bit 1 local seal files, bit 4 token seals (a new reader has 7).
  virtual int32_t GetSealSources() const = 0;
  virtual QString GetUserIdentity() const = 0;
  virtual bool GetCacheUserPass() const = 0;
  virtual bool GetCachePassForOthers() const = 0;
  // Native id of the hosting control's window; 0 outside a control.
  virtual quintptr GetHostWindowId() const = 0;
  virtual QWidget* GetMainWidget() const = 0;
  virtual void SendHostEvent(const QString& name, const QStringList& arguments) = 0;
  virtual CRF_SealStore* GetSealStore() = 0;
  // Null: the default dialogs.
  virtual IRF_PasswordSource* GetPasswordSource() = 0;
};

// Login results of CRF_Seal::LoginToken.
enum : int32_t {
  RF_LOGIN_OK = 0,
  RF_LOGIN_REFUSED = -1,
  RF_LOGIN_NO_KEY = -2,
  RF_LOGIN_NO_PICTURE = -3,
};

class CRF_Seal {
 public:
  CRF_Seal(const vl_widestring& name, int32_t kind);
  ~CRF_Seal();
  CRF_Seal(const CRF_Seal&) = delete;
  CRF_Seal& operator=(const CRF_Seal&) = delete;

  // The picture; loaded from `image_path` on first use when set. Null when none.
  vl_dib* GetImage();
  // Replaces the picture (takes ownership; null clears it).
  void SetImage(vl_dib* picture, float dpi_x, float dpi_y);

  // PKCS#12 key file bytes opened with a UTF-8 password; on success the key,
  // certificate and CA list are replaced.
  bool OpenPfx(const char* password);
  // Logs in to the seal's token with `pin` and finds the key; `rv` gets
  // C_Login's result (CKR_ARGUMENTS_BAD for an empty PIN, which is never sent).
  // With `keep`, a successful login stays: its session is held (see
  // ReleaseTokenLogin) instead of logging out.
  int32_t LoginToken(const char* pin, CK_RV* rv = nullptr, bool keep = false);
  bool VerifyPassword(const std::string& password);
  // Opens the key with a cached or prompted password (see the implementation
  // for the caching rules); true when opened. A token's login that proved
  // the PIN is held for the signing that follows, so one signing logs in
  // once; the signing (or whoever unlocked without signing) releases it.
  bool Unlock(IRF_SealReader* reader, QWidget* anchor);
  // True while a token login made by Unlock is held.
  bool HoldsTokenLogin() const { return held_session_ != 0; }
  // Logs the held login out and closes its session; nothing when none is held.
  void ReleaseTokenLogin();

  vl_widestring name;
  vl_widestring label;
  int32_t kind = RF_SEAL_LOCAL;
  vl_dib* image = nullptr;
  float dpi_x = 300.0f;
  float dpi_y = 300.0f;
  vl_widestring owner;
  vl_widestring module_key;
  CK_SLOT_ID slot = 0;
  vl_bytestring token_serial;
  vl_bytestring key_id;
  vl_binary_buf key_file_bytes;
  vl_widestring image_path;
  X509* certificate = nullptr;
  EVP_PKEY* private_key = nullptr;
  STACK_OF(X509)* ca_certificates = nullptr;
  std::string fingerprint_password;
  std::vector<std::string> fingerprint_templates;

 private:
  CK_FUNCTION_LIST_PTR held_functions_ = nullptr;
  CK_SESSION_HANDLE held_session_ = 0;
};

class CRF_SealStore {
 public:
  explicit CRF_SealStore(IRF_SealReader* reader);
  ~CRF_SealStore();
  CRF_SealStore(const CRF_SealStore&) = delete;
  CRF_SealStore& operator=(const CRF_SealStore&) = delete;

  void Load();
  void LoadTokenSeals();
  void LoadLocalSeals();
  // Takes ownership; a seal stored under the same name is destroyed.
  void Add(CRF_Seal* seal);
  void Remove(const vl_widestring& name);
  void Clear();

  // Seal names in the order they were added / a seal by name (GUI thread).
  std::vector<vl_widestring> GetNames() const;
  CRF_Seal* Find(const vl_widestring& name) const;
  // Runs `reader` under the store's mutex with the seals in name order.
  void WithSeals(const std::function<void(const std::vector<CRF_Seal*>&)>& reader) const;
  // Changes with every addition, removal and clearing (any thread), so that
  // readers of copies know when to take them again.
  uint64_t GetGeneration() const { return generation_.load(); }

  // Seal password of a name; a missing entry is created empty.
  std::string GetCachedPassword(const vl_widestring& name);
  void SetCachedPassword(const vl_widestring& name, const std::string& password);
  // Token PIN of a token serial ("" when none).
  std::string GetCachedPin(const vl_bytestring& token_serial);
  void SetCachedPin(const vl_bytestring& token_serial, const std::string& pin);
  // Empties every cached value of both caches (entries stay, wiped).
  void ClearPasswords();
  size_t GetPasswordEntryCount() const;

  IRF_SealReader* reader = nullptr;
  // Set when the store owns its reader binding (the reader hooks make one).
  std::unique_ptr<IRF_SealReader> owned_reader;

 private:
  void RemoveUnseen(const std::vector<vl_widestring>& seen, bool token_kind);

  mutable std::recursive_mutex mutex_;
  std::atomic<uint64_t> generation_{0};
  std::vector<vl_widestring> names_;
  std::map<std::u16string, CRF_Seal*> seals_;
  std::map<std::string, std::string> token_passwords_;
  std::map<std::u16string, std::string> seal_passwords_;
};

// A 0x220 bitmap from PNG bytes through the engine's PNG decoder, and its
// resolution (dots per metre / 39.37008, 300 when none). Null for empty data,
// data that is not PNG, or a picture past the seal-picture bound.
vl_dib* RF_LoadPngBitmap(const uint8_t* data, size_t size, float* dpi_x, float* dpi_y);

// Geometry of the prompts: the input dialog's fixed size (218 x 128 logical
// pixels scaled by dpi / 96 and the UI scale, rounded), and the signature
// pop-up's top-left corner: at the anchor's lower left, moved left so that it
// ends 8 pixels before the main widget's right edge when it would end closer.
QSize RF_PasswordDialogSize(double logical_dpi, float scale_x, float scale_y);
QPoint RF_PlaceSignatureMenu(const QPoint& anchor_bottom_left, const QSize& popup, int main_widget_right);
// The pop-up's top-left corner moved as little as needed for the whole
// pop-up to lie inside `area` (the available part of the anchor's screen):
// an anchor at the foot of a maximised window puts it above the screen's
// bottom, not below it.
QPoint RF_KeepPopupOnScreen(const QPoint& top_left, const QSize& popup, const QRect& area);
// The default prompts (input dialog, signature pop-up, "Prompt" warning box).
IRF_PasswordSource* RF_CreateDialogPasswordSource(IRF_SealReader* reader);

