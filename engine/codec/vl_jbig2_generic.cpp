// Generic and refinement region decoding, and their segments.
#include "engine/codec/vl_jbig2_context.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/codec/vl_fax_decoder.h"

namespace {

// Indices into the same context array the pixels use, one per template, for the per-row bit that
// TPGDON adds. The slot is shared: a pixel whose neighbourhood forms this index adapts the same
// statistics, so the index has to follow the bit order of the context words built below.
constexpr uint32_t kGenericSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
// In both refinement context layouts these indices have a single bit set, the one for the
// reference pixel at (0, 0): bit 4 in template 0 and bit 3 in template 1. Reordering either
// context word means changing these too.
constexpr uint32_t kRefinementSltp[2] = {0x0010, 0x0008};

// Byte bx of a row, 0 outside [0, nbytes) or for a missing row; the last
// byte is masked so pixels beyond the width read 0 whatever the padding holds.
inline uint32_t row_byte(const uint8_t* row, int32_t bx, int32_t nbytes, uint8_t last_mask) {
  if (!row || bx < 0 || bx >= nbytes) return 0;
  return bx == nbytes - 1 ? (row[bx] & last_mask) : row[bx];
}

// Keeps the leftmost width % 8 pixels, since the first pixel is the high bit. Width 13 leaves 5
// pixels in the last byte, giving 0xF8; width 16 leaves no remainder and the whole byte counts,
// giving 0xFF.
inline uint8_t last_byte_mask(int32_t width) {
  const int bits = width & 7;
  return bits ? static_cast<uint8_t>(0xFF << (8 - bits)) : 0xFF;
}

}  // namespace

// Two to the number of context bits: template 0 builds 16-bit words, template 1 builds 13-bit
// words, and templates 2 and 3 build 10-bit words. An array allocated with a smaller count would
// be indexed past its end.
uint32_t vl_jbig2_generic_context_count(int gbtemplate) {
  return gbtemplate == 0 ? 65536u : gbtemplate == 1 ? 8192u : 1024u;
}

// Template 0 combines 13 neighbouring pixels and template 1 combines 10, hence 8192 and 1024
// contexts.
uint32_t vl_jbig2_refinement_context_count(int grtemplate) { return grtemplate ? 1024u : 8192u; }

// Writes the adaptive pixel offsets as x, y pairs. They have to agree with at_nominal(), which
// decides whether decode_fast, with these offsets built into its windows, may be used.
void vl_jbig2_generic_region_proc::set_nominal_at() {
  static const int8_t kT0[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  std::memset(GBAT, 0, sizeof(GBAT));
  if (GBTEMPLATE == 0) {
    std::memcpy(GBAT, kT0, 8);
  } else if (GBTEMPLATE == 1) {
    GBAT[0] = 3;
    GBAT[1] = -1;
  } else {
    GBAT[0] = 2;
    GBAT[1] = -1;
  }
}

// Compares just the pairs the template uses: four for template 0, one for the others. Leftover
// values in GBAT[2] and up therefore do not force templates 1 to 3 onto the slow path.
bool vl_jbig2_generic_region_proc::at_nominal() const {
  if (GBTEMPLATE == 0)
    return GBAT[0] == 3 && GBAT[1] == -1 && GBAT[2] == -3 && GBAT[3] == -1 && GBAT[4] == 2 && GBAT[5] == -2 &&
           GBAT[6] == -2 && GBAT[7] == -2;
  if (GBTEMPLATE == 1) return GBAT[0] == 3 && GBAT[1] == -1;
  return GBAT[0] == 2 && GBAT[1] == -1;
}

// Picks between two decoders that build identical context words. The caller owns the returned
// bitmap and the contexts, which must hold vl_jbig2_generic_context_count(GBTEMPLATE) entries and
// keep their adapted state from one call to the next.
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_arith(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) {
  if (GBW == 0 || GBH == 0) return vl_jbig2_image::create(GBW, GBH, true);
  // A coder already past its data (a dictionary's next symbol) has nothing
  // left to decode: no bitmap is made for it.
  if (d->over_budget(0)) return nullptr;
  // The fast path has no test for skipped pixels and treats the adaptive pixels as ordinary
  // members of its row windows, so either feature in use rules it out.
  const bool fast = !USESKIP && at_nominal();
  switch (GBTEMPLATE) {
    case 0: return fast ? decode_template0_fast(d, cx) : decode_template0(d, cx);
    case 1: return fast ? decode_template1_fast(d, cx) : decode_template1(d, cx);
    case 2: return fast ? decode_template2_fast(d, cx) : decode_template2(d, cx);
    default: return fast ? decode_template3_fast(d, cx) : decode_template3(d, cx);
  }
}

// The four fast entry points differ just in the template argument, which lets the compiler settle
// window sizes and shifts before the pixel loop runs.
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_template0_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_fast<0>(d, cx); }
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_template1_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_fast<1>(d, cx); }
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_template2_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_fast<2>(d, cx); }
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_template3_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_fast<3>(d, cx); }
// The general entry points all lead to one routine that reads GBTEMPLATE itself, so calling one
// directly does not select the template in its name.
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_template0(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_general(d, cx); }
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_template1(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_general(d, cx); }
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_template2(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_general(d, cx); }
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_template3(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_general(d, cx); }

