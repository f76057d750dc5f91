// Builders for JBIG2 test data: segment headers, bit strings, and test-side
// encoders (MQ via the engine's coder; integer, symbol-ID, generic and
// refinement procedures written out per pixel) so that every decoder path
// can be fed data whose content is known.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/codec/vl_jbig2_context.h"
#include "engine/codec/vl_jbig2_encoder.h"

namespace jbig2_test {

using bytes = std::vector<uint8_t>;

// One pixel a byte, row-major.
struct bitmap {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  bitmap() = default;
  bitmap(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
  // Reads outside the bitmap give 0 (white). The encoders below rely on this for context pixels
  // beyond an edge and for the row above row 0.
  int get(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : px[static_cast<size_t>(y) * w + x]; }
  // Unlike get, this has no bounds check, so callers must keep x and y inside the bitmap.
  void set(int x, int y, int v) { px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v); }
  static bitmap random(int w, int h, std::mt19937& rng, int black_percent = 30) {
    bitmap b(w, h);
    std::uniform_int_distribution<int> d(0, 99);
    for (auto& p : b.px) p = d(rng) < black_percent ? 1 : 0;
    return b;
  }
  // Packed rows, MSB first, pitch bytes a row (padding set to `pad`).
  bytes pack(int pitch, uint8_t pad = 0) const {
    bytes out(static_cast<size_t>(pitch) * h, pad);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < (w + 7) / 8 * 8; ++x) {
        uint8_t& b = out[static_cast<size_t>(y) * pitch + x / 8];
        const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
        // Bits past the width keep their pad value: with w = 10 the loop runs to x = 15, and bits
        // 10 to 15 are left alone. White pixels have to be cleared explicitly because pad may have
        // set them.
        if (x < w) b = get(x, y) ? (b | m) : (b & ~m);
      }
    }
    return out;
  }
  bool operator==(const bitmap& o) const { return w == o.w && h == o.h && px == o.px; }
};

inline bitmap from_image(const vl_jbig2_image* image) {
  // The image is dereferenced at once, so callers must check for null first.
  bitmap b(image->width, image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) b.set(x, y, image->get_pixel(x, y));
  return b;
}

// Decoded buffer of vl_jbig2_decode (0 = black) back to 1 = black pixels.
inline bitmap from_decoded(const bytes& buf, int w, int h, int pitch) {
  bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.set(x, y, ((buf[static_cast<size_t>(y) * pitch + x / 8] >> (7 - (x & 7))) & 1) ^ 1);
  return b;
}

inline void put32(bytes& out, uint32_t v) {
  // Big-endian, as JBIG2 fields are: 0x12345678 goes out as 12 34 56 78.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline void put16(bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void append(bytes& out, const bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A segment header (short referred-to form up to 4 references, long form
// above) followed by its data; length overrides the data length field.
inline bytes segment(uint32_t number, uint8_t type, const bytes& data, const std::vector<uint32_t>& referred = {},
                     uint32_t page = 1, int64_t length = -2) {
  bytes out;
  put32(out, number);
  out.push_back(type);
  const size_t n = referred.size();
  if (n <= 4) {
    // The count sits in the top three bits and the retention flags below it stay 0; two references
    // give 0x40.
    out.push_back(static_cast<uint8_t>(n << 5));
  } else {
    // Top bits 111 mark the long form, with the count in the low 29 bits. One retention bit per
    // reference plus one for this segment follows, rounded up to bytes: n = 5 takes one byte, n =
    // 8 takes two.
    put32(out, 0xE0000000u | static_cast<uint32_t>(n));
    for (size_t i = 0; i < (n + 1 + 7) / 8; ++i) out.push_back(0);
  }
  for (uint32_t r : referred) {
    // The width of each reference depends on this segment's own number, not on the number referred
    // to: segment 256 writes one byte each, segment 257 two.
    if (number <= 256) out.push_back(static_cast<uint8_t>(r));
    else if (number <= 65536) put16(out, static_cast<uint16_t>(r));
    else put32(out, r);
  }
  // A one-byte page number matches only types with bit 0x40 clear, since that bit announces a
  // four-byte field.
  out.push_back(static_cast<uint8_t>(page));
  // The default is -2 rather than -1 so that a caller can still pass -1, which becomes 0xFFFFFFFF,
  // the marker for an unknown length.
  put32(out, length == -2 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(length));
  append(out, data);
  return out;
}

inline bytes page_info(uint32_t w, uint32_t h, uint8_t flags = 0, uint16_t striping = 0) {
  bytes d;
  put32(d, w);
  put32(d, h);
  put32(d, 0);
  put32(d, 0);
  d.push_back(flags);
  put16(d, striping);
  return d;
}

inline bytes region_info(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op = 0) {
  bytes d;
  put32(d, w);
  put32(d, h);
  put32(d, x);
  put32(d, y);
  // The four words before it put the operator at index 16, and a text region test patches that
  // byte by index, so the layout must not shift.
  d.push_back(op);
  return d;
}

// MSB-first bit writer.
struct bit_writer {
  bytes out;
  // Next free bit in out.back(); 0 makes put start a new byte. Code that appends whole bytes to
  // out directly must leave this at 0, or later bits would land in the last appended byte.
  int bit = 0;
  void put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit == 0) out.push_back(0);
      if ((value >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> bit);
      bit = (bit + 1) & 7;
    }
  }
  void align() { bit = 0; }
};

