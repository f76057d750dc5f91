// Readers of JBIG2 data: the byte/bit stream, the MQ arithmetic decoder with
// its integer and symbol-ID procedures, and Huffman tables (the standard
// tables and those of tables segments).
#pragma once

#include <cstddef>
#include <cstdint>

// Reader over one block of data. Multi-byte fields are big-endian.
struct vl_jbig2_stream {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t byte_pos = 0;
  uint32_t bit_pos = 0;  // 0 = most significant bit of data[byte_pos]

  vl_jbig2_stream(const uint8_t* d, uint32_t s) : data(d), size(s) {}

  uint32_t bytes_left() const { return byte_pos < size ? size - byte_pos : 0; }
  void align() {
    if (bit_pos) {
      ++byte_pos;
      bit_pos = 0;
    }
  }
  // Moves forward by n bytes, stopping at the end of the data.
  void skip(uint64_t n) {
    const uint64_t pos = uint64_t{byte_pos} + n;
    byte_pos = pos > size ? size : static_cast<uint32_t>(pos);
  }
  // Fixed fields: false (nothing consumed) when the bytes are not all there.
  [[nodiscard]] bool read_u8(uint8_t* out);
  [[nodiscard]] bool read_u16(uint16_t* out);
  [[nodiscard]] bool read_u32(uint32_t* out);
  // n bits (n <= 32), most significant first: -1 when already past the end,
  // else 0 (with fewer bits left, only those are read).
  [[nodiscard]] int read_bits(uint32_t n, uint32_t* out);
  [[nodiscard]] int read_bit(uint32_t* out) { return read_bits(1, out); }
};

// One adaptive context: MPS and state index into the Qe table.
struct vl_jbig2_arith_context {
  uint32_t mps;
  uint32_t index;
};

// One row of the Qe table (T.88 Table E.1).
struct vl_jbig2_qe_entry {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switch_mps;
};
extern const vl_jbig2_qe_entry vl_jbig2_qe_table[47];

// Cleared context arrays from the engine allocator (null on failure or when
// the count is refused); vl_jbig2_free_contexts accepts null.
[[nodiscard]] vl_jbig2_arith_context* vl_jbig2_alloc_contexts(size_t count);
void vl_jbig2_free_contexts(vl_jbig2_arith_context* contexts);

// MQ decoder over the stream's byte position (advances it, does not own it).
class vl_jbig2_arith_decoder {
 public:
  // INITDEC at the stream's current byte position.
  explicit vl_jbig2_arith_decoder(vl_jbig2_stream* stream);
  // The DECODE procedure; inline because the region loops call it per pixel.
  inline int decode(vl_jbig2_arith_context* cx);
  // Bytes at or past `end` count as read past the data (a segment's data
  // ends before the stream does); the default end is the stream's.
  void set_data_end(uint32_t end) { end_ = end; }
  // Region procedures charge the decisions they are about to make. True once
  // the coder has read more than a few bytes past the end of its data (a
  // coder's flush needs one or two), or has made millions of decisions after
  // first running out: they stop then, instead of running on through
  // billions of pixels of a hostile size.
  bool over_budget(uint64_t decisions) {
    if (starved_bytes_ > kStarvedByteMargin) return true;
    if (starved_bytes_ > 4) late_decisions_ += decisions;
    return late_decisions_ > kLateDecisionLimit;
  }
  static constexpr uint64_t kLateDecisionLimit = uint64_t{1} << 24;
  static constexpr uint32_t kStarvedByteMargin = 16;

 private:
  void byte_in();
  uint32_t starved_bytes_ = 0;  // bytes supplied past the end or a marker
  uint64_t late_decisions_ = 0;  // decisions charged after that
  uint32_t b_ = 0;
  uint32_t c_ = 0;
  uint32_t a_ = 0;
  int32_t ct_ = 0;
  vl_jbig2_stream* stream_;
  uint32_t end_ = 0;
};

inline int vl_jbig2_arith_decoder::decode(vl_jbig2_arith_context* cx) {
  const vl_jbig2_qe_entry& qe = vl_jbig2_qe_table[cx->index];
  a_ -= qe.qe;
  int d;
  if ((c_ >> 16) < a_) {
    if (a_ & 0x8000) return static_cast<int>(cx->mps);
    // MPS exchange
    if (a_ < qe.qe) {
      d = 1 - static_cast<int>(cx->mps);
      if (qe.switch_mps) cx->mps = 1 - cx->mps;
      cx->index = qe.nlps;
    } else {
      d = static_cast<int>(cx->mps);
      cx->index = qe.nmps;
    }
  } else {
    c_ -= a_ << 16;
    // LPS exchange
    if (a_ < qe.qe) {
      a_ = qe.qe;
      d = static_cast<int>(cx->mps);
      cx->index = qe.nmps;
    } else {
      a_ = qe.qe;
      d = 1 - static_cast<int>(cx->mps);
      if (qe.switch_mps) cx->mps = 1 - cx->mps;
      cx->index = qe.nlps;
    }
  }
  do {
    if (ct_ == 0) byte_in();
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
  } while ((a_ & 0x8000) == 0);
  return d;
}

