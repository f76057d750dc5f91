#include "engine/codec/vl_fax_decoder.h"

#include <algorithm>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

// One modified Huffman code: run length, code length in bits, code bits.
struct fax_code {
  int16_t run;
  uint8_t length;
  uint16_t bits;
};

// ITU-T T.4 terminating, make-up and shared extended make-up codes.
constexpr fax_code kWhiteCodes[] = {
    {0, 8, 0x35},    {1, 6, 0x07},    {2, 4, 0x07},    {3, 4, 0x08},    {4, 4, 0x0B},
    {5, 4, 0x0C},    {6, 4, 0x0E},    {7, 4, 0x0F},    {8, 5, 0x13},    {9, 5, 0x14},
    {10, 5, 0x07},   {11, 5, 0x08},   {12, 6, 0x08},   {13, 6, 0x03},   {14, 6, 0x34},
    {15, 6, 0x35},   {16, 6, 0x2A},   {17, 6, 0x2B},   {18, 7, 0x27},   {19, 7, 0x0C},
    {20, 7, 0x08},   {21, 7, 0x17},   {22, 7, 0x03},   {23, 7, 0x04},   {24, 7, 0x28},
    {25, 7, 0x2B},   {26, 7, 0x13},   {27, 7, 0x24},   {28, 7, 0x18},   {29, 8, 0x02},
    {30, 8, 0x03},   {31, 8, 0x1A},   {32, 8, 0x1B},   {33, 8, 0x12},   {34, 8, 0x13},
    {35, 8, 0x14},   {36, 8, 0x15},   {37, 8, 0x16},   {38, 8, 0x17},   {39, 8, 0x28},
    {40, 8, 0x29},   {41, 8, 0x2A},   {42, 8, 0x2B},   {43, 8, 0x2C},   {44, 8, 0x2D},
    {45, 8, 0x04},   {46, 8, 0x05},   {47, 8, 0x0A},   {48, 8, 0x0B},   {49, 8, 0x52},
    {50, 8, 0x53},   {51, 8, 0x54},   {52, 8, 0x55},   {53, 8, 0x24},   {54, 8, 0x25},
    {55, 8, 0x58},   {56, 8, 0x59},   {57, 8, 0x5A},   {58, 8, 0x5B},   {59, 8, 0x4A},
    {60, 8, 0x4B},   {61, 8, 0x32},   {62, 8, 0x33},   {63, 8, 0x34},   {64, 5, 0x1B},
    {128, 5, 0x12},  {192, 6, 0x17},  {256, 7, 0x37},  {320, 8, 0x36},  {384, 8, 0x37},
    {448, 8, 0x64},  {512, 8, 0x65},  {576, 8, 0x68},  {640, 8, 0x67},  {704, 9, 0xCC},
    {768, 9, 0xCD},  {832, 9, 0xD2},  {896, 9, 0xD3},  {960, 9, 0xD4},  {1024, 9, 0xD5},
    {1088, 9, 0xD6}, {1152, 9, 0xD7}, {1216, 9, 0xD8}, {1280, 9, 0xD9}, {1344, 9, 0xDA},
    {1408, 9, 0xDB}, {1472, 9, 0x98}, {1536, 9, 0x99}, {1600, 9, 0x9A}, {1664, 6, 0x18},
    {1728, 9, 0x9B},
};

