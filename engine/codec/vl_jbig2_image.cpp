/*
 * Holds one-bit images and combines them with bitwise operators. Images come from the create
 * functions or from duplicate and sub_image. An image whose area is zero has a null buffer, which
 * the other methods test for before touching pixels. compose_to clips in 64-bit arithmetic, packs
 * the result into a compose_area and picks a template by operator. compose_op then takes whole
 * bytes when source and destination share a bit phase, and shifted 32-pixel words otherwise. The
 * inner loops do no clipping of their own and rely on that span being non-empty and inside both
 * images.
 */
#include "engine/codec/vl_jbig2_image.h"

#include <algorithm>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

constexpr int64_t kImageByteLimit = 0x40000000;
// Inclusive bound on a placement, 1048576 pixels either way. It is tested before x and y are
// negated or added to sizes, so those sums stay far from the 64-bit limits.
constexpr int64_t kComposeRange = 0x100000;

// 32 pixels of a row starting at pixel `pos` (may be negative), bit 31 first;
// pixels outside [0, valid) read 0.
uint32_t row_bits32(const uint8_t* row, int64_t valid, int64_t pos) {
  // Besides being a shortcut, this keeps the shifts below in range: afterwards -pos is under 32
  // when pos is negative, and past is under 32 as well.
  if (pos >= valid || pos + 32 <= 0) return 0;
  // The shift rounds down, so a negative position still splits into a byte and a bit from 0 to 7:
  // pos -3 gives first -1 and shift 5, and -1 * 8 + 5 is -3 again.
  const int64_t first = pos >> 3;
  const int shift = static_cast<int>(pos & 7);
  const int64_t valid_bytes = (valid + 7) >> 3;
  uint64_t v = 0;
  // A 32-pixel window that starts inside a byte touches five bytes. The 40 bits collected are
  // moved right by 8 - shift, and the cast drops the shift leading bits that lie before pos.
  for (int i = 0; i < 5; ++i) {
    const int64_t b = first + i;
    v = (v << 8) | ((b >= 0 && b < valid_bytes) ? row[b] : 0u);
  }
  uint32_t bits = static_cast<uint32_t>(v >> (8 - shift));
  if (pos < 0) bits &= 0xFFFFFFFFu >> (-pos);
  // The last valid byte may hold bits past the row's width. With valid 10 and pos 0, past is 22
  // and the top 10 bits survive.
  const int64_t past = pos + 32 - valid;
  if (past > 0) bits &= 0xFFFFFFFFu << past;  // past < 32 since pos < valid
  return bits;
}

}  // namespace

vl_jbig2_image::~vl_jbig2_image() {
  if (owns_buffer) vl_free(buffer);
}

bool vl_jbig2_image::size_allowed(int64_t width, int64_t height) {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return false;
  const int64_t stride = stride_for(width);
  // Width 0 gives stride 0; returning here avoids a division by zero and accepts any height that
  // passed the range test.
  if (stride == 0) return true;
  // Dividing avoids a product and gives the same answer as stride * height <= limit. Width 65536
  // has stride 8192, so up to 131072 rows pass.
  return kImageByteLimit / stride >= height;
}

vl_jbig2_image* vl_jbig2_image::create(int32_t width, int32_t height, bool clear) {
  if (!size_allowed(width, height)) return nullptr;
  auto* image = vl_new<vl_jbig2_image>();
  if (!image) return nullptr;
  image->width = width;
  image->height = height;
  image->stride = static_cast<int32_t>(stride_for(width));
  // A zero area skips the allocation and still returns an image, so callers must tell a null image
  // (failure) from a null buffer (empty). Without `clear` the bytes are indeterminate until the
  // caller writes them.
  const int64_t bytes = int64_t{image->stride} * height;
  if (bytes > 0) {
    image->buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(bytes)));
    if (!image->buffer) {
      vl_delete(image);
      return nullptr;
    }
    image->owns_buffer = 1;
    if (clear) std::memset(image->buffer, 0, static_cast<size_t>(bytes));
  }
  return image;
}