// Integer decoding procedure (IAx) over 512 contexts.
class vl_jbig2_arith_int_decoder {
 public:
  vl_jbig2_arith_int_decoder();
  ~vl_jbig2_arith_int_decoder();
  vl_jbig2_arith_int_decoder(const vl_jbig2_arith_int_decoder&) = delete;
  vl_jbig2_arith_int_decoder& operator=(const vl_jbig2_arith_int_decoder&) = delete;
  bool ok() const { return contexts_ != nullptr; }
  // 0 with a value, 1 for OOB (value set to 0).
  int decode(vl_jbig2_arith_decoder* decoder, int64_t* value);

 private:
  vl_jbig2_arith_context* contexts_;
};

// Symbol-ID decoding procedure (IAID): code_length bits over 2^code_length contexts.
class vl_jbig2_arith_iaid_decoder {
 public:
  explicit vl_jbig2_arith_iaid_decoder(uint8_t code_length);
  ~vl_jbig2_arith_iaid_decoder();
  vl_jbig2_arith_iaid_decoder(const vl_jbig2_arith_iaid_decoder&) = delete;
  vl_jbig2_arith_iaid_decoder& operator=(const vl_jbig2_arith_iaid_decoder&) = delete;
  bool ok() const { return contexts_ != nullptr; }
  uint8_t code_length() const { return code_length_; }
  uint32_t decode(vl_jbig2_arith_decoder* decoder);

 private:
  vl_jbig2_arith_context* contexts_;
  uint8_t code_length_;
};

// One Huffman table line as the standard writes it.
struct vl_jbig2_huffman_line {
  int32_t preflen;
  int32_t rangelen;
  int32_t rangelow;
};

// Lines in the order: ordinary lines, lower range line, upper range line,
// then the OOB line when HTOOB. PREFLEN 0 lines get no code.
class vl_jbig2_huffman_table {
 public:
  vl_jbig2_huffman_table() = default;
  ~vl_jbig2_huffman_table();
  vl_jbig2_huffman_table(const vl_jbig2_huffman_table&) = delete;
  vl_jbig2_huffman_table& operator=(const vl_jbig2_huffman_table&) = delete;

  // Copies the lines and assigns codes; 1, or 0 when memory runs out.
  int init_lines(const vl_jbig2_huffman_line* lines, int32_t line_count, bool htoob);
  // Reads a tables segment; 1 when built, 0 when the data ends or the table
  // cannot be represented (a range of 2^32 or more, a range start that wraps,
  // a prefix longer than 32 bits).
  int parse_table_segment(vl_jbig2_stream* stream);

  int32_t htoob = 0;
  int32_t line_count = 0;
  int32_t* codes = nullptr;
  int32_t* preflen = nullptr;
  int32_t* rangelen = nullptr;
  int32_t* rangelow = nullptr;
  int32_t ok = 0;

 private:
  bool reserve(int32_t lines);
  bool assign_codes();
  int32_t capacity_ = 0;
};

// The standard tables B.1 .. B.15 (index 1 .. 15); null for other indexes
// or when memory runs out. Free with vl_delete.
[[nodiscard]] vl_jbig2_huffman_table* vl_jbig2_standard_table(int index);
// The constant lines of a standard table.
const vl_jbig2_huffman_line* vl_jbig2_standard_lines(int index, int32_t* count, bool* htoob);

class vl_jbig2_huffman_decoder {
 public:
  explicit vl_jbig2_huffman_decoder(vl_jbig2_stream* stream) : stream_(stream) {}
  // 0 with a value, 1 for OOB, -1 when the data is exhausted.
  int decode(const vl_jbig2_huffman_table* table, int64_t* value);

 private:
  vl_jbig2_stream* stream_;
};

// Prefix code of one symbol in a Huffman text region; length 0 = no code.
struct vl_jbig2_symbol_code {
  int32_t length;
  int32_t code;
};

// Assigns prefix codes from lengths (the standard's B.3 procedure); symbols
// of length 0 get no code. False when a length lies outside 0..32.
bool vl_jbig2_assign_prefix_codes(vl_jbig2_symbol_code* codes, uint32_t count);

// The symbol ID Huffman table of a Huffman text region: sbnumsyms entries
// from the engine allocator (free with vl_free), or null when the data ends
// or a run would not fit the table.
[[nodiscard]] vl_jbig2_symbol_code* vl_jbig2_decode_symbol_id_codes(vl_jbig2_stream* stream,
                                                                    uint32_t sbnumsyms);