constexpr fax_code kBlackCodes[] = {
    {0, 10, 0x37},    {1, 3, 0x02},     {2, 2, 0x03},     {3, 2, 0x02},     {4, 3, 0x03},
    {5, 4, 0x03},     {6, 4, 0x02},     {7, 5, 0x03},     {8, 6, 0x05},     {9, 6, 0x04},
    {10, 7, 0x04},    {11, 7, 0x05},    {12, 7, 0x07},    {13, 8, 0x04},    {14, 8, 0x07},
    {15, 9, 0x18},    {16, 10, 0x17},   {17, 10, 0x18},   {18, 10, 0x08},   {19, 11, 0x67},
    {20, 11, 0x68},   {21, 11, 0x6C},   {22, 11, 0x37},   {23, 11, 0x28},   {24, 11, 0x17},
    {25, 11, 0x18},   {26, 12, 0xCA},   {27, 12, 0xCB},   {28, 12, 0xCC},   {29, 12, 0xCD},
    {30, 12, 0x68},   {31, 12, 0x69},   {32, 12, 0x6A},   {33, 12, 0x6B},   {34, 12, 0xD2},
    {35, 12, 0xD3},   {36, 12, 0xD4},   {37, 12, 0xD5},   {38, 12, 0xD6},   {39, 12, 0xD7},
    {40, 12, 0x6C},   {41, 12, 0x6D},   {42, 12, 0xDA},   {43, 12, 0xDB},   {44, 12, 0x54},
    {45, 12, 0x55},   {46, 12, 0x56},   {47, 12, 0x57},   {48, 12, 0x64},   {49, 12, 0x65},
    {50, 12, 0x52},   {51, 12, 0x53},   {52, 12, 0x24},   {53, 12, 0x37},   {54, 12, 0x38},
    {55, 12, 0x27},   {56, 12, 0x28},   {57, 12, 0x58},   {58, 12, 0x59},   {59, 12, 0x2B},
    {60, 12, 0x2C},   {61, 12, 0x5A},   {62, 12, 0x66},   {63, 12, 0x67},   {64, 10, 0x0F},
    {128, 12, 0xC8},  {192, 12, 0xC9},  {256, 12, 0x5B},  {320, 12, 0x33},  {384, 12, 0x34},
    {448, 12, 0x35},  {512, 13, 0x6C},  {576, 13, 0x6D},  {640, 13, 0x4A},  {704, 13, 0x4B},
    {768, 13, 0x4C},  {832, 13, 0x4D},  {896, 13, 0x72},  {960, 13, 0x73},  {1024, 13, 0x74},
    {1088, 13, 0x75}, {1152, 13, 0x76}, {1216, 13, 0x77}, {1280, 13, 0x52}, {1344, 13, 0x53},
    {1408, 13, 0x54}, {1472, 13, 0x55}, {1536, 13, 0x5A}, {1600, 13, 0x5B}, {1664, 13, 0x64},
    {1728, 13, 0x65},
};

constexpr fax_code kExtendedCodes[] = {
    {1792, 11, 0x08}, {1856, 11, 0x0C}, {1920, 11, 0x0D}, {1984, 12, 0x12}, {2048, 12, 0x13},
    {2112, 12, 0x14}, {2176, 12, 0x15}, {2240, 12, 0x16}, {2304, 12, 0x17}, {2368, 12, 0x1C},
    {2432, 12, 0x1D}, {2496, 12, 0x1E}, {2560, 12, 0x1F},
};

constexpr int kLookupBits = 13;
constexpr int kWhiteMaxLength = 12;
constexpr int kBlackMaxLength = 13;

// Every 13-bit prefix maps to the code it starts with (codes are
// prefix-free, so this equals matching bit by bit); length 0: no code.
struct run_entry {
  int16_t run;
  uint8_t length;
};

struct fax_tables {
  run_entry white[1 << kLookupBits];
  run_entry black[1 << kLookupBits];

  static void add(run_entry* table, const fax_code& code) {
    const int shift = kLookupBits - code.length;
    const int begin = code.bits << shift;
    const int end = (code.bits + 1) << shift;
    for (int i = begin; i < end; ++i) table[i] = {code.run, code.length};
  }

  fax_tables() {
    std::memset(white, 0, sizeof(white));
    std::memset(black, 0, sizeof(black));
    for (const fax_code& c : kWhiteCodes) add(white, c);
    for (const fax_code& c : kBlackCodes) add(black, c);
    for (const fax_code& c : kExtendedCodes) {
      add(white, c);
      add(black, c);
    }
  }
};

const fax_tables& tables() {
  static const fax_tables instance;
  return instance;
}

// Up to 16 bits starting at `position`, MSB first; bits past the end read as 0.
inline uint32_t peek_bits(const uint8_t* source, int64_t bit_count, int64_t position, int count) {
  const int64_t byte = position >> 3;
  const int64_t byte_count = (bit_count + 7) >> 3;
  if (byte + 4 <= byte_count) {
    uint32_t word;
    std::memcpy(&word, source + byte, 4);
    word = __builtin_bswap32(word) << (position & 7);
    return word >> (32 - count);
  }
  uint32_t window = 0;
  for (int i = 0; i < 3; ++i) {
    window <<= 8;
    if (byte + i < byte_count) window |= source[byte + i];
  }
  window <<= 8;
  window <<= (position & 7);
  return (window >> (32 - count)) & ((1u << count) - 1);
}

