// The offline program's local files: the data tree under the per-user
// "Quillpad" folder, the ".md5" side files, the cached logins of "user.dat",
// the login-name history and the conversion between the JSON of the local
// files and Qt values.
//
// Free functions without state; they may run on the GUI thread and on the
// synchronisation thread at once. None reports an error to the user: a file
// that cannot be opened reads as empty, unparsable JSON gives an empty
// result, and a path that cannot be built safely is an empty text (so the
// read or write that needed it does nothing).
//
// Paths: every name that comes from the server or the user (login name,
// project id, record name, image file name, and the server's host) enters a
// path only when it is a plain name: not empty, not "." or "..", and holding
// no "/", "\" or NUL. Otherwise the path is empty.
//
// Writes: every file is replaced atomically (RF_WriteFileAtomically), so a
// crash leaves the old or the new content, never a short file. Folders of
// the tree are made with mode 0700 and new files with mode 0600: they hold
// clinical data and logins.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

namespace Json {
class Value;
}

// ---- the data tree

// The parent of the per-user app-data location plus "/Quillpad"; empty while
// no application object exists. Not created here.
QString ZOR_GetAppDataDir();

// "create" true makes each missing folder of the path (mode 0700), false
// creates nothing; the file of a file path is never created.
// ZOR_GetAppDataDir() + "/data".
QString ZOR_GetDataDir(bool create);
// Data folder + "/" + host + "/" + user: host is the server address's host,
// fully decoded, with every "." replaced by "_" (scheme, port and path do
// not count, so two ports of one host share the folder).
QString ZOR_GetUserDataDir(const QString& server, const QString& user, bool create);
QString ZOR_GetProjectDataDir(const QString& server, const QString& user, const QString& projectId, bool create);
// Project folder + "/forms".
QString ZOR_GetFormsDir(const QString& server, const QString& user, const QString& projectId, bool create);
// Project folder + "/records/" + name + ".pdf".
QString ZOR_GetRecordFilePath(const QString& server, const QString& user, const QString& projectId,
                              const QString& name, bool create);
// Project folder + "/trial_records/" + name + ".pdf".
QString ZOR_GetTrialRecordFilePath(const QString& server, const QString& user, const QString& projectId,
                                   const QString& name, bool create);
// Project folder + "/images/" + file name (no extension added).
QString ZOR_GetImageFilePath(const QString& server, const QString& user, const QString& projectId,
                             const QString& fileName, bool create);
// ZOR_GetAppDataDir() + "/backup", always made when missing.
QString ZOR_GetBackupDir();

// ---- the per-project store lock
//
// The GUI thread and the synchronisation thread both rewrite the files of a
// project folder ("subjects.json" and the three record indexes). Whoever
// reads, changes and writes one of them holds this lock for the whole cycle,
// so neither thread writes back a list that misses the other's change. One
// mutex per project folder (a name that is not plain shares one fallback
// mutex); not recursive: take it once per cycle.
std::unique_lock<std::mutex> ZOR_LockProjectStore(const QString& server, const QString& user,
                                                  const QString& projectId);

// ---- ".md5" side files (path + ".md5": 32 lower-case hex digits, no line end)

// True when expectedMd5 is empty or differs (exactly) from the side file's
// text (empty when it cannot be read); false only when they are equal.
bool ZOR_IsFileMd5Changed(const QString& path, const QString& expectedMd5);
// Empty data delete the file, other data replace it; then an empty md5
// deletes the side file, another is written to it. The data are written
// first, so a crash between the two leaves a side file that no longer
// matches, and the next download rewrites the file. False when a write or a
// deletion failed (what was not reached stays as it was).
bool ZOR_WriteFileWithMd5(const QString& path, const QByteArray& data, const QString& md5);

// ---- the scramble key

