/*
 * Turns JBIG2 bytes into integers, symbol IDs and prefix-coded values along two routes that share
 * one vl_jbig2_stream. On the arithmetic route the MQ decoder pulls bytes through byte_in, and the
 * integer and symbol-ID decoders ask it for single decisions, each with its own adaptive contexts,
 * so several of them can take turns on one MQ decoder. On the Huffman route a table is filled from
 * constant lines or a tables segment, gets its codes from the prefix lengths alone, and is then
 * matched bit by bit. The MQ decoder moves only byte_pos while the Huffman code also moves
 * bit_pos, so a caller has to align the stream when switching between them.
 */
#include "engine/codec/vl_jbig2_entropy.h"

#include <cstring>

#include "engine/base/vl_memory.h"

// ---- stream -------------------------------------------------------------

bool vl_jbig2_stream::read_u8(uint8_t* out) {
  // The byte readers start at byte_pos and ignore bit_pos, so after read_bits a caller needs
  // align() first, or the rest of a half-read byte is read again as part of the field.
  if (bytes_left() < 1) return false;
  *out = data[byte_pos++];
  return true;
}

bool vl_jbig2_stream::read_u16(uint16_t* out) {
  if (bytes_left() < 2) return false;
  *out = static_cast<uint16_t>((data[byte_pos] << 8) | data[byte_pos + 1]);
  byte_pos += 2;
  return true;
}

bool vl_jbig2_stream::read_u32(uint32_t* out) {
  if (bytes_left() < 4) return false;
  // Each byte is widened to uint32_t before its shift; as a plain int, a first byte of 0x80 or
  // more would be shifted into the sign bit.
  const uint8_t* p = data + byte_pos;
  *out = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  byte_pos += 4;
  return true;
}

int vl_jbig2_stream::read_bits(uint32_t n, uint32_t* out) {
  // This test comes before the loop, so even a request for 0 bits gives -1 at the end of the data.
  // When the data ends midway, the bits that were read stay right-aligned: asking for 8 with 3
  // left gives a value of 0 to 7 and a result of 0.
  if (byte_pos >= size) return -1;
  uint32_t value = 0;
  for (uint32_t i = 0; i < n && byte_pos < size; ++i) {
    value = (value << 1) | ((data[byte_pos] >> (7 - bit_pos)) & 1u);
    if (++bit_pos == 8) {
      bit_pos = 0;
      ++byte_pos;
    }
  }
  *out = value;
  return 0;
}

// ---- MQ decoder ---------------------------------------------------------

