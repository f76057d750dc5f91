/*
 * Implements the UTF-16 string as a thin layer over a reference-counted buffer: most members pass
 * data_ to the shared buffer operations, which decide between sharing, copying and editing in
 * place. Code that edits units itself first calls copy_before_write, so other holders of the
 * buffer do not see the change. Conversions go through the local code page or through the UTF-8
 * decoder and encoder, which take one unit at a time, collect bytes in output and remember a
 * failed append until get_result. The string array at the end keeps its elements in one raw block
 * and constructs and destroys them by hand.
 */
#include "engine/base/vl_widestring.h"

#include <cstring>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_string_format_p.h"
#include "engine/base/vl_string_ops_p.h"

namespace ops = vl_string_ops;

// The length test comes first, so an empty view may have a null pointer without it reaching
// memcmp.
bool operator==(vl_widestring_view a, vl_widestring_view b) {
  return a.length == b.length &&
         (a.length == 0 || std::memcmp(a.ptr, b.ptr, static_cast<size_t>(a.length) * sizeof(char16_t)) == 0);
}

// The early exit below 0x85 spares ordinary ASCII letters the long list of tests.
bool vl_is_unicode_space(char16_t u) {
  if (u == 0x20 || (u >= 0x09 && u <= 0x0D)) return true;
  if (u < 0x85) return false;
  return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
         u == 0x202F || u == 0x205F || u == 0x3000;
}

// ---- construction and assignment

vl_widestring::vl_widestring(const vl_widestring& other) : data_(ops::copy_of<char16_t>(other.data_)) {}

vl_widestring& vl_widestring::operator=(vl_widestring&& other) noexcept {
  ops::move_assign<char16_t>(data_, other.data_);
  return *this;
}

vl_widestring vl_widestring::construct(const char16_t* units, int32_t count) {
  vl_widestring s;
  s.data_ = ops::construct(units, count);
  return s;
}

void vl_widestring::assign(const vl_widestring& other) { (void)ops::assign<char16_t>(data_, other.data_); }
bool vl_widestring::assign_view(vl_widestring_view view) { return ops::assign_view(data_, view.ptr, view.length); }
bool vl_widestring::assign_cstr(const char16_t* text) { return ops::assign_cstr(data_, text); }

// ---- buffer access

bool vl_widestring::copy_before_write() { return ops::copy_before_write<char16_t>(data_); }
bool vl_widestring::alloc_before_write(int32_t n) { return ops::alloc_before_write<char16_t>(data_, n); }
char16_t* vl_widestring::get_buffer(int32_t n) { return ops::get_buffer<char16_t>(data_, n); }
bool vl_widestring::release_buffer(int32_t n) { return ops::release_buffer<char16_t>(data_, n); }
char16_t* vl_widestring::lock_buffer() { return ops::lock_buffer<char16_t>(data_); }

bool vl_widestring::concat(int32_t count, const char16_t* units) { return ops::concat(data_, count, units); }

// The extra reference raises a shared count to at least 2, so appending a string to itself makes
// concat build a new buffer instead of writing into the text it is reading.
bool vl_widestring::append(const vl_widestring& other) {
  if (other.is_empty()) return true;
  // Appending a string to itself: hold a reference so the text outlives a reallocation.
  vl_widestring keep(other);
  return concat(keep.get_length(), keep.c_str());
}

bool vl_widestring::append_cstr(const char16_t* text) {
  if (!text) return true;
  return concat(ops::unit_length(text), text);
}

// ---- comparison and search

int vl_widestring::compare(vl_widestring_view view) const {
  // An empty string equals an empty view and sorts before anything else, whether or not it has a
  // buffer.
  if (is_empty()) return view.is_empty() ? 0 : -1;
  if (view.is_empty()) return 1;
  return ops::compare(c_str(), get_length(), view.ptr, view.length);
}

