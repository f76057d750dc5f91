/*
 * Keeps the offline program's files under one data tree and converts between JSON and Qt values
 * for the code that reads and writes them. Paths are built in steps, from the application folder
 * through host and user to project, and a refused name or missing base turns into an empty path
 * that later steps pass on. Cached logins go through "user.dat": a salted hash is put in a small
 * string map, scrambled, and stored under host and user, and verification runs the same path
 * backwards. The scramble key has to be set before a login can be saved. Changes to a project's
 * files are serialised by a mutex per project folder, which callers take themselves.
 */
#include "app/offline/zor_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>

#include "app/offline/zor_store_p.h"
#include "engine/base/rf_codec.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/network/rf_network_json.h"

namespace {


// The cached-login verifier: PBKDF2-HMAC-SHA256, 16 bytes of salt, 32 bytes
// of hash. A stored count outside the bounds is a damaged record (and a
// huge one would stall the login).
constexpr int kVerifierIterations = 200000;
constexpr int kMinVerifierIterations = 1000;
constexpr int kMaxVerifierIterations = 10000000;
constexpr int kSaltLength = 16;
constexpr int kHashLength = 32;

// Only the host takes part, with its dots replaced: "edc.example.org" gives "edc_example_org".
// Scheme, port and path are dropped, so addresses that differ only there share one folder. An
// address without a host gives an empty text, which the callers refuse through ZOR_IsPlainName.
QString HostDirName(const QString& server) {
  const QUrl url(server, QUrl::TolerantMode);
  QString host = url.host(QUrl::FullyDecoded);
  host.replace(QLatin1Char('.'), QLatin1Char('_'));
  return host;
}

// The folder, made when asked; empty when it cannot be made.
QString Folder(const QString& folder, bool create) {
  // Passing an empty path through lets callers hand over the result of a failed path build without
  // testing it first.
  if (folder.isEmpty()) return QString();
  // Without create the path is returned whether or not the folder exists, so a caller that only
  // reads must cope with a missing one.
  if (create && !RF_MakePrivatePath(folder)) return QString();
  return folder;
}

// Host and user must each be a single path component. A user such as "../x" gives an empty path
// instead of one that leaves the data tree.
QString UserDataDir(const QString& server, const QString& user) {
  const QString data = ZOR_GetAppDataDir();
  const QString host = HostDirName(server);
  if (data.isEmpty() || !ZOR_IsPlainName(host) || !ZOR_IsPlainName(user)) return QString();
  return data + QStringLiteral("/data/") + host + QLatin1Char('/') + user;
}

// The project folder sits directly below the user's. This path is also the key of the project's
// mutex in ZOR_LockProjectStore.
QString ProjectDataDir(const QString& server, const QString& user, const QString& projectId) {
  const QString userDir = UserDataDir(server, user);
  if (userDir.isEmpty() || !ZOR_IsPlainName(projectId)) return QString();
  return userDir + QLatin1Char('/') + projectId;
}

// Project folder + "/" + folder + "/" + file name, the folders made when asked.
QString ProjectFilePath(const QString& server, const QString& user, const QString& projectId, const char* folder,
                        const QString& fileName, bool create) {
  // Both the project and the file name are checked before Folder may create anything, so a refused
  // name leaves no new folder behind.
  const QString project = ProjectDataDir(server, user, projectId);
  if (project.isEmpty() || !ZOR_IsPlainName(fileName)) return QString();
  const QString dir = Folder(project + QLatin1Char('/') + QLatin1String(folder), create);
  if (dir.isEmpty()) return QString();
  return dir + QLatin1Char('/') + fileName;
}

// Only names the file, hence the false: ZOR_SaveCachedLogin makes the folder itself before it
// writes.
QString CachedLoginPath() {
  const QString data = ZOR_GetDataDir(false);
  return data.isEmpty() ? QString() : data + QStringLiteral("/user.dat");
}

// One file holds the logins of every server, so the host is part of the member name: user "u1" on
// "edc.example.org" is stored as "edc_example_org|u1".
QString CachedLoginMember(const QString& server, const QString& user) {
  const QString host = HostDirName(server);
  if (!ZOR_IsPlainName(host) || !ZOR_IsPlainName(user)) return QString();
  return host + QLatin1Char('|') + user;
}

// The members of a damaged "user.dat" (cut short by a crash or a full disk)
// that still read whole: each string member whose value's closing quote is
// there, followed by "," or "}" or the end of the bytes.
Json::Value SalvageCachedLogins(const QByteArray& bytes) {
  Json::Value out(Json::objectValue);
  int at = bytes.indexOf('{');
  if (at < 0) return out;
  ++at;
  // Steps over the four blanks JSON allows between tokens; the bound check lets it run at the cut
  // end of the bytes.
  auto blanks = [&] {
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t')) ++at;
  };
  // A JSON string starting at the position, quotes included.
  auto string = [&](QByteArray& text) {
    // On failure the position stays where it was and text is untouched; only a whole string moves
    // the position past its closing quote.
    if (at >= bytes.size() || bytes[at] != '"') return false;
    // A backslash skips two bytes, so an escaped quote does not end the string. With a backslash
    // as the very last byte, end lands one past the size, which is why the test below is ">=".
    int end = at + 1;
    while (end < bytes.size() && bytes[end] != '"') end += bytes[end] == '\\' ? 2 : 1;
    if (end >= bytes.size()) return false;
    text = bytes.mid(at, end - at + 1);
    at = end + 1;
    return true;
  };
  // Each round reads one pair. From {"a":"1","b":"2 the first round stores "a" and stops at the
  // comma; the second finds no closing quote for the value of "b" and leaves the loop, so the
  // result holds "a" alone.
  for (;;) {
    QByteArray key, value;
    blanks();
    if (!string(key)) break;
    blanks();
    if (at >= bytes.size() || bytes[at] != ':') break;
    ++at;
    blanks();
    // Only string values are taken, as each login is stored as one scrambled string. Any other
    // value ends the salvage, since its end could not be told from a cut.
    if (!string(value)) break;
    blanks();
    // A value whose closing quote is there is whole, also at the cut.
    if (at < bytes.size() && bytes[at] != ',' && bytes[at] != '}') break;
    // The pair is wrapped into an object of its own, so the JSON parser resolves the escapes and
    // judges the text. A pair it rejects is left out and the loop goes on with the next one.
    Json::Value member;
    if (ZOR_ParseJson('{' + key + ':' + value + '}', member) && member.isObject())
      for (const std::string& name : member.getMemberNames()) out[name] = member[name];
    if (at >= bytes.size() || bytes[at] == '}') break;
    ++at;
  }
  return out;
}

// "user.dat" as an object; a missing file gives an empty one. A damaged
// one gives the logins that still read whole, and its bytes in damaged.
Json::Value LoadCachedLogins(const QString& path, QByteArray* damaged = nullptr) {
  const QByteArray bytes = RF_ReadFile(path);
  // A file of zero bytes counts as an empty list and not as damage, so no copy of it is asked for.
  if (bytes.isEmpty()) return Json::Value(Json::objectValue);
  Json::Value root;
  if (ZOR_ParseJson(bytes, root) && root.isObject()) return root;
  // Set only when the bytes are not a whole JSON object; ZOR_SaveCachedLogin takes a non-empty
  // value as the sign that a copy must be kept before writing.
  if (damaged) *damaged = bytes;
  return SalvageCachedLogins(bytes);
}

// The buffer is made as large as the encoder may need, then cut to the length it reports.
QByteArray Base64(const QByteArray& bytes) {
  QByteArray text(static_cast<int>(RF_Base64EncodedSize(static_cast<size_t>(bytes.size()))), '\0');
  text.truncate(static_cast<int>(RF_Base64Encode(bytes.constData(), static_cast<size_t>(bytes.size()), text.data())));
  return text;
}

// The decoded length is known only afterwards, so the buffer starts at the maximum and is cut to
// the returned count. Text that is not proper Base64 is not reported here; InnerRecordAccepts
// checks the lengths it needs.
QByteArray FromBase64(const QString& text) {
  const QByteArray latin = text.toLatin1();
  QByteArray bytes(static_cast<int>(RF_Base64DecodedMaxSize(static_cast<size_t>(latin.size()))), '\0');
  bytes.truncate(
      static_cast<int>(RF_Base64Decode(latin.constData(), static_cast<size_t>(latin.size()), bytes.data())));
  return bytes;
}

// The password's UTF-8 bytes, wiped when the holder goes.
class SecretBytes {
 public:
  explicit SecretBytes(const QString& text) : bytes(text.toUtf8()) {}
  ~SecretBytes() {
    // OPENSSL_cleanse is used because a plain memset just before the buffer is freed may be
    // optimised away. data() detaches a shared buffer, so a QByteArray copy of Get() that is still
    // alive would make this wipe the new buffer and leave the password in the other.
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
  }
  // Copying is forbidden because QByteArray shares its buffer: two holders would wipe a detached
  // buffer instead of the common one.
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  const QByteArray& Get() const { return bytes; }