// Context registers for the nominal templates: the current row's last pixels
// (c0), a window over the row above (w1) and two rows above (w2), each fed
// one pixel from the right per step out of 16-bit byte pairs.
template <int T>
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) {
  // The bitmap is made without clearing, so each way out of this function has to write every byte
  // of every row, padding included.
  vl_jbig2_image* image = vl_jbig2_image::create(GBW, GBH, false);
  if (!image) return nullptr;
  const int32_t nbytes = (GBW + 7) >> 3;
  const int32_t stride = image->stride;
  // Window sizes and how far right each row above reaches.
  constexpr uint32_t c0_mask = (T == 0 || T == 3) ? 0xF : (T == 1 ? 0x7 : 0x3);
  // Template 0 sees seven pixels of the row above, x - 3 to x + 3: mask 0x7F, reach 3. They fill
  // context bits 4 to 10, just above the four pixels of the current row, and the five pixels two
  // rows up start at bit 11.
  constexpr uint32_t w1_mask = (T == 2) ? 0x1F : (T == 0 ? 0x7F : 0x3F);
  constexpr int w1_reach = (T == 0 || T == 1) ? 3 : 2;
  constexpr uint32_t w2_mask = (T == 0) ? 0x1F : (T == 1 ? 0xF : 0x7);
  constexpr int w2_reach = (T == 2) ? 1 : 2;
  constexpr int w1_shift = (T == 0 || T == 3) ? 4 : (T == 1 ? 3 : 2);
  constexpr int w2_shift = (T == 0) ? 11 : (T == 1 ? 9 : 7);
  vl_jbig2_arith_context* sltp = &cx[kGenericSltp[T]];
  int ltp = 0;
  for (int32_t y = 0; y < GBH; ++y) {
    uint8_t* out = image->row(y);
    // The row is charged before any of its bits are decoded, with the amount capped at 2048
    // pixels; wider rows are checked again inside the byte loop. On failure this row and all below
    // it are cleared, with the size computed in 64 bits.
    if (d->over_budget(GBW < 2048 ? static_cast<uint64_t>(GBW) : 2048)) {
      std::memset(out, 0, static_cast<size_t>(int64_t{GBH - y} * stride));
      break;
    }
    // The decoded bit says whether the repeat state changes, not what it is, hence the XOR.
    // Decoding 1, 0, 1 on three rows means repeat, repeat, decode normally. The bit is read before
    // any pixel of the row, and skipping it would desynchronise the coder.
    if (TPGDON) ltp ^= d->decode(sltp);
    if (ltp) {
      // Row 0 has no predecessor, so a repeat there means an all-zero row, which must be written
      // out because the buffer is uncleared.
      if (y == 0) std::memset(out, 0, static_cast<size_t>(stride));
      else std::memcpy(out, out - stride, static_cast<size_t>(stride));
      continue;
    }
    const uint8_t* r1 = y >= 1 ? out - stride : nullptr;
    // Template 3 takes no pixels from two rows up. A null row pointer makes the line words 0,
    // which is how rows above the bitmap read as background.
    const uint8_t* r2 = (T != 3 && y >= 2) ? out - 2 * stride : nullptr;
    // Preload the pixels left of the first shifted-in one.
    uint32_t head1 = r1 ? (uint32_t{r1[0]} << 8 | (nbytes > 1 ? r1[1] : 0u)) : 0;
    // The neighbouring rows need no width mask here: they were written by this loop, which leaves
    // the bits past GBW at 0.
    uint32_t head2 = r2 ? (uint32_t{r2[0]} << 8 | (nbytes > 1 ? r2[1] : 0u)) : 0;
    // Before x = 0 the window must already hold pixels 0 to reach - 1, because the first step
    // shifts in pixel number reach. With reach 3 the top three bits of the row are loaded, and
    // step k = 0 then adds bit 12 of the pair, which is pixel 3.
    uint32_t w1 = (head1 >> (16 - w1_reach)) & w1_mask;
    uint32_t w2 = (head2 >> (16 - w2_reach)) & w2_mask;
    uint32_t c0 = 0;
    for (int32_t bx = 0; bx < nbytes; ++bx) {
      // Runs at byte 255, 511 and so on, once per 2048 pixels. Bytes before bx keep what was
      // decoded.
      if ((bx & 255) == 255 && d->over_budget(2048)) {
        // Starved inside a very wide row: the rest of the bitmap stays 0.
        std::memset(out + bx, 0, static_cast<size_t>(stride - bx));
        if (y + 1 < GBH) std::memset(out + stride, 0, static_cast<size_t>(int64_t{GBH - y - 1} * stride));
        return image;
      }
      // The next byte is joined on because the window looks right of the current pixel: at k = 7
      // with reach 3, bit 5 of the pair is pixel 10 counted from this byte's start. Past the last
      // byte zeros are used.
      const uint32_t l1 = r1 ? (uint32_t{r1[bx]} << 8 | (bx + 1 < nbytes ? r1[bx + 1] : 0u)) : 0;
      const uint32_t l2 = r2 ? (uint32_t{r2[bx]} << 8 | (bx + 1 < nbytes ? r2[bx + 1] : 0u)) : 0;
      // The last byte may be partial. For GBW = 13 the second byte decodes 5 pixels and its low 3
      // bits stay 0, which later rows rely on when they read it as context.
      const int nbits = (GBW - bx * 8) >= 8 ? 8 : (GBW - bx * 8);
      uint32_t byte = 0;
      for (int k = 0; k < nbits; ++k) {
        w1 = ((w1 << 1) | ((l1 >> (15 - k - w1_reach)) & 1)) & w1_mask;
        if constexpr (T != 3) w2 = ((w2 << 1) | ((l2 >> (15 - k - w2_reach)) & 1)) & w2_mask;
        // Both windows are advanced before the context is formed, so bit 0 of each is the
        // rightmost neighbour. c0 is advanced after decoding, because it must hold pixels left of
        // the current one.
        uint32_t ctx = c0 | (w1 << w1_shift);
        if constexpr (T != 3) ctx |= w2 << w2_shift;
        const uint32_t bit = static_cast<uint32_t>(d->decode(&cx[ctx]));
        c0 = ((c0 << 1) | bit) & c0_mask;
        byte |= bit << (7 - k);
      }
      out[bx] = static_cast<uint8_t>(byte);
    }
    if (stride > nbytes) std::memset(out + nbytes, 0, static_cast<size_t>(stride - nbytes));
  }
  return image;
}

