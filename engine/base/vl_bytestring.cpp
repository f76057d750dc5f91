#include "engine/base/vl_bytestring.h"

#include <cstring>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_string_format_p.h"
#include "engine/base/vl_string_ops_p.h"
#include "engine/base/vl_widestring.h"

namespace ops = vl_string_ops;

// ---- the shared buffer

template <typename T>
vl_string_data* vl_string_data::create(int32_t capacity) {
  if (capacity < 0 || capacity > max_capacity) return nullptr;
  size_t bytes = sizeof(vl_string_data) + (static_cast<size_t>(capacity) + 1) * sizeof(T);
  auto* d = static_cast<vl_string_data*>(vl_alloc(bytes));
  if (!d) return nullptr;
  d->refs = 1;
  d->length = capacity;
  d->capacity = capacity;
  d->units<T>()[capacity] = 0;
  return d;
}

template vl_string_data* vl_string_data::create<char>(int32_t);
template vl_string_data* vl_string_data::create<char16_t>(int32_t);

void vl_string_data::drop(vl_string_data* buffer) {
  if (!buffer) return;
  // A locked buffer (-1) drops to -2 and is freed with its only holder.
  if (--buffer->refs <= 0) vl_free(buffer);
}

// ---- views

vl_bytestring_view vl_bytestring_view::from_string(const vl_bytestring& string) { return string.view(); }

uint32_t vl_bytestring_view::get_id() const {
  if (length < 1) return 0;
  uint32_t id = 0;
  for (int32_t i = 0; i < 4; ++i) {
    id <<= 8;
    if (i < length) id |= static_cast<uint8_t>(ptr[i]);
  }
  return id;
}

bool operator==(vl_bytestring_view a, vl_bytestring_view b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.ptr, b.ptr, static_cast<size_t>(a.length)) == 0);
}

// ---- construction and assignment

vl_bytestring::vl_bytestring(const vl_bytestring& other) : data_(ops::copy_of<char>(other.data_)) {}

vl_bytestring& vl_bytestring::operator=(vl_bytestring&& other) noexcept {
  ops::move_assign<char>(data_, other.data_);
  return *this;
}

vl_bytestring vl_bytestring::construct(const char* text, int32_t count) {
  vl_bytestring s;
  s.data_ = ops::construct(text, count);
  return s;
}

void vl_bytestring::assign(const vl_bytestring& other) { (void)ops::assign<char>(data_, other.data_); }
bool vl_bytestring::assign_view(vl_bytestring_view view) { return ops::assign_view(data_, view.ptr, view.length); }
bool vl_bytestring::assign_cstr(const char* text) { return ops::assign_cstr(data_, text); }

// ---- buffer access

bool vl_bytestring::copy_before_write() { return ops::copy_before_write<char>(data_); }
bool vl_bytestring::alloc_before_write(int32_t n) { return ops::alloc_before_write<char>(data_, n); }
char* vl_bytestring::get_buffer(int32_t n) { return ops::get_buffer<char>(data_, n); }
bool vl_bytestring::release_buffer(int32_t n) { return ops::release_buffer<char>(data_, n); }
char* vl_bytestring::lock_buffer() { return ops::lock_buffer<char>(data_); }
bool vl_bytestring::concat(int32_t count, const char* units) { return ops::concat(data_, count, units); }

// ---- comparison and search

int vl_bytestring::compare(vl_bytestring_view view) const {
  if (!data_) return view.is_empty() ? 0 : -1;
  return ops::compare(c_str(), get_length(), view.ptr, view.length);
}

