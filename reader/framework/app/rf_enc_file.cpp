/*
 * Wraps a whole buffer as a 16-byte header followed by DES-CBC output, and unwraps it again. The
 * key sits in one process-wide record behind a mutex; both directions copy it out under the lock
 * and run the cipher without holding it. The initialisation vector is handed on to the cipher when
 * the key is set, so the settings call has to come before either direction is used.
 */
#include "reader/framework/app/rf_enc_file.h"

#include <QMutex>
#include <QMutexLocker>
#include <cstring>

#include "engine/base/rf_cipher.h"
#include "engine/base/rf_codec.h"
#include "reader/framework/app/rf_log.h"

namespace {

constexpr int kHeaderSize = 16;
constexpr char kMarker[8] = {'m', 'w', '.', 'e', 'n', 'c', '\0', '\0'};
constexpr int kDesCbc = 2;

// The flag tells a missing key from one whose bytes are all zero.
struct CipherSettings {
  bool set = false;
  uint8_t key[8] = {};
};

QMutex& SettingsMutex() {
  static QMutex mutex;
  return mutex;
}

CipherSettings& Settings() {
  static CipherSettings settings;
  return settings;
}

// Hands out a copy, so a settings change on another thread cannot alter the key halfway through a
// long cipher run.
bool CurrentKey(uint8_t key[8]) {
  QMutexLocker locker(&SettingsMutex());
  if (!Settings().set) return false;
  std::memcpy(key, Settings().key, 8);
  return true;
}

uint32_t ReadBigEndian(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// The cipher's output behind `prefix` bytes of room, in one buffer (no copy of
// the whole file afterwards).
QByteArray RunDes(const char* data, size_t length, const uint8_t key[8], bool encrypt, int prefix) {
  const size_t size = RF_DesOutputSize(length, kDesCbc);
  // Keeps size + prefix within int: with a prefix of 16 the largest accepted size is 2147483631.
  if (size == 0 || size > static_cast<size_t>(INT32_MAX - prefix)) return QByteArray();
  QByteArray out(static_cast<int>(size) + prefix, Qt::Uninitialized);
  char* target = out.data() + prefix;
  const size_t written = encrypt ? RF_DesEncrypt(data, length, key, 8, kDesCbc, target)
                                 : RF_DesDecrypt(data, length, key, 8, kDesCbc, target);
  if (written == 0) return QByteArray();
  // The buffer starts uninitialised, so whatever the cipher did not fill must be cut off here.
  out.truncate(static_cast<int>(written) + prefix);
  return out;
}

}  // namespace

bool RF_SetEncFileCipher(const QByteArray& keyText, const QByteArray& iv) {
  if (keyText.isEmpty() || iv.size() != 8) return false;
  uint8_t decoded[16] = {};
  // Tested before decoding, because the decoder is not told how large its target is. A
  // 12-character text decodes to at most 9 bytes, of which the first 8 become the key.
  if (RF_Base64DecodedMaxSize(static_cast<size_t>(keyText.size())) > sizeof(decoded)) return false;
  const size_t length = RF_Base64Decode(keyText.constData(), static_cast<size_t>(keyText.size()), decoded);
  if (length == 0) return false;
  QMutexLocker locker(&SettingsMutex());
  CipherSettings& settings = Settings();
  std::memset(settings.key, 0, sizeof(settings.key));
  std::memcpy(settings.key, decoded, length < 8 ? length : 8);  // missing bytes stay zero
  settings.set = true;
  // Still under the lock, so two concurrent callers cannot leave the key of one with the vector of
  // the other.
  RF_DesSetIv(reinterpret_cast<const uint8_t*>(iv.constData()));
  return true;
}

void RF_ClearEncFileCipher() {
  QMutexLocker locker(&SettingsMutex());
  Settings() = CipherSettings();
}

QByteArray RF_EncryptEncFile(const QByteArray& plain) {
  if (plain.isEmpty()) return QByteArray();
  uint8_t key[8];
  if (!CurrentKey(key)) {
    RF_WriteLog(RF_LOG_MAIN, "%s", "RF_EncryptEncFile: the protected-file cipher is not configured");
    return QByteArray();
  }
  QByteArray out = RunDes(plain.constData(), static_cast<size_t>(plain.size()), key, true, kHeaderSize);
  if (out.isEmpty()) return QByteArray();
  std::memcpy(out.data(), kMarker, 8);
  // The length is explicit because the literal holds NUL bytes, at which a string copy would stop.
  std::memcpy(out.data() + 8, "\x00\x00\x00\x01\x00\x00\x00\x00", 8);
  return out;
}

QByteArray RF_DecryptEncFile(const QByteArray& file) {
  if (file.size() < kHeaderSize) return QByteArray();
  if (std::memcmp(file.constData(), kMarker, 8) != 0) return QByteArray();
  const uint32_t first = ReadBigEndian(file.constData() + 8);
  const uint32_t second = ReadBigEndian(file.constData() + 12);
  if (first != 1 && second != 0) return QByteArray();
  uint8_t key[8];
  if (!CurrentKey(key)) {
    RF_WriteLog(RF_LOG_MAIN, "%s", "RF_DecryptEncFile: the protected-file cipher is not configured");
    return QByteArray();
  }
  // The header stores no plain length, so the padding cannot be removed here: 10 bytes that were
  // encrypted come back as 16.
  return RunDes(file.constData() + kHeaderSize, static_cast<size_t>(file.size() - kHeaderSize), key, false, 0);
}
