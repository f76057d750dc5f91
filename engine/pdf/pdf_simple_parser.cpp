#include "engine/pdf/pdf_simple_parser.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_lexer.h"

void pdf_simple_parser::read_word(const uint8_t*& start, int32_t& length, int32_t& kind) {
  start = data ? data + position : nullptr;
  length = 0;
  kind = 0;
  // White space and comments.
  while (position < size) {
    uint8_t byte = data[position];
    if (pdf_is_white(byte)) {
      ++position;
    } else if (byte == '%') {
      while (position < size && data[position] != '\r' && data[position] != '\n') ++position;
    } else {
      break;
    }
  }
  if (position >= size) {
    start = data ? data + size : nullptr;
    return;
  }
  int32_t first = position;
  start = data + first;
  uint8_t byte = data[position++];
  if (pdf_is_delimiter(byte)) {
    kind = word_delimiter;
    if (byte == '/') {
      kind = word_name;
      while (position < size && (pdf_is_regular(data[position]) || pdf_is_numeric(data[position]))) ++position;
    } else if ((byte == '<' || byte == '>') && position < size && data[position] == byte) {
      ++position;
    }
    length = position - first;
    return;
  }
  bool numeric = pdf_is_numeric(byte);
  while (position < size && !pdf_is_delimiter(data[position]) && !pdf_is_white(data[position])) {
    if (!pdf_is_numeric(data[position])) numeric = false;
    ++position;
  }
  kind = numeric ? word_number : word_regular;
  length = position - first;
}

vl_bytestring_view pdf_simple_parser::get_word() {
  const uint8_t* start = nullptr;
  int32_t length = 0;
  int32_t kind = 0;
  read_word(start, length, kind);
  if (length == 1 && start[0] == '<') {
    while (position < size && data[position] != '>') ++position;
    if (position < size) ++position;
    length = static_cast<int32_t>(data + position - start);
  } else if (length == 1 && start[0] == '(') {
    int32_t level = 1;
    while (position < size && level > 0) {
      uint8_t byte = data[position++];
      if (byte == '\\') {
        if (position < size) ++position;
      } else if (byte == '(') {
        ++level;
      } else if (byte == ')') {
        --level;
      }
    }
    length = static_cast<int32_t>(data + position - start);
  }
  return vl_bytestring_view(start, length);
}

bool pdf_simple_parser::find_tag_param(vl_bytestring_view tag, int32_t count) {
  if (count < 0 || count >= size) return false;  // more operands than bytes cannot precede it
  // Ring of the starts of the last count + 1 words.
  int32_t ring_size = count + 1;
  int32_t local[16];
  int32_t* ring = local;
  if (ring_size > 16) {
    ring = static_cast<int32_t*>(vl_alloc_array(static_cast<size_t>(ring_size), sizeof(int32_t)));
    if (!ring) return false;
  }
  bool found = false;
  int64_t words = 0;
  while (true) {
    vl_bytestring_view word = get_word();
    if (word.is_empty()) break;
    int32_t start = static_cast<int32_t>(word.bytes() - data);
    int32_t slot = static_cast<int32_t>(words % ring_size);
    ring[slot] = start;
    if (words >= count && word == tag) {
      position = ring[static_cast<int32_t>((words - count) % ring_size)];
      found = true;
      break;
    }
    ++words;
  }
  if (ring != local) vl_free(ring);
  return found;
}

bool pdf_simple_parser::find_word(vl_bytestring_view word) {
  while (true) {
    vl_bytestring_view next = get_word();
    if (next.is_empty()) return false;
    if (next == word) return true;
  }
}

bool pdf_simple_parser::find_bytes(vl_bytestring_view bytes) {
  int32_t length = bytes.get_length();
  if (length <= 0 || !data) return false;
  for (int32_t at = position; at <= size - length; ++at) {
    if (std::memcmp(data + at, bytes.bytes(), static_cast<size_t>(length)) == 0) {
      position = at + length;
      return true;
    }
  }
  return false;
}
