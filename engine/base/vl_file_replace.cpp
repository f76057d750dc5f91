#include "engine/base/vl_file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The process's umask, read without changing it: setting it to 0 and back
// would let another thread create world-writable files in between.
mode_t current_umask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask) & 0777;
  }
  return 077;  // unknown: the strictest, so nothing is more open than asked
}

// The mode the replacing file gets (see the header).
mode_t replacement_mode(const char* path, int new_file_mode, vl_file_mode_rule rule) {
  // Only a plain file of this user with no other name counts: a link someone
  // planted at the name must not lend its target's mode to what is written.
  struct stat existing {};
  if (rule == vl_file_mode_rule::keep_own && ::lstat(path, &existing) == 0 && S_ISREG(existing.st_mode) &&
      existing.st_uid == ::geteuid() && existing.st_nlink == 1)
    return existing.st_mode & 0777;
  if (new_file_mode >= 0) return static_cast<mode_t>(new_file_mode) & 07777;
  return 0666 & ~current_umask();
}

// Not writable for us, or marked read-only for everybody.
bool is_read_only(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return false;
  return ::access(path, W_OK) != 0 || (st.st_mode & 0222) == 0;
}

// Another program saving the same file holds its lock only while it checks
// and replaces; a lock held longer is a program using the file.
bool lock_exclusively(int fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const timespec pause{0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  errno = EBUSY;
  return false;
}

struct fd_closer {
  int fd = -1;
  ~fd_closer() {
    if (fd >= 0) ::close(fd);
  }
};

// The name the replace writes: the path itself, or under the follow rule
// the file a link there names (every link of a chain resolved).
bool resolve_target(const std::string& path, vl_link_rule rule, std::string& target) {
  target = path;
  struct stat st {};
  if (rule != vl_link_rule::follow || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return false;  // a dangling link: nowhere of the user's to write
  target = real;
  return true;
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool vl_replace_file(const char* path, const std::function<bool(int fd)>& write, const vl_replace_options& options) {
  std::string target;
  if (!path || !*path || !write) {
    errno = EINVAL;
    return false;
  }
  if (!resolve_target(path, options.link_rule, target)) return false;
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) {
    errno = EINVAL;
    return false;
  }
  const std::string folder =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
  if (options.keep_read_only) {
    if ((::access(target.c_str(), F_OK) == 0 && is_read_only(target.c_str())) || ::access(folder.c_str(), F_OK) != 0 ||
        is_read_only(folder.c_str())) {
      errno = EACCES;
      return false;
    }
  }
  // The checked file stays locked until the new one is in its place, so two
  // writers checking at once do not both pass.
  fd_closer checked;
  if (options.unchanged) {
    checked.fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (checked.fd < 0 || !lock_exclusively(checked.fd)) return false;
    struct stat locked {}, named {};
    const bool same = ::fstat(checked.fd, &locked) == 0 && ::lstat(target.c_str(), &named) == 0 &&
                      locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
    if (!same || !options.unchanged(checked.fd)) {
      errno = ESTALE;
      return false;
    }
  }
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd);
  int failure = ok ? 0 : errno;
  if (ok && ::fchmod(fd, replacement_mode(target.c_str(), options.new_file_mode, options.mode_rule)) != 0) {
    ok = false;
    failure = errno;
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    failure = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = failure;  // the caller tells a full disk from other failures
    return false;
  }
  sync_folder(folder);
  return true;
}

bool vl_replace_file(const char* path, const std::function<bool(int fd)>& write, int new_file_mode,
                     vl_file_mode_rule rule) {
  vl_replace_options options;
  options.new_file_mode = new_file_mode;
  options.mode_rule = rule;
  return vl_replace_file(path, write, options);
}

bool vl_replace_file_bytes(const char* path, const void* data, size_t size, int new_file_mode,
                           vl_file_mode_rule rule) {
  return vl_replace_file(
      path,
      [data, size](int fd) {
        const char* bytes = static_cast<const char*>(data);
        size_t left = size;
        while (left > 0) {
          const ssize_t written = ::write(fd, bytes, left);
          if (written < 0 && errno == EINTR) continue;
          if (written == 0) errno = ENOSPC;  // a write that makes no progress
          if (written <= 0) return false;
          bytes += written;
          left -= static_cast<size_t>(written);
        }
        return true;
      },
      new_file_mode, rule);
}