 private:
  QByteArray bytes;
};

bool DeriveVerifier(const QByteArray& password, const QByteArray& salt, int iterations, QByteArray& hash) {
  // Sizes the output before its pointer is passed on: the derivation writes exactly kHashLength
  // bytes there and cannot grow it.
  hash.fill('\0', kHashLength);
  return PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                           reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(), iterations,
                           EVP_sha256(), kHashLength, reinterpret_cast<unsigned char*>(hash.data())) == 1;
}

// The lengths are compared first because CRYPTO_memcmp takes a single length. Its running time
// does not depend on where the bytes differ, which memcmp or operator== would not promise.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

// The inner record's verdict on the password.
bool InnerRecordAccepts(const QVariantMap& inner, const QByteArray& password, bool& legacy) {
  // Reset at once, so that a return from the verifier branch leaves it false whatever the caller
  // passed in.
  legacy = false;
  if (inner.value(QStringLiteral("v")).toString() == QLatin1String("2")) {
    const QByteArray salt = FromBase64(inner.value(QStringLiteral("salt")).toString());
    const QByteArray stored = FromBase64(inner.value(QStringLiteral("hash")).toString());
    bool ok = false;
    const int iterations = inner.value(QStringLiteral("iter")).toString().toInt(&ok);
    // Checked before deriving, because the count comes from the file and sets how long the
    // derivation runs. A text that is no number is refused as well.
    if (!ok || iterations < kMinVerifierIterations || iterations > kMaxVerifierIterations) return false;
    // Salt or hash text that decodes to too little is refused here. New records hold 16 bytes of
    // salt and 32 of hash; a longer salt is accepted, another hash length is not.
    if (salt.size() < kSaltLength || stored.size() != kHashLength) return false;
    QByteArray hash;
    return DeriveVerifier(password, salt, iterations, hash) && SameBytes(hash, stored);
  }
  // The earlier form: the password itself under the scramble key.
  if (!inner.contains(QStringLiteral("password"))) return false;
  const SecretBytes stored(inner.value(QStringLiteral("password")).toString());
  // An empty stored password never accepts, not even an empty typed one.
  if (stored.Get().isEmpty()) return false;
  // Set before the comparison, so it can be true for a wrong password too; the caller may act on
  // it only after a true result.
  legacy = true;
  return SameBytes(stored.Get(), password);
}