vl_jbig2_image* vl_jbig2_image::create_external(int32_t width, int32_t height, int32_t stride,
                                                uint8_t* buffer) {
  auto* image = vl_new<vl_jbig2_image>();
  if (!image) return nullptr;
  image->width = width;
  image->height = height;
  image->stride = stride;
  // The stride is taken as given and need not be a multiple of four; compose_words has a bytewise
  // path for such destinations. A product of zero or less drops the buffer, so the null tests
  // elsewhere treat the image as empty.
  image->buffer = (int64_t{stride} * height > 0) ? buffer : nullptr;
  image->owns_buffer = 0;
  return image;
}

vl_jbig2_image* vl_jbig2_image::duplicate() const {
  auto* copy = vl_new<vl_jbig2_image>();
  if (!copy) return nullptr;
  copy->width = width;
  copy->height = height;
  copy->stride = stride;
  const int64_t bytes = int64_t{stride} * height;
  if (buffer && bytes > 0) {
    copy->buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(bytes)));
    if (!copy->buffer) {
      vl_delete(copy);
      return nullptr;
    }
    copy->owns_buffer = 1;
    std::memcpy(copy->buffer, buffer, static_cast<size_t>(bytes));
  }
  return copy;
}

void vl_jbig2_image::fill(int value) {
  if (buffer) std::memset(buffer, value ? 0xFF : 0x00, static_cast<size_t>(int64_t{stride} * height));
}

namespace {

template <int Op, typename T>
inline T combine_t(T d, T s) {
  if constexpr (Op == 0) return d | s;
  if constexpr (Op == 1) return d & s;
  if constexpr (Op == 2) return d ^ s;
  if constexpr (Op == 3) return ~(d ^ s);
  return s;
}

// Rows are already clipped: src and dst point at the first row to combine, but at column 0 of it.
// compose_to guarantees rows > 0 and dx0 < dx1.
struct compose_area {
  const uint8_t* src;
  int64_t src_stride, src_width;
  uint8_t* dst;
  int64_t dst_stride;
  int64_t x;  // source column 0 lands on destination column x
  int64_t rows, dx0, dx1;
};

// Byte phases equal: source bytes map onto destination bytes.
template <int Op>
void compose_bytes(const compose_area& a) {
  // For dx0 10 and dx1 30 the bytes are 1 to 3, first_mask is 0x3F (pixels 10 to 15) and last_mask
  // is 0xFC (pixels 24 to 29).
  const int64_t b0 = a.dx0 >> 3, b1 = (a.dx1 - 1) >> 3;
  const uint8_t first_mask = static_cast<uint8_t>(0xFF >> (a.dx0 & 7));
  const uint8_t last_mask = static_cast<uint8_t>(0xFF << (7 - ((a.dx1 - 1) & 7)));
  const int64_t shift = a.x >> 3;
  auto edge = [](uint8_t* d, uint8_t s, uint8_t mask) {
    *d = static_cast<uint8_t>((*d & ~mask) | (static_cast<uint8_t>(combine_t<Op>(*d, s)) & mask));
  };
  for (int64_t r = 0; r < a.rows; ++r) {
    const uint8_t* src = a.src + r * a.src_stride;
    uint8_t* dst = a.dst + r * a.dst_stride;
    // A span inside one byte needs both masks in a single step. Two steps would combine the shared
    // pixels twice, and a second XOR would undo the first.
    if (b0 == b1) {
      edge(dst + b0, src[b0 - shift], static_cast<uint8_t>(first_mask & last_mask));
      continue;
    }
    edge(dst + b0, src[b0 - shift], first_mask);
    // Whole bytes in between: a plain loop the compiler vectorises.
    uint8_t* d = dst + b0 + 1;
    const uint8_t* sp = src + (b0 + 1 - shift);
    const int64_t n = b1 - b0 - 1;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
      // memcpy permits unaligned addresses, and the machine's byte order does not matter because
      // both operands are loaded and stored the same way.
      uint64_t dv, sv;
      std::memcpy(&dv, d + i, 8);
      std::memcpy(&sv, sp + i, 8);
      dv = combine_t<Op>(dv, sv);
      std::memcpy(d + i, &dv, 8);
    }
    for (; i < n; ++i) d[i] = static_cast<uint8_t>(combine_t<Op>(d[i], sp[i]));
    edge(dst + b1, src[b1 - shift], last_mask);
  }
}