const vl_jbig2_qe_entry vl_jbig2_qe_table[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

vl_jbig2_arith_context* vl_jbig2_alloc_contexts(size_t count) {
  // Asking for at least one element means a null result stands for a failed allocation and not for
  // an empty request.
  if (count == 0) count = 1;
  auto* contexts = static_cast<vl_jbig2_arith_context*>(vl_alloc_array(count, sizeof(vl_jbig2_arith_context)));
  // All zero is the required start state: MPS 0 and row 0 of the Qe table.
  if (contexts) std::memset(contexts, 0, count * sizeof(vl_jbig2_arith_context));
  return contexts;
}

void vl_jbig2_free_contexts(vl_jbig2_arith_context* contexts) { vl_free(contexts); }

vl_jbig2_arith_decoder::vl_jbig2_arith_decoder(vl_jbig2_stream* stream) : stream_(stream), end_(stream->size) {
  // The first byte is only looked at; byte_pos stays on it because byte_in expects byte_pos to be
  // at the byte held in b_. An empty stream acts as if it held 0xFF, which leads byte_in into its
  // end-of-data branch.
  b_ = stream_->byte_pos < stream_->size ? stream_->data[stream_->byte_pos] : 0xFF;
  // The code register holds the complement of the data, which is why decode takes the MPS path
  // when the high half of c_ is below a_. byte_in adds its bytes complemented as well, and the two
  // must stay in step.
  c_ = (b_ ^ 0xFF) << 16;
  byte_in();
  c_ <<= 7;
  // byte_in has just set ct_ to 7 or 8, so 0 or 1 unread shifts remain after the shift by 7. With
  // 0, the first renormalisation in decode fetches a byte before it shifts.
  ct_ -= 7;
  a_ = 0x8000;
}

void vl_jbig2_arith_decoder::byte_in() {
  vl_jbig2_stream* s = stream_;
  // After a 0xFF byte the encoder stuffs a bit, so the next byte brings only 7 new bits and is
  // added one place higher. A following byte of 0x90 or more is a marker and not data.
  if (b_ == 0xFF) {
    const uint32_t next = s->byte_pos + 1;
    if (next < s->size && s->data[next] < 0x90) {
      // A byte beyond end_ but inside the stream is still decoded; it is merely counted, so that
      // over_budget can stop the region later.
      if (next >= end_) ++starved_bytes_;
      s->byte_pos = next;
      b_ = s->data[next];
      c_ = c_ + 0xFE00 - (b_ << 9);
      ct_ = 7;
    } else {
      // Leaving c_ alone is the same as adding complemented 1 bits. b_ and byte_pos do not change
      // either, so each later call comes back to this branch and adds to the count.
      ct_ = 8;  // a marker or the end: feed 1 bits without moving
      ++starved_bytes_;
    }
  } else {
    if (s->byte_pos < s->size) ++s->byte_pos;
    if (s->byte_pos >= s->size || s->byte_pos >= end_) ++starved_bytes_;
    // Once the data runs out b_ becomes 0xFF, which sends the next call to the branch above, since
    // no byte follows.
    b_ = s->byte_pos < s->size ? s->data[s->byte_pos] : 0xFF;
    c_ = c_ + 0xFF00 - (b_ << 8);
    ct_ = 8;
  }
}

vl_jbig2_arith_int_decoder::vl_jbig2_arith_int_decoder() : contexts_(vl_jbig2_alloc_contexts(512)) {}
vl_jbig2_arith_int_decoder::~vl_jbig2_arith_int_decoder() { vl_jbig2_free_contexts(contexts_); }

// Reads a sign, a unary-style prefix that picks the value width, then the value bits. The offsets
// make the ranges adjoin: 0..3, 4..19, 20..83, 84..339, 340..4435, then 4436 and up. Decisions 0,
// 1, 0 followed by 0101 give 4 bits with offset 4, so 5 + 4 = 9. The contexts keep adapting from
// one call to the next, and ok() must hold beforehand because they are used unchecked.
int vl_jbig2_arith_int_decoder::decode(vl_jbig2_arith_decoder* decoder, int64_t* value) {
  uint32_t prev = 1;
  auto bit = [&]() {
    const int d = decoder->decode(&contexts_[prev]);
    // prev is the context index: the decisions so far behind a leading 1. From 256 on it keeps the
    // last 8 decisions with bit 8 set, so it stays within the 512 contexts. For example, 300
    // followed by a 1 gives 601, then 89 after the mask, then 345.
    prev = prev < 256 ? ((prev << 1) | d) : ((((prev << 1) | d) & 511) | 256);
    return d;
  };
  const int sign = bit();
  int bits;
  int64_t offset;
  if (!bit()) {
    bits = 2;
    offset = 0;
  } else if (!bit()) {
    bits = 4;
    offset = 4;
  } else if (!bit()) {
    bits = 6;
    offset = 20;
  } else if (!bit()) {
    bits = 8;
    offset = 84;
  } else if (!bit()) {
    bits = 12;
    offset = 340;
  } else {
    bits = 32;
    offset = 4436;
  }
  uint64_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | static_cast<uint64_t>(bit());
  const int64_t magnitude = static_cast<int64_t>(v) + offset;
  // Minus zero has no use as a number, so that pattern signals OOB.
  if (sign && magnitude == 0) {
    *value = 0;
    return 1;
  }
  *value = sign ? -magnitude : magnitude;
  return 0;
}

// A length above 30 allocates nothing, and ok() then reports false.
vl_jbig2_arith_iaid_decoder::vl_jbig2_arith_iaid_decoder(uint8_t code_length)
    : contexts_(code_length <= 30 ? vl_jbig2_alloc_contexts(size_t{1} << code_length) : nullptr),
      code_length_(code_length) {}
vl_jbig2_arith_iaid_decoder::~vl_jbig2_arith_iaid_decoder() { vl_jbig2_free_contexts(contexts_); }

uint32_t vl_jbig2_arith_iaid_decoder::decode(vl_jbig2_arith_decoder* decoder) {
  uint32_t prev = 1;
  // The leading 1 in prev gives each bit prefix its own context, with indexes from 1 to
  // 2^code_length - 1. For length 3 and bits 1, 0, 1, prev goes 1, 3, 6, 13, and taking away 8
  // leaves ID 5. Length 0 decodes nothing and returns 0.
  for (uint8_t i = 0; i < code_length_; ++i) prev = (prev << 1) | decoder->decode(&contexts_[prev]);
  return prev - (uint32_t{1} << code_length_);
}

// ---- Huffman tables -----------------------------------------------------

namespace {

// Rows are prefix length, range length and range start. The row {0, 32, -1} gets no code but must
// stay, because decode finds the lower range line by its place from the end. The lengths 1, 2, 3,
// 0, 3 yield codes 0, 10, 110, none and 111, so the bits 10 00000101 decode to 16 + 5 = 21.
constexpr vl_jbig2_huffman_line kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {0, 32, -1}, {3, 32, 65808}};
// The last row is the OOB line here: it gets code 111111, right after 111110 for the upper range
// line.
constexpr vl_jbig2_huffman_line kB2[] = {{1, 0, 0},  {2, 0, 1},   {3, 0, 2},  {4, 3, 3},
                                         {5, 6, 11}, {0, 32, -1}, {6, 32, 75}, {6, 0, 0}};
constexpr vl_jbig2_huffman_line kB3[] = {{8, 8, -256}, {1, 0, 0},     {2, 0, 1},   {3, 0, 2}, {4, 3, 3},
                                         {5, 6, 11},   {8, 32, -257}, {7, 32, 75}, {6, 0, 0}};
constexpr vl_jbig2_huffman_line kB4[] = {{1, 0, 1},  {2, 0, 2},   {3, 0, 3},  {4, 3, 4},
                                         {5, 6, 12}, {0, 32, -1}, {5, 32, 76}};
constexpr vl_jbig2_huffman_line kB5[] = {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},     {3, 0, 3},
                                         {4, 3, 4},    {5, 6, 12}, {7, 32, -256}, {6, 32, 76}};