// Handles any adaptive pixel position and the skip bitmap by fetching each neighbour separately.
// The bit positions in each case must match decode_fast, or the same data would decode differently
// depending on the path taken. At x = 0 it asks for column -4, so it depends on get_pixel
// accepting coordinates outside the bitmap.
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_general(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) {
  vl_jbig2_image* image = vl_jbig2_image::create(GBW, GBH, true);
  if (!image) return nullptr;
  const int t = GBTEMPLATE & 3;
  vl_jbig2_arith_context* sltp = &cx[kGenericSltp[t]];
  const int a1x = GBAT[0], a1y = GBAT[1], a2x = GBAT[2], a2y = GBAT[3];
  const int a3x = GBAT[4], a3y = GBAT[5], a4x = GBAT[6], a4y = GBAT[7];
  int ltp = 0;
  // The bitmap starts cleared, so simply leaving the loop when data runs out gives zero rows
  // below; no explicit fill is needed as in decode_fast.
  for (int32_t y = 0; y < GBH && !d->over_budget(GBW < 2048 ? static_cast<uint64_t>(GBW) : 2048); ++y) {
    if (TPGDON) ltp ^= d->decode(sltp);
    if (ltp) {
      // A repeated row 0 needs no work here because it is already 0.
      if (y > 0) std::memcpy(image->row(y), image->row(y - 1), static_cast<size_t>(image->stride));
      continue;
    }
    for (int32_t x = 0; x < GBW; ++x) {
      if ((x & 2047) == 2047 && d->over_budget(2048)) return image;  // starved: the rest stays 0
      // A skipped pixel consumes nothing from the coder and stays 0, yet it still serves as a
      // neighbour in later contexts.
      if (USESKIP && SKIP && SKIP->get_pixel(x, y)) continue;
      // Offsets are added in 64 bits, so a coordinate near the int32_t limit cannot overflow.
      auto p = [&](int dx, int dy) { return static_cast<uint32_t>(image->get_pixel(int64_t{x} + dx, int64_t{y} + dy)); };
      uint32_t ctx;
      switch (t) {
        case 0:
          ctx = p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(a1x, a1y) << 4 | p(2, -1) << 5 |
                p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | p(a2x, a2y) << 10 |
                p(a3x, a3y) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 | p(a4x, a4y) << 15;
          break;
        case 1:
          ctx = p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(a1x, a1y) << 3 | p(2, -1) << 4 | p(1, -1) << 5 |
                p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 |
                p(0, -2) << 11 | p(-1, -2) << 12;
          break;
        case 2:
          ctx = p(-1, 0) | p(-2, 0) << 1 | p(a1x, a1y) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 |
                p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
          break;
        default:
          ctx = p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(a1x, a1y) << 4 | p(1, -1) << 5 |
                p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
          break;
      }
      if (d->decode(&cx[ctx])) image->set_pixel(x, y, 1);
    }
  }
  return image;
}