// The list lies beside the "data" folder, not in it, as it covers the users of all servers.
QString UserListPath() {
  const QString folder = ZOR_GetAppDataDir();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/users.txt");
}

// Success means that nothing is left at the path, so a file that was never there counts as
// removed. exists() follows links and answers false for a link whose target is gone, hence the
// separate isSymLink test.
bool RemoveFile(const QString& path) {
  if (QFile::remove(path)) return true;
  const QFileInfo info(path);
  return !info.exists() && !info.isSymLink();
}

}  // namespace

// ---- private helpers

bool ZOR_IsPlainName(const QString& name) {
  // These names are made of ordinary characters but mean the folder itself or its parent, so the
  // character test below would let them pass.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  // Both separators are refused on every platform, so a name is judged alike everywhere. A null
  // character would end the path early once it reaches the system as a C string.
  for (const QChar c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
  return true;
}

// Any JSON value can be the root, an array or a number included, so callers that need an object
// test isObject() themselves.
bool ZOR_ParseJson(const QByteArray& bytes, Json::Value& root) {
  return RF_ParseJsonText(bytes, root, rf_net::kMaxInMemoryBody);
}

QByteArray ZOR_WriteJson(const Json::Value& value) {
  // The fast writer's compact text, members in byte order, final line feed.
  Json::FastWriter writer;
  return QByteArray::fromStdString(writer.write(value));
}

// Objects and arrays are converted recursively. JSON null becomes an empty text rather than an
// invalid QVariant, so writing the result back gives "" and not null.
QVariant ZOR_JsonToVariant(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return QVariant(QString());
    case Json::intValue: {
      // Takes the narrowest type that holds the number: 7 becomes an int, 3000000000 an unsigned
      // int, 5000000000 and -3000000000 a qlonglong.
      const Json::Int64 number = value.asInt64();
      if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        return QVariant(static_cast<int>(number));
      if (number >= 0 && number <= std::numeric_limits<unsigned int>::max())
        return QVariant(static_cast<unsigned int>(number));
      return QVariant(static_cast<qlonglong>(number));
    }
    case Json::uintValue: {
      // The unsigned kind is kept even for small numbers: 7 stored as uintValue comes back as an
      // unsigned int, not an int. Code that looks at the variant's type must expect both.
      const Json::UInt64 number = value.asUInt64();
      if (number <= std::numeric_limits<unsigned int>::max()) return QVariant(static_cast<unsigned int>(number));
      return QVariant(static_cast<qulonglong>(number));
    }
    case Json::realValue:
      return QVariant(value.asDouble());
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      // The begin and end pointers keep a text whole that contains a null character; asCString
      // would stop there.
      if (!value.getString(&begin, &end)) return QVariant(QString());
      return QVariant(QString::fromUtf8(begin, static_cast<int>(end - begin)));
    }
    case Json::booleanValue:
      return QVariant(value.asBool());
    case Json::arrayValue:
      return QVariant(ZOR_JsonToVariantList(value));
    case Json::objectValue:
      return QVariant(ZOR_JsonToVariantMap(value));
  }
  return QVariant(QString());
}

