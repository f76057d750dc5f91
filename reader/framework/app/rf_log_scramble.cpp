/*
 * Turns log text into Base64 over RC4 and back, under one process-wide key. The key is set first
 * and copied under its mutex by both directions, so the cipher itself runs without the lock. While
 * the key is empty, both directions give empty results.
 */
#include "reader/framework/app/rf_log_scramble.h"

#include <QMutex>
#include <QMutexLocker>

#include "engine/base/rf_cipher.h"
#include "engine/base/rf_codec.h"

namespace {

constexpr int kKeyLength = 32;

QMutex& KeyMutex() {
  static QMutex mutex;
  return mutex;
}

QByteArray& Key() {
  static QByteArray key;
  return key;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool RF_SetLogScrambleKey(const QByteArray& key) {
  // An empty key skips both checks and is stored, which switches scrambling off. A wrong length or
  // a non-hex character returns before the lock, leaving the earlier key.
  if (!key.isEmpty()) {
    if (key.size() != kKeyLength) return false;
    for (char c : key)
      if (!IsHexDigit(c)) return false;
  }
  QMutexLocker locker(&KeyMutex());
  Key() = key;
  return true;
}

QString RF_ScrambleForLog(const QString& text) {
  if (text.isEmpty()) return QString();
  QByteArray key;
  {
    QMutexLocker locker(&KeyMutex());
    key = Key();
  }
  // The RC4 of an empty key leaves the bytes as they are: no key, no text.
  if (key.isEmpty()) return QString();
  QByteArray bytes = text.toUtf8();
  // RC4 works in place and is its own inverse, so the reverse function makes the same call after
  // decoding.
  RF_Rc4Crypt(bytes.data(), static_cast<size_t>(bytes.size()), key.constData(), static_cast<size_t>(key.size()));
  QByteArray encoded(static_cast<int>(RF_Base64EncodedSize(static_cast<size_t>(bytes.size()))), '\0');
  const size_t written = RF_Base64Encode(bytes.constData(), static_cast<size_t>(bytes.size()), encoded.data());
  encoded.truncate(static_cast<int>(written));
  return QString::fromLatin1(encoded);
}

QByteArray RF_UnscrambleFromLog(const QString& scrambled) {
  if (scrambled.isEmpty()) return QByteArray();
  QByteArray key;
  {
    QMutexLocker locker(&KeyMutex());
    key = Key();
  }
  if (key.isEmpty()) return QByteArray();
  const QByteArray text = scrambled.toLatin1();
  QByteArray bytes(static_cast<int>(RF_Base64DecodedMaxSize(static_cast<size_t>(text.size()))), '\0');
  const size_t decoded = RF_Base64Decode(text.constData(), static_cast<size_t>(text.size()), bytes.data());
  // The buffer was sized for the largest possible result; cutting it to the decoded count keeps
  // its zero padding out of the RC4 pass.
  bytes.truncate(static_cast<int>(decoded));
  RF_Rc4Crypt(bytes.data(), static_cast<size_t>(bytes.size()), key.constData(), static_cast<size_t>(key.size()));
  return bytes;
}