// Rows are decoded with white as 1 bits and inverted at the end, since the bitmaps here use 0 for
// background. On return the stream stands where the coded rows stopped, possibly in the middle of
// a byte; callers align it.
vl_jbig2_image* vl_jbig2_generic_region_proc::decode_mmr(vl_jbig2_stream* stream) {
  vl_jbig2_image* image = vl_jbig2_image::create(GBW, GBH, true);
  if (!image) return nullptr;
  // A bitmap without a buffer has no rows to fill, and the stream is left where it was.
  if (!image->buffer) return image;
  const size_t stride = static_cast<size_t>(image->stride);
  auto* reference = static_cast<uint8_t*>(vl_alloc(stride));
  if (!reference) {
    vl_delete(image);
    return nullptr;
  }
  // The first row is coded against an imaginary all-white row, and white is 1 at this stage.
  std::memset(reference, 0xFF, stride);
  int64_t position = int64_t{stream->byte_pos} * 8 + stream->bit_pos;
  // A data_end of 0 means no limit was set, and one beyond the stream is ignored, so the reader is
  // never given a bit count past the stream's size.
  const uint32_t end = data_end && data_end < stream->size ? data_end : stream->size;
  const int64_t bit_count = int64_t{end} * 8;
  // Rows are decoded while coded data is left; the rows after stay
  // background (0, as the bitmap was made) and are never touched again.
  int32_t rows = 0;
  // Both conditions are needed: rows run out when the data is longer than the region, and position
  // reaches the end when it is shorter. A row that consumes no bits still counts, so the loop
  // ends.
  while (rows < GBH && position < bit_count) {
    uint8_t* row = image->row(rows);
    std::memset(row, 0xFF, stride);
    (void)vl_fax_decode_2d(stream->data, bit_count, &position, row, reference, GBW);
    // The reference is copied while still in white-is-1 form. Inverting rows inside this loop,
    // before the copy, would give the next row a wrong reference.
    std::memcpy(reference, row, stride);
    ++rows;
  }
  vl_free(reference);
  // The row decoder may leave position past the end, so it is clamped before being split. Position
  // 77, for example, becomes byte 9, bit 5.
  if (position > bit_count) position = bit_count;
  stream->byte_pos = static_cast<uint32_t>(position >> 3);
  stream->bit_pos = static_cast<uint32_t>(position & 7);
  // Pixels past the width were white padding; keep them 0 after inverting.
  const uint8_t mask = last_byte_mask(GBW);
  const int32_t nbytes = (GBW + 7) >> 3;
  // Stops at the last decoded row: the rows below are already 0, and inverting them would turn
  // them black.
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = image->row(y);
    for (int32_t i = 0; i < nbytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    row[nbytes - 1] &= mask;
    std::memset(row + nbytes, 0, stride - static_cast<size_t>(nbytes));
  }
  return image;
}

// ---- refinement ---------------------------------------------------------

