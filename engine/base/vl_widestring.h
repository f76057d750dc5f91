// The engine's counted UTF-16 string (char16_t units; wchar_t is 32-bit
// here), its view, and the UTF-8 and local-code-page conversions.
//
// Buffer, sharing, copy-on-write, locking and memory rules are those of
// vl_bytestring (engine/base/vl_bytestring.h) with 16-bit units.
//
// The "local code page" is the character set of the process's LC_CTYPE
// locale (nl_langinfo(CODESET)), converted through iconv; a program that
// never calls setlocale is in the "C" locale, whose set is ASCII.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"

// (pointer, length) over UTF-16 units someone else owns; never null.
struct vl_widestring_view {
  const char16_t* ptr = u"";
  int32_t length = 0;

  constexpr vl_widestring_view() = default;
  constexpr vl_widestring_view(const char16_t* p, int32_t n) : ptr(p && n > 0 ? p : u""), length(p && n > 0 ? n : 0) {}
  // A zero-terminated text (null gives the empty view); also u"" literals.
  constexpr vl_widestring_view(const char16_t* text)
      : ptr(text ? text : u""),
        length(text ? static_cast<int32_t>(std::char_traits<char16_t>::length(text)) : 0) {}
  constexpr vl_widestring_view(std::u16string_view text)
      : ptr(text.empty() ? u"" : text.data()), length(static_cast<int32_t>(text.size())) {}

  constexpr const char16_t* data() const { return ptr; }
  constexpr int32_t get_length() const { return length; }
  constexpr bool is_empty() const { return length <= 0; }
  char16_t at(int32_t index) const { return index >= 0 && index < length ? ptr[index] : u'\0'; }
  constexpr std::u16string_view to_std() const { return {ptr, static_cast<size_t>(length)}; }
};

bool operator==(vl_widestring_view a, vl_widestring_view b);

// True for the Unicode White_Space set (U+0009..000D, 0020, 0085, 00A0,
// 1680, 2000..200A, 2028, 2029, 202F, 205F, 3000), whatever the locale.
bool vl_is_unicode_space(char16_t unit);

