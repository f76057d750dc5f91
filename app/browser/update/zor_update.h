// The update description "update.xml" and the checks on what it lists.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// 1, 0 or -1: dot-separated parts compared as numbers (missing parts and
// parts that are no number count 0).
int CompareVersionText(const QString& a, const QString& b);

struct UpdateFileRecord {
  QString path;
  QString version;  // "yyyyMMddHHmmss" or empty
  qint64 size = 0;
  QString md5;      // optional, either case
  QString sha256;   // required: 64 hexadecimal digits, either case
};

class UpdateDescription {
 public:
  // False for bytes that are no XML document with a root element.
  bool Parse(const QByteArray& bytes);
  // root/app/version; empty when any of the three is missing.
  const QString& appVersion() const { return m_appVersion; }
  // root/files/file in document order; empty without "files".
  const QList<UpdateFileRecord>& files() const { return m_files; }

 private:
  QString m_appVersion;
  QList<UpdateFileRecord> m_files;
};

// The file name of the updater program in the update folder.
inline constexpr char kUpdaterFileName[] = "update";

// The local path of a listed path below the update folder, or empty (with
// the reason) for an absolute path, "..", ".", a backslash, a drive colon or
// an empty part, or anything that would leave the folder.
QString ResolveUpdatePath(const QString& updateFolder, const QString& path, QString* reason = nullptr);

// Checks a record's digests: the SHA-256 must be 64 hex digits; the MD5,
// when given, 32.
bool UpdateRecordDigestsWellFormed(const UpdateFileRecord& record, QString* reason = nullptr);

// Whether the bytes match the record (SHA-256 always, MD5 when given; case
// does not matter).
bool UpdateBytesMatch(const UpdateFileRecord& record, const QByteArray& bytes);
// The same for a file on disk, read in blocks; false when it cannot be read.
bool UpdateFileMatches(const UpdateFileRecord& record, const QString& path);

// Writes through a temporary file in the same folder and a rename, so an
// interrupted write never leaves a part file under the name; sets the
// modification time from the stamp ("yyyyMMddHHmmss") when one is given.
bool WriteUpdateFile(const QString& path, const QByteArray& bytes, const QString& stamp);

// A detached signature over the SHA-256 of the description (RSA or ECDSA),
// checked with the PEM public key. False for any fault.
bool VerifyUpdateSignature(const QByteArray& description, const QByteArray& signature, const QByteArray& publicKeyPem);

// The signing key built in (a PEM file installed with the program); empty
// when none is configured.
QByteArray ConfiguredUpdatePublicKey();

// SHA-256 and MD5 of a file in one pass, lower-case hex; false when it
// cannot be read.
bool UpdateFileDigests(const QString& path, QString& sha256, QString& md5);