[[gnu::always_inline]] inline void fill_black_span(uint8_t* row, int32_t columns, int32_t start, int32_t end) {
  if (end > columns) end = columns;
  if (start < 0) start = 0;
  if (start >= end) return;
  int32_t first = start >> 3;
  const int32_t last = (end - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (start & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((end - 1) & 7)));
  if (first == last) {
    row[first] = static_cast<uint8_t>(row[first] & ~(head & tail));
    return;
  }
  row[first] = static_cast<uint8_t>(row[first] & ~head);
  ++first;
  // Most runs are short: a call to memset costs more than the loop.
  if (last - first > 32)
    std::memset(row + first, 0, static_cast<size_t>(last - first));
  else
    for (int32_t i = first; i < last; ++i) row[i] = 0;
  row[last] = static_cast<uint8_t>(row[last] & ~tail);
}

enum class run_status { ok, unrecognised, cut_off };

// Reads make-up codes and the terminating code of one run. The sum is
// clamped at `columns` so hostile data cannot overflow it.
run_status read_run(const run_entry* table, int max_length, const uint8_t* source,
                    int64_t bit_count, int64_t* position, int32_t columns, int32_t* run) {
  int64_t total = 0;
  for (;;) {
    const int64_t left = bit_count - *position;
    if (left <= 0) {
      *run = static_cast<int32_t>(total);
      return run_status::cut_off;
    }
    const run_entry entry = table[peek_bits(source, bit_count, *position, kLookupBits)];
    if (entry.length == 0) {
      *position += std::min<int64_t>(max_length, left);
      *run = static_cast<int32_t>(total);
      return run_status::unrecognised;
    }
    if (entry.length > left) {
      *position = bit_count;
      *run = static_cast<int32_t>(total);
      return run_status::cut_off;
    }
    *position += entry.length;
    total = std::min<int64_t>(total + entry.run, columns);
    if (entry.run < 64) {
      *run = static_cast<int32_t>(total);
      return run_status::ok;
    }
  }
}

// Moves past the next 1 bit, or to the end of the data.
void skip_past_one(const uint8_t* source, int64_t bit_count, int64_t* position) {
  while (*position < bit_count) {
    const bool one = source[*position >> 3] >> (7 - (*position & 7)) & 1;
    ++*position;
    if (one) return;
  }
}

inline int pixel(const uint8_t* row, int32_t x) { return row[x >> 3] >> (7 - (x & 7)) & 1; }

}  // namespace

int32_t vl_fax_find_changing(const uint8_t* row, int32_t columns, int32_t start, int colour) {
  if (start < 0) start = 0;
  if (start >= columns) return columns;
  // Searched 64 pixels at a time for a set bit (white) or, on the inverted
  // word, a clear one (black). Bytes past the row's end never match.
  const int64_t row_bytes = (int64_t{columns} + 7) >> 3;
  const uint64_t invert = colour ? 0 : ~uint64_t{0};
  int64_t byte = start >> 3;
  auto load = [&](int64_t at) {
    uint64_t word;
    if (at + 8 <= row_bytes) {
      std::memcpy(&word, row + at, 8);
      word = __builtin_bswap64(word);
    } else {
      word = 0;
      for (int i = 0; i < 8; ++i) {
        const uint8_t b = at + i < row_bytes ? row[at + i] : static_cast<uint8_t>(invert);
        word = word << 8 | b;
      }
    }
    return word ^ invert;
  };
  uint64_t word = load(byte) & (~uint64_t{0} >> (start & 7));
  for (;;) {
    if (word) {
      const int64_t found = (byte << 3) + __builtin_clzll(word);
      return found < columns ? static_cast<int32_t>(found) : columns;
    }
    byte += 8;
    if (byte >= row_bytes) return columns;
    word = load(byte);
  }
}

void vl_fax_fill_black(uint8_t* row, int32_t columns, int32_t start, int32_t end) {
  fill_black_span(row, columns, start, end);
}

void vl_fax_skip_eol(const uint8_t* source, int64_t bit_count, int64_t* position) {
  const int64_t start = *position;
  int64_t p = start;
  while (p < bit_count) {
    // Whole zero bytes at once.
    if ((p & 7) == 0 && p + 8 <= bit_count && source[p >> 3] == 0) {
      p += 8;
      continue;
    }
    if (source[p >> 3] >> (7 - (p & 7)) & 1) break;
    ++p;
  }
  if (p >= bit_count) {
    *position = bit_count;
    return;
  }
  if (p - start >= 11) *position = p + 1;
}

