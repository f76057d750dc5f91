#include "engine/render/pdf_content_lexer.h"

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_filters.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"

namespace {

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

pdf_object* name_object_of_word(const char* word, int32_t length) {
  if (length < 1) return nullptr;
  return pdf_new_name(pdf_name_decode(vl_bytestring_view(word + 1, length - 1)));
}

int32_t components_of_family(vl_bytestring_view name) {
  const std::string_view n = name.to_std();
  if (n == "DeviceGray" || n == "G" || n == "CalGray" || n == "Indexed" || n == "I" || n == "Separation" ||
      n == "Pattern")
    return 1;
  if (n == "DeviceCMYK" || n == "CMYK") return 4;
  if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB" || n == "Lab") return 3;
  return 0;
}

// Component count of an inline image's colour space as written; 3 when the
// description names nothing we can count (resource names need the page's
// resources, which the lexer does not have).
int32_t colorspace_components(pdf_object* object) {
  pdf_object* value = pdf_object::get_direct(object);
  if (pdf_object_name* name = pdf_as_name(value)) {
    const int32_t n = components_of_family(name->name.view());
    return n > 0 ? n : 3;
  }
  pdf_object_array* array = pdf_as_array(value);
  if (!array || pdf_object_array::get_count(array) == 0) return 3;
  const vl_bytestring family = pdf_object_array::get_string(array, 0);
  const std::string_view f = family.view().to_std();
  if (f == "ICCBased") {
    const int32_t n = pdf_object_dictionary::get_integer(
        pdf_object::get_dict(pdf_object_array::get_element_value(array, 1)), "N");
    return n == 1 || n == 3 || n == 4 ? n : 3;
  }
  if (f == "DeviceN") {
    const int32_t n = pdf_object_array::get_count(pdf_object::get_array(pdf_object_array::get_element_value(array, 1)));
    return n > 0 ? n : 3;
  }
  if (pdf_object_array::get_count(array) == 1) return colorspace_components(pdf_object_array::get_element_value(array, 0));
  const int32_t n = components_of_family(family.view());
  return n > 0 ? n : 3;
}

}  // namespace

pdf_content_lexer::~pdf_content_lexer() { release_last_object(); }

void pdf_content_lexer::release_object_slow() {
  if (last_object_ && last_object_->objnum == 0) pdf_object::release(last_object_);
  last_object_ = nullptr;
}

// False at the end of the data.
bool pdf_content_lexer::skip_white_and_comments() {
  while (position_ < size_) {
    const uint8_t c = data_[position_];
    if (pdf_is_white(c)) {
      ++position_;
    } else if (c == '%') {
      while (position_ < size_ && data_[position_] != '\r' && data_[position_] != '\n') ++position_;
      if (position_ < size_) ++position_;
    } else {
      return true;
    }
  }
  return false;
}

int32_t pdf_content_lexer::read_element() {
  release_last_object();
  word_length_ = 0;
  word_[0] = 0;
  if (!skip_white_and_comments()) return pdf_element_end;
  const uint8_t first = data_[position_];
  if (!pdf_is_delimiter(first) || first == '/') {
    bool numeric = true;
    bool started = false;
    while (position_ < size_) {
      const uint8_t c = data_[position_];
      if (started && (pdf_is_delimiter(c) || pdf_is_white(c))) break;
      started = true;
      if (!pdf_is_numeric(c)) numeric = false;
      if (word_length_ < max_word) word_[word_length_++] = static_cast<char>(c);
      ++position_;
    }
    word_[word_length_] = 0;
    if (numeric) return pdf_element_number;
    if (word_[0] == '/') return pdf_element_name;
    if (word_is("true") || word_is("false")) {
      last_object_ = pdf_new_boolean(word_[0] == 't');
      return pdf_element_object;
    }
    if (word_is("null")) {
      last_object_ = pdf_new_null();
      return pdf_element_object;
    }
    return pdf_element_keyword;
  }
  get_word();
  if (word_is("(")) {
    last_object_ = pdf_new_string(read_string(), false);
  } else if (word_is("<")) {
    last_object_ = pdf_new_string(read_hex_string(), true);
  } else if (word_is("<<")) {
    last_object_ = read_dictionary();
  } else if (word_is("[")) {
    last_object_ = read_array(false);
  }
  return pdf_element_object;
}

