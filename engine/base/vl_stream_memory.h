// Readers over memory blocks, windows of other readers, and the growing
// memory writer.
#pragma once

#include <cstdint>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_stream.h"

// Reads a memory block; when owns_data is set the block came from the engine
// memory manager and is freed with the reader.
class vl_memory_streamreader final : public vli_stream_reader {
 public:
  vl_memory_streamreader(const uint8_t* bytes, int32_t byte_count, bool owns)
      : data(bytes), size(bytes && byte_count > 0 ? byte_count : 0), owns_data(owns ? 1 : 0) {}
  ~vl_memory_streamreader();
  vl_memory_streamreader(const vl_memory_streamreader&) = delete;
  vl_memory_streamreader& operator=(const vl_memory_streamreader&) = delete;

  void destroy(uint32_t flags) override;
  int32_t get_size() override { return size; }
  int32_t get_position() override { return position; }
  bool set_position(int32_t new_position) override;  // any position >= 0
  bool read(void* buffer, int32_t n) override;
  bool read_block(int32_t offset, void* buffer, int32_t n) override;
  const uint8_t* get_buffer() override { return data; }
  // Same position and ownership; an owned block is copied into a new block.
  vli_stream_reader* clone() override;

  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t position = 0;
  int32_t owns_data = 0;
};

// Reads a block it does not own; offers no buffer and no clone.
class pdf_simple_memory_reader final : public vli_stream_reader {
 public:
  pdf_simple_memory_reader(const uint8_t* bytes, int32_t byte_count)
      : data(bytes), size(bytes && byte_count > 0 ? byte_count : 0) {}

  void destroy(uint32_t flags) override;
  int32_t get_size() override { return size; }
  int32_t get_position() override { return position; }
  bool set_position(int32_t new_position) override;
  bool read(void* buffer, int32_t n) override;
  bool read_block(int32_t offset, void* buffer, int32_t n) override;

  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t position = 0;
};

// A window [offset, offset + size) of another reader, which it does not own
// and which must outlive it. Every read is bounded by the window, so no byte
// of the base outside it can be returned.
class vl_sub_stream_reader final : public vli_stream_reader {
 public:
  vl_sub_stream_reader(vli_stream_reader* base_reader, int32_t window_offset, int32_t window_size)
      : base(base_reader), offset(window_offset > 0 ? window_offset : 0), size(window_size > 0 ? window_size : 0) {}

  void destroy(uint32_t flags) override;
  int32_t get_size() override { return size; }
  int32_t get_position() override { return position; }
  bool set_position(int32_t new_position) override;  // 0..size
  bool read(void* buffer, int32_t n) override;
  bool read_block(int32_t window_position, void* buffer, int32_t n) override;

  vli_stream_reader* base = nullptr;
  int32_t offset = 0;
  int32_t size = 0;
  int32_t position = 0;
};

// A writer into a growing block of engine memory. Growth: 128-byte steps
// below a capacity of 512, then a quarter of the capacity. Bytes skipped by
// writing beyond the end read as zero. Writes fail only when memory does.
class vl_memory_streamwriter final : public vli_stream_writer {
 public:
  vl_memory_streamwriter() = default;
  ~vl_memory_streamwriter() = default;  // the buffer frees its data
  vl_memory_streamwriter(const vl_memory_streamwriter&) = delete;
  vl_memory_streamwriter& operator=(const vl_memory_streamwriter&) = delete;

  void destroy(uint32_t flags) override;
  int32_t get_size() override { return static_cast<int32_t>(buffer.size); }
  int32_t get_position() override { return position; }
  bool set_position(int32_t new_position) override;  // any position >= 0
  bool write(const void* bytes, int32_t n) override;
  bool write_block(int32_t offset, const void* bytes, int32_t n) override;
  int32_t flush() override { return 0; }
  uint8_t* get_buffer() override { return buffer.data; }
  // Leaves an empty writer (position 0) that can be written again.
  uint8_t* detach_buffer() override;

  // Slots the memory writer adds: reading back what was written, and a copy.
  virtual bool read(void* out, int32_t n);
  virtual vl_memory_streamwriter* clone();

  vl_binary_buf buffer;  // size = bytes written
  int32_t position = 0;

 private:
  bool write_at(int64_t offset, const void* bytes, int32_t n);
};

// An empty memory writer in engine memory; null when memory fails.
[[nodiscard]] vl_memory_streamwriter* vl_memory_streamwriter_create();