vl_jbig2_image* vl_jbig2_refinement_proc::decode(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) {
  // An empty region yields an empty bitmap without touching the reference or the coder, so this
  // test comes before the null check on GRREFERENCE.
  if (GRW == 0 || GRH == 0) return vl_jbig2_image::create(GRW, GRH, true);
  if (!GRREFERENCE || d->over_budget(0)) return nullptr;
  // The fast path uses one byte count and one end mask for both bitmaps and reads them at the same
  // column, so it needs equal widths and no horizontal offset. Heights and GRREFERENCEDY may
  // differ, as rows are looked up one by one.
  const bool fast_shape = GRREFERENCEDX == 0 && GRW == GRREFERENCE->width;
  if (GRTEMPLATE) return fast_shape ? decode_template1_fast(d, cx) : decode_template1(d, cx);
  // Template 1 has no adaptive pixels, so GRAT matters for template 0 alone. At (-1, -1) both of
  // them become the left end of a three-pixel window.
  const bool nominal = GRAT[0] == -1 && GRAT[1] == -1 && GRAT[2] == -1 && GRAT[3] == -1;
  return (fast_shape && nominal) ? decode_template0_fast(d, cx) : decode_template0(d, cx);
}

vl_jbig2_image* vl_jbig2_refinement_proc::decode_template0(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_general(d, cx); }
vl_jbig2_image* vl_jbig2_refinement_proc::decode_template1(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_general(d, cx); }
vl_jbig2_image* vl_jbig2_refinement_proc::decode_template0_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_fast<0>(d, cx); }
vl_jbig2_image* vl_jbig2_refinement_proc::decode_template1_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) { return decode_fast<1>(d, cx); }

// Slow counterpart of decode_fast for any offset, width or adaptive position. Contexts mix pixels
// of the reference, read around the matching spot, with pixels already decoded in the new bitmap,
// so rows and columns must be visited in this order.
vl_jbig2_image* vl_jbig2_refinement_proc::decode_general(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) {
  vl_jbig2_image* image = vl_jbig2_image::create(GRW, GRH, true);
  if (!image) return nullptr;
  const vl_jbig2_image* ref = GRREFERENCE;
  const int64_t dx = GRREFERENCEDX;
  const int64_t dy = GRREFERENCEDY;
  vl_jbig2_arith_context* sltp = &cx[kRefinementSltp[GRTEMPLATE ? 1 : 0]];
  int ltp = 0;
  for (int32_t y = 0; y < GRH && !d->over_budget(GRW < 2048 ? static_cast<uint64_t>(GRW) : 2048); ++y) {
    if (TPGRON) ltp ^= d->decode(sltp);
    for (int32_t x = 0; x < GRW; ++x) {
      if ((x & 2047) == 2047 && d->over_budget(2048)) return image;  // starved: the rest stays 0
      auto c = [&](int ox, int oy) { return static_cast<uint32_t>(image->get_pixel(int64_t{x} + ox, int64_t{y} + oy)); };
      // Maps a region pixel back to the reference: with an offset of 2, column 5 reads reference
      // column 3. The offsets are held as int64_t, which keeps the subtraction from overflowing.
      auto r = [&](int ox, int oy) { return static_cast<uint32_t>(ref->get_pixel(x - dx + ox, y - dy + oy)); };
      // With prediction on, a pixel whose nine reference neighbours agree takes their value and
      // consumes no coded data. Where they differ, for example at an edge, the pixel is decoded
      // normally, so a predicted row can still contain coded pixels.
      if (ltp) {
        const uint32_t v = r(0, 0);
        bool same = true;
        for (int oy = -1; oy <= 1 && same; ++oy)
          for (int ox = -1; ox <= 1 && same; ++ox) same = r(ox, oy) == v;
        if (same) {
          if (v) image->set_pixel(x, y, 1);
          continue;
        }
      }
      uint32_t ctx;
      if (GRTEMPLATE == 0) {
        ctx = r(1, 1) | r(0, 1) << 1 | r(-1, 1) << 2 | r(1, 0) << 3 | r(0, 0) << 4 | r(-1, 0) << 5 | r(1, -1) << 6 |
              r(0, -1) << 7 | r(GRAT[2], GRAT[3]) << 8 | c(-1, 0) << 9 | c(1, -1) << 10 | c(0, -1) << 11 |
              c(GRAT[0], GRAT[1]) << 12;
      } else {
        ctx = r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 | r(-1, 0) << 4 | r(0, -1) << 5 | c(-1, 0) << 6 |
              c(1, -1) << 7 | c(0, -1) << 8 | c(-1, -1) << 9;
      }
      if (d->decode(&cx[ctx])) image->set_pixel(x, y, 1);
    }
  }
  return image;
}

