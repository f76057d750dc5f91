// Raw deflate and inflate (no zlib header, 15-bit window) for zip entries,
// and the reader that holds an inflated entry in memory. zlib's working
// memory comes from the engine allocator.
#pragma once

#include <cstdint>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_object.h"
#include "engine/base/vl_stream.h"

class IVL_FlateDecoder : public vl_object {
 public:
  // Appends bytes to the input to inflate.
  virtual bool add_input(const uint8_t* bytes, uint32_t n) = 0;
  // Inflates the whole input into out. With an expected size the output may
  // not exceed it; out's size is always what was produced (0 on failure).
  // True only when the deflate stream ends.
  virtual bool decode(vl_binary_buf& out, uint32_t expected) = 0;
};

class IVL_FlateEncoder : public vl_object {
 public:
  virtual bool add_input(const uint8_t* bytes, uint32_t n) = 0;
  // Deflates the whole input into out (default level); out's size is the
  // compressed length, 0 on failure.
  virtual bool encode(vl_binary_buf& out) = 0;
};

class CVL_FlateDecoder final : public IVL_FlateDecoder {
 public:
  // Without an expected size the output buffer starts at twice the input and
  // doubles while inflate runs out of room, at most this many times; a
  // damaged stream that ends early fails at once.
  static constexpr int max_doublings = 24;
  // No entry inflates to more than this.
  static constexpr uint32_t max_output = 0x40000000;

  bool add_input(const uint8_t* bytes, uint32_t n) override { return input.append_bytes(bytes, n); }
  bool decode(vl_binary_buf& out, uint32_t expected) override;

  vl_binary_buf input;
};

class CVL_FlateEncoder final : public IVL_FlateEncoder {
 public:
  bool add_input(const uint8_t* bytes, uint32_t n) override { return input.append_bytes(bytes, n); }
  bool encode(vl_binary_buf& out) override;

  vl_binary_buf input;
};

// A reader over inflated bytes it owns.
class CVL_FlateStreamReader final : public vli_stream_reader {
 public:
  CVL_FlateStreamReader() = default;
  ~CVL_FlateStreamReader() = default;
  CVL_FlateStreamReader(const CVL_FlateStreamReader&) = delete;
  CVL_FlateStreamReader& operator=(const CVL_FlateStreamReader&) = delete;

  void destroy(uint32_t flags) override;
  int32_t get_size() override { return static_cast<int32_t>(data.size); }
  int32_t get_position() override { return position; }
  // False beyond the length.
  bool set_position(int32_t new_position) override;
  bool read(void* buffer, int32_t n) override;
  // Leaves the position where it was.
  bool read_block(int32_t offset, void* buffer, int32_t n) override;
  const uint8_t* get_buffer() override { return data.data; }
  virtual const uint8_t* get_data() { return data.data; }

  vl_binary_buf data;
  int32_t position = 0;
};
