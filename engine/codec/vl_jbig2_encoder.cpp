/*
 * Encodes a one-bit bitmap as the arithmetic-coded data of a JBIG2 generic region.
 * vl_jbig2_encode_generic_region turns each pixel into a context and a bit, the MQ encoder narrows
 * its interval with them, and finished bytes go to a growing byte sink. The sink remembers a
 * failed allocation, so the coder runs on without checks and the result is tested once at the end.
 * flush must come last, as it writes out the bits still held in the registers.
 */
#include "engine/codec/vl_jbig2_encoder.h"

#include <cstring>

#include "engine/base/vl_memory.h"

vl_jbig2_byte_sink::~vl_jbig2_byte_sink() { vl_free(data_); }

// Doubles the capacity until it suffices: from 256, a need of 700 gives 1024. Once an allocation
// has failed, every later call fails too.
bool vl_jbig2_byte_sink::reserve(size_t need) {
  if (failed_) return false;
  if (need <= capacity_) return true;
  size_t grown_capacity = capacity_ ? capacity_ * 2 : 256;
  while (grown_capacity < need) grown_capacity *= 2;
  auto* grown = static_cast<uint8_t*>(vl_realloc(data_, grown_capacity));
  if (!grown) {
    failed_ = true;
    return false;
  }
  data_ = grown;
  capacity_ = grown_capacity;
  return true;
}

bool vl_jbig2_byte_sink::put(uint8_t byte) {
  if (!reserve(size_ + 1)) return false;
  data_[size_++] = byte;
  return true;
}

bool vl_jbig2_byte_sink::append(const uint8_t* bytes, size_t count) {
  if (!reserve(size_ + count)) return false;
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
  return true;
}

// Hands the buffer to the caller and leaves the sink empty; failed_ keeps its value.
uint8_t* vl_jbig2_byte_sink::release() {
  uint8_t* out = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return out;
}

vl_jbig2_mq_encoder::vl_jbig2_mq_encoder(vl_jbig2_byte_sink* out) : out_(out) {}

// B is kept in a register until the next byte replaces it, so a carry can
// still reach it; the byte "before the data" is never written.
void vl_jbig2_mq_encoder::emit_b() {
  if (have_b_) out_->put(static_cast<uint8_t>(b_));
  have_b_ = true;
}

void vl_jbig2_mq_encoder::byte_out() {
  // After a 0xFF byte just 7 new bits are taken, which leaves a spare top bit to absorb a later
  // carry.
  if (b_ == 0xFF) {
    emit_b();
    b_ = c_ >> 20;
    c_ &= 0xFFFFF;
    ct_ = 7;
    return;
  }
  if (c_ < 0x8000000) {
    emit_b();
    b_ = c_ >> 19;
    c_ &= 0x7FFFF;
    ct_ = 8;
    return;
  }
  ++b_;
  if (b_ == 0xFF) {
    c_ &= 0x7FFFFFF;
    emit_b();
    b_ = c_ >> 20;
    c_ &= 0xFFFFF;
    ct_ = 7;
  } else {
    emit_b();
    b_ = c_ >> 19;
    c_ &= 0x7FFFF;
    ct_ = 8;
  }
}

// Shifts at least once and until bit 15 of a_ is set again: 0x2000 takes two shifts.
void vl_jbig2_mq_encoder::renorm() {
  do {
    a_ <<= 1;
    c_ <<= 1;
    if (--ct_ == 0) byte_out();
  } while ((a_ & 0x8000) == 0);
}

void vl_jbig2_mq_encoder::code_mps(vl_jbig2_arith_context* cx) {
  const vl_jbig2_qe_entry& qe = vl_jbig2_qe_table[cx->index];
  a_ -= qe.qe;
  // The state adapts only when a shift is due. If the remaining interval is smaller than qe, the
  // two are exchanged: a_ 0x8000 less qe 0x5601 leaves 0x29FF, so a_ becomes 0x5601 and c_ stays.
  if ((a_ & 0x8000) == 0) {
    if (a_ < qe.qe) a_ = qe.qe;
    else c_ += qe.qe;
    cx->index = qe.nmps;
    renorm();
  } else {
    c_ += qe.qe;
  }
}

void vl_jbig2_mq_encoder::code_lps(vl_jbig2_arith_context* cx) {
  const vl_jbig2_qe_entry& qe = vl_jbig2_qe_table[cx->index];
  a_ -= qe.qe;
  if (a_ < qe.qe) c_ += qe.qe;
  else a_ = qe.qe;
  if (qe.switch_mps) cx->mps = 1 - cx->mps;
  cx->index = qe.nlps;
  renorm();
}

