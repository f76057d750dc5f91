// Re-entrant locks of the engine: documents, pages, the font layer and the
// module records each hold one. Use vl_lock_guard to hold one in a scope.
#pragma once

#include <mutex>

class vl_critical_section {
 public:
  vl_critical_section() = default;
  vl_critical_section(const vl_critical_section&) = delete;
  vl_critical_section& operator=(const vl_critical_section&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

using vl_lock_guard = std::lock_guard<vl_critical_section>;
