/*
 * Turns character codes in PDF text into CIDs, and CIDs into Unicode, from built-in tables or from
 * a CMap embedded in a document. pdf_cmap_cache hands out shared predefined CMaps, which
 * load_predefined ties to a built-in record; load_stream instead runs pdf_cmap_word_reader and
 * pdf_cmap_parser over the data and fills direct_map, ranges and extra_ranges. A CMap must be
 * loaded before use: get_next_char then splits a string into codes by coding_scheme, and
 * cid_from_char_code maps each code. The cache and table pointers live in pdf_font_globals,
 * reached through the page module; without it the built-in tables are read directly.
 */
#include "engine/font/pdf_cmap.h"

#include <algorithm>
#include <cstring>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_lexer.h"

namespace {

#include "engine/font/pdf_cmap_data.inc"

// One family of predefined CMaps, named without the trailing "-H" or "-V". load_predefined copies
// charset, coding and scheme unconverted into the CMap, so they must equal the header's constants;
// charset also selects embedded_cid[charset - 1] and so must stay within 1 to 4. The lead ranges
// are read only for PDF_CMAP_MIXED_BYTES.
struct predefined_row {
  const char* base;
  int32_t charset;
  int32_t coding;
  int32_t scheme;
  uint8_t lead[2][2];  // inclusive byte ranges; {0, 0} unused
};

// Searched in this order by base name.
const predefined_row predefined_rows[] = {
    {"GB-EUC", 1, 1, 2, {{0xA1, 0xFE}, {0, 0}}},
    {"GBpc-EUC", 1, 1, 2, {{0xA1, 0xFC}, {0, 0}}},
    {"GBK-EUC", 1, 1, 2, {{0x81, 0xFE}, {0, 0}}},
    {"GBKp-EUC", 1, 1, 2, {{0x81, 0xFE}, {0, 0}}},
    {"GBK2K-EUC", 1, 1, 2, {{0x81, 0xFE}, {0, 0}}},
    {"GBK2K", 1, 1, 2, {{0x81, 0xFE}, {0, 0}}},
    {"UniGB-UCS2", 1, 5, 1, {}},
    {"UniGB-UTF16", 1, 7, 1, {}},
    {"B5pc", 2, 2, 2, {{0xA1, 0xFC}, {0, 0}}},
    {"HKscs-B5", 2, 2, 2, {{0x88, 0xFE}, {0, 0}}},
    {"ETen-B5", 2, 2, 2, {{0xA1, 0xFE}, {0, 0}}},
    {"ETenms-B5", 2, 2, 2, {{0xA1, 0xFE}, {0, 0}}},
    {"UniCNS-UCS2", 2, 5, 1, {}},
    {"UniCNS-UTF16", 2, 7, 1, {}},
    {"83pv-RKSJ", 3, 3, 2, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {"90ms-RKSJ", 3, 3, 2, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {"90msp-RKSJ", 3, 3, 2, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {"90pv-RKSJ", 3, 3, 2, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {"Add-RKSJ", 3, 3, 2, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {"EUC", 3, 3, 2, {{0x8E, 0x8E}, {0xA1, 0xFE}}},
    {"H", 3, 3, 1, {}},
    {"V", 3, 3, 1, {}},
    {"Ext-RKSJ", 3, 3, 2, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {"UniJIS-UCS2", 3, 5, 1, {}},
    {"UniJIS-UCS2-HW", 3, 5, 1, {}},
    {"UniJIS-UTF16", 3, 7, 1, {}},
    {"KSC-EUC", 4, 4, 2, {{0xA1, 0xFE}, {0, 0}}},
    {"KSCms-UHC", 4, 4, 2, {{0x81, 0xFE}, {0, 0}}},
    {"KSCms-UHC-HW", 4, 4, 2, {{0x81, 0xFE}, {0, 0}}},
    {"KSCpc-EUC", 4, 4, 2, {{0xA1, 0xFD}, {0, 0}}},
    {"UniKS-UCS2", 4, 5, 1, {}},
    {"UniKS-UTF16", 4, 7, 1, {}},
};
// Stops the build when a row is added or lost unnoticed; change the number together with the
// table.
static_assert(sizeof(predefined_rows) / sizeof(predefined_rows[0]) == 32);

// Hex digit values by byte, -1 for other bytes: the word-code loop is the
// hot path of CMap parsing.
struct hex_table {
  int8_t value[256];
  constexpr hex_table() : value() {
    // Every byte starts as -1 because 0 is a valid digit value; an entry left at 0 would pass as
    // the digit '0'.
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
      value['a' + i] = static_cast<int8_t>(10 + i);
      value['A' + i] = static_cast<int8_t>(10 + i);
    }
  }
};
constexpr hex_table hex_values;

// The parameter is unsigned so that bytes from 0x80 up index the table's upper half; a plain char
// could be negative there, hence the casts at the call sites.
inline int hex_digit(uint8_t c) { return hex_values.value[c]; }

bool view_is(vl_bytestring_view word, const char* text) { return word.to_std() == text; }

// The string content of a "(...)" word: without its first and last byte.
vl_bytestring_view string_content(vl_bytestring_view word) {
  // A lone "(" would otherwise give a length of -1. Example: "(GB1)" has length 5 and yields the 3
  // bytes "GB1".
  if (word.get_length() < 2) return {};
  return vl_bytestring_view(word.data() + 1, word.get_length() - 2);
}

// Reads count hex byte pairs of word starting at offset; false when the
// word ends first or a digit is not hexadecimal.
bool read_hex_bytes(vl_bytestring_view word, int32_t offset, int32_t count, uint8_t* out) {
  // Checked once for all pairs, so the loop needs no bounds test. For "<8140>" with offset 1 and
  // count 2, 1 + 4 = 5 is within the length of 6.
  if (offset < 0 || offset + 2 * count > word.get_length()) return false;
  for (int32_t i = 0; i < count; ++i) {
    const int high = hex_digit(static_cast<uint8_t>(word.data()[offset + 2 * i]));
    const int low = hex_digit(static_cast<uint8_t>(word.data()[offset + 2 * i + 1]));
    if (high < 0 || low < 0) return false;
    // When a later pair turns out bad, the earlier ones are already in out; callers must ignore
    // out after false.
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// Binary search over a built-in record's 16-bit map; false when no entry.
bool search16(const pdf_builtin_cmap& record, uint32_t code, uint16_t& cid) {
  if (!record.map16 || record.map16_count == 0) return false;
  // Kind 1 stores pairs (code, cid), other kinds triples (first, last, cid). In both the CID is
  // the last element, and the entries must be sorted by code without overlaps for the search to
  // work.
  const uint32_t width = record.map16_kind == 1 ? 2 : 3;
  uint32_t low = 0;
  uint32_t high = record.map16_count;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    const uint16_t* entry = record.map16 + mid * width;
    const uint32_t first = entry[0];
    const uint32_t last = width == 2 ? entry[0] : entry[1];
    if (code < first) {
      high = mid;
    } else if (code > last) {
      low = mid + 1;
    } else {
      // Example: with the triple (0x20, 0x7E, 1), code 0x41 gives 1 + 0x21 = 34. In a pair first
      // equals code, so nothing is added.
      cid = static_cast<uint16_t>(entry[width - 1] + (code - first));
      return true;
    }
  }
  return false;
}

// The same search for codes above 0xFFFF. An entry holds the shared high half, the first low half,
// the last low half (absent for kind 1) and the CID, so a range cannot cross a 64K boundary. That
// is why the CID offset can be taken from the low halves alone.
bool search32(const pdf_builtin_cmap& record, uint32_t code, uint16_t& cid) {
  if (!record.map32 || record.map32_count == 0) return false;
  const uint32_t width = record.map32_kind == 1 ? 3 : 4;
  const uint32_t lo = code & 0xFFFF;
  uint32_t low = 0;
  uint32_t high = record.map32_count;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    const uint16_t* entry = record.map32 + mid * width;
    const uint32_t first = (static_cast<uint32_t>(entry[0]) << 16) | entry[1];
    const uint32_t last = (static_cast<uint32_t>(entry[0]) << 16) | (width == 3 ? entry[1] : entry[2]);
    if (code < first) {
      high = mid;
    } else if (code > last) {
      low = mid + 1;
    } else {
      cid = static_cast<uint16_t>(entry[width - 1] + (lo - entry[1]));
      return true;
    }
  }
  return false;
}

// Collects the words of a CMap stream into a CMap.
class pdf_cmap_parser {
 public:
  explicit pdf_cmap_parser(pdf_cmap* cmap) : cmap_(cmap), extra_(10240) {}
  void parse_word(vl_bytestring_view word) { parse_word(word, pdf_cmap_word_code(word)); }
  // code: pdf_cmap_word_code of word.
  void parse_word(vl_bytestring_view word, uint32_t code);
  // Call once after the last word: it moves the collected extra ranges into the CMap, sorted.
  // False after an allocation failure, here or earlier.
  bool finish();
  bool failed() const { return failed_; }

 private:
  void add_range(vl_bytestring_view word);
  bool parse_keyword(vl_bytestring_view word);
  void parse_operand(vl_bytestring_view word, uint32_t code);

  pdf_cmap* cmap_;
  // What the next operand means: 0 ignored, 1 inside cidchar, 2 inside cidrange, 3 the registry, 4
  // the ordering, 5 the supplement, 6 the writing mode, 7 inside codespacerange.
  int32_t state_ = 0;
  // Operands seen in the current cidchar or cidrange group, or since begincodespacerange, where
  // odd means that an upper bound is due. The begin keywords reset it.
  int32_t counter_ = 0;
  uint32_t codes_[3] = {};
  vl_binary_buf extra_;
  // Grows over all codespacerange blocks of the stream and is not cleared between them, so the
  // last block's end sees the ranges of every block.
  vl_array<pdf_cmap_range> ranges_;
  vl_bytestring_view last_word_;  // points into the data being parsed
  // Set when memory runs out and never reset. Malformed words do not set it; they are skipped or
  // read as far as they go.
  bool failed_ = false;
};

// Builds a codespace range from the previous word (lower bound) and this one (upper bound). The
// lower bound fixes the byte count: in "<8140>" the '>' is at index 5, so (5 - 1) / 2 = 2 bytes.
// Without a '>' the end of the word takes its place. Sizes outside 1 to 4 are dropped, since lower
// and upper are read by get_next_char into at most four bytes.
void pdf_cmap_parser::add_range(vl_bytestring_view word) {
  const vl_bytestring_view last = last_word_;
  int32_t close = last.get_length();
  for (int32_t i = 0; i < last.get_length(); ++i) {
    if (last.data()[i] == '>') {
      close = i;
      break;
    }
  }
  const int32_t size = (close - 1) / 2;
  if (size < 1 || size > 4) return;
  pdf_cmap_range range;
  range.char_size = size;
  // Both bounds must hold all their byte pairs: a short word forms no range.
  if (!read_hex_bytes(last, 1, size, range.lower) || !read_hex_bytes(word, 1, size, range.upper)) return;
  if (!ranges_.add(range)) failed_ = true;
}

void pdf_cmap_parser::parse_word(vl_bytestring_view word, uint32_t code) {
  if (word.get_length() == 0) return;
  // Codes and numbers are never keywords: skip the keyword tests for them.
  const char lead = word.data()[0];
  const bool maybe_keyword = lead == 'b' || lead == 'e' || lead == '/' || lead == 'u';
  if (!maybe_keyword || !parse_keyword(word)) parse_operand(word, code);
  // Updated only after the word is handled, because add_range needs the word before the current
  // one here.
  last_word_ = word;
}

// Switches the state for a known keyword and returns true; any other word goes on to
// parse_operand. "endcodespacerange" is not listed here: it has to arrive there as an operand of
// state 7, which then installs the ranges.
bool pdf_cmap_parser::parse_keyword(vl_bytestring_view word) {
  if (view_is(word, "begincidchar")) {
    state_ = 1;
    counter_ = 0;
  } else if (view_is(word, "begincidrange")) {
    state_ = 2;
    counter_ = 0;
  } else if (view_is(word, "endcidrange") || view_is(word, "endcidchar")) {
    state_ = 0;
  } else if (view_is(word, "/WMode")) {
    state_ = 6;
  } else if (view_is(word, "/Registry")) {
    state_ = 3;
  } else if (view_is(word, "/Ordering")) {
    state_ = 4;
  } else if (view_is(word, "/Supplement")) {
    state_ = 5;
  } else if (view_is(word, "begincodespacerange")) {
    state_ = 7;
    counter_ = 0;
  } else if (view_is(word, "usecmap")) {
    // A stream CMap never merges the CMap it names.
  } else {
    return false;
  }
  return true;
}

void pdf_cmap_parser::parse_operand(vl_bytestring_view word, uint32_t code) {
  if (state_ == 1 || state_ == 2) {
    // The index stays within codes_ because a full group (two words for cidchar, three for
    // cidrange) resets the counter, and so does every entry into states 1 and 2.
    codes_[counter_++] = code;
    if (counter_ == (state_ == 1 ? 2 : 3)) {
      const uint32_t first = codes_[0];
      const uint32_t last = state_ == 1 ? codes_[0] : codes_[1];
      const uint16_t cid = static_cast<uint16_t>(state_ == 1 ? codes_[1] : codes_[2]);
      // direct_map has 65536 slots, so a range ending above 0xFFFF is kept as a compact entry
      // instead. For example "<8EA1A1A1> <8EA1A1FE> 5" becomes start 0x8EA1A1A1, CID 5, span 0x5D.
      if (last > 0xFFFF) {
        const pdf_cmap_extra_range entry{first, cid, static_cast<uint16_t>(last - first)};
        if (!extra_.append_bytes(&entry, sizeof(entry))) failed_ = true;
      } else {
        // Example: "<20> <7E> 1" sets direct_map[0x20] to 1 and so on up to direct_map[0x7E] = 95.
        // A range whose end lies before its start writes nothing, and a later definition of a code
        // replaces an earlier one. direct_map must already be allocated, as load_stream does.
        for (uint32_t code = first; code <= last; ++code)
          cmap_->direct_map[code] = static_cast<uint16_t>(cid + (code - first));
      }
      counter_ = 0;
    }
  } else if (state_ == 3 || state_ == 5) {
    // The registry and supplement values are not used; leaving the state here lets exactly one
    // operand be swallowed.
    state_ = 0;
  } else if (state_ == 4) {
    const std::string_view ordering = string_content(word).to_std();
    cmap_->charset = ordering == "GB1"      ? PDF_CIDSET_GB1
                     : ordering == "CNS1"   ? PDF_CIDSET_CNS1
                     : ordering == "Japan1" ? PDF_CIDSET_JAPAN1
                     : ordering == "Korea1" ? PDF_CIDSET_KOREA1
                     : ordering == "UCS"    ? PDF_CIDSET_UCS
                                            : PDF_CIDSET_UNKNOWN;
    state_ = 0;
  } else if (state_ == 6) {
    cmap_->vertical = static_cast<int32_t>(code);
    state_ = 0;
  } else if (state_ == 7) {
    if (view_is(word, "endcodespacerange")) {
      const int32_t count = ranges_.get_size();
      // One range of 3 or 4 bytes needs the range rules too: a plain
      // one-byte split would read every code wrongly.
      if (count >= 2 || (count == 1 && ranges_[0].char_size > 2)) {
        auto* copy = static_cast<pdf_cmap_range*>(vl_alloc_array(static_cast<size_t>(count), sizeof(pdf_cmap_range)));
        if (!copy) {
          failed_ = true;
        } else {
          std::memcpy(copy, ranges_.get_data(), sizeof(pdf_cmap_range) * static_cast<size_t>(count));
          // The old ranges are freed only once the copy exists, so a failed allocation leaves the
          // CMap with a matching pointer and count.
          vl_free(cmap_->ranges);
          cmap_->ranges = copy;
          cmap_->range_count = count;
          cmap_->coding_scheme = PDF_CMAP_MIXED_RANGES;
        }
      } else if (count == 1) {
        // A single range of one or two bytes needs no range matching: every code then has that
        // fixed length. With no valid range at all the scheme stays as it was.
        cmap_->coding_scheme = ranges_[0].char_size == 2 ? PDF_CMAP_TWO_BYTES : PDF_CMAP_ONE_BYTE;
      }
      state_ = 0;
    } else {
      // Words come in pairs, so an odd counter means this is an upper bound and last_word_ its
      // lower bound. In "<00> <80> <8140> <9FFC>" ranges are added at the second and fourth words.
      if ((counter_ & 1) && last_word_.get_length() > 0 && last_word_.data()[0] == '<') add_range(word);
      ++counter_;
    }
  }
}

bool pdf_cmap_parser::finish() {
  if (failed_) return false;
  // Only the mixed-range scheme reads codes longer than two bytes, so under any other scheme these
  // entries could not be reached and are dropped.
  if (cmap_->coding_scheme == PDF_CMAP_MIXED_RANGES && extra_.size > 0) {
    const uint32_t count = extra_.size / sizeof(pdf_cmap_extra_range);
    auto* entries = static_cast<pdf_cmap_extra_range*>(vl_alloc_array(count, sizeof(pdf_cmap_extra_range)));
    if (!entries) return false;
    std::memcpy(entries, extra_.data, count * sizeof(pdf_cmap_extra_range));
    // cid_from_char_code searches by start code and needs this order. Stability matters for equal
    // starts: the search picks the last of them, which is then the one defined last in the stream.
    std::stable_sort(entries, entries + count, [](const pdf_cmap_extra_range& a, const pdf_cmap_extra_range& b) {
      return a.start_code < b.start_code;
    });
    vl_free(cmap_->extra_ranges);
    cmap_->extra_ranges = entries;
    cmap_->extra_count = count;
  }
  return true;
}

}  // namespace

// The counts are written out by hand and must match the arrays in pdf_cmap_data.inc, because
// load_predefined reads that many records. An unknown charset gives null with count 0.
const pdf_builtin_cmap* pdf_builtin_cmap_list(int32_t charset, int32_t& count) {
  switch (charset) {
    case PDF_CIDSET_GB1:
      count = 14;
      return builtin_cmaps_GB1;
    case PDF_CIDSET_CNS1:
      count = 14;
      return builtin_cmaps_CNS1;
    case PDF_CIDSET_JAPAN1:
      count = 20;
      return builtin_cmaps_Japan1;
    case PDF_CIDSET_KOREA1:
      count = 11;
      return builtin_cmaps_Korea1;
    default:
      count = 0;
      return nullptr;
  }
}

// The result is indexed by CID. sizeof gives the element count only because the included arrays
// are visible here as arrays, not as pointers.
const uint16_t* pdf_builtin_cid_unicode(int32_t charset, uint32_t& count) {
  switch (charset) {
    case PDF_CIDSET_GB1:
      count = sizeof(cid_unicode_GB1) / sizeof(uint16_t);
      return cid_unicode_GB1;
    case PDF_CIDSET_CNS1:
      count = sizeof(cid_unicode_CNS1) / sizeof(uint16_t);
      return cid_unicode_CNS1;
    case PDF_CIDSET_JAPAN1:
      count = sizeof(cid_unicode_Japan1) / sizeof(uint16_t);
      return cid_unicode_Japan1;
    case PDF_CIDSET_KOREA1:
      count = sizeof(cid_unicode_Korea1) / sizeof(uint16_t);
      return cid_unicode_Korea1;
    default:
      count = 0;
      return nullptr;
  }
}

// Value of a "<hex>" or decimal word, read up to the first byte that is not a digit: "<8140>"
// gives 0x8140, "12ab" gives 12, a keyword 0. Values beyond 32 bits keep their low 32 bits.
// pdf_cmap_word_reader computes the same value while scanning, so both must change together.
uint32_t pdf_cmap_word_code(vl_bytestring_view word) {
  uint32_t value = 0;
  const int32_t length = word.get_length();
  if (length == 0) return 0;
  if (word.data()[0] == '<') {
    for (int32_t i = 1; i < length; ++i) {
      const int digit = hex_digit(static_cast<uint8_t>(word.data()[i]));
      if (digit < 0) break;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
  }
  for (int32_t i = 0; i < length; ++i) {
    const char c = word.data()[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// Returns the next word as a view into the data, skipping white space and '%' comments. Each word
// takes at least one byte, so an empty view means the end of the data and nothing else;
// load_stream ends its loop on that. Strings, names and hex words cut off by the end of the data
// are returned as far as they go.
vl_bytestring_view pdf_cmap_word_reader::get_word() {
  for (;;) {
    while (position_ < size_ && pdf_is_white(data_[position_])) ++position_;
    if (position_ >= size_) return {};
    if (data_[position_] != '%') break;
    while (position_ < size_ && data_[position_] != '\r' && data_[position_] != '\n') ++position_;
  }
  const uint32_t start = position_;
  const uint8_t first = data_[position_++];
  code_ = 0;
  auto word = [&] { return vl_bytestring_view(reinterpret_cast<const char*>(data_ + start), static_cast<int32_t>(position_ - start)); };
  if (first == '/') {
    while (position_ < size_ && (pdf_is_regular(data_[position_]) || pdf_is_numeric(data_[position_]))) ++position_;
  } else if (first == '<') {
    if (position_ < size_ && data_[position_] == '<') {
      ++position_;
    } else {
      bool digits = true;  // the value stops at the first non-hex byte
      while (position_ < size_ && data_[position_] != '>') {
        const int digit = hex_digit(data_[position_++]);
        if (digit < 0) digits = false;
        if (digits) code_ = code_ * 16 + static_cast<uint32_t>(digit);
      }
      if (position_ < size_) ++position_;
    }
  } else if (first == '>') {
    if (position_ < size_ && data_[position_] == '>') ++position_;
  } else if (first == '(') {
    int32_t depth = 1;
    // Nested parentheses belong to the string, so only the one that brings depth back to 0 ends
    // it. The byte after a backslash is skipped, which keeps "\)" from closing the string.
    while (position_ < size_ && depth > 0) {
      const uint8_t c = data_[position_++];
      if (c == '\\') {
        if (position_ < size_) ++position_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
  } else if (!pdf_is_delimiter(first)) {
    // The value builds up only while all bytes so far are digits, so "1.5" gives 1 and "-3" gives
    // 0.
    bool digits = first >= '0' && first <= '9';
    if (digits) code_ = first - '0';
    while (position_ < size_ && !pdf_is_delimiter(data_[position_]) && !pdf_is_white(data_[position_])) {
      const uint8_t c = data_[position_++];
      if (c < '0' || c > '9') digits = false;
      if (digits) code_ = code_ * 10 + (c - '0');
    }
  }
  return word();
}

pdf_cmap::~pdf_cmap() {
  vl_free(lead_bytes);
  vl_free(ranges);
  vl_free(direct_map);
  vl_free(extra_ranges);
}

// Sets up the CMap from its name, given without a leading slash. False for an unknown name or when
// memory runs out. A known family without a built-in record of the full name still returns true,
// but then builtin and loaded are not set.
bool pdf_cmap::load_predefined(vl_bytestring_view cmap_name) {
  name = vl_bytestring(cmap_name);
  const int32_t length = cmap_name.get_length();
  const char* text = cmap_name.data();
  if (view_is(cmap_name, "Identity-H") || view_is(cmap_name, "Identity-V")) {
    coding = PDF_CMAP_CODING_IDENTITY;
    loaded = 1;
    vertical = text[9] == 'V' ? 1 : 0;
    return true;
  }
  vertical = length > 0 && text[length - 1] == 'V' ? 1 : 0;
  // Cuts the "-H" or "-V": "GBK-EUC-H" is looked up as "GBK-EUC". Names of one or two characters
  // stay whole, which lets "H" and "V" match their own rows.
  const vl_bytestring_view base = length > 2 ? vl_bytestring_view(text, length - 2) : cmap_name;
  const predefined_row* row = nullptr;
  for (const predefined_row& r : predefined_rows) {
    if (view_is(base, r.base)) {
      row = &r;
      break;
    }
  }
  if (!row) return false;
  charset = row->charset;
  coding = row->coding;
  coding_scheme = row->scheme;
  if (coding_scheme == PDF_CMAP_MIXED_BYTES) {
    lead_bytes = static_cast<uint8_t*>(vl_alloc(256));
    if (!lead_bytes) {
      // Keeps the scheme usable without the lead-byte table that could not be allocated.
      coding_scheme = PDF_CMAP_TWO_BYTES;
      return false;
    }
    std::memset(lead_bytes, 0, 256);
    for (const auto& range : row->lead) {
      if (range[0] == 0 && range[1] == 0) continue;
      for (int32_t b = range[0]; b <= range[1]; ++b) lead_bytes[b] = 1;
    }
  }
  int32_t count = 0;
  const pdf_builtin_cmap* list = nullptr;
  if (pdf_font_globals* globals = pdf_get_font_globals()) {
    list = globals->embedded_cid[charset - 1].records;
    count = globals->embedded_cid[charset - 1].record_count;
  } else {
    list = pdf_builtin_cmap_list(charset, count);
  }
  for (int32_t i = 0; i < count; ++i) {
    // Compares the full name, not the base, since the horizontal and vertical forms are separate
    // records.
    if (view_is(cmap_name, list[i].name)) {
      builtin = &list[i];
      loaded = 1;
      break;
    }
  }
  return true;
}

// Parses an embedded CMap. The data is needed only during the call. The map starts zeroed, so
// codes the stream does not define give CID 0. After false the CMap may be partly filled.
bool pdf_cmap::load_stream(const uint8_t* data, uint32_t size) {
  vl_free(direct_map);
  direct_map = static_cast<uint16_t*>(vl_alloc_array(65536, sizeof(uint16_t)));
  if (!direct_map) return false;
  std::memset(direct_map, 0, 65536 * sizeof(uint16_t));
  pdf_cmap_parser parser(this);
  pdf_cmap_word_reader reader(data, size);
  for (;;) {
    const vl_bytestring_view word = reader.get_word();
    if (word.get_length() == 0) break;
    parser.parse_word(word, reader.word_code());
    if (parser.failed()) return false;
  }
  return parser.finish();
}

// The sources are tried in a fixed order: identity, built-in record, then the map of a parsed
// stream. A CMap with none of them returns the code itself, cut to 16 bits. CID 0 stands for no
// mapping.
uint16_t pdf_cmap::cid_from_char_code(uint32_t code) const {
  if (coding == PDF_CMAP_CODING_IDENTITY) return static_cast<uint16_t>(code);
  if (builtin) {
    const pdf_builtin_cmap* record = builtin;
    // Links form short chains in the generated data; the bound only guards
    // against a damaged table.
    for (int32_t hops = 0; record && hops < 16; ++hops) {
      uint16_t cid = 0;
      if (code > 0xFFFF) {
        if (search32(*record, code, cid)) return cid;
      } else {
        if (!record->map16) return 0;
        if (search16(*record, code, cid)) return cid;
      }
      if (record->link == 0) return 0;
      // link is a distance in records from the current one, not an index, so the records of a
      // charset must keep their order and stay in one array.
      record += record->link;
    }
    return 0;
  }
  if (direct_map) {
    if (code <= 0xFFFF) return direct_map[code];
    uint32_t low = 0;
    uint32_t high = extra_count;
    while (low < high) {  // last entry whose start is <= code
      const uint32_t mid = (low + high) / 2;
      if (extra_ranges[mid].start_code <= code) low = mid + 1;
      else high = mid;
    }
    if (low == 0) return 0;
    const pdf_cmap_extra_range& entry = extra_ranges[low - 1];
    // Only the entry with the nearest start at or below code is tried. With start 0x10000 and span
    // 0x0F, code 0x1000F matches and 0x10010 gives 0.
    if (code - entry.start_code > entry.span) return 0;
    return static_cast<uint16_t>(entry.start_cid + (code - entry.start_code));
  }
  return static_cast<uint16_t>(code);
}

// Reads one code at position and moves position past the bytes used. At the end of the string
// position stays put and missing bytes count as 0, so a lone final 0x81 in a two-byte CMap gives
// 0x8100.
uint32_t pdf_cmap::get_next_char(const uint8_t* bytes, int32_t length, int32_t& position) const {
  auto next = [&]() -> uint8_t {
    if (position < 0 || position >= length) return 0;  // cut short: completed with zeros
    return bytes[position++];
  };
  switch (coding_scheme) {
    case PDF_CMAP_ONE_BYTE:
      return next();
    case PDF_CMAP_TWO_BYTES: {
      // Read in its own statement because the operands of | have no fixed order of evaluation; two
      // next() calls in one expression could swap the bytes.
      const uint32_t high = next();
      return (high << 8) | next();
    }
    case PDF_CMAP_MIXED_BYTES: {
      const uint8_t first = next();
      if (lead_bytes && lead_bytes[first]) return (static_cast<uint32_t>(first) << 8) | next();
      return first;
    }
    case PDF_CMAP_MIXED_RANGES: {
      uint8_t collected[4];
      int32_t count = 0;
      // Adds a byte at a time until a range decides. With <00>-<80> and <8140>-<9FFC>, byte 0x41
      // fits the first range and is returned at once; 0x81 fits only the start of the second, so
      // another byte is read.
      while (count < 4) {
        collected[count++] = next();
        bool more = false;
        for (int32_t i = range_count - 1; i >= 0; --i) {
          const pdf_cmap_range& range = ranges[i];
          if (range.char_size < count) continue;
          int32_t matched = 0;
          while (matched < count && collected[matched] >= range.lower[matched] &&
                 collected[matched] <= range.upper[matched])
            ++matched;
          if (matched == 0) continue;
          // A range of the collected length gives the code even if only its leading bytes fit.
          // With <8140>-<9FFC>, the bytes 81 20 return 0x8120, so both bytes are consumed and the
          // next read starts after them.
          if (matched == range.char_size || range.char_size == count) {
            uint32_t code = 0;
            for (int32_t b = 0; b < count; ++b) code = (code << 8) | collected[b];
            return code;
          }
          more = true;
          break;
        }
        // No range begins with these bytes: they are consumed and reported as code 0.
        if (!more) return 0;
      }
      return 0;
    }
    default:
      return next();
  }
}

// Must agree with get_next_char on how a string is split, including a code cut short at the end,
// which counts as one: 5 bytes in a two-byte CMap are 3 characters.
int32_t pdf_cmap::count_chars(const uint8_t* bytes, int32_t length) const {
  switch (coding_scheme) {
    case PDF_CMAP_TWO_BYTES:
      return (length + 1) / 2;
    case PDF_CMAP_MIXED_BYTES: {
      int32_t count = 0;
      for (int32_t i = 0; i < length; ++count) i += lead_bytes && lead_bytes[bytes[i]] ? 2 : 1;
      return count;
    }
    case PDF_CMAP_MIXED_RANGES: {
      int32_t count = 0;
      int32_t position = 0;
      while (position < length) {
        const int32_t before = position;
        get_next_char(bytes, length, position);
        if (position == before) break;
        ++count;
      }
      return count;
    }
    default:
      return length;
  }
}

// Writes the code high byte first and returns the number of bytes written; out must have room for
// 4.
int32_t pdf_cmap::append_char(uint8_t* out, uint32_t code) const {
  auto write = [&](int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(code >> (8 * (n - 1 - i)));
    return n;
  };
  switch (coding_scheme) {
    case PDF_CMAP_ONE_BYTE:
      return write(1);
    case PDF_CMAP_TWO_BYTES:
      return write(2);
    case PDF_CMAP_MIXED_BYTES:
    case PDF_CMAP_MIXED_RANGES:
      if (code > 0xFFFFFF) return write(4);
      if (code > 0xFFFF) return write(3);
      if (code > 0xFF) return write(2);
      if (coding_scheme == PDF_CMAP_MIXED_RANGES && ranges) {
        // A code up to 0xFF may still belong to a longer range with leading zero bytes, so longer
        // sizes are tried first. With <0000>-<00FF>, code 0x41 is written as 00 41.
        for (int32_t size = 4; size >= 1; --size) {
          for (int32_t i = range_count - 1; i >= 0; --i) {
            const pdf_cmap_range& range = ranges[i];
            if (range.char_size != size) continue;
            bool inside = true;
            for (int32_t b = 0; b < size && inside; ++b) {
              const uint8_t byte = static_cast<uint8_t>(code >> (8 * (size - 1 - b)));
              inside = byte >= range.lower[b] && byte <= range.upper[b];
            }
            if (inside) return write(size);
          }
        }
      }
      return write(1);
    default:
      return 0;
  }
}

// 0 means no Unicode value is known, whether the table is missing or the CID lies beyond it.
uint16_t pdf_cid_unicode_map::unicode_from_cid(uint16_t cid) const {
  if (charset == PDF_CIDSET_UCS) return cid;
  return table && cid < count ? table[cid] : 0;
}

// The cache owns the result, which stays valid until clear(); callers must not delete it. Null
// only when memory runs out.
pdf_cmap* pdf_cmap_cache::get_predefined_cmap(const vl_bytestring& cmap_name) {
  // An empty name still gets one shared CMap (kept under a key no CMap name
  // can have) so that the cache, not the caller, owns it.
  const vl_bytestring_view key = cmap_name.get_length() > 0 ? cmap_name.view() : vl_bytestring_view("\x01", 1);
  // Held through loading as well, so two threads asking for the same name cannot both create it.
  vl_lock_guard guard(lock);
  void* found = nullptr;
  if (cmaps.lookup(key, found)) return static_cast<pdf_cmap*>(found);
  pdf_cmap* cmap = vl_new<pdf_cmap>();
  if (!cmap) return nullptr;
  vl_bytestring_view stripped = cmap_name.view();
  if (stripped.get_length() > 0 && stripped.data()[0] == '/')
    stripped = vl_bytestring_view(stripped.data() + 1, stripped.get_length() - 1);
  // The result is ignored: a CMap for an unknown name is cached and returned too, so the name is
  // not searched again. The key keeps a leading slash, so "/H" and "H" are separate entries.
  cmap->load_predefined(stripped);
  if (!cmaps.set_at(key, cmap)) {
    vl_delete(cmap);
    return nullptr;
  }
  return cmap;
}

pdf_cid_unicode_map* pdf_cmap_cache::get_cid_unicode_map(int32_t charset) {
  if (charset < 0 || charset > 5) return nullptr;
  vl_lock_guard guard(lock);
  if (!cid_maps[charset]) {
    pdf_cid_unicode_map* map = vl_new<pdf_cid_unicode_map>();
    if (!map) return nullptr;
    map->charset = charset;
    // Only these charsets have tables. The maps for 0 and 5 get none, and unicode_from_cid handles
    // that.
    if (charset >= 1 && charset <= 4) {
      if (pdf_font_globals* globals = pdf_get_font_globals()) {
        map->table = globals->embedded_cid[charset - 1].cid_unicode;
        map->count = globals->embedded_cid[charset - 1].cid_unicode_count;
      } else {
        map->table = pdf_builtin_cid_unicode(charset, map->count);
      }
    }
    cid_maps[charset] = map;
  }
  return cid_maps[charset];
}

// Deletes every cached CMap and Unicode map, so no pointer handed out earlier may be used
// afterwards. The cache itself can be filled again.
void pdf_cmap_cache::clear() {
  vl_lock_guard guard(lock);
  vl_map_position position = cmaps.get_start_position();
  while (position) {
    vl_bytestring key;
    void* value = nullptr;
    cmaps.get_next_assoc(position, key, value);
    vl_delete(static_cast<pdf_cmap*>(value));
  }
  cmaps.remove_all();
  for (pdf_cid_unicode_map*& map : cid_maps) {
    vl_delete(map);
    map = nullptr;
  }
}

// Collects the table pointers once so that lookups need no switch; the tables are static data and
// are not freed.
pdf_font_globals::pdf_font_globals() {
  for (int32_t charset = 1; charset <= 4; ++charset) {
    cid_data& data = embedded_cid[charset - 1];
    data.records = pdf_builtin_cmap_list(charset, data.record_count);
    data.cid_unicode = pdf_builtin_cid_unicode(charset, data.cid_unicode_count);
  }
}

pdf_font_globals::~pdf_font_globals() {
  // Fonts are destroyed before the cache is cleared, so CMaps from it still exist while
  // font_destroy runs.
  for (pdf_font*& font : std_fonts) {
    if (font && font_destroy) font_destroy(font);
    font = nullptr;
  }
  cmap_cache.clear();
}

void pdf_page_module::release_cmaps() {
  vl_delete(font_globals);
  font_globals = nullptr;
}

// Null until the page module is filled and again after its release; the lookups above then use the
// built-in tables directly.
pdf_font_globals* pdf_get_font_globals() {
  if (!g_vl_context || !g_vl_context->pdf_modules || !g_vl_context->pdf_modules->page_module) return nullptr;
  return g_vl_context->pdf_modules->page_module->font_globals;
}

// Does nothing when a page module is already there. If only the font globals cannot be allocated,
// the module is installed without them.
void pdf_font_fill_page_module(pdf_module_mgr* modules) {
  if (!modules || modules->page_module) return;
  pdf_page_module* module = vl_new<pdf_page_module>();
  if (!module) return;
  module->font_globals = vl_new<pdf_font_globals>();
  modules->page_module = module;
}

void pdf_font_release_page_module(pdf_module_mgr* modules) {
  if (!modules || !modules->page_module) return;
  modules->page_module->release_cmaps();
  vl_delete(modules->page_module);
  modules->page_module = nullptr;
}

// Only stores the two functions; the page module is created when the fill hook is called.
void pdf_font_register_page_module_hooks() {
  vl_engine_hooks& hooks = vl_get_engine_hooks();
  hooks.fill_page_module = pdf_font_fill_page_module;
  hooks.release_page_module = pdf_font_release_page_module;
}