constexpr vl_jbig2_huffman_line kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512},   {4, 7, -256}, {5, 6, -128},
                                         {5, 5, -64},    {4, 5, -32},   {2, 7, 0},      {3, 7, 128},  {3, 8, 256},
                                         {4, 9, 512},    {4, 10, 1024}, {6, 32, -2049}, {6, 32, 2048}};
constexpr vl_jbig2_huffman_line kB7[] = {{4, 9, -1024}, {3, 8, -512},  {4, 7, -256}, {5, 6, -128},   {5, 5, -64},
                                         {4, 5, -32},   {4, 5, 0},     {5, 5, 32},   {5, 6, 64},     {4, 7, 128},
                                         {3, 8, 256},   {3, 9, 512},   {3, 10, 1024}, {5, 32, -1025}, {5, 32, 2048}};
constexpr vl_jbig2_huffman_line kB8[] = {{8, 3, -15}, {9, 1, -7},   {8, 1, -5},   {9, 0, -3},    {7, 0, -2},
                                         {4, 0, -1},  {2, 1, 0},    {5, 0, 2},    {6, 0, 3},     {3, 4, 4},
                                         {6, 1, 20},  {4, 4, 22},   {4, 5, 38},   {5, 6, 70},    {5, 7, 134},
                                         {6, 7, 262}, {7, 8, 390},  {6, 10, 646}, {9, 32, -16},  {9, 32, 1670},
                                         {2, 0, 0}};
