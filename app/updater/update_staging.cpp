// Checking an update: its description, its signature, its paths and the
// SHA-256 of every file, copied into a private staging folder on the way.
#include "app/updater/updater.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using bio_ptr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// update.xml is a list of paths and digests; anything this large is not one.
constexpr qint64 kMaxDescriptionBytes = 16 * 1024 * 1024;
// The parser counts after adding an entry, so 200000 entries pass and the 200001st fails the whole
// description.
constexpr int kMaxFiles = 200000;

// Sole owner of a file descriptor, closed when the object goes out of scope, so the early error
// returns below need no cleanup of their own. It can be moved but not copied, since two owners
// would close the same number twice. -1 stands for no descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // Swapping hands the old descriptor to the source object, which closes it when it is destroyed.
  // A plain overwrite would leak it.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads errno at the moment of the call, so use it right after the failed call, before anything
// else can change errno.
QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Reads a file of the folder `dir_fd` into `out`, which may hold up to and including `limit`
// bytes. O_NOFOLLOW refuses a link as the file itself, and O_NONBLOCK keeps the open from hanging
// on a FIFO before fstat can reject it.
bool ReadWholeFile(int dir_fd, const char* name, qint64 limit, QByteArray* out, QString* error) {
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) {
    *error = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(name), Errno());
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
    *error = QStringLiteral("%1 is not a regular file of a plausible size").arg(QString::fromLocal8Bit(name));
    return false;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = QStringLiteral("cannot read %1: %2").arg(QString::fromLocal8Bit(name), Errno());
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<int>(n));
    // The size from fstat is only a first check. The file can grow while it is read, so the limit
    // is enforced again on the bytes that really arrived.
    if (out->size() > limit) {
      *error = QStringLiteral("%1 is too large").arg(QString::fromLocal8Bit(name));
      return false;
    }
  }
  return true;
}