bool vl_fax_decode_1d(const uint8_t* source, int64_t bit_count, int64_t* position, uint8_t* row,
                      int32_t columns) {
  const fax_tables& t = tables();
  int colour = 1;
  int32_t a0 = 0;
  while (*position < bit_count) {
    int32_t run = 0;
    const run_status status = colour ? read_run(t.white, kWhiteMaxLength, source, bit_count, position, columns, &run)
                                     : read_run(t.black, kBlackMaxLength, source, bit_count, position, columns, &run);
    if (status == run_status::unrecognised) {
      // Re-synchronise on the next end-of-line code.
      skip_past_one(source, bit_count, position);
      return false;
    }
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{a0} + run, columns));
    if (!colour) fill_black_span(row, columns, a0, end);
    if (status == run_status::cut_off) return false;
    colour = 1 - colour;
    if (end >= columns) return true;
    a0 = end;
  }
  return false;
}

namespace {

// Changing elements of a row: ascending pixel positions where the colour
// changes, the first to black (the row starts white), followed by two
// sentinels equal to columns. Index parity gives the colour starting there:
// even black, odd white.
struct fax_changes {
  int32_t* at = nullptr;
  int32_t count = 0;  // without the sentinels
  bool broken = false;  // positions went backwards: rebuild from the bitmap