constexpr vl_jbig2_huffman_line kB9[] = {{8, 4, -31},  {9, 2, -15},  {8, 2, -11},   {9, 1, -7},   {7, 1, -5},
                                         {4, 1, -3},   {3, 1, -1},   {3, 1, 1},     {5, 1, 3},    {6, 1, 5},
                                         {3, 5, 7},    {6, 2, 39},   {4, 5, 43},    {4, 6, 75},   {5, 7, 139},
                                         {5, 8, 267},  {6, 8, 523},  {7, 9, 779},   {6, 11, 1291}, {9, 32, -32},
                                         {9, 32, 3339}, {2, 0, 0}};
constexpr vl_jbig2_huffman_line kB10[] = {{7, 4, -21},  {8, 0, -5},    {7, 0, -4},   {5, 0, -3},   {2, 2, -2},
                                          {5, 0, 2},    {6, 0, 3},     {7, 0, 4},    {8, 0, 5},    {2, 6, 6},
                                          {5, 5, 70},   {6, 5, 102},   {6, 6, 134},  {6, 7, 198},  {6, 8, 326},
                                          {6, 9, 582},  {6, 10, 1094}, {7, 11, 2118}, {8, 32, -22}, {8, 32, 4166},
                                          {2, 0, 0}};
constexpr vl_jbig2_huffman_line kB11[] = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},
                                          {5, 2, 9},  {6, 2, 13}, {7, 2, 17}, {7, 3, 21}, {7, 4, 29},
                                          {7, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}};
constexpr vl_jbig2_huffman_line kB12[] = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},
                                          {6, 1, 8},  {7, 0, 10}, {7, 1, 11}, {7, 2, 13}, {7, 3, 17},
                                          {7, 4, 25}, {8, 5, 41}, {0, 32, 0}, {8, 32, 73}};
constexpr vl_jbig2_huffman_line kB13[] = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},
                                          {3, 3, 7},  {6, 1, 15}, {6, 2, 17}, {6, 3, 21}, {6, 4, 29},
                                          {6, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}};
constexpr vl_jbig2_huffman_line kB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1},
                                          {3, 0, 2},  {0, 32, 0}, {0, 32, 0}};
constexpr vl_jbig2_huffman_line kB15[] = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2},   {3, 0, -1},
                                          {1, 0, 0},   {3, 0, 1},  {4, 0, 2},  {5, 1, 3},    {6, 2, 5},
                                          {7, 4, 9},   {7, 32, -25}, {7, 32, 25}};

struct standard_table {
  const vl_jbig2_huffman_line* lines;
  int32_t count;
  bool htoob;
};

// The count comes from sizeof, so the argument has to be the array itself and not a pointer to it.
#define VL_TABLE(t, oob) {t, static_cast<int32_t>(sizeof(t) / sizeof(t[0])), oob}
// Table B.n sits at index n - 1. The flag must agree with the array, since it alone makes decode
// take the last line as OOB and shifts where it looks for the lower range line.
constexpr standard_table kStandardTables[15] = {
    VL_TABLE(kB1, false),  VL_TABLE(kB2, true),   VL_TABLE(kB3, true),   VL_TABLE(kB4, false),
    VL_TABLE(kB5, false),  VL_TABLE(kB6, false),  VL_TABLE(kB7, false),  VL_TABLE(kB8, true),
    VL_TABLE(kB9, true),   VL_TABLE(kB10, true),  VL_TABLE(kB11, false), VL_TABLE(kB12, false),
    VL_TABLE(kB13, false), VL_TABLE(kB14, false), VL_TABLE(kB15, false),
};
#undef VL_TABLE

