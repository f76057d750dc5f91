#include "engine/base/vl_local_codepage_p.h"

#include <iconv.h>
#include <langinfo.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

const char* utf16_charset() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

const char* local_charset() {
  const char* name = nl_langinfo(CODESET);
  return name && *name ? name : "ANSI_X3.4-1968";
}

// Every locale character set glibc offers is a superset of ASCII, so ASCII
// text converts unit for unit without asking the converter.
template <typename In>
bool is_ascii(const In* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<uint32_t>(static_cast<std::make_unsigned_t<In>>(text[i])) >= 0x80) return false;
  }
  return true;
}

template <typename Out, typename In>
vl_string_data* copy_ascii(const In* text, size_t count) {
  vl_string_data* d = vl_string_data::create<Out>(static_cast<int32_t>(count));
  if (!d) return nullptr;
  Out* out = d->units<Out>();
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<Out>(text[i]);
  return d;
}

class converter {
 public:
  converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~converter() {
    if (valid()) iconv_close(cd_);
  }
  converter(const converter&) = delete;
  converter& operator=(const converter&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

class scratch {
 public:
  ~scratch() { vl_free(block_); }
  bool grow(size_t at_least) {
    size_t size = capacity_ ? capacity_ * 2 : 64;
    while (size < at_least) size *= 2;
    void* block = vl_realloc(block_, size);
    if (!block) return false;
    block_ = static_cast<char*>(block);
    capacity_ = size;
    return true;
  }
  char* data() const { return block_; }
  size_t capacity() const { return capacity_; }

 private:
  char* block_ = nullptr;
  size_t capacity_ = 0;
};

template <typename Out>
vl_string_data* convert(const char* to, const char* from, const void* input, size_t input_bytes) {
  converter cd(to, from);
  if (!cd.valid()) return nullptr;
  scratch out;
  if (!out.grow(input_bytes * 2 + 16)) return nullptr;
  // iconv's historic prototype takes a non-const input pointer; it never writes through it.
  char* in = const_cast<char*>(static_cast<const char*>(input));
  size_t in_left = input_bytes;
  size_t produced = 0;
  bool flushing = false;
  for (;;) {
    char* out_ptr = out.data() + produced;
    size_t out_left = out.capacity() - produced;
    size_t rc = flushing ? iconv(cd.get(), nullptr, nullptr, &out_ptr, &out_left)
                         : iconv(cd.get(), &in, &in_left, &out_ptr, &out_left);
    produced = static_cast<size_t>(out_ptr - out.data());
    if (rc == static_cast<size_t>(-1)) {
      if (errno != E2BIG || !out.grow(out.capacity() + 16)) return nullptr;
      continue;
    }
    if (flushing) break;
    flushing = true;  // stateful sets may owe a final shift sequence
  }
  size_t units = produced / sizeof(Out);
  if (units == 0 || units > static_cast<size_t>(vl_string_data::max_capacity)) return nullptr;
  vl_string_data* d = vl_string_data::create<Out>(static_cast<int32_t>(units));
  if (!d) return nullptr;
  std::memcpy(d->units<Out>(), out.data(), units * sizeof(Out));
  return d;
}

}  // namespace

vl_string_data* vl_local_to_utf16(const char* bytes, size_t count) {
  if (!bytes || count == 0 || count > static_cast<size_t>(vl_string_data::max_capacity)) return nullptr;
  if (is_ascii(bytes, count)) return copy_ascii<char16_t>(bytes, count);
  return convert<char16_t>(utf16_charset(), local_charset(), bytes, count);
}

vl_string_data* vl_utf16_to_local(const char16_t* units, size_t count) {
  if (!units || count == 0 || count > static_cast<size_t>(vl_string_data::max_capacity)) return nullptr;
  if (is_ascii(units, count)) return copy_ascii<char>(units, count);
  return convert<char>(local_charset(), utf16_charset(), units, count * sizeof(char16_t));
}