  void close(int32_t columns) {
    at[count] = columns;
    at[count + 1] = columns;
  }
  void add(int32_t x, int32_t columns) {
    if (x >= columns) return;
    if (count > 0 && at[count - 1] == x) {
      --count;  // two changes at one place cancel
    } else if ((count > 0 && at[count - 1] > x) || x < 0) {
      broken = true;
    } else {
      at[count++] = x;
    }
  }
};

// Room the change list of a row needs.
inline size_t changes_capacity(int32_t columns) { return static_cast<size_t>(columns) + 3; }

void changes_from_row(const uint8_t* row, int32_t columns, fax_changes* changes) {
  changes->count = 0;
  changes->broken = false;
  int32_t x = 0;
  int want = 0;  // black first
  for (;;) {
    x = vl_fax_find_changing(row, columns, x, want);
    if (x >= columns) break;
    changes->at[changes->count++] = x;
    want = 1 - want;
  }
  changes->close(columns);
}

enum mode_kind : uint8_t { kVertical, kHorizontal, kPass, kExtension, kEndOfLine };

struct mode_entry {
  uint8_t kind;
  uint8_t length;
  int8_t delta;  // a1 - b1 of vertical modes
};

// The T.4 two-dimensional mode codes, looked up by their next 7 bits.
constexpr auto kModes = [] {
  struct table {
    mode_entry e[128];
    constexpr const mode_entry& operator[](uint32_t i) const { return e[i]; }
  } t{};
  for (uint32_t bits = 0; bits < 128; ++bits) {
    mode_entry m{kEndOfLine, 7, 0};
    if (bits & 0x40) m = {kVertical, 1, 0};
    else if ((bits >> 4) == 3) m = {kVertical, 3, 1};
    else if ((bits >> 4) == 2) m = {kVertical, 3, -1};
    else if ((bits >> 4) == 1) m = {kHorizontal, 3, 0};
    else if ((bits >> 3) == 1) m = {kPass, 4, 0};
    else if ((bits >> 1) == 3) m = {kVertical, 6, 2};
    else if ((bits >> 1) == 2) m = {kVertical, 6, -2};
    else if (bits == 3) m = {kVertical, 7, 3};
    else if (bits == 2) m = {kVertical, 7, -3};
    else if (bits == 1) m = {kExtension, 7, 0};
    t.e[bits] = m;
  }
  return t;
}();

// One 2-D row. `reference` is the reference row's change list; `coded`
// (optional) receives the new row's changes.
bool decode_2d_row(const uint8_t* source, int64_t bit_count, int64_t* position, uint8_t* row,
                   const int32_t* reference, int32_t columns, fax_changes* coded) {
  const fax_tables& t = tables();
  int colour = 1;
  int32_t a0 = -1;
  int32_t index = 0;  // into reference
  auto record = [&](int32_t x) {
    if (coded) coded->add(x, columns);
  };
  while (*position < bit_count) {
    // b1: first change right of a0 whose colour is opposite the coding
    // colour (even index for white coding, odd for black); b2 the next one.
    while (index > 0 && reference[index - 1] > a0) --index;
    while (reference[index] <= a0 && reference[index] < columns) ++index;
    if ((index & 1) != (colour ? 0 : 1) && reference[index] < columns) ++index;
    const int32_t b1 = reference[index];
    const int32_t b2 = b1 < columns ? reference[index + 1] : columns;
    const int64_t left = bit_count - *position;
    const uint32_t bits = peek_bits(source, bit_count, *position, 7);
    const mode_entry entry = kModes[bits];
    const int length = entry.length;
    const int vertical = entry.delta + 4;
    const mode_kind mode = static_cast<mode_kind>(entry.kind);
    if (mode == kEndOfLine) {
      *position = std::min<int64_t>(*position + 12, bit_count);
      return false;
    }
    if (length > left) {
      *position = bit_count;
      return false;
    }
    *position += length;
    switch (mode) {
      case kVertical: {
        const int32_t a1 = b1 + (vertical - 4);
        if (!colour) fill_black_span(row, columns, a0, a1);
        if (a1 >= columns) return true;
        record(a1);
        a0 = a1;
        colour = 1 - colour;
        break;
      }
      case kHorizontal: {
        int32_t run1 = 0;
        int32_t run2 = 0;
        const run_entry* first = colour ? t.white : t.black;
        const run_entry* second = colour ? t.black : t.white;
        const int first_max = colour ? kWhiteMaxLength : kBlackMaxLength;
        const int second_max = colour ? kBlackMaxLength : kWhiteMaxLength;
        run_status status = read_run(first, first_max, source, bit_count, position, columns, &run1);
        if (status == run_status::cut_off) return false;
        // An unrecognised code ends its run one pixel short; decoding goes on.
        if (status == run_status::unrecognised) run1 = std::max(run1 - 1, 0);
        const int32_t start = std::max(a0, 0);
        const int32_t a1 = static_cast<int32_t>(std::min<int64_t>(int64_t{start} + run1, columns));
        status = read_run(second, second_max, source, bit_count, position, columns, &run2);
        if (status == run_status::unrecognised) run2 = std::max(run2 - 1, 0);
        const int32_t a2 = static_cast<int32_t>(std::min<int64_t>(int64_t{a1} + run2, columns));
        if (colour)
          fill_black_span(row, columns, a1, a2);
        else
          fill_black_span(row, columns, a0, a1);
        if (status == run_status::cut_off) return false;
        record(a1);
        if (a2 >= columns) return true;
        record(a2);
        a0 = a2;
        break;
      }
      case kPass:
        if (!colour) fill_black_span(row, columns, a0, b2);
        if (b2 >= columns) return true;
        a0 = b2;
        break;
      case kExtension:
        *position = std::min<int64_t>(*position + 3, bit_count);
        break;
      case kEndOfLine:
        break;
    }
  }
  return false;
}

// Change lists of up to this many pixels live on the stack.
constexpr int32_t kStackColumns = 4096;

}  // namespace

bool vl_fax_decode_2d(const uint8_t* source, int64_t bit_count, int64_t* position, uint8_t* row,
                      const uint8_t* reference_row, int32_t columns) {
  if (columns <= 0) return false;
  int32_t local[kStackColumns + 3];
  int32_t* storage = columns <= kStackColumns ? local
                                              : static_cast<int32_t*>(vl_alloc_array(changes_capacity(columns), sizeof(int32_t)));
  if (!storage) return false;
  fax_changes reference;
  reference.at = storage;
  changes_from_row(reference_row, columns, &reference);
  const bool ok = decode_2d_row(source, bit_count, position, row, reference.at, columns, nullptr);
  if (storage != local) vl_free(storage);
  return ok;
}

// ---- decoder ---------------------------------------------------------------

vl_fax_decoder::~vl_fax_decoder() {
  vl_free(row_buffer);
  vl_free(reference_row);
  vl_free(reference_changes);
  vl_free(coded_changes);
}

int32_t vl_fax_decoder::get_src_offset() {
  return static_cast<int32_t>(std::min<int64_t>((bit_position + 7) / 8, INT32_MAX));
}