// Writes a value with a Huffman table built by the engine (codes assigned by
// the standard procedure); OOB when oob is set.
inline bool huff_put(bit_writer& w, const vl_jbig2_huffman_table& t, int64_t v, bool oob = false) {
  const int32_t n = t.line_count;
  if (oob) {
    if (!t.htoob) return false;
    w.put(static_cast<uint32_t>(t.codes[n - 1]), t.preflen[n - 1]);
    return true;
  }
  const int32_t lower = n - (t.htoob ? 3 : 2);
  for (int32_t i = 0; i < n - (t.htoob ? 1 : 0); ++i) {
    if (t.preflen[i] == 0) continue;
    const int64_t low = t.rangelow[i];
    if (i == lower) {
      // The lower range counts downwards from its limit: with low = -10, the value -13 is sent as
      // offset 3 in 32 bits. Larger values must skip this line, because the test below would treat
      // it as an ascending range.
      if (v <= low) {
        w.put(static_cast<uint32_t>(t.codes[i]), t.preflen[i]);
        w.put(static_cast<uint32_t>(low - v), 32);
        return true;
      }
      continue;
    }
    // A line of range length 3 starting at 4 covers 4 to 11. A length of 32 is treated as
    // open-ended.
    const int64_t high = t.rangelen[i] >= 32 ? INT64_MAX : low + (int64_t{1} << t.rangelen[i]) - 1;
    if (v >= low && v <= high) {
      w.put(static_cast<uint32_t>(t.codes[i]), t.preflen[i]);
      if (t.rangelen[i]) w.put(static_cast<uint32_t>(v - low), t.rangelen[i]);
      return true;
    }
  }
  // No line covers the value, and nothing has been written.
  return false;
}

// Test-side arithmetic coding, over the engine's MQ encoder.
struct arith_writer {
  vl_jbig2_byte_sink sink;
  vl_jbig2_mq_encoder mq{&sink};
  void bit(vl_jbig2_arith_context* cx, int b) { mq.encode(cx, b); }
  bytes finish() {
    // The coder still holds pending bits until the flush, so the sink is copied only afterwards.
    // Call this once every encoder sharing the writer is done.
    mq.flush();
    return bytes(sink.data(), sink.data() + sink.size());
  }
};

