/*
 * Works out the client's local folders, describes the machine as JSON, and reads, copies, removes
 * and replaces files. The server list and the URL and document-parameter helpers build on these.
 * Atomic writes run through one chain: the data overloads wrap RF_WriteAll in a callback, and
 * RF_ReplaceFileAtomically passes it to vl_replace_file. Settings and files are read again on each
 * call; the state kept in memory is the system version text and the replaceable write function.
 */
#include "reader/framework/app/rf_environment.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/base/vl_file_replace.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment_p.h"
#include "reader/framework/app/rf_log.h"

#ifndef VL_FILE_VERSION
// Without a version from the build, RF_GetFileVersion gives an empty text.
#define VL_FILE_VERSION ""
#endif

namespace {

// QSettings cannot be copied or moved; returning it like this relies on the object being
// constructed directly in the caller.
QSettings CorvidSettings() { return QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")); }

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The "=" belongs to the prefix, so a search for "VERSION" would not stop at a "VERSION_ID=" line.
// The first matching line wins.
QString OsReleaseValue(const QByteArray& content, const char* key) {
  const QByteArray prefix = QByteArray(key) + '=';
  for (QByteArray line : content.split('\n')) {
    line = line.trimmed();
    if (!line.startsWith(prefix)) continue;
    QByteArray value = line.mid(prefix.size());
    // Strips one matching pair of quotes. The size test keeps a value that is a single quote
    // character from counting as its own closing quote.
    if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.at(0)))
      value = value.mid(1, value.size() - 2);
    return QString::fromUtf8(value);
  }
  return QString();
}

// A member that is absent reads as a JSON null and so ends up as the empty text too.
QString ValueAsText(const Json::Value& value) {
  if (value.isString()) return QString::fromStdString(value.asString());
  if (value.isBool()) return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isNumeric()) return QString::fromStdString(value.asString());
  return QString();
}

bool ParseJsonObject(const QString& text, Json::Value& root) {
  const std::string utf8 = Utf8(text);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // Valid JSON such as "[1]" is refused as well, because the callers look members up by name,
  // which JsonCpp allows on objects but not on arrays or plain values.
  return reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors) && root.isObject();
}

QString ServerListPath() { return RF_GetAppDataDir() + QStringLiteral("/servers.txt"); }

}  // namespace

// ---- folders ------------------------------------------------------------

QString RF_GetAppDataDir() {
  if (!RF_GetApp()) return QString();
  QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // The location ends in the running program's own name, which is replaced: "/data/Org/App"
  // becomes "/data/Org/Corvid".
  const int cut = location.lastIndexOf(QLatin1Char('/'));
  if (cut >= 0) location.truncate(cut);
  return location + QStringLiteral("/Corvid");
}

void RF_GetAppDataDirW(char16_t* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  const QString folder = RF_GetAppDataDir() + QLatin1Char('/');
  const size_t length = static_cast<size_t>(folder.size());
  // The extra one is the terminating NUL: a text of 10 units needs a capacity of 11.
  if (length + 1 > capacity) {
    buffer[0] = u'\0';
    return;
  }
  std::memcpy(buffer, folder.utf16(), length * sizeof(char16_t));
  buffer[length] = u'\0';
}

QString RF_GetBrowserDataDir() { return RF_GetAppDataDir() + QStringLiteral("/browser"); }

QString RF_GetAutoSaveDir() { return RF_GetAppDataDir() + QStringLiteral("/auto_save"); }

QString RF_GetBackupPath() {
  const QString path = CorvidSettings().value(QStringLiteral("backup_path")).toString();
  if (path.isEmpty()) return RF_GetAppDataDir() + QStringLiteral("/backup");
  return path;
}

int RF_GetBackupDays() {
  const QString text = CorvidSettings().value(QStringLiteral("backup_days")).toString();
  if (text.isEmpty()) return 30;
  bool ok = false;
  const int days = text.toInt(&ok);
  // Numbers beyond the int range fail here as well, so "99999999999" gives 0, while "-5" reaches
  // the next line and gives 30.
  if (!ok) return 0;
  return days < 0 ? 30 : days;
}

// ---- machine description ------------------------------------------------