// Counterpart of ZOR_JsonToVariant for the types that function produces. The stored type decides,
// not what the value could be converted to: text "5" stays a JSON string.
Json::Value ZOR_VariantToJson(const QVariant& value) {
  switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Bool:
      return Json::Value(value.toBool());
    case QMetaType::Int:
      return Json::Value(value.toInt());
    case QMetaType::UInt:
      return Json::Value(value.toUInt());
    case QMetaType::LongLong:
      return Json::Value(static_cast<Json::Int64>(value.toLongLong()));
    case QMetaType::ULongLong:
      return Json::Value(static_cast<Json::UInt64>(value.toULongLong()));
    case QMetaType::Double:
      return Json::Value(value.toDouble());
    case QMetaType::QString: {
      // Built from a pointer range, so null characters inside the text are kept.
      const QByteArray utf8 = value.toString().toUtf8();
      return Json::Value(utf8.constData(), utf8.constData() + utf8.size());
    }
    case QMetaType::QVariantMap: {
      Json::Value object;
      ZOR_VariantMapToJson(value.toMap(), object);
      return object;
    }
    case QMetaType::QVariantList: {
      Json::Value array;
      ZOR_VariantListToJson(value.toList(), array);
      return array;
    }
    // Types without a case, such as dates or byte arrays, and invalid variants become null; a
    // caller has to turn them into text first to keep their content.
    default:
      return Json::Value();
  }
}

// ---- the data tree

QString ZOR_GetAppDataDir() {
  // Paths in the data tree start from this folder, so without an application object they all come
  // out empty.
  if (!RF_GetApp()) return QString();
  QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // Replaces the last component of Qt's location by a fixed name: "/home/u1/.local/share/app"
  // becomes "/home/u1/.local/share/Quillpad". The folder thus does not depend on the application
  // name set in Qt.
  const int cut = location.lastIndexOf(QLatin1Char('/'));
  if (cut >= 0) location.truncate(cut);
  if (location.isEmpty()) return QString();
  return location + QStringLiteral("/Quillpad");
}