// Codes from lengths (0..32 each); false for a length outside that range.
bool assign_codes_from_lengths(const int32_t* lengths, int32_t* codes, uint32_t count, uint32_t stride_len,
                               uint32_t stride_code) {
  // Codes of one length are consecutive in line order, and the first of each length is (first code
  // of the previous length + its count) * 2. The strides let the same loop serve separate arrays
  // (stride 1) and length/code pairs (stride 2).
  int64_t lencount[34] = {};
  int32_t max_len = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t len = lengths[i * stride_len];
    if (len < 0 || len > 32) return false;
    ++lencount[len];
    if (len > max_len) max_len = len;
  }
  // Entries without a code were counted at length 0; left in, they would push up the first code of
  // length 1.
  lencount[0] = 0;
  int64_t firstcode = 0;
  for (int32_t len = 1; len <= max_len; ++len) {
    firstcode = (firstcode + lencount[len - 1]) * 2;
    if (firstcode > (int64_t{1} << 40)) firstcode = int64_t{1} << 40;  // keeps hostile counts defined
    int64_t code = firstcode;
    for (uint32_t i = 0; i < count; ++i) {
      if (lengths[i * stride_len] == len) {
        codes[i * stride_code] = static_cast<int32_t>(static_cast<uint32_t>(code));
        ++code;
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i)
    if (lengths[i * stride_len] == 0) codes[i * stride_code] = 0;
  return true;
}

}  // namespace

const vl_jbig2_huffman_line* vl_jbig2_standard_lines(int index, int32_t* count, bool* htoob) {
  // On a bad index the outputs are left unwritten.
  if (index < 1 || index > 15) return nullptr;
  const standard_table& t = kStandardTables[index - 1];
  *count = t.count;
  *htoob = t.htoob;
  return t.lines;
}

vl_jbig2_huffman_table* vl_jbig2_standard_table(int index) {
  int32_t count = 0;
  bool htoob = false;
  const vl_jbig2_huffman_line* lines = vl_jbig2_standard_lines(index, &count, &htoob);
  if (!lines) return nullptr;
  auto* table = vl_new<vl_jbig2_huffman_table>();
  if (!table) return nullptr;
  // A table that fails to build is deleted here, so the caller gets either a complete table or
  // null.
  if (!table->init_lines(lines, count, htoob)) {
    vl_delete(table);
    return nullptr;
  }
  return table;
}

vl_jbig2_huffman_table::~vl_jbig2_huffman_table() {
  vl_free(codes);
  vl_free(preflen);
  vl_free(rangelen);
  vl_free(rangelow);
}

bool vl_jbig2_huffman_table::reserve(int32_t lines) {
  if (lines <= capacity_) return true;
  const size_t bytes = static_cast<size_t>(lines) * sizeof(int32_t);
  int32_t** arrays[4] = {&codes, &preflen, &rangelen, &rangelow};
  // Each grown pointer is stored at once, so if a later array fails the destructor still frees the
  // right blocks. capacity_ is raised only after all four have grown, and so never exceeds the
  // smallest of them.
  for (int32_t** a : arrays) {
    auto* grown = static_cast<int32_t*>(vl_realloc(*a, bytes));
    if (!grown) return false;
    *a = grown;
  }
  capacity_ = lines;
  return true;
}

bool vl_jbig2_huffman_table::assign_codes() {
  return assign_codes_from_lengths(preflen, codes, static_cast<uint32_t>(line_count), 1, 1);
}

int vl_jbig2_huffman_table::init_lines(const vl_jbig2_huffman_line* lines, int32_t count, bool oob) {
  if (count <= 0 || !reserve(count)) return 0;
  htoob = oob ? 1 : 0;
  line_count = count;
  for (int32_t i = 0; i < count; ++i) {
    preflen[i] = lines[i].preflen;
    rangelen[i] = lines[i].rangelen;
    rangelow[i] = lines[i].rangelow;
  }
  if (!assign_codes()) return 0;
  ok = 1;
  return 1;
}