template <int Op>
void compose_words(const compose_area& a) {
  const int64_t w0 = a.dx0 >> 5;
  const int64_t w1 = (a.dx1 - 1) >> 5;
  const int64_t src_bytes = (a.src_width + 7) >> 3;
  // With a stride that is a multiple of four, each destination word lies wholly inside its row.
  // Otherwise the last word can reach past the row, so its bytes are tested one by one.
  const bool dest_words = (a.dst_stride & 3) == 0;
  for (int64_t r = 0; r < a.rows; ++r) {
    const uint8_t* src = a.src + r * a.src_stride;
    uint8_t* dst = a.dst + r * a.dst_stride;
    for (int64_t w = w0; w <= w1; ++w) {
      const int64_t lo = std::max(a.dx0, w * 32);
      const int64_t hi = std::min(a.dx1, w * 32 + 32);
      // For dx0 10, dx1 30 and w 0 the mask is 0x003FFFFF and then 0x003FFFFC, which covers pixels
      // 10 to 29.
      uint32_t mask = 0xFFFFFFFFu >> (lo - w * 32);
      if (hi < w * 32 + 32) mask &= 0xFFFFFFFFu << (w * 32 + 32 - hi);
      // Source pixels outside the row never pass the mask: only memory bounds matter here.
      const int64_t pos = w * 32 - a.x;
      const int64_t first = pos >> 3;
      uint64_t v = 0;
      if (first >= 0 && first + 5 <= src_bytes) {
        const uint8_t* p = src + first;
        v = (uint64_t{p[0]} << 32) | (uint64_t{p[1]} << 24) | (uint64_t{p[2]} << 16) | (uint64_t{p[3]} << 8) | p[4];
      } else {
        for (int i = 0; i < 5; ++i) {
          const int64_t b = first + i;
          // The unsigned comparison rejects negative indexes too, since they turn into very large
          // values.
          v = (v << 8) | (static_cast<uint64_t>(b) < static_cast<uint64_t>(src_bytes) ? src[b] : 0u);
        }
      }
      const uint32_t s = static_cast<uint32_t>(v >> (8 - (pos & 7)));
      const int64_t base = w * 4;
      if (dest_words) {
        uint8_t* q = dst + base;
        const uint32_t d = (uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3];
        const uint32_t res = (d & ~mask) | (combine_t<Op>(d, s) & mask);
        q[0] = static_cast<uint8_t>(res >> 24);
        q[1] = static_cast<uint8_t>(res >> 16);
        q[2] = static_cast<uint8_t>(res >> 8);
        q[3] = static_cast<uint8_t>(res);
        continue;
      }
      uint32_t d = 0;
      for (int i = 0; i < 4; ++i) d = (d << 8) | (base + i < a.dst_stride ? dst[base + i] : 0u);
      const uint32_t res = (d & ~mask) | (combine_t<Op>(d, s) & mask);
      for (int i = 0; i < 4; ++i)
        if (base + i < a.dst_stride) dst[base + i] = static_cast<uint8_t>(res >> (24 - 8 * i));
    }
  }
}

template <int Op>
void compose_op(const compose_area& a) {
  if ((a.x & 7) == 0) compose_bytes<Op>(a);
  else compose_words<Op>(a);
}

}  // namespace