// Matches only units from 1 to 127. A unit of 0xE9 does not equal a byte 0xE9, because that byte's
// meaning depends on the code page; an embedded zero also makes the result false.
bool vl_widestring::equals_ascii(vl_bytestring_view bytes) const {
  int32_t length = get_length();
  if (length != bytes.length) return false;
  const char16_t* text = c_str();
  for (int32_t i = 0; i < length; ++i) {
    char16_t u = text[i];
    if (u < 1 || u > 127 || u != static_cast<uint8_t>(bytes.ptr[i])) return false;
  }
  return true;
}

// Returns a unit index or -1 and searches only up to the first zero unit. An empty pattern is
// found at 0, except in an empty string, where the result is -1.
int32_t vl_widestring::find(const char16_t* pattern) const {
  if (!pattern || is_empty()) return -1;
  if (!*pattern) return 0;
  std::u16string_view text(c_str(), static_cast<size_t>(ops::unit_length_bounded(c_str(), get_length())));
  size_t at = text.find(std::u16string_view(pattern));
  return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

// ---- substrings

vl_widestring vl_widestring::mid(int32_t first, int32_t count) const {
  vl_widestring s;
  s.data_ = ops::mid<char16_t>(data_, first, count);
  return s;
}

vl_widestring vl_widestring::left(int32_t n) const {
  vl_widestring s;
  s.data_ = ops::left<char16_t>(data_, n);
  return s;
}

vl_widestring vl_widestring::right(int32_t n) const {
  vl_widestring s;
  s.data_ = ops::right<char16_t>(data_, n);
  return s;
}

// ---- editing

int32_t vl_widestring::replace(const char16_t* pattern, const char16_t* replacement) {
  return ops::replace<char16_t>(data_, pattern, replacement);
}

void vl_widestring::trim_right() {
  if (is_empty()) return;
  const char16_t* text = c_str();
  int32_t length = get_length();
  // Only the text before the first zero unit is looked at.
  int32_t end = ops::unit_length_bounded(text, length);
  int32_t cut = end;
  while (cut > 0 && vl_is_unicode_space(text[cut - 1])) --cut;
  // Without trailing space nothing changes, and text behind an embedded zero stays. Otherwise
  // everything from cut on goes: "ab", two spaces, a zero and "cd" become "ab" with length 2.
  if (cut == end) return;
  if (!copy_before_write()) return;
  ops::set_length<char16_t>(data_, cut);
}

// Unlike trim_right, this keeps units behind an embedded zero, since everything after the skipped
// space is moved.
void vl_widestring::trim_left() {
  if (is_empty()) return;
  const char16_t* text = c_str();
  int32_t length = get_length();
  int32_t skip = 0;
  while (skip < length && text[skip] != 0 && vl_is_unicode_space(text[skip])) ++skip;
  if (skip == 0) return;
  if (!copy_before_write()) return;
  // Fetched again because copy_before_write may have replaced the buffer that text points to.
  char16_t* units = data_->units<char16_t>();
  // The extra unit moves the terminator along with the text.
  std::memmove(units, units + skip, (static_cast<size_t>(length - skip) + 1) * sizeof(char16_t));
  data_->length = length - skip;
}

// ---- formatting

bool vl_widestring::format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = format_v(format, args);
  va_end(args);
  return ok;
}

// The old buffer is dropped only after formatting, so arguments may point into this string's own
// text, and a failure leaves the string as it was.
bool vl_widestring::format_v(const char16_t* format, va_list args) {
  vl_string_data* fresh = vl_format_wide(format, args);
  if (!fresh) return false;
  vl_string_data::drop(data_);
  data_ = fresh;
  return true;
}

// A formatting failure gives an empty string, which the caller cannot tell from an empty result.
vl_widestring vl_widestring_format(const char16_t* format, ...) {
  vl_widestring s;
  va_list args;
  va_start(args, format);
  (void)s.format_v(format, args);
  va_end(args);
  return s;
}

// ---- numbers