QString ZOR_GetDataDir(bool create) {
  const QString folder = ZOR_GetAppDataDir();
  // Without this test an empty base would yield "/data" at the root of the file system.
  if (folder.isEmpty()) return QString();
  return Folder(folder + QStringLiteral("/data"), create);
}

QString ZOR_GetUserDataDir(const QString& server, const QString& user, bool create) {
  return Folder(UserDataDir(server, user), create);
}

QString ZOR_GetProjectDataDir(const QString& server, const QString& user, const QString& projectId, bool create) {
  return Folder(ProjectDataDir(server, user, projectId), create);
}

QString ZOR_GetFormsDir(const QString& server, const QString& user, const QString& projectId, bool create) {
  const QString project = ProjectDataDir(server, user, projectId);
  // Tested before "/forms" is appended, since the joined text would no longer be empty and Folder
  // would accept it.
  if (project.isEmpty()) return QString();
  return Folder(project + QStringLiteral("/forms"), create);
}

QString ZOR_GetRecordFilePath(const QString& server, const QString& user, const QString& projectId,
                              const QString& name, bool create) {
  // The bare name has to be checked before ".pdf" is added: an empty name would become ".pdf" and
  // ".." would become "...pdf", and both would pass the check in ProjectFilePath.
  if (!ZOR_IsPlainName(name)) return QString();
  return ProjectFilePath(server, user, projectId, "records", name + QStringLiteral(".pdf"), create);
}

QString ZOR_GetTrialRecordFilePath(const QString& server, const QString& user, const QString& projectId,
                                   const QString& name, bool create) {
  // Checked without its suffix for the same reason as in ZOR_GetRecordFilePath.
  if (!ZOR_IsPlainName(name)) return QString();
  return ProjectFilePath(server, user, projectId, "trial_records", name + QStringLiteral(".pdf"), create);
}

// The file name arrives with its suffix and is used unchanged, so the check in ProjectFilePath is
// enough here.
QString ZOR_GetImageFilePath(const QString& server, const QString& user, const QString& projectId,
                             const QString& fileName, bool create) {
  return ProjectFilePath(server, user, projectId, "images", fileName, create);
}

QString ZOR_GetBackupDir() {
  const QString folder = ZOR_GetAppDataDir();
  if (folder.isEmpty()) return QString();
  return Folder(folder + QStringLiteral("/backup"), true);
}

// ---- side files

