// Putting a whole new file in place of an old one, so a crash or a full disk
// never leaves a partial file under the name, and a link someone planted at
// the name is replaced instead of followed (its target is never written).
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

// Replaces the file at `path` by what `write` puts into a fresh file of the
// same folder (".<name>.XXXXXX"): the new file is given its mode (see
// vl_file_mode_rule; the asked mode is `new_file_mode`, or 0666 less the
// umask when that is negative), synced, renamed over the name, and the
// folder is synced. Returns false, the earlier file left as it was and no
// temporary file left behind, when `write` returns false or any step fails;
// errno then tells why (a full disk from other failures).
[[nodiscard]] bool vl_replace_file(const char* path, const std::function<bool(int fd)>& write,
                                   int new_file_mode = -1, vl_file_mode_rule rule = vl_file_mode_rule::keep_own);

// vl_replace_file with `size` bytes of `data`; interrupted writes are
// retried, and a write that makes no progress fails with ENOSPC.
[[nodiscard]] bool vl_replace_file_bytes(const char* path, const void* data, size_t size, int new_file_mode = -1,
                                         vl_file_mode_rule rule = vl_file_mode_rule::keep_own);