int32_t vl_widestring::to_int() const {
  // Reads optional space, one optional sign, then digits up to the first other unit: " -12abc"
  // gives -12, and text without digits gives 0.
  const char16_t* p = c_str();
  while (vl_is_unicode_space(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') {
    negative = *p == u'-';
    ++p;
  }
  // Accumulated as a magnitude that saturates just past the 32-bit range.
  uint64_t magnitude = 0;
  while (*p >= u'0' && *p <= u'9') {
    // Once past 0x80000000 the value stops growing, so it stays far below the 64-bit limit however
    // many digits follow. "9999999999" reaches 9999999999 with its last digit and is returned as
    // INT32_MAX.
    if (magnitude <= 0x80000000u) magnitude = magnitude * 10 + static_cast<uint32_t>(*p - u'0');
    ++p;
  }
  // A magnitude of exactly 0x80000000 is handled here too, because it does not fit in a positive
  // int32_t that could then be negated.
  if (negative) return magnitude >= 0x80000000u ? INT32_MIN : -static_cast<int32_t>(magnitude);
  return magnitude > 0x7fffffffu ? INT32_MAX : static_cast<int32_t>(magnitude);
}

float vl_widestring::to_float() const {
  if (is_empty()) return 0.0f;
  return vl_atof(to_local().view());
}

// ---- local code page

vl_widestring vl_widestring::from_local(const char* text) {
  vl_widestring s;
  if (!text) return s;
  s.data_ = vl_local_to_utf16(text, std::strlen(text));
  return s;
}

vl_widestring vl_widestring::from_local_cstr(const char* text) { return from_local(text); }

vl_widestring vl_widestring::from_local_bytestring(const vl_bytestring& text) {
  vl_widestring s;
  if (text.is_empty()) return s;
  s.data_ = vl_local_to_utf16(text.c_str(), static_cast<size_t>(text.get_length()));
  return s;
}

vl_bytestring vl_widestring::to_local() const { return vl_bytestring::from_unicode(c_str(), get_length()); }

// Keeps the low 7 bits of each byte, so 0xC1 becomes 'A'. Since 0x80 turns into zero under the
// mask, it ends the text just as a real zero byte does. The units are counted first so that the
// buffer is requested at the final size.
vl_widestring vl_widestring::from_ascii(const char* bytes, int32_t count) {
  vl_widestring s;
  if (!bytes) return s;
  if (count == -1) count = ops::unit_length(bytes);
  int32_t n = 0;
  while (n < count && (bytes[n] & 0x7f) != 0) ++n;  // the result ends at its first zero unit
  if (n < 1) return s;
  s.data_ = vl_string_data::create<char16_t>(n);
  if (!s.data_) return s;
  char16_t* out = s.data_->units<char16_t>();
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(bytes[i] & 0x7f);
  return s;
}

// ---- UTF-8

void vl_utf8_decoder::append_unit(char16_t unit) {
  // A failure is final: later units are ignored, so the output never has a gap in the middle.
  if (failed) return;
  // Writes straight into reserved room; append_bytes is needed only when that runs out.
  if (output.data && output.capacity - output.size >= sizeof(unit)) {
    std::memcpy(output.data + output.size, &unit, sizeof(unit));
    output.size += sizeof(unit);
    return;
  }
  if (!output.append_bytes(&unit, sizeof(unit))) failed = true;
}

// Keeps its state between bytes: pending is the number of continuation bytes still due, code_point
// the bits so far. E2 82 AC sets 0x2000 with two pending, then adds 0x80 and 0x2C to give 0x20AC.
// An ASCII or new lead byte discards an unfinished sequence without output.
void vl_utf8_decoder::input(uint8_t b) {
  if (b < 0x80) {
    pending = 0;
    append_unit(b);
    return;
  }
  if (b < 0xC0) {
    // A continuation byte with no sequence open is skipped.
    if (pending == 0) return;
    --pending;
    code_point |= static_cast<uint32_t>(b & 0x3F) << (6 * pending);
    if (pending != 0) return;
    // Surrogate values pass through unchanged here, so the 3-byte form the encoder writes for a
    // lone surrogate decodes back to the same unit.
    if (code_point < 0x10000) {
      append_unit(static_cast<char16_t>(code_point));
    } else if (code_point <= 0x10FFFF) {
      // Supplementary planes become a surrogate pair, so nothing is cut away.
      uint32_t v = code_point - 0x10000;
      // For 0x1F600, v is 0xF600, which gives the pair 0xD83D and 0xDE00.
      append_unit(static_cast<char16_t>(0xD800 + (v >> 10)));
      append_unit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      append_unit(u'\uFFFD');
    }
    return;
  }
  if (b < 0xE0) {
    pending = 1;
    code_point = static_cast<uint32_t>(b & 0x1F) << 6;
  } else if (b < 0xF0) {
    pending = 2;
    code_point = static_cast<uint32_t>(b & 0x0F) << 12;
  } else if (b < 0xF8) {
    pending = 3;
    code_point = static_cast<uint32_t>(b & 0x07) << 18;
  } else if (b < 0xFC) {
    // Five- and six-byte forms are read to their end, so a value beyond 0x10FFFF yields one
    // replacement character instead of one for each byte.
    pending = 4;
    code_point = static_cast<uint32_t>(b & 0x03) << 24;
  } else if (b < 0xFE) {
    pending = 5;
    code_point = static_cast<uint32_t>(b & 0x01) << 30;
  }
  // 0xFE and 0xFF leave the state as it is.
}

// After a failed append the result is empty rather than cut short. A sequence still unfinished at
// the end of the input adds nothing.
vl_widestring vl_utf8_decoder::get_result() const {
  if (failed || output.size < 2) return vl_widestring();
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(output.data), static_cast<int32_t>(output.size / 2));
}