int vl_jbig2_huffman_table::parse_table_segment(vl_jbig2_stream* stream) {
  uint8_t flags = 0;
  uint32_t low_bits = 0;
  uint32_t high_bits = 0;
  if (!stream->read_u8(&flags) || !stream->read_u32(&low_bits) || !stream->read_u32(&high_bits)) return 0;
  htoob = flags & 1;
  // The flag byte holds the OOB bit, then two 3-bit fields stored minus one. 0x42 means no OOB
  // line, 2-bit prefix lengths and 5-bit range lengths.
  const uint32_t htps = ((flags >> 1) & 7) + 1;
  const uint32_t htrs = ((flags >> 4) & 7) + 1;
  const int32_t htlow = static_cast<int32_t>(low_bits);
  const int32_t hthigh = static_cast<int32_t>(high_bits);
  if (htlow == INT32_MIN) return 0;  // the lower range line starts at HTLOW - 1
  if (!reserve(16)) return 0;
  line_count = 0;
  auto add_line = [&](uint32_t pl, uint32_t rl, int32_t low) {
    if (line_count == capacity_ && !reserve(capacity_ + 16)) return false;
    preflen[line_count] = static_cast<int32_t>(pl);
    rangelen[line_count] = static_cast<int32_t>(rl);
    rangelow[line_count] = low;
    ++line_count;
    return true;
  };
  // 64 bits wide because a step can be as large as 2^31 from a start just under hthigh. The cast
  // back below holds, as a line is added only at htlow itself or at a start below hthigh.
  int64_t cur = htlow;
  // Runs at least once, even when hthigh is not above htlow. A range length of 0 moves cur by just
  // 1, but each pass consumes at least 2 bits, so the size of the data bounds the number of lines.
  do {
    uint32_t pl = 0;
    uint32_t rl = 0;
    if (stream->read_bits(htps, &pl) != 0 || stream->read_bits(htrs, &rl) != 0) return 0;
    if (rl >= 32) return 0;  // 2^RANGELEN would not fit
    if (!add_line(pl, rl, static_cast<int32_t>(cur))) return 0;
    cur += int64_t{1} << rl;
  } while (cur < hthigh);
  uint32_t pl = 0;
  // The lower range line, the upper range line and the optional OOB line must be added in this
  // order, because decode recognises them by position.
  if (stream->read_bits(htps, &pl) != 0 || !add_line(pl, 32, htlow - 1)) return 0;
  if (stream->read_bits(htps, &pl) != 0 || !add_line(pl, 32, hthigh)) return 0;
  if (htoob) {
    if (stream->read_bits(htps, &pl) != 0 || !add_line(pl, 0, 0)) return 0;
  }
  // Prefix lengths can be read as fields of up to 8 bits, so values above 32 are possible; they
  // are refused here and ok stays 0.
  if (!assign_codes()) return 0;
  ok = 1;
  return 1;
}

// Adds one bit at a time and looks for a line with exactly that length and code. Lines of length 0
// never match, as n starts at 1. Besides running out of data, 32 bits that match no line also give
// -1.
int vl_jbig2_huffman_decoder::decode(const vl_jbig2_huffman_table* table, int64_t* value) {
  uint32_t bits = 0;
  for (int32_t n = 1; n <= 32; ++n) {
    uint32_t bit = 0;
    if (stream_->read_bits(1, &bit) != 0) return -1;
    bits = (bits << 1) | bit;
    for (int32_t i = 0; i < table->line_count; ++i) {
      if (table->preflen[i] != n || static_cast<uint32_t>(table->codes[i]) != bits) continue;
      if (table->htoob && i == table->line_count - 1) return 1;
      uint32_t offset = 0;
      // A line with no range bits must skip the read: read_bits gives -1 at the end of the data
      // even for 0 bits, which would reject a valid code that ends exactly there.
      if (table->rangelen[i] > 0 &&
          stream_->read_bits(static_cast<uint32_t>(table->rangelen[i]), &offset) != 0)
        return -1;
      // The lower range line counts downward from its start. It is second from last, or third from
      // last with an OOB line: index 3 of 5 for B.1, index 5 of 8 for B.2. The sum is done in 64
      // bits since the offset may use all 32.
      const int32_t lower_index = table->line_count - (table->htoob ? 3 : 2);
      *value = (i == lower_index) ? int64_t{table->rangelow[i]} - offset : int64_t{table->rangelow[i]} + offset;
      return 0;
    }
  }
  return -1;
}

