/*
 * Converts between raw PDF bytes and values in both directions: names with their # escapes,
 * numbers, strings, text strings and whole objects. The PDFDocEncoding table is built at compile
 * time and used by both text directions, so decoding and encoding agree on each code.
 * pdf_write_object_text sits on top, walking an object recursively and handing strings and names
 * to the encoders above it. No state is kept between calls, and the string conversions report a
 * failed allocation as an empty string.
 */
#include "engine/pdf/pdf_lexer.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"

// clang-format off
const char pdf_char_class[257] =
    // 0x00
    "WRRRRRRRRWWRWWRR"
    // 0x10
    "RRRRRRRRRRRRRRRR"
    // 0x20  ! " # $ % & ' ( ) * + , - . /
    "WRRRRDRRDDRNRNND"
    // 0x30  0-9 : ; < = > ?
    "NNNNNNNNNNRRDRDR"
    // 0x40
    "RRRRRRRRRRRRRRRR"
    // 0x50  [ \ ] ^ _
    "RRRRRRRRRRRDRDRR"
    // 0x60
    "RRRRRRRRRRRRRRRR"
    // 0x70  { | } ~
    "RRRRRRRRRRRDRDRR"
    // 0x80
    "WRRRRRRRRRRRRRRR"
    "RRRRRRRRRRRRRRRR"
    "RRRRRRRRRRRRRRRR"
    "RRRRRRRRRRRRRRRR"
    "RRRRRRRRRRRRRRRR"
    "RRRRRRRRRRRRRRRR"
    "RRRRRRRRRRRRRRRR"
    "RRRRRRRRRRRRRRRR";
// clang-format on

