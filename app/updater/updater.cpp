#include "app/updater/updater.h"

#include "app/updater/rf_process_control.h"
#include "app/updater/rf_restart_as_invoking_user.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

UpdateLog* g_current_log = nullptr;

struct ScopedFd {
  explicit ScopedFd(int f) : fd(f) {}
  ~ScopedFd() {
    if (fd >= 0) ::close(fd);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int fd;
};

QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool LexicallyInside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// Copies `src` into a new temporary beside `dest`, then renames it over
// `dest`: readers see the old file or the new one, never a part.
bool CopyThroughTemporary(const QString& src, const QString& dest, QString* error) {
  const int in = ::open(Native(src).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) {
    *error = Errno();
    return false;
  }
  struct stat st {};
  ::fstat(in, &st);
  const QFileInfo info(dest);
  QByteArray tmp = Native(info.absolutePath() + "/." + info.fileName() + ".update-XXXXXX");
  const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    *error = Errno();
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
    if (!ok) break;
  }
  ok = ok && ::fchmod(out, st.st_mode & 0755) == 0;
  if (!ok) *error = Errno();
  ::close(in);
  ::close(out);
  if (ok && ::rename(tmp.constData(), Native(dest).constData()) != 0) {
    *error = Errno();
    ok = false;
  }
  if (!ok) ::unlink(tmp.constData());
  return ok;
}

// One file into place: the staged file itself is renamed over the target
// when both lie on one file system, else it goes through a temporary.
bool ReplaceFile(const QString& src, const QString& dest, QString* error) {
  // A target held busy may free up: 50 tries, 20 ms apart.
  for (int attempt = 0;; ++attempt) {
    if (::rename(Native(src).constData(), Native(dest).constData()) == 0) return true;
    if (errno == EXDEV) return CopyThroughTemporary(src, dest, error);
    const bool transient = errno == EBUSY || errno == ETXTBSY || errno == EAGAIN || errno == EINTR;
    if (!transient || attempt + 1 >= 50) {
      *error = Errno();
      return false;
    }
    QThread::msleep(20);
  }
}

}  // namespace

// ---- Log ----------------------------------------------------------------------

UpdateLog::~UpdateLog() {
  if (fd_ >= 0) ::close(fd_);
}