QString RF_SystemVersionFrom(const QByteArray& osRelease, const QString& kernelName, const QString& kernelRelease,
                             const QString& machine) {
  // Falls back step by step: PRETTY_NAME, then NAME with VERSION_ID, then the kernel's name and
  // release, then plain "Linux". NAME "Foo" with VERSION_ID "12" gives "Foo 12".
  QString name = OsReleaseValue(osRelease, "PRETTY_NAME");
  if (name.isEmpty()) {
    name = OsReleaseValue(osRelease, "NAME");
    const QString version = OsReleaseValue(osRelease, "VERSION_ID");
    if (!name.isEmpty() && !version.isEmpty()) name += QLatin1Char(' ') + version;
  }
  // With both kernel texts empty only the joining blank is left; trimming it makes the next test
  // see an empty name.
  if (name.isEmpty()) name = (kernelName + QLatin1Char(' ') + kernelRelease).trimmed();
  if (name.isEmpty()) name = QStringLiteral("Linux");
  // "x86_64", "aarch64" and "ppc64le" carry the 64 in their names; s390x is a 64-bit machine whose
  // name does not.
  const bool wide = machine.contains(QLatin1String("64")) || machine == QLatin1String("s390x");
  return name + (wide ? QStringLiteral(" (64-bit)") : QStringLiteral(" (32-bit)"));
}

QString RF_GetSystemVersion() {
  // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
  // result.
  static const QString version = [] {
    QByteArray osRelease = RF_ReadFile(QStringLiteral("/etc/os-release"));
    if (osRelease.isEmpty()) osRelease = RF_ReadFile(QStringLiteral("/usr/lib/os-release"));
    struct utsname names {};
    QString kernelName, kernelRelease, machine;
    if (::uname(&names) == 0) {
      kernelName = QString::fromLocal8Bit(names.sysname);
      kernelRelease = QString::fromLocal8Bit(names.release);
      machine = QString::fromLocal8Bit(names.machine);
    }
    return RF_SystemVersionFrom(osRelease, kernelName, kernelRelease, machine);
  }();
  return version;
}

QString RF_GetCpuId() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
#if defined(__i386__) || defined(__x86_64__)
  // Zero is returned when the processor lacks the leaf; EBX and ECX are passed because the call
  // needs them, but are not used.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) eax = edx = 0;
#endif
  // Zero padding keeps the text at 16 characters: EDX 0x1F and EAX 0xA2 give "0000001F000000A2".
  return QStringLiteral("%1%2").arg(edx, 8, 16, QLatin1Char('0')).arg(eax, 8, 16, QLatin1Char('0')).toUpper();
}