struct int_encoder {
  // The adaptive states persist between calls, so each integer procedure needs its own encoder,
  // kept for the whole run of coded data.
  std::vector<vl_jbig2_arith_context> cx = std::vector<vl_jbig2_arith_context>(512, vl_jbig2_arith_context{0, 0});
  void encode(arith_writer& w, int64_t v, bool oob = false) {
    uint32_t prev = 1;
    auto put = [&](int b) {
      w.bit(&cx[prev], b);
      // The leading 1 marks how many bits have been coded. From 256 on, only the last eight bits
      // are kept under a fixed 256, so the index stays below 512: 256 followed by a 1 gives 257.
      prev = prev < 256 ? ((prev << 1) | b) : ((((prev << 1) | b) & 511) | 256);
    };
    const int64_t mag = oob ? 0 : (v < 0 ? -v : v);
    // OOB is sent as minus zero, a pattern no real value produces because 0 gets sign 0.
    put(oob || v < 0 ? 1 : 0);
    struct range { int64_t lo; int prefix_ones; int bits; };
    static const range ranges[] = {{0, 0, 2}, {4, 1, 4}, {20, 2, 6}, {84, 3, 8}, {340, 4, 12}, {4436, 5, 32}};
    // For example, -25 sends sign 1, picks the range from 20, sends prefix 1 1 0, then 25 - 20 = 5
    // in six bits. The last range has five ones and no closing 0.
    int r = 0;
    while (r < 5 && mag >= ranges[r + 1].lo) ++r;
    for (int i = 0; i < ranges[r].prefix_ones; ++i) put(1);
    if (r < 5) put(0);
    const uint64_t off = static_cast<uint64_t>(mag - ranges[r].lo);
    for (int i = ranges[r].bits - 1; i >= 0; --i) put(static_cast<int>((off >> i) & 1));
  }
};

struct iaid_encoder {
  int len;
  std::vector<vl_jbig2_arith_context> cx;
  // The index before the last bit is at most 2^len - 1, so this size suffices. With two bits, ID 2
  // codes a 1 in context 1, then a 0 in context 3. A length of 0 codes nothing.
  explicit iaid_encoder(int code_length) : len(code_length), cx(size_t{1} << code_length, vl_jbig2_arith_context{0, 0}) {}
  void encode(arith_writer& w, uint32_t id) {
    uint32_t prev = 1;
    for (int i = len - 1; i >= 0; --i) {
      const int b = (id >> i) & 1;
      w.bit(&cx[prev], b);
      prev = (prev << 1) | b;
    }
  }
};

