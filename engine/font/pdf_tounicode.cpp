/*
 * Builds a map from character codes to Unicode text out of a CMap stream and searches it both
 * ways. load_data reads the stream word by word and passes each mapping to set or set_text, which
 * keep entries_ as 8-byte pairs of code and value, sorted by code without duplicates. Text longer
 * than one unit goes to the pool multi_, and its entry holds the position there. lookup depends on
 * the sort order for its binary search and turns to the base map only when no entry matches, while
 * reverse_lookup scans the entries alone.
 */
#include "engine/font/pdf_tounicode.h"

#include <cstring>

#include "engine/font/pdf_cmap.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Field 0 is the code and field 1 the value. The copy avoids reading a 32-bit integer through a
// byte pointer; the index is not checked, so callers must stay below size / 8.
uint32_t pair_at(const vl_binary_buf& buffer, uint32_t index, uint32_t field) {
  uint32_t value;
  std::memcpy(&value, buffer.data + index * 8 + field * 4, 4);
  return value;
}

}  // namespace

vl_widestring pdf_cmap_word_text(vl_bytestring_view word) {
  const int32_t length = word.get_length();
  if (length < 2 || word.data()[0] != '<') return {};
  int32_t digits = 0;
  while (1 + digits < length && hex_digit(word.data()[1 + digits]) >= 0) ++digits;
  // Four digits make one UTF-16 unit and leftover digits are dropped: "<00660069>" gives the two
  // units 0x0066 and 0x0069. Fewer than four digits give empty text, which set_text ignores.
  const int32_t units = digits / 4;
  if (units == 0) return {};
  vl_widestring text;
  char16_t* out = text.get_buffer(units);
  if (!out) return {};
  for (int32_t i = 0; i < units; ++i) {
    uint32_t unit = 0;
    for (int32_t d = 0; d < 4; ++d) unit = unit * 16 + static_cast<uint32_t>(hex_digit(word.data()[1 + 4 * i + d]));
    out[i] = static_cast<char16_t>(unit);
  }
  text.release_buffer(units);
  return text;
}

void pdf_tounicode_map::set(uint32_t code, uint32_t value) {
  const uint32_t count = entries_.size / 8;
  const uint32_t pair[2] = {code, value};
  // Codes that arrive in rising order are appended without a search. A code equal to the last one
  // must take the search below, or it would be stored twice.
  if (count == 0 || code > pair_at(entries_, count - 1, 0)) {
    if (!entries_.append_bytes(pair, 8)) failed_ = true;
    return;
  }
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    const uint32_t key = pair_at(entries_, mid, 0);
    if (key == code) {
      // A repeated code keeps its place and takes the newer value.
      std::memcpy(entries_.data + mid * 8 + 4, &value, 4);
      return;
    }
    if (key < code) low = mid + 1;
    else high = mid;
  }
  // Room is made before the move, and the data pointer is read again afterwards because growing
  // may relocate the buffer. The size is raised by hand only once the pair is in place.
  if (!entries_.expand_by(8)) {
    failed_ = true;
    return;
  }
  // low is now the index of the first larger code. Setting 7 among 5 and 9 ends with low = 1, so 9
  // moves up one slot and 7 takes its place.
  std::memmove(entries_.data + (low + 1) * 8, entries_.data + low * 8, (count - low) * 8);
  std::memcpy(entries_.data + low * 8, pair, 8);
  entries_.size += 8;
}

void pdf_tounicode_map::set_text(uint32_t code, const vl_widestring& text) {
  const int32_t units = text.get_length();
  if (units == 0) return;
  if (units == 1) {
    set(code, static_cast<uint16_t>(text.c_str()[0]));
    return;
  }
  // Counted in 16-bit units, and taken before the append so that it points at the count word. If
  // "fi" comes first, the pool holds 2, 0x0066, 0x0069 and the entry's value is 0x0000FFFF; the
  // next text starts at position 3.
  const uint32_t position = multi_.size / 2;
  // The position must fit the entry's 16 bits, the unit count its own 16.
  if (position > max_multi_units || units > 0xFFFF) return;
  const uint16_t count = static_cast<uint16_t>(units);
  if (!multi_.append_bytes(&count, 2) || !multi_.append_bytes(text.c_str(), static_cast<uint32_t>(units) * 2)) {
    failed_ = true;
    return;
  }
  set(code, position << 16 | 0xFFFF);
}

void pdf_tounicode_map::load(const pdf_object* stream) {
  if (!stream || stream->type != pdf_type_stream) return;
  pdf_stream_acc access;
  access.load_all_data(stream);
  load_data(access.get_data(), access.get_size());
}