std::unique_lock<std::mutex> ZOR_LockProjectStore(const QString& server, const QString& user,
                                                  const QString& projectId) {
  // Guards the table alone. It is released before the project's mutex is locked; otherwise one
  // thread waiting for a project would hold up lookups for all the others.
  static std::mutex tableMutex;
  // Never erased: a program touches a handful of projects, and a mutex must
  // outlive every lock taken on it.
  static std::map<QString, std::unique_ptr<std::mutex>> table;
  // The folder path is the key, so addresses that lead to the same folder share a mutex. Names
  // that give no path all share the mutex of the empty key, so a lock is returned for them too.
  const QString key = ProjectDataDir(server, user, projectId);
  std::mutex* mutex = nullptr;
  {
    const std::lock_guard<std::mutex> guard(tableMutex);
    std::unique_ptr<std::mutex>& slot = table[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    mutex = slot.get();
  }
  // std::mutex is not recursive: a thread that holds this lock and asks for the same project again
  // blocks itself, so functions called under the lock must not take it. Other processes are not
  // kept out.
  return std::unique_lock<std::mutex>(*mutex);
}

bool ZOR_IsFileMd5Changed(const QString& path, const QString& expectedMd5) {
  // With nothing to compare against, the answer is "changed", so the caller does not take a file
  // for current without proof.
  if (expectedMd5.isEmpty()) return true;
  if (path.isEmpty()) return true;
  // Compares with the sum noted in the ".md5" file and does not hash the file itself. A change
  // made to the file without ZOR_WriteFileWithMd5 goes unnoticed here.
  return QString::fromUtf8(RF_ReadFile(path + QStringLiteral(".md5"))) != expectedMd5;
}

bool ZOR_WriteFileWithMd5(const QString& path, const QByteArray& data, const QString& md5) {
  if (path.isEmpty()) return false;
  // Empty data means that the file shall not exist, so it is removed rather than written with zero
  // bytes.
  const bool written = data.isEmpty() ? RemoveFile(path) : RF_WriteFileAtomically(path, data, kZorPrivateFileMode);
  if (!written) return false;
  // The side file comes last. If the work stops in between, it still holds the former sum, and
  // ZOR_IsFileMd5Changed answers true for a new sum that differs from it.
  const QString side = path + QStringLiteral(".md5");
  if (md5.isEmpty()) return RemoveFile(side);
  return RF_WriteFileAtomically(side, md5.toUtf8(), kZorPrivateFileMode);
}

// ---- the scramble key

bool ZOR_ApplyScrambleKey(const QString& deploymentFile) {
  const QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  const QString chosen = settings.value(QStringLiteral("scramble_key")).toString();
  // The user's own setting wins outright: if it is set but refused, the result is false and the
  // deployment file is not tried.
  if (!chosen.isEmpty()) return RF_SetLogScrambleKey(chosen.toLatin1());
  if (deploymentFile.isEmpty() || !QFileInfo(deploymentFile).isFile()) return false;
  const QSettings deployment(deploymentFile, QSettings::IniFormat);
  const QString shipped = deployment.value(QStringLiteral("scramble_key")).toString();
  return !shipped.isEmpty() && RF_SetLogScrambleKey(shipped.toLatin1());
}

QString ZOR_DeploymentSettingsPath() {
  // Relative to the program's folder and not to the working directory, so it holds wherever the
  // program is started from and moves with the installation.
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillpad/deployment.ini");
}

// ---- cached logins

bool ZOR_VerifyCachedLogin(const QString& server, const QString& user, const QString& password, int& userType) {
  // Set before the first return, so a refused login leaves 0 and not a value from an earlier call.
  userType = 0;
  const QString member = CachedLoginMember(server, user);
  const QString path = CachedLoginPath();
  if (member.isEmpty() || path.isEmpty() || password.isEmpty()) return false;
  // The damaged bytes are not asked for: checking a login makes no copy, and an entry that could
  // be salvaged still works.
  const Json::Value root = LoadCachedLogins(path);
  const QByteArray name = member.toUtf8();
  const Json::Value* value = root.find(name.constData(), name.constData() + name.size());
  if (!value || !value->isString()) return false;
  const QByteArray scrambled = QByteArray::fromStdString(value->asString());
  QByteArray innerBytes = RF_UnscrambleFromLog(QString::fromLatin1(scrambled));
  const QVariantMap inner = ZOR_ParseStringMap(innerBytes);
  // In the earlier form these bytes hold the password itself, so they are wiped as soon as the map
  // has been read from them.
  if (!innerBytes.isEmpty()) OPENSSL_cleanse(innerBytes.data(), static_cast<size_t>(innerBytes.size()));
  const SecretBytes typed(password);
  bool legacy = false;
  if (!InnerRecordAccepts(inner, typed.Get(), legacy)) return false;
  // Read only after the password was accepted. A missing or non-numeric text gives 0.
  userType = inner.value(QStringLiteral("user_type")).toString().toInt();
  // The earlier form keeps the password readable: replace it by a verifier
  // now that the password is known to be right.
  if (legacy) ZOR_SaveCachedLogin(server, user, password, userType);
  // The outcome of the replacement above does not count: if it could not be written, the login
  // still succeeds and the next one tries again.
  return true;
}

bool ZOR_SaveCachedLogin(const QString& server, const QString& user, const QString& password, int userType,
                         QString* keptCopy) {
  const QString member = CachedLoginMember(server, user);
  // The folder is created as part of this test, so that the write at the end finds it. An empty
  // password is never cached, which matches the refusal in ZOR_VerifyCachedLogin.
  if (member.isEmpty() || password.isEmpty() || ZOR_GetDataDir(true).isEmpty()) return false;
  const QString path = CachedLoginPath();
  QByteArray salt(kSaltLength, '\0');
  // Without random bytes the salt would stay all zero and equal passwords would give equal hashes,
  // so saving fails instead.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltLength) != 1) return false;
  QByteArray hash;
  {
    // The inner block ends the holder's life right after the derivation, which wipes the bytes
    // before the file work begins.
    const SecretBytes typed(password);
    if (!DeriveVerifier(typed.Get(), salt, kVerifierIterations, hash)) return false;
  }
  // Each value is stored as text because the record is read back by ZOR_ParseStringMap: the count
  // goes out as "200000" and returns through toInt. It is stored with the hash, so raising the
  // constant later leaves existing records usable.
  QVariantMap inner;
  inner.insert(QStringLiteral("v"), QStringLiteral("2"));
  inner.insert(QStringLiteral("salt"), QString::fromLatin1(Base64(salt)));
  inner.insert(QStringLiteral("iter"), QString::number(kVerifierIterations));
  inner.insert(QStringLiteral("hash"), QString::fromLatin1(Base64(hash)));
  inner.insert(QStringLiteral("user_type"), QString::number(userType));
  const QString scrambled = RF_ScrambleForLog(QString::fromUtf8(ZOR_SerializeStringMap(inner)));
  if (scrambled.isEmpty()) return false;  // no scramble key set
  QByteArray damaged;
  // The whole list is read again so that the other logins survive the write. Up to here nothing on
  // disk has changed except that the folder may have been made.
  Json::Value root = LoadCachedLogins(path, &damaged);
  if (!damaged.isEmpty()) {
    // A damaged list is written over only once a copy of it is kept: the
    // logins that no longer read whole are in the copy.
    const QString backup = ZOR_GetBackupDir();
    // The time goes down to milliseconds to keep the names of copies apart; should a name be taken
    // all the same, the save is given up rather than an older copy overwritten.
    const QString name = QStringLiteral("user.dat.") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (backup.isEmpty() || QFileInfo::exists(backup + QLatin1Char('/') + name) ||
        !RF_WriteFileAtomically(backup + QLatin1Char('/') + name, damaged, kZorPrivateFileMode)) {
      RF_WriteLog(RF_LOG_MAIN, "user.dat is damaged and no copy of it could be kept: it is left as it is");
      return false;
    }
    RF_WriteLog(RF_LOG_MAIN, "user.dat is damaged: the logins that read whole are kept, a copy was kept as %s",
                name.toUtf8().constData());
    // Holds the file name without its folder, and is set even if the write below then fails,
    // because the copy exists by then.
    if (keptCopy) *keptCopy = name;
  }
  // Replaces an earlier record of the same host and user, whichever form it had.
  root[member.toUtf8().toStdString()] = scrambled.toLatin1().toStdString();
  return RF_WriteFileAtomically(path, ZOR_WriteJson(root), kZorPrivateFileMode);
}

QString ZOR_GetUserRealName(const QString& server, const QString& user) {
  const QString folder = ZOR_GetUserDataDir(server, user, false);
  if (folder.isEmpty()) return QString();
  Json::Value root;
  if (!ZOR_ParseJson(RF_ReadFile(folder + QStringLiteral("/user.json")), root) || !root.isObject()) return QString();
  // A missing member reads as null and so gives an empty name.
  return ZOR_JsonText(root["real_name"]);
}

// ---- login-name history

QStringList ZOR_LoadUserList() {
  const QString path = UserListPath();
  if (path.isEmpty()) return QStringList();
  const QByteArray content = RF_ReadFile(path);
  // Splitting an empty text would give a list with one empty name, so this case returns early.
  if (content.isEmpty()) return QStringList();
  // Empty parts are kept: "u1", a line break, "u2" and a final line break give three entries, the
  // last one empty.
  return QString::fromUtf8(content).split(QStringLiteral("\r\n"), Qt::KeepEmptyParts);
}

bool ZOR_AddUserToList(const QString& user) {
  if (user.isEmpty()) return true;
  QStringList list = ZOR_LoadUserList();
  // Upper and lower case are told apart, so "U1" and "u1" are two entries. A name already in the
  // list keeps its place and nothing is written.
  if (list.contains(user, Qt::CaseSensitive)) return true;
  list.append(user);
  const QString folder = ZOR_GetAppDataDir();
  if (folder.isEmpty() || !RF_MakePrivatePath(folder)) return false;
  return RF_WriteFileAtomically(UserListPath(), list.join(QStringLiteral("\r\n")).toUtf8(), kZorPrivateFileMode);
}

// ---- JSON and Qt values

QString ZOR_JsonText(const Json::Value& value) {
  // Containers and null have no text form and give an empty one, so a caller cannot tell them from
  // an empty string.
  switch (value.type()) {
    case Json::nullValue:
    case Json::arrayValue:
    case Json::objectValue:
      return QString();
    case Json::intValue:
      return QString::number(static_cast<qlonglong>(value.asInt64()));
    case Json::uintValue:
      return QString::number(static_cast<qulonglong>(value.asUInt64()));
    case Json::realValue:
      // Always six decimals: 2.5 gives "2.500000". ZOR_JsonToVariant keeps the number as a double
      // instead, so the two differ when shown as text.
      return QString::number(value.asDouble(), 'f', 6);
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value.getString(&begin, &end)) return QString();
      return QString::fromUtf8(begin, static_cast<int>(end - begin));
    }
    case Json::booleanValue:
      return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
  }
  return QString();
}