inline uint32_t generic_context(const bitmap& b, int x, int y, int t, const int8_t* at) {
  // The bit positions must match the decoder's, and context pixels must precede (x, y) in coding
  // order. Template 0 reads four AT pairs, the others only the first.
  auto p = [&](int dx, int dy) { return static_cast<uint32_t>(b.get(x + dx, y + dy)); };
  switch (t) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(at[0], at[1]) << 4 | p(2, -1) << 5 |
             p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | p(at[2], at[3]) << 10 |
             p(at[4], at[5]) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 | p(at[6], at[7]) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(at[0], at[1]) << 3 | p(2, -1) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 |
             p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | p(at[0], at[1]) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 |
             p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(at[0], at[1]) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

// Generic region data for any template and AT pixels, with or without TPGDON.
struct generic_encoder {
  std::vector<vl_jbig2_arith_context> cx = std::vector<vl_jbig2_arith_context>(65536, vl_jbig2_arith_context{0, 0});
  void encode(arith_writer& w, const bitmap& b, int t, const int8_t* at, bool tpgdon) {
    static const uint32_t sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
    int prev_ltp = 0;
    for (int y = 0; y < b.h; ++y) {
      if (tpgdon) {
        bool same = true;
        // Row 0 is compared with the white row above the bitmap, so a blank first row counts as
        // predicted.
        for (int x = 0; x < b.w && same; ++x) same = b.get(x, y) == b.get(x, y - 1);
        const int ltp = same ? 1 : 0;
        // Only changes of the flag are coded: rows same, same, different send 1, 0, 1. The context
        // is shared with ordinary pixels, so a wrong entry in sltp also disturbs their adaptive
        // states.
        w.bit(&cx[sltp[t]], ltp ^ prev_ltp);
        prev_ltp = ltp;
        if (ltp) continue;
      }
      for (int x = 0; x < b.w; ++x) w.bit(&cx[generic_context(b, x, y, t, at)], b.get(x, y));
    }
  }
};

inline const int8_t* nominal_at(int t) {
  static const int8_t t0[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  static const int8_t t1[8] = {3, -1};
  static const int8_t t2[8] = {2, -1};
  return t == 0 ? t0 : t == 1 ? t1 : t2;
}

// Refinement data (TPGRON off) against a reference at offset (dx, dy).
struct refinement_encoder {
  std::vector<vl_jbig2_arith_context> cx = std::vector<vl_jbig2_arith_context>(8192, vl_jbig2_arith_context{0, 0});
  void encode(arith_writer& w, const bitmap& b, const bitmap& ref, int t, const int8_t* grat, int dx, int dy,
              bool tpgron = false) {
    int prev_ltp = 0;
    for (int y = 0; y < b.h; ++y) {
      int ltp = 0;
      if (tpgron) {
        // Predict a row when every pixel whose 3x3 reference is uniform equals it.
        bool ok = true;
        for (int x = 0; x < b.w && ok; ++x) {
          const int v = ref.get(x - dx, y - dy);
          bool uniform = true;
          for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox) uniform = uniform && ref.get(x - dx + ox, y - dy + oy) == v;
          // Pixels with a mixed neighbourhood do not block prediction, because they are still
          // coded one by one below.
          if (uniform && b.get(x, y) != v) ok = false;
        }
        ltp = ok ? 1 : 0;
        // In either template this is the context where only the centre reference pixel, r(0, 0),
        // is set.
        w.bit(&cx[t ? 0x0008 : 0x0010], ltp ^ prev_ltp);
        prev_ltp = ltp;
      }
      for (int x = 0; x < b.w; ++x) {
        auto c = [&](int ox, int oy) { return static_cast<uint32_t>(b.get(x + ox, y + oy)); };
        auto r = [&](int ox, int oy) { return static_cast<uint32_t>(ref.get(x - dx + ox, y - dy + oy)); };
        if (ltp) {
          const uint32_t v = r(0, 0);
          bool uniform = true;
          for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox) uniform = uniform && r(ox, oy) == v;
          // In a predicted row the decoder takes this pixel from the reference, so coding it would
          // put the two out of step.
          if (uniform) continue;
        }
        // The low bits come from the reference, which is fully known and may be read ahead, as
        // r(1, 1) does; the c bits may use only pixels already coded. grat matters for template 0
        // alone.
        uint32_t ctx;
        if (t == 0)
          ctx = r(1, 1) | r(0, 1) << 1 | r(-1, 1) << 2 | r(1, 0) << 3 | r(0, 0) << 4 | r(-1, 0) << 5 | r(1, -1) << 6 |
                r(0, -1) << 7 | r(grat[2], grat[3]) << 8 | c(-1, 0) << 9 | c(1, -1) << 10 | c(0, -1) << 11 |
                c(grat[0], grat[1]) << 12;
        else
          ctx = r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 | r(-1, 0) << 4 | r(0, -1) << 5 | c(-1, 0) << 6 |
                c(1, -1) << 7 | c(0, -1) << 8 | c(-1, -1) << 9;
        w.bit(&cx[ctx], b.get(x, y));
      }
    }
  }
};

// Generic region segment data: region info, flags, AT bytes, arithmetic data.
inline bytes generic_region_data(const bitmap& b, int t, const int8_t* at, bool tpgdon, uint32_t x = 0,
                                 uint32_t y = 0, uint8_t op = 0) {
  bytes d = region_info(static_cast<uint32_t>(b.w), static_cast<uint32_t>(b.h), x, y, op);
  // Template in bits 1 and 2, TPGDON in bit 3: template 2 with prediction gives 12. Bit 0 stays 0,
  // which selects arithmetic coding.
  d.push_back(static_cast<uint8_t>((t << 1) | (tpgdon ? 8 : 0)));
  for (int i = 0; i < (t == 0 ? 8 : 2); ++i) d.push_back(static_cast<uint8_t>(at[i]));
  arith_writer w;
  generic_encoder g;
  g.encode(w, b, t, at, tpgdon);
  append(d, w.finish());
  return d;
}

// A decoder-owned page context over page data (no globals).
struct parsed {
  vl_jbig2_context ctx;
  int32_t rc;
  explicit parsed(const bytes& data, const bytes& globals = {})
      : ctx(globals.empty() ? nullptr : globals.data(), static_cast<uint32_t>(globals.size()),
            data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size())),
        rc(0) {
    // Globals are parsed first so that page segments can refer to them. If they fail, the page is
    // not parsed and rc keeps their error.
    if (ctx.globals) rc = ctx.globals->parse_sequential();
    if (rc == 0) rc = ctx.parse_sequential();
  }
};

}  // namespace jbig2_test