bool vl_jbig2_image::compose_to(vl_jbig2_image* dest, int64_t x, int64_t y, int op) const {
  if (!buffer || !dest || !dest->buffer) return false;
  if (op < 0 || op > 4) return false;
  if (x < -kComposeRange || x > kComposeRange || y < -kComposeRange || y > kComposeRange) return false;
  // Clipping is done in source coordinates and moved to the destination afterwards. A
  // 20-pixel-wide source at x -5 on a 10-pixel-wide destination keeps columns 5 to 14, which
  // become dx0 0 and dx1 10.
  const int64_t row0 = std::max<int64_t>(0, -y);
  const int64_t row1 = std::min<int64_t>(height, int64_t{dest->height} - y);
  const int64_t col0 = std::max<int64_t>(0, -x);
  const int64_t col1 = std::min<int64_t>(width, int64_t{dest->width} - x);
  if (row0 >= row1 || col0 >= col1) return false;
  compose_area a;
  a.src = buffer + row0 * stride;
  a.src_stride = stride;
  a.src_width = width;
  a.dst = dest->buffer + (row0 + y) * dest->stride;
  a.dst_stride = dest->stride;
  a.x = x;
  a.rows = row1 - row0;
  a.dx0 = col0 + x;  // destination span [dx0, dx1)
  a.dx1 = col1 + x;
  switch (op) {
    case 0: compose_op<0>(a); break;
    case 1: compose_op<1>(a); break;
    case 2: compose_op<2>(a); break;
    case 3: compose_op<3>(a); break;
    default: compose_op<4>(a); break;
  }
  return true;
}

vl_jbig2_image* vl_jbig2_image::sub_image(int32_t x, int32_t w, int32_t h) const {
  vl_jbig2_image* out = create(w, h, true);
  if (!out || !out->buffer || !buffer) return out;
  // Rows beyond this image's height are not written and stay 0, because the new image was created
  // cleared.
  const int32_t rows = std::min(h, height);
  const int32_t words = out->stride / 4;
  for (int32_t yy = 0; yy < rows; ++yy) {
    const uint8_t* src = buffer + int64_t{yy} * stride;
    uint8_t* dst = out->row(yy);
    for (int32_t j = 0; j < words; ++j) {
      uint32_t v = row_bits32(src, width, int64_t{x} + int64_t{j} * 32);
      // Source pixels right of the cut must not land in the padding. With w 40 the second word has
      // past 24 and keeps its top 8 bits.
      const int64_t past = int64_t{j} * 32 + 32 - w;
      if (past >= 32) v = 0;
      else if (past > 0) v &= 0xFFFFFFFFu << past;
      dst[j * 4] = static_cast<uint8_t>(v >> 24);
      dst[j * 4 + 1] = static_cast<uint8_t>(v >> 16);
      dst[j * 4 + 2] = static_cast<uint8_t>(v >> 8);
      dst[j * 4 + 3] = static_cast<uint8_t>(v);
    }
  }
  return out;
}

bool vl_jbig2_image::grow_height(int64_t new_height, int value) {
  // A caller's buffer can't be reallocated here. An image with no buffer passes, and owns_buffer
  // is set below once it gets one.
  if (!owns_buffer && buffer) return false;
  if (new_height <= height) return true;
  if (!size_allowed(width, new_height)) return false;
  const int64_t bytes = new_height * stride;
  if (bytes > 0) {
    auto* grown = static_cast<uint8_t*>(vl_realloc(buffer, static_cast<size_t>(bytes)));
    if (!grown) return false;
    std::memset(grown + int64_t{height} * stride, value ? 0xFF : 0, static_cast<size_t>(bytes - int64_t{height} * stride));
    buffer = grown;
    owns_buffer = 1;
  }
  height = static_cast<int32_t>(new_height);
  return true;
}