namespace {

// Units for bytes 0x18 to 0x1F, in byte order.
constexpr char16_t doc_encoding_18_1f[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Units for bytes 0x80 to 0xA0, in byte order. The 0x0000 before the last entry leaves 0x9F
// undefined, and the last entry belongs to 0xA0.
constexpr char16_t doc_encoding_80_a0[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

// Wraps the array because a function cannot return a plain array, and the table has to come out of
// a constexpr function in one piece.
struct doc_encoding_table {
  char16_t units[256];
};

// Fills the table with "byte equals unit" first and then overwrites the exceptions, so the
// identity loop must stay first. Byte 0x41 stays U+0041, 0x80 becomes U+2022 and 0xA0 becomes
// U+20AC, while 0x7F, 0x9F and 0xAD end up as 0, the mark of an undefined code.
constexpr doc_encoding_table make_doc_encoding() {
  doc_encoding_table t{};
  for (int i = 0; i < 256; ++i) t.units[i] = char16_t(i);
  for (int i = 0; i < 8; ++i) t.units[0x18 + i] = doc_encoding_18_1f[i];
  t.units[0x7F] = 0;
  for (int i = 0; i < 33; ++i) t.units[0x80 + i] = doc_encoding_80_a0[i];
  t.units[0xAD] = 0;
  return t;
}

constexpr doc_encoding_table k_doc_encoding = make_doc_encoding();

// Returns -1 for a byte that is no hex digit and leaves the decision to the caller;
// pdf_name_decode counts it as 0.
int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lowest byte whose PDFDocEncoding entry is the unit, or -1.
int doc_encode_unit(char16_t unit) {
  // These units equal their byte in the table, so they need no search. The gaps are deliberate:
  // 0x18 to 0x1F, 0x7F to 0xA0 and 0xAD hold something else in the table, so U+00AD finds no entry
  // and gives -1, while U+20AC is found at 0xA0.
  if ((unit >= 0x20 && unit <= 0x7E) || unit < 0x18 || (unit >= 0xA1 && unit <= 0xFF && unit != 0xAD)) {
    return unit;
  }
  for (int b = 0; b < 256; ++b) {
    if (k_doc_encoding.units[b] == unit) return b;
  }
  return -1;
}

constexpr char k_upper_hex[] = "0123456789ABCDEF";

bool append_text(vl_binary_buf& buffer, const char* text) {
  return buffer.append_bytes(text, static_cast<uint32_t>(std::strlen(text)));
}

bool append_string(vl_binary_buf& buffer, const vl_bytestring& text) {
  return buffer.append_bytes(text.c_str(), static_cast<uint32_t>(text.get_length()));
}

// The leading space keeps the number apart from whatever token came before. Number 12 with the
// tail " 0 R" gives " 12 0 R"; the generation is part of the tail.
void append_objnum(vl_binary_buf& buffer, uint32_t objnum, const char* tail) {
  vl_bytestring number = vl_bytestring::format_integer(static_cast<int32_t>(objnum), 0);
  buffer.append_byte(' ');
  append_string(buffer, number);
  append_text(buffer, tail);
}

}  // namespace

// An array cannot be initialised from another array, so the macro spells out the 256 elements,
// sixteen to a row. They are constant expressions, so the table is ready before any code of the
// program runs.
const char16_t pdf_doc_encoding[256] = {
#define VL_ROW(r)                                                                                       \
  k_doc_encoding.units[r + 0], k_doc_encoding.units[r + 1], k_doc_encoding.units[r + 2],                \
      k_doc_encoding.units[r + 3], k_doc_encoding.units[r + 4], k_doc_encoding.units[r + 5],            \
      k_doc_encoding.units[r + 6], k_doc_encoding.units[r + 7], k_doc_encoding.units[r + 8],            \
      k_doc_encoding.units[r + 9], k_doc_encoding.units[r + 10], k_doc_encoding.units[r + 11],          \
      k_doc_encoding.units[r + 12], k_doc_encoding.units[r + 13], k_doc_encoding.units[r + 14],         \
      k_doc_encoding.units[r + 15]
    VL_ROW(0x00), VL_ROW(0x10), VL_ROW(0x20), VL_ROW(0x30), VL_ROW(0x40), VL_ROW(0x50), VL_ROW(0x60), VL_ROW(0x70),
    VL_ROW(0x80), VL_ROW(0x90), VL_ROW(0xA0), VL_ROW(0xB0), VL_ROW(0xC0), VL_ROW(0xD0), VL_ROW(0xE0), VL_ROW(0xF0),
#undef VL_ROW
};

pdf_number_value pdf_parse_number(vl_bytestring_view text) {
  pdf_number_value result;
  vl_parse_number(text, result.is_integer, result.integer, result.real);
  return result;
}

pdf_object_number* pdf_new_number_from_text(const char* text) {
  // Parsed in place: a number is read for every numeric word of a file.
  pdf_number_value value = pdf_parse_number(vl_bytestring_view(text, text ? static_cast<int32_t>(std::strlen(text)) : 0));
  return value.is_integer ? pdf_new_integer(value.integer) : pdf_new_real(value.real);
}

vl_bytestring pdf_name_decode(vl_bytestring_view name) {
  const uint8_t* src = name.bytes();
  const int32_t length = name.length;
  if (length <= 0) return vl_bytestring();
  if (!std::memchr(src, '#', static_cast<size_t>(length))) return vl_bytestring(name);
  vl_bytestring result;
  // Decoding never lengthens a name, since three bytes become one, so the input length is enough
  // room; release_buffer then sets the real length n.
  char* out = result.get_buffer(length);
  if (!out) return vl_bytestring();
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    // Needs two more bytes after the "#". In "A#20B" the "#" is at 1 and 1 + 2 < 5, so the result
    // is "A B"; in "A#4" the test 1 + 2 < 3 fails and the name stays as it is.
    if (src[i] == '#' && i + 2 < length) {
      int hi = hex_value(src[i + 1]);
      int lo = hex_value(src[i + 2]);
      out[n++] = static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
      i += 2;
    } else {
      out[n++] = static_cast<char>(src[i]);
    }
  }
  result.release_buffer(n);
  return result;
}

vl_bytestring pdf_name_decode_string(const vl_bytestring& name) {
  if (name.is_empty() || name.find("#") < 0) return name;
  return pdf_name_decode(name.view());
}

vl_bytestring pdf_name_encode(const vl_bytestring& name) {
  const uint8_t* src = name.bytes();
  const int32_t length = name.get_length();
  // Bytes from 0x80 up are caught by the first test. "#" must be escaped too, although its class
  // is regular, or pdf_name_decode would take it for the start of an escape.
  auto needs_escape = [](uint8_t c) { return c >= 0x80 || c == '#' || pdf_char_class[c] == 'W' || pdf_char_class[c] == 'D'; };
  int32_t escapes = 0;
  for (int32_t i = 0; i < length; ++i) escapes += needs_escape(src[i]) ? 1 : 0;
  if (escapes == 0) return name;
  vl_bytestring result;
  // The first pass counted the escapes so that the buffer is exact: each one adds two bytes. "A B"
  // has one, so 3 + 2 = 5 bytes hold "A#20B".
  char* out = result.get_buffer(length + 2 * escapes);
  if (!out) return vl_bytestring();
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t c = src[i];
    if (needs_escape(c)) {
      out[n++] = '#';
      out[n++] = k_upper_hex[c >> 4];
      out[n++] = k_upper_hex[c & 15];
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  result.release_buffer(n);
  return result;
}

vl_bytestring pdf_encode_string(vl_bytestring_view bytes, bool hex) {
  vl_binary_buf buffer;
  const uint8_t* src = bytes.bytes();
  if (hex) {
    // Reserves two digits for each byte plus the brackets, since the loop below stores straight
    // into data without a capacity check. One byte 0x4A needs 4: "<4A>".
    if (!buffer.expand_by(static_cast<uint32_t>(bytes.length) * 2 + 2)) return vl_bytestring();
    buffer.append_byte('<');
    for (int32_t i = 0; i < bytes.length; ++i) {
      buffer.data[buffer.size++] = static_cast<uint8_t>(k_upper_hex[src[i] >> 4]);
      buffer.data[buffer.size++] = static_cast<uint8_t>(k_upper_hex[src[i] & 15]);
    }
    buffer.append_byte('>');
  } else {
    // Room for the unescaped case only; escapes make the text longer and go through the append
    // calls.
    if (!buffer.expand_by(static_cast<uint32_t>(bytes.length) + 2)) return vl_bytestring();
    buffer.append_byte('(');
    for (int32_t i = 0; i < bytes.length; ++i) {
      uint8_t c = src[i];
      switch (c) {
        case '\n':
          buffer.append_bytes("\\n", 2);
          break;
        // A reader turns a bare CR or a CR LF pair inside a literal string into LF, so a CR
        // written as it is would not come back unchanged.
        case '\r':
          buffer.append_bytes("\\r", 2);
          break;
        case '(':
        case ')':
        case '\\':
          buffer.append_byte('\\');
          buffer.append_byte(c);
          break;
        default:
          buffer.append_byte(c);
      }
    }
    buffer.append_byte(')');
  }
  return buffer.get_bytestring();
}

vl_widestring pdf_decode_text(const uint8_t* bytes, int32_t length) {
  vl_widestring result;
  if (!bytes || length <= 0) return result;
  const bool big_endian = length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  const bool little_endian = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  if (big_endian || little_endian) {
    // An odd byte at the end is dropped: 7 bytes hold the mark and (7 - 2) / 2 = 2 units.
    const int32_t units = (length - 2) / 2;
    if (units == 0) return result;
    char16_t* out = result.get_buffer(units);
    if (!out) return vl_widestring();
    int32_t n = 0;
    bool in_escape = false;
    for (int32_t i = 0; i < units; ++i) {
      const uint8_t* p = bytes + 2 + 2 * i;
      char16_t unit = big_endian ? char16_t((p[0] << 8) | p[1]) : char16_t((p[1] << 8) | p[0]);
      // 0x001B both opens and closes a language code, so it flips the flag and is itself not
      // copied. An escape left open swallows the rest of the text.
      if (unit == 0x001B) {
        in_escape = !in_escape;
        continue;
      }
      if (!in_escape) out[n++] = unit;
    }
    if (n == 0) return vl_widestring();
    result.release_buffer(n);
    return result;
  }
  // Each byte gives exactly one unit, so the length carries over; an undefined byte becomes a zero
  // unit inside the text rather than being left out.
  char16_t* out = result.get_buffer(length);
  if (!out) return vl_widestring();
  for (int32_t i = 0; i < length; ++i) out[i] = k_doc_encoding.units[bytes[i]];
  result.release_buffer(length);
  return result;
}

// Tries one byte per unit first and starts over in UTF-16 at the first unit without a code. "A"
// followed by U+20AC gives 41 A0, while "A" followed by U+4E2D gives FE FF 00 41 4E 2D. Both forms
// are read back by pdf_decode_text.
vl_bytestring pdf_encode_text(const char16_t* units, int32_t length) {
  if (!units) return vl_bytestring();
  if (length < 0) {
    length = 0;
    while (units[length]) ++length;
  }
  if (length == 0) return vl_bytestring();
  vl_bytestring result;
  char* out = result.get_buffer(length);
  if (!out) return vl_bytestring();
  int32_t i = 0;
  for (; i < length; ++i) {
    int code = doc_encode_unit(units[i]);
    if (code < 0) break;
    out[i] = static_cast<char>(code);
  }
  if (i == length) {
    result.release_buffer(length);
    return result;
  }
  // Drops the partly filled one-byte result before a larger buffer is requested.
  result.release();
  // Tested by division before 2 + 2 * length is computed, so that the sum can neither overflow nor
  // exceed what a string can hold.
  if (length > (vl_string_data::max_capacity - 2) / 2) return vl_bytestring();
  out = result.get_buffer(2 + 2 * length);
  if (!out) return vl_bytestring();
  out[0] = static_cast<char>(0xFE);
  out[1] = static_cast<char>(0xFF);
  for (int32_t k = 0; k < length; ++k) {
    out[2 + 2 * k] = static_cast<char>(units[k] >> 8);
    out[3 + 2 * k] = static_cast<char>(units[k] & 0xFF);
  }
  result.release_buffer(2 + 2 * length);
  return result;
}

// The object passed in is written in full even when it has a number of its own; only numbered
// objects met inside an array or dictionary are shortened to references. Numbers, booleans,
// references and null start with a space to part them from the token before, while the other types
// open with a delimiter.
vl_binary_buf& pdf_write_object_text(vl_binary_buf& buffer, const pdf_object* object) {
  if (!object) {
    append_text(buffer, " null");
    return buffer;
  }
  switch (object->type) {
    case pdf_type_boolean:
    case pdf_type_number:
      buffer.append_byte(' ');
      append_string(buffer, pdf_object::get_string(object));
      break;
    case pdf_type_string: {
      auto* s = static_cast<const pdf_object_string*>(object);
      append_string(buffer, pdf_encode_string(s->bytes.view(), s->hex != 0));
      break;
    }
    case pdf_type_name:
      buffer.append_byte('/');
      append_string(buffer, pdf_name_encode(static_cast<const pdf_object_name*>(object)->name));
      break;
    case pdf_type_array: {
      auto* array = static_cast<const pdf_object_array*>(object);
      buffer.append_byte('[');
      for (int32_t i = 0; i < array->elements.get_size(); ++i) {
        const pdf_object* element = array->elements[i];
        // A numbered element becomes a reference, so recursion goes down only through direct
        // objects. An array of the number 1 and object 5 gives "[ 1 5 0 R]".
        if (element && element->objnum != 0) {
          append_objnum(buffer, element->objnum, " 0 R");
        } else {
          pdf_write_object_text(buffer, element);
        }
      }
      buffer.append_byte(']');
      break;
    }
    case pdf_type_dictionary: {
      auto* dict = static_cast<const pdf_object_dictionary*>(object);
      append_text(buffer, "<<");
      int32_t position = pdf_object_dictionary::get_start_position(dict);
      // Position 0 means that no entry is left, which also covers an empty dictionary.
      while (position) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, position, key, value);
        buffer.append_byte('/');
        append_string(buffer, pdf_name_encode(vl_bytestring(key)));
        if (value && value->objnum != 0) {
          append_objnum(buffer, value->objnum, " 0 R ");
        } else {
          pdf_write_object_text(buffer, value);
        }
      }
      append_text(buffer, ">>");
      break;
    }
    case pdf_type_stream: {
      auto* stream = static_cast<const pdf_object_stream*>(object);
      pdf_write_object_text(buffer, stream->dict);
      append_text(buffer, "stream\r\n");
      pdf_stream_acc acc;
      acc.load_all_data(stream, true);
      buffer.append_bytes(acc.get_data(), acc.get_size());
      append_text(buffer, "\r\nendstream");
      break;
    }
    case pdf_type_reference:
      append_objnum(buffer, static_cast<const pdf_object_reference*>(object)->ref_objnum, " 0 R ");
      break;
    case pdf_type_null:
    default:
      append_text(buffer, " null");
      break;
  }
  return buffer;
}
