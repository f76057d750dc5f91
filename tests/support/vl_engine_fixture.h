// Test support shared by the engine's test programs: a fixture that starts
// and stops the engine context around each test, and a memory manager that
// counts what passes through it (to prove all engine memory reaches it, and
// to fail the n-th allocation on purpose).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/base/vl_global_context.h"

// Counts blocks and bytes; a size header in front of each block keeps the
// live byte count exact. fail_after >= 0 makes the allocation with that index
// (counted from 0) and every later one return null.
class vl_counting_memory_mgr final : public vli_memory_mgr {
 public:
  long allocations = 0;
  long frees = 0;
  long live_blocks = 0;
  long long live_bytes = 0;
  long long peak_bytes = 0;  // highest live_bytes seen
  long last_request = -1;  // size of the latest alloc/realloc request
  long fail_after = -1;

  void destroy(uint32_t flags) override {
    this->~vl_counting_memory_mgr();
    if (flags & 1) std::free(this);
  }
  void* alloc(size_t size) override { return do_alloc(size); }
  void* alloc_ex(size_t size, int32_t, int32_t) override { return do_alloc(size); }
  void* realloc(void* block, size_t size) override {
    if (!block) return do_alloc(size);
    last_request = static_cast<long>(size);
    if (should_fail()) return nullptr;
    Header* old = header_of(block);
    size_t old_size = old->size;
    auto* grown = static_cast<Header*>(std::realloc(old, sizeof(Header) + size));
    if (!grown) return nullptr;
    grown->size = size;
    live_bytes += static_cast<long long>(size) - static_cast<long long>(old_size);
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    ++allocations;
    return grown + 1;
  }
  void* realloc_ex(void* block, size_t size, int32_t, int32_t) override { return realloc(block, size); }
  void free(void* block) override {
    if (!block) return;
    Header* h = header_of(block);
    live_bytes -= static_cast<long long>(h->size);
    --live_blocks;
    ++frees;
    std::free(h);
  }

 private:
  struct alignas(16) Header {
    size_t size;
  };
  static Header* header_of(void* block) { return static_cast<Header*>(block) - 1; }
  bool should_fail() { return fail_after >= 0 && allocations >= fail_after; }
  void* do_alloc(size_t size) {
    last_request = static_cast<long>(size);
    if (should_fail()) return nullptr;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h) return nullptr;
    h->size = size;
    ++allocations;
    ++live_blocks;
    live_bytes += static_cast<long long>(size);
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    return h + 1;
  }
};

// Starts the engine with the default manager for each test.
class vl_engine_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vl_global_context_init()); }
  void TearDown() override { vl_global_context_shutdown(); }
};

// Starts the engine with a counting manager; `memory` stays valid during the test.
class vl_counted_engine_test : public ::testing::Test {
 protected:
  vl_counting_memory_mgr* memory = nullptr;
  void SetUp() override {
    void* block = std::malloc(sizeof(vl_counting_memory_mgr));
    ASSERT_NE(block, nullptr);
    memory = ::new (block) vl_counting_memory_mgr();
    ASSERT_TRUE(vl_global_context_init_with(memory));
  }
  void TearDown() override {
    vl_global_context_shutdown();
    memory = nullptr;
  }
};
