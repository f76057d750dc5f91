/*
 * Reads an update description, maps its listed paths to local ones, and checks and writes the
 * files it names. A caller parses the XML first, then resolves each record's path and checks the
 * form of its digests; downloaded bytes are matched against the record before they are written.
 * Bytes in memory and files on disk both go through DigestPair and DigestsMatch, so the same rules
 * hold for both. The signature check stands apart and works on the raw description bytes.
 */
#include "app/browser/update/zor_update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "reader/framework/app/rf_environment.h"

// The shorter list is padded with empty parts, which fail the number conversion and so count 0:
// "2.1" equals "2.1.0", and "1.10" is above "1.9" because 10 > 9. A part such as "3b" counts 0 as
// a whole, not 3.
int CompareVersionText(const QString& a, const QString& b) {
  QStringList left = a.split(QLatin1Char('.'));
  QStringList right = b.split(QLatin1Char('.'));
  while (left.size() < right.size()) left.append(QString());
  while (right.size() < left.size()) right.append(QString());
  for (int i = 0; i < left.size(); ++i) {
    bool ok = false;
    qlonglong x = left[i].toLongLong(&ok);
    if (!ok) x = 0;
    qlonglong y = right[i].toLongLong(&ok);
    if (!ok) y = 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

namespace {

// The concatenated text of the element the reader stands on.
QString ElementText(QXmlStreamReader& xml) {
  QString text;
  // Starts at 1 for the element already open. Text of nested elements is included, and the loop
  // ends on the matching end tag, where the caller's next readNextStartElement goes on with the
  // siblings; a parse error ends it through atEnd.
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) ++depth;
    if (xml.isEndElement()) --depth;
    if (xml.isCharacters()) text += xml.text();
  }
  return text;
}

void SkipElement(QXmlStreamReader& xml) { xml.skipCurrentElement(); }

}  // namespace

bool UpdateDescription::Parse(const QByteArray& bytes) {
  m_appVersion.clear();
  m_files.clear();
  QXmlStreamReader xml(bytes);
  if (!xml.readNextStartElement()) return false;  // no root
  bool sawApp = false, sawFiles = false;
  while (xml.readNextStartElement()) {
    // Only the first "app" and the first "files" count; later ones fall through to SkipElement.
    if (!sawApp && xml.name() == QLatin1String("app")) {
      sawApp = true;
      bool sawVersion = false;
      while (xml.readNextStartElement()) {
        if (!sawVersion && xml.name() == QLatin1String("version")) {
          sawVersion = true;
          m_appVersion = ElementText(xml).trimmed();
        } else {
          SkipElement(xml);
        }
      }
    } else if (!sawFiles && xml.name() == QLatin1String("files")) {
      sawFiles = true;
      while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("file")) {
          // Attributes are read before SkipElement below moves the reader off the start tag.
          const QXmlStreamAttributes attributes = xml.attributes();
          UpdateFileRecord record;
          record.path = attributes.value(QLatin1String("path")).toString();
          record.version = attributes.value(QLatin1String("version")).toString();
          record.size = attributes.value(QLatin1String("size")).toLongLong();
          record.md5 = attributes.value(QLatin1String("md5")).toString();
          record.sha256 = attributes.value(QLatin1String("sha256")).toString();
          m_files.append(record);
        }
        SkipElement(xml);
      }
    } else {
      SkipElement(xml);
    }
  }
  // The loops end in the same way at a closing tag and at a parse error, so only this test tells
  // them apart; records gathered before the error are dropped.
  if (xml.hasError()) {
    m_appVersion.clear();
    m_files.clear();
    return false;
  }
  return true;
}

QString ResolveUpdatePath(const QString& updateFolder, const QString& path, QString* reason) {
  auto refuse = [&](const QString& why) {
    if (reason) *reason = why;
    return QString();
  };
  if (path.isEmpty()) return refuse(QStringLiteral("empty path"));
  if (path.startsWith(QLatin1Char('/'))) return refuse(QStringLiteral("absolute path"));
  if (path.contains(QLatin1Char('\\'))) return refuse(QStringLiteral("backslash in path"));
  if (path.contains(QLatin1Char(':'))) return refuse(QStringLiteral("drive or colon in path"));
  // Splitting also catches a doubled or trailing slash: "lib//a" and "lib/" both give an empty
  // part.
  for (const QString& part : path.split(QLatin1Char('/'))) {
    if (part.isEmpty()) return refuse(QStringLiteral("empty part in path"));
    if (part == QLatin1String("..") || part == QLatin1String(".")) return refuse(QStringLiteral("relative part in path"));
  }
  const QString root = QDir::cleanPath(updateFolder);
  const QString local = QDir::cleanPath(root + QLatin1Char('/') + path);
  // The slash belongs to the comparison: without it "/x/update2" would pass as lying below
  // "/x/update".
  if (!local.startsWith(root + QLatin1Char('/'))) return refuse(QStringLiteral("path leaves the update folder"));
  return local;
}

