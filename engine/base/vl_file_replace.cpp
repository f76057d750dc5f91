#include "engine/base/vl_file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool vl_replace_file(const char* path, const std::function<bool(int fd)>& write, int new_file_mode,
                     vl_file_mode_rule rule) {
  const std::string target = path ? path : "";
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || !write) {
    errno = EINVAL;
    return false;
  }
  const std::string folder =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd);
  int failure = ok ? 0 : errno;
  if (ok && ::fchmod(fd, replacement_mode(target.c_str(), new_file_mode, rule)) != 0) {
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