bool vl_jbig2_assign_prefix_codes(vl_jbig2_symbol_code* codes, uint32_t count) {
  // Stride 2 steps over whole entries, so vl_jbig2_symbol_code must remain exactly two int32_t
  // fields.
  return assign_codes_from_lengths(&codes[0].length, &codes[0].code, count, 2, 2);
}

namespace {
bool vl_jbig2_assign_runcode_codes(vl_jbig2_symbol_code* runcodes) {
  return vl_jbig2_assign_prefix_codes(runcodes, 35);
}
}  // namespace

// Works in two stages: 35 run code lengths of 4 bits each build a small prefix code, and that code
// then spells out the lengths of the symbols. The stream is left at the bit after the last run,
// without aligning. With sbnumsyms 0 the 35 lengths are still read and a non-null block is
// returned.
vl_jbig2_symbol_code* vl_jbig2_decode_symbol_id_codes(vl_jbig2_stream* stream, uint32_t sbnumsyms) {
  auto* codes = static_cast<vl_jbig2_symbol_code*>(vl_alloc_array(sbnumsyms ? sbnumsyms : 1, sizeof(vl_jbig2_symbol_code)));
  if (!codes) return nullptr;
  vl_jbig2_symbol_code runcodes[35];
  for (auto& rc : runcodes) {
    uint32_t len = 0;
    if (stream->read_bits(4, &len) != 0) {
      vl_free(codes);
      return nullptr;
    }
    rc.length = static_cast<int32_t>(len);
    rc.code = 0;
  }
  // The result can be ignored because 4-bit lengths are at most 15, within the accepted range.
  vl_jbig2_assign_runcode_codes(runcodes);
  auto fail = [&]() -> vl_jbig2_symbol_code* {
    vl_free(codes);
    return nullptr;
  };
  uint32_t i = 0;
  while (i < sbnumsyms) {
    uint32_t bits = 0;
    int32_t match = -1;
    for (int32_t n = 1; n <= 15 && match < 0; ++n) {
      uint32_t bit = 0;
      if (stream->read_bits(1, &bit) != 0) return fail();
      bits = (bits << 1) | bit;
      for (int32_t k = 0; k < 35; ++k) {
        if (runcodes[k].length == n && static_cast<uint32_t>(runcodes[k].code) == bits) {
          match = k;
          break;
        }
      }
    }
    if (match < 0) return fail();
    uint32_t extra = 0;
    uint32_t run = 0;
    int32_t len = 0;
    // Run codes 0 to 31 are a symbol length themselves. Code 32 repeats the previous length 3 to 6
    // times, 33 writes 3 to 10 zero lengths and 34 writes 11 to 138.
    if (match < 32) {
      codes[i].length = match;
      codes[i].code = 0;
      ++i;
      continue;
    }
    if (match == 32) {
      if (i == 0) return fail();  // nothing to repeat
      if (stream->read_bits(2, &extra) != 0) return fail();
      run = 3 + extra;
      len = codes[i - 1].length;
    } else if (match == 33) {
      if (stream->read_bits(3, &extra) != 0) return fail();
      run = 3 + extra;
    } else {
      if (stream->read_bits(7, &extra) != 0) return fail();
      run = 11 + extra;
    }
    // Written as a subtraction because i is below sbnumsyms here, whereas i + run could wrap for a
    // huge count.
    if (run > sbnumsyms - i) return fail();  // the table holds exactly SBNUMSYMS entries
    for (uint32_t k = 0; k < run; ++k) {
      codes[i].length = len;
      codes[i].code = 0;
      ++i;
    }
  }
  // Has to wait until the table is full, since each code depends on how many symbols have every
  // shorter length.
  if (!vl_jbig2_assign_prefix_codes(codes, sbnumsyms)) return fail();
  return codes;
}