void vl_jbig2_mq_encoder::encode(vl_jbig2_arith_context* cx, int bit) {
  if (static_cast<uint32_t>(bit) == cx->mps) code_mps(cx);
  else code_lps(cx);
}

void vl_jbig2_mq_encoder::flush() {
  // SETBITS
  const uint32_t temp = c_ + a_;
  c_ |= 0xFFFF;
  if (c_ >= temp) c_ -= 0x8000;
  c_ <<= ct_;
  byte_out();
  c_ <<= ct_;
  byte_out();
  emit_b();
  // The data end with 0xFF 0xAC; a last byte of 0xFF already serves as the first half.
  if (b_ != 0xFF) out_->put(0xFF);
  out_->put(0xAC);
}

bool vl_jbig2_encode_generic_region(const uint8_t* rows, int32_t width, int32_t height, int32_t pitch,
                                    vl_jbig2_byte_sink* out) {
  if (width <= 0 || height <= 0) return false;
  const int32_t nbytes = (width + 7) >> 3;
  if (pitch < nbytes) return false;
  auto* contexts = vl_jbig2_alloc_contexts(65536);
  // Three clean rows (current, one and two above) with the bits past the width cleared.
  auto* lines = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(nbytes + 1) * 3));
  if (!contexts || !lines) {
    vl_jbig2_free_contexts(contexts);
    vl_free(lines);
    return false;
  }
  // The extra byte in each row stays 0, so reading bx + 1 at the last byte is valid and yields
  // white pixels.
  std::memset(lines, 0, static_cast<size_t>(nbytes + 1) * 3);
  uint8_t* ring[3] = {lines, lines + nbytes + 1, lines + 2 * (nbytes + 1)};
  // For width 10 this is 0xC0, which keeps the two used bits of the second byte.
  const uint8_t last_mask = (width & 7) ? static_cast<uint8_t>(0xFF << (8 - (width & 7))) : 0xFF;
  vl_jbig2_mq_encoder mq(out);
  int prev_ltp = 0;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* cur = ring[0];
    uint8_t* r1 = ring[1];  // row y - 1, zeros above the first row
    uint8_t* r2 = ring[2];
    std::memcpy(cur, rows + int64_t{y} * pitch, static_cast<size_t>(nbytes));
    cur[nbytes - 1] &= last_mask;
    cur[nbytes] = 0;
    // A row equal to the one above (the first row: to an all-0 row) is predicted.
    const int ltp = std::memcmp(cur, r1, static_cast<size_t>(nbytes)) == 0 ? 1 : 0;
    // Codes whether the prediction changed: ltp values 0, 1, 1, 0 are sent as 0, 1, 0, 1.
    mq.encode(&contexts[0x9B25], ltp ^ prev_ltp);
    prev_ltp = ltp;
    if (!ltp) {
      // Preloads pixels 0 to 2 of the row above and 0 to 1 of the row before it. The loop then
      // adds one each, so at pixel x the windows cover x - 3 to x + 3 and x - 2 to x + 2.
      uint32_t w1 = (uint32_t{r1[0]} << 8 | r1[1]) >> 13;
      uint32_t w2 = (uint32_t{r2[0]} << 8 | r2[1]) >> 14;
      uint32_t c0 = 0;
      for (int32_t bx = 0; bx < nbytes; ++bx) {
        const uint32_t l1 = uint32_t{r1[bx]} << 8 | r1[bx + 1];
        const uint32_t l2 = uint32_t{r2[bx]} << 8 | r2[bx + 1];
        const uint32_t byte = cur[bx];
        const int nbits = (width - bx * 8) >= 8 ? 8 : (width - bx * 8);
        for (int k = 0; k < nbits; ++k) {
          w1 = ((w1 << 1) | ((l1 >> (12 - k)) & 1)) & 0x7F;
          w2 = ((w2 << 1) | ((l2 >> (13 - k)) & 1)) & 0x1F;
          const uint32_t bit = (byte >> (7 - k)) & 1;
          // Four pixels to the left, seven from w1 and five from w2 make 16 bits, matching the
          // 65536 contexts.
          mq.encode(&contexts[c0 | (w1 << 4) | (w2 << 11)], static_cast<int>(bit));
          c0 = ((c0 << 1) | bit) & 0xF;
        }
      }
    }
    // Rotate: the current row becomes the row above.
    ring[0] = r2;
    ring[1] = cur;
    ring[2] = r1;
  }
  mq.flush();
  vl_jbig2_free_contexts(contexts);
  vl_free(lines);
  return !out->failed();
}