// Reference offset 0 in x and equal widths: three windows over the reference
// rows y - dy - 1 .. y - dy + 1 and one over the row above, each holding the
// pixels x + 1, x, x - 1 (bit 0 = x + 1).
template <int T>
vl_jbig2_image* vl_jbig2_refinement_proc::decode_fast(vl_jbig2_arith_decoder* d, vl_jbig2_arith_context* cx) {
  // Not cleared on creation, so the early exits and the row padding are zeroed by hand below.
  vl_jbig2_image* image = vl_jbig2_image::create(GRW, GRH, false);
  if (!image) return nullptr;
  const vl_jbig2_image* ref = GRREFERENCE;
  const int32_t nbytes = (GRW + 7) >> 3;
  const int32_t stride = image->stride;
  const uint8_t mask = last_byte_mask(GRW);
  vl_jbig2_arith_context* sltp = &cx[kRefinementSltp[T]];
  // Rows outside the reference come back as null, which row_byte turns into zeros. This covers the
  // row above the first, the row below the last, and any vertical offset.
  auto ref_row = [&](int64_t ry) -> const uint8_t* {
    if (!ref->buffer || ry < 0 || ry >= ref->height) return nullptr;
    return ref->buffer + ry * ref->stride;
  };
  int ltp = 0;
  for (int32_t y = 0; y < GRH; ++y) {
    uint8_t* out = image->row(y);
    if (d->over_budget(GRW < 2048 ? static_cast<uint64_t>(GRW) : 2048)) {
      std::memset(out, 0, static_cast<size_t>(int64_t{GRH - y} * stride));
      break;
    }
    if (TPGRON) ltp ^= d->decode(sltp);
    const uint8_t* cur1 = y >= 1 ? out - stride : nullptr;
    const int64_t ry = int64_t{y} - GRREFERENCEDY;
    const uint8_t* rm = ref_row(ry - 1);
    const uint8_t* r0 = ref_row(ry);
    const uint8_t* rp = ref_row(ry + 1);
    // Loads pixel 0 into each window. The first step shifts in pixel 1 from bit 14, leaving pixels
    // -1, 0 and 1 in bits 2, 1 and 0, with pixel -1 read as 0.
    uint32_t wc = row_byte(cur1, 0, nbytes, mask) >> 7;
    uint32_t wm = row_byte(rm, 0, nbytes, mask) >> 7;
    uint32_t w0 = row_byte(r0, 0, nbytes, mask) >> 7;
    uint32_t wp = row_byte(rp, 0, nbytes, mask) >> 7;
    uint32_t prev = 0;
    for (int32_t bx = 0; bx < nbytes; ++bx) {
      if ((bx & 255) == 255 && d->over_budget(2048)) {
        std::memset(out + bx, 0, static_cast<size_t>(stride - bx));
        if (y + 1 < GRH) std::memset(out + stride, 0, static_cast<size_t>(int64_t{GRH - y - 1} * stride));
        return image;
      }
      const uint32_t lc = row_byte(cur1, bx, nbytes, mask) << 8 | row_byte(cur1, bx + 1, nbytes, mask);
      const uint32_t lm = row_byte(rm, bx, nbytes, mask) << 8 | row_byte(rm, bx + 1, nbytes, mask);
      const uint32_t l0 = row_byte(r0, bx, nbytes, mask) << 8 | row_byte(r0, bx + 1, nbytes, mask);
      // At k = 7 the shift is 7, which picks the first pixel of the following byte; beyond the row
      // row_byte supplies 0.
      const uint32_t lp = row_byte(rp, bx, nbytes, mask) << 8 | row_byte(rp, bx + 1, nbytes, mask);
      const int nbits = (GRW - bx * 8) >= 8 ? 8 : (GRW - bx * 8);
      uint32_t byte = 0;
      for (int k = 0; k < nbits; ++k) {
        const int sh = 14 - k;
        wc = ((wc << 1) | ((lc >> sh) & 1)) & 7;
        wm = ((wm << 1) | ((lm >> sh) & 1)) & 7;
        w0 = ((w0 << 1) | ((l0 >> sh) & 1)) & 7;
        wp = ((wp << 1) | ((lp >> sh) & 1)) & 7;
        uint32_t bit;
        // Three windows of 0 or three of 7 are exactly the case of nine equal reference pixels
        // that decode_general tests pixel by pixel, so both paths skip the coder at the same
        // places.
        if (ltp && ((wm == 0 && w0 == 0 && wp == 0) || (wm == 7 && w0 == 7 && wp == 7))) {
          bit = wm & 1;
        } else {
          uint32_t ctx;
          if constexpr (T == 0) {
            ctx = wp | w0 << 3 | wm << 6 | prev << 9 | wc << 10;
          } else {
            // Template 1 uses fewer reference pixels: two from the row below, three from the
            // middle row and just the centre one from the row above, which is bit 1 of wm.
            ctx = (wp & 3) | w0 << 2 | ((wm >> 1) & 1) << 5 | prev << 6 | wc << 7;
          }
          bit = static_cast<uint32_t>(d->decode(&cx[ctx]));
        }
        // Set for predicted pixels as well, because the next pixel's context needs its left
        // neighbour whichever way that was obtained.
        prev = bit;
        byte |= bit << (7 - k);
      }
      out[bx] = static_cast<uint8_t>(byte);
    }
    if (stride > nbytes) std::memset(out + nbytes, 0, static_cast<size_t>(stride - nbytes));
  }
  return image;
}

