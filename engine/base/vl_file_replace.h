// Putting a whole new file in place of an old one, so a crash or a full disk
// never leaves a partial file under the name. Every replace of a file the
// suite writes ends here: how links, modes, read-only files and a file
// another program changed are treated is decided in this one place.
// POSIX only; no engine context needed, so every layer above can use it.
#pragma once

#include <cstddef>
#include <functional>

// How the replacing file's mode is chosen.
enum class vl_file_mode_rule {
  // A plain file of this user with no other name at the path lends its
  // permission bits (never a set-id nor the sticky bit: new content must not
  // run with the rights the old had). Anything else there (nothing, a link,
  // another user's file) gives the asked mode.
  keep_own,
  // Always the asked mode, whatever stood at the name (patient data and
  // caches that must stay private).
  asked,
};

// What a symbolic link at the name means.
enum class vl_link_rule {
  // The link is replaced, its target never written: a link someone planted
  // beside a private file must not send its bytes elsewhere.
  replace,
  // The file the link names is replaced, in its own folder, and the link
  // stays: a user's link to a document is where the document lives.
  follow,
};

struct vl_replace_options {
  // The mode asked for (see vl_file_mode_rule); negative: 0666 less the umask.
  int new_file_mode = -1;
  vl_file_mode_rule mode_rule = vl_file_mode_rule::keep_own;
  vl_link_rule link_rule = vl_link_rule::replace;
  // A file there that is not writable for us or marked read-only for
  // everybody, or a folder we cannot write, is kept (EACCES): a user who
  // marked a file read-only keeps it, also from an administrator.
  bool keep_read_only = false;
  // The change check: when set, the file at the name must exist; it is
  // opened and locked exclusively (flock; another writer holding it for
  // seconds counts as a program using it: EBUSY) from the check through the
  // rename, it must still be the file under the name, and `unchanged` is
  // asked with its descriptor. A refusal leaves errno ESTALE.
  std::function<bool(int fd)> unchanged;
};

// Replaces the file at `path` (or, following a link, the file it names) by
// what `write` puts into a fresh file of the same folder (".<name>.XXXXXX"):
// the new file is given its mode, synced, renamed over the name, and the
// folder is synced. Returns false, the earlier file left as it was and no
// temporary file left behind, when a rule of the options refuses, `write`
// returns false or any step fails; errno then tells why (ENOSPC a full
// disk, ESTALE a changed file, EACCES a kept read-only file).
[[nodiscard]] bool vl_replace_file(const char* path, const std::function<bool(int fd)>& write,
                                   const vl_replace_options& options);
[[nodiscard]] bool vl_replace_file(const char* path, const std::function<bool(int fd)>& write,
                                   int new_file_mode = -1, vl_file_mode_rule rule = vl_file_mode_rule::keep_own);

// vl_replace_file with `size` bytes of `data`; interrupted writes are
// retried, and a write that makes no progress fails with ENOSPC.
[[nodiscard]] bool vl_replace_file_bytes(const char* path, const void* data, size_t size, int new_file_mode = -1,
                                         vl_file_mode_rule rule = vl_file_mode_rule::keep_own);
