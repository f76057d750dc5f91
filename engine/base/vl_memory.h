// The engine's memory manager. Every block the engine allocates after
// vl_global_context_init comes from the context's vli_memory_mgr, so a
// counting or limiting manager sees all engine memory (zlib's and
// libxml2's included). Blocks are raw storage: contents are undefined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Interface in slot order: destroy, alloc, alloc_ex, realloc, realloc_ex, free.
class vli_memory_mgr {
 public:
  // Deleting destructor: bit 0 of flags set also frees the manager object.
  virtual void destroy(uint32_t flags) = 0;
  virtual void* alloc(size_t size) = 0;
  // The two extra arguments mean nothing to the default manager.
  virtual void* alloc_ex(size_t size, int32_t a, int32_t b) = 0;
  // A null block behaves as alloc; on failure returns null and the old block stays valid.
  virtual void* realloc(void* block, size_t size) = 0;
  virtual void* realloc_ex(void* block, size_t size, int32_t a, int32_t b) = 0;
  // Null is accepted.
  virtual void free(void* block) = 0;

 protected:
  ~vli_memory_mgr() = default;
};

// The manager over the runtime heap: never zeroes, never retries, never reports.
class vl_default_memory_mgr final : public vli_memory_mgr {
 public:
  void destroy(uint32_t flags) override;
  void* alloc(size_t size) override;
  void* alloc_ex(size_t size, int32_t a, int32_t b) override;
  void* realloc(void* block, size_t size) override;
  void* realloc_ex(void* block, size_t size, int32_t a, int32_t b) override;
  void free(void* block) override;
};

// Allocation entry points of the engine (the context must exist).
void* vl_alloc(size_t size);
void* vl_realloc(void* block, size_t size);
void vl_free(void* block);

// Same as vl_alloc, but fails (null) when count * size overflows.
void* vl_alloc_array(size_t count, size_t size);

// Callbacks handed to libraries; the opaque argument is ignored.
void* vl_context_alloc(void* opaque, size_t size);
void* vl_context_alloc_ex(void* opaque, size_t size, int32_t a, int32_t b);
void* vl_zlib_alloc(void* opaque, unsigned items, unsigned size);
void vl_zlib_free(void* opaque, void* block);

// libxml2's allocation hooks: every libxml2 block lives in engine memory.
void* vl_malloc(size_t size);
char* vl_strdup(const char* text);
void vl_mem_free(void* block);

// Construct / destroy an object in engine memory. vl_new returns null when the
// allocation fails; the constructor must not throw.
template <typename T, typename... Args>
T* vl_new(Args&&... args) {
  void* place = vl_alloc(sizeof(T));
  if (!place) return nullptr;
  return ::new (place) T(std::forward<Args>(args)...);
}

template <typename T>
void vl_delete(T* object) {
  if (!object) return;
  object->~T();
  vl_free(object);
}

// Frees the block a holder points to; the holder itself is not cleared.
template <typename T>
void vl_free_ptr(T* const* holder) {
  if (holder && *holder) vl_free(const_cast<void*>(static_cast<const void*>(*holder)));
}