// ---- segments -----------------------------------------------------------

bool vl_jbig2_context::region_page_bounds(const vl_jbig2_segment* segment, const vl_jbig2_region_info& info,
                                          int64_t* max_width, int64_t* max_height) const {
  // Reports the size limit for a region on the most recent page; without a page there is nothing
  // to measure against. The outputs are written only when it returns true.
  if (page_count == 0) return false;
  const vl_jbig2_page_info* page = pages[page_count - 1];
  // The page as decoded: a caller's bitmap keeps its own size whatever the
  // page information says.
  int64_t width = page->width;
  // A height of 0xFFFFFFFF is carried as -1, meaning no limit, so max_height stays at INT32_MAX
  // unless the stripe size lowers it.
  int64_t height = page->height == 0xFFFFFFFFu ? -1 : int64_t{page->height};
  if (external_page && page_image) {
    width = page_image->width;
    height = page_image->height;
  }
  int64_t rows = INT32_MAX;
  if (height >= 0) {
    // An immediate region shows only the rows from its top to the page's
    // bottom; an intermediate one is placed later, anywhere on the page.
    rows = height;
    if (!vl_jbig2_is_intermediate_region(segment->type())) {
      // On a page of height 100, a region at y = 30 may keep 70 rows and one at y = 120 keeps
      // none. A negative y is taken as 0, which allows the full page height.
      const int64_t y = info.y < 0 ? 0 : info.y;
      rows = height > y ? height - y : 0;
    }
  }
  // Regions of a striped page lie inside one stripe.
  if (!external_page && page->striped && page->max_stripe_size > 0 && rows > page->max_stripe_size)
    rows = page->max_stripe_size;
  *max_width = width;
  *max_height = rows;
  return true;
}

uint32_t vl_jbig2_context::segment_data_end(const vl_jbig2_segment* segment) const {
  if (segment->data_length == -1) return stream->size;
  // Added in 64 bits so that a large start plus length cannot wrap round to a small offset; the
  // result is then capped at the stream size.
  const uint64_t end = uint64_t{segment->data_start} + static_cast<uint32_t>(segment->data_length);
  return end < stream->size ? static_cast<uint32_t>(end) : stream->size;
}

int32_t vl_jbig2_context::skip_region(vl_jbig2_segment* segment) {
  // Nothing is drawn; a region of unknown length cannot be stepped over.
  if (segment->data_length == -1) return VL_JBIG2_ERR_FAILED;
  segment->result_kind = VL_JBIG2_RESULT_NONE;
  segment->result = nullptr;
  return VL_JBIG2_OK;
}

