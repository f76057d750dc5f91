// Shared bitmaps: a reference-counted holder of an engine object (a vl_dib
// where bitmaps are shared between caches and painters), and the helper
// that frees the buffer of the engine's small growable-array records.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/base/vl_memory.h"

// The counted object: T followed by its reference count.
template <typename T>
struct vl_counted_object final : public T {
  int32_t ref_count = 1;
};

template <typename T>
class vl_ref_tmpl {
 public:
  vl_ref_tmpl() = default;
  vl_ref_tmpl(const vl_ref_tmpl& other) : object_(other.object_) {
    if (object_) ++object_->ref_count;
  }
  vl_ref_tmpl(vl_ref_tmpl&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  vl_ref_tmpl& operator=(const vl_ref_tmpl& other) {
    if (this != &other) {
      if (other.object_) ++other.object_->ref_count;
      release();
      object_ = other.object_;
    }
    return *this;
  }
  vl_ref_tmpl& operator=(vl_ref_tmpl&& other) noexcept {
    if (this != &other) {
      release();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  // Releases this holder's reference: the object is deleted (through its
  // virtual destructor) when the count drops to 0 or below.
  ~vl_ref_tmpl() { release(); }

  // Replaces the held reference by a new object with count 1; false (and
  // empty) when memory runs out.
  [[nodiscard]] bool create() {
    release();
    object_ = vl_new<vl_counted_object<T>>();
    return object_ != nullptr;
  }
  void release() {
    if (!object_) return;
    if (--object_->ref_count <= 0) vl_delete(object_);
    object_ = nullptr;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  int32_t ref_count() const { return object_ ? object_->ref_count : 0; }

 private:
  vl_counted_object<T>* object_ = nullptr;
};

// Frees the data buffer of a growable-array record (when there is one).
template <typename Record>
void vl_free_member_buffer(Record& record) {
  if (record.data) vl_free(record.data);
  record.data = nullptr;
}
