// The updater: installs a verified new version of the suite over the
// installed one, stops the suite's running programs, registers the browser
// plug-ins and restarts the client, logging every step.
//
// The update folder (where the client downloaded the new files) is writable
// by the user, the installation may not be: nothing from the update folder is
// used before it was checked, and what is installed is the checked copy in a
// private staging folder, never the file in the update folder itself.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Build-time and test settings of one run.
struct UpdaterSettings {
  // The updater's own executable; its canonical folder is `update_path`.
  QString updater_file;
  // The installation configured at build time: the only target accepted when
  // the updater runs with more rights than its caller, and the folder whose
  // "log" folder receives the lines of a run that has no accepted target.
  QString installation_folder;
  // Folder that receives one link per browser plug-in.
  QString plugin_folder;
  // PEM public key; when set, "update.xml.sig" must verify. Empty: no
  // signature is asked for (the SHA-256 of every file is checked all the same).
  QString public_key_file;
  // Vendor domain of the plug-in identifiers ("@<domain>/<name>").
  QString vendor_domain;
  // How long a stopped process gets between SIGTERM and SIGKILL.
  int stop_timeout_ms = 10000;
};

// Runs the whole update. `arguments` are the command-line entries after the
// program path: target folder (".." for the folder above the updater's own)
// and, optionally, the program file to restart. Returns -1 without an
// argument, 1 when the update was refused or failed (the installation is then
// as before), 2 when the files were installed but a browser plug-in could not
// be registered, 0 on success. Holds a lock on the installation folder for the
// run: a second update of the same installation is refused meanwhile.
int RunUpdate(const UpdaterSettings& settings, const QStringList& arguments);

// ---- Log ------------------------------------------------------------------

// The run's log: lines written before the log folder is known are kept with
// their time and written when it is opened. Lines go to
// "<installation>/log/duv_iduzez.uve", opened without following links.
class UpdateLog {
 public:
  UpdateLog() = default;
  ~UpdateLog();
  UpdateLog(const UpdateLog&) = delete;
  UpdateLog& operator=(const UpdateLog&) = delete;

  // Appends "yyyy-MM-dd hh:mm:ss.zzz <text>\r\n"; an empty text writes nothing.
  void Write(const QString& text);
  // Opens (creating the "log" folder when missing) the log of the
  // installation `folder` and writes the kept lines. False when it cannot be
  // opened: lines are then dropped, the update goes on.
  bool Open(const QString& folder);

 private:
  int fd_ = -1;
  bool opened_ = false;
  std::vector<QByteArray> pending_;
};

// While an instance lives, WriteUpdateLog writes to its log.
class UpdateLogScope {
 public:
  explicit UpdateLogScope(UpdateLog& log);
  ~UpdateLogScope();
  UpdateLogScope(const UpdateLogScope&) = delete;
  UpdateLogScope& operator=(const UpdateLogScope&) = delete;

 private:
  UpdateLog* previous_;
};

// Appends one line to the current run's log (nothing without one).
void WriteUpdateLog(const QString& text);

// ---- Update description and staging -----------------------------------------

struct UpdateFileEntry {
  QString path;    // relative path as update.xml gives it
  QString sha256;  // lower-case hexadecimal, empty when the entry has none
};

// Why a relative path of update.xml is refused: empty when it is a plain
// relative path (no absolute path, drive prefix, backslash, NUL, empty, "."
// or ".." segment).
QString UnsafeUpdatePathReason(const QString& path);

// Reads the file list of update.xml (root / "files" / every "file").
bool ParseUpdateDescription(const QByteArray& xml, std::vector<UpdateFileEntry>* files, QString* error);

// Verifies `signature` over the exact bytes `data` with the PEM public key
// in `public_key_file` (SHA-256).
bool VerifyDescriptionSignature(const QByteArray& data, const QByteArray& signature,
                                const QString& public_key_file, QString* error);

