/*
 * Turns a short text into a self-contained encrypted string and back, with one key file on disk as
 * the only state both directions share. The key is read from that file on every call and nothing
 * is cached in memory. Protecting may create the key; unprotecting only reads it, so a lost key
 * shows up as an empty result. The form check needs no key at all.
 */
#include "reader/framework/app/rf_secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <memory>

#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"

namespace {

constexpr int kKeySize = 32;
// Twelve bytes is GCM's default nonce length in OpenSSL, so neither direction sets a length.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using SecretKey = std::array<unsigned char, 32>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Reads the key when the file is a regular file of ours, not open to others.
bool ReadKey(SecretKey& key) {
  const QByteArray path = QFile::encodeName(RF_GetSecretKeyPath());
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // The checks run on the open descriptor, so the file examined is the file read. The mask accepts
  // mode 0600 and rejects 0640.
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0 && info.st_size == kKeySize;
  if (ok) ok = ::read(fd, key.data(), key.size()) == kKeySize;
  ::close(fd);
  if (!ok) OPENSSL_cleanse(key.data(), key.size());
  return ok;
}

bool MakeKey(SecretKey& key) {
  const QString folder = RF_GetAppDataDir();
  if (folder.isEmpty() || !RF_MakePrivatePath(folder)) return false;
  if (RAND_bytes(key.data(), kKeySize) != 1) return false;
  const QByteArray path = QFile::encodeName(RF_GetSecretKeyPath());
  // O_EXCL lets only one of two racing processes create the key; the other fails here instead of
  // overwriting it.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, key.data(), key.size()) == kKeySize && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // A partial file left behind would fail ReadKey's size check and, because it exists, stop
  // RF_ProtectText from making a new key.
  if (!ok) ::unlink(path.constData());
  return ok;
}

}  // namespace

QString RF_GetSecretKeyPath() { return RF_GetAppDataDir() + QStringLiteral("/secret.key"); }

QString RF_ProtectText(const QString& plain) {
  if (plain.isEmpty()) return QString();
  SecretKey key{};
  // ReadKey fails alike for a missing and a rejected file, so the path is examined again. exists()
  // follows links and reports a dangling one as absent, hence the isSymLink test.
  if (!ReadKey(key)) {
    // Only a missing key is made anew; a foreign or open one is never replaced.
    if (QFileInfo::exists(RF_GetSecretKeyPath()) || QFileInfo(RF_GetSecretKeyPath()).isSymLink() || !MakeKey(key)) {
      RF_WriteLog(RF_LOG_CONFIG, "%s", "RF_ProtectText: no usable key file");
      return QString();
    }
  }
  const QByteArray bytes = plain.toUtf8();
  // GCM ciphertext is as long as its plaintext: 8 bytes of text give 12 + 8 + 16 = 36, with the
  // tag at offset 20.
  QByteArray out(kNonceSize + bytes.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  auto* cipher = nonce + kNonceSize;
  // A nonce must not repeat under the same key, so each call draws a new one.
  if (RAND_bytes(nonce, kNonceSize) != 1) return QString();
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  int final = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                 key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &length, reinterpret_cast<const unsigned char*>(bytes.constData()),
                        bytes.size()) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + length, &final) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + bytes.size()) != 1)
    return QString();
  OPENSSL_cleanse(key.data(), key.size());
  return QString::fromLatin1(out.toBase64());
}

bool RF_IsProtectedForm(const QString& stored) {
  for (QChar c : stored)
    if (c.unicode() > 0x7F) return false;
  const auto decoded = QByteArray::fromBase64Encoding(
      stored.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // 28 decoded bytes would mean an empty plaintext, which is never protected, so 29 is the
  // minimum.
  return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
         decoded.decoded.size() > kNonceSize + kTagSize;
}

QString RF_UnprotectText(const QString& stored) {
  if (stored.isEmpty()) return QString();
  const QByteArray data = QByteArray::fromBase64(stored.toLatin1());
  // Keeps cipherSize from going negative.
  if (data.size() < kNonceSize + kTagSize) return QString();
  SecretKey key{};
  if (!ReadKey(key)) return QString();
  const int cipherSize = data.size() - kNonceSize - kTagSize;
  const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
  const auto* cipher = nonce + kNonceSize;
  QByteArray plain(cipherSize, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  int final = 0;
  QByteArray tag = data.right(kTagSize);
  // DecryptUpdate fills plain before anything is verified; DecryptFinal checks the tag, so plain
  // must not be used unless ok is true.
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                         nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, cipher, cipherSize) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &final) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return QString();
  return QString::fromUtf8(plain);
}