void pdf_tounicode_map::load_data(const uint8_t* data, uint32_t size) {
  if (!data || size == 0) return;
  // A first guess at the space, rounded up to whole kilobytes: 3000 bytes of stream reserve 3072.
  // Failure is ignored here because later appends report their own.
  const uint32_t reserve = ((size / 8 * 8) + 1023) / 1024 * 1024;
  if (reserve > entries_.capacity - entries_.size) (void)entries_.expand_by(reserve);
  pdf_cmap_word_reader reader(data, size);
  int32_t charset = 0;
  for (;;) {
    const vl_bytestring_view word = reader.get_word();
    if (word.get_length() == 0) break;
    const std::string_view w = word.to_std();
    if (w == "beginbfchar") {
      for (;;) {
        const vl_bytestring_view source = reader.get_word();
        // An empty word means the end of the data, so a block without its closing keyword still
        // ends.
        if (source.get_length() == 0 || source.to_std() == "endbfchar") break;
        const vl_bytestring_view destination = reader.get_word();
        if (destination.get_length() == 0) break;
        // The source is decoded only after the destination has been read, so the reader's views
        // must stay valid across a get_word call.
        set_text(pdf_cmap_word_code(source), pdf_cmap_word_text(destination));
      }
    } else if (w == "beginbfrange") {
      for (;;) {
        const vl_bytestring_view first = reader.get_word();
        if (first.get_length() == 0 || first.to_std() == "endbfrange") break;
        const vl_bytestring_view second = reader.get_word();
        const uint32_t low = pdf_cmap_word_code(first);
        // A range stays within its block of 256 codes.
        const uint32_t high = (low & 0xFFFFFF00u) | (pdf_cmap_word_code(second) & 0xFFu);
        // With this upper bound, code <= high would hold for every 32-bit value and the loops
        // below would never end.
        if (high == 0xFFFFFFFFu) break;
        const vl_bytestring_view destination = reader.get_word();
        if (destination.to_std() == "[") {
          for (uint32_t code = low; code <= high; ++code) {
            const uint32_t unit = pdf_cmap_word_code(reader.get_word()) & 0xFFFF;
            // 0xFFFF in the low half marks a pooled text, so it cannot be stored as a plain unit.
            if (unit != 0xFFFF) set(code, unit);
          }
          reader.get_word();  // the closing "]"
        } else {
          const uint32_t value = pdf_cmap_word_code(destination);
          // Consecutive codes get consecutive values: codes 0x20 to 0x22 with a destination of
          // <0041> map to 0x41, 0x42 and 0x43.
          for (uint32_t code = low; code <= high; ++code) set(code, value + (code - low));
        }
        if (destination.get_length() == 0) break;
      }
    } else if (w == "/Adobe-Korea1-UCS2") {
      charset = PDF_CIDSET_KOREA1;
    } else if (w == "/Adobe-Japan1-UCS2") {
      charset = PDF_CIDSET_JAPAN1;
    } else if (w == "/Adobe-CNS1-UCS2") {
      charset = PDF_CIDSET_CNS1;
    } else if (w == "/Adobe-GB1-UCS2") {
      charset = PDF_CIDSET_GB1;
    }
    if (failed_) break;
  }
  // Assigned after the loop, so the last charset name in the stream wins.
  base_charset_ = charset;
  if (charset) {
    if (pdf_font_globals* globals = pdf_get_font_globals()) base_map_ = globals->cmap_cache.get_cid_unicode_map(charset);
  }
}

bool pdf_tounicode_map::find(uint32_t code, uint32_t& value) const {
  uint32_t low = 0;
  uint32_t high = entries_.size / 8;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    const uint32_t key = pair_at(entries_, mid, 0);
    if (key == code) {
      value = pair_at(entries_, mid, 1);
      return true;
    }
    if (key < code) low = mid + 1;
    else high = mid;
  }
  return false;
}

vl_widestring pdf_tounicode_map::lookup(uint32_t code) const {
  uint32_t value = 0;
  if (find(code, value)) {
    if ((value & 0xFFFF) != 0xFFFF) {
      const char16_t unit = static_cast<char16_t>(value & 0xFFFF);
      return vl_widestring::construct(&unit, 1);
    }
    const uint32_t position = value >> 16;
    const uint32_t total = multi_.size / 2;
    if (position >= total) return {};
    uint16_t count;
    std::memcpy(&count, multi_.data + position * 2, 2);
    // Together with the position test above, this keeps the read inside the pool.
    if (count == 0 || position + 1 + count > total) return {};
    return vl_widestring::construct(reinterpret_cast<const char16_t*>(multi_.data + (position + 1) * 2), count);
  }
  if (base_map_) {
    // The code is used as a CID here, cut to 16 bits.
    const char16_t unit = static_cast<char16_t>(base_map_->unicode_from_cid(static_cast<uint16_t>(code)));
    return vl_widestring::construct(&unit, 1);
  }
  return {};
}

uint32_t pdf_tounicode_map::reverse_lookup(uint32_t unicode) const {
  const uint32_t count = entries_.size / 8;
  if (unicode < 0x10000) {
    if (unicode == 0xFFFF) return 0;  // the marker of multi-unit entries
    for (uint32_t i = 0; i < count; ++i) {
      // The scan runs in code order, so the lowest of several codes with the same text is
      // returned. Zero means no match.
      if ((pair_at(entries_, i, 1) & 0xFFFF) == unicode) return pair_at(entries_, i, 0);
    }
    return 0;
  }
  if (unicode > 0x10FFFF) return 0;
  // Beyond the basic plane: an entry of exactly its surrogate pair.
  const uint32_t v = unicode - 0x10000;
  // For U+1F600, v is 0xF600, which gives the pair 0xD83D and 0xDE00.
  const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
  const uint32_t total = multi_.size / 2;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = pair_at(entries_, i, 1);
    if ((value & 0xFFFF) != 0xFFFF) continue;
    const uint32_t position = value >> 16;
    // Three units are needed: the count and both surrogates. The count must be exactly 2, so a
    // longer text that merely starts with the pair does not match.
    if (position + 3 > total) continue;
    uint16_t units[3];
    std::memcpy(units, multi_.data + position * 2, 6);
    if (units[0] == 2 && units[1] == pair[0] && units[2] == pair[1]) return pair_at(entries_, i, 0);
  }
  return 0;
}