bool pdf_content_lexer::get_word() {
  word_length_ = 0;
  word_[0] = 0;
  if (!skip_white_and_comments()) return false;
  bool numeric = true;
  const uint8_t first = data_[position_];
  if (pdf_is_delimiter(first)) {
    numeric = false;
    word_[word_length_++] = static_cast<char>(first);
    ++position_;
    if (first == '/') {
      while (position_ < size_ && (pdf_is_regular(data_[position_]) || pdf_is_numeric(data_[position_]))) {
        if (word_length_ < max_word) word_[word_length_++] = static_cast<char>(data_[position_]);
        ++position_;
      }
    } else if ((first == '<' || first == '>') && position_ < size_ && data_[position_] == first) {
      word_[word_length_++] = static_cast<char>(first);
      ++position_;
    }
  } else {
    while (position_ < size_) {
      const uint8_t c = data_[position_];
      if (pdf_is_delimiter(c) || pdf_is_white(c)) break;
      if (!pdf_is_numeric(c)) numeric = false;
      if (word_length_ < max_word) word_[word_length_++] = static_cast<char>(c);
      ++position_;
    }
  }
  word_[word_length_] = 0;
  return numeric;
}

pdf_object* pdf_content_lexer::read_dictionary() {
  if (depth_ >= max_nesting) return nullptr;
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  ++depth_;
  pdf_object* result = nullptr;
  for (;;) {
    get_word();
    if (word_length_ == 0) break;
    if (word_is(">>")) {
      result = dict;
      break;
    }
    if (word_[0] != '/') break;
    const vl_bytestring key = pdf_name_decode(vl_bytestring_view(word_ + 1, word_length_ - 1));
    pdf_object* value = read_object(true, false);
    if (!value) break;
    if (!pdf_object_dictionary::set_at(dict, key.view(), value)) break;
  }
  --depth_;
  if (!result) pdf_object::release(dict);
  return result;
}

pdf_object* pdf_content_lexer::read_array(bool nested_arrays) {
  if (depth_ >= max_nesting) return nullptr;
  pdf_object_array* array = pdf_new_array();
  if (!array) return nullptr;
  ++depth_;
  for (;;) {
    pdf_object* element = read_object(nested_arrays, true);
    if (!element) {
      if (word_length_ == 0 || word_is("]")) break;
      continue;
    }
    if (!pdf_object_array::add_object(array, element)) {
      pdf_object::release(array);
      array = nullptr;
      break;
    }
  }
  --depth_;
  return array;
}

pdf_object* pdf_content_lexer::read_object(bool nested_arrays, bool in_array) {
  const bool numeric = get_word();
  return object_from_word(numeric, nested_arrays, in_array);
}

pdf_object* pdf_content_lexer::object_from_word(bool numeric, bool nested_arrays, bool in_array) {
  if (word_length_ == 0) return nullptr;
  if (numeric) return pdf_new_number_from_text(word_);
  switch (word_[0]) {
    case '/':
      return name_object_of_word(word_, word_length_);
    case '(':
      return word_length_ == 1 ? pdf_new_string(read_string(), false) : nullptr;
    case '<':
      if (word_is("<")) return pdf_new_string(read_hex_string(), true);
      if (word_is("<<")) return read_dictionary();
      return nullptr;
    case '[':
      if (word_length_ != 1) return nullptr;
      // A nested array where none may appear: the "[" is dropped and its
      // elements join the outer array.
      if (!nested_arrays && in_array) return nullptr;
      return read_array(nested_arrays);
    default:
      break;
  }
  if (word_is("true")) return pdf_new_boolean(true);
  if (word_is("false")) return pdf_new_boolean(false);
  if (word_is("null")) return pdf_new_null();
  return nullptr;
}

int32_t pdf_content_lexer::decode_string(char* out, int32_t room, bool& dropped) {
  int32_t length = 0;
  dropped = false;
  auto put = [&](uint8_t byte) {
    if (length < room)
      out[length++] = static_cast<char>(byte);
    else
      dropped = true;
  };
  int32_t depth = 0;
  while (position_ < size_) {
    const uint8_t c = data_[position_++];
    if (c == '(') {
      ++depth;
      put(c);
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
      put(c);
    } else if (c == '\\') {
      if (position_ >= size_) break;
      const uint8_t e = data_[position_++];
      switch (e) {
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case '\n': break;
        case '\r':
          if (position_ < size_ && data_[position_] == '\n') ++position_;
          break;
        default:
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int i = 0; i < 2 && position_ < size_ && data_[position_] >= '0' && data_[position_] <= '7'; ++i)
              value = value * 8 + (data_[position_++] - '0');
            put(static_cast<uint8_t>(value & 0xFF));
          } else {
            put(e);
          }
          break;
      }
    } else {
      put(c);
    }
  }
  return length;
}