void vl_utf8_encoder::append_byte(uint8_t byte) {
  if (failed) return;
  if (output.data && output.capacity > output.size) {
    output.data[output.size++] = byte;
    return;
  }
  if (!output.append_byte(byte)) failed = true;
}

// Expects a value below 0x10000, so that the top part fits in four bits. 0x20AC becomes E2 82 AC.
void vl_utf8_encoder::append_three(uint32_t u) {
  append_byte(static_cast<uint8_t>(0xE0 | (u / 4096)));
  append_byte(static_cast<uint8_t>(0x80 | ((u % 4096) / 64)));
  append_byte(static_cast<uint8_t>(0x80 | (u % 64)));
}

// A high surrogate is held back until the next unit shows whether it forms a pair. 0xD83D followed
// by 0xDE00 gives 0x1F600, written as F0 9F 98 80. If no low surrogate follows, the held unit is
// written alone and the current unit is then handled as usual, possibly becoming the new held one.
void vl_utf8_encoder::input(char16_t unit) {
  uint32_t u = unit;
  if (pending_high) {
    uint32_t high = pending_high;
    pending_high = 0;
    if (u >= 0xDC00 && u <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00);
      append_byte(static_cast<uint8_t>(0xF0 | (cp >> 18)));
      append_byte(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
      append_byte(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
      append_byte(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
      return;
    }
    append_three(high);  // a lone high surrogate keeps its 3-byte form
  }
  if (u < 0x80) {
    append_byte(static_cast<uint8_t>(u));
  } else if (u < 0x800) {
    append_byte(static_cast<uint8_t>(0xC0 | (u / 64)));
    append_byte(static_cast<uint8_t>(0x80 | (u % 64)));
  } else if (u >= 0xD800 && u <= 0xDBFF) {
    pending_high = unit;
  } else {
    append_three(u);
  }
}

// Must run after the last unit and before get_result; otherwise a high surrogate at the very end
// would be missing. A second call does nothing.
void vl_utf8_encoder::finish() {
  if (!pending_high) return;
  uint32_t high = pending_high;
  pending_high = 0;
  append_three(high);
}

vl_bytestring vl_utf8_encoder::get_result() const {
  if (failed || output.size < 1) return vl_bytestring();
  return vl_bytestring::construct(reinterpret_cast<const char*>(output.data), static_cast<int32_t>(output.size));
}

vl_widestring vl_widestring::from_utf8(const char* bytes, int32_t count) {
  // With count 0 the first byte is not read, so the pointer need not refer to any text.
  if (!bytes || (count != 0 && bytes[0] == 0)) return vl_widestring();
  if (count == -1) count = ops::unit_length(bytes);
  // The upper limit keeps count * 2 below 2^31, so the reservation size cannot overflow. Negative
  // counts other than -1 give an empty string.
  if (count < 1 || count > 0x3fffffff) return vl_widestring();
  vl_utf8_decoder decoder;
  // Room for the worst case up front (one unit per byte); growth still covers a refusal.
  (void)decoder.output.expand_by(static_cast<uint32_t>(count) * 2u);
  for (int32_t i = 0; i < count; ++i) decoder.input(static_cast<uint8_t>(bytes[i]));
  return decoder.get_result();
}

vl_bytestring vl_widestring::utf8_encode(const char16_t* units, int32_t count) {
  if (!units || (count != 0 && units[0] == 0)) return vl_bytestring();
  if (count == -1) count = ops::unit_length(units);
  if (count < 1) return vl_bytestring();
  vl_utf8_encoder encoder;
  // Three bytes per unit is the most the encoder writes, as a surrogate pair takes four for two
  // units. Above this limit the product could overflow, so the output simply grows as it is
  // filled.
  if (count <= 0x20000000) (void)encoder.output.expand_by(static_cast<uint32_t>(count) * 3u);
  for (int32_t i = 0; i < count; ++i) encoder.input(units[i]);
  encoder.finish();
  return encoder.get_result();
}

// ---- the array

vl_widestring_array::~vl_widestring_array() { remove_all(); }

// Grows by half at a time to keep repeated adds cheap: capacities run 4, 6, 9, 13. A larger
// request is met exactly.
bool vl_widestring_array::reserve(int32_t count) {
  if (count <= capacity_) return true;
  if (count >= 0x10000000) return false;
  int32_t grown = capacity_ < 4 ? 4 : capacity_ + capacity_ / 2;
  if (grown < count) grown = count;
  // A string is one pointer, so moving the block moves the strings.
  void* block = vl_realloc(items_, static_cast<size_t>(grown) * sizeof(vl_widestring));
  // items_ is replaced only on success, so a failed call leaves the array's fields unchanged.
  if (!block) return false;
  items_ = static_cast<vl_widestring*>(block);
  capacity_ = grown;
  return true;
}

bool vl_widestring_array::add(const vl_widestring& string) {
  if (!reserve(size_ + 1)) return false;
  ::new (items_ + size_) vl_widestring(string);
  ++size_;
  return true;
}

// Returns the number of strings added. 0 can mean an empty source, the array itself as source, or
// no memory; in each case nothing is added.
int32_t vl_widestring_array::append(const vl_widestring_array& other) {
  const int32_t count = other.size_;
  if (count == 0 || &other == this || !reserve(size_ + count)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    // Memory past size_ is raw, so an empty string must be constructed there before assign can
    // work on it.
    vl_widestring* slot = ::new (items_ + size_ + i) vl_widestring();
    if (other.items_[i].string_data()) slot->assign(other.items_[i]);
  }
  size_ += count;
  return count;
}

// An index out of range gives a shared empty string instead of failing. A reference to an element
// is valid only until the array grows or is cleared.
const vl_widestring& vl_widestring_array::get_at(int32_t index) const {
  static const vl_widestring empty;
  return index >= 0 && index < size_ ? items_[index] : empty;
}

// Freeing the block runs no destructors, so each string gives up its buffer first. Resetting the
// fields lets the array be filled again and makes a second call harmless.
void vl_widestring_array::remove_all() {
  for (int32_t i = 0; i < size_; ++i) items_[i].~vl_widestring();
  if (items_) vl_free(items_);
  items_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}
