/*
 * Text is converted in two stages: pure ASCII is copied unit by unit, and anything else goes
 * through iconv into a growing scratch buffer, then into a string buffer of the final size. The
 * public functions differ in how they choose the character set, by explicit code page or by the
 * current locale, and then share to_utf16 and from_utf16. The process-wide code page setting is
 * one atomic integer, read anew on each call.
 */
#include "engine/base/vl_local_codepage_p.h"

#include <iconv.h>
#include <langinfo.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

// The byte order is spelled out because plain "UTF-16" lets iconv add a byte order mark to the
// output.
const char* utf16_charset() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

// 0: not set explicitly; the locale decides.
std::atomic<int32_t> g_ansi_codepage{0};

// nl_langinfo follows the locale set by setlocale, not the environment directly. An empty answer
// falls back to the name of plain ASCII.
const char* locale_charset() {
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

// Callers have already checked count against max_capacity, so the narrowing to int32_t keeps its
// value.
template <typename Out, typename In>
vl_string_data* copy_ascii(const In* text, size_t count) {
  vl_string_data* d = vl_string_data::create<Out>(static_cast<int32_t>(count));
  if (!d) return nullptr;
  Out* out = d->units<Out>();
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<Out>(text[i]);
  return d;
}

// Owns one iconv descriptor. Copying is deleted because two owners would close it twice; callers
// must test valid() before get().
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

// Growable output block, freed on every return path of convert.
class scratch {
 public:
  ~scratch() { vl_free(block_); }
  // Doubles at least once per call: the first request for 216 bytes goes 64, 128, 256. The
  // contents survive, but the block may move, so pointers into it must be recomputed.
  bool grow(size_t at_least) {
    size_t size = capacity_ ? capacity_ * 2 : 64;
    while (size < at_least) size *= 2;
    // The result is held apart from block_ so that, on failure, the old block is still there for
    // the destructor to free.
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

// Runs iconv over the input, then once more with no input to flush the shift state. Both phases
// share the loop, so either can run out of room, grow the buffer and go on.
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
    // Counted before the error check, because a call that stops for lack of room has still written
    // output that must be kept.
    produced = static_cast<size_t>(out_ptr - out.data());
    if (rc == static_cast<size_t>(-1)) {
      // E2BIG means only that the output is full; iconv has advanced `in` and `in_left`, so the
      // retry resumes where it stopped. Other errors, such as an invalid or cut-off sequence, give
      // up the whole conversion.
      if (errno != E2BIG || !out.grow(out.capacity() + 16)) return nullptr;
      continue;
    }
    if (flushing) break;
    flushing = true;  // stateful sets may owe a final shift sequence
  }
  // iconv counts bytes while string buffers count units: 6 bytes of UTF-16 make 3 units.
  size_t units = produced / sizeof(Out);
  if (units == 0 || units > static_cast<size_t>(vl_string_data::max_capacity)) return nullptr;
  vl_string_data* d = vl_string_data::create<Out>(static_cast<int32_t>(units));
  if (!d) return nullptr;
  std::memcpy(d->units<Out>(), out.data(), units * sizeof(Out));
  return d;
}

vl_string_data* to_utf16(const char* charset, const char* bytes, size_t count) {
  // The charset is null when vl_codepage_charset got a code page of 0 or below, so that case ends
  // here.
  if (!charset || !bytes || count == 0 || count > static_cast<size_t>(vl_string_data::max_capacity)) return nullptr;
  if (is_ascii(bytes, count)) return copy_ascii<char16_t>(bytes, count);
  return convert<char16_t>(utf16_charset(), charset, bytes, count);
}

vl_string_data* from_utf16(const char* charset, const char16_t* units, size_t count) {
  if (!charset || !units || count == 0 || count > static_cast<size_t>(vl_string_data::max_capacity)) return nullptr;
  if (is_ascii(units, count)) return copy_ascii<char>(units, count);
  // iconv takes a length in bytes, hence two per unit.
  return convert<char>(charset, utf16_charset(), units, count * sizeof(char16_t));
}

bool has_prefix(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// Only the start of the name is compared, so "ja_JP.UTF-8" gives 932 whatever its encoding suffix.
// A bare "zh" matches no prefix and gives 1252.
int32_t vl_codepage_of_locale(const char* name) {
  if (!name || !*name) return 1252;
  if (has_prefix(name, "zh_CN") || has_prefix(name, "zh_SG")) return 936;
  if (has_prefix(name, "zh_TW") || has_prefix(name, "zh_HK")) return 950;
  if (has_prefix(name, "ja")) return 932;
  if (has_prefix(name, "ko")) return 949;
  return 1252;
}

int32_t vl_get_ansi_codepage() {
  int32_t set = g_ansi_codepage.load(std::memory_order_relaxed);
  if (set > 0) return set;
  // The first non-empty variable decides, even when it maps to the default: LC_ALL=C with
  // LANG=ja_JP gives 1252.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return vl_codepage_of_locale(value);
  }
  return 1252;
}

void vl_set_ansi_codepage(int32_t code_page) {
  // Relaxed order is enough, as no other data is published along with this number.
  g_ansi_codepage.store(code_page > 0 ? code_page : 0, std::memory_order_relaxed);
}

const char* vl_codepage_charset(int32_t code_page, char (&buffer)[16]) {
  if (code_page <= 0) return nullptr;
  // The longest result, "CP" with ten digits and the terminator, takes 13 of the 16 bytes. The
  // returned pointer is the caller's buffer and lives no longer than it.
  std::snprintf(buffer, sizeof buffer, "CP%d", static_cast<int>(code_page));
  return buffer;
}

vl_string_data* vl_codepage_to_utf16(int32_t code_page, const char* bytes, size_t count) {
  char buffer[16];
  return to_utf16(vl_codepage_charset(code_page, buffer), bytes, count);
}

vl_string_data* vl_utf16_to_codepage(int32_t code_page, const char16_t* units, size_t count) {
  char buffer[16];
  return from_utf16(vl_codepage_charset(code_page, buffer), units, count);
}

vl_string_data* vl_local_to_utf16(const char* bytes, size_t count) {
  // Reads the setting itself rather than vl_get_ansi_codepage, whose locale-derived guess must not
  // override the locale's real character set: under a Japanese UTF-8 locale that guess is 932, but
  // the text is UTF-8.
  int32_t set = g_ansi_codepage.load(std::memory_order_relaxed);
  if (set > 0) return vl_codepage_to_utf16(set, bytes, count);
  return to_utf16(locale_charset(), bytes, count);
}

vl_string_data* vl_utf16_to_local(const char16_t* units, size_t count) {
  // Chooses the character set by the same rule as vl_local_to_utf16, so both directions agree
  // while the setting and locale stay unchanged.
  int32_t set = g_ansi_codepage.load(std::memory_order_relaxed);
  if (set > 0) return vl_utf16_to_codepage(set, units, count);
  return from_utf16(locale_charset(), units, count);
}