QVariantList ZOR_JsonToVariantList(const Json::Value& array) {
  QVariantList list;
  if (!array.isArray()) return list;
  const Json::ArrayIndex size = array.size();
  list.reserve(static_cast<int>(size));
  for (Json::ArrayIndex i = 0; i < size; ++i) list.append(ZOR_JsonToVariant(array[i]));
  return list;
}

QVariantMap ZOR_JsonToVariantMap(const Json::Value& object) {
  QVariantMap map;
  if (!object.isObject()) return map;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const char* end = nullptr;
    const char* name = it.memberName(&end);
    // A member with an empty name is skipped, as ZOR_VariantMapToJson does in the other direction.
    if (!name || name == end) continue;
    map.insert(QString::fromUtf8(name, static_cast<int>(end - name)), ZOR_JsonToVariant(*it));
  }
  return map;
}

void ZOR_VariantListToJson(const QVariantList& list, Json::Value& array) {
  // Adds to what the array already holds. A null value becomes an array with the first append; an
  // empty list leaves it as it was passed in.
  for (const QVariant& value : list) array.append(ZOR_VariantToJson(value));
}

// Members are set one by one in the given object: equal names are overwritten and others stay, so
// a caller can merge into an existing object. An empty map leaves the object as it was.
void ZOR_VariantMapToJson(const QVariantMap& map, Json::Value& object) {
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it.key().isEmpty()) continue;
    object[it.key().toUtf8().toStdString()] = ZOR_VariantToJson(it.value());
  }
}

