/*
 * Formats printf-style text into a vl_string_data of char or char16_t units. format_units walks
 * the format once: literal runs go straight to a unit_sink, and each conversion is parsed into a
 * conversion_spec and handed to a print function. Numbers are rebuilt as a C format and printed by
 * snprintf under the "C" locale; text and characters are padded here, and converted between the
 * local code page and UTF-16 when argument and output differ. Arguments are taken through one
 * shared va_list pointer, so each conversion has to take its own type. A failed sink stays failed,
 * and finish then returns null.
 */
#include "engine/base/vl_string_format_p.h"

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <locale.h>

#include "engine/base/vl_local_codepage_p.h"
#include "engine/base/vl_memory.h"

namespace {

// Collects printed units: a small inline block first, then engine memory.
template <typename T>
class unit_sink {
 public:
  unit_sink() = default;
  // Copying is ruled out because buf_ may point into the object's own inline_ block or own a heap
  // block.
  unit_sink(const unit_sink&) = delete;
  unit_sink& operator=(const unit_sink&) = delete;
  ~unit_sink() {
    if (buf_ != inline_) vl_free(buf_);
  }

  // Failure is sticky: once set, reserve refuses everything, so print functions need not check
  // each step and the format loop stops at its next turn.
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

  void put_n(const T* units, size_t n) {
    if (!reserve(n)) return;
    std::memcpy(buf_ + len_, units, n * sizeof(T));
    len_ += n;
  }
  void fill(T unit, size_t n) {
    // A huge width ends here: when the padding would pass max_capacity, the sink fails before
    // anything is filled.
    if (!reserve(n)) return;
    for (size_t i = 0; i < n; ++i) buf_[len_ + i] = unit;
    len_ += n;
  }
  // Narrow ASCII text (numbers) in the output's unit type.
  void put_ascii(const char* text, size_t n) {
    if (!reserve(n)) return;
    for (size_t i = 0; i < n; ++i) buf_[len_ + i] = static_cast<T>(static_cast<unsigned char>(text[i]));
    len_ += n;
  }

  // Copies the collected units into a new string and ends its length at the first zero unit, as a
  // C string would. If "%c" printed a 0 in "ab%cdef", six units are copied but the length becomes
  // 2.
  vl_string_data* finish() {
    if (failed_) return nullptr;
    vl_string_data* d = vl_string_data::create<T>(static_cast<int32_t>(len_));
    if (!d) return nullptr;
    T* out = d->units<T>();
    if (len_) std::memcpy(out, buf_, len_ * sizeof(T));
    size_t length = 0;
    while (length < len_ && out[length] != 0) ++length;
    d->length = static_cast<int32_t>(length);
    return d;
  }

 private:
  // Makes room for n more units, or marks the sink failed.
  bool reserve(size_t n) {
    if (failed_) return false;
    // Compared by subtraction, so a very large n cannot wrap the sum; len_ never exceeds
    // max_capacity.
    if (n > static_cast<size_t>(vl_string_data::max_capacity) - len_) {
      failed_ = true;
      return false;
    }
    if (len_ + n <= cap_) return true;
    // Doubles until the text fits: with 250 units held and 300 to add, 512 is too small for 550,
    // so 1024 is taken. Clamping to max_capacity below still leaves enough, since the check above
    // bounded the total.
    size_t want = cap_ * 2;
    while (want < len_ + n) want *= 2;
    if (want > static_cast<size_t>(vl_string_data::max_capacity)) want = vl_string_data::max_capacity;
    T* grown = static_cast<T*>(vl_alloc(want * sizeof(T)));
    if (!grown) {
      failed_ = true;
      return false;
    }
    std::memcpy(grown, buf_, len_ * sizeof(T));
    // The old block is released after its units are copied, and only if it came from the heap.
    if (buf_ != inline_) vl_free(buf_);
    buf_ = grown;
    cap_ = want;
    return true;
  }