void UpdateLog::Write(const QString& text) {
  if (text.isEmpty()) return;
  const QByteArray line =
      (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + ' ' + text + "\r\n").toUtf8();
  if (!opened_) {
    pending_.push_back(line);
    return;
  }
  if (fd_ < 0) return;
  const char* p = line.constData();
  size_t left = static_cast<size_t>(line.size());
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

bool UpdateLog::Open(const QString& folder) {
  if (opened_) return fd_ >= 0;
  opened_ = true;
  std::vector<QByteArray> pending;
  pending.swap(pending_);
  const int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  ::mkdirat(dir, "log", 0755);
  // Neither the folder nor the file may be a link, and the folder belongs to
  // us or root and is written by no one else: as root, a link planted there
  // would make the updater append to a file of someone's choosing.
  const int log_dir = ::openat(dir, "log", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(dir);
  if (log_dir < 0) return false;
  struct stat st {};
  if (::fstat(log_dir, &st) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    ::close(log_dir);
    return false;
  }
  fd_ = ::openat(log_dir, "duv_iduzez.uve", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  ::close(log_dir);
  if (fd_ < 0) return false;
  for (const QByteArray& line : pending) {
    if (::write(fd_, line.constData(), static_cast<size_t>(line.size())) != line.size()) break;
  }
  return true;
}

UpdateLogScope::UpdateLogScope(UpdateLog& log) : previous_(g_current_log) { g_current_log = &log; }

UpdateLogScope::~UpdateLogScope() { g_current_log = previous_; }

void WriteUpdateLog(const QString& text) {
  if (g_current_log) g_current_log->Write(text);
}

// ---- Install --------------------------------------------------------------------

bool InstallJournal::KeepOld(const QString& dest) {
  const QString backup = backup_folder_ + '/' + QString::number(next_backup_++);
  if (::link(Native(dest).constData(), Native(backup).constData()) != 0) {
    // No hard links here: a copy with the same mode.
    if (!QFile::copy(dest, backup)) {
      WriteUpdateLog(QStringLiteral("cannot keep a backup of %1").arg(dest));
      return false;
    }
    QFile::setPermissions(backup, QFileInfo(dest).permissions());
  }
  entries_.push_back(Entry{dest, backup});
  return true;
}

void InstallJournal::NoteNewFile(const QString& dest) { entries_.push_back(Entry{dest, {}}); }

void InstallJournal::NoteNewFolder(const QString& folder) { new_folders_.push_back(folder); }

bool InstallJournal::Rollback() {
  bool ok = true;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const bool undone = it->backup.isEmpty() ? ::unlink(Native(it->dest).constData()) == 0
                                             : ::rename(Native(it->backup).constData(), Native(it->dest).constData()) == 0;
    if (!undone) {
      WriteUpdateLog(QStringLiteral("cannot restore %1: %2").arg(it->dest, Errno()));
      ok = false;
    }
  }
  for (auto it = new_folders_.rbegin(); it != new_folders_.rend(); ++it) ::rmdir(Native(*it).constData());
  entries_.clear();
  new_folders_.clear();
  return ok;
}

bool CopyFolder(const QString& source, const QString& target, bool overwrite, InstallJournal& journal) {
  struct stat st {};
  if (::lstat(Native(target).constData(), &st) != 0) {
    if (::mkdir(Native(target).constData(), 0755) != 0) {
      WriteUpdateLog(QStringLiteral("cannot create folder %1: %2").arg(target, Errno()));
      return false;
    }
    journal.NoteNewFolder(target);
  } else if (!QFileInfo(target).isDir()) {
    WriteUpdateLog(QStringLiteral("%1 is not a folder").arg(target));
    return false;
  }
  // Hidden entries are not listed; the order is fixed so a run is repeatable.
  const QFileInfoList entries =
      QDir(source).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    const QString dest = target + '/' + entry.fileName();
    if (entry.isDir()) {
      if (!CopyFolder(entry.filePath(), dest, overwrite, journal)) return false;
      continue;
    }
    if (!entry.isFile()) continue;
    const bool exists = ::lstat(Native(dest).constData(), &st) == 0;
    if (exists && !overwrite) {
      WriteUpdateLog(QStringLiteral("%1 exists").arg(dest));
      return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
      WriteUpdateLog(QStringLiteral("cannot replace folder %1 by a file").arg(dest));
      return false;
    }
    if (exists && !journal.KeepOld(dest)) return false;
    QString error;
    if (!ReplaceFile(entry.filePath(), dest, &error)) {
      WriteUpdateLog(QStringLiteral("cannot replace %1: %2").arg(dest, error));
      return false;
    }
    if (!exists) journal.NoteNewFile(dest);
    WriteUpdateLog(QStringLiteral("src=%1, target=%2").arg(entry.filePath(), dest));
  }
  return true;
}

// ---- Processes, plug-ins ------------------------------------------------------------

const QStringList& UpdaterStopList() {
  static const QStringList list{
      QStringLiteral("pallas.exe"),         QStringLiteral("corvid.exe"),
      QStringLiteral("QtWebEngineProcess.exe"), QStringLiteral("Quillpad.exe"),
      QStringLiteral("firefox.exe"),        QStringLiteral("firefox52esr.exe"),
      QStringLiteral("plugin-container.exe"), QStringLiteral("plugin-hang-ui.exe")};
  return list;
}

int KillProcessesByName(const QString& name, const QString& target_folder, int timeout_ms) {
  QString bare = name;
  if (bare.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) bare.chop(4);
  RF_ProcessControl control;
  control.ListByExecutableInside(target_folder, [&](const QString& exe) {
    const QString file = QFileInfo(exe).fileName();
    return file.compare(name, Qt::CaseInsensitive) == 0 || file.compare(bare, Qt::CaseInsensitive) == 0;
  });
  if (control.processes().empty()) return 0;
  return control.TerminateAll(timeout_ms);
}

const QStringList& UpdaterPluginList() {
  static const QStringList list{QStringLiteral("npVellumReader"), QStringLiteral("npGridwright"),
                                QStringLiteral("npBatchsmith"), QStringLiteral("npKeywright"),
                                QStringLiteral("npRidgecap")};
  return list;
}

BrowserPluginKeys BrowserPluginRegistryKeys(const QString& base, const QString& native_folder,
                                            const QString& vendor_domain, const QString& name) {
  BrowserPluginKeys keys;
  keys.plugin_key = base + "\\@" + vendor_domain + '/' + name;
  keys.path_value = native_folder + '\\' + name + ".dll";
  keys.mime_key = keys.plugin_key + "\\MimeTypes\\application/" + name;
  return keys;
}

bool RegisterBrowserPlugin(const QString& plugin_folder, const QString& target_folder, const QString& vendor_domain,
                           const QString& name, QString* error) {
#ifdef _WIN32
  const BrowserPluginKeys keys = BrowserPluginRegistryKeys(plugin_folder, QDir::toNativeSeparators(target_folder),
                                                           vendor_domain, name);
  HKEY plugin = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(keys.plugin_key.utf16()), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &plugin, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(plugin, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(keys.path_value.utf16()),
                            static_cast<DWORD>((keys.path_value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(plugin);
  }
  if (status != ERROR_SUCCESS) {
    *error = QStringLiteral("cannot write the key %1: error %2").arg(keys.plugin_key).arg(status);
    return false;
  }
  HKEY mime = nullptr;
  status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(keys.mime_key.utf16()), 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &mime, nullptr);
  if (status != ERROR_SUCCESS) {
    *error = QStringLiteral("cannot write the key %1: error %2").arg(keys.mime_key).arg(status);
    return false;
  }
  RegCloseKey(mime);
  return true;
#else
  (void)vendor_domain;
  if (plugin_folder.isEmpty()) {
    *error = QStringLiteral("no plug-in folder is configured");
    return false;
  }
  if (!QDir().mkpath(plugin_folder)) {
    *error = QStringLiteral("cannot create the folder %1").arg(plugin_folder);
    return false;
  }
  const QString link = plugin_folder + '/' + name + ".so";
  const QString temporary = plugin_folder + "/." + name + ".so." + QString::number(::getpid());
  ::unlink(Native(temporary).constData());
  if (::symlink(Native(target_folder + '/' + name + ".so").constData(), Native(temporary).constData()) != 0) {
    *error = QStringLiteral("cannot create a link in %1: %2").arg(plugin_folder, Errno());
    return false;
  }
  if (::rename(Native(temporary).constData(), Native(link).constData()) != 0) {
    *error = QStringLiteral("cannot replace %1: %2").arg(link, Errno());
    ::unlink(Native(temporary).constData());
    return false;
  }
  return true;
#endif
}

// ---- The run -------------------------------------------------------------------------

int RunUpdate(const UpdaterSettings& settings, const QStringList& arguments) {
  UpdateLog log;
  UpdateLogScope scope(log);
  const QString updater = QFileInfo(settings.updater_file).absoluteFilePath();
  WriteUpdateLog((QStringList{updater} + arguments).join(' '));
  // Until a target is accepted, lines go to the configured installation's log.
  const auto open_fallback_log = [&] {
    if (!settings.installation_folder.isEmpty()) log.Open(settings.installation_folder);
  };
  if (arguments.isEmpty()) {
    open_fallback_log();
    return -1;
  }

  const QString update_path = QFileInfo(updater).canonicalPath();
  QString target_path = arguments[0] == QLatin1String("..") ? QDir(update_path + "/..").absolutePath() : arguments[0];
  target_path = QDir::cleanPath(QFileInfo(target_path).absoluteFilePath());
  const QString program = arguments.size() > 1 ? arguments[1] : QStringLiteral("Corvid");
  WriteUpdateLog(QStringLiteral("Updating start..."));
  WriteUpdateLog(QStringLiteral("Params parsed: update_path=") + update_path + ", " + "target_path=" + target_path);

  const auto refuse = [&](const QString& reason) {
    WriteUpdateLog(reason);
    WriteUpdateLog(QStringLiteral("Updating failed"));
    open_fallback_log();
    return 1;
  };
  // Target and program come from the caller: checked before anything is stopped.
  const QString target = QFileInfo(target_path).canonicalFilePath();
  if (target.isEmpty() || !QFileInfo(target).isDir())
    return refuse(QStringLiteral("Refused: the target %1 is not a folder").arg(target_path));
  if (program.isEmpty() || program.contains('/') || program.contains('\\') || program.contains(QChar(0)) ||
      program == QLatin1String(".") || program == QLatin1String(".."))
    return refuse(QStringLiteral("Refused: the program %1 is not a plain file name").arg(program));
  if (!QFileInfo(target + '/' + program).isFile())
    return refuse(QStringLiteral("Refused: %1 holds no program %2").arg(target_path, program));
  if (update_path.isEmpty() || LexicallyInside(target, update_path))
    return refuse(QStringLiteral("Refused: the target %1 lies inside the update folder").arg(target_path));
  if (RF_RunsElevated()) {
    const QString configured = QFileInfo(settings.installation_folder).canonicalFilePath();
    if (configured.isEmpty() || configured != target)
      return refuse(QStringLiteral("Refused: the target %1 is not the installation folder").arg(target_path));
  }
  if (::faccessat(AT_FDCWD, Native(target).constData(), W_OK | X_OK, AT_EACCESS) != 0)
    return refuse(QStringLiteral("Refused: the target %1 cannot be written").arg(target_path));
  log.Open(target);
  // One update of an installation at a time: a second one would stop the
  // first one's programs and clear its staging folder.
  const ScopedFd lock(::open(Native(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    WriteUpdateLog(QStringLiteral("Update refused: another update of %1 is running").arg(target_path));
    WriteUpdateLog(QStringLiteral("Updating failed"));
    return 1;
  }

  StagedUpdate staged;
  QString error;
  if (!StageUpdate(update_path, target, settings.public_key_file, &staged, &error)) {
    WriteUpdateLog(QStringLiteral("Update refused: ") + error);
    WriteUpdateLog(QStringLiteral("Updating failed"));
    return 1;
  }
  WriteUpdateLog(QStringLiteral("Update verified: %1 files").arg(staged.file_count));

  for (const QString& name : UpdaterStopList()) {
    WriteUpdateLog(QStringLiteral("Killing ") + name);
    KillProcessesByName(name, target, settings.stop_timeout_ms);
  }

  WriteUpdateLog(QStringLiteral("Copy start..."));
  InstallJournal journal(staged.backup_folder);
  if (!CopyFolder(staged.staging_folder, target, true, journal)) {
    const bool restored = journal.Rollback();
    WriteUpdateLog(restored ? QStringLiteral("Replaced files restored")
                            : QStringLiteral("Some replaced files could not be restored from %1").arg(staged.backup_folder));
    WriteUpdateLog(QStringLiteral("Copy failed"));
    WriteUpdateLog(QStringLiteral("Updating failed"));
    // A backup that could not be put back is the only copy of those files.
    if (restored) staged.Discard();
    return 1;
  }
  WriteUpdateLog(QStringLiteral("Copy success"));
  staged.Discard();

  WriteUpdateLog(QStringLiteral("Updating registries..."));
  int unregistered = 0;
  for (const QString& name : UpdaterPluginList()) {
    QString why;
    if (RegisterBrowserPlugin(settings.plugin_folder, target, settings.vendor_domain, name, &why)) continue;
    WriteUpdateLog(QStringLiteral("Registering %1 failed: %2").arg(name, why));
    ++unregistered;
  }
  if (unregistered == 0)
    WriteUpdateLog(QStringLiteral("Updating registries success"));
  else
    WriteUpdateLog(QStringLiteral("Updating registries failed: %1 of %2 plug-ins not registered")
                       .arg(unregistered)
                       .arg(UpdaterPluginList().size()));

  if (RF_RestartAsInvokingUser(target + '/' + program, &error))
    WriteUpdateLog(QStringLiteral("Main program restarted."));
  else
    WriteUpdateLog(QStringLiteral("Main program not restarted: ") + error);
  // The files are in place either way; the browsers may not list the plug-ins.
  if (unregistered != 0) {
    WriteUpdateLog(QStringLiteral("Updating done, but the browser plug-ins are not all registered"));
    return 2;
  }
  WriteUpdateLog(QStringLiteral("Updating success"));
  return 0;
}