QVariantMap ZOR_ParseStringMap(const QByteArray& bytes) {
  QVariantMap map;
  Json::Value root;
  // Broken JSON and an empty object give the same empty map, so the caller has to look for the
  // members it needs.
  if (!ZOR_ParseJson(bytes, root) || !root.isObject()) return map;
  for (auto it = root.begin(); it != root.end(); ++it) {
    const char* end = nullptr;
    const char* name = it.memberName(&end);
    if (!name || name == end) continue;
    // Numbers and booleans become text here, nested objects and arrays become empty; a caller that
    // needs the structure uses ZOR_JsonToVariantMap.
    map.insert(QString::fromUtf8(name, static_cast<int>(end - name)), ZOR_JsonText(*it));
  }
  return map;
}

QByteArray ZOR_SerializeStringMap(const QVariantMap& map) {
  // Created as an object from the start, so an empty map is written as "{}" and not as null, which
  // ZOR_ParseStringMap would not accept.
  Json::Value object(Json::objectValue);
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    // toString() gives an empty text for maps and most lists, so only plain values survive the way
    // through this form.
    const QByteArray text = it.value().toString().toUtf8();
    object[it.key().toUtf8().toStdString()] = Json::Value(text.constData(), text.constData() + text.size());
  }
  return ZOR_WriteJson(object);
}
