// The engine's counted byte string and its non-owning view.
//
// A vl_bytestring is one pointer to a shared, reference-counted buffer
// (vl_string_data) with copy-on-write; the null pointer is the empty string
// and costs no allocation. Copying or assigning a string costs one count
// increment. Counts are plain integers: a string and every string sharing its
// buffer belong to one thread at a time; copy before handing text to another
// thread.
//
// A buffer whose count is negative is "locked": its single holder writes
// through the pointer from get_buffer and the buffer is never shared again
// (copies take the text into a new buffer). Lock with lock_buffer(); there is
// no unlock.
//
// Every block comes from the engine memory manager. Operations that need
// memory and cannot get it leave the string valid (unchanged, or empty where
// noted) and report false / null where they return something; nothing is
// ever written through a null block.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

class vl_bytestring;
class vl_widestring;

// The shared buffer: a 12-byte header followed by capacity + 1 units, the
// unit at index length always zero. Units are bytes (vl_bytestring) or
// char16_t (vl_widestring).
struct vl_string_data {
  int32_t refs;      // >= 1: holders; < 0 (only -1 is set): locked
  int32_t length;    // units of text
  int32_t capacity;  // units the block holds, without the terminator

  // Largest capacity a buffer may have (the block size stays well in range).
  static constexpr int32_t max_capacity = 0x7ffffff0;

  template <typename T>
  T* units() noexcept {
    return reinterpret_cast<T*>(this + 1);
  }
  template <typename T>
  const T* units() const noexcept {
    return reinterpret_cast<const T*>(this + 1);
  }

  // A new buffer with refs 1, length = capacity and the terminator at
  // capacity; its text is undefined. Null when capacity is out of range or
  // the memory manager refuses.
  template <typename T>
  static vl_string_data* create(int32_t capacity);

  // Drops one reference of a bare buffer (freed at 0 or below; null is
  // accepted) and returns value unchanged.
  template <typename V>
  static V release(V value, vl_string_data* buffer) {
    drop(buffer);
    return value;
  }
  static void drop(vl_string_data* buffer);
};
static_assert(sizeof(vl_string_data) == 12);

// (pointer, length) over bytes that someone else owns; no terminator needed.
// An empty view always points at an empty text, never at null.
struct vl_bytestring_view {
  const char* ptr = "";
  int32_t length = 0;

  constexpr vl_bytestring_view() = default;
  constexpr vl_bytestring_view(const char* p, int32_t n) : ptr(p && n > 0 ? p : ""), length(p && n > 0 ? n : 0) {}
  vl_bytestring_view(const uint8_t* p, int32_t n) : vl_bytestring_view(reinterpret_cast<const char*>(p), n) {}
  // A NUL-terminated text (null gives the empty view); also string literals.
  constexpr vl_bytestring_view(const char* text)
      : ptr(text ? text : ""), length(text ? static_cast<int32_t>(std::char_traits<char>::length(text)) : 0) {}
  constexpr vl_bytestring_view(std::string_view text)
      : ptr(text.empty() ? "" : text.data()), length(static_cast<int32_t>(text.size())) {}
  // The view of a counted string (empty for the empty string).
  static vl_bytestring_view from_string(const vl_bytestring& string);

  constexpr const char* data() const { return ptr; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(ptr); }
  constexpr int32_t get_length() const { return length; }
  constexpr bool is_empty() const { return length <= 0; }
  // Byte at index, 0 outside the view.
  uint8_t at(int32_t index) const {
    return index >= 0 && index < length ? static_cast<uint8_t>(ptr[index]) : 0;
  }
  // A 32-bit key of the first four bytes, first byte most significant,
  // missing bytes zero; 0 for the empty view. Callers switch on such keys.
  uint32_t get_id() const;
  constexpr std::string_view to_std() const { return {ptr, static_cast<size_t>(length)}; }
};

// Same length and same bytes; empty views are all equal.
bool operator==(vl_bytestring_view a, vl_bytestring_view b);

// format_integer flags.
inline constexpr uint32_t vl_format_signed = 1;
inline constexpr uint32_t vl_format_hex = 2;
inline constexpr uint32_t vl_format_upper = 4;