// A checked copy of an update: every listed file, its SHA-256 matched, in a
// private (0700) folder on the installation's file system.
struct StagedUpdate {
  QString run_folder;      // per-run folder inside the target, removed by Discard
  QString staging_folder;  // run_folder + "/staging"
  QString backup_folder;   // run_folder + "/backup"
  int file_count = 0;
  void Discard();
};

// Reads update.xml (and with a key "update.xml.sig") from `update_path`,
// checks every listed path against `target_path` (canonical) and copies each
// listed file into a new staging folder, hashing it on the way. Hidden files
// are skipped, with a log line; a listed file that is a symbolic link or lies
// under one refuses the whole update.
// False (nothing left behind) with a reason when anything does not check out.
bool StageUpdate(const QString& update_path, const QString& target_path, const QString& public_key_file,
                 StagedUpdate* staged, QString* error);

// ---- Install ----------------------------------------------------------------

// What an install changed, so a failed one can be undone. The replaced files
// are kept (hard links where the file system allows, copies otherwise) in
// `backup_folder`, which must lie on the installation's file system.
class InstallJournal {
 public:
  explicit InstallJournal(QString backup_folder) : backup_folder_(std::move(backup_folder)) {}

  // Keeps `dest` (which exists) in the backup folder before it is replaced.
  bool KeepOld(const QString& dest);
  void NoteNewFile(const QString& dest);
  void NoteNewFolder(const QString& folder);
  // Puts every replaced file back, removes the new files and folders.
  // False when a step could not be undone (the log names it).
  bool Rollback();

 private:
  struct Entry {
    QString dest;
    QString backup;  // empty: the file is new
  };
  QString backup_folder_;
  std::vector<Entry> entries_;
  std::vector<QString> new_folders_;
  int next_backup_ = 0;
};

// Copies the tree `source` over `target` level by level; each file replaces
// its target atomically (a temporary in the target's folder, then a rename;
// a source on the same file system is moved there, which is what the
// staging folder is for). Hidden entries and symbolic links are skipped.
// A target file that cannot be replaced is retried 50 times every 20 ms.
// Logs "src=%1, target=%2" per file. Stops at the first failure and returns
// false; the journal then holds what to undo.
bool CopyFolder(const QString& source, const QString& target, bool overwrite, InstallJournal& journal);

// ---- Processes, plug-ins, restart ---------------------------------------------

// The stop list: log text "Killing " + name, in this order.
const QStringList& UpdaterStopList();

// Stops the running processes whose executable lies inside `target_folder`
// and whose file name equals `name` (without regard to case; a trailing
// ".exe" of `name` is ignored): SIGTERM, up to `timeout_ms` to end, then
// SIGKILL. Never this process. Returns the number stopped.
int KillProcessesByName(const QString& name, const QString& target_folder, int timeout_ms);

// The plug-in list, in order.
const QStringList& UpdaterPluginList();

// Windows registration of one plug-in: the key, its "Path" value and the
// MIME-type subkey, under `base` (backslash separated).
struct BrowserPluginKeys {
  QString plugin_key;  // base + "\\@" + vendor + "/" + name
  QString path_value;  // folder + "\\" + name + ".dll"
  QString mime_key;    // plugin_key + "\\MimeTypes\\application/" + name
};
BrowserPluginKeys BrowserPluginRegistryKeys(const QString& base, const QString& native_folder,
                                            const QString& vendor_domain, const QString& name);

// Registers one plug-in: on Windows the registry keys above under
// HKEY_LOCAL_MACHINE; elsewhere a link "<plugin_folder>/<name>.so" to
// "<target_folder>/<name>.so", replaced atomically. False with the reason
// when it could not be written (a browser would then not list the plug-in).
bool RegisterBrowserPlugin(const QString& plugin_folder, const QString& target_folder,
                           const QString& vendor_domain, const QString& name, QString* error);
