// The JBIG2 generic-region encoder: the MQ arithmetic coder and the
// template-0 region coder (nominal AT pixels, typical prediction) that
// vl_jbig2_encode_bitmap packs into segments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/codec/vl_jbig2_entropy.h"

// Growable byte buffer from the engine allocator.
class vl_jbig2_byte_sink {
 public:
  vl_jbig2_byte_sink() = default;
  ~vl_jbig2_byte_sink();
  vl_jbig2_byte_sink(const vl_jbig2_byte_sink&) = delete;
  vl_jbig2_byte_sink& operator=(const vl_jbig2_byte_sink&) = delete;

  bool put(uint8_t byte);
  bool put_u16(uint16_t v) { return put(static_cast<uint8_t>(v >> 8)) && put(static_cast<uint8_t>(v)); }
  bool put_u32(uint32_t v) { return put_u16(static_cast<uint16_t>(v >> 16)) && put_u16(static_cast<uint16_t>(v)); }
  bool append(const uint8_t* bytes, size_t count);
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  bool failed() const { return failed_; }
  // Hands the buffer to the caller (engine allocator block) and empties the sink.
  uint8_t* release();

 private:
  bool reserve(size_t need);
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// MQ encoder (the standard's Annex E encoder, software conventions).
class vl_jbig2_mq_encoder {
 public:
  explicit vl_jbig2_mq_encoder(vl_jbig2_byte_sink* out);
  void encode(vl_jbig2_arith_context* cx, int bit);
  // Flushes the registers and writes the 0xFF 0xAC marker that ends the data.
  void flush();

 private:
  void code_mps(vl_jbig2_arith_context* cx);
  void code_lps(vl_jbig2_arith_context* cx);
  void renorm();
  void byte_out();
  void emit_b();
  uint32_t a_ = 0x8000;
  uint32_t c_ = 0;
  int32_t ct_ = 12;
  uint32_t b_ = 0;
  bool have_b_ = false;  // B holds a real byte (not the one before the data)
  vl_jbig2_byte_sink* out_;
};

// Arithmetic data of a template-0 generic region with nominal AT pixels and
// TPGDON over one-bit rows (most significant bit first, `pitch` bytes a row;
// bits past the width are ignored). The rows are only read.
[[nodiscard]] bool vl_jbig2_encode_generic_region(const uint8_t* rows, int32_t width, int32_t height, int32_t pitch,
                                                  vl_jbig2_byte_sink* out);