// write may accept fewer bytes than asked, so the loop advances by what was taken until nothing is
// left, and retries when a signal interrupts it.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Accepts lower case only. The parser lowers the digests it reads, so an upper-case sha256 in
// update.xml still passes.
bool IsLowerHex64(const QString& s) {
  if (s.size() != 64) return false;
  for (QChar c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Where `rel` (checked) lands inside `target` (canonical): every existing
// ancestor is resolved, and the resolved folder must stay inside the target.
bool DestinationInside(const QString& target, const QString& rel, QString* error) {
  const QStringList segments = rel.split('/');
  QString resolved = target;
  // Walks the folders only; the last segment is the file name. With target /opt/X and rel
  // lib/a.so, where lib links to /opt/X/lib64, `resolved` becomes /opt/X/lib64 and the destination
  // /opt/X/lib64/a.so.
  for (int i = 0; i + 1 < segments.size(); ++i) {
    const QString next = resolved + '/' + segments[i];
    const QFileInfo info(next);
    // exists() follows links, so a dangling link looks missing. The isSymLink test keeps it from
    // being taken for a folder still to be created; it then gets an empty canonical path below and
    // is refused.
    if (!info.exists() && !info.isSymLink()) return true;  // the rest is created inside
    if (info.isSymLink()) {
      const QString canonical = info.canonicalFilePath();
      // The slash matters in the prefix test: without it, a link to /opt/X2 would count as inside
      // /opt/X. A link back to the target itself is allowed.
      if (canonical.isEmpty() || !(canonical == target || canonical.startsWith(target + '/'))) {
        *error = QStringLiteral("%1 leads outside the installation").arg(rel);
        return false;
      }
      resolved = canonical;
    } else {
      resolved = next;
    }
  }
  const QString dest = QDir::cleanPath(resolved + '/' + segments.last());
  if (!dest.startsWith(target + '/')) {
    *error = QStringLiteral("%1 leads outside the installation").arg(rel);
    return false;
  }
  return true;
}

// `link` is kept apart from `failed` because it comes back without an error text; the caller
// writes that message itself.
enum class Source { ok, link, failed };

// Opens a listed file of the update folder without following any link on
// the way: a link is reported, never read through.
Source OpenUpdateFile(int update_fd, const QStringList& segments, Fd* out, QString* error) {
  // Works on a duplicate so that closing `dir` on the way down leaves the caller's descriptor open
  // for the next entry. Each folder is opened relative to the one before, which applies O_NOFOLLOW
  // to every segment and not just the last.
  Fd dir(::dup(update_fd));
  for (int i = 0; i + 1 < segments.size(); ++i) {
    const QByteArray name = QFile::encodeName(segments[i]);
    Fd next(::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      struct stat st {};
      // The errno of the failed open does not reliably tell a link from a plain file in a folder's
      // place, so the entry itself is examined without following it.
      if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Source::link;
      *error = QStringLiteral("cannot open folder %1 of the update: %2").arg(segments[i], Errno());
      return Source::failed;
    }
    dir = std::move(next);
  }
  const QByteArray name = QFile::encodeName(segments.last());
  struct stat st {};
  if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = QStringLiteral("file %1 is missing from the update: %2").arg(segments.join('/'), Errno());
    return Source::failed;
  }
  if (S_ISLNK(st.st_mode)) return Source::link;
  if (!S_ISREG(st.st_mode)) {
    *error = QStringLiteral("%1 is not a regular file").arg(segments.join('/'));
    return Source::failed;
  }
  *out = Fd(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!out->ok()) {
    *error = QStringLiteral("cannot open %1: %2").arg(segments.join('/'), Errno());
    return Source::failed;
  }
  return Source::ok;
}

// Creates the parent folders of a file below `root`, leaving out the last segment. An existing
// folder is fine, because several files of an update can share one: lib/a and lib/b both need lib.
bool MakeFolders(const QString& root, const QStringList& segments) {
  QString path = root;
  for (int i = 0; i + 1 < segments.size(); ++i) {
    path += '/' + segments[i];
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Copies `src` to the new file `dest`, hashing what was copied.
bool CopyAndHash(int src, const QString& dest, mode_t mode, QString* hex, QString* error) {
  // O_EXCL insists on a new file. If update.xml lists the same path twice, the second copy fails
  // here and the update is refused, rather than one entry overwriting the other.
  Fd out(::open(QFile::encodeName(dest).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.ok()) {
    *error = QStringLiteral("cannot create %1: %2").arg(dest, Errno());
    return false;
  }
  md_ctx_ptr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    *error = QStringLiteral("SHA-256 is not available");
    return false;
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = QStringLiteral("cannot read: %1").arg(Errno());
      return false;
    }
    if (n == 0) break;
    // The digest and the output take the same buffer, so the hash describes the staged copy. A
    // later change to the source file cannot make the two differ.
    if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n)) != 1 ||
        !WriteAll(out.get(), buf.data(), static_cast<size_t>(n))) {
      *error = QStringLiteral("cannot write %1: %2").arg(dest, Errno());
      return false;
    }
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &md_len) != 1) {
    *error = QStringLiteral("SHA-256 failed");
    return false;
  }
  *hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), static_cast<int>(md_len)).toHex());
  // The mode given to open is reduced by the umask, so it is set again explicitly. With umask 077,
  // a file meant to be 0755 would otherwise end up 0700.
  if (::fchmod(out.get(), mode) != 0) {
    *error = QStringLiteral("cannot set the mode of %1: %2").arg(dest, Errno());
    return false;
  }
  return true;
}

}  // namespace

// Returns the reason a path is refused, or an empty string if it is acceptable. The test is purely
// textual and touches no file. Splitting on '/' also catches doubled and trailing slashes:
// "lib//a" and "lib/" both yield an empty segment.
QString UnsafeUpdatePathReason(const QString& path) {
  if (path.isEmpty()) return QStringLiteral("empty path");
  if (path.contains(QChar(0))) return QStringLiteral("NUL in path");
  if (path.contains('\\')) return QStringLiteral("backslash in path");
  if (path.startsWith('/')) return QStringLiteral("absolute path");
  if (path.size() >= 2 && path[1] == ':' && path[0].isLetter()) return QStringLiteral("drive prefix");
  for (const QString& segment : path.split('/')) {
    if (segment.isEmpty() || segment == QLatin1String(".")) return QStringLiteral("empty or \".\" segment");
    if (segment == QLatin1String("..")) return QStringLiteral("\"..\" segment");
  }
  return {};
}