QString RF_GetFileVersion() {
  const QStringList parts = QString::fromLatin1(VL_FILE_VERSION).split(QLatin1Char('.'), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return QString();
  int numbers[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && i < parts.size(); ++i) numbers[i] = parts[i].toInt();
  return QString::asprintf("%d.%d.%d.%d", numbers[0], numbers[1], numbers[2], numbers[3]);
}

bool RF_UseOffscreenPlatformWithoutDisplay() {
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
      !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return false;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return true;
}

Json::Value RF_NetworkInterfacesJson(const QList<RF_InterfaceInfo>& interfaces) {
  Json::Value list(Json::arrayValue);
  const QNetworkInterface::InterfaceFlags required = QNetworkInterface::IsUp | QNetworkInterface::IsRunning |
                                                     QNetworkInterface::CanBroadcast |
                                                     QNetworkInterface::CanMulticast;
  for (const RF_InterfaceInfo& info : interfaces) {
    // All four flags are required together, so a point-to-point link without broadcast is left out
    // just like loopback. An interface that passes but has no IPv4 address is still listed, with
    // an empty "ip_list".
    if ((info.flags & required) != required || (info.flags & QNetworkInterface::IsLoopBack)) continue;
    Json::Value item(Json::objectValue);
    item["adapter_id"] = Utf8(info.systemName);
    item["adapter_name"] = Utf8(info.readableName);
    item["mac"] = Utf8(info.hardwareAddress);
    Json::Value ips(Json::arrayValue);
    for (const QHostAddress& address : info.addresses) {
      if (address.protocol() == QAbstractSocket::IPv6Protocol) continue;
      Json::Value ip(Json::objectValue);
      ip["ip"] = Utf8(address.toString());
      ip["ip_v6"] = false;
      ips.append(ip);
    }
    item["ip_list"] = ips;
    list.append(item);
  }
  return list;
}

QString RF_GetSystemInfo() {
  Json::Value root(Json::objectValue);
  root["machine_name"] = Utf8(QHostInfo::localHostName());
  // getpwuid returns a pointer into storage that later calls may overwrite, so the name is copied
  // at once. It is null when the user has no passwd entry, and the name is then empty.
  const struct passwd* user = ::getpwuid(::geteuid());
  root["user_name"] = user && user->pw_name ? std::string(user->pw_name) : std::string();
  QList<RF_InterfaceInfo> interfaces;
  for (const QNetworkInterface& entry : QNetworkInterface::allInterfaces()) {
    RF_InterfaceInfo info{entry.flags(), entry.name(), entry.humanReadableName(), entry.hardwareAddress(), {}};
    for (const QNetworkAddressEntry& address : entry.addressEntries()) info.addresses.append(address.ip());
    interfaces.append(info);
  }
  root["network_interfaces"] = RF_NetworkInterfacesJson(interfaces);
  root["system_version"] = Utf8(RF_GetSystemVersion());
  root["cpu_id"] = Utf8(RF_GetCpuId());
  // The root file system's id stands for the serial of the system volume.
  struct statvfs volume {};
  // The mask keeps 32 bits, so the text is 8 hex digits even where unsigned long has 64; a failed
  // call gives "00000000".
  const unsigned long serial = ::statvfs("/", &volume) == 0 ? (volume.f_fsid & 0xFFFFFFFFul) : 0;
  root["volume_serial"] = Utf8(QString::asprintf("%08lX", serial));
  const CRF_App* app = RF_GetApp();
  root["app_name"] = Utf8(app ? app->applicationName : QString());
  root["app_version"] = Utf8(app ? app->applicationVersion : QString());
  Json::FastWriter writer;
  const QString text = QString::fromStdString(writer.write(root));
  // The text goes through "%s" because names in it may contain percent signs, which must not be
  // read as format directives.
  RF_WriteLog(RF_LOG_MAIN, "%s", text.toUtf8().constData());
  return text;
}

// ---- files and folders --------------------------------------------------

QByteArray RF_ReadFile(const QString& path) {
  QFile file(path);
  // An empty result can mean an empty file or one that did not open; callers here treat both
  // alike.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// Descends folder by folder and carries on after a failure, so one unreadable file makes the
// result false without stopping the rest of the copy.
bool RF_CopyDirectory(const QString& source, const QString& target) {
  const QDir from(source);
  if (!from.exists()) return false;
  if (!QDir().mkpath(target)) return false;
  bool result = true;
  const QFileInfoList entries =
      from.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    const QString destination = target + QLatin1Char('/') + entry.fileName();
    // Links to folders are not descended into, so a link pointing back up the tree cannot cause
    // endless recursion.
    if (entry.isDir() && !entry.isSymLink()) {
      if (!QDir().mkpath(destination) || !RF_CopyDirectory(entry.filePath(), destination)) result = false;
      continue;
    }
    // Copying twice into the same target therefore adds just the missing files; those already
    // there keep their content but become writable for their owner.
    if (QFileInfo::exists(destination)) {
      // Kept on purpose: an existing target is not replaced.
      QFile::setPermissions(destination, QFile::permissions(destination) | QFile::WriteOwner);
      continue;
    }
    if (!QFile::copy(entry.filePath(), destination)) result = false;
  }
  return result;
}

bool RF_RemoveDirectory(const QString& folder) {
  // Without this test an empty path would pass for a missing folder and give true.
  if (folder.isEmpty()) return false;
  const QFileInfo self(folder);
  // Tested before exists(), which follows links: a dangling link would otherwise be reported as
  // already gone and stay behind.
  if (self.isSymLink()) return QFile::remove(folder);  // the link goes, its target stays
  if (!self.exists()) return true;
  const QDir dir(folder);
  // Hidden entries too: a killed write leaves its ".<name>.XXXXXX" file behind.
  for (const QFileInfo& entry :
       dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (entry.isDir() && !entry.isSymLink())
      RF_RemoveDirectory(entry.filePath());
    else
      QFile::remove(entry.filePath());
  }
  // Failures inside the loop are not collected, because rmdir refuses a folder that still has
  // entries; its result alone tells whether anything stayed.
  return ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

bool RF_ReplaceFileAtomically(const QString& path, const std::function<bool(int fd)>& write,
                              const vl_replace_options& options) {
  return vl_replace_file(QFile::encodeName(path).constData(), write, options);
}

bool RF_ReplaceFileAtomically(const QString& path, const std::function<bool(int fd)>& write, int newFileMode) {
  vl_replace_options options;
  options.new_file_mode = newFileMode;
  return RF_ReplaceFileAtomically(path, write, options);
}

namespace {
// Null means the system's write. The pointer is read without a lock, so it has to be set while no
// other thread is writing.
RF_FileWriteFunction g_fileWrite = nullptr;
}  // namespace

void RF_SetFileWriteFunction(RF_FileWriteFunction write) { g_fileWrite = write; }

// Repeats until everything is out, since write may accept less than asked: if 4 of 10 bytes are
// taken, the next round offers the remaining 6. A size of 0 succeeds without any call.
bool RF_WriteAll(int fd, const char* bytes, qint64 size) {
  while (size > 0) {
    const ssize_t written = g_fileWrite ? g_fileWrite(fd, bytes, static_cast<size_t>(size))
                                        : ::write(fd, bytes, static_cast<size_t>(size));
    // An interrupted call wrote nothing, so the same bytes are offered again.
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 does not set errno, so a caller reading it after the false result would see a
    // stale value.
    if (written == 0) errno = ENOSPC;  // a write that makes no progress
    if (written <= 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

bool RF_WriteFileAtomically(const QString& path, const QByteArray& data, const vl_replace_options& options) {
  return RF_ReplaceFileAtomically(
      path, [&data](int fd) { return RF_WriteAll(fd, data.constData(), data.size()); }, options);
}

bool RF_WriteFileAtomically(const QString& path, const QByteArray& data, int newFileMode) {
  vl_replace_options options;
  options.new_file_mode = newFileMode;
  return RF_WriteFileAtomically(path, data, options);
}

vl_replace_options RF_UserFileReplaceOptions() {
  vl_replace_options options;
  options.link_rule = vl_link_rule::follow;
  options.keep_read_only = true;
  return options;
}

// ---- servers --------------------------------------------------------------

QStringList RF_LoadServerList() {
  const QByteArray content = RF_ReadFile(ServerListPath());
  if (content.isEmpty()) return QStringList();
  // The writer puts no CR LF after the last entry, so reading gives back the same list; a file
  // that does end in CR LF yields one more, empty entry.
  return QString::fromUtf8(content).split(QStringLiteral("\r\n"), Qt::KeepEmptyParts);
}

void RF_AddServerToList(const QString& server) {
  if (server.isEmpty()) return;
  QStringList list = RF_LoadServerList();
  // The comparison is exact, so two spellings that differ in case are kept as two entries.
  if (list.contains(server, Qt::CaseSensitive)) return;
  list.append(server);
  const QByteArray content = list.join(QStringLiteral("\r\n")).toUtf8();
  const QString folder = RF_GetAppDataDir();
  // The folder has to exist first, as the atomic write puts its temporary file there.
  if (!QFileInfo(folder).isDir()) QDir().mkpath(folder);
  if (content.isEmpty()) {
    QFile::remove(ServerListPath());
    return;
  }
  RF_WriteFileAtomically(ServerListPath(), content);
}

// Copies just three parts into a new URL, so user name, path, query and fragment fall away. A
// missing port is -1 in QUrl, and setting -1 leaves the port out again.
QString RF_NormalizeServerUrl(const QString& url) {
  if (url.isEmpty()) return QString();
  const QUrl parsed(url, QUrl::TolerantMode);
  QUrl rebuilt;
  rebuilt.setScheme(parsed.scheme());
  rebuilt.setHost(parsed.host(QUrl::FullyDecoded));
  rebuilt.setPort(parsed.port());
  return rebuilt.toString();
}

// Repairs the text in steps that depend on their order. "//srv/x" loses its leading slashes and,
// having no colon, gets the https prefix. "HTTPS:/srv/A" has a colon, so it just gains its second
// slash and then a lower-case scheme, while the path keeps its capital A.
QString RF_EnsureHttpsUrl(const QString& typed) {
  if (typed.isEmpty()) return typed;
  QString text = typed.trimmed();
  int leading = 0;
  while (leading < text.size() && text.at(leading) == QLatin1Char('/')) ++leading;
  text.remove(0, leading);
  if (!text.contains(QLatin1Char(':'))) text.prepend(QStringLiteral("https://"));
  const int slash = text.indexOf(QLatin1Char('/'));
  // The bounds on both sides protect the at() calls: a text ending in ":/" has no character after
  // the slash and is left as it is.
  if (slash > 0 && text.at(slash - 1) == QLatin1Char(':') && slash + 1 < text.size() &&
      text.at(slash + 1) != QLatin1Char('/'))
    text.insert(slash, QLatin1Char('/'));
  // Eight is the length of the https prefix. With plain http the eighth character is the first of
  // the host, where case does not matter.
  if (text.size() >= 8) text.replace(0, 8, text.left(8).toLower());
  return text;
}

// ---- file parameters --------------------------------------------------------

bool RF_ReadJsonFileInfo(const QString& json, QString& projectId, QString& title, QString& userId,
                         QString& fileId) {
  if (json.isEmpty()) return false;
  Json::Value parsed;
  // Returns before the first assignment, which is what leaves the caller's texts untouched on
  // failure.
  if (!ParseJsonObject(json, parsed)) return false;
  const Json::Value& root = parsed;  // const lookups add no members
  projectId = ValueAsText(root["project_id"]);
  title = ValueAsText(root["title"]);
  userId = ValueAsText(root["user_id"]);
  fileId = ValueAsText(root["file_id"]);
  return true;
}

QString RF_GetJsonTitle(const QString& json, const QString& fallback) {
  if (json.isEmpty()) return fallback;
  Json::Value parsed;
  // Lets a caller pass a bare title instead of JSON: "Report 7" comes back as it is. An object
  // without a "title" gives the empty text, not the fallback.
  if (!ParseJsonObject(json, parsed)) return json;
  const Json::Value& root = parsed;
  return ValueAsText(root["title"]);
}