class vl_bytestring {
 public:
  // ---- construction, assignment, release
  vl_bytestring() = default;
  // Shares the source's buffer; a locked source is copied into a private one.
  vl_bytestring(const vl_bytestring& other);
  vl_bytestring(vl_bytestring&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  // A copy of the bytes (empty view: the empty string).
  explicit vl_bytestring(vl_bytestring_view view) { assign_view(view); }
  // Releases the buffer reference (freed when the count drops to 0 or below).
  ~vl_bytestring() { release(); }

  vl_bytestring& operator=(const vl_bytestring& other) {
    assign(other);
    return *this;
  }
  vl_bytestring& operator=(vl_bytestring&& other) noexcept;
  vl_bytestring& operator=(vl_bytestring_view view) {
    assign_view(view);
    return *this;
  }

  // count -1: up to the NUL (null pointer: empty); count < 1: empty;
  // otherwise a buffer of exactly count bytes.
  static vl_bytestring construct(const char* text, int32_t count = -1);

  // Same buffer: nothing. Either side locked: the text is copied (an empty
  // source leaves the target empty). Otherwise the target shares the source.
  void assign(const vl_bytestring& other);
  // Non-empty: a copy of the bytes (reusing a private buffer that is large
  // enough); empty view: the string becomes null.
  bool assign_view(vl_bytestring_view view);
  // Null: the string becomes null; otherwise a copy (an empty text gives a
  // buffer of length 0).
  bool assign_cstr(const char* text);
  // Drops the buffer reference; the string is left null.
  void release() { data_ = vl_string_data::release<vl_string_data*>(nullptr, data_); }

  // ---- accessors
  const char* c_str() const { return data_ ? data_->units<char>() : ""; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(c_str()); }
  int32_t get_length() const { return data_ ? data_->length : 0; }
  bool is_empty() const { return !data_ || data_->length == 0; }
  vl_bytestring_view view() const { return vl_bytestring_view(c_str(), get_length()); }
  operator vl_bytestring_view() const { return view(); }
  // Byte at index, 0 outside the text.
  uint8_t at(int32_t index) const { return view().at(index); }
  // The buffer itself (null for the null string); for callers that inspect
  // the sharing state.
  vl_string_data* string_data() const { return data_; }
  bool is_locked() const { return data_ && data_->refs < 0; }

  // ---- buffer access
  // Shared buffer: replaced by a private copy of capacity = length.
  bool copy_before_write();
  // Makes a private buffer with room for n bytes: an unshared one large
  // enough is kept as it is (length untouched); otherwise a new buffer of
  // capacity and length n (text undefined). False (string unchanged) when
  // no memory; n <= 0 with no buffer gives a buffer of length 0.
  bool alloc_before_write(int32_t n);
  // A writable pointer with room for at least n bytes, the text kept: a new
  // buffer of capacity max(n, length) (its length field = capacity) when there
  // is none, it is shared or too small. Null (string unchanged) when no memory.
  char* get_buffer(int32_t n);
  // Sets the length to n (-1: up to the first zero byte; cut to the
  // capacity) after copy_before_write; without a buffer makes one of
  // length n, zero-filled.
  bool release_buffer(int32_t n = -1);
  // get_buffer(length), then refs = -1: the buffer is never shared again.
  char* lock_buffer();

  // ---- concatenation
  // Appends count bytes (nothing for count <= 0 or null): in place when a
  // private or locked buffer has room, otherwise into a buffer of exactly
  // the new length. False (unchanged) when no memory.
  bool concat(int32_t count, const char* units);
  bool append(vl_bytestring_view view) { return concat(view.length, view.ptr); }
  vl_bytestring& operator+=(vl_bytestring_view view) {
    (void)append(view);
    return *this;
  }

  // ---- comparison and search
  // -1, 0 or 1: bytes compared unsigned, a shorter prefix first; the empty
  // string: 0 against an empty view, else -1.
  int compare(vl_bytestring_view view) const;
  // Same length and bytes; a buffer of length 0 equals the null string.
  bool equal(vl_bytestring_view other) const { return view() == other; }
  // First index of the view's bytes, or -1 (also for an empty view, a longer
  // view or an empty string).
  int32_t find(vl_bytestring_view view) const;

  // ---- substrings (first and count clamped into the text); a copy that
  // cannot get memory gives the empty string, as does copying a locked
  // string then.
  // first <= 0 and count = length share the whole buffer (copied when locked).
  vl_bytestring mid(int32_t first, int32_t count) const;
  vl_bytestring left(int32_t n) const;   // n >= length shares the buffer
  vl_bytestring right(int32_t n) const;  // n >= length shares the buffer

  // ---- editing (a shared buffer is detached first)
  // Removes every occurrence; returns how many were removed.
  int32_t remove(char byte);
  // Index clamped to 0..length; returns the new length (the old one when no memory).
  int32_t insert(int32_t index, char byte);
  // Replaces every occurrence of pattern (NUL-terminated, not empty) with
  // replacement (null = empty); text inserted is never matched again. The
  // text is searched as NUL-separated segments. Returns the count replaced
  // (0 and unchanged when no memory).
  int32_t replace(const char* pattern, const char* replacement);

  // ---- formatting
  // printf-style formatting that replaces the text; the result always has a
  // buffer (possibly of length 0). Conversions: %s / %hs / %hS narrow text,
  // %S / %ls / %lS UTF-16 text (const char16_t*, converted to the local code
  // page); %c narrow, %C / %lc a UTF-16 unit; "I64" and "ll" mark 64-bit
  // integers, "I" / "z" size_t, "l" long; a null text prints "(null)".
  // %n writes nothing (its pointer is consumed). False (unchanged) when no memory.
  bool format(const char* format, ...);
  bool format_v(const char* format, va_list args);

  // Text of an integer: no prefix, no padding; "0" for 0 whatever the flags.
  static vl_bytestring format_integer(int32_t value, uint32_t flags);
  // Decimal text without exponent: about six significant digits, at most
  // six decimals, no trailing zeros; "0" for zero and NaN; magnitudes of 2^31
  // and more give their exact integer digits; infinities give the digits of
  // the largest finite float.
  static vl_bytestring format_float(float value);

  // ---- conversions from UTF-16 to the local code page (the locale's
  // character set); failure or empty input gives the empty string.
  static vl_bytestring from_unicode(const char16_t* units, int32_t count = -1);
  static vl_bytestring from_widestring(const vl_widestring& string);
  static vl_bytestring from_widestring_cstr(const vl_widestring& string);  // up to the first zero unit

 private:
  vl_string_data* data_ = nullptr;
};
static_assert(sizeof(vl_bytestring) == sizeof(void*));

// A growable array of byte strings, storage from the engine memory manager.
class vl_bytestring_array {
 public:
  vl_bytestring_array() = default;
  ~vl_bytestring_array();
  vl_bytestring_array(const vl_bytestring_array&) = delete;
  vl_bytestring_array& operator=(const vl_bytestring_array&) = delete;

  // Appends a string sharing the given buffer; false when no memory.
  bool add(const vl_bytestring& string);
  int32_t get_size() const { return size_; }
  // The string at index; the empty string outside the array.
  const vl_bytestring& get_at(int32_t index) const;
  const vl_bytestring& operator[](int32_t index) const { return get_at(index); }
  // Releases every string, frees the storage, size and capacity 0.
  void remove_all();

 private:
  vl_bytestring* items_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
};

// Decimal number text, single precision: optional sign, digits, optional
// "." and up to 11 fraction digits (more are ignored). Stops at the first
// other byte; no exponent. The empty view gives 0.
float vl_atof(vl_bytestring_view view);

// A view containing "." anywhere is a float (vl_atof); otherwise an
// integer: optional sign, decimal digits up to the first non-digit, stopping
// once the accumulated value turns negative; overflow wraps (defined). The
// value not chosen is set to 0.
void vl_parse_number(vl_bytestring_view view, bool& is_integer, int32_t& integer_value, float& float_value);

// Signed 64-bit value of the leading decimal digits after an optional "-";
// no digits or a null text give 0; overflow wraps, undetected.
int64_t vl_atoi64(const char* text);