// Collects the entries of the first `files` element below the root and skips everything else.
// Values are not judged here: a missing attribute becomes an empty string, which StageUpdate
// refuses. A description without entries is a success with an empty list.
bool ParseUpdateDescription(const QByteArray& xml, std::vector<UpdateFileEntry>* files, QString* error) {
  files->clear();
  QXmlStreamReader reader(xml);
  if (!reader.readNextStartElement()) {
    *error = QStringLiteral("update.xml has no root element");
    return false;
  }
  bool seen_files = false;
  while (reader.readNextStartElement()) {
    if (seen_files || reader.name() != QLatin1String("files")) {
      reader.skipCurrentElement();
      continue;
    }
    seen_files = true;
    while (reader.readNextStartElement()) {
      if (reader.name() == QLatin1String("file")) {
        const QXmlStreamAttributes attrs = reader.attributes();
        files->push_back(UpdateFileEntry{attrs.value(QLatin1String("path")).toString(),
                                         attrs.value(QLatin1String("sha256")).toString().toLower()});
        if (static_cast<int>(files->size()) > kMaxFiles) {
          *error = QStringLiteral("update.xml lists too many files");
          return false;
        }
      }
      // Moves to the end of the current element, past any children, so that the next
      // readNextStartElement finds its sibling.
      reader.skipCurrentElement();
    }
  }
  // readNextStartElement returns false both at the end of an element and on a syntax error, so
  // only this check tells a complete list from one cut short.
  if (reader.hasError()) {
    *error = QStringLiteral("update.xml is not well-formed: %1").arg(reader.errorString());
    files->clear();
    return false;
  }
  return true;
}

// Checks a raw binary signature over the exact bytes of `data`, using SHA-256 and a PEM public
// key. Key types that take no separate digest, such as Ed25519, fail at the init call.
bool VerifyDescriptionSignature(const QByteArray& data, const QByteArray& signature, const QString& public_key_file,
                                QString* error) {
  QFile key_file(public_key_file);
  if (!key_file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the signing key %1").arg(public_key_file);
    return false;
  }
  const QByteArray pem = key_file.read(1 << 20);
  // The BIO reads from `pem` without copying it, so `pem` has to outlive `bio`.
  bio_ptr bio(BIO_new_mem_buf(pem.constData(), pem.size()), &BIO_free);
  pkey_ptr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
  if (!key) {
    *error = QStringLiteral("the signing key %1 is not a PEM public key").arg(public_key_file);
    return false;
  }
  md_ctx_ptr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // EVP_DigestVerify returns 1 only for a match, and 0 or a negative value otherwise. Comparing
  // with 1 keeps an error from passing as success.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                       static_cast<size_t>(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1) {
    *error = QStringLiteral("the signature update.xml.sig does not verify");
    return false;
  }
  return true;
}

void StagedUpdate::Discard() {
  // The guard is essential: QDir on an empty path means the current working directory, which would
  // then be deleted. It also makes a second Discard harmless.
  if (!run_folder.isEmpty()) QDir(run_folder).removeRecursively();
  run_folder.clear();
  staging_folder.clear();
  backup_folder.clear();
  file_count = 0;
}