int32_t vl_bytestring::find(vl_bytestring_view view) const {
  int32_t length = get_length();
  if (view.is_empty() || length == 0 || view.length > length) return -1;
  size_t at = std::string_view(c_str(), static_cast<size_t>(length)).find(view.to_std());
  return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

// ---- substrings

vl_bytestring vl_bytestring::mid(int32_t first, int32_t count) const {
  vl_bytestring s;
  s.data_ = ops::mid<char>(data_, first, count);
  return s;
}

vl_bytestring vl_bytestring::left(int32_t n) const {
  vl_bytestring s;
  s.data_ = ops::left<char>(data_, n);
  return s;
}

vl_bytestring vl_bytestring::right(int32_t n) const {
  vl_bytestring s;
  s.data_ = ops::right<char>(data_, n);
  return s;
}

// ---- editing

int32_t vl_bytestring::remove(char byte) {
  if (is_empty() || !copy_before_write()) return 0;
  char* text = data_->units<char>();
  int32_t length = data_->length;
  int32_t kept = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != byte) text[kept++] = text[i];
  }
  ops::set_length<char>(data_, kept);
  return length - kept;
}

int32_t vl_bytestring::insert(int32_t index, char byte) {
  int32_t length = get_length();
  if (index < 0) index = 0;
  if (index > length) index = length;
  if (!copy_before_write()) return length;
  if (!data_ || data_->capacity < length + 1) {
    if (length >= vl_string_data::max_capacity) return length;
    vl_string_data* fresh = vl_string_data::create<char>(length + 1);
    if (!fresh) return length;
    if (length > 0) std::memcpy(fresh->units<char>(), c_str(), static_cast<size_t>(length));
    vl_string_data::drop(data_);
    data_ = fresh;
  }
  char* text = data_->units<char>();
  std::memmove(text + index + 1, text + index, static_cast<size_t>(length - index));
  text[index] = byte;
  ops::set_length<char>(data_, length + 1);
  return length + 1;
}

int32_t vl_bytestring::replace(const char* pattern, const char* replacement) {
  return ops::replace<char>(data_, pattern, replacement);
}

// ---- formatting

bool vl_bytestring::format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = format_v(format, args);
  va_end(args);
  return ok;
}

bool vl_bytestring::format_v(const char* format, va_list args) {
  // Printed into a fresh buffer, so an argument pointing into this string's
  // own text stays valid while it is read.
  vl_string_data* fresh = vl_format_bytes(format, args);
  if (!fresh) return false;
  vl_string_data::drop(data_);
  data_ = fresh;
  return true;
}

// ---- conversions to the local code page

vl_bytestring vl_bytestring::from_unicode(const char16_t* units, int32_t count) {
  vl_bytestring s;
  if (!units) return s;
  if (count == -1) count = ops::unit_length(units);
  if (count < 1) return s;
  s.data_ = vl_utf16_to_local(units, static_cast<size_t>(count));
  return s;
}

vl_bytestring vl_bytestring::from_widestring(const vl_widestring& string) {
  return from_unicode(string.c_str(), string.get_length());
}

vl_bytestring vl_bytestring::from_widestring_cstr(const vl_widestring& string) {
  return from_unicode(string.c_str(), -1);
}

// ---- the array

vl_bytestring_array::~vl_bytestring_array() {
  remove_all();
  if (items_) vl_free(items_);
}

bool vl_bytestring_array::add(const vl_bytestring& string) {
  if (size_ == capacity_) {
    if (capacity_ >= 0x10000000) return false;
    int32_t grown = capacity_ < 4 ? 4 : capacity_ + capacity_ / 2;
    // A string is one pointer, so moving the block moves the strings.
    void* block = vl_realloc(items_, static_cast<size_t>(grown) * sizeof(vl_bytestring));
    if (!block) return false;
    items_ = static_cast<vl_bytestring*>(block);
    capacity_ = grown;
  }
  ::new (items_ + size_) vl_bytestring(string);
  ++size_;
  return true;
}

const vl_bytestring& vl_bytestring_array::get_at(int32_t index) const {
  static const vl_bytestring empty;
  return index >= 0 && index < size_ ? items_[index] : empty;
}

void vl_bytestring_array::remove_all() {
  for (int32_t i = 0; i < size_; ++i) items_[i].~vl_bytestring();
  if (items_) vl_free(items_);
  items_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}