// Sets the process-wide scramble key of the cached logins and the log
// (RF_SetLogScrambleKey) at start-up: the setting "scramble_key"
// (organisation "MORROW", application "Quillpad") when it is not empty,
// else the "scramble_key" of the installed deployment settings, an INI file
// (deploymentFile; the program passes ZOR_DeploymentSettingsPath()). A
// setting that is not 32 hexadecimal digits is refused, not replaced by the
// deployment's key. False, and the key left as it was, when no valid key
// was found.
bool ZOR_ApplyScrambleKey(const QString& deploymentFile);
// The program folder + "/../share/quillpad/deployment.ini", where the
// install rule puts the shipped deployment settings.
QString ZOR_DeploymentSettingsPath();

// ---- cached logins (data folder + "/user.dat")

// "user.dat" is a compact JSON object (members in byte order, final line
// feed) whose member "host|user" holds the login's inner record scrambled
// with RF_ScrambleForLog. The inner record keeps no password: it holds a
// PBKDF2-HMAC-SHA256 verifier ({"v":"2","salt","iter","hash","user_type"}).
// Records of the earlier form (the password under the scramble key) are
// still read, and replaced by a verifier at their next successful check.
//
// True when the password matches the cached login of this server and user;
// userType is then its user type (0 or 1). False, userType 0, when the file,
// the member or its fields are missing or damaged, the scramble key differs,
// the password is empty or does not match.
bool ZOR_VerifyCachedLogin(const QString& server, const QString& user, const QString& password, int& userType);
// Sets the member of this server and user to a new verifier of the password
// (fresh salt), keeping every other member, and replaces the file (mode 0600
// in a 0700 folder). False when nothing was stored: an empty password, a
// name that is not plain, no scramble key, or a failed write (the old file
// then stays). A damaged file (reading and checking take the members that
// still read whole) is first copied into the backup folder, the copy's name
// in keptCopy; without a copy it stays as it is and false is returned.
bool ZOR_SaveCachedLogin(const QString& server, const QString& user, const QString& password, int userType,
                         QString* keptCopy = nullptr);
// The "real_name" text of the user folder's "user.json" object; empty
// otherwise.
QString ZOR_GetUserRealName(const QString& server, const QString& user);

// ---- login-name history ("users.txt": UTF-8, entries joined by CR LF)

// The entries, empty parts kept; empty when the file is missing or empty.
QStringList ZOR_LoadUserList();
// Appends a name not yet listed (exact comparison) and replaces the file;
// nothing for an empty or listed name. False only when the write failed.
bool ZOR_AddUserToList(const QString& user);

// ---- JSON and Qt values
//
// JSON to Qt: integers in the 32-bit signed range to int, non-negative ones
// up to 2^32 - 1 to uint, wider ones to qlonglong or qulonglong; real to
// double, string to QString, booleans to bool, arrays and objects
// recursively, null to an empty QString. Qt to JSON: bool, int, uint,
// qlonglong, qulonglong, double, QString, QVariantMap and QVariantList to
// the same kinds (an empty map or list stays null); everything else null.

// The text of a JSON value: "" for null, arrays and objects; integers in
// decimal; reals in fixed notation with six decimals; strings as they are;
// "true" and "false".
QString ZOR_JsonText(const Json::Value& value);
QVariantList ZOR_JsonToVariantList(const Json::Value& array);
// One entry per member with a non-empty name.
QVariantMap ZOR_JsonToVariantMap(const Json::Value& object);
void ZOR_VariantListToJson(const QVariantList& list, Json::Value& array);
// One member per entry with a non-empty key.
void ZOR_VariantMapToJson(const QVariantMap& map, Json::Value& object);

// Every member of a JSON object as its text (ZOR_JsonText) in a QString;
// empty when the bytes are not a JSON object.
QVariantMap ZOR_ParseStringMap(const QByteArray& bytes);
// A compact JSON object of the entries' values as Qt texts, with a final
// line feed; "{}\n" for an empty map.
QByteArray ZOR_SerializeStringMap(const QVariantMap& map);