bool UpdateRecordDigestsWellFormed(const UpdateFileRecord& record, QString* reason) {
  static const QRegularExpression sha(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
  if (record.sha256.isEmpty()) {
    if (reason) *reason = QStringLiteral("no sha256");
    return false;
  }
  if (!sha.match(record.sha256).hasMatch()) {
    if (reason) *reason = QStringLiteral("malformed sha256");
    return false;
  }
  if (!record.md5.isEmpty() && !md5.match(record.md5).hasMatch()) {
    if (reason) *reason = QStringLiteral("malformed md5");
    return false;
  }
  return true;
}

namespace {

struct DigestPair {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  // Stays false once a step has failed, so callers need not test each Update; Final reports it.
  bool ok = false;
  DigestPair() {
    // Both digests must start: if MD5 cannot be set up, nothing matches, even a record that lists
    // no MD5.
    ok = sha && md5 && EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) == 1 &&
         EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) == 1;
  }
  void Update(const char* data, size_t size) {
    ok = ok && EVP_DigestUpdate(sha.get(), data, size) == 1 && EVP_DigestUpdate(md5.get(), data, size) == 1;
  }
  bool Final(QString& shaHex, QString& md5Hex) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Call once, after the last Update. The SHA-256 gives 32 bytes, so 64 hex digits, and the MD5
    // 16 bytes, so 32. shaHex may be set even when the result is false.
    if (!ok || EVP_DigestFinal_ex(sha.get(), out, &length) != 1) return false;
    shaHex = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(out), int(length)).toHex());
    if (EVP_DigestFinal_ex(md5.get(), out, &length) != 1) return false;
    md5Hex = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(out), int(length)).toHex());
    return true;
  }
};

bool DigestsMatch(const UpdateFileRecord& record, const QString& sha256, const QString& md5) {
  // Keeps a record without a usable SHA-256 from matching, whatever its MD5 says.
  if (!UpdateRecordDigestsWellFormed(record)) return false;
  if (sha256.compare(record.sha256, Qt::CaseInsensitive) != 0) return false;
  return record.md5.isEmpty() || md5.compare(record.md5, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool UpdateBytesMatch(const UpdateFileRecord& record, const QByteArray& bytes) {
  DigestPair digests;
  digests.Update(bytes.constData(), static_cast<size_t>(bytes.size()));
  QString sha, md5;
  return digests.Final(sha, md5) && DigestsMatch(record, sha, md5);
}

bool UpdateFileDigests(const QString& path, QString& sha256, QString& md5) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  DigestPair digests;
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(block.data(), block.size());
    // A read error must not pass for the end of the file, or the digests of the first part would
    // be returned as those of the whole.
    if (n < 0) return false;
    if (n == 0) break;
    digests.Update(block.constData(), static_cast<size_t>(n));
  }
  return digests.Final(sha256, md5);
}

bool UpdateFileMatches(const UpdateFileRecord& record, const QString& path) {
  QString sha, md5;
  return UpdateFileDigests(path, sha, md5) && DigestsMatch(record, sha, md5);
}

bool WriteUpdateFile(const QString& path, const QByteArray& bytes, const QString& stamp) {
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  // A rename puts the new file in place: a link at the name is replaced,
  // never followed to write its target.
  if (!RF_WriteFileAtomically(path, bytes)) return false;
  if (!stamp.isEmpty()) {
    // An unreadable stamp or a failed time change leaves the result true: the contents are already
    // in place.
    const QDateTime time = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss"));
    if (time.isValid()) {
      QFile file(path);
      // ReadWrite, because opening with WriteOnly alone would truncate the file just written.
      if (file.open(QIODevice::ReadWrite)) file.setFileTime(time, QFileDevice::FileModificationTime);
    }
  }
  return true;
}

bool VerifyUpdateSignature(const QByteArray& description, const QByteArray& signature, const QByteArray& publicKeyPem) {
  // No key means false here, not "unchecked": a caller that runs without a key must skip the call,
  // as ZORUpdateFlow does.
  if (signature.isEmpty() || publicKeyPem.isEmpty()) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), publicKeyPem.size()),
                                                BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // A mismatch gives 0 and an error can give a negative value, so only 1 counts as valid.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          static_cast<size_t>(signature.size()),
                          reinterpret_cast<const unsigned char*>(description.constData()),
                          static_cast<size_t>(description.size())) == 1;
}

QByteArray ConfiguredUpdatePublicKey() {
  const QString path = QStringLiteral(VL_UPDATE_PUBLIC_KEY);
  if (path.isEmpty()) return QByteArray();
  QFile file(path);
  // A key that is configured but unreadable must not turn the check off:
  // a non-empty text that is no key makes every signature fail.
  if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("unreadable key");
  return file.readAll();
}