vl_bytestring pdf_content_lexer::read_string() {
  const uint32_t left = size_ - position_;
  const int32_t room = static_cast<int32_t>(left < static_cast<uint32_t>(max_string) ? left : max_string);
  if (room <= 0) return {};
  // Most strings are short: decode on the stack and keep exactly the bytes,
  // instead of reserving the longest possible string for every one.
  constexpr int32_t local_room = 1024;
  const uint32_t start = position_;
  bool dropped = false;
  {
    char local[local_room];
    const int32_t limit = room < local_room ? room : local_room;
    const int32_t length = decode_string(local, limit, dropped);
    if (!dropped || limit == room) return length > 0 ? vl_bytestring(vl_bytestring_view(local, length)) : vl_bytestring();
    position_ = start;  // longer than the stack buffer: decode again into a heap one
  }
  vl_bytestring result;
  char* out = result.get_buffer(room);
  if (!out) {
    // No memory for the text: the string still ends where it ends.
    char sink[1];
    static_cast<void>(decode_string(sink, 0, dropped));
    return result;
  }
  const int32_t length = decode_string(out, room, dropped);
  result.release_buffer(length);
  return result;
}

vl_bytestring pdf_content_lexer::read_hex_string() {
  vl_bytestring result;
  const uint32_t left = size_ - position_;
  const uint32_t most = (left + 1) / 2;
  const int32_t room = static_cast<int32_t>(most < static_cast<uint32_t>(max_string) ? most : max_string);
  char* out = room > 0 ? result.get_buffer(room) : nullptr;
  int32_t length = 0;
  int high = -1;
  while (position_ < size_) {
    const uint8_t c = data_[position_++];
    if (c == '>') break;
    const int digit = hex_value(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      if (out && length < room) out[length++] = static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (high >= 0 && out && length < room) out[length++] = static_cast<char>(high * 16);
  if (out) result.release_buffer(length);
  return result;
}

pdf_object_stream* pdf_content_lexer::read_inline_image(pdf_doc_page_data* /*page_data*/,
                                                        pdf_object_dictionary* dict, bool decode) {
  if (position_ >= size_) {
    pdf_object::release(dict);
    return nullptr;
  }
  if (pdf_is_white(data_[position_])) ++position_;

  vl_bytestring filter_name;
  pdf_object* params = nullptr;
  pdf_object* filter = pdf_object_dictionary::get_element_value(dict, "Filter");
  const bool filter_array = pdf_as_array(filter) != nullptr;
  if (pdf_object_array* filters = pdf_as_array(filter)) {
    if (pdf_object_array::get_count(filters) > 0) filter_name = pdf_object_array::get_string(filters, 0);
    params = pdf_object_array::get_element_value(
        pdf_as_array(pdf_object_dictionary::get_element_value(dict, "DecodeParms")), 0);
  } else if (filter) {
    filter_name = pdf_object::get_string(filter);
    params = pdf_object_dictionary::get_element_value(dict, "DecodeParms");
  }
  const pdf_object_dictionary* param_dict = nullptr;
  if (pdf_object_dictionary* d = pdf_as_dictionary(params)) param_dict = d;
  else if (pdf_object_stream* s = pdf_as_stream(params)) param_dict = s->dict;

  const int32_t width = pdf_object_dictionary::get_integer(dict, "Width");
  const int32_t height = pdf_object_dictionary::get_integer(dict, "Height");
  // 64-bit arithmetic: hostile sizes must not wrap; negative values count as 0.
  const int64_t w = width > 0 ? width : 0;
  const int64_t h = height > 0 ? height : 0;
  int64_t bits_per_row = w;
  if (pdf_object* space = pdf_object_dictionary::get_element_value(dict, "ColorSpace")) {
    const int32_t bpc = pdf_object_dictionary::get_integer(dict, "BitsPerComponent");
    bits_per_row = static_cast<int64_t>(bpc > 0 ? bpc : 0) * colorspace_components(space) * w;
  }
  const uint32_t left = size_ - position_;
  // Every factor is below 2^31 and the row below 2^62 bits; the product is
  // clamped before it can overflow.
  const int64_t row_bytes = (bits_per_row + 7) / 8;
  int64_t expected = 0;
  if (h > 0 && row_bytes > 0) expected = row_bytes > static_cast<int64_t>(left) / h ? left : h * row_bytes;

  const uint32_t start = position_;
  uint8_t* buffer = nullptr;
  uint32_t data_size = 0;
  if (filter_name.get_length() == 0) {
    data_size = static_cast<uint32_t>(expected);
    if (data_size > 0) {
      buffer = static_cast<uint8_t*>(vl_alloc(data_size));
      if (!buffer) {
        pdf_object::release(dict);
        return nullptr;
      }
      std::memcpy(buffer, data_ + start, data_size);
    }
    position_ = start + data_size;
  } else {
    uint8_t* decoded = nullptr;
    uint32_t decoded_size = static_cast<uint32_t>(expected);
    int32_t consumed = pdf_decode_by_filter_name(data_ + start, left, width, height, filter_name.view(),
                                                 param_dict, decoded, decoded_size);
    if (consumed < 0) consumed = 0;
    if (static_cast<uint32_t>(consumed) > left) consumed = static_cast<int32_t>(left);
    if (decode) {
      position_ = start + static_cast<uint32_t>(consumed);
      if (decoded && decoded_size > 0) {
        buffer = decoded;
        data_size = decoded_size;
      } else if (decoded) {
        vl_free(decoded);
      }
      if (filter_array) {
        pdf_object_array::remove_at(pdf_as_array(filter), 0);
        if (pdf_object_array* dp = pdf_as_array(pdf_object_dictionary::get_element_value(dict, "DecodeParms")))
          pdf_object_array::remove_at(dp, 0);
      } else {
        pdf_object_dictionary::remove_at(dict, "Filter");
        pdf_object_dictionary::remove_at(dict, "DecodeParms");
      }
    } else {
      if (decoded) vl_free(decoded);
      position_ = start + static_cast<uint32_t>(consumed);
      uint32_t end = position_;
      for (;;) {
        const int32_t kind = read_element();
        if (kind == pdf_element_end) break;
        if (kind == pdf_element_keyword && word_is("EI")) break;
        end = position_;
      }
      release_last_object();
      data_size = end - start;
      if (data_size > 0) {
        buffer = static_cast<uint8_t*>(vl_alloc(data_size));
        if (!buffer) {
          pdf_object::release(dict);
          return nullptr;
        }
        std::memcpy(buffer, data_ + start, data_size);
      }
      position_ = start + data_size;
    }
  }
  pdf_object_dictionary::set_at_integer(dict, "Length", static_cast<int32_t>(data_size));
  pdf_object_stream* stream = pdf_new_stream(buffer, static_cast<int32_t>(data_size), dict);
  if (!stream) {
    vl_free(buffer);
    pdf_object::release(dict);
  }
  return stream;
}

void pdf_content_lexer::skip_path_operators() {
  uint32_t accepted = position_;
  auto skip_white = [&] {
    while (position_ < size_ && pdf_is_white(data_[position_])) ++position_;
  };
  skip_white();
  for (;;) {
    while (position_ < size_ && pdf_is_numeric(data_[position_])) {
      while (position_ < size_ && !pdf_is_white(data_[position_])) ++position_;
      if (position_ < size_) ++position_;
      skip_white();
    }
    if (position_ >= size_) return;  // the data ended during the scan
    const uint8_t c = data_[position_];
    const bool one = c == 'm' || c == 'l' || c == 'c' || c == 'v' || c == 'y';
    const bool two = c == 'r' && position_ + 1 < size_ && data_[position_ + 1] == 'e';
    if ((one && position_ + 1 >= size_) || (two && position_ + 2 >= size_)) {  // the data ends within the operator's token
      position_ = size_;
      return;
    }
    uint32_t length = 0;
    if ((c == 'm' || c == 'l' || c == 'c' || c == 'v' || c == 'y') && position_ + 1 < size_ &&
        pdf_is_white(data_[position_ + 1])) {
      length = 1;
    } else if (c == 'r' && position_ + 2 < size_ && data_[position_ + 1] == 'e' && pdf_is_white(data_[position_ + 2])) {
      length = 2;
    }
    if (length == 0) {
      position_ = accepted;
      return;
    }
    position_ += length;
    accepted = position_;
    skip_white();
  }
}