bool vl_fax_decoder::rewind() {
  std::memset(reference_row, 0xFF, static_cast<size_t>(pitch));
  reference_changes[0] = reference_changes[1] = orig_width;
  bit_position = 0;
  return true;
}

uint8_t* vl_fax_decoder::next_line() {
  const int64_t bit_count = source_size * 8;
  vl_fax_skip_eol(source, bit_count, &bit_position);
  if (bit_position >= bit_count) return nullptr;
  std::memset(row_buffer, 0xFF, static_cast<size_t>(pitch));
  if (k != 0) {
    bool one_d = false;
    if (k > 0) {
      one_d = source[bit_position >> 3] >> (7 - (bit_position & 7)) & 1;
      ++bit_position;
    }
    fax_changes coded;
    coded.at = coded_changes;
    bool whole = false;
    if (one_d)
      vl_fax_decode_1d(source, bit_count, &bit_position, row_buffer, orig_width);
    else
      whole = decode_2d_row(source, bit_count, &bit_position, row_buffer, reference_changes, orig_width, &coded);
    // Damaged or 1-D rows: take the changes from the bitmap itself.
    if (!whole || coded.broken)
      changes_from_row(row_buffer, orig_width, &coded);
    else
      coded.close(orig_width);
    std::swap(reference_changes, coded_changes);
    std::memcpy(reference_row, row_buffer, static_cast<size_t>(pitch));
  } else {
    vl_fax_decode_1d(source, bit_count, &bit_position, row_buffer, orig_width);
  }
  if (end_of_line) vl_fax_skip_eol(source, bit_count, &bit_position);
  if (byte_align) {
    const int64_t boundary = std::min<int64_t>((bit_position + 7) & ~int64_t{7}, bit_count);
    bool padding_clear = true;
    for (int64_t p = bit_position; p < boundary; ++p)
      if (source[p >> 3] >> (7 - (p & 7)) & 1) padding_clear = false;
    if (padding_clear)
      bit_position = boundary;
    else
      byte_align = 0;  // the data is not aligned after all; stays off
  }
  if (black_is_1)
    for (int32_t i = 0; i < pitch; ++i) row_buffer[i] = static_cast<uint8_t>(~row_buffer[i]);
  return row_buffer;
}

vl_fax_decoder* vl_create_fax_decoder(const uint8_t* source, uint32_t size, int32_t width,
                                      int32_t height, const vl_fax_params& params) {
  (void)width;  // the coded width is "Columns"
  if (params.present && (params.columns < 1 || params.rows < 0)) return nullptr;
  const int32_t columns = params.present ? params.columns : 1728;
  const int32_t rows = params.present && params.rows != 0 ? params.rows : height;
  if (columns < 1 || columns > INT32_MAX - 31 || rows < 0) return nullptr;
  if (!source && size) return nullptr;
  auto* decoder = vl_new<vl_fax_decoder>();
  if (!decoder) return nullptr;
  decoder->k = params.present ? params.k : 0;
  decoder->end_of_line = params.present && params.end_of_line;
  decoder->byte_align = params.present && params.byte_align;
  decoder->black_is_1 = params.present && params.black_is_1;
  decoder->source = source;
  decoder->source_size = size;
  decoder->orig_width = decoder->output_width = columns;
  decoder->orig_height = decoder->output_height = rows;
  decoder->comps = 1;
  decoder->bpc = 1;
  decoder->pitch = static_cast<int32_t>((int64_t{columns} + 31) / 32 * 4);
  decoder->row_buffer = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(decoder->pitch)));
  decoder->reference_row = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(decoder->pitch)));
  decoder->reference_changes =
      static_cast<int32_t*>(vl_alloc_array(changes_capacity(columns), sizeof(int32_t)));
  decoder->coded_changes =
      static_cast<int32_t*>(vl_alloc_array(changes_capacity(columns), sizeof(int32_t)));
  if (!decoder->row_buffer || !decoder->reference_row || !decoder->reference_changes ||
      !decoder->coded_changes) {
    vl_delete(decoder);
    return nullptr;
  }
  std::memset(decoder->row_buffer, 0xFF, static_cast<size_t>(decoder->pitch));
  std::memset(decoder->reference_row, 0xFF, static_cast<size_t>(decoder->pitch));
  decoder->reference_changes[0] = decoder->reference_changes[1] = columns;
  return decoder;
}