class vl_widestring {
 public:
  // ---- construction, assignment, release (see vl_bytestring)
  vl_widestring() = default;
  vl_widestring(const vl_widestring& other);
  vl_widestring(vl_widestring&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  explicit vl_widestring(vl_widestring_view view) { assign_view(view); }
  ~vl_widestring() { release(); }

  vl_widestring& operator=(const vl_widestring& other) {
    assign(other);
    return *this;
  }
  vl_widestring& operator=(vl_widestring&& other) noexcept;
  vl_widestring& operator=(vl_widestring_view view) {
    assign_view(view);
    return *this;
  }

  // count -1: up to the terminator (null pointer: empty); count < 1: empty;
  // otherwise a buffer of exactly count units.
  static vl_widestring construct(const char16_t* units, int32_t count = -1);

  void assign(const vl_widestring& other);
  bool assign_view(vl_widestring_view view);
  bool assign_cstr(const char16_t* text);
  void release() { data_ = vl_string_data::release<vl_string_data*>(nullptr, data_); }

  // ---- accessors
  // The units, or an empty text for the empty string; zero-terminated.
  const char16_t* c_str() const { return data_ ? data_->units<char16_t>() : u""; }
  int32_t get_length() const { return data_ ? data_->length : 0; }
  bool is_empty() const { return !data_ || data_->length <= 0; }
  vl_widestring_view view() const { return vl_widestring_view(c_str(), get_length()); }
  operator vl_widestring_view() const { return view(); }
  char16_t at(int32_t index) const { return view().at(index); }
  vl_string_data* string_data() const { return data_; }
  bool is_locked() const { return data_ && data_->refs < 0; }

  // ---- buffer access (see vl_bytestring; counts are units)
  bool copy_before_write();
  bool alloc_before_write(int32_t n);
  char16_t* get_buffer(int32_t n);
  bool release_buffer(int32_t n = -1);
  char16_t* lock_buffer();

  // ---- concatenation
  bool concat(int32_t count, const char16_t* units);
  bool append(const vl_widestring& other);
  bool append_cstr(const char16_t* text);
  bool append(vl_widestring_view view) { return concat(view.length, view.ptr); }
  vl_widestring& operator+=(vl_widestring_view view) {
    (void)append(view);
    return *this;
  }

  // ---- comparison and search
  // The empty string: 0 against an empty view, else -1; a non-empty string
  // against an empty view: 1; otherwise units compared unsigned.
  int compare(vl_widestring_view view) const;
  bool equal(vl_widestring_view other) const { return view() == other; }
  // Lengths equal and every unit in 1..127 equal to the byte at its index.
  bool equals_ascii(vl_bytestring_view bytes) const;
  // First index of a zero-terminated pattern within the text up to its
  // first zero unit, or -1; an empty pattern gives 0; null or an empty
  // string gives -1.
  int32_t find(const char16_t* pattern) const;

  // ---- substrings (see vl_bytestring)
  vl_widestring mid(int32_t first, int32_t count) const;
  vl_widestring left(int32_t n) const;
  vl_widestring right(int32_t n) const;

  // ---- editing
  int32_t replace(const char16_t* pattern, const char16_t* replacement);
  // Remove the trailing / leading run of white space (vl_is_unicode_space).
  void trim_right();
  void trim_left();

  // ---- formatting: as vl_bytestring::format with a UTF-16 format; %s /
  // %ls / %lS take UTF-16 text (const char16_t*), %S / %hs / %hS narrow text
  // in the local code page; %c / %lc a UTF-16 unit, %C / %hc a narrow byte.
  bool format(const char16_t* format, ...);
  bool format_v(const char16_t* format, va_list args);

  // ---- numbers
  // Like the runtime's wide atoi: leading white space, optional sign, decimal
  // digits; out-of-range values clamp to the 32-bit limits; 0 for no digits.
  int32_t to_int() const;
  // vl_atof of the text in the local code page (0 for the empty string).
  float to_float() const;
  double to_double() const { return to_float(); }

  // ---- conversions (failure or empty input gives the empty string)
  // Local code page (NUL-terminated bytes) to UTF-16.
  static vl_widestring from_local(const char* text);
  static vl_widestring from_local_cstr(const char* text);
  static vl_widestring from_local_bytestring(const vl_bytestring& text);
  // Converts this text to the local code page.
  vl_bytestring to_local() const;
  // Each byte masked to 7 bits becomes a unit; ends at the first zero unit.
  static vl_widestring from_ascii(const char* bytes, int32_t count = -1);
  // UTF-8 to UTF-16 (supplementary code points become surrogate pairs);
  // count -1: up to the NUL. A null input or a zero first byte: empty.
  static vl_widestring from_utf8(const char* bytes, int32_t count = -1);
  // UTF-16 to UTF-8 (a surrogate pair becomes one 4-byte sequence, a lone
  // surrogate its 3-byte form). count -1: up to the terminator.
  static vl_bytestring utf8_encode(const char16_t* units, int32_t count = -1);
  vl_bytestring to_utf8() const { return utf8_encode(c_str(), get_length()); }

 private:
  vl_string_data* data_ = nullptr;
};
static_assert(sizeof(vl_widestring) == sizeof(void*));

// A new formatted wide string (empty when no memory).
vl_widestring vl_widestring_format(const char16_t* format, ...);

// Incremental UTF-8 to UTF-16 decoding, one byte at a time. Malformed input
// never stops it: stray continuation bytes and 0xFE/0xFF are ignored, a lead
// byte restarts, a cut sequence gives nothing, code points above U+10FFFF
// give U+FFFD.
class vl_utf8_decoder {
 public:
  void input(uint8_t byte);
  // The units decoded so far (empty after a memory failure).
  vl_widestring get_result() const;
  // False once an append failed for lack of memory; later input is dropped.
  bool ok() const { return !failed; }

  int32_t pending = 0;      // continuation bytes still expected, 0 to 5
  uint32_t code_point = 0;  // accumulator
  vl_binary_buf output;     // 16-bit units, host order; freed by the destructor
  bool failed = false;

 private:
  void append_unit(char16_t unit);
};

// Incremental UTF-16 to UTF-8 encoding, one unit at a time. A high surrogate
// waits for its partner; call finish() after the last unit so a trailing
// lone surrogate is written (3-byte form).
class vl_utf8_encoder {
 public:
  void input(char16_t unit);
  void finish();
  // The bytes encoded so far (finish() first); empty after a memory failure.
  vl_bytestring get_result() const;
  bool ok() const { return !failed; }

  vl_binary_buf output;  // bytes
  char16_t pending_high = 0;
  bool failed = false;

 private:
  void append_three(uint32_t unit);
  void append_byte(uint8_t byte);
};

// A growing array of wide strings sharing their buffers (the wide twin of
// vl_bytestring_array).
class vl_widestring_array {
 public:
  vl_widestring_array() = default;
  ~vl_widestring_array();
  vl_widestring_array(const vl_widestring_array&) = delete;
  vl_widestring_array& operator=(const vl_widestring_array&) = delete;

  // Appends a string sharing the given buffer; false when no memory.
  bool add(const vl_widestring& string);
  // Appends every string of other (buffers shared, a locked one copied, a
  // null one stays null); the number appended, 0 when other is empty or no
  // memory.
  int32_t append(const vl_widestring_array& other);
  int32_t get_size() const { return size_; }
  // The string at index; the empty string outside the array.
  const vl_widestring& get_at(int32_t index) const;
  const vl_widestring& operator[](int32_t index) const { return get_at(index); }
  // Releases every string, frees the storage, size and capacity 0.
  void remove_all();

 private:
  bool reserve(int32_t count);

  vl_widestring* items_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
};