// Checks the whole description, then copies each file into a new run folder inside `target_path`
// and compares digests. `*staged` is written only on success; on failure `*error` holds the
// reason. `target_path` must be canonical, because DestinationInside compares resolved links with
// it as text. An empty `public_key_file` turns the signature check off.
bool StageUpdate(const QString& update_path, const QString& target_path, const QString& public_key_file,
                 StagedUpdate* staged, QString* error) {
  Fd update_fd(::open(QFile::encodeName(update_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!update_fd.ok()) {
    *error = QStringLiteral("cannot open the update folder: %1").arg(Errno());
    return false;
  }
  // The description is read once: the bytes checked are the bytes parsed.
  QByteArray description;
  if (!ReadWholeFile(update_fd.get(), "update.xml", kMaxDescriptionBytes, &description, error)) return false;
  if (!public_key_file.isEmpty()) {
    QByteArray signature;
    if (!ReadWholeFile(update_fd.get(), "update.xml.sig", 64 * 1024, &signature, error)) return false;
    // The signature is checked before parsing, so with a key configured the XML parser sees only
    // bytes that verified.
    if (!VerifyDescriptionSignature(description, signature, public_key_file, error)) return false;
  }
  std::vector<UpdateFileEntry> files;
  if (!ParseUpdateDescription(description, &files, error)) return false;

  // Every entry is checked before any file is copied.
  for (const UpdateFileEntry& f : files) {
    if (const QString why = UnsafeUpdatePathReason(f.path); !why.isEmpty()) {
      *error = QStringLiteral("refused path \"%1\": %2").arg(QString(f.path).replace(QChar(0), "\\0"), why);
      return false;
    }
    if (f.sha256.isEmpty()) {
      *error = QStringLiteral("entry %1 has no sha256").arg(f.path);
      return false;
    }
    if (!IsLowerHex64(f.sha256)) {
      *error = QStringLiteral("entry %1 has a malformed sha256").arg(f.path);
      return false;
    }
    // Comes after the textual check, since DestinationInside expects a path without ".." or empty
    // segments.
    if (!DestinationInside(target_path, f.path, error)) return false;
  }

  // A run killed while staging leaves its folder behind; one killed while
  // installing also leaves the files it replaced, which are kept.
  const QStringList earlier =
      QDir(target_path).entryList({QStringLiteral(".update-run-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  // This must run before mkdtemp below: the new run folder matches the same pattern and its backup
  // is still empty, so it would be removed as a leftover. A folder with no backup at all counts as
  // empty too.
  for (const QString& name : earlier) {
    const QString folder = target_path + '/' + name;
    if (QDir(folder + "/backup").isEmpty())
      QDir(folder).removeRecursively();
    else
      WriteUpdateLog(QStringLiteral("An earlier run left replaced files in %1").arg(folder));
  }

  // Once the run folder exists, every failure return calls run.Discard(), so a refused update
  // leaves no staging folder behind. New error paths must do the same.
  StagedUpdate run;
  QByteArray run_template = QFile::encodeName(target_path + "/.update-run-XXXXXX");
  if (!::mkdtemp(run_template.data())) {  // 0700
    *error = QStringLiteral("cannot create the staging folder: %1").arg(Errno());
    return false;
  }
  // mkdtemp replaced the X characters inside `run_template`, so the real folder name is read back
  // from there.
  run.run_folder = QFile::decodeName(run_template);
  run.staging_folder = run.run_folder + "/staging";
  run.backup_folder = run.run_folder + "/backup";
  if (::mkdir(QFile::encodeName(run.staging_folder).constData(), 0700) != 0 ||
      ::mkdir(QFile::encodeName(run.backup_folder).constData(), 0700) != 0) {
    *error = QStringLiteral("cannot create the staging folder: %1").arg(Errno());
    run.Discard();
    return false;
  }
  for (const UpdateFileEntry& f : files) {
    const QStringList segments = f.path.split('/');
    bool hidden = false;
    for (const QString& s : segments) hidden = hidden || s.startsWith('.');
    // One segment with a leading dot is enough: lib/.cache/x is skipped as well. Such entries have
    // already passed the checks above, so a malformed digest on a hidden file still refuses the
    // update.
    if (hidden) {
      WriteUpdateLog(QStringLiteral("Skipping hidden file %1").arg(f.path));
      continue;
    }
    Fd src;
    const Source opened = OpenUpdateFile(update_fd.get(), segments, &src, error);
    if (opened == Source::link) {
      // Skipping it would install a mix of old and new files; following it
      // would install whatever it points at.
      *error = QStringLiteral("%1 is or lies under a symbolic link").arg(f.path);
      run.Discard();
      return false;
    }
    if (opened == Source::failed) {
      run.Discard();
      return false;
    }
    struct stat st {};
    if (::fstat(src.get(), &st) != 0) {
      *error = QStringLiteral("cannot read %1: %2").arg(f.path, Errno());
      run.Discard();
      return false;
    }
    // O_NONBLOCK was needed only for the open; it is cleared so that the copy uses ordinary
    // blocking reads.
    const int flags = ::fcntl(src.get(), F_GETFL);
    ::fcntl(src.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (!MakeFolders(run.staging_folder, segments)) {
      *error = QStringLiteral("cannot stage %1: %2").arg(f.path, Errno());
      run.Discard();
      return false;
    }
    QString actual;
    const QString staged_path = run.staging_folder + '/' + f.path;
    // The mask keeps at most rwxr-xr-x: 0664 becomes 0644, and set-user-ID or group write bits are
    // dropped. The message wraps the inner one, as `*error` is read before it is assigned.
    if (!CopyAndHash(src.get(), staged_path, st.st_mode & 0755, &actual, error)) {
      *error = QStringLiteral("cannot stage %1: %2").arg(f.path, *error);
      run.Discard();
      return false;
    }
    // Both sides are lower-case hex, so a plain string comparison is enough.
    if (actual != f.sha256) {
      *error = QStringLiteral("SHA-256 of %1 is %2, update.xml gives %3").arg(f.path, actual, f.sha256);
      run.Discard();
      return false;
    }
    // Skipped hidden files are not counted, so a successful run can end with a count of 0.
    ++run.file_count;
  }
  *staged = run;
  return true;
}