// Parses the header, limits the size to the page, decodes by one of the two codings and hands the
// bitmap to place_region. The order matters: the size checks come before the allocations they
// bound.
int32_t vl_jbig2_context::decode_generic_region(vl_jbig2_segment* segment) {
  vl_jbig2_region_info info;
  if (parse_region_info(&info) != VL_JBIG2_OK) return VL_JBIG2_ERR_TRUNCATED;
  uint8_t flags = 0;
  if (!stream->read_u8(&flags)) return VL_JBIG2_ERR_TRUNCATED;
  vl_jbig2_generic_region_proc proc;
  proc.MMR = flags & 1;
  proc.GBTEMPLATE = (flags >> 1) & 3;
  proc.TPGDON = (flags >> 3) & 1;
  if (!proc.MMR) {
    // Template 0 carries four offset pairs, the others one. The length is tested once up front
    // because the loop reads stream->data directly, and MMR regions carry no such bytes.
    const uint32_t at_bytes = proc.GBTEMPLATE == 0 ? 8 : 2;
    if (stream->bytes_left() < at_bytes) return VL_JBIG2_ERR_TRUNCATED;
    for (uint32_t i = 0; i < at_bytes; ++i) proc.GBAT[i] = static_cast<int8_t>(stream->data[stream->byte_pos++]);
  }
  proc.GBW = info.width;
  proc.GBH = info.height;
  // Sizes beyond the image limit are refused before anything is allocated.
  if (!vl_jbig2_image::size_allowed(proc.GBW, proc.GBH)) return VL_JBIG2_ERR_FAILED;
  // A region is never larger than the page it lands on: wider is refused
  // (its right edge shapes the contexts of the pixels left of it), rows
  // below the page are not decoded (no row depends on the rows under it).
  int64_t max_width = 0, max_height = 0;
  if (!region_page_bounds(segment, info, &max_width, &max_height)) return VL_JBIG2_ERR_FAILED;
  // Compared against the page width without regard to info.x, so a region that fits in width but
  // sticks out sideways is still decoded.
  if (proc.GBW > max_width) return skip_region(segment);
  if (proc.GBH > max_height) {
    // The closing row count of a region of unknown length is only found by
    // decoding every row.
    if (segment->data_length == -1) return VL_JBIG2_ERR_FAILED;
    // May become 0 for a region starting below the page, in which case the decoders return a
    // bitmap with no rows.
    proc.GBH = static_cast<int32_t>(max_height);
  }
  vl_jbig2_image* region = nullptr;
  if (proc.MMR) {
    proc.data_end = segment_data_end(segment);
    region = proc.decode_mmr(stream);
    stream->align();
  } else {
    vl_jbig2_arith_context* contexts = vl_jbig2_alloc_contexts(vl_jbig2_generic_context_count(proc.GBTEMPLATE));
    if (!contexts) return VL_JBIG2_ERR_FAILED;
    vl_jbig2_arith_decoder decoder(stream);
    decoder.set_data_end(segment_data_end(segment));
    region = proc.decode_arith(&decoder, contexts);
    // Freed before the result is examined, so a failed decode does not leak the contexts.
    vl_jbig2_free_contexts(contexts);
    stream->align();
    stream->skip(2);
  }
  if (!region) return VL_JBIG2_ERR_FAILED;
  return place_region(segment, info, region);
}

// Like a generic region, but each pixel is coded relative to an existing bitmap. That reference is
// borrowed: it belongs to another segment or to the page and is not freed here.
int32_t vl_jbig2_context::decode_refinement_region(vl_jbig2_segment* segment) {
  vl_jbig2_region_info info;
  if (parse_region_info(&info) != VL_JBIG2_OK) return VL_JBIG2_ERR_TRUNCATED;
  uint8_t flags = 0;
  if (!stream->read_u8(&flags)) return VL_JBIG2_ERR_TRUNCATED;
  vl_jbig2_refinement_proc proc;
  proc.GRTEMPLATE = flags & 1;
  proc.TPGRON = (flags >> 1) & 1;
  // Template 1 has no adaptive pixels, so its header goes straight from the flags to the coded
  // data.
  if (proc.GRTEMPLATE == 0) {
    if (stream->bytes_left() < 4) return VL_JBIG2_ERR_TRUNCATED;
    for (int i = 0; i < 4; ++i) proc.GRAT[i] = static_cast<int8_t>(stream->data[stream->byte_pos++]);
  }
  proc.GRW = info.width;
  proc.GRH = info.height;
  // With referred segments, the first one supplies the reference and must be an intermediate
  // region that still holds its bitmap. With none, the page decoded so far is refined.
  if (segment->referred_count > 0) {
    vl_jbig2_segment* first = find_segment(segment->referred[0]);
    if (!first || !vl_jbig2_is_intermediate_region(first->type()) || !first->bitmap()) return VL_JBIG2_ERR_FAILED;
    proc.GRREFERENCE = first->bitmap();
  } else {
    proc.GRREFERENCE = page_image;
  }
  if (!proc.GRREFERENCE) return VL_JBIG2_ERR_FAILED;
  if (!vl_jbig2_image::size_allowed(proc.GRW, proc.GRH)) return VL_JBIG2_ERR_FAILED;
  vl_jbig2_arith_context* contexts = vl_jbig2_alloc_contexts(vl_jbig2_refinement_context_count(proc.GRTEMPLATE));
  if (!contexts) return VL_JBIG2_ERR_FAILED;
  vl_jbig2_image* region = nullptr;
  {
    vl_jbig2_arith_decoder decoder(stream);
    region = proc.decode(&decoder, contexts);
  }
  vl_jbig2_free_contexts(contexts);
  if (!region) return VL_JBIG2_ERR_FAILED;
  stream->align();
  stream->skip(2);
  return place_region(segment, info, region);
}