  T inline_[256];
  T* buf_ = inline_;
  size_t cap_ = 256;
  size_t len_ = 0;
  bool failed_ = false;
};

// Numbers are written into PDF files and content streams: they always use
// the "C" conventions (a "." decimal point), whatever locale the program set.
locale_t c_numeric_locale() {
  // Made once, on first use, and kept for the life of the process; zero when it cannot be made.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Switches the calling thread to the "C" locale for the scope's lifetime. uselocale affects this
// thread alone, so other threads keep their conventions. When no locale could be made, old_ stays
// zero and nothing is switched or restored.
class c_locale_scope {
 public:
  c_locale_scope() {
    locale_t loc = c_numeric_locale();
    if (loc) old_ = uselocale(loc);
  }
  ~c_locale_scope() {
    if (old_) uselocale(old_);
  }
  c_locale_scope(const c_locale_scope&) = delete;
  c_locale_scope& operator=(const c_locale_scope&) = delete;

 private:
  locale_t old_ = static_cast<locale_t>(0);
};

// One parsed conversion. Width and precision have separate presence marks because 0 is a
// meaningful value: "%.0f" differs from "%f".
struct conversion_spec {
  char flags[8] = {};
  int flag_count = 0;
  bool left_justify = false;
  bool has_width = false;
  int width = 0;
  bool has_precision = false;
  int precision = 0;
  char size[3] = {};  // the C length modifier passed on: "", "h", "hh", "l", "ll", "L", "z", "j", "t"
  bool narrow_prefix = false;
  bool wide_prefix = false;

  // Keeps each flag once, so repeated flags cannot fill the array, and the last element stays
  // zero.
  void add_flag(char f) {
    if (f == '-') left_justify = true;
    if (flag_count < 7) {
      for (int i = 0; i < flag_count; ++i) {
        if (flags[i] == f) return;
      }
      flags[flag_count++] = f;
    }
  }
  void set_size(const char* s) {
    size_t n = 0;
    while (n < 2 && s[n]) {
      size[n] = s[n];
      ++n;
    }
    size[n] = 0;
  }
};

// Prints one number through vsnprintf with the spec rebuilt in C syntax.
template <typename T, typename V>
void print_number(unit_sink<T>& sink, const conversion_spec& spec, char conversion, V value) {
  // Large enough for the longest spec: percent, up to 7 flags, "*", ".*", two size characters, the
  // conversion and the terminator make 15.
  char format[32];
  size_t n = 0;
  format[n++] = '%';
  for (int i = 0; i < spec.flag_count; ++i) format[n++] = spec.flags[i];
  // Width and precision are passed as arguments, so their digits take no space in the format.
  if (spec.has_width) format[n++] = '*';
  if (spec.has_precision) {
    format[n++] = '.';
    format[n++] = '*';
  }
  for (const char* s = spec.size; *s; ++s) format[n++] = *s;
  format[n++] = conversion;
  format[n] = 0;

  int width = spec.has_width ? spec.width : 0;
  int precision = spec.has_precision ? spec.precision : 0;
  // Printing may happen twice, so it is a lambda that enters the "C" locale afresh on each call.
  // The branches are needed because each "*" in the format must be matched by exactly one int
  // before the value.
  auto print = [&](char* out, size_t room) -> int {
    c_locale_scope numeric;
    if (spec.has_width && spec.has_precision) return std::snprintf(out, room, format, width, precision, value);
    if (spec.has_width) return std::snprintf(out, room, format, width, value);
    if (spec.has_precision) return std::snprintf(out, room, format, precision, value);
    return std::snprintf(out, room, format, value);
  };

  char local[160];
  int printed = print(local, sizeof(local));
  if (printed < 0) {
    sink.fail();
    return;
  }
  // snprintf returns the full length without the terminator, even when it had to cut. A result of
  // 159 still fits the 160-byte array; 200 leads to a second print into a block of 201 bytes.
  if (static_cast<size_t>(printed) < sizeof(local)) {
    sink.put_ascii(local, static_cast<size_t>(printed));
    return;
  }
  size_t room = static_cast<size_t>(printed) + 1;
  char* block = static_cast<char*>(vl_alloc(room));
  if (!block) {
    sink.fail();
    return;
  }
  // A different count on the second print would mean the block does not hold the expected text, so
  // it counts as a failure.
  if (print(block, room) == printed) {
    sink.put_ascii(block, static_cast<size_t>(printed));
  } else {
    sink.fail();
  }
  vl_free(block);
}

template <typename T>
void pad(unit_sink<T>& sink, const conversion_spec& spec, size_t length) {
  // The comparison comes before the subtraction, which would wrap when the text is longer than the
  // width. Text is padded with spaces even under a "0" flag.
  if (spec.has_width && static_cast<size_t>(spec.width) > length) sink.fill(T(' '), static_cast<size_t>(spec.width) - length);
}

template <typename T>
void print_text(unit_sink<T>& sink, const conversion_spec& spec, const T* text, size_t length) {
  if (!spec.left_justify) pad(sink, spec, length);
  sink.put_n(text, length);
  if (spec.left_justify) pad(sink, spec, length);
}

// Prints a converted text (none prints as empty text) and drops it.
template <typename T>
void print_and_drop(unit_sink<T>& sink, const conversion_spec& spec, vl_string_data* text) {
  static constexpr T empty[1] = {};
  // Missing text is still padded, so "%5s" keeps its five columns.
  print_text(sink, spec, text ? text->units<T>() : empty, text ? static_cast<size_t>(text->length) : 0);
  vl_string_data::drop(text);
}

// Cuts UTF-16 text to at most limit units without splitting a surrogate pair.
size_t cut_utf16(const char16_t* text, size_t length, size_t limit) {
  // With limit 2 and a text of one letter followed by a surrogate pair, unit 1 is a leading half,
  // so the cut moves back to 1.
  if (length <= limit) return length;
  if (limit > 0 && text[limit - 1] >= 0xD800 && text[limit - 1] <= 0xDBFF) return limit - 1;
  return limit;
}

template <typename T>
size_t bounded_length(const T* text, const conversion_spec& spec) {
  // The limit is tested before the unit is read, so with a precision the text needs no terminator
  // within that many units.
  size_t limit = spec.has_precision ? static_cast<size_t>(spec.precision) : SIZE_MAX;
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// A text argument of either unit type, printed in the output's unit type.
template <typename T, typename A>
void print_string_arg(unit_sink<T>& sink, const conversion_spec& spec, const A* arg) {
  // A null text prints as "(null)", and precision shortens it like any other text: "%.3s" gives
  // "(nu".
  if (!arg) {
    static constexpr char null_text[] = "(null)";
    T text[6];
    for (int i = 0; i < 6; ++i) text[i] = static_cast<T>(null_text[i]);
    size_t length = 6;
    if (spec.has_precision && static_cast<size_t>(spec.precision) < length) length = static_cast<size_t>(spec.precision);
    print_text(sink, spec, text, length);
    return;
  }
  if constexpr (std::is_same_v<T, A>) {
    print_text(sink, spec, arg, bounded_length(arg, spec));
  } else if constexpr (std::is_same_v<T, char>) {
    // UTF-16 into narrow output: precision counts the argument's units.
    size_t units = bounded_length(arg, spec);
    // A precision that ends after a leading half drops it: the pair is cut.
    // Nothing past the precision is read, the array may end there.
    const bool cut = spec.has_precision && units == static_cast<size_t>(spec.precision);
    if (cut && units > 0 && arg[units - 1] >= 0xD800 && arg[units - 1] <= 0xDBFF) --units;
    vl_string_data* local = vl_utf16_to_local(arg, units);
    print_and_drop(sink, spec, local);
  } else {
    // Narrow into UTF-16 output: precision counts the converted units.
    size_t bytes = std::strlen(arg);
    vl_string_data* wide = vl_local_to_utf16(arg, bytes);
    const char16_t* text = wide ? wide->units<char16_t>() : u"";
    size_t length = wide ? static_cast<size_t>(wide->length) : 0;
    if (spec.has_precision) length = cut_utf16(text, length, static_cast<size_t>(spec.precision));
    print_text(sink, spec, text, length);
    vl_string_data::drop(wide);
  }
}

// Prints one character, converting it when its width differs from the output's. A zero bypasses
// the converters and is put as a single zero unit, where finish later ends the string.
template <typename T>
void print_char_arg(unit_sink<T>& sink, const conversion_spec& spec, bool wide_char, int value) {
  if constexpr (std::is_same_v<T, char>) {
    if (!wide_char) {
      char c = static_cast<char>(value);
      print_text(sink, spec, &c, 1);
      return;
    }
    char16_t unit = static_cast<char16_t>(value);
    if (unit == 0) {
      char c = 0;
      print_text(sink, spec, &c, 1);
      return;
    }
    vl_string_data* local = vl_utf16_to_local(&unit, 1);
    print_and_drop(sink, spec, local);
  } else {
    if (wide_char) {
      char16_t unit = static_cast<char16_t>(value);
      print_text(sink, spec, &unit, 1);
      return;
    }
    char c = static_cast<char>(value);
    if (c == 0) {
      char16_t zero = 0;
      print_text(sink, spec, &zero, 1);
      return;
    }
    vl_string_data* wide = vl_local_to_utf16(&c, 1);
    print_and_drop(sink, spec, wide);
  }
}

template <typename T>
bool is_digit(T u) {
  return u >= T('0') && u <= T('9');
}

// Reads a decimal number, saturating far above any sensible width.
template <typename T>
int read_number(const T*& p) {
  int value = 0;
  while (is_digit(*p)) {
    // Below 100000000 one more digit gives at most 999999999, which fits an int. Later digits are
    // skipped but still consumed, so parsing resumes after the number. No digits at all gives 0,
    // as in "%.f".
    if (value < 100000000) value = value * 10 + static_cast<int>(*p - T('0'));
    ++p;
  }
  return value;
}

// Picks the va_arg type from the size prefix. The type must match what the caller passed, since a
// wrong width would shift all later arguments; the pointer to the va_list lets the caller continue
// after the one taken here.
template <typename T>
void print_integer(unit_sink<T>& sink, const conversion_spec& spec, char conversion, va_list* ap) {
  bool is_signed = conversion == 'd' || conversion == 'i';
  std::string_view size(spec.size);
  if (size == "ll") {
    if (is_signed) {
      print_number(sink, spec, conversion, va_arg(*ap, long long));
    } else {
      print_number(sink, spec, conversion, va_arg(*ap, unsigned long long));
    }
  } else if (size == "l") {
    if (is_signed) {
      print_number(sink, spec, conversion, va_arg(*ap, long));
    } else {
      print_number(sink, spec, conversion, va_arg(*ap, unsigned long));
    }
  } else if (size == "z" || size == "t") {
    if (is_signed) {
      print_number(sink, spec, conversion, va_arg(*ap, ptrdiff_t));
    } else {
      print_number(sink, spec, conversion, va_arg(*ap, size_t));
    }
  } else if (size == "j") {
    if (is_signed) {
      print_number(sink, spec, conversion, va_arg(*ap, intmax_t));
    } else {
      print_number(sink, spec, conversion, va_arg(*ap, uintmax_t));
    }
  } else {
    // Narrower arguments arrive promoted to int; "h"/"hh" are passed on.
    if (is_signed) {
      print_number(sink, spec, conversion, va_arg(*ap, int));
    } else {
      print_number(sink, spec, conversion, va_arg(*ap, unsigned int));
    }
  }
}

template <typename T>
vl_string_data* format_units(const T* format, va_list* ap) {
  unit_sink<T> sink;
  // A null format gives an empty string, not null.
  if (!format) return sink.finish();
  constexpr bool wide_output = std::is_same_v<T, char16_t>;
  const T* p = format;
  while (*p && !sink.failed()) {
    if (*p != T('%')) {
      const T* run = p;
      while (*p && *p != T('%')) ++p;
      sink.put_n(run, static_cast<size_t>(p - run));
      continue;
    }
    ++p;  // past "%"
    conversion_spec spec;
    for (;; ++p) {
      if (*p == T('-') || *p == T('+') || *p == T('0') || *p == T(' ') || *p == T('#')) {
        spec.add_flag(static_cast<char>(*p));
      } else {
        break;
      }
    }
    if (*p == T('*')) {
      ++p;
      int w = va_arg(*ap, int);
      // A negative "*" width means left-justify with its absolute value: -8 acts like "%-8".
      // INT32_MIN has no positive counterpart, so it becomes INT32_MAX.
      if (w < 0) {
        spec.add_flag('-');
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      spec.has_width = true;
      spec.width = w;
    } else if (is_digit(*p)) {
      spec.has_width = true;
      spec.width = read_number(p);
    }
    if (*p == T('.')) {
      ++p;
      if (*p == T('*')) {
        ++p;
        int prec = va_arg(*ap, int);
        // A negative "*" precision counts as none given, so has_precision stays false.
        if (prec >= 0) {
          spec.has_precision = true;
          spec.precision = prec;
        }
      } else {
        spec.has_precision = true;
        spec.precision = read_number(p);
      }
    }
    // Size prefixes, the runtime's and C's.
    for (bool more = true; more;) {
      // Longer prefixes are tested before their first letter alone. Were "I" tested first, "%I64d"
      // would take "6" as its conversion and print "4d" as text. The comparisons stop at the first
      // mismatch, so none reads past the terminator.
      if (p[0] == T('I') && p[1] == T('6') && p[2] == T('4')) {
        spec.set_size("ll");
        p += 3;
      } else if (p[0] == T('I') && p[1] == T('3') && p[2] == T('2')) {
        spec.set_size("");
        p += 3;
      } else if (p[0] == T('I')) {
        spec.set_size("z");
        ++p;
      } else if (p[0] == T('l') && p[1] == T('l')) {
        spec.set_size("ll");
        p += 2;
      } else if (p[0] == T('l')) {
        spec.set_size("l");
        spec.wide_prefix = true;
        ++p;
      } else if (p[0] == T('w')) {
        spec.wide_prefix = true;
        ++p;
      } else if (p[0] == T('h') && p[1] == T('h')) {
        spec.set_size("hh");
        spec.narrow_prefix = true;
        p += 2;
      } else if (p[0] == T('h')) {
        spec.set_size("h");
        spec.narrow_prefix = true;
        ++p;
      } else if (p[0] == T('L')) {
        spec.set_size("L");
        ++p;
      } else if (p[0] == T('z') || p[0] == T('j') || p[0] == T('t')) {
        char s[2] = {static_cast<char>(p[0]), 0};
        spec.set_size(s);
        ++p;
      } else if (p[0] == T('F') || p[0] == T('N')) {
        ++p;
      } else {
        more = false;
      }
    }
    T conversion = *p;
    // A format that ends inside a conversion prints nothing for it: "100%" gives "100".
    if (conversion == 0) break;
    ++p;
    switch (conversion) {
      case T('%'): {
        T percent = T('%');
        sink.put_n(&percent, 1);
        break;
      }
      // In narrow output "%s" takes char text and "%S" UTF-16; in UTF-16 output it is the reverse.
      // "%hs" is narrow and "%ls" or "%ws" wide in both, and the wide prefix wins when both are
      // given.
      case T('s'):
      case T('S'): {
        // Upper case flips the output's own text width; a prefix names it outright.
        bool wide_text = (conversion == T('s')) == wide_output;
        if (spec.narrow_prefix) wide_text = false;
        if (spec.wide_prefix) wide_text = true;
        if (wide_text) {
          print_string_arg(sink, spec, va_arg(*ap, const char16_t*));
        } else {
          print_string_arg(sink, spec, va_arg(*ap, const char*));
        }
        break;
      }
      case T('c'):
      case T('C'): {
        bool wide_char = (conversion == T('c')) == wide_output;
        if (spec.narrow_prefix) wide_char = false;
        if (spec.wide_prefix) wide_char = true;
        // Both widths are taken as int, since smaller character types are promoted when passed
        // through "...".
        print_char_arg(sink, spec, wide_char, va_arg(*ap, int));
        break;
      }
      case T('d'):
      case T('i'):
      case T('o'):
      case T('u'):
      case T('x'):
      case T('X'):
        print_integer(sink, spec, static_cast<char>(conversion), ap);
        break;
      case T('e'):
      case T('E'):
      case T('f'):
      case T('F'):
      case T('g'):
      case T('G'):
      case T('a'):
      case T('A'):
        if (std::string_view(spec.size) == "L") {
          print_number(sink, spec, static_cast<char>(conversion), va_arg(*ap, long double));
        } else {
          // A float arrives promoted to double, so "%lf" and "%hf" are printed as plain "%f".
          spec.set_size("");
          print_number(sink, spec, static_cast<char>(conversion), va_arg(*ap, double));
        }
        break;
      case T('p'):
        spec.set_size("");
        print_number(sink, spec, 'p', va_arg(*ap, void*));
        break;
      // The argument is still taken, so the conversions after it read their own.
      case T('n'):
        // Writing through a caller's pointer from a format is never wanted.
        (void)va_arg(*ap, void*);
        break;
      default:
        break;  // unknown conversions print nothing and take no argument
    }
  }
  return sink.finish();
}

}  // namespace

vl_string_data* vl_format_bytes(const char* format, va_list args) {
  va_list ap;
  // Works on a copy, so the caller's args are not advanced. The copy also gives a true va_list to
  // point to: where that type is an array, the parameter has decayed to a pointer and its address
  // would have another type.
  va_copy(ap, args);
  vl_string_data* d = format_units(format, &ap);
  va_end(ap);
  return d;
}

vl_string_data* vl_format_wide(const char16_t* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  // The char16_t format selects UTF-16 output. The result is null when memory runs out, the text
  // passes max_capacity or a number cannot be printed.
  vl_string_data* d = format_units(format, &ap);
  va_end(ap);
  return d;
}
